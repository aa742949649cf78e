#pragma once

#include <QIcon>

namespace qb {

// The workbench's mark (the one the connect screen shows), drawn for every size the desktop
// asks for: the window icon and the tray icon.
QIcon product_icon();

} // namespace qb
