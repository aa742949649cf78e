/*
 * Drives a model of tabs and split panes through its operations and compares the layout, focus,
 * bar order and tab details that result. leaves() lists pane id and tab id in layout order, so one
 * comparison shows both what each pane holds and where it sits. Panes and splits take their ids
 * from one counter, so expected ids such as 2, 4 and 6 depend on the exact calls before them, and
 * one more split early in a test shifts the later ones. Several tests copy the model first to show
 * that a refused call changes nothing.
 */
#include "model_fixtures.h"
#include "tabs_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qb;
using qb::test::H;
using qb::test::W;
using Leaves = std::vector<std::pair<std::uint32_t, std::string>>;

namespace {

TEST(TabKindTest, FollowsFromTheIdAlone) {
    // A web id is "web-" in lower case and one to nine ASCII digits: nine digits pass and ten do
    // not. The digit from another script is refused like any letter.
    struct Case {
        const char* id;
        std::optional<TabKind> kind;
    } cases[] = {
        {"main", TabKind::Main},
        {"prospector", TabKind::Prospector},
        {"collector", TabKind::Collector},
        {"web-0", TabKind::Web},
        {"web-123456789", TabKind::Web},
        {"web-1234567890", std::nullopt},
        {"web-", std::nullopt},
        {"web-1a", std::nullopt},
        {"Web-1", std::nullopt},
        {"WEB-1", std::nullopt},
        {"web-١", std::nullopt},
        {"Main", std::nullopt},
        {"", std::nullopt},
        {"web", std::nullopt},
        {"web--1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tab_kind(c.id), c.kind) << c.id;
}

TEST(TabsModelTest, FreshModelAndIdAllocation) {
    TabsModel m = test::with_web_tabs(2);
    EXPECT_EQ(m.leaves(), (Leaves{{1, "main"}}));
    EXPECT_EQ(m.focused_pane, 1u);
    EXPECT_EQ(m.order, (std::vector<std::string>{"web-1", "web-2"}));

    // A fresh model has pane 1 only. The split takes 2 for the new pane and 3 for the node that
    // now holds both, and the focus moves to the new pane.
    ASSERT_TRUE(m.split_tab("web-1", 1, Side::Right, W, H));
    EXPECT_EQ(m.root.id, 3u) << "the first split creates pane 2 and split 3";
    EXPECT_EQ(m.leaves(), (Leaves{{1, "main"}, {2, "web-1"}}));
    EXPECT_EQ(m.focused_pane, 2u);

    ASSERT_TRUE(m.split_tab("web-2", 1, Side::Top, W, H));
    // Side::Top puts the new pane 4 ahead of pane 1 in the list, and both now sit under a new
    // split 5, the first child of the root.
    EXPECT_EQ(m.leaves(), (Leaves{{4, "web-2"}, {1, "main"}, {2, "web-1"}}));
    EXPECT_EQ(m.root.first().id, 5u);
    EXPECT_EQ(m.next_id, 6u);
}

TEST(TabsModelTest, SplitRefusesAFifthPaneAndTooSmallWindows) {
    TabsModel four = test::split_right(test::with_web_tabs(4), {"web-1", "web-2"});
    ASSERT_TRUE(four.split_tab("web-3", 1, Side::Bottom, W, H));
    ASSERT_EQ(four.leaf_count(), 4u);
    const TabsModel before = four;
    // A window of 4000 by 4000 has plenty of room, so only the count of panes can be the reason
    // for the refusal.
    EXPECT_FALSE(four.split_tab("web-4", 1, Side::Left, 4000, 4000));
    EXPECT_EQ(four, before);

    TabsModel small = test::with_web_tabs(1);
    const TabsModel small_before = small;
    // Two panes side by side need 360 + 6 + 360 = 726 of content width.
    EXPECT_FALSE(small.split_tab("web-1", 1, Side::Right, 725, H));
    EXPECT_EQ(small, small_before);
    EXPECT_TRUE(small.split_tab("web-1", 1, Side::Right, 726, H));
    // Stacked panes need 240 + 6 + 240 = 486 of content height (window minus the bar).
    TabsModel tall = test::with_web_tabs(1);
    EXPECT_FALSE(tall.split_tab("web-1", 1, Side::Bottom, W, 521));
    // The bar takes 36, so 522 leaves exactly 486, while 521 leaves 485 and is refused.
    EXPECT_TRUE(tall.split_tab("web-1", 1, Side::Bottom, W, 522));
}

TEST(TabsModelTest, SplitFitTestCountsTheOpenDock) {
    TabsModel m = test::with_web_tabs(1);
    m.dock_open = true; // 380 + 6 of 1100 leaves 714 < 726
    EXPECT_FALSE(m.split_tab("web-1", 1, Side::Right, 1100, H));
    m.dock_open = false;
    // With the dock closed the same window has 1100 of width, well over the 726 needed.
    EXPECT_TRUE(m.split_tab("web-1", 1, Side::Right, 1100, H));
}

TEST(TabsModelTest, SplittingBesideItsOwnPaneLeavesAReplacementBehind) {
    TabsModel m = test::with_web_tabs(3);
    m.activate_tab("web-2");
    // web-2 is the tab of pane 1 itself. It moves to the new pane 2, and pane 1 needs another tab
    // since a pane is not left empty.
    ASSERT_TRUE(m.split_tab("web-2", 1, Side::Right, W, H));
    // The next hidden tab in bar order after web-2 is web-3.
    EXPECT_EQ(m.leaves(), (Leaves{{1, "web-3"}, {2, "web-2"}}));

    TabsModel all_shown = test::with_web_tabs(1);
    ASSERT_TRUE(all_shown.split_tab("web-1", 1, Side::Right, W, H));
    const TabsModel before = all_shown;
    // Pane 2 already shows web-1, so the split would need a hidden tab to stay behind, and there
    // is none.
    EXPECT_FALSE(all_shown.split_tab("web-1", 2, Side::Bottom, W, H)) << "main and web-1 are both shown";
    EXPECT_EQ(all_shown, before);
}

TEST(TabsModelTest, DraggingAShownTabToAnotherPaneEdgeMovesItsPane) {
    TabsModel m = test::split_right(test::with_web_tabs(2), {"web-1", "web-2"});
    ASSERT_EQ(m.leaves(), (Leaves{{1, "main"}, {2, "web-1"}, {4, "web-2"}}));
    // web-2 is already on show, so its old pane 4 closes and a new pane opens below main. The new
    // pane gets id 6, as 4 is not used again and 5 went to a split.
    ASSERT_TRUE(m.split_tab("web-2", 1, Side::Bottom, W, H));
    EXPECT_EQ(m.leaves(), (Leaves{{1, "main"}, {6, "web-2"}, {2, "web-1"}}));
    EXPECT_EQ(m.focused_pane, 6u);
}

TEST(TabsModelTest, MoveToPaneSwapsShownTabs) {
    TabsModel m = test::split_right(test::with_web_tabs(2), {"web-1"});
    // Both tabs are on show, so they change places and neither is hidden. The focus follows the
    // moved tab to pane 1.
    ASSERT_TRUE(m.move_tab_to_pane("web-1", 1));
    EXPECT_EQ(m.leaves(), (Leaves{{1, "web-1"}, {2, "main"}}));
    EXPECT_EQ(m.focused_pane, 1u);
    ASSERT_TRUE(m.move_tab_to_pane("web-2", 2)) << "a hidden tab simply takes the pane";
    EXPECT_EQ(m.leaves(), (Leaves{{1, "web-1"}, {2, "web-2"}}));
    EXPECT_FALSE(m.move_tab_to_pane("web-9", 2));
    // An unknown pane is refused in the same way as the unknown tab above.
    EXPECT_FALSE(m.move_tab_to_pane("web-1", 77));
}

TEST(TabsModelTest, RemovePaneHandsFocusToTheNeighbour) {
    TabsModel m = test::split_right(test::with_web_tabs(2), {"web-1"});
    ASSERT_TRUE(m.split_tab("web-2", 2, Side::Bottom, W, H)); // panes 1 | (2 / 4)
    // The record names the pane about to go, so it has to be dropped with it; otherwise a later
    // restore would look for pane 1.
    m.prospector_return = ProspectorReturn{1, "web-9"};
    m.focused_pane = 1;
    ASSERT_TRUE(m.remove_pane(1));
    EXPECT_EQ(m.leaves(), (Leaves{{2, "web-1"}, {4, "web-2"}}));
    EXPECT_EQ(m.focused_pane, 2u) << "the first leaf of the sibling subtree takes over";
    EXPECT_FALSE(m.prospector_return.has_value());

    EXPECT_FALSE(m.remove_pane(99));
    // This leaves pane 2 as the only one, which sets up the refusal below.
    ASSERT_TRUE(m.remove_pane(4));
    EXPECT_FALSE(m.remove_pane(2)) << "the last pane stays";
    EXPECT_TRUE(m.in_bar("web-2")) << "a merged pane's tab stays in the bar";
}

TEST(TabsModelTest, UnsplitKeepsTheFocusedPane) {
    TabsModel m = test::split_right(test::with_web_tabs(2), {"web-1", "web-2"});
    // Focus a pane that is not the first, so that keeping the first pane by mistake would show.
    // The remaining pane keeps its id 2.
    m.focus_pane(2);
    ASSERT_TRUE(m.unsplit());
    EXPECT_EQ(m.leaves(), (Leaves{{2, "web-1"}}));
    // With one pane left there is nothing to join, so the call reports no change.
    EXPECT_FALSE(m.unsplit());
}

TEST(TabsModelTest, RatiosAndDockWidthsAreClamped) {
    TabsModel m = test::split_right(test::with_web_tabs(1), {"web-1"});
    const double inf = std::numeric_limits<double>::infinity();
    // Finite ratios are held between 0.05 and 0.95. NaN and infinity give the middle value 0.5, so
    // infinity does not end up at the upper bound.
    for (auto [in, out] : std::initializer_list<std::pair<double, double>>{
             {2, 0.95}, {-1, 0.05}, {0.3, 0.3}, {std::nan(""), 0.5}, {inf, 0.5}}) {
        // 3 is the id of the first split, the root here.
        ASSERT_TRUE(m.set_ratio(3, in));
        EXPECT_EQ(m.root.ratio, out) << in;
    }
    EXPECT_FALSE(m.set_ratio(1, 0.5)) << "pane 1 is a leaf, not a split";
    // The same rule for the dock: 320 to 560 for finite widths, and the default 380 for anything
    // else. Fractions such as 400.5 are kept.
    for (auto [in, out] : std::initializer_list<std::pair<double, double>>{
             {100, 320}, {1000, 560}, {400.5, 400.5}, {std::nan(""), 380}, {-inf, 380}}) {
        EXPECT_EQ(m.set_dock_width(in).second, out) << in;
        EXPECT_EQ(m.dock_width, out);
    }
}

TEST(TabsModelTest, PickReplacementLooksForwardThenBackThenMain) {
    TabsModel m = test::with_web_tabs(3);
    // web-2 is shown, and web-1, web-3 and main are hidden. Looking back from web-3 therefore
    // skips web-2 and finds web-1.
    m.activate_tab("web-2");
    EXPECT_EQ(m.pick_replacement("web-2"), "web-3");
    EXPECT_EQ(m.pick_replacement("web-3"), "web-1") << "nothing hidden after web-3: look back";

    TabsModel both = test::with_web_tabs(2);
    both.activate_tab("web-1");
    ASSERT_TRUE(both.split_tab("web-2", 1, Side::Right, W, H));
    // Main is tried last, after the web tabs in both directions.
    EXPECT_EQ(both.pick_replacement("web-2"), "main") << "web-1 and web-2 are shown, main is hidden";
    // Now main has a pane too, so all three tabs are on show.
    ASSERT_TRUE(both.split_tab("main", 1, Side::Bottom, W, H));
    EXPECT_EQ(both.pick_replacement("web-2"), std::nullopt) << "every tab is shown";
}

TEST(TabsModelTest, ClosingTheTabOfASinglePane) {
    struct Case {
        const char* name;
        const char* close;
        const char* expect;
    } cases[] = {
        {"next hidden tab", "web-2", "web-3"},
        {"previous when none follows", "web-3", "web-2"},
    };
    // Each row shows the tab in pane 1 and closes it. The pane stays and takes the replacement,
    // and the closed tab's entry is gone.
    for (const auto& c : cases) {
        TabsModel m = test::with_web_tabs(3);
        m.activate_tab(c.close);
        ASSERT_TRUE(m.close_tab(c.close)) << c.name;
        EXPECT_EQ(m.leaves(), (Leaves{{1, c.expect}})) << c.name;
        EXPECT_EQ(m.info(c.close), nullptr) << c.name;
    }
    TabsModel only = test::with_web_tabs(1);
    only.activate_tab("web-1");
    ASSERT_TRUE(only.close_tab("web-1"));
    // With no other web tab left, the pane falls back to main.
    EXPECT_EQ(only.leaves(), (Leaves{{1, "main"}}));
    EXPECT_TRUE(only.order.empty());

    // Main cannot be closed, and an id without a tab is refused as well.
    EXPECT_FALSE(only.close_tab("main"));
    EXPECT_FALSE(only.close_tab("web-7"));
}

TEST(TabsModelTest, ClosingATabInOneOfSeveralPanesRemovesThePane) {
    TabsModel m = test::split_right(test::with_web_tabs(3), {"web-1", "web-2"});
    // web-3 is hidden and could have filled pane 2, but with several panes open the pane goes and
    // its neighbours take the room.
    ASSERT_TRUE(m.close_tab("web-1"));
    EXPECT_EQ(m.leaves(), (Leaves{{1, "main"}, {4, "web-2"}}));
}

TEST(TabsModelTest, ClosingAfterTheProspectorHandOverRestoresThePreviousTab) {
    TabsModel m = test::split_right(test::with_web_tabs(2), {"web-1"});
    // Which pane the prospector takes depends on the focus, so it is set first.
    m.focus_pane(1);
    m.focus_prospector(); // goes to pane 2, not the focused one, remembering web-1
    ASSERT_EQ(m.leaves(), (Leaves{{1, "main"}, {2, "prospector"}}));
    ASSERT_EQ(m.prospector_return, (ProspectorReturn{2, "web-1"}));
    // Compare the test above: here the record names this pane, so web-1 comes back into it and the
    // pane is not removed.
    ASSERT_TRUE(m.close_tab("prospector"));
    EXPECT_EQ(m.leaves(), (Leaves{{1, "main"}, {2, "web-1"}})) << "the pane stays with its old tab";
    // A closed system tab is remembered as hidden, while a closed web tab loses its entry.
    EXPECT_EQ(m.collapsed, (std::vector<std::string>{"prospector"}));
}

TEST(TabsModelTest, RestoreAfterProspector) {
    TabsModel back = test::split_right(test::with_web_tabs(1), {"web-1"});
    back.focus_prospector();
    // Restoring puts web-1 back into the pane the prospector took, and main is left alone.
    back.restore_after_prospector();
    EXPECT_EQ(back.leaves(), (Leaves{{1, "main"}, {2, "web-1"}}));

    TabsModel single; // one pane showing main: the prospector takes it and gives it back
    single.focus_prospector();
    ASSERT_EQ(single.leaves(), (Leaves{{1, "prospector"}}));
    single.restore_after_prospector();
    EXPECT_EQ(single.leaves(), (Leaves{{1, "main"}}));

    TabsModel merged = test::split_right(test::with_web_tabs(1), {"web-1"});
    merged.focus_prospector();
    merged.activate_tab("main"); // the user moves on: the hand-over record is dropped
    merged.restore_after_prospector();
    // Without the record there is nothing to go back to, so the prospector keeps its pane.
    EXPECT_TRUE(merged.is_shown("prospector"));

    TabsModel main_shown = test::split_right(test::with_web_tabs(1), {"web-1"});
    main_shown.focus_prospector();
    main_shown.close_tab("web-1"); // the remembered tab is gone; main is still shown
    // Set by hand so that the record names a tab that no longer exists. The prospector's pane then
    // has nothing to show again, and since main has its own pane, pane 2 closes.
    main_shown.prospector_return = ProspectorReturn{2, "web-1"};
    main_shown.restore_after_prospector();
    EXPECT_EQ(main_shown.leaves(), (Leaves{{1, "main"}}));
}

TEST(TabsModelTest, SystemTabsCollapseAndComeBackOnlyWhenAsked) {
    TabsModel m;
    // The first reveal puts the tab in the bar; what happens on the second one depends on whether
    // the user closed it in between.
    m.reveal_system_tab("collector", false);
    ASSERT_TRUE(m.in_bar("collector"));
    ASSERT_TRUE(m.close_tab("collector"));
    EXPECT_FALSE(m.in_bar("collector"));
    EXPECT_EQ(m.collapsed, (std::vector<std::string>{"collector"}));

    m.reveal_system_tab("collector", false);
    EXPECT_FALSE(m.in_bar("collector")) << "the user hid it, it stays hidden";

    // A request for attention overrides the user's hiding: the tab leaves the collapsed list,
    // returns to the bar and waits in pending_reveal. It is not shown yet.
    m.request_attention("collector");
    EXPECT_TRUE(m.in_bar("collector"));
    EXPECT_TRUE(m.collapsed.empty());
    EXPECT_EQ(m.attention, (std::vector<std::string>{"collector"}));
    EXPECT_EQ(m.pending_reveal, "collector");

    // When the window gains focus the waiting tab is brought into the pane, which also settles its
    // request for attention.
    EXPECT_TRUE(m.window_focus_gained());
    EXPECT_EQ(m.leaves(), (Leaves{{1, "collector"}}));
    EXPECT_TRUE(m.attention.empty());
    EXPECT_FALSE(m.window_focus_gained()) << "the reveal is taken once";

    m.request_attention("web-1");
    EXPECT_TRUE(m.attention.empty()) << "only system tabs ask for attention";
}

TEST(TabsModelTest, ActivationAndBarOrder) {
    TabsModel m = test::with_web_tabs(3);
    const TabsModel before = m;
    m.activate_tab("web-9");
    EXPECT_EQ(m, before) << "a web id without an entry is no tab";

    m.activate_tab("web-2");
    EXPECT_EQ(m.leaves(), (Leaves{{1, "web-2"}}));
    // From web-1, web-2, web-3, the first move gives 3, 1, 2 and the second 3, 2, 1, as position
    // 99 counts as the end. Main has no place in this order, so the third move does nothing.
    m.move_in_bar("web-3", 0);
    m.move_in_bar("web-1", 99);
    m.move_in_bar("main", 0);
    EXPECT_EQ(m.order, (std::vector<std::string>{"web-3", "web-2", "web-1"}));
    EXPECT_FALSE(m.focus_pane(1)) << "already focused";
    // No pane has id 8, so the focus stays where it is.
    EXPECT_FALSE(m.focus_pane(8));
}

TEST(TabsModelTest, TabInfoUpdatesReportChanges) {
    TabsModel m = test::with_web_tabs(1);
    // The setters return true only when the stored value changes, so the same notice given twice
    // reports once.
    EXPECT_TRUE(m.set_notice("web-1", std::string("工作台不打开领英")));
    EXPECT_FALSE(m.set_notice("web-1", std::string("工作台不打开领英")));
    EXPECT_TRUE(m.set_loading("web-1", true));
    EXPECT_FALSE(m.info("web-1")->notice.has_value()) << "a new load clears the notice";
    EXPECT_FALSE(m.set_loading("web-1", true));
    EXPECT_FALSE(m.set_title("main", "x")) << "only web tabs have entries";

    // 310 characters of three bytes each, 930 bytes in all; the model keeps the first 300
    // characters, 900 bytes.
    std::string long_title;
    for (int i = 0; i < 310; ++i)
        long_title += "标";
    EXPECT_TRUE(m.set_title("web-1", long_title));
    EXPECT_EQ(m.info("web-1")->title.size(), 300u * 3) << "300 characters, not bytes";
    // The comparison uses the shortened title. Comparing the full text would report a change each
    // time a page repeats a long title.
    EXPECT_FALSE(m.set_title("web-1", long_title)) << "equal after the cut";
    EXPECT_EQ(m.display_title("web-1"), m.info("web-1")->title);
    // System tabs have fixed names, and a web tab without an entry, like web-2 here, gets the
    // title of a new tab.
    EXPECT_EQ(m.display_title("collector"), "采集");
    EXPECT_EQ(m.display_title("web-2"), "新标签页");
}

TEST(Utf8PrefixTest, NeverSplitsACharacterOrOverreads) {
    // Two characters are four bytes here, one for the letter and three for the Chinese character.
    EXPECT_EQ(utf8_prefix("a标b", 2), "a标");
    // The first byte announces three but only two are there, so the function must not read a
    // third. A limit larger than the text returns it whole.
    EXPECT_EQ(utf8_prefix("\xE6\xA0", 5), "\xE6\xA0") << "a truncated sequence counts byte by byte";
    // Bytes that cannot start a character count as one each, so the limit of 2 ends before the z.
    EXPECT_EQ(utf8_prefix("\xFF\xFEz", 2), "\xFF\xFE");
    // A four-byte character is kept whole, even when it is the only one allowed.
    EXPECT_EQ(utf8_prefix("😀😀", 1), "😀");
}

} // namespace
