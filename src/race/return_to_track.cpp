// return_to_track.cpp -- the "Return to Track" rule and the course
// judgement (see return_to_track.h).
#include "race/return_to_track.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "race/grid.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

constexpr float min_heading_length = 1e-3f;   // ft: shorter lines give no heading

static float heading_along(float dx, float dz) { return std::atan2(-dx, -dz); }

// The checkpoint of b's passage index i, or null.
static const checkpoint* passage_gate(int i)
{
    int gate = timing_checkpoint_of(i);
    return gate >= 0 && gate < track.gates.checkpoint_count ? &track.gates.checkpoints[gate] : nullptr;
}

void return_place(const bike* b, float* x, float* z, float* heading)
{
    const checkpoint* last = laps_enabled() && b->next_gate > 0 ? passage_gate(b->next_gate - 1) : nullptr;
    if (!last) {
        grid_position(b->slot, x, z, heading);
        return;
    }
    *x = last->position.x;
    *z = last->position.z;
    const checkpoint* next = passage_gate(b->next_gate);
    float dx = next ? next->position.x - *x : 0, dz = next ? next->position.z - *z : 0;
    if (!(std::sqrt(dx * dx + dz * dz) > min_heading_length)) {
        dx = last->direction.x;   // the same spot: the way riders pass the gate
        dz = last->direction.z;
    }
    *heading = heading_along(dx, dz);
    if (!std::isfinite(*heading))
        *heading = 0;
}

// Puts b back, keeping what a placement's reset would clear but the race
// still needs.
static void put_back(bike* b)
{
    float x, z, heading;
    return_place(b, &x, &z, &heading);
    int lap_counter = b->lap_counter, crashes = b->crash_count;
    bool refused = b->realign_refused;
    place_on_grid(b, x, z, heading);
    b->lap_counter = lap_counter;
    b->crash_count = crashes;
    b->realign_refused = refused;
    b->lap_spoiled = true;
    b->return_hold_ticks = return_wait_release;
}

bool return_to_track_step(bike* b)
{
    if (!b)
        return false;
    if (!(b->return_to_track > return_request_level)) {
        b->return_hold_ticks = 0;
        return false;
    }
    if (b->return_hold_ticks < 0)
        return false;   // still held from the last return
    if (++b->return_hold_ticks < return_hold_ticks_needed)
        return false;
    put_back(b);
    return true;
}

// ---- course judgement --------------------------------------------------------------

// Horizontal speed toward point; 0 standing on it.
static float speed_toward(vec3 point, vec3 position, vec3 velocity)
{
    float dx = point.x - position.x, dz = point.z - position.z;
    float d = std::sqrt(dx * dx + dz * dz);
    return d > min_heading_length ? (velocity.x * dx + velocity.z * dz) / d : 0;
}

course_sense judge_course(vec3 from, vec3 to, vec3 position, vec3 velocity)
{
    course_sense s = {};
    float lx = to.x - from.x, lz = to.z - from.z;
    float px = position.x - from.x, pz = position.z - from.z;
    float length2 = lx * lx + lz * lz;
    float t = length2 > 0 ? (px * lx + pz * lz) / length2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    float ox = px - t * lx, oz = pz - t * lz;
    s.distance = std::sqrt(ox * ox + oz * oz);
    s.along_speed = speed_toward(to, position, velocity);
    float back_speed = speed_toward(from, position, velocity);
    if (!std::isfinite(s.distance) || !std::isfinite(s.along_speed) || !std::isfinite(back_speed))
        return {};
    s.off_course = s.distance > off_course_distance;
    // Away from the next gate alone is no fault: the course may swing
    // away from it round a hairpin before it comes back.
    s.against = s.along_speed < -wrong_way_speed && back_speed > wrong_way_speed;
    return s;
}

bool course_line(const bike* b, vec3* from, vec3* to)
{
    const checkpoint* next = laps_enabled() ? passage_gate(b->next_gate) : nullptr;
    if (!next)
        return false;
    const checkpoint* last = b->next_gate > 0 ? passage_gate(b->next_gate - 1) : nullptr;
    if (last) {
        *from = last->position;
    } else {
        float heading;
        *from = {0, 0, 0};
        grid_position(b->slot, &from->x, &from->z, &heading);
    }
    *to = next->position;
    return true;
}

course_sense bike_course_sense(const bike* b)
{
    vec3 from, to;
    if (!b || b->finished || !b->bodies[body_frame] || race.tick < race.race_start_tick || !course_line(b, &from, &to))
        return {};
    dBodyID frame = b->bodies[body_frame];
    return judge_course(from, to, body_position(frame), body_velocity(frame));
}

bool wrong_way_due(int32_t* since, bool against, int32_t tick)
{
    if (!against) {
        *since = -1;
        return false;
    }
    if (*since < 0 || *since > tick)
        *since = tick;
    return tick - *since >= wrong_way_ticks;
}
