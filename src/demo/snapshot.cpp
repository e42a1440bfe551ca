// snapshot.cpp -- the bike state record (see snapshot.h).
//
// The bodies of a bike are built with identity orientation in the build
// pose, so every body's place follows from the frame's pose and the joint
// values: ODE's hinge angle is the rotation of the joint's first body
// relative to its second about the axis, its slider position the first
// body's displacement along the axis from the second.  Applying a record
// inverts exactly that.
#include "demo/snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ode/ode.h>

#include "base/tick_period.h"
#include "bike/bike.h"
#include "bike/crash.h"
#include "bike/physics_world.h"
#include "terrain/height_field.h"

// The largest value a three-, two- and one-byte unsigned field can hold; each quantised field maps
// its range onto 0 through one of these.
constexpr double q24_max = 16777215.0;
constexpr double q16_max = 65535.0;
constexpr double q8_max = 255.0;
constexpr double steering_range = M_PI / 4;     // rad either way
constexpr double wheel_range = M_PI;            // rad either way
constexpr double dab_rate = 8.0;                // dab extension per second
constexpr double min_quat_length = 1e-6;        // shorter: the record is refused
constexpr double blend_rounding = 1e-9;         // keeps a blend of equal values at that value

// Any version other than 4 or 5 gets size 0, which snapshot_decode takes as a refusal before it
// reads a byte.
int snapshot_size(int version)
{
    return version == 4 ? snapshot_v4_size : version == 5 ? snapshot_v5_size : 0;
}

// x and z are recorded over 0 to world_size, and y over min_height to min_height plus world_size,
// so one cube bounds every position.
snapshot_range snapshot_range_of(const height_field& hf) { return {hf.world_size, hf.min_height}; }

// ---- quantisers --------------------------------------------------------------------

static uint32_t quantise(double x, double lo, double hi, double max)
{
    // An empty or inverted range gives 0. Otherwise x is clamped into [lo, hi], and a NaN falls to
    // lo because every comparison with it is false.
    if (!(hi > lo))
        return 0;
    if (!(x >= lo))   // NaN too
        x = lo;
    if (x > hi)
        x = hi;
    // Truncates, so the result is the bucket's low edge. For example, 0.5 in [-1, 1] with max
    // 65535 gives floor(0.75 * 65535) = 49151, which dequantises to about 0.49998. x equal to hi
    // gives exactly max.
    double v = std::floor((x - lo) / (hi - lo) * max);
    return static_cast<uint32_t>(std::clamp(v, 0.0, max));
}

// Returns the low edge of bucket v. v equal to max maps back to hi exactly.
static double dequantise(uint32_t v, double lo, double hi, double max) { return lo + v / max * (hi - lo); }

// Stores v little-endian, low byte first. Bits above 8 * bytes are dropped, which loses nothing
// because quantise never exceeds the max for that width.
static void put(uint8_t* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

static uint32_t get(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// Takes eight bytes: each of the four components is quantised over [-1, 1] into two bytes.
static void put_quat(uint8_t* p, const double q[4])
{
    for (int i = 0; i < 4; i++)
        put(p + 2 * i, quantise(q[i], -1, 1, q16_max), 2);
}

// The components read back are only near unit length, so callers renormalise them before use.
static void get_quat(const uint8_t* p, double q[4])
{
    for (int i = 0; i < 4; i++)
        q[i] = dequantise(get(p + 2 * i, 2), -1, 1, q16_max);
}

// Leaves q untouched and returns false when its length is non-finite or below min_quat_length.
// snapshot_decode then refuses the record, and blend_quat falls back to its first input.
static bool normalise_quat(double q[4])
{
    double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!std::isfinite(len) || len < min_quat_length)
        return false;
    for (int i = 0; i < 4; i++)
        q[i] /= len;
    return true;
}

// ---- encoding -------------------------------------------------------------------------

static uint8_t state_byte(const bike* b)
{
    // A crashed bike stores the crash marker in the low bits and the crash timer scaled into the
    // high nibble, with no gear or throttle. For example, c = 64 gives (960 - 15) / 127 = 7, c = 1
    // gives 0, and any c of 128 or more gives 15.
    int c = b->crash_timer;
    if (c > 0)
        return static_cast<uint8_t>(snap_state_crashed | (std::min(15, (15 * c - 15) / 127) << 4));
    // The gear is clamped to 0 through 6 so it stays in the low bits that apply_state reads with &
    // 7.
    int gear = std::clamp(b->gear, 0, 6);
    int dab = b->dab_extension > 0 ? snap_state_dab : 0;
    // The throttle is truncated into the high nibble: 0.5 becomes 7.5, which is stored as 7 and
    // read back as 7/15 ≈ 0.467. A non-finite throttle is stored as 0.
    float t = b->throttle * 15;
    int throttle = std::isfinite(t) ? std::clamp(static_cast<int>(t), 0, 15) : 0;
    return static_cast<uint8_t>(gear | dab | (throttle << 4));
}

// Positions outside the range are clamped to its edges by quantise, so a bike off the field is
// recorded at the nearest boundary.
void encode_snapshot(const bike* b, const snapshot_range& range, uint8_t out[snapshot_v5_size])
{
    const double w = range.world_size, y0 = range.min_height;
    const dReal* p = dBodyGetPosition(b->bodies[body_frame]);
    put(out + snap_frame_x, quantise(p[0], 0, w, q24_max), 3);
    put(out + snap_frame_y, quantise(p[1], y0, y0 + w, q24_max), 3);
    put(out + snap_frame_z, quantise(p[2], 0, w, q24_max), 3);
    const dReal* fq = dBodyGetQuaternion(b->bodies[body_frame]);
    double q[4] = {fq[0], fq[1], fq[2], fq[3]};
    put_quat(out + snap_frame_quat, q);
    // One byte spans ±45°, so each step is π/2 / 255 ≈ 0.35°.
    out[snap_steering] = static_cast<uint8_t>(
        quantise(dJointGetHingeAngle(b->joints[joint_steering]), -steering_range, steering_range, q8_max));
    // Swingarm and fork are recorded over [-travel, 0] of this bike's model. The decoder must be
    // given the same travels, or the values scale wrongly.
    out[snap_swingarm] = static_cast<uint8_t>(
        quantise(dJointGetHingeAngle(b->joints[joint_swingarm]), -b->model.swingarm_travel, 0, q8_max));
    out[snap_fork] = static_cast<uint8_t>(
        quantise(dJointGetSliderPosition(b->joints[joint_fork]), -b->model.fork_travel, 0, q8_max));
    // The rider is stored as a world-axis offset from the frame position, not rotated into the
    // frame. apply_snapshot adds it back the same way.
    const dReal* r = dBodyGetPosition(b->bodies[body_rider]);
    for (int i = 0; i < 3; i++)
        put(out + snap_rider_offset + 2 * i,
            quantise(r[i] - p[i], -snap_rider_offset_range, snap_rider_offset_range, q16_max), 2);
    const dReal* rq = dBodyGetQuaternion(b->bodies[body_rider]);
    double rquat[4] = {rq[0], rq[1], rq[2], rq[3]};
    put_quat(out + snap_rider_quat, rquat);
    // Each axle's hinge angle covers a whole turn, from -π to π, in one byte. blend_wheel relies
    // on that wrap.
    out[snap_front_wheel] = static_cast<uint8_t>(
        quantise(dJointGetHingeAngle(b->joints[joint_front_axle]), -wheel_range, wheel_range, q8_max));
    out[snap_rear_wheel] = static_cast<uint8_t>(
        quantise(dJointGetHingeAngle(b->joints[joint_rear_axle]), -wheel_range, wheel_range, q8_max));
    out[snap_state] = state_byte(b);
    // Converts rad/s to rpm; for example, 100 rad/s is about 955 rpm.
    double rpm = b->engine_speed * 60.0 / (2 * M_PI);
    put(out + snap_rpm, quantise(rpm, 0, snap_rpm_range, q16_max), 2);
    // Forces the swingarm byte's low bit to 1 and the fork byte's to 0, moving each by at most one
    // step. interpolate_snapshot clears the swingarm bit, so an encoded record has it set and a
    // blended one does not.
    out[snap_swingarm] |= 1;                          // integrity bit present ...
    out[snap_fork] = static_cast<uint8_t>(out[snap_fork] & ~1);   // ... and written 0
}

// ---- decoding ------------------------------------------------------------------------

bool snapshot_decode(const uint8_t* rec, int version, const snapshot_range& range, float fork_travel,
                     float swingarm_travel, snapshot_fields* out)
{
    if (snapshot_size(version) == 0)
        return false;
    const double w = range.world_size, y0 = range.min_height;
    // Zeroed so that version 4 leaves the rider offset at zero with rider_offset_given false, and
    // version 5 leaves rider_fraction at 0. Both then pass the finiteness check.
    snapshot_fields f = {};
    f.frame_position = {static_cast<float>(dequantise(get(rec + snap_frame_x, 3), 0, w, q24_max)),
                        static_cast<float>(dequantise(get(rec + snap_frame_y, 3), y0, y0 + w, q24_max)),
                        static_cast<float>(dequantise(get(rec + snap_frame_z, 3), 0, w, q24_max))};
    get_quat(rec + snap_frame_quat, f.frame_quat);
    f.steering = static_cast<float>(dequantise(rec[snap_steering], -steering_range, steering_range, q8_max));
    f.swingarm = static_cast<float>(dequantise(rec[snap_swingarm], -swingarm_travel, 0, q8_max));
    f.fork = static_cast<float>(dequantise(rec[snap_fork], -fork_travel, 0, q8_max));
    // The two layouts agree up to the fork byte. After that, version 5 holds rider offset and
    // turn, while version 4 holds one rider fraction byte, so the later offsets are chosen here.
    int front, rear, state, rpm;
    if (version == 5) {
        f.rider_offset_given = true;
        float d[3];
        for (int i = 0; i < 3; i++)
            d[i] = static_cast<float>(dequantise(get(rec + snap_rider_offset + 2 * i, 2), -snap_rider_offset_range,
                                                 snap_rider_offset_range, q16_max));
        f.rider_offset = {d[0], d[1], d[2]};
        get_quat(rec + snap_rider_quat, f.rider_quat);
        front = snap_front_wheel, rear = snap_rear_wheel, state = snap_state, rpm = snap_rpm;
    } else {
        f.rider_fraction = static_cast<float>(dequantise(rec[snap4_rider_fraction], 0, 1, q8_max));
        front = snap4_front_wheel, rear = snap4_rear_wheel, state = snap4_state, rpm = snap4_rpm;
    }
    f.front_wheel = static_cast<float>(dequantise(rec[front], -wheel_range, wheel_range, q8_max));
    f.rear_wheel = static_cast<float>(dequantise(rec[rear], -wheel_range, wheel_range, q8_max));
    f.state = rec[state];
    f.rpm = static_cast<float>(dequantise(get(rec + rpm, 2), 0, snap_rpm_range, q16_max));

    // The rider turn is checked only for version 5, because version 4 carries none.
    if (!normalise_quat(f.frame_quat) || (f.rider_offset_given && !normalise_quat(f.rider_quat)))
        return false;
    // Any non-finite value refuses the record, for instance one decoded with a non-finite range or
    // travel.
    float values[] = {f.frame_position.x, f.frame_position.y, f.frame_position.z, f.steering, f.swingarm,
                      f.fork, f.rider_offset.x, f.rider_offset.y, f.rider_offset.z, f.rider_fraction,
                      f.front_wheel, f.rear_wheel, f.rpm};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    *out = f;
    return true;
}

// ---- applying ------------------------------------------------------------------------

static vec3 quat_rotate(const dQuaternion q, vec3 v)
{
    // ODE's dMatrix3 rows are padded to four entries, so the rows start at indices 0, 4 and 8.
    dMatrix3 r;
    dRfromQ(r, q);
    return {static_cast<float>(r[0] * v.x + r[1] * v.y + r[2] * v.z),
            static_cast<float>(r[4] * v.x + r[5] * v.y + r[6] * v.z),
            static_cast<float>(r[8] * v.x + r[9] * v.y + r[10] * v.z)};
}

static void quat_about(dQuaternion q, vec3 axis, double angle)
{
    dQFromAxisAndAngle(q, axis.x, axis.y, axis.z, angle);
}

// A pose in the build frame: where a body stands and how it is turned when
// the frame stands at its build position unturned.
struct build_pose {
    vec3 position;
    dQuaternion turn;
};

// Every body's build pose for the decoded joint values.
static void body_build_poses(const bike_model& m, const snapshot_fields& f, build_pose poses[bike_body_count])
{
    // The steering axis runs from the lower fork up to the steering head. It falls back to +y when
    // the two points coincide.
    vec3 fork_axis = vec3_normalize_or(vec3_sub(m.steering_head_position, m.fork_lower_position), {0, 1, 0});
    vec3 x_axis = {1, 0, 0};
    dQuaternion steer, arm, front_spin, rear_spin;
    quat_about(steer, fork_axis, f.steering);
    quat_about(arm, x_axis, f.swingarm);
    quat_about(front_spin, x_axis, -f.front_wheel);   // the axle hinges turn fork / swingarm against the wheel
    quat_about(rear_spin, x_axis, -f.rear_wheel);

    vec3 head = m.steering_head_position;
    // Rotates a build point about the steering head by the steering angle. The fork and front
    // wheel follow the bars this way.
    auto about_head = [&](vec3 p) { return vec3_add(head, quat_rotate(steer, vec3_sub(p, head))); };
    vec3 slide = vec3_scale(fork_axis, -f.fork);   // the lower leg moves up the axis as the fork compresses
    vec3 pivot = m.swingarm_pivot;
    auto about_pivot = [&](vec3 p) { return vec3_add(pivot, quat_rotate(arm, vec3_sub(p, pivot))); };

    // The frame keeps its build position and no turn. apply_snapshot then places every body
    // relative to it.
    poses[body_frame].position = m.frame_position;
    dQSetIdentity(poses[body_frame].turn);
    poses[body_fork_upper].position = head;
    std::memcpy(poses[body_fork_upper].turn, steer, sizeof(dQuaternion));
    // The slide is added before rotating about the head, so the lower leg moves along the axis
    // while it is still unsteered, and then turns with the bars.
    poses[body_fork_lower].position = about_head(vec3_add(m.fork_lower_position, slide));
    std::memcpy(poses[body_fork_lower].turn, steer, sizeof(dQuaternion));
    poses[body_front_wheel].position = about_head(vec3_add(m.front_wheel.axle_position, slide));
    // steer * front_spin applies the wheel spin in the fork's own frame first, then the steering.
    dQMultiply0(poses[body_front_wheel].turn, steer, front_spin);
    poses[body_swingarm].position = about_pivot(m.swingarm_position);
    std::memcpy(poses[body_swingarm].turn, arm, sizeof(dQuaternion));
    poses[body_rear_wheel].position = about_pivot(m.rear_wheel.axle_position);
    dQMultiply0(poses[body_rear_wheel].turn, arm, rear_spin);
    // The rider: version 4 on the line between the model's two rider
    // positions, turned as the frame; version 5 is placed in world terms.
    vec3 travel = vec3_normalize_or(m.rider_travel_axis, {0, 0, 0});
    // For example, a travel range of -0.1 to 0.1 with fraction 0.5 places the rider at
    // rider_position. A zero travel axis keeps the rider there for every fraction. Version 5 skips
    // this pose.
    float along = m.rider_travel_min + f.rider_fraction * (m.rider_travel_max - m.rider_travel_min);
    poses[body_rider].position = vec3_add(m.rider_position, vec3_scale(travel, along));
    dQSetIdentity(poses[body_rider].turn);
}

static void set_pose(dBodyID body, vec3 p, const dQuaternion q)
{
    dBodySetPosition(body, p.x, p.y, p.z);
    dBodySetQuaternion(body, q);
}

// Angular velocity turning orientation from into to over seconds.
static vec3 turn_rate(const dQuaternion from, const dQuaternion to, double seconds)
{
    dQuaternion d;
    dQMultiply2(d, to, from);   // to * from^-1, world axes
    // Flipping d to a non-negative w picks the shorter rotation, so the angle never exceeds π.
    if (d[0] < 0)
        for (int i = 0; i < 4; i++)
            d[i] = -d[i];
    // s is sin(angle/2). k scales the axis part to angle / seconds. For example, 90° about z over
    // 0.5 s gives d = (0.707, 0, 0, 0.707), angle π/2, and a z rate of π rad/s.
    double s = std::sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    // A zero or NaN rotation gives no spin.
    if (!(s > 0))
        return {0, 0, 0};
    double angle = 2 * std::atan2(s, d[0]);
    double k = angle / (s * seconds);
    return {static_cast<float>(d[1] * k), static_cast<float>(d[2] * k), static_cast<float>(d[3] * k)};
}

static void apply_state(bike* b, uint8_t state, float rpm)
{
    // Each applied record moves the dab one step of dab_rate per tick, whatever the number of
    // ticks between records. Going fully out takes 1/8 s of steps.
    const float step = static_cast<float>(dab_rate * tick_period);
    // low is the gear or the crash marker. high is the throttle or the scaled crash timer.
    int low = state & 7, high = state >> 4;
    if (low == snap_state_crashed) {
        // Only entry into a crash sets it up, so a bike already crashed keeps its own timer. A
        // high nibble of 7 gives 7 * 127 / 15 + 1 = 60 ticks.
        if (!bike_crashed(b)) {
            vec3 feet[2];
            riding_feet(b, feet);
            for (int i = 0; i < 2; i++)
                b->feet[i] = {feet[i], {0, 0, 0}};
            dJointAttach(b->joints[joint_rider], nullptr, nullptr);
            b->rider_attached = false;
            b->throttle = 0;
            b->crash_timer = high * 127 / 15 + 1;
        }
        b->dab_extension = std::max(0.0f, b->dab_extension - step);
    } else {
        // Coming out of a crash, or with the rider detached, the rider is put back at its riding
        // place relative to the frame just placed and reattached. This replaces any rider pose a
        // version 5 record set.
        if (bike_crashed(b) || !b->rider_attached) {
            const bike_model& m = b->model;
            dBodyID frame = b->bodies[body_frame], rider = b->bodies[body_rider];
            body_set_position(rider, body_local_to_world(frame, vec3_sub(m.rider_position, m.frame_position)));
            dBodySetQuaternion(rider, dBodyGetQuaternion(frame));
            attach_rider_joint(b);
            b->crash_timer = 0;
        }
        // The gear is capped at 5 and stepped down to the highest gear with a positive ratio. For
        // example, 6 becomes 5, or 4 if gear_ratios[5] is 0. Gear 0 stays 0.
        int gear = std::min(low, 5);
        while (gear > 0 && !(b->model.gear_ratios[gear] > 0))
            gear--;
        b->gear = gear;
        b->throttle = high / 15.0f;
        // The foot goes out while the bit is set and comes back when it is not.
        float dab = b->dab_extension + ((state & snap_state_dab) ? step : -step);
        b->dab_extension = std::clamp(dab, 0.0f, 1.0f);
    }
    // Converts rpm back to rad/s for both branches, crashed or not.
    b->engine_speed = static_cast<float>(rpm * 2 * M_PI / 60.0);
}

bool apply_snapshot(bike* b, const uint8_t* record, int version, int ticks, const snapshot_range& range)
{
    snapshot_fields f;
    // A null bike or a refused record returns false before any body is touched.
    if (!b || !snapshot_decode(record, version, range, b->model.fork_travel, b->model.swingarm_travel, &f))
        return false;
    // 1. the poses before, for the velocities
    bool derive = ticks > 0 && bike_env.tick > 0;
    vec3 kept_position[bike_body_count];
    dQuaternion kept_turn[bike_body_count];
    if (derive)
        for (int i = 0; i < bike_body_count; i++) {
            kept_position[i] = body_position(b->bodies[i]);
            std::memcpy(kept_turn[i], dBodyGetQuaternion(b->bodies[i]), sizeof(dQuaternion));
        }
    // 2.-4. the frame, then every body from the frame and the joint values
    build_pose poses[bike_body_count];
    body_build_poses(b->model, f, poses);
    const dReal* fq = f.frame_quat;
    dQuaternion frame_turn = {fq[0], fq[1], fq[2], fq[3]};
    // Each build pose's offset from the frame's build position is turned by the recorded frame
    // turn and added to the recorded frame position. The body's orientation is the frame turn
    // composed with its build turn.
    for (int i = 0; i < bike_body_count; i++) {
        if (i == body_rider && f.rider_offset_given)
            continue;
        vec3 p = vec3_add(f.frame_position, quat_rotate(frame_turn, vec3_sub(poses[i].position, b->model.frame_position)));
        dQuaternion q;
        dQMultiply0(q, frame_turn, poses[i].turn);
        set_pose(b->bodies[i], p, q);
    }
    if (f.rider_offset_given) {
        const double* rq = f.rider_quat;
        dQuaternion q = {rq[0], rq[1], rq[2], rq[3]};
        // The version 5 rider is placed in world terms, matching the unrotated offset that
        // encode_snapshot stores.
        set_pose(b->bodies[body_rider], vec3_add(f.frame_position, f.rider_offset), q);
    }
    // 5. the state byte
    apply_state(b, f.state, f.rpm);
    // 6. velocities from the previous record
    if (derive) {
        // Velocity is displacement over elapsed time. For example, a body that moved 0.1 m over
        // ticks worth 0.02 s gets 5 m/s.
        double seconds = ticks * tick_period;
        for (int i = 0; i < bike_body_count; i++) {
            vec3 v = vec3_scale(vec3_sub(body_position(b->bodies[i]), kept_position[i]), static_cast<float>(1 / seconds));
            body_set_velocity(b->bodies[i], v);
            body_set_angular_velocity(b->bodies[i], turn_rate(kept_turn[i], dBodyGetQuaternion(b->bodies[i]), seconds));
        }
    }
    // 7. the anchors extrapolation starts from
    for (int i = 0; i < bike_body_count; i++)
        b->anchor_positions[i] = body_position(b->bodies[i]);
    return true;
}

// ---- interpolation ---------------------------------------------------------------------

// An integer field blended linearly (the same as decoding, blending and
// encoding again in the field's own range).
static uint32_t blend_field(uint32_t a, uint32_t b, float t, double max)
{
    // blend_rounding keeps a blend such as 199.9999999 on 200, so blending equal values returns
    // that value.
    double v = a + t * (static_cast<double>(b) - a);
    return static_cast<uint32_t>(std::clamp(std::floor(v + blend_rounding), 0.0, max));
}

static void blend_int(const uint8_t* a, const uint8_t* b, float t, int offset, int bytes, double max, uint8_t* out)
{
    put(out + offset, blend_field(get(a + offset, bytes), get(b + offset, bytes), t, max), bytes);
}

// Blends the quaternions componentwise and renormalises. b is negated when it lies in the opposite
// hemisphere, because q and -q give the same turn.
static void blend_quat(const uint8_t* a, const uint8_t* b, float t, int offset, uint8_t* out)
{
    double qa[4], qb[4], q[4];
    get_quat(a + offset, qa);
    get_quat(b + offset, qb);
    double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    for (int i = 0; i < 4; i++)
        q[i] = qa[i] + t * ((dot < 0 ? -qb[i] : qb[i]) - qa[i]);
    if (!normalise_quat(q))
        std::memcpy(q, qa, sizeof q);
    put_quat(out + offset, q);
}

// Wheel angles as fractions of a turn: a wheel turns forward less than 7/8
// or backward less than 1/8 of a turn between two records.
static uint8_t blend_wheel(uint8_t a, uint8_t b, float t)
{
    // For example, a = 250 and b = 10 at t = 0.5: fb is more than 1/8 below fa, so fa becomes
    // -0.0196. The blend is 0.0098, which is stored as byte 2, forward through the wrap.
    double fa = a / q8_max, fb = b / q8_max;
    if (fb < fa - 0.125)
        fa -= 1;
    else if (fb > fa + 0.875)
        fb -= 1;
    double f = fa + t * (fb - fa);
    if (f < 0)
        f += 1;
    f = std::clamp(f, 0.0, 1.0);
    return static_cast<uint8_t>(std::clamp(std::floor(f * q8_max + blend_rounding), 0.0, q8_max));
}

void interpolate_snapshot(const uint8_t* a, const uint8_t* b, float t, uint8_t out[snapshot_v5_size])
{
    std::memcpy(out, a, snapshot_v5_size);
    // A t of zero, below zero or NaN returns a unchanged. A t above 1 is clamped to 1, giving b's
    // values. Only the version 5 layout is blended.
    if (!(t > 0))
        return;
    t = std::min(t, 1.0f);
    blend_int(a, b, t, snap_frame_x, 3, q24_max, out);
    blend_int(a, b, t, snap_frame_y, 3, q24_max, out);
    blend_int(a, b, t, snap_frame_z, 3, q24_max, out);
    blend_quat(a, b, t, snap_frame_quat, out);
    blend_int(a, b, t, snap_steering, 1, q8_max, out);
    blend_int(a, b, t, snap_swingarm, 1, q8_max, out);
    blend_int(a, b, t, snap_fork, 1, q8_max, out);
    for (int i = 0; i < 3; i++)
        blend_int(a, b, t, snap_rider_offset + 2 * i, 2, q16_max, out);
    blend_quat(a, b, t, snap_rider_quat, out);
    out[snap_front_wheel] = blend_wheel(a[snap_front_wheel], b[snap_front_wheel], t);
    out[snap_rear_wheel] = blend_wheel(a[snap_rear_wheel], b[snap_rear_wheel], t);
    int low_a = a[snap_state] & 15, low_b = b[snap_state] & 15;
    // The high nibble comes from a. The low nibble steps from a toward b and truncates; for
    // example, 2 toward 4 at t = 0.6 gives 2 + 1 = 3.
    out[snap_state] = static_cast<uint8_t>((a[snap_state] & 0xf0) | ((low_a + static_cast<int>(t * (low_b - low_a))) & 15));
    blend_int(a, b, t, snap_rpm, 2, q16_max, out);
    out[snap_swingarm] = static_cast<uint8_t>(out[snap_swingarm] & ~1);   // a blend carries no integrity bit
}

// ---- the history ring ----------------------------------------------------------------------

void history_clear(snapshot_history* h)
{
    // A tick of -1 marks an empty slot, which history_snapshot skips.
    for (int32_t& t : h->tick)
        t = -1;
    std::memset(h->record, 0, sizeof h->record);
    h->newest = 0;
}

void history_store(snapshot_history* h, int32_t tick, const uint8_t record[snapshot_v5_size])
{
    // Writes the slot after newest, so a full ring overwrites its oldest entry.
    int at = (h->newest + 1) % snapshot_history_length;
    h->newest = at;
    h->tick[at] = tick;
    std::memcpy(h->record[at], record, snapshot_v5_size);
}

// Walks from the newest entry back. The first entry older than tick is blended with the next newer
// one. When the newest entry is already older than tick, it is copied without extrapolation.
void history_snapshot(const snapshot_history& h, int32_t tick, const bike* current, const snapshot_range& range,
                      uint8_t out[snapshot_v5_size])
{
    int newer = -1;    // the next newer valid entry than the one looked at
    int oldest = -1;   // the oldest valid entry seen
    for (int k = 0; k < snapshot_history_length; k++) {
        // The double modulo keeps the index non-negative. For example, newest 2, k 5 and length 8
        // give (-3 + 8) % 8 = 5.
        int i = ((h.newest - k) % snapshot_history_length + snapshot_history_length) % snapshot_history_length;
        int32_t ta = h.tick[i];
        if (ta < 0)
            continue;   // empty
        if (ta < tick) {
            if (newer < 0) {
                std::memcpy(out, h.record[i], snapshot_v5_size);   // nothing newer exists yet
                return;
            }
            int32_t tb = h.tick[newer];
            if (ta < tb && tick < tb) {
                // For example, ta = 10, tb = 14 and tick = 11 give t = 0.25.
                float t = static_cast<float>(static_cast<double>(tick - ta) / (static_cast<double>(tb) - ta));
                interpolate_snapshot(h.record[i], h.record[newer], t, out);
            } else {
                // A tick equal to tb takes the newer record exactly. Out-of-order ticks take the
                // older one.
                std::memcpy(out, tick >= tb ? h.record[newer] : h.record[i], snapshot_v5_size);
            }
            return;
        }
        newer = i;
        oldest = i;
    }
    // When every stored tick is at or after the one asked for, the oldest entry is used. An empty
    // ring encodes the current bike, and without a bike gives zeros.
    if (oldest >= 0)
        std::memcpy(out, h.record[oldest], snapshot_v5_size);
    else if (current)
        encode_snapshot(current, range, out);
    else
        std::memset(out, 0, snapshot_v5_size);
}
