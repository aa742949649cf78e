// The general page bridge the site's pages use: local operations through the sidecar,
// notifications, native file dialogs, and opening addresses outside or in tabs.

#include "site/bridge.h"

#include "config.h"
#include "app.h"
#include "view_roles.h"
#include "bridge_paths.h"
#include "log.h"
#include "popup_rules.h"
#include "sidecar/sidecar.h"
#include "tabs/tabs.h"
#include "tabs_model.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace qb {

namespace {

// Checks the caller's request, then hands it to sidecar_send with `reply` as its `done`. A refused
// request throws before `reply` is moved; past the checks, sidecar_send gives the one answer,
// often after this function has returned and on another thread.
void bridge_call(App& app, const Args& args, CommandReply reply) {
    const std::string& label = args.caller();
    const std::string method = args.text("method");
    const std::string path = args.text("path");
    // Checked here because sidecar_send passes the path on exactly as given. The caller's label
    // takes part in the decision, so it must come from `args.caller()` and not from a parameter
    // the page fills in.
    if (!bridge_path_allowed(path, label)) throw CommandError("不允许的本机操作");
    // The comparison is exact: "get" in lower case is refused just as PATCH is.
    if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE")
        throw CommandError("不允许的请求方式");
    const Json& body = args.value("body");
    // A null body becomes a request without a body, not one carrying the JSON text "null".
    sidecar_send(app, method, path, body.is_null() ? std::nullopt : std::optional<Json>(body), std::move(reply));
}

Json bridge_notify(App& app, const Args& args) {
    const std::string title = args.text("title");
    const std::string body = args.text("body");
    // The "notify:" prefix keeps this entry apart from connect links in the shared list:
    // keep_connect_link erases only entries that begin with the program's scheme, so a newer
    // connect link does not push this one out.
    if (auto link = args.optional_text("link"))
        app.site.pending_deep_links.with([&](auto& links) { links.push_back("notify:" + *link); });
    throw_if_failed(app.shell.notify(utf8_prefix(title, 80), utf8_prefix(body, 300)));
    return nullptr;
}

// Shared by the three dialog commands. When the dialog yields no choice the page gets JSON null,
// not an error.
Json dialog(App& app, FileDialogSpec spec) {
    auto chosen = app.shell.file_dialog(std::move(spec));
    return chosen ? Json(*chosen) : Json();
}

Json bridge_open_external(App& app, const Args& args) {
    const std::string address = args.text("url");
    const std::optional<Url> url = parse_url(address);
    if (!url) throw CommandError("地址不对");
    static const std::set<std::string, std::less<>> allowed{"https", "http", "mailto", "whatsapp", "tel"};
    // A list of what may pass, so a scheme not named here, such as "file", is refused.
    if (!allowed.contains(url->scheme)) throw CommandError("不允许打开这种地址");
    // An account sign-in page is shown in the prospector, where prospecting needs the session.
    if (is_account_signin_page(address) && app.events.sign_in_page.publish(url_href(*url))) return nullptr;
    // Also reached by a sign-in page when publish returns false. The parsed address is opened, not
    // the raw text, so it is the one whose scheme was checked.
    throw_if_failed(app.shell.open_external(url_href(*url)));
    return nullptr;
}

Json bridge_tab_open(App& app, const Args& args) {
    const std::string address = args.text("url");
    const bool focus = args.optional_boolean("focus").value_or(false);
    const std::optional<Url> url = parse_url(address);
    if (!url) throw CommandError("网址不对");
    if (url->scheme != "http" && url->scheme != "https") throw CommandError("只能打开网页链接");
    if (is_linkedin(address)) throw CommandError("工作台不打开领英");
    // A page of the site's own origin reuses the main view instead of getting a tab. Without
    // `focus` the main view still navigates, but the selected tab stays.
    if (app.site.origin.get() == url_origin(*url)) {
        if (!app.shell.view_exists(labels::main)) throw CommandError("找不到主窗口");
        throw_if_failed(app.shell.navigate(labels::main, url_href(*url)));
        if (focus) {
            select_tab(app, labels::main);
        }
        return Json{{"tabId", labels::main}};
    }
    return Json{{"tabId", open_url_in_new_tab(app, address, focus)}};
}

} // namespace

void register_bridge_commands(App& app) {
    auto waits = [](auto fn) { return Command{CommandKind::Waits, fn}; };
    // Registered through answers_later because the sidecar's reply arrives by callback and no
    // thread is held for it.
    app.commands["bridge_call"] = answers_later(bridge_call);
    app.commands["bridge_notify"] = waits(bridge_notify);
    app.commands["bridge_pick_file"] = waits([](App& a, const Args& args) {
        FileDialogSpec spec{FileDialogKind::OpenFile, args.optional_text("title").value_or(""), {}, ""};
        const Json& extensions = args.value("extensions");
        if (!extensions.is_null() && !extensions.is_array())
            throw CommandError("参数“extensions”应该是文字列表");
        // Null or an empty list adds nothing, leaving `spec.extensions` empty; one entry that is
        // not text fails the whole call before a dialog opens.
        for (const Json& e : extensions) {
            if (!e.is_string()) throw CommandError("参数“extensions”应该是文字列表");
            spec.extensions.push_back(e.get<std::string>());
        }
        return dialog(a, std::move(spec));
    });
    app.commands["bridge_pick_folder"] = waits([](App& a, const Args& args) {
        return dialog(a, {FileDialogKind::ChooseFolder, args.optional_text("title").value_or(""), {}, ""});
    });
    app.commands["bridge_save_file"] = waits([](App& a, const Args& args) {
        return dialog(a, {FileDialogKind::SaveFile,
                          args.optional_text("title").value_or(""),
                          {},
                          args.optional_text("defaultName").value_or("")});
    });
    app.commands["bridge_open_external"] = {CommandKind::Waits, bridge_open_external}; // waits for the system
    app.commands["bridge_tab_open"] = {CommandKind::Quick, bridge_tab_open};
}

} // namespace qb
