/*
 * Checks how a tab model is saved as one JSON entry and built back from it. workspace_entry writes
 * the web tabs that have an address as a list, and the pane tree with leaves that point into that
 * list by position; restore_workspace_model reads such an entry on top of a current model. The
 * tests compare exact text, then a save followed by a restore, then hand-written entries with
 * unusable leaves, broken trees, too much depth, too many tabs or an odd focus. An unusable leaf
 * is dropped on its own, while a broken tree costs the whole entry.
 */
#include "model_fixtures.h"
#include "workspace.h"

#include <gtest/gtest.h>

#include <string>

using namespace qb;
using qb::test::H;
using qb::test::W;
using Leaves = std::vector<std::pair<std::uint32_t, std::string>>;

namespace {

TabsModel restore(const char* entry) {
    return restore_workspace_model(Json::parse(entry), TabsModel{});
}

TEST(WorkspaceTest, EntryOfASplitWorkspace) {
    TabsModel m = test::with_web_tabs(3);
    m.set_title("web-2", "Two");
    m.new_web_tab(std::nullopt, false); // web-4: a new tab without an address
    ASSERT_TRUE(m.split_tab("web-2", 1, Side::Right, W, H));
    ASSERT_TRUE(m.split_tab("web-4", 2, Side::Bottom, W, H));
    // Each split takes two ids, first for the new leaf and then for the split itself: splitting
    // pane 1 gives leaf 2 and split 3, splitting pane 2 gives leaf 4 and split 5. So 3 is the
    // root, and 2 is the leaf of web-2, second in tree order and saved as focus 1. web-4 has no
    // address, so it is missing from the web list and its leaf reads web:blank.
    m.set_ratio(3, 0.3);
    m.focus_pane(2);
    EXPECT_EQ(
        workspace_entry(m).dump(),
        R"({"web":[{"url":"https://site1.test/","title":""},{"url":"https://site2.test/","title":"Two"},)"
        R"({"url":"https://site3.test/","title":""}],)"
        R"("root":{"dir":"row","ratio":0.3,"a":{"tab":"main"},"b":{"dir":"col","ratio":0.5,)"
        R"("a":{"tab":"web:1"},"b":{"tab":"web:blank"}}},"focus":1})");
}

TEST(WorkspaceTest, SaveThenRestoreGivesTheSameWorkspace) {
    TabsModel m = test::with_web_tabs(3);
    m.set_title("web-3", "Three");
    m.move_in_bar("web-3", 0);
    ASSERT_TRUE(m.split_tab("web-3", 1, Side::Right, W, H));
    ASSERT_TRUE(m.split_tab("web-1", 1, Side::Top, W, H));
    m.set_ratio(5, 0.7);
    m.dock_open = true;
    m.dock_width = 420;

    TabsModel current; // what start-up holds: only its dock members survive
    current.dock_width = 333;
    const TabsModel back = restore_workspace_model(Json::parse(workspace_entry(m).dump()), current);
    // Web tabs are numbered anew in bar order.
    EXPECT_EQ(back.order, (std::vector<std::string>{"web-1", "web-2", "web-3"}));
    // web-3 was moved to the front of the bar, so it is saved first and comes back as web-1; the
    // old web-1 comes back as web-2.
    EXPECT_EQ(back.info("web-1")->url, "https://site3.test/");
    EXPECT_EQ(back.info("web-1")->title, "Three");
    // Ids start at 2, and children get theirs before their split: leaves 2 and 3, inner split 4,
    // leaf 5, root split 6, so 7 is the next free one.
    EXPECT_EQ(back.leaves(), (Leaves{{2, "web-2"}, {3, "main"}, {5, "web-1"}}));
    EXPECT_EQ(back.root.first().ratio, 0.7);
    EXPECT_EQ(back.focused_pane, 2u) << "the focused leaf (index 0) comes back focused";
    EXPECT_EQ(back.next_id, 7u) << "ids above the largest restored one";
    EXPECT_FALSE(back.dock_open);
    EXPECT_EQ(back.dock_width, 333);
}

TEST(WorkspaceTest, RestoreLeavesOutWhatCannotComeBack) {
    // A dropped leaf takes no id, so web-1 gets 2 in the collector case. Five readable leaves and
    // their four splits use up 2 to 10 before the tree is given up, so main gets 11, while the
    // four web tabs stay in infos. Leaf indexes count the elements that were kept: where the first
    // has no url, web:0 means the second.
    struct Case {
        const char* name;
        const char* entry;
        Leaves leaves;
        std::size_t web_tabs;
    } cases[] = {
        {"collector leaf collapses its split",
         R"({"web":[{"url":"https://a.test/"}],"root":{"dir":"row","a":{"tab":"collector"},"b":{"tab":"web:0"}}})",
         {{2, "web-1"}},
         1},
        {"scheme not exactly http(s)",
         R"({"web":[{"url":"HTTPS://a.test/"},{"url":"ftp://b.test/"}],"root":{"dir":"row","a":{"tab":"web:0"},"b":{"tab":"web:1"}}})",
         {{2, "main"}},
         0},
        {"the same index twice keeps the first",
         R"({"web":[{"url":"https://a.test/"}],"root":{"dir":"col","a":{"tab":"web:0"},"b":{"tab":"web:0"}}})",
         {{2, "web-1"}},
         1},
        {"plus sign allowed, blank and minus not",
         R"({"web":[{"url":"https://a.test/"},{"url":"https://b.test/"}],"root":{"dir":"row","a":{"dir":"row","a":{"tab":"web:+1"},"b":{"tab":"web:blank"}},"b":{"dir":"row","a":{"tab":"web:-0"},"b":{"tab":"web:+"}}}})",
         {{2, "web-2"}},
         2},
        {"bad ratio becomes 0.5, elements without a url are dropped",
         R"({"web":[{"title":"x"},{"url":"https://b.test/","title":7}],"root":{"dir":"row","ratio":"wide","a":{"tab":"main"},"b":{"tab":"web:0"}}})",
         {{2, "main"}, {3, "web-1"}},
         1},
        {"five leaves fall back to main",
         R"({"web":[{"url":"https://a.test/"},{"url":"https://b.test/"},{"url":"https://c.test/"},{"url":"https://d.test/"}],
            "root":{"dir":"row","a":{"dir":"row","a":{"tab":"main"},"b":{"tab":"web:0"}},"b":{"dir":"row","a":{"tab":"web:1"},"b":{"dir":"col","a":{"tab":"web:2"},"b":{"tab":"web:3"}}}}})",
         {{11, "main"}},
         4},
        {"leaf text is cut to 40 characters",
         R"({"web":[{"url":"https://a.test/"}],"root":{"dir":"row","a":{"tab":"main"},"b":{"tab":"web:000000000000000000000000000000000000zz"}}})",
         {{2, "main"}, {3, "web-1"}},
         1},
    };
    for (const auto& c : cases) {
        const TabsModel m = restore(c.entry);
        EXPECT_EQ(m.leaves(), c.leaves) << c.name;
        EXPECT_EQ(m.infos.size(), c.web_tabs) << c.name;
        EXPECT_TRUE(m.contains_pane(m.focused_pane)) << c.name;
        EXPECT_GT(m.next_id, m.leaves().back().first) << c.name;
    }
}

// A missing root, an unknown dir, a missing child or a tab that is not text gives up the entry
// with its web tabs, unlike a leaf text that merely names nothing usable.
TEST(WorkspaceTest, ShapesThatRestoreNothing) {
    const char* entries[] = {
        "null",
        "[]",
        R"("tabs")",
        R"({})",
        R"({"web":[{"url":"https://a.test/"}]})",
        R"({"web":[{"url":"https://a.test/"}],"root":{"dir":"diagonal","a":{"tab":"main"},"b":{"tab":"main"}}})",
        R"({"web":[{"url":"https://a.test/"}],"root":{"dir":"row","a":{"tab":"main"}}})",
        R"({"web":[{"url":"https://a.test/"}],"root":{"dir":"row","a":{"tab":"main"},"b":{"tab":5}}})",
        R"({"root":{"tab":null}})",
    };
    for (const char* entry : entries)
        EXPECT_EQ(restore(entry), TabsModel{}) << entry;
}

TEST(WorkspaceTest, DepthLimit) {
    // Wraps the main leaf in depth splits, each with web:0 as its second child. Repeats of web:0
    // are dropped after the first, so six levels give two leaves, not seven.
    auto nested = [](int depth) {
        std::string node = R"({"tab":"main"})";
        for (int i = 0; i < depth; ++i)
            node = R"({"dir":"row","a":)" + node + R"(,"b":{"tab":"web:0"}})";
        return R"({"web":[{"url":"https://a.test/"}],"root":)" + node + "}";
    };
    EXPECT_EQ(restore(nested(6).c_str()).leaves().size(), 2u) << "leaves at depth 6 are read";
    EXPECT_EQ(restore(nested(7).c_str()), TabsModel{}) << "a leaf at depth 7 fails the whole tree";
}

TEST(WorkspaceTest, OnlyTheFirstThirtyWebTabsComeBack) {
    Json entry = Json::parse(R"({"web":[],"root":{"tab":"main"}})");
    for (int i = 0; i < 31; ++i)
        entry["web"].push_back({{"url", "https://s" + std::to_string(i) + ".test/"}});
    // Indexes start at 0 and tab names at 1: web:29 is the thirtieth element and becomes web-30,
    // while web:30 lies past the limit and its split collapses.
    entry["root"] = Json::parse(R"({"dir":"row","a":{"tab":"web:29"},"b":{"tab":"web:30"}})");
    const TabsModel m = restore_workspace_model(entry, TabsModel{});
    EXPECT_EQ(m.infos.size(), 30u);
    EXPECT_EQ(m.leaves(), (Leaves{{2, "web-30"}}));
}

TEST(WorkspaceTest, FocusByLeafCounter) {
    const char* base =
        R"({"web":[{"url":"https://a.test/"}],"root":{"dir":"row","a":{"tab":"collector"},"b":{"dir":"row","a":{"tab":"main"},"b":{"tab":"web:0"}}},"focus":)";
    // The saved leaves count as 0 collector, 1 main and 2 web:0, so focus 2 means pane 3. Focus 0
    // names the dropped leaf; it falls back to the first pane, 2, as do negative, text and too
    // large values.
    struct Case {
        const char* focus;
        std::uint32_t pane;
    } cases[] = {{"2", 3}, {"1", 2}, {"0", 2}, {"-1", 2}, {"\"2\"", 2}, {"99", 2}};
    for (const auto& c : cases) {
        const TabsModel m = restore((std::string(base) + c.focus + "}").c_str());
        EXPECT_EQ(m.leaves(), (Leaves{{2, "main"}, {3, "web-1"}}));
        EXPECT_EQ(m.focused_pane, c.pane) << c.focus << ": the unreadable collector leaf still counts";
    }
}

} // namespace
