#pragma once

// Rectangles of every part of the main window, in logical pixels with the origin at the
// top-left corner of the client area, and the positioning plan that the shell applies to
// the child web views.

#include "tabs_model.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qb {

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    double w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

inline constexpr double tab_bar_height = 36;
inline constexpr double address_strip_height = 34;
// The line under the address bar with a page's request or a held-back pop-up; it lies over
// the top of the page (in the main tab, which has no address bar, alone).
inline constexpr double prompt_line_height = 40;
inline constexpr double divider_thickness = 6;
inline constexpr double min_pane_width = 360;
inline constexpr double min_pane_height = 240;
inline constexpr double dock_min_width = 320;
inline constexpr double dock_max_width = 560;
inline constexpr double dock_default_width = 380;
inline constexpr Size default_window{1280, 820};
inline constexpr Size min_window{960, 640};

// Stored dock width made usable: non-finite becomes 380, others are clamped to [320, 560].
double clamp_dock_width(double width);
double effective_dock_width(double window_w, bool dock_open, double dock_width);
Size content_size(double window_w, double window_h, bool dock_open, double dock_width);
Size min_size(const PaneNode& node);
double first_size(double total, double ratio, double min_first, double min_second);

// A logical window size is usable only from 2 × 38 up; below that there is nothing to lay out.
std::optional<Size> usable_window_size(double logical_w, double logical_h);

struct PaneRect {
    std::size_t slot = 0;
    std::uint32_t pane = 0;
    std::string tab;
    Rect rect;
    bool focused = false;
};

struct DividerRect {
    std::size_t slot = 0;
    std::uint32_t id = 0;
    SplitDir dir = SplitDir::Row;
    Rect rect; // the divider itself
    Rect area; // the whole split
};

struct Layout {
    std::vector<PaneRect> panes;       // tree order
    std::vector<DividerRect> dividers; // pre-order, outermost split first
};

Layout layout_tree(const PaneNode& root, Rect content, std::uint32_t focused_pane);
Rect content_rect(const TabsModel& model, Size window);
Rect tab_view_rect(const TabsModel& model, std::string_view tab, double window_w, double window_h);

// Where a view that must not be seen goes: off to the left, keeping its own size.
// `view_size` is none when the view's size cannot be read.
Rect hidden_rect(double window_w, std::optional<Size> view_size);

// One entry per existing view: its rectangle, or none to move it off-screen with hidden_rect.
struct ViewPlacement {
    std::string label;
    std::optional<Rect> rect;
    bool operator==(const ViewPlacement&) const = default;
};

struct PositionInput {
    Size window;
    const TabsModel* model = nullptr;
    bool drag_active = false;
    bool whatsapp_open = false;
    Rect whatsapp_bounds; // relative to the main tab's page
    std::function<bool(std::string_view)> view_exists;
};

struct PositionPlan {
    std::vector<ViewPlacement> views;
    std::optional<std::pair<double, double>> main_origin; // (x, y) of the pane showing "main"
    std::optional<Rect> main_rect;                        // the whole of that pane
    // Strips laid over their tab's page (a request waiting, a pop-up held back): raised
    // above it after the pass.
    std::vector<std::string> raised;
};

PositionPlan plan_positions(const PositionInput& input);

// The fixed pages start off-screen (only the tab bar is in place) until the first pass, in the
// shape they have when shown: an address strip, a divider, the overlay over the content. The
// pass keeps a hidden view at its size, and a hidden page at the content size costs as much to
// draw and hold as a shown one (about 12 MiB and 30 ms of start-up each).
Rect initial_fixed_rect(std::string_view label, std::optional<Size> window);

} // namespace qb
