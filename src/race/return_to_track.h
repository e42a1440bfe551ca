// return_to_track.h -- putting a rider back onto the course, and telling
// a rider who has left it or rides against it.
//
// Owns the "Return to Track" rule.  A rider asks by holding the control
// (bike.return_to_track above return_request_level); race control counts
// the hold in bike.return_hold_ticks each tick, and after
// return_hold_seconds puts the bike upright and at rest at the timing gate
// it passed last, facing the gate due next.  Before its first gate a rider
// goes back to his own place on the starting grid, facing as the grid
// does: that is where he last stood on the course, and the first gate
// still lies ahead of him.  The passage history is left as it was (the
// gate due next, the laps, the finish), so a return gains nothing and the
// race clock runs on; the lap is marked spoiled, so the robots learn no
// line from it.  After a return the control must be let go before it asks
// again.
//
// Also the course judgement the HUD shows: how far the rider is from the
// course line (from the gate he passed last, or his grid place, to the
// gate due next) and whether he rides back: away from the gate due next
// and toward the one passed last.
//
// Needs: the timing gates of the loaded track, race control's passage
// history (race/rules.h), the grid placement (race/grid.h).  Promises:
// the rule reads nothing but the bike's own fields and the track, so a
// re-simulation from the same inputs returns the same riders at the same
// ticks; the placement's probe contacts are left for the caller to empty.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/tick_period.h"
#include "base/vec.h"

struct bike;

constexpr float return_request_level = 0.5f;    // control value above which the rider asks
constexpr double return_hold_seconds = 1.0;     // s the control is held before the rider is put back
constexpr int return_hold_ticks_needed = int(return_hold_seconds * ticks_per_second);
constexpr int return_wait_release = -1;         // return_hold_ticks after a return, until let go
// Clean laps of the shipped tracks keep within 50 ft of the course line
// (a course bends between its gates); three times that is far off it.
constexpr float off_course_distance = 150.0f;   // ft from the course line beyond which a rider is off it
constexpr float wrong_way_speed = 4.5f;         // ft/s away from the gate due next (a walk) that counts
constexpr double wrong_way_seconds = 1.0;       // s of riding against the course before it is said
constexpr int wrong_way_ticks = int(wrong_way_seconds * ticks_per_second);

// Where a return puts b: the ground point (x, z) and the heading (radians,
// as orient_bike takes it: forward is (-sin h, -cos h)).
void return_place(const bike* b, float* x, float* z, float* heading);

// The tick's call for one driven rider, before its bike step: counts the
// hold, and when it is complete puts the bike back (race progress,
// crash count and lap counter kept).  True when the bike was placed this
// tick: the placement probe's contact joints are then in the contact group
// and the caller empties it before the bikes' own joints are made.
bool return_to_track_step(bike* b);

// ---- course judgement --------------------------------------------------------------

struct course_sense {
    float distance;      // ft, horizontal distance from the course line
    float along_speed;   // ft/s, horizontal speed toward the gate due next (< 0: away from it)
    bool off_course;     // distance above off_course_distance
    bool against;        // moving away from the gate due next and toward the one passed last,
                         // both faster than wrong_way_speed
};

// The judgement of a rider at position moving at velocity on the course
// line from -> to (heights ignored).
course_sense judge_course(vec3 from, vec3 to, vec3 position, vec3 velocity);
// b's course line: from the gate it passed last (its grid place before the
// first) to the gate due next.  False without timed laps.
bool course_line(const bike* b, vec3* from, vec3* to);
// b's judgement from its frame body; nothing is flagged without timed
// laps, before the start or once b has finished.
course_sense bike_course_sense(const bike* b);
// Whether "Wrong way" is due: *since holds the tick the rider began riding
// against the course (-1 while he does not); it is said once that has
// lasted wrong_way_ticks.
bool wrong_way_due(int32_t* since, bool against, int32_t tick);
