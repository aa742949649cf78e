/*
 * Runs the collector's and prospector's rules over tables of addresses and Json values and
 * compares the answers. The tests follow the data: which addresses each may open, how a sidecar
 * event becomes an open request, whether a page's report belongs to the collected site and whether
 * it ends the collection. The rest covers the sign-in guard, what the prospector page is told and
 * reports, and how both views answer navigation and new windows. No state is shared between tests,
 * so their order does not matter.
 */
#include "collect_rules.h"
#include "result_text.h"
#include "view_roles.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using namespace std::chrono_literals;

// Each check has its own messages, and the rows fix which one is given. The collector uses one
// text for local addresses and for wrong schemes, while the prospector tells them apart. LinkedIn
// is closed to the prospector only. An address without a scheme fails earlier, as no address at
// all.
TEST(CollectRulesTest, WhereTheCollectorAndProspectorMayGo) {
    struct Case {
        const char* address;
        const char* collector;
        const char* prospector;
    } cases[] = {
        {"https://shop.example/p/1", "ok", "ok"},
        {"http://shop.example:8080/p", "ok", "ok"},
        {"https://www.linkedin.com/in/x", "ok", "不打开领英页面"},
        {"https://lnkd.in/abc", "ok", "不打开领英页面"},
        {"http://localhost:8080/", "只能打开网页链接", "不能打开这个地址"},
        {"http://[::1]/", "只能打开网页链接", "不能打开这个地址"},
        {"http://app.localhost/", "只能打开网页链接", "不能打开这个地址"},
        {"about:blank", "只能打开网页链接", "只能打开网页链接"},
        {"ftp://shop.example/", "只能打开网页链接", "只能打开网页链接"},
        {"shop.example/p", "货源链接不对", "网址不对"},
    };
    for (const Case& c : cases) {
        // A passed check reads "ok" and a failed one reads as its message, so one string covers
        // both results.
        EXPECT_EQ(outcome(check_collector_url(c.address)), c.collector) << c.address;
        EXPECT_EQ(outcome(check_prospector_url(c.address)), c.prospector) << c.address;
    }
}

TEST(CollectRulesTest, RequestsFromTheSidecarTakeTheirDefaults) {
    // The rules are an array here on purpose, because that is where the two readers differ: the
    // collector keeps it, the prospector treats it as absent.
    const Json full = {{"url", "https://a.example/"}, {"nonce", "n"}, {"visible", true}, {"rules", {1, 2}}};
    PageWindowOpen c = collector_open_from_event(full);
    EXPECT_EQ(c.url, "https://a.example/");
    EXPECT_EQ(c.nonce, "n");
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.rules, Json({1, 2})) << "the collector passes its rules on as they are";
    EXPECT_EQ(prospector_open_from_event(full).rules, std::nullopt) << "the prospector takes only an object";
    EXPECT_EQ(prospector_open_from_event({{"rules", {{"a", 1}}}}).rules, Json({{"a", 1}}));

    // Wrong field types, an array and a bare string must all end in the same empty request and not
    // in an exception. The text "true" does not make the window visible.
    for (const Json& odd :
         {Json{{"url", 5}, {"nonce", nullptr}, {"visible", "true"}}, Json::array(), Json("x")}) {
        const PageWindowOpen o = collector_open_from_event(odd);
        EXPECT_EQ(o.url, "") << odd.dump();
        EXPECT_EQ(o.nonce, "");
        EXPECT_FALSE(o.visible);
        EXPECT_EQ(o.rules, std::nullopt);
    }
}

TEST(CollectRulesTest, AReportBelongsToTheCollectedSiteByItsSiteKey) {
    struct Case {
        Json payload;
        const char* collected;
        bool other;
    } cases[] = {
        {{{"sourceUrl", "https://m.shop.example/p"}}, "https://www.shop.example/p", false},
        {{{"sourceUrl", "https://item.shop.com.cn/1"}}, "https://shop.com.cn/", false},
        {{{"sourceUrl", "https://other.com.cn/1"}}, "https://shop.com.cn/", true},
        {{{"sourceUrl", "https://a.example.de/"}}, "https://b.example.de/", false},
        {{{"sourceUrl", "https://evil.example/"}}, "https://shop.example/", true},
        {{{"sourceUrl", "http://10.0.0.2/"}}, "http://10.0.0.1/", true},
        {{{"sourceUrl", "not a url"}}, "https://shop.example/", false},
        {{{"sourceUrl", 7}}, "https://shop.example/", false},
        {{{"sourceUrl", "mailto:x@evil.example"}}, "https://shop.example/", false},
        {Json::object(), "https://shop.example/", false},
        {{{"sourceUrl", "https://evil.example/"}}, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report_from_other_site(c.payload, c.collected), c.other)
            << c.payload.dump() << " " << c.collected;
}

// What counts is whether "blocked" holds something other than null, not whether it is true: even
// false keeps the collection open. A payload that is no object has no such field, so it ends the
// collection.
TEST(CollectRulesTest, OnlyAReportWithoutAWallEndsTheCollection) {
    EXPECT_TRUE(report_finishes_collection({{"name", "x"}}));
    EXPECT_TRUE(report_finishes_collection({{"blocked", nullptr}}));
    EXPECT_TRUE(report_finishes_collection(Json("just text")));
    EXPECT_FALSE(report_finishes_collection({{"blocked", false}}));
    EXPECT_FALSE(report_finishes_collection({{"blocked", "captcha"}}));
}

// The guard covers zero up to, but not including, three seconds: 2999 ms is still inside and
// exactly 3 s is outside.
TEST(CollectRulesTest, TheSignInGuardCountsWholeSeconds) {
    EXPECT_TRUE(within_manual_open_guard(0s));
    EXPECT_TRUE(within_manual_open_guard(2999ms));
    EXPECT_FALSE(within_manual_open_guard(3s));
    EXPECT_FALSE(within_manual_open_guard(4s));
}

// With false as the second argument, "manual" is added to whatever rules there are, or stands
// alone when there are none. With true the rules go out unchanged.
TEST(CollectRulesTest, WhatTheProspectorPageIsToldAndWhatItReports) {
    EXPECT_EQ(prospector_rules_answer(std::nullopt, false), Json({{"manual", true}}));
    EXPECT_EQ(prospector_rules_answer(Json{{"a", 1}}, true), Json({{"a", 1}}));
    EXPECT_EQ(prospector_rules_answer(Json{{"a", 1}}, false), Json({{"a", 1}, {"manual", true}}));

    const Json page = {
        {"phase", "results"}, {"url", "https://claimed.example/"}, {"companies", Json::array()}};
    // The address passed in replaces the one the page claims for itself, and "phase" is taken out.
    // Both happen only when that address is known and the report is an object.
    EXPECT_EQ(prospector_report_page(page, "https://dir.example/?p=2"),
              Json({{"url", "https://dir.example/?p=2"}, {"companies", Json::array()}}));
    EXPECT_EQ(prospector_report_page(page, std::nullopt), page) << "an unknown address changes nothing";
    EXPECT_EQ(prospector_report_page(Json{1, 2}, "https://dir.example/"), Json({1, 2}));
}

// The collector may follow redirects to any public site, LinkedIn included, but opens no new
// windows. The prospector refuses LinkedIn and makes one exception for new windows: Google's
// account pages, country domains included, load in the same view, and only over https.
TEST(CollectRulesTest, CollectorAndProspectorViewRules) {
    using enum NavigationAction;
    const std::optional<std::string> site = "https://site.example";
    struct Case {
        NavigationRule rule;
        const char* address;
        NavigationAction navigation;
        NewWindowAction new_window;
    } cases[] = {
        {NavigationRule::Collector, "https://redirect.example/", Allow, NewWindowAction::Drop},
        {NavigationRule::Collector, "https://www.linkedin.com/x", Allow, NewWindowAction::Drop},
        {NavigationRule::Collector, "about:blank", Allow, NewWindowAction::Drop},
        {NavigationRule::Collector, "http://127.0.0.1:9/", Refuse, NewWindowAction::Drop},
        {NavigationRule::Collector, "https://accounts.google.com/", Allow, NewWindowAction::Drop},
        {NavigationRule::Prospector, "https://dir.example/", Allow, NewWindowAction::Drop},
        {NavigationRule::Prospector, "https://www.linkedin.com/x", Refuse, NewWindowAction::Drop},
        {NavigationRule::Prospector, "http://localhost/", Refuse, NewWindowAction::Drop},
        {NavigationRule::Prospector, "https://accounts.google.com/o/oauth2", Allow,
         NewWindowAction::LoadInSelf},
        {NavigationRule::Prospector, "https://accounts.google.co.uk/", Allow, NewWindowAction::LoadInSelf},
        {NavigationRule::Prospector, "http://accounts.google.com/", Allow, NewWindowAction::Drop},
        {NavigationRule::Prospector, "javascript:alert(1)", Refuse, NewWindowAction::Drop},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_navigation(c.rule, c.address, site), c.navigation) << c.address;
        // The user flag is always true here, so a dropped window is due to the rule and not to a
        // missing click.
        EXPECT_EQ(decide_new_window(c.rule, c.address, true, site), c.new_window) << c.address;
    }
    // The rows above name their rule directly; this confirms that the collector's view is really
    // bound to it.
    EXPECT_EQ(view_role_of("collector")->navigation, NavigationRule::Collector);
    EXPECT_EQ(view_role_of("prospector")->access, "prospector");
}

} // namespace
} // namespace qb
