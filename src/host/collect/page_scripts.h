#pragma once

// What the collector and the prospector share: their page scripts and their grants.

#include "json.h"

#include <string>
#include <string_view>

namespace qb {

struct App;

// The page script shipped with the sidecar: beside the program (sidecar/<name>) or, in a
// build tree, sidecar/dist/<name> of the sources. Empty (and logged) when neither is there.
std::string page_script_text(std::string_view name);
// An http or https address: the only pages the scripts are put into.
bool is_web_address(std::string_view address);
// Adds the access row `name` the first time it is needed in this run.
void grant_once(App& app, std::string_view name);

void register_collector_commands(App& app);
void register_prospector_commands(App& app);
bool handle_collector_event(App& app, const Json& event);
bool handle_prospector_event(App& app, const Json& event);

} // namespace qb
