#pragma once

// What the tabs feature keeps between calls: the workspace model, the drag in progress, and
// what it remembers of each tab's pages.

#include "drag_state.h"
#include "locked.h"
#include "tabs_model.h"

#include <map>
#include <optional>
#include <string>

namespace qb {

struct TabsState {
    Locked<TabsModel> model;
    Locked<DragState> drag;
    Locked<std::optional<std::string>> last_focused;                        // what the assistant last heard
    Locked<std::map<std::string, std::string, std::less<>>> saved_urls;    // each tab's last finished load
};

} // namespace qb
