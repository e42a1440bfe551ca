// hud_clock_test.cpp -- the lap clock and the time-trial split over small
// race states on the fixture course (a lap is four passages: passage 3
// ends lap 1, 7 lap 2), their texts, and the results' line on going on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race_fixture.h"
#include "ui/hud.h"

namespace {

// Adds one bike in slot 0 and sets the race to a plain race started at tick 1000, with no best lap
// and no known line split, so each test begins from the same state.
struct HudClock : RaceFixture {
    bike* rider;
    void SetUp() override
    {
        RaceFixture::SetUp();
        rider = add_bike(0, "7");
        race.time_trial = false;
        race.race_start_tick = 1000;
        race.best_lap_passages = 0;
        race.player_lap_split_known = false;
    }
    // Undoes the time-trial fields the tests change, so a later test does not inherit a trial or a
    // best lap.
    void TearDown() override
    {
        race.time_trial = false;
        race.best_lap_passages = 0;
        race.player_lap_split_known = false;
        RaceFixture::TearDown();
    }
};

TEST_F(HudClock, RunningLapOverRaceStates)
{
    struct {
        const char* what;
        bool time_trial;
        std::vector<int> history;
        int now;
        bool finished;
        // The clock counts from the race start for lap 1 and from the time of passage 3 or 7 after
        // that: 2600 - 1000 = 1600, 4000 - 3000 = 1000, 5128 - 5000 = 128. A -1 passage is a cut
        // gate.
        int clock;   // ticks, -1 = nothing shown
    } cases[] = {
        {"before the start", false, {}, 999, false, -1},
        {"at the start", false, {}, 1000, false, 0},
        {"lap 1 counts from the start", false, {1500, 2000}, 2600, false, 1600},
        {"lap 2 from the line", false, {1500, 2000, 2500, 3000, 3500}, 4000, false, 1000},
        {"lap 3 from the second line", false, {1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000}, 5128, false, 128},
        {"a cut gate changes nothing", false, {1500, 2000, -1, 3000, 3500}, 4000, false, 1000},
        {"finished", false, {1500, 2000, 2500, 3000}, 4000, true, -1},
        {"time trial: the run to the line is not timed", true, {-1, -1, 39000}, 39100, false, -1},
        {"time trial: from the line", true, {-1, -1, 39000, 39500}, 40000, false, 500},
    };
    for (auto& c : cases) {
        race.time_trial = c.time_trial;
        set_history(rider, c.history);
        rider->finished = c.finished;
        EXPECT_EQ(hud_lap_clock(0, c.now), c.clock) << c.what;
    }
    // Three states that hide the clock even with a running lap: results made final, a slot with no
    // bike, and a course with zero laps.
    rider->finished = false;
    set_history(rider, {1500});
    race.results_final = true;
    EXPECT_EQ(hud_lap_clock(0, 2000), -1) << "the race decided";
    race.results_final = false;
    EXPECT_EQ(hud_lap_clock(1, 2000), -1) << "an empty slot";
    track.gates.first_lap_count = track.gates.normal_lap_count = 0;
    EXPECT_EQ(hud_lap_clock(0, 2000), -1) << "a track without laps";
}

// Best lap: 1000, 2000, 3000, 4000 ticks from the line to passages 4 .. 7.
TEST_F(HudClock, SplitAgainstTheBestLap)
{
    race.time_trial = true;
    // Passage 4 at 10900 is 900 ticks after the line, against a best of 1000, so the split is
    // -100. Passage 5 at 12150 is 2150 against 2000, so +150. The split stays on screen for 512
    // ticks, 4 s at 128 ticks a second, and is gone one tick later.
    race.best_lap_passages = 4;
    for (int j = 0; j < 4; j++)
        race.best_lap_offsets[j] = 1000 * (j + 1);
    const std::vector<int> run_up = {-1, -1, 9500, 10000};   // the line at 10000
    auto with = [&](std::vector<int> more) {
        std::vector<int> h = run_up;
        h.insert(h.end(), more.begin(), more.end());
        return h;
    };
    struct {
        const char* what;
        int slot;
        std::vector<int> history;
        int now;
        bool shown;
        int split;
    } cases[] = {
        {"ahead at the first checkpoint", 0, with({10900}), 11000, true, -100},
        {"behind at the second", 0, with({10900, 12150}), 12200, true, 150},
        {"level", 0, with({11000}), 11000, true, 0},
        {"still up 4 s after", 0, with({10900}), 10900 + 512, true, -100},
        {"gone after that", 0, with({10900}), 10900 + 513, false, 0},
        {"on the line itself no checkpoint split", 0, run_up, 10100, false, 0},
        {"the run up to the line", 0, {-1, -1, 9500}, 9600, false, 0},
    };
    for (auto& c : cases) {
        // Slot 0 already holds the fixture's rider; any other slot gets a bike on first use.
        bike* b = race.bikes[c.slot] ? race.bikes[c.slot] : add_bike(c.slot);
        set_history(b, c.history);
        // The value is only checked when a split is shown, so a stale or unset result would show
        // up as 12345.
        int split = 12345;
        EXPECT_EQ(hud_lap_split(c.slot, c.now, &split), c.shown) << c.what;
        if (c.shown) {
            EXPECT_EQ(split, c.split) << c.what;
        }
    }

    // Just after the line: the player's lap against the best before it.
    set_history(rider, run_up);
    // At the line, the split comes from the stored player lap result rather than from the
    // checkpoint offsets. Slot 1 must not show it.
    race.player_lap_split_known = true;
    race.player_lap_split_ticks = -37;
    race.player_lap_end_tick = 9999;
    int split = 0;
    EXPECT_TRUE(hud_lap_split(0, 10100, &split));
    EXPECT_EQ(split, -37);
    bike* ghost = add_bike(1);
    set_history(ghost, run_up);
    EXPECT_FALSE(hud_lap_split(1, 10100, &split)) << "the line split is the player's";

    // No best lap kept, or not a time trial: no split.
    set_history(rider, with({10900}));
    race.best_lap_passages = 0;
    EXPECT_FALSE(hud_lap_split(0, 11000, &split)) << "no best lap";
    race.best_lap_passages = 4;
    race.time_trial = false;
    EXPECT_FALSE(hud_lap_split(0, 11000, &split)) << "a race";
}

// 128 ticks are one second. The clock truncates (2 ticks give .01, 127 give .99) and clamps
// negatives to zero. The split rounds to the nearest hundredth (-106 gives -0.83, -1 gives -0.01)
// and always carries a sign.
TEST(HudClockText, ClockAndSplitTexts)
{
    struct {
        int ticks;
        const char* clock;
    } clocks[] = {{0, "0:00.00"}, {-5, "0:00.00"}, {2, "0:00.01"}, {128, "0:01.00"},
                  {72 * 128 + 64, "1:12.50"}, {600 * 128 + 127, "10:00.99"}};
    for (auto& c : clocks) {
        char t[32];
        hud_clock_text(t, sizeof t, c.ticks);
        EXPECT_STREQ(t, c.clock) << c.ticks;
    }
    struct {
        int ticks;
        const char* split;
    } splits[] = {{-106, "-0.83"}, {0, "+0.00"}, {150, "+1.17"}, {-1, "-0.01"}, {75 * 128, "+75.00"}};
    for (auto& c : splits) {
        char t[32];
        hud_split_text(t, sizeof t, c.ticks);
        EXPECT_STREQ(t, c.split) << c.ticks;
    }
}

// A null key name drops its clause. With both null the text is empty.
TEST(HudResultsNext, SaysTheKeysThatGoOn)
{
    struct {
        const char *again, *menu, *text;
    } cases[] = {
        {"Enter", "Esc", "Press Enter to race again, Esc for the menu"},
        {"Keypad Enter", "Esc", "Press Keypad Enter to race again, Esc for the menu"},
        {nullptr, "Esc", "Press Esc for the menu"},
        {"Enter", nullptr, "Press Enter to race again"},
        {nullptr, nullptr, ""},
    };
    for (auto& c : cases) {
        // The buffer starts as "junk", so the empty case proves the function writes the terminator
        // itself.
        char t[hud_line_max] = "junk";
        hud_results_next_text(t, sizeof t, c.again, c.menu);
        EXPECT_STREQ(t, c.text);
    }
}

}  // namespace
