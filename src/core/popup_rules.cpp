#include "popup_rules.h"

#include "text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qb {
namespace {

using namespace service_hosts;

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
    if (!url || !is_web_scheme(*url) || is_local_address(*url)) return false;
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

bool is_local_numeric_address(std::string_view text) {
    // A name ending in a number is no IPv4 address ("host.1" fails to parse); a name never
    // reads as an IPv6 one.
    if (const auto ipv4 = parse_ipv4(text)) return is_loopback_or_unspecified_ipv4(*ipv4);
    const auto ipv6 = parse_ipv6(text);
    return ipv6 && is_loopback_or_unspecified_ipv6(*ipv6);
}

bool has_host_name_to_resolve(const Url& url) {
    if (!is_web_scheme(url) || url.host.empty() || is_local_address(url)) return false;
    return url.host.front() != '[' && !parse_ipv4(url.host);
}

bool is_linkedin(std::string_view address) {
    if (const auto host = linkedin_text_host(address); host && is_linkedin_host(*host)) return true;
    // The text rule misses what the web view would still load as LinkedIn ("%69", tabs,
    // full-width letters, backslashes), so the parsed host is asked as well.
    const auto url = parse_url(address);
    return url && is_web_scheme(*url) && is_linkedin_host(url->host);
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
    if (url->scheme == view_source_scheme) {
        // The source of a page, by the page's own rules; never the source of a source.
        const std::string href = url_href(*url);
        const std::string_view page = std::string_view(href).substr(view_source_scheme.size() + 1);
        const auto page_url = parse_url(page);
        if (!page_url || page_url->scheme == view_source_scheme) return {std::nullopt, "只能打开网页链接"};
        TabUrlCheck check = check_tab_url(page);
        if (check.accepted()) check.url = std::string(view_source_scheme) + ":" + *check.url;
        return check;
    }
    if (!is_web_scheme(*url)) return {std::nullopt, "只能打开网页链接"};
    if (is_linkedin(text)) return {std::nullopt, "工作台不打开领英"};
    if (is_local_address(*url)) return {std::nullopt, "不能打开本机地址"};
    return {url_href(*url), {}};
}

std::optional<std::string> view_source_address(std::string_view page) {
    const auto url = parse_url(page);
    if (!url || !is_web_scheme(*url)) return std::nullopt;
    const TabUrlCheck check = check_tab_url(page);
    if (!check.accepted()) return std::nullopt;
    return std::string(view_source_scheme) + ":" + *check.url;
}

} // namespace qb
