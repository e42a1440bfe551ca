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
#include "bike/wheel_contact.h"
#include "terrain/tiles.h"
#include "terrain/track.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "flat_track.h"
#include "bike/ride.h"
#include "test_support.h"

namespace {

constexpr float mph = 1.4666667f;   // ft/s
constexpr float start_x = 1024, start_z = 2000;   // 2048 ft square field, riding toward -z
constexpr double top_seconds = 16;   // full throttle this long for the top speed
constexpr double give_up = 12;       // s: a figure not reached by then fails
constexpr double launch_rev_seconds = 1;   // s of revving against the pulled clutch before the drop

struct ride_band {
    const char* model;
    const char* cls;
    float max_30;              // s, 0-30 mph at most
    float min_60, max_60;      // s, 0-60 mph; 0 = not checked
    float min_top, max_top;    // mph
    float brake_mph;           // stop from this speed
};

// 0-30 from the gate: about 2 s for a 450 (at most 2.5 s), a little more
// for the smaller bikes.  0-60: field figures 3-4 s (450f), 4-5 s (250f,
// 125), the two-stroke 250 between.  The tyre contact's friction pyramid
// lets a driven rear tyre carry only about 0.89 mu times its load, so on
// grip 1 the bikes pull about 0.65 g and 0-60 mph comes out 0.6-1.1 s over
// the field figures; the upper bounds carry launch_margin for that (once
// 2.5 s, before the launch clutch and the torque calibration): a
// regression past that fails.  Top speed in top gear: 85-90 mph
// (450f), 70-80 mph (250f, 125), a few mph either side for gearing.  The
// 50s are 5-9 hp minis: 30 mph but not 60 (and brake from 30); they must
// pull into third gear and past 30 mph.
// Stops: between 0.5 g and 1.1 g of mean deceleration on dirt.
constexpr float launch_margin = 1.2f;   // s added to the field 0-60 upper bounds
constexpr float g_ft = 32.174f;   // ft/s^2
constexpr float min_decel = 0.5f * g_ft, max_decel = 1.1f * g_ft;
const ride_band bands[] = {
    {"rs50cr", "50", 7.5f, 0, 0, 32, 50, 30},
    {"cr125", "125", 2.5f, 4.0f, 5.0f + launch_margin, 67, 82, 40},
    {"crf250(2013)", "250f", 2.5f, 4.0f, 5.0f + launch_margin, 67, 82, 40},
    {"cr250(2007)", "250", 2.5f, 3.5f, 4.5f + launch_margin, 70, 88, 40},
    {"crf450(2013)", "450f", 2.5f, 3.0f, 4.0f + launch_margin, 82, 92, 40},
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
    // A start as from the gate: throttle open with the clutch lever pulled
    // for a second, then the clutch let out.  Returns the time of the drop.
    double launch()
    {
        s.options.constant.clutch = 0;
        while (time() < launch_rev_seconds)
            ride_tick(&s);
        s.options.constant.clutch = 1;
        return time();
    }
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

TEST_F(RideCheck, EachClassAcceleratesTopsOutAndStopsLikeARealBike)
{
    for (const ride_band& r : bands) {
        SCOPED_TRACE(r.model);
        begin(r.model, start_x, start_z, 0);
        double drop = launch();
        double t30 = reach(30 * mph, give_up) - drop;
        double t60 = r.max_60 > 0 ? reach(60 * mph, give_up) - drop : 0;
        while (time() < top_seconds)
            ride_tick(&s);
        float top = speed() / mph;
        int top_gear = s.b->gear + 1;
        bool crashed = bike_crashed(s.b);
        close();

        // Braking: full throttle up to the speed, then both brakes.
        float v0 = r.brake_mph * mph;
        begin(r.model, start_x, start_z, 0);
        ASSERT_GE(reach(v0, give_up), 0) << "never reached " << r.brake_mph << " mph";
        s.options.constant = {};
        s.options.constant.front_brake = 1;
        s.options.constant.rear_brake = 1;
        vec3 p0 = body_position(s.b->bodies[body_frame]);
        double t0 = time();
        while (speed() > 0.5f && time() < t0 + 8)
            ride_tick(&s);
        vec3 p1 = body_position(s.b->bodies[body_frame]);
        float stop = std::hypot(p1.x - p0.x, p1.z - p0.z);
        double stop_time = time() - t0;
        crashed = crashed || bike_crashed(s.b);
        close();

        std::printf("[ride check] %-13s %-4s 0-30 %.2f s, 0-60 %.2f s, top %.1f mph in gear %d, "
                    "%.0f-0 mph in %.0f ft and %.2f s\n", r.model, r.cls, t30, t60, top, top_gear, r.brake_mph, stop,
                    stop_time);
        EXPECT_GT(t30, 0);
        EXPECT_LE(t30, r.max_30);
        if (r.max_60 > 0) {
            EXPECT_GE(t60, r.min_60);
            EXPECT_LE(t60, r.max_60);
        }
        EXPECT_GE(top, r.min_top);
        EXPECT_LE(top, r.max_top);
        EXPECT_GE(top_gear, 3);   // pulled through its gears
        EXPECT_GE(stop, v0 * v0 / (2 * max_decel));
        EXPECT_LE(stop, v0 * v0 / (2 * min_decel));
        EXPECT_FALSE(crashed);
    }
}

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
