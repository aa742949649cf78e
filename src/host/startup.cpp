#include "startup.h"

#include "clipboard/clipboard.h"
#include "collect/collect.h"
#include "assistant/assistant.h"
#include "config.h"
#include "desktop/desktop.h"
#include "downloads/downloads.h"
#include "dialogs/dialogs.h"
#include "tabs/page_tools.h"
#include "log.h"
#include "popup_rules.h"
#include "prompts/prompts.h"
#include "sidecar/sidecar.h"
#include "site/bridge.h"
#include "site/deep_links.h"
#include "site/site.h"
#include "tabs/local_address.h"
#include "tabs/drag.h"
#include "tabs/keys.h"
#include "tabs/menu.h"
#include "tabs/page_menu.h"
#include "tabs/tabs.h"
#include "update/update.h"
#include "view_roles.h"
#include "whatsapp/whatsapp.h"

namespace qb {

// ---- main window --------------------------------------------------------------------

void on_window_resized(App& app) {
    position_views(app);
    place_downloads_panel(app);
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
    const Json settings = settings_effective();
    const Json& close_to_tray = settings["closeToTray"];
    if (close_to_tray.is_boolean() && !close_to_tray.get<bool>()) return true;
    if (app.shell.tray_available()) {
        app.shell.hide_main_window();
        return false;
    }
    // No tray to bring a hidden window back from: the window is minimised (it stays in the
    // task bar), or, when the person chose so, the program quits after asking.
    if (settings["closeWithoutTray"] == "quit") {
        if (!app.shell.confirm(product_name, "这个桌面没有系统托盘，关闭窗口就会退出工作台。正在跑的任务下次打开时接着跑。",
                               "退出", "取消"))
            return false;
        app.quitting = true;
        return true;
    }
    log_workbench("没有系统托盘：关闭窗口改为最小化");
    app.shell.minimize_main_window();
    return false;
}

ViewHandlers view_rules(App& app, const std::string& label) {
    const ViewRoleRow* role = view_role_of(label);
    const NavigationRule rule = role ? role->navigation : NavigationRule::OwnPagesOnly;
    ViewHandlers handlers;
    // The assistant page stays with the site it was made for.
    const auto site = [&app, rule] {
        return rule == NavigationRule::Assistant ? app.assistant.page_origin.get() : app.site.origin.get();
    };
    handlers.navigation = [&app, rule, label, site](const NavigationRequest& request) {
        switch (decide_navigation(rule, request.url, site(), app.whatsapp.endpoints)) {
        case NavigationAction::Allow:
            // Where a host name leads is the connection guard's to decide, when the engine
            // connects: the navigation itself goes on untouched.
            return true;
        case NavigationAction::Refuse:
            return false;
        case NavigationAction::RefuseLinkedIn:
            show_tab_notice(app, label, "工作台不打开领英");
            return false;
        case NavigationAction::HandToSystem:
            open_outside(app, request.url);
            return false;
        case NavigationAction::OpenLink:
            open_link(app, request.url);
            return false;
        case NavigationAction::Reenter:
            reenter_site(app);
            return false;
        }
        return false;
    };
    handlers.new_window = [&app, rule, label, site](const NavigationRequest& request) {
        switch (decide_new_window(rule, request.url, request.user_initiated, site(), app.whatsapp.endpoints)) {
        case NewWindowAction::LoadInMain:
            app.shell.post_to_ui([&app, url = request.url] {
                log_if_failed("后台页面没有打开", app.shell.navigate(labels::main, url));
            });
            break;
        case NewWindowAction::ShowInMainTab:
            app.shell.post_to_ui([&app, url = request.url] { open_in_main_tab(app, url); });
            break;
        case NewWindowAction::OpenLink:
            open_link(app, request.url);
            break;
        case NewWindowAction::HandToSystem:
            open_outside(app, request.url);
            break;
        case NewWindowAction::LoadInSelf:
            app.shell.post_to_ui([&app, label, url = request.url] {
                log_if_failed("网页没有打开", app.shell.navigate(label, url));
            });
            break;
        case NewWindowAction::NoticeBlocked:
            prompts_popup_blocked(app, label, request.url);
            break;
        case NewWindowAction::Drop:
            break;
        }
    };
    if (loads_outside_pages(rule))
        handlers.local_address_refused = [&app, label](const std::string& url) { refuse_local_address(app, label, url); };
    // Every view hears the workbench's shortcuts first, a web page's included.
    handlers.key = [&app, label](const KeyPress& key) { return handle_view_key(app, label, key); };
    // A web page's right-click menu: the search of its selection and its source.
    add_page_menu_handlers(app, label, handlers);
    // Permissions, certificates and full screen, answered in the tab's strip.
    add_page_prompts(app, label, handlers);
    // A tab's page asks in its pane, and closes through its beforeunload handlers.
    add_dialog_handlers(app, label, handlers);
    return handlers;
}

// ---- settings -----------------------------------------------------------------------

namespace {

Json bridge_settings(App& app, const Args& args) {
    const Json& patch = args.value("patch");
    if (patch.is_null()) return settings_effective();
    throw_if_failed(settings_update(patch));
    const Json effective = settings_effective();
    if (patch.is_object())
        if (auto autostart = patch.find("autostart"); autostart != patch.end() && autostart->is_boolean())
            log_if_failed("开机自启动没有改", app.shell.set_autostart(autostart->get<bool>(), "--hidden"));
    if (patch.is_object() && patch.contains("theme") && app.shell.main_window_exists())
        app.shell.set_window_theme(theme_choice(effective));
    emit_event(app, "workbench-settings", effective.dump(-1, ' ', false, Json::error_handler_t::replace));
    return effective;
}

} // namespace

void register_commands(App& app) {
    app.commands["bridge_settings"] = {CommandKind::Quick, bridge_settings};
    register_tab_commands(app);
    register_page_tool_commands(app);
    register_site_commands(app);
    register_deep_link_commands(app);
    register_bridge_commands(app);
    register_drag_commands(app);
    register_menu_commands(app);
    register_whatsapp_commands(app);
    register_collect_commands(app);
    register_assistant_commands(app);
    register_prompt_commands(app);
    register_download_commands(app);
    register_dialog_commands(app);
    check_against_contract(app.commands);
}

namespace {

// The main tab's view, where its tab is now.
ViewSpec main_view_spec(App& app) {
    ViewSpec spec;
    spec.label = labels::main;
    spec.url = own_page_url();
    const Size window = app.shell.window_size().value_or(default_window);
    spec.bounds = tab_view_rect(app.tabs.model.get(), labels::main, window.w, window.h);
    spec.handlers = with_restart_on_end(
        app, std::string(labels::main),
        with_focus_hook(app, std::string(labels::main), view_rules(app, std::string(labels::main))));
    // The assistant waits on the main tab's page loads after it clicked or navigated there.
    spec.handlers.load = [&app](bool started, const std::string&) {
        tracker_page_load(app, std::string(labels::main), !started);
    };
    return spec;
}

} // namespace

void wire_events(App& app) {
    HostEvents& e = app.events;
    e.view_rules = [&app](const std::string& label) { return view_rules(app, label); };
    // A tab's pages: the assistant waits on their loads, a page's prompts end with it.
    e.page_load.subscribe([&app](const std::string& label, bool finished, const std::string& url) {
        tracker_page_load(app, label, finished);
        if (finished) prompts_page_loaded(app, label, url);
    });
    e.view_closing.subscribe([&app](const std::string& label) { prompts_tab_closed(app, label); });
    // Closing asks the page first; its dialogs have the keyboard while they are shown.
    e.close_requested.subscribe(
        [&app](const std::string& id, const std::function<void()>& after) { return ask_before_closing(app, id, after); });
    e.tab_closed.subscribe([&app](const std::string& id) { dialogs_tab_closed(app, id); });
    e.focus_taken.subscribe([&app](const std::string& tab) { return focus_dialog_instead(app, tab); });
    // The window is on screen: the sidecar's start no longer competes with the first paint,
    // and a main view not made at the start (its tab was not shown) is made now.
    e.tab_bar_loaded.subscribe([&app] {
        sidecar_launch_pending(app);
        app.shell.post_to_ui([&app] {
            if (app.shell.view_exists(labels::main)) return;
            log_if_failed("后台页面打不开", app.shell.create_view(main_view_spec(app)));
        });
    });
    e.dock_toggle.subscribe([&app] {
        try {
            set_dock(app, std::nullopt);
        } catch (const CommandError& error) {
            log_workbench(std::string("助手停靠栏打开失败：") + error.what());
        }
    });
    // The collector's and prospector's tabs follow the sidecar's requests; an account's
    // sign-in page opens in the prospector.
    e.sidecar_event.subscribe([&app](const Json& event) { return handle_page_window_event(app, event); });
    e.sign_in_page.subscribe([&app](const std::string& url) {
        open_prospector_for_login(app, url, true);
        return true;
    });
    e.site_disconnected.subscribe([&app] { close_assistant_for_disconnect(app); });
}

void connect_channel(App& app) {
    wire_events(app);
    app.shell.set_invoke_handler([&app](Invocation call) { dispatch(app, std::move(call)); });
    app.shell.set_listen_check([&app](const std::string& label) {
        const std::string page_url = app.shell.view_url(label).value_or("");
        return app.grants.with([&](const GrantTable& g) { return g.may_listen(label, page_url); });
    });
    app.shell.set_menu_handler([&app](const std::string& id) {
        if (!handle_tab_menu_event(app, id) && !handle_prompt_menu_event(app, id)) handle_tray_menu(app, id);
    });
}

// ---- start-up -----------------------------------------------------------------------

Result<void> start_up(App& app, const StartOptions& options) {
    log_prepare();
    config_remove_stale_temporaries();

    const Json config = config_load();
    if (config.is_object()) {
        if (auto site = config.find("site"); site != config.end() && site->is_string())
            set_site_origin(app, site->get<std::string>());
    }

    queue_launch_links(app, options.launch_args);

    MainWindowSpec window;
    window.title = std::string(product_name);
    window.size = default_window;
    window.min_size = min_window;
    // Without a tray a hidden window could not be brought back: it always starts shown.
    window.visible = !options.hidden || !app.shell.tray_available();
    window.restore_hidden = !options.show;
    window.theme = theme_choice(settings_from_document(config));
    restore_workspace(app);
    // A workspace that does not show the main tab starts with its tabs' pages and the tab bar
    // alone; the main view follows once the tab bar has loaded (wire_events).
    window.main_view = main_view_spec(app);
    if (!app.tabs.model.with([](const TabsModel& m) { return m.is_shown(labels::main); })) window.main_view.url.clear();
    window.handlers.resized = [&app] { on_window_resized(app); };
    window.handlers.focus = [&app](bool gained) { on_window_focus(app, gained); };
    window.handlers.close_requested = [&app] { return on_close_requested(app); };
    if (auto made = app.shell.create_main_window(std::move(window)); !made.ok()) return made;

    downloads_start(app);
    if (auto made = create_fixed_views(app); !made.ok()) return made;
    refresh(app, false);
    build_tray(app);
    if (options.start_sidecar)
        if (auto started = sidecar_start_later(app); !started.ok()) return started;
    if (options.watch_clipboard) clipboard_watch_start(app);
    register_global_hotkey(app);
    app.shell.register_url_scheme("quillbeam");
    if (options.check_updates) update_loop(app);
    return {};
}

} // namespace qb
