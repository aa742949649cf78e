#pragma once

// The top of the host: the start-up routine, the registration of every feature's commands,
// the wiring of the channel and menus, and the main window's own rules and events.

#include "app.h"

#include <optional>
#include <string>
#include <vector>

namespace qb {

struct StartOptions {
    bool hidden = false; // "--hidden": start in the tray
    std::vector<std::string>
        launch_args; // links of the program's scheme among them wait for the connect screen
    bool start_sidecar = true;
    bool watch_clipboard = true;
    bool check_updates = false; // the update loop (the program turns it on)
    bool show = false;          // "--show": start shown, whatever the window state file says
};

// Start-up on the window thread: logs, site, main window rules, workspace restore, fixed
// pages, first refresh. A failure ends the program.
Result<void> start_up(App& app, const StartOptions& options);

// Registers every command this build offers.
void register_commands(App& app);
// Routes the pages' calls and listen requests from the shell to the host.
void connect_channel(App& app);

// The main window's events.
void on_window_resized(App& app);
void on_window_focus(App& app, bool gained);
// True when the window may really close; false hides it instead.
bool on_close_requested(App& app);

// The navigation and new-window handlers of the view `label`, by its row of the view-role
// table: the pure decision, carried out.
ViewHandlers view_rules(App& app, const std::string& label);

} // namespace qb
