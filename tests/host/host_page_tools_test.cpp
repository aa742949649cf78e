// A web tab's find bar, zoom and print as the keys, Ctrl+wheel and the strip reach them, and
// the page menu's own items (the selection's search, the page's source, the developer tools),
// through the in-memory shell.

#include "host_fixture.h"
#include "tabs/tabs.h"

#include <functional>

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

TEST_F(HostPageToolsTest, PageMenuSearchesAndShowsSourcesInANewTabBesideThePage) {
    Workbench wb;
    const std::string left = open_tab(wb, "https://shop.example/list?page=2");
    const std::string right = open_tab(wb, "https://other.example/");
    // `left` alone on the left, `right` on the right and focused.
    wb.app.tabs.model.with([&](TabsModel& m) { m.split_tab(right, m.focused_pane, Side::Right, 1280, 820); });
    refresh(wb.app, true);
    wb.shell.drain();
    const auto pane_of = [&](const std::string& tab) {
        return wb.app.tabs.model.with([&](const TabsModel& m) { return m.pane_of_tab(tab); });
    };
    const auto left_pane = pane_of(left);
    ASSERT_TRUE(left_pane);
    ASSERT_NE(left_pane, pane_of(right));
    // Each opens one tab beside `left`'s page, shown and focused there, with this address.
    const auto opens_beside_left = [&](const std::function<void()>& act, const std::string& url) {
        const std::size_t before = wb.snapshot()["tabs"].size();
        act();
        wb.shell.drain();
        const Json tabs = wb.snapshot()["tabs"];
        ASSERT_EQ(tabs.size(), before + 1) << url;
        const std::string id = tabs.back()["id"];
        EXPECT_EQ(tabs.back()["url"], url);
        EXPECT_EQ(pane_of(id), left_pane) << url;
        EXPECT_EQ(wb.app.tabs.model.with([](const TabsModel& m) { return m.focused_tab(); }), id) << url;
        EXPECT_EQ(wb.view(id).url, url) << "its page is loading";
        // `left` back in its pane, `right` focused again.
        wb.ok("tabs_select", {{"id", left}});
        wb.ok("tabs_select", {{"id", right}});
        ASSERT_EQ(pane_of(left), left_pane);
    };

    // The defaults: 百度, no developer tools. A selection's text is searched as one line.
    const ViewHandlers& page = wb.view(left).handlers;
    PageMenuOffer offer = page.page_menu("https://shop.example/list?page=2", "  3/4\" 铜管\n阀门 ");
    EXPECT_EQ(offer.search_item, "用百度搜索“3/4\" 铜管 阀门”");
    EXPECT_TRUE(offer.view_source);
    EXPECT_FALSE(offer.inspect);
    opens_beside_left([&] { page.search("  3/4\" 铜管\n阀门 "); },
                      "https://www.baidu.com/s?wd=3%2F4%22%20%E9%93%9C%E7%AE%A1%20%E9%98%80%E9%97%A8");
    EXPECT_EQ(page.page_menu("https://shop.example/", " \n ").search_item, "") << "nothing to search";

    // Ctrl+U (the item's key) in the page, and in the tab bar while the page's tab is focused.
    opens_beside_left([&] { EXPECT_TRUE(wb.shell.press_key(left, ctrl_key(KeyName::Letter, 'U'))); },
                      "view-source:https://shop.example/list?page=2");
    wb.ok("tabs_select", {{"id", left}});
    opens_beside_left([&] { EXPECT_TRUE(wb.shell.press_key("tabbar", ctrl_key(KeyName::Letter, 'U'))); },
                      "view-source:https://shop.example/list?page=2");

    // The source of no workbench page nor of a source: no item, and the key opens nothing.
    for (const char* url : {"quillbeam-app://workbench/index.html#/connect", "view-source:https://shop.example/",
                            "http://127.0.0.1:8080/admin"})
        EXPECT_FALSE(page.page_menu(url, "").view_source) << url;
    const std::size_t tabs = wb.snapshot()["tabs"].size();
    wb.ok("tabs_select", {{"id", "main"}});
    EXPECT_TRUE(wb.shell.press_key("main", ctrl_key(KeyName::Letter, 'U')));
    wb.shell.drain();
    EXPECT_EQ(wb.snapshot()["tabs"].size(), tabs) << "the connect screen has no source to show";

    // The settings choose the site and turn the developer tools on; a site not on the list is refused.
    wb.ok("bridge_settings", {{"patch", {{"searchSite", "google"}, {"devTools", true}}}});
    wb.ok("bridge_settings", {{"patch", {{"searchSite", "yahoo"}}}});
    offer = page.page_menu("https://shop.example/", "铜管");
    EXPECT_EQ(offer.search_item, "用Google搜索“铜管”");
    EXPECT_TRUE(offer.inspect);
    EXPECT_EQ(home.read_config()["settings"]["searchSite"], "google");
    EXPECT_EQ(home.read_config()["settings"]["devTools"], true);
}

} // namespace
