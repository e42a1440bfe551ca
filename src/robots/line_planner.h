// line_planner.h -- a fast line through the course, worked out from the
// track itself.
//
// Owns nothing beyond its results.  The course is a chain of stations
// (plan_station) along its centre line, each with the usable half width,
// the ground height and the grip there; plan_course_from_track builds the
// closed lap loop from the loaded track's checkpoints (their positions,
// facings and radii), heights and tiles.  plan_racing_line then
//   1. bends the line inside the widths to the least curvature: each
//      station's offset from the centre line is relaxed, coarse stations
//      first, toward the value that zeroes the fourth difference of the
//      line's points (the minimum of the summed squared second differences,
//      a small quadratic programme solved by projected Gauss-Seidel);
//   2. limits the speed at each point to what the lateral grip carries,
//      v = sqrt(mu g / |curvature|), and to the top speed;
//   3. rides every take-off between lip_min_speed and lip_speed, and there
//      holds back one whose jump would land too hard (on the flat beyond a
//      landing, or short against a face): the fastest speed in that range
//      that lands softly is kept;
//   4. runs backward (braking) and forward (acceleration) passes, each
//      within what the grip leaves over from cornering.
// Deterministic: fixed iteration counts, no threads, no clocks.
// Promises: every planned point is finite and inside the corridor, every
// speed positive.
#pragma once

#include <vector>

#include "base/vec.h"

struct height_field;
struct statue;
struct timing_gate_set;

constexpr float plan_gravity = 32.0f;   // ft/s^2, the physics world's

// One station of the course's centre line.
struct plan_station {
    float x, z;          // ft, centre line
    float tx, tz;        // unit horizontal direction of travel
    float half_width;    // ft the line may stray either side of the centre
    float grip;          // friction coefficient of the surface (mu)
    float min_offset = -1e30f;   // ft: obstacles keep the line right of this (plan_avoid)
    float max_offset = 1e30f;    // ft: and left of this
};

// Something the line keeps clear of (a hay bale, a pole).
struct plan_obstacle {
    float x, z;          // ft
    float radius;        // ft
};

// The limits a plan is made for.
struct plan_limits {
    float top_speed = 75.0f;      // ft/s
    float accel = 14.0f;          // ft/s^2 the bike can gain on the level
    float brake = 22.0f;          // ft/s^2 it can shed
    float landing_speed = 18.0f;  // ft/s of sink into the landing ground a jump may end with (a 5 ft drop)
    float grip_use = 0.5f;        // share of mu g used in corners (the teacher tracks the line at this, and its
                                  // lines keep clear of the stadium's bales where hairpins open onto them)
    float lip_speed = 25.0f;      // ft/s a take-off is ridden onto at most (steep faces throw the bike)
    float lip_min_speed = 22.0f;  // ft/s a take-off is ridden onto at least (slower stalls on the face)
};

// One point of the planned line.
struct plan_point {
    float x, y, z;       // ft; y the ground height under the point (0 without ground)
    float offset;        // ft right of the centre line (along plan_right)
    float lo, hi;        // ft: the offsets the course and its obstacles allow here
    float tx, tz;        // unit horizontal direction of the centre line here
    float curvature;     // 1/ft, horizontal, + turning right
    float speed;         // ft/s planned
    float s;             // ft along the line from point 0
    bool take_off;       // the ground falls away faster than the bike follows at the planned speed
};

struct racing_line {
    std::vector<plan_point> points;   // one per station, closed loop
    float length = 0;                 // ft, round the loop
    float lap_time = 0;               // s at the planned speeds
};

// The unit vector to the right of a direction of travel (x, z): y up, so
// right of (tx, tz) is (-tz, tx).
inline vec3 plan_right(float tx, float tz) { return {-tz, 0, tx}; }

// The closed lap loop of the loaded gates, sampled every `spacing` ft along
// a curve through the lap's checkpoints (each entered along its facing);
// half widths from the radii less `edge_room`, grip from the tiles.  Empty
// without usable gates.
std::vector<plan_station> plan_course_from_track(const timing_gate_set& gates, const height_field* ground,
                                                 float spacing, float edge_room);

// Ground height along the line, or null for flat ground at 0.
using plan_ground_fn = float (*)(const void* ctx, float x, float z);

// The obstacles a statue puts in a rider's way: one per sphere of its
// collision shape (the spheres as collision places them), kept when the
// sphere reaches down within `reach_height` ft of the ground under it (a
// rider passes under anything higher).  Its bounding radius plays no part,
// so a banner's poles and cloth stand where they are, and a grandstand
// beside the course narrows it only where its spheres are.  A statue
// without a shape, or flush with the ground, adds nothing.
void plan_statue_obstacles(const statue& st, float reach_height, plan_ground_fn ground, const void* ground_ctx,
                           std::vector<plan_obstacle>* out);

// Narrows the stations' corridors so the line keeps `clearance` ft from
// every obstacle: an obstacle right of the centre line bounds the offsets
// from above, one left of it from below (both sides blocked: the middle of
// what is left).
void plan_avoid(std::vector<plan_station>* course, const std::vector<plan_obstacle>& obstacles, float clearance);

// Plans the line round the closed chain of stations; no points for fewer
// than 3 stations or any station not finite.
racing_line plan_racing_line(const std::vector<plan_station>& course, const plan_limits& limits,
                             plan_ground_fn ground = nullptr, const void* ground_ctx = nullptr);

// Index of the point nearest (x, z) (horizontal) searched over the whole
// loop, or within `window` points either side of `hint` when hint >= 0.
int plan_nearest(const racing_line& line, float x, float z, int hint, int window);
