#pragma once

#include "shell.h"

#include <memory>

class QWebEngineView;

namespace qb {

// Gives the view the workbench's right-click menu for its pages (page_menu.cpp) instead of
// the engine's standard one; its find and print items go to the host's key table through
// the view's key handler.
void use_page_menu(QWebEngineView* view, std::shared_ptr<ViewHandlers> handlers);

} // namespace qb
