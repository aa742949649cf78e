#pragma once

// The page bridge's general commands (bridge_call, bridge_notify, the file dialogs,
// bridge_open_external, bridge_tab_open); who may call them is the access table's "site-" and
// "assistant-" rows.

namespace qb {

struct App;

void register_bridge_commands(App& app);

} // namespace qb
