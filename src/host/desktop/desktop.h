#pragma once

// The workbench on the desktop: the tray icon and its menu, the global hot key, the
// registration of the program's link scheme, start at login, and addresses handed to the
// system.

#include "json.h"

#include <string>

namespace qb {

struct App;

// Start-up: the tray with its five items.
void build_tray(App& app);
// A tray menu choice; false when the id is not the tray's.
bool handle_tray_menu(App& app, const std::string& id);
// Start-up: the first hot key the system grants, recorded in the settings; when the program
// can grab none itself, the shortcut the desktop's shortcut service binds for it.
void register_global_hotkey(App& app);
// What this desktop and this build lack, for the settings to say why some items are missing:
// {"tray", "trayNote", "hotKey", "hotKeyTrigger", "hotKeyNote", "updates", "updatesNote"}: each
// flag, and a text saying what is missing and what to do instead when the flag is false (else
// null). A hot key the desktop's service holds has a note too: that the system manages it, and
// which key ("hotKeyTrigger", as the system names it).
Json desktop_info(App& app);

} // namespace qb
