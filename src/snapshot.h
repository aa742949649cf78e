#pragma once

// The tab state snapshot: the one JSON document every workbench page draws from. Built
// from copies of the window size, the drag state and the model, so no lock is held here.

#include "drag_state.h"
#include "geometry.h"
#include "json.h"
#include "tabs_model.h"

#include <optional>

namespace qb {

// `window` is none when the window size cannot be read; the default size is used then.
Json build_snapshot(std::optional<Size> window, const DragState& drag, const TabsModel& model);

// Where a dragged tab could go: for every pane, the sides on which a split would succeed
// and whether a drop in its middle would replace another tab. Tried on copies of the model.
Json drag_drops(const TabsModel& model, std::string_view tab, Size window);

// A finite number as JSON (integral values as integers), null otherwise.
Json json_number(double value);
Json json_rect(const Rect& r);

} // namespace qb
