#include "startup.h"

#include "config.h"
#include "desktop/desktop.h"
#include "log.h"
#include "popup_rules.h"
#include "sidecar/sidecar.h"
#include "site/deep_links.h"
#include "site/site.h"
#include "tabs/drag.h"
#include "tabs/menu.h"
#include "tabs/tabs.h"

namespace qb {

// ---- main window --------------------------------------------------------------------

void on_window_resized(App& app) {
    position_views(app);
}

void on_window_focus(App& app, bool gained) {
    if (gained) {
        if (app.tabs.model.with([](TabsModel& m) { return m.window_focus_gained(); })) refresh(app, true);
        return;
    }
    // Switching to another application ends a drag: the pointer capture is gone with it.
    if (app.tabs.drag.take().active()) refresh(app, false);
}

bool on_close_requested(App& app) {
    if (app.quitting) return true;
    const Json close_to_tray = settings_effective()["closeToTray"];
    if (close_to_tray.is_boolean() && !close_to_tray.get<bool>()) return true;
    app.shell.hide_main_window();
    return false;
}

ViewHandlers main_view_handlers(App& app) {
    ViewHandlers handlers;
    handlers.navigation = [&app](const NavigationRequest& request) {
        switch (decide_main_navigation(request.url, app.site.origin.get())) {
        case MainNavigation::Allow:
            return true;
        case MainNavigation::OpenLink:
            open_link(app, request.url);
            return false;
        case MainNavigation::Reenter:
            // The back office stays signed in through the device key, never its login form.
            reenter_site(app);
            return false;
        case MainNavigation::Refuse:
            return false;
        }
        return false;
    };
    handlers.new_window = [&app](const std::string& url) {
        switch (decide_main_new_window(url, app.site.origin.get())) {
        case MainNewWindow::LoadInMain:
            app.shell.post_to_ui([&app, url] { app.shell.navigate("main", url); });
            break;
        case MainNewWindow::OpenLink:
            open_link(app, url);
            break;
        case MainNewWindow::Drop:
            break;
        }
    };
    return handlers;
}

// ---- settings -----------------------------------------------------------------------

namespace {

Json bridge_settings(App& app, const Args& args) {
    const Json& patch = args.value("patch");
    if (patch.is_null()) return settings_effective();
    if (auto error = settings_update(patch)) throw CommandError(*error);
    const Json effective = settings_effective();
    if (patch.is_object())
        if (auto autostart = patch.find("autostart"); autostart != patch.end() && autostart->is_boolean())
            app.shell.set_autostart(autostart->get<bool>(), "--hidden"); // its result does not matter
    if (patch.is_object() && patch.contains("theme") && app.shell.main_window_exists())
        app.shell.set_window_theme(theme_choice(effective));
    emit_event(app, "workbench-settings", effective.dump(-1, ' ', false, Json::error_handler_t::replace));
    return effective;
}

} // namespace

void register_commands(App& app) {
    app.commands["bridge_settings"] = {CommandKind::Quick, bridge_settings};
    register_tab_commands(app);
    register_site_commands(app);
    register_deep_link_commands(app);
    register_drag_commands(app);
    register_menu_commands(app);
}

void connect_channel(App& app) {
    app.shell.set_invoke_handler([&app](Invocation call) { dispatch(app, std::move(call)); });
    app.shell.set_listen_check([&app](const std::string& label) {
        const std::string page_url = app.shell.view_url(label).value_or("");
        return app.grants.with([&](const GrantTable& g) { return g.may_listen(label, page_url); });
    });
    app.shell.set_menu_handler([&app](const std::string& id) {
        if (!handle_tab_menu_event(app, id)) handle_tray_menu(app, id);
    });
}

// ---- start-up -----------------------------------------------------------------------

std::optional<std::string> start_up(App& app, const StartOptions& options) {
    log_prepare();

    const Json config = config_load();
    if (config.is_object()) {
        if (auto site = config.find("site"); site != config.end() && site->is_string())
            app.site.origin.set(site->get<std::string>());
    }

    queue_launch_links(app, options.launch_args);

    MainWindowSpec window;
    window.title = std::string(product_name);
    window.size = default_window;
    window.min_size = min_window;
    window.visible = !options.hidden;
    window.theme = theme_choice(settings_from_document(config));
    window.main_view.label = "main";
    window.main_view.url = own_page_url();
    window.main_view.bounds = tab_view_rect(app.tabs.model.get(), "main", default_window.w, default_window.h);
    window.main_view.handlers = with_focus_hook(app, "main", main_view_handlers(app));
    window.handlers.resized = [&app] { on_window_resized(app); };
    window.handlers.focus = [&app](bool gained) { on_window_focus(app, gained); };
    window.handlers.close_requested = [&app] { return on_close_requested(app); };
    if (auto error = app.shell.create_main_window(std::move(window))) return error;

    restore_workspace(app);
    if (auto error = create_fixed_views(app)) return error;
    refresh(app, false);
    build_tray(app);
    if (options.start_sidecar)
        if (auto error = sidecar_start_later(app)) return error;
    register_global_hotkey(app);
    app.shell.register_url_scheme("quillbeam");
    return std::nullopt;
}

} // namespace qb
