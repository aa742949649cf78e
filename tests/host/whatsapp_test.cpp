// The WhatsApp pane driven from the back office on the fake shell: where the pane goes, chats by
// number, text and pictures handed to the page script, unread reports with their events and
// notifications, who may report, and the watch on the page script.

#include "host_fixture.h"
#include "site/site.h"
#include "wa_rules.h"

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

// Granted as the back office's origin in the fixture, and used again as a link inside the pane to
// show that even this site is handed to the system there.
constexpr const char* site = "https://site.example";

// Commands go out under a caller label: ok() and error() speak as "main", report() as the pane
// "whatsapp". The results are read back from what the fake shell recorded, such as views, events
// and notifications.
class WhatsAppTest : public ::testing::Test {
  protected:
    // The origin, its grant and the address of "main" must agree before a test calls a command,
    // since calls are judged by the page they come from. Replacing now with a lambda over clock
    // means time moves only when a test moves it.
    WhatsAppTest() {
        wb.app.site.origin.set(site);
        grant_site_access(wb.app, site);
        wb.shell.set_page_url("main", std::string(site) + "/admin");
        wb.app.whatsapp.now = [this] { return clock; };
    }

    const WaEndpoints& endpoints() const { return wb.app.whatsapp.endpoints; }
    Json ok(std::string_view command, const Json& args = Json::object()) {
        return wb.ok(command, args, "main");
    }
    std::string error(std::string_view command, const Json& args = Json::object()) {
        return wb.error(command, args, "main");
    }
    // The pane open over the main tab, its page loaded at WhatsApp Web.
    void open_pane(const Json& bounds = Json::array({10, 20, 400, 600})) {
        // wa_show makes the view, and the address is then set by hand so that the pane counts as
        // being at WhatsApp Web. Without the second line report() would not come from a page that
        // may report.
        ok("wa_show", {{"bounds", bounds}});
        wb.shell.set_page_url("whatsapp", endpoints().home);
    }
    // Plays the start and then the end of a page load through the view's own handler, so the view
    // must exist first. The tests of the watch call this after open_pane(), which only sets an
    // address.
    void page_loaded() {
        auto& load = wb.view("whatsapp").handlers.load;
        load(true, endpoints().home);
        load(false, endpoints().home);
    }
    // Returns the raw reply instead of insisting on success, because some tests expect the report
    // to be refused.
    FakeShell::Reply report(const Json& payload) {
        return wb.call("wa_report", {{"payload", payload}}, "whatsapp");
    }
    // The counts of "wa-unread" the back office got, in order.
    std::vector<int> unread_events() const {
        // Only events addressed to "main" are kept. Repeats are not merged, so an unchanged count
        // that sent a second event would show up in the list.
        std::vector<int> counts;
        for (const SentEvent& e : wb.shell.events_named("wa-unread"))
            if (e.label == "main") counts.push_back(Json::parse(e.payload)["unread"].get<int>());
        return counts;
    }
    // The title is checked here for each notification, so the tests need to compare only the
    // bodies.
    std::vector<std::string> notification_texts() const {
        std::vector<std::string> texts;
        for (const auto& [title, body] : wb.shell.notifications) {
            EXPECT_EQ(title, "WhatsApp");
            texts.push_back(body);
        }
        return texts;
    }
    // Whole payloads are kept, so a test can compare both "ok" and "reason", and the length of the
    // list shows how often a change was told.
    std::vector<Json> health_events() const {
        std::vector<Json> out;
        for (const SentEvent& e : wb.shell.events_named("wa-health"))
            if (e.label == "main") out.push_back(Json::parse(e.payload));
        return out;
    }
    Rect pane_rect() { return wb.view("whatsapp").bounds; }
    // XDG_STATE_HOME must be set, as a path cannot be built from a null pointer. A log that cannot
    // be opened gives an empty text, so a search in it fails the test instead of stopping it.
    static std::string workbench_log() {
        std::ifstream log(std::filesystem::path(std::getenv("XDG_STATE_HOME")) /
                          "cn.fernvale.quillbeam.workbench/logs/workbench.log");
        std::stringstream text;
        text << log.rdbuf();
        return text.str();
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the workbench starts and outlasts it.
    TempHome home;
    Workbench wb;
    // Starts at zero and is read by the lambda set in the constructor. Tests add to it before
    // running delayed work.
    std::chrono::steady_clock::time_point clock{};
};

// The page gives bounds relative to its own tab, and the shell places views relative to the
// window. With the tab's content at y 36, a y of 20 lands at 56, and the size is unchanged.
TEST_F(WhatsAppTest, ThePaneLiesOverTheMainTabAndFollowsIt) {
    EXPECT_EQ(ok("wa_state"), Json()) << "no view yet";
    // The object form of the bounds; the extra "z" is ignored rather than refused.
    ok("wa_show", {{"bounds", {{"x", 10}, {"y", 20}, {"width", 400}, {"height", 600}, {"z", 9}}}});
    const FakeView& view = wb.view("whatsapp");
    EXPECT_EQ(view.url, endpoints().home);
    EXPECT_EQ(view.bounds, (Rect{10, 56, 400, 600})) << "main fills the content area at [0, 36]";
    const auto script = wb.shell.page_scripts.find("quillbeam-wa-inject");
    ASSERT_NE(script, wb.shell.page_scripts.end()) << "the page script is put into WhatsApp Web's pages";
    EXPECT_EQ(script->second.origins, std::vector<std::string>{endpoints().origin});
    // The same global name is used by the calls that insert text and paste pictures, so the
    // injected source has to define it.
    EXPECT_NE(script->second.source.find("__qbWa"), std::string::npos);

    // "后台" leaves every pane: a new web tab takes the only one.
    ASSERT_TRUE(wb.ok("tabs_new").is_string());
    // A right edge below zero means that no column of the pane can show, which a negative x alone
    // would not prove.
    EXPECT_LT(pane_rect().x + pane_rect().w, 0) << "off-screen";
    EXPECT_EQ(pane_rect().w, 400) << "keeping its size";
    wb.ok("tabs_select", {{"id", "main"}});
    EXPECT_EQ(pane_rect(), (Rect{10, 56, 400, 600}));

    ok("wa_show", {{"bounds", Json::array({30, 40, 200, 100})}});
    EXPECT_EQ(pane_rect(), (Rect{30, 76, 200, 100})) << "the array form";
    // Showing the pane again moves the existing view; it must not create a second one.
    EXPECT_EQ(wb.shell.views.count("whatsapp"), 1u);
    // Three numbers are too few, and a width given as text is not converted. Both get the same
    // refusal.
    EXPECT_EQ(error("wa_show", {{"bounds", Json::array({1, 2, 3})}}), "窗格位置不对");
    EXPECT_EQ(error("wa_show", {{"bounds", {{"x", 1}, {"y", 2}, {"width", "400"}, {"height", 3}}}}),
              "窗格位置不对");
}

// The main tab is 1280 by 784 with its top at 36. At (1000, 700) there is room for 1280 - 1000 =
// 280 by 784 - 700 = 84. A place beyond the tab becomes its last pixel, x 1279 and y 36 + 783 =
// 819, with size 1 by 1.
TEST_F(WhatsAppTest, BoundsFromThePageStayInsideTheMainTab) {
    struct Case {
        Json bounds;
        Rect placed;
        const char* why;
    } cases[] = {
        {Json::array({0, -36, 400, 600}), {0, 36, 400, 600}, "never over the tab bar"},
        {Json::array({-50, 10, 400, 600}), {0, 46, 400, 600}, "never left of the tab"},
        {Json::array({10, 20, -5, -1}), {10, 56, 1, 1}, "negative sizes are the smallest"},
        {Json::array({1000, 700, 5000, 5000}), {1000, 736, 280, 84}, "cut at the tab's edges"},
        {Json::array({5000, 5000, 10, 10}),
         {1279, 819, 1, 1},
         "a place beyond the tab stays on its last pixel"},
        {Json::array({0, 0, 1e300, 1e300}), {0, 36, 1280, 784}, "huge but finite"},
    };
    for (const auto& c : cases) {
        ok("wa_show", {{"bounds", c.bounds}});
        EXPECT_EQ(pane_rect(), c.placed) << c.why;
    }
    // Two panes: the main tab on the left, 637 wide. The pane stays over it, not over the other.
    ASSERT_TRUE(wb.ok("tabs_new").is_string());
    // An ASSERT inside the lambda leaves only the lambda, so a failed split is recorded but the
    // rest of the test still runs.
    wb.app.tabs.model.with([](TabsModel& m) { ASSERT_TRUE(m.split_tab("main", 1, Side::Left, 1280, 820)); });
    ok("wa_show", {{"bounds", Json::array({600, 0, 400, 300})}});
    // Only 637 - 600 = 37 columns are left in the narrower tab, so the width is cut from 400 to
    // 37, while the height of 300 fits.
    EXPECT_EQ(pane_rect(), (Rect{600, 36, 37, 300}));
}

// Hiding moves the view off-screen instead of destroying it, so the page and the last report
// survive and wa_state can still answer from them.
TEST_F(WhatsAppTest, HideKeepsTheViewAndItsLastReport) {
    open_pane();
    ASSERT_TRUE(report({{"unread", 2}, {"chats", true}}).ok);
    ok("wa_hide");
    EXPECT_LT(pane_rect().x + pane_rect().w, 0);
    EXPECT_EQ(wb.shell.focused_view, "main") << "the keyboard goes back to the back office";
    const Json state = ok("wa_state");
    EXPECT_EQ(state["unread"], 2);
    EXPECT_EQ(state["chats"], true);
    // The health is added beside the reported fields, and its reason is null while all is well.
    EXPECT_EQ(state["workbenchHealth"], (Json{{"ok", true}, {"reason", nullptr}}));

    // Reloading works while the pane is hidden and goes to the home address. The pane comes back
    // only with the next wa_show.
    ok("wa_reload");
    EXPECT_EQ(wb.view("whatsapp").navigations.back(), endpoints().home);
    ok("wa_show", {{"bounds", Json::array({10, 20, 400, 600})}});
    EXPECT_EQ(pane_rect(), (Rect{10, 56, 400, 600}));
}

// Everything except ASCII digits is dropped, and 6 to 20 digits must remain: 5 and 21 are refused,
// 6 and 20 pass. The full-width number has no ASCII digit, so nothing is left of it.
TEST_F(WhatsAppTest, OpenChatByNumber) {
    // The number itself is good here, so the refusal can come only from the missing view.
    EXPECT_EQ(error("wa_open_chat", {{"phone", "+86 138-0013-8000"}}), "WhatsApp 还没打开");
    open_pane();
    struct Case {
        const char* phone;
        const char* digits; // null: refused
    } open_chat[] = {
        {"+86 (138) 0013-8000", "8613800138000"},
        {"12345", nullptr},
        {"123456", "123456"},
        {"12345678901234567890", "12345678901234567890"},
        {"123456789012345678901", nullptr},
        {"电话：１２３４５６７", nullptr}, // full-width digits are not ASCII digits
    };
    for (const auto& c : open_chat) {
        if (c.digits) {
            ok("wa_open_chat", {{"phone", c.phone}});
            EXPECT_EQ(wb.view("whatsapp").navigations.back(), endpoints().home + "send?phone=" + c.digits)
                << c.phone;
        } else {
            EXPECT_EQ(error("wa_open_chat", {{"phone", c.phone}}), "号码不对") << c.phone;
        }
    }
    EXPECT_LT(0, pane_rect().x) << "opening a chat leaves the pane where it was";
}

// This command is stricter than wa_open_chat: spaces around the number and one leading plus are
// accepted, but a space or dash inside is refused, and the limit is 6 to 15 digits. It also needs
// no pane opened beforehand.
TEST_F(WhatsAppTest, BridgeOpenChatLoadsOffScreenAndActivatesTheMainTab) {
    struct Case {
        const char* phone;
        const char* digits; // null: refused
    } cases[] = {
        {"86 138 0013 8000", nullptr},          {"  +8613800138000  ", "8613800138000"},
        {"++8613800138000", nullptr},           {"12345", nullptr},
        {"123456789012345", "123456789012345"}, {"1234567890123456", nullptr},
        {"+86-13800138000", nullptr},
    };
    // The new web tab takes the place of the main tab, so the later check that main is focused
    // shows that the command did it.
    ASSERT_TRUE(wb.ok("tabs_new").is_string());
    bool created = false;
    for (const auto& c : cases) {
        if (!c.digits) {
            EXPECT_EQ(error("bridge_whatsapp_open_chat", {{"phone", c.phone}}),
                      "号码要是 6–15 位数字（带国家区号）")
                << c.phone;
            continue;
        }
        ok("bridge_whatsapp_open_chat", {{"phone", c.phone}});
        const FakeView& view = wb.view("whatsapp");
        const std::string address = endpoints().home + "send?phone=" + c.digits;
        // The first accepted number creates the view with the chat as its starting address; later
        // ones navigate the view that exists. The flag chooses which of the two records to look
        // at.
        EXPECT_EQ(created ? view.navigations.back() : view.url, address) << c.phone;
        EXPECT_LT(view.bounds.x + view.bounds.w, 0)
            << "loads off-screen until the back office shows the pane";
        EXPECT_EQ(wb.app.tabs.model.get().focused_tab(), "main") << c.phone;
        created = true;
    }
    // Having a view is not the same as being open: only wa_show opens the pane, so loading a chat
    // in the background leaves this false.
    EXPECT_FALSE(wb.app.whatsapp.pane.get().open);
}

TEST_F(WhatsAppTest, TextAndPicturesGoToThePageScript) {
    // One picture in each accepted form, an object with named fields and a pair of data and name.
    // Both must reach the page script as objects.
    const Json two{{{"base64", "iVBORw0KGgo="}, {"name", "a.png"}}, Json::array({"R0lGODlh", "b.gif"})};
    EXPECT_EQ(error("wa_insert_text", {{"text", "你好"}}), "WhatsApp 还没打开");
    EXPECT_EQ(error("wa_paste_images", {{"images", Json::array()}}), "WhatsApp 还没打开");
    open_pane();

    // The text is 4102 characters long, so the cut at 4000 also removes the quote and bracket at
    // its end.
    ok("wa_insert_text", {{"text", std::string(4100, 'a') + "\")"}});
    ok("wa_paste_images", {{"images", two}, {"caption", "报价\n</script>"}});
    ok("wa_paste_images", {{"images", two}});
    const std::vector<std::string>& scripts = wb.view("whatsapp").scripts;
    // Stops the test before the indexing below if a script is missing.
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], "window.__qbWa && window.__qbWa.insertText(\"" + std::string(4000, 'a') + "\")")
        << "the first 4000 characters, as one string";
    // The arguments are written as JSON, so the line break in the caption becomes an escape and
    // cannot split the script's string literal.
    EXPECT_EQ(scripts[1],
              "window.__qbWa && window.__qbWa.pasteImages([{\"base64\":\"iVBORw0KGgo=\",\"name\":\"a.png\"},"
              "{\"base64\":\"R0lGODlh\",\"name\":\"b.gif\"}], \"报价\\n</script>\")");
    EXPECT_TRUE(scripts[2].ends_with("], \"\")")) << "no caption is the empty text";

    auto images = [](std::size_t count, std::size_t bytes) {
        Json list = Json::array();
        for (std::size_t i = 0; i < count; ++i)
            list.push_back({{"base64", std::string(bytes, 'A')}, {"name", std::to_string(i) + ".png"}});
        return list;
    };
    // Ten pictures, an empty list and null all fail on the count. A missing name, a space in the
    // base64 text and a numeric name fail on the format. Base64 holds 3 bytes in 4 characters, so
    // two texts of 2,900,000 characters make 4,350,000 bytes, which is over the limit.
    struct Case {
        Json images;
        const char* error;
    } refused[] = {
        {images(10, 4), "一次放 1–9 张图"},
        {Json::array(), "一次放 1–9 张图"},
        {Json(), "一次放 1–9 张图"},
        {Json::array({{{"base64", "AAAA"}}}), "图片格式不对"},
        {Json::array({{{"base64", "AA AA"}, {"name", "x.png"}}}), "图片格式不对"},
        {Json::array({{{"base64", "AAAA"}, {"name", 3}}}), "图片格式不对"},
        {images(2, 2900000), "图片加起来太大（一次最多 4 MB）"},
    };
    // The dump is cut to 80 characters because the largest case would put millions into a failure
    // message.
    for (const auto& c : refused)
        EXPECT_EQ(error("wa_paste_images", {{"images", c.images}}), c.error) << c.images.dump().substr(0, 80);
    // Nine is the highest count allowed, and 9 × 600,000 characters make 4,050,000 bytes. This
    // passes although the text itself is 5,400,000 characters long, so the limit is not on the
    // text's length.
    ok("wa_paste_images", {{"images", images(9, 600000)}});
    EXPECT_EQ(wb.view("whatsapp").scripts.size(), 4u) << "refused pastes run nothing";
}

// An event follows each change of the count, a notification only a rise while the pane is not
// being looked at. Of 3, 3, 5, 2, 4 the second 3 sends nothing, and the fall to 2 sends an event
// but no notification. The 4 notifies again because it is compared with 2, not with the earlier
// peak of 5.
TEST_F(WhatsAppTest, UnreadReportsMakeEventsAndNotifications) {
    open_pane();
    ok("wa_hide");
    for (int n : {3, 3, 5, 2, 4})
        ASSERT_TRUE(report({{"unread", n}}).ok);
    EXPECT_EQ(unread_events(), (std::vector<int>{3, 5, 2, 4}));
    EXPECT_EQ(notification_texts(),
              (std::vector<std::string>{"WhatsApp 有 3 条未读消息", "WhatsApp 有 5 条未读消息",
                                        "WhatsApp 有 4 条未读消息"}));

    // Negative, fractional, textual, null and missing counts become 0, a whole number written as
    // 6.0 is taken as 6, and anything above 100000 is held there.
    struct Case {
        Json payload;
        int counted;
    } counts[] = {
        {{{"unread", -1}}, 0},  {{{"unread", "7"}}, 0},     {{{"unread", 250000}}, 100000},
        {{{"unread", 2.5}}, 0}, {{{"unread", 6.0}}, 6},     {{{"unread", 100000}}, 100000},
        {Json::array({1}), 0},  {{{"unread", nullptr}}, 0}, {{{"unread", 1e30}}, 100000},
    };
    for (const auto& c : counts) {
        // Reporting 77 first makes each case a change. Otherwise two cases in a row that count as
        // 0 would send one event, and the second would be checked against the first's.
        report({{"unread", 77}});
        ASSERT_TRUE(report(c.payload).ok);
        EXPECT_EQ(unread_events().back(), c.counted) << c.payload.dump();
        Json state = ok("wa_state");
        // Health is added only to an object, so the array payload comes back bare, and erasing by
        // key would not work on it.
        if (state.is_object()) state.erase("workbenchHealth");
        EXPECT_EQ(state, c.payload) << "the payload is kept as sent";
    }
}

TEST_F(WhatsAppTest, QuietWhileTheUserLooksAtThePane) {
    open_pane();
    report({{"unread", 4}});
    EXPECT_EQ(unread_events(), std::vector<int>{4});
    EXPECT_TRUE(notification_texts().empty()) << "the pane is open in the focused window";

    // As the rows show, the flags stand for visible, minimised and having the keyboard. The pane
    // counts as seen only with true, false, true. Counts reported then become the level that later
    // ones must exceed, so 12 after a seen 12 stays quiet.
    struct Step {
        WindowState window;
        int unread;
        bool notified;
    } steps[] = {
        {{true, false, false}, 4, false}, // the window lost the keyboard: 4 were already seen
        {{true, false, false}, 6, true},   {{true, true, true}, 7, true}, // minimised
        {{false, false, false}, 9, true},                                 // in the tray
        {{true, false, true}, 12, false},                                 // back: seen
        {{true, false, false}, 12, false},
    };
    std::size_t shown = 0;
    for (const auto& s : steps) {
        wb.shell.window_state_now = s.window;
        report({{"unread", s.unread}});
        // Adding the bool gives a running total, 0, 1, 2, 3, 3, 3, so a missing or an extra
        // notification shows at the step where it happens.
        shown += s.notified;
        EXPECT_EQ(wb.shell.notifications.size(), shown) << s.unread;
    }
    // The main tab not shown: the user cannot be looking at the pane.
    wb.shell.window_state_now = WindowState{true, false, true};
    // The window has the keyboard again here, so the only thing that makes 13 notify is the new
    // tab covering the main one.
    ASSERT_TRUE(wb.ok("tabs_new").is_string());
    report({{"unread", 13}});
    EXPECT_EQ(notification_texts().back(), "WhatsApp 有 13 条未读消息");
}

TEST_F(WhatsAppTest, NoNotificationsWhenTurnedOffButStillEvents) {
    open_pane();
    ok("wa_hide");
    // The setting silences notifications only: counts are still tracked and sent to the back
    // office, so turning it on again does not bring up old messages.
    ok("bridge_settings", {{"patch", {{"waNotify", false}}}});
    for (int n : {1, 5, 9})
        report({{"unread", n}});
    EXPECT_TRUE(wb.shell.notifications.empty());
    EXPECT_EQ(unread_events(), (std::vector<int>{1, 5, 9}));
    ok("bridge_settings", {{"patch", {{"waNotify", "no"}}}});
    report({{"unread", 10}});
    EXPECT_EQ(notification_texts(), std::vector<std::string>{"WhatsApp 有 10 条未读消息"})
        << "only the boolean false turns them off; 9 had been counted as seen";
}

// Showing the notification is a side effect of the report. Its failure goes to the log with the
// system's own text, while the page script still gets success and the back office its event.
TEST_F(WhatsAppTest, ANotificationServiceThatFailsIsLoggedNotReported) {
    open_pane();
    ok("wa_hide");
    wb.shell.notify_error = "org.freedesktop.Notifications was not provided";
    EXPECT_TRUE(report({{"unread", 2}}).ok);
    EXPECT_EQ(unread_events(), std::vector<int>{2});
    EXPECT_NE(
        workbench_log().find("WhatsApp 未读提醒没有显示：系统通知没有发出 — org.freedesktop.Notifications was not provided"),
        std::string::npos);
}

// Both the caller's label and its address must fit. A web tab at WhatsApp Web's address has the
// wrong label, and the pane on another site has the wrong address.
TEST_F(WhatsAppTest, OnlyThePaneReports) {
    open_pane();
    // The back office, a web tab that went to WhatsApp Web, and the pane on another site.
    EXPECT_EQ(error("wa_report", {{"payload", {{"unread", 1}}}}), "这个页面不能使用工作台功能“wa_report”");
    const std::string tab = wb.ok("tabs_new");
    wb.ok("tabs_navigate", {{"id", tab}, {"url", endpoints().home}});
    wb.shell.set_page_url(tab, endpoints().home);
    EXPECT_EQ(wb.error("wa_report", {{"payload", {{"unread", 1}}}}, tab),
              "这个页面不能使用工作台功能“wa_report”");
    wb.shell.set_page_url("whatsapp", "https://evil.example/");
    EXPECT_FALSE(report({{"unread", 1}}).ok);
    EXPECT_TRUE(unread_events().empty());
    // The pane's page may call nothing else, and hears nothing.
    wb.shell.set_page_url("whatsapp", endpoints().home);
    // The bounds are valid, so the refusal is about the caller and not about the arguments.
    EXPECT_EQ(wb.error("wa_show", {{"bounds", Json::array({0, 0, 9, 9})}}, "whatsapp"),
              "这个页面不能使用工作台功能“wa_show”");
    EXPECT_FALSE(wb.app.grants.get().may_listen("whatsapp", endpoints().home));
    // The command checks the caller itself too, whatever a grant says.
    auto refusal_from = [&](const char* caller) -> std::string {
        try {
            wb.app.commands.at("wa_report").run(wb.app, Args(Json{{"payload", {{"unread", 1}}}}, caller));
        } catch (const CommandError& e) {
            return e.what();
        }
        return "reported";
    };
    EXPECT_EQ(refusal_from("main"), "不是 WhatsApp 窗格");
    EXPECT_EQ(refusal_from(tab.c_str()), "不是 WhatsApp 窗格");
    EXPECT_TRUE(unread_events().empty());
}

// The hook runs inside report(), at the moment the window's state is asked. If the tracker were
// locked then, the second thread would block, and the wait ends after 5 seconds with a failure
// instead of a deadlock.
TEST_F(WhatsAppTest, TheWindowIsAskedWithoutTheTrackerLocked) {
    open_pane();
    // Another thread wanting the tracker while the window thread is being asked must get it.
    std::promise<void> got;
    std::future<void> got_it = got.get_future();
    std::thread other;
    wb.shell.on_window_state = [&] {
        other = std::thread([&] {
            (void)wb.app.whatsapp.unread.get();
            got.set_value();
        });
        EXPECT_EQ(got_it.wait_for(5s), std::future_status::ready) << "the tracker was locked meanwhile";
    };
    report({{"unread", 1}});
    // The hook holds references to this test's locals, and a second run would assign over a thread
    // that is still joinable, which ends the program. It is cleared as soon as the one report is
    // done.
    wb.shell.on_window_state = nullptr;
    // If the hook never ran, no thread was started, and join() would throw.
    ASSERT_TRUE(other.joinable()) << "the window's state was asked";
    other.join();
}

// WhatsApp's own addresses, hosts under its media domain and its blobs load in the pane. Other web
// pages and mail addresses leave for the system, while an empty mailto, a loopback address and a
// javascript address do neither.
TEST_F(WhatsAppTest, LinksInThePaneGoToTheSystemOnlyFromTheUser) {
    open_pane();
    const ViewHandlers& handlers = wb.view("whatsapp").handlers;
    const std::string media = "https://mmg." + endpoints().media_domain + "/d/f/x.enc";
    struct Case {
        std::string url;
        bool loads;
        bool to_system;
    } navigations[] = {
        {endpoints().home + "send?phone=123456", true, false},
        {media, true, false},
        {"blob:" + endpoints().origin + "/1f2e", true, false},
        {"https://shop.example/item?id=1", false, true},
        {"mailto:sales@example.com", false, true},
        {"mailto:", false, false},
        {"http://127.0.0.1:9/", false, false},
        {"javascript:alert(1)", false, false},
        {std::string(site) + "/admin", false, true},
    };
    for (const auto& c : navigations) {
        const std::size_t before = wb.shell.external.size();
        EXPECT_EQ(handlers.navigation({c.url, true, true}), c.loads) << c.url;
        // Opening an address outside is queued, so the queue has to run before the count is
        // compared.
        wb.shell.drain();
        EXPECT_EQ(wb.shell.external.size() - before, c.to_system ? 1u : 0u) << c.url;
    }
    const std::size_t before = wb.shell.external.size();
    // The last flag tells whether the user acted. Of the three requests only the first goes out:
    // the second comes from a script alone, and the third is WhatsApp's own address.
    handlers.new_window({"https://shop.example/", true, true});
    handlers.new_window({"https://shop.example/by-script", true, false});
    handlers.new_window({endpoints().home, true, true});
    wb.shell.drain();
    ASSERT_EQ(wb.shell.external.size(), before + 1)
        << "a script alone opens nothing; WhatsApp gets no window";
    EXPECT_EQ(wb.shell.external.back(), "https://shop.example/");
    EXPECT_EQ(wb.shell.views.count("web-1"), 0u) << "no tab either";
}

// The script counts as silent 10 seconds after its last report, or after the end of a load with no
// report since. While a page is loading the time does not count.
TEST_F(WhatsAppTest, ASilentPageScriptIsNoticed) {
    open_pane();
    page_loaded();
    EXPECT_GE(wb.shell.delayed_count(), 1u) << "the watch runs";
    auto tick = [&](auto step) {
        // The clock has to move before the delayed work runs, because the watch compares the time
        // at that moment.
        clock += step;
        wb.shell.run_delayed();
    };
    report({{"unread", 0}, {"chats", true}});
    tick(9s);
    EXPECT_TRUE(health_events().empty()) << "the page is young";
    tick(1s);
    ASSERT_EQ(health_events().size(), 1u);
    EXPECT_EQ(health_events().back(), (Json{{"ok", false}, {"reason", "silent"}}));
    EXPECT_EQ(ok("wa_state")["workbenchHealth"], health_events().back());
    EXPECT_EQ(ok("wa_state")["unread"], 0) << "the report is still there beside it";
    tick(5s);
    EXPECT_EQ(health_events().size(), 1u) << "told once";

    report({{"unread", 1}, {"chats", true}});
    EXPECT_EQ(health_events().back(), (Json{{"ok", true}, {"reason", nullptr}}));

    // A page that never reports after its load is silent too; one that is still loading is not.
    auto& load = wb.view("whatsapp").handlers.load;
    // A new load starts the wait afresh: 30 seconds pass without a word, then the 10 seconds count
    // from the end of the load.
    load(true, endpoints().home);
    tick(30s);
    EXPECT_EQ(health_events().size(), 2u) << "loading: nothing to say";
    load(false, endpoints().home);
    tick(10s);
    EXPECT_EQ(health_events().back()["reason"], "silent");
    EXPECT_EQ(ok("wa_state")["workbenchHealth"]["ok"], false);

    EXPECT_NE(workbench_log().find("WhatsApp 页面脚本已超过 10 秒没有回报"), std::string::npos)
        << workbench_log();
}

// Here the script keeps reporting every 3 seconds, so it is never silent; what is missing is the
// chat list. The list may be absent for a while after the sign-in screen before this is told as a
// fault.
TEST_F(WhatsAppTest, AMissingChatListIsNoticed) {
    open_pane();
    page_loaded();
    auto tick = [&](auto step) {
        clock += step;
        wb.shell.run_delayed();
    };
    // The sign-in screen has no chat list, and that is fine.
    for (int i = 0; i < 8; ++i) {
        // Eight rounds make 24 seconds without a list, well past the limit used below, so only the
        // login flag keeps this quiet.
        report({{"unread", 0}, {"chats", false}, {"login", true}});
        tick(3s);
    }
    EXPECT_TRUE(health_events().empty());
    // WhatsApp Web shows the list a while after a load; the script's heartbeat goes on.
    for (int i = 0; i < 4; ++i) {
        report({{"unread", 3}, {"chats", false}, {"source", "title"}});
        tick(3s);
    }
    EXPECT_TRUE(health_events().empty()) << "12 s without the list";
    report({{"unread", 3}, {"chats", false}});
    // The fifth round brings the time without a list to 15 seconds, and now the fault is told.
    tick(3s);
    ASSERT_EQ(health_events().size(), 1u);
    EXPECT_EQ(health_events().back(), (Json{{"ok", false}, {"reason", "no-chat-list"}}));
    // The first count is sent even though it is 0, and the repeated 3s add nothing. A missing list
    // does not stop the count from being passed on.
    EXPECT_EQ(unread_events(), (std::vector<int>{0, 3})) << "the title's count still counts";
    report({{"unread", 3}, {"chats", true}});
    EXPECT_EQ(health_events().back()["ok"], true);
}

} // namespace
