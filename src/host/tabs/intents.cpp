// What is done to tabs, whoever asks (a page's command, a key, a menu, the assistant, the
// collector): opening, selecting, revealing, navigating and closing. Each intent changes the
// model, makes or closes the view, publishes the snapshot and saves the workspace; callers do
// none of that themselves. Moving tabs between panes is the drag's (drag.cpp).

#include "tabs/tabs.h"

#include "config.h"
#include "app.h"
#include "log.h"
#include "popup_rules.h"
#include "snapshot.h"
#include "view_roles.h"
#include "workspace.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace qb {

// ---- selecting, revealing, navigating, closing -------------------------------------------

void select_tab(App& app, std::string_view id) {
    app.tabs.model.with([&](TabsModel& m) { m.activate_tab(id); });
    refresh(app, true);
}

void reveal_system_tab(App& app, std::string_view id, bool visible) {
    app.tabs.model.with([&](TabsModel& m) { m.reveal_system_tab(id, visible); });
    refresh(app, true);
}

void navigate_tab(App& app, const std::string& id, const std::string& url) {
    if (!is_web_id(id) || !app.tabs.model.with([&](const TabsModel& m) { return m.info(id) != nullptr; }))
        throw CommandError("找不到这个标签");
    const TabUrlCheck check = check_tab_url(url);
    if (!check.accepted()) {
        app.tabs.model.with([&](TabsModel& m) { m.set_notice(id, check.error); });
        emit_tabs_changed(app);
        throw CommandError(check.error);
    }
    app.tabs.model.with([&](TabsModel& m) {
        m.set_url(id, *check.url);
        m.set_loading(id, true);
    });
    throw_if_failed(app.shell.view_exists(id) ? app.shell.navigate(id, *check.url)
                                              : create_tab_view(app, id, *check.url));
    refresh(app, true);
}

void close_tab_now(App& app, const std::string& id) {
    end_if_stuck(app, id);
    if (!app.tabs.model.with([&](TabsModel& m) { return m.close_tab(id); })) return;
    // The view's dialogs are cancelled with it, and end through their handler.
    if (is_web_id(id)) close_tab_view(app, id);
    app.events.tab_closed.publish(id);
    refresh(app, true);
}

void close_tab(App& app, const std::string& id, std::function<void()> after) {
    // A web page may ask first (its beforeunload handlers): then the tab goes once it agreed.
    if (app.events.close_requested.publish(id, after)) return;
    close_tab_now(app, id);
    if (after) after();
}

// ---- opening addresses ----------------------------------------------------------------

namespace {

// `beside`: the tab whose pane shows the new one; none for the focused pane.
std::string open_new_tab(App& app, std::string_view url, bool activate, std::optional<std::string_view> beside) {
    const TabUrlCheck check = check_tab_url(url);
    if (!check.accepted()) throw CommandError(check.error);
    const std::string id = app.tabs.model.with([&](TabsModel& m) {
        if (beside)
            if (const auto pane = m.pane_of_tab(*beside == labels::whatsapp ? labels::main : *beside))
                m.focus_pane(*pane);
        return m.new_web_tab(*check.url, activate);
    });
    const Result<void> made = create_tab_view(app, id, *check.url);
    // The tab stays in the model even without a view; a later layout pass tries again.
    refresh(app, true);
    throw_if_failed(made);
    return id;
}

} // namespace

std::string open_url_in_new_tab(App& app, std::string_view url, bool activate) {
    return open_new_tab(app, url, activate, std::nullopt);
}

std::string open_url_beside(App& app, std::string_view beside, std::string_view url) {
    return open_new_tab(app, url, true, beside);
}

void open_in_main_tab(App& app, std::string_view url) {
    if (app.shell.view_exists(labels::main)) log_if_failed("后台页面没有打开", app.shell.navigate(labels::main, url));
    select_tab(app, labels::main);
}

void open_link(App& app, std::string url) {
    // Posted rather than run inline: the caller is usually a navigation handler of the
    // engine, which must return before new views are made.
    app.shell.post_to_ui([&app, url = std::move(url)] {
        // Signing in to an account happens in the prospector; the flow waits for the sidecar.
        if (is_account_signin_page(url)) {
            app.shell.run_in_background([&app, url] {
                try {
                    app.events.sign_in_page.publish(url);
                } catch (const CommandError& e) {
                    log_workbench(std::string("拓客标签打开失败：") + e.what());
                }
            });
            return;
        }
        if (is_linkedin(url)) {
            open_outside(app, url);
            return;
        }
        try {
            open_url_in_new_tab(app, url, true);
        } catch (const CommandError& e) {
            log_workbench(std::string("网页标签打开失败：") + e.what());
        }
    });
}

} // namespace qb
