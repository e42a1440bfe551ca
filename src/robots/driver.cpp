// driver.cpp -- the line-following driver (see driver.h).
//
// Each tick, in this order (robot_drive): 1. assists on; 2. path progress;
// 3. line picking when fewer than 10 points remain; 4. stop when the path
// is empty; 5. the start procedure until 5 s after the gate drop; 6.
// normal driving or recovery; 7. untangling from other bikes.  Normal
// driving holds the recorded speeds, a little under them in hard-leaned
// turns and no faster than the turn onto its look-ahead point can be
// leaned, and no faster in the air than it flies; it leans as the line
// was ridden, steers back onto the line by its distance off it, and rides
// the foot of a steep face (as of a jump) at no less than its recorded
// speed, traffic or not.
// Every value that reaches an input passes
// through a finite check, so a degenerate pose (standstill, upright, zero
// distances) gives plain inputs and never NaN.
#include "robots/driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rng.h"
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/rider_control.h"
#include "platform/log.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "robots/path_follow.h"
#include "robots/robots.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"
#include "terrain/track.h"

constexpr double tick_s = 1.0 / 128;
constexpr float gravity = 32.0f;              // ft/s^2
constexpr int pick_ahead = 10;                // points left that start a pick
constexpr float reach_normal = 60.0f;         // ft, reach radius of a path point
constexpr float reach_recovery = 30.0f;
constexpr float reach_close2 = 16.0f;         // ft^2, always reached this close
constexpr int path_keep_behind = 30;          // points kept behind path_index
constexpr int path_lead_copies = 5;           // copies of a fresh path's first point
constexpr float start_skip = 10.0f;           // ft: segment 0 starts this far from the grid point
constexpr float start_hold_s = 30.0f;         // s: no stuck test while waiting at the gate
constexpr float start_window_s = 5.0f;        // s after the drop the start procedure runs
constexpr float stuck_s = 3.0f;               // s without progress: recovery
constexpr float walk_s = 19.0f;               // s: walk the bike
constexpr float pin_radius = 5.0f;            // ft: a frame that stays this near one place for walk_s is walked free
constexpr float jump_s = 40.0f;               // s: give up on the point
constexpr float start_merge_points = 40;      // path points (10 s) over which a robot merges from its grid place onto its line
constexpr float alongside = 3.0f;             // ft: a bike this little ahead or behind rides alongside
constexpr float look_base = 12.0f;            // ft of look-ahead at rest
constexpr float look_per_speed = 0.45f;       // s: more look-ahead per ft/s
constexpr float speed_look_time = 1.2f;       // s of recorded speeds ahead the target is the least of
constexpr float jump_look_time = 0.3f;        // s ahead a take-off makes the bike ride onto it
constexpr float lean_look_time = 0.0f;        // s ahead the recorded lean is taken from: the next point on (a lean
                                              // taken further ahead turned robots in early, inside their line)
constexpr float corner_slowing = 0.15f;       // share of a recorded speed given up per rad of recorded lean
constexpr float corner_lean_cap = 0.6f;       // rad: recorded lean beyond this slows a robot no further
constexpr float climb_slope = 0.45f;          // rise per ft of a face ridden on momentum (24 deg)
constexpr float traffic_crawl = 10.0f;        // ft/s: traffic slows a robot no further than this
constexpr float brake_decel = 15.0f;          // ft/s^2 a robot plans to brake at for a slower point ahead
constexpr float recovery_speed = 10.0f;       // ft/s riding back onto the path
constexpr float tangle_s = 10.0f;             // s of recovery in unbroken contact with other bikes: tangled
constexpr float untangle_s = 3.0f;            // s the tangled bike passes through the others
constexpr float walk_speed = 5.0f;            // ft/s a robot walks its bike
constexpr float walk_apart = 5.0f;            // ft between two walking robots' frames
constexpr float dab_speed = 2.0f;             // ft/s: recovery puts a foot down below this
constexpr int resync_window = 8;              // path points ahead a passing bike may have skipped
constexpr float resync_distance = 20.0f;      // ft: a skipped point this near counts as the bike's place
constexpr float tan_lean_floor = 0.01f;       // |tan lean| at least, for the turn radius
constexpr float turn_radius_cap = 100000.0f;  // ft
constexpr float tiny = 0.000001f;
constexpr float overlap_join = 30.0f;         // ft: a new line joins the path near its end within this
constexpr float aim_lean_max = 0.47f;         // rad: a hair under the most lean path_follow asks for (0.6 steer x pi/4)
constexpr float track_tangent = 4.0f;         // ft over which the path's heading is measured
constexpr float aim_radius_behind = 10.0f;    // ft: the turn radius when the aim point lies behind
constexpr float preview_lean_cap = 1.2f;      // rad: lean counted at most for the turn over the preview
constexpr float preview_turn_cap = 1.0f;      // rad: the preview heading is turned back at most this far
constexpr float on_path_distance = 4.0f;      // ft: a robot this near its path is on it (for scoring)
constexpr float on_path_speed_share = 0.9375f; // ...and its speed x this no faster than the line's there

const robot_personality robot_personalities[robot_personality_count] = {
    {"empty", 0, 0, 0, 0, 0},
    {"rook", 0, 0, 1, 0.2f, 0.4f},
    {"slate", 2, 1, 10, 0.2f, 0.4f},
    {"flint", 1, 0, 10, 0, 0.1f},
    {"tester", 3, 3, 1, 0.2f, 0.4f},
};

static robot_state robots[max_slots];
// What normal driving chose on its last tick, for the debug trace.
static float traced_target;   // T, ft/s
static float traced_off;      // ft the frame stood right of the path (normal driving)

robot_state* robot_state_of(int slot) { return slot >= 0 && slot < max_slots ? &robots[slot] : nullptr; }
int robot_personality_of(int slot) { return slot >= 0 && slot < max_slots ? robots[slot].personality : 0; }

void robot_driver_reset_all()
{
    for (robot_state& r : robots)
        r = robot_state{};   // race setup gives the personalities again
}

void set_personality(bike* b, const char* name)
{
    robot_state* r = b ? robot_state_of(b->slot) : nullptr;
    if (!r)
        return;
    int found = 0;
    for (int k = 1; k < robot_personality_count && name; k++)
        if (std::strcmp(robot_personalities[k].name, name) == 0)
            found = k;
    if (!found) {
        log_printf("auto pilot personality '%s' not found\n", name ? name : "");
        found = 1;
    }
    *r = robot_state{};
    r->personality = found;
}

float lean_turn_radius(float v, float g_eff, float lean)
{
    float t = std::tan(lean);
    if (!std::isfinite(t))
        t = 0;
    if (std::fabs(t) < tan_lean_floor)
        t = t < 0 ? -tan_lean_floor : tan_lean_floor;
    float g = std::max(g_eff, 1.0f);
    float r = -v * v / (gravity * g * t);
    if (!std::isfinite(r))
        return turn_radius_cap;
    return std::clamp(r, -turn_radius_cap, turn_radius_cap);
}

// ---- small geometry ------------------------------------------------------------------

static vec3 pos(const line_point& p) { return {p.x, p.y, p.z}; }
static float flat_dist2(vec3 a, vec3 b) { return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z); }
static float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// What the driver measures of its bike once per tick.
struct frame_view {
    vec3 p;        // frame position
    vec3 vel;      // frame velocity
    float v;       // speed
    vec3 f;        // direction of travel
    vec3 r;        // horizontal right of it
    vec3 F;        // frame forward axis
    float lean;    // rad, > 0 leaning left
    vec3 omega;    // angular velocity in frame axes
};

static frame_view view_of(const bike* b)
{
    frame_view w;
    dBodyID frame = b->bodies[body_frame];
    w.p = body_position(frame);
    w.vel = body_velocity(frame);
    w.v = vec3_length(w.vel);
    if (!std::isfinite(w.v))
        w.v = 0, w.vel = {0, 0, 0};
    w.f = w.v > tiny ? vec3_scale(w.vel, 1.0f / w.v) : vec3{0, 0, -1};
    float h = std::hypot(w.f.x, w.f.z);
    w.r = h > tiny ? vec3{-w.f.z / h, 0, w.f.x / h} : vec3{1, 0, 0};
    if (!(w.v > tiny))
        w.r = {1, 0, 0};
    mat3 rot = body_rotation(frame);
    w.F = vec3_scale(mat3_column(rot, 2), -1);
    w.lean = finite_or(frame_lean_angle(b), 0);
    w.omega = body_vector_from_world(frame, body_angular_velocity(frame));
    return w;
}

// ---- path -------------------------------------------------------------------------

static int clamp_index(const robot_state& r, int k) { return std::clamp(k, 0, std::max(0, int(r.path.size()) - 1)); }
static const line_point& point_at(const robot_state& r, int k) { return r.path[size_t(clamp_index(r, k))]; }

static vec3 path_position(const robot_state& r, float x)
{
    int k = int(std::floor(x));
    float t = x - float(k);
    vec3 a = pos(point_at(r, k)), b = pos(point_at(r, k + 1));
    return vec3_add(a, vec3_scale(vec3_sub(b, a), t));
}

// Path position f: where the frame stands along the path.
static float path_f(const robot_state& r, const frame_view& w)
{
    int last = clamp_index(r, r.path_index - 1);
    auto d = [&](int k) { return vec3_dot(vec3_sub(pos(point_at(r, k)), w.p), w.F); };
    if (d(last) < 0)
        return float(r.path_index);
    for (int k = last - 1; k >= 0; k--)
        if (d(k) < 0) {
            float dk = d(k), dn = d(k + 1);
            float t = dk - dn != 0 ? std::clamp(dk / (dk - dn), 0.0f, 1.0f) : 0.0f;
            return float(k) + 1 + t;
        }
    return 0;
}

bool on_path_between(const line_point& a, const line_point& c, vec3 p, float v)
{
    vec3 ab = vec3_sub(pos(c), pos(a)), ap = vec3_sub(p, pos(a));
    float len2 = vec3_dot(ab, ab);
    float along = len2 > tiny ? vec3_dot(ap, ab) / len2 : 0;
    float d2 = vec3_dot(ap, ap) - (len2 > tiny ? along * along * len2 : 0);
    float u = std::clamp(finite_or(along, 0), 0.0f, 1.0f);
    float recorded = std::fabs(a.speed) + (std::fabs(c.speed) - std::fabs(a.speed)) * u;
    bool on = d2 <= on_path_distance * on_path_distance && v * on_path_speed_share <= recorded;
    const line_store* st = robots_store();
    if (!on && st && st->debug_level >= 1)
        log_printf("auto pilot: off the line at (%.0f, %.0f): %.1f ft off, %.1f ft/s against %.1f\n", p.x, p.z,
                   std::sqrt(std::max(d2, 0.0f)), v, recorded);
    return on;
}

bool robot_on_path(const bike* b)
{
    const robot_state* r = robot_state_of(b->slot);
    if (!r || r->path.size() < 2)
        return false;
    frame_view w = view_of(b);
    int k = clamp_index(*r, r->path_index);
    int j = k > 0 ? k - 1 : k + 1;
    return on_path_between(r->path[size_t(j)], r->path[size_t(k)], w.p, w.v);
}

// The nearest path point from path_index on, within resync_window points
// and resync_distance ft; -1 when none.
static int nearest_ahead(const robot_state& r, vec3 p)
{
    int best = -1;
    float best_d2 = resync_distance * resync_distance;
    int end = std::min(int(r.path.size()), r.path_index + resync_window);
    for (int k = std::max(r.path_index, 0); k < end; k++) {
        float d2 = flat_dist2(pos(r.path[size_t(k)]), p);
        if (d2 < best_d2)
            best = k, best_d2 = d2;
    }
    return best;
}

// After backing off an obstacle: the nearest path point within
// resync_window either side of path_index becomes the one to reach.
static void resync(robot_state& r, vec3 p)
{
    int best = -1;
    float best_d2 = 0;
    int from = std::max(r.path_index - resync_window, 0), end = std::min(int(r.path.size()), r.path_index + resync_window);
    for (int k = from; k < end; k++) {
        float d2 = flat_dist2(pos(r.path[size_t(k)]), p);
        if (best < 0 || d2 < best_d2)
            best = k, best_d2 = d2;
    }
    if (best >= 0)
        r.path_index = best;
}

// Step 2: reaching path points.
static void path_progress(robot_state& r, const frame_view& w)
{
    if (r.path_index >= int(r.path.size()))
        return;
    // A bike that cut inside its path may pass points beyond the reach
    // test's plane: the nearest of the next few, when near, is its place.
    {
        int k = nearest_ahead(r, w.p);
        if (k > r.path_index) {
            r.path_index = k;
            r.progress_tick = race.tick;
        }
    }
    const line_point& P = r.path[size_t(r.path_index)];
    float reach = r.recovery > 0 ? reach_recovery : reach_normal;
    if (flat_dist2(w.p, pos(P)) > reach * reach)
        return;
    // Reached when close, or once the frame is past P along the path (the
    // plane through P across the step from its predecessor Q).
    bool reached = vec3_dot(vec3_sub(pos(P), w.p), vec3_sub(pos(P), w.p)) <= reach_close2;
    if (!reached && r.path_index > 0) {
        vec3 step = vec3_sub(pos(P), pos(r.path[size_t(r.path_index - 1)]));
        reached = vec3_length(step) <= 1 || vec3_dot(vec3_sub(w.p, pos(P)), step) >= 0;
    } else if (!reached) {
        reached = vec3_dot(vec3_sub(pos(P), w.p), w.F) < 0;
    }
    if (!reached)
        return;
    r.path_index++;
    r.progress_tick = race.tick;
    if (r.path_index >= int(r.path.size())) {
        r.path.clear();
        r.path_index = 0;
    }
    if (r.recovery > 0)
        r.recovery--;
}

// ---- line picking -----------------------------------------------------------------------

static int plan_type_for(const robot_state& r, const bike* b)
{
    const robot_personality& p = robot_personalities[r.personality];
    int32_t g = 0;
    if (race.standing_count >= 2 && race.standings[0].slot == b->slot) {
        const standing_row &lead = race.standings[0], &second = race.standings[1];
        const bike* lb = race.bikes[lead.slot];
        int at = second.passages - 1;
        int lt = lb ? passage_tick(lb, at) : -1;
        int st = second.last_tick;
        if (lt >= 0 && st >= 0 && st > lt)
            g = st - lt;
    }
    return g * tick_s > p.lead_threshold ? p.leading_plan_type : p.plan_type;
}

static double exploration_cost(const line_slot& l)
{
    int u = l.uses, f = l.failures;
    if (u + f > 5 && 4 * u < f)
        return 100000;
    unsigned bits = 0;
    for (unsigned x = unsigned(u) + 4u * unsigned(f); x; x >>= 1)
        bits++;
    return 1000.0 * (bits >= 1 ? bits + 4 : 0);
}

// Consecutive lines overlap by a stretch (each spans two): a new line
// joins after its point nearest the path's end, when it passes within
// overlap_join of it; else from its start.
static size_t join_index(const robot_state& r, const line_slot& l)
{
    if (r.path.empty())
        return 0;
    const line_point& end = r.path.back();
    float d2 = 0;
    int k = line_nearest_point(l, end.x, end.z, point_count(l) - 2, &d2);
    return k >= 0 && d2 < overlap_join * overlap_join ? size_t(k) + 1 : 0;
}

static void append_line(robot_state& r, const line_slot& l, const frame_view& w)
{
    if (r.path_index > path_keep_behind) {
        int drop = r.path_index - path_keep_behind;
        r.path.erase(r.path.begin(), r.path.begin() + drop);
        r.path_index = path_keep_behind;
    }
    size_t from = join_index(r, l);
    if (r.path.empty())
        for (int k = 0; k < path_lead_copies; k++)
            r.path.push_back(l.points[0]);
    int J = int(r.path.size());
    r.path.insert(r.path.end(), l.points.begin() + long(from), l.points.end());
    int A = std::max(J - 5, r.path_index);
    if (J - A < 2 || r.path[size_t(A)].speed < 0 || r.path[size_t(J)].speed < 0)
        return;
    // The join: a cubic Hermite curve from point A (or the frame) onto J.
    float span = float(J - A);
    vec3 P1 = pos(r.path[size_t(J)]);
    vec3 T1 = vec3_scale(vec3_sub(pos(point_at(r, J + 1)), P1), span);
    vec3 P0, T0;
    if (A > 0) {
        P0 = pos(r.path[size_t(A)]);
        T0 = vec3_scale(vec3_sub(P0, pos(r.path[size_t(A - 1)])), span);
    } else {
        P0 = w.p;
        T0 = vec3_scale(w.F, 7.5f * float(J));
    }
    float sa = r.path[size_t(A)].speed, sj = r.path[size_t(J)].speed;
    float la = r.path[size_t(A)].lean, lj = r.path[size_t(J)].lean;
    for (int k = A + 1; k < J; k++) {
        float u = float(k - A) / span;
        vec3 c2 = vec3_sub(vec3_sub(vec3_scale(vec3_sub(P1, P0), 3), vec3_scale(T0, 2)), T1);
        vec3 c3 = vec3_add(vec3_add(vec3_scale(vec3_sub(P0, P1), 2), T0), T1);
        vec3 h = vec3_add(vec3_add(P0, vec3_scale(T0, u)), vec3_add(vec3_scale(c2, u * u), vec3_scale(c3, u * u * u)));
        line_point& q = r.path[size_t(k)];
        if (!vec3_finite(h))
            continue;
        q.x = h.x, q.y = h.y, q.z = h.z;
        q.speed = std::min(q.speed, sa + (sj - sa) * u);
        q.lean = la + (lj - la) * u;
    }
}

// The first line of the race starts where the robot stands across the
// grid: the path is shifted sideways by the robot's offset from the line,
// the shift fading out over start_merge_points.  Robots sharing a line
// then leave the gate side by side and merge over seconds, in traffic,
// instead of all steering onto one line at once.
static void keep_grid_offset(robot_state& r, const frame_view& w, int first)
{
    if (int(r.path.size()) <= first)
        return;
    vec3 p0 = pos(r.path[size_t(first)]);
    // Where the line leaves the grid (it may hold the wait behind the gate).
    vec3 d = {0, 0, 0};
    int away = first;
    for (size_t k = size_t(first); k < r.path.size(); k++)
        if (flat_dist2(pos(r.path[k]), p0) > start_skip * start_skip) {
            d = vec3_sub(pos(r.path[k]), p0);
            away = int(k);
            break;
        }
    float h = std::hypot(d.x, d.z);
    if (!(h > tiny))
        return;
    vec3 right = {-d.z / h, 0, d.x / h};
    float o = (w.p.x - p0.x) * right.x + (w.p.z - p0.z) * right.z;
    if (!std::isfinite(o))
        return;
    for (int k = 0; k < int(r.path.size()); k++) {
        line_point& q = r.path[size_t(k)];
        if (k < first)
            q.x = p0.x, q.y = p0.y, q.z = p0.z;   // no join: the shifted line starts at the robot
        float fade = std::clamp(1 - float(k - away) / start_merge_points, 0.0f, 1.0f);
        q.x += right.x * o * fade;
        q.z += right.z * o * fade;
    }
}

static void pick_line(robot_state& r, const bike* b, const frame_view& w)
{
    line_store* st = robots_store();
    if (!st)
        return;
    int s = fold_segment(*st, r.next_segment);
    line_slot* seg = line_segment(*st, r.next_segment);
    if (!seg)
        return;
    int used = 0;
    for (int k = 0; k < line_slots; k++)
        used += slot_used(seg[k]);
    if (used == 0)
        return;
    int type = plan_type_for(r, b);
    double cost[line_slots];
    double least = -1;
    for (int k = 0; k < line_slots; k++) {
        if (!slot_used(seg[k]))
            continue;
        cost[k] = type == 3 ? exploration_cost(seg[k]) : st->reach[type][size_t(s) * line_slots + size_t(k)];
        if (least < 0 || cost[k] < least)
            least = cost[k];
    }
    float now = float(race.tick * tick_s);
    float plan_weight = std::clamp((now - 40) * 0.05f, 0.0f, 1.0f);
    // The end of the current path and its circle, for the match.
    float cx = 0, cz = 0, rad = 0, e = 0;
    bool have_end = false;
    if (r.path.size() >= 3) {
        line_slot tail;
        tail.points.assign(r.path.end() - 3, r.path.end());
        have_end = line_end_circle(tail, &cx, &cz, &rad);
        e = std::fabs(r.path.back().speed);
    }
    int pick = -1;
    double best = -1;
    double pick_score = 0, pick_match = 0, pick_recency = 0;
    for (int k = 0; k < line_slots; k++) {
        const line_slot& l = seg[k];
        if (!slot_used(l))
            continue;
        double score = cost[k] > 0 ? least / cost[k] : 1;
        if (type < 3 && l.id != 0 && st->plans[type][size_t(s)] == l.id)
            score += (1 - score) * plan_weight;
        if (r.next_segment == 0)
            score = 0.8 + 0.2 * score;
        double match = 0;
        if (r.path.size() < 3) {
            float d = std::sqrt(flat_dist2(w.p, pos(l.points[0])) + (w.p.y - l.points[0].y) * (w.p.y - l.points[0].y));
            double kk = std::clamp((100 - d) / 96.0, 0.0, 1.0);
            match = 10 * kk * kk * kk;
        } else if (have_end) {
            // Measured where the line would join the path.
            size_t j0 = join_index(r, l);
            const line_point &q0 = l.points[j0], &q1 = l.points[std::min(j0 + 1, l.points.size() - 1)];
            float d0 = std::hypot(q0.x - cx, q0.z - cz);
            float d1 = std::hypot(q1.x - cx, q1.z - cz);
            double sm = std::clamp((15 - (e - std::fabs(q0.speed))) / 5.0, 0.0, 1.0);
            double dm = std::clamp((5 - std::fabs(rad - d0)) / 3.5, 0.0, 1.0);
            double am = std::clamp((3 - std::fabs(d1 - d0)) / 2.0, 0.0, 1.0);
            match = sm * std::pow(dm * am, 3);
        }
        double a = std::clamp((double(race.tick) - l.last_used) * tick_s / 3, 0.0, 1.0);
        double total = score * a + match;
        if (!std::isfinite(total))
            total = 0;
        // Only used slots take part, so a total of 0 still picks a line.
        if (pick < 0 || total > best) {
            pick = k, best = total;
            pick_score = score, pick_match = match, pick_recency = a;
        }
    }
    if (pick < 0)
        return;
    if (st->debug_level >= 1)
        log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", pick, pick_score, pick_match,
                   pick_recency);
    const line_slot& l = seg[pick];
    for (int k = 0; k < line_slots; k++)
        if (slot_used(seg[k]) &&
            vec3_dot(vec3_sub(pos(seg[k].points.back()), pos(l.points.back())),
                     vec3_sub(pos(seg[k].points.back()), pos(l.points.back()))) < 9)
            seg[k].last_used = race.tick;
    seg[pick].last_used = race.tick;
    if (line_rider* lr = robots_rider(b->slot))
        lr->ring[r.next_segment & 3] = l.id;
    bool first = r.next_segment == 0;
    r.next_segment++;
    append_line(r, l, w);
    if (first) {
        keep_grid_offset(r, w, path_lead_copies);
        vec3 p0 = pos(r.path[0]);
        for (int k = 0; k < int(r.path.size()); k++)
            if (vec3_length(vec3_sub(pos(r.path[size_t(k)]), p0)) > start_skip) {
                r.path_index = k;
                break;
            }
        r.progress_tick = race.race_start_tick - race.countdown_ticks + int32_t(start_hold_s / tick_s);
    }
}

// ---- control helpers ------------------------------------------------------------------------

struct inputs {
    float steer = 0, throttle = 0, front_brake = 0, rear_brake = 0, clutch = 1, dab = 0, back_up = 0, lean = 0;
};

static void set_inputs(inputs* in, const bike_controls& c)
{
    in->steer = c.steer;
    in->throttle = c.throttle;
    in->front_brake = c.front_brake;
    in->rear_brake = c.rear_brake;
    in->clutch = c.clutch;
    in->dab = c.sit_dab;
    in->back_up = c.back_up;
    in->lean = c.lean;
}

// The debug trace of one robot tick: once a second at debug level 2,
// eight times a second at 3, every tick at 4.
static void trace(const bike* b, const inputs& in, const robot_state& r)
{
    const line_store* st = robots_store();
    if (!st || st->debug_level < 2)
        return;
    int every = st->debug_level >= 4 ? 1 : st->debug_level >= 3 ? 16 : 128;
    if (race.tick % every != 0)
        return;
    frame_view w = view_of(b);
    log_printf("robot %d: t=%.2f seg=%d path %d/%d f=%.2f rec=%d v=%.1f T=%.1f lean=%.2f wz=%.2f off=%.1f "
               "steer=%.2f throttle=%.2f brake=%.2f clutch=%.2f back=%.0f gear=%d crashed=%d x=%.1f z=%.1f contact=%d\n",
               b->slot, race.tick * tick_s, r.next_segment, r.path_index, int(r.path.size()),
               r.path.empty() ? 0.0f : path_f(r, w), r.recovery, w.v, traced_target, w.lean,
               w.omega.z, traced_off, in.steer, in.throttle, in.front_brake, in.clutch, in.back_up, b->gear, bike_crashed(b) ? 1 : 0, w.p.x,
               w.p.z, int(b->last_bike_contact_tick));
}

static void apply(bike* b, const inputs& in, const robot_state& r)
{
    trace(b, in, r);
    traced_target = 0;
    traced_off = 0;
    bike_controls c = {};
    c.steer = std::clamp(finite_or(in.steer, 0), -1.0f, 1.0f);
    c.throttle = bike_crashed(b) ? 0 : std::clamp(finite_or(in.throttle, 0), 0.0f, 1.0f);
    c.front_brake = std::clamp(finite_or(in.front_brake, 0), 0.0f, 1.0f);
    c.rear_brake = std::clamp(finite_or(in.rear_brake, 0), 0.0f, 1.0f);
    c.clutch = std::clamp(finite_or(in.clutch, 1), 0.0f, 1.0f);
    c.sit_dab = std::clamp(finite_or(in.dab, 0), 0.0f, 1.0f);
    c.back_up = std::clamp(finite_or(in.back_up, 0), 0.0f, 1.0f);
    c.lean = std::clamp(finite_or(in.lean, 0), -1.0f, 1.0f);
    apply_controls(b, c);
}

static void hold_gear(bike* b)
{
    b->options &= uint8_t(~option_auto_shift);
    b->gear = b->model.gear_ratios[1] > 0 ? 1 : 0;
}

// ---- the start procedure ------------------------------------------------------------------------

// Returns true when it hands over to driving.
static bool start_procedure(bike* b, robot_state& r, inputs* in)
{
    float now = float(race.tick * tick_s);
    float start = float(race.race_start_tick * tick_s);
    float countdown = float(race.countdown_ticks * tick_s);
    bool crashed = bike_crashed(b);
    if (r.launch_time == 0)
        r.launch_time = float(rng_fraction() * 2);
    auto hold = [&](float throttle) {
        in->dab = crashed ? 0 : 1;
        in->clutch = 0;
        in->front_brake = in->rear_brake = 1;
        in->steer = 0;
        in->throttle = throttle;
        hold_gear(b);
    };
    if (now < countdown) {
        if (r.launch_time < 0) {
            hold(crashed ? 0 : 1);
            if (now > -r.launch_time)
                r.launch_time = std::min(now + 2 + float(rng_fraction() * 0.5), countdown);
        } else {
            hold(0);
            if (now > r.launch_time)
                r.launch_time = -(now + 0.25f + float(rng_fraction() * 0.5));
        }
        return false;
    }
    const robot_personality& p = robot_personalities[r.personality];
    if (r.launch_time <= countdown)
        r.launch_time = countdown + 0.125f + float(rng_fraction() * 0.375);
    if (r.launch_time < start) {
        if (now < r.launch_time) {
            hold(0);
            return false;
        }
        r.launch_time = start + p.reaction_min + (p.reaction_max - p.reaction_min) * float(rng_fraction());
    }
    if (now < r.launch_time) {
        hold(crashed ? 0 : 1);
        return false;
    }
    float x = now - r.launch_time;
    if (x < 2) {
        float clutch = std::clamp(4 * x, 0.0f, 1.0f);
        in->clutch = clutch;
        in->throttle = crashed ? 0 : 1;
        in->dab = 1 - clutch;
        in->front_brake = in->rear_brake = 0;
        in->steer = 0;
        if (clutch >= 0.75f)
            b->options |= option_auto_shift;
        else
            hold_gear(b);
        return false;
    }
    return true;
}

// ---- driving ------------------------------------------------------------------------------

// The footprint corners of a bike at p moving along f, r with speed v.
static void footprint(vec3 p, vec3 f, vec3 r, float v, vec3 out[4])
{
    const float ab[4][2] = {{-2, 4 + v}, {-2, -4}, {2, -4}, {2, 4 + v}};
    for (int k = 0; k < 4; k++)
        out[k] = vec3_add(p, vec3_add(vec3_scale(r, ab[k][0]), vec3_scale(f, ab[k][1])));
}

static bool edges_cross(vec3 a0, vec3 a1, vec3 b0, vec3 b1)
{
    auto cr = [](vec3 o, vec3 a, vec3 b) { return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x); };
    float d1 = cr(b0, b1, a0), d2 = cr(b0, b1, a1), d3 = cr(a0, a1, b0), d4 = cr(a0, a1, b1);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

// Whether p lies inside (or on) the convex quadrilateral q.
static bool inside(const vec3 q[4], vec3 p)
{
    bool above = false, below = false;
    for (int k = 0; k < 4; k++) {
        vec3 a = q[k], b = q[(k + 1) & 3];
        float c = (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
        above = above || c > 0;
        below = below || c < 0;
    }
    return !(above && below);
}

bool footprints_overlap(const vec3 a[4], const vec3 b[4])
{
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < 4; m++)
            if (edges_cross(a[k], a[(k + 1) & 3], b[m], b[(m + 1) & 3]))
                return true;
    return inside(a, b[0]) || inside(b, a[0]);
}

// Traffic: the nearest bike whose footprint shares ground with the
// robot's and that is ahead (or, alongside, in a lower slot: of two bikes
// side by side one gives way) lowers the target speed T.
static float traffic(const bike* b, const frame_view& w, float T, float R0)
{
    vec3 mine[4];
    footprint(w.p, w.f, w.r, w.v, mine);
    const bike* nearest = nullptr;
    float nearest_d2 = 0;
    frame_view other_view{};
    for (int s = 0; s < max_slots; s++) {
        const bike* o = race.bikes[s];
        if (!o || o == b || !o->bodies[body_frame])
            continue;
        frame_view ov = view_of(o);
        vec3 theirs[4];
        footprint(ov.p, ov.f, ov.r, ov.v, theirs);
        if (!footprints_overlap(mine, theirs))
            continue;
        // Ahead along the robot's own direction of travel; of two bikes
        // alongside, the one in the higher slot gives way.  (Judged along
        // the sum of both directions, two bikes converging on each other
        // each see the other ahead, and both slow to a crawl for good.)
        vec3 rel = vec3_sub(ov.p, w.p);
        float ahead_by = rel.x * w.f.x + rel.z * w.f.z;
        bool ahead = ahead_by > alongside || (std::fabs(ahead_by) <= alongside && o->slot < b->slot);
        if (!ahead)
            continue;
        float d2 = flat_dist2(ov.p, w.p);
        if (!nearest || d2 < nearest_d2)
            nearest = o, nearest_d2 = d2, other_view = ov;
    }
    if (!nearest)
        return T;
    float tau = std::min(float((race.tick - race.race_start_tick) * tick_s), 100.0f);
    float wgt = std::clamp((tau - 3) / 2, 0.0f, 1.0f) * std::clamp((120 - tau) / 100, 0.0f, 1.0f);
    float D = 12 + 8 * wgt;
    float d = vec3_length(vec3_sub(other_view.p, w.p));
    vec3 C = vec3_add(w.p, vec3_scale(w.r, R0));
    vec3 radial = vec3_sub(other_view.p, C);
    float rl = vec3_length(radial);
    vec3 along = other_view.vel;
    if (rl > tiny)
        along = vec3_sub(along, vec3_scale(radial, vec3_dot(along, radial) / (rl * rl)));
    float s_o = vec3_dot(along, w.f) > 0 ? vec3_length(along) : 0;
    if (d >= D) {
        if (s_o < T) {
            float x = (w.v - s_o) / 5;
            float z = (w.v * x - 2.5f * x * x) - (s_o * x + d);
            if (z > -D) {
                T = T + (s_o - T) * std::clamp((z + D) / 3, 0.0f, 1.0f);
                if (line_rider* lr = robots_rider(b->slot))
                    clear_ring(lr);
            }
        }
    } else {
        T = std::min(T, (1 - wgt / 4) * s_o);
    }
    return finite_or(T, 0);
}

// Walks the path from position f (path_f) `look` ft ahead (horizontal
// arc length): the aim point.  Along the way, within `speed_look` ft, the
// least speed the recorded speeds on the ground allow (braking at
// brake_decel to each); and the first take-off (a point on the ground
// followed by an airborne one) within `speed_look` ft, with the speed it
// was recorded at and whether it lies within `jump_look` ft.
struct path_ahead {
    vec3 aim;
    float slowest;        // ft/s
    bool lip;             // a take-off within jump_look
    bool approach;        // a take-off or a steep climb within speed_look
    bool climb;           // that approach is a steep climb (ridden on the ground)
    float take_off_speed; // ft/s recorded at the foot of that take-off or climb
    float lean;           // rad recorded lean_look ft ahead, for the speed v
};

// The share of a recorded speed a robot rides at: a little under it in a
// hard-leaned turn, where the teacher's own path already ran near the
// limit and the robot's tracking error would carry it wide.
static float corner_share(float lean)
{
    return 1 - corner_slowing * std::min(std::fabs(finite_or(lean, 0)), corner_lean_cap);
}

static path_ahead look_along(const robot_state& r, float f, float look, float speed_look, float jump_look,
                             float lean_look = 0, float v = 0)
{
    int n = int(r.path.size());
    int i = clamp_index(r, int(std::floor(f)));
    float t = std::clamp(f - float(i), 0.0f, 1.0f);
    path_ahead a;
    a.aim = path_position(r, float(i) + t);
    a.slowest = (std::fabs(point_at(r, i).speed) + (std::fabs(point_at(r, i + 1).speed) - std::fabs(point_at(r, i).speed)) * t) *
                corner_share(point_at(r, i).lean);
    a.lip = a.approach = a.climb = false;
    a.take_off_speed = 0;
    a.lean = 0;
    bool leaned = false;
    bool aimed = false;
    vec3 from = a.aim;
    float along = 0;
    for (int k = i + 1; k < n; k++) {
        const line_point& q = r.path[size_t(k)];
        const line_point& prev = r.path[size_t(k - 1)];
        float step = std::sqrt(flat_dist2(from, pos(q)));
        if (!leaned && along + step >= lean_look && q.speed >= 0) {
            // The lean for the turn here at the robot's speed: the
            // recorded lean's lateral acceleration scaled by (v/v_rec)^2.
            float rec = std::max(q.speed, 1.0f), ratio = std::min(v / rec, 1.5f);
            a.lean = finite_or(std::atan(std::tan(std::clamp(q.lean, -1.2f, 1.2f)) * ratio * ratio), 0);
            leaned = true;
        }
        if (!aimed && along + step >= look) {
            float u = step > tiny ? (look - along) / step : 0;
            a.aim = vec3_add(from, vec3_scale(vec3_sub(pos(q), from), std::clamp(u, 0.0f, 1.0f)));
            aimed = true;
        }
        // The speed a slower point ahead allows here, braking to it; points
        // in the air are no targets (their speed is the flight's).
        if (along < speed_look && q.speed >= 0) {
            float qs = q.speed * corner_share(q.lean);
            a.slowest = std::min(a.slowest, std::sqrt(qs * qs + 2 * brake_decel * (along + step)));
        }
        if (along < speed_look && prev.speed >= 0 && q.speed < 0 && !a.approach) {
            a.approach = true;
            a.lip = along < jump_look;
            a.take_off_speed = prev.speed;
        }
        // A face steeper than the grip can climb is ridden on momentum:
        // the foot at no less than the speed it was taught at.
        if (along < speed_look && prev.speed >= 0 && q.speed >= 0 && q.y - prev.y > climb_slope * step &&
            !a.approach) {
            a.approach = a.climb = true;
            a.take_off_speed = prev.speed;
        }
        along += step;
        from = pos(q);
        if (aimed && along >= speed_look && along >= jump_look)
            break;
    }
    if (!aimed)
        a.aim = pos(r.path.back());
    return a;
}

// The fastest speed at which the circle through the frame, tangent to its
// direction of travel and through the aim point, can be ridden at the
// robot's greatest lean: sqrt(g R tan lean).
static float aim_turn_speed(const frame_view& w, vec3 aim)
{
    vec3 d = vec3_sub(aim, w.p);
    float x = d.x * w.r.x + d.z * w.r.z, y = d.x * w.f.x + d.z * w.f.z;
    float R = aim_radius_behind;
    if (y > 0)
        R = (x * x + y * y) / (2 * std::max(std::fabs(x), tiny));
    R = std::min(R, turn_radius_cap);
    return finite_or(std::sqrt(gravity * std::tan(aim_lean_max) * R), 0);
}

// The point to steer for so that the bike runs along the path (see
// path_follow_track_aim), from the path's point abeam of the frame and its
// heading there and a little ahead.
static vec3 track_aim(const robot_state& r, const frame_view& w, float f, float lean)
{
    auto flat_unit = [](vec3 a, vec3 b, vec3 fallback) {
        return vec3_normalize_or({b.x - a.x, 0, b.z - a.z}, fallback);
    };
    vec3 P0 = path_position(r, f);
    vec3 t0 = flat_unit(P0, look_along(r, f, track_tangent, 0, 0).aim, {w.f.x, 0, w.f.z});
    float preview = std::max(w.v * path_follow_preview_time, 1.0f);
    vec3 t1 = flat_unit(look_along(r, f, preview, 0, 0).aim, look_along(r, f, preview + track_tangent, 0, 0).aim, t0);
    // The lean fed forward already turns the bike as far along the turn
    // as the path heads over the preview: the aim's heading is turned back
    // by that much, so only a change of the turn ahead is anticipated (the
    // whole preview, in a steady turn, held the bike its own correction's
    // width inside the line: 4-5 ft in a hairpin).
    float turn = gravity * std::tan(std::clamp(lean, -preview_lean_cap, preview_lean_cap)) * preview /
                 std::max(w.v * w.v, 1.0f);
    turn = std::clamp(finite_or(turn, 0), -preview_turn_cap, preview_turn_cap);
    float psi = std::atan2(-t1.x, -t1.z) - turn;   // heading, rising to the left
    t1 = {-std::sin(psi), 0, -std::cos(psi)};
    return path_follow_track_aim(w.p, w.v, P0, t0, t1, &traced_off);
}

// Normal driving: the path-following law along the path (track_aim), at
// the least recorded speed a little way ahead, lowered by traffic and held
// to what the turn onto the point look-ahead ft along the path allows; a
// take-off just ahead is ridden at no more than its recorded speed.
static void normal_driving(bike* b, robot_state& r, const frame_view& w, inputs* in)
{
    if ((race.tick - r.progress_tick) * tick_s > stuck_s || (race.tick - r.pinned_since) * tick_s > walk_s) {
        r.recovery = 3;
        return;
    }
    float f = path_f(r, w);
    float v = w.v;
    path_ahead a = look_along(r, f, look_base + look_per_speed * v, std::max(v, 10.0f) * speed_look_time,
                              std::max(v, 10.0f) * jump_look_time, v * lean_look_time, v);
    float T = a.slowest;
    // Onto a take-off at its recorded speed: no slower on the way (a
    // face ridden slower than it was taught stalls the bike), no faster
    // at the lip (the jump would overshoot its landing).
    if (a.approach)
        T = std::max(T, a.take_off_speed);
    if (a.lip)
        T = std::min(T, a.take_off_speed);
    // Traffic slows the robot, but never below a crawl: a robot that
    // stopped behind a fallen or stalled bike would stand there for good
    // (and stall on any climb); at a crawl it edges past.
    // Nor below a climb's speed at its foot: a bike that slows for
    // traffic there stalls on the face and blocks everyone behind.
    float floor = std::min(T, traffic_crawl);
    if (a.climb)
        floor = std::max(floor, std::min(T, a.take_off_speed));
    T = std::max(traffic(b, w, T, lean_turn_radius(v, 1, w.lean)), floor);
    // No faster than the turn onto the aim point can be leaned: a robot
    // run wide of its line (or late into a hairpin) slows to make the
    // turn rather than ride on into the outside of it.
    if (!a.lip)
        T = std::min(T, aim_turn_speed(w, a.aim));
    // In the air no faster than the bike flies: a throttle opened wide
    // there spins the rear wheel up, and the bike lands and drives off
    // faster than the line was ridden.
    if (bike_airborne(b))
        T = std::min(T, v);
    traced_target = T;
    vec3 steer_to = track_aim(r, w, f, a.lean);
    bool lost = false;
    bike_controls c =
        path_follow_controls(&r.follow, b, {steer_to.x, steer_to.z, finite_or(T, 0), a.lip, a.lean}, race.tick, &lost);
    set_inputs(in, c);
    if (lost)
        resync(r, w.p);
}

// The bike in a lower slot whose frame stands within walk_apart of b's,
// or null.
static const bike* walking_into(const bike* b, const frame_view& w)
{
    for (int s = 0; s < b->slot && s < max_slots; s++) {
        const bike* o = race.bikes[s];
        if (o && o->bodies[body_frame] && flat_dist2(body_position(o->bodies[body_frame]), w.p) < walk_apart * walk_apart)
            return o;
    }
    return nullptr;
}

// Recovery: back toward point path_index at a walking pace with the same
// control law (which backs off an obstacle it is wedged against); 19 s
// without progress (or without leaving one spot) the bike is walked to the
// point, 40 s without progress the robot gives up on it.
static void recovery_driving(bike* b, robot_state& r, const frame_view& w, inputs* in)
{
    if ((race.tick - r.progress_tick) * tick_s > jump_s) {
        r.recovery = 3;
        // The nearest point ahead, when that moves the robot on; else (the
        // point it could not reach is still the nearest: a bike walked into
        // a wall with its point behind it stays there for good) one drawn
        // by the tick.
        int k = nearest_ahead(r, w.p);
        r.path_index = k > r.path_index ? k : int(uint32_t(race.tick) % uint32_t(std::max<size_t>(r.path.size(), 1)));
        r.progress_tick = race.tick;
    }
    const line_point& P = point_at(r, r.path_index);
    dBodyID frame = b->bodies[body_frame];
    if ((race.tick - r.progress_tick) * tick_s <= walk_s && (race.tick - r.pinned_since) * tick_s <= walk_s) {
        // Aim the look-ahead beyond P, so the bike arrives heading along
        // the path rather than circling a point inside its turn.
        path_ahead a = look_along(r, float(r.path_index), look_base + look_per_speed * w.v, 0, 0);
        float T = std::min(recovery_speed, a.slowest);
        traced_target = T;
        bool lost = false;
        bike_controls c = path_follow_controls(&r.follow, b, {a.aim.x, a.aim.z, T, false}, race.tick, &lost);
        set_inputs(in, c);
        if (lost)
            resync(r, w.p);
        if (w.v < dab_speed && !path_follow_backing_up(r.follow, race.tick))
            in->dab = 1;
        return;
    }
    // Walk the bike to P.
    in->throttle = in->clutch = in->front_brake = in->rear_brake = 0;
    in->dab = bike_crashed(b) ? 0 : 1;
    float th = float(dJointGetHingeAngle(b->joints[joint_steering]));
    float thr = float(dJointGetHingeAngleRate(b->joints[joint_steering]));
    in->steer = std::clamp(-0.25f * finite_or(th + thr, 0), -1.0f, 1.0f);
    vec3 to = vec3_sub(pos(P), w.p);
    // Two robots walking to the same point lock their bikes together and
    // drag each other along for good: the one in the higher slot walks
    // away from the other until they stand apart.
    if (const bike* o = walking_into(b, w))
        to = vec3_sub(w.p, body_position(o->bodies[body_frame]));
    float tl = vec3_length(to);
    vec3 target = tl > tiny ? vec3_scale(to, walk_speed / tl) : vec3{0, 0, 0};
    vec3 e = vec3_sub(w.vel, target);
    float el = vec3_length(e);
    if (el >= 0.25f && std::isfinite(el)) {
        vec3 force = vec3_scale(e, -2000 * std::min(1.0f, 0.8f * (el - 0.25f)) / el);
        dBodyAddForce(frame, force.x, force.y, force.z);
    }
}

void robot_finished(bike* b)
{
    robot_state* r = robot_state_of(b->slot);
    if (!r || r->path.empty())
        return;
    frame_view w = view_of(b);
    int i = std::clamp(int(path_f(*r, w)), 0, int(r->path.size()) - 1);
    int n = int(r->path.size());
    for (int k = i; k < n; k++)
        r->path[size_t(k)].speed *= float(n - k) / float(n - i) * 0.75f + 0.25f;
}

void robot_drive(bike* b)
{
    robot_state* rp = b ? robot_state_of(b->slot) : nullptr;
    if (!rp || rp->personality == 0 || !b->bodies[body_frame])
        return;
    robot_state& r = *rp;
    // 1. assists
    // Arcade steering too: its auto-level holds the lean that goes with a
    // turn, which the path-following law relies on (as a player's does).
    b->options |= option_arcade | option_wheelie_cut | option_stoppie_stop | option_antilock_front |
                  option_antilock_rear | option_auto_shift;
    frame_view w = view_of(b);
    if (b->finished && !r.rolled_out) {
        robot_finished(b);
        r.rolled_out = true;
    }
    // 2. progress
    path_progress(r, w);
    // 3. picking
    if (r.path_index >= int(r.path.size()) - pick_ahead && !b->finished)
        pick_line(r, b, w);
    inputs in;
    // 4. nothing to follow: stop
    if (r.path.empty() || r.path_index >= int(r.path.size())) {
        in.throttle = 0, in.clutch = 0, in.front_brake = in.rear_brake = 1, in.steer = 0, in.dab = 1;
        apply(b, in, r);
        return;
    }
    // 5. the start
    if (race.tick * tick_s < race.race_start_tick * tick_s + start_window_s && !start_procedure(b, r, &in)) {
        r.pinned_at = w.p;
        r.pinned_since = race.tick;
        apply(b, in, r);
        return;
    }
    // 6. driving; a frame that has stayed in one spot for walk_s is walked
    // free whatever points it seems to reach (a wedged bike resyncing onto
    // points it is already past would otherwise ride on the spot for good)
    if (flat_dist2(w.p, r.pinned_at) > pin_radius * pin_radius) {
        r.pinned_at = w.p;
        r.pinned_since = race.tick;
    }
    if (r.recovery == 0)
        normal_driving(b, r, w, &in);
    if (r.recovery > 0)
        recovery_driving(b, r, w, &in);
    // 7. untangling: bikes stuck in each other's frames drag each other
    // about for good, so after tangle_s of recovery in unbroken contact the
    // robot's bike passes through the others for a moment.
    bool touching = b->last_bike_contact_tick >= 0 && b->last_bike_contact_tick >= race.tick - 1;
    if (!touching || r.recovery == 0)
        r.untouched_tick = race.tick;
    else if ((race.tick - r.untouched_tick) * tick_s > tangle_s) {
        b->pass_through_until = race.tick + int32_t(untangle_s / tick_s);
        r.untouched_tick = race.tick;
    }
    apply(b, in, r);
}
