/*
 * Decides what a page may do when the engine asks about a permission, a bad certificate or full
 * screen, and keeps what needs the user in the tabs model until it is settled. The view handlers
 * put requests and notices into the model's entry for a tab, and the tab commands take them out
 * again and pass the answer to the shell. Permission answers are also kept in the config, which is
 * consulted before the user is asked. A permission request left waiting must be answered later: by
 * the user, or with a refusal when its page is left or its tab closes. Most changes are made
 * inside a model callback, which reports whether anything changed, and the shell is called after
 * it.
 */
#include "prompts/prompts.h"

#include "app.h"
#include "config.h"
#include "log.h"
#include "tabs/tabs.h"
#include "url.h"
#include "view_roles.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace qb {

namespace {

inline constexpr std::string_view permissions_key = "permissions";

// Ids start at 1 and are not reused within a run, so an answer to a request that has ended cannot
// hit a newer one.
std::atomic<std::uint64_t> next_ask_id{1};

// The tab whose strip shows a view's requests: a web tab its own, "后台" and the WhatsApp
// pane laid over it the main tab's; other views have no strip (empty).
std::string prompt_tab_of(std::string_view label) {
    if (is_web_id(label) || label == labels::main) return std::string(label);
    if (label == labels::whatsapp) return std::string(labels::main);
    return {};
}

// Loads the config anew on each call, so an answer just saved is seen. A document that is not an
// object, or one without the key, counts as no answers.
Json stored_answers() {
    const Json config = config_load();
    if (!config.is_object()) return Json::object();
    const auto it = config.find(std::string(permissions_key));
    return it == config.end() ? Json::object() : *it;
}

// Every tab showing `origin` lists its stored answers anew.
void refresh_stored_lists(App& app, std::string_view origin) {
    // Read once, before the model callback, and used for every matching tab. A caller that has
    // just changed the config must have saved it first.
    const Json answers = stored_answers();
    app.tabs.model.with([&](TabsModel& m) {
        for (auto& [tab, prompts] : m.prompts)
            if (prompts.shown_origin == origin) prompts.stored = stored_permissions_of(answers, origin);
    });
}

// Refuses at the engine only. Nothing is stored, so the same site can ask again later.
void refuse_asks(App& app, const std::vector<PermissionAsk>& asks) {
    for (const PermissionAsk& ask : asks)
        app.shell.answer_permission(ask.view, ask.origin, ask.feature, false);
}

// Either answers at once or leaves an entry in the tab's asks, which tabs_permission_answer,
// page_left or prompts_tab_closed settles later.
void on_permission(App& app, const std::string& label, const PermissionRequest& request) {
    const std::string tab = prompt_tab_of(label);
    // Full screen is let through by its own handler; the clipboard has no request in this
    // engine. Views without a strip cannot ask the user.
    if (tab.empty() || request.feature == PermissionFeature::FullScreen) {
        log_workbench("网页权限请求已拒绝：" + label + " " +
                      permission_question(request.origin, request.feature));
        app.shell.answer_permission(label, request.origin, request.feature, false);
        return;
    }
    // The test is whether an answer is stored, not whether it is yes: a stored refusal also ends
    // here, without asking.
    if (auto answer = stored_permission(stored_answers(), request.origin, request.feature)) {
        app.shell.answer_permission(label, request.origin, request.feature, *answer);
        return;
    }
    const bool added = app.tabs.model.with([&](TabsModel& m) {
        auto& asks = m.prompts[tab].asks;
        // The engine may ask again while the first request waits; one answer serves both.
        const bool waiting = std::any_of(asks.begin(), asks.end(), [&](const PermissionAsk& a) {
            return a.view == label && a.origin == request.origin && a.feature == request.feature;
        });
        // Keeps the asking view, not the tab. A request of the WhatsApp pane is listed under the
        // main tab but has to be answered at the pane.
        if (!waiting) asks.push_back({next_ask_id++, label, request.origin, request.feature});
        return !waiting;
    });
    if (added) refresh(app, false);
}

// True keeps the load waiting for answer_certificate; false refuses it now.
bool on_certificate_error(App& app, const std::string& label, const CertificateProblem& problem) {
    const std::string text = certificate_problem_text(problem.code, problem.description);
    // Only a web tab may be let through, and only by the user; "后台" shows the same page
    // without the way on, and the WhatsApp pane (which has no page of its own for it) logs.
    const bool web = is_web_id(label);
    if (!web && label != labels::main) {
        log_workbench("证书有问题，已拒绝：" + label + " " + text + "（" + problem.url + "）");
        return false;
    }
    // An overridable problem in a web tab gives true. The same problem in the main tab gives
    // false, so its notice is shown with nothing to continue.
    const bool hold = web && problem.overridable;
    app.tabs.model.with([&](TabsModel& m) {
        m.prompts[label].certificate = CertificateNotice{problem.url, text, hold};
    });
    log_workbench("证书有问题：" + label + " " + text + "（" + problem.url + "）");
    refresh(app, false);
    return hold;
}

bool on_full_screen(std::string_view label) {
    return is_web_id(label) || label == labels::main || label == labels::whatsapp;
}

// The view `label` goes to another page: what waited for the old one goes with it.
void page_left(App& app, const std::string& label) {
    const std::string tab = prompt_tab_of(label);
    if (tab.empty()) return;
    std::vector<PermissionAsk> refused;
    bool held_certificate = false;
    const bool changed = app.tabs.model.with([&](TabsModel& m) {
        // Looked up with find, since indexing would create an entry for a tab that has none.
        auto it = m.prompts.find(tab);
        if (it == m.prompts.end()) return false;
        TabPrompts& prompts = it->second;
        // Compared at the end, so a navigation with nothing waiting posts no refusals and causes
        // no refresh. The origin and stored list stay as they are until prompts_page_loaded
        // replaces them.
        const TabPrompts before = prompts;
        auto& asks = prompts.asks;
        for (auto a = asks.begin(); a != asks.end();) {
            if (a->view == label) {
                refused.push_back(*a);
                a = asks.erase(a);
            } else {
                ++a;
            }
        }
        // False when the WhatsApp pane navigates: its label differs from the main tab it is listed
        // under, so the main tab's own pop-up and certificate notices stay.
        if (label == tab) {
            prompts.blocked_popup.reset();
            // Read before the reset below. Only a notice that could be continued has a load
            // waiting at the engine.
            held_certificate = prompts.certificate && prompts.certificate->can_continue;
            prompts.certificate.reset();
        }
        return prompts != before;
    });
    if (!changed) return;
    // Answered after the engine's navigation question has returned.
    app.shell.post_to_ui([&app, label, refused, held_certificate] {
        refuse_asks(app, refused);
        if (held_certificate) app.shell.answer_certificate(label, false);
    });
    refresh(app, false);
}

// ---- commands

std::string tab_argument(App& app, const Args& args) {
    // The first test turns away the WhatsApp pane, whose id maps to the main tab, and other views
    // without a strip. A tab that is gone fails the second.
    std::string id = args.text("id");
    if (prompt_tab_of(id) != id || !app.tabs.model.with([&](const TabsModel& m) { return m.exists(id); }))
        throw CommandError("找不到这个标签");
    return id;
}

Json tabs_permission_answer(App& app, const Args& args) {
    const std::string id = tab_argument(app, args);
    const double ask_id = args.number("ask");
    const bool allow = args.boolean("allow");
    std::vector<PermissionAsk> answered;
    app.tabs.model.with([&](TabsModel& m) {
        auto it = m.prompts.find(id);
        if (it == m.prompts.end()) return;
        auto& asks = it->second.asks;
        // The id arrives as a JSON number, so both sides are compared as doubles; whole numbers
        // are exact there up to 2^53.
        auto found = std::find_if(asks.begin(), asks.end(), [&](const PermissionAsk& a) {
            return static_cast<double>(a.id) == ask_id;
        });
        if (found == asks.end()) return;
        // Copied, because the erasing below moves or destroys the element that found points to.
        const PermissionAsk ask = *found;
        // One answer serves every request of that origin for that feature in the tab.
        for (auto a = asks.begin(); a != asks.end();) {
            // The view is not compared: if the main tab and the WhatsApp pane both wait for the
            // same origin and feature, one click settles both.
            if (a->origin == ask.origin && a->feature == ask.feature) {
                answered.push_back(*a);
                a = asks.erase(a);
            } else {
                ++a;
            }
        }
    });
    if (answered.empty()) throw CommandError("这个请求已经结束了");
    const PermissionAsk& ask = answered.front();
    // A failed save is only logged. The waiting pages still get the user's answer below.
    log_if_failed("网站权限保存失败", config_modify([&](Json& document) {
                      Json& stored = document[std::string(permissions_key)];
                      store_permission(stored, ask.origin, ask.feature, allow);
                  }));
    for (const PermissionAsk& a : answered)
        app.shell.answer_permission(a.view, a.origin, a.feature, allow);
    // Comes after the save because it reads the config again.
    refresh_stored_lists(app, ask.origin);
    refresh(app, false);
    return nullptr;
}

inline constexpr std::string_view revoke_item = "permission-revoke:";

// Takes the origin from what the tab shows, not from the caller. The config is changed first: if
// that fails, the throw leaves the engine and the lists untouched.
void revoke(App& app, const std::string& id, PermissionFeature feature) {
    const std::optional<std::string> origin = app.tabs.model.with([&](const TabsModel& m) {
        const TabPrompts* prompts = m.prompts_of(id);
        return prompts ? prompts->shown_origin : std::nullopt;
    });
    if (!origin) throw CommandError("这个标签没有打开网站");
    throw_if_failed(config_modify([&](Json& document) {
        auto it = document.find(std::string(permissions_key));
        if (it == document.end()) return;
        revoke_permission(*it, *origin, feature);
        // Taking back the last answer of all leaves an empty object, and the key is then removed
        // with it. The iterator is not valid after the erase.
        if (it->is_object() && it->empty()) document.erase(it);
    }));
    // The engine keeps what it was told for the rest of the run: from now on it is no.
    app.shell.answer_permission(id, *origin, feature, false);
    refresh_stored_lists(app, *origin);
    refresh(app, false);
}

Json tabs_permission_revoke(App& app, const Args& args) {
    const std::string id = tab_argument(app, args);
    const auto feature = permission_from_key(args.text("feature"));
    if (!feature) throw CommandError("没有这种权限");
    revoke(app, id, *feature);
    return nullptr;
}

// The stored answers of the shown site in a native menu, each item taking its answer back.
Json tabs_permission_menu(App& app, const Args& args) {
    const std::string id = tab_argument(app, args);
    std::vector<MenuItem> items;
    app.tabs.model.with([&](const TabsModel& m) {
        // The item id is the prefix, the permission's key, a colon and the tab's id.
        // handle_prompt_menu_event takes it apart again, so the two must change together.
        if (const TabPrompts* prompts = m.prompts_of(id))
            for (const StoredPermission& stored : prompts->stored)
                items.push_back(
                    {std::string(revoke_item) + std::string(permission_key(stored.feature)) + ":" + id,
                     "撤销：" + std::string(permission_name(stored.feature)) +
                         (stored.allowed ? "（已允许）" : "（已拒绝）")});
    });
    // With nothing stored no menu opens, and the command still succeeds.
    if (items.empty()) return nullptr;
    throw_if_failed(app.shell.popup_menu(std::move(items)));
    return nullptr;
}

Json tabs_popup_open(App& app, const Args& args) {
    const std::string id = tab_argument(app, args);
    const std::optional<std::string> url =
        app.tabs.model.with([&](TabsModel& m) -> std::optional<std::string> {
            auto it = m.prompts.find(id);
            if (it == m.prompts.end()) return std::nullopt;
            // Takes the address and clears the notice in one step, so a second click finds nothing
            // and throws instead of opening another tab.
            return std::exchange(it->second.blocked_popup, std::nullopt);
        });
    if (!url) throw CommandError("这个弹出窗口已经不在了");
    refresh(app, false);
    // The usual rules of a new tab: this computer's addresses and LinkedIn stay refused.
    return open_url_in_new_tab(app, *url, true);
}

// Dismissing a notice that is already gone is no error, unlike opening it.
Json tabs_popup_dismiss(App& app, const Args& args) {
    const std::string id = tab_argument(app, args);
    const bool changed = app.tabs.model.with([&](TabsModel& m) {
        auto it = m.prompts.find(id);
        return it != m.prompts.end() && std::exchange(it->second.blocked_popup, std::nullopt).has_value();
    });
    if (changed) refresh(app, false);
    return nullptr;
}

Json tabs_certificate_continue(App& app, const Args& args) {
    const std::string id = tab_argument(app, args);
    const std::optional<std::string> url =
        app.tabs.model.with([&](TabsModel& m) -> std::optional<std::string> {
            auto it = m.prompts.find(id);
            // can_continue is set only for a web tab with an overridable problem, so this also
            // keeps the main tab from going on.
            if (it == m.prompts.end() || !it->second.certificate || !it->second.certificate->can_continue)
                return std::nullopt;
            std::string address = it->second.certificate->url;
            // Cleared before the engine is answered: should the continued load pass through
            // page_left, it finds no held certificate to refuse.
            it->second.certificate.reset();
            return address;
        });
    if (!url) throw CommandError("这个网页不能继续打开");
    log_workbench("用户选择继续打开证书有问题的网站：" + id + " " + *url);
    app.shell.answer_certificate(id, true);
    refresh(app, false);
    return nullptr;
}

} // namespace

// The navigation handler must already be set when this runs; otherwise there is nothing to wrap
// and page_left is not called for the view. The handlers hold app by reference, so it must outlive
// them.
void add_page_prompts(App& app, const std::string& label, ViewHandlers& handlers) {
    handlers.permission = [&app, label](const PermissionRequest& request) {
        on_permission(app, label, request);
    };
    handlers.certificate_error = [&app, label](const CertificateProblem& problem) {
        return on_certificate_error(app, label, problem);
    };
    handlers.full_screen = [label](bool) { return on_full_screen(label); };
    if (prompt_tab_of(label).empty() || !handlers.navigation) return;
    handlers.navigation = [&app, label,
                           decide = std::move(handlers.navigation)](const NavigationRequest& request) {
        // The original decision comes first: a refused navigation leaves the page where it is, and
        // its requests must stay.
        const bool allowed = decide(request);
        if (allowed) page_left(app, label);
        return allowed;
    };
}

void prompts_tab_closed(App& app, const std::string& id) {
    std::vector<PermissionAsk> refused;
    app.tabs.model.with([&](TabsModel& m) {
        auto it = m.prompts.find(id);
        if (it == m.prompts.end()) return;
        // Copied out before the erase destroys them, then refused after the callback.
        refused.assign(it->second.asks.begin(), it->second.asks.end());
        m.prompts.erase(it);
    });
    refuse_asks(app, refused);
}

void prompts_page_loaded(App& app, const std::string& id, const std::string& url) {
    // An address without a web origin clears the shown origin and the list, after which revoke
    // throws for this tab.
    const std::optional<std::string> origin = web_origin(url);
    const std::vector<StoredPermission> stored =
        origin ? stored_permissions_of(stored_answers(), *origin) : std::vector<StoredPermission>{};
    const bool changed = app.tabs.model.with([&](TabsModel& m) {
        // A load that ends after its tab closed must not create an entry again through the
        // indexing below.
        if (!m.exists(id)) return false;
        std::optional<TabPrompts> before;
        if (const TabPrompts* p = m.prompts_of(id)) before = *p;
        TabPrompts& prompts = m.prompts[id];
        prompts.shown_origin = origin;
        prompts.stored = stored;
        // Drops an entry that has nothing to show. The reference prompts may dangle from here on,
        // so the state after is looked up anew.
        if (prompts.empty() && !prompts.shown_origin) m.prompts.erase(id);
        std::optional<TabPrompts> after;
        if (const TabPrompts* p = m.prompts_of(id)) after = *p;
        return before != after;
    });
    if (changed) emit_tabs_changed(app);
}

void prompts_popup_blocked(App& app, const std::string& id, std::string url) {
    const bool changed = app.tabs.model.with([&](TabsModel& m) {
        if (!m.exists(id)) return false;
        auto& popup = m.prompts[id].blocked_popup;
        // The same address blocked again changes nothing; a different one replaces it, as a tab
        // keeps one blocked pop-up.
        if (popup == url) return false;
        popup = std::move(url);
        return true;
    });
    if (changed) refresh(app, false);
}

// True means the item belongs here, even if it is malformed or the revoking fails. A CommandError
// is logged, since no command is waiting for a reply.
bool handle_prompt_menu_event(App& app, const std::string& item) {
    if (!item.starts_with(revoke_item)) return false;
    const std::string rest = item.substr(revoke_item.size());
    // Splits at the first colon: "K:a:b" gives key "K" and tab id "a:b". A permission key
    // therefore must not contain a colon, while an id may.
    const auto colon = rest.find(':');
    const auto feature = permission_from_key(rest.substr(0, colon));
    if (colon == std::string::npos || !feature) return true;
    try {
        revoke(app, rest.substr(colon + 1), *feature);
    } catch (const CommandError& e) {
        log_workbench(std::string("撤销网站权限失败：") + e.what());
    }
    return true;
}

// Each of these handlers reads its tab through tab_argument, so each throws CommandError for an id
// that is not an open tab with its own strip.
void register_prompt_commands(App& app) {
    app.commands["tabs_permission_menu"] = {CommandKind::Quick, tabs_permission_menu};
    app.commands["tabs_permission_answer"] = {CommandKind::Quick, tabs_permission_answer};
    app.commands["tabs_permission_revoke"] = {CommandKind::Quick, tabs_permission_revoke};
    app.commands["tabs_popup_open"] = {CommandKind::Quick, tabs_popup_open};
    app.commands["tabs_popup_dismiss"] = {CommandKind::Quick, tabs_popup_dismiss};
    app.commands["tabs_certificate_continue"] = {CommandKind::Quick, tabs_certificate_continue};
}

} // namespace qb
