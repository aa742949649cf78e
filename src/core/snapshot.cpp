/*
 * Writes the window's state as one JSON object: sizes, the drag under way, the dock, panes,
 * dividers and tabs. snapshot_text works out the layout once and hands it to the tab writer, so
 * pane numbers and rectangles agree within a snapshot. The model is only read; trial splits run on
 * copies. JsonWriter is fed in output order, so a key must be followed by its value before the
 * next key. build_snapshot parses the same text, so both forms carry the same data.
 */
#include "snapshot.h"

#include "view_roles.h"

#include "json_writer.h"

#include <algorithm>

namespace qb {

namespace {

void write_rect(JsonWriter& out, const Rect& r) {
    out.begin_array().value(r.x).value(r.y).value(r.w).value(r.h).end_array();
}

void write_optional(JsonWriter& out, const std::optional<std::string>& text) {
    if (text)
        out.value(*text);
    else
        out.null();
}

// A tab counts when it is in the order and not collapsed; the main tab counts without either test.
bool listed(const TabsModel& model, std::string_view id) {
    if (id == labels::main) return true;
    return std::find(model.order.begin(), model.order.end(), id) != model.order.end() &&
           std::find(model.collapsed.begin(), model.collapsed.end(), id) == model.collapsed.end();
}

// The strip's extras: the first waiting request and how many wait, the held-back pop-up, the
// certificate problem, and the answers stored for the origin the tab shows.
void write_prompts(JsonWriter& out, const TabPrompts* prompts) {
    // Without prompts the four keys are still written, as null or an empty array, so the tab
    // object keeps one shape.
    out.key("prompt");
    if (prompts && !prompts->asks.empty()) {
        const PermissionAsk& ask = prompts->asks.front();
        out.begin_object();
        out.key("id").value(ask.id);
        out.key("origin").value(ask.origin);
        out.key("feature").value(permission_key(ask.feature));
        out.key("text").value(permission_question(ask.origin, ask.feature));
        // The count includes the request shown above: three in the queue give 3, not 2.
        out.key("waiting").value(static_cast<std::uint64_t>(prompts->asks.size()));
        out.end_object();
    } else {
        out.null();
    }
    out.key("popup");
    write_optional(out, prompts ? prompts->blocked_popup : std::nullopt);
    out.key("certificate");
    if (prompts && prompts->certificate) {
        out.begin_object();
        out.key("url").value(prompts->certificate->url);
        out.key("text").value(prompts->certificate->text);
        out.key("canContinue").value(prompts->certificate->can_continue);
        out.end_object();
    } else {
        out.null();
    }
    out.key("permissions").begin_array();
    if (prompts)
        for (const StoredPermission& stored : prompts->stored) {
            out.begin_object();
            out.key("feature").value(permission_key(stored.feature));
            out.key("text").value(permission_name(stored.feature));
            out.key("allowed").value(stored.allowed);
            out.end_object();
        }
    out.end_array();
}

void write_tab(JsonWriter& out, const TabsModel& model, std::string_view id, const Layout& layout) {
    // info can be null; the fields that need it then fall back to null, false or a zoom of 1.0.
    const TabInfo* info = model.info(id);
    const PaneRect* shown = nullptr;
    for (const PaneRect& pane : layout.panes)
        if (pane.tab == id) {
            shown = &pane;
            break;
        }
    out.begin_object();
    out.key("id").value(id);
    // An id whose kind cannot be told is written as a web tab.
    out.key("kind").value(tab_kind_name(tab_kind(id).value_or(TabKind::Web)));
    out.key("title").value(model.display_title(id));
    out.key("url");
    write_optional(out, info ? info->url : std::nullopt);
    out.key("loading").value(info ? info->loading : false);
    out.key("attention")
        .value(std::find(model.attention.begin(), model.attention.end(), id) != model.attention.end());
    out.key("closable").value(id != labels::main);
    out.key("pane");
    // Pane numbers count from 1 and appear only when the content is split: slot 0 of two panes
    // gives 1, a sole pane gives null.
    if (shown && layout.panes.size() >= 2)
        out.value(static_cast<std::uint64_t>(shown->slot + 1));
    else
        out.null();
    out.key("focused").value(shown != nullptr && shown->focused);
    out.key("notice");
    write_optional(out, info ? info->notice : std::nullopt);
    out.key("trouble");
    if (info && info->trouble != PageTrouble::None)
        out.value(page_trouble_name(info->trouble));
    else
        out.null();
    out.key("canGoBack").value(info ? info->can_go_back : false);
    out.key("canGoForward").value(info ? info->can_go_forward : false);
    write_prompts(out, model.prompts_of(id));
    out.key("zoom").value(info ? info->zoom : 1.0);
    out.key("find");
    if (info && info->find) {
        out.begin_object();
        out.key("text").value(info->find->text);
        out.key("active").value(static_cast<double>(info->find->active));
        out.key("total").value(static_cast<double>(info->find->total));
        out.end_object();
    } else {
        out.null();
    }
    out.key("dialog");
    if (const TabDialog* dialog = model.dialog_of(id)) {
        out.begin_object();
        out.key("id").value(dialog->id);
        out.key("kind").value(page_dialog_kind_name(dialog->kind));
        out.key("origin").value(dialog->origin);
        out.key("message").value(dialog->message);
        out.key("defaultText").value(dialog->default_text);
        out.key("silence").value(dialog->offer_silence);
        out.key("retry").value(dialog->retry);
        out.end_object();
    } else {
        out.null();
    }
    out.end_object();
}

// Called right after the "drag" key, so each kind must write one complete value; None writes null
// because writing nothing would leave the key without a value.
void write_drag(JsonWriter& out, const DragState& drag, const TabsModel& model, Size window) {
    switch (drag.kind) {
    case DragState::Kind::None:
        out.null();
        return;
    case DragState::Kind::Resize:
        out.begin_object().key("kind").value("resize").key("id").value(drag.split).end_object();
        return;
    case DragState::Kind::Dock:
        out.begin_object().key("kind").value("dock").key("id").value(std::uint64_t{0}).end_object();
        return;
    case DragState::Kind::Tab:
        break;
    }
    out.begin_object();
    out.key("kind").value("tab");
    out.key("id").value(drag.tab);
    // A dragged tab that is not listed gets an empty title, but its id and drops are still
    // written.
    out.key("title").value(listed(model, drag.tab) ? model.display_title(drag.tab) : std::string());
    // Where the tab could go: for every pane, the sides on which a split would succeed —
    // tried on copies, so nothing changes — and whether a drop in its middle replaces a tab.
    out.key("drops").begin_array();
    const bool exists = model.exists(drag.tab);
    for (const auto& [pane, shown] : model.leaves()) {
        out.begin_object();
        out.key("pane").value(pane);
        out.key("sides").begin_array();
        for (Side side : all_sides) {
            // Each side needs a fresh copy, because a split that succeeds changes the model it ran
            // on and would falsify the next answer. The cost is one model copy per pane and side.
            TabsModel trial = model;
            if (trial.split_tab(drag.tab, pane, side, window.w, window.h)) out.value(side_name(side));
        }
        out.end_array();
        // The pane already showing the dragged tab gives false, since a drop there would replace
        // the tab with itself.
        out.key("replace").value(shown != drag.tab && exists);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

} // namespace

std::string snapshot_text(std::optional<Size> window_size, const DragState& drag, const TabsModel& model) {
    // Without a window size the default stands in, and the layout, the drag trials and the dock
    // all use it.
    const Size window = window_size.value_or(default_window);
    const Layout layout = layout_tree(model.root, content_rect(model, window), model.focused_pane);
    JsonWriter out;
    out.begin_object();
    out.key("barHeight").value(tab_bar_height);
    out.key("addrHeight").value(address_strip_height);
    out.key("window").begin_array().value(window.w).value(window.h).end_array();
    out.key("focus").value(model.focused_pane);
    out.key("drag");
    write_drag(out, drag, model, window);

    const double dock = effective_dock_width(window.w, model.dock_open, model.dock_width);
    // An open dock whose effective width comes out at 0 is treated as not shown.
    const bool dock_shown = model.dock_open && dock > 0;
    out.key("dock").begin_object();
    out.key("open").value(model.dock_open);
    // While the dock shows, this is the width in use; otherwise it is the stored one, so a closed
    // dock still reports a width.
    out.key("width").value(dock_shown ? dock : model.dock_width);
    out.key("rect");
    // The dock sits at the right edge below the tab bar: in a window 1200 wide, a dock of 300
    // starts at x = 900. The height is held at 1 or more, even when the window is shorter than the
    // bar.
    if (dock_shown)
        write_rect(out, {window.w - dock, tab_bar_height, dock, std::max(window.h - tab_bar_height, 1.0)});
    else
        out.null();
    out.end_object();

    out.key("panes").begin_array();
    for (const PaneRect& p : layout.panes) {
        // "slot" is the raw index here, while a tab's "pane" field is slot + 1; "pane" here holds
        // p.pane instead.
        out.begin_object().key("slot").value(static_cast<std::uint64_t>(p.slot)).key("pane").value(p.pane);
        out.key("tab").value(p.tab).key("rect");
        write_rect(out, p.rect);
        out.key("focused").value(p.focused).end_object();
    }
    out.end_array();

    out.key("dividers").begin_array();
    for (const DividerRect& d : layout.dividers) {
        out.begin_object().key("slot").value(static_cast<std::uint64_t>(d.slot)).key("id").value(d.id);
        out.key("dir").value(split_dir_name(d.dir)).key("rect");
        write_rect(out, d.rect);
        out.key("area");
        write_rect(out, d.area);
        out.end_object();
    }
    out.end_array();

    out.key("tabs").begin_array();
    // The main tab goes first whatever its place in the order; the loop then skips it so that it
    // is not written twice.
    write_tab(out, model, labels::main, layout);
    for (const std::string& id : model.order)
        if (id != labels::main && listed(model, id)) write_tab(out, model, id, layout);
    out.end_array();
    out.end_object();
    return out.take();
}

Json build_snapshot(std::optional<Size> window, const DragState& drag, const TabsModel& model) {
    // This parse throws on malformed text, so an unbalanced object or a key without a value in the
    // writers above surfaces here as an exception.
    return Json::parse(snapshot_text(window, drag, model));
}

} // namespace qb
