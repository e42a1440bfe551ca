// pose.cpp -- the drawn rider: feet, legs, arms, torso, head, torso tilt
// (contract in pose.h).
//
// Everything is computed from placements read once from ODE (position and
// rotation of the frame, the fork upper and the rider mass as drawn), so
// the tilted rider mass of the torso tilt and the body's own are handled
// alike.  Every unit vector comes from unit_or or side_axis, which fall
// back to a fixed direction instead of dividing by a vanishing length.
#include "bike/pose.h"

#include <algorithm>
#include <cmath>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/rider_control.h"
#include "terrain/height_field.h"

static constexpr float pi = 3.14159265358979323846f;
static constexpr float min_sine = 1e-3f;                // below: two directions count as parallel

static constexpr float crash_curl_ticks = 128.0f;       // crash timer over which the curled pegs unwind
static constexpr float curl_out = 0.5f;                 // ft outward at full curl
static constexpr float curl_up = 1.75f;                 // ft up
static constexpr float curl_back = 1.0f;                // ft rearward
static constexpr int dab_crash_cutoff = 127;            // above this crash timer no foot is put down
static constexpr float dab_full_speed = 15.0f;          // ft/s: the dabbing foot is furthest ahead
static constexpr float dab_reach_ahead = 2.5f;          // ft
static constexpr float dab_side_lean = 0.1f;            // rad: within it both feet go down

static constexpr float knee_out = 0.5f;                 // ft, knee hint outward of the hip
static constexpr float knee_ahead = 2.0f;               // ft, knee hint ahead of the hip
static constexpr float elbow_out = 0.5f;                // ft, elbow hint outward of the shoulder
static constexpr float elbow_back = 2.0f;               // ft, elbow hint behind the shoulder
static constexpr float elbow_drop_left = 1.0f;          // ft, elbow hint below the shoulder
static constexpr float elbow_drop_right = 0.9f;
static constexpr float elbow_drop_shrug = 1.5f;         // per ft the other shoulder is higher
static constexpr float elbow_drop_throttle = 0.125f;    // ft at full throttle (right arm)
static constexpr float shin_plane_min = 0.001f;         // ft^4: smaller, the leg's plane is unknown

static constexpr float head_slow_speed2 = 1024.0f;      // (ft/s)^2: slower motion turns the head less
static constexpr float head_slow_scale = 32.0f;         // ft/s
static constexpr float head_lift_speed = 60.0f;         // ft/s
static constexpr float head_lift_gain = 0.0058333334f;
static constexpr float head_lift_share = 0.25f;
static constexpr float head_ref_scale = 0.5547002f;     // 1 / sqrt(3.25): (1.5, +-1) made unit
static constexpr float head_up_limit = 0.5f;
static constexpr float head_look_limit = 0.75f;

// A rigid placement: world position and rotation (columns = axes).
struct placement {
    vec3 p;
    mat3 r;
};

static float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

static placement body_placement(dBodyID b) { return {body_position(b), body_rotation(b)}; }
static vec3 to_world(const placement& pl, vec3 local) { return vec3_add(pl.p, mat3_apply(pl.r, local)); }
static vec3 axis_of(const placement& pl, int c) { return mat3_column(pl.r, c); }

static placement rider_placement(const bike* b)
{
    placement pl;
    rider_draw_placement(b, &pl.p, &pl.r);
    return pl;
}

static vec3 unit_or(vec3 v, vec3 fallback) { return vec3_normalize_or(v, fallback); }

// A unit vector perpendicular to the unit vector a: the world axis least
// along a, crossed with it.
static vec3 any_perpendicular(vec3 a)
{
    float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
    vec3 axis = ax <= ay && ax <= az ? vec3{1, 0, 0} : ay <= az ? vec3{0, 1, 0} : vec3{0, 0, 1};
    return unit_or(vec3_cross(a, axis), {0, 0, 1});
}

// The unit part of v perpendicular to the unit vector a, or of the
// reference when v is (nearly) along a, or any perpendicular.
static vec3 perpendicular_part(vec3 a, vec3 v, vec3 reference)
{
    for (vec3 c : {v, reference}) {
        float len = vec3_length(c);
        vec3 q = vec3_sub(c, vec3_scale(a, vec3_dot(c, a)));
        float qlen = vec3_length(q);
        if (std::isfinite(qlen) && qlen > min_sine * len)
            return vec3_scale(q, 1.0f / qlen);
    }
    return any_perpendicular(a);
}

// unit(u x v) made exactly perpendicular to `primary`, a unit vector along
// u or v; when u and v are (nearly) parallel, or one is zero, the unit part
// of the reference perpendicular to primary stands in.
static vec3 side_axis(vec3 u, vec3 v, vec3 primary, vec3 reference)
{
    vec3 c = vec3_cross(unit_or(u, {0, 0, 0}), unit_or(v, {0, 0, 0}));
    float len = vec3_length(c);
    if (!(len > min_sine))   // also NaN
        c = reference;
    return perpendicular_part(primary, c, reference);
}

// A frame from its unit y axis and a unit z axis perpendicular to it.
static bone_frame frame_yz(vec3 y, vec3 z) { return {vec3_cross(y, z), y, z}; }
// A frame from its unit x axis and a unit y axis perpendicular to it.
static bone_frame frame_xy(vec3 x, vec3 y) { return {x, y, vec3_cross(x, y)}; }
// A frame from its unit x axis and a unit z axis perpendicular to it.
static bone_frame frame_xz(vec3 x, vec3 z) { return {x, vec3_cross(z, x), z}; }

static float ground_height(float x, float z)
{
    const height_field* g = bike_env.ground;
    if (!g || !g->heights)
        return 0.0f;   // no track: the build pose's ground plane
    float h = terrain_height(*g, x, z);
    return std::isfinite(h) ? h : 0.0f;
}

// ---------------------------------------------------------------- reach

vec3 two_bone_reach(vec3 root, vec3 target, float first, float second, vec3 hint)
{
    first = std::fabs(first);
    second = std::fabs(second);
    float full = first + second;
    if (!(full > 0) || !std::isfinite(full))
        return root;
    vec3 to_target = vec3_sub(target, root);
    vec3 to_hint = vec3_sub(hint, root);
    // A target on the root gives no direction: reach toward the hint, or down.
    vec3 u = unit_or(to_target, unit_or(to_hint, {0, -1, 0}));
    float lo = std::fabs(first - second) + reach_fold_margin * full;
    float hi = std::max(lo, reach_limit * full);
    float d = vec3_length(to_target);
    d = std::isfinite(d) ? std::clamp(d, lo, hi) : hi;
    float h = (first * first + d * d - second * second) / (2 * d);
    float r = std::sqrt(std::max(0.0f, first * first - h * h));
    vec3 w = perpendicular_part(u, to_hint, any_perpendicular(u));
    return vec3_add(root, vec3_add(vec3_scale(u, h), vec3_scale(w, r)));
}

// ---------------------------------------------------------------- feet

foot_placement foot_positions(const bike* b)
{
    const bike_model& m = b->model;
    placement frame = body_placement(b->bodies[body_frame]);
    vec3 peg[2] = {m.rider_points[rider_peg_left], m.rider_points[rider_peg_right]};
    int timer = b->crash_timer;
    if (timer > 0) {   // the curled legs of a fallen rider
        float f = std::clamp(float(timer), 1.0f, crash_curl_ticks) / crash_curl_ticks;
        float out = curl_out * clamp01(2 * f - 1);
        vec3 lift = {0, curl_up * clamp01(2 * f), curl_back * clamp01(4 * f / 3)};
        peg[0] = vec3_add(peg[0], vec3_add(lift, {-out, 0, 0}));
        peg[1] = vec3_add(peg[1], vec3_add(lift, {out, 0, 0}));
    }
    foot_placement fp{};
    for (int i = 0; i < 2; i++)
        fp.position[i] = to_world(frame, peg[i]);

    float e = b->dab_extension;
    if (e > 0 && timer <= dab_crash_cutoff) {
        placement rider = rider_placement(b);
        vec3 hip_l = to_world(rider, m.rider_points[rider_hip_left]);
        vec3 hip_r = to_world(rider, m.rider_points[rider_hip_right]);
        vec3 across = vec3_sub(hip_r, hip_l);
        vec3 forward = vec3_scale(axis_of(frame, 2), -1);
        float s = clamp01(vec3_dot(body_velocity(b->bodies[body_frame]), forward) / dab_full_speed);
        float lean = frame_lean_angle(b);
        float w = clamp01(std::fabs(lean) * 4 / pi);
        vec3 ahead = vec3_scale(forward, (1.25f * s - 0.25f) * w * dab_reach_ahead);
        auto put_down = [&](int side, vec3 target, float weight) {
            target.y = ground_height(target.x, target.z) + dab_foot_clearance;
            vec3 pegged = fp.position[side];
            fp.position[side] = vec3_add(pegged, vec3_scale(vec3_sub(target, pegged), weight));
            fp.foot_weight[side] = weight;
        };
        if (lean > -dab_side_lean)
            put_down(0, vec3_add(vec3_add(hip_l, vec3_scale(across, 0.5f * w - 0.5f)), ahead),
                     1 - clamp01(2.5f * (lean + 0.5f)) * (1 - e));
        if (lean < dab_side_lean)
            put_down(1, vec3_add(vec3_add(hip_r, vec3_scale(across, 0.5f - 0.5f * w)), ahead),
                     1 - clamp01(2.5f * (0.5f - lean)) * (1 - e));
    }

    if (timer > 0) {   // follow the simulated feet until late in the crash
        float g = std::clamp(2.0f * float(timer) - crash_curl_ticks, 1.0f, crash_curl_ticks) / crash_curl_ticks;
        for (int i = 0; i < 2; i++) {
            vec3 sim = b->feet[i].position;
            if (vec3_finite(sim))
                fp.position[i] = vec3_add(fp.position[i], vec3_scale(vec3_sub(sim, fp.position[i]), g));
            fp.foot_weight[i] = 1;
        }
    }
    return fp;
}

// ---------------------------------------------------------------- pose

// One leg: knee joint, thigh and shin frames.  side is -1 left, +1 right.
static void leg_pose(const bike* b, const placement& rider, const foot_placement& feet, vec3 hip_axis, int side,
                     rider_skeleton* out)
{
    const bike_model& m = b->model;
    int i = side < 0 ? 0 : 1;
    vec3 hip_local = m.rider_points[side < 0 ? rider_hip_left : rider_hip_right];
    vec3 hip = to_world(rider, hip_local);
    vec3 foot = feet.position[i];
    vec3 hint = to_world(rider, {hip_local.x + side * knee_out, hip_local.y, hip_local.z - knee_ahead});
    vec3 knee = two_bone_reach(hip, foot, m.rider_limb_lengths[2], m.rider_limb_lengths[3], hint);
    vec3 rider_x = axis_of(rider, 0), rider_y = axis_of(rider, 1);

    // Side axes come from the hip axis; the rider's own x stands in for it.
    vec3 thigh_y = unit_or(vec3_sub(hip, knee), rider_y);
    vec3 thigh_z = side_axis(hip_axis, thigh_y, thigh_y, vec3_cross(rider_x, thigh_y));
    out->frames[bone_thigh_left + i] = frame_yz(thigh_y, thigh_z);

    // A planted foot turns the shin into the leg's own plane.
    vec3 s = hip_axis;
    vec3 n = vec3_cross(vec3_sub(hip, knee), vec3_sub(foot, knee));
    if (vec3_dot(n, n) >= shin_plane_min)
        s = vec3_add(hip_axis, vec3_scale(vec3_sub(n, hip_axis), feet.foot_weight[i]));
    vec3 shin_y = unit_or(vec3_sub(knee, foot), rider_y);
    vec3 shin_z = side_axis(s, shin_y, shin_y, vec3_cross(rider_x, shin_y));
    out->frames[bone_shin_left + i] = frame_yz(shin_y, shin_z);

    out->joints[bone_thigh_left + i] = hip;
    out->joints[bone_shin_left + i] = knee;
}

static void arm_pose(const bike* b, const placement& rider, rider_skeleton* out)
{
    const bike_model& m = b->model;
    placement fork = body_placement(b->bodies[body_fork_upper]);
    vec3 sh_l_local = m.rider_points[rider_shoulder_left], sh_r_local = m.rider_points[rider_shoulder_right];
    vec3 hip_local = m.rider_points[rider_hip_left];
    vec3 spine = mat3_apply(rider.r, {0, sh_l_local.y - hip_local.y, sh_l_local.z - hip_local.z});
    vec3 sh_l = to_world(rider, sh_l_local), sh_r = to_world(rider, sh_r_local);
    vec3 grip_l = to_world(fork, m.rider_points[rider_grip_left]);
    vec3 grip_r = to_world(fork, m.rider_points[rider_grip_right]);
    vec3 bar = vec3_sub(grip_r, grip_l);
    float shrug = sh_r.y - sh_l.y;
    float upper = m.rider_limb_lengths[0], fore = m.rider_limb_lengths[1];

    float drop_l = elbow_drop_left + elbow_drop_shrug * std::max(shrug, 0.0f);
    float drop_r = elbow_drop_right + elbow_drop_shrug * std::max(-shrug, 0.0f) + elbow_drop_throttle * b->throttle;
    vec3 hint_l = to_world(rider, {sh_l_local.x - elbow_out, sh_l_local.y - drop_l, sh_l_local.z + elbow_back});
    vec3 hint_r = to_world(rider, {sh_r_local.x + elbow_out, sh_r_local.y - drop_r, sh_r_local.z + elbow_back});
    hint_l = vec3_sub(hint_l, bar);   // elbows out past the bar ends
    hint_r = vec3_add(hint_r, bar);
    vec3 elbow_l = two_bone_reach(sh_l, grip_l, upper, fore, hint_l);
    vec3 elbow_r = two_bone_reach(sh_r, grip_r, upper, fore, hint_r);

    vec3 rider_x = axis_of(rider, 0), rider_y = axis_of(rider, 1), rider_z = axis_of(rider, 2);
    // Upper arms: x along the arm (outward in the bind pose), z across the spine.
    vec3 ux_l = unit_or(vec3_sub(sh_l, elbow_l), rider_x);
    vec3 ux_r = unit_or(vec3_sub(elbow_r, sh_r), rider_x);
    out->frames[bone_upper_arm_left] = frame_xz(ux_l, side_axis(ux_l, spine, ux_l, rider_z));
    out->frames[bone_upper_arm_right] = frame_xz(ux_r, side_axis(ux_r, spine, ux_r, rider_z));
    // Forearms: y across the bar.
    vec3 fx_l = unit_or(vec3_sub(elbow_l, grip_l), rider_x);
    vec3 fx_r = unit_or(vec3_sub(grip_r, elbow_r), rider_x);
    out->frames[bone_forearm_left] = frame_xy(fx_l, side_axis(vec3_scale(bar, -1), fx_l, fx_l, rider_y));
    out->frames[bone_forearm_right] = frame_xy(fx_r, side_axis(bar, fx_r, fx_r, rider_y));

    out->joints[bone_forearm_left] = elbow_l;
    out->joints[bone_forearm_right] = elbow_r;
    out->joints[bone_upper_arm_left] = sh_l;
    out->joints[bone_upper_arm_right] = sh_r;
}

static void torso_pose(const bike* b, const placement& rider, rider_skeleton* out)
{
    const bike_model& m = b->model;
    vec3 hip = m.rider_points[rider_hip_left], sh = m.rider_points[rider_shoulder_left];
    vec3 pelvis = to_world(rider, {0, hip.y, hip.z});
    vec3 centre = to_world(rider, {0, sh.y, sh.z});
    vec3 x = unit_or(axis_of(rider, 0), {1, 0, 0});
    vec3 y = perpendicular_part(x, vec3_sub(centre, pelvis), axis_of(rider, 1));
    out->frames[bone_torso] = frame_xy(x, y);
    out->joints[bone_torso] = pelvis;
}

rider_skeleton rider_pose(const bike* b)
{
    rider_skeleton s{};
    placement rider = rider_placement(b);
    const bike_model& m = b->model;
    foot_placement feet = foot_positions(b);
    vec3 hip_axis = vec3_sub(to_world(rider, m.rider_points[rider_hip_right]),
                             to_world(rider, m.rider_points[rider_hip_left]));
    leg_pose(b, rider, feet, hip_axis, -1, &s);
    leg_pose(b, rider, feet, hip_axis, +1, &s);
    arm_pose(b, rider, &s);
    torso_pose(b, rider, &s);
    return s;
}

void pose_to_bones(const bike* b, const rider_skeleton& pose, rider_bones* out)
{
    const vec3* bind = b->model.rider_bind_pose ? b->model.rider_bind_pose : bike_rider_bind_pose;
    out->count = rider_bone_count;
    for (int i = 0; i < rider_bone_count; i++) {
        const bone_frame& f = pose.frames[i];
        out->centre[i] = bind[i];
        out->translation[i] = pose.joints[i];
        float* r = out->rotation[i];
        vec3 cols[3] = {f.x, f.y, f.z};
        for (int c = 0; c < 3; c++) {
            r[0 * 3 + c] = cols[c].x;
            r[1 * 3 + c] = cols[c].y;
            r[2 * 3 + c] = cols[c].z;
        }
    }
}

// ---------------------------------------------------------------- head

head_placement head_transform(const bike* b)
{
    placement rider = rider_placement(b);
    head_placement hp{};
    hp.position = to_world(rider, b->model.rider_points[rider_head]);
    vec3 x_axis = axis_of(rider, 0), y_axis = axis_of(rider, 1), z_axis = axis_of(rider, 2);

    // Look along the motion: only forward motion counts, slow motion less.
    vec3 v = body_velocity(b->bodies[body_rider]);
    if (!vec3_finite(v))
        v = {0, 0, 0};
    if (vec3_dot(v, z_axis) >= 0)
        v = vec3_sub(v, vec3_scale(z_axis, vec3_dot(v, z_axis)));
    float lx = z_axis.x - v.x, lz = z_axis.z - v.z;
    float n2 = lx * lx + lz * lz;
    if (n2 < head_slow_speed2) {
        float k = std::sqrt(n2) / head_slow_scale;
        lx = z_axis.x - v.x * k;
        lz = z_axis.z - v.z * k;
    }
    float g = std::sqrt(lx * lx + lz * lz);
    float lift = std::max(0.0f, (head_lift_speed - g) * g * head_lift_gain) + head_lift_share * g;
    vec3 look = unit_or({lx, lift, lz}, z_axis);

    // Keep up and look near references fixed on the rider mass.
    vec3 ref_a = vec3_scale(vec3_sub(vec3_scale(y_axis, 1.5f), z_axis), head_ref_scale);
    vec3 ref_b = vec3_scale(vec3_add(vec3_scale(y_axis, 1.5f), z_axis), head_ref_scale);
    vec3 up = {0, 1, 0};
    vec3 du = vec3_sub(up, ref_a);
    float dul = vec3_length(du);
    if (dul > head_up_limit)
        up = vec3_add(ref_a, vec3_scale(du, head_up_limit / dul));
    vec3 l1 = vec3_add(look, vec3_scale(ref_a, 2 * vec3_dot(look, ref_a)));
    vec3 dl = vec3_sub(l1, ref_b);
    float dll = vec3_length(dl);
    if (dll > head_look_limit)
        l1 = vec3_add(ref_b, vec3_scale(dl, head_look_limit / dll));
    vec3 l2 = vec3_sub(l1, vec3_scale(ref_a, (2.0f / 3.0f) * vec3_dot(l1, ref_a)));

    vec3 z = unit_or(l2, unit_or(z_axis, {0, 0, 1}));
    vec3 x = side_axis(up, z, z, x_axis);
    hp.frame = frame_xz(x, z);
    return hp;
}

// ---------------------------------------------------------------- tilt

void rider_draw_placement(const bike* b, vec3* position, mat3* rotation)
{
    if (b->rider_tilted) {
        *position = b->tilted_rider_position;
        *rotation = b->tilted_rider_rotation;
        return;
    }
    dBodyID r = b->bodies[body_rider];
    *position = body_position(r);
    *rotation = body_rotation(r);
}

float torso_tilt_amount(const bike* b)
{
    const bike_model& m = b->model;
    vec3 sh = m.rider_points[rider_shoulder_left], grip = m.rider_points[rider_grip_left];
    vec3 centre = body_local_to_world(b->bodies[body_rider], {0, sh.y, sh.z});
    vec3 bar = body_local_to_world(b->bodies[body_fork_upper], {0, grip.y, grip.z});
    float d = vec3_length(vec3_sub(centre, bar));
    return std::isfinite(d) ? clamp01(torso_tilt_reach - d) : 0.0f;
}

float apply_torso_tilt(bike* b)
{
    b->rider_tilted = false;
    float f = torso_tilt_amount(b);
    if (!(f > 0))
        return 0.0f;
    placement rider = body_placement(b->bodies[body_rider]);
    vec3 x = unit_or(axis_of(rider, 0), {1, 0, 0});
    vec3 y = vec3_add(axis_of(rider, 1), vec3_scale(axis_of(rider, 2), torso_tilt_share * f));
    y = perpendicular_part(x, y, axis_of(rider, 1));
    vec3 z = vec3_cross(x, y);
    mat3 r;
    vec3 cols[3] = {x, y, z};
    for (int c = 0; c < 3; c++) {
        r.m[0][c] = cols[c].x;
        r.m[1][c] = cols[c].y;
        r.m[2][c] = cols[c].z;
    }
    // Shift so the left hip point stays where it was.
    vec3 hip = b->model.rider_points[rider_hip_left];
    vec3 hip_world = to_world(rider, hip);
    b->tilted_rider_rotation = r;
    b->tilted_rider_position = vec3_sub(hip_world, mat3_apply(r, hip));
    b->rider_tilted = true;
    return f;
}

void restore_torso_tilt(bike* b) { b->rider_tilted = false; }
