// The command channel from the page's side: who may call what, argument decoding, which
// pages hear events, settings, and the main window's start-up and close behaviour.

#include "config.h"
#include "host_fixture.h"

using namespace qb;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

// Each test builds its own Workbench in its body instead of sharing one from here, because start
// options, prepared shell and configuration differ from test to test, and some tests need several.
class HostChannelTest : public ::testing::Test {
  protected:
    // Constructed before the test body and destroyed after it, so it outlives every Workbench in
    // the test and can be given a configuration before start-up reads it.
    TempHome home;
};

TEST_F(HostChannelTest, StartUpCreatesTheWindowAndFixedPages) {
    // The false after the options leaves the tab bar's load unreported, so the state before it can
    // be checked; the test reports the load itself with tab_bar_loaded().
    Workbench wb{StartOptions{false, {}, false}, false};
    ASSERT_TRUE(wb.shell.main_window);
    EXPECT_EQ(wb.shell.main_window->title, "翠屿引擎工作台");
    EXPECT_EQ(wb.shell.main_window->size, (Size{1280, 820}));
    EXPECT_EQ(wb.shell.main_window->min_size, (Size{960, 640}));
    EXPECT_TRUE(wb.shell.window_visible);
    EXPECT_EQ(wb.view("main").url, "quillbeam-app://workbench/index.html");
    EXPECT_EQ(wb.view("tabbar").url, "quillbeam-app://workbench/index.html#/tabs");
    // The other fixed pages follow once the tab bar has loaded.
    EXPECT_FALSE(wb.shell.views.contains("pane-0"));
    EXPECT_FALSE(wb.shell.views.contains("overlay"));
    wb.tab_bar_loaded();
    // Those one pane with the dock closed uses: its strip and the overlay.
    std::set<std::string> made;
    // Collecting the labels and comparing the whole set makes an unexpected extra view fail the
    // test, not just a missing one.
    for (const auto& [label, view] : wb.shell.views) made.insert(label);
    EXPECT_EQ(made, (std::set<std::string>{"main", "tabbar", "pane-0", "overlay"}));
    EXPECT_EQ(wb.view("pane-0").url, "quillbeam-app://workbench/index.html#/pane/0");
    EXPECT_EQ(wb.view("overlay").url, "quillbeam-app://workbench/index.html#/overlay");
    // The tab bar takes the top 36 of the window's 820, and main gets what is left: it starts at y
    // 36 and is 820 - 36 = 784 high.
    EXPECT_EQ(wb.view("tabbar").bounds, (Rect{0, 0, 1280, 36}));
    EXPECT_EQ(wb.view("main").bounds, (Rect{0, 36, 1280, 784}));
    EXPECT_EQ(wb.view("overlay").bounds.x, -1480) << "hidden off-screen, never invisible";

    Workbench hidden_start{StartOptions{true, {}, false}};
    EXPECT_FALSE(hidden_start.shell.window_visible) << "--hidden starts in the tray";
}

// Shows that a call is judged by the view's label, the address it shows and the command together.
// Every refusal gives the same text, which names the command but not the reason.
TEST_F(HostChannelTest, AccessRule) {
    Workbench wb;
    wb.ok("tabs_state", {}, "tabbar");
    wb.ok("tabs_state", {}, "main");
    wb.ok("bridge_settings", {{"patch", nullptr}}, "overlay");

    // One refused call. A page that is not null is put into the view before the call; null leaves
    // the view's address as it is. The rows share one Workbench, so they run in order on the same
    // views.
    struct Case {
        const char* name;
        const char* label;
        const char* page;
        const char* command;
    } refused[] = {
        {"a remote page in main without a runtime grant", "main", "https://site.example/admin", "tabs_state"},
        {"a remote page in main, settings", "main", "https://site.example/admin", "bridge_settings"},
        {"own page address in a view the grant does not list", "web-1",
         "quillbeam-app://workbench/index.html", "tabs_state"},
        {"own scheme on another host", "tabbar", "quillbeam-app://elsewhere/index.html#/tabs", "tabs_new"},
        {"a command that does not exist", "tabbar", nullptr, "rm_rf"},
        {"a command no page of the program uses", "tabbar", nullptr, "tabs_unsplit"},
    };
    // Created directly in the shell, since a row of the table needs a view beyond the fixed ones,
    // and the view has to exist before its address can be set.
    ASSERT_TRUE(wb.shell.create_view({"web-1", "about:blank", {}, {}}).ok());
    for (const auto& c : refused) {
        if (c.page) wb.shell.set_page_url(c.label, c.page);
        EXPECT_EQ(wb.error(c.command, {}, c.label),
                  "这个页面不能使用工作台功能“" + std::string(c.command) + "”")
            << c.name;
    }
}

TEST_F(HostChannelTest, RuntimeGrantCoversOnlyItsOwnOrigin) {
    Workbench wb;
    // The grant joins one view label, one exact origin and one command. Changing the address in
    // main is then enough to gain or lose the command, with no change to the table.
    wb.app.grants.with([](GrantTable& g) {
        g.add(Grant{
            "site-0", {"main"}, {OriginRule::exact("https://site.example")}, {"bridge_settings"}, true});
    });
    // Path and query are not part of an origin, so this address still matches the grant.
    wb.shell.set_page_url("main", "https://site.example/admin/tasks?x=1");
    wb.ok("bridge_settings", {}, "main");
    // Each address differs from the granted origin in one way: a longer host name, another scheme,
    // another port, and another host that carries the origin in its query. Comparing by prefix
    // would let the first and third through, and searching for the text would let the fourth
    // through.
    for (const char* page : {"https://site.example.evil.net/admin", "http://site.example/admin",
                             "https://site.example:8443/admin", "https://evil.net/?https://site.example"}) {
        wb.shell.set_page_url("main", page);
        EXPECT_FALSE(wb.call("bridge_settings", {}, "main").ok) << page;
    }
}

// A wrong type and a missing argument give different texts, and both name the argument, so a
// page's mistake can be found from the reply alone.
TEST_F(HostChannelTest, ArgumentsAreDecodedWithTextsNamingTheArgument) {
    Workbench wb;
    EXPECT_EQ(wb.error("tabs_select", {{"id", 5}}), "参数“id”应该是文字");
    EXPECT_EQ(wb.error("tabs_select"), "缺少参数“id”");
    EXPECT_EQ(wb.error("tabs_focus_pane", {{"pane", "1"}}), "参数“pane”应该是数字");
    // An array in place of the object has no named arguments to complain about, so the text speaks
    // of the arguments as a whole. On failure the reply's payload is the text itself.
    EXPECT_EQ(wb.shell.invoke("tabbar", "tabs_state", Json::array({1})).payload,
              "参数格式不对：应为一个对象");
    // An argument the command does not know is ignored, not refused.
    wb.ok("tabs_select", {{"id", "main"}, {"extra", true}});
}

// Argument texts whose parse, copy or release would hold the window thread for seconds or
// recurse once per level are refused before they are parsed.
TEST_F(HostChannelTest, OversizedOrOverDeepArgumentsAreRefused) {
    Workbench wb;
    // Balanced brackets, 200,000 bytes in all. That is far below the size limit, so only the depth
    // can get it refused.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The padding alone is max_argument_bytes long, so with the text around it the whole is over
    // the limit whatever value the constant has.
    const std::string big = R"({"id":"main","pad":")" + std::string(max_argument_bytes, 'x') + R"("})";
    const std::string nested_ok = R"({"id":"main","x":)" + std::string(20, '[') + std::string(20, ']') + "}";
    // Brackets inside a quoted text are not nesting. A depth check that merely counted opening
    // brackets would refuse this one at 1000.
    const std::string brackets_in_text = R"({"id":"main","x":")" + std::string(1000, '[') + R"("})";
    struct Case {
        const char* name;
        // A reference, so the table does not copy the multi-megabyte text; the strings above have
        // to outlive the table.
        const std::string& text;
        bool ok;
    } cases[] = {
        {"100,000 levels", deep, false},
        {"over 8 MiB", big, false},
        {"20 levels", nested_ok, true},
        {"brackets inside a text", brackets_in_text, true},
    };
    for (const auto& c : cases) {
        // Sends the raw text, not a Json value, because the check under test comes before parsing.
        const auto reply = wb.shell.invoke_text("tabbar", "tabs_select", c.text);
        // The payload is cut to 80 bytes to keep a failure message readable.
        EXPECT_EQ(reply.ok, c.ok) << c.name << ": " << reply.payload.substr(0, 80);
        if (!c.ok) EXPECT_EQ(reply.payload, "参数格式不对：太大了") << c.name;
    }
}

TEST_F(HostChannelTest, EventsReachOnlyPagesWhoseGrantAllowsListening) {
    Workbench wb;
    // The inner call creates the tab and returns its id, which the outer call navigates. As the
    // first web tab it gets the label web-1, which the rest of the test relies on.
    wb.ok("tabs_navigate", {{"id", wb.ok("tabs_new")}, {"url", "https://example.com/"}});
    wb.shell.set_page_url("web-1", "https://example.com/");
    // Drops the events of the set-up, so that what is heard below comes from the one selection
    // that follows.
    wb.shell.events.clear();
    wb.ok("tabs_select", {{"id", "main"}});
    std::set<std::string> heard;
    for (const auto& e : wb.shell.events_named("tabs-changed"))
        heard.insert(e.label);
    EXPECT_TRUE(heard.contains("tabbar"));
    EXPECT_TRUE(heard.contains("pane-0"));
    EXPECT_TRUE(heard.contains("overlay"));
    EXPECT_TRUE(heard.contains("main")) << "main still shows the connect screen, an own page";
    EXPECT_FALSE(heard.contains("web-1")) << "a web page has no grant to listen";

    // Same view, other address: once main shows the site instead of an own page it stops hearing
    // the event. Selecting web-1 is a real change of tab, as main was selected before.
    wb.shell.set_page_url("main", "https://site.example/admin");
    wb.shell.events.clear();
    wb.ok("tabs_select", {{"id", "web-1"}});
    EXPECT_FALSE(wb.shell.last_payload("main", "tabs-changed"));
}

TEST_F(HostChannelTest, SettingsCommand) {
    Workbench wb;
    // Taken before the first call, so the comparison after the read would show any write it made.
    const Json before = home.read_config();
    const Json defaults = wb.ok("bridge_settings", {{"patch", nullptr}});
    // Comparing the dumped text instead of the values pins the order of the keys too.
    EXPECT_EQ(defaults.dump(),
              R"({"closeToTray":true,"clipboardWatch":true,"theme":"system","autostart":false,)"
              R"("uiScale":"standard","shortcut":"alt+space","waNotify":true,"closeWithoutTray":"minimize",)"
              R"("downloadAsk":false,"searchSite":"baidu","devTools":false})");
    EXPECT_EQ(home.read_config(), before) << "reading writes nothing";

    wb.shell.events.clear();
    // A patch is judged key by key: the unlisted "huge" is dropped and uiScale stays "standard",
    // while the theme in the same patch is still taken.
    const Json dark = wb.ok("bridge_settings", {{"patch", {{"theme", "dark"}, {"uiScale", "huge"}}}});
    EXPECT_EQ(dark["theme"], "dark");
    EXPECT_EQ(dark["uiScale"], "standard");
    EXPECT_EQ(wb.shell.theme, ThemeChoice::Dark);
    // The reply, the event the pages hear and the stored settings must be the same complete
    // object, not just the changed keys.
    EXPECT_EQ(wb.shell.last_payload("pane-0", "workbench-settings"), dark);
    EXPECT_EQ(home.read_config()["settings"], dark);

    // Clears what the shell remembers, so the Dark found below can only come from a new
    // application of the theme.
    wb.shell.theme.reset();
    // Values are matched with their case: "Dark" is not "dark", so the stored "dark" stays and is
    // what gets applied.
    wb.ok("bridge_settings", {{"patch", {{"theme", "Dark"}}}});
    EXPECT_EQ(wb.shell.theme, ThemeChoice::Dark)
        << "an unlisted text changes nothing but the theme is applied again";
}

TEST_F(HostChannelTest, TrayHotKeyAndStartAtLogin) {
    Workbench held{StartOptions{false, {}, false}};
    EXPECT_EQ(held.shell.tray.size(), 5u);
    EXPECT_EQ(held.shell.tray[4].text, "退出（任务下次接着跑）");
    EXPECT_EQ(held.shell.url_schemes, (std::vector<std::string>{"quillbeam"}));

    // Hidden by hand, so that only the menu entry can account for the window being visible again.
    held.shell.window_visible = false;
    held.shell.choose_menu_item("open");
    EXPECT_TRUE(held.shell.window_visible);
    held.shell.choose_menu_item("pause"); // no sidecar: nothing visible happens
    held.shell.choose_menu_item("quit");
    EXPECT_TRUE(held.app.quitting);
    EXPECT_EQ(held.shell.quit_code, 0);

    // A new instance, because the first one is quitting by now.
    Workbench second;
    EXPECT_EQ(second.ok("bridge_settings")["shortcut"], "alt+space");
    second.ok("bridge_settings", {{"patch", {{"autostart", true}}}});
    // The start-at-login entry carries the --hidden argument, so a start at login goes to the
    // tray. No value at all means there is no entry.
    EXPECT_EQ(second.shell.autostart, "--hidden");
    second.ok("bridge_settings", {{"patch", {{"autostart", "yes"}}}});
    EXPECT_EQ(second.shell.autostart, "--hidden") << "only a boolean switches start at login";
    second.ok("bridge_settings", {{"patch", {{"autostart", false}}}});
    EXPECT_EQ(second.shell.autostart, std::nullopt);
}

TEST_F(HostChannelTest, HotKeyFallsBackWhenAltSpaceIsHeld) {
    // The host is put together by hand, in start-up order: the taken key has to be known to the
    // shell before start_up tries to register one. The shell is declared before the app that uses
    // it, so it is destroyed after it.
    FakeShell shell;
    shell.held_hotkeys = {"alt+space"};
    App app{shell};
    register_commands(app);
    connect_channel(app);
    ASSERT_TRUE(start_up(app, {false, {}, false}).ok());
    EXPECT_TRUE(shell.hotkeys.contains("ctrl+shift+space"));
    // The effective setting reports the key actually in use, not the one tried first.
    EXPECT_EQ(settings_effective()["shortcut"], "ctrl+shift+space");
    shell.window_visible = false;
    shell.hotkeys["ctrl+shift+space"]();
    EXPECT_TRUE(shell.window_visible);
}

// Where the program can grab no key itself (a Wayland desktop), the desktop's shortcut service
// (the portal's global shortcuts) binds one; app_info says what became of it.
TEST_F(HostChannelTest, HotKeyThroughTheDesktopsShortcutService) {
    EXPECT_TRUE(Workbench().shell.system_shortcuts.empty()) << "a key of its own: the service is not asked";

    const auto wayland_with_portal = [](App& app) {
        // App knows its shell through a general type; the cast is valid because a Workbench always
        // runs on a FakeShell. Both hot keys must be held before start-up, as one free key would
        // be enough for the service not to be asked.
        auto& shell = static_cast<FakeShell&>(app.shell);
        shell.held_hotkeys = {"alt+space", "ctrl+shift+space"};
        shell.shortcut_service = true;
    };
    Workbench wb(StartOptions{false, {}, false, false}, true, wayland_with_portal);
    ASSERT_EQ(wb.shell.system_shortcuts.size(), 1u);
    // The request also carries the two callbacks driven below: changed reports what the service
    // decided, and pressed stands for the key itself.
    const auto& asked = wb.shell.system_shortcuts[0];
    EXPECT_EQ(asked.shortcut.id, "open-workbench");
    EXPECT_EQ(asked.shortcut.description, "打开工作台");
    EXPECT_EQ(asked.shortcut.preferred, "alt+space") << "the first of the hot keys is suggested";

    using Stage = SystemShortcutStatus::Stage;
    // The note of a desktop without a shortcut service. The last step expects the same text, so a
    // service that turns out to be unavailable reads just like none.
    const std::string old_text = Workbench(StartOptions{false, {}, false, false}, true, [](App& app) {
        static_cast<FakeShell&>(app.shell).held_hotkeys = {"alt+space", "ctrl+shift+space"};
    }).ok("app_info")["desktop"]["hotKeyNote"];
    // The steps run in order on one Workbench, each status replacing the one before. The trigger
    // is null whenever no key works, including a binding that has no key assigned.
    struct Step {
        const char* name;
        std::optional<SystemShortcutStatus> answer; // none: as it is right after the start
        bool works;
        Json trigger;
        std::vector<std::string> said;     // in the note
        std::vector<std::string> not_said; // not in the note
    } steps[] = {
        {"asked, no answer yet", std::nullopt, false, nullptr, {"正在向系统申请"}, {"--show"}},
        {"bound with another key than the one suggested",
         SystemShortcutStatus{Stage::Bound, "Ctrl+Alt+Space"}, true, "Ctrl+Alt+Space",
         {"由系统管理", "按 Ctrl+Alt+Space", "“打开工作台”"}, {"--show"}},
        {"bound with no key assigned", SystemShortcutStatus{Stage::Bound, ""}, false, nullptr,
         {"还没有给它分配按键"}, {"--show"}},
        {"the key changed in the system's settings", SystemShortcutStatus{Stage::Bound, "Super+Space"}, true,
         "Super+Space", {"按 Super+Space"}, {}},
        {"refused", SystemShortcutStatus{Stage::Refused, "", "被取消了，响应码 1"}, false, nullptr,
         {"系统没有给", "quillbeam-workbench --show"}, {"响应码"}},
        {"the session ended by the system", SystemShortcutStatus{Stage::Ended}, false, nullptr,
         {"收回", "quillbeam-workbench --show"}, {}},
        {"no service after all", SystemShortcutStatus{Stage::Unavailable}, false, nullptr, {old_text}, {}},
    };
    for (const Step& step : steps) {
        if (step.answer) asked.changed(*step.answer);
        const Json info = wb.ok("app_info")["desktop"];
        EXPECT_EQ(info["hotKey"], step.works) << step.name;
        EXPECT_EQ(info["hotKeyTrigger"], step.trigger) << step.name;
        const std::string note = info["hotKeyNote"].get<std::string>();
        for (const std::string& text : step.said) EXPECT_NE(note.find(text), std::string::npos) << step.name << ": " << note;
        for (const std::string& text : step.not_said) EXPECT_EQ(note.find(text), std::string::npos) << step.name << ": " << note;
        // Only a binding with a key updates the recorded shortcut; the other steps are covered by
        // the check after the loop.
        if (step.answer && step.answer->stage == Stage::Bound && !step.answer->trigger.empty())
            EXPECT_EQ(settings_effective()["shortcut"], step.answer->trigger) << step.name << ": the key in use recorded";
    }
    // Traced through the steps: Ctrl+Alt+Space is recorded first, survives the binding without a
    // key, is replaced by Super+Space, and that survives refusal, end and unavailability.
    EXPECT_EQ(settings_effective()["shortcut"], "Super+Space") << "a key-less or lost binding leaves the record";

    wb.shell.window_visible = false;
    asked.pressed();
    EXPECT_TRUE(wb.shell.window_visible) << "the system's key brings the window up";
}

TEST_F(HostChannelTest, ClosingHidesUnlessCloseToTrayIsFalse) {
    Workbench wb;
    // The handler's result says whether the window may really close. With the default settings it
    // answers false and hides the window instead.
    EXPECT_FALSE(wb.shell.main_window->handlers.close_requested());
    EXPECT_FALSE(wb.shell.window_visible);

    wb.ok("bridge_settings", {{"patch", {{"closeToTray", "no"}}}});
    EXPECT_FALSE(wb.shell.main_window->handlers.close_requested()) << "only the boolean false lets it close";
    wb.ok("bridge_settings", {{"patch", {{"closeToTray", false}}}});
    EXPECT_TRUE(wb.shell.main_window->handlers.close_requested());

    Workbench quitting;
    quitting.app.quitting = true;
    EXPECT_TRUE(quitting.shell.main_window->handlers.close_requested());
}

// A desktop without a notification area cannot bring a hidden window back: the window never
// starts hidden there, and closing it minimises it (or quits after asking, when chosen so).
TEST_F(HostChannelTest, WithoutATrayTheWindowIsNeverHidden) {
    // A Wayland desktop, say: no notification area, and no system-wide key for the program.
    const auto no_tray = [](App& app) {
        // With both hot keys held and no shortcut service, no key can bring the window up either,
        // which is why the note checked below points to --show.
        auto& shell = static_cast<FakeShell&>(app.shell);
        shell.has_tray = false;
        shell.held_hotkeys = {"alt+space", "ctrl+shift+space"};
    };
    Workbench wb(StartOptions{.hidden = true, .start_sidecar = false, .watch_clipboard = false}, true, no_tray);
    EXPECT_TRUE(wb.shell.main_window->visible) << "--hidden is not honoured without a tray";
    // The default for closeWithoutTray is "minimize": the close is refused, the window is
    // minimised and nothing is asked.
    EXPECT_FALSE(wb.shell.main_window->handlers.close_requested());
    EXPECT_TRUE(wb.shell.window_minimized);
    EXPECT_TRUE(wb.shell.questions.empty());

    wb.ok("bridge_settings", {{"patch", {{"closeWithoutTray", "quit"}}}});
    // Sets the answer the fake shell gives to the next question. No keeps the window and leaves
    // quitting unset; yes sets quitting and lets the window close.
    wb.shell.confirm_answer = false;
    EXPECT_FALSE(wb.shell.main_window->handlers.close_requested()) << "the person said no";
    EXPECT_FALSE(wb.app.quitting);
    wb.shell.confirm_answer = true;
    EXPECT_TRUE(wb.shell.main_window->handlers.close_requested());
    EXPECT_TRUE(wb.app.quitting);
    // One question for each of the two close requests made under "quit"; the earlier minimising
    // added none.
    EXPECT_EQ(wb.shell.questions.size(), 2u);

    const Json info = wb.ok("app_info")["desktop"];
    EXPECT_EQ(info["tray"], false);
    // The note is a text only while there is no tray; at the end of the test, with a tray, it is
    // null.
    EXPECT_TRUE(info["trayNote"].is_string());
    EXPECT_EQ(info["updates"], false) << "a test build has no update key";
    EXPECT_EQ(info["hotKey"], false);
    EXPECT_NE(info["hotKeyNote"].get<std::string>().find("quillbeam-workbench --show"), std::string::npos);
    EXPECT_EQ(Workbench().ok("app_info")["desktop"]["hotKey"], true);

    // A tray that appears later is used from then on.
    wb.shell.has_tray = true;
    // The yes above left the host quitting, and a quitting host lets its window close, so this has
    // to be undone before closing can hide the window again.
    wb.app.quitting = false;
    wb.shell.window_visible = true;
    // closeWithoutTray is still "quit" here, yet the window is hidden: once a tray exists, that
    // setting no longer decides.
    EXPECT_FALSE(wb.shell.main_window->handlers.close_requested());
    EXPECT_FALSE(wb.shell.window_visible);
    EXPECT_EQ(wb.ok("app_info")["desktop"]["trayNote"], nullptr);
}

TEST_F(HostChannelTest, StartUpReadsSiteAndThemeFromTheConfiguration) {
    // Written before the Workbench is built, because the site, theme and dock width are read
    // during start-up.
    home.write_config(R"({"site":"https://site.example","settings":{"theme":"light"},"dockWidth":1000})");
    Workbench wb;
    EXPECT_EQ(wb.app.site.origin.get(), "https://site.example");
    EXPECT_EQ(wb.shell.theme, ThemeChoice::Light);
    // The stored 1000 is too wide and is brought down to 560, not discarded in favour of the
    // default.
    EXPECT_EQ(wb.app.tabs.model.get().dock_width, 560);

    // Values of the wrong type count as absent and do not stop the start: a number as site gives
    // no origin, and a text as dock width gives the default of 380.
    home.write_config(R"({"site":42,"dockWidth":"wide"})");
    Workbench odd;
    EXPECT_EQ(odd.app.site.origin.get(), std::nullopt);
    EXPECT_EQ(odd.app.tabs.model.get().dock_width, 380);
}

} // namespace
