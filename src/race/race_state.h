// race_state.h -- the program-wide race record.
//
// Owns: the 160 rider slots with their bikes, driver kinds and lineup
// codes, the standings and results, the tick counter, the start tick, the
// race length, the time-trial laps and the best lap's checkpoint times,
// the starting-gate bars, the start board's messages and the loaded
// track's name.  Bikes are owned by the bike module and live for one race.
// Who changes it: the functions below and race control (race/rules.cpp,
// race/standings.cpp: passages, standings, results), the starting-gate
// bars (race/race_objects.cpp), the start board (race/start_board.cpp),
// the time trial (race/time_trial.cpp), race
// setup (core/race_setup.cpp: through the functions below, the lineup and
// the robot order it builds), the tick (core/world_tick.cpp: the counter),
// start-up, the main loop and the "--warp" restart (the opening lineup,
// the viewed slot, the rotated lineup), the headless race runner and the
// benchmarks (the counter before setup as the seed; the start tick), demo
// playback (demo/demo.cpp: playback_present, and an opened demo's time
// limit, laps and start tick) and, when it lands, the multiplayer client;
// everything else reads it.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "terrain/timing_gates.h"

struct bike;

constexpr int max_slots = 160;     // rider slots 0..159
constexpr int no_slot = 160;       // "no slot" wherever a slot is stored
constexpr int robot_roster_size = 80;   // built-in robot riders (race/roster.h)

enum driver_kind_t : uint8_t {
    driver_local = 0,      // the player's inputs
    driver_replayed = 1,   // placed by state records (demo or server)
    driver_robot = 2,      // a robot rider
};

// One row of the standings.
struct standing_row {
    int slot;        // rider slot
    int passages;    // timing-gate passages made
    int last_tick;   // tick of the last passage
};

// One row of the final results: a standings row with the rider's cutting
// penalty applied (race/standings.cpp).
struct result_row {
    int slot;            // rider slot
    int passages;        // passages counted, after laps taken away for cutting
    int last_tick;       // tick of the last passage plus the penalty left over
    int laps_lost;       // laps taken away for cutting, >= 0
    int penalty_ticks;   // penalty left after the laps taken, already in last_tick
};

constexpr int max_gate_bars = max_starting_gates;

// One starting-gate bar: a statue of the loaded track (race_objects.h).
struct gate_bar {
    int object;        // statue index, -1 = none
    float drop;        // drop angle: 1 standing, 0 fully down
    int held_ticks;    // ticks since the start that a bike held the bar up by pressing it
    bool yielding;     // held its longest: drops through whatever presses it
};

struct gate_bar_set {
    gate_bar bars[max_gate_bars];   // count used, one per starting gate
    int count;
};

struct race_state {
    bike* bikes[max_slots];             // null = empty slot
    driver_kind_t driver_kind[max_slots];
    int lineup[max_slots];              // lineup code of each slot
    int viewed_slot;                    // slot shown and controlled
    standing_row standings[max_slots];  // sorted rows
    int standing_count;                 // rows in use
    int32_t tick;                       // ticks since race setup (or the server's)
    const char* current_track;          // loaded track directory, null = none

    // ---- race parameters and per-race state (core/race_setup.cpp) -------
    int32_t race_start_tick;            // tick at which the gate drops
    int countdown_ticks;                // 640: 5 s, robots and the start display
    int race_duration;                  // ticks of the time limit, 0 = laps only
    int laps_setting;                   // laps requested
    int race_laps;                      // laps to finish; 1000000 until a timed race fixes it
    int halfway_lap;                    // (laps_setting + 1) / 2 laps-only, else 1000000 until fixed
    bool time_trial;                    // set up without a lineup: the player alone against the ghost
    bool results_final;                 // the race is decided (race control sets it)
    int line_set;                       // robot lines loaded: 0 novice, 1 amateur, 2 expert, -1 none
    int robot_order[robot_roster_size]; // permutation of the robot roster for this race
    float start_position[3];            // ft, the local rider's frame position after placement
    int start_hold_ticks;               // ticks left of a false-start hold (multiplayer)
    int best_lap_ticks;                 // fastest time-trial lap, player or ghost; 0 = none
    int player_last_lap_ticks;          // the player's last time-trial lap
    gate_bar_set gate_bars;             // the starting-gate bars (race/race_objects.cpp)
    float playback_present[max_slots];  // 1 when this tick's demo record for the slot was read
    int best_lap_passages;              // passages of the best time-trial lap kept below; 0 = none kept
    int best_lap_offsets[max_lap_entries]; // ticks from the best lap's start line to each of its passages
    int32_t player_lap_end_tick;        // tick the player's last timed time-trial lap ended; -1 = none
    int player_lap_split_ticks;         // that lap's ticks minus the best lap before it (< 0: faster)
    bool player_lap_split_known;        // a best lap stood when that lap ended, so the split above holds
    int start_board_told;               // the last start board announced as a message (race/start_board.h)

    // ---- race rules (race/rules.cpp, race/standings.cpp) ----------------
    result_row results[max_slots];      // final results, filled when results_final is set
    int result_count;                   // rows of results in use
    float off_course_bias = 10.0f;      // s, multiplayer off-course allowance (server "off_course_bias")
    float off_course_scale = 1.5f;      // multiplayer off-course factor (server "off_course_scale")
};

extern race_state race;

// Empties every slot (no bike, driver_replayed, lineup code 0) and the
// standings.
void race_clear_slots();

// ---- the writes of race setup ---------------------------------------------------
// Start-up values: every slot empty, no track, no line set, tick 0, start
// tick 0, the countdown, an unfixed race length, the robot order 0..79.
void race_reset(int countdown_ticks);
// A new race: tick 0, the time limit (ticks, 0 = laps only), the laps
// requested, the start tick, the countdown, a time trial or not; no start
// board announced yet.
void race_begin(int duration_ticks, int laps, int32_t start_tick, int countdown_ticks, bool time_trial);
// A time trial starts long after its start tick with no laps timed yet
// (no best lap, no split).
void race_begin_time_trial(int32_t tick);
// The race length: a laps-only race fixes race_laps and halfway_lap from
// the laps requested, a timed race leaves them unfixed.
void race_fix_length();
// The driver and bike of one slot (null: the slot stays empty).
void race_place_slot(int slot, driver_kind_t driver, bike* b);
// The local rider's frame position after placement; no false-start hold.
void race_set_start_position(vec3 p);
// The tick the gate drops (benchmarks and tests move it into the past).
void race_set_start_tick(int32_t tick);
// The counter before race setup: the seed of the robot shuffle.
void race_set_tick(int32_t tick);
// The track the race is ridden on (a directory name), null = none.
void race_set_track(const char* name);
void race_set_viewed_slot(int slot);
void race_set_line_set(int line_set);      // 0..2, -1 = none
void race_empty_standings();               // no rows (the bikes are gone)
void race_results_open();                  // the race is not decided
void race_set_player_last_lap(int ticks);  // the time-trial reset: 0
