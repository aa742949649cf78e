#include "site/deep_links.h"

#include "app.h"
#include "view_roles.h"
#include "log.h"
#include "popup_rules.h"
#include "tabs/tabs.h"
#include "url.h"

#include <algorithm>
#include <optional>

namespace qb {

namespace {

constexpr std::string_view scheme_prefix = "quillbeam://";

bool is_scheme_link(std::string_view address) {
    return address.starts_with(scheme_prefix);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name or value of a query as a page's URLSearchParams reads it.
std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The first value of `name` in the query, as URLSearchParams.get gives it.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        if (form_decode(pair.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

// Keeps `link` as the one connect link waiting for the connect screen; what else waits
// (a notification's link) stays.
void keep_connect_link(App& app, const std::string& link) {
    app.site.pending_deep_links.with([&](std::vector<std::string>& links) {
        std::erase_if(links, [](const std::string& l) { return is_scheme_link(l); });
        links.push_back(link);
    });
}

// Hands the waiting connect link to the connect screen. Posted, so that links arriving in
// quick succession end in one hand-over: a link that is no longer the one waiting was
// replaced by a newer one (which has its own hand-over) or already taken by the screen.
void deliver(App& app, const std::string& link) {
    const bool waiting = app.site.pending_deep_links.with([&](const std::vector<std::string>& links) {
        auto last = std::find_if(links.rbegin(), links.rend(),
                                 [](const std::string& l) { return is_scheme_link(l); });
        return last != links.rend() && *last == link;
    });
    if (!waiting) return;
    select_tab(app, labels::main);
    if (is_own_page(app.shell.view_url(labels::main).value_or("")))
        emit_event(app, "deep-link", Json(link).dump());
    else if (app.shell.view_exists(labels::main)) {
        log_if_failed("连接页没有打开", app.shell.navigate(labels::main, own_page_url("#/connect")));
    }
}

} // namespace

bool is_connect_link(std::string_view address) {
    if (!is_scheme_link(address)) return false;
    const std::optional<Url> url = parse_url(address);
    if (!url || url->scheme != "quillbeam" || !url->query) return false;
    const auto site = query_value(*url->query, "site");
    const auto code = query_value(*url->query, "code");
    return site && !site->empty() && code && !code->empty();
}

void queue_launch_links(App& app, const std::vector<std::string>& args) {
    auto last =
        std::find_if(args.rbegin(), args.rend(), [](const std::string& a) { return is_connect_link(a); });
    if (last != args.rend()) keep_connect_link(app, *last);
}

void handle_deep_links(App& app, const std::vector<std::string>& addresses) {
    if (std::none_of(addresses.begin(), addresses.end(),
                     [](const std::string& a) { return is_scheme_link(a); }))
        return;
    app.shell.show_main_window();
    auto last = std::find_if(addresses.rbegin(), addresses.rend(),
                             [](const std::string& a) { return is_connect_link(a); });
    if (last == addresses.rend()) {
        // The connect screen could do nothing with it; the back office stays as it is.
        log_workbench("收到的工作台链接不是连接链接，已忽略");
        return;
    }
    keep_connect_link(app, *last);
    app.shell.post_to_ui([&app, link = *last] { deliver(app, link); });
}

void handle_deep_link(App& app, const std::string& address) {
    handle_deep_links(app, {address});
}

void handle_second_launch(App& app, const std::vector<std::string>& args) {
    app.shell.show_main_window();
    // The program path comes first and is never a link.
    handle_deep_links(app, args);
}

void register_deep_link_commands(App& app) {
    app.commands["take_deep_links"] = {
        CommandKind::Quick, [](App& a, const Args&) { return Json(a.site.pending_deep_links.take()); }};
}

} // namespace qb
