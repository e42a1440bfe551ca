// gate_launch_test.cpp -- a 450 launched from a real track's starting gate.
//
// Rides the generated pack's "rabbithill" from its first starting gate (the
// riding session's default spot: no coordinates here, so a regenerated
// course keeps the test) on whatever surface lies there, as a player
// starts: throttle wide open with the clutch lever pulled for a second,
// then the lever let go, the engagement rising at 4 per second as the
// input layer delivers it, automatic shifting on.  It measures 0-30 mph
// from the release, the longest burnout (the rear tyre's surface running
// faster than the road speed by more than 8 ft/s + 15 %) and the gear at
// 40 mph.
// Each row prints what it measured ("[gate launch] ...").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/ride.h"
#include "bike/shape.h"
#include "bike/wheel_contact.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "terrain/tiles.h"
#include "terrain/track.h"
#include "terrain/track_assets.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

constexpr float mph = 1.4666667f;              // ft/s
constexpr double rev_seconds = 1;              // s of revving against the pulled lever
constexpr float clutch_rise = 4.0f;            // engagement per second, as the input layer lets it rise
constexpr double give_up = 6;                  // s after the release
constexpr float burnout_slip = 8.0f;           // ft/s of rear slip past the road speed
constexpr float burnout_share = 0.15f;         // plus this share of the road speed
constexpr double longest_burnout = 0.5;        // s

struct GateLaunch : ::testing::Test {
    scratch_data_roots roots{VK_GAME_DIR};
    ride_session s{};
    bool open = false;

    void SetUp() override
    {
        set_env("KOBU_LOGFILE", (roots.dir / "log.txt").c_str());
        log_reset_for_tests();
        headless_configure({});
        platform_install(&headless_window_ops);
        roots.reset();
        track_asset_ops assets = {};   // statues load their shapes, as the programs wire it
        bike_shapes_track_asset_ops(&assets);
        track_assets_install(&assets);
    }
    void TearDown() override
    {
        if (open)
            ride_close(&s);
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
    }
};

// 0-30 mph in about 2 s, at most 2.5 s, from a start prepared as real
// ones are (grip near 1); a rider sitting still or sitting back over the
// rear wheel.  Neither spins the tyre up for long, and neither rides first
// gear past 40 mph on the slipping clutch.
TEST_F(GateLaunch, A450LeavesTheRabbitHillGateWithoutABurnout)
{
    struct launch_case {
        const char* rider;
        float lean;          // the lean input held: > 0 sits back
        double max_30;       // s
    };
    const launch_case cases[] = {
        {"sitting still", 0.0f, 2.5},
        {"sitting back", 1.0f, 2.5},
    };
    for (const launch_case& c : cases) {
        SCOPED_TRACE(c.rider);
        ride_options o;
        ride_options_defaults(&o);
        o.track = "rabbithill";
        o.bike = "crf450(2013)";
        o.auto_shift = true;
        o.constant.throttle = 1;
        o.constant.clutch = 0;
        o.constant.lean = c.lean;
        char err[256];
        ASSERT_TRUE(ride_open(&s, o, err, sizeof err)) << err;
        open = true;
        ASSERT_GT(track.gates.start_count, 0);
        while (s.tick * tick_period < rev_seconds)
            ride_tick(&s);
        const wheel_contact& rear = s.b->rear_contact;
        float grip = friction_at(contact_surface(track.ground, body_position(s.b->bodies[body_rear_wheel])), 0);
        int released = s.tick, spin = 0, longest = 0, gear_at_40 = 0;
        double t30 = -1;
        bool crashed = false;
        while ((s.tick - released) * tick_period < give_up && gear_at_40 == 0) {
            bike_controls& k = s.options.constant;
            k.clutch = std::min(1.0f, k.clutch + clutch_rise * float(tick_period));
            ride_tick(&s);
            float road = bike_speed(s.b);
            bool burning = rear.load > 0
                           && vec3_length(rear.slip_velocity) > burnout_slip + burnout_share * road;
            spin = burning ? spin + 1 : 0;
            longest = std::max(longest, spin);
            crashed = crashed || bike_crashed(s.b);
            if (road >= 30 * mph && t30 < 0)
                t30 = (s.tick - released) * tick_period;
            if (road >= 40 * mph)
                gear_at_40 = s.b->gear + 1;
        }
        ride_close(&s);
        open = false;
        std::printf("[gate launch] crf450(2013), rider %s, gate grip %.2f: 0-30 mph %.2f s, longest burnout %.2f s, "
                    "gear %d at 40 mph\n", c.rider, grip, t30, longest * tick_period, gear_at_40);
        EXPECT_GT(t30, 0) << "never reached 30 mph";
        EXPECT_LE(t30, c.max_30);
        EXPECT_LE(longest * tick_period, longest_burnout);
        EXPECT_GE(gear_at_40, 2) << "still in first gear on a slipping clutch";
        EXPECT_FALSE(crashed);
    }
}

}   // namespace
