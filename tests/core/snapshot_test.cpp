/*
 * Checks the JSON snapshot that describes the window, the dock, the panes, the tabs and a drag in
 * progress. build_snapshot works from a window size, a DragState and a TabsModel without changing
 * the model, and snapshot_text gives the same kind of document as text. The tests set up a model,
 * build a snapshot and read single members, or compare the dumped text where member order counts.
 * Tabs are read by position: main first, then the web tabs in bar order, then the collector.
 */
#include "model_fixtures.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qb;
using qb::test::H;
using qb::test::W;

namespace {

TEST(SnapshotTest, FreshStartDocumentWithMemberOrder) {
    const Json snapshot = build_snapshot(Size{W, H}, DragState{}, TabsModel{});
    // Comparing text and not values also fixes the order of the members. The pane starts under the
    // 36 high bar, which leaves 820 - 36 = 784 of height.
    EXPECT_EQ(
        snapshot.dump(),
        R"({"barHeight":36,"addrHeight":34,"window":[1280,820],"focus":1,"drag":null,)"
        R"("dock":{"open":false,"width":380,"rect":null},)"
        R"("panes":[{"slot":0,"pane":1,"tab":"main","rect":[0,36,1280,784],"focused":true}],"dividers":[],)"
        R"("tabs":[{"id":"main","kind":"main","title":"后台","url":null,"loading":false,"attention":false,)"
        R"("closable":false,"pane":null,"focused":true,"notice":null,"trouble":null,)"
        R"("canGoBack":false,"canGoForward":false,"prompt":null,"popup":null,"certificate":null,"permissions":[],"zoom":1,"find":null,"dialog":null}]})");
    EXPECT_EQ(build_snapshot(std::nullopt, DragState{}, TabsModel{})["window"], Json::parse("[1280,820]"))
        << "an unreadable window size falls back to the default";
}

TEST(SnapshotTest, TabsListedWithPaneNumbersOnlyWhenSplit) {
    // Gives the positions used below: 0 is main, 1 is web-1, 2 is web-2 and 3 is the collector,
    // which is listed because it asked for attention.
    TabsModel m = test::with_web_tabs(2);
    m.request_attention("collector");
    m.set_notice("web-2", std::string("不能打开本机地址"));
    m.set_title("web-1", "Site one");
    m.set_trouble("web-1", PageTrouble::Stuck);
    EXPECT_TRUE(m.set_history("web-2", true, false));
    EXPECT_FALSE(m.set_history("web-2", true, false)) << "no change, nothing to publish";
    Json tabs = build_snapshot(Size{W, H}, DragState{}, m)["tabs"];
    EXPECT_EQ(tabs[2]["canGoBack"], true);
    EXPECT_EQ(tabs[2]["canGoForward"], false);
    EXPECT_EQ(tabs[1]["canGoBack"], false);
    EXPECT_EQ(tabs[1]["trouble"], "stuck");
    EXPECT_EQ(tabs[2]["trouble"], nullptr);
    ASSERT_EQ(tabs.size(), 4u);
    EXPECT_EQ(tabs[1]["title"], "Site one");
    EXPECT_EQ(tabs[1]["url"], "https://site1.test/");
    // With a single pane no tab gets a pane number, not even the one on show.
    EXPECT_EQ(tabs[1]["pane"], nullptr);
    EXPECT_EQ(tabs[2]["notice"], "不能打开本机地址");
    EXPECT_EQ(tabs[3]["id"], "collector");
    EXPECT_EQ(tabs[3]["kind"], "collector");
    EXPECT_EQ(tabs[3]["attention"], true);
    EXPECT_EQ(tabs[3]["url"], nullptr);

    // The split puts web-2 into a new second pane and gives it the focus, so main loses it.
    ASSERT_TRUE(m.split_tab("web-2", 1, Side::Right, W, H));
    tabs = build_snapshot(Size{W, H}, DragState{}, m)["tabs"];
    EXPECT_EQ(tabs[0]["pane"], 1);
    EXPECT_EQ(tabs[0]["focused"], false);
    EXPECT_EQ(tabs[2]["pane"], 2);
    EXPECT_EQ(tabs[2]["focused"], true);

    m.close_tab("collector");
    tabs = build_snapshot(Size{W, H}, DragState{}, m)["tabs"];
    EXPECT_EQ(tabs.size(), 3u) << "collapsed tabs are not listed";
}

TEST(SnapshotTest, TabDragListsWhereTheTabCouldGo) {
    // Two panes, main and web-1, with web-2 hidden: the dragged tab can take either pane or open a
    // new one at any of its edges.
    TabsModel two = test::split_right(test::with_web_tabs(2), {"web-1"});
    Json drag = build_snapshot(Size{W, H}, DragState::of_tab("web-2"), two)["drag"];
    EXPECT_EQ(drag.dump(), R"({"kind":"tab","id":"web-2","title":"新标签页","drops":[)"
                           R"({"pane":1,"sides":["left","right","top","bottom"],"replace":true},)"
                           R"({"pane":2,"sides":["left","right","top","bottom"],"replace":true}]})");

    // Pane 1 is only 637 wide: a second column inside it would need 726.
    Json narrow = build_snapshot(Size{1000, H}, DragState::of_tab("web-2"), two)["drag"]["drops"];
    // Stacking still fits: the pane is 820 - 36 = 784 high, and two rows need 240 + 6 + 240 = 486.
    EXPECT_EQ(narrow[0]["sides"], Json::parse(R"(["top","bottom"])"));

    TabsModel four = test::split_right(test::with_web_tabs(4), {"web-1", "web-2"});
    // Now main, web-1, web-2 and web-3 fill the four panes, and web-4 is the only hidden tab.
    ASSERT_TRUE(four.split_tab("web-3", 1, Side::Bottom, W, H));
    const TabsModel before = four;
    drag = build_snapshot(Size{W, H}, DragState::of_tab("web-4"), four)["drag"];
    ASSERT_EQ(drag["drops"].size(), 4u);
    for (const Json& drop : drag["drops"]) {
        EXPECT_EQ(drop["sides"], Json::array()) << "no fifth pane";
        EXPECT_EQ(drop["replace"], true);
    }
    // A shown tab may leave its own pane for the edge of another: the count stays at four.
    drag = build_snapshot(Size{W, H}, DragState::of_tab("web-3"), four)["drag"];
    const std::uint32_t own = four.pane_of_tab("web-3").value();
    for (const Json& drop : drag["drops"]) {
        // Only its own pane offers no edges: web-3 would have to leave web-4 behind there, which
        // makes a fifth pane. At other panes its old pane closes as the new one opens.
        EXPECT_EQ(drop["sides"].empty(), drop["pane"] == own) << drop.dump();
        // A tab cannot replace itself, so its own pane offers no replacement either.
        EXPECT_EQ(drop["replace"], drop["pane"] != own);
    }
    EXPECT_EQ(four, before) << "the drops are tried on copies";

    drag = build_snapshot(Size{W, H}, DragState::of_tab("web-77"), two)["drag"];
    EXPECT_EQ(drag["title"], "");
    EXPECT_EQ(drag["drops"][0]["replace"], false) << "a tab that does not exist replaces nothing";
}

TEST(SnapshotTest, ResizeDockAndNonFiniteNumbers) {
    TabsModel m;
    // A resize drag carries only the id of the split being moved, with no title and no drops.
    EXPECT_EQ(build_snapshot(Size{W, H}, DragState::of_resize(3), m)["drag"].dump(),
              R"({"kind":"resize","id":3})");
    EXPECT_EQ(build_snapshot(Size{W, H}, DragState::of_dock(), m)["drag"].dump(),
              R"({"kind":"dock","id":0})");

    m.dock_open = true;
    // Set directly, past set_dock_width, to show that the snapshot limits the width itself: 1000
    // becomes 560, and the dock starts at 1280 - 560 = 720.
    m.dock_width = 1000;
    EXPECT_EQ(build_snapshot(Size{W, H}, DragState{}, m)["dock"].dump(),
              R"({"open":true,"width":560,"rect":[720,36,560,784]})");
    m.dock_open = false;
    m.dock_width = std::nan("");
    // JSON has no way to write NaN, so the member becomes null and the text stays valid.
    EXPECT_EQ(build_snapshot(Size{W, H}, DragState{}, m)["dock"]["width"], nullptr);
}

TEST(SnapshotTest, TextAlwaysParsesWhateverThePagesReported) {
    TabsModel m = test::with_web_tabs(1);
    // Quotes, a backslash, control characters and two bytes that are not valid UTF-8, all in one
    // title. Each bad byte comes back as one U+FFFD, while the Chinese text after them is kept.
    m.set_title("web-1", "a \"quoted\" \\ title\n\x01 with \xFF\xC0 bad bytes and 中文");
    m.set_url("web-1", "https://x.test/?q=\"</script>");
    m.root.ratio = 0.5;
    const std::string text = snapshot_text(Size{1366.0 / 1.5, 700.25}, DragState::of_tab("web-1"), m);
    const Json parsed = Json::parse(text);
    EXPECT_EQ(parsed["tabs"][1]["title"], "a \"quoted\" \\ title\n\x01 with \uFFFD\uFFFD bad bytes and 中文");
    EXPECT_EQ(parsed["tabs"][1]["url"], "https://x.test/?q=\"</script>");
    // 1366 / 1.5 has no exact decimal form, so the number must be written with enough digits to
    // give the same double again.
    EXPECT_EQ(parsed["window"][0].get<double>(), 1366.0 / 1.5) << "fractional sizes read back exactly";
    EXPECT_EQ(parsed["window"][1], 700.25);
}

} // namespace
