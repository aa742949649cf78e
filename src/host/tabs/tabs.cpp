/*
 * Keeps the tab model and the shell's views in step. A command changes the model under its lock,
 * then refresh publishes a snapshot and posts a layout pass, which makes views for shown tabs that
 * lack one, places the views and, if asked, saves the workspace. In the other direction, view
 * handlers write addresses, titles, load state and focus back into the model and publish again.
 * The fixed pages start with the tab bar alone, and its first finished load brings the rest.
 * Shared state lives in app.tabs, where each field has its own lock, so values are copied out
 * before the shell is called.
 */
#include "tabs/tabs.h"

#include "config.h"
#include "app.h"
#include "desktop/desktop.h"
#include "log.h"
#include "popup_rules.h"
#include "sidecar/sidecar.h"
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
    // A copy, so the snapshot and the focused tab below come from the same state even if another
    // thread changes the model meanwhile.
    const TabsModel model = app.tabs.model.get();
    emit_event(app, "tabs-changed", snapshot_text(window, drag, model));

    const std::string focused = model.focused_tab();
    // Reads the old value and records the new one under one lock, so two threads publishing at
    // once can't both report the same move.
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

namespace {

// The order matters: views are made before position_views asks which exist, and the save comes
// last. refresh posts this to the window thread.
void layout_pass(App& app, bool save) {
    // Ids and addresses are collected first because create_tab_view reads the model through its
    // lock again.
    std::vector<std::pair<std::string, std::string>> shown_web;
    app.tabs.model.with([&](const TabsModel& m) {
        // Only tabs shown in a pane are looked at. A tab in the background gets its view in the
        // pass after it is first shown.
        for (const auto& [pane, tab] : m.leaves())
            if (const TabInfo* info = m.info(tab); info && info->url) shown_web.emplace_back(tab, *info->url);
    });
    bool notices_changed = false;
    for (const auto& [id, url] : shown_web) {
        if (app.shell.view_exists(id)) continue;
        // The address may come from a restored workspace rather than from a command that checked
        // it. A refused one gets a notice in place of a view.
        const TabUrlCheck check = check_tab_url(url);
        if (!check.accepted()) {
            notices_changed |= app.tabs.model.with([&](TabsModel& m) { return m.set_notice(id, check.error); });
            continue;
        }
        if (auto error = create_tab_view(app, id, *check.url)) log_workbench("网页标签打开失败：" + *error);
    }
    // One event for all the notices together. Calling refresh here would post another layout pass
    // from within this one.
    if (notices_changed) emit_tabs_changed(app);
    position_views(app);
    if (save) save_workspace(app);
}

} // namespace

// The event goes out on the calling thread before any view moves; the layout follows when the
// window thread gets to it. `save` is for changes that should outlast a restart.
void refresh(App& app, bool save) {
    emit_tabs_changed(app);
    app.shell.post_to_ui([&app, save] { layout_pass(app, save); });
}

void position_views(App& app) {
    // Views are placed on the window thread only. A call from elsewhere posts itself there and
    // returns before anything has moved.
    if (!app.shell.on_ui_thread()) {
        app.shell.post_to_ui([&app] { position_views(app); });
        return;
    }
    const std::optional<Size> window = app.shell.window_size();
    if (!window) return;
    const TabsModel model = app.tabs.model.get();
    PositionInput input;
    input.window = *window;
    // A pointer to the local copy, which has to live until plan_positions has returned.
    input.model = &model;
    input.drag_active = app.tabs.drag.get().active();
    input.view_exists = [&app](std::string_view label) { return app.shell.view_exists(label); };
    const PositionPlan plan = plan_positions(input);
    for (const ViewPlacement& view : plan.views) {
        // A view without a rectangle in the plan is moved to hidden_rect, not closed, so its page
        // stays loaded and can be shown again at once.
        const Rect rect = view.rect ? *view.rect : hidden_rect(window->w, app.shell.view_size(view.label));
        app.shell.set_view_bounds(view.label, rect);
    }
}

void save_workspace(App& app) {
    // The entry is built from a copy, so the model isn't locked while the config is written. A
    // failure is only logged, and the model in memory is unaffected.
    const Json entry = workspace_entry(app.tabs.model.get());
    if (auto error = config_write_key("tabs", entry)) log_workbench("工作区保存失败：" + *error);
}

void restore_workspace(App& app) {
    const Json config = config_load();
    // Static so that `entry` can refer to either a part of `config` or this null value without
    // copying. With no saved tabs, restore_workspace_model receives the null value.
    static const Json none;
    const Json& entry = config.is_object() && config.contains("tabs") ? config["tabs"] : none;
    // The present model is handed in along with the saved entry, and the result replaces it under
    // the same lock, so no change from another thread is lost in between.
    app.tabs.model.with([&](TabsModel& m) { m = restore_workspace_model(entry, m); });
}

// ---- views ----------------------------------------------------------------------------

ViewHandlers with_focus_hook(App& app, std::string label, ViewHandlers handlers) {
    // Replaces any focus handler already set in `handlers`; the others pass through unchanged.
    handlers.focus = [&app, label = std::move(label)] {
        // The "whatsapp" view counts as part of the main tab, so focusing it focuses the pane that
        // holds "main".
        const std::string tab = label == "whatsapp" ? "main" : label;
        const bool moved = app.tabs.model.with([&](TabsModel& m) {
            // A tab that is in no pane has nothing to focus, and no event is sent.
            auto pane = m.pane_of_tab(tab);
            return pane && m.focus_pane(*pane);
        });
        if (moved) emit_tabs_changed(app);
    };
    return handlers;
}

// Returns the error text, or nothing on success, as the other view-making functions here do.
std::optional<std::string> add_tab_view(App& app, const std::string& label, const std::string& url,
                                        ViewHandlers handlers) {
    if (!app.shell.main_window_exists()) return std::string("主窗口还没打开");
    const Size window = app.shell.window_size().value_or(default_window);
    // The view is created at the place the model gives it now, so the tab has to be in the model
    // before this call.
    const Rect bounds = tab_view_rect(app.tabs.model.get(), label, window.w, window.h);
    return app.shell.create_view({label, url, bounds, with_focus_hook(app, label, std::move(handlers))});
}

namespace {

// Starts from the handlers app.view_rules gives and sets `load` and `title` on top. The id is
// captured by value because the handlers outlive this call.
ViewHandlers web_tab_handlers(App& app, const std::string& id) {
    ViewHandlers handlers = app.view_rules(id);
    handlers.load = [&app, id](bool started, const std::string& url) {
        const bool changed = app.tabs.model.with([&](TabsModel& m) {
            // Both setters run before the results are joined. Written as one || expression, a
            // changed address would skip set_loading.
            const bool url_changed = m.set_url(id, url);
            const bool loading_changed = m.set_loading(id, started);
            return url_changed || loading_changed;
        });
        if (changed) emit_tabs_changed(app);
        // The address usually changes when the load starts; what matters for saving is
        // that a finished page is somewhere else than the last finished one.
        if (started) return;
        const bool moved = app.tabs.saved_urls.with([&](auto& saved) {
            // try_emplace tells a first finished load from a later one. Finishing A, A again and
            // then B saves at the first and the third: the first inserts, the second finds the
            // same address, the third replaces it.
            auto [it, inserted] = saved.try_emplace(id, url);
            if (!inserted && it->second == url) return false;
            it->second = url;
            return true;
        });
        // The save takes its own copy of the model when it runs, so it writes the state of that
        // moment, not of this load.
        if (moved) app.shell.run_in_background([&app] { save_workspace(app); });
    };
    handlers.title = [&app, id](const std::string& title) {
        if (app.tabs.model.with([&](TabsModel& m) { return m.set_title(id, title); })) emit_tabs_changed(app);
    };
    return handlers;
}

} // namespace

std::optional<std::string> create_tab_view(App& app, const std::string& id, const std::string& url) {
    return add_tab_view(app, id, url, web_tab_handlers(app, id));
}

void show_tab_notice(App& app, const std::string& id, std::string text) {
    if (app.tabs.model.with([&](TabsModel& m) { return m.set_notice(id, std::move(text)); })) emit_tabs_changed(app);
}

void close_tab_view(App& app, std::string_view label) {
    app.shell.close_view(label);
    app.tabs.saved_urls.with([&](auto& saved) {
        // Looked up with the string_view directly, which the map's transparent comparison allows,
        // then erased by iterator. Left in place, the entry would stay for as long as the program
        // runs.
        if (auto it = saved.find(label); it != saved.end()) saved.erase(it);
    });
}

namespace {

// A role missing from the table is a programming error, hence the exception rather than an error
// text.
const ViewRoleRow& role_row(ViewRole kind) {
    for (const ViewRoleRow& row : view_roles())
        if (row.role == kind) return row;
    throw std::logic_error("a view role without a row");
}

std::optional<std::string> create_fixed_view(App& app, const std::string& label, const std::string& route,
                                             ViewHandlers handlers) {
    return app.shell.create_view(
        {label, own_page_url(route), initial_fixed_rect(label, app.shell.window_size()), std::move(handlers)});
}

/// The fixed pages after the tab bar, in the order of the view-role table: the address strips,
/// the dividers, the dock divider (then the saved dock width) and the overlay. The first error
/// ends the list.
std::optional<std::string> create_later_fixed_views(App& app) {
    auto create = [&](const ViewRoleRow& role) -> std::optional<std::string> {
        // Pages of a role with several views share one route and are told apart by a number at its
        // end: a count of 3 gives the route followed by 0, 1 and 2. A role with one view uses its
        // route as it is.
        const bool numbered = role.count > 1;
        int n = 0;
        for (const std::string& label : view_labels_of(role)) {
            const std::string route = std::string(role.route) + (numbered ? std::to_string(n++) : "");
            if (auto error = create_fixed_view(app, label, route, app.view_rules(label))) return error;
        }
        return std::nullopt;
    };
    for (ViewRole kind : {ViewRole::AddressStrip, ViewRole::Divider, ViewRole::DockDivider})
        if (auto error = create(role_row(kind))) return error;

    const Json config = config_load();
    if (config.is_object()) {
        auto width = config.find("dockWidth");
        // A width that is missing, not a number or not finite leaves the model's own width in
        // place.
        if (width != config.end() && width->is_number() && std::isfinite(width->get<double>()))
            app.tabs.model.with([&](TabsModel& m) { m.set_dock_width(width->get<double>()); });
    }
    return create(role_row(ViewRole::Overlay));
}

} // namespace

std::optional<std::string> create_fixed_views(App& app) {
    // Only the tab bar is made at once; the other fixed pages follow when its page has loaded
    // (or failed to). Ten more pages starting at the same moment, in the renderer they share,
    // held the tab bar's first picture back by about a quarter of a second.
    ViewHandlers tabbar = app.view_rules(std::string(labels::tabbar));
    // The flag is held by shared_ptr so that copies of the handler share it. A later reload of the
    // tab bar then doesn't create the other pages a second time.
    tabbar.load = [&app, first = std::make_shared<bool>(true)](bool started, const std::string&) {
        // The flag is used up only by a finished load, since || stops at `started`. Start:
        // returns, flag still true. First finish: the flag turns false and the work goes on. Any
        // later finish returns here.
        if (started || !std::exchange(*first, false)) return;
        // Posted: the engine is inside its load signal here.
        app.shell.post_to_ui([&app] {
            if (auto error = create_later_fixed_views(app)) log_workbench("工作台页面没有全部打开：" + *error);
            // Runs even if some pages failed, so those that were made get their places. Nothing
            // the workspace keeps was changed by the user, so nothing is saved.
            refresh(app, false);
        });
        // The window is on screen: the sidecar's start no longer competes with the first paint.
        sidecar_launch_pending(app);
    };
    const ViewRoleRow& role = role_row(ViewRole::TabBar);
    return create_fixed_view(app, std::string(role.label), std::string(role.route), std::move(tabbar));
}

// ---- opening addresses ----------------------------------------------------------------

std::string open_url_in_new_tab(App& app, std::string_view url, bool activate) {
    const TabUrlCheck check = check_tab_url(url);
    // Thrown before the model is touched: a refused address leaves no tab behind.
    if (!check.accepted()) throw CommandError(check.error);
    // The tab enters the model first because add_tab_view works out its rectangle from there.
    const std::string id = app.tabs.model.with([&](TabsModel& m) { return m.new_web_tab(*check.url, activate); });
    const std::optional<std::string> error = create_tab_view(app, id, *check.url);
    // The tab stays in the model even without a view; a later layout pass tries again.
    refresh(app, true);
    // Thrown only after the refresh, so the tab bar already shows the new tab when the caller
    // learns of the failure.
    if (error) throw CommandError(*error);
    return id;
}

void open_in_main_tab(App& app, std::string_view url) {
    if (app.shell.view_exists("main")) app.shell.navigate("main", url);
    // Activated whether or not the view exists yet; the address is passed on only to an existing
    // view.
    app.tabs.model.with([](TabsModel& m) { m.activate_tab("main"); });
    refresh(app, true);
}

void open_link(App& app, std::string url) {
    // Posted rather than run inline: the caller is usually a navigation handler of the
    // engine, which must return before new views are made.
    app.shell.post_to_ui([&app, url = std::move(url)] {
        // These addresses never become a tab here; open_outside takes them.
        if (is_linkedin(url)) {
            open_outside(app, url);
            return;
        }
        try {
            open_url_in_new_tab(app, url, true);
        } catch (const CommandError& e) {
            // By now the function that posted this has returned, so no caller could catch the
            // error and the log is where it goes.
            log_workbench(std::string("网页标签打开失败：") + e.what());
        }
    });
}

// ---- commands -------------------------------------------------------------------------

std::uint32_t pane_number(double value) {
    // The range is checked before the cast, because converting a double that doesn't fit is
    // undefined behaviour. 2.0 gives 2; 2.5, -1, 4294967296 and NaN give 0.
    if (!std::isfinite(value) || value < 0 || value > std::numeric_limits<std::uint32_t>::max() ||
        value != std::trunc(value))
        return 0; // ids start at 1, so 0 names nothing
    return static_cast<std::uint32_t>(value);
}

namespace {

Json tabs_select(App& app, const Args& args) {
    const std::string id = args.text("id");
    app.tabs.model.with([&](TabsModel& m) { m.activate_tab(id); });
    refresh(app, true);
    return nullptr;
}

Json tabs_new(App& app, const Args&) {
    // The tab has no address yet, so the layout pass makes no view for it. tabs_navigate creates
    // the view with the first address.
    const std::string id = app.tabs.model.with([](TabsModel& m) { return m.new_web_tab(std::nullopt, true); });
    refresh(app, true);
    return id;
}

Json tabs_close(App& app, const Args& args) {
    const std::string id = args.text("id");
    // The model decides whether the tab may close. When it says no, the view and the saved
    // workspace stay as they are.
    if (!app.tabs.model.with([&](TabsModel& m) { return m.close_tab(id); })) return nullptr;
    // Only web tabs own a view that ends with them.
    if (is_web_id(id)) close_tab_view(app, id);
    refresh(app, true);
    return nullptr;
}

Json tabs_navigate(App& app, const Args& args) {
    const std::string id = args.text("id");
    const std::string url = args.text("url");
    if (!is_web_id(id) || !app.tabs.model.with([&](const TabsModel& m) { return m.info(id) != nullptr; }))
        throw CommandError("找不到这个标签");
    const TabUrlCheck check = check_tab_url(url);
    if (!check.accepted()) {
        // The refusal is shown in the tab as a notice and also returned to the caller as an error.
        // The tab keeps its present address.
        app.tabs.model.with([&](TabsModel& m) { m.set_notice(id, check.error); });
        emit_tabs_changed(app);
        throw CommandError(check.error);
    }
    // Address and loading mark are set under one lock, ahead of the engine's own load signal, so
    // the snapshot never pairs the new address with the old state.
    app.tabs.model.with([&](TabsModel& m) {
        m.set_url(id, *check.url);
        m.set_loading(id, true);
    });
    const std::optional<std::string> error =
        app.shell.view_exists(id) ? app.shell.navigate(id, *check.url) : create_tab_view(app, id, *check.url);
    if (error) throw CommandError(*error);
    refresh(app, true);
    return nullptr;
}

Json tabs_history(App& app, const Args& args) {
    const std::string id = args.text("id");
    const std::string action = args.text("action");
    if (!is_web_id(id)) throw CommandError("只有网页标签有这些按钮");
    if (!app.shell.view_exists(id)) throw CommandError("这个标签还没打开网页");
    std::optional<HistoryAction> what;
    if (action == "back")
        what = HistoryAction::Back;
    else if (action == "forward")
        what = HistoryAction::Forward;
    else if (action == "reload")
        what = HistoryAction::Reload;
    else if (action == "stop")
        what = HistoryAction::Stop;
    // An action outside the four names leaves `what` empty, and the command ends without doing
    // anything.
    if (what)
        if (auto error = app.shell.history(id, *what)) throw CommandError(*error);
    return nullptr;
}

Json tabs_focus_pane(App& app, const Args& args) {
    const std::uint32_t pane = pane_number(args.number("pane"));
    // pane_number turns an unusable number into 0, which names no pane. Moving the focus publishes
    // the snapshot but neither lays out the views nor saves.
    if (app.tabs.model.with([&](TabsModel& m) { return m.focus_pane(pane); })) emit_tabs_changed(app);
    return nullptr;
}

Json tabs_unsplit(App& app, const Args&) {
    // Views are laid out and the workspace saved only if there was a split to undo.
    if (app.tabs.model.with([](TabsModel& m) { return m.unsplit(); })) refresh(app, true);
    return nullptr;
}

Json tabs_state(App& app, const Args&) {
    // Built from the same three sources as the "tabs-changed" event, so a page that starts late
    // can ask for the state instead of waiting for the next change.
    return build_snapshot(app.shell.window_size(), app.tabs.drag.get(), app.tabs.model.get());
}

} // namespace

void register_tab_commands(App& app) {
    app.commands["tabs_state"] = {CommandKind::Quick, tabs_state};
    app.commands["tabs_select"] = {CommandKind::Quick, tabs_select};
    app.commands["tabs_new"] = {CommandKind::Quick, tabs_new};
    app.commands["tabs_close"] = {CommandKind::Quick, tabs_close};
    app.commands["tabs_navigate"] = {CommandKind::Quick, tabs_navigate};
    app.commands["tabs_history"] = {CommandKind::Quick, tabs_history};
    app.commands["tabs_focus_pane"] = {CommandKind::Quick, tabs_focus_pane};
    app.commands["tabs_unsplit"] = {CommandKind::Quick, tabs_unsplit};
}

} // namespace qb
