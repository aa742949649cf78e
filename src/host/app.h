#pragma once

// The application: its shared state, the start-up routine, the main window's rules and
// events, and the helpers every module uses to publish events to pages.

#include "commands.h"
#include "drag_state.h"
#include "grants.h"
#include "locked.h"
#include "shell.h"
#include "sidecar/sidecar.h"
#include "tabs_model.h"

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qb {

inline constexpr std::string_view product_name = "翠屿引擎工作台";
inline constexpr std::string_view app_version = "2.2.1";

// The program's own page and its routes.
std::string own_page_url(std::string_view route = {});

struct AppState {
    Locked<std::optional<std::string>> site; // origin of the connected site
    Locked<std::vector<std::string>> granted_origins;
    Locked<std::vector<std::string>> pending_deep_links;
    Locked<SidecarState> sidecar;
    std::atomic<bool> quitting{false};
};

// The application handle: reachable from every command, handler and task. Each member
// has its own lock; no code holds two at once.
struct App {
    explicit App(Shell& shell);

    Shell& shell;
    AppState state;
    Locked<TabsModel> tabs;
    Locked<DragState> drag;
    Locked<GrantTable> grants;
    CommandTable commands;
    Locked<std::optional<std::string>> last_focused_tab;          // what the assistant last heard
    Locked<std::optional<std::pair<double, double>>> main_origin; // where "main" is shown, for WhatsApp
    Locked<std::map<std::string, std::string, std::less<>>>
        saved_tab_urls;           // address of each tab's last finished load
    int sidecar_port_polls = 150; // 100 ms each: how long a request waits for the sidecar's port
    std::optional<SidecarLocation> sidecar_location; // tests run other sidecar programs
};

struct StartOptions {
    bool hidden = false; // "--hidden": start in the tray
    std::vector<std::string>
        launch_args; // links of the program's scheme among them wait for the connect screen
    bool start_sidecar = true;
};

// Start-up on the window thread: logs, site, main window rules, workspace restore, fixed
// pages, first refresh. Returns the error that ends the program, if any.
std::optional<std::string> start_up(App& app, const StartOptions& options);

// Registers every command this build offers.
void register_commands(App& app);
// Routes the pages' calls and listen requests from the shell to the host.
void connect_channel(App& app);

// Events to pages. Only views whose grant allows listening at their current address get them.
void emit_event(App& app, std::string_view event, std::string_view payload_json);
void emit_event_to(App& app, std::string_view label, std::string_view event, std::string_view payload_json);

// The main window's events.
void on_window_resized(App& app);
void on_window_focus(App& app, bool gained);
// True when the window may really close; false hides it instead.
bool on_close_requested(App& app);

// The main view's handlers (its navigation and new-window rules).
ViewHandlers main_view_handlers(App& app);

} // namespace qb
