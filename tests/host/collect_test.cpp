// Collection and prospecting on the fake shell, from the pages' side and the sidecar's: the
// collector and prospector tabs, what their pages are given on every load, the reports and
// where they go, the sign-in flow, and the links that lead to it.

#include "collect/collect.h"
#include "host_fixture.h"
#include "site/site.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::log_text;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

// The fixture uses this one address both as the configured site origin and as the site granted
// access, so commands sent from the main view come from a page on the admin site.
constexpr const char* site = "https://site.example";

// Waits for a condition another thread brings about (the sidecar's reader, say).
template <class F> bool eventually(F&& check, std::chrono::milliseconds limit = 10s) {
    // The condition is tested before the time limit, so one that already holds returns without
    // sleeping, and one that fails is tried at least once. The loop does not drain the shell's
    // queue; work posted there needs its own drain.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Runs without a sidecar by default: events are handed to the host directly, and a report that
// passes its checks shows itself by failing at the sending step.
class CollectTest : public ::testing::Test {
  protected:
    explicit CollectTest(bool with_sidecar = false) : wb(StartOptions{false, {}, with_sidecar}) {
        wb.app.site.origin.set(site);
        grant_site_access(wb.app, site);
        wb.shell.set_page_url("main", std::string(site) + "/admin");
        // Time stands still at `clock` until a test moves it, so the sign-in hold can be checked
        // to the tenth of a second without sleeping.
        wb.app.collect.now = [this] { return clock; };
    }

    // Both helpers call as the main view, whose page address the constructor put on the site.
    // Reports from the other two views go through their own helpers below.
    Json ok(std::string_view command, const Json& args) { return wb.ok(command, args, "main"); }
    std::string error(std::string_view command, const Json& args) { return wb.error(command, args, "main"); }
    // Draining at once means the tab and view changes posted by the handler are done before the
    // next assertion. The handler's result is dropped here; tests that need it call the handler
    // themselves and then drain.
    void sidecar_event(const Json& event) {
        handle_page_window_event(wb.app, event);
        wb.shell.drain();
    }
    // The engine finished loading `url` in the view; the scripts the host ran in it since.
    std::vector<std::string> load(std::string_view label, const std::string& url) {
        // Remembers how many scripts had run before the load and returns those added after it:
        // with one script from an earlier page, the result starts at index 1. Both load calls are
        // made, so a script run at either of them is caught.
        FakeView& view = wb.view(label);
        const std::size_t before = view.scripts.size();
        wb.shell.set_page_url(label, url);
        view.handlers.load(true, url);
        view.handlers.load(false, url);
        return {view.scripts.begin() + static_cast<std::ptrdiff_t>(before), view.scripts.end()};
    }
    // The nonce is the fixed word "current", the same one the host writes into the page, and not
    // the nonce the collection was opened with. The host has to put the real one in before
    // sending.
    FakeShell::Reply report(const Json& payload) {
        return wb.call("collector_report", {{"nonce", "current"}, {"payload", payload}}, "collector");
    }
    FakeShell::Reply prospect_report(const Json& payload) {
        return wb.call("prospector_report", {{"payload", payload}}, "prospector");
    }
    // Returns a copy, so a model kept in a variable does not follow later events; call this again
    // after each one.
    TabsModel model() { return wb.app.tabs.model.get(); }

    // Declared before the workbench so that it is built first and destroyed last: the temporary
    // home is there for the workbench's whole life.
    TempHome home;
    Workbench wb;
    // Starts an hour past the clock's epoch, so a time point left at its default zero lies far in
    // the past and cannot pass for a recent sign-in.
    std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
};

TEST_F(CollectTest, AddressesTheCollectorAndProspectorRefuse) {
    // The two commands word their refusals differently. A local address gives the collector the
    // same message as a non-web scheme, while the prospector has a message of its own for it, as
    // in the localhost and shop.localhost rows.
    struct Case {
        const char* command;
        const char* url;
        const char* error;
    } cases[] = {
        {"bridge_collector_open", "not a url", "货源链接不对"},
        {"bridge_collector_open", "ftp://shop.example/x", "只能打开网页链接"},
        {"bridge_collector_open", "http://localhost:8080/p", "只能打开网页链接"},
        {"bridge_collector_open", "http://127.0.0.1/p", "只能打开网页链接"},
        {"bridge_collector_open", "quillbeam-app://workbench/index.html", "只能打开网页链接"},
        {"bridge_prospector_open", "::", "网址不对"},
        {"bridge_prospector_open", "mailto:a@b.example", "只能打开网页链接"},
        {"bridge_prospector_open", "https://www.linkedin.com/company/x", "不打开领英页面"},
        {"bridge_prospector_open", "http://shop.localhost/", "不能打开这个地址"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error(c.command, {{"url", c.url}, {"nonce", "n"}, {"visible", true}}), c.error) << c.url;
    // A refused address must leave nothing behind, so the check has to come before the view is
    // made and before its grant is given.
    EXPECT_FALSE(wb.shell.view_exists("collector"));
    EXPECT_FALSE(wb.shell.view_exists("prospector"));
    EXPECT_FALSE(wb.app.grants.with([](GrantTable& g) { return g.has("collector") || g.has("prospector"); }))
        << "no grant for a window that was never opened";
}

TEST_F(CollectTest, TheCollectorTabShowsTheShopPageWithItsScriptOnEveryLoad) {
    EXPECT_EQ(ok("bridge_collector_open",
                 {{"url", "https://shop.example/p/1"}, {"nonce", "n1"}, {"visible", false}}),
              Json());
    ASSERT_TRUE(wb.shell.view_exists("collector"));
    EXPECT_EQ(wb.view("collector").url, "https://shop.example/p/1");
    EXPECT_TRUE(model().in_bar("collector"));
    EXPECT_EQ(model().focused_tab(), "main") << "not visible: only put in the bar";
    // The grant is tied to the view's label and the command, not to an address, because the
    // collector may show any shop. Another label, or the other view's report command, is still
    // refused.
    EXPECT_TRUE(wb.app.grants.with([](GrantTable& g) {
        return g.allows("collector", "https://any.example/x", "collector_report") &&
               !g.allows("web-1", "https://any.example/x", "collector_report") &&
               !g.allows("collector", "https://any.example/x", "prospector_report");
    }));

    std::vector<std::string> scripts = load("collector", "https://shop.example/p/1");
    ASSERT_EQ(scripts.size(), 1u);
    // The two globals must stand before the page script, which can then read them as it starts.
    // The page gets "current" although the collection was opened with "n1", and the rules are an
    // empty object because the command gave none.
    EXPECT_TRUE(scripts[0].starts_with("window.__QB_COLLECT_NONCE__ = \"current\";\n"
                                       "window.__QB_COLLECT_RULES__ = {};\n"))
        << scripts[0].substr(0, 120);
    EXPECT_NE(scripts[0].find("__qbCollect"), std::string::npos) << "the shipped page script follows";
    EXPECT_EQ(load("collector", "https://shop.example/p/1?reload").size(), 1u)
        << "and again on the next page";

    // A later collection from the sidecar, for another shop with rules of its own, goes into the
    // same view and its pages get the new rules.
    sidecar_event({{"collector",
                    {{"url", "https://other-shop.example/item"},
                     {"nonce", "n2"},
                     {"visible", true},
                     {"rules", {{"selectors", {{"price", ".sale"}}}}}}}});
    // The first address is in the view's `url` and is not repeated here, so a single entry shows
    // that the existing view was sent on and not made anew.
    EXPECT_EQ(wb.view("collector").navigations, std::vector<std::string>{"https://other-shop.example/item"});
    EXPECT_EQ(model().focused_tab(), "collector");
    scripts = load("collector", "https://other-shop.example/item");
    ASSERT_EQ(scripts.size(), 1u);
    // The rules of the second collection replace the empty ones at the next load; a page already
    // loaded keeps what it was given.
    EXPECT_NE(scripts[0].find(R"(window.__QB_COLLECT_RULES__ = {"selectors":{"price":".sale"}};)"),
              std::string::npos)
        << scripts[0].substr(0, 160);
    EXPECT_TRUE(load("collector", "about:blank").empty()) << "no script outside web pages";
}

// The value holds a closing script tag, a quote that could end a string, and U+2028, which older
// JavaScript engines treat as a line break inside a string literal.
TEST_F(CollectTest, RulesAreWrittenAsDataWhateverTheyHold) {
    sidecar_event(
        {{"collector",
          {{"url", "https://shop.example/"}, {"rules", {{"x", "</script>\u2028\";alert(1);//"}}}}}});
    const std::string script = load("collector", "https://shop.example/")[0];
    // Cuts out the one line that assigns the rules, from the variable's name up to the line break.
    // This relies on the rules being written without a raw line break.
    const std::size_t start = script.find("window.__QB_COLLECT_RULES__");
    const std::string line = script.substr(start, script.find('\n', start) - start);
    EXPECT_EQ(line.find("\u2028"), std::string::npos);
    // Skips the two characters of "= " and leaves off the closing semicolon, hence the 3. For "x =
    // {};" the mark is at 2, so the text starts at 4 and is 7 - 2 - 3 = 2 long: "{}".
    const std::string json = line.substr(line.find("= ") + 2, line.size() - line.find("= ") - 3);
    // Parsing must give back the exact value, so the separator has to be escaped; dropping it
    // would pass the check above but fail here.
    EXPECT_EQ(Json::parse(json)["x"], "</script>\u2028\";alert(1);//");
}

TEST_F(CollectTest, ReportsAreCheckedAgainstTheCollectionInProgress) {
    ok("bridge_collector_open",
       {{"url", "https://www.shop.example.co.uk/p"}, {"nonce", "n"}, {"visible", true}});

    struct Case {
        Json payload;
        const char* error; // without a sidecar, a report that passes the checks fails at sending
    } cases[] = {
        {{{"sourceUrl", "https://evil.example/p"}}, "不是当前要采集的页面"},
        {{{"sourceUrl", "https://shop.example.co.uk.evil.example/"}}, "不是当前要采集的页面"},
        {{{"sourceUrl", "https://img.shop.example.co.uk/p"}, {"blocked", "captcha"}},
         sidecar_not_started_error.data()},
        {{{"sourceUrl", 5}, {"blocked", false}}, sidecar_not_started_error.data()},
        {{{"sourceUrl", "not a url"}, {"blocked", "x"}}, sidecar_not_started_error.data()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report(c.payload).payload, c.error) << c.payload.dump();
    // The stored nonce marks a collection as open. The last two rows also show that `blocked`
    // counts as a wall when it is false or any text, as long as it is not null.
    EXPECT_TRUE(wb.app.collect.collection.get().nonce)
        << "refused and blocked reports keep the collection open";
    // A null `blocked` counts as no wall, so this report ends the collection even though sending
    // it fails. The next one is turned away before it gets as far as the sidecar.
    EXPECT_EQ(report({{"name", "Teapot"}, {"blocked", nullptr}}).payload, sidecar_not_started_error);
    EXPECT_EQ(report({{"name", "Teapot"}}).payload, "这次采集已经结束")
        << "the first report without a wall ended it";
}

TEST_F(CollectTest, TheSidecarRevealsTheCollectorOnlyOnceItExists) {
    // With no collector view yet, the reveal is dropped and not kept for later: the tab is marked
    // below by a second reveal, sent after the view was made.
    sidecar_event({{"collectorReveal", true}});
    EXPECT_TRUE(model().attention.empty());
    sidecar_event({{"collector", {{"url", "https://shop.example/"}, {"nonce", "n"}}}});
    // False means the event still has to be passed on to the pages; true, as for the collector
    // event below, means it was used up here, even though its address was refused and nothing
    // opened.
    EXPECT_FALSE(handle_page_window_event(wb.app, {{"collectorReveal", true}, {"task", {{"id", "task-1"}}}}))
        << "the rest of the event goes on to the pages";
    wb.shell.drain();
    EXPECT_EQ(model().attention, std::vector<std::string>{"collector"});

    // A bad address from the sidecar is logged, never shown.
    EXPECT_TRUE(
        handle_page_window_event(wb.app, {{"collector", {{"url", "http://localhost/"}}}, {"notify", {}}}));
    EXPECT_NE(log_text().find("采集窗口打开失败：只能打开网页链接"), std::string::npos);
}

TEST_F(CollectTest, TheProspectorGetsItsRulesThroughItsReports) {
    ok("bridge_prospector_show", {});
    EXPECT_EQ(wb.view("prospector").url, "about:blank");
    EXPECT_EQ(model().focused_tab(), "prospector");
    // Puts the view on a web page by hand, so the report below comes from one and not from the
    // blank page the tab opened with.
    wb.shell.set_page_url("prospector", "https://dir.example/");
    // The prospector's rules come as the reply to a report in the "rules" phase. Without a run the
    // reply is the manual marker, which tells the page that no job is driving it.
    EXPECT_EQ(prospect_report({{"phase", "rules"}}).json(), (Json{{"manual", true}})) << "before any run";

    sidecar_event(
        {{"prospector", {{"url", "https://dir.example/?q=tea"}, {"nonce", "p1"}, {"rules", {{"a", 1}}}}}});
    EXPECT_EQ(wb.view("prospector").navigations, std::vector<std::string>{"https://dir.example/?q=tea"});
    EXPECT_EQ(prospect_report({{"phase", "rules"}}).json(), (Json{{"a", 1}}));
    sidecar_event(
        {{"prospector", {{"url", "https://dir.example/?q=silk"}, {"nonce", "p2"}, {"rules", {1, 2}}}}});
    // The second event still navigates and carries a new nonce; only its rules are ignored,
    // because they are not an object.
    EXPECT_EQ(prospect_report({{"phase", "rules"}}).json(), (Json{{"a", 1}}))
        << "an array keeps the stored rules";

    std::vector<std::string> scripts = load("prospector", "https://dir.example/?q=silk");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("__qbProspect"), std::string::npos);
    EXPECT_EQ(scripts[0].find("__QB_COLLECT"), std::string::npos) << "nothing but the script";
    // The error is the sign of success here: the report passed the host's own checks and failed at
    // the sidecar, which is not started. Outside a run the same report gets an empty reply
    // instead.
    EXPECT_EQ(prospect_report({{"phase", "results"}}).payload, sidecar_not_started_error)
        << "sent on: a run is on";

    EXPECT_TRUE(wb.call("prospector_report", {{"payload", {{"phase", "rules"}}}}, "collector")
                    .payload.find("prospector_report") != std::string::npos)
        << "only the prospector's pages may report";
}

TEST_F(CollectTest, ASignInPageHoldsTheSidecarsNextPageBackForThreeSeconds) {
    EXPECT_EQ(
        ok("bridge_prospector_open", {{"url", "https://accounts.google.com/signin"}, {"visible", true}}),
        (Json{{"paused", false}}))
        << "no sidecar to pause";
    EXPECT_EQ(wb.view("prospector").url, "https://accounts.google.com/signin");
    EXPECT_EQ(model().focused_tab(), "prospector");
    EXPECT_EQ(prospect_report({{"phase", "rules"}}).json(), (Json{{"manual", true}}));
    // An empty reply and no sidecar error: the report was dropped before sending, because opening
    // the sign-in page by hand leaves no run to report to.
    EXPECT_EQ(prospect_report({{"phase", "results"}}).json(), Json())
        << "pages read while signing in reach nobody";

    // The two steps stand on either side of the three seconds: 2.9 s after the sign-in page opened
    // the job's page is held back, and at 2.9 + 1.1 = 4.0 s it is let through.
    clock += 2900ms;
    sidecar_event({{"prospector", {{"url", "https://dir.example/?token=s3cr3t"}, {"nonce", "p1"}}}});
    EXPECT_TRUE(wb.view("prospector").navigations.empty()) << "the sign-in page stays";
    EXPECT_EQ(log_text().find("s3cr3t"), std::string::npos) << "the site is named, not the whole address";
    EXPECT_NE(
        log_text().find("拓客网页没有打开：刚为登录打开了拓客标签，https://dir.example 等登录后再打开"),
        std::string::npos)
        << "the job's page is not lost without a word";
    // The held event must not start a run either; otherwise the sign-in page would be given the
    // job's rules and its contents would be sent on.
    EXPECT_EQ(prospect_report({{"phase", "rules"}}).json(), (Json{{"manual", true}}));

    clock += 1100ms;
    sidecar_event({{"prospector", {{"url", "https://dir.example/"}, {"nonce", "p1"}}}});
    // One entry shows two things: the address held back earlier was dropped and not queued, and
    // refusing it did not start the three seconds again, since only 1.1 s have passed since then.
    EXPECT_EQ(wb.view("prospector").navigations, std::vector<std::string>{"https://dir.example/"});
}

TEST_F(CollectTest, ProspectorFocusAndRestoreMoveTheTab) {
    sidecar_event({{"prospector", {{"url", "https://dir.example/"}, {"nonce", "p"}}}});
    wb.ok("tabs_new");
    // The new web tab is now in front. Its label is kept because the restore has to come back to
    // this very tab, not to the main view.
    const std::string web = model().focused_tab();
    sidecar_event({{"prospectorFocus", true}});
    EXPECT_EQ(model().focused_tab(), "prospector");
    EXPECT_FALSE(
        handle_page_window_event(wb.app, {{"prospectorRestore", true}, {"notify", {{"body", "好了"}}}}))
        << "events without a page to open go on to notifications and pages";
    wb.shell.drain();
    EXPECT_EQ(model().focused_tab(), web);
}

TEST_F(CollectTest, AccountSignInLinksGoToTheProspector) {
    // From the back office's page: a sign-in link, LinkedIn, another site, this computer.
    auto& navigate = wb.view("main").handlers.navigation;
    // False stops the load in the main view; where the address goes instead is decided in posted
    // work, so the results can be read only after the drain.
    EXPECT_FALSE(navigate({"https://accounts.google.com/ServiceLogin", true, true}));
    EXPECT_FALSE(navigate({"https://www.linkedin.com/in/someone", true, true}));
    EXPECT_FALSE(navigate({"http://localhost:3000/", true, true}));
    wb.shell.drain();
    EXPECT_EQ(wb.view("prospector").url, "https://accounts.google.com/ServiceLogin");
    // Three refusals, three outcomes: the sign-in page goes to the prospector, LinkedIn to the
    // system's browser, and the local address nowhere.
    EXPECT_EQ(wb.shell.external, std::vector<std::string>{"https://www.linkedin.com/in/someone"});
    EXPECT_EQ(model().order, std::vector<std::string>{"prospector"}) << "no web tab for any of them";

    EXPECT_EQ(ok("bridge_open_external", {{"url", "https://mail.google.com/mail/u/0"}}), Json());
    // The prospector view exists by now, so this address shows up as a navigation and no longer as
    // the view's first `url`.
    EXPECT_EQ(wb.view("prospector").navigations,
              std::vector<std::string>{"https://mail.google.com/mail/u/0"});
    EXPECT_EQ(wb.shell.external.size(), 1u) << "not handed to the system";
}

TEST_F(CollectTest, CollectorAndProspectorViewsKeepToTheirPages) {
    ok("bridge_collector_open", {{"url", "https://shop.example/"}, {"nonce", "n"}, {"visible", false}});
    ok("bridge_prospector_show", {});
    // The handlers are taken by reference, so both views have to be open before this and stay open
    // to the end of the test.
    ViewHandlers& collector = wb.view("collector").handlers;
    ViewHandlers& prospector = wb.view("prospector").handlers;
    // Any public page loads at once, and a form sent or a redirect followed is never held back.
    EXPECT_TRUE(collector.navigation({"https://redirected.example/p", true, false}));
    // The two views differ on LinkedIn: the collector may load it, the prospector may not.
    // Addresses of this computer are refused even when a page already on show leads there.
    EXPECT_TRUE(collector.navigation({"https://www.linkedin.com/x", true, false}));
    EXPECT_FALSE(collector.navigation({"http://127.0.0.1:8080/", true, false}));
    EXPECT_FALSE(prospector.navigation({"https://www.linkedin.com/x", true, false}));
    EXPECT_TRUE(prospector.navigation({"about:blank", true, false}));
    wb.shell.drain();
    // A load that was allowed goes on in the engine by itself; if the host also navigated, a
    // submitted form would be repeated as a plain page load.
    EXPECT_TRUE(wb.view("collector").navigations.empty()) << "nothing sent again";
    // A load the connection guard refused as this computer: the log says so (the site only).
    for (const std::string label : {"collector", "prospector"}) {
        ASSERT_TRUE(wb.view(label).handlers.local_address_refused) << label;
        wb.view(label).handlers.local_address_refused("http://intranet.example/admin?token=x");
        wb.shell.drain();
        // The refused address must not be tried again by the host, which would only run into the
        // same refusal.
        EXPECT_EQ(std::ranges::count(wb.view(label).navigations, "http://intranet.example/admin?token=x"), 0) << label;
        EXPECT_NE(log_text().find("不能打开本机地址：http://intranet.example（" + label + "）\n"), std::string::npos)
            << log_text();
    }
    EXPECT_EQ(log_text().find("token"), std::string::npos);

    // Emptied so that the checks below see just what the pop-ups cause.
    wb.view("collector").navigations.clear();
    wb.view("prospector").navigations.clear();
    collector.new_window({"https://accounts.google.com/o/oauth2", true, true});
    prospector.new_window({"https://shop.example/popup", true, true});
    prospector.new_window({"https://accounts.google.com/o/oauth2", true, false});
    wb.shell.drain();
    EXPECT_TRUE(wb.view("collector").navigations.empty());
    // Three pop-ups were asked for and one navigation follows, to the sign-in page; the shop's
    // pop-up is not opened in either view.
    EXPECT_EQ(wb.view("prospector").navigations,
              std::vector<std::string>{"https://accounts.google.com/o/oauth2"});
    EXPECT_EQ(model().order, (std::vector<std::string>{"collector", "prospector"})) << "no tab from a pop-up";
    EXPECT_TRUE(wb.shell.external.empty());
}

// With the real sidecar: jobs it runs open the windows, reports reach their jobs.
class CollectWithSidecarTest : public CollectTest {
  protected:
    CollectWithSidecarTest() : CollectTest(true) {}
    // Asks the sidecar anew on each call, so the answer is the job's state at that moment and not
    // a copy kept by the host.
    Json task(const std::string& id) { return sidecar_request(wb.app, "GET", "/tasks/" + id, std::nullopt); }
    // The tab is in the bar once its view was made (the sidecar's reader does both).
    bool shows(std::string_view tab) { return model().in_bar(tab); }
};

TEST_F(CollectWithSidecarTest, ACollectionJobIsFinishedByItsPageAndNotByAWall) {
    const Json job = sidecar_request(wb.app, "POST", "/collect", Json{{"url", "https://shop.example/p"}});
    ASSERT_TRUE(eventually([&] { return shows("collector"); })) << "the sidecar opened the collector";
    const std::string id = job["id"];
    // Two blocked reports in a row: the second is accepted only if the first left the collection
    // open.
    for (int i = 0; i < 2; ++i) {
        const FakeShell::Reply blocked =
            report({{"blocked", "captcha"}, {"sourceUrl", "https://shop.example/p"}});
        ASSERT_TRUE(blocked.ok) << blocked.payload;
        EXPECT_EQ(blocked.json()["task"], id) << "sent with the job's own nonce";
    }
    EXPECT_EQ(task(id)["state"], "running");
    // The sidecar asks for the user: the tab (in the bar, not shown) is marked, the task goes on.
    EXPECT_TRUE(eventually([&] {
        // One copy is kept for the whole search. Calling model() for each iterator would give
        // iterators into two different temporary lists.
        const TabsModel m = model();
        return std::find(m.attention.begin(), m.attention.end(), "collector") != m.attention.end();
    }));
    // The reveal also has to arrive at the main page as an event, since marking the tab does not
    // use it up.
    EXPECT_TRUE(eventually([&] {
        for (const SentEvent& e : wb.shell.events_named("workbench-event"))
            if (e.label == "main" && e.payload.find("collectorReveal") != std::string::npos) return true;
        return false;
    }));
    const FakeShell::Reply done =
        report({{"name", "Teapot"}, {"price", "12"}, {"sourceUrl", "https://shop.example/p"}});
    ASSERT_TRUE(done.ok) << done.payload;
    EXPECT_EQ(done.json()["task"], id);
    // The report without a wall finishes the job in the sidecar and closes the collection in the
    // host, so a further report is refused there.
    EXPECT_EQ(task(id)["state"], "done");
    EXPECT_EQ(task(id)["result"]["name"], "Teapot");
    EXPECT_EQ(report({{"name", "again"}}).payload, "这次采集已经结束");
}

TEST_F(CollectWithSidecarTest, TheSignInFlowChecksTheAddressBeforePausingProspecting) {
    const Json job = sidecar_request(wb.app, "POST", "/prospect", Json{{"url", "https://dir.example/"}});
    const std::string id = job["id"];
    ASSERT_TRUE(eventually([&] { return shows("prospector"); }));
    // Finishes what the job's opening event posted, so that it cannot run later and change the tab
    // during the sign-in steps.
    wb.shell.drain();

    // The address is checked first. Pausing before the check would leave the job waiting for a
    // sign-in page that never opened.
    EXPECT_EQ(error("bridge_prospector_open", {{"url", "https://www.linkedin.com/in/x"}, {"visible", true}}),
              "不打开领英页面");
    EXPECT_EQ(task(id)["state"], "running") << "nothing is paused for a page that is not shown";

    EXPECT_EQ(ok("bridge_prospector_open", {{"url", "https://accounts.google.com/"}, {"visible", true}}),
              (Json{{"paused", true}}));
    // State and message are read from one reply, so they describe the same moment.
    const Json paused = task(id);
    EXPECT_EQ(paused["state"], "paused");
    EXPECT_EQ(paused["message"], "等你登录后继续");
}

} // namespace
