#pragma once

// What the user is dragging right now: a tab, a divider between panes, or the dock edge.
// The host keeps one of these behind its own lock, apart from the tab model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

struct DragState {
    enum class Kind { None, Tab, Resize, Dock };
    Kind kind = Kind::None;
    std::string tab;         // Kind::Tab
    std::uint32_t split = 0; // Kind::Resize
    // Kind::Resize and Kind::Dock: the size a cancel goes back to (the split's ratio or the dock
    // width when the drag started, or the size last saved during it).
    double origin = 0;

    static DragState of_tab(std::string id) { return {Kind::Tab, std::move(id), 0, 0}; }
    static DragState of_resize(std::uint32_t split, double ratio = 0.5) {
        return {Kind::Resize, {}, split, ratio};
    }
    static DragState of_dock(double width = 0) { return {Kind::Dock, {}, 0, width}; }
    bool active() const { return kind != Kind::None; }
    bool operator==(const DragState&) const = default;
};

// A divider's split id as the pages send it: an optional "+", then decimal digits only,
// within the u32 range.
std::optional<std::uint32_t> parse_split_id(std::string_view text);

} // namespace qb
