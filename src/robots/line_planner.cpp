// line_planner.cpp -- the racing-line planner (see line_planner.h).
#include "robots/line_planner.h"

#include <algorithm>
#include <cmath>

#include "bike/shape.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// ---- tunables ----------------------------------------------------------------
constexpr int relax_sweeps = 400;          // sweeps over the stations per level
constexpr float relax_factor = 1.0f;       // share of each station's correction taken
constexpr float relax_probe = 0.01f;       // ft: the offset step the curvature's slope is measured over
constexpr int relax_max_stride = 32;       // coarsest level: every 32nd station
constexpr int relax_min_points = 8;        // a level needs this many stations
constexpr float min_half_width = 0.5f;     // ft a station keeps however narrow its gate
constexpr float grip_slip = 4.0f;          // ft/s of tyre slip the surface's grip is read at
constexpr float min_curvature = 1e-5f;     // 1/ft: straighter than this is straight
constexpr float min_speed = 8.0f;          // ft/s no point is planned below
constexpr float airborne_height = 1.0f;    // ft the flight must rise above the ground to be a jump
constexpr float jump_speed_step = 1.0f;    // ft/s between the take-off speeds tried
constexpr float max_flight = 400.0f;       // ft of flight looked at
constexpr float pi = 3.14159265f;

static float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
static int wrap(int i, int n) { return ((i % n) + n) % n; }

// ---- the course from the gates ---------------------------------------------------

// Hermite tangent length for a curve between two points a chord apart whose
// directions differ by theta: the length that follows a circular arc.
static float tangent_length(float chord, float theta)
{
    theta = clampf(theta, 0.0f, pi * 0.95f);
    if (theta < 1e-3f)
        return chord;
    return chord * 2 * std::tan(theta / 4) / std::sin(theta / 2);
}

std::vector<plan_station> plan_course_from_track(const timing_gate_set& gates, const height_field* ground,
                                                 float spacing, float edge_room)
{
    std::vector<plan_station> out;
    int n = gates.normal_lap_count;
    if (gates.checkpoint_count <= 0 || n < 2 || !(spacing > 0))
        return out;
    for (int k = 0; k < n; k++) {
        const checkpoint& a = gates.checkpoints[gates.entries[gates.first_lap_count + k] % timing_entry_uncounted];
        const checkpoint& b =
            gates.checkpoints[gates.entries[gates.first_lap_count + (k + 1) % n] % timing_entry_uncounted];
        vec3 da = vec3_normalize_or({a.direction.x, 0, a.direction.z}, {0, 0, -1});
        vec3 db = vec3_normalize_or({b.direction.x, 0, b.direction.z}, {0, 0, -1});
        float chord = std::hypot(b.position.x - a.position.x, b.position.z - a.position.z);
        float theta = std::acos(clampf(vec3_dot(da, db), -1, 1));
        float len = tangent_length(chord, theta);
        int steps = std::max(2, int(std::lround(len / spacing)));
        float wa = std::max(min_half_width, a.radius - edge_room);
        float wb = std::max(min_half_width, b.radius - edge_room);
        for (int i = 0; i < steps; i++) {
            float u = float(i) / steps, u2 = u * u, u3 = u2 * u;
            float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
            float d00 = 6 * u2 - 6 * u, d10 = 3 * u2 - 4 * u + 1, d01 = -6 * u2 + 6 * u, d11 = 3 * u2 - 2 * u;
            plan_station st;
            st.x = h00 * a.position.x + h10 * len * da.x + h01 * b.position.x + h11 * len * db.x;
            st.z = h00 * a.position.z + h10 * len * da.z + h01 * b.position.z + h11 * len * db.z;
            vec3 t = {d00 * a.position.x + d10 * len * da.x + d01 * b.position.x + d11 * len * db.x, 0,
                      d00 * a.position.z + d10 * len * da.z + d01 * b.position.z + d11 * len * db.z};
            t = vec3_normalize_or(t, da);
            st.tx = t.x;
            st.tz = t.z;
            st.half_width = wa + (wb - wa) * u;
            st.grip = 0.8f;
            if (ground && ground->tiles && ground->tilemap && ground->tile_count > 0) {
                int tile_index = tile_at(*ground, st.x, st.z);
                if (tile_index >= 0 && tile_index < ground->tile_count) {
                    float mu = friction_at(ground->tiles[tile_index], grip_slip);
                    st.grip = std::isfinite(mu) && mu > 0 ? mu : st.grip;
                }
            }
            if (!std::isfinite(st.x) || !std::isfinite(st.z) || !std::isfinite(st.tx) || !std::isfinite(st.tz) ||
                !std::isfinite(st.half_width))
                return {};   // a gate out of all reason: no course to plan on
            out.push_back(st);
        }
    }
    return out;
}

// The offsets station s allows.
static float lowest(const plan_station& s) { return std::max(-s.half_width, s.min_offset); }
static float highest(const plan_station& s) { return std::max(lowest(s), std::min(s.half_width, s.max_offset)); }

void plan_statue_obstacles(const statue& st, float reach_height, plan_ground_fn ground, const void* ground_ctx,
                           std::vector<plan_obstacle>* out)
{
    if (!st.shape || st.flush)
        return;
    // A private copy's own centres are world positions of its last test:
    // the body-axes centres are the cached shape's.
    const collision_shape& axes = st.shape->template_shape ? *st.shape->template_shape : *st.shape;
    int n = std::min(axes.sphere_count, st.shape->sphere_count);
    mat3 orientation = st.facing_distance != 0 ? mat3_identity() : st.orientation;
    for (int i = 0; i < n && axes.spheres; i++) {
        const shape_sphere& sp = axes.spheres[i];
        vec3 c = vec3_add(mat3_apply(orientation, sp.centre), st.position);
        float floor = ground ? ground(ground_ctx, c.x, c.z) : 0.0f;
        if (!std::isfinite(c.x) || !std::isfinite(c.z) || !(sp.radius > 0) || c.y - sp.radius > floor + reach_height)
            continue;
        out->push_back({c.x, c.z, sp.radius});
    }
}

void plan_avoid(std::vector<plan_station>* course, const std::vector<plan_obstacle>& obstacles, float clearance)
{
    for (plan_station& s : *course) {
        for (const plan_obstacle& o : obstacles) {
            float dx = o.x - s.x, dz = o.z - s.z;
            float along = dx * s.tx + dz * s.tz, across = -dx * s.tz + dz * s.tx;
            float reach = o.radius + clearance;
            if (!(std::fabs(along) < reach) || !(std::fabs(across) < s.half_width + reach))
                continue;
            // Where the line crosses this station's normal it must miss the disc.
            float half_chord = std::sqrt(reach * reach - along * along);
            if (across >= 0)
                s.max_offset = std::min(s.max_offset, across - half_chord);
            else
                s.min_offset = std::max(s.min_offset, across + half_chord);
        }
        if (s.min_offset > s.max_offset)
            s.min_offset = s.max_offset = 0.5f * (s.min_offset + s.max_offset);
    }
}

// ---- stage 1: least curvature -------------------------------------------------------

// Signed curvature (+ right) of the circle through three horizontal points.
static float menger_xz(float ax, float az, float bx, float bz, float cx, float cz)
{
    float d1x = bx - ax, d1z = bz - az, d2x = cx - bx, d2z = cz - bz;
    float cross = d1x * d2z - d1z * d2x;
    float den = std::hypot(d1x, d1z) * std::hypot(d2x, d2z) * std::hypot(cx - ax, cz - az);
    return den > 1e-9f ? 2 * cross / den : 0.0f;
}

// Relaxes the offsets of the stations idx[0..m) (a closed chain): each
// station in turn is moved along its normal until the line's curvature
// there is the distance-weighted mean of its neighbours' curvatures, within
// the widths.  A line whose curvature only changes linearly between the
// places it touches an edge is the one of least summed squared curvature.
static void relax_level(const std::vector<plan_station>& c, const std::vector<int>& idx, std::vector<float>* off)
{
    int m = int(idx.size());
    std::vector<float> px(static_cast<size_t>(m)), pz(static_cast<size_t>(m));
    auto place = [&](int j) {
        const plan_station& s = c[size_t(idx[size_t(j)])];
        float o = (*off)[size_t(idx[size_t(j)])];
        px[size_t(j)] = s.x - s.tz * o;
        pz[size_t(j)] = s.z + s.tx * o;
    };
    for (int j = 0; j < m; j++)
        place(j);
    auto X = [&](int j) { return px[size_t(wrap(j, m))]; };
    auto Z = [&](int j) { return pz[size_t(wrap(j, m))]; };
    for (int sweep = 0; sweep < relax_sweeps; sweep++) {
        for (int j = 0; j < m; j++) {
            float k_prev = menger_xz(X(j - 2), Z(j - 2), X(j - 1), Z(j - 1), X(j), Z(j));
            float k_next = menger_xz(X(j), Z(j), X(j + 1), Z(j + 1), X(j + 2), Z(j + 2));
            float d_prev = std::hypot(X(j) - X(j - 1), Z(j) - Z(j - 1));
            float d_next = std::hypot(X(j + 1) - X(j), Z(j + 1) - Z(j));
            if (d_prev + d_next < 1e-6f)
                continue;
            float wanted = (d_next * k_prev + d_prev * k_next) / (d_prev + d_next);
            const plan_station& s = c[size_t(idx[size_t(j)])];
            float& o = (*off)[size_t(idx[size_t(j)])];
            // Curvature here against the offset, linear over a small probe.
            float k0 = menger_xz(X(j - 1), Z(j - 1), X(j), Z(j), X(j + 1), Z(j + 1));
            float k1 = menger_xz(X(j - 1), Z(j - 1), X(j) - s.tz * relax_probe, Z(j) + s.tx * relax_probe,
                                 X(j + 1), Z(j + 1));
            if (std::fabs(k1 - k0) < 1e-9f)
                continue;
            float step = relax_probe * (wanted - k0) / (k1 - k0);
            o = clampf(o + relax_factor * step, lowest(s), highest(s));
            place(j);
        }
    }
}

// Offsets of the stations between the level's ones, linear between them.
static void fill_between(const std::vector<plan_station>& c, int stride, std::vector<float>* off)
{
    int n = int(c.size());
    int m = n / stride;
    for (int k = 0; k < m; k++) {
        int a = k * stride, b = k + 1 < m ? (k + 1) * stride : n;   // b == n: station 0 again
        float oa = (*off)[a], ob = (*off)[b % n];
        for (int i = a + 1; i < b; i++) {
            float u = float(i - a) / (b - a);
            (*off)[i] = clampf(oa + (ob - oa) * u, lowest(c[i]), highest(c[i]));
        }
    }
}

static std::vector<float> least_curvature_offsets(const std::vector<plan_station>& c)
{
    int n = int(c.size());
    std::vector<float> off(size_t(n), 0.0f);
    for (int i = 0; i < n; i++)
        off[size_t(i)] = clampf(0.0f, lowest(c[size_t(i)]), highest(c[size_t(i)]));
    for (int stride = relax_max_stride; stride >= 1; stride /= 2) {
        if (n / stride < relax_min_points)
            continue;
        std::vector<int> idx;
        for (int k = 0; k < n / stride; k++)
            idx.push_back(k * stride);
        relax_level(c, idx, &off);
        if (stride > 1)
            fill_between(c, stride, &off);
    }
    return off;
}

// ---- stage 2: the grip limit ----------------------------------------------------------

// Signed curvature (+ right) of the circle through three horizontal points.
static float menger(const plan_point& a, const plan_point& b, const plan_point& c)
{
    float d1x = b.x - a.x, d1z = b.z - a.z, d2x = c.x - b.x, d2z = c.z - b.z;
    float cross = d1x * d2z - d1z * d2x;
    float l1 = std::hypot(d1x, d1z), l2 = std::hypot(d2x, d2z), l3 = std::hypot(c.x - a.x, c.z - a.z);
    float den = l1 * l2 * l3;
    return den > 1e-9f ? 2 * cross / den : 0.0f;
}

// ---- stage 3: jumps -------------------------------------------------------------------

// Flies a take-off at point i with speed v along the line: false when the
// bike does not leave the ground by airborne_height; else *sink is the
// speed into the ground where it lands.
static bool flight(const std::vector<plan_point>& p, float length, int i, float v, float* sink)
{
    int n = int(p.size());
    const plan_point& a = p[wrap(i - 1, n)];
    const plan_point& b = p[i];
    float ds0 = std::hypot(b.x - a.x, b.z - a.z);
    if (ds0 < 1e-3f)
        return false;
    float slope = (b.y - a.y) / ds0;
    float vh = v / std::sqrt(1 + slope * slope), vy = vh * slope;
    bool high = false;
    float d = 0;
    for (int k = 1; k < n && d < max_flight; k++) {
        const plan_point& q = p[wrap(i + k, n)];
        float step = q.s - p[wrap(i + k - 1, n)].s;
        d += step < 0 ? step + length : step;
        float t = d / vh;
        float y = b.y + vy * t - 0.5f * plan_gravity * t * t;
        if (y > q.y + airborne_height)
            high = true;
        if (y <= q.y) {
            if (!high)
                return false;
            const plan_point& q0 = p[wrap(i + k - 1, n)];
            const plan_point& q1 = p[wrap(i + k + 1, n)];
            float run = std::hypot(q1.x - q0.x, q1.z - q0.z);
            float ground_slope = run > 1e-3f ? (q1.y - q0.y) / run : 0.0f;
            float fy = vy - plan_gravity * t;   // vertical speed, < 0 falling
            // Speed along the ground's normal (-slope, 1) / |.|, into it.
            *sink = (vh * ground_slope - fy) / std::sqrt(1 + ground_slope * ground_slope);
            return true;
        }
    }
    if (!high)
        return false;
    *sink = 1e9f;   // never came down within max_flight
    return true;
}

// Lowers the speed limit of every take-off to the fastest speed that lands
// softly (or, when none does, the softest one).
static void limit_jumps(std::vector<plan_point>* p, float length, const plan_limits& lim)
{
    int n = int(p->size());
    for (int i = 0; i < n; i++) {
        float v = (*p)[i].speed, sink;
        if (!flight(*p, length, i, v, &sink))
            continue;
        (*p)[i].take_off = true;
        float top = std::min(v, lim.lip_speed), floor = std::min(top, std::max(lim.lip_min_speed, min_speed));
        float best_v = top, best_sink = 1e30f;
        for (float u = top; u >= floor; u -= jump_speed_step) {
            float s;
            if (!flight(*p, length, i, u, &s))
                s = 0;   // stays on the ground: as soft as it gets
            if (s < best_sink) {
                best_sink = s;
                best_v = u;
            }
            if (s <= lim.landing_speed)
                break;
        }
        (*p)[i].speed = best_v;
    }
}

// ---- stage 4: braking and acceleration -----------------------------------------------

// What the grip leaves for speeding up or slowing down at speed v on curvature k.
static float spare_grip(float v, float k, float mu)
{
    float total = mu * plan_gravity, lateral = v * v * std::fabs(k);
    return total > lateral ? std::sqrt(total * total - lateral * lateral) : 0.0f;
}

static void speed_passes(std::vector<plan_point>* p, const std::vector<float>& mu, float length,
                         const plan_limits& lim)
{
    int n = int(p->size());
    int start = 0;
    for (int i = 1; i < n; i++)
        if ((*p)[i].speed < (*p)[start].speed)
            start = i;
    auto gap = [&](int i, int j) {   // ft from point i to point j = i + 1
        float d = (*p)[j].s - (*p)[i].s;
        return d < 0 ? d + length : d;
    };
    // Backward from the slowest point: arrive slow enough to brake in time.
    for (int k = 1; k <= n; k++) {
        int i = wrap(start - k, n), j = wrap(i + 1, n);
        plan_point& a = (*p)[i];
        const plan_point& b = (*p)[j];
        float dec = std::min(lim.brake, spare_grip(b.speed, b.curvature, mu[size_t(j)]));
        dec += plan_gravity * (b.y - a.y) / std::max(gap(i, j), 1e-3f);   // uphill helps
        a.speed = std::min(a.speed, std::sqrt(std::max(0.0f, b.speed * b.speed + 2 * std::max(dec, 0.0f) * gap(i, j))));
    }
    // Forward from the slowest point: what the bike can gain.
    for (int k = 0; k < n; k++) {
        int i = wrap(start + k, n), j = wrap(i + 1, n);
        const plan_point& a = (*p)[i];
        plan_point& b = (*p)[j];
        float acc = std::min(lim.accel, spare_grip(a.speed, a.curvature, mu[size_t(i)]));
        acc -= plan_gravity * (b.y - a.y) / std::max(gap(i, j), 1e-3f);   // uphill costs
        b.speed = std::min(b.speed, std::sqrt(std::max(0.0f, a.speed * a.speed + 2 * std::max(acc, 0.0f) * gap(i, j))));
    }
    for (plan_point& q : *p)
        q.speed = std::max(q.speed, min_speed);
}

// ---- the plan ---------------------------------------------------------------------------

racing_line plan_racing_line(const std::vector<plan_station>& course, const plan_limits& lim, plan_ground_fn ground,
                             const void* ground_ctx)
{
    racing_line line;
    int n = int(course.size());
    if (n < 3)
        return line;
    for (const plan_station& c : course)
        if (!std::isfinite(c.x) || !std::isfinite(c.z) || !std::isfinite(c.tx) || !std::isfinite(c.tz) ||
            !std::isfinite(c.half_width) || !(c.half_width >= 0) || std::isnan(c.min_offset) ||
            std::isnan(c.max_offset))
            return line;
    std::vector<float> off = least_curvature_offsets(course);
    std::vector<float> mu(static_cast<size_t>(n));
    line.points.resize(size_t(n));
    for (int i = 0; i < n; i++) {
        const plan_station& c = course[size_t(i)];
        plan_point& q = line.points[size_t(i)];
        q = {};
        q.offset = off[size_t(i)];
        q.lo = lowest(c);
        q.hi = highest(c);
        q.tx = c.tx;
        q.tz = c.tz;
        q.x = c.x - c.tz * q.offset;
        q.z = c.z + c.tx * q.offset;
        q.y = ground ? ground(ground_ctx, q.x, q.z) : 0.0f;
        if (!std::isfinite(q.y))
            q.y = 0;
        mu[size_t(i)] = std::isfinite(c.grip) && c.grip > 0 ? c.grip : 0.1f;
        if (i > 0) {
            const plan_point& a = line.points[size_t(i - 1)];
            q.s = a.s + std::hypot(q.x - a.x, q.z - a.z);
        }
    }
    const plan_point& last = line.points.back();
    line.length = last.s + std::hypot(line.points[0].x - last.x, line.points[0].z - last.z);
    // Curvature over a little more than neighbouring points: the mean of three circles.
    std::vector<float> raw(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        raw[size_t(i)] = menger(line.points[size_t(wrap(i - 1, n))], line.points[size_t(i)],
                                line.points[size_t(wrap(i + 1, n))]);
    for (int i = 0; i < n; i++) {
        plan_point& q = line.points[size_t(i)];
        q.curvature = (raw[size_t(wrap(i - 1, n))] + raw[size_t(i)] + raw[size_t(wrap(i + 1, n))]) / 3;
        float k = std::max(std::fabs(q.curvature), min_curvature);
        q.speed = std::min(lim.top_speed, std::sqrt(lim.grip_use * mu[size_t(i)] * plan_gravity / k));
    }
    limit_jumps(&line.points, line.length, lim);
    speed_passes(&line.points, mu, line.length, lim);
    double t = 0;
    for (int i = 0; i < n; i++) {
        const plan_point& a = line.points[size_t(i)];
        const plan_point& b = line.points[size_t(wrap(i + 1, n))];
        float d = i + 1 < n ? b.s - a.s : line.length - a.s;
        t += 2.0 * d / (a.speed + b.speed);
    }
    line.lap_time = float(t);
    return line;
}

int plan_nearest(const racing_line& line, float x, float z, int hint, int window)
{
    int n = int(line.points.size());
    if (n == 0)
        return -1;
    int from = 0, count = n;
    if (hint >= 0 && window >= 0 && 2 * window + 1 < n) {
        from = hint - window;
        count = 2 * window + 1;
    }
    int best = wrap(from, n);
    float best_d = 1e30f;
    for (int k = 0; k < count; k++) {
        int i = wrap(from + k, n);
        float d = (line.points[size_t(i)].x - x) * (line.points[size_t(i)].x - x) +
                  (line.points[size_t(i)].z - z) * (line.points[size_t(i)].z - z);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}
