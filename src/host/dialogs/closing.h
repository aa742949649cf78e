#pragma once

// Closing tabs and quitting through the pages' beforeunload handlers (closing.cpp), as the
// dialogs feature wires it into each view.

#include "shell.h"

#include <string>

namespace qb {

struct App;

// The page agreed to close: a tab waiting to close goes, a quit waiting on the page goes on.
void add_close_handler(App& app, const std::string& label, ViewHandlers& handlers);
// The person answered a leave-page question "留下": the tab stays, a quit is called off, and a
// navigation the question stopped leaves the tab at its page, not loading.
void person_stayed(App& app, const TabDialog& dialog);

} // namespace qb
