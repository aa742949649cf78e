#pragma once

// Tab web views and the workspace's publication: creating and closing the views of tabs,
// the address policy of web tabs, the snapshot event, refresh and the positioning pass,
// saving and restoring the workspace, and the tab commands that do not drag.

#include "shell.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

struct App;

// ---- publication
void emit_tabs_changed(App& app);
// Publishes the snapshot, then on the UI thread creates missing tab views and repositions
// every view; saves the workspace afterwards when asked. Returns without waiting.
void refresh(App& app, bool save);
void position_views(App& app);
// Makes the views of the web tabs shown in a pane that have none yet (on the UI thread); a
// refused address becomes the tab's notice.
void create_shown_tab_views(App& app);
void save_workspace(App& app);
void restore_workspace(App& app);

// ---- views
Result<void> add_tab_view(App& app, const std::string& label, const std::string& url, ViewHandlers handlers);
Result<void> create_tab_view(App& app, const std::string& id, const std::string& url);
void close_tab_view(App& app, std::string_view label);
// Closes a tab as the person asked (the tab bar's button, Ctrl+W, the menu): a page that asks
// first holds the close until it agreed. `after` runs once the tab is closed.
void close_tab(App& app, const std::string& id, std::function<void()> after = {});
// Closes the tab at once (a stuck or crashed page, an agreed close): the model, the view, the
// snapshot and the saved workspace.
void close_tab_now(App& app, const std::string& id);
// The address strip's view label of the pane showing `tab` ("pane-1"), if it is shown.
std::optional<std::string> strip_of(const TabsModel& m, std::string_view tab);
// A notice in the tab's address strip ("工作台不打开领英"); nothing for a tab that is not there.
void show_tab_notice(App& app, const std::string& id, std::string text);
// Adds the focus hook every tab view has: a view taking the keyboard focus focuses its pane.
ViewHandlers with_focus_hook(App& app, std::string label, ViewHandlers handlers);
// ---- pages whose renderer ended or stopped answering
// The view reloads by itself when its renderer ends, later and later while the ends repeat.
ViewHandlers with_restart_on_end(App& app, std::string label, ViewHandlers handlers);
// A web tab whose renderer ended is marked and shows a notice in its place; one that stops
// answering is marked until it answers again.
void add_web_tab_recovery(App& app, const std::string& id, ViewHandlers& handlers);
// Reloads a web tab; a crashed one loads its address anew, a stuck one has its renderer
// ended first. Throws CommandError.
void reload_web_tab(App& app, const std::string& id);
// Closing a stuck tab ends its renderer, which would otherwise keep running the script.
void end_if_stuck(App& app, const std::string& id);
// Creates the fixed workbench pages at their initial places: the tab bar now, with the shown
// web tabs' pages right after it, the others the workspace uses once the tab bar's page has
// loaded (which also starts a sidecar whose launch is pending).
Result<void> create_fixed_views(App& app);
// Makes the fixed pages a changed workspace uses for the first time (the second pane's strip
// and the divider at the first split, the dock divider when the dock first opens); each is
// placed once its page has loaded. Does nothing until the start-up has made its own.
void create_fixed_views_first_used(App& app);

// ---- tab intents (intents.cpp): each changes the model, the view, the snapshot and the save
void select_tab(App& app, std::string_view id);
// A system tab (collector, prospector) shown in the bar, or kept out of sight.
void reveal_system_tab(App& app, std::string_view id, bool visible);
// Loads `url` in the web tab `id` after the web tabs' address rules; a refused address is
// shown in the tab's strip too. Throws CommandError.
void navigate_tab(App& app, const std::string& id, const std::string& url);

// ---- opening addresses; failures are texts for the user
std::string open_url_in_new_tab(App& app, std::string_view url, bool activate); // throws CommandError
// A new tab, activated, in the pane showing the tab `beside` ("whatsapp" counting as "main"),
// or in the focused pane when that tab is not shown. Throws CommandError.
std::string open_url_beside(App& app, std::string_view beside, std::string_view url);
void open_in_main_tab(App& app, std::string_view url);
// A link a page asked to open outside itself: LinkedIn goes to the system browser,
// anything else to a new web tab. Runs in the background; nothing is shown on failure.
void open_link(App& app, std::string url);

void register_tab_commands(App& app);

// A pane or split id sent by a page: any number that is not a whole u32 names none (0).
std::uint32_t pane_number(double value);

} // namespace qb
