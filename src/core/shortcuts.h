#pragma once

// The workbench's keyboard shortcuts: which key with which modifiers means what. The shell
// hands every key press of every view to the host first, so the same keys work whichever
// page has the keyboard (a web page included) and the page never sees a key the host took.

#include <cstdint>

namespace qb {

// A key as the shell saw it, independent of the platform's key codes.
enum class KeyName : std::uint8_t { Other, Letter, Digit, Tab, Escape, Left, Right, F5, Plus, Minus };

struct KeyPress {
    KeyName name = KeyName::Other;
    char character = 0; // Letter: 'A' to 'Z'; Digit: '0' to '9'
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

enum class ShortcutAction : std::uint8_t {
    None,
    NewTab,      // Ctrl+T: a new tab, its address box focused
    CloseTab,    // Ctrl+W
    NextTab,     // Ctrl+Tab, in bar order, round at the end
    PreviousTab, // Ctrl+Shift+Tab
    TabNumber,   // Ctrl+1 … Ctrl+8: that tab in bar order
    LastTab,     // Ctrl+9
    FocusAddress, // Ctrl+L
    Reload,      // F5, Ctrl+R
    Back,        // Alt+Left
    Forward,     // Alt+Right
    Stop,        // Esc (only while the page loads; the caller decides)
    ToggleAssistant, // Ctrl+J
    Find,        // Ctrl+F: the find bar in the tab's strip
    ZoomIn,      // Ctrl+plus (Ctrl+= on keyboards where plus needs Shift)
    ZoomOut,     // Ctrl+minus
    ZoomReset,   // Ctrl+0
    Print,       // Ctrl+P
    ViewSource,  // Ctrl+U: the page's source in a new tab beside it
};

struct Shortcut {
    ShortcutAction action = ShortcutAction::None;
    int number = 0; // TabNumber: 1 to 8
};

// The shortcut a key press means, None for any other press (the page gets it).
Shortcut shortcut_of(const KeyPress& key);

} // namespace qb
