// driver.h -- the line-following driver: personalities and the per-tick
// inputs of a robot rider.
//
// Owns the driver state of every rider slot (path, progress, start
// procedure, throttle memory) and the personality table.  Needs the line
// store (robots/robots.h), the race record and race control's standings.
// Promises: robot_drive sets only the control inputs and assists a player
// could set, every one finite and in range; a slot without a personality
// is left alone.  Main thread only.
#pragma once

#include <vector>

#include "base/vec.h"
#include "robots/line_store.h"
#include "robots/path_follow.h"

struct bike;

struct robot_personality {
    const char* name;
    int plan_type;          // 0..2 plans, 3 exploration
    int leading_plan_type;  // when leading by more than lead_threshold
    float lead_threshold;   // s
    float reaction_min;     // s after the gate drop
    float reaction_max;
};
constexpr int robot_personality_count = 5;
extern const robot_personality robot_personalities[robot_personality_count];

struct robot_state {
    int personality = 0;               // 0 = no robot rider
    std::vector<line_point> path;      // the working path
    int path_index = 0;                // next point to reach
    int next_segment = 0;              // the segment the next line is for (unfolded)
    int32_t progress_tick = 0;         // tick of the last path progress
    int recovery = 0;                  // 0 normal, 3 after getting stuck
    float launch_time = 0;             // s; 0 = not drawn, < 0 revving
    float throttle_memory = 0;
    int32_t corner_limit_tick = -1000000;
    bool rolled_out = false;           // the path was slowed after the finish
    path_follow_state follow;          // the control law's memory (backing off an obstacle)
    int32_t untouched_tick = 0;        // tick it last recovered without touching another bike
    vec3 pinned_at = {};               // ft: where the frame has stayed (within a few ft) since pinned_since
    int32_t pinned_since = 0;          // tick
};

void set_personality(bike* b, const char* name);
robot_state* robot_state_of(int slot);
void robot_driver_reset_all();
void robot_drive(bike* b);
// The robot took the chequered flag: the rest of its path slows to a roll.
void robot_finished(bike* b);
// Whether the robot is on its path (for the scoring of its lines): its
// frame within 4 ft of the path's step from the point before path_index
// to path_index, and its speed x 0.9375 no faster than the speed recorded
// there (interpolated along the step, so a robot riding the line exactly
// as it was recorded is on it, accelerating or not).
bool robot_on_path(const bike* b);
// That test for a frame at p moving at v ft/s and the step a -> c.
bool on_path_between(const line_point& a, const line_point& c, vec3 p, float v);
// The turn radius of the current lean, ft (signed, negative = left), kept
// finite: |tan lean| floored, the result capped.
float lean_turn_radius(float v, float g_eff, float lean);
// Whether two bike footprints (corners in order, horizontal) share ground:
// an edge of one crosses any edge of the other, or one lies inside the
// other -- so a bike alongside or straight ahead on the same heading is
// seen, not only one crossing at an angle.
bool footprints_overlap(const vec3 a[4], const vec3 b[4]);
