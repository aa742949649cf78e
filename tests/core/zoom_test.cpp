/*
 * Checks next_zoom against a table of starting factor, direction and expected factor.
 */
#include "zoom.h"

#include <gtest/gtest.h>

namespace {

TEST(Zoom, StepsInAndOutStopAtTheEndsAndResetTo100) {
    struct Case {
        double from;
        int direction;
        double to;
    } const cases[] = {
        {1.0, +1, 1.1},  {1.0, -1, 0.9},  {1.1, -1, 1.0}, {2.5, +1, 3.0},
        {3.0, +1, 3.0},  {0.5, -1, 0.5},  {0.5, +1, 0.67},
        {1.3, +1, 1.5},  {1.3, -1, 1.25}, // a factor between steps (the engine's own zoom)
        {1.7, 0, 1.0},   {4.0, -1, 3.0},  {0.1, +1, 0.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(qb::next_zoom(c.from, c.direction), c.to) << c.from << " " << c.direction;
}

} // namespace
