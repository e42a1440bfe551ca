// demo_playback_test.cpp -- demos played inside the tick: a version-4 demo
// with the defaults its header leaves out, bikes that stay put when their
// records run out, "Race Against" with the player on the third gate, and
// skipping back over a gate passage taking that passage and its lap out of
// the standings, and an accurate skip landing where a seek lands.
#include "race_fixture.h"

#include <cmath>

#include "base/tick_period.h"
#include "bike/rider_control.h"
#include "core/demo_skip.h"
#include "demo/demo.h"
#include "demo/snapshot.h"
#include "race/standings.h"
#include "sim/race.h"
#include "terrain/height_field.h"

namespace {

struct DemoPlayback : RaceFixture {
    void SetUp() override
    {
        RaceFixture::SetUp();
        demo_ops_install(&demo_service_table());
    }
    void TearDown() override
    {
        stop_recording();
        close_playback();
        demo_choose_playback(nullptr);
        demo_record_to(nullptr);
        RaceFixture::TearDown();
    }
};

uint32_t q24(double x, double lo, double hi) { return uint32_t(std::floor((x - lo) / (hi - lo) * 16777215)); }

// A version-4 record standing upright at (x, y, z) in gear index 1.
std::string v4_record(const height_field& hf, double x, double y, double z)
{
    uint8_t r[snapshot_v4_size] = {};
    uint32_t p[3] = {q24(x, 0, hf.world_size), q24(y, hf.min_height, hf.min_height + hf.world_size),
                     q24(z, 0, hf.world_size)};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            r[3 * i + k] = uint8_t(p[i] >> (8 * k));
    const uint16_t quat[4] = {65535, 32768, 32768, 32768};   // w = 1
    for (int i = 0; i < 4; i++) {
        r[snap_frame_quat + 2 * i] = uint8_t(quat[i]);
        r[snap_frame_quat + 2 * i + 1] = uint8_t(quat[i] >> 8);
    }
    r[snap_steering] = 128;
    r[snap_swingarm] = 255;
    r[snap_fork] = 254;
    r[snap4_rider_fraction] = 128;
    r[snap4_front_wheel] = r[snap4_rear_wheel] = 128;
    r[snap4_state] = 0x01;
    return std::string(reinterpret_cast<char*>(r), sizeof r);
}

TEST_F(DemoPlayback, AVersionFourDemoPlaysWithTheDefaultsItsHeaderLeavesOut)
{
    setup({lineup_robot});   // loads the track the demo is written for
    const height_field& hf = track.ground;
    std::string text = "VK04 2 0 5\nrabbithill\nrm125||||\n20\nkx125||||\n21\n";
    const int frames = 6;
    for (int f = 0; f < frames; f++)
        for (int b = 0; b < 2; b++)
            text += v4_record(hf, 600 + 10 * b + f, 30, 700 - f);
    write_file(home + "/demos/old.vkdemo", text);

    race_setup_playback("demos/old.vkdemo", playback_only, nullptr, true, 0);
    EXPECT_EQ(race.race_duration, 0);
    EXPECT_EQ(race.laps_setting, 5);
    EXPECT_EQ(race.race_start_tick, 1792);
    EXPECT_FALSE(recording_now());   // playback only records nothing
    ASSERT_NE(race.bikes[0], nullptr);
    ASSERT_NE(race.bikes[1], nullptr);
    EXPECT_EQ(race.bikes[2], nullptr);
    EXPECT_STREQ(race.bikes[0]->model.name, "rm125");
    EXPECT_EQ(race.driver_kind[1], driver_replayed);
    EXPECT_STREQ(race.bikes[1]->assets.number, "21");
    for (int t = 1; t < frames; t++) {
        tick();
        for (int b = 0; b < 2; b++) {
            EXPECT_EQ(race.playback_present[b], 1.0f);
            vec3 p = frame_of(race.bikes[b]);
            EXPECT_NEAR(p.x, 600 + 10 * b + t, 0.01) << "tick " << t;
            EXPECT_NEAR(p.z, 700 - t, 0.01);
        }
    }
    EXPECT_NEAR(body_velocity(race.bikes[0]->bodies[body_frame]).x, 128, 1);   // 1 ft per tick
    vec3 last = frame_of(race.bikes[0]);
    tick();   // the records have run out: the bikes stay where they were
    EXPECT_EQ(race.playback_present[0], 0.0f);
    EXPECT_EQ(frame_of(race.bikes[0]).x, last.x);
}

TEST_F(DemoPlayback, RaceAgainstPutsThePlayerOnTheFirstHumanGate)
{
    setup({lineup_robot});
    std::string text = "VK05 2 0 3 1700\nrabbithill\nrm125||||\n20\nkx125||||\n21\n";
    write_file(home + "/demos/default.vkdemo", text + std::string(3 * 2 * 39, '\x80'));
    int gates[race_menu_gates] = {lineup_empty, lineup_empty, lineup_human, lineup_robot};
    race_setup_playback("demos/default.vkdemo", playback_race_against, gates, true, 0);
    EXPECT_EQ(race.driver_kind[2], driver_local);
    EXPECT_EQ(race.viewed_slot, 2);
    EXPECT_EQ(race.driver_kind[0], driver_replayed);
    EXPECT_STREQ(race.bikes[0]->model.name, "rm125");
    EXPECT_STREQ(race.bikes[1]->assets.number, "21");
    EXPECT_EQ(race.bikes[3], nullptr);   // the robot of the menu's lineup is not in a playback
    // Playing from the file recording would write: not recorded.
    EXPECT_FALSE(recording_now());
    bool told = false;
    for (const std::string& c : service_calls)
        told = told || c == "message Can't record and play from same file - recording disabled";
    EXPECT_TRUE(told);
    EXPECT_EQ(race.race_start_tick, 1700);
}

TEST_F(DemoPlayback, SkippingBackOverAGatePassageTakesItAndItsLapOut)
{
    // Record the player's first lap with the autopilot.
    demo_record_to((scratch / "lap.vkdemo").c_str());
    int lineup[max_slots] = {lineup_human};
    race_setup(lineup, false, true, 0, 3, 0);
    ASSERT_TRUE(recording_now());
    autopilot_state pilot = {};
    int32_t after_lap = -1;
    while (race.tick < 400 * 128 && (after_lap < 0 || race.tick < after_lap + 3 * 128)) {
        apply_controls(race.bikes[0], autopilot_controls(&pilot, race.bikes[0]));
        tick();
        if (after_lap < 0 && lap_count(race.bikes[0]) == 1)
            after_lap = race.tick;
    }
    ASSERT_GT(after_lap, 0) << "the autopilot did not finish a lap";
    stop_recording();
    demo_record_to(nullptr);

    // Play it to just after the lap.
    demo_choose_playback((scratch / "lap.vkdemo").c_str());
    int empty[max_slots] = {};
    race_setup(empty, true, false, 0, 3, 0);
    ASSERT_TRUE(playback_open_now());
    bike* b = race.bikes[0];
    ASSERT_NE(b, nullptr);
    while (race.tick < after_lap + 128)
        tick();
    ASSERT_EQ(lap_count(b), 1);
    int passages = b->next_gate;
    int lap_tick = passage_tick(b, passages - 1);
    ASSERT_GT(lap_tick, 0);
    EXPECT_EQ(race.standings[0].passages, passages);

    // Back a second at a time until the lap's passage lies ahead.
    // Landing on the passage's own tick keeps it; one more second takes it.
    while (race.tick >= lap_tick) {
        ASSERT_TRUE(skip_demo(sim, -1, false));
        if (race.tick == lap_tick) {
            EXPECT_EQ(lap_count(b), 1);
        }
    }
    EXPECT_EQ(lap_count(b), 0);
    EXPECT_LT(b->next_gate, passages);
    EXPECT_LE(passage_tick(b, b->next_gate - 1), race.tick);
    EXPECT_EQ(race.standings[0].passages, b->next_gate);
    EXPECT_FALSE(race.results_final);
    // Playing on crosses the line again, at the tick it was first crossed.
    while (race.tick <= lap_tick + 1)
        tick();
    EXPECT_EQ(lap_count(b), 1);
    EXPECT_EQ(passage_tick(b, passages - 1), lap_tick);

    // Forward by a second lands on that tick, frames applied; an accurate
    // skip runs the ticks instead and lands on the same frame.
    int32_t before = race.tick;
    ASSERT_TRUE(skip_demo(sim, 1, false));
    EXPECT_EQ(race.tick, before + 128);
    EXPECT_EQ(race.playback_present[0], 1.0f);
    vec3 seeked = frame_of(b);
    ASSERT_TRUE(skip_demo(sim, -1, false));
    int roost = sim.params.roost_frequency;
    ASSERT_TRUE(skip_demo(sim, 1, true));
    EXPECT_EQ(race.tick, before + 128);
    EXPECT_EQ(sim.params.roost_frequency, roost);   // restored after the run
    vec3 run = frame_of(b);
    EXPECT_EQ(run.x, seeked.x);
    EXPECT_EQ(run.z, seeked.z);
}

TEST_F(DemoPlayback, SkippingDoesNothingWhileAnyoneRidesOrRecords)
{
    setup({lineup_human});
    EXPECT_FALSE(skip_demo(sim, -1, false));   // no demo plays
    int32_t t = race.tick;
    EXPECT_FALSE(skip_demo(sim, 1, true));
    EXPECT_EQ(race.tick, t);
}

}  // namespace
