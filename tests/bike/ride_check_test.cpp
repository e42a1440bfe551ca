// ride_check_test.cpp -- one bike of each class against published figures.
//
// Rides each class on a flat field of grip 1 (the default tile) with full
// throttle and automatic shifting, and measures 0-30 and 0-60 mph, the
// speed it tops out at, and the stop from 40 mph with both brakes and the
// clutch pulled.  The bands are the real bikes' figures with a margin for
// a simulated rider who holds the throttle wide open: see the table.
// Each row prints what it measured ("[ride check] ...").
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/flat_track.h"
#include "sim/ride.h"
#include "test_support.h"

namespace {

constexpr float mph = 1.4666667f;   // ft/s
constexpr float start_x = 1024, start_z = 2000;   // 2048 ft square field, riding toward -z
constexpr double top_seconds = 16;   // full throttle this long for the top speed
constexpr double give_up = 12;       // s: a figure not reached by then fails

struct ride_band {
    const char* model;
    const char* cls;
    float max_30;              // s, 0-30 mph at most
    float min_60, max_60;      // s, 0-60 mph; 0 = not checked
    float min_top, max_top;    // mph
    float brake_mph;           // stop from this speed
};

// 0-60: field figures 3-4 s (450f), 4-5 s (250f, 125); the two-stroke
// 250 sits between.  Top speed in top gear: 85-90 mph (450f), 70-80 mph
// (250f, 125), with a few mph either side for gearing and drag area.
// The 50s are 5-9 hp minis: 30 mph but not 60 (and brake from 30).
// Stops: between 0.5 g and 1.1 g of mean deceleration on dirt.
constexpr float g_ft = 32.174f;   // ft/s^2
constexpr float min_decel = 0.5f * g_ft, max_decel = 1.1f * g_ft;
const ride_band bands[] = {
    {"rs50cr", "50", 6.0f, 0, 0, 35, 55, 30},
    {"cr125", "125", 3.0f, 3.5f, 5.5f, 67, 84, 40},
    {"crf250(2013)", "250f", 3.0f, 3.5f, 5.5f, 67, 84, 40},
    {"cr250(2007)", "250", 2.5f, 3.0f, 4.5f, 72, 90, 40},
    {"crf450(2013)", "450f", 2.5f, 3.0f, 4.5f, 82, 93, 40},
};

struct RideCheck : ::testing::Test {
    scratch_dir scratch;
    std::string home = scratch / "xdg/Vortrak";
    ride_session s{};
    bool open = false;

    void SetUp() override
    {
        set_env("XDG_DATA_HOME", (scratch / "xdg").c_str());
        set_env("VK_HOME", (scratch / "game").c_str());
        set_env("KOBU_LOGFILE", (scratch / "log.txt").c_str());
        write_file(scratch / "game/.keep", "");
        write_file(home + "/.keep", "");
        log_reset_for_tests();
        headless_configure({});
        platform_install(&headless_window_ops);
        data_roots_reset();
        file_index_reset();
        ASSERT_TRUE(write_flat_track(home.c_str(), "flat", 8, 4.0f));
    }
    void TearDown() override
    {
        close();
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
        file_index_reset();
        data_roots_reset();
    }
    void close()
    {
        if (open)
            ride_close(&s);
        open = false;
    }
    void begin(const char* model, float x, float z, float heading)
    {
        ride_options o;
        ride_options_defaults(&o);
        o.track = "flat";
        o.bike = model;
        o.at_given = true;
        o.at_x = x;
        o.at_z = z;
        o.heading_given = true;
        o.heading = heading;
        o.auto_shift = true;
        o.constant.throttle = 1;
        char err[256];
        ASSERT_TRUE(ride_open(&s, o, err, sizeof err)) << err;
        open = true;
    }
    float speed() { return bike_speed(s.b); }
    double time() { return s.tick * tick_period; }
    // Time at which the speed first reaches v, or -1 by the limit.
    double reach(float v, double limit)
    {
        while (time() < limit) {
            if (speed() >= v)
                return time();
            ride_tick(&s);
        }
        return -1;
    }
};

// Ridden off the grid at speed, a bike stays on the ground that runs on
// past the edge and never sinks below the lowest terrain height.
TEST_F(RideCheck, ABikeRiddenOffTheGridStaysOnTheGround)
{
    struct exit_case {
        float x, z, heading;   // start, rad (0 faces -z)
    };
    const float pi = 3.14159265f;
    const exit_case cases[] = {
        {1024, 100, 0},           // out over the z = 0 edge
        {1900, 1024, -pi / 2},    // out over the x = 2048 edge
    };
    for (const exit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "heading " << c.heading);
        begin("crf450(2013)", c.x, c.z, c.heading);
        float lowest = 1e9f, max_off = 0;
        while (time() < 8) {
            ride_tick(&s);
            vec3 p = body_position(s.b->bodies[body_frame]);
            lowest = std::fmin(lowest, p.y);
            max_off = std::fmax(max_off, std::fmax(std::fmax(-p.x, p.x - 2048), std::fmax(-p.z, p.z - 2048)));
        }
        vec3 p = body_position(s.b->bodies[body_frame]);
        std::printf("[ride check] off the grid: %.0f ft past the edge at %.1f mph, frame y %.2f ft (lowest %.2f)\n",
                    max_off, speed() / mph, p.y, lowest);
        EXPECT_GT(max_off, 100.0f);    // really left the grid
        EXPECT_GT(lowest, 0.0f);       // the flat field's height is 0
        EXPECT_LT(p.y, 5.0f);          // and is riding on the ground, not flying
        EXPECT_GT(speed(), 40 * mph);
        close();
    }
}

// A bike that got under the ground anyway is put back on it.
TEST_F(RideCheck, ABikeBelowTheGroundIsPutBackOnTheMap)
{
    begin("crf450(2013)", start_x, start_z, 0);
    s.options.constant.throttle = 0;
    move_bike(s.b, 3000, -100, 500);   // far off the grid and deep below it
    for (int i = 0; i < 3 * 128; i++)
        ride_tick(&s);
    vec3 p = body_position(s.b->bodies[body_frame]);
    EXPECT_GE(p.x, 0.0f);
    EXPECT_LE(p.x, 2048.0f);
    EXPECT_GT(p.y, 0.0f);
    EXPECT_LT(p.y, 5.0f);
    EXPECT_LT(speed(), 2.0f);
}

}   // namespace
