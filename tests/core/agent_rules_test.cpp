// The assistant's pure rules: tab kinds as it sees them, read limits, cut texts, scroll
// distances, page-script answers, and the assistant page's navigation rule.

#include "agent_rules.h"
#include "view_roles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qb;

// The whole id is matched, not its beginning. After "web-" there must be digits and nothing else:
// nine digits pass, while ten, none or a trailing letter make the tab "other". The assistant's own
// view and an empty id are "other" too.
TEST(AgentRules, TabKindNamesAndWhichTabsItMayUse) {
    struct Case {
        const char* id;
        const char* kind;
        bool usable;
    };
    // The list type has to be spelled out, because a bare list of brace groups gives a range-for
    // nothing to deduce the element type from.
    for (const Case& c : std::initializer_list<Case>{{"main", "admin", true},
                                                     {"web-1", "web", true},
                                                     {"web-123456789", "web", true},
                                                     {"web-1234567890", "other", false},
                                                     {"web-", "other", false},
                                                     {"web-1a", "other", false},
                                                     {"prospector", "prospector", false},
                                                     {"collector", "collector", false},
                                                     {"whatsapp", "whatsapp", false},
                                                     {"assistant", "other", false},
                                                     {"", "other", false}}) {
        EXPECT_EQ(agent_tab_kind_name(c.id), c.kind) << c.id;
        // A known kind is not a permission: "prospector", "collector" and "whatsapp" keep their
        // names but stay out of use, so both functions are asked about the same id.
        EXPECT_EQ(agent_may_use_kind(c.id), c.usable) << c.id;
    }
}

// Two outcomes must stay apart. A usable number outside the range is moved to its nearest end (200
// to 30000 for text, 0 to 500 for links), while a value of the wrong sort gives the default, 6000
// or 120. So 50 becomes 200, but -5 becomes 6000 and not 200. Zero links is a valid request and
// stays 0.
TEST(AgentRules, ReadLimitsClampOrFallBack) {
    struct Case {
        Json opts;
        long long text;
        long long links;
    };
    // The number rows test the value, not its storage: 800.0 counts as 800 while 12.5 falls back.
    // 1e300 and the largest unsigned 64-bit number do not fit a long long, so they must reach the
    // upper end without wrapping into a negative. Text and booleans are not converted.
    for (const Case& c : std::initializer_list<Case>{
             {Json(), 6000, 120},
             {Json::object(), 6000, 120},
             {{{"maxText", 50}, {"maxLinks", 0}}, 200, 0},
             {{{"maxText", 100000}, {"maxLinks", 900}}, 30000, 500},
             {{{"maxText", -5}, {"maxLinks", -1}}, 6000, 120},
             {{{"maxText", 12.5}, {"maxLinks", 3.5}}, 6000, 120},
             {{{"maxText", "800"}, {"maxLinks", true}}, 6000, 120},
             {{{"maxText", 800.0}, {"maxLinks", 40}}, 800, 40},
             {{{"maxText", 1e300}, {"maxLinks", 18446744073709551615ull}}, 30000, 500},
             {Json::array({1, 2}), 6000, 120},
         }) {
        const ReadLimits limits = agent_read_limits(c.opts);
        EXPECT_EQ(limits.max_text, c.text) << c.opts.dump();
        EXPECT_EQ(limits.max_links, c.links) << c.opts.dump();
    }
}

// The status text is cut to 80 characters, the element id to 16 and the point label to 60. Values
// that are not strings give an empty text instead of their printed form.
TEST(AgentRules, TextsAreCutByCharactersNotBytes) {
    const std::string hundred_chinese = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "字";
        return s;
    }();
    const std::string status = agent_status_text(hundred_chinese);
    // Each of these characters takes three bytes in UTF-8, so 300 bytes shrink to 240. A cut at 80
    // bytes would keep 26 characters and two bytes of the next, which is broken UTF-8.
    EXPECT_EQ(status.size(), 80u * 3);
    EXPECT_EQ(agent_status_text(Json()), "");
    EXPECT_EQ(agent_status_text(42), "");
    // The id has 19 characters: "e" and the first 15 digits remain.
    EXPECT_EQ(agent_element_id("e123456789012345678"), "e123456789012345");
    EXPECT_EQ(agent_element_id(17), "");
    EXPECT_EQ(agent_point_label(std::string(70, 'x')), std::string(60, 'x'));
}

// The answer can be empty, which is not the same as zero: 0 is a distance like any other, so it is
// compared by value and only the refusals are tested as false.
TEST(AgentRules, ScrollDistanceMustBeAFiniteNumber) {
    EXPECT_EQ(agent_scroll_distance(0), 0.0);
    EXPECT_EQ(agent_scroll_distance(-250.5), -250.5);
    EXPECT_FALSE(agent_scroll_distance("100"));
    EXPECT_FALSE(agent_scroll_distance(Json()));
    // A Json value built from a double can carry infinity or NaN, so being a number is not enough
    // to be accepted.
    EXPECT_FALSE(agent_scroll_distance(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(agent_scroll_distance(std::numeric_limits<double>::quiet_NaN()));
}

// Success needs the boolean true; the text "true" is a failure, and the data sent with it is
// dropped. A failure keeps the page's own message only when that is a non-empty string, cut to 200
// characters, and otherwise gets the general message. An answer that is no object counts as such a
// failure.
TEST(AgentRules, PageAnswers) {
    struct Case {
        Json payload;
        bool ok;
        Json data;
        std::string error;
    };
    const std::string long_error(500, 'e');
    for (const Case& c : std::initializer_list<Case>{
             {{{"ok", true}, {"data", {{"url", "u"}}}}, true, {{"url", "u"}}, ""},
             {{{"ok", true}}, true, Json(), ""},
             {{{"ok", "true"}, {"data", 1}}, false, Json(), "页面操作失败"},
             {{{"ok", false}}, false, Json(), "页面操作失败"},
             {{{"ok", false}, {"error", "这个元素被别的东西挡住了，不能点"}},
              false,
              Json(),
              "这个元素被别的东西挡住了，不能点"},
             {{{"ok", false}, {"error", long_error}}, false, Json(), std::string(200, 'e')},
             {{{"ok", false}, {"error", 7}}, false, Json(), "页面操作失败"},
             {{{"ok", false}, {"error", ""}}, false, Json(), "页面操作失败"},
             {Json("ok"), false, Json(), "页面操作失败"},
         }) {
        const PageReply reply = interpret_page_reply(c.payload);
        EXPECT_EQ(reply.ok, c.ok) << c.payload.dump();
        EXPECT_EQ(reply.data, c.data) << c.payload.dump();
        EXPECT_EQ(reply.error, c.error) << c.payload.dump();
    }
}

// The source ends in a line comment on purpose. Without the line feed the call would become part
// of that comment, and without the semicolon the opening parenthesis would continue the unfinished
// statement as a call on 1. The empty function keeps the call harmless when the entry was never
// defined.
TEST(AgentRules, TheScriptEndsWithOneCallOfItsEntry) {
    const std::string text =
        page_op_script("var a = 1 // no line end", page_request("n1", "info", Json::object()));
    // Comparing the full text also fixes the key order: nonce, op, args.
    EXPECT_EQ(text, "var a = 1 // no line end\n;(window.__qbAgentRun || function () {})("
                    "{\"nonce\":\"n1\",\"op\":\"info\",\"args\":{}});");
    // A missing title is reported as null, so the key is present either way.
    EXPECT_EQ(agent_action_result(Json{{"url", "https://a.example/"}}),
              (Json{{"ok", true}, {"url", "https://a.example/"}, {"title", nullptr}}));
}

// Staying on the site means the same origin: http on the same host is already another one, so it
// is handed over as a link. Loopback, file, app and script addresses are refused outright, and of
// the about pages only about:blank passes.
TEST(AgentRules, TheAssistantPageStaysOnItsSite) {
    const std::optional<std::string> site = "https://site.example";
    using NavigationAction::Allow, NavigationAction::Refuse, NavigationAction::OpenLink;
    struct Case {
        const char* address;
        NavigationAction action;
    };
    for (const Case& c :
         std::initializer_list<Case>{{"https://site.example/admin/orders", Allow},
                                     {"https://site.example/admin/desktop/assistant?x=1", Allow},
                                     {"about:blank", Allow},
                                     {"about:srcdoc", Refuse},
                                     {"https://shop.example/p/1", OpenLink},
                                     {"http://shop.example/", OpenLink},
                                     {"http://site.example/admin", OpenLink},
                                     {"http://127.0.0.1:9/", Refuse},
                                     {"file:///etc/passwd", Refuse},
                                     {"quillbeam-app://workbench/index.html#/tabs", Refuse},
                                     {"javascript:alert(1)", Refuse}})
        EXPECT_EQ(decide_navigation(NavigationRule::Assistant, c.address, site), c.action) << c.address;

    using NewWindowAction::ShowInMainTab, NewWindowAction::Drop;
    // The user flag matters only for outside web links: with it they open as links, without it
    // they are dropped. The site's own pages go to the main tab either way, and local or file
    // addresses are dropped even when the user asked.
    struct WindowCase {
        const char* address;
        bool user;
        NewWindowAction action;
    };
    for (const WindowCase& c :
         std::initializer_list<WindowCase>{{"https://site.example/admin/orders", true, ShowInMainTab},
                                           {"https://site.example/admin/orders", false, ShowInMainTab},
                                           {"https://shop.example/", true, NewWindowAction::OpenLink},
                                           {"https://shop.example/", false, Drop},
                                           {"http://localhost:3000/", true, Drop},
                                           {"file:///tmp/x", true, Drop}})
        EXPECT_EQ(decide_new_window(NavigationRule::Assistant, c.address, c.user, site), c.action)
            << c.address;

    // A site connected on a loopback address keeps its assistant page there.
    EXPECT_EQ(decide_navigation(NavigationRule::Assistant, "http://127.0.0.1:8080/admin/x",
                                std::string("http://127.0.0.1:8080")),
              Allow);
    const ViewRoleRow* row = view_role_of("assistant");
    // This must stop the test, since the next lines read through the pointer.
    ASSERT_NE(row, nullptr);
    // The cases above pass the rule in by hand; this ties it to the view that is meant to follow
    // it.
    EXPECT_EQ(row->navigation, NavigationRule::Assistant);
    EXPECT_EQ(row->access, "assistant-");
}
