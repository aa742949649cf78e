#pragma once

// What the tabs feature keeps between calls: the workspace model, the drag in progress, and
// what it remembers of each tab's pages.

#include "drag_state.h"
#include "locked.h"
#include "tabs_model.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qb {

// When a view's renderer last ended, and how many times in a row it ended soon after.
struct RestartRecord {
    std::chrono::steady_clock::time_point last_end;
    int streak = 0;
};

struct TabsState {
    Locked<TabsModel> model;
    Locked<DragState> drag;
    Locked<std::optional<std::string>> last_focused;                        // what the assistant last heard
    Locked<std::string> window_title;                                       // as last given to the window
    Locked<std::map<std::string, std::string, std::less<>>> saved_urls;    // each tab's last finished load
    Locked<std::map<std::string, RestartRecord, std::less<>>> restarts;     // views that restart by themselves
    Locked<std::vector<long>> ended_renderers;                              // recent ends already logged
    Locked<std::set<std::string, std::less<>>> reload_when_ended;           // stuck tabs the user reloaded
    Locked<std::set<std::string, std::less<>>> back_from_local;             // going back from a refused load
    Locked<bool> fixed_views_started;                                       // the pages after the tab bar are made
    Locked<std::set<std::string, std::less<>>> fixed_loading;               // made late, placed once loaded
};

} // namespace qb
