/*
 * Builds the JSON picture of the window: tabs, panes, dividers, dock and the drag under way. The
 * pane tree is laid out once, and the tab, pane and divider entries all read that one layout, so
 * they agree with each other. Tabs are built before the drag, because a tab drag takes its title
 * from their entries. The model passed in is only read; possible drops are tried on copies of it.
 */
#include "snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

Json json_number(double value) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) return nullptr;
    // Whole values are written as integers: 12.0 becomes 12, while 12.5 stays a double. The limit
    // lies just under 2^53, up to which a double holds every integer exactly, and it keeps the
    // cast within int64 range.
    if (value == std::trunc(value) && std::fabs(value) < 9.0e15) return static_cast<std::int64_t>(value);
    return value;
}

Json json_rect(const Rect& r) {
    return Json::array({json_number(r.x), json_number(r.y), json_number(r.w), json_number(r.h)});
}

// Finds where `tab` can be dropped by attempting the real split on every side of every pane, so
// the offered sides follow the same rules as the split itself.
Json drag_drops(const TabsModel& model, std::string_view tab, Size window) {
    Json drops = Json::array();
    const bool exists = model.exists(tab);
    for (const auto& [pane, shown] : model.leaves()) {
        Json sides = Json::array();
        for (Side side : all_sides) {
            // A fresh copy for each side, so a split that succeeds cannot affect the next attempt.
            TabsModel trial = model;
            if (trial.split_tab(tab, pane, side, window.w, window.h)) sides.push_back(side_name(side));
        }
        // `replace` is false for the pane already showing the tab, and for every pane when the
        // model does not know the tab.
        drops.push_back(
            Json{{"pane", pane}, {"sides", std::move(sides)}, {"replace", shown != tab && exists}});
    }
    return drops;
}

namespace {

Json tab_entry(const TabsModel& model, const std::string& id, const Layout& layout) {
    const TabInfo* info = model.info(id);
    const auto kind = tab_kind(id);
    Json pane_number = nullptr;
    bool focused = false;
    for (const PaneRect& pane : layout.panes) {
        if (pane.tab != id) continue;
        // The number counts from 1 (slot 0 gives 1). It stays null when the tab is in no pane or
        // when there is only one pane.
        if (layout.panes.size() >= 2) pane_number = pane.slot + 1;
        focused = pane.focused;
        break;
    }
    Json entry;
    entry["id"] = id;
    // An id whose kind is not recognised is reported as a web tab.
    entry["kind"] = tab_kind_name(kind.value_or(TabKind::Web));
    entry["title"] = model.display_title(id);
    entry["url"] = info && info->url ? Json(*info->url) : Json(nullptr);
    entry["loading"] = info ? info->loading : false;
    entry["attention"] =
        std::find(model.attention.begin(), model.attention.end(), id) != model.attention.end();
    entry["closable"] = id != "main";
    entry["pane"] = std::move(pane_number);
    entry["focused"] = focused;
    entry["notice"] = info && info->notice ? Json(*info->notice) : Json(nullptr);
    return entry;
}

} // namespace

Json build_snapshot(std::optional<Size> window_size, const DragState& drag, const TabsModel& model) {
    const Size window = window_size.value_or(default_window);
    const Layout layout = layout_tree(model.root, content_rect(model, window), model.focused_pane);

    Json tabs = Json::array();
    // Always listed first, whatever its place in the order or among the collapsed tabs; the loop
    // skips it to avoid a second entry.
    tabs.push_back(tab_entry(model, "main", layout));
    for (const std::string& id : model.order) {
        if (id == "main") continue;
        if (std::find(model.collapsed.begin(), model.collapsed.end(), id) != model.collapsed.end()) continue;
        tabs.push_back(tab_entry(model, id, layout));
    }

    Json drag_json = nullptr;
    switch (drag.kind) {
    case DragState::Kind::None:
        break;
    case DragState::Kind::Resize:
        drag_json = Json{{"kind", "resize"}, {"id", drag.split}};
        break;
    case DragState::Kind::Dock:
        drag_json = Json{{"kind", "dock"}, {"id", 0}};
        break;
    case DragState::Kind::Tab: {
        // Stays empty when the dragged tab has no entry, as with a collapsed one.
        std::string title;
        for (const Json& t : tabs)
            if (t["id"] == drag.tab) title = t["title"].get<std::string>();
        drag_json = Json{{"kind", "tab"},
                         {"id", drag.tab},
                         {"title", title},
                         {"drops", drag_drops(model, drag.tab, window)}};
        break;
    }
    }

    const double dock = effective_dock_width(window.w, model.dock_open, model.dock_width);
    // An open dock can still get no width; it then counts as not shown, so its rect is null and
    // the stored width is reported, while "open" stays true.
    const bool dock_shown = model.dock_open && dock > 0;
    Json dock_json;
    dock_json["open"] = model.dock_open;
    dock_json["width"] = json_number(dock_shown ? dock : model.dock_width);
    // The dock sits at the right edge: a window 1000 wide with a dock of 300 puts it at x 700. Its
    // height is at least 1, even when the window is shorter than the tab bar.
    dock_json["rect"] =
        dock_shown
            ? json_rect({window.w - dock, tab_bar_height, dock, std::max(window.h - tab_bar_height, 1.0)})
            : Json(nullptr);

    // Slots are written from 0 here, so slot 0 is the pane a tab entry calls 1. A lone pane is
    // listed too.
    Json panes = Json::array();
    for (const PaneRect& p : layout.panes)
        panes.push_back(Json{{"slot", p.slot},
                             {"pane", p.pane},
                             {"tab", p.tab},
                             {"rect", json_rect(p.rect)},
                             {"focused", p.focused}});
    Json dividers = Json::array();
    for (const DividerRect& d : layout.dividers)
        dividers.push_back(Json{{"slot", d.slot},
                                {"id", d.id},
                                {"dir", split_dir_name(d.dir)},
                                {"rect", json_rect(d.rect)},
                                {"area", json_rect(d.area)}});

    Json snapshot;
    snapshot["barHeight"] = json_number(tab_bar_height);
    snapshot["addrHeight"] = json_number(address_strip_height);
    snapshot["window"] = Json::array({json_number(window.w), json_number(window.h)});
    snapshot["focus"] = model.focused_pane;
    snapshot["drag"] = std::move(drag_json);
    snapshot["dock"] = std::move(dock_json);
    snapshot["panes"] = std::move(panes);
    snapshot["dividers"] = std::move(dividers);
    snapshot["tabs"] = std::move(tabs);
    return snapshot;
}

} // namespace qb
