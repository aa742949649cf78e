// The assistant on the fake shell: the dock, the session with its pause, the page-script
// protocol (who may answer, with which nonce, in what time) and the actions in tabs. The test
// plays each page: it reads the request the host evaluated there and reports like the page
// script does, through the real command channel.

#include "agent_rules.h"
#include "assistant/assistant.h"
#include "host_fixture.h"
#include "site/site.h"

#include <algorithm>
#include <fstream>
#include <thread>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::log_text;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

constexpr const char* site = "https://site.example";
// The address the dock's view is made with, and the one it is sent back to when the dock closes.
constexpr const char* assistant_url = "https://site.example/admin/desktop/assistant";
constexpr const char* paused_text = "助手已暂停（检测到你在操作页面），请先点“继续”";
constexpr const char* no_answer = "页面没有响应（可能还在加载），请稍后再试";

// One operation as a page receives it, decoded from the script the host evaluated. label is the
// view it ran in, and nonce is what the page must quote when it reports. args stays JSON so that
// tests can compare exactly what the host sent, defaults and cut texts included.
struct PageRequest {
    std::string label;
    std::string op;
    std::string nonce;
    Json args;
};

class AssistantTest : public ::testing::Test {
  protected:
    // Declared before the workbench, so it is built first and destroyed last.
    TempHome home;
    Workbench wb;
    // Each request a page was given, in order of evaluation. It is recorded before the page
    // answers, so requests that get no answer are here too.
    std::vector<PageRequest> requests;
    // What the page in a view answers to an operation; none: it never answers.
    std::function<std::optional<Json>(const PageRequest&)> page =
        [](const PageRequest& r) -> std::optional<Json> {
        // No test opens this address, so a command result that carries it must have come from the
        // page's answer and not from what the host knows about the tab.
        if (r.op == "info")
            return Json{{"ok", true}, {"data", {{"url", "https://page.example/now"}, {"title", "现在"}}}};
        // Without an href the click is not treated as a link, so the address rules for links do
        // not come into play.
        if (r.op == "click_check") return Json{{"ok", true}, {"data", {{"tag", "button"}}}};
        if (r.op == "scroll" || r.op == "point" || r.op == "scroll_to")
            return Json{{"ok", true}, {"data", {{"url", "https://page.example/now"}, {"title", "现在"}}}};
        return Json{{"ok", true}};
    };
    std::vector<FakeShell::Reply> reports; // the host's answers to the page's reports
    // What the page says after a click it was asked to report on; none: it never says.
    std::optional<bool> click_navigates = false;

    // Load waits are cut to 50 ms so that a navigation whose load is not reported as ended does
    // not hold up its test. on_script then plays the page script for every view: it answers while
    // the host is still evaluating the script, so the host must have registered the nonce before
    // it evaluates.
    AssistantTest() {
        wb.app.assistant.click_load_limit = 50ms;
        wb.app.assistant.navigate_load_limit = 50ms;
        wb.shell.on_script = [this](const std::string& label, const std::string& script) {
            // The request is the JSON argument of this call at the end of the script. The search
            // runs from the back because the page script's own text may stand in front of it, and
            // the last two characters, which close the call, are cut off. Scripts without the call
            // are left alone.
            const std::string call = ";(window.__qbAgentRun || function () {})(";
            const auto at = script.rfind(call);
            if (at == std::string::npos) return;
            const std::string body = script.substr(at + call.size(), script.size() - at - call.size() - 2);
            const Json request = Json::parse(body);
            // A local copy, because page may start another operation, which appends to requests
            // and can move its elements while this one is still in use.
            PageRequest r{label, request["op"], request["nonce"], request["args"]};
            requests.push_back(r);
            if (auto payload = page(r)) reports.push_back(report(label, r.nonce, *payload));
            // A click_do may carry a second nonce in its then argument. The page answers the click
            // itself first and afterwards reports under that second nonce whether the click began
            // a navigation; with click_navigates empty, this second report is not sent.
            if (r.op == "click_do" && r.args.contains("then") && click_navigates)
                reports.push_back(report(label, r.args["then"], {{"ok", true}, {"data", {{"navigating", *click_navigates}}}}));
        };
    }

    // Sets up a connected site without the connect screen: the origin, the grants for it, and a
    // site page in the main view. The page address matters because the grants are checked against
    // the address a view shows as well as its label.
    void connect(const std::string& origin = site) {
        wb.app.site.origin.set(origin);
        grant_site_access(wb.app, origin);
        wb.shell.set_page_url("main", origin + "/admin");
    }
    // A web tab showing `url`.
    std::string web_tab(const std::string& url) {
        // Tab names count up from web-1 within a test, which is why some tests can write web-1 or
        // web-2 directly. No load start or end is reported here; tests that need one call the
        // view's load handler themselves.
        const std::string id = wb.ok("tabs_new");
        wb.ok("tabs_navigate", {{"id", id}, {"url", url}});
        return id;
    }
    // Goes through the real command channel, so a report can fail in two ways: the view's page may
    // not call agent_report at all, or the command runs and turns down the nonce, the sender or
    // the payload.
    FakeShell::Reply report(const std::string& label, const std::string& nonce, const Json& payload) {
        return wb.shell.invoke(label, "agent_report", {{"nonce", nonce}, {"payload", payload}});
    }
    // Calls from the assistant page (the dock opened once, so its view exists).
    Json ok(std::string_view command, const Json& args) { return wb.ok(command, args, "assistant"); }
    std::string error(std::string_view command, const Json& args) {
        return wb.error(command, args, "assistant");
    }
    // Asks for open true and not null, which would toggle, so calling it on an open dock leaves it
    // open.
    void open_dock() { EXPECT_EQ(wb.ok("bridge_agent_dock", {{"open", true}}), (Json{{"open", true}})); }
    // Takes the copies sent to the tab bar and no others, so an event that goes to several views
    // counts once.
    std::vector<Json> agent_events() const {
        std::vector<Json> out;
        for (const SentEvent& e : wb.shell.events_named("workbench-event"))
            if (e.label == "tabbar") out.push_back(Json::parse(e.payload)["agent"]);
        return out;
    }
    // Returns copies, so a result stays usable while later operations add to requests.
    std::vector<PageRequest> ops(std::string_view op) const {
        std::vector<PageRequest> out;
        for (const PageRequest& r : requests)
            if (r.op == op) out.push_back(r);
        return out;
    }
    std::optional<AgentSession> session() { return wb.app.assistant.session.get(); }
};

// 64 lowercase hex digits, the text form of 32 bytes.
bool is_nonce(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// ---- the dock ---------------------------------------------------------------------------------

TEST_F(AssistantTest, DockNeedsAConnectedSite) {
    // A null open means toggle. Without a site the call is refused before a view is made, a
    // snapshot changes or an event goes out.
    EXPECT_EQ(wb.error("bridge_agent_dock", {{"open", nullptr}}), "还没连接网站");
    EXPECT_FALSE(wb.shell.view_exists("assistant"));
    EXPECT_EQ(wb.snapshot()["dock"]["open"], false);
    EXPECT_TRUE(agent_events().empty());

    // The key hook logs the failure rather than failing anything.
    wb.app.events.dock_toggle.publish();
    EXPECT_NE(log_text().find("助手停靠栏打开失败：还没连接网站"), std::string::npos);
}

TEST_F(AssistantTest, FirstToggleMakesTheViewInTheDockAndTheSecondClosesAndResetsIt) {
    connect();
    // Taken before the toggle, because setting up the test may already have sent this event.
    const std::size_t snapshots = wb.shell.events_named("tabs-changed").size();
    wb.app.events.dock_toggle.publish(); // Ctrl+J
    wb.shell.drain();
    ASSERT_TRUE(wb.shell.view_exists("assistant"));
    const FakeView& view = wb.view("assistant");
    EXPECT_EQ(view.url, assistant_url);
    // The dock is 380 wide and reaches from x 900 to 1280 and from y 36 to 820.
    EXPECT_EQ(view.bounds, (Rect{900, 36, 380, 784}));
    EXPECT_GT(wb.shell.events_named("tabs-changed").size(), snapshots);
    EXPECT_EQ(agent_events(), (std::vector<Json>{{{"type", "dock"}, {"open", true}}}));
    EXPECT_EQ(wb.shell.focused_view, "assistant");
    EXPECT_EQ(wb.snapshot()["dock"]["open"], true);

    // The assistant page may now call its commands and hear events.
    EXPECT_TRUE(ok("bridge_agent_tabs", Json::object()).contains("tabs"));

    // Ctrl+J inside the assistant page, or its own call: the dock closes, the page starts over.
    wb.shell.set_page_url("assistant", std::string(site) + "/admin/desktop/assistant#chat");
    EXPECT_EQ(ok("bridge_agent_dock", {{"open", nullptr}}), (Json{{"open", false}}));
    EXPECT_EQ(agent_events().back(), (Json{{"type", "dock"}, {"open", false}}));
    // The view was made with its first address, which does not count as a navigation, so the
    // single entry here is the reset sent on closing. It drops the #chat the page had moved to.
    EXPECT_EQ(wb.view("assistant").navigations, std::vector<std::string>{assistant_url});
    EXPECT_TRUE(wb.shell.view_exists("assistant")) << "kept off-screen for the next opening";
    // A negative x parks the view left of the window, where it lives on without being seen.
    EXPECT_LT(wb.view("assistant").bounds.x, 0);
}

TEST_F(AssistantTest, OpeningAnOpenDockOnlyMovesTheFocusAndClosingAClosedOneSendsNothing) {
    connect();
    EXPECT_EQ(wb.ok("bridge_agent_dock", {{"open", false}}), (Json{{"open", false}}));
    EXPECT_TRUE(agent_events().empty());
    open_dock();
    // Focus is moved away by hand so that its return can be seen. The count covers events of every
    // name, which shows that a repeated open sends nothing at all.
    wb.shell.focused_view = "tabbar";
    const std::size_t events = wb.shell.events.size();
    open_dock();
    EXPECT_EQ(wb.shell.events.size(), events);
    EXPECT_EQ(wb.shell.focused_view, "assistant");
}

TEST_F(AssistantTest, AViewThatCannotBeMadeLeavesTheDockClosed) {
    connect();
    // Fails one creation and then clears itself. The caller gets the error, and the dock must not
    // be left marked as open, or the next toggle would close it instead of trying again.
    wb.shell.fail_next_create = shell_failure::no_window();
    EXPECT_EQ(wb.error("bridge_agent_dock", {{"open", nullptr}}), "主窗口还没打开");
    EXPECT_EQ(wb.snapshot()["dock"]["open"], false);
    EXPECT_TRUE(agent_events().empty());
    open_dock(); // the next try makes it
}

TEST_F(AssistantTest, TwoTogglesCloseTogetherEndClosed) {
    connect();
    // A second Ctrl+J arrives while the first is still making the view.
    bool nested = false;
    wb.shell.on_create_view = [&](const ViewSpec& spec) {
        // std::exchange gives back the old value, so the second toggle runs once, at the first
        // creation of the assistant's view, and not again should the view be made anew.
        if (spec.label != "assistant" || std::exchange(nested, true)) return;
        // The inner toggle must already count the dock as opening, or it would open it a second
        // time. It returns false, the new state, and the outer call must respect that when its
        // view is ready: one closed event goes out and no open one.
        EXPECT_FALSE(set_dock(wb.app, std::nullopt));
    };
    set_dock(wb.app, std::nullopt);
    wb.shell.drain();
    EXPECT_EQ(wb.snapshot()["dock"]["open"], false);
    EXPECT_EQ(agent_events(), (std::vector<Json>{{{"type", "dock"}, {"open", false}}}));
}

TEST_F(AssistantTest, AssistantLinksToTheSiteShowInTheMainTab) {
    connect();
    const std::string tab = web_tab("https://shop.example/");
    wb.ok("tabs_select", {{"id", tab}});
    open_dock();
    // The handler hands its work to the window thread, so the result shows after drain. The single
    // pane was showing the web tab; it has to change to main, or the navigation would happen out
    // of sight.
    wb.view("assistant").handlers.new_window({"https://site.example/admin/orders", true, true});
    wb.shell.drain();
    EXPECT_EQ(wb.view("main").navigations.back(), "https://site.example/admin/orders");
    EXPECT_EQ(wb.snapshot()["panes"][0]["tab"], "main");
    // Its own page's links stay in it; outside ones go to a new web tab.
    EXPECT_TRUE(wb.view("assistant")
                    .handlers.navigation({"https://site.example/admin/desktop/assistant?x", true, true}));
    // False stops the load in the assistant's own view. The address is opened at the drain that
    // follows, in web-2, since web-1 is already taken.
    EXPECT_FALSE(wb.view("assistant").handlers.navigation({"https://other.example/", true, true}));
    wb.shell.drain();
    EXPECT_TRUE(wb.shell.view_exists("web-2"));
}

TEST_F(AssistantTest, DisconnectingEndsTheSessionClosesTheDockAndDropsTheView) {
    connect();
    open_dock();
    ok("bridge_agent_session", {{"tabId", "main"}, {"on", true}, {"status", "整理订单"}});
    wb.ok("bridge_disconnect", Json::object(), "main");
    EXPECT_FALSE(session());
    // The page that held the session is told to end it, and that last request carries on as false
    // and nothing else.
    EXPECT_EQ(ops("session").back().args, (Json{{"on", false}}));
    EXPECT_FALSE(wb.shell.view_exists("assistant"));
    EXPECT_EQ(agent_events().back(), (Json{{"type", "dock"}, {"open", false}}));
    EXPECT_EQ(wb.snapshot()["dock"]["open"], false);
}

// ---- the session --------------------------------------------------------------------------------

TEST_F(AssistantTest, SessionMovesBetweenTabsWithFreshNoncesAndKeepsItOnResume) {
    connect();
    open_dock();
    const std::string tab = web_tab("https://shop.example/");
    ok("bridge_agent_session", {{"tabId", "main"}, {"on", true}, {"status", std::string(100, 's')}});
    ASSERT_EQ(ops("session").size(), 1u);
    const PageRequest first = ops("session")[0];
    EXPECT_EQ(first.label, "main");
    // The status is cut from 100 to 80 characters before it reaches the page.
    EXPECT_EQ(first.args["status"], std::string(80, 's'));
    EXPECT_EQ(first.args["paused"], false);
    const std::string main_nonce = first.args["interruptNonce"];
    EXPECT_TRUE(is_nonce(main_nonce));

    ok("bridge_agent_session", {{"tabId", tab}, {"on", true}, {"status", "比价"}});
    // One request switched main on; moving the session adds two, off for main and then on for the
    // new tab. The old page is released first, so two pages do not show the session at once.
    ASSERT_EQ(ops("session").size(), 3u);
    EXPECT_EQ(ops("session")[1].label, "main");
    EXPECT_EQ(ops("session")[1].args, (Json{{"on", false}}));
    EXPECT_EQ(ops("session")[2].label, tab);
    const std::string web_nonce = ops("session")[2].args["interruptNonce"];
    // Each tab gets a nonce of its own, so what the previous tab's page still holds cannot pause
    // the session after it has moved.
    EXPECT_NE(web_nonce, main_nonce);

    // The user touches the page: paused, one event; a second report sends nothing more.
    EXPECT_TRUE(report(tab, web_nonce, {{"event", "user_interrupt"}}).ok);
    // The repeated report is accepted, since its nonce is right, but the session is already
    // paused, so no second event follows.
    EXPECT_TRUE(report(tab, web_nonce, {{"event", "user_interrupt"}}).ok);
    EXPECT_EQ(agent_events().back(), (Json{{"type", "user_interrupt"}, {"tabId", tab}}));
    const std::vector<Json> events = agent_events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const Json& e) { return e["type"] == "user_interrupt"; }),
              1);
    EXPECT_TRUE(session()->paused);

    // Resuming in the same tab keeps the nonce and unpauses.
    ok("bridge_agent_session", {{"tabId", tab}, {"on", true}, {"status", "继续比价"}});
    // The page keeps listening with the nonce it was first given, so a resume in the same tab must
    // send that one again. Paused goes back to false on both sides, in the request and in the
    // host's session.
    EXPECT_EQ(ops("session").back().args,
              (Json{{"on", true}, {"paused", false}, {"status", "继续比价"}, {"interruptNonce", web_nonce}}));
    EXPECT_FALSE(session()->paused);
}

TEST_F(AssistantTest, SessionRefusalsAndFailures) {
    connect();
    open_dock();
    // Off without a session touches no page.
    EXPECT_EQ(ok("bridge_agent_session", {{"tabId", "main"}, {"on", false}}), (Json{{"ok", true}}));
    EXPECT_TRUE(requests.empty());

    ok("bridge_agent_session", {{"tabId", "main"}, {"on", true}});
    // A copy, so the nonce can be compared after the refused call. The refusal for the collector
    // must come before the running session is touched.
    const AgentSession before = *session();
    EXPECT_EQ(error("bridge_agent_session", {{"tabId", "collector"}, {"on", true}}),
              "助手只能操作“后台”标签和普通网页标签");
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->nonce, before.nonce) << "the previous session stays";

    // A page that refuses the switch-on leaves no session.
    const std::string tab = web_tab("https://shop.example/");
    // Only the switch-on is refused; other operations, such as switching the old tab off, still
    // succeed. When the new page refuses, the session in main has already been ended, so none is
    // left rather than the old one coming back.
    page = [](const PageRequest& r) -> std::optional<Json> {
        if (r.op == "session" && r.args["on"] == true)
            return Json{{"ok", false}, {"error", "页面还没准备好"}};
        return Json{{"ok", true}};
    };
    EXPECT_EQ(error("bridge_agent_session", {{"tabId", tab}, {"on", true}}), "页面还没准备好");
    EXPECT_FALSE(session());
}

TEST_F(AssistantTest, AFinishedLoadInTheSessionsTabShowsTheSessionAgainAsItIs) {
    connect();
    open_dock();
    const std::string tab = web_tab("https://shop.example/");
    ok("bridge_agent_session", {{"tabId", tab}, {"on", true}, {"status", "看商品"}});
    const std::string nonce = ops("session").back().args["interruptNonce"];
    // Pauses the session first, so the request after the load has to carry paused true. A load
    // must not quietly undo the user's interruption.
    report(tab, nonce, {{"event", "user_interrupt"}});
    const std::size_t before = ops("session").size();

    wb.view("main").handlers.load(false, std::string(site) + "/admin"); // another tab: nothing
    // In this handler true means the load started and false that it finished. A page that is only
    // starting would lose what it is told, so the session is shown again at the end of the load,
    // with the same nonce and status.
    wb.view(tab).handlers.load(true, "https://shop.example/2");
    EXPECT_EQ(ops("session").size(), before) << "a load that only started re-arms nothing";
    wb.view(tab).handlers.load(false, "https://shop.example/2");
    ASSERT_EQ(ops("session").size(), before + 1);
    EXPECT_EQ(ops("session").back().label, tab);
    EXPECT_EQ(ops("session").back().args,
              (Json{{"on", true}, {"paused", true}, {"status", "看商品"}, {"interruptNonce", nonce}}));
}

// ---- the protocol -------------------------------------------------------------------------------

TEST_F(AssistantTest, ReportsMustComeFromTheAskedViewWithItsNonce) {
    connect();
    const std::string one = web_tab("https://one.example/");
    const std::string two = web_tab("https://two.example/");
    // Before the assistant worked in any web tab, their pages cannot report at all.
    EXPECT_EQ(report(one, std::string(64, 'a'), {{"ok", true}}).payload, refusal_text("agent_report"));

    // Keeps the nonce of the operation so that it can be tried again below, once that operation
    // has run out of time.
    std::string nonce;
    page = [&](const PageRequest& r) -> std::optional<Json> {
        nonce = r.nonce;
        // The other tab's page quotes the right nonce; the asked page never answers.
        reports.push_back(report(two, r.nonce, {{"ok", true}, {"data", "forged"}}));
        return std::nullopt;
    };
    // The inner catch checks the message and throws again, since EXPECT_THROW must still see the
    // exception to check its type.
    EXPECT_THROW(
        {
            try {
                run_page_op(wb.app, 100ms, one, "info", Json::object());
            } catch (const CommandError& e) {
                EXPECT_STREQ(e.what(), no_answer);
                throw;
            }
        },
        CommandError);
    ASSERT_EQ(reports.size(), 1u);
    // This is the command's own refusal and no longer the access refusal seen above: starting an
    // operation in a web tab opened agent_report to the pages of web tabs. From there on the nonce
    // and the view it was given to decide.
    EXPECT_EQ(reports[0].payload, "回报无效");
    EXPECT_TRUE(is_nonce(nonce));
    // An operation that ran out of time must remove its entry, or a late report could still be
    // matched to it.
    EXPECT_EQ(pending_page_ops(wb.app), 0u);

    struct Case {
        const char* label;
        std::string nonce;
        Json payload;
    };
    page = [](const PageRequest&) { return Json{{"ok", true}}; };
    wb.ok("bridge_agent_session", {{"tabId", one}, {"on", true}}, "main");
    const std::string session_nonce = session()->nonce;
    // Each row has one thing wrong: a nonce whose operation is over, an unknown nonce, the right
    // nonce from another view, an unknown event, an empty nonce. The page gets the same answer for
    // each, so the reply does not tell it which part was wrong.
    for (const Case& c : std::initializer_list<Case>{
             {"web-1", nonce, {{"ok", true}}}, // its operation is over
             {"web-1", std::string(64, '0'), {{"event", "user_interrupt"}}},
             {"web-2", session_nonce, {{"event", "user_interrupt"}}}, // another tab's page
             {"web-1", session_nonce, {{"event", "something"}}},
             {"web-1", "", {{"event", "user_interrupt"}}},
         }) {
        const FakeShell::Reply reply = report(c.label, c.nonce, c.payload);
        EXPECT_FALSE(reply.ok) << c.label << " " << c.payload.dump();
        EXPECT_EQ(reply.payload, "回报无效") << c.label << " " << c.payload.dump();
    }
    EXPECT_FALSE(session()->paused);
}

TEST_F(AssistantTest, OperationsWaitingTogetherGetTheirOwnAnswers) {
    connect();
    const std::string one = web_tab("https://one.example/");
    const std::string two = web_tab("https://two.example/");
    Json inner;
    // The second operation runs inside the first one's script evaluation, so both wait at the same
    // time. When the inner one returns, only the outer entry is still pending. Each page answers
    // with its own label, so a mixed-up answer would show in the returned value.
    page = [&](const PageRequest& r) -> std::optional<Json> {
        if (r.label == one) {
            // While the first waits, a second runs in the other tab.
            inner = run_page_op(wb.app, 1s, two, "info", Json::object());
            EXPECT_EQ(pending_page_ops(wb.app), 1u);
        }
        return Json{{"ok", true}, {"data", r.label}};
    };
    EXPECT_EQ(run_page_op(wb.app, 1s, one, "info", Json::object()), one);
    EXPECT_EQ(inner, two);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].nonce, requests[1].nonce);
    EXPECT_EQ(pending_page_ops(wb.app), 0u);
}

TEST_F(AssistantTest, WhichTabsTheAssistantMayTouch) {
    connect();
    const std::string blank = web_tab("https://blank.example/");
    // Changes the address the view reports without a navigation through the host, as when a page
    // has moved on by itself. The check has to go by the address the view shows now and not by the
    // one the tab was opened with.
    wb.shell.set_page_url(blank, "about:blank");
    const std::string linkedin = web_tab("https://shop.example/");
    wb.shell.set_page_url(linkedin, "https://www.linkedin.com/in/x");
    struct Case {
        std::string tab;
        const char* message;
    };
    // The first four rows fail on the label alone, web-77 because there is no such tab, and the
    // last two on the address their view shows. Acting and reading must give the same refusal, so
    // each row is tried with both.
    for (const Case& c : std::vector<Case>{
             {"prospector", "助手只能操作“后台”标签和普通网页标签"},
             {"collector", "助手只能操作“后台”标签和普通网页标签"},
             {"whatsapp", "助手只能操作“后台”标签和普通网页标签"},
             {"assistant", "助手只能操作“后台”标签和普通网页标签"},
             {"web-77", "找不到这个标签（可能已经关了，或还没打开网页）"},
             {blank, "这个标签现在不能操作"},
             {linkedin, "这个标签现在不能操作"},
         }) {
        EXPECT_EQ(wb.error("bridge_agent_act",
                           {{"tabId", c.tab}, {"action", {{"type", "scroll"}, {"dy", 1}}}}, "main"),
                  c.message)
            << c.tab;
        EXPECT_EQ(wb.error("bridge_agent_read", {{"tabId", c.tab}}, "main"), c.message) << c.tab;
    }
    wb.shell.set_page_url("main", "quillbeam-app://workbench/index.html#/connect");
    try {
        // Called directly, because the workbench's own pages are not granted bridge_agent_read and
        // the command would be refused before it got to this check.
        run_page_op(wb.app, 1s, "main", "read", Json::object());
        ADD_FAILURE() << "the workbench's own page in the main tab was operated on";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "“后台”标签现在不是网站后台页面");
    }
    EXPECT_TRUE(requests.empty()) << "no page was touched";
}

TEST_F(AssistantTest, AMissingScriptOrAnUnansweredOperation) {
    connect();
    const auto scripts = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "page-scripts";
    std::filesystem::create_directories(scripts);
    // This list replaces the usual places, so the shipped script cannot be found either.
    wb.app.page_script_folders = {scripts}; // without agent-inject.js
    EXPECT_EQ(wb.error("bridge_agent_read", {{"tabId", "main"}}, "main"), "助手脚本缺失，请重新安装工作台");
    // Opening the stream creates the file with nothing in it. An empty script counts as missing,
    // since evaluating it would leave the page with nothing to answer the request.
    std::ofstream(scripts / "agent-inject.js").flush(); // an empty one
    EXPECT_EQ(wb.error("bridge_agent_read", {{"tabId", "main"}}, "main"), "助手脚本缺失，请重新安装工作台");
    EXPECT_EQ(pending_page_ops(wb.app), 0u);

    // The shipped script by default; a page that never answers runs into the limit.
    wb.app.page_script_folders.clear();
    page = [](const PageRequest&) { return std::nullopt; };
    EXPECT_THROW(run_page_op(wb.app, 50ms, "main", "info", Json::object()), CommandError);
    // The two failed reads above evaluated nothing in the page; this one script belongs to the
    // operation that ran out of time.
    ASSERT_EQ(wb.view("main").scripts.size(), 1u);
    EXPECT_NE(wb.view("main").scripts[0].find("window.__qbAgentRun"), std::string::npos);
    EXPECT_EQ(pending_page_ops(wb.app), 0u);
}

// ---- reading and acting -------------------------------------------------------------------------

TEST_F(AssistantTest, TabsAsTheAssistantSeesThem) {
    // Asked by the host, as the command is: the main tab's own page may not call it.
    const auto tabs_of_main = [&] {
        // Runs the command from the table without the access check.
        return wb.app.commands.at("bridge_agent_tabs").run(wb.app, Args(Json::object()));
    };
    connect();
    wb.shell.set_page_url("main", "quillbeam-app://workbench/index.html#/connect");
    const Json fresh = tabs_of_main();
    EXPECT_EQ(fresh["activeTabId"], "main");
    ASSERT_EQ(fresh["tabs"].size(), 1u);
    EXPECT_EQ(fresh["tabs"][0]["tabId"], "main");
    EXPECT_EQ(fresh["tabs"][0]["kind"], "admin");
    EXPECT_EQ(fresh["tabs"][0]["title"], "后台");
    EXPECT_EQ(fresh["tabs"][0]["visible"], true);
    EXPECT_EQ(fresh["tabs"][0]["operable"], false) << "the workbench's own page in the main tab";

    wb.shell.set_page_url("main", std::string(site) + "/admin");
    const std::string tab = web_tab("https://shop.example/");
    // Makes the WhatsApp view exist, which adds the last entry of the list. That view is listed
    // with a null address and as not operable.
    wb.ok("wa_show", {{"bounds", Json::array({0, 0, 10, 10})}}, "main");
    const Json tabs = tabs_of_main();
    EXPECT_EQ(tabs["tabs"][0]["operable"], true);
    EXPECT_EQ(tabs["tabs"][0]["url"], "https://site.example/admin");
    EXPECT_EQ(tabs["tabs"][1], (Json{{"tabId", tab},
                                     {"kind", "web"},
                                     {"title", "新标签页"},
                                     {"url", "https://shop.example/"},
                                     {"visible", true},
                                     {"operable", true}}));
    EXPECT_EQ(tabs["tabs"].back(), (Json{{"tabId", "whatsapp"},
                                         {"kind", "whatsapp"},
                                         {"title", "WhatsApp"},
                                         {"url", nullptr},
                                         {"visible", false},
                                         {"operable", false}}));
    // The active tab is the web tab opened last, not the main tab whose page made the call.
    EXPECT_EQ(tabs["activeTabId"], tab);
}

TEST_F(AssistantTest, ReadPassesItsLimitsAndTheAnswerUnchanged) {
    connect();
    const Json data = {{"text", "# 订单"}, {"elements", Json::array({{{"id", "e1"}}})}};
    page = [&](const PageRequest&) -> std::optional<Json> { return Json{{"ok", true}, {"data", data}}; };
    EXPECT_EQ(wb.ok("bridge_agent_read", {{"tabId", "main"}, {"opts", {{"maxText", 50}, {"maxLinks", 900}}}},
                    "main"),
              data);
    // Limits outside the allowed range are moved to its nearest end and not refused: maxText 50 is
    // raised to 200, and maxLinks 900 is lowered to 500.
    EXPECT_EQ(requests.back().args, (Json{{"maxText", 200}, {"maxLinks", 500}}));
    EXPECT_GT(wb.shell.long_tasks, 0u) << "reads wait on threads of their own, not the shared pool";
}

TEST_F(AssistantTest, ActionsInAPausedTabAreRefusedElsewhereTheyGoOn) {
    connect();
    const std::string tab = web_tab("https://shop.example/");
    wb.ok("bridge_agent_session", {{"tabId", tab}, {"on", true}}, "main");
    report(tab, session()->nonce, {{"event", "user_interrupt"}});
    // Counted after the interruption, so an unchanged number shows that the click was refused
    // before any request, even the click check, reached the page.
    const std::size_t before = requests.size();
    EXPECT_EQ(
        wb.error("bridge_agent_act", {{"tabId", tab}, {"action", {{"type", "click"}, {"id", "e1"}}}}, "main"),
        paused_text);
    EXPECT_EQ(requests.size(), before);
    EXPECT_TRUE(wb.call("bridge_agent_read", {{"tabId", tab}}, "main").ok)
        << "reading is allowed while paused";
    // The pause belongs to the session's tab and does not stop actions in main. The scroll is the
    // last request, so the address and title come from its own answer with no info request after
    // it. A distance of 0 is valid.
    EXPECT_EQ(
        wb.ok("bridge_agent_act", {{"tabId", "main"}, {"action", {{"type", "scroll"}, {"dy", 0}}}}, "main"),
        (Json{{"ok", true}, {"url", "https://page.example/now"}, {"title", "现在"}}));
    EXPECT_EQ(requests.back().args, (Json{{"dy", 0.0}}));
}

TEST_F(AssistantTest, ActionArgumentsAndTheirRefusals) {
    connect();
    struct Case {
        Json action;
        const char* message;
    };
    // A distance given as text is not converted, and an action without a type is treated like an
    // unknown one. For navigate the kind of link is checked before the site: the mailto address
    // gets the message about web links and not the one about staying on the site.
    for (const Case& c : std::initializer_list<Case>{
             {{{"type", "scroll"}, {"dy", "100"}}, "滚动距离不对"},
             {{{"type", "scroll"}}, "滚动距离不对"},
             {{{"type", "drag"}}, "助手不能做这个操作"},
             {Json::object(), "助手不能做这个操作"},
             {{{"type", "navigate"}, {"url", "https://other.example/"}},
              "“后台”标签只能打开本站页面，其他网址请在网页标签里打开"},
             {{{"type", "navigate"}, {"url", "mailto:a@b.example"}}, "只能打开网页链接"},
             {{{"type", "navigate"}}, "网址不对"},
         })
        EXPECT_EQ(wb.error("bridge_agent_act", {{"tabId", "main"}, {"action", c.action}}, "main"), c.message)
            << c.action.dump();

    wb.ok("bridge_agent_act",
          {{"tabId", "main"},
           {"action", {{"type", "point"}, {"id", std::string(20, 'e')}, {"label", std::string(70, 'L')}}}},
          "main");
    // The id is cut from 20 to 16 characters and the label from 70 to 60; long values are
    // shortened and not refused.
    EXPECT_EQ(requests.back().args, (Json{{"id", std::string(16, 'e')}, {"label", std::string(60, 'L')}}));
}

TEST_F(AssistantTest, ClickedLinksFollowTheAddressRulesOfTheirTab) {
    const std::string origin = "http://127.0.0.1:8080"; // a site connected on this computer
    connect(origin);
    const std::string tab = web_tab("https://shop.example/");
    std::string href;
    page = [&](const PageRequest& r) -> std::optional<Json> {
        // The click goes in two steps: the page first names the link's target without following
        // it, and the host sends click_do only if the rules for that tab allow the address.
        if (r.op == "click_check") return Json{{"ok", true}, {"data", {{"href", href}}}};
        return Json{{"ok", true}, {"data", {{"url", "https://page.example/now"}, {"title", "现在"}}}};
    };
    struct Case {
        std::string tab;
        std::string href;
        std::optional<std::string> message; // none: clicked
    };
    // The same address on this computer is allowed in main, where it belongs to the connected
    // site, and refused in the web tab. For an outside address it is the other way round: the web
    // tab may follow it, main may not.
    for (const Case& c : std::vector<Case>{
             {"main", "mailto:a@b.example", "只能打开网页链接"},
             {"main", "https://other.example/", "这是外部网址，请用 navigate 在网页标签里打开"},
             {"main", origin + "/admin/orders", std::nullopt},
             {tab, "https://other.example/", std::nullopt},
             {tab, "mailto:a@b.example", "只能打开网页链接"},
             {tab, origin + "/admin/orders", "不能打开本机地址"},
         }) {
        href = c.href;
        // Cleared for each row, so the counts below belong to this click alone.
        requests.clear();
        const FakeShell::Reply reply = wb.call(
            "bridge_agent_act", {{"tabId", c.tab}, {"action", {{"type", "click"}, {"id", "e3"}}}}, "main");
        EXPECT_EQ(reply.ok, !c.message) << c.tab << " " << c.href << ": " << reply.payload;
        if (c.message) {
            EXPECT_EQ(reply.payload, *c.message) << c.tab << " " << c.href;
            EXPECT_TRUE(ops("click_do").empty()) << c.tab << " " << c.href;
        } else {
            EXPECT_EQ(reply.json(),
                      (Json{{"ok", true}, {"url", "https://page.example/now"}, {"title", "现在"}}));
            EXPECT_EQ(ops("click_do").size(), 1u);
            // After the click the page is asked once for its info, and that answer supplies the
            // address and title of the reply.
            EXPECT_EQ(ops("info").size(), 1u);
        }
    }
}

TEST_F(AssistantTest, NavigatingTheMainTabStaysOnTheSiteLoopbackSitesIncluded) {
    const std::string origin = "http://127.0.0.1:8080";
    connect(origin);
    wb.ok("bridge_agent_act",
          {{"tabId", "main"}, {"action", {{"type", "navigate"}, {"url", origin + "/admin/orders"}}}}, "main");
    EXPECT_EQ(wb.view("main").navigations.back(), origin + "/admin/orders");

    const std::string tab = web_tab("https://shop.example/");
    // Being connected to this site does not help in a web tab: an address on this computer is
    // refused there even when it is the site's own.
    EXPECT_EQ(wb.error("bridge_agent_act",
                       {{"tabId", tab}, {"action", {{"type", "navigate"}, {"url", origin + "/"}}}}, "main"),
              "不能打开本机地址");
    wb.ok("bridge_agent_act",
          {{"tabId", tab}, {"action", {{"type", "navigate"}, {"url", "https://shop.example/b"}}}}, "main");
    EXPECT_EQ(wb.view(tab).navigations.back(), "https://shop.example/b");
}

// After a click the host waits for the load the click began, and only then: the page's word on
// what the click did, or, when that never comes (the page went), the engine's load start.
TEST_F(AssistantTest, AClickWaitsForTheLoadItBeganAndNoLonger) {
    connect();
    // Both limits are longer than the 1500 ms allowed below, so a host that sat out either one
    // would fail the test. In the third case the page's word never comes, so the load start has to
    // end the wait for it before the 2 s are over.
    wb.app.assistant.click_answer_limit = 2s;
    wb.app.assistant.click_load_limit = 5s;
    struct Case {
        const char* what;
        std::optional<bool> says; // the page's word after the click
        bool loads;               // the engine reports a load start at the click
        bool waits_for_end;
    } cases[] = {
        {"a click that loads nothing returns at once", false, false, false},
        {"a link followed: the host waits for the page's end", true, true, true},
        {"the page went before its word: the load start says it", std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        click_navigates = c.says;
        page = [&](const PageRequest& r) -> std::optional<Json> {
            // The flag means finished here, the opposite of the view's load handler, where true
            // means started. The start is reported before the page answers click_do, so the host
            // can already see it when it looks at what the click did.
            if (r.op == "click_do" && c.loads) tracker_page_load(wb.app, "main", false);
            if (r.op == "info") return Json{{"ok", true}, {"data", {{"url", "u"}, {"title", "t"}}}};
            return Json{{"ok", true}};
        };
        std::thread finisher;
        // The end has to come from another thread, because this one is held inside the command
        // until the load is over.
        if (c.loads)
            finisher = std::thread([&] {
                // The load ends once the click has begun waiting for it.
                std::this_thread::sleep_for(300ms);
                tracker_page_load(wb.app, "main", true);
            });
        const auto start = std::chrono::steady_clock::now();
        wb.ok("bridge_agent_act", {{"tabId", "main"}, {"action", {{"type", "click"}, {"id", "e1"}}}}, "main");
        const auto took = std::chrono::steady_clock::now() - start;
        // Joined before the checks and the next row: destroying a thread that is still joinable
        // ends the program, and a late load end would fall into the following case.
        if (finisher.joinable()) finisher.join();
        if (c.waits_for_end) {
            EXPECT_GE(took, 300ms) << c.what;
            EXPECT_LT(took, 1500ms) << c.what << ": woken by the load's end, not a time limit";
        } else {
            EXPECT_LT(took, 200ms) << c.what;
        }
        // The tracker must be back at rest, since all three rows use the same main view and a load
        // left open would change the next result.
        EXPECT_FALSE(load_count(wb.app, "main").loading) << c.what;
        EXPECT_EQ(pending_page_ops(wb.app), 0u) << c.what << ": nothing left waiting for a report";
    }
}

} // namespace
