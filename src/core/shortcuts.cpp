/*
 * Maps one key press to a workbench action from the press alone, keeping no state between calls.
 * Modifiers must match exactly, except that Shift picks the direction for Tab and is ignored for
 * the plus and minus keys; a press that matches nothing yields the default Shortcut, whose action
 * is None.
 */
#include "shortcuts.h"

namespace qb {

Shortcut shortcut_of(const KeyPress& key) {
    // Refusing meta here lets the two flags below leave it out of their tests.
    if (key.meta) return {};
    const bool ctrl_only = key.ctrl && !key.shift && !key.alt;
    const bool plain = !key.ctrl && !key.shift && !key.alt;
    switch (key.name) {
    case KeyName::Tab:
        if (key.ctrl && !key.alt) return {key.shift ? ShortcutAction::PreviousTab : ShortcutAction::NextTab};
        return {};
    case KeyName::Escape:
        return plain ? Shortcut{ShortcutAction::Stop} : Shortcut{};
    case KeyName::F5:
        return plain ? Shortcut{ShortcutAction::Reload} : Shortcut{};
    case KeyName::Left:
    case KeyName::Right:
        if (key.alt && !key.ctrl && !key.shift)
            return {key.name == KeyName::Left ? ShortcutAction::Back : ShortcutAction::Forward};
        return {};
    case KeyName::Plus:
    case KeyName::Minus:
        // Shift may be needed to type the plus.
        if (!key.ctrl || key.alt) return {};
        // Shift is ignored for minus too, so Ctrl+Shift+minus also zooms out.
        return {key.name == KeyName::Plus ? ShortcutAction::ZoomIn : ShortcutAction::ZoomOut};
    case KeyName::Digit:
        if (ctrl_only && key.character == '0') return {ShortcutAction::ZoomReset};
        if (!ctrl_only || key.character < '1' || key.character > '9') return {};
        if (key.character == '9') return {ShortcutAction::LastTab};
        // Only '1' to '8' get this far, and subtracting '0' turns '3' into 3.
        return {ShortcutAction::TabNumber, key.character - '0'};
    case KeyName::Letter:
        if (!ctrl_only) return {};
        // Letters must arrive in upper case; 't' would fall to the default.
        switch (key.character) {
        case 'T':
            return {ShortcutAction::NewTab};
        case 'W':
            return {ShortcutAction::CloseTab};
        case 'L':
            return {ShortcutAction::FocusAddress};
        case 'R':
            return {ShortcutAction::Reload};
        case 'J':
            return {ShortcutAction::ToggleAssistant};
        case 'F':
            return {ShortcutAction::Find};
        case 'P':
            return {ShortcutAction::Print};
        case 'U':
            return {ShortcutAction::ViewSource};
        default:
            return {};
        }
    case KeyName::Other:
        return {};
    }
    return {};
}

} // namespace qb
