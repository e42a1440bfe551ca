// race.h -- the "race" sub-command of vortrak-sim and its autopilot.
//
// Owns: a headless race run through the game's own race setup and tick
// (the lineup, laps, time limit and seed from the command line), its
// progress lines and final table, and the autopilot: a plain course
// follower that rides the local bike toward the next checkpoints, as a
// test and teaching aid (it is not the robot riders' driver).  Needs: the
// data roots and file index set up by the caller, the headless platform.
// Promises: the same track, lineup, seed and inputs print the same lines,
// byte for byte (nothing reads a clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bike/bike.h"
#include "robots/path_follow.h"

constexpr double race_default_max_seconds = 600.0;   // simulated seconds before giving up
constexpr int race_default_every = 1280;             // ticks between progress lines (10 s)
constexpr int race_default_laps = 3;

// What the autopilot remembers between ticks (zero to start).
struct autopilot_state {
    path_follow_state follow;   // wedged against something: walking the bike back
};
// The autopilot's controls for bike b this tick: steer along a curve
// through the checkpoints due, throttle for a cornering speed, brakes when
// too fast, and backing away from whatever holds the bike.
bike_controls autopilot_controls(autopilot_state* state, const bike* b);

// The progress line of a race: time, leader, laps, passages and the viewed
// rider's speed and place ("race --every" and "demo play" print the same).
void race_progress_line(FILE* out);
// The headless game set up for a race on track_dir (null: any track, the
// demo's): options and settings at their defaults, the tracks discovered,
// the physics world, the wiring, the player's setup (automatic shifting
// for the autopilot).  False with why filled.
bool sim_race_prepare(const char* track_dir, bool autopilot, char* why, size_t why_size);
// Stops any recording (writing it) and playback, frees the bikes, the
// track and the physics world.
void sim_race_finish();

// vortrak-sim race ARGS: reports to out, messages to err; 0 or 1.
int sim_race_main(int argc, char** argv, FILE* out, FILE* err);
