// The WhatsApp pane: its view and where it goes, the commands the back office drives it with,
// and what the page script reports (unread counts, notifications, its own health).

#include "whatsapp/whatsapp.h"

#include "app.h"
#include "child_process.h"
#include "config.h"
#include "log.h"
#include "tabs/tabs.h"
#include "text_file.h"
#include "url.h"
#include "view_roles.h"
#include "wa_rules.h"

#include <cstdlib>

namespace qb {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view page_script_name = "quillbeam-wa-inject";
// Where bridge_whatsapp_open_chat loads a chat before the back office shows the pane.
constexpr Rect hidden_chat_bounds{0, 0, 960, 720};

const std::string& label() {
    static const std::string text(labels::whatsapp);
    return text;
}

// The rectangle of the pane showing the main tab, none when no pane shows it.
std::optional<Rect> main_pane_rect(App& app, Size window) {
    const TabsModel model = app.tabs.model.get();
    const Rect content = content_rect(model, window);
    for (const PaneRect& pane : layout_tree(model.root, content, model.focused_pane).panes)
        if (pane.tab == labels::main) return pane.rect;
    return std::nullopt;
}

// Off-screen, at the size the pane would have over the content area.
Rect off_screen_rect(App& app, Size window, const Rect& bounds) {
    const Rect size = wa_pane_rect(content_rect(app.tabs.model.get(), window), bounds);
    return hidden_rect(window.w, Size{size.w, size.h});
}

bool at_whatsapp(App& app, std::string_view address) {
    const std::optional<Url> url = parse_url(address);
    return url && url_origin(*url) == app.whatsapp.endpoints.origin;
}

// ---- health of the page script

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void publish_health(App& app, const WaHealth& health) {
    if (health.ok)
        log_workbench("WhatsApp 页面脚本恢复正常");
    else if (health.reason == "silent")
        log_workbench("WhatsApp 页面脚本已超过 " + std::to_string(static_cast<int>(wa_silence_ms / 1000)) +
                      " 秒没有回报：未读数可能不准");
    else
        log_workbench("WhatsApp 页面上找不到对话列表：未读数可能不准");
    emit_event(app, "wa-health", wa_health_json(health).dump());
}

void check_health(App& app) {
    const Clock::time_point now = app.whatsapp.now();
    const std::optional<WaHealth> changed = app.whatsapp.health.with([&](WaHealthTrack& h)
                                                                         -> std::optional<WaHealth> {
        auto since = [&](const std::optional<Clock::time_point>& t) -> std::optional<double> {
            if (!t) return std::nullopt;
            return ms_between(*t, now);
        };
        const WaHealth health = wa_health({since(h.loaded_at), since(h.reported_at), since(h.list_missing)});
        if (health == h.published) return std::nullopt;
        h.published = health;
        return health;
    });
    if (changed) publish_health(app, *changed);
}

void health_tick(App& app) {
    check_health(app);
    app.shell.post_to_ui_after(static_cast<int>(wa_health_check_ms), [&app] { health_tick(app); });
}

void start_health_checks(App& app) {
    if (app.whatsapp.health.with([](WaHealthTrack& h) { return !std::exchange(h.checking, true); }))
        app.shell.post_to_ui_after(static_cast<int>(wa_health_check_ms), [&app] { health_tick(app); });
}

void on_page_load(App& app, bool started, const std::string& address) {
    const Clock::time_point now = app.whatsapp.now();
    const bool loaded = !started && at_whatsapp(app, address);
    app.whatsapp.health.with([&](WaHealthTrack& h) {
        // A new document: what the old one reported says nothing about it.
        if (started) {
            h.reported_at.reset();
            h.list_missing.reset();
        }
        h.loaded_at = loaded ? std::optional(now) : std::nullopt;
    });
    check_health(app);
}

void record_report(App& app, const Json& payload) {
    const Clock::time_point now = app.whatsapp.now();
    const bool missing = wa_report_misses_list(payload);
    app.whatsapp.health.with([&](WaHealthTrack& h) {
        h.reported_at = now;
        if (!missing)
            h.list_missing.reset();
        else if (!h.list_missing)
            h.list_missing = now;
    });
    check_health(app);
}

// ---- commands

std::string text_or_fail(std::string_view key, const std::optional<std::string>& value) {
    if (!value) throw CommandError("缺少参数“" + std::string(key) + "”");
    return *value;
}

void require_view(App& app) {
    if (!app.shell.view_exists(labels::whatsapp)) throw CommandError("WhatsApp 还没打开");
}

Json wa_show(App& app, const Args& args) {
    const std::optional<Rect> bounds = wa_bounds_of(args.value("bounds"));
    if (!bounds) throw CommandError("窗格位置不对");
    app.whatsapp.pane.set({true, *bounds});
    if (!app.shell.view_exists(labels::whatsapp))
        throw_if_failed(create_wa_view(app, app.whatsapp.endpoints.home, *bounds, false));
    place_wa_view(app);
    return nullptr;
}

Json wa_hide(App& app, const Args&) {
    app.whatsapp.pane.with([](WaPane& p) { p.open = false; });
    if (!app.shell.view_exists(labels::whatsapp)) return nullptr;
    place_wa_view(app);
    const Size window = app.shell.window_size().value_or(default_window);
    if (main_pane_rect(app, window)) app.shell.focus_view(labels::main);
    return nullptr;
}

Json wa_reload(App& app, const Args&) {
    if (!app.shell.view_exists(labels::whatsapp)) return nullptr;
    throw_if_failed(app.shell.navigate(labels::whatsapp, app.whatsapp.endpoints.home));
    return nullptr;
}

Json wa_state(App& app, const Args&) {
    if (!app.shell.view_exists(labels::whatsapp)) return nullptr;
    Json state = app.whatsapp.last_state.get();
    const WaHealth health = app.whatsapp.health.get().published;
    // The page script's own members are handed out as reported; the host's word on the
    // script has a member of its own, and a page that heard nothing yet hears of a problem.
    if (state.is_object())
        state["workbenchHealth"] = wa_health_json(health);
    else if (state.is_null() && !health.ok)
        state = Json{{"workbenchHealth", wa_health_json(health)}};
    return state;
}

Json wa_open_chat(App& app, const Args& args) {
    const std::optional<std::string> digits =
        wa_chat_digits(text_or_fail("phone", args.optional_text("phone")));
    if (!digits) throw CommandError("号码不对");
    require_view(app);
    throw_if_failed(app.shell.navigate(labels::whatsapp, wa_chat_address(app.whatsapp.endpoints, *digits)));
    return nullptr;
}

Json bridge_whatsapp_open_chat(App& app, const Args& args) {
    const std::optional<std::string> digits =
        wa_bridge_digits(text_or_fail("phone", args.optional_text("phone")));
    if (!digits) throw CommandError("号码要是 6–15 位数字（带国家区号）");
    const std::string address = wa_chat_address(app.whatsapp.endpoints, *digits);
    if (!app.shell.view_exists(labels::whatsapp))
        throw_if_failed(create_wa_view(app, address, hidden_chat_bounds, true));
    else
        throw_if_failed(app.shell.navigate(labels::whatsapp, address));
    select_tab(app, labels::main);
    return nullptr;
}

Json wa_insert_text(App& app, const Args& args) {
    require_view(app);
    const std::string text = text_or_fail("text", args.optional_text("text"));
    throw_if_failed(app.shell.run_script(labels::whatsapp, wa_insert_text_script(text)));
    return nullptr;
}

Json wa_paste_images(App& app, const Args& args) {
    require_view(app);
    auto images = wa_paste_images_of(args.value("images"));
    if (!images) throw CommandError(images.failure().text, images.failure().code);
    const std::string caption = args.optional_text("caption").value_or("");
    const std::string script = wa_paste_images_script(*images, caption);
    throw_if_failed(app.shell.run_script(labels::whatsapp, script));
    return nullptr;
}

// Whether the user is looking at the pane: the main tab is shown, the pane is open, and the
// window is on screen with the keyboard. Asks the window thread: call it without a lock held.
bool user_looking_at_pane(App& app) {
    const std::optional<Size> window = app.shell.window_size();
    if (!window || !main_pane_rect(app, *window)) return false;
    if (!app.whatsapp.pane.get().open) return false;
    const std::optional<WindowState> state = app.shell.window_state();
    return state && state->visible && !state->minimized && state->focused;
}

Json wa_report(App& app, const Args& args) {
    if (args.caller() != labels::whatsapp) throw CommandError("不是 WhatsApp 窗格");
    const Json& payload = args.value("payload");
    const std::uint32_t unread = wa_unread_of(payload);
    app.whatsapp.last_state.set(payload);

    const Json setting = settings_effective()["waNotify"];
    const bool notifications_off = setting.is_boolean() && !setting.get<bool>();
    // The window's state first, then the tracker's lock: holding the lock while the window
    // thread is asked would stall any thread waiting for the lock on the window thread.
    const bool quiet = notifications_off || user_looking_at_pane(app);
    const UnreadStep step = app.whatsapp.unread.with(
        [&](UnreadTracker& tracker) { return track_unread(tracker, unread, quiet); });
    record_report(app, payload);

    if (step.changed) emit_event(app, "wa-unread", Json{{"unread", unread}}.dump());
    if (step.notify) {
        // The notification service may take its time to answer; the page is not held for it.
        app.shell.run_in_background([&app, text = wa_unread_text(unread)] {
            log_if_failed("WhatsApp 未读提醒没有显示", app.shell.notify("WhatsApp", text));
        });
    }
    return nullptr;
}

WaEndpoints endpoints_from_environment() {
    const char* value = std::getenv(wa_home_variable);
    if (!value || !*value) return wa_endpoints_standard();
    if (auto endpoints = wa_endpoints_for(value)) return *endpoints;
    log_workbench(std::string(wa_home_variable) + " 不是可用的 https 地址，WhatsApp 用默认地址");
    return wa_endpoints_standard();
}

} // namespace

// ---- the view ---------------------------------------------------------------------------

Result<void> create_wa_view(App& app, const std::string& address, const Rect& bounds, bool hidden) {
    const std::string& origin = app.whatsapp.endpoints.origin;
    grant_once(app, labels::whatsapp, origin);
    if (!app.shell.main_window_exists()) return shell_failure::no_window();

    // Without its script the pane still works, only without reports.
    const std::string script = page_script(app, "wa-inject.js");
    if (!script.empty())
        log_if_failed("WhatsApp 页面脚本没有装上", app.shell.install_page_script(page_script_name, script, {origin}));

    const Size window = app.shell.window_size().value_or(default_window);
    const std::optional<Rect> main = main_pane_rect(app, window);
    const Rect rect = !hidden && main ? wa_pane_rect(*main, bounds) : off_screen_rect(app, window, bounds);
    // The pane has no notice of its own: a renderer that ends is started again, as for "后台".
    ViewHandlers handlers = with_restart_on_end(app, label(), with_focus_hook(app, label(), app.events.view_rules(label())));
    handlers.load = [&app](bool started, const std::string& url) { on_page_load(app, started, url); };
    if (auto made = app.shell.create_view({label(), address, rect, std::move(handlers)}); !made.ok()) {
        // wa_show and bridge_whatsapp_open_chat may both have made it: it is there either way.
        if (!app.shell.view_exists(labels::whatsapp)) return made;
    }
    start_health_checks(app);
    return {};
}

void place_wa_view(App& app) {
    if (!app.shell.view_exists(labels::whatsapp)) return;
    const std::optional<Size> window = app.shell.window_size();
    if (!window) return;
    const WaPane pane = app.whatsapp.pane.get();
    const std::optional<Rect> main = main_pane_rect(app, *window);
    app.shell.set_view_bounds(
        labels::whatsapp, pane.open && main ? wa_pane_rect(*main, pane.bounds)
                                            : hidden_rect(window->w, app.shell.view_size(labels::whatsapp)));
}

void register_whatsapp_commands(App& app) {
    app.whatsapp.endpoints = endpoints_from_environment();
    auto quick = [](auto fn) { return Command{CommandKind::Quick, fn}; };
    auto waits = [](auto fn) { return Command{CommandKind::Waits, fn}; };
    app.commands["wa_show"] = waits(wa_show);
    app.commands["wa_hide"] = quick(wa_hide);
    app.commands["wa_reload"] = quick(wa_reload);
    app.commands["wa_state"] = quick(wa_state);
    app.commands["wa_open_chat"] = quick(wa_open_chat);
    app.commands["bridge_whatsapp_open_chat"] = waits(bridge_whatsapp_open_chat);
    app.commands["wa_insert_text"] = quick(wa_insert_text);
    // Up to 8 MiB of pictures: decoded in the background, not on the window thread.
    app.commands["wa_paste_images"] = waits(wa_paste_images);
    app.commands["wa_report"] = quick(wa_report);
}

} // namespace qb
