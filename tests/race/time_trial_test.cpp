// time_trial_test.cpp -- the time trial keeps its best lap passage by
// passage (what the HUD splits against), and the player's lap against the
// best before it.  On the fixture course a timed lap runs from passage 3
// (the line) through 4, 5, 6 to 7 (the line again).
#include <gtest/gtest.h>

#include <vector>

#include "race_fixture.h"
#include "race/time_trial.h"

namespace {

struct TimeTrial : RaceFixture {
    bike *player, *ghost;
    void SetUp() override
    {
        RaceFixture::SetUp();
        race.time_trial = true;
        race_begin_time_trial(38400);
        player = add_bike(0, "999");
        race.driver_kind[0] = driver_local;
        ghost = add_bike(1, "999");
        race.driver_kind[1] = driver_replayed;
    }
    void TearDown() override
    {
        race.time_trial = false;
        RaceFixture::TearDown();
    }
    // b rides a lap from the line (passage 3 at line_tick) through
    // passages 4 .. 7 at the offsets given, the tick's step seeing its lap
    // count change with the last.
    static void ride_lap(bike* b, int line_tick, const std::vector<int>& offsets)
    {
        std::vector<int> h = {-1, -1, line_tick - 500, line_tick};
        for (size_t i = 0; i + 1 < offsets.size(); i++)
            h.push_back(line_tick + offsets[i]);
        set_history(b, h);
        time_trial_laps before = time_trial_laps_now();
        h.push_back(line_tick + offsets.back());
        set_history(b, h);
        time_trial_step(before);
    }
    static std::vector<int> best_offsets()
    {
        return std::vector<int>(race.best_lap_offsets, race.best_lap_offsets + race.best_lap_passages);
    }
};

TEST_F(TimeTrial, AGhostsLapKeepsItsPassagesAsTheBestLap)
{
    set_history(player, {-1, -1, 39000});
    ride_lap(ghost, 40000, {1000, 2100, 3300, 4000});
    EXPECT_EQ(race.best_lap_ticks, 4000);
    EXPECT_EQ(best_offsets(), (std::vector<int>{1000, 2100, 3300, 4000}));

    // A slower lap, or one just as fast, leaves the best and its passages alone.
    for (int last : {4300, 4000}) {
        ride_lap(ghost, 50000, {900, 2000, 3000, last});
        EXPECT_EQ(best_offsets(), (std::vector<int>{1000, 2100, 3300, 4000})) << last;
    }
    // A lap with a checkpoint missed is not timed.
    ride_lap(ghost, 60000, {900, -1 - 60000, 3000, 3500});
    EXPECT_EQ(race.best_lap_ticks, 4000);
}

TEST_F(TimeTrial, ThePlayersLapIsSplitAgainstTheBestBeforeIt)
{
    race.best_lap_ticks = 4000;
    race.best_lap_passages = 4;
    for (int j = 0; j < 4; j++)
        race.best_lap_offsets[j] = 1000 * (j + 1);
    ride_lap(player, 50000, {950, 1900, 2900, 3870});

    EXPECT_EQ(race.player_last_lap_ticks, 3870);
    EXPECT_TRUE(race.player_lap_split_known);
    EXPECT_EQ(race.player_lap_split_ticks, -130);
    EXPECT_EQ(race.player_lap_end_tick, 53870);
    // The faster lap is the new best, passage by passage; the ghost is gone
    // and the player is back before the line.
    EXPECT_EQ(race.best_lap_ticks, 3870);
    EXPECT_EQ(best_offsets(), (std::vector<int>{950, 1900, 2900, 3870}));
    EXPECT_EQ(race.bikes[1], nullptr);
    ghost = nullptr;
    EXPECT_EQ(player->next_gate, 3);
}

TEST_F(TimeTrial, TheFirstLapHasNoSplit)
{
    ride_lap(player, 50000, {950, 1900, 2900, 3870});
    EXPECT_FALSE(race.player_lap_split_known);
    EXPECT_EQ(race.best_lap_ticks, 3870);
    EXPECT_EQ(race.best_lap_passages, 4);
}

}  // namespace
