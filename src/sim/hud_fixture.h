// hud_fixture.h -- a small race around one ridden bike, for pictures and
// timings of the HUD (vortrak-sim shot --hud, frame_bench).
//
// Owns: the extra riders it adds (bare bike records without bodies: race
// number and passage history only) and their map positions.
// Needs: a loaded track with a lap sequence (without one the riders show no
// laps), the race record, the ridden bike in a slot of its own.
// Promises: the race record is left as it was found apart from the
// standings, results and slots it fills; hud_fixture_end empties the
// slots it filled and frees the records.
//
// The race: the ridden bike "own" in slot 0, three laps (the third the
// slowest) and two gates done, third; "33" leads a gate further on, "12" is second, just ahead on the
// track; "5" is behind with a skipped gate (a cutting penalty).  With
// decided, every rider has finished and the results are final.
#pragma once

#include "base/vec.h"
#include "race/race_state.h"

struct bike;
struct hud_input;

constexpr int hud_fixture_riders = 3;   // riders added beside the ridden bike

struct hud_fixture {
    bike* riders[hud_fixture_riders];   // the added records
    int slots[hud_fixture_riders];
    vec3 positions[max_slots];          // world ft, per slot
    bool decided;
};

// Places own in slot 0 and adds the riders; own_position is where the
// ridden bike is (the others are placed around it).
void hud_fixture_begin(hud_fixture* f, bike* own, vec3 own_position, bool decided);
// The HUD's input for a drawable of width x height.
hud_input hud_fixture_input(const hud_fixture& f, int width, int height);
void hud_fixture_end(hud_fixture* f);
