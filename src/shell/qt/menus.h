#pragma once

// Native menus made from the host's items. The tab menu and the tray's menu come from the
// same builder, so both show separators and report a choice the same way.

#include "shell.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QObject;
class QSystemTrayIcon;
class QWidget;

namespace qb {

// One action per item, a separator where the item is one; `chosen` gets the id of the
// item the user picks.
QMenu* build_menu(const std::vector<MenuItem>& items, std::function<void(const std::string& id)> chosen,
                  QWidget* parent = nullptr);

// The notification-area icon with its menu (built as above; the menu belongs to the icon)
// and its left click (on release) as `clicked`. Not shown yet.
QSystemTrayIcon* build_tray_icon(const QIcon& icon, const QString& tooltip,
                                 const std::vector<MenuItem>& items,
                                 std::function<void(const std::string& id)> chosen,
                                 std::function<void()> clicked, QObject* parent);

} // namespace qb
