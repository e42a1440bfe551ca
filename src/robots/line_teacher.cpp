// line_teacher.cpp -- the teaching rider (see line_teacher.h).
//
// Per tick: behind the gate it holds the brakes; then, until the plan is
// found under it, it rides onto the course toward the gate due next; on
// the plan it looks ahead along the plan a distance growing with speed,
// aims at that point shifted by the lap's offset, steers in proportion to
// the heading error (a positive steer turns right), and holds the lap's
// share of the slowest planned speed a short way ahead; path_follow.h's
// control law turns that into the controls (and walks the bike back when
// it is wedged against something).
#include "robots/line_teacher.h"

#include <algorithm>
#include <cmath>

#include "bike/physics_world.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// ---- tunables ----------------------------------------------------------------
constexpr float look_base = 12.0f;           // ft of look-ahead at rest
constexpr float look_per_speed = 0.45f;      // s: more look-ahead per ft/s
constexpr float speed_look_time = 1.2f;      // s of planned speeds ahead the target is the least of
constexpr float approach_length = 40.0f;     // ft: onto the course, aim this far before the gate
constexpr float approach_speed = 30.0f;      // ft/s onto the course
constexpr float acquire_distance = 40.0f;    // ft: the plan is found when this near
constexpr int track_window = 40;             // plan points searched either side of the last
constexpr float jump_look_time = 0.3f;       // s ahead a take-off makes the bike ride onto it
constexpr float edge_keep = 1.5f;            // ft the aim keeps inside the course edge
constexpr float nominal_half_width = 10.0f;  // ft the offset shares are of

// Offsets (of the style's reach) and speed shares (0 = low, 1 = high) of
// successive laps: every lap a different line.  Taught in races of two
// laps, the timed second laps are the fast ones, the plan itself at full
// speed first.
static const float lap_offsets[] = {1.0f, 0.0f, 0.5f, -1.0f, 0.25f, -0.5f, -0.25f};
static const float lap_speeds[] = {0.5f, 1.0f, 0.25f, 0.75f, 0.6f, 0.9f, 0.0f};
constexpr int lap_pattern = int(sizeof lap_offsets / sizeof lap_offsets[0]);

static const teacher_style styles[teacher_skill_count] = {
    {0.55f, 0.68f, 0.6f},   // novice: slow and wide of the line
    {0.70f, 0.82f, 0.4f},   // amateur
    {0.86f, 0.97f, 0.2f},   // expert: near the plan's speed, on the line
};

const teacher_style& teacher_style_of(int skill) { return styles[std::clamp(skill, 0, teacher_skill_count - 1)]; }

void teacher_start(line_teacher* t, const racing_line* line, int skill)
{
    *t = line_teacher{};
    t->line = line;
    t->skill = std::clamp(skill, 0, teacher_skill_count - 1);
    teacher_set_lap(t, 0);
}

void teacher_set_lap(line_teacher* t, int lap)
{
    const teacher_style& st = teacher_style_of(t->skill);
    int k = std::max(lap, 0) % lap_pattern;
    t->lap = lap;
    t->offset = lap_offsets[k] * st.offset_share * nominal_half_width;
    t->aggression = (st.speed_low + (st.speed_high - st.speed_low) * lap_speeds[k]) * t->caution;
}

// The plan point nearest p that runs the way the bike faces, when within
// acquire_distance; -1 otherwise.
static int acquire(const racing_line& line, vec3 p, vec3 forward)
{
    int best = -1;
    float best_d = acquire_distance * acquire_distance;
    for (int i = 0; i < int(line.points.size()); i++) {
        const plan_point& q = line.points[size_t(i)];
        float d = (q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z);
        if (d < best_d && q.tx * forward.x + q.tz * forward.z > 0) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Where to aim and how fast to go from plan point t->index on; *lip when
// a take-off lies within jump_look_time ahead.
static void follow_plan(const line_teacher* t, float speed, float* ax, float* az, float* target, bool* lip)
{
    const racing_line& line = *t->line;
    int n = int(line.points.size());
    float look = look_base + look_per_speed * speed, speed_look = std::max(speed, 10.0f) * speed_look_time;
    float jump_look = std::max(speed, 10.0f) * jump_look_time;
    float along = 0, slowest = line.points[size_t(t->index)].speed, jump_speed = 1e9f;
    int j = t->index;
    *lip = line.points[size_t(t->index)].take_off;
    for (int k = 0, i = t->index; k < n && along < jump_look; k++) {
        int next = (i + 1) % n;
        along += std::hypot(line.points[size_t(next)].x - line.points[size_t(i)].x,
                            line.points[size_t(next)].z - line.points[size_t(i)].z);
        *lip = *lip || (along < jump_look && line.points[size_t(next)].take_off);
        i = next;
    }
    along = 0;
    for (int k = 0; k < n && (along < look || along < speed_look); k++) {
        int next = (j + 1) % n;
        const plan_point& a = line.points[size_t(j)];
        const plan_point& b = line.points[size_t(next)];
        along += std::hypot(b.x - a.x, b.z - a.z);
        if (along < speed_look && b.take_off)
            jump_speed = std::min(jump_speed, b.speed);   // a jump is ridden at its planned speed, whatever the lap's share
        else if (along < speed_look)
            slowest = std::min(slowest, b.speed);
        if (along < look)
            j = next;
        else if (along >= speed_look)
            break;
    }
    const plan_point& q = line.points[size_t(j)];
    float lo = q.lo + edge_keep, hi = q.hi - edge_keep;
    float shift = lo <= hi ? std::clamp(q.offset + t->offset, lo, hi) - q.offset : 0.0f;
    vec3 right = plan_right(q.tx, q.tz);
    *ax = q.x + right.x * shift;
    *az = q.z + right.z * shift;
    *target = std::min(t->aggression * slowest, jump_speed);
}

bike_controls teacher_controls(line_teacher* t, const bike* b, int32_t tick, int32_t start_tick)
{
    bike_controls c = {};
    c.clutch = 1;
    if (tick <= start_tick || !t->line || t->line->points.empty()) {
        c.front_brake = c.rear_brake = 1;   // behind the gate: the bar is free to drop
        return c;
    }
    vec3 p = body_position(b->bodies[body_frame]);
    vec3 forward = body_vector_to_world(b->bodies[body_frame], {0, 0, -1});
    float speed = vec3_length(body_velocity(b->bodies[body_frame]));
    float ax, az, target;
    bool lip = false;
    if (t->index < 0)
        t->index = acquire(*t->line, p, forward);
    else
        t->index = plan_nearest(*t->line, p.x, p.z, t->index, track_window);
    if (t->index >= 0) {
        follow_plan(t, speed, &ax, &az, &target, &lip);
    } else {
        // Not on the plan yet (the start chute): toward the gate due next.
        int next = timing_checkpoint_of(b->next_gate);
        if (next < 0)
            return c;
        const checkpoint& g = track.gates.checkpoints[next];
        vec3 d = vec3_normalize_or({g.direction.x, 0, g.direction.z}, {0, 0, -1});
        float back = std::min(0.5f * std::hypot(g.position.x - p.x, g.position.z - p.z), approach_length);
        ax = g.position.x - d.x * back;
        az = g.position.z - d.z * back;
        target = approach_speed;
    }
    bool lost = false;
    c = path_follow_controls(&t->follow, b, {ax, az, target, lip}, tick, &lost);
    if (lost)
        t->index = -1;   // find the plan afresh afterwards
    return c;
}
