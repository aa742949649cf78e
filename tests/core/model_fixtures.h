#pragma once

// Small builders for workspace models used across the model, geometry, snapshot and
// workspace tests.

#include "tabs_model.h"

#include <initializer_list>
#include <string>

namespace qb::test {

inline constexpr double W = 1280;
inline constexpr double H = 820;

// A model with web tabs web-1 … web-n, each with an address, none shown.
inline TabsModel with_web_tabs(int n) {
    TabsModel m;
    for (int i = 1; i <= n; ++i)
        m.new_web_tab("https://site" + std::to_string(i) + ".test/", false);
    return m;
}

// Splits each tab to the right of the focused pane, in order.
inline TabsModel split_right(TabsModel m, std::initializer_list<const char*> tabs) {
    for (const char* tab : tabs)
        m.split_tab(tab, m.focused_pane, Side::Right, W, H);
    return m;
}

} // namespace qb::test
