// race_state.cpp -- the program-wide race record and the writes of race
// setup (see race_state.h).
#include "race/race_state.h"

#include <algorithm>

#include "race/rules.h"

// The one program-wide record; as a global it starts zero-filled, except the two off-course
// defaults set in its declaration.
race_state race;

void race_clear_slots()
{
    // Only the per-slot arrays are reset here; results and the rows past standing_count keep their
    // old values.
    for (int i = 0; i < max_slots; i++) {
        race.bikes[i] = nullptr;
        race.driver_kind[i] = driver_replayed;
        race.lineup[i] = 0;
    }
    race.standing_count = 0;
    race.viewed_slot = 0;
}

void race_reset(int countdown_ticks)
{
    race_clear_slots();
    race.current_track = nullptr;
    race.line_set = -1;
    race.tick = 0;
    race.race_start_tick = 0;
    race.countdown_ticks = countdown_ticks;
    // Both start unfixed, so no lap count is reached until race_fix_length runs.
    race.race_laps = race.halfway_lap = race_laps_unfixed;
    // The identity order 0..79, which race setup then shuffles.
    for (int i = 0; i < robot_roster_size; i++)
        race.robot_order[i] = i;
}

void race_begin(int duration_ticks, int laps, int32_t start_tick, int countdown_ticks, bool time_trial)
{
    race.tick = 0;
    // A negative limit is clamped to 0, which means laps only.
    race.race_duration = std::max(0, duration_ticks);
    race.laps_setting = laps;
    race.countdown_ticks = countdown_ticks;
    race.race_start_tick = start_tick;
    race.time_trial = time_trial;
    race.start_board_told = 0;
}

void race_begin_time_trial(int32_t tick)
{
    race.best_lap_ticks = 0;
    race.best_lap_passages = 0;
    race.player_last_lap_ticks = 0;
    // -1 marks no timed lap, since 0 is a real tick.
    race.player_lap_end_tick = -1;
    race.player_lap_split_known = false;
    race.tick = tick;
}

void race_fix_length()
{
    if (race.race_duration == 0) {
        // Halfway rounds up: 3 laps give (3 + 1) / 2 = 2, and 4 laps give 5 / 2 = 2.
        race.halfway_lap = (race.laps_setting + 1) / 2;
        race.race_laps = race.laps_setting;
    } else {
        race.halfway_lap = race.race_laps = race_laps_unfixed;
    }
}

void race_place_slot(int slot, driver_kind_t driver, bike* b)
{
    // The slot is not range-checked, so it must be 0..159.
    race.driver_kind[slot] = driver;
    race.bikes[slot] = b;
}

void race_set_start_position(vec3 p)
{
    race.start_position[0] = p.x;
    race.start_position[1] = p.y;
    race.start_position[2] = p.z;
    race.start_hold_ticks = 0;
}

void race_set_track(const char* name) { race.current_track = name; }
void race_set_viewed_slot(int slot) { race.viewed_slot = slot; }
void race_set_line_set(int line_set) { race.line_set = line_set; }
void race_empty_standings() { race.standing_count = 0; }
void race_results_open() { race.results_final = false; }
void race_set_player_last_lap(int ticks) { race.player_last_lap_ticks = ticks; }
void race_set_start_tick(int32_t tick) { race.race_start_tick = tick; }
void race_set_tick(int32_t tick) { race.tick = tick; }
