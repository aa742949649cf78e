/*
 * Runs three pure decisions against tables: which row a view label finds, what becomes of a
 * navigation, and what becomes of a request for a new window. Each table row pairs one input with
 * its expected answer, and the loops use EXPECT, so a mismatch names its label or address and the
 * remaining rows still run. The two address tests pass the same site origin, which is what
 * separates the site's own addresses from other ones under the Main rule.
 */
#include "view_roles.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

// A label has to match as a whole, number included: "pane-3" finds a row but "pane-4" and "pane-"
// don't, and "web-1x" fails although it begins like "web-1".
TEST(ViewRolesTest, EveryLabelFindsItsRow) {
    struct Case {
        const char* label;
        // Empty means that no row may be found.
        std::optional<ViewRole> role;
    } cases[] = {
        {"main", ViewRole::Main},          {"tabbar", ViewRole::TabBar},
        {"pane-0", ViewRole::AddressStrip}, {"pane-3", ViewRole::AddressStrip},
        {"pane-4", std::nullopt},          {"pane-", std::nullopt},
        {"divider-2", ViewRole::Divider},  {"divider-3", std::nullopt},
        {"dock-divider", ViewRole::DockDivider}, {"overlay", ViewRole::Overlay},
        {"web-1", ViewRole::WebTab},       {"web-1234", ViewRole::WebTab},
        {"web-", std::nullopt},            {"web-1x", std::nullopt},
        {"mainx", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const ViewRoleRow* row = view_role_of(c.label);
        // A null row becomes an empty optional, so an unknown label is compared like the others
        // instead of being dereferenced.
        EXPECT_EQ(row ? std::optional(row->role) : std::nullopt, c.role) << c.label;
    }
    // One label of a numbered family is enough to get all of its labels back, and the comparison
    // also fixes their order.
    std::vector<std::string> strips = view_labels_of(*view_role_of("pane-1"));
    EXPECT_EQ(strips, (std::vector<std::string>{"pane-0", "pane-1", "pane-2", "pane-3"}));
}

// Under WebPage, a view-source address is judged by the address inside it: the shop's passes,
// localhost's is refused. Main refuses view-source even around /admin, which it allows when asked
// directly.
TEST(ViewRolesTest, NavigationByRule) {
    const std::optional<std::string> site = "https://site.example";
    using enum NavigationAction;
    struct Case {
        NavigationRule rule;
        const char* address;
        NavigationAction expected;
    } cases[] = {
        {NavigationRule::Main, "https://site.example/admin", Allow},
        {NavigationRule::Main, "https://site.example/admin/login", Reenter},
        {NavigationRule::Main, "https://other.example/", OpenLink},
        {NavigationRule::Main, "http://127.0.0.1:9/", Refuse},
        {NavigationRule::Main, "quillbeam-app://workbench/index.html#/connect", Allow},
        {NavigationRule::Main, "javascript:alert(1)", Refuse},
        {NavigationRule::OwnPagesOnly, "quillbeam-app://workbench/index.html#/tabs", Allow},
        {NavigationRule::OwnPagesOnly, "https://site.example/admin", Refuse},
        {NavigationRule::OwnPagesOnly, "about:blank", Refuse},
        {NavigationRule::WebPage, "https://shop.example/", Allow},
        {NavigationRule::WebPage, "https://www.linkedin.com/in/x", RefuseLinkedIn},
        {NavigationRule::WebPage, "mailto:someone@example.com", HandToSystem},
        {NavigationRule::WebPage, "mailto:", Refuse},
        {NavigationRule::WebPage, "http://localhost:8080/", Refuse},
        {NavigationRule::WebPage, "quillbeam-app://workbench/index.html#/tabs", Refuse},
        {NavigationRule::WebPage, "file:///etc/passwd", Refuse},
        {NavigationRule::WebPage, "view-source:https://shop.example/", Allow},
        {NavigationRule::WebPage, "view-source:http://localhost:8080/", Refuse},
        {NavigationRule::WebPage, "view-source:quillbeam-app://workbench/index.html#/tabs", Refuse},
        {NavigationRule::WebPage, "view-source:file:///etc/passwd", Refuse},
        {NavigationRule::Main, "view-source:https://site.example/admin", Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_navigation(c.rule, c.address, site), c.expected) << c.address;
}

// The gesture doesn't decide alone. An ftp address is dropped with or without one, and Main loads
// the site's own address in place without one.
TEST(ViewRolesTest, NewWindowsOpenTabsOnlyOnAGesture) {
    const std::optional<std::string> site = "https://site.example";
    using enum NewWindowAction;
    struct Case {
        NavigationRule rule;
        const char* address;
        bool gesture;
        NewWindowAction expected;
    } cases[] = {
        {NavigationRule::WebPage, "https://other.example/", true, OpenLink},
        // A web page's script alone opens nothing, but the strip notices it.
        {NavigationRule::WebPage, "https://other.example/", false, NoticeBlocked},
        {NavigationRule::WebPage, "ftp://other.example/", false, Drop},
        {NavigationRule::WebPage, "ftp://other.example/", true, Drop},
        {NavigationRule::Main, "https://site.example/admin/orders", false, LoadInMain},
        {NavigationRule::Main, "https://other.example/", true, OpenLink},
        {NavigationRule::Main, "https://other.example/", false, Drop},
        {NavigationRule::Main, "http://localhost/", true, Drop},
        {NavigationRule::OwnPagesOnly, "https://other.example/", true, Drop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_new_window(c.rule, c.address, c.gesture, site), c.expected)
            << c.address << (c.gesture ? " clicked" : " by script");
}

} // namespace
} // namespace qb
