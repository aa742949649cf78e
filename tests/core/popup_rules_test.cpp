/*
 * Checks the rules that decide which addresses the program's views may open. The basic questions
 * come first: whether an address is the program's own page, names this computer, or belongs to
 * LinkedIn or a Google account host. Later tests cover the decisions that depend on such answers:
 * the pages the collector and prospector may visit, the check of a typed tab address, and the
 * address for viewing a page's source. Each test is a table of addresses and expected answers, and
 * the rejected near misses matter as much as the accepted rows. A failing row prints its address
 * and the loop goes on.
 */
#include "popup_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One table row for the rules that answer yes or no.
struct Verdict {
    std::string address;
    bool expected;
};

// Only the scheme decides, in upper or lower case. The same word as a host name, or without the
// part after the colon, does not count.
TEST(OwnPage, IsTheProgramsOwnScheme) {
    const std::vector<Verdict> cases = {
        {"quillbeam-app://workbench/index.html#/tabs", true},
        {"QUILLBEAM-APP://workbench/index.html", true},
        {"quillbeam://connect?site=x&code=y", false}, // the deep-link scheme is not a page
        {"https://workbench/index.html", false},
        {"http://quillbeam-app/", false},
        {"quillbeam-app", false},
    };
    for (const Verdict& c : cases)
        EXPECT_EQ(qb::is_own_page(c.address), c.expected) << c.address;
}

TEST(LocalAddress, CoversEveryWayOfNamingThisComputer) {
    const std::vector<Verdict> cases = {
        {"http://localhost/", true},
        {"http://LOCALHOST:3000/x", true},
        {"http://localhost./", true},
        {"http://app.localhost/", true},
        {"http://app.localhost./", true},
        {"http://%6c%6fcalhost/", true},
        {"http://ｌｏｃａｌｈｏｓｔ/", true},
        {"https://user:pw@localhost:8443/", true},
        {"http://127.0.0.1/", true},
        {"http://127.0.0.2:8080/", true},
        {"http://127.255.255.254/", true},
        {"http://2130706433/", true},
        {"http://0x7f.1/", true},
        {"http://0177.0.0.1/", true},
        {"http://127.1/", true},
        {"http://0.0.0.0/", true},
        {"http://0/", true},
        {"http://[::1]:9222/json", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://[::]/", true},
        {"http://[::ffff:127.0.0.1]/", true},
        {"http://[::ffff:7f00:2]/", true},
        {"http://[::ffff:0.0.0.0]/", true},
        {"quillbeam-app://workbench/index.html", true},
        {"http://localhost.example.com/", false},
        {"http://mylocalhost/", false},
        {"http://localhost@example.com/", false},
        {"http://example.com/?next=http://localhost/", false},
        {"http://126.255.255.255/", false},
        {"http://128.0.0.1/", false},
        {"http://10.0.0.1/", false},
        {"http://0.0.0.1/", false},
        {"http://[::2]/", false},
        {"http://[1::1]/", false},
        {"http://[::ffff:128.0.0.1]/", false},
        {"http://[::fffe:7f00:1]/", false},
        {"about:blank", false},
        {"not a url", false},
    };
    for (const Verdict& c : cases) {
        EXPECT_EQ(qb::is_local_address(c.address), c.expected) << c.address;
        // The overload for parsed URLs must agree with the one for text. Text that does not parse
        // has no second form to compare, so it is skipped.
        if (const auto url = qb::parse_url(c.address))
            EXPECT_EQ(qb::is_local_address(*url), c.expected) << c.address << " (parsed)";
    }
}

TEST(LocalAddress, ResolvedNumericAddressesFollowTheSameRule) {
    const std::vector<Verdict> cases = {
        {"127.0.0.1", true},
        {"127.0.1.1", true}, // where Debian puts the machine's own name
        {"127.255.255.254", true},
        {"0.0.0.0", true},
        {"::1", true},
        {"::", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:127.0.1.1", true},
        {"::ffff:0.0.0.0", true},
        {"::ffff:7f00:1", true},
        {"10.0.0.1", false},
        {"126.255.255.255", false},
        {"128.0.0.1", false},
        {"0.0.0.1", false},
        {"93.184.216.34", false},
        {"::2", false},
        {"1::1", false},
        {"::ffff:10.0.0.1", false},
        {"::fffe:7f00:1", false},
        {"fe80::1", false},
        {"2001:db8::1", false},
        {"localhost", false}, // a name, not an address: the resolver's answer is what counts
        {"", false},
        {"[::1]", false},
    };
    for (const Verdict& c : cases)
        EXPECT_EQ(qb::is_local_numeric_address(c.address), c.expected) << c.address;
}

// True only for http and https URLs whose host is a name that does not settle the question itself.
// A numeric host can be judged directly, and localhost names are known to be local without a
// lookup. A final dot, as in "vm.", does not change that a name needs resolving.
TEST(LocalAddress, OnlyHostNamesNeedResolving) {
    const std::vector<Verdict> cases = {
        {"http://vm:8080/", true},
        {"https://shop.example.com/cart", true},
        {"http://vm./", true},
        {"https://xn--fsqu00a.xn--0zwm56d/", true},
        {"http://127.0.0.1/", false},
        {"http://10.0.0.1/", false},
        {"http://93.184.216.34/", false},
        {"http://[2001:db8::1]/", false},
        {"http://2130706433/", false}, // the parser has made it 127.0.0.1
        {"http://localhost:3000/", false},
        {"http://app.localhost/", false},
        {"ftp://files.example.com/", false},
        {"file:///etc/hosts", false},
        {"about:blank", false},
    };
    for (const Verdict& c : cases) {
        const auto url = qb::parse_url(c.address);
        // This has to be an assertion that ends the test, because the next line dereferences the
        // result.
        ASSERT_TRUE(url) << c.address;
        EXPECT_EQ(qb::has_host_name_to_resolve(*url), c.expected) << c.address;
    }
}

// The rule looks at the host after parsing, where escapes are decoded, tabs dropped, full-width
// letters mapped and backslashes read as slashes. "linkedin" must be a whole label, so
// notlinkedin.com fails, and lnkd.in must end the host. Mentions in the path, the query or the
// part before "@" do not count. Only http and https addresses qualify, so bare text without a
// scheme is refused.
TEST(LinkedIn, RecognisesItsDomainsHoweverWritten) {
    const std::vector<Verdict> cases = {
        {"https://www.linkedin.com/in/x", true},
        {"http://linkedin.com", true},
        {"HTTPS://LinkedIn.COM/feed", true},
        {"https://lnkd.in/abc", true},
        {"https://cn.linkedin.com/", true},
        {"https://linkedin.cn/", true},         // name label first
        {"https://www.linkedin.cn/jobs", true}, // name label between dots
        {"https://user:pw@www.linkedin.com:443/x", true},
        // What the web view would load as LinkedIn although the raw text does not say so.
        {"https://www.linked%69n.com/", true},
        {"https://www.linked\tin.com/", true},
        {"https://ｌｉｎｋｅｄｉｎ.com/", true},
        {"https:\\\\www.linkedin.com\\in\\x", true},
        {" https://www.linkedin.com/", true},
        {"https://notlinkedin.com/", false},
        {"https://linkedin.example.org.com@example.com/", false},
        {"https://example.com/linkedin.com", false},
        {"https://example.com/?u=https://www.linkedin.com/", false},
        {"https://lnkd.in.example.com/", false},
        {"ftp://www.linkedin.com/", false},
        {"www.linkedin.com", false},
    };
    for (const Verdict& c : cases)
        EXPECT_EQ(qb::is_linkedin(c.address), c.expected) << c.address;
}

// This rule is stricter than the LinkedIn one, because here a yes must be certain. The scheme has
// to be written in lower case, though the host may be in capitals and spaces around the address
// are ignored. An "@" before the host refuses the address even when the real host would pass. What
// follows "google" must look like a real ending: com, co.uk and com.hk pass, company and c0m do
// not. In the last two rows the backslash ends the host, just as a slash would.
TEST(GoogleAccountDomain, AcceptsOnlyPlainHttpsGoogleAndYouTubeAccountHosts) {
    const std::vector<Verdict> cases = {
        {"https://accounts.google.com/signin/v2", true},
        {"https://accounts.google.co.uk/", true},
        {"https://www.google.com.hk/", true},
        {"https://myaccount.google.com/", true},
        {"https://ACCOUNTS.GOOGLE.COM/", true},
        {"  https://accounts.google.com/  ", true},
        {"https://accounts.youtube.com/accounts/SetSID", true},
        {"https://accounts.youtube.com:443/", true},
        {"https://user@accounts.youtube.com:443/", false}, // "@" in the authority
        {"https://accounts.google.com@evil.example/", false},
        {"http://accounts.google.com/", false},
        {"HTTPS://accounts.google.com/", false},
        {"https://google.evil.example/", false},
        {"https://accounts.google.com.evil.example/", false},
        {"https://google.company/", false},
        {"https://google.c0m/", false},
        {"https://google/", false},
        {"https://accounts.google.com./", false},
        {"https://youtube.com/", false},
        // The raw text names Google, but the page would load evil.example.
        {"https://evil.example\\.google.com/", false},
        {"https://accounts.google.evil.example\\.google.com/", false},
    };
    for (const Verdict& c : cases)
        EXPECT_EQ(qb::is_google_account_domain(c.address), c.expected) << c.address;
}

// Narrower than the account domain rule: myaccount.google.com passes there but not here. The first
// label decides for Google hosts, with accounts and mail accepted and www and docs refused. The
// demands for https and for no "@" hold here too.
TEST(AccountSigninPage, IsAnAccountsMailOrYouTubeAccountHost) {
    const std::vector<Verdict> cases = {
        {"https://accounts.google.com/ServiceLogin?continue=x", true},
        {"https://accounts.google.de/", true},
        {"https://mail.google.com/mail/u/0/", true},
        {"https://accounts.youtube.com/", true},
        {"https://www.google.com/", false},
        {"https://myaccount.google.com/", false},
        {"https://docs.google.com/", false},
        {"http://accounts.google.com/", false},
        {"https://accounts.google.com@evil.example/", false},
    };
    for (const Verdict& c : cases)
        EXPECT_EQ(qb::is_account_signin_page(c.address), c.expected) << c.address;
}

// Both views accept public http and https pages and exactly "about:blank"; with a fragment added,
// even that is refused. They differ in one row: the collector may open LinkedIn and the prospector
// may not. An empty address is refused by both.
TEST(PageAllowed, CollectorAndProspectorStayOnPublicWebPages) {
    struct Case {
        std::string address;
        bool collector;
        bool prospector;
    };
    const std::vector<Case> cases = {
        {"about:blank", true, true},
        {"https://shop.example.com/item/1", true, true},
        {"http://example.com/redirected", true, true},
        {"https://www.linkedin.com/in/x", true, false},
        {"about:blank#x", false, false},
        {"about:srcdoc", false, false},
        {"http://localhost:8080/", false, false},
        {"http://127.0.0.2/", false, false},
        {"http://[::ffff:127.0.0.1]/", false, false},
        {"file:///etc/passwd", false, false},
        {"data:text/html,<b>x</b>", false, false},
        {"javascript:alert(1)", false, false},
        {"quillbeam-app://workbench/index.html", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qb::collector_page_allowed(c.address), c.collector) << c.address;
        EXPECT_EQ(qb::prospector_page_allowed(c.address), c.prospector) << c.address;
    }
}

TEST(SiteKey, KeepsTheRegistrablePartOfAHost) {
    struct Case {
        std::string host;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"www.example.com", "example.com"},
        {"example.com", "example.com"},
        {"localhost", "localhost"},
        {"shop.example.co.uk", "example.co.uk"}, // country ending under a generic label: three kept
        {"shop.example.de", "example.de"},       // country ending under a name: two kept
        {"a.b.example.ne.jp", "example.ne.jp"},
        {"a.b.com", "b.com"},
        {" WWW.Example.COM ", "example.com"},
        {"www.example.com.", "example.com"},
        {"192.168.1.20", "192.168.1.20"},
        {"10.0.0.1", "10.0.0.1"},
        {"[2001:db8::1]", "[2001:db8::1]"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::site_key(c.host), c.key) << c.host;
}

TEST(CheckTabUrl, RefusesInOrderAndNormalizesWhatItAccepts) {
    struct Case {
        std::string text;
        std::string url_or_error;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"", "网址不对", false},
        {"not a url", "网址不对", false},
        {"example.com", "网址不对", false},
        {"http://a b/", "网址不对", false},
        {"ftp://x", "只能打开网页链接", false},
        {"ftp://www.linkedin.com/", "只能打开网页链接", false}, // scheme before LinkedIn
        {"javascript:alert(1)", "只能打开网页链接", false},
        {"file:///C:/Windows", "只能打开网页链接", false},
        {"https://www.linkedin.com/in/x", "工作台不打开领英", false},
        {"http://linkedin.localhost/", "工作台不打开领英", false}, // LinkedIn before local
        {"http://localhost/", "不能打开本机地址", false},
        {"http://127.0.0.2:8080/", "不能打开本机地址", false},
        {"http://0x7f.1/", "不能打开本机地址", false},
        {"http://[::1]:3000/", "不能打开本机地址", false},
        {"https://lnkd.in@127.0.0.1/", "不能打开本机地址", false},
        {"HTTP://Example.COM", "http://example.com/", true},
        {"https://example.com:443/a/./b/../c", "https://example.com/a/c", true},
        {"  https://例え.テスト/パス?q=ä#ä ",
         "https://xn--r8jz45g.xn--zckzah/%E3%83%91%E3%82%B9?q=%C3%A4#%C3%A4", true},
        // A page's source, by the page's rules.
        {"VIEW-SOURCE:HTTPS://Shop.Example/a/../b?q=1#top", "view-source:https://shop.example/b?q=1#top", true},
        {"view-source:quillbeam-app://workbench/index.html#/tabs", "只能打开网页链接", false},
        {"view-source:file:///etc/passwd", "只能打开网页链接", false},
        {"view-source:javascript:alert(1)", "只能打开网页链接", false},
        {"view-source:view-source:https://shop.example/", "只能打开网页链接", false},
        {"view-source:", "只能打开网页链接", false},
        {"view-source:http://127.0.0.1:8080/admin", "不能打开本机地址", false},
        {"view-source:https://www.linkedin.com/feed", "工作台不打开领英", false},
    };
    for (const Case& c : cases) {
        const qb::TabUrlCheck check = qb::check_tab_url(c.text);
        EXPECT_EQ(check.accepted(), c.accepted) << c.text;
        // One table column serves both outcomes. The address is read only after acceptance,
        // because a refused check has just its message.
        EXPECT_EQ(check.accepted() ? *check.url : check.error, c.url_or_error) << c.text;
        if (check.accepted()) EXPECT_TRUE(check.error.empty()) << c.text;
    }
}

// The result is the normalized address with the prefix in front, and the query and fragment are
// kept. Pages a web tab may not open give nullopt. So does an address that already has the prefix,
// although check_tab_url accepts that form; this keeps the prefix from being added twice.
TEST(ViewSourceAddress, OnlyForPagesAWebTabMayOpen) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://shop.example/list?page=2#item", "view-source:https://shop.example/list?page=2#item"},
        {"HTTP://Shop.Example", "view-source:http://shop.example/"},
        {"quillbeam-app://workbench/index.html#/tabs", std::nullopt},
        {"http://localhost:3000/", std::nullopt},
        {"http://[::1]/", std::nullopt},
        {"https://www.linkedin.com/in/x", std::nullopt},
        {"about:blank", std::nullopt},
        {"data:text/html,<p>x", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"view-source:https://shop.example/", std::nullopt},
        {"", std::nullopt},
    };
    // The comparison is between optionals, so nullopt is an expected answer here and not the same
    // as an empty string.
    for (const auto& [page, source] : cases)
        EXPECT_EQ(qb::view_source_address(page), source) << page;
}

} // namespace
