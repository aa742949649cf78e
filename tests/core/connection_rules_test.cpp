/*
 * Checks the rules that choose where a connection may go and what it asks for: whether resolved
 * addresses lead back to this computer, which address the engine's resolver flags give a name,
 * whether a host skips the proxy, and which language header is sent. Addresses, flags and lists
 * are all handed in as values, so no name is looked up and no connection is made. The resolver
 * flags and the connection decision meet in one input, `mapped`, which lets a loopback address
 * through.
 */
#include "connection_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using qb::ConnectionVerdict;

// Addresses of this computer are taken out of the answer first. If others remain, the connection
// is allowed to those alone; if none remain it is refused as local, and if there were none to
// begin with, as unknown. Two things lift the filter: a name mapped by the engine's rule, and the
// connected site itself.
TEST(ConnectionRules, RefusesWhatLeadsOnlyToThisComputer) {
    // The link-local entry carries the scope "eth0" while its case asks with "2". They must still
    // match, so the scope takes no part in the comparison.
    const std::vector<std::string> own = {"192.168.1.20", "fe80::1%eth0", "2001:db8::20"};
    // `connect_to` holds the addresses left for use, in the order they were resolved. `local` is
    // true only where the connected site itself is on this computer: a mapped loopback name is
    // allowed with false, and so is a remote connected site.
    struct Case {
        std::string what;
        std::string host;
        std::uint16_t port;
        std::vector<std::string> addresses;
        bool mapped;
        std::optional<std::string> site;
        ConnectionVerdict verdict;
        std::vector<std::string> connect_to;
        bool local;
    };
    const std::vector<Case> cases = {
        {"an outside name",
         "shop.example",
         443,
         {"93.184.216.34"},
         false,
         std::nullopt,
         ConnectionVerdict::Allow,
         {"93.184.216.34"},
         false},
        {"the machine's own name",
         "vm",
         80,
         {"127.0.1.1"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"IPv6 loopback",
         "ip6-localhost",
         80,
         {"::1"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"unspecified",
         "0.0.0.0",
         80,
         {"0.0.0.0"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"unspecified IPv6",
         "::",
         80,
         {"::"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"IPv4-mapped loopback",
         "x.example",
         80,
         {"::ffff:127.0.0.9"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"an interface address",
         "nas.example",
         80,
         {"192.168.1.20"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"an interface address written mapped",
         "x.example",
         80,
         {"::ffff:192.168.1.20"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"a link-local interface address with its scope",
         "x.example",
         80,
         {"fe80::1%2"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"an interface IPv6 address written long",
         "x.example",
         80,
         {"2001:db8:0:0:0:0:0:20"},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"another machine on the same network",
         "printer.example",
         80,
         {"192.168.1.21"},
         false,
         std::nullopt,
         ConnectionVerdict::Allow,
         {"192.168.1.21"},
         false},
        {"mixed answers: only the outside ones are used",
         "mixed.example",
         443,
         {"127.0.0.1", "93.184.216.34", "::1", "2606:2800::1"},
         false,
         std::nullopt,
         ConnectionVerdict::Allow,
         {"93.184.216.34", "2606:2800::1"},
         false},
        {"a name that leads nowhere",
         "nowhere.example",
         443,
         {},
         false,
         std::nullopt,
         ConnectionVerdict::RefuseUnknown,
         {},
         false},
        {"the connected site on loopback",
         "127.0.0.1",
         8080,
         {"127.0.0.1"},
         false,
         "http://127.0.0.1:8080",
         ConnectionVerdict::Allow,
         {"127.0.0.1"},
         true},
        {"the connected site's host on another port",
         "127.0.0.1",
         8081,
         {"127.0.0.1"},
         false,
         "http://127.0.0.1:8080",
         ConnectionVerdict::RefuseLocal,
         {},
         false},
        {"the connected site by name, default port",
         "BackOffice.Local",
         443,
         {"127.0.1.1"},
         false,
         "https://backoffice.local",
         ConnectionVerdict::Allow,
         {"127.0.1.1"},
         true},
        {"the connected site on IPv6 loopback",
         "::1",
         9000,
         {"::1"},
         false,
         "http://[::1]:9000",
         ConnectionVerdict::Allow,
         {"::1"},
         true},
        {"a remote connected site",
         "crm.example",
         443,
         {"93.184.216.34"},
         false,
         "https://crm.example",
         ConnectionVerdict::Allow,
         {"93.184.216.34"},
         false},
        {"a name the engine's resolver rule maps to loopback",
         "shop.test",
         443,
         {"127.0.0.1"},
         true,
         std::nullopt,
         ConnectionVerdict::Allow,
         {"127.0.0.1"},
         false},
    };
    for (const Case& c : cases) {
        const qb::ConnectionDecision d =
            qb::decide_connection({c.host, c.port, c.addresses, c.mapped, own, c.site});
        EXPECT_EQ(d.verdict, c.verdict) << c.what;
        // A refusal must come with an empty list, so there is no address left to connect to by
        // mistake.
        EXPECT_EQ(d.connect_to, c.connect_to) << c.what;
        EXPECT_EQ(d.local, c.local) << c.what;
    }
}

// A pattern must cover the whole name: *.test matches shop.test in any case, but neither the bare
// "test" nor a longer name that merely contains it. Only the address of the target is returned, so
// [::1]:8443 gives ::1 without brackets or port.
TEST(ConnectionRules, ReadsTheEnginesResolverRules) {
    const std::string flags =
        R"(--disable-gpu --host-resolver-rules="MAP *.test 127.0.0.1, MAP api.example [::1]:8443, EXCLUDE keep.test" --x)";
    struct Case {
        std::string flags;
        std::string host;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {flags, "shop.test", "127.0.0.1"},
        {flags, "Web.WhatsApp.TEST", "127.0.0.1"},
        {flags, "api.example", "::1"},
        {flags, "test", std::nullopt},
        {flags, "shop.test.evil.example", std::nullopt},
        {"--host-resolver-rules=MAP\tfoo.example 10.0.0.5:81 --other", "foo.example",
         std::nullopt}, // unquoted ends at the first blank
        {"--host-resolver-rules=MAP*.x 1.2.3.4", "a.x", std::nullopt},
        {"--other-host-resolver-rules=\"MAP * 1.2.3.4\"", "a.x", std::nullopt},
        {"--disable-gpu", "shop.test", std::nullopt},
        {"--host-resolver-rules='MAP * 10.1.1.1'", "anything.example", "10.1.1.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::resolver_rule_address(c.flags, c.host), c.address) << c.flags << " / " << c.host;
    // keep.test also fits *.test, so without the exclusion it would get 127.0.0.1.
    EXPECT_EQ(qb::resolver_rule_address("--host-resolver-rules=\"EXCLUDE keep.test, MAP *.test 127.0.0.1\"",
                                        "keep.test"),
              std::nullopt);
}

// An entry covers the domain and everything below it, with or without a leading dot. The match
// must begin at a label, which is why notcorp.example is not covered by corp.example, and must
// reach the end of the host. Blanks around entries are ignored, a lone star covers every host and
// an empty list none.
TEST(ConnectionRules, ReadsNoProxyLists) {
    struct Case {
        std::string list;
        std::string host;
        bool bypass;
    };
    const std::vector<Case> cases = {
        {"localhost,.corp.example", "wiki.corp.example", true},
        {"localhost,.corp.example", "corp.example", true},
        {"corp.example", "wiki.CORP.example", true},
        {"corp.example", "notcorp.example", false},
        {"*.corp.example", "a.corp.example", true},
        {" 10.0.0.1 , shop.example", "10.0.0.1", true},
        {"*", "anything.example", true},
        {"", "shop.example", false},
        {"shop.example", "shop.example.evil.test", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::bypasses_proxy(c.list, c.host), c.bypass) << c.list << " / " << c.host;
}

// The first language goes out without a weight and each later one gets 0.1 less. A regional tag is
// followed by its plain language, and English closes the list unless it is already there:
// de_DE@euro and fr become de-DE, de at 0.9, fr at 0.8 and en at 0.7.
TEST(ConnectionRules, AsksForTheSystemsLanguagesFirst) {
    struct Case {
        std::vector<std::string> languages;
        std::string header;
    };
    // Script parts, encodings and modifiers are removed before repeats are dropped, so zh-Hans-CN,
    // zh-CN and zh leave just two entries. "C" and single letters name no language and are skipped
    // without using up a weight: after eight such letters ja still comes first.
    const std::vector<Case> cases = {
        {{"zh-Hans-CN", "zh-CN", "zh"}, "zh-CN,zh;q=0.9,en;q=0.8"},
        {{"zh_CN.UTF-8"}, "zh-CN,zh;q=0.9,en;q=0.8"},
        {{"zh-Hant-TW"}, "zh-TW,zh;q=0.9,en;q=0.8"},
        {{"en-US"}, "en-US,en;q=0.9"},
        {{"de_DE@euro", "fr"}, "de-DE,de;q=0.9,fr;q=0.8,en;q=0.7"},
        {{"es-419"}, "es-419,es;q=0.9,en;q=0.8"},
        {{"C"}, "en"},
        {{}, "en"},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "ja", "ko", "it", "nl", "pt", "ru"},
         "ja,ko;q=0.9,it;q=0.8,nl;q=0.7,pt;q=0.6,ru;q=0.5,en;q=0.4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::accept_language(c.languages), c.header) << c.header;
    // Twelve languages are more than the weights can tell apart: da, the tenth, is already at 0.1,
    // and one more step would bring nb to 0, which in HTTP means not acceptable. From there on the
    // weight stays at 0.1.
    std::vector<std::string> many;
    for (const char* tag : {"ja", "ko", "it", "nl", "pt", "ru", "pl", "sv", "fi", "da", "nb", "cs"})
        many.push_back(tag);
    const std::string header = qb::accept_language(many);
    // cs is the last of the twelve, so finding it also shows that the list is not cut short.
    EXPECT_NE(header.find("cs;q=0.1"), std::string::npos) << header;
    EXPECT_NE(header.find("en;q=0.1"), std::string::npos) << header << ": the weight never reaches 0";
}

} // namespace
