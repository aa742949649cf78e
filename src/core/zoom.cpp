/*
 * Scans the ascending steps forwards or backwards for the first one past the current factor.
 */
#include "zoom.h"

#include <cmath>
#include <iterator>

namespace qb {

double next_zoom(double current, int direction) {
    if (direction == 0 || !std::isfinite(current)) return 1.0;
    // Without this margin a factor of 1.0999999 would step to 1.1, hardly a change.
    constexpr double near = 0.001;
    if (direction > 0) {
        for (double step : zoom_steps)
            if (step > current + near) return step;
        return std::end(zoom_steps)[-1];
    }
    for (auto it = std::rbegin(zoom_steps); it != std::rend(zoom_steps); ++it)
        if (*it < current - near) return *it;
    return zoom_steps[0];
}

} // namespace qb
