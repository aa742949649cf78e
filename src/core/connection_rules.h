#pragma once

// What the connection guard in front of the web views lets through, and the values it is
// set up with (the engine's own resolver rules, the user's proxy exceptions, the languages
// a page is asked in). Pure: the guard resolves, lists this computer's addresses and connects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct ConnectionFacts {
    std::string host; // as the engine asked for it: a name, or a numeric address without brackets
    std::uint16_t port = 0;
    // Where the host leads: the system resolver's answer for a name, the address itself when
    // numeric, or the address an engine resolver rule gives it.
    std::vector<std::string> addresses;
    bool mapped_by_rule = false;
    std::vector<std::string> own_addresses; // this computer's interface addresses
    std::optional<std::string> site_origin; // the connected site ("http://127.0.0.1:8080")
};

enum class ConnectionVerdict {
    Allow,
    RefuseLocal,   // every address is this computer
    RefuseUnknown, // the name leads nowhere
};

struct ConnectionDecision {
    ConnectionVerdict verdict = ConnectionVerdict::RefuseUnknown;
    // The addresses to connect to, in the resolver's order: exactly those checked.
    std::vector<std::string> connect_to;
    // Whether the connection leads to this computer (the connected site on loopback): such
    // a connection never goes through the user's proxy.
    bool local = false;
};

// Loopback, unspecified, their IPv4-mapped forms, or one of `own` (compared as addresses,
// "%scope" ignored).
bool is_this_computer(std::string_view address, const std::vector<std::string>& own);

ConnectionDecision decide_connection(const ConnectionFacts& facts);

// The MAP rules of the engine's "--host-resolver-rules" switch within `flags` (the text of
// QTWEBENGINE_CHROMIUM_FLAGS): the address a rule gives `host`, if one does. "*" in a
// pattern stands for any run of characters; a later EXCLUDE rule for the name wins.
std::optional<std::string> resolver_rule_address(std::string_view flags, std::string_view host);

// Whether `host` is listed in a no_proxy-style text ("localhost,.corp.example,10.0.0.1,*").
bool bypasses_proxy(std::string_view no_proxy, std::string_view host);

// The Accept-Language header for the system's language list (BCP 47 tags as the locale gives
// them, "zh-Hans-CN" or "zh_CN.UTF-8" alike), best first: each language with its region and
// then without it, then English, with falling weights ("zh-CN,zh;q=0.9,en;q=0.8").
std::string accept_language(const std::vector<std::string>& languages);

} // namespace qb
