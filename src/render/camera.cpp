// camera.cpp -- projection, the cameras and the television overlay.
//
// The state updates and matrices are plain functions over values; the GL
// side is kept to set_projection, the view loaders, camera_frame and the
// overlay at the end of the file.
#include "render/camera.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "base/tick_period.h"
#include "base/xmalloc.h"
#include "bike/bike.h"
#include "render/font.h"
#include "render/gl.h"
#include "render/texture.h"
#include "terrain/height_field.h"
#include "terrain/track.h"

constexpr float pi = 3.14159265358979f;
constexpr float two_pi = 2 * pi;
// Seconds per simulation tick; each per-second rate below is multiplied by it to give one tick's
// step.
constexpr float dt = float(tick_period);

// At 90 degrees a 16:9 window (aspect 1.78) gets h = 0.75 and w = 1.33, the height a 4:3 window
// has; a 1:1 window gets w = h = 1, so narrow windows keep the horizontal field instead.
constexpr float wide_aspect = 4.0f / 3.0f;       // windows wider than this keep the 4:3 height
constexpr float fov_min = 1.0f;                  // degrees a projection accepts
constexpr float fov_max = 179.0f;
constexpr float far_min_gap = 1.0f / 1024;       // ft a far plane must lie beyond the near one

constexpr float aim_rate_limit = two_pi;         // rad/s, the target's own angular rate
constexpr float aim_max_catch_up = pi / 2;       // rad/s from the yaw error
constexpr float aim_pitch_gain = pi / 4;         // rad/s per radian of pitch error
constexpr float aim_rate_change = pi;            // rad/s per second a rate may change
constexpr float steer_yaw_rate = 3 * pi / 8;     // rad/s at full steering
constexpr float shift_pitch_rate = pi / 4;       // rad/s at full shift
constexpr float zoom_rate_factor = 2.0f;         // the zoom closes at 2|delta| + 1 deg/s
constexpr float zoom_rate_base = 1.0f;

constexpr float orbit_blend_low = 10.0f;         // ft/s: below, the body's direction alone
constexpr float orbit_blend_gain = 0.05f;        // per ft/s above that (velocity alone from 30)
constexpr float orbit_clearance = 5.0f;          // ft above the averaged ground
constexpr float camera_ground_radius = 10.0f;    // ft the ground is averaged over

constexpr float ticker_frame = 40.0f;            // units over the screen height
constexpr float ticker_entry_width = 21.5f;
constexpr float ticker_baseline = -0.25f;
constexpr float ticker_seconds = 2.0f;           // per entry scrolled
constexpr float name_frame = 30.0f;
constexpr float name_line = -28.0f;

// The half-extents are what projection_compute gives a 4:3 window at 90 degrees (tan 45 = 1,
// height 0.75), so frame_begin has sane values before the first set_projection.
camera_set cameras = {
    1.0f, 0.75f,                                          // a 4:3 window at 90 degrees
    {{0, 0, 0}, 0, 0, 0, 0, camera_default_fov, 0},      // free camera
    {nullptr, 0, 0},
    false,
};

// A NaN v fails both tests and comes back unchanged.
template <typename T>
static T clampv(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------- projection

bool projection_compute(int width, int height, float fov, float near_plane, float far_plane,
                        camera_projection* out)
{
    // An empty drawable (minimised, or a window still being laid out)
    // would divide by zero below.
    if (width <= 0 || height <= 0)
        return false;
    if (!(fov >= fov_min))       // also NaN: a camera file's 0 would give a flat view
        fov = std::isnan(fov) ? camera_default_fov : fov_min;
    if (fov > fov_max)
        fov = fov_max;
    if (!(near_plane > 0) || !std::isfinite(near_plane))
        near_plane = camera_default_near;
    // The track loader lets far equal near; a frustum needs depth.
    if (!(far_plane >= near_plane + far_min_gap) || !std::isfinite(far_plane))
        far_plane = near_plane + far_min_gap;

    // Half the field of view in radians; tan(a) is the view's half-extent on the plane at distance
    // 1.
    float a = fov * pi / 360;
    float aspect = float(width) / float(height);
    float w, h;
    if (aspect > wide_aspect) {
        h = 0.75f * std::tan(a);
        w = h * aspect;
    } else {
        w = std::tan(a);
        h = w / aspect;
    }
    // Column-major, as glLoadMatrixf reads it. glFrustum's 2n / (r - l) is 2n / (2nW) = 1/W, so
    // the near distance drops out of the x and y scales; m[11] = -1 puts -z into w.
    float* m = out->matrix;
    memset(m, 0, sizeof out->matrix);
    // glFrustum(-n W, n W, -n H, n H, n, f).
    m[0] = 1 / w;
    m[5] = 1 / h;
    m[10] = -(far_plane + near_plane) / (far_plane - near_plane);
    m[11] = -1;
    m[14] = -2 * far_plane * near_plane / (far_plane - near_plane);
    // Half-extents at distance 1; frame_begin lays the overlay out on that plane from them.
    out->half_width = w;
    out->half_height = h;
    out->near_plane = near_plane;
    out->far_plane = far_plane;
    return true;
}

// Starts from the defaults and takes both planes from the loaded track only when its near plane is
// positive; its far plane is taken unchecked, because projection_compute later moves a far plane
// that is too close.
void camera_clip_planes(float* near_plane, float* far_plane)
{
    *near_plane = camera_default_near;
    *far_plane = camera_default_far;
    if (track.name && track.lighting.near_plane > 0) {
        *near_plane = track.lighting.near_plane;
        *far_plane = track.lighting.far_plane;
    }
}

// An empty drawable returns false before any GL call and leaves cameras untouched. On success the
// modelview is selected and reset to identity, so the caller must load the view afterwards.
bool set_projection(int width, int height, float fov)
{
    float n, f;
    camera_clip_planes(&n, &f);
    camera_projection p;
    if (!projection_compute(width, height, fov, n, f, &p))
        return false;
    cameras.view_half_width = p.half_width;
    cameras.view_half_height = p.half_height;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p.matrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

// The rotation's columns are the camera's right, up and backward axes in world space. Storing
// element (row, c) as r.m[c][row] loads the transpose, which maps world to camera coordinates. The
// translation is -(R^T p), which moves the eye to the origin.
void view_matrix(const camera_view& v, bool translate, float out[16])
{
    const mat3& r = v.rotation;
    memset(out, 0, 16 * sizeof(float));
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++)
            out[c * 4 + row] = r.m[c][row];   // transposed
    out[15] = 1;
    // With translate false the fourth column stays (0, 0, 0, 1), so only orientation is applied.
    if (!translate)
        return;
    const vec3& p = v.position;
    for (int row = 0; row < 3; row++)
        out[12 + row] = -(r.m[0][row] * p.x + r.m[1][row] * p.y + r.m[2][row] * p.z);
}

void load_view(const camera_view& v)
{
    float m[16];
    view_matrix(v, true, m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
}

void load_view_rotation(const camera_view& v)
{
    float m[16];
    view_matrix(v, false, m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
}

// Yaw 0 and pitch 0 look along +z with right = (-1, 0, 0). The forward direction, minus the third
// column, is (sin yaw cos pitch, sin pitch, cos yaw cos pitch), so positive pitch looks up and yaw
// matches atan2(x, z).
mat3 yaw_pitch_rotation(float yaw, float pitch)
{
    float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    return {{{-cy, -sy * sp, -sy * cp}, {0, cp, -sp}, {sy, -cy * sp, -cy * cp}}};
}

// ---------------------------------------------------------------- rider and orbit

static void set_column(mat3* r, int c, vec3 v)
{
    r->m[0][c] = v.x;
    r->m[1][c] = v.y;
    r->m[2][c] = v.z;
}

// The eye lies between rider_eye_low (height 0) and rider_eye_high (height 1), in body space; the
// height is not clamped. The right axis stays the body's, while up and backward turn about it by
// s.angle degrees.
camera_view rider_camera(vec3 body_position, const mat3& body_rotation, vec3 body_velocity,
                         const rider_camera_settings& s, int slot)
{
    vec3 local = vec3_add(rider_eye_low, vec3_scale(vec3_sub(rider_eye_high, rider_eye_low), s.height));
    camera_view v{};
    v.position = vec3_add(body_position, mat3_apply(body_rotation, local));
    v.rotation = body_rotation;
    // For a positive angle the new forward is forward cos a - up sin a, so the view tilts down; at
    // 90 degrees it looks straight down the body's -up.
    float a = s.angle * pi / 180;
    vec3 up = mat3_column(body_rotation, 1), back = mat3_column(body_rotation, 2);
    set_column(&v.rotation, 1, vec3_sub(vec3_scale(up, std::cos(a)), vec3_scale(back, std::sin(a))));
    set_column(&v.rotation, 2, vec3_add(vec3_scale(up, std::sin(a)), vec3_scale(back, std::cos(a))));
    v.fov = s.fov;
    v.viewed_slot = slot;
    v.listener_velocity = body_velocity;
    camera_clip_planes(&v.near_plane, &v.far_plane);
    return v;
}

// r is the body rotation, so x and z are the body's right and backward columns, not the tilted
// camera's.
void print_rider_orientation(FILE* out, double seconds, vec3 eye, const mat3& r)
{
    fprintf(out, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", seconds, eye.x, eye.y,
            eye.z, r.m[0][0], r.m[1][0], r.m[2][0], r.m[0][2], r.m[1][2], r.m[2][2]);
}

// Drops the vertical part and normalises what is left; fallback stands in when the horizontal part
// cannot be normalised.
static vec3 flat_unit(vec3 v, vec3 fallback) { return vec3_normalize_or({v.x, 0, v.z}, fallback); }

// A rotation looking from eye at a point, world up.
static mat3 look_at(vec3 eye, vec3 at)
{
    // The fallback for eye == at makes the view look along +z.
    vec3 back = vec3_normalize_or(vec3_sub(eye, at), {0, 0, -1});
    // When looking straight up or down the cross product vanishes; right then falls back to -x,
    // the yaw-0 right axis.
    vec3 right = vec3_normalize_or(vec3_cross({0, 1, 0}, back), {-1, 0, 0});
    vec3 up = vec3_cross(back, right);
    mat3 r;
    set_column(&r, 0, right);
    set_column(&r, 1, up);
    set_column(&r, 2, back);
    return r;
}

// The camera sits on a horizontal ring of radius s.distance around the chase point. Either it is
// behind the frame (optionally turned toward the direction of travel) or it is at a fixed angle.
// It is then lifted to at least s.height above the chase point and orbit_clearance above the
// averaged ground.
camera_view orbit_camera(vec3 frame_position, const mat3& frame_rotation, vec3 frame_velocity,
                         const orbit_settings& s, camera_ground_fn ground)
{
    vec3 at = vec3_add(frame_position, mat3_apply(frame_rotation, s.chase_center));
    vec3 offset;
    if (s.behind) {
        vec3 d = flat_unit(vec3_scale(mat3_column(frame_rotation, 2), -1), {0, 0, -1});
        if (!s.rigid) {
            float speed = std::hypot(frame_velocity.x, frame_velocity.z);
            // k is 0 up to 10 ft/s and 1 from 30 ft/s; at 20 ft/s the facing and velocity
            // directions are mixed half and half.
            float k = clampv((speed - orbit_blend_low) * orbit_blend_gain, 0.0f, 1.0f);
            if (k > 0)
                d = vec3_add(vec3_scale(d, 1 - k), vec3_scale(flat_unit(frame_velocity, d), k));
        }
        offset = vec3_scale(d, -1);
    } else {
        offset = {std::sin(s.angle), 0, std::cos(s.angle)};
    }
    camera_view v{};
    // When the two blended directions cancel, offset is zero and flat_unit puts the camera on the
    // +z side.
    v.position = vec3_add(at, vec3_scale(flat_unit(offset, {0, 0, 1}), s.distance));
    // offset is horizontal, so position.y equals at.y here; a negative s.height leaves it at the
    // chase point's level.
    v.position.y = std::fmax(v.position.y, at.y + s.height);
    // Without a ground function, or when it returns a non-finite value, no clearance is applied.
    float g = ground ? ground(v.position.x, v.position.z) : NAN;
    if (std::isfinite(g))
        v.position.y = std::fmax(v.position.y, g + orbit_clearance);
    v.rotation = look_at(v.position, at);
    v.fov = s.fov;
    v.viewed_slot = -1;
    v.listener_velocity = frame_velocity;
    camera_clip_planes(&v.near_plane, &v.far_plane);
    return v;
}

// ---------------------------------------------------------------- aiming

// An angle difference into (-pi, pi); inputs lie within (-2 pi, 2 pi).
static float wrap(float x)
{
    // One add or subtract is enough for inputs within (-2 pi, 2 pi): 3 pi/2 becomes -pi/2.
    if (x >= pi) return x - two_pi;
    if (x <= -pi) return x + two_pi;
    return x;
}

// A rate moved from start toward wanted, by at most the change one tick allows.
static float limited_rate(float start, float wanted)
{
    float step = aim_rate_change * dt;
    float delta = start - wanted;
    delta = delta > step ? delta - step : (delta < -step ? delta + step : 0);
    return wanted + delta;
}

// Zero counts as non-negative.
static bool one_negative(float a, float b) { return (a < 0) != (b < 0); }

// Per-tick aiming of a track camera. When tracking, the wanted rates come from the target's
// bearing and its motion; otherwise they come from steer and shift. Both rates then ramp toward
// their wanted values by at most aim_rate_change per second before yaw and pitch are integrated.
void aim_camera(track_camera* c, const camera_aim& a)
{
    float yaw0 = c->yaw, pitch0 = c->pitch;
    float yaw_rate0 = c->yaw_rate, pitch_rate0 = c->pitch_rate;
    float want_yaw, want_pitch;
    if (a.tracking) {
        vec3 d = vec3_sub(a.target, c->position);
        // The target's offset one tick ahead, extrapolated from its velocity.
        vec3 n = vec3_sub(vec3_add(a.target, vec3_scale(a.velocity, dt)), c->position);
        // Turn toward where the target will be next tick, plus a catch-up
        // on the error, but never against the error's sense.
        float yaw_t = std::atan2(d.x, d.z);
        // The bearing's own angular rate, clamped to one turn per second.
        float omega = clampv(wrap(std::atan2(n.x, n.z) - yaw_t) / dt, -aim_rate_limit, aim_rate_limit);
        // On a camera switch the camera snaps onto the target, so the error is zero.
        if (a.jump)
            yaw0 = yaw_t;
        float e = wrap(yaw_t - yaw0);
        if (one_negative(omega, e))
            omega = 0;
        // The yaw error in radians acts directly as a rate in rad/s (gain 1), capped at pi/2.
        want_yaw = clampv(e, -aim_max_catch_up, aim_max_catch_up) + omega;

        float pitch_t = std::atan2(d.y, std::hypot(d.x, d.z));
        float nu = clampv((std::atan2(n.y, std::hypot(n.x, n.z)) - pitch_t) / dt, -aim_rate_limit,
                          aim_rate_limit);
        if (a.jump)
            pitch0 = pitch_t;
        float ep = pitch_t - pitch0;
        if (one_negative(nu, ep))
            nu = 0;
        want_pitch = nu + ep * aim_pitch_gain;

        // The rates start at their wanted values after a jump, so there is no ramp from the old
        // camera's motion.
        if (a.jump) {
            yaw_rate0 = want_yaw;
            pitch_rate0 = want_pitch;
        }
        if (c->autofovsize > 0) {
            // Twice atan(size / distance) in degrees: a size of 10 at 10 ft wants 90 degrees.
            float want_fov = std::atan2(c->autofovsize, vec3_length(d)) * 360 / pi;
            if (a.jump) {
                c->fov = want_fov;
            } else {
                float delta = c->fov - want_fov;
                float step = (zoom_rate_factor * std::fabs(delta) + zoom_rate_base) * dt;
                // The zoom moves at (2|delta| + 1) deg/s and never passes want_fov; a 30-degree
                // gap closes at 61 deg/s.
                c->fov = want_fov + (delta >= 0 ? std::fmax(delta - step, 0.0f) : std::fmin(delta + step, 0.0f));
            }
        }
    } else {
        // Full steer or shift gives the rates from the constants; there is no catch-up term.
        want_yaw = a.steer * steer_yaw_rate;
        want_pitch = a.shift * shift_pitch_rate;
    }
    c->yaw_rate = limited_rate(yaw_rate0, want_yaw);
    c->yaw = yaw0 + dt * c->yaw_rate;
    // Yaw stays in [-pi, pi] after one tick's step.
    if (c->yaw > pi) c->yaw -= two_pi;
    if (c->yaw < -pi) c->yaw += two_pi;
    c->pitch_rate = limited_rate(pitch_rate0, want_pitch);
    // Pitch stops at straight up or down, but the rate is kept.
    c->pitch = clampv(pitch0 + dt * c->pitch_rate, -pi / 2, pi / 2);
}

// The same values as the initializer of cameras.
void free_camera_reset()
{
    cameras.free_camera = {{0, 0, 0}, 0, 0, 0, 0, camera_default_fov, 0};
}

// The rates are zeroed so that the next tick ramps up from rest.
void camera_angle(float yaw_degrees, float pitch_degrees)
{
    cameras.free_camera.yaw = yaw_degrees * pi / 180;
    cameras.free_camera.pitch = pitch_degrees * pi / 180;
    cameras.free_camera.yaw_rate = 0;
    cameras.free_camera.pitch_rate = 0;
}

// A negative or out-of-range index, or no loaded track, selects the free camera.
track_camera* selected_track_camera(int selected_camera)
{
    if (track.name && selected_camera >= 0 && selected_camera < track.cameras.count)
        return &track.cameras.items[selected_camera];
    return &cameras.free_camera;
}

int auto_select_camera(int selected_camera, int last_gate, bool* switched)
{
    *switched = false;
    // The free camera (negative selection) is never switched automatically.
    if (selected_camera < 0)
        return selected_camera;
    int c = gate_camera(last_gate);
    // The table may name a camera the file never added.
    if (c < 0 || c >= track.cameras.count || c == selected_camera)
        return selected_camera;
    *switched = true;
    return c;
}

// Only the selected camera is aimed, after any switch, so a new camera's first tick jumps onto the
// target.
void track_camera_tick(int* selected_camera, const camera_tick_input& in)
{
    cameras.free_camera.fov = in.fov;
    bool switched = false;
    if (in.tracking)
        *selected_camera = auto_select_camera(*selected_camera, in.last_gate, &switched);
    aim_camera(selected_track_camera(*selected_camera),
               {in.tracking, in.steer, in.shift, in.target, in.velocity, switched});
}

// The cell index lies in [-1, size]: coordinate 25, spacing 10 and size 4 give 2; -5 gives -1;
// anything past 4 cells gives 4. With a spacing of 0, positive coordinates give size, and zero or
// negative ones give -1.
int camera_cell(float coordinate, float spacing, int size)
{
    // Limit before converting: a float beyond int's range has no int value.
    float c = coordinate / spacing;
    if (!(c >= -1.0f))   // also NaN
        return -1;
    if (c > float(size))
        return size;
    return int(std::floor(c));
}

// ---------------------------------------------------------------- keyframes

void keyframe_quaternion(float yaw, float pitch, float q[4])
{
    // (x, y, z, w) layout; the product of the yaw quaternion about y with the pitch quaternion
    // about x.
    float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2), sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    q[0] = cy * sp;
    q[1] = sy * cp;
    q[2] = 0.0f - sy * sp;   // never -0: "listkeys" prints it
    q[3] = cy * cp;
}

// For q from keyframe_quaternion(yaw, pitch) this equals yaw_pitch_rotation(yaw, pitch), element
// by element.
mat3 keyframe_rotation(const float q[4])
{
    float x = q[0], y = q[1], z = q[2], w = q[3];
    // The quaternion's rotation with its first and third rows negated:
    // the camera's right and backward axes point opposite to +x and +z.
    return {{{-(1 - 2 * (y * y + z * z)), -2 * (x * y - w * z), -2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {-2 * (x * z - w * y), -2 * (y * z + w * x), -(1 - 2 * (x * x + y * y))}}};
}

// Inserts a keyframe in time order, doubling the buffer from keyframe_initial_capacity as needed;
// orientation is kept as a quaternion.
bool add_keyframe(const track_camera& from, float fov, int32_t tick)
{
    keyframe_list& k = cameras.keyframes;
    if (k.count == k.capacity) {
        // At the cap the list is left unchanged.
        if (k.capacity >= keyframe_max)
            return false;
        int grown = k.capacity ? k.capacity * 2 : keyframe_initial_capacity;
        k.items = static_cast<camera_keyframe*>(xrealloc(k.items, size_t(grown) * sizeof *k.items));
        k.capacity = grown;
    }
    int at = k.count;
    // A keyframe with an equal time goes after the ones already there.
    while (at > 0 && k.items[at - 1].time > tick)
        at--;
    memmove(k.items + at + 1, k.items + at, size_t(k.count - at) * sizeof *k.items);
    camera_keyframe& f = k.items[at];
    f.position = from.position;
    keyframe_quaternion(from.yaw, from.pitch, f.q);
    f.fov = fov;
    f.time = tick;
    k.count++;
    return true;
}

static void remove_keyframe(int i)
{
    keyframe_list& k = cameras.keyframes;
    memmove(k.items + i, k.items + i + 1, size_t(k.count - i - 1) * sizeof *k.items);
    k.count--;
}

// Removes the keyframe nearest to now: the last one if all lie at or before now, the first one if
// all lie after.
void delete_keyframe(int32_t now)
{
    keyframe_list& k = cameras.keyframes;
    // One or zero keyframes: the list empties, but its buffer is kept.
    if (k.count < 2) {
        k.count = 0;
        return;
    }
    int later = 0;   // first keyframe after now
    while (later < k.count && k.items[later].time <= now)
        later++;
    if (later == k.count) {
        remove_keyframe(k.count - 1);
    } else if (later == 0) {
        remove_keyframe(0);
    } else {
        // int64 so that differences of far-apart int32 ticks cannot overflow. A tie removes the
        // earlier keyframe: keys 10 and 30 with now = 20 remove 10.
        int64_t before = int64_t(now) - k.items[later - 1].time;
        int64_t after = int64_t(k.items[later].time) - now;
        remove_keyframe(after < before ? later : later - 1);
    }
}

// Capacity 0 makes the next add_keyframe allocate afresh.
void clear_keyframes()
{
    free(cameras.keyframes.items);
    cameras.keyframes = {nullptr, 0, 0};
}

// Times print in seconds (ticks times tick_period); a line longer than the buffer is cut short.
void list_keyframes(void (*print)(const char* line))
{
    char line[256];
    for (int i = 0; i < cameras.keyframes.count; i++) {
        const camera_keyframe& f = cameras.keyframes.items[i];
        snprintf(line, sizeof line, "pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
                 f.position.x, f.position.y, f.position.z, f.q[0], f.q[1], f.q[2], f.q[3],
                 f.time * tick_period);
        print(line);
    }
}

// Returns false only for an empty list, and writes the outputs only on true.
bool keyframe_pose(const keyframe_list& list, int32_t now, vec3* position, mat3* rotation, float* fov)
{
    if (list.count <= 0)
        return false;
    int b = 0;
    while (b < list.count && list.items[b].time <= now)
        b++;
    // Before the first keyframe or at or after the last one, the pose holds that keyframe.
    if (b == list.count || b == 0) {
        const camera_keyframe& only = list.items[b == 0 ? 0 : list.count - 1];
        *position = only.position;
        *fov = only.fov;
        *rotation = keyframe_rotation(only.q);
        return true;
    }
    const camera_keyframe& ka = list.items[b - 1];
    const camera_keyframe& kb = list.items[b];
    // ka.time <= now < kb.time, so the divisor is positive: times 100 and 200 with now 150 give t
    // = 0.5.
    float t = clampv(float(double(now - ka.time) / double(kb.time - ka.time)), 0.0f, 1.0f);
    *position = vec3_add(ka.position, vec3_scale(vec3_sub(kb.position, ka.position), t));
    *fov = ka.fov + (kb.fov - ka.fov) * t;
    // q and -q are the same rotation; flipping ka toward kb makes the blend take the shorter way
    // round.
    float qa[4], dot = 0;
    for (int i = 0; i < 4; i++)
        dot += ka.q[i] * kb.q[i];
    for (int i = 0; i < 4; i++)
        qa[i] = dot < 0 ? -ka.q[i] : ka.q[i];
    float q[4], len = 0;
    for (int i = 0; i < 4; i++) {
        q[i] = qa[i] + t * (kb.q[i] - qa[i]);
        len += q[i] * q[i];
    }
    len = std::sqrt(len);
    // A degenerate blend becomes the identity quaternion, the yaw-0, pitch-0 view.
    if (!(len > 1e-12f)) {
        q[0] = q[1] = q[2] = 0;
        q[3] = len = 1;
    }
    for (float& v : q)
        v /= len;
    *rotation = keyframe_rotation(q);
    return true;
}

// ---------------------------------------------------------------- per frame

static float terrain_ground(float x, float z)
{
    if (!track.name || !track.ground.heights)
        return NAN;
    return terrain_height_average(track.ground, x, z, camera_ground_radius);
}

// Position, rotation and velocity of an ODE body.
static bool body_pose(dBodyID body, vec3* p, mat3* r, vec3* v)
{
    if (!body)
        return false;
    const dReal* pos = dBodyGetPosition(body);
    const dReal* rot = dBodyGetRotation(body);   // 3 rows of 4
    const dReal* vel = dBodyGetLinearVel(body);
    *p = {float(pos[0]), float(pos[1]), float(pos[2])};
    *v = {float(vel[0]), float(vel[1]), float(vel[2])};
    // ODE stores the rotation as 3 rows padded to 4; rows are copied as rows, so the columns are
    // the body's axes.
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            r->m[row][c] = float(rot[row * 4 + c]);
    return true;
}

// Keyframe playback, when on and non-empty, overrides the selected track camera; only the
// track-camera path shows the overlay.
static camera_view track_view(const camera_frame_input& in)
{
    camera_view v{};
    v.viewed_slot = -1;
    camera_clip_planes(&v.near_plane, &v.far_plane);
    if (cameras.keycam && keyframe_pose(cameras.keyframes, in.tick, &v.position, &v.rotation, &v.fov))
        return v;
    const track_camera* c = selected_track_camera(in.selected_camera);
    v.position = c->position;
    v.rotation = yaw_pitch_rotation(c->yaw, c->pitch);
    v.fov = c->fov;
    v.overlay = true;
    return v;
}

// Ride needs the rider body and orbit needs the frame body; a missing viewed bike or body, or any
// other mode, falls through to the track view. The local rider gets the chase distances and the
// chase-behind placement.
camera_view camera_compute(const camera_frame_input& in)
{
    vec3 p, vel;
    mat3 r;
    if (in.viewed && in.mode == camera_mode_ride && body_pose(in.viewed->bodies[body_rider], &p, &r, &vel)) {
        camera_view v = rider_camera(p, r, vel, {in.first_person_height, in.first_person_angle, in.fov},
                                     in.viewed_slot);
        if (in.orientation_out)
            print_rider_orientation(in.orientation_out, in.tick * tick_period, v.position, r);
        return v;
    }
    if (in.viewed && in.mode == camera_mode_orbit && body_pose(in.viewed->bodies[body_frame], &p, &r, &vel)) {
        orbit_settings s;
        s.chase_center = in.chase_center;
        s.behind = in.viewed_local;
        s.rigid = in.rigid_camera;
        s.distance = in.viewed_local ? in.third_person_distance : in.orbit_distance;
        s.height = in.viewed_local ? in.third_person_height : in.orbit_height;
        s.angle = in.orbit_angle;
        s.fov = in.fov;
        // A caller's ground function replaces the terrain average.
        return orbit_camera(p, r, vel, s, in.ground ? in.ground : terrain_ground);
    }
    return track_view(in);
}

// The view is loaded after set_projection, because set_projection resets the modelview to
// identity.
bool camera_frame(const camera_frame_input& in, camera_view* out)
{
    if (in.width <= 0 || in.height <= 0)
        return false;
    *out = camera_compute(in);
    if (!set_projection(in.width, in.height, out->fov))
        return false;
    load_view(*out);
    return true;
}

// ---------------------------------------------------------------- overlay

int ticker_layout(double game_clock, int entry_count, float width, ticker_slot* out, int max)
{
    if (entry_count < 0)
        entry_count = 0;
    double s = game_clock / ticker_seconds;
    if (!std::isfinite(s))
        s = 0;
    double whole = std::floor(s);
    // Kept in floating point: a long session's clock stays exact here.
    int first = int(std::fmod(whole, double(entry_count + 1)));
    if (first < 0)
        first += entry_count + 1;
    float x = -float(s - whole) * ticker_entry_width;
    int used = 0;
    for (int i = first; used < max && x < width; i = (i + 1) % (entry_count + 1)) {
        out[used++] = {i == entry_count ? -1 : i, x};
        x += ticker_entry_width;
    }
    return used;
}

// Frame units: k units over the screen height, origin one unit below the
// top-left corner, y up, on the plane at distance 1.
static float frame_begin(float k)
{
    float unit = 2 * cameras.view_half_height / k;
    glLoadIdentity();
    glTranslatef(-cameras.view_half_width, cameras.view_half_height - unit, -1);
    glScalef(unit, unit, 1);
    return k * cameras.view_half_width / cameras.view_half_height;   // the screen's width in units
}

// Texturing is turned off each time, since text turns it on.
static void box(float x0, float y0, float x1, float y1, float r, float g, float b)
{
    glDisable(GL_TEXTURE_2D);
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

// One line of text, 1 unit high, from (x, y) at its bottom left, squeezed
// to fit max_width.
static void text(const char* s, float x, float y, float max_width, float grey)
{
    const font_sheet* f = game_font(font_text);
    if (!f || !f->texture || !s)
        return;
    float width = font_text_width(f, s);
    // Only advances shrink, so the height stays 1: width 20 and max 15 give 0.75.
    float squeeze = width > max_width && width > 0 ? max_width / width : 1.0f;
    glEnable(GL_TEXTURE_2D);
    bind_texture(f->texture);
    glColor3f(grey, grey, grey);
    glBegin(GL_QUADS);
    for (const char* p = s; *p;) {
        // Escape sequences take no space.
        const char* past = font_skip_escape(p);
        if (past != p) {
            p = past;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p++);
        const font_glyph* g = font_glyph_for(f, c);
        // Spaces and glyphs missing from the font advance without drawing a quad.
        float advance = c == ' ' ? f->space_width : (g ? g->advance : font_missing_advance);
        advance *= squeeze;
        if (g && c != ' ') {
            glTexCoord2f(g->s0, g->t1); glVertex2f(x, y);
            glTexCoord2f(g->s1, g->t1); glVertex2f(x + advance, y);
            glTexCoord2f(g->s1, g->t0); glVertex2f(x + advance, y + 1);
            glTexCoord2f(g->s0, g->t0); glVertex2f(x, y + 1);
        }
        x += advance;
    }
    glEnd();
}

// Text wider than the room starts at x0 and is squeezed to fit.
static void centred_text(const char* s, float x0, float x1, float y, float grey)
{
    const font_sheet* f = game_font(font_text);
    float w = f ? font_text_width(f, s) : 0;
    float room = x1 - x0;
    text(s, w < room ? x0 + (room - w) / 2 : x0, y, room, grey);
}

// A black backing three units tall, the place in the first 3 units, the number in a white box,
// then the name in white. A blank slot gets only the backing.
static void ticker_entry_draw(const camera_overlay& o, int i, float x)
{
    float b = ticker_baseline;
    box(x, b - 1, x + ticker_entry_width, b + 2, 0, 0, 0);
    if (i < 0)
        return;
    const ticker_entry& e = o.entries[i];
    char place[16], number[16], behind[32];
    snprintf(place, sizeof place, "%d", i + 1);
    // Numbers are right-aligned in three characters.
    snprintf(number, sizeof number, "%3s", e.number ? e.number : "");
    centred_text(place, x, x + 3, b, 1);
    box(x + 3, b, x + 6, b + 1, 1, 1, 1);
    text(number, x + 3, b, 3, 0);
    box(x + 6.5f, b, x + ticker_entry_width, b + 1, 1, 1, 1);
    text(e.name, x + 6.5f, b, 15, 0);
    // The leader and riders with no gap show no time; the time goes on the line below, in white.
    if (i > 0 && e.behind > 0) {
        snprintf(behind, sizeof behind, "%7.3f", double(e.behind));
        text(behind, x + 6.5f, b - 1, 15, 1);
    }
}

// A 5-unit box at the right edge: green with "Lap n" during the race, white on the last lap,
// chequered once the leader has run race_laps.
static void lap_box_draw(const camera_overlay& o, float screen_width)
{
    float x0 = screen_width - 5, y0 = -1.25f, x1 = x0 + 5, y1 = y0 + 1;
    if (o.leader_laps < o.race_laps) {
        bool last = o.leader_laps == o.race_laps - 1;
        box(x0, y0, x1, y1, last ? 1.0f : 0.0f, 1, last ? 1.0f : 0.0f);
        char lap[32];
        snprintf(lap, sizeof lap, "Lap %d", o.leader_laps + 1);
        centred_text(lap, x0, x1, y0, 0);
        return;
    }
    box(x0, y0, x1, y1, 1, 1, 1);   // chequered: four black cells of eight
    // Row 0 fills cells 0 and 2, row 1 fills cells 1 and 3, each 1.25 by 0.5.
    for (int row = 0; row < 2; row++)
        for (int col = row; col < 4; col += 2)
            box(x0 + col * 1.25f, y0 + row * 0.5f, x0 + (col + 1) * 1.25f, y0 + (row + 1) * 0.5f, 0, 0, 0);
}

void draw_camera_overlay(const camera_overlay& o)
{
    // The GL state and modelview are restored on return; the projection is left unchanged.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    if (o.rider_name) {
        float width = frame_begin(name_frame);
        centred_text(o.rider_name, 0, width, name_line, 1);
    }
    if (o.ticker) {
        float width = frame_begin(ticker_frame);
        ticker_slot slots[ticker_slot_max];
        // Null entries count as none, so only blanks scroll.
        int n = ticker_layout(o.game_clock, o.entries ? o.entry_count : 0, width, slots, ticker_slot_max);
        for (int i = 0; i < n; i++)
            ticker_entry_draw(o, slots[i].entry, slots[i].x);
        lap_box_draw(o, width);
    }
    glPopMatrix();
    glPopAttrib();
}
