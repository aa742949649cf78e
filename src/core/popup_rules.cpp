#include "popup_rules.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qb {
namespace {

using namespace service_hosts;

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return ascii_lower(a) == ascii_lower(b);
}

std::string_view trim(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> labels;
    for (;;) {
        const std::size_t dot = text.find('.');
        labels.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return labels;
        text.remove_prefix(dot + 1);
    }
}

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

bool is_linkedin_host(std::string_view host) {
    const std::string dotted_label = "." + std::string(linkedin_name_label) + ".";
    return host == linkedin_short_link_domain || host == linkedin_main_domain ||
           host.ends_with("." + std::string(linkedin_main_domain)) ||
           host.starts_with(dotted_label.substr(1)) || host.find(dotted_label) != std::string_view::npos;
}

// The host as a reader of the raw text sees it: after "://", up to the first "/", "?" or
// "#", after the last "@", before the port.
std::optional<std::string> linkedin_text_host(std::string_view text) {
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = text.substr(0, separator);
    if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https")) return std::nullopt;
    std::string_view host = text.substr(separator + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    host = host.substr(0, host.find(':'));
    return ascii_lower(host);
}

bool is_short_ascii_word(std::string_view label) {
    return (label.size() == 2 || label.size() == 3) && std::all_of(label.begin(), label.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// The host of an https address on a Google or YouTube account domain; none otherwise.
std::optional<std::string> google_account_host(std::string_view address) {
    const std::string_view text = trim(address);
    constexpr std::string_view prefix = "https://";
    if (!text.starts_with(prefix)) return std::nullopt;
    std::string_view authority = text.substr(prefix.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string host = ascii_lower(authority.substr(0, authority.find(':')));

    bool account_domain = host == youtube_account_host;
    if (!account_domain) {
        const std::vector<std::string_view> labels = split_dots(host);
        const auto found = std::find(labels.rbegin(), labels.rend(), google_name_label);
        if (found != labels.rend()) {
            const auto following = static_cast<std::size_t>(found - labels.rbegin());
            account_domain = (following == 1 || following == 2) &&
                             std::all_of(labels.rbegin(), found,
                                         [](std::string_view label) { return is_short_ascii_word(label); });
        }
    }
    if (!account_domain) return std::nullopt;
    // The text is read by hand above; the web view reads it as a URL. Both must see the same
    // host, or "https://evil.example\.google.com/" would pass for Google while loading
    // evil.example.
    const auto url = parse_url(text);
    if (!url || url->scheme != "https" || url->host != host) return std::nullopt;
    return host;
}

bool is_loopback_or_unspecified_ipv4(std::uint32_t address) {
    return (address >> 24) == 127 || address == 0;
}

bool is_loopback_or_unspecified_ipv6(const Ipv6Address& address) {
    if (!std::all_of(address.begin(), address.begin() + 5, [](std::uint16_t piece) { return piece == 0; }))
        return false;
    if (address[5] == 0 && address[6] == 0) return address[7] <= 1; // "::" and "::1"
    if (address[5] == 0xFFFF)
        return is_loopback_or_unspecified_ipv4((std::uint32_t{address[6]} << 16) | address[7]);
    return false;
}

bool web_page_allowed(std::string_view address, bool refuse_linkedin) {
    if (address == "about:blank") return true;
    const auto url = parse_url(address);
    if (!url || !is_web_scheme(url->scheme) || is_local_address(*url)) return false;
    return !(refuse_linkedin && is_linkedin(address));
}

} // namespace

bool is_own_page(const Url& url) {
    // Whatever the host, only the program itself serves its scheme.
    return url.scheme == own_page_scheme;
}

bool is_own_page(std::string_view address) {
    const auto url = parse_url(address);
    return url && is_own_page(*url);
}

bool is_local_address(const Url& url) {
    if (is_own_page(url)) return true;
    std::string_view host = url.host;
    if (host.ends_with('.')) host.remove_suffix(1); // "localhost." is the same name, fully qualified
    if (host == "localhost" || host.ends_with(".localhost")) return true;
    // The parser has already turned "2130706433" or "0x7f.1" into dotted form.
    if (const auto ipv4 = parse_ipv4(url.host)) return is_loopback_or_unspecified_ipv4(*ipv4);
    if (url.host.size() > 2 && url.host.front() == '[') {
        const auto ipv6 = parse_ipv6(std::string_view(url.host).substr(1, url.host.size() - 2));
        return ipv6 && is_loopback_or_unspecified_ipv6(*ipv6);
    }
    return false;
}

bool is_local_address(std::string_view address) {
    const auto url = parse_url(address);
    return url && is_local_address(*url);
}

bool is_linkedin(std::string_view address) {
    if (const auto host = linkedin_text_host(address); host && is_linkedin_host(*host)) return true;
    // The text rule misses what the web view would still load as LinkedIn ("%69", tabs,
    // full-width letters, backslashes), so the parsed host is asked as well.
    const auto url = parse_url(address);
    return url && is_web_scheme(url->scheme) && is_linkedin_host(url->host);
}

bool is_google_account_domain(std::string_view address) {
    return google_account_host(address).has_value();
}

bool is_account_signin_page(std::string_view address) {
    const auto host = google_account_host(address);
    return host && (*host == google_mail_host || *host == youtube_account_host ||
                    host->starts_with(google_accounts_host_prefix));
}

bool prospector_page_allowed(std::string_view address) {
    return web_page_allowed(address, true);
}

bool collector_page_allowed(std::string_view address) {
    return web_page_allowed(address, false);
}

std::string site_key(std::string_view host_text) {
    std::string host = ascii_lower(trim(host_text));
    if (host.empty() || host.front() == '[') return host;
    // "example.com." is the same site as "example.com".
    if (host.size() > 1 && host.back() == '.') host.pop_back();
    if (parse_ipv4(host)) return host;
    const std::vector<std::string_view> labels = split_dots(host);
    if (labels.size() <= 2) return host;
    static constexpr std::array<std::string_view, 9> generic_second_labels = {
        "com", "net", "org", "gov", "edu", "ac", "co", "or", "ne"};
    const std::string_view last = labels.back();
    const std::string_view before = labels[labels.size() - 2];
    const bool country_ending =
        last.size() == 2 && std::find(generic_second_labels.begin(), generic_second_labels.end(), before) !=
                                generic_second_labels.end();
    const std::size_t kept = country_ending ? 3 : 2;
    std::string key(labels[labels.size() - kept]);
    for (std::size_t i = labels.size() - kept + 1; i < labels.size(); ++i) {
        key.push_back('.');
        key += labels[i];
    }
    return key;
}

TabUrlCheck check_tab_url(std::string_view text) {
    const auto url = parse_url(text);
    if (!url) return {std::nullopt, "网址不对"};
    if (!is_web_scheme(url->scheme)) return {std::nullopt, "只能打开网页链接"};
    if (is_linkedin(text)) return {std::nullopt, "工作台不打开领英"};
    if (is_local_address(*url)) return {std::nullopt, "不能打开本机地址"};
    return {url_href(*url), {}};
}

namespace {

bool is_web_scheme(const Url& url) {
    return url.scheme == "http" || url.scheme == "https";
}

bool on_site(const Url& url, const std::optional<std::string>& site) {
    return site && is_web_scheme(url) && url_origin(url) == *site;
}

} // namespace

MainNavigation decide_main_navigation(std::string_view address, const std::optional<std::string>& site) {
    const std::optional<Url> url = parse_url(address);
    if (!url) return MainNavigation::Refuse;
    if (is_own_page(*url) || url->scheme == "about" || url->scheme == "data") return MainNavigation::Allow;
    if (on_site(*url, site))
        return url->path == "/admin/login" ? MainNavigation::Reenter : MainNavigation::Allow;
    if (!is_web_scheme(*url) || is_local_address(*url)) return MainNavigation::Refuse;
    return MainNavigation::OpenLink;
}

MainNewWindow decide_main_new_window(std::string_view address, const std::optional<std::string>& site) {
    const std::optional<Url> url = parse_url(address);
    if (!url) return MainNewWindow::Drop;
    if (on_site(*url, site)) return MainNewWindow::LoadInMain;
    if (is_web_scheme(*url) && !is_local_address(*url)) return MainNewWindow::OpenLink;
    return MainNewWindow::Drop;
}

WebTabNavigation decide_web_tab_navigation(std::string_view address) {
    if (address == "about:blank") return WebTabNavigation::Allow;
    if (is_linkedin(address)) return WebTabNavigation::RefuseLinkedIn;
    const std::optional<Url> url = parse_url(address);
    if (!url) return WebTabNavigation::Refuse;
    if ((url->scheme == "tel" || url->scheme == "mailto") && address.find(':') + 1 < address.size())
        return WebTabNavigation::HandToSystem;
    if (is_web_scheme(*url) && !is_local_address(*url)) return WebTabNavigation::Allow;
    return WebTabNavigation::Refuse;
}

} // namespace qb
