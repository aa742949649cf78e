#pragma once

// Saving and restoring the workspace under the "tabs" key of config.json: the web tabs
// with an address, the split tree and the focused pane. Pane and split ids are not stored;
// a restore gives them anew.

#include "json.h"
#include "tabs_model.h"

namespace qb {

inline constexpr std::size_t restore_max_web_tabs = 30;
inline constexpr int restore_max_depth = 7; // a node this deep (root = 0) is not read

// The "tabs" entry for the model: {"web": [...], "root": node, "focus": leaf index}.
Json workspace_entry(const TabsModel& model);

// A fresh model rebuilt from a stored "tabs" entry of any shape. Whatever cannot be read
// is left out, down to the default workspace; the dock members come from `current`.
TabsModel restore_workspace_model(const Json& entry, const TabsModel& current);

} // namespace qb
