// The URL parser on any bytes: what it gives back reads back the same, and the address tests
// decide on the text exactly as they decide on its parse.

#include "fuzz_check.h"
#include "popup_rules.h"
#include "url.h"

#include <string>

using namespace qb;

namespace {

bool same(const Url& a, const Url& b) {
    return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
           a.has_host == b.has_host && a.port == b.port && a.path == b.path && a.query == b.query &&
           a.fragment == b.fragment && a.opaque_path == b.opaque_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    const std::optional<Url> url = parse_url(text);

    FUZZ_CHECK(is_own_page(text) == (url && is_own_page(*url)));
    FUZZ_CHECK(is_local_address(text) == (url && is_local_address(*url)));
    const TabUrlCheck tab = check_tab_url(text);
    (void)parse_ipv4(text);
    (void)parse_ipv6(text);
    (void)is_linkedin(text);
    (void)is_account_signin_page(text);
    if (!url) {
        FUZZ_CHECK(!tab.accepted());
        return 0;
    }

    // A serialised URL parses to the same URL.
    const std::string href = url_href(*url);
    const std::optional<Url> again = parse_url(href);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same(*url, *again));
    FUZZ_CHECK(url_href(*again) == href);
    FUZZ_CHECK(url_origin(*again) == url_origin(*url));

    // The tests give the same answer for the text and for its normal form.
    FUZZ_CHECK(is_own_page(href) == is_own_page(*url));
    FUZZ_CHECK(is_local_address(href) == is_local_address(*url));
    // What the web view would load as LinkedIn is refused from the text too. The text rule reads
    // the raw host (up to the first "/", "?" or "#") and may refuse more: "a(((.linkedin.com\\x"
    // is LinkedIn to it, while the parser ends that host at the backslash.
    FUZZ_CHECK(!is_linkedin(href) || is_linkedin(text));
    (void)url_host_with_port(*url);
    (void)site_key(url->host);
    (void)has_host_name_to_resolve(*url);

    // What a tab stores is a web address that is not this computer, and is stored as it is.
    if (tab.accepted()) {
        const std::optional<Url> stored = parse_url(*tab.url);
        FUZZ_CHECK(stored && is_web_scheme(*stored) && !is_local_address(*stored));
        const TabUrlCheck second = check_tab_url(*tab.url);
        FUZZ_CHECK(second.url == tab.url);
    }
    return 0;
}
