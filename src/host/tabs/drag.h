#pragma once

// Rearranging the workspace with the mouse: the drag state, the drag and drop commands, the
// pointer relay to the overlay page, and the live divider and dock resizing.

namespace qb {

struct App;

void register_drag_commands(App& app);

} // namespace qb
