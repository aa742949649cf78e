// Tab commands, tab views and the main view's rules, driven from the page's side through
// the in-memory shell.

#include "host_fixture.h"
#include "tabs/tabs.h"

using namespace qb;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

// Each test gets a fresh home, and as a fixture member it outlives any Workbench local to the test
// body. That lets a test read the saved config, or start a second Workbench on what the first one
// left behind.
class HostTabsTest : public ::testing::Test {
  protected:
    TempHome home;
};

TEST_F(HostTabsTest, NewTabStartPageThenNavigate) {
    Workbench wb;
    // The command's result is the new tab's id, and later commands use it to name the tab.
    const std::string id = wb.ok("tabs_new");
    EXPECT_EQ(id, "web-1");
    EXPECT_FALSE(wb.shell.view_exists(id)) << "a new tab has no page until it gets an address";
    // The strip area starts at y 36 in a window 820 high, so a pane without a page gets 820 - 36 =
    // 784.
    EXPECT_EQ(wb.view("pane-0").bounds, (Rect{0, 36, 1280, 784})) << "the start page fills the pane";

    // Scheme and host come back in lower case and the empty path becomes "/", so the stored
    // address is the normalized one, not the typed one.
    wb.ok("tabs_navigate", {{"id", id}, {"url", "HTTP://Example.COM"}});
    EXPECT_EQ(wb.view(id).url, "http://example.com/");
    // Once there is a page, pane-0 shrinks to a strip 34 high. The page starts at 36 + 34 = 70 and
    // keeps the remaining 820 - 70 = 750.
    EXPECT_EQ(wb.view(id).bounds, (Rect{0, 70, 1280, 750}));
    EXPECT_EQ(wb.view("pane-0").bounds, (Rect{0, 36, 1280, 34}));
    // The main view is not destroyed when another tab takes its pane. It is moved left, clear of
    // the 1280-wide window.
    EXPECT_EQ(wb.view("main").bounds.x, -1480);
    // Index 0 is the main tab, so the first web tab is at index 1.
    Json tab = wb.snapshot()["tabs"][1];
    EXPECT_EQ(tab["url"], "http://example.com/");
    EXPECT_EQ(tab["loading"], true);

    // The first address was given to the view when it was created and is not in navigations, so
    // this second one is the only entry.
    wb.ok("tabs_navigate", {{"id", id}, {"url", "https://example.org/next"}});
    EXPECT_EQ(wb.view(id).navigations, (std::vector<std::string>{"https://example.org/next"}))
        << "an open view is navigated";
}

TEST_F(HostTabsTest, NavigateRefusals) {
    Workbench wb;
    const std::string id = wb.ok("tabs_new");
    struct Case {
        const char* id;
        const char* url;
        const char* error;
    } cases[] = {
        {"main", "https://example.com/", "找不到这个标签"},
        {"collector", "https://example.com/", "找不到这个标签"},
        {"web-9", "https://example.com/", "找不到这个标签"},
        {"web-1", "ftp://example.com/", "只能打开网页链接"},
        {"web-1", "example.com", "网址不对"},
        {"web-1", "https://www.linkedin.com/in/someone", "工作台不打开领英"},
        {"web-1", "http://127.0.0.2:8080/", "不能打开本机地址"},
        {"web-1", "http://[::ffff:127.0.0.1]/", "不能打开本机地址"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wb.error("tabs_navigate", {{"id", c.id}, {"url", c.url}}), c.error) << c.url;
        // Only a web tab that exists can carry the notice, so rows with another id check the
        // returned error alone.
        if (std::string_view(c.id) == id)
            EXPECT_EQ(wb.snapshot()["tabs"][1]["notice"], c.error) << "the tab shows why";
    }
    // A refused address must not create the page view, even after several attempts on the same
    // tab.
    EXPECT_FALSE(wb.shell.view_exists(id));
}

TEST_F(HostTabsTest, HistoryNeedsAWebTabWithAPage) {
    Workbench wb;
    const std::string id = wb.ok("tabs_new");
    EXPECT_EQ(wb.error("tabs_history", {{"id", "main"}, {"action", "back"}}), "只有网页标签有这些按钮");
    EXPECT_EQ(wb.error("tabs_history", {{"id", id}, {"action", "back"}}), "这个标签还没打开网页");
    wb.ok("tabs_navigate", {{"id", id}, {"url", "https://example.com/"}});
    // An unknown action such as "sideways" is accepted without an error but never reaches the
    // view, so five commands leave four history entries.
    for (const char* action : {"back", "forward", "reload", "stop", "sideways"})
        wb.ok("tabs_history", {{"id", id}, {"action", action}});
    EXPECT_EQ(wb.view(id).history, (std::vector<HistoryAction>{HistoryAction::Back, HistoryAction::Forward,
                                                               HistoryAction::Reload, HistoryAction::Stop}));
}

TEST_F(HostTabsTest, SelectCloseAndFocus) {
    Workbench wb;
    // The inner tabs_new runs first and its id feeds the navigate, so a.example lands in web-1 and
    // b.example in web-2, which ends up shown.
    for (const char* url : {"https://a.example/", "https://b.example/"})
        wb.ok("tabs_navigate", {{"id", wb.ok("tabs_new")}, {"url", url}});
    wb.ok("tabs_select", {{"id", "web-1"}});
    EXPECT_EQ(wb.snapshot()["panes"][0]["tab"], "web-1");
    EXPECT_EQ(wb.view("web-2").bounds.x, -1480) << "a hidden tab keeps running off-screen";

    wb.ok("tabs_close", {{"id", "web-1"}});
    EXPECT_FALSE(wb.shell.view_exists("web-1"));
    EXPECT_EQ(wb.snapshot()["panes"][0]["tab"], "web-2") << "the next hidden tab takes the pane";
    // Closing the main tab reports success but does nothing; it stays first in the list.
    wb.ok("tabs_close", {{"id", "main"}});
    EXPECT_EQ(wb.snapshot()["tabs"][0]["id"], "main");

    // A view taking the keyboard focus focuses its pane.
    wb.app.tabs.model.with([](TabsModel& m) { m.split_tab("main", m.focused_pane, Side::Left, 1280, 820); });
    // The split above changed the model directly instead of through a command, so the layout has
    // to be refreshed and the queued work drained before the views match it.
    refresh(wb.app, false);
    wb.shell.drain();
    const std::uint32_t main_pane = *wb.app.tabs.model.get().pane_of_tab("main");
    const std::uint32_t web_pane = *wb.app.tabs.model.get().pane_of_tab("web-2");
    wb.ok("tabs_focus_pane", {{"pane", web_pane}});
    // A pane number that is not whole is ignored. Truncating it would give main_pane and move the
    // focus, which the next check would catch.
    wb.ok("tabs_focus_pane", {{"pane", main_pane + 0.5}});
    EXPECT_EQ(wb.snapshot()["focus"], web_pane);
    // web-2's pane already has the focus, so this event changes nothing; the one from main is what
    // moves it.
    wb.view("web-2").handlers.focus();
    wb.view("main").handlers.focus();
    EXPECT_EQ(wb.snapshot()["focus"], main_pane);
}

TEST_F(HostTabsTest, WebTabPageEvents) {
    Workbench wb;
    const std::string id = wb.ok("tabs_new");
    wb.ok("tabs_navigate", {{"id", id}, {"url", "https://example.com/"}});
    // The view exists only after the navigate above, so the reference cannot be taken earlier.
    FakeView& view = wb.view(id);
    // The first argument tells whether a load starts (true) or has finished (false).
    view.handlers.load(false, "https://example.com/");

    struct Case {
        const char* url;
        bool allowed;
    } navigations[] = {
        {"https://example.com/next", true},
        {"about:blank", true},
        {"http://localhost:3000/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"quillbeam-app://workbench/index.html", false},
        {"mailto:", false},
    };
    // The handler's result says whether the view may go there. A refusal here has no other outlet:
    // even "mailto:" without an address is not handed to the system.
    for (const auto& c : navigations)
        EXPECT_EQ(view.handlers.navigation({c.url, true, true}), c.allowed) << c.url;
    EXPECT_TRUE(wb.shell.external.empty());

    // With an address, a mail link is still refused inside the view but is passed on to the
    // system.
    EXPECT_FALSE(view.handlers.navigation({"mailto:sales@example.com", true, true}));
    EXPECT_EQ(wb.shell.external, (std::vector<std::string>{"mailto:sales@example.com"}));

    // Clearing the recorded events ensures the payload read below was sent because of this
    // refusal.
    wb.shell.events.clear();
    EXPECT_FALSE(view.handlers.navigation({"https://linkedin.com/in/x", true, true}));
    EXPECT_EQ(wb.shell.last_payload("tabbar", "tabs-changed")->at("tabs")[1]["notice"], "工作台不打开领英");

    // A whole load in order: start, title, finish. The start drops the notice left by the refused
    // LinkedIn link, and the finish is what gets saved.
    view.handlers.load(true, "https://example.com/page");
    view.handlers.title("Example page");
    view.handlers.load(false, "https://example.com/page");
    wb.shell.drain();
    Json tab = wb.snapshot()["tabs"][1];
    EXPECT_EQ(tab["url"], "https://example.com/page");
    EXPECT_EQ(tab["title"], "Example page");
    EXPECT_EQ(tab["loading"], false);
    EXPECT_EQ(tab["notice"], nullptr) << "a new load clears the notice";
    // The saved list holds web tabs only, so web-1 is at index 0 here but at 1 in the snapshot.
    EXPECT_EQ(home.read_config()["tabs"]["web"][0]["url"], "https://example.com/page")
        << "a finished load is saved";

    const bool clicked = true;
    // The unclicked pop-ups come first, so if one were let through it would take the id web-2 and
    // raise the tab count above main, web-1 and one clicked pop-up.
    for (int n = 0; n < 5; ++n)
        view.handlers.new_window({"https://scripted.example/" + std::to_string(n), true, !clicked});
    view.handlers.new_window({"https://other.example/", true, clicked});
    view.handlers.new_window({"ftp://other.example/", true, clicked});
    wb.shell.drain();
    EXPECT_EQ(wb.snapshot()["tabs"].size(), 3u)
        << "only the clicked http(s) pop-up became a tab; pop-ups a script opens alone are dropped";
    EXPECT_EQ(wb.snapshot()["panes"][0]["tab"], "web-2");
}

TEST_F(HostTabsTest, ALoadRefusedAsThisComputerLeavesTheTabAtItsPage) {
    Workbench wb;
    const std::string id = wb.ok("tabs_new");
    wb.ok("tabs_navigate", {{"id", id}, {"url", "https://shop.example/a"}});
    FakeView& view = wb.view(id);
    view.handlers.load(true, "https://shop.example/a");
    view.handlers.load(false, "https://shop.example/a");
    wb.shell.drain();
    // A form that redirects to a name on this computer: the navigation itself is let through
    // (nothing held back), the guard refuses the connection, the load fails.
    EXPECT_TRUE(view.handlers.navigation({"https://shop.example/redirect", true, true}));
    // The load starts at the refused address before the refusal is reported, so the tab has to
    // return to the address of its last good page.
    view.handlers.load(true, "http://intranet.example/admin");
    // Stop here if the handler is not set, as the next line calls it.
    ASSERT_TRUE(view.handlers.local_address_refused);
    view.handlers.local_address_refused("http://intranet.example/admin");
    wb.shell.drain();
    Json tab = wb.snapshot()["tabs"][1];
    EXPECT_EQ(tab["url"], "https://shop.example/a");
    EXPECT_EQ(tab["loading"], false);
    EXPECT_EQ(view.history, std::vector<HistoryAction>{HistoryAction::Back}) << "back from the engine's error page";
    // Back at the page, the strip says why (the back step's start would have cleared it).
    view.handlers.load(true, "https://shop.example/a");
    view.handlers.load(false, "https://shop.example/a");
    wb.shell.drain();
    // The notice has to survive the load start caused by going back, though a load start normally
    // clears it.
    tab = wb.snapshot()["tabs"][1];
    EXPECT_EQ(tab["notice"], "不能打开本机地址");
    EXPECT_EQ(home.read_config()["tabs"]["web"][0]["url"], "https://shop.example/a") << "never saved";
    // The exemption covers that one return load; the next ordinary load clears the notice as
    // usual.
    view.handlers.load(true, "https://shop.example/b");
    view.handlers.load(false, "https://shop.example/b");
    EXPECT_EQ(wb.snapshot()["tabs"][1]["notice"], nullptr) << "only once";
    EXPECT_EQ(std::ranges::count(view.navigations, "http://intranet.example/admin"), 0) << "nothing sent again";
}

TEST_F(HostTabsTest, MainViewRules) {
    Workbench wb;
    // The site's origin decides which web addresses belong in the main view. It is set before any
    // navigation so that site.example is told apart from other hosts.
    wb.app.site.origin.set("https://site.example");
    FakeView& main = wb.view("main");
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"quillbeam-app://workbench/index.html#/connect", true},
        {"about:blank", true},
        {"data:text/html,hi", true},
        {"https://site.example/admin/tasks", true},
        {"https://site.example/admin/login", false},
        {"http://localhost:8080/admin", false},
        {"http://127.0.0.5/", false},
        {"https://other.example/page", false},
        {"https://www.linkedin.com/in/x", false},
        {"ftp://site.example/", false},
    };
    // Refusals differ in what follows: the login page sends the view to the offline page,
    // other.example opens a tab, LinkedIn goes to the system browser, and the local and ftp
    // addresses lead nowhere. The checks after the loop depend on all of these.
    for (const auto& c : cases)
        EXPECT_EQ(main.handlers.navigation({c.url, true, true}), c.allowed) << c.url;
    wb.shell.drain();
    // The other site opened as a new active tab; LinkedIn went to the system browser.
    const Json snapshot = wb.snapshot();
    // Main plus the one tab for other.example; the entries read below need both.
    ASSERT_EQ(snapshot["tabs"].size(), 2u);
    EXPECT_EQ(snapshot["tabs"][1]["url"], "https://other.example/page");
    EXPECT_EQ(snapshot["panes"][0]["tab"], "web-1");
    EXPECT_EQ(wb.shell.external, (std::vector<std::string>{"https://www.linkedin.com/in/x"}));
    EXPECT_EQ(main.navigations, (std::vector<std::string>{"quillbeam-app://workbench/index.html#/offline"}))
        << "the login page never shows";

    // A pop-up for the site's own origin is loaded in the main view itself, while about:blank and
    // the local address are dropped, so the tab count stays at 2.
    main.handlers.new_window({"https://site.example/admin/orders", true, false});
    main.handlers.new_window({"about:blank", true, true});
    main.handlers.new_window({"http://localhost/", true, true});
    wb.shell.drain();
    EXPECT_EQ(main.navigations.back(), "https://site.example/admin/orders");
    EXPECT_EQ(wb.snapshot()["tabs"].size(), 2u);
}

TEST_F(HostTabsTest, TabChangedIsToldOnlyWhenTheFocusedTabChanges) {
    Workbench wb;
    auto told = [&] { return wb.shell.events_named("workbench-event").size(); };
    const std::string id = wb.ok("tabs_new");
    // The count after tabs_new is the baseline, since opening a tab changes the focused one and
    // must have sent at least one event.
    const std::size_t after_new = told();
    EXPECT_GT(after_new, 0u);
    EXPECT_EQ(wb.shell.last_payload("tabbar", "workbench-event"),
              Json::parse(R"({"agent":{"type":"tab_changed","activeTabId":"web-1"}})"));
    // web-1 is already shown in the focused pane, so selecting it again must leave the count
    // unchanged.
    wb.ok("tabs_select", {{"id", id}});
    EXPECT_EQ(told(), after_new) << "same tab in the focused pane";
}

TEST_F(HostTabsTest, WindowTitleNamesTheFocusedTab) {
    Workbench wb;
    wb.shell.drain();
    EXPECT_EQ(wb.shell.window_title, "后台 – 翠屿引擎工作台");
    const std::string id = wb.ok("tabs_new");
    EXPECT_EQ(wb.shell.window_title, "新标签页 – 翠屿引擎工作台");
    wb.ok("tabs_navigate", {{"id", id}, {"url", "https://example.com/"}});
    wb.shell.drain();
    wb.view(id).handlers.title("深圳仓库存盘点表");
    wb.shell.drain();
    EXPECT_EQ(wb.shell.window_title, "深圳仓库存盘点表 – 翠屿引擎工作台") << "a page's new title";
    // The title follows the focused tab, so the page title web-1 has just received gives way to
    // the main tab's.
    wb.ok("tabs_select", {{"id", "main"}});
    EXPECT_EQ(wb.shell.window_title, "后台 – 翠屿引擎工作台");
}

TEST_F(HostTabsTest, ViewCreationFailureIsLoggedAndRetried) {
    Workbench wb;
    const std::string id = wb.ok("tabs_new");
    // One creation is made to fail. The later pass succeeds without resetting this, so the failure
    // is used up by the navigate below.
    wb.shell.fail_next_create = shell_failure::no_window();
    EXPECT_EQ(wb.error("tabs_navigate", {{"id", id}, {"url", "https://example.com/"}}), "主窗口还没打开");
    // No second navigate is sent: the tab kept its address despite the error, and the layout pass
    // is enough to create its view.
    refresh(wb.app, false);
    wb.shell.drain();
    EXPECT_TRUE(wb.shell.view_exists(id)) << "the next layout pass creates the missing view";
}

TEST_F(HostTabsTest, TheFirstSplitMakesItsStripAndDividerPlacedOnceLoaded) {
    Workbench wb;
    wb.ok("tabs_navigate", {{"id", wb.ok("tabs_new")}, {"url", "https://a.example/"}});
    wb.ok("tabs_navigate", {{"id", wb.ok("tabs_new")}, {"url", "https://b.example/"}});
    EXPECT_FALSE(wb.shell.view_exists("pane-1")) << "one pane: one strip";
    EXPECT_FALSE(wb.shell.view_exists("divider-0"));
    // The drop names only a pane and a zone, so the dragged tab has to be announced first. web-2
    // is in the focused pane, and web-1 goes to its right.
    wb.ok("tabs_drag_start", {{"id", "web-1"}, {"kind", "tab"}});
    wb.ok("tabs_drop", {{"pane", wb.snapshot()["focus"]}, {"zone", "right"}});
    wb.shell.drain();
    ASSERT_TRUE(wb.shell.view_exists("pane-1"));
    ASSERT_TRUE(wb.shell.view_exists("divider-0"));
    EXPECT_FALSE(wb.shell.view_exists("pane-2"));
    EXPECT_EQ(wb.view("pane-1").url, "quillbeam-app://workbench/index.html#/pane/1");
    EXPECT_LT(wb.view("pane-1").bounds.x, 0) << "out of sight while its page loads";
    EXPECT_LT(wb.view("divider-0").bounds.x, 0);
    refresh(wb.app, false);
    wb.shell.drain();
    EXPECT_LT(wb.view("pane-1").bounds.x, 0) << "a pass before the load leaves it there";

    // Each page is placed on its own load: the divider appears while pane-1 still waits out of
    // sight.
    wb.page_loaded("divider-0");
    // Two equal panes share what the 6-wide divider leaves: (1280 - 6) / 2 = 637. The divider sits
    // at 637 and the right pane starts at 637 + 6 = 643.
    EXPECT_EQ(wb.view("divider-0").bounds, (Rect{637, 36, 6, 784}));
    EXPECT_LT(wb.view("pane-1").bounds.x, 0);
    wb.page_loaded("pane-1");
    EXPECT_EQ(wb.view("pane-1").bounds, (Rect{643, 36, 637, 34}));

    // Loaded once: a reload after its renderer ended leaves it in place.
    wb.shell.renderer_gone("pane-1", {"killed", 9, 4242});
    wb.shell.drain();
    refresh(wb.app, false);
    wb.shell.drain();
    // The lost renderer causes exactly one reload, and the extra refresh does not add another.
    EXPECT_EQ(wb.view("pane-1").history, std::vector<HistoryAction>{HistoryAction::Reload});
    EXPECT_EQ(wb.view("pane-1").bounds, (Rect{643, 36, 637, 34}));
}

TEST_F(HostTabsTest, RestartRestoresTabsAndSplits) {
    {
        // The inner scope ends the first Workbench before the second starts, so the second can
        // know the tabs only from what was saved in the shared home.
        Workbench wb;
        wb.ok("tabs_navigate", {{"id", wb.ok("tabs_new")}, {"url", "https://a.example/"}});
        wb.ok("tabs_navigate", {{"id", wb.ok("tabs_new")}, {"url", "https://b.example/"}});
        // web-2 was opened last and holds the pane, so web-1 goes to its right and takes the
        // focus; the order and focus checked after the restart come from this.
        wb.app.tabs.model.with([](TabsModel& m) { m.split_tab("web-1", m.focused_pane, Side::Right, 1280, 820); });
        refresh(wb.app, true);
        wb.shell.drain();
    }
    // The shown tabs' pages start with the tab bar's, before it has loaded; the other fixed
    // pages, and the main tab's view while its tab is not shown, wait for it.
    Workbench again{StartOptions{false, {}, false, false}, false};
    ASSERT_TRUE(again.shell.view_exists("web-1")) << "shown tabs get their pages at start";
    EXPECT_TRUE(again.shell.view_exists("web-2"));
    EXPECT_FALSE(again.shell.view_exists("divider-0"));
    EXPECT_FALSE(again.shell.view_exists("main"));
    // Everything above was checked before this point, as the tab bar's load is what allows the
    // remaining pages to be created.
    again.tab_bar_loaded();
    ASSERT_TRUE(again.shell.view_exists("main"));
    EXPECT_EQ(again.view("main").url, "quillbeam-app://workbench/index.html");
    EXPECT_EQ(again.view("main").bounds.x, -1480) << "made out of sight, as its tab is hidden";
    const Json snapshot = again.snapshot();
    ASSERT_EQ(snapshot["panes"].size(), 2u);
    EXPECT_EQ(snapshot["panes"][0]["tab"], "web-2");
    EXPECT_EQ(snapshot["panes"][1]["tab"], "web-1");
    EXPECT_EQ(snapshot["focus"], snapshot["panes"][1]["pane"]);
    EXPECT_EQ(again.view("web-1").url, "https://a.example/") << "shown tabs get their pages at start";
    // The right pane's page combines both sums: x 643 and width 637 from the split, y 70 and
    // height 750 from below the strip.
    EXPECT_EQ(again.view("web-1").bounds, (Rect{643, 70, 637, 750}));
    // The split's own pages, made after the tab bar has loaded, are laid out too.
    EXPECT_EQ(again.view("divider-0").bounds, (Rect{637, 36, 6, 784}));
    EXPECT_EQ(again.view("pane-1").bounds, (Rect{643, 36, 637, 34}));
}

} // namespace
