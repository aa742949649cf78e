#pragma once

// The workbench's items of a web page's right-click menu (the menu itself is the shell's):
// searching the selection on the chosen search site, and the page's source, each in a new
// tab beside the page's; whether the developer tools are offered.

#include "shell.h"

#include <string>

namespace qb {

struct App;

// Ctrl+U and "查看网页源代码": the source of the page in the view `label` in a new tab beside
// `tab`, or, when that page has none to show (a workbench page has the keyboard), the source
// of `tab`'s own page. Nothing for a page whose source is not shown: the workbench's own,
// this computer's, other schemes'.
void view_page_source(App& app, const std::string& label, const std::string& tab);

// What the view's menu offers, and its search, which opens the results beside the view's tab.
void add_page_menu_handlers(App& app, const std::string& label, ViewHandlers& handlers);

} // namespace qb
