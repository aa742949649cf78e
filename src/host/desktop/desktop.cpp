#include "desktop/desktop.h"
#include "dialogs/dialogs.h"

#include "config.h"
#include "app.h"
#include "log.h"
#include "sidecar/sidecar.h"
#include "update/update.h"

namespace qb {

void build_tray(App& app) {
    app.shell.create_tray(product_name, {{"open", "打开工作台"},
                                         {"pause", "暂停全部任务"},
                                         {"resume", "继续全部任务"},
                                         update_menu_item(app),
                                         {"quit", "退出（任务下次接着跑）"}});
    app.update.tray_ready.set(true);
}

bool handle_tray_menu(App& app, const std::string& id) {
    if (id == "open") {
        app.shell.show_main_window();
    } else if (id == "pause" || id == "resume") {
        const std::string path = id == "pause" ? "/tasks/pause-all" : "/tasks/resume-all";
        // Fire and forget: the tray shows nothing, whatever the sidecar answers.
        sidecar_send(app, "POST", path, std::nullopt, [](Result<Json>) {});
    } else if (id == "update") {
        update_apply(app);
    } else if (id == "quit") {
        // Pages with unsaved work may ask first; "留下" calls the quit off.
        quit_asking(app);
    } else {
        return false;
    }
    return true;
}

namespace {

// The hot keys asked for, in this order; the first is also the key suggested to the desktop's
// shortcut service.
constexpr const char* hot_key_candidates[] = {"alt+space", "ctrl+shift+space"};
// What the desktop's shortcut settings list the workbench's shortcut as, under a fixed id.
constexpr std::string_view system_shortcut_id = "open-workbench";
constexpr std::string_view system_shortcut_description = "打开工作台";

constexpr std::string_view bind_it_yourself =
    "可以在系统设置的键盘快捷键里添加一个快捷键，命令填 quillbeam-workbench --show，"
    "按下它就会把工作台调到前面。";

std::string text(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts)
        out += part;
    return out;
}

// Only a record of the key in use: the key works whether or not it could be written.
void record_hot_key(const std::string& key) {
    log_if_failed("热键 " + key + " 没能记入设置", settings_update(Json{{"shortcut", key}}));
}

void system_shortcut_changed(App& app, SystemShortcutStatus status) {
    using Stage = SystemShortcutStatus::Stage;
    const std::string detail = status.detail.empty() ? std::string() : "（" + status.detail + "）";
    switch (status.stage) {
    case Stage::Unavailable:
        log_workbench("全局快捷键：桌面没有快捷键服务" + detail);
        break;
    case Stage::Asking:
        log_workbench("全局快捷键：正在向系统申请");
        break;
    case Stage::Bound:
        log_workbench("全局快捷键：系统登记了，按键 " +
                      (status.trigger.empty() ? std::string("未分配") : status.trigger));
        break;
    case Stage::Refused:
        log_workbench("全局快捷键：系统没有给" + detail);
        break;
    case Stage::Ended:
        log_workbench("全局快捷键：系统结束了它" + detail);
        break;
    }
    const bool record = status.stage == Stage::Bound && !status.trigger.empty();
    const std::string trigger = status.trigger;
    app.desktop.hot_key.with([&](HotKey& key) { key.system = std::move(status); });
    if (record) record_hot_key(trigger);
}

// The "hotKey", "hotKeyTrigger" and "hotKeyNote" members of desktop_info.
Json hot_key_info(const HotKey& key) {
    using Stage = SystemShortcutStatus::Stage;
    const auto info = [](bool works, Json trigger, Json note) {
        return Json{
            {"hotKey", works}, {"hotKeyTrigger", std::move(trigger)}, {"hotKeyNote", std::move(note)}};
    };
    if (!key.own.empty()) return info(true, key.own, nullptr);
    const Stage stage = key.system ? key.system->stage : Stage::Unavailable;
    switch (stage) {
    case Stage::Bound:
        if (key.system->trigger.empty())
            return info(false, nullptr,
                        text({"系统登记了工作台的全局快捷键“", system_shortcut_description,
                              "”，但还没有给它分配按键：可以在系统设置的键盘快捷键里给它设一个键。"}));
        return info(true, key.system->trigger,
                    text({"全局快捷键由系统管理：按 ", key.system->trigger,
                          " 就会把工作台调到前面。要换一个键，到系统设置的键盘快捷键里改“",
                          system_shortcut_description, "”。"}));
    case Stage::Asking:
        return info(false, nullptr, "正在向系统申请全局快捷键，系统可能会请你确认。");
    case Stage::Refused:
        return info(false, nullptr, text({"系统没有给工作台全局快捷键。", bind_it_yourself}));
    case Stage::Ended:
        return info(false, nullptr,
                    text({"系统收回了工作台的全局快捷键，下次启动工作台时会再申请。", bind_it_yourself}));
    case Stage::Unavailable:
        break;
    }
    return info(false, nullptr,
                text({"这个桌面不让程序自己注册全局快捷键（例如 Wayland 桌面）。", bind_it_yourself}));
}

} // namespace

Json desktop_info(App& app) {
    const bool tray = app.shell.tray_available();
    const bool updates = updates_configured(app);
    Json info{{"tray", tray},
              {"trayNote",
               tray ? Json()
                    : Json("这个桌面没有系统托盘，所以没有托盘图标和它的菜单（暂停、继续、检查更新、退出）；"
                           "关闭窗口会把它最小化到任务栏。")}};
    info.update(hot_key_info(app.desktop.hot_key.get()));
    info["updates"] = updates;
    info["updatesNote"] = updates ? Json() : Json("此版本不自动更新：它构建时没有配置更新公钥。");
    return info;
}

void register_global_hotkey(App& app) {
    for (const char* combo : hot_key_candidates) {
        if (!app.shell.register_hotkey(combo, [&app] { app.shell.show_main_window(); })) continue;
        app.desktop.hot_key.with([&](HotKey& key) { key.own = combo; });
        record_hot_key(combo);
        return;
    }
    // No key of its own (a Wayland desktop, or both keys held on X): the desktop's shortcut
    // service binds one where it has such a service; the person may be asked first.
    app.desktop.hot_key.with([](HotKey& key) {
        key.system = SystemShortcutStatus{SystemShortcutStatus::Stage::Asking, {}, {}};
    });
    app.shell.bind_system_shortcut(
        SystemShortcut{std::string(system_shortcut_id), std::string(system_shortcut_description),
                       hot_key_candidates[0]},
        [&app](SystemShortcutStatus status) { system_shortcut_changed(app, std::move(status)); },
        [&app] { app.shell.show_main_window(); });
}

} // namespace qb
