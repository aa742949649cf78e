// Host names of web-tab navigations checked against the system resolver before the engine
// goes there.

#include "tabs/address_check.h"

#include "app.h"
#include "log.h"
#include "popup_rules.h"
#include "tabs/tabs.h"
#include "url.h"

#include <algorithm>

namespace qb {

namespace {

using Clock = AddressCheckState::Clock;

// How long a name found to lead elsewhere (or nowhere) passes without another look: as long
// as the engine keeps the answers of the system's resolver.
constexpr Clock::duration keep_for = std::chrono::seconds(60);
// At most this many names are remembered; expired ones go first, then the oldest.
constexpr std::size_t remembered_names = 256;

bool passed_lately(App& app, const std::string& host) {
    const Clock::time_point now = Clock::now();
    return app.address_check.passed.with([&](const auto& passed) {
        auto it = passed.find(host);
        return it != passed.end() && it->second > now;
    });
}

void remember_passed(App& app, const std::string& host) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = now + keep_for;
    app.address_check.passed.with([&](auto& passed) {
        std::erase_if(passed, [&](const auto& entry) { return entry.second <= now; });
        while (passed.size() >= remembered_names)
            passed.erase(std::min_element(passed.begin(), passed.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; }));
        passed[host] = until;
    });
}

// The address of the tab's last finished load, if any.
std::optional<std::string> last_page(App& app, const std::string& label) {
    return app.tabs.saved_urls.with([&](const auto& saved) -> std::optional<std::string> {
        auto it = saved.find(label);
        if (it == saved.end()) return std::nullopt;
        return it->second;
    });
}

// The tab's page came from this host, so the host was let through when the page began to
// load. A form sent or a link followed there once the name's time is over must not be held
// back and sent again as a plain visit (without the form's fields).
bool tab_shows_host(App& app, const std::string& label, const std::string& host) {
    const std::optional<std::string> shown = last_page(app, label);
    if (!shown) return false;
    const auto url = parse_url(*shown);
    return url && is_web_scheme(*url) && url->host == host;
}

// Whether the name leads to this computer. "vm." is "vm" to some resolvers and not to others:
// both are asked. A name that gives no address at all is no local one: the engine's own error
// page says it cannot be found.
bool resolves_to_this_computer(App& app, const std::string& host) {
    std::vector<std::string> names{host};
    if (host.size() > 1 && host.ends_with('.')) names.push_back(host.substr(0, host.size() - 1));
    for (const std::string& name : names) {
        const HostAddresses found = app.address_check.resolve(name);
        if (std::any_of(found.addresses.begin(), found.addresses.end(),
                        [](const std::string& address) { return is_local_numeric_address(address); }))
            return true;
    }
    return false;
}

// The engine never loads the address; a typed one the tab already shows as loading goes back
// to the tab's last page. A web tab says why in its strip; the collector and the prospector
// have none, so the log says it (the site only: an address can carry what the log should not).
void refuse_local(App& app, const std::string& label, const std::string& url) {
    const std::optional<std::string> last = last_page(app, label);
    const auto [web_tab, restored] = app.tabs.model.with([&](TabsModel& m) {
        const TabInfo* tab = m.info(label);
        if (!tab || tab->url != url) return std::pair(tab != nullptr, false);
        m.set_loading(label, false);
        return std::pair(true, last && m.set_url(label, *last));
    });
    if (!web_tab) {
        const std::optional<Url> parsed = parse_url(url);
        log_workbench("不能打开本机地址：" + (parsed ? url_origin(*parsed) : std::string()) + "（" + label + "）");
        return;
    }
    show_tab_notice(app, label, "不能打开本机地址");
    if (restored) app.shell.run_in_background([&app] { save_workspace(app); });
}

// Whether the check numbered `number` is still the latest in the view; it is done either way.
bool finish_pending(App& app, const std::string& label, std::uint64_t number) {
    return app.address_check.pending.with([&](AddressCheckState::Pending& pending) {
        auto it = pending.by_label.find(label);
        if (it == pending.by_label.end() || it->second != number) return false;
        pending.by_label.erase(it);
        return true;
    });
}

} // namespace

bool address_check_lets_through(App& app, const std::string& label, const std::string& url) {
    // Any navigation in the view overtakes a check still under way there.
    app.address_check.pending.with([&](AddressCheckState::Pending& pending) {
        if (auto it = pending.by_label.find(label); it != pending.by_label.end()) pending.by_label.erase(it);
    });
    const std::optional<Url> parsed = parse_url(url);
    if (!parsed || !has_host_name_to_resolve(*parsed)) return true;
    const std::string& host = parsed->host;
    if (passed_lately(app, host) || tab_shows_host(app, label, host)) return true;

    const std::uint64_t number = app.address_check.pending.with([&](AddressCheckState::Pending& pending) {
        const std::uint64_t n = ++pending.last_number;
        pending.by_label[label] = n;
        return n;
    });
    app.shell.run_in_background([&app, label, url, host, number] {
        const bool local = resolves_to_this_computer(app, host);
        app.shell.post_to_ui([&app, label, url, host, number, local] {
            if (!local) remember_passed(app, host);
            if (!finish_pending(app, label, number) || !app.shell.view_exists(label)) return;
            if (local) {
                refuse_local(app, label, url);
                return;
            }
            // The engine announced the held-back load before asking about it and ends it only
            // later; sent there again before that, the one load has no end the shell reports,
            // and the tab would show it loading for ever. Stopping first ends it now.
            app.shell.history(label, HistoryAction::Stop);
            if (auto error = app.shell.navigate(label, url)) log_workbench("网页标签没能打开网址：" + *error);
        });
    });
    return false;
}

} // namespace qb
