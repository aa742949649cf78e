#pragma once

// Page zoom: the steps the keys and Ctrl+wheel go through (as the engine's own), 50–300 %.

namespace qb {

inline constexpr double zoom_steps[] = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The step after `current` in `direction` (+1 in, -1 out), the same at either end; 0 is 100 %.
// A factor between steps goes to the nearest step that way.
double next_zoom(double current, int direction);

} // namespace qb
