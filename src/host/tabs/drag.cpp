/*
 * Carries out the dragging of tabs, split dividers and the dock through commands that share one
 * drag state, app.tabs.drag. A start checks the request and stores what is dragged, with its size
 * at that moment for dividers and the dock; pointer reports are then relayed to the overlay page
 * as events. The size commands change the model while the drag goes on and, when asked to save,
 * also move the stored starting size along. A drop or a cancel takes the state out, which ends the
 * drag.
 */
#include "tabs/drag.h"

#include "config.h"
#include "json_writer.h"
#include "app.h"
#include "view_roles.h"
#include "tabs/tabs.h"

#include <algorithm>
#include <cmath>

namespace qb {

namespace {

// Each kind is checked against the model before the drag state is touched, so a refused start
// throws and leaves an earlier drag as it was.
Json drag_start(App& app, const Args& args) {
    const std::string id = args.text("id");
    const std::string kind = args.text("kind");
    DragState next;
    if (kind == "tab") {
        if (!app.tabs.model.with([&](const TabsModel& m) { return m.in_bar(id); }))
            throw CommandError("拖的东西不对");
        next = DragState::of_tab(id);
    } else if (kind == "resize") {
        const auto split = parse_split_id(id);
        // Two failures meet in the empty ratio: an id that does not parse, and a split for which
        // the model has no ratio. A ratio that is found becomes the origin a cancel returns to.
        const auto ratio = split ? app.tabs.model.with([&](const TabsModel& m) { return m.ratio_of(*split); })
                                 : std::nullopt;
        if (!ratio) throw CommandError("分隔条不对");
        next = DragState::of_resize(*split, *ratio);
    } else if (kind == "dock") {
        // A closed dock yields no width, so it cannot be dragged.
        const auto width = app.tabs.model.with([](const TabsModel& m) {
            return m.dock_open ? std::optional<double>(m.dock_width) : std::nullopt;
        });
        if (!width) throw CommandError("拖的东西不对");
        next = DragState::of_dock(*width);
    } else {
        throw CommandError("拖的东西不对");
    }
    app.tabs.drag.set(std::move(next)); // a drag in progress is simply superseded
    emit_tabs_changed(app);
    position_views(app);
    // The overlay draws the drop targets over every page, so it must be on top — without
    // taking the focus from the window.
    app.shell.raise_view(labels::overlay);
    return nullptr;
}

Json drag_pointer(App& app, const Args& args) {
    const std::string phase = args.text("phase");
    const double x = args.number("x");
    const double y = args.number("y");
    // A report that arrives after the drag has ended is dropped without an error. Infinities and
    // NaN are dropped too, as JSON has no way to write them.
    if (!std::isfinite(x) || !std::isfinite(y) || !app.tabs.drag.get().active()) return nullptr;
    JsonWriter payload;
    payload.begin_object().key("x").value(x).key("y").value(y).key("phase").value(phase).end_object();
    emit_event_to(app, labels::overlay, "tabs-pointer", payload.text());
    return nullptr;
}

Json drag_cancel(App& app, const Args&) {
    // A cancelled resize puts the size back where it was before the drag (or where the release
    // saved it: the overlay ends every resize with a cancel) and writes nothing.
    const DragState taken = app.tabs.drag.take();
    // A tab drag has nothing to undo, since starting it changed only the drag state. For a divider
    // that began at 0.5 and was moved to 0.7, the origin is still 0.5 if nothing was saved, and
    // 0.7 once the release saved it.
    if (taken.kind == DragState::Kind::Resize)
        app.tabs.model.with([&](TabsModel& m) { m.set_ratio(taken.split, taken.origin); });
    else if (taken.kind == DragState::Kind::Dock)
        app.tabs.model.with([&](TabsModel& m) { m.set_dock_width(taken.origin); });
    refresh(app, false);
    return nullptr;
}

// A size saved during a drag is the one a later cancel keeps.
void keep_on_cancel(App& app, DragState::Kind kind, std::uint32_t split, double size) {
    app.tabs.drag.with([&](DragState& d) {
        // Another kind of drag, or a drag of another divider, keeps its own origin. The split
        // number is compared for dividers only.
        if (d.kind == kind && (kind != DragState::Kind::Resize || d.split == split)) d.origin = size;
    });
}

Json drop(App& app, const Args& args) {
    const std::uint32_t pane = pane_number(args.number("pane"));
    const std::string zone = args.text("zone");
    // The state is taken before the zone is looked at, so a drop on an unknown zone still ends the
    // drag.
    const DragState taken = app.tabs.drag.take();
    bool done = false;
    if (taken.kind == DragState::Kind::Tab) {
        // The window size goes along to split_tab; the default stands in while the shell can give
        // none.
        const Size window = app.shell.window_size().value_or(default_window);
        done = app.tabs.model.with([&](TabsModel& m) {
            if (zone == "left") return m.split_tab(taken.tab, pane, Side::Left, window.w, window.h);
            if (zone == "right") return m.split_tab(taken.tab, pane, Side::Right, window.w, window.h);
            if (zone == "top") return m.split_tab(taken.tab, pane, Side::Top, window.w, window.h);
            if (zone == "bottom") return m.split_tab(taken.tab, pane, Side::Bottom, window.w, window.h);
            if (zone == "center") return m.move_tab_to_pane(taken.tab, pane);
            return false;
        });
    }
    // The refresh runs even when nothing was moved, because the drag has ended either way; `done`
    // also tells the caller whether the layout changed.
    refresh(app, done);
    return done;
}

Json drop_bar(App& app, const Args& args) {
    const std::string id = args.text("id");
    const std::optional<double> index = args.optional_number("index");
    // The tab comes from the `id` argument, so the drag state is taken only to end the drag.
    app.tabs.drag.take();
    // With three entries in the order, an index of 7.9 is floored to 7 and clamped to 3, and -2
    // becomes 0. Without an index the tab gives up its pane but is not moved in the bar.
    app.tabs.model.with([&](TabsModel& m) {
        if (auto pane = m.pane_of_tab(id)) m.remove_pane(*pane); // nothing when it is the only pane
        // A place past the end is the end; a number too large for an index is clamped
        // before it becomes one.
        if (index && std::isfinite(*index))
            m.move_in_bar(id, static_cast<std::size_t>(std::clamp(std::floor(*index), 0.0,
                                                                  static_cast<double>(m.order.size()))));
    });
    refresh(app, true);
    return nullptr;
}

Json set_ratio(App& app, const Args& args) {
    const std::uint32_t split = pane_number(args.number("id"));
    const double ratio = args.number("ratio");
    const bool save = args.optional_boolean("save").value_or(false);
    // When the model returns false the command stops here, with no event, no layout pass and no
    // save.
    if (!app.tabs.model.with([&](TabsModel& m) { return m.set_ratio(split, ratio); })) return nullptr;
    emit_tabs_changed(app);
    position_views(app);
    if (save) {
        // The clamped ratio is kept, not the raw argument, so a later cancel cannot ask for a
        // value outside the allowed range.
        keep_on_cancel(app, DragState::Kind::Resize, split, clamp_ratio(ratio));
        save_workspace(app);
    }
    return nullptr;
}

Json set_dock_width(App& app, const Args& args) {
    const double width = args.number("width");
    const bool save = args.optional_boolean("save").value_or(false);
    const auto [old_width, new_width] = app.tabs.model.with([&](TabsModel& m) { return m.set_dock_width(width); });
    // Going from 320 to 320.4 publishes nothing, while 320 to 321 does. Saving stands outside this
    // test, so a release that barely moved the dock is still stored.
    if (std::fabs(new_width - old_width) > 0.5) {
        emit_tabs_changed(app);
        position_views(app);
    }
    if (save) {
        keep_on_cancel(app, DragState::Kind::Dock, 0, new_width);
        // The configuration gets a whole number, 321 for 320.6, while the cancel origin above
        // keeps the fraction. If the write fails, the caller gets the error with the new width
        // already in the model.
        const double stored = std::round(new_width);
        throw_if_failed(
            config_modify([&](Json& document) { document["dockWidth"] = static_cast<std::int64_t>(stored); }));
    }
    return nullptr;
}

} // namespace

void register_drag_commands(App& app) {
    app.commands["tabs_drag_start"] = {CommandKind::Quick, drag_start};
    app.commands["tabs_drag_pointer"] = {CommandKind::Quick, drag_pointer};
    app.commands["tabs_drag_cancel"] = {CommandKind::Quick, drag_cancel};
    app.commands["tabs_drop"] = {CommandKind::Quick, drop};
    app.commands["tabs_drop_bar"] = {CommandKind::Quick, drop_bar};
    app.commands["tabs_set_ratio"] = {CommandKind::Quick, set_ratio};
    app.commands["tabs_set_dock_width"] = {CommandKind::Quick, set_dock_width};
}

} // namespace qb
