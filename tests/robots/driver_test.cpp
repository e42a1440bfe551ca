// The driver's pieces that need no bike: the guarded turn radius, the
// traffic footprints and the cross-track aim of the path-following law.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "robots/driver.h"
#include "robots/path_follow.h"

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

TEST(RobotDriver, FootprintsOverlapAlongsideAheadAndCrossing)
{
    // A footprint 4 ft wide from z = +4 behind to z = -14 ahead, travelling -z.
    auto rect = [](float x, float z, bool across, vec3 out[4]) {
        const float ab[4][2] = {{-2, 14}, {-2, -4}, {2, -4}, {2, 14}};
        for (int k = 0; k < 4; k++)
            out[k] = across ? vec3{x - ab[k][1], 0, z + ab[k][0]} : vec3{x + ab[k][0], 0, z - ab[k][1]};
    };
    struct overlap_case {
        const char* what;
        float x, z;
        bool across;
        bool want;
    } cases[] = {
        {"straight ahead on the same heading", 0, -8, false, true},
        {"alongside, half overlapping", 3, 0, false, true},
        {"crossing at right angles ahead", 0, -10, true, true},
        {"alongside with a gap", 5, 0, false, false},
        {"far ahead", 0, -40, false, false},
    };
    vec3 mine[4];
    rect(0, 0, false, mine);
    for (const overlap_case& c : cases) {
        vec3 theirs[4];
        rect(c.x, c.z, c.across, theirs);
        EXPECT_EQ(footprints_overlap(mine, theirs), c.want) << c.what;
        EXPECT_EQ(footprints_overlap(theirs, mine), c.want) << c.what;
    }
}

TEST(RobotDriver, TrackAimTurnsBackTowardThePath)
{
    // The path runs along -z through x = 0; the bike moves at 20 ft/s.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const vec3 along = {0, 0, -1}, right_bend = {0.6f, 0, -0.8f};
    struct aim_case {
        const char* what;
        float x;            // ft right of the path
        vec3 ahead;         // the path's heading a little ahead
        float want_side;    // sign of the aim's x offset from the bike: + right, - left, 0 straight on
    } cases[] = {
        {"on the path, straight", 0, along, 0},
        {"right of the path: back left", 3, along, -1},
        {"left of the path: back right", -3, along, 1},
        {"on the path, bending right ahead", 0, right_bend, 1},
        {"far off: still ahead, not across", 500, along, -1},
    };
    for (const aim_case& c : cases) {
        float off = 0;
        vec3 aim = path_follow_track_aim({c.x, 0, 0}, 20, {0, 0, 0}, along, c.ahead, &off);
        EXPECT_FLOAT_EQ(off, c.x) << c.what;
        float side = aim.x - c.x;
        if (c.want_side == 0)
            EXPECT_NEAR(side, 0, 1e-4f) << c.what;
        else
            EXPECT_GT(side * c.want_side, 0.1f) << c.what;
        EXPECT_LT(aim.z, -1.0f) << c.what << ": the aim stays ahead of the bike";
    }
    // Degenerate input gives a finite aim.
    vec3 aim = path_follow_track_aim({0, 0, 0}, nan, {nan, 0, 0}, along, along, nullptr);
    EXPECT_TRUE(std::isfinite(aim.x) && std::isfinite(aim.z));
}

TEST(RobotDriver, OnPathTestTakesTheRecordedSpeedWhereTheFrameIs)
{
    // A step of 10 ft along -z, recorded accelerating from 30 to 36 ft/s
    // (or in the air, where speeds are stored negative).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const line_point a = {0, 0, 0, 30, 0}, c = {0, 0, -10, 36, 0};
    const line_point air_a = {0, 0, 0, -30, 0}, air_c = {0, 0, -10, -36, 0};
    struct on_path_case {
        const char* what;
        line_point a, c;
        vec3 p;
        float v;
        bool want;
    } cases[] = {
        {"at the step's end, as fast as recorded there", a, c, {0, 0, -10}, 36, true},
        {"halfway, 6 % over the recorded 33", a, c, {0, 0, -5}, 35, true},
        {"halfway, 8 % over the recorded 33", a, c, {0, 0, -5}, 35.7f, false},
        {"at the start, as fast as the end", a, c, {0, 0, 0}, 36, false},
        {"3.9 ft to the side", a, c, {3.9f, 0, -5}, 30, true},
        {"4.1 ft to the side", a, c, {4.1f, 0, -5}, 30, false},
        {"4.1 ft above", a, c, {0, 4.1f, -5}, 30, false},
        {"beyond the end: the end's speed", a, c, {0, 0, -14}, 38, true},
        {"in the air, by the speeds' size", air_a, air_c, {0, 0, -10}, 36, true},
        {"a step of no length", a, a, {1, 0, 0}, 30, true},
        {"a step of no length, 5 ft away", a, a, {5, 0, 0}, 30, false},
        {"not a number", a, c, {nan, 0, 0}, 30, false},
    };
    for (const on_path_case& k : cases)
        EXPECT_EQ(on_path_between(k.a, k.c, k.p, k.v), k.want) << k.what;
}
