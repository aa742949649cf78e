/*
 * Checks the arithmetic that places the views in a window: dock and content sizes, the split
 * tree's panes and dividers, and the final plan of one rectangle per view. Sizes flow from the
 * window to the content area, through the split tree to the panes, and from there to the tab
 * views. The expected numbers rest on a 36 high tab bar, 6 wide dividers and a 34 high address
 * strip. Most tests use the fixture window of 1280 × 820, which leaves 784 below the tab bar.
 */
#include "geometry.h"
#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace qb;
using qb::test::H;
using qb::test::W;

namespace {

// An open dock takes its stored width, held between 320 and 560 and to at most W − 366, which is
// one 360 wide pane plus the 6 wide divider. The floor of 320 wins when the two limits conflict.
// The content gets what is left: 1280 − 380 − 6 = 894. A stored NaN falls back to 380.
TEST(GeometryTest, DockWidthAndContentSize) {
    struct Case {
        double window_w;
        bool open;
        double stored;
        double dock;
        double content_w;
    } cases[] = {
        {1280, false, 380, 0, 1280},
        {1280, true, 380, 380, 894},
        {1280, true, 1000, 560, 714},
        {1280, true, 10, 320, 954},
        {1280, true, std::nan(""), 380, 894},
        {600, true, 380, 320, 274}, // W − 366 = 234 is below the floor of 320
        {800, true, 560, 434, 360}, // the content keeps one minimum pane
        {100, true, 380, 320, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effective_dock_width(c.window_w, c.open, c.stored), c.dock)
            << c.window_w << " " << c.stored;
        EXPECT_EQ(content_size(c.window_w, 820, c.open, c.stored), (Size{c.content_w, 784})) << c.window_w;
    }
    // 20 − 36 is negative, so the height is raised to 1.
    EXPECT_EQ(content_size(1280, 20, false, 380).h, 1) << "never below one pixel";
}

// The total excludes the divider: 1280 − 6 = 1274. The ratio is applied first, then both minimums:
// 1274 × 0.95 would give 1210, but the second side needs 360, so the first gets 914. When the
// total is below the sum of the minimums, the ratio is ignored and the space is shared in
// proportion to them. A NaN ratio counts as one half.
TEST(GeometryTest, FirstSize) {
    struct Case {
        double total, ratio, min1, min2, expect;
    } cases[] = {
        {1274, 0.5, 360, 360, 637},
        {1274, 0.05, 360, 360, 360}, // the first keeps its minimum
        {1274, 0.95, 360, 360, 914}, // so does the second
        {594, 0.5, 360, 360, 297},   // shortage shared by the minimums
        {594, 0.5, 360, 726, 197},   // round(594 × 360 / 1086) = 196.9
        {2, 0.5, 360, 360, 1},
        {1, 0.5, 360, 360, 1},
        {1275, std::nan(""), 360, 360, 638}, // 637.5 rounds away from zero
        {1001, 0.5, 360, 360, 501},          // 500.5 likewise
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_size(c.total, c.ratio, c.min1, c.min2), c.expect) << c.total << " " << c.ratio;
}

TEST(GeometryTest, MinSizeOfNestedSplits) {
    TabsModel m = test::split_right(test::with_web_tabs(2), {"web-1"});
    ASSERT_TRUE(m.split_tab("web-2", 2, Side::Bottom, W, H));
    // Widths add up across the outer split, 360 + 6 + 360 = 726, and heights across the inner one,
    // 240 + 6 + 240 = 486.
    EXPECT_EQ(min_size(m.root), (Size{726, 486}));
}

TEST(GeometryTest, LayoutOfTwoPanesSideBySide) {
    TabsModel m = test::split_right(test::with_web_tabs(1), {"web-1"});
    const Layout layout = layout_tree(m.root, {0, 36, 1280, 784}, m.focused_pane);
    ASSERT_EQ(layout.panes.size(), 2u);
    EXPECT_EQ(layout.panes[0].rect, (Rect{0, 36, 637, 784}));
    EXPECT_EQ(layout.panes[1].rect, (Rect{643, 36, 637, 784}));
    EXPECT_TRUE(layout.panes[1].focused);
    ASSERT_EQ(layout.dividers.size(), 1u);
    EXPECT_EQ(layout.dividers[0].rect, (Rect{637, 36, 6, 784}));
    EXPECT_EQ(layout.dividers[0].area, (Rect{0, 36, 1280, 784}));
    // Panes and splits draw their ids from one counter: the panes are 1 and 2, so the first split
    // is 3.
    EXPECT_EQ(layout.dividers[0].id, 3u);
}

// The order follows the tree, not the age of the splits: the root 3 comes first, then 7 in its
// left half, then 5 in its right half, although 5 was made before 7. A divider's place in this
// list is its slot.
TEST(GeometryTest, DividerSlotsArePreOrder) {
    TabsModel m = test::split_right(test::with_web_tabs(3), {"web-1"});
    ASSERT_TRUE(m.split_tab("web-2", 2, Side::Bottom, W, H)); // split 5 inside split 3
    ASSERT_TRUE(m.split_tab("web-3", 1, Side::Bottom, W, H)); // split 7 inside split 3
    const Layout layout = layout_tree(m.root, {0, 36, 1280, 784}, m.focused_pane);
    std::vector<std::uint32_t> ids;
    for (const auto& d : layout.dividers)
        ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 7, 5}));
    EXPECT_EQ(layout.dividers[1].rect, (Rect{0, 36 + 389, 637, 6})) << "784 − 6 = 778 shared 389 / 389";
}

TEST(GeometryTest, TabViewRects) {
    TabsModel m = test::with_web_tabs(2);
    m.activate_tab("web-1");
    // The strip moves the top from 36 to 70 and takes 34 off the height: 784 − 34 = 750.
    EXPECT_EQ(tab_view_rect(m, "web-1", W, H), (Rect{0, 70, 1280, 750})) << "below its address strip";
    // A hidden view is parked left of the window at −(1280 + 200), still at full content size.
    EXPECT_EQ(tab_view_rect(m, "web-2", W, H), (Rect{-1480, 36, 1280, 784})) << "hidden at the content size";
    EXPECT_EQ(tab_view_rect(m, "main", W, H), (Rect{-1480, 36, 1280, 784}));
    m.activate_tab("main");
    EXPECT_EQ(tab_view_rect(m, "main", W, H), (Rect{0, 36, 1280, 784})) << "no strip above main";
    m.activate_tab("web-1");
    // The strip is higher than this pane, so the page keeps a height of 1 instead of going
    // negative.
    EXPECT_EQ(tab_view_rect(m, "web-1", W, 36 + 30), (Rect{0, 70, 1280, 1})) << "a 30 high pane";
}

// The offset uses the wider of window and view, plus 200: a 2000 wide view goes to −2200, since
// −1480 would leave part of it on screen. A height of 0 becomes 1, and an unknown size becomes the
// window width by 100.
TEST(GeometryTest, HiddenRectKeepsTheViewSize) {
    EXPECT_EQ(hidden_rect(1280, Size{300, 200}), (Rect{-1480, 36, 300, 200}));
    EXPECT_EQ(hidden_rect(1280, Size{2000, 0}), (Rect{-2200, 36, 2000, 1}));
    EXPECT_EQ(hidden_rect(1280, std::nullopt), (Rect{-1480, 36, 1280, 100}));
}

// Indexes a plan by view label. The map keeps two cases apart: a label with nullopt is an existing
// view to hide, while a missing label is a view that does not exist.
std::map<std::string, std::optional<Rect>> plan_map(const PositionInput& in) {
    std::map<std::string, std::optional<Rect>> out;
    for (auto& v : plan_positions(in).views)
        out[v.label] = v.rect;
    return out;
}

// Four pane slots need at most three dividers. "collector" is left out on purpose, so that a test
// can check that a view which does not exist is skipped.
const std::set<std::string> fixed_views = {"tabbar",    "pane-0",    "pane-1",    "pane-2",  "pane-3",
                                           "divider-0", "divider-1", "divider-2", "overlay", "dock-divider",
                                           "main",      "assistant", "whatsapp"};

TEST(PositionPlanTest, SinglePaneWithAWebTab) {
    TabsModel m = test::with_web_tabs(1);
    m.activate_tab("web-1");
    std::set<std::string> views = fixed_views;
    views.insert("web-1");
    // The input holds a pointer to the model, so the later changes to m show up in new plans made
    // from the same input.
    PositionInput in{{W, H}, &m, false,
                     false,  {}, [&](std::string_view l) { return views.count(std::string(l)) > 0; }};
    auto plan = plan_map(in);
    EXPECT_EQ(plan.at("tabbar"), (Rect{0, 0, 1280, 36}));
    EXPECT_EQ(plan.at("web-1"), (Rect{0, 70, 1280, 750}));
    EXPECT_EQ(plan.at("pane-0"), (Rect{0, 36, 1280, 34}));
    // An inactive main keeps a rectangle off screen, unlike the unused helper views below, which
    // get none.
    EXPECT_EQ(plan.at("main"), (Rect{-1480, 36, 1280, 784}));
    for (const char* hidden : {"pane-1", "pane-2", "pane-3", "divider-0", "divider-1", "divider-2", "overlay",
                               "dock-divider", "assistant", "whatsapp"})
        EXPECT_EQ(plan.at(hidden), std::nullopt) << hidden;
    EXPECT_EQ(plan.count("collector"), 0u) << "views that do not exist are skipped";
    EXPECT_FALSE(plan_positions(in).main_origin.has_value());

    // A page whose process ended: its notice in the strip takes the pane, the empty view leaves.
    m.set_trouble("web-1", PageTrouble::Crashed);
    plan = plan_map(in);
    EXPECT_EQ(plan.at("pane-0"), (Rect{0, 36, 1280, 784}));
    EXPECT_EQ(plan.at("web-1"), std::nullopt);
    // A stuck page stays where it is: it may answer again.
    m.set_trouble("web-1", PageTrouble::Stuck);
    EXPECT_EQ(plan_map(in).at("web-1"), (Rect{0, 70, 1280, 750}));
}

TEST(PositionPlanTest, StartPageDockOverlayAndWhatsApp) {
    TabsModel m;
    // A tab without an address shows the start page. Its label is not among the existing views
    // here, so the plan has only the pane's own view to place.
    m.new_web_tab(std::nullopt, false);
    ASSERT_TRUE(m.split_tab("web-1", 1, Side::Right, W, H));
    m.dock_open = true;
    PositionInput in{{W, H}, &m, true, true, {10, 20, 300, 0}, [&](std::string_view l) {
                         return fixed_views.count(std::string(l)) > 0;
                     }};
    auto plan = plan_map(in);
    // content 894 wide: panes 444 | 6 | 444
    EXPECT_EQ(plan.at("pane-0"), std::nullopt) << "main has no address strip";
    EXPECT_EQ(plan.at("pane-1"), (Rect{450, 36, 444, 784})) << "the start page fills its pane";
    EXPECT_EQ(plan.at("divider-0"), (Rect{444, 36, 6, 784}));
    EXPECT_EQ(plan.at("assistant"), (Rect{900, 36, 380, 784}));
    EXPECT_EQ(plan.at("dock-divider"), (Rect{894, 36, 6, 784}));
    EXPECT_EQ(plan.at("overlay"), (Rect{0, 36, 1280, 784}));
    // The wanted rectangle starts at main's origin (0, 36), so y is 36 + 20 = 56.
    EXPECT_EQ(plan.at("whatsapp"), (Rect{10, 56, 300, 1})) << "relative to main's pane, at least 1 high";
    EXPECT_EQ(plan_positions(in).main_origin, (std::pair<double, double>{0, 36}));
}

// A usable window leaves at least 2 pixels each way below the tab bar: 36 + 2 = 38. Without a size
// the fixed views start from 1280 × 820. Apart from the tab bar, the views checked here start off
// screen, at −(1000 + 200) for a 1000 wide window.
TEST(GeometryTest, UsableWindowSizeAndInitialRects) {
    EXPECT_EQ(usable_window_size(1, 500), std::nullopt);
    EXPECT_EQ(usable_window_size(500, 37), std::nullopt);
    EXPECT_EQ(usable_window_size(std::nan(""), 500), std::nullopt);
    EXPECT_EQ(usable_window_size(2, 38), (Size{2, 38}));
    EXPECT_EQ(initial_fixed_rect("tabbar", std::nullopt), (Rect{0, 0, 1280, 36}));
    EXPECT_EQ(initial_fixed_rect("overlay", std::nullopt), (Rect{-1480, 36, 1280, 784}));
    EXPECT_EQ(initial_fixed_rect("pane-2", Size{1000, 700}), (Rect{-1200, 36, 1000, 34}));
    EXPECT_EQ(initial_fixed_rect("divider-1", Size{1000, 700}), (Rect{-1200, 36, 6, 664}));
    EXPECT_EQ(initial_fixed_rect("dock-divider", std::nullopt), (Rect{-1480, 36, 6, 784}));
}

} // namespace
