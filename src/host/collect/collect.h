#pragma once

// Collection and prospecting: the collector and prospector tabs on outside pages, their page
// scripts (put into every page those views load), the reports the scripts send back to the
// sidecar, and the sign-in flow that shows the user a page the prospector needs them on.

#include "json.h"
#include "result.h"

#include <optional>
#include <string>

namespace qb {

struct App;

// Registers the collector's and prospector's commands. The start-up hands this module the
// sidecar's window requests and the account sign-in pages (HostEvents).
void register_collect_commands(App& app);

// Opens the collector at `url` for the collection `nonce`; an address it may not open is "refused".
Result<void> open_collector(App& app, const std::string& url, const std::string& nonce, bool visible,
                            const Json& rules);
// The sidecar's {"collector"}, {"collectorReveal"}, {"prospector"} and prospector tab requests.
// True when the event was only such a request (nothing else is done with it).
bool handle_page_window_event(App& app, const Json& event);
// The sign-in flow: shows `url` in the prospector for the user after pausing prospecting.
// Answers {"paused": bool}; throws CommandError with the text for the user.
Json open_prospector_for_login(App& app, const std::string& url, bool visible);

} // namespace qb
