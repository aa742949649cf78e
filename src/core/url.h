#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

// An absolute URL as the pages' own `URL` sees it (the WHATWG URL standard), so that the
// host decides about an address exactly the way the web view that will load it does.
struct Url {
    std::string scheme;   // lower-case, without ":"
    std::string username; // percent-encoded
    std::string password; // percent-encoded
    // Serialized host: lower-case ASCII domain, dotted IPv4, "[v6]" for IPv6, or the opaque
    // host of a non-special scheme as written; empty when there is none.
    std::string host;
    // A URL can carry an empty host ("file:///x", "custom:///x"), which serializes with "//"
    // unlike no host at all ("custom:/x").
    bool has_host = false;
    std::optional<std::uint16_t> port;   // none when absent or the scheme's default
    std::string path;                    // serialized path ("/a/b"), or the opaque path ("alert(1)")
    std::optional<std::string> query;    // without "?"
    std::optional<std::string> fragment; // without "#"
    bool opaque_path = false;            // "mailto:x@y", "about:blank", "data:..."
};

// None when the input is not an absolute URL. Accepts any bytes: invalid UTF-8 is read
// with replacement characters, as a page would see it.
std::optional<Url> parse_url(std::string_view input);

std::string url_href(const Url& url);           // the normalized text, like URL.href
std::string url_origin(const Url& url);     // like URL.origin; "null" for opaque origins
bool is_web_scheme(const Url& url);         // "http" or "https"
// The origin of an http or https address ("https://a.test:8443"); none for any other text.
std::optional<std::string> web_origin(std::string_view url);
std::string url_host_with_port(const Url& url); // like URL.host

// Host-level helpers for the address tests.
using Ipv6Address = std::array<std::uint16_t, 8>;
// The WHATWG IPv4 forms ("127.1", "0x7f.1", "2130706433"); none when the text does not end
// in a number (a domain) or is a failing IPv4 address.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
// An IPv6 address without brackets ("::ffff:127.0.0.1").
std::optional<Ipv6Address> parse_ipv6(std::string_view text);

} // namespace qb
