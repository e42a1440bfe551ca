// The driver's pieces that need no bike: the guarded turn radius.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "robots/driver.h"

TEST(RobotDriver, TurnRadiusOfLeanStaysFiniteAndSigned)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct radius_case {
        float v, g, lean;
        float want;   // expected radius, or 0 = only finite
    } cases[] = {
        {30, 1, 0.5f, float(-900 / (32 * std::tan(0.5)))},   // leaning left turns left: negative
        {30, 1, -0.5f, float(900 / (32 * std::tan(0.5)))},
        {30, 1, 0, 0},       // upright: capped, not infinite
        {0, 1, 0, 0},        // standstill upright: not 0/0
        {30, 0, 0.3f, 0},    // no load counts as level
        {30, 1, nan, 0},
        {30, 1, 1.5707964f, 0},
    };
    for (const radius_case& c : cases) {
        float r = lean_turn_radius(c.v, c.g, c.lean);
        EXPECT_TRUE(std::isfinite(r)) << c.v << " " << c.lean;
        EXPECT_LE(std::fabs(r), 100000.0f);
        if (c.want != 0) {
            EXPECT_NEAR(r, c.want, 0.01f);
        }
    }
}
