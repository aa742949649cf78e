// Site addresses, the connection and bridge commands up to the point where they would talk
// to the sidecar, and links of the program's scheme.

#include "host_fixture.h"
#include "site/deep_links.h"
#include "site/site.h"

using namespace qb;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

TEST(SiteTest, NormalizeSite) {
    struct Case {
        const char* typed;
        const char* origin; // null: "网站地址不对"
    } cases[] = {
        {"shop.example.com", "https://shop.example.com"},
        {"  https://Shop.Example.com:443/admin?x=1 ", "https://shop.example.com"},
        {"https://shop.example.com:8443/a", "https://shop.example.com:8443"},
        {"http://localhost:8080/admin", "http://localhost:8080"},
        {"http://127.0.0.1:5173", "http://127.0.0.1:5173"},
        {"http://shop.example.com", nullptr},
        {"http://127.0.0.2", nullptr},
        {"ftp://shop.example.com", nullptr},
        {"", nullptr},
        {"https://", nullptr},
        {"a b", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = normalize_site(c.typed);
        // A null origin cannot be compared as text, so the refused rows are compared with nullopt
        // instead.
        if (c.origin)
            EXPECT_EQ(got, c.origin) << c.typed;
        else
            EXPECT_EQ(got, std::nullopt) << c.typed;
    }
}

// The rows cover three outcomes: known English wordings become a sentence of the program's,
// unknown English or empty text becomes the general "请稍后再试", and text that is already Chinese
// passes through unchanged.
TEST(SiteTest, CredentialStoreFailuresInOurWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot create an item in a locked collection", "钥匙串锁着，请先解锁再试"},
        {"Prompt dismissed", "没有得到钥匙串的允许，请再试一次并点“允许”"},
        {"Access to keychain denied", "没有得到钥匙串的允许，请再试一次并点“允许”"},
        {"No keychain service available", "这台电脑没有可用的钥匙串服务"},
        {"The name org.freedesktop.secrets was not provided by any .service files",
         "这台电脑没有可用的钥匙串服务"},
        {"Unknown error", "请稍后再试"},
        {"", "请稍后再试"},
        {"找不到元素。", "找不到元素。"},
    };
    for (const auto& [original, shown] : cases)
        EXPECT_EQ(credential_failure_reason(original), shown) << original;
}

class SiteCommandTest : public ::testing::Test {
  protected:
    // As a fixture member it is built before the test body and destroyed after the body's locals,
    // so each Workbench lives entirely within this home.
    TempHome home;
};

// The order of refusals is what counts here: method first, then path, then the missing sidecar.
// Only the last row has both an allowed method and an allowed path, so only it gets as far as the
// sidecar's error. Methods are matched by case, which is why "get" fails on a path that "GET" may
// use.
TEST_F(SiteCommandTest, ChecksComeBeforeTheSidecar) {
    Workbench wb;
    wb.app.site.origin.set("https://site.example");
    grant_site_access(wb.app, "https://site.example");
    // Granted a second time on purpose: numbering starts at 0, so a repeated grant would show up
    // as "site-1" below.
    grant_site_access(wb.app, "https://site.example");
    EXPECT_TRUE(wb.app.grants.get().has("site-0"));
    EXPECT_TRUE(wb.app.grants.get().has("assistant-0"));
    EXPECT_FALSE(wb.app.grants.get().has("site-1")) << "an origin is granted once per run";

    // The main view now shows a page of the granted origin, so the calls labelled "main" are made
    // as the site's page.
    wb.shell.set_page_url("main", "https://site.example/admin");
    struct Case {
        Json args;
        const char* error;
    } calls[] = {
        {{{"method", "get"}, {"path", "/tasks"}}, "不允许的请求方式"},
        {{{"method", "PATCH"}, {"path", "/tasks"}}, "不允许的请求方式"},
        {{{"method", "get"}, {"path", "/admin"}}, "不允许的本机操作"},
        {{{"method", "GET"}, {"path", "/prospector/report"}}, "不允许的本机操作"},
        {{{"method", "GET"}, {"path", "/tasks"}}, "本机后台进程没有启动，请重新打开工作台。"},
    };
    for (const auto& c : calls)
        EXPECT_EQ(wb.error("bridge_call", c.args, "main"), c.error) << c.args.dump();

    EXPECT_EQ(wb.error("connect_preview", {{"site", "http://evil.example"}, {"code", "x"}}, "main"),
              "这个页面不能使用工作台功能“connect_preview”")
        << "the site's pages cannot connect";
    EXPECT_EQ(wb.error("tabs_close", {{"id", "main"}}, "main"), "这个页面不能使用工作台功能“tabs_close”");
    // The same arguments as in the refused call above, but not sent as the site's page: the
    // permission check passes and the address check answers, because plain http is refused for a
    // host that is not local.
    EXPECT_EQ(wb.error("connect_preview", {{"site", "http://evil.example"}, {"code", "x"}}), "网站地址不对");
}

// All steps share one Workbench, whose shell records navigations, outside addresses, notifications
// and dialogs. The checks read back(), the newest record, so each has to follow its own call
// directly.
TEST_F(SiteCommandTest, BridgeOpensTabsLinksAndDialogs) {
    Workbench wb;
    wb.app.site.origin.set("https://site.example");
    grant_site_access(wb.app, "https://site.example");
    wb.shell.set_page_url("main", "https://site.example/admin");

    // An address on the site's own origin is loaded in the main view, and the answer names that
    // view. The other origin in the next call gets a tab of its own, "web-1".
    EXPECT_EQ(
        wb.ok("bridge_tab_open", {{"url", "https://site.example/admin/orders"}, {"focus", false}}, "main"),
        Json::parse(R"({"tabId":"main"})"));
    EXPECT_EQ(wb.view("main").navigations.back(), "https://site.example/admin/orders");
    EXPECT_EQ(wb.ok("bridge_tab_open", {{"url", "https://other.example/"}, {"focus", true}}, "main"),
              Json::parse(R"({"tabId":"web-1"})"));
    // Two refusals with different messages: here the scheme is fine and the host is refused, in
    // the next call the scheme itself is.
    EXPECT_EQ(wb.error("bridge_tab_open", {{"url", "https://lnkd.in/abc"}, {"focus", true}}, "main"),
              "工作台不打开领英");
    EXPECT_EQ(wb.error("bridge_tab_open", {{"url", "file:///etc/passwd"}, {"focus", true}}, "main"),
              "只能打开网页链接");

    wb.ok("bridge_open_external", {{"url", "mailto:sales@example.com"}}, "main");
    EXPECT_EQ(wb.shell.external.back(), "mailto:sales@example.com");
    // The shell fails to open addresses from here until the reset below. The page gets a general
    // sentence, while the log line joins that sentence and the system's words with a dash.
    wb.shell.external_error = "xdg-open: no method available for opening '…'";
    EXPECT_EQ(wb.error("bridge_open_external", {{"url", "tel:+8613800000000"}}, "main"), "系统没有打开这个地址")
        << "the system's refusal reaches the page in our words";
    EXPECT_NE(qb::test::log_text().find(
                  "命令 bridge_open_external 失败：系统没有打开这个地址 — xdg-open: no method available for opening '…'"),
              std::string::npos)
        << "and its own words reach the log";
    // Cleared first, so that the next two errors can only come from the address checks and not
    // from the shell.
    wb.shell.external_error.reset();
    EXPECT_EQ(wb.error("bridge_open_external", {{"url", "file:///etc/passwd"}}, "main"),
              "不允许打开这种地址");
    // Text that does not parse as an address has its own message, apart from the one for a
    // well-formed address with a scheme that is not allowed.
    EXPECT_EQ(wb.error("bridge_open_external", {{"url", "not a url"}}, "main"), "地址不对");

    // 100 characters go in and 80 come out. They are ASCII, so counting bytes or characters gives
    // the same result here.
    std::string long_title(100, 'T');
    wb.ok("bridge_notify",
          {{"title", long_title}, {"body", "完成"}, {"link", "https://site.example/admin/tasks"}}, "main");
    EXPECT_EQ(wb.shell.notifications.back().first, std::string(80, 'T'));
    // The refused call comes before the permitted one to show that it leaves the queue alone: had
    // it emptied the queue, the notification's link would be missing from the next answer.
    EXPECT_FALSE(wb.call("take_deep_links", {}, "main").ok) << "the site may not take the links";
    EXPECT_EQ(wb.ok("take_deep_links"), Json::parse(R"(["notify:https://site.example/admin/tasks"])"));

    // The path the next dialog answers with. An empty optional stands for a cancelled dialog,
    // which reaches the page as JSON null.
    wb.shell.dialog_answer = "/home/user/报价单.xlsx";
    EXPECT_EQ(wb.ok("bridge_pick_file", {{"title", "选择表格"}, {"extensions", {"xlsx", "csv"}}}, "main"),
              "/home/user/报价单.xlsx");
    // The outer parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(wb.shell.dialogs.back().extensions, (std::vector<std::string>{"xlsx", "csv"}));
    wb.shell.dialog_answer.reset();
    EXPECT_EQ(wb.ok("bridge_save_file", {{"defaultName", "a.csv"}}, "main"), nullptr) << "cancelled";
}

// A folder is asked of the user only for the site's pages in the main view: a folder dialog
// with the page's title, answering the chosen folder or null. Every refused call opens none.
TEST_F(SiteCommandTest, PickFolderIsTheSitesInTheMainView) {
    Workbench wb;
    wb.app.site.origin.set("https://site.example");
    grant_site_access(wb.app, "https://site.example");
    wb.shell.set_page_url("main", "https://site.example/admin/folders");

    wb.shell.dialog_answer = "/home/user/产品图片";
    EXPECT_EQ(wb.ok("bridge_pick_folder", {{"title", "选择要上传的文件夹"}}, "main"), "/home/user/产品图片");
    ASSERT_EQ(wb.shell.dialogs.size(), 1u);
    EXPECT_EQ(wb.shell.dialogs[0].kind, FileDialogKind::ChooseFolder) << "a folder dialog";
    EXPECT_EQ(wb.shell.dialogs[0].title, "选择要上传的文件夹");
    wb.shell.dialog_answer.reset();
    // A null title is accepted and becomes an empty one, unlike the number 7 in the table below,
    // which is an argument error.
    EXPECT_EQ(wb.ok("bridge_pick_folder", {{"title", nullptr}}, "main"), nullptr) << "cancelled";
    // ASSERT and not EXPECT, because the next line indexes the second dialog.
    ASSERT_EQ(wb.shell.dialogs.size(), 2u);
    EXPECT_EQ(wb.shell.dialogs[1].title, "");

    const std::string refused = "这个页面不能使用工作台功能“bridge_pick_folder”";
    // These two views have to exist before a call can be made in their name; "main" and "tabbar"
    // are used without being created here.
    for (const char* label : {"assistant", "web-1"})
        ASSERT_TRUE(wb.shell.create_view({label, "", {}, {}}).ok());
    struct Case {
        const char* label;
        const char* page;
        Json args;
        std::string error;
    } cases[] = {
        {"main", "https://site.example/admin", {{"title", 7}}, "参数“title”应该是文字"},
        {"main", "https://site.example.evil.test/admin", Json::object(), refused},
        {"main", "https://site.example:8443/admin", Json::object(), refused},
        {"assistant", "https://site.example/admin/desktop/assistant", Json::object(), refused},
        {"web-1", "https://site.example/admin", Json::object(), refused},
        {"tabbar", "quillbeam-app://workbench/index.html#/tabs", Json::object(), refused},
    };
    // With an answer ready, a call that wrongly got through would succeed and add a third dialog,
    // so both the error and the count would give it away.
    wb.shell.dialog_answer = "/home/user";
    for (const Case& c : cases) {
        // Set again for each row, since several rows use the same view with a different page.
        wb.shell.set_page_url(c.label, c.page);
        EXPECT_EQ(wb.error("bridge_pick_folder", c.args, c.label), c.error) << c.label << " at " << c.page;
    }
    EXPECT_EQ(wb.shell.dialogs.size(), 2u) << "a refused call opened a dialog";
}

// ---- links of the program's scheme ---------------------------------------------------

std::string connect_link(const std::string& code) {
    return "quillbeam://connect?site=https%3A%2F%2Fsite.example&code=" + code;
}

// The links handed to the main view's page (the connect screen) as "deep-link" events.
std::vector<std::string> handed_to_main(const Workbench& wb) {
    // The list covers every event since the Workbench was built, so later checks still see links
    // from earlier steps. Each payload is a JSON string and has to be parsed to get the bare link.
    std::vector<std::string> links;
    for (const SentEvent& e : wb.shell.events_named("deep-link"))
        if (e.label == "main") links.push_back(Json::parse(e.payload).get<std::string>());
    return links;
}

// The tab shown in the (only) pane.
std::string front_tab(Workbench& wb) {
    return wb.snapshot()["panes"][0]["tab"].get<std::string>();
}

TEST(DeepLinkTest, ConnectLinksCarryASiteAndACode) {
    struct Case {
        const char* address;
        bool connect;
    } cases[] = {
        {"quillbeam://connect?site=https%3A%2F%2Fshop.example&code=Xy12", true},
        {"quillbeam://connect?site=https://shop.example&code=Xy12#top", true},
        {"quillbeam://x?code=1&site=a", true},
        {"quillbeam://connect?%73ite=a&c%6Fde=1", true}, // names are percent-decoded too
        {"quillbeam://connect?site=a&code=+", true},     // a space is not empty
        {"quillbeam://connect?site=a&code=", false},
        {"quillbeam://connect?site=a&code", false},
        {"quillbeam://connect?site=&code=1", false},
        {"quillbeam://connect?code=1", false},
        {"quillbeam://connect", false},
        {"quillbeam://settings", false},
        {"quillbeam:connect?site=a&code=1", false}, // not the program's link prefix
        {"QUILLBEAM://connect?site=a&code=1", false},
        {"https://site.example/?site=a&code=1", false},
        {"quillbeam://[::1/?site=a&code=1", false}, // not an address at all
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_connect_link(c.address), c.connect) << c.address;
}

TEST_F(SiteCommandTest, ALinkIsHandledOnce) {
    // On the first launch's command line: waiting for the connect screen, no event.
    {
        // The middle option is the command line, whose first entry is the program's own path. This
        // Workbench is gone at the closing brace, before the second one is built.
        Workbench wb({false, {"/usr/bin/quillbeam-workbench", connect_link("A")}, false});
        EXPECT_EQ(wb.ok("take_deep_links"), Json::array({connect_link("A")}));
        EXPECT_TRUE(handed_to_main(wb).empty());
    }
    // From a second launch (xdg-open runs the program with the link) while the connect
    // screen shows: one event, and one link waiting for the screen's next load.
    Workbench wb;
    // Hidden first, so that the visibility check below proves the launch itself raised the window.
    wb.shell.window_visible = false;
    handle_second_launch(wb.app, {"/usr/bin/quillbeam-workbench", connect_link("B")});
    // Runs the work that the launch left for the window thread; before this, the checks would look
    // too early.
    wb.shell.drain();
    EXPECT_TRUE(wb.shell.window_visible);
    EXPECT_EQ(handed_to_main(wb), std::vector<std::string>{connect_link("B")});
    // Sending the event does not use up the link: it still waits here. Taking empties the queue,
    // so the second call gets an empty list.
    EXPECT_EQ(wb.ok("take_deep_links"), Json::array({connect_link("B")}));
    EXPECT_EQ(wb.ok("take_deep_links"), Json::array());

    // A second launch without a link only brings the window up.
    wb.shell.window_visible = false;
    handle_second_launch(wb.app, {"/usr/bin/quillbeam-workbench"});
    wb.shell.drain();
    EXPECT_TRUE(wb.shell.window_visible);
    EXPECT_EQ(handed_to_main(wb).size(), 1u);
}

TEST_F(SiteCommandTest, OnlyTheLastConnectLinkOfABatchIsActedOn) {
    // Two complete links, A and B, lie among incomplete ones and an option. B wins although an
    // incomplete link follows it, so the last complete link counts and not the last argument.
    Workbench at_launch({false,
                         {"qb", connect_link("A"), "quillbeam://connect?site=x", connect_link("B"),
                          "quillbeam://connect?code=1", "--hidden"},
                         false});
    EXPECT_EQ(at_launch.ok("take_deep_links"), Json::array({connect_link("B")}));

    Workbench wb;
    // The queue starts with one link of each kind: the new connect link has to replace "old" and
    // leave the notification's link in place.
    wb.app.site.pending_deep_links.set({"notify:https://site.example/admin/tasks", connect_link("old")});
    // Hundreds of links in one launch: one preview for the connect screen, not hundreds.
    std::vector<std::string> args{"qb"};
    for (int i = 0; i < 300; ++i)
        args.push_back(connect_link(std::to_string(i)));
    // Comes after link 299 but is no connect link, so it must not displace it.
    args.push_back("quillbeam://settings");
    handle_second_launch(wb.app, args);
    wb.shell.drain();
    EXPECT_EQ(handed_to_main(wb), std::vector<std::string>{connect_link("299")});

    // Launches that come faster than the window thread takes them end in one hand-over too.
    for (int i = 0; i < 50; ++i)
        handle_second_launch(wb.app, {"qb", connect_link("quick" + std::to_string(i))});
    // One drain for all 50 launches: of quick0 to quick49 only the last is handed over. The 299 in
    // the list below is from the earlier drain.
    wb.shell.drain();
    EXPECT_EQ(handed_to_main(wb), (std::vector<std::string>{connect_link("299"), connect_link("quick49")}));
    EXPECT_EQ(wb.ok("take_deep_links"),
              Json::array({"notify:https://site.example/admin/tasks", connect_link("quick49")}))
        << "one connect link waits; a notification's link stays";
}

TEST_F(SiteCommandTest, OnlyAConnectLinkTakesTheMainViewFromTheBackOffice) {
    Workbench wb;
    wb.app.site.origin.set("https://site.example");
    wb.shell.set_page_url("main", "https://site.example/admin/orders");
    wb.ok("tabs_new");
    // The starting point for the rest: the user is in a web tab while the main view, behind it,
    // shows the back office.
    ASSERT_EQ(front_tab(wb), "web-1");
    for (const char* link :
         {"quillbeam://settings",
          "quillbeam://connect?site=https%3A%2F%2Fsite.example&code=", "quillbeam://connect?code=1"}) {
        wb.shell.window_visible = false;
        handle_second_launch(wb.app, {"qb", link});
        wb.shell.drain();
        EXPECT_TRUE(wb.shell.window_visible) << link;
    }
    handle_deep_link(wb.app, "https://elsewhere.example/");
    wb.shell.drain();
    // set_page_url changes the address without recording a navigation, so an empty list means that
    // no link moved the main view.
    EXPECT_TRUE(wb.view("main").navigations.empty());
    EXPECT_EQ(wb.view("main").url, "https://site.example/admin/orders");
    EXPECT_EQ(front_tab(wb), "web-1") << "the tab the user was in stays in front";
    EXPECT_EQ(wb.ok("take_deep_links"), Json::array());

    // A connect link brings the main tab forward on the connect screen, which takes it there.
    handle_deep_link(wb.app, connect_link("C"));
    wb.shell.drain();
    EXPECT_EQ(front_tab(wb), "main");
    EXPECT_EQ(wb.view("main").navigations, std::vector<std::string>{own_page_url("#/connect")});
    // No event this time, because the main view was showing the site's page when the link arrived.
    // The link waits in the queue until the connect screen takes it.
    EXPECT_TRUE(handed_to_main(wb).empty());
    EXPECT_EQ(wb.ok("take_deep_links"), Json::array({connect_link("C")}));
}

} // namespace
