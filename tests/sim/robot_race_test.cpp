// robot_race_test.cpp -- robots taught by the autopilot race on its lines.
//
// The autopilot rides laps of the stadium as the local rider with line
// learning on (its stalls in slow corners would spoil every lap, so the
// test forgives them: the autopilot is a teaching aid, not a clean rider);
// race setup saves what it learned and loads it back, and a field of
// robots then races on those lines.  Every input a robot sets must be
// finite and every robot must finish the lap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/physics_world.h"
#include "bike/rider_control.h"
#include "core/game.h"
#include "core/race_setup.h"
#include "core/startup_options.h"
#include "core/wiring.h"
#include "core/world_tick.h"
#include "data_roots.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "robots/driver.h"
#include "robots/robots.h"
#include "sim/race.h"
#include "terrain/track.h"
#include "test_support.h"

namespace {

struct RobotRace : ::testing::Test {
    scratch_data_roots roots{VK_GAME_DIR};

    void SetUp() override
    {
        set_env("KOBU_LOGFILE", (roots.dir / "log.txt").c_str());
        write_file(roots.home + "/.keep", "");
        log_reset_for_tests();
        headless_configure({});
        platform_install(&headless_window_ops);
        roots.reset();
        char why[256];
        ASSERT_TRUE(sim_race_prepare("stadium", true, why, sizeof why)) << why;
        robots_install(true, 0);
    }
    void TearDown() override
    {
        sim_race_finish();
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
    }

    static bool inputs_finite(const bike* b)
    {
        return std::isfinite(b->steer) && std::isfinite(b->throttle) && std::isfinite(b->front_brake) &&
               std::isfinite(b->rear_brake) && std::isfinite(b->clutch) && std::isfinite(b->sit_dab);
    }
};

TEST_F(RobotRace, RobotsRaceOnLinesTheAutopilotTaught)
{
    int lineup[max_slots] = {lineup_human};
    world sim = simulation_world(opts);
    race_set_tick(0);
    race_setup(lineup, false, false, 0, 3, 0);
    ASSERT_TRUE(race.current_track);
    clear_lines(robots_store());   // the autopilot's lines only, not the shipped ones
    autopilot_state pilot = {};
    bike* teacher = race.bikes[race.viewed_slot];
    ASSERT_TRUE(teacher);
    while (lap_count(teacher) < 2 && race.tick < 600 * 128) {
        apply_controls(teacher, autopilot_controls(&pilot, teacher));
        simulation_tick(sim);
        teacher->lap_spoiled = false;
        line_rider* r = robots_rider(teacher->slot);
        r->spoiled[0] = r->spoiled[1] = false;
    }
    ASSERT_GE(lap_count(teacher), 2);
    double teacher_lap = lap_time(teacher, -1);

    int field[max_slots] = {lineup_robot, lineup_robot, lineup_robot};
    race_set_tick(1);
    race_setup(field, false, false, 0, 1, 0);   // saves the lines, loads them back
    line_store* st = robots_store();
    ASSERT_TRUE(st);
    int lines = 0;
    for (const line_slot& l : st->slots)
        lines += slot_used(l);
    EXPECT_GT(lines, 10);
    int32_t first = race.tick;
    bool finite = true;
    while (!race.results_final && race.tick - first < 600 * 128) {
        simulation_tick(sim);
        for (int s = 0; s < 3; s++)
            if (race.bikes[s] && !inputs_finite(race.bikes[s]))
                finite = false;
    }
    EXPECT_TRUE(finite);
    std::printf("teacher lap %.1f s\n", teacher_lap);
    for (int s = 0; s < 3; s++) {
        const bike* b = race.bikes[s];
        std::printf("robot %d: laps %d passages %d crashes %d lap %.1f s\n", s, lap_count(b), b->next_gate,
                    b->crash_count, lap_time(b, 0));
        EXPECT_GE(lap_count(b), 1) << s;   // every robot finishes the race's lap on the taught lines
    }
}

}  // namespace
