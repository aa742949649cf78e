/*
 * Runs one table of key presses through shortcut_of and compares the action and the tab number it
 * returns. The first rows are the combinations the browser takes for itself; the later ones differ
 * by a modifier or a key and must give None, which leaves them to the page. Modifiers are matched
 * exactly, so a new shortcut needs a row for itself and rows for its near misses.
 */
#include "shortcuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qb::KeyName;
using qb::KeyPress;
using qb::ShortcutAction;

// One bit for each modifier, so a table row can join them with |; Ctrl | Shift is 3.
enum Mods : unsigned { None = 0, Ctrl = 1, Shift = 2, Alt = 4, Meta = 8 };

// Spreads the bits over the four flags in the order control, shift, alt, meta. Ctrl | Alt is 5,
// which sets the first and the third. The values are matched by position and the flags are all
// booleans, so a changed order would still compile and mix up the modifiers.
KeyPress press(KeyName name, char character, unsigned mods) {
    return KeyPress{name, character, (mods & Ctrl) != 0, (mods & Shift) != 0, (mods & Alt) != 0, (mods & Meta) != 0};
}

struct Case {
    // Only printed when a row fails; the key below decides what is pressed.
    std::string what;
    KeyPress key;
    ShortcutAction action;
    // Rows that leave this out expect 0, so an action other than TabNumber must not report a
    // number.
    int number = 0;
};

TEST(Shortcuts, KeysAndTheirNearMisses) {
    // With Ctrl, the digits split three ways: 1 and 8 go to the tab of that number, 9 to the last
    // tab whatever its number, and 0 resets the zoom. Shift is accepted with plus, which may need
    // it to be typed, but not with 0 or the letters. With Tab, Shift reverses the direction.
    const std::vector<Case> cases = {
        {"Ctrl+T", press(KeyName::Letter, 'T', Ctrl), ShortcutAction::NewTab},
        {"Ctrl+W", press(KeyName::Letter, 'W', Ctrl), ShortcutAction::CloseTab},
        {"Ctrl+L", press(KeyName::Letter, 'L', Ctrl), ShortcutAction::FocusAddress},
        {"Ctrl+R", press(KeyName::Letter, 'R', Ctrl), ShortcutAction::Reload},
        {"Ctrl+J", press(KeyName::Letter, 'J', Ctrl), ShortcutAction::ToggleAssistant},
        {"F5", press(KeyName::F5, 0, None), ShortcutAction::Reload},
        {"Ctrl+Tab", press(KeyName::Tab, 0, Ctrl), ShortcutAction::NextTab},
        {"Ctrl+Shift+Tab", press(KeyName::Tab, 0, Ctrl | Shift), ShortcutAction::PreviousTab},
        {"Alt+Left", press(KeyName::Left, 0, Alt), ShortcutAction::Back},
        {"Alt+Right", press(KeyName::Right, 0, Alt), ShortcutAction::Forward},
        {"Esc", press(KeyName::Escape, 0, None), ShortcutAction::Stop},
        {"Ctrl+1", press(KeyName::Digit, '1', Ctrl), ShortcutAction::TabNumber, 1},
        {"Ctrl+8", press(KeyName::Digit, '8', Ctrl), ShortcutAction::TabNumber, 8},
        {"Ctrl+9", press(KeyName::Digit, '9', Ctrl), ShortcutAction::LastTab},
        {"Ctrl+F", press(KeyName::Letter, 'F', Ctrl), ShortcutAction::Find},
        {"Ctrl+P", press(KeyName::Letter, 'P', Ctrl), ShortcutAction::Print},
        {"Ctrl+U", press(KeyName::Letter, 'U', Ctrl), ShortcutAction::ViewSource},
        {"Ctrl+0", press(KeyName::Digit, '0', Ctrl), ShortcutAction::ZoomReset},
        {"Ctrl+plus", press(KeyName::Plus, 0, Ctrl), ShortcutAction::ZoomIn},
        {"Ctrl+Shift+= (plus)", press(KeyName::Plus, 0, Ctrl | Shift), ShortcutAction::ZoomIn},
        {"Ctrl+minus", press(KeyName::Minus, 0, Ctrl), ShortcutAction::ZoomOut},
        // What a page keeps: other modifiers, other keys.
        {"Ctrl+Shift+0", press(KeyName::Digit, '0', Ctrl | Shift), ShortcutAction::None},
        {"plus", press(KeyName::Plus, 0, None), ShortcutAction::None},
        {"Ctrl+Alt+minus", press(KeyName::Minus, 0, Ctrl | Alt), ShortcutAction::None},
        {"1", press(KeyName::Digit, '1', None), ShortcutAction::None},
        {"Ctrl+Shift+T", press(KeyName::Letter, 'T', Ctrl | Shift), ShortcutAction::None},
        {"Ctrl+Alt+T", press(KeyName::Letter, 'T', Ctrl | Alt), ShortcutAction::None},
        {"Ctrl+Shift+J", press(KeyName::Letter, 'J', Ctrl | Shift), ShortcutAction::None},
        {"Ctrl+Alt+J", press(KeyName::Letter, 'J', Ctrl | Alt), ShortcutAction::None},
        {"Ctrl+Shift+U", press(KeyName::Letter, 'U', Ctrl | Shift), ShortcutAction::None},
        {"Meta+T", press(KeyName::Letter, 'T', Ctrl | Meta), ShortcutAction::None},
        {"T", press(KeyName::Letter, 'T', None), ShortcutAction::None},
        {"Ctrl+A", press(KeyName::Letter, 'A', Ctrl), ShortcutAction::None},
        {"Shift+F5", press(KeyName::F5, 0, Shift), ShortcutAction::None},
        {"Tab", press(KeyName::Tab, 0, None), ShortcutAction::None},
        {"Ctrl+Alt+Tab", press(KeyName::Tab, 0, Ctrl | Alt), ShortcutAction::None},
        {"Left", press(KeyName::Left, 0, None), ShortcutAction::None},
        {"Ctrl+Left", press(KeyName::Left, 0, Ctrl), ShortcutAction::None},
        {"Alt+Shift+Left", press(KeyName::Left, 0, Alt | Shift), ShortcutAction::None},
        {"Shift+Esc", press(KeyName::Escape, 0, Shift), ShortcutAction::None},
        {"another key", press(KeyName::Other, 0, Ctrl), ShortcutAction::None},
    };
    for (const Case& c : cases) {
        const qb::Shortcut got = qb::shortcut_of(c.key);
        EXPECT_EQ(got.action, c.action) << c.what;
        // Checked on each row, so Ctrl+9 must give 0 here and not 9.
        EXPECT_EQ(got.number, c.number) << c.what;
    }
}

} // namespace
