#pragma once

// Downloads of every view: where each is saved and under which name, the list the
// downloads page shows, its commands, and the panel under the tab bar that holds the page.

#include "json.h"

#include <string>

namespace qb {

struct App;

// Takes the engine's downloads from now on.
void downloads_start(App& app);
void register_download_commands(App& app);

// The list as the pages get it ("downloads-changed").
Json downloads_payload(App& app);

// Shows or hides the downloads panel; keeps it under the tab bar's right end when shown.
void set_downloads_panel(App& app, bool open);
void place_downloads_panel(App& app);

} // namespace qb
