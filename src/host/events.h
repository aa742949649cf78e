#pragma once

// What a feature tells the features above it. The host's features are in one order (tabs,
// prompts, dialogs, sidecar, update, desktop, site, downloads, clipboard, whatsapp, collect,
// assistant; the start-up on top, app and commands at the bottom) and a feature includes only
// those before it (a test checks the includes). Where a lower one needs something of a higher
// one, it publishes a typed notice here and the start-up subscribes whoever cares
// (startup.cpp, wire_events). Subscribers are added before the window opens and never after.

#include "json.h"
#include "shell.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qb {

// Told to every subscriber, in the order they subscribed.
template <class... Args> class Notice {
  public:
    void subscribe(std::function<void(Args...)> subscriber) { m_subscribers.push_back(std::move(subscriber)); }
    void publish(Args... args) const {
        for (const auto& subscriber : m_subscribers)
            subscriber(args...);
    }

  private:
    std::vector<std::function<void(Args...)>> m_subscribers;
};

// Offered to the subscribers in turn until one takes it on (returns true): whether one did.
template <class... Args> class Claim {
  public:
    void subscribe(std::function<bool(Args...)> subscriber) { m_subscribers.push_back(std::move(subscriber)); }
    bool publish(Args... args) const {
        for (const auto& subscriber : m_subscribers)
            if (subscriber(args...)) return true;
        return false;
    }

  private:
    std::vector<std::function<bool(Args...)>> m_subscribers;
};

struct HostEvents {
    // ---- from tabs
    // A tab view's page began loading (finished false) or ended, at `url`.
    Notice<const std::string& /*label*/, bool /*finished*/, const std::string& /*url*/> page_load;
    // A tab's view is about to close.
    Notice<const std::string& /*label*/> view_closing;
    // A tab was closed (its view too).
    Notice<const std::string& /*id*/> tab_closed;
    // The tab bar's page loaded for the first time: the window is on screen.
    Notice<> tab_bar_loaded;
    // A view of the tab took the keyboard; taken: the keyboard went elsewhere (a dialog's card).
    Claim<const std::string& /*tab*/> focus_taken;
    // The person asked to close a tab; taken: the tab closes later, once its page has agreed,
    // and `after` runs then.
    Claim<const std::string& /*id*/, const std::function<void()>& /*after*/> close_requested;
    // Ctrl+J in any view.
    Notice<> dock_toggle;
    // An account's sign-in page the person opened; taken: it is shown where prospecting needs
    // the session. May throw CommandError.
    Claim<const std::string& /*url*/> sign_in_page;
    // The handlers every view of `label` starts with: its navigation rules, keys, prompts and
    // dialogs (the start-up knows every feature the decisions lead to).
    std::function<ViewHandlers(const std::string& label)> view_rules;

    // ---- from the sidecar
    // An event of the sidecar's; taken: it was for the collector's or prospector's tabs alone.
    Claim<const Json&> sidecar_event;

    // ---- from the site
    // The site was disconnected.
    Notice<> site_disconnected;
};

} // namespace qb
