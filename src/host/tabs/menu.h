#pragma once

// The native context menu of a tab: split it right or below, merge its pane back into the
// bar, undo all splits, close it.

#include "shell.h"

#include <string>
#include <vector>

namespace qb {

struct App;
struct TabsModel;

// The menu's items for a tab, in order; empty for a tab that is not in the bar.
std::vector<MenuItem> tab_menu_items(const TabsModel& model, const std::string& id);

// The list of all tabs in bar order, for a bar that has scrolled some out of sight; the
// focused tab is marked. Choosing one selects it.
std::vector<MenuItem> tab_list_items(const TabsModel& model);

void register_menu_commands(App& app);

// A chosen menu item. Ids for tabs start with "tab-"; anything else is left to others.
// Returns whether the id was a tab menu's.
bool handle_tab_menu_event(App& app, const std::string& id);

} // namespace qb
