// Dragging, dropping and resizing, and the tab context menu, from the page's side.

#include "host_fixture.h"
#include "tabs/menu.h"
#include "tabs/tabs.h"

using namespace qb;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

// Plays the page's side of dragging: commands go to a started workbench on the in-memory shell,
// and the tests read back the answer, the snapshot, the shell's views and events, and the saved
// config. A drag is state held by the host. tabs_drag_start opens it, pointer, ratio and width
// commands may follow, and a drop, a cancel or the window losing focus ends it. Bar drops and menu
// choices need no open drag. Steps within a test build on each other, so their order matters, and
// the menu item test works on a bare TabsModel without a workbench.
class HostDragTest : public ::testing::Test {
  protected:
    // Built before the test body and destroyed after it, so the config and log folders outlive the
    // Workbench that a test creates as a local.
    TempHome home;

    // Two web tabs with pages; web-2 is shown in the only pane.
    static void two_tabs(Workbench& wb) {
        // tabs_new answers with the new tab's id, which goes straight into the navigation. The ids
        // come out as web-1 and web-2, and tests rely on those names.
        for (const char* url : {"https://a.example/", "https://b.example/"})
            wb.ok("tabs_navigate", {{"id", wb.ok("tabs_new")}, {"url", url}});
    }
    // Shown tabs in snapshot order: the left or upper pane comes before the one split off to its
    // right or below.
    static std::vector<std::string> pane_tabs(Workbench& wb) {
        std::vector<std::string> tabs;
        // Kept in a named variable because a range-for over wb.snapshot()["panes"] would hold a
        // reference into a temporary that is already destroyed.
        const Json snapshot = wb.snapshot();
        for (const Json& pane : snapshot["panes"])
            tabs.push_back(pane["tab"]);
        return tabs;
    }
};

TEST_F(HostDragTest, DragStartChecksWhatIsDragged) {
    Workbench wb;
    two_tabs(wb);
    wb.ok("tabs_drop", {{"pane", 1}, {"zone", "right"}}); // no drag: nothing
    wb.ok("tabs_drag_start", {{"id", "web-1"}, {"kind", "tab"}});
    wb.ok("tabs_drop", {{"pane", wb.snapshot()["panes"][0]["pane"]}, {"zone", "right"}});
    // The table below spells this divider as "3", so a different id must stop the test here.
    ASSERT_EQ(wb.snapshot()["dividers"][0]["id"], 3);

    struct Case {
        const char* id;
        const char* kind;
        // The expected refusal text. 4294967299 is 2^32 + 3, which would pass for divider 3 if cut
        // to 32 bits; "9" is a proper number but names no divider. The collector is refused as a
        // tab because it has not been revealed in the bar.
        const char* error; // null: accepted
    } cases[] = {
        {"3", "resize", nullptr},
        {"+3", "resize", nullptr},
        {"-3", "resize", "分隔条不对"},
        {"3x", "resize", "分隔条不对"},
        {"4294967299", "resize", "分隔条不对"},
        {"", "resize", "分隔条不对"},
        {"9", "resize", "分隔条不对"},
        {"main", "tab", nullptr},
        {"collector", "tab", "拖的东西不对"},
        {"web-7", "tab", "拖的东西不对"},
        {"", "dock", "拖的东西不对"},
        {"web-1", "lasso", "拖的东西不对"},
    };
    for (const auto& c : cases) {
        // An accepted case before this one left the overlay raised; clearing the flag makes the
        // check below speak for this call alone.
        wb.shell.views["overlay"].raised = false;
        // Uses call, not ok, because ok would record a test failure for each refusal the table
        // expects.
        auto reply = wb.call("tabs_drag_start", {{"id", c.id}, {"kind", c.kind}});
        if (c.error) {
            EXPECT_EQ(reply.payload, c.error) << c.id << " " << c.kind;
        } else {
            EXPECT_TRUE(reply.ok) << c.id << " " << c.kind << ": " << reply.payload;
            EXPECT_TRUE(wb.view("overlay").raised);
            // The overlay starts below the 36 units of the tab bar: 36 + 784 = 820, the window
            // height.
            EXPECT_EQ(wb.view("overlay").bounds, (Rect{0, 36, 1280, 784}))
                << "the overlay covers the content";
        }
    }
    // The same empty id and "dock" were refused in the table while the dock was closed. With it
    // open the drag is accepted, and the empty id reads back as 0.
    wb.app.tabs.model.with([](TabsModel& m) { m.dock_open = true; });
    wb.ok("tabs_drag_start", {{"id", ""}, {"kind", "dock"}});
    EXPECT_EQ(wb.snapshot()["drag"], Json::parse(R"({"kind":"dock","id":0})"));
}

TEST_F(HostDragTest, PointerReachesOnlyTheOverlayDuringADrag) {
    Workbench wb;
    // Drops whatever the start-up sent, so that the checks count relayed pointer events from here
    // on.
    wb.shell.events.clear();
    wb.ok("tabs_drag_pointer", {{"phase", "move"}, {"x", 10}, {"y", 20}});
    EXPECT_TRUE(wb.shell.events_named("tabs-pointer").empty()) << "no drag, no relay";

    wb.ok("tabs_drag_start", {{"id", "main"}, {"kind", "tab"}});
    // The half unit in x must reach the overlay unrounded.
    wb.ok("tabs_drag_pointer", {{"phase", "move"}, {"x", 10.5}, {"y", 400}});
    auto relayed = wb.shell.events_named("tabs-pointer");
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].label, "overlay");
    EXPECT_EQ(Json::parse(relayed[0].payload), Json::parse(R"({"x":10.5,"y":400,"phase":"move"})"));

    wb.ok("tabs_drag_cancel");
    EXPECT_EQ(wb.snapshot()["drag"], nullptr);
    // At x = -1480 a view 1280 wide ends at -200, wholly left of the window.
    EXPECT_EQ(wb.view("overlay").bounds.x, -1480) << "the overlay goes away with the drag";
}

TEST_F(HostDragTest, DropsSplitSwapOrDoNothing) {
    Workbench wb;
    two_tabs(wb);
    // Read once and used to the end: the first pane keeps its id through the split and the swap.
    const std::uint32_t pane = wb.snapshot()["panes"][0]["pane"];

    wb.ok("tabs_drag_start", {{"id", "web-1"}, {"kind", "tab"}});
    // The command itself succeeds; false is its answer that the layout did not change.
    EXPECT_EQ(wb.ok("tabs_drop", {{"pane", pane}, {"zone", "middle"}}), false);
    EXPECT_EQ(wb.snapshot()["drag"], nullptr) << "an unknown zone still ends the drag";

    wb.ok("tabs_drag_start", {{"id", "web-1"}, {"kind", "tab"}});
    EXPECT_EQ(wb.ok("tabs_drop", {{"pane", pane}, {"zone", "right"}}), true);
    // web-1 was hidden, so dropping it at the right edge makes a second pane after web-2's.
    EXPECT_EQ(pane_tabs(wb), (std::vector<std::string>{"web-2", "web-1"}));
    EXPECT_EQ(home.read_config()["tabs"]["root"]["dir"], "row") << "a successful drop is saved";

    wb.ok("tabs_drag_start", {{"id", "web-1"}, {"kind", "tab"}});
    EXPECT_EQ(wb.ok("tabs_drop", {{"pane", pane}, {"zone", "center"}}), true);
    EXPECT_EQ(pane_tabs(wb), (std::vector<std::string>{"web-1", "web-2"}))
        << "dropped in the middle: the panes swap";

    // Divider 3 is the split made by the drop to the right above, so this resize really starts and
    // the drop is refused for its kind.
    wb.ok("tabs_drag_start", {{"id", "3"}, {"kind", "resize"}});
    EXPECT_EQ(wb.ok("tabs_drop", {{"pane", pane}, {"zone", "left"}}), false) << "a resize is no tab drag";
}

// The fifth tab, web-5, is the one shown at first. After the three drops web-4 is the one tab left
// without a pane, so showing it beside another would need a fifth pane.
TEST_F(HostDragTest, FourPanesRefuseAFifth) {
    Workbench wb;
    for (int i = 0; i < 5; ++i)
        wb.ok("tabs_navigate",
              {{"id", wb.ok("tabs_new")}, {"url", "https://s" + std::to_string(i) + ".example/"}});
    // A column of three beside a column of one.
    for (auto [tab, zone] : std::initializer_list<std::pair<const char*, const char*>>{
             {"web-1", "right"}, {"web-2", "bottom"}, {"web-3", "bottom"}}) {
        // web-5 stays in the first pane, since drops to the right or bottom add panes after it.
        // The layout grows from 5 | 1 to 5 over 2 | 1, then 5 over 3 over 2 | 1.
        const Json first_pane = wb.snapshot()["panes"][0]["pane"];
        wb.ok("tabs_drag_start", {{"id", tab}, {"kind", "tab"}});
        // A drop that failed here would leave fewer than four panes, and the refusal below would
        // prove nothing.
        ASSERT_EQ(wb.ok("tabs_drop", {{"pane", first_pane}, {"zone", zone}}), true) << tab;
    }
    ASSERT_EQ(wb.snapshot()["panes"].size(), 4u);
    wb.ok("tabs_drag_start", {{"id", "web-4"}, {"kind", "tab"}});
    EXPECT_EQ(wb.ok("tabs_drop", {{"pane", wb.snapshot()["focus"]}, {"zone", "right"}}), false);
    EXPECT_EQ(wb.snapshot()["panes"].size(), 4u);
}

TEST_F(HostDragTest, DropInTheBarMergesAndReorders) {
    Workbench wb;
    two_tabs(wb);
    wb.ok("tabs_drop_bar", {{"id", "web-2"}, {"index", 0}});
    // The order lists the web tabs without "main", so index 0 is the first place among those.
    EXPECT_EQ(wb.app.tabs.model.get().order, (std::vector<std::string>{"web-2", "web-1"}));
    EXPECT_EQ(wb.snapshot()["panes"].size(), 1u) << "the only pane stays";
    // Places a page may send: past the end, beyond any index, below zero.
    for (auto [index, order] : std::initializer_list<std::pair<double, std::vector<std::string>>>{
             {1e300, {"web-1", "web-2"}}, {1.8446744073709552e19, {"web-1", "web-2"}}, {-1e300, {"web-2", "web-1"}}}) {
        // Each round starts from the order the last one left. 1.8446744073709552e19 is 2^64, one
        // past the largest unsigned 64-bit value. Converting such doubles straight to an integer
        // is undefined in C++, so the place has to be limited first: too large means the end,
        // negative the front.
        wb.ok("tabs_drop_bar", {{"id", "web-2"}, {"index", index}});
        EXPECT_EQ(wb.app.tabs.model.get().order, order) << index;
    }

    wb.ok("tabs_drag_start", {{"id", "web-1"}, {"kind", "tab"}});
    wb.ok("tabs_drop", {{"pane", wb.snapshot()["focus"]}, {"zone", "left"}});
    ASSERT_EQ(wb.snapshot()["panes"].size(), 2u);
    // A null index is accepted too; web-1 was already last and stays there.
    wb.ok("tabs_drop_bar", {{"id", "web-1"}, {"index", nullptr}});
    EXPECT_EQ(pane_tabs(wb), (std::vector<std::string>{"web-2"})) << "web-1's pane merged back into the bar";
    EXPECT_EQ(wb.app.tabs.model.get().order, (std::vector<std::string>{"web-2", "web-1"}));
    // With one pane left the root is a plain tab instead of a split. web-2 is first in the order,
    // so the file names it by that position, web:0, and not by its running id.
    EXPECT_EQ(home.read_config()["tabs"]["root"], Json::parse(R"({"tab":"web:0"})"));
}

TEST_F(HostDragTest, LiveResizeSavesOnlyWhenAsked) {
    Workbench wb;
    two_tabs(wb);
    wb.ok("tabs_drag_start", {{"id", "web-1"}, {"kind", "tab"}});
    wb.ok("tabs_drop", {{"pane", wb.snapshot()["focus"]}, {"zone", "right"}});

    wb.ok("tabs_drag_start", {{"id", "3"}, {"kind", "resize"}});
    wb.ok("tabs_set_ratio", {{"id", 3}, {"ratio", 2}, {"save", false}});
    // The divider is 6 wide: 1280 - 360 - 6 = 914. The stored 0.95 alone would put it near 1210.
    EXPECT_EQ(wb.snapshot()["dividers"][0]["rect"][0], 914)
        << "ratio 2 is stored as 0.95, the second pane keeps 360";
    // The file still has the ratio saved by the drop; a live step with save false must not reach
    // it.
    EXPECT_EQ(home.read_config()["tabs"]["root"]["ratio"], 0.5);
    wb.ok("tabs_drag_cancel");
    wb.shell.drain();
    // Half of the 1274 left beside the divider is 637, the place from before the drag.
    EXPECT_EQ(wb.snapshot()["dividers"][0]["rect"][0], 637) << "a cancel puts the divider back";
    EXPECT_EQ(home.read_config()["tabs"]["root"]["ratio"], 0.5) << "and saves nothing";

    // The overlay ends every resize with a save, then a cancel: the saved ratio stays.
    wb.ok("tabs_drag_start", {{"id", "3"}, {"kind", "resize"}});
    wb.ok("tabs_set_ratio", {{"id", 3}, {"ratio", 0.2}, {"save", false}});
    // The save makes 0.3 the ratio to keep. The cancel after it must not go back to 0.5, where
    // this drag began, nor to the live 0.2.
    wb.ok("tabs_set_ratio", {{"id", 3}, {"ratio", 0.3}, {"save", true}});
    wb.ok("tabs_drag_cancel");
    wb.shell.drain();
    EXPECT_EQ(home.read_config()["tabs"]["root"]["ratio"], 0.3);
    EXPECT_EQ(wb.app.tabs.model.get().ratio_of(3), 0.3);

    // Emptied so that a single event caused by the unknown split 77 would show.
    wb.shell.events.clear();
    wb.ok("tabs_set_ratio", {{"id", 77}, {"ratio", 0.3}, {"save", true}});
    EXPECT_TRUE(wb.shell.events.empty()) << "no such split: nothing sent";

    // Changing the model directly does not touch the views. refresh has to run before the
    // dock-divider view can be looked up and its page loaded.
    wb.app.tabs.model.with([](TabsModel& m) { m.dock_open = true; });
    refresh(wb.app, false);
    wb.shell.drain();
    wb.page_loaded("dock-divider");
    for (auto [width, stored] :
         std::initializer_list<std::pair<double, int>>{{100, 320}, {1000, 560}, {400.4, 400}}) {
        wb.ok("tabs_set_dock_width", {{"width", width}, {"save", true}});
        // Widths are held between 320 and 560, and the file takes whole numbers: 400.4 is written
        // as 400.
        EXPECT_EQ(home.read_config()["dockWidth"], stored) << width;
    }
    // The live width keeps its fraction, 1280 - 400.4 - 6 = 873.6. The loop must end on 400.4, as
    // the checks below build on it.
    EXPECT_EQ(wb.view("dock-divider").bounds.x, 1280 - 400.4 - 6);

    // A dock drag cancelled after live widths: back to the width it started with, nothing saved.
    wb.ok("tabs_drag_start", {{"id", "0"}, {"kind", "dock"}});
    wb.ok("tabs_set_dock_width", {{"width", 520}, {"save", false}});
    EXPECT_EQ(wb.snapshot()["dock"]["rect"][2], 520);
    wb.ok("tabs_drag_cancel");
    wb.shell.drain();
    // 400.4 and not the file's 400: the cancel restores the width remembered at the start of the
    // drag instead of reading the config.
    EXPECT_EQ(wb.app.tabs.model.get().dock_width, 400.4);
    EXPECT_EQ(wb.view("dock-divider").bounds.x, 1280 - 400.4 - 6);
    EXPECT_EQ(home.read_config()["dockWidth"], 400);
}

TEST_F(HostDragTest, FocusLossEndsADrag) {
    Workbench wb;
    wb.ok("tabs_drag_start", {{"id", "main"}, {"kind", "tab"}});
    // Calls the window's own handler, as when the user switches away in mid-drag; no cancel
    // command comes from the page.
    wb.shell.main_window->handlers.focus(false);
    wb.shell.drain();
    EXPECT_EQ(wb.snapshot()["drag"], nullptr);
    EXPECT_EQ(wb.view("overlay").bounds.x, -1480);
}

// Separators become dashes, so one comparison covers the wording, the order and the grouping of a
// menu.
std::vector<std::string> texts(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.separator ? "—" : item.text);
    return out;
}

TEST_F(HostDragTest, ContextMenuItems) {
    TabsModel m;
    EXPECT_EQ(texts(tab_menu_items(m, "main")), (std::vector<std::string>{"在右侧分屏", "在下方分屏"}));
    EXPECT_TRUE(tab_menu_items(m, "collector").empty()) << "not in the bar: no menu";
    // Once revealed, the collector gets the split items like "main", plus one to put its tab away
    // in place of closing it.
    m.reveal_system_tab("collector", false);
    EXPECT_EQ(texts(tab_menu_items(m, "collector")),
              (std::vector<std::string>{"在右侧分屏", "在下方分屏", "—", "收起标签（网页不关）"}));

    for (int i = 1; i <= 4; ++i)
        m.new_web_tab("https://s" + std::to_string(i) + ".example/", false);
    // With two panes the menu gains the unsplit item. web-2 has no pane of its own yet, so there
    // is no merge item.
    m.split_tab("web-1", 1, Side::Right, 1280, 820);
    EXPECT_EQ(
        texts(tab_menu_items(m, "web-2")),
        (std::vector<std::string>{"在右侧分屏", "在下方分屏", "取消分屏（只留当前栏）", "—", "关闭标签"}));
    m.split_tab("web-2", 1, Side::Bottom, 1280, 820);
    m.split_tab("web-3", 2, Side::Bottom, 1280, 820);
    // Four panes are the limit, so the split items are gone, and web-3 now has a pane that can be
    // merged.
    const auto items = tab_menu_items(m, "web-3");
    EXPECT_EQ(texts(items),
              (std::vector<std::string>{"合并这一栏", "取消分屏（只留当前栏）", "—", "关闭标签"}));
    // An id is the action, a colon and the tab. Unsplit concerns the whole layout and carries no
    // tab. Index 2 is the separator, hence 3 for closing.
    EXPECT_EQ(items[0].id, "tab-merge:web-3");
    EXPECT_EQ(items[1].id, "tab-unsplit");
    EXPECT_EQ(items[3].id, "tab-close:web-3");
}

TEST_F(HostDragTest, ContextMenuActions) {
    Workbench wb;
    two_tabs(wb);
    wb.ok("tabs_menu", {{"id", "web-1"}});
    ASSERT_EQ(wb.shell.menus.size(), 1u);
    wb.ok("tabs_menu", {{"id", "web-9"}});
    EXPECT_EQ(wb.shell.menus.size(), 1u) << "no menu for a tab that is not in the bar";

    wb.shell.choose_menu_item("tab-split-down:web-1");
    EXPECT_EQ(pane_tabs(wb), (std::vector<std::string>{"web-2", "web-1"}))
        << "a hidden tab splits the focused pane";
    EXPECT_EQ(wb.snapshot()["dividers"][0]["dir"], "col");
    // The new pane takes the focus.
    EXPECT_EQ(wb.snapshot()["focus"], wb.snapshot()["panes"][1]["pane"]);

    // Near misses: a tab where none belongs, an unknown action, a missing tab, and an id that is
    // no tab action. Each must leave both panes alone.
    for (const char* ignored : {"tab-unsplit:web-1", "tab-explode:web-1", "tab-split-right", "quit"})
        wb.shell.choose_menu_item(ignored);
    EXPECT_EQ(pane_tabs(wb).size(), 2u);

    wb.shell.choose_menu_item("tab-merge:web-1");
    EXPECT_EQ(pane_tabs(wb), (std::vector<std::string>{"web-2"}));
    // web-2 is the shown tab of the one pane, so it cannot simply be split off: web-1 has to fill
    // the place it leaves.
    wb.shell.choose_menu_item("tab-split-right:web-2");
    EXPECT_EQ(pane_tabs(wb), (std::vector<std::string>{"web-1", "web-2"}))
        << "its old pane takes the next hidden tab";
    wb.shell.choose_menu_item("tab-unsplit");
    EXPECT_EQ(pane_tabs(wb).size(), 1u);
    wb.shell.choose_menu_item("tab-close:web-2");
    EXPECT_FALSE(wb.shell.view_exists("web-2"));
    // web-1 alone remains, so the close was saved as well as shown.
    EXPECT_EQ(home.read_config()["tabs"]["web"].size(), 1u);
}

TEST_F(HostDragTest, ListOfAllTabs) {
    Workbench wb;
    two_tabs(wb);
    wb.app.tabs.model.with([](TabsModel& m) {
        m.set_title("web-1", "Tom & Jerry");
        m.set_title("web-2", std::string(70, 'x'));
        m.reveal_system_tab("collector", false);
    });
    wb.ok("tabs_list_menu");
    ASSERT_EQ(wb.shell.menus.size(), 1u);
    const auto& items = wb.shell.menus[0];
    const std::string focused = wb.app.tabs.model.get().focused_tab();
    std::vector<std::string> ids;
    for (const MenuItem& item : items) {
        ids.push_back(item.id);
        // Compares two truths, so it fails for a missing mark on the focused tab and for a stray
        // mark on another.
        EXPECT_EQ(item.text.starts_with("● "), item.id == "tab-select:" + focused) << item.text;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"tab-select:main", "tab-select:web-1", "tab-select:web-2",
                                             "tab-select:collector"}))
        << "bar order";
    EXPECT_TRUE(items[1].text.ends_with("Tom & Jerry")) << "the title as it is: the shell shows it literally";
    EXPECT_TRUE(items[2].text.ends_with(std::string(60, 'x') + "…")) << "long titles are cut";

    wb.shell.choose_menu_item("tab-select:main");
    EXPECT_EQ(wb.snapshot()["panes"][0]["tab"], "main");
    wb.shell.choose_menu_item("tab-select:web-9");
    EXPECT_EQ(wb.snapshot()["panes"][0]["tab"], "main") << "a tab that is not there selects nothing";
}

} // namespace
