#pragma once

// The workbench's shortcuts as every view hears them: the shell hands each key press to the
// host before the page sees it, so the keys work in the tab bar, the address strips and a web
// page alike.

#include "shortcuts.h"

#include <string>

namespace qb {

struct App;

// Carries out the shortcut a key press in the view `label` means; true when the key is taken
// (the page never sees it). Called on the window thread; the work itself is posted after it.
bool handle_view_key(App& app, const std::string& label, const KeyPress& key);

} // namespace qb
