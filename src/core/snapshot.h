#pragma once

// The tab state snapshot: the one JSON document every workbench page draws from. Built
// from copies of the window size, the drag state and the model, so no lock is held here.

#include "drag_state.h"
#include "geometry.h"
#include "json.h"
#include "tabs_model.h"

#include <optional>
#include <string>

namespace qb {

// The snapshot as JSON text, the form in which it is sent to the pages after every change.
// `window` is none when the window size cannot be read; the default size is used then.
std::string snapshot_text(std::optional<Size> window, const DragState& drag, const TabsModel& model);

// The same document as a JSON value (for `tabs_state` and for tests).
Json build_snapshot(std::optional<Size> window, const DragState& drag, const TabsModel& model);

} // namespace qb
