#pragma once

// Links of the program's own scheme ("quillbeam://connect?…"): from the command line, a
// second launch, the desktop or a notification, held until the connect screen takes them.
//
// Only a connect link (both "site" and "code" in its query) is acted on, and of the links
// that arrive together only the last one: the connect screen previews every link it is
// handed, so each link kept is a request to the site. Any other link of the scheme only
// brings the window up and leaves the main view where it is.

#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct App;

// A link the connect screen acts on: the program's scheme with a non-empty "site" and
// "code" in its query.
bool is_connect_link(std::string_view address);

// Start-up: the last connect link among the program's arguments waits for the connect
// screen (no event: no page listens yet).
void queue_launch_links(App& app, const std::vector<std::string>& args);

// Links that arrived together (the desktop, a notification): the window comes up, and the
// last connect link among them goes to the connect screen. Addresses of other schemes are
// ignored; when there is no link of the scheme at all nothing happens.
void handle_deep_links(App& app, const std::vector<std::string>& addresses);
void handle_deep_link(App& app, const std::string& address);

// A second launch of the program handed over its arguments (the program path first): the
// window comes up and the links among them are one batch.
void handle_second_launch(App& app, const std::vector<std::string>& args);

void register_deep_link_commands(App& app);

} // namespace qb
