#pragma once

// The global hot key as it stands: the program's own key grab, or the shortcut the desktop's
// shortcut service holds for it, and the key in use.

#include "locked.h"
#include "shell.h"

#include <optional>
#include <string>

namespace qb {

struct HotKey {
    std::string own; // the combo the program grabbed itself ("alt+space"); empty when none
    // The desktop's shortcut service's last answer; none while it was not asked.
    std::optional<SystemShortcutStatus> system;
};

struct DesktopState {
    Locked<HotKey> hot_key;
};

} // namespace qb
