// The workbench's shortcuts as the views hear them: keys pressed in a web page, the tab bar
// and the other workbench pages, through the in-memory shell's key hook.

#include "host_fixture.h"
#include "tabs/tabs.h"

#include <functional>

using namespace qb;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

// Presses keys in the in-memory shell's views and checks what the workbench does with them. The
// two builders make a key press, open_three sets up the tabs, and press_key tells whether the
// workbench took the key (true) or left it to the page (false). Effects are then read from the
// model's focused tab, the view holding the keyboard, the events sent and each view's list of
// history actions. Taking a key does not imply an effect: some are swallowed on purpose.
KeyPress ctrl(char letter_or_digit) {
    KeyPress key;
    key.name = letter_or_digit >= '0' && letter_or_digit <= '9' ? KeyName::Digit : KeyName::Letter;
    key.character = letter_or_digit;
    key.ctrl = true;
    return key;
}

// For keys without a character, which stays 0. The values are matched by position, so their order
// must follow the fields of KeyPress.
KeyPress named(KeyName name, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyPress{name, 0, ctrl, shift, alt, false};
}

class HostKeysTest : public ::testing::Test {
  protected:
    // Gives every test its own config folder, so tabs saved by one test are not restored in the
    // next.
    TempHome home;

    // "后台" and three web tabs with pages; web-2 is shown and has finished loading.
    static void open_three(Workbench& wb) {
        for (const char* url : {"https://a.example/", "https://b.example/", "https://c.example/"}) {
            const std::string id = wb.ok("tabs_new");
            wb.ok("tabs_navigate", {{"id", id}, {"url", url}});
            // Ends the load, because Esc in a page still loading would be taken as Stop.
            wb.view(id).handlers.load(false, url);
        }
        wb.ok("tabs_select", {{"id", "web-2"}});
        // Forgets the focus moves of the setup. A view found here later was focused by the key
        // under test, and an empty value means that the key moved nothing.
        wb.shell.focused_view.reset();
    }
    // The focused tab according to the model, which is a separate matter from the view that has
    // the keyboard.
    static std::string focused(Workbench& wb) {
        return wb.app.tabs.model.with([](const TabsModel& m) { return m.focused_tab(); });
    }
};

TEST_F(HostKeysTest, ShortcutsInAWebPage) {
    struct Case {
        const char* what;
        const char* view; // where the key is pressed
        KeyPress key;
        std::function<void(Workbench&)> check;
    };
    // These helpers return the check to run later. The inner lambda copies its argument because
    // the outer call is over by then.
    const auto shows = [](const char* tab) {
        return [tab](Workbench& wb) {
            EXPECT_EQ(focused(wb), tab);
            EXPECT_EQ(wb.shell.focused_view, tab) << "the keyboard follows to the tab's page";
        };
    };
    const auto history = [](std::vector<HistoryAction> expected) {
        return [expected](Workbench& wb) {
            // Compares the whole list, so a key handled twice would fail too.
            EXPECT_EQ(wb.view("web-2").history, expected);
            EXPECT_EQ(focused(wb), "web-2");
        };
    };
    const auto address_box_of = [](const char* tab) {
        return [tab](Workbench& wb) {
            EXPECT_EQ(focused(wb), tab);
            // The keyboard goes to the strip above the pane, not to the tab's page, and the strip
            // is told once to focus its address box.
            EXPECT_EQ(wb.shell.focused_view, "pane-0");
            auto told = wb.shell.events_named("tabs-focus-address");
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].label, "pane-0");
        };
    };
    // The bar holds main, web-1, web-2, web-3, so Ctrl+4 is web-3. The round trip is pressed in
    // web-3 while web-2 is focused: it ends on main, so the step counts from the page that heard
    // the key. Counted from the focused tab it would end on web-3.
    const std::vector<Case> cases = {
        {"Ctrl+Tab", "web-2", named(KeyName::Tab, true), shows("web-3")},
        {"Ctrl+Shift+Tab", "web-2", named(KeyName::Tab, true, true), shows("web-1")},
        {"Ctrl+Tab on the last tab goes round", "web-3", named(KeyName::Tab, true), shows("main")},
        {"Ctrl+1", "web-2", ctrl('1'), shows("main")},
        {"Ctrl+4", "web-2", ctrl('4'), shows("web-3")},
        {"Ctrl+9 is the last tab", "web-2", ctrl('9'), shows("web-3")},
        {"Ctrl+5 past the last tab", "web-2", ctrl('5'),
         [](Workbench& wb) {
             // The key is still taken, as the loop below expects of each case, but neither the tab
             // nor the keyboard moves.
             EXPECT_EQ(focused(wb), "web-2");
             EXPECT_FALSE(wb.shell.focused_view);
         }},
        {"Ctrl+W", "web-2", ctrl('W'),
         [](Workbench& wb) {
             EXPECT_FALSE(wb.shell.view_exists("web-2"));
             EXPECT_EQ(wb.snapshot()["tabs"].size(), 3u);
             EXPECT_EQ(wb.shell.focused_view, focused(wb)) << "the keyboard goes to the tab now shown";
         }},
        {"Ctrl+T", "web-2", ctrl('T'), address_box_of("web-4")},
        {"Ctrl+L", "web-2", ctrl('L'), address_box_of("web-2")},
        {"F5", "web-2", named(KeyName::F5), history({HistoryAction::Reload})},
        {"Ctrl+R", "web-2", ctrl('R'), history({HistoryAction::Reload})},
        {"Alt+Left", "web-2", named(KeyName::Left, false, false, true), history({HistoryAction::Back})},
        {"Alt+Right", "web-2", named(KeyName::Right, false, false, true), history({HistoryAction::Forward})},
        // The same keys from the tab bar are about the focused tab.
        {"Ctrl+W in the tab bar", "tabbar", ctrl('W'),
         [](Workbench& wb) { EXPECT_FALSE(wb.shell.view_exists("web-2")); }},
        {"F5 in the address strip", "pane-0", named(KeyName::F5), history({HistoryAction::Reload})},
        {"Ctrl+Tab in the tab bar", "tabbar", named(KeyName::Tab, true), shows("web-3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome fresh; // each case from the same three tabs, not the last case's saved ones
        // Created after the fresh home, whose folders it reads at the start, and destroyed before
        // it.
        Workbench wb;
        open_three(wb);
        EXPECT_TRUE(wb.shell.press_key(c.view, c.key));
        c.check(wb);
    }
}

TEST_F(HostKeysTest, KeysThePageKeeps) {
    Workbench wb;
    open_three(wb);
    // Esc stops a loading page only; otherwise it leaves an address box or ends a drag.
    EXPECT_FALSE(wb.shell.press_key("web-2", named(KeyName::Escape)));
    EXPECT_FALSE(wb.shell.press_key("overlay", named(KeyName::Escape)));
    // Starts a load without ending it, which turns web-2 into a loading page for the Esc checks
    // below.
    wb.view("web-2").handlers.load(true, "https://b.example/next");
    EXPECT_FALSE(wb.shell.press_key("pane-0", named(KeyName::Escape))) << "the address box's own Esc";
    EXPECT_TRUE(wb.shell.press_key("web-2", named(KeyName::Escape)));
    // A single Stop: the Esc presses left to the views added nothing.
    EXPECT_EQ(wb.view("web-2").history, (std::vector<HistoryAction>{HistoryAction::Stop}));

    // Close to real shortcuts but not the same: T and Tab without Ctrl, Left with Ctrl in place of
    // Alt, and letters with no shortcut here.
    for (KeyPress typed : {ctrl('A'), ctrl('Q'), KeyPress{KeyName::Letter, 'T', false, false, false, false},
                           named(KeyName::Tab), named(KeyName::Left, true)})
        EXPECT_FALSE(wb.shell.press_key("web-2", typed)) << typed.character;
    EXPECT_EQ(wb.snapshot()["tabs"].size(), 4u);

    // "后台" cannot be closed, nor has it the web tabs' buttons.
    wb.ok("tabs_select", {{"id", "main"}});
    // Taken although nothing closes or reloads, so the page never sees these keys.
    EXPECT_TRUE(wb.shell.press_key("main", ctrl('W')));
    EXPECT_TRUE(wb.shell.press_key("main", named(KeyName::F5)));
    EXPECT_EQ(focused(wb), "main");
    EXPECT_EQ(wb.snapshot()["tabs"].size(), 4u);
    EXPECT_TRUE(wb.view("main").history.empty());
}

TEST_F(HostKeysTest, CtrlJInEveryView) {
    Workbench wb;
    open_three(wb);
    int toggled = 0;
    // Counts the event itself, so the test does not depend on what the dock does with it.
    wb.app.events.dock_toggle.subscribe([&toggled] { ++toggled; });
    int views = 0;
    for (const auto& [label, view] : wb.shell.views) {
        ++views;
        EXPECT_TRUE(wb.shell.press_key(label, ctrl('J'))) << label;
        // Equal counts after each press mean exactly one toggle per view, with none missed and
        // none doubled.
        EXPECT_EQ(toggled, views) << label;
    }
    // Four fixed views and the three web pages make 7; more views are allowed.
    EXPECT_GE(views, 7) << "main, the tab bar, the strip, the overlay and the tabs' pages";
    KeyPress shifted = ctrl('J');
    shifted.shift = true;
    // An added Shift makes it another key: it is left to the page and the count stands still.
    EXPECT_FALSE(wb.shell.press_key("web-1", shifted));
    EXPECT_EQ(toggled, views);
}

TEST_F(HostKeysTest, AddressBoxOfTheTabsOwnPane) {
    Workbench wb;
    open_three(wb);
    // web-2 in a second pane, right of "后台"; Ctrl+L in its page goes to that pane's strip.
    wb.app.tabs.model.with([](TabsModel& m) {
        // The order matters: "main" must fill the first pane before web-2 is split off from it.
        // The focus then goes back to "main", so a Ctrl+L that followed the focused pane would end
        // in pane-0 and be caught.
        m.activate_tab("main");
        m.split_tab("web-2", m.focused_pane, Side::Right, 1280, 820);
        m.focus_pane(*m.pane_of_tab("main"));
    });
    // The layout was changed in the model alone; this brings the views, including the second
    // strip, in line with it.
    refresh(wb.app, false);
    wb.shell.drain();
    ASSERT_EQ(wb.snapshot()["panes"][1]["tab"], "web-2");
    EXPECT_TRUE(wb.shell.press_key("web-2", ctrl('L')));
    EXPECT_EQ(wb.shell.focused_view, "pane-1");
    auto told = wb.shell.events_named("tabs-focus-address");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].label, "pane-1");
}

} // namespace
