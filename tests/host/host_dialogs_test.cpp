// Page dialogs in the tab's pane, their answers, silencing, sign-in and closing through the
// pages' beforeunload handlers, driven through the in-memory shell.

#include "dialogs/dialogs.h"
#include "host_fixture.h"
#include "tabs/tabs.h"

using namespace qb;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

class HostDialogsTest : public ::testing::Test {
  protected:
    TempHome home;
    Workbench wb;

    std::string open_tab(const std::string& url) {
        const std::string id = wb.ok("tabs_new");
        wb.ok("tabs_navigate", {{"id", id}, {"url", url}});
        wb.view(id).handlers.load(false, url);
        wb.shell.drain();
        return id;
    }
    Json tab_entry(const std::string& id) { return wb.tab_entry(id); }
    FakeShell::AskedDialog ask(const std::string& label, PageDialogKind kind, std::string message = "hi",
                               std::string origin = "https://a.test") {
        return wb.shell.open_dialog(label, {kind, std::move(origin), std::move(message), {}});
    }
    Json answer(const std::string& tab, std::uint64_t id, bool ok, Json extra = Json::object()) {
        extra["id"] = tab;
        extra["dialog"] = id;
        extra["ok"] = ok;
        return wb.ok("tabs_dialog_answer", extra, "pane-0");
    }
};

TEST_F(HostDialogsTest, ADialogShowsInTheTabsPaneAndItsAnswerReachesThePage) {
    const std::string id = open_tab("https://a.test/");
    const auto asked = wb.shell.open_dialog(id, {PageDialogKind::Prompt, "https://a.test", "名字？", "小王"});
    EXPECT_FALSE(asked.answer) << "the page waits for the person";
    const Json dialog = tab_entry(id)["dialog"];
    EXPECT_EQ(dialog, (Json{{"id", asked.id},
                            {"kind", "prompt"},
                            {"origin", "a.test"},
                            {"message", "名字？"},
                            {"defaultText", "小王"},
                            {"silence", false},
                            {"retry", false}}));
    // The strip grows over the top of the page for the card, and takes the keyboard.
    EXPECT_EQ(wb.view("pane-0").bounds, (Rect{0, 36, 1280, 34 + 176 + 44}));
    EXPECT_EQ(wb.view(id).bounds, (Rect{0, 70, 1280, 750})) << "the page stays where it is, under the card";
    EXPECT_EQ(wb.shell.focused_view, "pane-0");
    EXPECT_TRUE(wb.view("pane-0").raised);

    // Only the own pages may answer.
    EXPECT_FALSE(
        wb.shell.invoke(id, "tabs_dialog_answer", {{"id", id}, {"dialog", asked.id}, {"ok", true}}).ok);
    answer(id, asked.id, true, {{"text", "老李"}});
    ASSERT_EQ(wb.shell.dialog_answers.size(), 1u);
    EXPECT_EQ(wb.shell.dialog_answers[0].answer.text, "老李");
    EXPECT_TRUE(wb.shell.dialog_answers[0].answer.ok);
    EXPECT_EQ(tab_entry(id)["dialog"], nullptr);
    EXPECT_EQ(wb.view("pane-0").bounds, (Rect{0, 36, 1280, 34}));
    EXPECT_EQ(wb.shell.focused_view, id) << "the keyboard goes back to the page";
    // A second answer to the same dialog (a double click) does nothing.
    answer(id, asked.id, false);
    EXPECT_EQ(wb.shell.dialog_answers.size(), 1u);
}

TEST_F(HostDialogsTest, OtherTabsKeepTheirDialogUntilShownAndTheOtherKindsGetAStripOfTheirOwn) {
    const std::string hidden = open_tab("https://a.test/");
    const std::string shown = open_tab("https://b.test/");
    const auto asked = ask(hidden, PageDialogKind::Alert);
    EXPECT_EQ(tab_entry(hidden)["attention"], true) << "the tab bar marks the tab that asks";
    EXPECT_EQ(wb.view("pane-0").bounds.h, 34) << "the pane shows another tab";
    wb.ok("tabs_select", {{"id", hidden}});
    EXPECT_EQ(wb.view("pane-0").bounds.h, 34 + 176);
    answer(hidden, asked.id, true);
    (void)shown;

    // "后台" has no strip: the pane's strip covers the top of its page for the card only,
    // and the WhatsApp pane's dialogs are "后台"'s.
    wb.ok("tabs_select", {{"id", "main"}});
    EXPECT_LT(wb.view("pane-0").bounds.x, 0);
    const auto confirm = ask("main", PageDialogKind::Confirm, "提交？", "http://site.test");
    EXPECT_EQ(wb.view("pane-0").bounds, (Rect{0, 36, 1280, 176}));
    answer("main", confirm.id, false);
    EXPECT_FALSE(wb.shell.dialog_answers.back().answer.ok);
    EXPECT_LT(wb.view("pane-0").bounds.x, 0);
}

TEST_F(HostDialogsTest, ASiteAskingInALoopCanBeSilencedUntilTheTabGoesElsewhere) {
    const std::string id = open_tab("https://a.test/");
    auto first = ask(id, PageDialogKind::Alert);
    EXPECT_EQ(tab_entry(id)["dialog"]["silence"], false) << "a first dialog offers nothing";
    answer(id, first.id, true);
    auto second = ask(id, PageDialogKind::Confirm);
    EXPECT_EQ(tab_entry(id)["dialog"]["silence"], true);
    answer(id, second.id, true, {{"silence", true}});
    // Answered at once from now on, without a card: alert OK, confirm no, prompt cancelled.
    for (auto [kind, ok] : {std::pair{PageDialogKind::Alert, true}, std::pair{PageDialogKind::Confirm, false},
                            std::pair{PageDialogKind::Prompt, false}}) {
        const auto silenced = ask(id, kind);
        ASSERT_TRUE(silenced.answer);
        EXPECT_EQ(silenced.answer->ok, ok);
    }
    EXPECT_EQ(tab_entry(id)["dialog"], nullptr);
    // Another site in the same tab asks; so does this one's leave-page question.
    EXPECT_FALSE(ask(id, PageDialogKind::Alert, "x", "https://b.test").answer);
    EXPECT_FALSE(ask(id, PageDialogKind::Leave, "").answer);
    // Once the tab goes to another site, the silenced one speaks again there.
    EXPECT_TRUE(wb.view(id).handlers.navigation({"https://b.test/", true, true}));
    EXPECT_FALSE(ask(id, PageDialogKind::Alert).answer);
}

TEST_F(HostDialogsTest, SignInOneTryPerAnswerRememberedOnlyWhenAsked) {
    const std::string id = open_tab("https://a.test/");
    const std::string account = "https://a.test Shop";
    auto first = ask(id, PageDialogKind::SignIn, "Shop");
    wb.shell.drain(); // the credential store is looked in first, in the background
    Json dialog = tab_entry(id)["dialog"];
    EXPECT_EQ(dialog["kind"], "signin");
    EXPECT_EQ(dialog["message"], "Shop");
    EXPECT_EQ(dialog["retry"], false);
    answer(id, first.id, true, {{"user", "ann"}, {"password", "wrong"}});
    EXPECT_EQ(wb.shell.dialog_answers.back().answer.user, "ann");
    EXPECT_TRUE(wb.shell.credentials.empty()) << "nothing kept unless asked";

    // The site asks again at once: the answer was refused, and the person is asked again.
    auto again = ask(id, PageDialogKind::SignIn, "Shop");
    dialog = tab_entry(id)["dialog"];
    EXPECT_EQ(dialog["retry"], true);
    EXPECT_EQ(dialog["defaultText"], "ann");
    answer(id, again.id, true, {{"user", "ann"}, {"password", "right"}, {"remember", true}});
    wb.shell.drain();
    ASSERT_TRUE(wb.shell.credentials.contains({std::string(site_login_service), account}));
    EXPECT_EQ(Json::parse(wb.shell.credentials[{std::string(site_login_service), account}]),
              (Json{{"user", "ann"}, {"password", "right"}}));
    EXPECT_EQ(home.read_config().dump().find("right"), std::string::npos) << "never in config.json";

    // Later (the last try long past), the remembered one is used once without asking ...
    wb.app.dialogs.sign_in.set({});
    auto later = ask(id, PageDialogKind::SignIn, "Shop");
    wb.shell.drain();
    EXPECT_EQ(tab_entry(id)["dialog"], nullptr);
    ASSERT_EQ(wb.shell.dialog_answers.back().id, later.id);
    EXPECT_EQ(wb.shell.dialog_answers.back().answer.password, "right");
    // ... and when the site refuses it, the person is asked.
    auto refused = ask(id, PageDialogKind::SignIn, "Shop");
    EXPECT_EQ(tab_entry(id)["dialog"]["retry"], true);
    // Cancel: the page gets no name, and the server's own page shows.
    answer(id, refused.id, false);
    EXPECT_FALSE(wb.shell.dialog_answers.back().answer.ok);
}

TEST_F(HostDialogsTest, TheProxysSignInIsAskedInTheFocusedTabOnceAndReachesTheGuard) {
    const std::string id = open_tab("https://a.test/");
    ASSERT_TRUE(wb.shell.proxy_sign_in) << "the host listens for the proxy's sign-in";
    wb.shell.proxy_sign_in("127.0.0.1:7890", false);
    wb.shell.drain();
    const Json dialog = tab_entry(id)["dialog"];
    ASSERT_EQ(dialog["kind"], "signin");
    EXPECT_NE(dialog["origin"].get<std::string>().find("127.0.0.1:7890"), std::string::npos);
    // Every failed connection says so; the person is asked once.
    wb.shell.proxy_sign_in("127.0.0.1:7890", false);
    wb.shell.drain();
    EXPECT_EQ(tab_entry(id)["dialog"]["id"], dialog["id"]);

    answer(id, dialog["id"].get<std::uint64_t>(), true, {{"user", "ann"}, {"password", "pw"}});
    EXPECT_EQ(wb.shell.proxy_login, (std::pair<std::string, std::string>{"ann", "pw"}));
    EXPECT_EQ(tab_entry(id)["dialog"], nullptr);
    EXPECT_TRUE(wb.shell.dialog_answers.empty()) << "no page waits on it";
    ASSERT_FALSE(wb.view(id).history.empty());
    EXPECT_EQ(wb.view(id).history.back(), HistoryAction::Reload) << "the page loads again through the proxy";
    // Refused: asked again, saying so.
    wb.shell.proxy_sign_in("127.0.0.1:7890", true);
    wb.shell.drain();
    EXPECT_EQ(tab_entry(id)["dialog"]["retry"], true);
}

TEST_F(HostDialogsTest, ClosingATabRunsItsBeforeunloadAndTheLeaveQuestionDecides) {
    const std::string plain = open_tab("https://a.test/");
    const std::string asks = open_tab("https://b.test/");
    wb.shell.pages_that_ask.insert(asks);

    wb.ok("tabs_close", {{"id", plain}});
    EXPECT_FALSE(wb.shell.view_exists(plain)) << "a page without a handler closes at once";

    wb.ok("tabs_close", {{"id", asks}});
    EXPECT_TRUE(wb.shell.view_exists(asks));
    auto leave = ask(asks, PageDialogKind::Leave, "");
    EXPECT_EQ(tab_entry(asks)["dialog"]["kind"], "leave");
    wb.shell.run_delayed(); // the time limit passes while the person thinks: no close
    EXPECT_TRUE(wb.shell.view_exists(asks));
    answer(asks, leave.id, false); // "留下"
    wb.shell.run_delayed();
    EXPECT_TRUE(wb.shell.view_exists(asks));

    wb.ok("tabs_close", {{"id", asks}});
    leave = ask(asks, PageDialogKind::Leave, "");
    answer(asks, leave.id, true); // "离开": the engine then says the page may close
    wb.shell.agree_close(asks);
    EXPECT_FALSE(wb.shell.view_exists(asks));

    // A page that never answers the request is closed after the time limit, as a stuck one is.
    const std::string silent = open_tab("https://c.test/");
    wb.shell.pages_that_ask.insert(silent);
    wb.ok("tabs_close", {{"id", silent}});
    EXPECT_TRUE(wb.shell.view_exists(silent));
    const auto delays = wb.shell.delays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), close_answer_ms), delays.end());
    wb.shell.run_delayed();
    EXPECT_FALSE(wb.shell.view_exists(silent));
}

TEST_F(HostDialogsTest, StayingAtTheLeaveQuestionStopsTheNavigationsLoading) {
    const std::string id = open_tab("https://a.test/");
    wb.ok("tabs_navigate", {{"id", id}, {"url", "https://b.test/"}});
    EXPECT_EQ(tab_entry(id)["loading"], true);
    wb.shell.set_page_url(id, "https://a.test/");
    auto leave = ask(id, PageDialogKind::Leave, "");
    answer(id, leave.id, false);
    EXPECT_EQ(tab_entry(id)["loading"], false);
    EXPECT_EQ(tab_entry(id)["url"], "https://a.test/");
}

TEST_F(HostDialogsTest, QuittingAsksThePagesAndAStayCallsItOff) {
    const std::string id = open_tab("https://a.test/");
    wb.shell.pages_that_ask.insert(id);
    wb.shell.menu_handler("quit");
    wb.shell.drain();
    EXPECT_FALSE(wb.shell.quit_code) << "a page may still ask";
    auto leave = ask(id, PageDialogKind::Leave, "");
    answer(id, leave.id, false);
    wb.shell.run_delayed();
    EXPECT_FALSE(wb.shell.quit_code);
    EXPECT_FALSE(wb.app.quitting);

    wb.shell.menu_handler("quit");
    wb.shell.drain();
    leave = ask(id, PageDialogKind::Leave, "");
    answer(id, leave.id, true);
    wb.shell.agree_close(id);
    EXPECT_EQ(wb.shell.quit_code, 0);
    EXPECT_TRUE(wb.app.quitting);
}

} // namespace
