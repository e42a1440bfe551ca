// path_follow.cpp -- the path-following control law (see path_follow.h).
//
// Per tick: 1. steer for the lean the path was ridden at (the arcade
// assist holds the lean the steer asks for) plus in proportion to the
// heading error toward the aim (a positive steer turns right), limited,
// and mostly let go while both wheels fly (path_follow_track_aim gives a
// rider that feeds the lean forward an aim that brings it back onto its
// path by its distance off it); 2. when the bike has crawled for
// stuck_ticks, walk it back for back_up_ticks with the bars turned; 3.
// throttle in proportion to the shortfall below the target, brakes beyond
// a margin over it; 4. onto a jump: the bars nearly straight, no brakes,
// the throttle open enough to keep the nose up; 5. up a slope: throttle for
// the grade and the rider's weight forward.
#include "robots/path_follow.h"

#include <algorithm>
#include <cmath>

#include "bike/physics_world.h"
#include "bike/rider_control.h"

// ---- tunables ----------------------------------------------------------------
constexpr float steer_gain = 1.2f;           // steer per rad of heading error
constexpr float steer_limit = 0.6f;
constexpr float max_lean = 1.2f;             // rad of lean asked for at most
// Rad of lean the arcade assist holds per unit of steer: the bike's own
// scale, to the 6 digits the robots' figures were measured with (a change
// in the 7th moves every race), held to it by the assert.
constexpr float lean_per_steer = 0.785398f;
static_assert(lean_per_steer - arcade_lean_per_steer < 1e-6f && arcade_lean_per_steer - lean_per_steer < 1e-6f);
constexpr float air_steer_share = 0.3f;      // of the steer kept while both wheels fly
constexpr float lip_steer_share = 0.5f;      // of the steer kept riding onto a jump
constexpr float lip_throttle = 0.4f;         // least throttle riding onto a jump
constexpr float throttle_gain = 0.15f;       // throttle per ft/s below the target
constexpr float throttle_base = 0.3f;
constexpr float brake_margin = 3.0f;         // ft/s over the target before braking
constexpr float brake_gain = 0.1f;           // brake per ft/s over the margin
constexpr float brake_max = 0.8f;
constexpr float climb_throttle = 1.2f;        // more throttle per unit sine of the frame's nose-up pitch
constexpr float climb_lean = 2.5f;           // forward lean per unit sine of nose-up pitch
constexpr float stuck_speed = 1.0f;          // ft/s: slower than this for stuck_ticks is stuck
constexpr int stuck_ticks = 192;             // 1.5 s
constexpr int back_up_ticks = 384;           // 3 s of walking backwards
constexpr float track_gain = 1.5f;           // 1/s: heading correction toward the path per ft off it, per ft/s
constexpr float track_soft = 5.0f;           // ft/s added to the speed in that correction
constexpr float track_max = 1.5f;            // tan of the largest correction angle
constexpr float track_aim_distance = 10.0f;  // ft from the bike to the point it returns
constexpr float pi = 3.14159265f;

static float wrap_angle(float a)
{
    while (a > pi)
        a -= 2 * pi;
    while (a < -pi)
        a += 2 * pi;
    return a;
}

static float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

vec3 path_follow_track_aim(vec3 p, float v, vec3 on_path, vec3 along_here, vec3 along_ahead, float* off)
{
    vec3 right_here = {-along_here.z, 0, along_here.x}, right_ahead = {-along_ahead.z, 0, along_ahead.x};
    float e = finite_or((p.x - on_path.x) * right_here.x + (p.z - on_path.z) * right_here.z, 0);
    if (off)
        *off = e;
    float k = std::clamp(finite_or(track_gain * e / (std::max(v, 0.0f) + track_soft), 0), -track_max, track_max);
    vec3 d = {along_ahead.x - right_ahead.x * k, 0, along_ahead.z - right_ahead.z * k};
    return {p.x + d.x * track_aim_distance, p.y, p.z + d.z * track_aim_distance};
}

bool path_follow_backing_up(const path_follow_state& s, int32_t tick) { return tick < s.back_up_until; }

bool path_follow_back_up(path_follow_state* s, int32_t tick, float speed, float back_up_steer, bike_controls* c,
                         bool* lost)
{
    if (tick < s->back_up_until) {
        c->back_up = 1;
        c->steer = back_up_steer;
        return true;
    }
    if (speed >= stuck_speed || s->slow_since == 0)
        s->slow_since = tick;
    if (tick - s->slow_since < stuck_ticks)
        return false;
    s->back_up_until = tick + back_up_ticks;
    s->slow_since = 0;
    if (lost)
        *lost = true;
    c->back_up = 1;
    return true;
}

bike_controls path_follow_controls(path_follow_state* s, const bike* b, const path_follow_aim& aim, int32_t tick,
                                   bool* lost)
{
    bike_controls c = {};
    c.clutch = 1;
    vec3 p = body_position(b->bodies[body_frame]);
    vec3 forward = body_vector_to_world(b->bodies[body_frame], {0, 0, -1});
    float speed = finite_or(vec3_length(body_velocity(b->bodies[body_frame])), 0);
    float target = finite_or(aim.target, 0);
    // 1. steer
    float heading = std::atan2(-forward.x, -forward.z);
    float wanted = std::atan2(-(aim.x - p.x), -(aim.z - p.z));
    float error = finite_or(wrap_angle(finite_or(wanted - heading, 0)), 0);
    float lean = std::clamp(finite_or(aim.lean, 0), -max_lean, max_lean);
    float lean_steer = lean / lean_per_steer;
    c.steer = std::clamp(-steer_gain * error - lean_steer, -steer_limit, steer_limit);
    if (bike_airborne(b))
        c.steer *= air_steer_share;
    // 2. wedged
    if (path_follow_back_up(s, tick, speed, steer_limit, &c, lost))
        return c;
    // 3. speed
    c.throttle = std::clamp(throttle_gain * (target - speed) + throttle_base, 0.0f, 1.0f);
    if (speed > target + brake_margin && !aim.lip) {
        c.throttle = 0;
        c.front_brake = c.rear_brake = std::clamp(brake_gain * (speed - target - brake_margin), 0.0f, brake_max);
    }
    // 4. onto a jump
    if (aim.lip) {
        c.steer *= lip_steer_share;
        c.throttle = std::max(c.throttle, lip_throttle);
        return c;
    }
    // 5. up a slope: more throttle for the grade, and the rider's weight
    // forward (over the bars, all the way once the front wheel lifts), so
    // the bike neither slows to a stall nor loops out on a steep face.
    bool rear_down = b->rear_contact.load > 0, front_down = b->front_contact.load > 0;
    float pitch = finite_or(std::clamp(forward.y, -1.0f, 1.0f), 0);
    if (rear_down && pitch > 0 && c.throttle > 0) {
        c.throttle = std::min(1.0f, c.throttle + climb_throttle * pitch);
        c.lean = -std::min(1.0f, climb_lean * pitch);
    }
    if (rear_down && !front_down && c.throttle > 0)
        c.lean = -1;
    return c;
}
