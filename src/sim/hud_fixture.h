// hud_fixture.h -- small races around one ridden bike, for pictures and
// timings of the HUD (vortrak-sim shot --hud, --hud-results, --hud-trial,
// --hud-start; frame_bench).
//
// Owns: the extra riders it adds (bare bike records without bodies: race
// number and passage history only) and their map positions.
// Needs: a loaded track with a lap sequence (without one the riders show no
// laps), the race record, the ridden bike in a slot of its own.
// Promises: the race record is left as it was found apart from the
// standings, results, slots, time-trial laps and start board it fills;
// hud_fixture_end empties the slots it filled and frees the records.
//
// The races, the ridden bike "own" always in slot 0:
//   race     three laps (the third the slowest) and two gates done, third;
//            "33" leads a gate further on, "12" is second, just ahead on
//            the track; "5" is behind with a skipped gate (a cutting
//            penalty);
//   results  the same race decided: every rider has finished and the
//            results are final;
//   trial    a time trial, two checkpoints into a timed lap, 1.5 s after
//            the second, 0.83 s ahead of the best lap there; the ghost a
//            little ahead;
//   start    the same four riders on the grid 4 s after setup, the gate
//            due at 14 s: the 15-second board up and announced.
#pragma once

#include "base/vec.h"
#include "race/race_state.h"

struct bike;
struct hud_input;

constexpr int hud_fixture_riders = 3;   // riders added beside the ridden bike

enum hud_fixture_kind {
    hud_fixture_none = 0,
    hud_fixture_race,
    hud_fixture_results,
    hud_fixture_trial,
    hud_fixture_start,
};

struct hud_fixture {
    bike* riders[hud_fixture_riders];   // the added records
    int slots[hud_fixture_riders];
    vec3 positions[max_slots];          // world ft, per slot
    hud_fixture_kind kind;
};

// The race a shot option asks for ("--hud", "--hud-results", "--hud-trial",
// "--hud-start"); hud_fixture_none for any other text.
hud_fixture_kind hud_fixture_option(const char* option);
// Places own in slot 0 and adds the riders; own_position is where the
// ridden bike is (the others are placed around it).
void hud_fixture_begin(hud_fixture* f, bike* own, vec3 own_position, hud_fixture_kind kind);
// The HUD's input for a drawable of width x height.
hud_input hud_fixture_input(const hud_fixture& f, int width, int height);
void hud_fixture_end(hud_fixture* f);
