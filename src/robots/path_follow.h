// path_follow.h -- the control law of a rider that follows a path: steer
// toward an aim point, hold a target speed, ride onto jumps upright and
// open, and walk the bike back when wedged.
//
// Owns: the back-up memory of one rider (path_follow_state).  Needs the
// bike it rides.  The caller says where to aim and how fast to go each
// tick (from whatever path it follows: a planned line, a robot's working
// path); path_follow_controls turns that into the bike's controls.  The
// steering is a heading-error law with the bars limited: the bike's own
// balance assist holds the lean that goes with the turn, so no roll-rate
// loop is closed on the bars (direct steering answers such a loop late,
// it saturates, and the bike rolls over at speed).  Every control it
// returns is finite and in range.  Main thread only.
#pragma once

#include <cstdint>

#include "bike/bike.h"

struct path_follow_state {
    int32_t slow_since = 0;      // tick the bike last moved at a walking pace or faster
    int32_t back_up_until = 0;   // tick until which it walks the bike backwards
};

// What the caller wants this tick.
struct path_follow_aim {
    float x, z;       // ft, the point to steer toward
    float target;     // ft/s, the speed to hold
    bool lip;         // a take-off lies just ahead: upright, no brakes, throttle open
    float lean = 0;   // rad, the lean the path was ridden at just ahead (0: none known)
};

// The point to steer for so that a bike at p, moving at v ft/s, runs
// along a path: `on_path` the path's point abeam of the bike, `along_here`
// the path's horizontal unit direction there and `along_ahead` its
// direction a little ahead (path_follow_preview_time at v).  It lies along
// `along_ahead`, turned toward the path by the distance off it: a
// cross-track law, for a rider that feeds the path's lean forward (a
// look-ahead into the turn would then cut it).  *off (may be null) is set
// to the ft the bike stands right of the path.
vec3 path_follow_track_aim(vec3 p, float v, vec3 on_path, vec3 along_here, vec3 along_ahead, float* off);
// s: how far ahead along_ahead is taken, per ft/s of speed.
constexpr float path_follow_preview_time = 0.3f;

// The controls for bike b this tick.  *lost (may be null) is set when the
// bike was found wedged and starts backing up: the caller should look for
// its path afresh.
bike_controls path_follow_controls(path_follow_state* s, const bike* b, const path_follow_aim& aim, int32_t tick,
                                   bool* lost);
// The wedged check alone, for a rider that steers by its own law (the
// sim's autopilot): true while the bike is walked backwards, with
// c->back_up set and, after the first tick, the bars at back_up_steer.
bool path_follow_back_up(path_follow_state* s, int32_t tick, float speed, float back_up_steer, bike_controls* c,
                         bool* lost);
// Whether the rider is walking its bike backwards this tick.
bool path_follow_backing_up(const path_follow_state& s, int32_t tick);
