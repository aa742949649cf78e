/*
 * Divides the window into tab bar, panes, dividers and dock, and plans where the child views go.
 * The dock takes its width first, the content area is what remains, and lay_out splits that area
 * down the pane tree, using the minimum sizes that min_size adds up from the leaves.
 * plan_positions walks this path once and turns the layout into placements for the views that
 * exist. tab_view_rect answers for a single tab through the same helpers, so both give a visible
 * page the same rectangle. No state is kept here between calls.
 */
#include "geometry.h"

#include "view_roles.h"
#include "wa_rules.h"

#include <algorithm>
#include <cmath>

namespace qb {

// The finite test has to come first: std::clamp would hand a NaN straight back, and it would
// spread into every rectangle beside the dock.
double clamp_dock_width(double width) {
    return std::isfinite(width) ? std::clamp(width, dock_min_width, dock_max_width) : dock_default_width;
}

double effective_dock_width(double window_w, bool dock_open, double dock_width) {
    if (!dock_open) return 0;
    // The dock never squeezes the content below one minimum pane, nor itself below 320.
    const double limit = std::max(window_w - divider_thickness - min_pane_width, dock_min_width);
    // A stored 560 in a window 800 wide gives min(560, 800 - 6 - 360) = 434. At 600 wide the limit
    // would be 234, so the dock's own minimum of 320 wins and the content gets less than one
    // minimum pane.
    return std::min(clamp_dock_width(dock_width), limit);
}

Size content_size(double window_w, double window_h, bool dock_open, double dock_width) {
    const double dock = effective_dock_width(window_w, dock_open, dock_width);
    // An open dock also costs its divider: 1280 wide with a dock of 380 leaves 894. The floor of 1
    // keeps both sides positive in a tiny window.
    return {std::max(window_w - (dock > 0 ? dock + divider_thickness : 0), 1.0),
            std::max(window_h - tab_bar_height, 1.0)};
}

// Smallest area in which each leaf below this node still gets its minimum. Sizes add up along the
// split direction, plus the divider, and the larger one counts across it: two leaves in a Row need
// 360 + 6 + 360 = 726 by 240.
Size min_size(const PaneNode& node) {
    if (node.is_leaf()) return {min_pane_width, min_pane_height};
    const Size a = min_size(node.first());
    const Size b = min_size(node.second());
    if (node.dir == SplitDir::Row) return {a.w + divider_thickness + b.w, std::max(a.h, b.h)};
    return {std::max(a.w, b.w), a.h + divider_thickness + b.h};
}

// Length of a split's first child, where total already excludes the divider. The caller gives the
// second child the rest.
double first_size(double total, double ratio, double min_first, double min_second) {
    if (total <= 2) return 1;
    // Too small for both minimums: the ratio is ignored and the space is shared in proportion to
    // them. A total of 600 with minimums 360 and 726 gives round(600 * 360 / 1086) = 199.
    if (total < min_first + min_second)
        return std::max(std::round(total * min_first / (min_first + min_second)), 1.0);
    const double r = std::isfinite(ratio) ? ratio : 0.5;
    // The test above ensures min_first <= total - min_second, which std::clamp requires of its
    // bounds. With total 1000, ratio 0.9 and minimums of 360, 900 is cut back to 640.
    return std::round(std::clamp(total * r, min_first, total - min_second));
}

std::optional<Size> usable_window_size(double logical_w, double logical_h) {
    // Written as negated comparisons so that NaN is refused too. The height limit is the tab bar's
    // 36 plus 2.
    if (!(logical_w >= 2) || !(logical_h >= 38)) return std::nullopt;
    return Size{logical_w, logical_h};
}

namespace {

// Appends the subtree's panes and dividers to out. Slots are simply positions in those lists, so
// the order of the visits decides which numbered strip or divider view serves which pane or split.
void lay_out(const PaneNode& node, Rect area, std::uint32_t focused, Layout& out) {
    if (node.is_leaf()) {
        out.panes.push_back({out.panes.size(), node.id, node.tab, area, node.id == focused});
        return;
    }
    const Size min_a = min_size(node.first());
    const Size min_b = min_size(node.second());
    Rect first, divider, second;
    if (node.dir == SplitDir::Row) {
        // At least 2 is shared out, so each child keeps a length of 1 or more even when the area
        // is narrower than the divider. An area 1280 wide at ratio 0.5 gives 637, a divider at x
        // 637 and a second pane at 643.
        const double avail = std::max(area.w - divider_thickness, 2.0);
        const double a = first_size(avail, node.ratio, min_a.w, min_b.w);
        const double b = std::max(avail - a, 1.0);
        first = {area.x, area.y, a, area.h};
        divider = {area.x + a, area.y, divider_thickness, area.h};
        second = {area.x + a + divider_thickness, area.y, b, area.h};
    } else {
        const double avail = std::max(area.h - divider_thickness, 2.0);
        const double a = first_size(avail, node.ratio, min_a.h, min_b.h);
        const double b = std::max(avail - a, 1.0);
        first = {area.x, area.y, area.w, a};
        divider = {area.x, area.y + a, area.w, divider_thickness};
        second = {area.x, area.y + a + divider_thickness, area.w, b};
    }
    // Pushed before the recursion, which puts an outer split ahead of the splits inside it.
    out.dividers.push_back({out.dividers.size(), node.id, node.dir, divider, area});
    lay_out(node.first(), first, focused, out);
    lay_out(node.second(), second, focused, out);
}

} // namespace

Layout layout_tree(const PaneNode& root, Rect content, std::uint32_t focused_pane) {
    Layout out;
    lay_out(root, content, focused_pane, out);
    return out;
}

Rect content_rect(const TabsModel& model, Size window) {
    const Size content = content_size(window.w, window.h, model.dock_open, model.dock_width);
    return {0, tab_bar_height, content.w, content.h};
}

namespace {

// Rectangle of a tab's page within an existing layout. A web tab's page starts below the address
// strip, and the strip's height comes off its own.
Rect tab_rect_in(const Layout& layout, const Rect& content, std::string_view tab, double window_w) {
    for (const PaneRect& pane : layout.panes) {
        if (pane.tab != tab) continue;
        Rect r = pane.rect;
        if (is_web_id(tab))
            r = {r.x, r.y + address_strip_height, r.w, std::max(r.h - address_strip_height, 1.0)};
        return r;
    }
    // Not shown: off-screen, but already at the content size so showing it needs no resize.
    return {-(std::max(window_w, 1.0) + 200), tab_bar_height, content.w, content.h};
}

} // namespace

Rect tab_view_rect(const TabsModel& model, std::string_view tab, double window_w, double window_h) {
    const Rect content = content_rect(model, {window_w, window_h});
    return tab_rect_in(layout_tree(model.root, content, model.focused_pane), content, tab, window_w);
}

// Moves left by the wider of window and view plus 200, so the right edge ends at -200 or further
// out. A view 1400 wide in a window of 1280 goes to x -1600.
Rect hidden_rect(double window_w, std::optional<Size> view_size) {
    const Size size = view_size.value_or(Size{window_w, 100});
    const double w = std::max(size.w, 1.0);
    const double h = std::max(size.h, 1.0);
    return {-(std::max(window_w, w) + 200), tab_bar_height, w, h};
}

// Computes the complete plan without moving a view. The input's model must not be null and
// view_exists must hold a function, since both are used unconditionally.
PositionPlan plan_positions(const PositionInput& in) {
    const TabsModel& model = *in.model;
    const double W = in.window.w;
    const double H = in.window.h;
    PositionPlan plan;
    // Drops labels whose view does not exist, so the blocks below can name their views without
    // checking.
    auto place = [&](std::string label, std::optional<Rect> rect) {
        if (in.view_exists(label)) plan.views.push_back({std::move(label), rect});
    };

    place(std::string(labels::tabbar), Rect{0, 0, W, tab_bar_height});

    const Rect content = content_rect(model, in.window);
    const Layout layout = layout_tree(model.root, content, model.focused_pane);
    // While a tab has a certificate prompt, its page gets no rectangle and its strip takes the
    // pane instead.
    auto certificate = [&](std::string_view tab) {
        const TabPrompts* prompts = model.prompts_of(tab);
        return prompts && prompts->certificate.has_value();
    };
    // A tab that is in no pane still gets a rectangle here, the off-screen one at content size.
    // None is kept for main's certificate case, where the page must leave the pane but keep its
    // size.
    for (std::string_view label : {labels::main, labels::prospector, labels::collector})
        place(std::string(label), label == labels::main && certificate(label)
                                      ? std::nullopt
                                      : std::optional(tab_rect_in(layout, content, label, W)));
    // A tab whose page process ended, or whose certificate was not trusted, shows its notice
    // in the strip, which then fills the pane.
    for (const TabInfo& info : model.infos)
        if (is_web_id(info.id))
            place(info.id, info.trouble == PageTrouble::Crashed || certificate(info.id)
                               ? std::nullopt
                               : std::optional(tab_rect_in(layout, content, info.id, W)));

    auto numbered = [](std::string_view prefix, std::size_t n) { return std::string(prefix) + std::to_string(n); };
    // All four strips are visited, even with fewer panes, so that a strip whose pane has gone gets
    // an entry with none and is moved away.
    for (std::size_t slot = 0; slot < 4; ++slot) {
        std::optional<Rect> rect;
        if (slot < layout.panes.size()) {
            const PaneRect& pane = layout.panes[slot];
            const TabPrompts* prompts = model.prompts_of(pane.tab);
            const bool line = prompts && prompts->has_line();
            const TabDialog* dialog = model.dialog_of(pane.tab);
            if (const TabInfo* info = model.info(pane.tab)) {
                rect = pane.rect;
                // With an address the strip is one line (two with a request or a pop-up
                // notice, the second over the page's top; a page dialog's card hangs below the
                // line the same way); a new tab's start page, the notice of a page whose
                // process ended or the certificate page fills the pane.
                if (info->url && info->trouble != PageTrouble::Crashed && !certificate(pane.tab))
                    rect->h = std::min(rect->h, address_strip_height + (dialog   ? dialog_band_height(*dialog)
                                                                        : line ? prompt_line_height
                                                                               : 0));
            } else if (pane.tab == labels::main && (dialog || line || certificate(pane.tab))) {
                // "后台" has no strip of its own: it gets one only for a dialog's card or a
                // request (over the top of its page) or the certificate page (the whole pane).
                rect = pane.rect;
                // A dialog is tested before the certificate: with both present the strip is only
                // as high as the card. The certificate alone leaves the full pane height.
                if (dialog)
                    rect->h = std::min(rect->h, dialog_band_height(*dialog));
                else if (!certificate(pane.tab))
                    rect->h = std::min(rect->h, prompt_line_height);
            } else if (dialog) {
                // The other tabs have no strip; it covers the top of their page for the card.
                rect = pane.rect;
                // The min keeps a tall card from reaching past the pane into its neighbours.
                rect->h = std::min(rect->h, dialog_band_height(*dialog));
            }
            // Not during a drag: the overlay stays above everything then.
            if (rect && (line || dialog) && !in.drag_active) plan.raised.push_back(numbered(labels::pane_prefix, slot));
        }
        place(numbered(labels::pane_prefix, slot), rect);
    }
    // Four panes in a binary tree make three splits, hence three divider views.
    for (std::size_t slot = 0; slot < 3; ++slot) {
        std::optional<Rect> rect;
        if (slot < layout.dividers.size()) rect = layout.dividers[slot].rect;
        place(numbered(labels::divider_prefix, slot), rect);
    }

    // Same width that content_size subtracted, so the parts meet: at 1280 with a dock of 380 the
    // content ends at 894, the divider fills 894 to 900 and the assistant starts at 900.
    const double dock = effective_dock_width(W, model.dock_open, model.dock_width);
    const double body_h = std::max(H - tab_bar_height, 1.0);
    if (dock > 0) {
        place(std::string(labels::assistant), Rect{W - dock, tab_bar_height, dock, body_h});
        place(std::string(labels::dock_divider), Rect{W - dock - divider_thickness, tab_bar_height, divider_thickness, body_h});
    } else {
        place(std::string(labels::assistant), std::nullopt);
        place(std::string(labels::dock_divider), std::nullopt);
    }

    // During a drag the overlay spans panes and dock alike, everything below the tab bar.
    place(std::string(labels::overlay), in.drag_active ? std::optional<Rect>(Rect{0, tab_bar_height, W, body_h}) : std::nullopt);

    // Must run before the whatsapp placement, which needs main_rect. Both main fields stay empty
    // when no pane shows main.
    for (const PaneRect& pane : layout.panes)
        if (pane.tab == labels::main) {
            plan.main_origin = {pane.rect.x, pane.rect.y};
            plan.main_rect = pane.rect;
            break;
        }
    std::optional<Rect> whatsapp;
    if (plan.main_rect && in.whatsapp_open) whatsapp = wa_pane_rect(*plan.main_rect, in.whatsapp_bounds);
    place(std::string(labels::whatsapp), whatsapp);
    return plan;
}

Rect initial_fixed_rect(std::string_view label, std::optional<Size> window) {
    const Size size = window.value_or(default_window);
    const double content_h = std::max(size.h - tab_bar_height, 1.0);
    const ViewRoleRow* role = view_role_of(label);
    Size shape{size.w, content_h};
    // A label without a role row is treated as Cover and starts at the full content size. With no
    // window size known that is 1280 by 784, placed at x -1480.
    switch (role ? role->shape : StartShape::Cover) {
    case StartShape::TabBar:
        return {0, 0, size.w, tab_bar_height};
    case StartShape::Strip:
        shape = {size.w, address_strip_height};
        break;
    case StartShape::Divider:
        shape = {divider_thickness, content_h};
        break;
    case StartShape::Content:
    case StartShape::Cover:
    case StartShape::Panel:
        break;
    }
    return {-(200 + size.w), tab_bar_height, shape.w, shape.h};
}

} // namespace qb
