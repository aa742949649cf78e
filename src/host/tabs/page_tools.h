#pragma once

// A web tab's everyday tools: the find bar of its strip, the page's zoom (remembered per site
// in config.json) and printing.

#include "shell.h"

#include <string>

namespace qb {

struct App;

// Ctrl+F: the find bar opens in the tab's strip with the text last looked for, and takes the
// keyboard.
void open_find(App& app, const std::string& tab);
// Zooms the tab's page a step in (+1) or out (-1), or back to 100 % (0), and remembers it for
// the page's site.
void zoom_tab(App& app, const std::string& tab, int direction);
// Ctrl+P: the print dialog for the tab's page.
void print_tab(App& app, const std::string& tab);
// A web tab's view handlers for Ctrl+wheel and the find's counts; its loads apply the zoom
// remembered for their site.
void add_page_tool_handlers(App& app, const std::string& tab, ViewHandlers& handlers);
void page_tools_page_loading(App& app, const std::string& tab, const std::string& url);

void register_page_tool_commands(App& app);

} // namespace qb
