#include "menus.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace qb {

QMenu* build_menu(const std::vector<MenuItem>& items, std::function<void(const std::string& id)> chosen,
                  QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        // Texts are plain (a page's title among them): "&" is no mnemonic mark.
        QAction* action = menu->addAction(QString::fromStdString(item.text).replace('&', QStringLiteral("&&")));
        action->setData(QString::fromStdString(item.id)); // found by it to change its text
        action->setEnabled(item.enabled);
        QObject::connect(action, &QAction::triggered, menu, [chosen, id = item.id] {
            if (chosen) chosen(id);
        });
    }
    return menu;
}

QSystemTrayIcon* build_tray_icon(const QIcon& icon, const QString& tooltip,
                                 const std::vector<MenuItem>& items,
                                 std::function<void(const std::string& id)> chosen,
                                 std::function<void()> clicked, QObject* parent) {
    auto* tray = new QSystemTrayIcon(icon, parent);
    tray->setToolTip(tooltip);
    // A context menu has no parent widget to go with; it goes with the icon.
    QMenu* menu = build_menu(items, std::move(chosen));
    QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    tray->setContextMenu(menu);
    QObject::connect(tray, &QSystemTrayIcon::activated, tray, [clicked = std::move(clicked)](auto reason) {
        if (reason == QSystemTrayIcon::Trigger && clicked) clicked();
    });
    return tray;
}

} // namespace qb
