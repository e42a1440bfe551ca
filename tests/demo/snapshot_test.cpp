// snapshot_test.cpp -- the bike state record: a ridden bike placed from its
// record stands where it stood (every body, both versions), the quantisers'
// limits and the state byte, velocities from the previous record, records
// that must be refused, the blend of two records and the history ring.
#include "demo_fixture.h"

#include <cmath>
#include <cstring>

#include "base/tick_period.h"
#include "demo/snapshot.h"

namespace {

constexpr double pi = 3.14159265358979;

// Each encode and apply call in these tests uses the same range built from the fixture's ground
// heightfield, so positions are quantised and restored on one scale.
struct Snapshot : DemoFixture {
    snapshot_range range() const { return snapshot_range_of(ground.hf); }
    // A bike ridden in a curve: steered, sprung, wheels turned.
    bike* ridden()
    {
        bike* b = make_bike();
        // The controls are held for 300 steps, which leaves steering, suspension and wheels away
        // from their rest values before anything is recorded.
        ride(b, 300, {0.35f, 0.6f, 0, 0, 0, 1, 0, 0, 0});
        return b;
    }
};

// Reads an unsigned little-endian value of `bytes` bytes starting at `offset`. For example, bytes
// 01 02 03 give 0x030201. The tests use widths of one to three bytes.
uint32_t field(const uint8_t* r, int offset, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= uint32_t(r[offset + i]) << (8 * i);
    return v;
}

// Compares each component separately. A tolerance of 0 demands exact equality.
void expect_near(vec3 a, vec3 b, float tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Compares whole rotation matrices element by element, so the two sign choices of the same
// quaternion count as one turn.
void expect_same_turn(dBodyID a, dBodyID b, float tol, const char* what)
{
    mat3 ra = body_rotation(a), rb = body_rotation(b);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(ra.m[i][j], rb.m[i][j], tol) << what;
}

// These are labels for the failure messages, indexed by body number in the loops over every body.
const char* const body_names[] = {"frame", "front wheel", "rear wheel", "fork upper", "fork lower", "swingarm", "rider"};

TEST_F(Snapshot, ARiddenBikePlacedFromItsRecordStandsWhereItStood)
{
    bike* a = ridden();
    // The steering angle must exceed 0.05 rad, so the test cannot pass on a bike that is still
    // straight.
    ASSERT_GT(std::fabs(dJointGetHingeAngle(a->joints[joint_steering])), 0.05);   // the record has work to do
    uint8_t rec[snapshot_v5_size];
    encode_snapshot(a, range(), rec);
    bike* b = make_bike();
    // Ticks 0 places the bodies but derives no velocities, as a later test shows.
    ASSERT_TRUE(apply_snapshot(b, rec, 5, 0, range()));
    for (int i = 0; i < bike_body_count; i++) {
        // Steering and suspension are kept to 1/255 of their range.
        expect_near(body_position(b->bodies[i]), body_position(a->bodies[i]), 0.03f, body_names[i]);
        if (i != body_front_wheel && i != body_rear_wheel)   // wheel spin to 1/255 turn
            expect_same_turn(b->bodies[i], a->bodies[i], 0.02f, body_names[i]);
    }
    // Read back through the joints, the placed bike gives the same record.
    uint8_t again[snapshot_v5_size];
    encode_snapshot(b, range(), again);
    const struct {
        int offset, bytes;
    } fields[] = {{snap_frame_x, 3}, {snap_frame_y, 3}, {snap_frame_z, 3}, {snap_frame_quat, 2},
                  {snap_frame_quat + 2, 2}, {snap_frame_quat + 4, 2}, {snap_frame_quat + 6, 2},
                  {snap_steering, 1}, {snap_swingarm, 1}, {snap_fork, 1}, {snap_rider_offset, 2},
                  {snap_rider_offset + 2, 2}, {snap_rider_offset + 4, 2}, {snap_front_wheel, 1},
                  {snap_rear_wheel, 1}, {snap_state, 1}, {snap_rpm, 2}};
    for (auto f : fields) {
        // Placing and re-encoding may shift a quantised field by rounding, so each field may
        // differ by up to two steps of its own width.
        int want = int(field(rec, f.offset, f.bytes)), got = int(field(again, f.offset, f.bytes));
        EXPECT_LE(std::abs(want - got), 2) << "offset " << f.offset;
    }
    EXPECT_EQ(b->gear, a->gear);
    // One rpm step is 32768/65535 ≈ 0.5 rpm, which is about 0.0524 rad/s. The extra 1e-3 absorbs
    // float error.
    EXPECT_NEAR(b->engine_speed, a->engine_speed, 32768 / 65535.0 * 2 * pi / 60 + 1e-3);
}

TEST_F(Snapshot, QuantisersClampToTheirRangesAndTheMarkerBitsAreSet)
{
    bike* b = make_bike();
    uint8_t r[snapshot_v5_size];
    const float w = ground.hf.world_size;
    const struct {
        float x;
        uint32_t want;
    } xs[] = {{-5, 0}, {w + 5, 16777215}, {w / 2, 8388607}};
    for (auto c : xs) {
        reset_bike_pose(b);
        move_bike(b, c.x - b->model.frame_position.x, ground_height, 10);
        encode_snapshot(b, range(), r);
        EXPECT_EQ(field(r, snap_frame_x, 3), c.want) << c.x;
        EXPECT_EQ(r[snap_swingarm] & 1, 1);   // integrity bit present ...
        EXPECT_EQ(r[snap_fork] & 1, 0);       // ... and written 0
    }
    // Steering turned past the lock encodes at the limit, both ways.
    for (double angle : {1.05, -1.05}) {
        reset_bike_pose(b);
        dQuaternion q;
        // The steering axis runs from the lower fork to the steering head. If those points
        // coincide, {0,1,0} is used instead.
        vec3 axis = vec3_normalize_or(vec3_sub(b->model.steering_head_position, b->model.fork_lower_position), {0, 1, 0});
        dQFromAxisAndAngle(q, axis.x, axis.y, axis.z, angle);
        dBodySetQuaternion(b->bodies[body_fork_upper], q);
        encode_snapshot(b, range(), r);
        // An angle of ±1.05 rad lies past the lock, so it saturates the byte at 255 or 0.
        EXPECT_EQ(r[snap_steering], angle > 0 ? 255 : 0) << angle;
    }
}

TEST_F(Snapshot, TheStateByteCarriesGearDabThrottleOrTheCrash)
{
    bike* b = make_bike();
    const struct {
        int crash, gear;
        float dab, throttle;
        uint8_t want;
    } cases[] = {
        {0, 3, 0.1f, 0.5f, 0x7B},   // gear 3, foot out, trunc(7.5)
        {0, 9, 0, 1.2f, 0xF6},      // gear clamped to 6, throttle to 15
        {0, 0, 0, 0, 0x00},
        {128, 2, 0.5f, 1, 0xF7},    // crashed: min(15, (1920 - 15) div 127) = 15, low bits 7
        {1, 2, 0.5f, 1, 0x07},      // (15 - 15) div 127 = 0
        {60, 0, 0, 0, 0x67},        // (900 - 15) div 127 = 6
    };
    uint8_t r[snapshot_v5_size];
    // The cases show the layout while riding: the gear sits in the low three bits, bit 3 marks the
    // foot out, and the high nibble holds throttle × 15, truncated. For example, 0x7B is 7 << 4 |
    // 8 | 3. When crashed, the low bits are 7 and the high nibble comes from the crash timer.
    for (auto c : cases) {
        b->crash_timer = c.crash;
        b->gear = c.gear;
        b->dab_extension = c.dab;
        b->throttle = c.throttle;
        encode_snapshot(b, range(), r);
        EXPECT_EQ(r[snap_state], c.want) << "crash " << c.crash << " gear " << c.gear;
    }
    // This leaves the bike uncrashed once the loop is done.
    b->crash_timer = 0;
}

TEST_F(Snapshot, AStateByteIsAppliedToCrashGearThrottleAndEngine)
{
    bike* b = make_bike();
    uint8_t r[snapshot_v5_size];
    encode_snapshot(b, range(), r);
    // Crashed, high nibble 9: counter 9 * 127 / 15 + 1 = 77, rider detached.
    r[snap_state] = 0x97;
    ASSERT_TRUE(apply_snapshot(b, r, 5, 1, range()));
    EXPECT_EQ(b->crash_timer, 77);
    EXPECT_FALSE(b->rider_attached);
    EXPECT_EQ(b->throttle, 0);
    // Riding again: gear 6 asked for, limited to 5 and lowered past missing gears.
    r[snap_state] = 0xA6;
    r[snap_rpm] = 0xff;
    // The little-endian bytes ff 7f give 0x7fff = 32767.
    r[snap_rpm + 1] = 0x7f;   // 32767 of 65535: half of 32768 rpm
    ASSERT_TRUE(apply_snapshot(b, r, 5, 1, range()));
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_TRUE(b->rider_attached);
    int top = 5;
    // The expected gear walks down from 5 until it finds a positive gear ratio, matching the
    // lowering past missing gears.
    while (top > 0 && !(b->model.gear_ratios[top] > 0))
        top--;
    EXPECT_EQ(b->gear, top);
    EXPECT_FLOAT_EQ(b->throttle, 10 / 15.0f);
    // Engine speed is stored in rad/s. Multiplying by 60/(2π) gives rpm, to compare with
    // 32767/65535 of 32768.
    EXPECT_NEAR(b->engine_speed * 60 / (2 * pi), 32767 / 65535.0 * 32768, 0.01);
}

TEST_F(Snapshot, VelocitiesComeFromThePreviousRecordOnlyWhenTicksIsAboveZero)
{
    bike* a = make_bike();
    bike* b = make_bike();
    uint8_t first[snapshot_v5_size], second[snapshot_v5_size];
    encode_snapshot(a, range(), first);
    // Between the two records the frame moves by (0.5, 0, -0.25).
    move_bike(a, 0.5f, 0, -0.25f);
    encode_snapshot(a, range(), second);
    ASSERT_TRUE(apply_snapshot(b, first, 5, 0, range()));
    body_set_velocity(b->bodies[body_frame], {1, 2, 3});
    // Applying again with ticks 0 must leave the velocity set just above untouched.
    ASSERT_TRUE(apply_snapshot(b, first, 5, 0, range()));
    expect_near(body_velocity(b->bodies[body_frame]), {1, 2, 3}, 0, "ticks 0 keeps the velocity");
    ASSERT_TRUE(apply_snapshot(b, second, 5, 2, range()));
    // With ticks 2 the displacement covers two tick periods, so each body should move at
    // displacement / (2 × tick_period) with no spin.
    float per_second = float(1 / (2 * tick_period));
    for (int i = 0; i < bike_body_count; i++) {
        expect_near(body_velocity(b->bodies[i]), {0.5f * per_second, 0, -0.25f * per_second}, 0.01f, body_names[i]);
        expect_near(body_angular_velocity(b->bodies[i]), {0, 0, 0}, 0.01f, body_names[i]);
        // Anchor positions are expected to equal the placed body positions exactly.
        expect_near(b->anchor_positions[i], body_position(b->bodies[i]), 0, "anchor");
    }
}

TEST_F(Snapshot, ARecordThatDoesNotDecodeLeavesTheBikeAlone)
{
    bike* b = ridden();
    uint8_t r[snapshot_v5_size];
    encode_snapshot(b, range(), r);
    vec3 before = body_position(b->bodies[body_frame]);
    // A NaN range cannot be decoded. Both refused calls must leave the frame where it was.
    snapshot_range broken = {NAN, 0};
    EXPECT_FALSE(apply_snapshot(b, r, 5, 1, broken));
    EXPECT_FALSE(apply_snapshot(b, r, 3, 1, range()));   // no such version
    expect_near(body_position(b->bodies[body_frame]), before, 0, "untouched");
    // An unknown version has size 0. Version 4 records are 26 bytes and version 5 records are 39.
    EXPECT_EQ(snapshot_size(3), 0);
    EXPECT_EQ(snapshot_size(4), 26);
    EXPECT_EQ(snapshot_size(5), 39);
}

TEST_F(Snapshot, AVersionFourRecordPutsTheRiderOnTheLineBetweenTheRiderPositions)
{
    bike* a = ridden();
    uint8_t v5[snapshot_v5_size], v4[snapshot_v4_size];
    encode_snapshot(a, range(), v5);
    // The test relies on the first 20 bytes being laid out the same in both versions. Only the
    // later fields are moved to their version 4 offsets.
    std::memcpy(v4, v5, 20);
    v4[snap4_rider_fraction] = 51;   // f = 0.2
    v4[snap4_front_wheel] = v5[snap_front_wheel];
    v4[snap4_rear_wheel] = v5[snap_rear_wheel];
    // 0x32 gives gear 2 in the low bits, which the final check expects, and throttle nibble 3.
    v4[snap4_state] = 0x32;
    v4[snap4_rpm] = v5[snap_rpm];
    v4[snap4_rpm + 1] = v5[snap_rpm + 1];
    bike* b = make_bike();
    ASSERT_TRUE(apply_snapshot(b, v4, 4, 0, range()));
    const bike_model& m = b->model;
    vec3 axis = vec3_normalize_or(m.rider_travel_axis, {0, 0, 0});
    // The rider sits a fraction 0.2 of the way from rider_travel_min to rider_travel_max along the
    // normalised travel axis. That point is then made relative to the frame.
    float along = m.rider_travel_min + 0.2f * (m.rider_travel_max - m.rider_travel_min);
    vec3 local = vec3_sub(vec3_add(m.rider_position, vec3_scale(axis, along)), m.frame_position);
    expect_near(body_position(b->bodies[body_rider]), body_local_to_world(b->bodies[body_frame], local), 0.01f, "rider");
    // A version 4 record carries no separate rider turn, so the rider takes the frame's
    // orientation.
    expect_same_turn(b->bodies[body_rider], b->bodies[body_frame], 1e-5f, "rider turned as the frame");
    expect_near(body_position(b->bodies[body_rear_wheel]), body_position(a->bodies[body_rear_wheel]), 0.03f, "wheel");
    EXPECT_EQ(b->gear, 2);
}

// ---- blending -------------------------------------------------------------------------------

void put16(uint8_t* r, int offset, double q)
{
    // This maps -1..1 onto 0..65535, stored little-endian. For example, q = 0.5 gives floor(0.75 ×
    // 65535) = 49151, and get16 reads that back as about 0.49998.
    uint32_t v = uint32_t(std::floor((q + 1) / 2 * 65535));
    r[offset] = uint8_t(v);
    r[offset + 1] = uint8_t(v >> 8);
}
double get16(const uint8_t* r, int offset) { return -1 + field(r, offset, 2) / 65535.0 * 2; }

TEST(SnapshotBlend, WheelsTurnForwardThroughTheWrapAndQuaternionsTakeTheShortWay)
{
    uint8_t a[snapshot_v5_size] = {}, b[snapshot_v5_size] = {}, out[snapshot_v5_size];
    // 242/255 ≈ 0.95 and 13/255 ≈ 0.05, so turning forward through the wrap puts the midpoint near
    // a full turn, at 0 or 255, not near 128.
    a[snap_front_wheel] = 242;   // 0.95 of a turn
    b[snap_front_wheel] = 13;    // 0.05
    a[snap_rear_wheel] = 100;
    b[snap_rear_wheel] = 90;     // a little backwards
    // a = q, b = -q: the same orientation.
    const double q[4] = {0.5, 0.5, -0.5, 0.5};
    for (int i = 0; i < 4; i++) {
        put16(a, snap_frame_quat + 2 * i, q[i]);
        put16(b, snap_frame_quat + 2 * i, -q[i]);
        put16(a, snap_rider_quat + 2 * i, i == 0 ? 1 : 0);
        put16(b, snap_rider_quat + 2 * i, i == 0 ? 1 : 0);
    }
    a[snap_state] = 0x52;
    b[snap_state] = 0xA6;
    a[snap_swingarm] = 0x81;
    b[snap_swingarm] = 0x81;
    a[snap_frame_x] = 0;
    // Only the low byte of frame x is set, 0 and 200, so the halfway blend should give 100.
    b[snap_frame_x] = 200;
    interpolate_snapshot(a, b, 0.5f, out);
    double f = out[snap_front_wheel] / 255.0;
    EXPECT_TRUE(f < 0.02 || f > 0.98) << "front wheel at " << f << " of a turn, not through the middle";
    EXPECT_NEAR(out[snap_rear_wheel], 95, 1);
    double dot = 0;
    for (int i = 0; i < 4; i++)
        dot += get16(out, snap_frame_quat + 2 * i) * q[i];
    EXPECT_NEAR(std::fabs(dot), 1, 1e-3);   // that orientation, not a zero vector
    EXPECT_EQ(out[snap_state], 0x54);       // a's high nibble, 2 + trunc(0.5 * 4)
    EXPECT_EQ(out[snap_swingarm], 0x80);    // a blend carries no integrity bit
    EXPECT_EQ(out[snap_frame_x], 100);
    interpolate_snapshot(a, b, 0, out);
    // At t = 0 even a's integrity bit in its swingarm byte 0x81 survives, unlike in the blend at
    // 0.5.
    EXPECT_EQ(std::memcmp(out, a, snapshot_v5_size), 0);   // t = 0 is a copy
    interpolate_snapshot(a, a, 1, out);
    EXPECT_EQ(out[snap_frame_x], a[snap_frame_x]);   // a blend of equal values keeps them
}

// ---- the history ring ---------------------------------------------------------------------

TEST(SnapshotHistory, LookupsCopyBlendOrFallBack)
{
    snapshot_history h;
    history_clear(&h);
    snapshot_range range = {1024, 0};
    uint8_t out[snapshot_v5_size];
    // With no entries and no bike there is nothing to copy, so the output must be all zeros.
    history_snapshot(h, 50, nullptr, range, out);
    EXPECT_EQ(out[snap_frame_x], 0) << "an empty ring and no bike: zeros";
    uint8_t r[3][snapshot_v5_size] = {};
    const int32_t ticks[3] = {100, 110, 120};
    for (int i = 0; i < 3; i++) {
        // Frame x is 10, 20 and 30 at ticks 100, 110 and 120, so blended values can be read
        // straight from one byte.
        r[i][snap_frame_x] = uint8_t(10 * (i + 1));
        r[i][snap_frame_quat + 1] = 0xff;   // a valid quaternion
        history_store(&h, ticks[i], r[i]);
    }
    const struct {
        int32_t tick;
        int want_x;
        const char* why;
    } cases[] = {
        {125, 30, "the newest lies below: copied"},
        {121, 30, "just above the newest"},
        {115, 25, "between 110 and 120: blended"},
        {104, 14, "between 100 and 110"},
        {110, 20, "at an entry's own tick: that entry"},
        {100, 10, "nothing below: the oldest entry, not the empty slots"},
        {20, 10, "far before everything"},
    };
    // The blend cases are linear in tick. At tick 115, 20 + 0.5 × 10 = 25. At tick 104, 10 + 0.4 ×
    // 10 = 14.
    for (auto c : cases) {
        history_snapshot(h, c.tick, nullptr, range, out);
        EXPECT_EQ(out[snap_frame_x], c.want_x) << c.why;
    }
    // 128 more entries push the first three out; empty entries never qualify.
    for (int i = 0; i < snapshot_history_length; i++)
        history_store(&h, 200 + i, r[2]);
    // After the ring wraps, all entries hold ticks 200 and up. Tick 190 lies before them all, so
    // the oldest entry, a copy of r[2] with x = 30, comes back.
    history_snapshot(h, 190, nullptr, range, out);
    EXPECT_EQ(out[snap_frame_x], 30);
}

}  // namespace
