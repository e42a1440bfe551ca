// pose_test.cpp -- the drawn rider: the two-segment reach, feet on the
// pegs, dabbing and following a fallen rider's feet, bone frames that stay
// orthonormal over any placement of the bodies, the bones carrying the
// bind skeleton onto the pose, the head turning with the motion, and the
// draw-only torso tilt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "shape_fixture.h"
#include "bike/pose.h"
#include "bike/rider_control.h"
#include "terrain/height_field.h"

namespace {

constexpr float pi = 3.14159265358979323846f;

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float dist(vec3 a, vec3 b) { return vec3_length(vec3_sub(a, b)); }

// Orthonormal, right-handed and finite, to float precision.
::testing::AssertionResult sound_frame(const bone_frame& f)
{
    vec3 axes[3] = {f.x, f.y, f.z};
    for (vec3 a : axes)
        if (!finite(a) || std::fabs(vec3_length(a) - 1) > 1e-4f)
            return ::testing::AssertionFailure() << "axis not unit: " << a.x << " " << a.y << " " << a.z;
    float xy = vec3_dot(f.x, f.y), yz = vec3_dot(f.y, f.z), zx = vec3_dot(f.z, f.x);
    if (std::fabs(xy) > 1e-4f || std::fabs(yz) > 1e-4f || std::fabs(zx) > 1e-4f)
        return ::testing::AssertionFailure() << "not orthogonal: " << xy << " " << yz << " " << zx;
    float handed = vec3_dot(vec3_cross(f.x, f.y), f.z);
    if (handed < 0.9999f)
        return ::testing::AssertionFailure() << "not right-handed: " << handed;
    return ::testing::AssertionSuccess();
}

void expect_near(vec3 a, vec3 b, float tol, const char* what)
{
    EXPECT_LE(dist(a, b), tol) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                               << b.y << ", " << b.z << ")";
}

TEST(PoseReach, TwoBoneReachTable)
{
    struct row {
        const char* what;
        vec3 target;
        float first, second;
        vec3 hint;
        float used_distance;   // the distance the limb is bent for
        bool bends_to_hint;    // the hint is off the line
    };
    const vec3 root = {1, 2, 3};
    const row rows[] = {
        {"in reach", {1.5f, 0, 0}, 1, 1, {0, 1, 0}, 1.5f, true},
        {"in reach, unequal", {2.0f, 0.5f, 0}, 1.328f, 1.701f, {0, 0, -1}, std::sqrt(4.25f), true},
        {"out of reach", {5, 0, 0}, 1, 1, {0, 1, 0}, 1.9f, true},
        {"just past 0.95", {1.95f, 0, 0}, 1, 1, {0, 0, 1}, 1.9f, true},
        {"too close", {0.2f, 0, 0}, 2, 0.5f, {0, 1, 0}, 1.5f + 2.5e-3f, true},
        {"on the root", {0, 0, 0}, 1.5f, 1, {0, 1, 0}, 0.5f + 2.5e-3f, false},
        {"hint on the line", {1.5f, 0, 0}, 1, 1, {3, 0, 0}, 1.5f, false},
        {"hint on the root", {1.5f, 0, 0}, 1, 1, {0, 0, 0}, 1.5f, false},
        {"hint behind, on the line", {0, 1.2f, 0}, 0.9f, 1.15f, {0, -2, 0}, 1.2f, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        vec3 target = vec3_add(root, r.target), hint = vec3_add(root, r.hint);
        vec3 mid = two_bone_reach(root, target, r.first, r.second, hint);
        ASSERT_TRUE(finite(mid));
        EXPECT_NEAR(dist(mid, root), r.first, 1e-4f);
        // The second segment ends where a target at the used distance would be.
        vec3 dir = vec3_length(r.target) > 0 ? vec3_normalize_or(r.target, {}) : vec3_normalize_or(r.hint, {});
        vec3 end = vec3_add(root, vec3_scale(dir, r.used_distance));
        EXPECT_NEAR(dist(mid, end), r.second, 1e-3f);
        // Never straight: the joint stands off the line.
        vec3 off = vec3_sub(vec3_sub(mid, root), vec3_scale(dir, vec3_dot(vec3_sub(mid, root), dir)));
        if (r.used_distance > std::fabs(r.first - r.second) + 0.01f) {
            EXPECT_GT(vec3_length(off), 0.05f);
        }
        if (r.bends_to_hint) {
            EXPECT_GT(vec3_dot(off, r.hint), 0.0f);
        }
    }
    // Degenerate lengths and a non-finite target.
    EXPECT_EQ(dist(two_bone_reach(root, {9, 9, 9}, 0, 0, {0, 1, 0}), root), 0.0f);
    vec3 nan_target = {std::nanf(""), 0, 0};
    EXPECT_TRUE(finite(two_bone_reach(root, nan_target, 1, 1, {0, 1, 0})));
}

struct Pose : shape_test {
    // Ground rising along x, so a foot's height depends on where it lands.
    test_ground ground{6, 4.0f, [](int col, int) { return 0.2f * float(col); }};
    bike* b = nullptr;
    void SetUp() override
    {
        shape_test::SetUp();
        bike_env.ground = &ground.hf;
        b = bare_bike();
        at_rest(0);
    }
    void TearDown() override
    {
        free_bike(b);
        shape_test::TearDown();
    }
    float ground_at(float x, float z) const { return terrain_height(ground.hf, x, z); }
    // Reset, leaned about the rearward axis by lean (> 0 tips the rider to
    // -x), moved over the middle of the ground.
    void at_rest(float lean)
    {
        reset_bike_pose(b);
        orient_bike(b, 0, 0, 1, lean);
        move_bike(b, 256, ground_at(256, 256), 256);
        b->dab_extension = 0;
        b->crash_timer = 0;
    }
    vec3 rider_point(int i) const { return body_local_to_world(b->bodies[body_rider], b->model.rider_points[i]); }
    vec3 frame_point(vec3 p) const { return body_local_to_world(b->bodies[body_frame], p); }
    vec3 peg(int side) const { return frame_point(b->model.rider_points[side ? rider_peg_right : rider_peg_left]); }
};

TEST_F(Pose, FeetOnThePegsWithoutDabbing)
{
    for (float heading : {0.0f, 1.0f, -2.5f}) {
        reset_bike_pose(b);
        orient_bike(b, 0, 1, 0, heading);
        move_bike(b, 200, 20, 300);
        b->dab_extension = 0;
        foot_placement fp = foot_positions(b);
        for (int side = 0; side < 2; side++) {
            EXPECT_LE(dist(fp.position[side], peg(side)), 1e-5f);
            EXPECT_EQ(fp.foot_weight[side], 0.0f);
        }
    }
}

TEST_F(Pose, DabbingPutsFeetDownAsTheLeanSays)
{
    struct row {
        const char* what;
        float lean, extension, speed;   // speed forward, ft/s
        bool left_down, right_down;
        float beside;                   // target sideways from its hip, in hip widths outward
        float behind;                   // target behind the hip, ft (negative: ahead)
    };
    const row rows[] = {
        {"upright, full", 0, 1, 0, true, true, 0.5f, 0},
        {"upright, half out", 0, 0.5f, 0, true, true, 0.5f, 0},
        {"inside the dead band", -0.05f, 1, 0, true, true, 0.468169f, 0.039789f},
        {"leaning left at rest", pi / 4, 1, 0, true, false, 0, 0.625f},
        {"leaning left, a quarter out", pi / 4, 0.25f, 0, true, false, 0, 0.625f},
        {"leaning right at speed", -pi / 4, 1, 15, false, true, 0, -2.5f},
        {"leaning left, walking", pi / 8, 1, 7.5f, true, false, 0.25f, -0.5f * (1.25f * 0.5f - 0.25f) * 2.5f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        at_rest(r.lean);
        ASSERT_NEAR(frame_lean_angle(b), r.lean, 1e-4f);
        for (dBodyID body : b->bodies)
            body_set_velocity(body, {0, 0, -r.speed});
        b->dab_extension = r.extension;
        foot_placement fp = foot_positions(b);
        vec3 hip[2] = {rider_point(rider_hip_left), rider_point(rider_hip_right)};
        vec3 across = vec3_sub(hip[1], hip[0]);
        bool down[2] = {r.left_down, r.right_down};
        for (int side = 0; side < 2; side++) {
            if (!down[side]) {
                EXPECT_LE(dist(fp.position[side], peg(side)), 1e-5f);
                EXPECT_EQ(fp.foot_weight[side], 0.0f);
                continue;
            }
            float outward = side ? 1.0f : -1.0f;
            vec3 target = vec3_add(hip[side], vec3_scale(across, outward * r.beside));
            target.z += r.behind;
            target.y = ground_at(target.x, target.z) + 0.125f;
            vec3 expect = vec3_add(peg(side), vec3_scale(vec3_sub(target, peg(side)), r.extension));
            expect_near(fp.position[side], expect, 2e-4f, side ? "right foot" : "left foot");
            EXPECT_NEAR(fp.foot_weight[side], r.extension, 1e-6f);
        }
    }
}

TEST_F(Pose, CrashedFeetFollowTheSimulatedFeet)
{
    const vec3 sim[2] = {{250, 14, 258}, {262, 13, 251}};
    struct row {
        int timer;
        float follow;          // share of the way to the simulated foot
        vec3 curl;             // peg offset of the left foot, frame axes (right mirrors x)
    };
    const row rows[] = {
        {300, 1, {-0.5f, 1.75f, 1}},
        {128, 1, {-0.5f, 1.75f, 1}},
        {96, 0.5f, {-0.25f, 1.75f, 1}},
        {64, 1.0f / 128, {0, 1.75f, 2.0f / 3}},
        {16, 1.0f / 128, {0, 0.4375f, 1.0f / 6}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.timer);
        at_rest(0.3f);
        b->crash_timer = r.timer;
        b->dab_extension = 0;
        for (int i = 0; i < 2; i++)
            b->feet[i].position = sim[i];
        foot_placement fp = foot_positions(b);
        for (int side = 0; side < 2; side++) {
            vec3 local = b->model.rider_points[side ? rider_peg_right : rider_peg_left];
            vec3 curl = side ? vec3{-r.curl.x, r.curl.y, r.curl.z} : r.curl;
            vec3 curled = frame_point(vec3_add(local, curl));
            vec3 expect = vec3_add(curled, vec3_scale(vec3_sub(sim[side], curled), r.follow));
            expect_near(fp.position[side], expect, 2e-4f, side ? "right foot" : "left foot");
            EXPECT_EQ(fp.foot_weight[side], 1.0f);
        }
    }
}

// Any placement of the seven bodies, any crash, dab and throttle state:
// every joint finite, every frame a rotation.
TEST_F(Pose, FramesStayRotationsOverRandomStates)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(-1, 1), share(0, 1);
    auto random_axis = [&] { return vec3_normalize_or({unit(rng), unit(rng), unit(rng)}, {0, 1, 0}); };
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        rider_skeleton s = rider_pose(b);
        for (int i = 0; i < rider_bone_count; i++) {
            ASSERT_TRUE(finite(s.joints[i])) << "joint " << i;
            ASSERT_TRUE(sound_frame(s.frames[i])) << "bone " << i;
        }
        head_placement hp = head_transform(b);
        ASSERT_TRUE(finite(hp.position));
        ASSERT_TRUE(sound_frame(hp.frame)) << "head";
        foot_placement fp = foot_positions(b);
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(finite(fp.position[i]));
            ASSERT_GE(fp.foot_weight[i], 0.0f);
            ASSERT_LE(fp.foot_weight[i], 1.0f);
        }
    };
    for (int n = 0; n < 1500; n++) {
        at_rest(0);
        mat3 shared = mat3_axis_angle(random_axis(), pi * unit(rng));
        bool together = n % 3 == 0;   // the bike turned as one, or each body anyhow
        float spread = n % 5 == 0 ? 0.0f : 2.0f;   // 0: every body on one point
        for (dBodyID body : b->bodies) {
            body_set_rotation(body, together ? shared : mat3_axis_angle(random_axis(), pi * unit(rng)));
            vec3 p = spread > 0 ? body_position(body) : vec3{256, 15, 256};
            body_set_position(body, vec3_add(p, vec3_scale({unit(rng), unit(rng), unit(rng)}, spread)));
            body_set_velocity(body, vec3_scale(random_axis(), 40 * share(rng)));
        }
        b->dab_extension = n % 4 == 0 ? 0.0f : share(rng);
        b->throttle = share(rng);
        const int timers[] = {0, 0, 1, 64, 127, 128, 300, 700};
        b->crash_timer = timers[n % 8];
        for (crash_foot& f : b->feet)
            f.position = vec3_add(body_position(b->bodies[body_rider]), vec3_scale(random_axis(), 3 * share(rng)));
        check("random");
        if (HasFatalFailure())
            return;
    }

    // Placements that make the limbs degenerate.
    at_rest(0);
    b->crash_timer = 300;
    b->feet[0].position = rider_point(rider_hip_left);    // foot on the hip
    b->feet[1].position = rider_point(rider_hip_right);
    check("feet on the hips");
    at_rest(0);
    body_set_position(b->bodies[body_fork_upper],
                      vec3_add(body_position(b->bodies[body_fork_upper]),
                               vec3_sub(rider_point(rider_shoulder_left),
                                        body_local_to_world(b->bodies[body_fork_upper],
                                                            b->model.rider_points[rider_grip_left]))));
    check("left grip on the shoulder");
    at_rest(0);
    for (dBodyID body : b->bodies)   // rear axis straight up, moving along it
        body_set_rotation(body, mat3_axis_angle({1, 0, 0}, -pi / 2));
    body_set_velocity(b->bodies[body_rider], {0, 50, 0});
    check("rear axis straight up");
    // A rider whose pairs of points collapse: no hip axis, bar axis or spine.
    at_rest(0);
    b->dab_extension = 1;
    vec3* pts = b->model.rider_points;
    for (int i = rider_shoulder_left; i <= rider_peg_right; i += 2)
        pts[i] = pts[i + 1] = {0, pts[i].y, pts[i].z};
    pts[rider_shoulder_left] = pts[rider_shoulder_right] = pts[rider_hip_left];
    check("collapsed rider points");
    for (vec3& p : b->model.rider_points)
        p = {0, 0, 0};
    check("every rider point at the origin");
}

// Each bind joint carried by its parent bone lands on the posed joint, and
// the hands and feet of the bind skeleton land on the grips and feet: the
// bones' centre, translation and column layout agree with the frames.
TEST_F(Pose, BonesCarryTheBindSkeletonOntoThePose)
{
    const vec3* bind = b->model.rider_bind_pose;
    const float* limb = b->model.rider_limb_lengths;
    auto skin = [](const rider_bones& bones, int i, vec3 v) {
        vec3 d = vec3_sub(v, bones.centre[i]);
        const float* r = bones.rotation[i];
        vec3 rd = {r[0] * d.x + r[1] * d.y + r[2] * d.z, r[3] * d.x + r[4] * d.y + r[5] * d.z,
                   r[6] * d.x + r[7] * d.y + r[8] * d.z};
        return vec3_add(rd, bones.translation[i]);
    };
    for (float lean : {0.0f, 0.4f, -0.7f}) {
        SCOPED_TRACE(lean);
        at_rest(lean);   // feet on the pegs, within the legs' reach
        rider_skeleton s = rider_pose(b);
        rider_bones bones;
        pose_to_bones(b, s, &bones);
        ASSERT_EQ(bones.count, rider_bone_count);
        foot_placement fp = foot_positions(b);
        vec3 grip[2] = {body_local_to_world(b->bodies[body_fork_upper], b->model.rider_points[rider_grip_left]),
                        body_local_to_world(b->bodies[body_fork_upper], b->model.rider_points[rider_grip_right])};
        for (int side = 0; side < 2; side++) {
            float out = side ? 1.0f : -1.0f;
            expect_near(skin(bones, bone_upper_arm_left + side, bind[bone_forearm_left + side]),
                        s.joints[bone_forearm_left + side], 1e-4f, "elbow");
            vec3 bind_hand = vec3_add(bind[bone_forearm_left + side], {out * limb[1], 0, 0});
            expect_near(skin(bones, bone_forearm_left + side, bind_hand), grip[side], 1e-3f, "hand");
            expect_near(skin(bones, bone_thigh_left + side, bind[bone_shin_left + side]),
                        s.joints[bone_shin_left + side], 1e-4f, "knee");
            vec3 bind_foot = vec3_add(bind[bone_shin_left + side], {0, -limb[3], 0});
            expect_near(skin(bones, bone_shin_left + side, bind_foot), fp.position[side], 1e-3f, "foot");
            // The torso bone puts the bind shoulders and hips on the rider mass's points.
            expect_near(skin(bones, bone_torso, bind[bone_upper_arm_left + side]),
                        rider_point(side ? rider_shoulder_right : rider_shoulder_left), 2e-3f, "shoulder");
            expect_near(skin(bones, bone_torso, bind[bone_thigh_left + side]),
                        rider_point(side ? rider_hip_right : rider_hip_left), 1e-4f, "hip");
        }
    }
}

TEST_F(Pose, HeadTurnsWithTheMotion)
{
    struct row {
        const char* what;
        vec3 velocity;
        vec3 rear;   // the head's z axis, rider mass upright and facing -z
    };
    const row rows[] = {
        {"at rest", {0, 0, 0}, {0, 0.51080f, 0.85970f}},
        {"backing up counts as rest", {0, 0, 20}, {0, 0.51080f, 0.85970f}},
        {"fast ahead", {0, 0, -60}, {0, 0.44237f, 0.89683f}},
        {"sliding right", {10, 0, 0}, {-0.67834f, 0.59920f, 0.42522f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        at_rest(0);
        body_set_velocity(b->bodies[body_rider], r.velocity);
        head_placement hp = head_transform(b);
        expect_near(hp.position, rider_point(rider_head), 1e-5f, "head point");
        expect_near(hp.frame.z, r.rear, 1e-4f, "rear axis");
        EXPECT_TRUE(sound_frame(hp.frame));
    }
}

TEST_F(Pose, TorsoTiltIsForDrawingOnly)
{
    const bike_model& m = b->model;
    vec3 sh = m.rider_points[rider_shoulder_left], grip = m.rider_points[rider_grip_left];
    auto gap = [&] {
        return vec3_sub(body_local_to_world(b->bodies[body_fork_upper], {0, grip.y, grip.z}),
                        body_local_to_world(b->bodies[body_rider], {0, sh.y, sh.z}));
    };
    // Shoulder centre 1 ft from the bar centre.
    dBodyID rider = b->bodies[body_rider];
    vec3 d = gap();
    body_set_position(rider, vec3_add(body_position(rider), vec3_scale(d, 1 - 1 / vec3_length(d))));
    ASSERT_NEAR(vec3_length(gap()), 1.0f, 1e-5f);
    EXPECT_NEAR(torso_tilt_amount(b), 0.25f, 1e-5f);

    dReal before[7];
    std::memcpy(before, dBodyGetPosition(rider), 3 * sizeof(dReal));
    std::memcpy(before + 3, dBodyGetQuaternion(rider), 4 * sizeof(dReal));
    vec3 hips[2] = {rider_point(rider_hip_left), rider_point(rider_hip_right)};
    mat3 r0 = body_rotation(rider);

    EXPECT_NEAR(apply_torso_tilt(b), 0.25f, 1e-5f);
    vec3 p;
    mat3 r;
    rider_draw_placement(b, &p, &r);
    vec3 up = vec3_normalize_or(vec3_add(mat3_column(r0, 1), vec3_scale(mat3_column(r0, 2), 0.09375f)), {});
    expect_near(mat3_column(r, 1), up, 1e-5f, "tilted up axis");
    expect_near(mat3_column(r, 0), mat3_column(r0, 0), 1e-6f, "lateral axis");
    EXPECT_TRUE(sound_frame({mat3_column(r, 0), mat3_column(r, 1), mat3_column(r, 2)}));
    for (int side = 0; side < 2; side++)
        expect_near(vec3_add(p, mat3_apply(r, m.rider_points[rider_hip_left + side])), hips[side], 1e-5f, "hip");
    // The pose follows the drawn rider: the torso's up axis is tilted back.
    rider_skeleton s = rider_pose(b);
    EXPECT_GT(vec3_dot(s.frames[bone_torso].y, mat3_column(r0, 2)),
              vec3_dot(vec3_normalize_or(vec3_sub(rider_point(rider_shoulder_left), hips[0]), {}),
                       mat3_column(r0, 2)) + 0.04f);
    // The body is exactly as it was.
    EXPECT_EQ(std::memcmp(before, dBodyGetPosition(rider), 3 * sizeof(dReal)), 0);
    EXPECT_EQ(std::memcmp(before + 3, dBodyGetQuaternion(rider), 4 * sizeof(dReal)), 0);

    restore_torso_tilt(b);
    rider_draw_placement(b, &p, &r);
    EXPECT_EQ(dist(p, body_position(rider)), 0.0f);
    EXPECT_EQ(std::memcmp(&r, &r0, sizeof r), 0);

    // Far from the bar nothing tilts.
    body_set_position(rider, vec3_add(body_position(rider), {0, 3, 0}));
    EXPECT_EQ(apply_torso_tilt(b), 0.0f);
    EXPECT_FALSE(b->rider_tilted);
}

}  // namespace
