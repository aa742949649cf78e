#pragma once

// The self-update: a check shortly after start and every six hours (and from the tray on
// demand) asks the update server's manifest for a newer release; a newer one is downloaded and
// its minisign signature checked in memory before anything is written; the tray item then
// offers to install it, which stops the sidecar, puts the new version in place and starts the
// program again. Progress goes to "updates.log"; the tray item's text always says what is
// going on, and notifications tell the user what they need to know.

#include "shell.h"

#include <string_view>

namespace qb {

struct App;

// Whether this build updates itself at all: one built without a trusted key never checks, and its
// tray item says so instead of offering a check that can only fail.
bool updates_configured(const App& app);
// The tray item "update" as the tray is first built.
MenuItem update_menu_item(const App& app);
// Start-up, once: the first check after 20 s, then every six hours, for the life of the process;
// nothing in a build without a trusted key.
void update_loop(App& app);
// One check; never fails towards the caller. Blocks: run it off the window thread.
void update_check(App& app, bool manual);
// The tray item "update": installs the downloaded update, or starts a manual check.
void update_apply(App& app);
// Any thread; nothing until the tray exists.
void set_update_menu_text(App& app, std::string_view text);

} // namespace qb
