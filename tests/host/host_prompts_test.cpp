// A page's permission requests, certificate problems, pop-ups and full screen, played on the
// fake shell: what the strip is told, what the engine is answered, what config.json keeps.

#include "host_fixture.h"
#include "tabs/tabs.h"

using namespace qb;
using qb::test::log_text;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

using Answer = FakeShell::PermissionAnswer;
// Written without a trailing slash or path, so the same text serves as the origin passed with a
// request, as the key under "permissions" in config.json, and as the beginning of the page
// addresses built from it.
constexpr const char* shop = "https://203.0.113.7";

// Each test starts with a home folder and a running workbench of its own. Page and engine events
// are played by calling the view's handlers or the fake shell, user actions go in as commands, and
// the results are read from tab entries, view bounds, the shell's recorded answers and
// config.json.
class HostPromptsTest : public ::testing::Test {
  protected:
    TempHome home;
    // Held by pointer so that a test can end the workbench and start another on the same home. It
    // is declared after home, so it is built later and destroyed earlier than the folder it works
    // in.
    std::unique_ptr<Workbench> wb = std::make_unique<Workbench>();

    // Returns the id that tabs_new gave. The same id is the label of the tab's view, which is why
    // it can be passed to view() and to the shell's request functions. The load is played here, so
    // the tab has a finished page before a test asks for anything.
    std::string open_tab(const std::string& url) {
        const std::string id = wb->ok("tabs_new");
        wb->ok("tabs_navigate", {{"id", id}, {"url", url}});
        page_loaded(id, url);
        return id;
    }
    // Plays one whole load: true reports its start, false its end. The drain then runs the UI
    // tasks queued meanwhile, so a caller sees the settled state.
    void page_loaded(const std::string& id, const std::string& url) {
        wb->view(id).handlers.load(true, url);
        wb->view(id).handlers.load(false, url);
        wb->shell.drain();
    }
    // The page goes elsewhere by itself (a link it followed).
    bool page_navigates(const std::string& label, const std::string& url) {
        // Only the question whether the page may navigate is played, with no load events after it.
        // What the tests see change afterwards therefore comes from the navigation itself and not
        // from a finished load.
        const bool allowed = wb->view(label).handlers.navigation({url, true, true});
        wb->shell.drain();
        return allowed;
    }
    Json tab_entry(const std::string& id) { return wb->tab_entry(id); }
    std::vector<Answer>& answers() { return wb->shell.permission_answers; }
};

TEST_F(HostPromptsTest, ARequestWaitsInTheStripAndItsAnswerIsKeptPerOriginAndGivenAtOnceLater) {
    const std::string id = open_tab(std::string(shop) + "/call");
    wb->shell.request_permission(id, shop, PermissionFeature::Microphone);
    EXPECT_TRUE(answers().empty()) << "nothing is answered before the user";
    // Kept as a copy because its id is needed again below, once the tab entry no longer has a
    // prompt.
    Json prompt = tab_entry(id)["prompt"];
    EXPECT_EQ(prompt["text"], "203.0.113.7 想使用麦克风");
    EXPECT_EQ(prompt["feature"], "microphone");
    EXPECT_EQ(prompt["waiting"], 1);
    EXPECT_EQ(wb->view("pane-0").bounds.h, address_strip_height + prompt_line_height)
        << "the strip grows by the request's line";
    EXPECT_TRUE(wb->view("pane-0").raised) << "the line lies over the page's top";

    // The last argument is the view the command comes from, here the strip. "ask" names the one
    // request being answered, so a late click on a finished request gets an error and cannot
    // decide another.
    wb->ok("tabs_permission_answer", {{"id", id}, {"ask", prompt["id"]}, {"allow", true}}, "pane-0");
    EXPECT_EQ(answers(), (std::vector<Answer>{{id, shop, PermissionFeature::Microphone, true}}));
    EXPECT_EQ(home.read_config()["permissions"],
              Json::parse(R"({"https://203.0.113.7": {"microphone": "allow"}})"));
    // A missing key read through [] on a JSON object also gives null, so this holds whether the
    // entry says null or leaves the field out.
    EXPECT_EQ(tab_entry(id)["prompt"], nullptr);
    EXPECT_EQ(wb->view("pane-0").bounds.h, address_strip_height);
    const Json listed = tab_entry(id)["permissions"];
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0]["feature"], "microphone");
    EXPECT_EQ(listed[0]["allowed"], true);
    // The same answer twice is an error, not a second grant.
    EXPECT_EQ(
        wb->error("tabs_permission_answer", {{"id", id}, {"ask", prompt["id"]}, {"allow", false}}, "pane-0"),
        "这个请求已经结束了");

    // A program started again on the same profile answers from config.json without asking,
    // a denial as well as a grant; another origin is still asked.
    Json config = home.read_config();
    // The microphone grant from above is still in this copy, so after the write the origin has one
    // stored "allow" and one stored "deny".
    config["permissions"][shop]["camera"] = "deny";
    home.write_config(config.dump());
    // The old workbench is ended before the new one is built. Assigning directly would construct
    // the second while the first was still running on the same profile.
    wb.reset();
    wb = std::make_unique<Workbench>();
    const std::string again = open_tab(std::string(shop) + "/call");
    wb->shell.request_permission(again, shop, PermissionFeature::Microphone);
    wb->shell.request_permission(again, shop, PermissionFeature::Camera);
    wb->shell.request_permission(again, "https://198.51.100.2", PermissionFeature::Microphone);
    // The list belongs to the new workbench's shell, so the grant from before the restart is not
    // in it. Three requests were made and two answers are here; the third, from the other origin,
    // is the prompt checked next.
    EXPECT_EQ(answers(), (std::vector<Answer>{{again, shop, PermissionFeature::Microphone, true},
                                              {again, shop, PermissionFeature::Camera, false}}));
    EXPECT_EQ(tab_entry(again)["prompt"]["text"], "198.51.100.2 想使用麦克风");
}

// Notifications, geolocation and notifications again give two waiting requests, answered in the
// order they first came. The repeat adds neither a second prompt nor a second answer to the
// engine.
TEST_F(HostPromptsTest, RequestsQueueAndARepeatedOneWaitsOnce) {
    const std::string id = open_tab(std::string(shop) + "/");
    wb->shell.request_permission(id, shop, PermissionFeature::Notifications);
    wb->shell.request_permission(id, shop, PermissionFeature::Geolocation);
    wb->shell.request_permission(id, shop, PermissionFeature::Notifications);
    Json prompt = tab_entry(id)["prompt"];
    EXPECT_EQ(prompt["text"], "203.0.113.7 想发送通知");
    // The count includes the request being shown: notifications in the strip and geolocation
    // behind it make 2, and after the first answer 1 is left.
    EXPECT_EQ(prompt["waiting"], 2);

    wb->ok("tabs_permission_answer", {{"id", id}, {"ask", prompt["id"]}, {"allow", false}}, "pane-0");
    // The prompt is read again because the next request has an id of its own; the old id is
    // finished.
    prompt = tab_entry(id)["prompt"];
    EXPECT_EQ(prompt["text"], "203.0.113.7 想知道你的位置");
    EXPECT_EQ(prompt["waiting"], 1);
    wb->ok("tabs_permission_answer", {{"id", id}, {"ask", prompt["id"]}, {"allow", true}}, "pane-0");
    EXPECT_EQ(answers(), (std::vector<Answer>{{id, shop, PermissionFeature::Notifications, false},
                                              {id, shop, PermissionFeature::Geolocation, true}}));
    EXPECT_EQ(home.read_config()["permissions"][shop],
              Json::parse(R"({"notifications": "deny", "geolocation": "allow"})"));
}

TEST_F(HostPromptsTest, ARequestLeftWaitingIsRefusedWhenItsPageGoesOrItsTabCloses) {
    const std::string id = open_tab(std::string(shop) + "/a");
    wb->shell.request_permission(id, shop, PermissionFeature::Camera);
    wb->shell.request_permission(id, shop, PermissionFeature::ScreenShare);
    // Both addresses are on the same origin, so it is leaving the page that ends its requests, not
    // a change of site. Each waiting request gets its own refusal, in the order asked.
    ASSERT_TRUE(page_navigates(id, std::string(shop) + "/b"));
    EXPECT_EQ(answers(), (std::vector<Answer>{{id, shop, PermissionFeature::Camera, false},
                                              {id, shop, PermissionFeature::ScreenShare, false}}));
    EXPECT_EQ(tab_entry(id)["prompt"], nullptr);
    EXPECT_FALSE(home.read_config().contains("permissions")) << "a page that left answered nothing to keep";

    // Emptied so that the next comparison shows just what closing the tab answers.
    answers().clear();
    wb->shell.request_permission(id, shop, PermissionFeature::MicrophoneCamera);
    wb->ok("tabs_close", {{"id", id}});
    EXPECT_EQ(answers(), (std::vector<Answer>{{id, shop, PermissionFeature::MicrophoneCamera, false}}));
}

TEST_F(HostPromptsTest, TheMainTabAsksInAStripLaidOverItsPageOnlyWhileARequestWaits) {
    // A view is taken off the screen by a negative x; the later checks of bounds.x rely on the
    // same convention.
    const Rect before = wb->view("pane-0").bounds;
    EXPECT_LT(before.x, 0) << "\"后台\" has no strip of its own";
    wb->shell.request_permission("main", "https://backoffice.example", PermissionFeature::Microphone);
    const Rect strip = wb->view("pane-0").bounds;
    EXPECT_EQ(strip.y, tab_bar_height);
    // Only the request's line is shown, without the address_strip_height that a web tab's strip
    // has in addition, and it begins right below the tab bar.
    EXPECT_EQ(strip.h, prompt_line_height);
    EXPECT_TRUE(wb->view("pane-0").raised);
    const Json prompt = tab_entry("main")["prompt"];
    EXPECT_EQ(prompt["text"], "backoffice.example 想使用麦克风");

    wb->ok("tabs_permission_answer", {{"id", "main"}, {"ask", prompt["id"]}, {"allow", true}}, "pane-0");
    EXPECT_EQ(answers(), (std::vector<Answer>{
                             {"main", "https://backoffice.example", PermissionFeature::Microphone, true}}));
    EXPECT_LT(wb->view("pane-0").bounds.x, 0) << "the strip goes again";
}

TEST_F(HostPromptsTest, ViewsWithoutAStripAreRefusedAtOnce) {
    // A refusal given at once reaches the engine through the same list as a user's answer, but no
    // prompt is made for it.
    wb->shell.request_permission("tabbar", "quillbeam-app://workbench", PermissionFeature::Notifications);
    EXPECT_EQ(answers(), (std::vector<Answer>{{"tabbar", "quillbeam-app://workbench",
                                               PermissionFeature::Notifications, false}}));
    EXPECT_FALSE(wb->shell.request_full_screen("tabbar", true));
    const std::string id = open_tab(std::string(shop) + "/video");
    EXPECT_TRUE(wb->shell.request_full_screen(id, true)) << "a page's full screen needs no question";
}

TEST_F(HostPromptsTest, ARevokedAnswerIsAskedAgainAndTheEngineIsToldNo) {
    home.write_config(
        R"({"permissions": {"https://203.0.113.7": {"notifications": "allow", "camera": "deny"}}})");
    // The fixture's workbench was already running when the config was written, so a new one is
    // started to read the stored answers.
    wb = std::make_unique<Workbench>();
    const std::string id = open_tab(std::string(shop) + "/");
    ASSERT_EQ(tab_entry(id)["permissions"].size(), 2u);
    wb->ok("tabs_permission_revoke", {{"id", id}, {"feature", "notifications"}}, "pane-0");
    // No request has been made in this run, so this single "no" comes from the revocation: it both
    // removes the stored answer and withdraws the grant from the engine.
    EXPECT_EQ(answers(), (std::vector<Answer>{{id, shop, PermissionFeature::Notifications, false}}));
    EXPECT_EQ(home.read_config()["permissions"],
              Json::parse(R"({"https://203.0.113.7": {"camera": "deny"}})"));
    EXPECT_EQ(tab_entry(id)["permissions"].size(), 1u);
    wb->shell.request_permission(id, shop, PermissionFeature::Notifications);
    EXPECT_EQ(tab_entry(id)["prompt"]["feature"], "notifications");

    // The strip's list is a native menu whose items revoke too.
    wb->ok("tabs_permission_menu", {{"id", id}}, "pane-0");
    ASSERT_EQ(wb->shell.menus.size(), 1u);
    // Just the stored camera denial is listed. The notifications request made above is still
    // waiting and has no stored answer to revoke.
    ASSERT_EQ(wb->shell.menus[0].size(), 1u);
    EXPECT_EQ(wb->shell.menus[0][0].text, "撤销：摄像头（已拒绝）");
    wb->shell.choose_menu_item(wb->shell.menus[0][0].id);
    // With its last answer gone the origin goes too, and with the last origin the whole
    // "permissions" key, so no empty objects stay behind in the file.
    EXPECT_FALSE(home.read_config().contains("permissions"));
}

TEST_F(HostPromptsTest, APopUpWithoutAGestureIsNoticedAndItsButtonOpensATabByTheUsualRules) {
    const std::string id = open_tab(std::string(shop) + "/");
    auto popup = [&](const std::string& label, const std::string& url) {
        wb->view(label).handlers.new_window({url, true, false});
        wb->shell.drain();
    };
    popup(id, "https://198.51.100.2/offer");
    EXPECT_EQ(tab_entry(id)["popup"], "https://198.51.100.2/offer");
    EXPECT_EQ(wb->view("pane-0").bounds.h, address_strip_height + prompt_line_height);
    // Taken while the notice is showing, as the base for both later counts: one more after the
    // button is used, and still just one more at the end, although the page tried three further
    // pop-ups.
    const std::size_t tabs = wb->snapshot()["tabs"].size();

    // The command returns the new tab's id, which is also its view's label, so the address it
    // loads can be checked directly.
    const Json opened = wb->ok("tabs_popup_open", {{"id", id}}, "pane-0");
    EXPECT_EQ(wb->view(opened.get<std::string>()).url, "https://198.51.100.2/offer");
    EXPECT_EQ(wb->snapshot()["tabs"].size(), tabs + 1);
    EXPECT_EQ(tab_entry(id)["popup"], nullptr);

    // This computer's addresses stay refused; × and the next navigation take the notice away.
    popup(id, "http://127.0.0.1:8080/admin");
    EXPECT_EQ(wb->error("tabs_popup_open", {{"id", id}}, "pane-0"), "不能打开本机地址");
    popup(id, "https://198.51.100.2/again");
    wb->ok("tabs_popup_dismiss", {{"id", id}}, "pane-0");
    EXPECT_EQ(tab_entry(id)["popup"], nullptr);
    popup(id, "https://198.51.100.2/third");
    page_navigates(id, std::string(shop) + "/next");
    EXPECT_EQ(tab_entry(id)["popup"], nullptr);
    EXPECT_EQ(wb->snapshot()["tabs"].size(), tabs + 1);

    // The main view's own rules stay: a script's window there opens nothing and says nothing.
    popup("main", "https://198.51.100.2/x");
    EXPECT_EQ(tab_entry("main")["popup"], nullptr);
}

TEST_F(HostPromptsTest, ACertificateProblemFillsThePaneAndOnlyAWebTabMayGoOnAfterTheClick) {
    const std::string id = open_tab(std::string(shop) + "/");
    const std::string bad = "https://self-signed.example/";
    // The return value tells the engine what to do with the load: true holds it until an answer is
    // recorded in certificate_answers, false refuses it on the spot.
    EXPECT_TRUE(wb->shell.certificate_error(id, {bad, -202, "Authority invalid", true}));
    Json notice = tab_entry(id)["certificate"];
    EXPECT_EQ(notice["text"], "这个网站的证书不是受信任的机构签发的");
    EXPECT_EQ(notice["url"], bad);
    EXPECT_EQ(notice["canContinue"], true);
    EXPECT_LT(wb->view(id).bounds.x, 0) << "the page leaves the pane";
    EXPECT_EQ(wb->view("pane-0").bounds.h, 784) << "the strip's page fills it";

    wb->ok("tabs_certificate_continue", {{"id", id}}, "pane-0");
    EXPECT_EQ(wb->shell.certificate_answers, (std::vector<std::pair<std::string, bool>>{{id, true}}));
    EXPECT_EQ(tab_entry(id)["certificate"], nullptr);
    EXPECT_GE(wb->view(id).bounds.x, 0);
    // The first click used up the held load. With nothing held any more, a second one is an error
    // and no further answer goes to the engine.
    EXPECT_EQ(wb->error("tabs_certificate_continue", {{"id", id}}, "pane-0"), "这个网页不能继续打开");

    // A held load the user leaves is refused.
    EXPECT_TRUE(wb->shell.certificate_error(id, {bad, -201, "Date invalid", true}));
    EXPECT_EQ(tab_entry(id)["certificate"]["text"], "证书已经过期");
    page_navigates(id, std::string(shop) + "/other");
    // Only the last answer is compared, because the list still begins with the true from the load
    // that was continued.
    EXPECT_EQ(wb->shell.certificate_answers.back(), (std::pair<std::string, bool>{id, false}));

    // "后台" shows the page without the way on; other views are refused and logged.
    wb->ok("tabs_select", {{"id", "main"}});
    // The error is passed with the same final true as the web tab's, yet canContinue comes out
    // false below: the view it happens in decides as well. The load is already refused here, and
    // the notice only explains why.
    EXPECT_FALSE(wb->shell.certificate_error("main", {"https://backoffice.example/", -200, "Name", true}));
    notice = tab_entry("main")["certificate"];
    EXPECT_EQ(notice["text"], "证书上的名字和网址不符");
    EXPECT_EQ(notice["canContinue"], false);
    EXPECT_EQ(wb->view("pane-0").bounds.h, 784);
    EXPECT_LT(wb->view("main").bounds.x, 0);
    EXPECT_EQ(wb->error("tabs_certificate_continue", {{"id", "main"}}, "pane-0"), "这个网页不能继续打开");
    EXPECT_FALSE(wb->shell.certificate_error("tabbar", {"https://x.example/", -207, "Invalid", true}));
    // The log line carries the engine's own short text, "Invalid", while the notices above use the
    // workbench's wording chosen for each error.
    EXPECT_NE(log_text().find("证书有问题，已拒绝：tabbar Invalid"), std::string::npos) << log_text();
}

} // namespace
