// The assistant's dock: its view made at the dock's rectangle on first opening, opened,
// closed and reset; and the events it sends to pages.

#include "assistant/assistant.h"

#include "agent_rules.h"
#include "app.h"
#include "geometry.h"
#include "log.h"
#include "site/site.h"
#include "tabs/tabs.h"
#include "url.h"
#include "view_roles.h"

#include <algorithm>

namespace qb {

void emit_agent_event(App& app, const Json& event) {
    emit_event(app, "workbench-event",
               Json{{"agent", event}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string assistant_page_url(App& app) {
    const std::optional<std::string> site = app.site.origin.get();
    if (!site) throw CommandError("还没连接网站");
    const std::optional<Url> url = parse_url(*site + std::string(assistant_page_path));
    if (!url) throw CommandError("网址不对");
    return url_href(*url);
}

namespace {

void create_assistant_view(App& app) {
    const std::string address = assistant_page_url(app);
    const std::string origin = url_origin(*parse_url(address));
    grant_site_access(app, origin);
    if (!app.shell.main_window_exists()) throw CommandError("主窗口还没打开");
    const Size window = app.shell.window_size().value_or(default_window);
    const double dock = effective_dock_width(window.w, true, app.tabs.model.get().dock_width);
    const Rect bounds{window.w - dock, tab_bar_height, dock, std::max(window.h - tab_bar_height, 1.0)};
    app.assistant.page_origin.set(origin);
    const std::string label(labels::assistant);
    ViewHandlers handlers = app.events.view_rules(label);
    // The engine gives a new view's page the keyboard only once it has one: the first opening
    // focuses it again when its page has loaded.
    handlers.load = [&app](bool started, const std::string&) {
        if (!started && app.tabs.model.with([](const TabsModel& m) { return m.dock_open; }))
            app.shell.focus_view(labels::assistant);
    };
    if (auto made = app.shell.create_view({label, address, bounds, std::move(handlers)}); !made.ok()) {
        app.assistant.page_origin.set(std::nullopt);
        throw CommandError(made.failure());
    }
}

} // namespace

bool set_dock(App& app, std::optional<bool> open) {
    // Decided and claimed in one hold of the lock: two toggles close together (two quick
    // Ctrl+J) must not both read "closed" and both open.
    const auto [was_open, wanted] = app.tabs.model.with([&](TabsModel& m) {
        const bool before = m.dock_open;
        const bool want = dock_wanted(open, before);
        m.dock_open = want;
        return std::pair{before, want};
    });
    if (wanted && !app.shell.view_exists(labels::assistant)) {
        try {
            create_assistant_view(app);
        } catch (const CommandError&) {
            // The dock stays as it was, unless something else changed it meanwhile.
            app.tabs.model.with([&, w = wanted, before = was_open](TabsModel& m) {
                if (m.dock_open == w) m.dock_open = before;
            });
            throw;
        }
        // Another toggle came while the view was being made: the dock is as it left it, and
        // it has told the pages so.
        const bool now = app.tabs.model.with([](const TabsModel& m) { return m.dock_open; });
        if (now != wanted) return now;
    }
    if (was_open != wanted) {
        emit_tabs_changed(app);
        position_views(app);
        emit_agent_event(app, Json{{"type", "dock"}, {"open", wanted}});
        if (!wanted) reset_assistant(app);
    }
    if (wanted && app.shell.view_exists(labels::assistant)) app.shell.focus_view(labels::assistant);
    return wanted;
}

void reset_assistant(App& app) {
    app.shell.run_long([&app] {
        end_session(app);
        if (!app.shell.view_exists(labels::assistant)) return;
        try {
            log_if_failed("助手页没有重新打开", app.shell.navigate(labels::assistant, assistant_page_url(app)));
        } catch (const CommandError&) {
        }
    });
}

void close_assistant_for_disconnect(App& app) {
    app.shell.run_long([&app] { end_session(app); });
    const bool was_open = app.tabs.model.with([](TabsModel& m) { return std::exchange(m.dock_open, false); });
    if (was_open) {
        emit_tabs_changed(app);
        position_views(app);
        emit_agent_event(app, Json{{"type", "dock"}, {"open", false}});
    }
    if (app.shell.view_exists(labels::assistant)) app.shell.close_view(labels::assistant);
    app.assistant.page_origin.set(std::nullopt);
}

} // namespace qb
