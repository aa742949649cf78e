#pragma once

// A page's requests the user answers in the tab's strip: permissions (asked once per origin
// and feature, the answer kept in config.json's "permissions"), the certificate page of a
// load the engine did not trust, a pop-up window opened without the user's gesture, and full
// screen. The pure parts are core/prompts.h; the strip draws what the snapshot carries.

#include "shell.h"

#include <string>

namespace qb {

struct App;

// Adds the permission, certificate and full-screen handlers a view of `label` has, and wraps
// its navigation handler so a page left behind takes its waiting requests and notices along.
void add_page_prompts(App& app, const std::string& label, ViewHandlers& handlers);

// The tab is closing: its waiting requests are refused and its notices forgotten.
void prompts_tab_closed(App& app, const std::string& id);
// A web tab finished a load at `url`: the strip lists the answers stored for its origin.
void prompts_page_loaded(App& app, const std::string& id, const std::string& url);
// A page in web tab `id` opened a window without the user's gesture: the strip tells so.
void prompts_popup_blocked(App& app, const std::string& id, std::string url);

// A menu item of the strip's permission list was chosen: true when it was one.
bool handle_prompt_menu_event(App& app, const std::string& item);

void register_prompt_commands(App& app);

} // namespace qb
