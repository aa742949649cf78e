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

Json desktop_info(App& app) {
    const bool tray = app.shell.tray_available();
    const bool updates = updates_configured(app);
    const bool hot_key = app.hot_key_registered;
    return Json{{"tray", tray},
                {"trayNote", tray ? Json() : Json("这个桌面没有系统托盘，所以没有托盘图标和它的菜单（暂停、继续、检查更新、退出）；"
                                                  "关闭窗口会把它最小化到任务栏。")},
                {"hotKey", hot_key},
                {"hotKeyNote", hot_key ? Json()
                                       : Json("这个桌面不让程序自己注册全局快捷键（例如 Wayland 桌面）。可以在系统设置的键盘快捷键里"
                                              "添加一个快捷键，命令填 quillbeam-workbench --show，按下它就会把工作台调到前面。")},
                {"updates", updates},
                {"updatesNote", updates ? Json() : Json("此版本不自动更新：它构建时没有配置更新公钥。")}};
}

void register_global_hotkey(App& app) {
    for (const char* combo : {"alt+space", "ctrl+shift+space"}) {
        if (!app.shell.register_hotkey(combo, [&app] { app.shell.show_main_window(); })) continue;
        app.hot_key_registered = true;
        // Only a record of the key in use: the key works whether or not it could be written.
        if (auto error = settings_update(Json{{"shortcut", combo}}))
            log_workbench("热键 " + std::string(combo) + " 没能记入设置：" + *error);
        return;
    }
}


} // namespace qb
