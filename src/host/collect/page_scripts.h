#pragma once

// What the collector and the prospector share: their page scripts and their grants.

#include "json.h"

#include <string>
#include <string_view>

namespace qb {

struct App;

// An http or https address: the only pages the scripts are put into.
bool is_web_address(std::string_view address);

void register_collector_commands(App& app);
void register_prospector_commands(App& app);
bool handle_collector_event(App& app, const Json& event);
bool handle_prospector_event(App& app, const Json& event);

} // namespace qb
