#pragma once

// Links of the program's own scheme ("quillbeam://connect?…"): from a second launch, the
// desktop or a notification, held until the connect screen takes them.

#include <string>
#include <vector>

namespace qb {

struct App;

// A link of the program's own scheme arrived (second launch, the desktop, a notification).
void handle_deep_link(App& app, const std::string& address);

// A second launch of the program handed over its arguments (the program path first).
void handle_second_launch(App& app, const std::vector<std::string>& args);

void register_deep_link_commands(App& app);

} // namespace qb
