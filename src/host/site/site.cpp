#include "site/site.h"

#include "config.h"
#include "app.h"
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

// ---- pure rules -------------------------------------------------------------------------

std::optional<std::string> normalize_site(std::string_view text) {
    std::string address(trim(text));
    // A text that names another scheme ("ftp://shop.example.com") is no site, rather than
    // the https site "ftp" it would become with "https://" put in front.
    const auto scheme_end = address.find("://");
    if (scheme_end != std::string::npos && scheme_end > 0 &&
        address.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") ==
            scheme_end &&
        !address.starts_with("http://") && !address.starts_with("https://"))
        return std::nullopt;
    if (!address.starts_with("http://") && !address.starts_with("https://")) address = "https://" + address;
    const std::optional<Url> url = parse_url(address);
    if (!url || url->host.empty()) return std::nullopt;
    if (url->scheme == "http" && url->host != "localhost" && url->host != "127.0.0.1") return std::nullopt;
    if (url->scheme != "http" && url->scheme != "https") return std::nullopt;
    return url_origin(*url);
}

std::string device_name() {
    for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "我的电脑";
}

namespace {

#ifdef _WIN32
constexpr std::string_view platform_text = "windows";
#else
constexpr std::string_view platform_text = "linux";
#endif

Json app_info(App& app) {
    const std::optional<std::string> site = app.site.origin.get();
    bool connected = false;
    if (site) {
        const CredentialRead key = app.shell.read_credential(credential_service, *site);
        connected = key.secret.has_value() && !key.error;
    }
    return Json{{"version", app_version},
                {"platform", platform_text},
                {"device_name", device_name()},
                {"site", site ? Json(*site) : Json()},
                {"connected", connected}};
}

std::string site_or_fail(const Args& args) {
    auto origin = normalize_site(args.text("site"));
    if (!origin) throw CommandError("网站地址不对");
    return *origin;
}

Json connect_preview(App& app, const Args& args) {
    const std::string origin = site_or_fail(args);
    return sidecar_request(app, "POST", "/site/connect-preview",
                           Json{{"site", origin}, {"code", args.text("code")}});
}

Json connect_site(App& app, const Args& args) {
    const std::string origin = site_or_fail(args);
    Json reply = sidecar_request(app, "POST", "/site/connect",
                                 Json{{"site", origin},
                                      {"code", args.text("code")},
                                      {"deviceName", device_name()},
                                      {"platform", platform_text},
                                      {"appVersion", app_version}});
    if (!reply.is_object() || !reply.contains("key") || !reply["key"].is_string())
        throw CommandError("网站没有返回钥匙");
    if (auto error = app.shell.write_credential(credential_service, origin, reply["key"].get<std::string>()))
        throw CommandError("保存到系统钥匙串失败：" + *error);
    if (auto error = config_write_key("site", origin)) throw CommandError(*error);
    app.site.origin.set(origin);
    if (auto error = push_site_config(app)) throw CommandError(*error);
    reply.erase("key"); // the key never reaches a page
    return reply;
}

void disconnect(App& app) {
    const std::optional<std::string> site = app.site.origin.get();
    try {
        sidecar_request(app, "POST", "/site/disconnect", std::nullopt);
    } catch (const CommandError&) {
    }
    if (site) app.shell.delete_credential(credential_service, *site);
    try {
        sidecar_request(app, "POST", "/config", Json{{"site", nullptr}, {"key", nullptr}});
    } catch (const CommandError&) {
    }
    app.tabs.model.with([](TabsModel& m) { m.activate_tab("main"); });
    refresh(app, true);
    app.shell.navigate("main", own_page_url("#/connect"));
}

// ---- the bridge ---------------------------------------------------------------------------

Json bridge_call(App& app, const Args& args) {
    const std::string& label = args.caller();
    const std::string method = args.text("method");
    const std::string path = args.text("path");
    if (!bridge_path_allowed(path, label)) throw CommandError("不允许的本机操作");
    if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE")
        throw CommandError("不允许的请求方式");
    const Json& body = args.value("body");
    return sidecar_request(app, method, path, body.is_null() ? std::nullopt : std::optional<Json>(body));
}

Json bridge_notify(App& app, const Args& args) {
    const std::string title = args.text("title");
    const std::string body = args.text("body");
    if (auto link = args.optional_text("link"))
        app.site.pending_deep_links.with([&](auto& links) { links.push_back("notify:" + *link); });
    if (auto error = app.shell.notify(utf8_prefix(title, 80), utf8_prefix(body, 300)))
        throw CommandError(*error);
    return nullptr;
}

Json dialog(App& app, FileDialogSpec spec) {
    auto chosen = app.shell.file_dialog(std::move(spec));
    return chosen ? Json(*chosen) : Json();
}

Json bridge_open_external(App& app, const Args& args) {
    const std::string address = args.text("url");
    const std::optional<Url> url = parse_url(address);
    if (!url) throw CommandError("地址不对");
    static const std::set<std::string, std::less<>> allowed{"https", "http", "mailto", "whatsapp", "tel"};
    if (!allowed.contains(url->scheme)) throw CommandError("不允许打开这种地址");
    // FIXME: an account sign-in page belongs in the prospector's own sign-in flow, which
    // the workbench does not have yet; until then it goes to the system browser too.
    if (auto error = app.shell.open_external(url_href(*url)))
        throw CommandError("系统没有打开这个地址：" + *error);
    return nullptr;
}

Json bridge_tab_open(App& app, const Args& args) {
    const std::string address = args.text("url");
    const bool focus = args.optional_boolean("focus").value_or(false);
    const std::optional<Url> url = parse_url(address);
    if (!url) throw CommandError("网址不对");
    if (url->scheme != "http" && url->scheme != "https") throw CommandError("只能打开网页链接");
    if (is_linkedin(address)) throw CommandError("工作台不打开领英");
    if (app.site.origin.get() == url_origin(*url)) {
        if (!app.shell.view_exists("main")) throw CommandError("找不到主窗口");
        if (auto error = app.shell.navigate("main", url_href(*url))) throw CommandError(*error);
        if (focus) {
            app.tabs.model.with([](TabsModel& m) { m.activate_tab("main"); });
            refresh(app, true);
        }
        return Json{{"tabId", "main"}};
    }
    return Json{{"tabId", open_url_in_new_tab(app, address, focus)}};
}

} // namespace

// ---- entering -----------------------------------------------------------------------------

std::optional<std::string> grant_site_access(App& app, const std::string& origin) {
    const std::optional<std::size_t> n =
        app.site.granted_origins.with([&](std::vector<std::string>& granted) -> std::optional<std::size_t> {
            if (std::find(granted.begin(), granted.end(), origin) != granted.end()) return std::nullopt;
            granted.push_back(origin);
            return granted.size() - 1;
        });
    if (!n) return std::nullopt;
    app.grants.with([&](GrantTable& g) {
        for (const AccessRow& row : access_table())
            if (row.added == AccessAdded::PerSiteOrigin) g.add(grant_of(row, origin, *n));
    });
    return std::nullopt;
}

void enter_site(App& app, const std::string& next) {
    const std::optional<std::string> site = app.site.origin.get();
    if (!site) throw CommandError("还没连接网站");
    const Json reply = sidecar_request(app, "POST", "/site/enter", Json{{"next", next}});
    if (!reply.is_object() || !reply.contains("url") || !reply["url"].is_string())
        throw CommandError("网站没有返回入场地址");
    const std::optional<Url> url = parse_url(reply["url"].get<std::string>());
    if (!url) throw CommandError("入场地址不对");
    if (url_origin(*url) != *site) throw CommandError("入场地址不是当前连接的网站");
    if (auto error = grant_site_access(app, *site)) throw CommandError(*error);
    if (!app.shell.view_exists("main")) throw CommandError("找不到主窗口");
    if (auto error = app.shell.navigate("main", url_href(*url))) throw CommandError(*error);
}

void reenter_site(App& app) {
    app.shell.run_in_background([&app] {
        try {
            enter_site(app, "/admin");
        } catch (const CommandError&) {
            app.shell.navigate("main", own_page_url("#/offline"));
        }
    });
}

// ---- registration ---------------------------------------------------------------------------

void register_site_commands(App& app) {
    auto waits = [](auto fn) { return Command{CommandKind::Waits, fn}; };
    app.commands["app_info"] = waits([](App& a, const Args&) { return app_info(a); });
    app.commands["bridge_info"] = waits([](App& a, const Args&) { return app_info(a); });
    app.commands["connect_preview"] = waits(connect_preview);
    app.commands["connect_site"] = waits(connect_site);
    app.commands["enter_site"] = waits([](App& a, const Args& args) {
        enter_site(a, args.optional_text("next").value_or("/admin"));
        return Json();
    });
    app.commands["disconnect_site"] = waits([](App& a, const Args&) {
        disconnect(a);
        return Json();
    });
    app.commands["bridge_disconnect"] = app.commands["disconnect_site"];
    app.commands["bridge_call"] = waits(bridge_call);
    app.commands["bridge_notify"] = waits(bridge_notify);
    app.commands["bridge_pick_file"] = waits([](App& a, const Args& args) {
        FileDialogSpec spec{FileDialogKind::OpenFile, args.optional_text("title").value_or(""), {}, ""};
        const Json& extensions = args.value("extensions");
        if (!extensions.is_null() && !extensions.is_array())
            throw CommandError("参数“extensions”应该是文字列表");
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
