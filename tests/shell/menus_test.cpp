// The native menus of the Qt shell: the tab menu and the tray's menu, built from the host's
// items, on Qt's offscreen platform.
#include "menus.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>

using namespace qb;

namespace {

// One item list feeds both build_menu and build_tray_icon, and shown() turns either result into
// plain strings that are compared with a single expected list. Triggering actions and emitting the
// tray's signal by hand then stand in for the user, while the callbacks record the chosen ids and
// count the clicks.
const std::vector<MenuItem> items{
    {"reload", "重新加载"}, {"", "", true}, {"split", "向右拆分"}, {"", "", true}, {"close", "关闭标签"}};

// The menu as a user sees it: "-" for a separator, else the item's text.
std::vector<std::string> shown(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* action : menu->actions())
        out.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return out;
}

const std::vector<std::string> expected{"重新加载", "-", "向右拆分", "-", "关闭标签"};

TEST(MenusTest, PopUpMenuShowsSeparatorsAndReportsTheChosenId) {
    std::vector<std::string> chosen;
    std::unique_ptr<QMenu> menu(build_menu(items, [&](const std::string& id) { chosen.push_back(id); }));
    EXPECT_EQ(shown(menu.get()), expected);
    // Separators are actions too and take up an index, so "split" is at 2 and "close" at 4.
    menu->actions()[2]->trigger();
    menu->actions()[4]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"split", "close"}));
}

TEST(MenusTest, TrayMenuIsBuiltLikeThePopUpMenu) {
    std::vector<std::string> chosen;
    int clicks = 0;
    QObject owner;
    QSystemTrayIcon* tray = build_tray_icon(
        QIcon(), "翠屿引擎工作台", items, [&](const std::string& id) { chosen.push_back(id); },
        [&] { ++clicks; }, &owner);
    ASSERT_NE(tray->contextMenu(), nullptr);
    EXPECT_EQ(shown(tray->contextMenu()), expected);
    EXPECT_EQ(tray->toolTip().toStdString(), "翠屿引擎工作台");
    // All five actions are triggered, separators included; a separator that reported its empty id
    // would add an extra entry to chosen.
    for (QAction* action : tray->contextMenu()->actions())
        action->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"reload", "split", "close"})) << "separators choose nothing";

    emit tray->activated(QSystemTrayIcon::Context);
    // Only a Trigger activation counts as a click, so neither the context menu nor a double click
    // may raise the count.
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(clicks, 0);
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(clicks, 1);
}

} // namespace

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so the variable has to be set
    // before that; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
