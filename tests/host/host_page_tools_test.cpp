// A web tab's find bar, zoom and print as the keys, Ctrl+wheel and the strip reach them,
// through the in-memory shell.

#include "host_fixture.h"
#include "tabs/tabs.h"

using namespace qb;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

KeyPress ctrl_key(KeyName name, char character = 0) {
    KeyPress key;
    key.name = name;
    key.character = character;
    key.ctrl = true;
    return key;
}

class HostPageToolsTest : public ::testing::Test {
  protected:
    TempHome home;

    static std::string open_tab(Workbench& wb, const std::string& url) {
        const std::string id = wb.ok("tabs_new");
        wb.ok("tabs_navigate", {{"id", id}, {"url", url}});
        wb.view(id).handlers.load(true, url);
        wb.view(id).handlers.load(false, url);
        wb.shell.drain();
        return id;
    }
};

TEST_F(HostPageToolsTest, ZoomStepsByKeysAndWheelIsRememberedPerSiteAndReset) {
    std::string id;
    {
        Workbench wb;
        id = open_tab(wb, "https://shop.example/a");
        EXPECT_TRUE(wb.shell.press_key(id, ctrl_key(KeyName::Plus)));
        wb.shell.drain();
        EXPECT_DOUBLE_EQ(wb.view(id).zoom, 1.1);
        wb.view(id).handlers.zoom_wheel(2); // two notches of Ctrl+wheel
        wb.shell.drain();
        EXPECT_DOUBLE_EQ(wb.view(id).zoom, 1.5);
        EXPECT_EQ(wb.tab_entry(id)["zoom"], 1.5) << "the strip shows it";
        EXPECT_EQ(home.read_config()["zoom"], (Json{{"https://shop.example", 1.5}}));

        // Another site in the same tab has its own (none: 100 %); back on the first, its own.
        wb.view(id).handlers.load(true, "https://other.example/");
        EXPECT_DOUBLE_EQ(wb.view(id).zoom, 1.0);
        wb.view(id).handlers.load(true, "https://shop.example/b");
        EXPECT_DOUBLE_EQ(wb.view(id).zoom, 1.5);
    }
    {
        // After a restart a new page of the site comes up zoomed; Ctrl+0 resets and forgets it.
        Workbench wb;
        const std::string again = open_tab(wb, "https://shop.example/c");
        EXPECT_DOUBLE_EQ(wb.view(again).zoom, 1.5);
        EXPECT_TRUE(wb.shell.press_key(again, ctrl_key(KeyName::Digit, '0')));
        wb.shell.drain();
        EXPECT_DOUBLE_EQ(wb.view(again).zoom, 1.0);
        EXPECT_EQ(home.read_config()["zoom"], Json::object());
        // Out stops at 50 %.
        for (int i = 0; i < 12; ++i) wb.ok("tabs_zoom", {{"id", again}, {"action", "out"}}, "pane-0");
        EXPECT_DOUBLE_EQ(wb.view(again).zoom, 0.5);
        EXPECT_EQ(wb.error("tabs_zoom", {{"id", again}, {"action", "sideways"}}, "pane-0"), "缩放的方式不对");
    }
}

TEST_F(HostPageToolsTest, FindOpensInTheStripCountsMatchesAndClosingClearsTheMarks) {
    Workbench wb;
    const std::string id = open_tab(wb, "https://shop.example/");
    EXPECT_TRUE(wb.shell.press_key(id, ctrl_key(KeyName::Letter, 'F')));
    wb.shell.drain();
    EXPECT_EQ(wb.tab_entry(id)["find"], (Json{{"text", ""}, {"active", 0}, {"total", 0}}));
    EXPECT_EQ(wb.shell.focused_view, "pane-0") << "the find box takes the keyboard";
    EXPECT_FALSE(wb.shell.events_named("tabs-focus-find").empty());

    wb.ok("tabs_find", {{"id", id}, {"text", "鞋"}}, "pane-0");
    wb.ok("tabs_find", {{"id", id}, {"text", "鞋"}, {"backward", true}}, "pane-0");
    EXPECT_EQ(wb.view(id).finds, (std::vector<std::pair<std::string, bool>>{{"鞋", false}, {"鞋", true}}));
    wb.view(id).handlers.find_result(3, 17);
    EXPECT_EQ(wb.tab_entry(id)["find"], (Json{{"text", "鞋"}, {"active", 3}, {"total", 17}}));

    wb.ok("tabs_find_close", {{"id", id}}, "pane-0");
    EXPECT_EQ(wb.tab_entry(id)["find"], nullptr);
    EXPECT_EQ(wb.view(id).finds.back(), (std::pair<std::string, bool>{"", false})) << "the marks cleared";
    EXPECT_EQ(wb.shell.focused_view, id);
    // Opened again, the text is kept and looked for at once.
    EXPECT_TRUE(wb.shell.press_key(id, ctrl_key(KeyName::Letter, 'F')));
    wb.shell.drain();
    EXPECT_EQ(wb.tab_entry(id)["find"]["text"], "鞋");
    EXPECT_EQ(wb.view(id).finds.back(), (std::pair<std::string, bool>{"鞋", false}));
    // Not a web tab's: refused.
    EXPECT_EQ(wb.error("tabs_find", {{"id", "main"}, {"text", "x"}}, "pane-0"), "找不到这个标签");
}

TEST_F(HostPageToolsTest, CtrlPPrintsTheTabsPage) {
    Workbench wb;
    const std::string id = open_tab(wb, "https://shop.example/");
    EXPECT_TRUE(wb.shell.press_key(id, ctrl_key(KeyName::Letter, 'P')));
    wb.shell.drain();
    EXPECT_EQ(wb.view(id).prints, 1);
}

} // namespace
