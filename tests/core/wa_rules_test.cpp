// WhatsApp Web's address rules, the start address tests point elsewhere, the limit on one
// picture, and when the page script counts as silent or blind.

#include "view_roles.h"
#include "wa_rules.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(WaRulesTest, AnotherStartAddressGivesItsOwnDomains) {
    struct Case {
        const char* home;
        const char* origin; // null: not usable
        const char* domain;
    } cases[] = {
        {"https://web.whatsapp.test:8443/", "https://web.whatsapp.test:8443", "whatsapp.test"},
        {"https://WEB.WhatsApp.Test/anything?x", "https://web.whatsapp.test", "whatsapp.test"},
        {"http://web.whatsapp.test/", nullptr, nullptr},
        {"https://whatsapp.test/", nullptr, nullptr},
        {"https://user:pw@web.whatsapp.test/", nullptr, nullptr},
        {"https://127.0.0.1/", nullptr, nullptr},
        {"web.whatsapp.test", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto endpoints = wa_endpoints_for(c.home);
        if (!c.origin) {
            EXPECT_EQ(endpoints.has_value(), false) << c.home;
            // There are no endpoints to read in this case, so the checks below are skipped.
            continue;
        }
        // ASSERT ends the whole test here, because the next lines dereference the result.
        ASSERT_TRUE(endpoints) << c.home;
        EXPECT_EQ(endpoints->origin, c.origin);
        // Home is rebuilt from the origin, so "/anything?x" doesn't survive into it.
        EXPECT_EQ(endpoints->home, std::string(c.origin) + "/");
        EXPECT_EQ(endpoints->web_domain, c.domain);
        // With another start address one domain serves both purposes. The standard endpoints
        // differ here: the next test allows hosts under both whatsapp.com and whatsapp.net.
        EXPECT_EQ(endpoints->media_domain, c.domain);
    }
}

// Domains are compared by whole labels from the right, so "notwhatsapp.com" and
// "web.whatsapp.com.evil.example" both count as foreign. A foreign web address goes to the system,
// but one on this computer is refused, as is "tel:" without a number.
TEST(WaRulesTest, ThePaneStaysOnWhatsAppAndHandsTheRestToTheSystem) {
    const WaEndpoints test = *wa_endpoints_for("https://web.whatsapp.test:8443/");
    using enum NavigationAction;
    struct Case {
        const WaEndpoints* endpoints;
        const char* address;
        NavigationAction expected;
    } cases[] = {
        {&wa_endpoints_standard(), "https://web.whatsapp.com/send?phone=8613800138000", Allow},
        {&wa_endpoints_standard(), "https://whatsapp.com/", Allow},
        {&wa_endpoints_standard(), "https://faq.whatsapp.com/help", Allow},
        {&wa_endpoints_standard(), "https://mmg.whatsapp.net/v/t62/x.enc", Allow},
        {&wa_endpoints_standard(), "https://whatsapp.net/", HandToSystem}, // only its subdomains
        {&wa_endpoints_standard(), "http://web.whatsapp.com/", HandToSystem},
        {&wa_endpoints_standard(), "https://web.whatsapp.com.evil.example/", HandToSystem},
        {&wa_endpoints_standard(), "https://notwhatsapp.com/", HandToSystem},
        {&wa_endpoints_standard(), "blob:https://web.whatsapp.com/5c1d", Allow},
        {&wa_endpoints_standard(), "about:blank", Allow},
        {&wa_endpoints_standard(), "tel:+8613800138000", HandToSystem},
        {&wa_endpoints_standard(), "tel:", Refuse},
        {&wa_endpoints_standard(), "https://localhost:8080/", Refuse},
        {&wa_endpoints_standard(), "https://[::1]/", Refuse},
        {&wa_endpoints_standard(), "whatsapp://send?phone=1", Refuse},
        {&wa_endpoints_standard(), "file:///etc/passwd", Refuse},
        {&wa_endpoints_standard(), "https://web.whatsapp.test:8443/", HandToSystem},
        {&test, "https://web.whatsapp.test:8443/send?phone=123456", Allow},
        {&test, "https://web.whatsapp.com/", HandToSystem},
        {&test, "https://shop.test:8443/", HandToSystem},
    };
    // No site origin is passed, so these answers rest on the endpoints alone.
    for (const auto& c : cases)
        EXPECT_EQ(decide_navigation(NavigationRule::WhatsApp, c.address, std::nullopt, *c.endpoints),
                  c.expected)
            << c.address;
    // Ties the rule tried above to the view that uses it; without this the table could pass while
    // the view followed another rule.
    EXPECT_EQ(view_role_of("whatsapp")->navigation, NavigationRule::WhatsApp);
    EXPECT_EQ(view_role_of("whatsapp")->access, "whatsapp");
}

TEST(WaRulesTest, OnePictureAboveTheLimitIsTooBig) {
    // The channel takes 8 MiB per call, so only this check stands between a larger channel
    // and one picture that no paste should carry.
    const std::string big(wa_max_image_bytes + 1, 'A');
    // The encoded text is one character over the limit, while the picture it stands for would be
    // about a quarter smaller. The refusal therefore shows that the length of the base64 text is
    // what counts.
    auto outcome = wa_paste_images_of(Json::array({{{"base64", big}, {"name", "x.png"}}}));
    // Must hold before the failure's text is read.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.failure().text, "图片太大");
}

// Both limits include their own value: 9999 is still fine and 10000 is silent, 14999 is fine and
// 15000 is "no-chat-list". Without any report, silence is measured by the age of the page.
TEST(WaRulesTest, SilentOrBlind) {
    struct Case {
        // In order: the page's age, the time since its last report, and how long the chat list has
        // been missing. An empty one means there is nothing to measure from.
        WaHealthInput input;
        WaHealth expected;
    } cases[] = {
        {{std::nullopt, std::nullopt, std::nullopt}, {}}, // nothing loaded: nothing to say
        {{std::nullopt, 60000, 60000}, {}},               // still loading
        {{9999, std::nullopt, std::nullopt}, {}},         // young page, no report yet
        {{10000, std::nullopt, std::nullopt}, {false, "silent"}},
        {{60000, 9999, std::nullopt}, {}},
        {{60000, 10000, std::nullopt}, {false, "silent"}},
        {{60000, 1000, 14999}, {}},
        {{60000, 1000, 15000}, {false, "no-chat-list"}},
        {{60000, 20000, 20000}, {false, "silent"}}, // a silent script says nothing about the list
    };
    for (const auto& c : cases)
        EXPECT_EQ(wa_health(c.input), c.expected) << wa_health_json(c.expected).dump();

    // Only an explicit false for "chats" counts as a missing list. A report without that key must
    // not be read as false, or a page that merely sent its unread count would look blind.
    EXPECT_TRUE(wa_report_misses_list({{"chats", false}}));
    EXPECT_FALSE(wa_report_misses_list({{"chats", false}, {"login", true}}))
        << "the sign-in screen has no list";
    EXPECT_FALSE(wa_report_misses_list({{"chats", true}}));
    EXPECT_FALSE(wa_report_misses_list({{"unread", 3}})) << "a report that does not say";
}

} // namespace
} // namespace qb
