// Publishing the workspace: the snapshot event, the layout pass that makes missing tab views
// and places every view, and saving and restoring the workspace.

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

// ---- publication ----------------------------------------------------------------------

void emit_tabs_changed(App& app) {
    // Window size, then drag state, then model: each read under its own lock, one at a time.
    const std::optional<Size> window = app.shell.window_size();
    const DragState drag = app.tabs.drag.get();
    const TabsModel model = app.tabs.model.get();
    emit_event(app, "tabs-changed", snapshot_text(window, drag, model));

    const std::string focused = model.focused_tab();
    // The window's title names the tab the user is in, as the task bar and window switchers show it.
    const std::string title = model.display_title(focused) + " – " + std::string(product_name);
    if (app.shell.main_window_exists() &&
        app.tabs.window_title.with([&](std::string& last) { return std::exchange(last, title) != title; }))
        app.shell.set_window_title(title);
    const std::optional<std::string> previous =
        app.tabs.last_focused.with([&](std::optional<std::string>& last) {
            std::optional<std::string> before = last;
            if (last != focused) last = focused;
            return before;
        });
    // The assistant hears when the user moves to another tab; the first call only records.
    if (previous && *previous != focused) {
        Json event{{"agent", {{"type", "tab_changed"}, {"activeTabId", focused}}}};
        emit_event(app, "workbench-event", event.dump());
    }
}

void create_shown_tab_views(App& app) {
    std::vector<std::pair<std::string, std::string>> shown_web;
    app.tabs.model.with([&](const TabsModel& m) {
        for (const auto& [pane, tab] : m.leaves())
            if (const TabInfo* info = m.info(tab); info && info->url) shown_web.emplace_back(tab, *info->url);
    });
    bool notices_changed = false;
    for (const auto& [id, url] : shown_web) {
        if (app.shell.view_exists(id)) continue;
        const TabUrlCheck check = check_tab_url(url);
        if (!check.accepted()) {
            // A copy of the binding: clang before 16 cannot capture a structured binding.
            notices_changed |=
                app.tabs.model.with([&, id = id](TabsModel& m) { return m.set_notice(id, check.error); });
            continue;
        }
        log_if_failed("网页标签打开失败", create_tab_view(app, id, *check.url));
    }
    if (notices_changed) emit_tabs_changed(app);
}

namespace {

void layout_pass(App& app, bool save) {
    create_shown_tab_views(app);
    create_fixed_views_first_used(app);
    position_views(app);
    if (save) save_workspace(app);
}

} // namespace

void refresh(App& app, bool save) {
    emit_tabs_changed(app);
    app.shell.post_to_ui([&app, save] { layout_pass(app, save); });
}

void position_views(App& app) {
    if (!app.shell.on_ui_thread()) {
        app.shell.post_to_ui([&app] { position_views(app); });
        return;
    }
    const std::optional<Size> window = app.shell.window_size();
    if (!window) return;
    const TabsModel model = app.tabs.model.get();
    PositionInput input;
    input.window = *window;
    input.model = &model;
    input.drag_active = app.tabs.drag.get().active();
    const WaPane whatsapp = app.whatsapp.pane.get();
    input.whatsapp_open = whatsapp.open;
    input.whatsapp_bounds = whatsapp.bounds;
    // A fixed page made late is left where it is (out of sight) until its page has loaded.
    const auto loading = app.tabs.fixed_loading.get();
    input.view_exists = [&app, &loading](std::string_view label) {
        return app.shell.view_exists(label) && !loading.contains(label);
    };
    const PositionPlan plan = plan_positions(input);
    for (const ViewPlacement& view : plan.views) {
        const Rect rect = view.rect ? *view.rect : hidden_rect(window->w, app.shell.view_size(view.label));
        app.shell.set_view_bounds(view.label, rect);
    }
    // A strip with a request or a pop-up notice lies over the top of its tab's page.
    for (const std::string& label : plan.raised) app.shell.raise_view(label);
}

void save_workspace(App& app) {
    const Json entry = workspace_entry(app.tabs.model.get());
    log_if_failed("工作区保存失败", config_write_key("tabs", entry));
}

void restore_workspace(App& app) {
    const Json config = config_load();
    static const Json none;
    const Json& entry = config.is_object() && config.contains("tabs") ? config["tabs"] : none;
    app.tabs.model.with([&](TabsModel& m) { m = restore_workspace_model(entry, m); });
}

} // namespace qb
