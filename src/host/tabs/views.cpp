// The views of tabs and the fixed workbench pages: making them with their handlers, notices,
// closing.

#include "tabs/tabs.h"
#include "tabs/local_address.h"

#include "config.h"
#include "app.h"
#include "log.h"
#include "tabs/page_tools.h"
#include "popup_rules.h"
#include "snapshot.h"
#include "view_roles.h"
#include "workspace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace qb {

// ---- views ----------------------------------------------------------------------------

ViewHandlers with_focus_hook(App& app, std::string label, ViewHandlers handlers) {
    handlers.focus = [&app, label = std::move(label)] {
        const std::string tab = label == labels::whatsapp ? std::string(labels::main) : label;
        // While the tab shows a dialog, the keyboard belongs to its card.
        if (app.events.focus_taken.publish(tab)) return;
        const bool moved = app.tabs.model.with([&](TabsModel& m) {
            auto pane = m.pane_of_tab(tab);
            return pane && m.focus_pane(*pane);
        });
        if (moved) emit_tabs_changed(app);
    };
    return handlers;
}

std::optional<std::string> strip_of(const TabsModel& m, std::string_view tab) {
    const auto leaves = m.leaves();
    for (std::size_t slot = 0; slot < leaves.size(); ++slot)
        if (leaves[slot].second == tab) return std::string(labels::pane_prefix) + std::to_string(slot);
    return std::nullopt;
}

Result<void> add_tab_view(App& app, const std::string& label, const std::string& url, ViewHandlers handlers) {
    if (!app.shell.main_window_exists()) return shell_failure::no_window();
    const Size window = app.shell.window_size().value_or(default_window);
    const Rect bounds = tab_view_rect(app.tabs.model.get(), label, window.w, window.h);
    return app.shell.create_view({label, url, bounds, with_focus_hook(app, label, std::move(handlers))});
}

namespace {

ViewHandlers web_tab_handlers(App& app, const std::string& id) {
    ViewHandlers handlers = app.events.view_rules(id);
    handlers.load = [&app, id](bool started, const std::string& url) {
        const bool changed = app.tabs.model.with([&](TabsModel& m) {
            const bool url_changed = m.set_url(id, url);
            const bool loading_changed = m.set_loading(id, started);
            return url_changed || loading_changed;
        });
        if (changed) emit_tabs_changed(app);
        page_tools_page_loading(app, id, url);
        app.events.page_load.publish(id, !started, url);
        // The address usually changes when the load starts; what matters for saving is
        // that a finished page is somewhere else than the last finished one.
        if (started) return;
        back_at_page_after_refusal(app, id);
        const bool moved = app.tabs.saved_urls.with([&](auto& saved) {
            auto [it, inserted] = saved.try_emplace(id, url);
            if (!inserted && it->second == url) return false;
            it->second = url;
            return true;
        });
        if (moved) app.shell.run_in_background([&app] { save_workspace(app); });
    };
    add_page_tool_handlers(app, id, handlers);
    handlers.title = [&app, id](const std::string& title) {
        if (app.tabs.model.with([&](TabsModel& m) { return m.set_title(id, title); })) emit_tabs_changed(app);
    };
    handlers.history_state = [&app, id](bool can_go_back, bool can_go_forward) {
        if (app.tabs.model.with([&](TabsModel& m) { return m.set_history(id, can_go_back, can_go_forward); }))
            emit_tabs_changed(app);
    };
    add_web_tab_recovery(app, id, handlers);
    return handlers;
}

} // namespace

Result<void> create_tab_view(App& app, const std::string& id, const std::string& url) {
    return add_tab_view(app, id, url, web_tab_handlers(app, id));
}

void show_tab_notice(App& app, const std::string& id, std::string text) {
    if (app.tabs.model.with([&](TabsModel& m) { return m.set_notice(id, std::move(text)); })) emit_tabs_changed(app);
}

void close_tab_view(App& app, std::string_view label) {
    // A request still waiting is refused before its page goes.
    app.events.view_closing.publish(std::string(label));
    app.shell.close_view(label);
    app.tabs.saved_urls.with([&](auto& saved) {
        if (auto it = saved.find(label); it != saved.end()) saved.erase(it);
    });
}

namespace {

const ViewRoleRow& role_row(ViewRole kind) {
    for (const ViewRoleRow& row : view_roles())
        if (row.role == kind) return row;
    throw std::logic_error("a view role without a row");
}

Result<void> create_fixed_view(App& app, const std::string& label, const std::string& route, ViewHandlers handlers) {
    return app.shell.create_view({label, own_page_url(route), initial_fixed_rect(label, app.shell.window_size()),
                                  with_restart_on_end(app, label, std::move(handlers))});
}

/// How many of a role's pages the workspace uses as it stands: a strip per pane, a divider per
/// split, the dock divider while the dock is open, the overlay always (a drag may start at any
/// moment, and the first one should not wait for its page).
std::size_t fixed_views_in_use(const TabsModel& m, ViewRole kind) {
    const std::size_t panes = m.leaves().size();
    switch (kind) {
    case ViewRole::AddressStrip: return panes;
    case ViewRole::Divider: return panes > 0 ? panes - 1 : 0;
    case ViewRole::DockDivider: return m.dock_open ? 1 : 0;
    case ViewRole::Overlay: return 1;
    default: return 0;
    }
}

/// Makes the fixed pages after the tab bar that the workspace uses and that are not there yet,
/// in the order of the view-role table: the address strips, the dividers, the dock divider, the
/// overlay. A page made after start-up (`late`: the first split, the dock first opened) stays
/// out of sight until its page has loaded; the pane shows the window's background meanwhile,
/// not an empty white page. The first error ends the list.
Result<void> create_fixed_views_in_use(App& app, bool late) {
    const TabsModel model = app.tabs.model.get();
    for (ViewRole kind : {ViewRole::AddressStrip, ViewRole::Divider, ViewRole::DockDivider, ViewRole::Overlay}) {
        const ViewRoleRow& role = role_row(kind);
        const std::vector<std::string> labels = view_labels_of(role);
        const std::size_t used = std::min(fixed_views_in_use(model, kind), labels.size());
        for (std::size_t n = 0; n < used; ++n) {
            const std::string& label = labels[n];
            if (app.shell.view_exists(label)) continue;
            const std::string route = std::string(role.route) + (role.count > 1 ? std::to_string(n) : "");
            ViewHandlers handlers = app.events.view_rules(label);
            if (late) {
                app.tabs.fixed_loading.with([&](auto& loading) { loading.insert(label); });
                handlers.load = [&app, label, earlier = std::move(handlers.load)](bool started, const std::string& url) {
                    if (earlier) earlier(started, url);
                    if (started) return;
                    if (app.tabs.fixed_loading.with([&](auto& loading) { return loading.erase(label) > 0; }))
                        app.shell.post_to_ui([&app] { position_views(app); });
                };
            }
            if (auto made = create_fixed_view(app, label, route, std::move(handlers)); !made.ok()) {
                app.tabs.fixed_loading.with([&](auto& loading) { loading.erase(label); });
                return made;
            }
        }
    }
    return {};
}

/// The fixed pages after the tab bar, once it has loaded: the saved dock width, then the pages
/// the restored workspace uses. Those a later layout needs are made by its layout pass.
Result<void> create_start_fixed_views(App& app) {
    const Json config = config_load();
    if (config.is_object()) {
        auto width = config.find("dockWidth");
        if (width != config.end() && width->is_number() && std::isfinite(width->get<double>()))
            app.tabs.model.with([&](TabsModel& m) { m.set_dock_width(width->get<double>()); });
    }
    auto made = create_fixed_views_in_use(app, false);
    app.tabs.fixed_views_started.with([](bool& started) { started = true; });
    return made;
}

} // namespace

void create_fixed_views_first_used(App& app) {
    if (!app.tabs.fixed_views_started.get()) return;
    log_if_failed("工作台页面没有打开", create_fixed_views_in_use(app, true));
}

Result<void> create_fixed_views(App& app) {
    // The tab bar is made at once, and the shown web tabs' pages right after it: an outside
    // site's page loads in a renderer of its own, whose start runs beside the workbench
    // renderer's, and its address is fetched meanwhile. The other fixed pages follow when the
    // tab bar's page has loaded (or failed to): ten more pages starting at the same moment,
    // in the renderer they share, held the tab bar's first picture back by about a quarter of
    // a second.
    ViewHandlers tabbar = app.events.view_rules(std::string(labels::tabbar));
    tabbar.load = [&app, first = std::make_shared<bool>(true)](bool started, const std::string&) {
        if (started || !std::exchange(*first, false)) return;
        // Posted: the engine is inside its load signal here.
        app.shell.post_to_ui([&app] {
            log_if_failed("工作台页面没有全部打开", create_start_fixed_views(app));
            refresh(app, false);
        });
        // The window is on screen: what waited for it (the sidecar's start) may go.
        app.events.tab_bar_loaded.publish();
    };
    const ViewRoleRow& role = role_row(ViewRole::TabBar);
    if (auto made = create_fixed_view(app, std::string(role.label), std::string(role.route), std::move(tabbar));
        !made.ok())
        return made;
    create_shown_tab_views(app);
    return {};
}

} // namespace qb
