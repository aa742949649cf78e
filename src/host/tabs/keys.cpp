#include "tabs/keys.h"

#include "app.h"
#include "commands.h"
#include "log.h"
#include "tabs/tabs.h"
#include "tabs/page_menu.h"
#include "tabs/page_tools.h"
#include "view_roles.h"

#include <optional>
#include <string>
#include <vector>

namespace qb {

namespace {

// The tabs as the bar lists them: "后台" first, then the others in bar order.
std::vector<std::string> bar_tabs(const TabsModel& m) {
    std::vector<std::string> tabs{std::string(labels::main)};
    for (const std::string& id : m.order)
        if (id != labels::main && std::find(m.collapsed.begin(), m.collapsed.end(), id) == m.collapsed.end())
            tabs.push_back(id);
    return tabs;
}

// The tab a key is about: the view's own when the view is a tab's page ("whatsapp" lies over
// "后台"), else the focused one (the tab bar, the strips and the other workbench pages).
std::string target_tab(const TabsModel& m, const std::string& label) {
    const std::string tab = label == labels::whatsapp ? std::string(labels::main) : label;
    if (tab_kind(tab) && m.exists(tab)) return tab;
    return m.focused_tab();
}

// Puts the keyboard into the address box of the web tab's strip. The strip's page learns it
// after the snapshot that shows the tab, so a new tab's start page is there to be focused.
void focus_address(App& app, const std::string& tab) {
    if (!is_web_id(tab)) return;
    const auto strip = app.tabs.model.with([&](const TabsModel& m) { return strip_of(m, tab); });
    if (!strip) return;
    app.shell.focus_view(*strip);
    emit_event_to(app, *strip, "tabs-focus-address", "{}");
}

// After a key chose another tab, the keyboard goes to it: its page, or the address box of a
// new tab's start page. Otherwise keys would keep going to a page that is no longer shown.
void focus_tab(App& app, const std::string& tab) {
    const bool blank = app.tabs.model.with([&](const TabsModel& m) {
        const TabInfo* info = m.info(tab);
        return is_web_id(tab) && (!info || !info->url);
    });
    if (blank)
        focus_address(app, tab);
    else if (app.shell.view_exists(tab))
        app.shell.focus_view(tab);
}

// A key chose the tab: it is selected and its page (or its blank tab's address box) gets the keyboard.
void select_and_focus(App& app, const std::string& id) {
    select_tab(app, id);
    focus_tab(app, id);
}

void run_shortcut(App& app, const std::string& label, Shortcut shortcut) {
    const auto [target, tabs] = app.tabs.model.with([&](const TabsModel& m) {
        return std::pair{target_tab(m, label), bar_tabs(m)};
    });
    switch (shortcut.action) {
    case ShortcutAction::None:
        return;
    case ShortcutAction::ToggleAssistant:
        app.events.dock_toggle.publish();
        return;
    case ShortcutAction::NewTab: {
        const std::string id = app.tabs.model.with([](TabsModel& m) { return m.new_web_tab(std::nullopt, true); });
        refresh(app, true);
        focus_address(app, id);
        return;
    }
    case ShortcutAction::CloseTab: {
        if (target == labels::main) return;
        close_tab(app, target,
                         [&app] { focus_tab(app, app.tabs.model.with([](const TabsModel& m) { return m.focused_tab(); })); });
        return;
    }
    case ShortcutAction::NextTab:
    case ShortcutAction::PreviousTab: {
        if (tabs.size() < 2) return;
        const auto at = std::find(tabs.begin(), tabs.end(), target);
        const std::size_t index = at == tabs.end() ? 0 : static_cast<std::size_t>(at - tabs.begin());
        const std::size_t step = shortcut.action == ShortcutAction::NextTab ? 1 : tabs.size() - 1;
        select_and_focus(app, tabs[(index + step) % tabs.size()]);
        return;
    }
    case ShortcutAction::TabNumber:
        if (shortcut.number >= 1 && static_cast<std::size_t>(shortcut.number) <= tabs.size())
            select_and_focus(app, tabs[static_cast<std::size_t>(shortcut.number) - 1]);
        return;
    case ShortcutAction::LastTab:
        select_and_focus(app, tabs.back());
        return;
    case ShortcutAction::FocusAddress:
        focus_address(app, target);
        return;
    case ShortcutAction::Find:
        open_find(app, target);
        return;
    case ShortcutAction::ZoomIn:
    case ShortcutAction::ZoomOut:
    case ShortcutAction::ZoomReset:
        zoom_tab(app, target, shortcut.action == ShortcutAction::ZoomIn    ? 1
                              : shortcut.action == ShortcutAction::ZoomOut ? -1
                                                                           : 0);
        return;
    case ShortcutAction::Print:
        print_tab(app, target);
        return;
    case ShortcutAction::ViewSource:
        view_page_source(app, label, target);
        return;
    case ShortcutAction::Reload:
        if (!is_web_id(target) || !app.shell.view_exists(target)) return;
        try {
            reload_web_tab(app, target);
        } catch (const CommandError& e) {
            log_workbench("网页没有刷新：" + std::string(e.what()));
        }
        return;
    case ShortcutAction::Back:
    case ShortcutAction::Forward:
    case ShortcutAction::Stop:
        if (!is_web_id(target) || !app.shell.view_exists(target)) return;
        log_if_failed("网页的后退、前进或停止没有执行",
                      app.shell.history(target, shortcut.action == ShortcutAction::Back      ? HistoryAction::Back
                                                : shortcut.action == ShortcutAction::Forward ? HistoryAction::Forward
                                                                                             : HistoryAction::Stop));
        return;
    }
}

} // namespace

bool handle_view_key(App& app, const std::string& label, const KeyPress& key) {
    const Shortcut shortcut = shortcut_of(key);
    if (shortcut.action == ShortcutAction::None) return false;
    // Esc stops a web page while it loads; anywhere else it is the page's own (leaving the
    // address box, cancelling a drag).
    if (shortcut.action == ShortcutAction::Stop) {
        const bool loading = app.tabs.model.with([&](const TabsModel& m) {
            const TabInfo* info = m.info(label);
            return is_web_id(label) && info && info->loading;
        });
        if (!loading) return false;
    }
    // Posted: the shell is inside the key's delivery, and the view that has it may close.
    app.shell.post_to_ui([&app, label, shortcut] { run_shortcut(app, label, shortcut); });
    return true;
}

} // namespace qb
