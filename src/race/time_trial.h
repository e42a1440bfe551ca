// time_trial.h -- the time trial's lap bookkeeping in the tick.
//
// Owns: the lap times of a time trial (the player in slot 0 against the
// ghost in slot 1), the fastest lap with its passages (race_state's
// best_lap_offsets: what the HUD splits a lap against), the player's last
// lap against the best before it, and the replacement of the track's
// fast-lap demo by the last lap's.  Needs: the race record, race control
// (lap counts, passages, history cuts, standings), the loaded timing
// gates, the demo and voice services (race_services.h), the data files of
// the current track.  Promises: only a positive lap time is ever offered;
// the best lap's offsets always belong to the lap of best_lap_ticks (the
// last one equals it); the fast-lap demo is copied byte for byte and left
// alone when either file can't be opened; after the player's lap every
// slot but 0 is empty and the player is back before the gate that ends
// the first lap.  Main thread only.
#pragma once

constexpr int demo_copy_block = 1024;        // bytes per piece when the fast lap is replaced

// The lap counts of the player and the ghost, taken before the tick moves
// anyone (0 for an empty slot).
struct time_trial_laps {
    int player;
    int ghost;
};
time_trial_laps time_trial_laps_now();

// After the tick: a ghost's new lap is offered as the fastest; a player's
// new lap ends the run (times, fast-lap demo, a new ghost, the flying
// start again).
void time_trial_step(const time_trial_laps& before);

// The player's latest finished lap (a tool's report).
struct time_trial_lap {
    int laps;           // laps finished since time_trial_lap_clear
    int ticks;          // the lap's time, 0 when it was not timed (the run up to the line)
    bool new_fastest;   // "lastlap.vkdemo" replaced "fastlap.vkdemo"
};
const time_trial_lap& time_trial_last_lap();
void time_trial_lap_clear();
