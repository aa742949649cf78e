/*
 * Pages reach this code through commands registered in the app's command table, and most of the
 * work is a request to the sidecar, wrapped in checks on what it answers. Connecting turns typed
 * text into an origin, trades a code for a key, puts the key in the credential store under that
 * origin and then publishes the origin in the app state. Entering and the status report read that
 * origin and look the key up afresh, so neither works before connecting. Failures travel as
 * CommandError carrying the text for the user.
 */
#include "site/site.h"

#include "config.h"
#include "app.h"
#include "desktop/desktop.h"
#include "view_roles.h"
#include "log.h"
#include "popup_rules.h"
#include "sidecar/sidecar.h"
#include "tabs/tabs.h"
#include "tabs_model.h"
#include "text.h"

#include <algorithm>
#include <cctype>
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
    // A variable that is set but empty is skipped like a missing one.
    for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "我的电脑";
}

std::string credential_failure_reason(std::string_view original) {
    // A system that answers in the user's language (a localized Windows) is shown as it is.
    const auto non_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    if (std::any_of(original.begin(), original.end(), non_ascii)) return std::string(original);
    std::string lower(original);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // The order decides when several words occur: "access denied, keychain is locked" asks for
    // unlocking, because permission cannot help before that.
    if (has("locked")) return "钥匙串锁着，请先解锁再试";
    // "cancel" is a stem that also matches "canceled" and "cancelled".
    if (has("denied") || has("dismissed") || has("cancel"))
        return "没有得到钥匙串的允许，请再试一次并点“允许”";
    if (has("no keychain") || has("not provided") || has("not available") || has("unavailable") ||
        has("org.freedesktop.secrets") || has("no such interface"))
        return "这台电脑没有可用的钥匙串服务";
    return "请稍后再试";
}

namespace {

#ifdef _WIN32
constexpr std::string_view platform_text = "windows";
#else
constexpr std::string_view platform_text = "linux";
#endif

// Connected: the store holds a key for the site; a store that does not answer counts as none.
bool key_stored(App& app, const std::string& site) {
    // Two layers: the outer one says whether the store answered, the inner one whether it holds a
    // key.
    const auto key = app.shell.read_credential(credential_service, site);
    return key && key->has_value();
}

Json app_info(App& app) {
    const std::optional<std::string> site = app.site.origin.get();
    // Without a site the store is not asked at all.
    const bool connected = site && key_stored(app, *site);
    return Json{{"version", app_version},
                {"platform", platform_text},
                {"device_name", device_name()},
                {"site", site ? Json(*site) : Json()},
                {"connected", connected},
                {"desktop", desktop_info(app)}};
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

// The order matters: the key is stored before the config names the site, so a refusing store
// leaves the previous site in place. The sidecar is told last; if that fails, the key, the config
// and the origin in memory have already changed.
Json connect_site(App& app, const Args& args) {
    const std::string origin = site_or_fail(args);
    Json reply = sidecar_request(app, "POST", "/site/connect",
                                 Json{{"site", origin},
                                      {"code", args.text("code")},
                                      {"deviceName", device_name()},
                                      {"platform", platform_text},
                                      {"appVersion", app_version}});
    // Checked before anything is stored, so the reads of "key" below cannot meet a missing or
    // non-string value.
    if (!reply.is_object() || !reply.contains("key") || !reply["key"].is_string())
        throw CommandError("网站没有返回钥匙");
    if (auto stored = app.shell.write_credential(credential_service, origin, reply["key"].get<std::string>());
        !stored.ok()) {
        log_workbench("保存到系统钥匙串失败：" + stored.failure().detail);
        throw CommandError("保存到系统钥匙串失败：" + credential_failure_reason(stored.failure().detail),
                           stored.failure().code);
    }
    throw_if_failed(config_write_key("site", origin));
    set_site_origin(app, origin);
    throw_if_failed(push_site_config(app));
    reply.erase("key"); // the key never reaches a page
    return reply;
}

// Both sidecar requests are best effort: their CommandErrors are swallowed so that a sidecar that
// is down cannot prevent the key's deletion or the return to the connect page. A failed deletion
// is reported last, once the user is already on that page.
void disconnect(App& app) {
    const std::optional<std::string> site = app.site.origin.get();
    try {
        sidecar_request(app, "POST", "/site/disconnect", std::nullopt);
    } catch (const CommandError&) {
    }
    // The key must not outlive the connection: a store that refused the deletion is said so.
    Result<void> deleted;
    // With no site there is nothing to delete, and the default result counts as success.
    if (site) deleted = app.shell.delete_credential(credential_service, *site);
    try {
        sidecar_request(app, "POST", "/config", Json{{"site", nullptr}, {"key", nullptr}});
    } catch (const CommandError&) {
    }
    app.events.site_disconnected.publish();
    select_tab(app, labels::main);
    log_if_failed("连接页没有打开", app.shell.navigate(labels::main, own_page_url("#/connect")));
    if (!deleted.ok()) {
        log_workbench("从系统钥匙串删除密钥失败：" + deleted.failure().detail);
        throw CommandError("已断开连接，但系统钥匙串没能删除这台电脑的密钥，请在系统的密码管理里删除“" +
                               std::string(credential_service) + "”。",
                           "key-kept");
    }
}

} // namespace

// ---- entering -----------------------------------------------------------------------------

void set_site_origin(App& app, const std::string& origin) {
    app.site.origin.set(origin);
    app.shell.set_connection_site(origin);
}

void grant_site_access(App& app, const std::string& origin) {
    // Searching and appending share one locked step, so two callers cannot both add the same
    // origin. The result is the new origin's index, 0 for the first and 1 for the second; a repeat
    // gives none and adds no grants.
    const std::optional<std::size_t> n =
        app.site.granted_origins.with([&](std::vector<std::string>& granted) -> std::optional<std::size_t> {
            if (std::find(granted.begin(), granted.end(), origin) != granted.end()) return std::nullopt;
            granted.push_back(origin);
            return granted.size() - 1;
        });
    if (!n) return;
    app.grants.with([&](GrantTable& g) {
        for (const AccessRow& row : access_table())
            if (row.added == AccessAdded::PerSiteOrigin) g.add(grant_of(row, origin, *n));
    });
}

void enter_site(App& app, const std::string& next) {
    const std::optional<std::string> site = app.site.origin.get();
    // The store decides, not the copy the sidecar was given at its start: a key removed from
    // the store since then ends entering here.
    if (!site || !key_stored(app, *site)) throw CommandError("还没连接网站");
    const Json reply = sidecar_request(app, "POST", "/site/enter", Json{{"next", next}});
    if (!reply.is_object() || !reply.contains("url") || !reply["url"].is_string())
        throw CommandError("网站没有返回入场地址");
    const std::optional<Url> url = parse_url(reply["url"].get<std::string>());
    if (!url) throw CommandError("入场地址不对");
    // Compared before the grant, so a reply pointing at another origin gets neither the bridge nor
    // the main view.
    if (url_origin(*url) != *site) throw CommandError("入场地址不是当前连接的网站");
    // Granted before navigating, so the bridge is already open to the page when it starts loading.
    grant_site_access(app, *site);
    if (!app.shell.view_exists(labels::main)) throw CommandError("找不到主窗口");
    throw_if_failed(app.shell.navigate(labels::main, url_href(*url)));
}

void reenter_site(App& app) {
    // The navigation handler calls this and must answer at once, while entering waits for the
    // sidecar. The task keeps a reference to app, which must outlive it.
    app.shell.run_in_background([&app] {
        try {
            enter_site(app, "/admin");
        } catch (const CommandError&) {
            log_if_failed("离线页没有打开", app.shell.navigate(labels::main, own_page_url("#/offline")));
        }
    });
}

// ---- registration ---------------------------------------------------------------------------

void register_site_commands(App& app) {
    // These commands are marked as waiting because they reach the credential store or the sidecar.
    auto waits = [](auto fn) { return Command{CommandKind::Waits, fn}; };
    app.commands["app_info"] = waits([](App& a, const Args&) { return app_info(a); });
    app.commands["bridge_info"] = waits([](App& a, const Args&) { return app_info(a); });
    app.commands["connect_preview"] = waits(connect_preview);
    app.commands["connect_site"] = waits(connect_site);
    app.commands["enter_site"] = waits([](App& a, const Args& args) {
        // A call without "next" lands on "/admin", as re-entering does.
        enter_site(a, args.optional_text("next").value_or("/admin"));
        return Json();
    });
    app.commands["disconnect_site"] = waits([](App& a, const Args&) {
        disconnect(a);
        return Json();
    });
    // Copies the entry, so it must follow the assignment above; earlier, the lookup would create
    // and copy an empty command.
    app.commands["bridge_disconnect"] = app.commands["disconnect_site"];
}

} // namespace qb
