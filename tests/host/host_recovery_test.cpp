// Renderer processes that end or stop answering: what each leaves in the tabs, what comes
// back by itself, and what waits for the user.

#include "host_fixture.h"
#include "tabs/tabs.h"

using namespace qb;
using qb::test::log_text;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

class HostRecoveryTest : public ::testing::Test {
  protected:
    TempHome home;
    Workbench wb;

    std::string open_tab(const std::string& url) {
        const std::string id = wb.ok("tabs_new");
        wb.ok("tabs_navigate", {{"id", id}, {"url", url}});
        wb.shell.drain();
        return id;
    }
    Json tab_entry(const std::string& id) { return wb.tab_entry(id); }
    bool on_screen(const std::string& label) { return wb.view(label).bounds.x >= 0; }
};

TEST_F(HostRecoveryTest, AnOutsideTabThatCrashedWaitsForTheUserThenLoadsItsAddressAnew) {
    const std::string id = open_tab("https://shop.example/item/7");
    const std::size_t loads = wb.view(id).navigations.size();

    wb.shell.renderer_gone(id, {"crashed", 11, 4242});
    Json tab = tab_entry(id);
    EXPECT_EQ(tab["trouble"], "crashed");
    EXPECT_EQ(tab["loading"], false);
    EXPECT_FALSE(on_screen(id)) << "the empty view leaves the pane";
    EXPECT_EQ(wb.view("pane-0").bounds.h, 784) << "the strip with the notice fills the pane";
    EXPECT_EQ(wb.view(id).navigations.size(), loads) << "nothing reloads by itself";
    EXPECT_TRUE(wb.view(id).history.empty());
    EXPECT_NE(log_text().find("网页进程结束：" + id + "（crashed，退出码 11，进程 4242）"), std::string::npos)
        << log_text();

    wb.ok("tabs_history", {{"id", id}, {"action", "reload"}});
    ASSERT_EQ(wb.view(id).navigations.size(), loads + 1);
    EXPECT_EQ(wb.view(id).navigations.back(), "https://shop.example/item/7");
    tab = tab_entry(id);
    EXPECT_EQ(tab["trouble"], nullptr);
    EXPECT_EQ(tab["loading"], true);
    EXPECT_TRUE(on_screen(id));
    EXPECT_EQ(wb.view("pane-0").bounds.h, 34);
}

TEST_F(HostRecoveryTest, AStuckTabIsMarkedUntilItAnswersAndItsReloadOrCloseEndsItsRenderer) {
    const std::string id = open_tab("https://busy.example/");
    wb.shell.set_responsive(id, false);
    EXPECT_EQ(tab_entry(id)["trouble"], "stuck");
    EXPECT_TRUE(on_screen(id)) << "a stuck page may still answer: it stays in view";
    wb.shell.set_responsive(id, true);
    EXPECT_EQ(tab_entry(id)["trouble"], nullptr);

    // Reload: a reload in the same busy renderer would wait behind the script, so the renderer
    // is ended and the page loads once its end is reported.
    wb.shell.set_responsive(id, false);
    const std::size_t loads = wb.view(id).navigations.size();
    wb.ok("tabs_history", {{"id", id}, {"action", "reload"}});
    EXPECT_EQ(wb.shell.ended_renderers, std::vector<std::string>{id});
    EXPECT_EQ(wb.view(id).navigations.size(), loads) << "not before the renderer is gone";
    wb.shell.renderer_gone(id, {"killed", 9, 5151});
    ASSERT_EQ(wb.view(id).navigations.size(), loads + 1);
    EXPECT_EQ(wb.view(id).navigations.back(), "https://busy.example/");
    EXPECT_EQ(tab_entry(id)["trouble"], nullptr) << "the user's own reload shows no crash notice";

    // Close: the renderer is ended with the tab.
    wb.shell.set_responsive(id, false);
    wb.ok("tabs_close", {{"id", id}});
    EXPECT_EQ(wb.shell.ended_renderers, (std::vector<std::string>{id, id}));
    EXPECT_FALSE(wb.shell.view_exists(id));

    // A tab that answers is closed without ending the renderer it may share with others.
    const std::string calm = open_tab("https://calm.example/");
    wb.ok("tabs_close", {{"id", calm}});
    EXPECT_EQ(wb.shell.ended_renderers.size(), 2u);
}

TEST_F(HostRecoveryTest, WorkbenchPagesAndTheBackOfficeReloadThemselvesLoggedOncePerProcess) {
    // The dock divider is made when the dock first opens, after the start.
    wb.app.tabs.model.with([](TabsModel& m) { m.dock_open = true; });
    refresh(wb.app, false);
    wb.shell.drain();
    const std::vector<std::string> own = {"tabbar", "pane-0", "dock-divider", "overlay"};
    for (const std::string& label : own) wb.shell.renderer_gone(label, {"killed", 9, 777});
    wb.shell.renderer_gone("main", {"crashed", 11, 778});
    for (const std::string& label : own) {
        EXPECT_EQ(wb.view(label).history, std::vector<HistoryAction>{HistoryAction::Reload}) << label;
        EXPECT_TRUE(wb.view(label).navigations.empty()) << label;
    }
    EXPECT_EQ(wb.view("main").history, std::vector<HistoryAction>{HistoryAction::Reload});
    const std::string log = log_text();
    std::size_t lines = 0;
    for (std::size_t at = log.find("进程 777"); at != std::string::npos; at = log.find("进程 777", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("网页进程结束：main（crashed，退出码 11，进程 778）"), std::string::npos) << log;
    EXPECT_TRUE(wb.shell.delays().empty());
}

TEST_F(HostRecoveryTest, APageThatKeepsCrashingIsReloadedLaterAndLater) {
    // Each end comes right after the reload before it: 0 (at once), then 1 s, 2 s, 4 s … 60 s.
    const std::vector<int> expected = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    wb.shell.renderer_gone("tabbar", {"crashed", 11, 1});
    EXPECT_EQ(wb.view("tabbar").history.size(), 1u);
    for (std::size_t n = 0; n < expected.size(); ++n) {
        wb.shell.renderer_gone("tabbar", {"crashed", 11, static_cast<long>(n + 2)});
        EXPECT_EQ(wb.view("tabbar").history.size(), n + 1) << "no reload at once in a crash loop";
        EXPECT_EQ(wb.shell.delays(), std::vector<int>{expected[n]}) << "end " << n + 2;
        wb.shell.run_delayed();
        EXPECT_EQ(wb.view("tabbar").history.size(), n + 2);
    }
    EXPECT_NE(log_text().find("网页进程反复结束，60 秒后重新加载：tabbar"), std::string::npos);

    // Another view has a count of its own; a program that is quitting reloads nothing.
    wb.shell.renderer_gone("pane-0", {"crashed", 11, 99});
    EXPECT_EQ(wb.view("pane-0").history.size(), 1u);
    wb.app.quitting = true;
    wb.shell.renderer_gone("overlay", {"crashed", 11, 100});
    EXPECT_TRUE(wb.view("overlay").history.empty());
}

} // namespace
