#pragma once

class QWebEngineView;

namespace qb {

// Gives the view the workbench's right-click menu for its pages (page_menu.cpp) instead of
// the engine's standard one.
void use_page_menu(QWebEngineView* view);

} // namespace qb
