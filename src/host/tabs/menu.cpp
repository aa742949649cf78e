/*
 * Builds the native popup menus for tabs and carries out the item that was chosen. Both halves
 * meet in the item ids: the builders write "tab-", an action and, where one tab is meant, a colon
 * and its id, and the handler takes the same text apart. The builders only read the model, and the
 * commands show their result. A choice comes back later as a separate call, when the model may
 * have changed, so the handler looks panes and tabs up again.
 */
#include "tabs/menu.h"

#include "app.h"
#include "view_roles.h"
#include "tabs/tabs.h"

#include <algorithm>

namespace qb {

std::vector<MenuItem> tab_menu_items(const TabsModel& model, const std::string& id) {
    std::vector<MenuItem> items;
    if (!model.in_bar(id)) return items;
    const std::size_t panes = model.leaf_count();
    const bool shown = model.is_shown(id);
    // A split adds one pane, so this menu offers none beyond four.
    if (panes <= 3) {
        items.push_back({"tab-split-right:" + id, "在右侧分屏"});
        items.push_back({"tab-split-down:" + id, "在下方分屏"});
    }
    // Merging needs a pane that shows this tab and another one to remain.
    if (panes >= 2 && shown) items.push_back({"tab-merge:" + id, "合并这一栏"});
    if (panes >= 2) items.push_back({"tab-unsplit", "取消分屏（只留当前栏）"});
    // The main tab gets no close item below, so a separator would be left hanging at the end of
    // its menu.
    if (id != labels::main && !items.empty()) items.push_back({"", "", true});
    const auto kind = tab_kind(id);
    if (kind == TabKind::Web)
        items.push_back({"tab-close:" + id, "关闭标签"});
    else if (kind == TabKind::Collector || kind == TabKind::Prospector)
        items.push_back({"tab-close:" + id, "收起标签（网页不关）"});
    return items;
}

std::vector<MenuItem> tab_list_items(const TabsModel& model) {
    const std::string focused = model.focused_tab();
    std::vector<MenuItem> items;
    auto add = [&](const std::string& id) {
        const std::string title = model.display_title(id);
        std::string shown = utf8_prefix(title, 60);
        // A shorter result means the title was cut, so the ellipsis marks cut titles only.
        if (shown.size() < title.size()) shown += "…";
        items.push_back({"tab-select:" + id, (id == focused ? "● " : "　 ") + shown});
    };
    // The main tab is put first and skipped in the loop, so it is not listed twice. Collapsed tabs
    // are left out, which gives the same list that the number keys count through in keys.cpp.
    add(std::string(labels::main));
    for (const std::string& id : model.order)
        if (id != labels::main && std::find(model.collapsed.begin(), model.collapsed.end(), id) == model.collapsed.end())
            add(id);
    return items;
}

namespace {

Json tabs_menu(App& app, const Args& args) {
    const std::string id = args.text("id");
    std::vector<MenuItem> items = app.tabs.model.with([&](const TabsModel& m) { return tab_menu_items(m, id); });
    // A tab that is not in the bar gets no menu and no error, even when the main window is
    // missing.
    if (items.empty()) return nullptr;
    if (!app.shell.main_window_exists()) throw CommandError("主窗口还没打开");
    throw_if_failed(app.shell.popup_menu(std::move(items)));
    return nullptr;
}

Json tabs_list_menu(App& app, const Args&) {
    std::vector<MenuItem> items = app.tabs.model.with([](const TabsModel& m) { return tab_list_items(m); });
    if (!app.shell.main_window_exists()) throw CommandError("主窗口还没打开");
    throw_if_failed(app.shell.popup_menu(std::move(items)));
    return nullptr;
}

} // namespace

void register_menu_commands(App& app) {
    app.commands["tabs_menu"] = {CommandKind::Quick, tabs_menu};
    app.commands["tabs_list_menu"] = {CommandKind::Quick, tabs_list_menu};
}

bool handle_tab_menu_event(App& app, const std::string& id) {
    // False passes the id on; from here on the answer is true, even if nothing could be done.
    if (!id.starts_with("tab-")) return false;
    const std::string rest = id.substr(4);
    const Size window = app.shell.window_size().value_or(default_window);
    if (rest == "unsplit") {
        if (app.tabs.model.with([](TabsModel& m) { return m.unsplit(); })) refresh(app, true);
        return true;
    }
    // "tab-split-right:x" has become "split-right:x" and is parted into "split-right" and "x".
    // Only the first colon counts, so a tab id could itself contain one.
    const auto colon = rest.find(':');
    if (colon == std::string::npos) return true;
    const std::string action = rest.substr(0, colon);
    const std::string tab = rest.substr(colon + 1);
    if (action == "split-right" || action == "split-down") {
        const Side side = action == "split-right" ? Side::Right : Side::Bottom;
        const bool split = app.tabs.model.with([&](TabsModel& m) {
            // A tab that no pane shows is split off from the focused pane.
            const std::uint32_t target = m.pane_of_tab(tab).value_or(m.focused_pane);
            return m.split_tab(tab, target, side, window.w, window.h);
        });
        if (split) refresh(app, true);
    } else if (action == "merge") {
        const bool merged = app.tabs.model.with([&](TabsModel& m) {
            auto pane = m.pane_of_tab(tab);
            return pane && m.remove_pane(*pane);
        });
        if (merged) refresh(app, true);
    } else if (action == "select") {
        // The tab may have gone while the menu was open, so it is looked up again before it is
        // selected.
        if (app.tabs.model.with([&](const TabsModel& m) { return m.in_bar(tab); })) {
            select_tab(app, tab);
        }
    } else if (action == "close") {
        // No refresh follows, as close_tab sees to that itself; a page that asks first can keep
        // the tab open past this call.
        close_tab(app, tab);
    }
    return true;
}

} // namespace qb
