// camera_test.cpp -- projection, aiming, keyframes and the camera conventions.
//
// All but the last test are the cameras' plain math and need no GL context
// (an empty drawable returns before any GL call).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/tick_period.h"
#include "gl_fixture.h"
#include "render/camera.h"

static const float pi = 3.14159265358979f;
static const float dt = float(tick_period);

// The camera looks down its local -z, so forward is the negated third entry of each row, m[0][2],
// m[1][2] and m[2][2].
static vec3 forward_of(const mat3& r) { return {-r.m[0][2], -r.m[1][2], -r.m[2][2]}; }

static void expect_vec(vec3 a, vec3 b, float tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Checks all nine entries. A tolerance of 0 demands exact equality, which the tests use when a
// matrix should pass through untouched.
static void expect_mat(const mat3& a, const mat3& b, float tol, const char* what)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << what << " [" << i << "][" << j << "]";
}

// ---------------------------------------------------------------- projection

TEST(camera_projection, extents_and_matrix_table)
{
    // Each row gives the half-extents at unit distance. At 4:3 or narrower, half_width is
    // tan(fov/2): 640x480 at 60 degrees gives 0.57735 and 0.57735 * 3/4 = 0.4330. Wider screens
    // keep the 4:3 height instead: 1920x1080 keeps 0.75 and widens to 0.75 * 16/9 = 4/3.
    struct row {
        int w, h;
        float fov, near_plane, far_plane;
        float half_w, half_h;
    } rows[] = {
        {1920, 1080, 90, 0.25f, 5000, 4.0f / 3, 0.75f},   // wide: the 4:3 height kept
        {1280, 1024, 90, 0.25f, 5000, 1.0f, 0.8f},        // 5:4: the horizontal angle kept
        {800, 600, 90, 0.5f, 100, 1.0f, 0.75f},
        {600, 800, 90, 0.25f, 5000, 1.0f, 4.0f / 3},      // portrait
        {640, 480, 60, 1.0f, 2.0f, 0.57735027f, 0.4330127f},
    };
    for (const row& r : rows) {
        camera_projection p;
        ASSERT_TRUE(projection_compute(r.w, r.h, r.fov, r.near_plane, r.far_plane, &p)) << r.w << "x" << r.h;
        EXPECT_NEAR(p.half_width, r.half_w, 1e-5) << r.w << "x" << r.h;
        EXPECT_NEAR(p.half_height, r.half_h, 1e-5) << r.w << "x" << r.h;
        // The matrix is column-major in OpenGL layout. Zero m[8] and m[9] mean a symmetric
        // frustum. m[11] = -1 copies -z into clip w. For n = 0.25 and f = 5000, m[10] is about
        // -1.0001.
        const float* m = p.matrix;
        float n = r.near_plane, f = r.far_plane;
        EXPECT_NEAR(m[0], 1 / r.half_w, 1e-4);
        EXPECT_NEAR(m[5], 1 / r.half_h, 1e-4);
        EXPECT_NEAR(m[10], -(f + n) / (f - n), 1e-5);
        EXPECT_NEAR(m[14], -2 * f * n / (f - n), 1e-4);
        EXPECT_EQ(m[11], -1.0f);
        EXPECT_EQ(m[15], 0.0f);
        EXPECT_EQ(m[8], 0.0f);
        EXPECT_EQ(m[9], 0.0f);
        // A point on the near plane at the visible corner lands on the corner.
        float x = n * r.half_w, y = n * r.half_h, z = -n;
        // Clip w is m[11] * z = n, so the corner (n*half_w, n*half_h, -n) divides to x = 1 and y =
        // 1. Depth ((f+n)n - 2fn) / ((f-n)n) reduces to -1, the near plane.
        float cw = m[11] * z;
        EXPECT_NEAR((m[0] * x) / cw, 1, 1e-5);
        EXPECT_NEAR((m[5] * y) / cw, 1, 1e-5);
        EXPECT_NEAR((m[10] * z + m[14]) / cw, -1, 1e-4);
    }
}

TEST(camera_projection, degenerate_planes_and_fov_stay_finite)
{
    // The track loader may leave far == near; a frustum needs some depth.
    camera_projection p;
    // With near == far the depth terms would divide by zero. The result must widen far beyond near
    // and keep every entry finite.
    ASSERT_TRUE(projection_compute(640, 480, 90, 0.5f, 0.5f, &p));
    EXPECT_GT(p.far_plane, p.near_plane);
    for (float v : p.matrix)
        EXPECT_TRUE(std::isfinite(v));
    // A camera file's "fov 0" (or a wild one) must not give an infinite matrix.
    for (float fov : {0.0f, 360.0f, NAN}) {
        // A zero, full-turn or NaN field of view must still yield a finite matrix with a positive
        // width. How the angle is limited is left to projection_compute.
        ASSERT_TRUE(projection_compute(640, 480, fov, 0.25f, 5000, &p));
        for (float v : p.matrix)
            EXPECT_TRUE(std::isfinite(v)) << fov;
        EXPECT_GT(p.half_width, 0) << fov;
    }
}

TEST(camera_projection, empty_drawable_skips_the_frame)
{
    camera_projection p;
    // The 123 sentinel shows that a refused call leaves the output untouched.
    p.half_width = 123;
    EXPECT_FALSE(projection_compute(640, 0, 90, 0.25f, 5000, &p));
    EXPECT_FALSE(projection_compute(0, 480, 90, 0.25f, 5000, &p));
    EXPECT_FALSE(projection_compute(0, 0, 90, 0.25f, 5000, &p));
    EXPECT_EQ(p.half_width, 123);

    // Nothing is loaded and the extents the HUD reads stay as they were.
    cameras.view_half_width = 1.5f;
    cameras.view_half_height = 0.5f;
    EXPECT_FALSE(set_projection(640, 0, 90));
    EXPECT_FALSE(set_projection(-1, 480, 90));
    EXPECT_EQ(cameras.view_half_width, 1.5f);
    EXPECT_EQ(cameras.view_half_height, 0.5f);

    // Zero-initialised, so the height is 0 and the frame is refused before any camera is looked
    // up.
    camera_frame_input in{};
    in.mode = camera_mode_track;
    in.width = 640;
    in.selected_camera = -1;
    camera_view v;
    EXPECT_FALSE(camera_frame(in, &v));
}

// ---------------------------------------------------------------- conventions

TEST(camera_conventions, yaw_pitch_view_and_keyframe_rotation_agree)
{
    // Convention checked here: yaw turns from +z toward +x and positive pitch looks up. At yaw 0,
    // pitch 0 the view direction is +z.
    for (float yaw : {0.0f, 0.7f, -2.5f, 3.0f}) {
        for (float pitch : {0.0f, 0.4f, -1.2f}) {
            mat3 r = yaw_pitch_rotation(yaw, pitch);
            vec3 dir = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
            expect_vec(forward_of(r), dir, 1e-5f, "view direction");
            float q[4];
            // The keyframe quaternion must rebuild exactly the yaw/pitch matrix, so keyframed and
            // live cameras agree.
            keyframe_quaternion(yaw, pitch, q);
            expect_mat(keyframe_rotation(q), r, 1e-5f, "keyframe rotation");

            // The modelview puts a point ahead of the camera on its -z axis.
            camera_view v{};
            v.position = {3, -4, 5};
            v.rotation = r;
            float m[16];
            view_matrix(v, true, m);
            vec3 p = vec3_add(v.position, vec3_scale(dir, 7));
            // Multiplies p by the column-major modelview: the row of x is m[0], m[4], m[8], m[12].
            // A point 7 units along the view direction must land at (0, 0, -7).
            vec3 eye = {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                        m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                        m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
            expect_vec(eye, {0, 0, -7}, 1e-4f, "eye space");
        }
    }
    // The quaternion is stored x, y, z, w, so zero yaw and pitch give the identity with w = 1
    // last.
    float q[4];
    keyframe_quaternion(0, 0, q);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 1.0f);
}

TEST(camera_rider, eye_points_tilt_and_printed_line)
{
    // Rows {0,0,1}, {0,1,0} and {-1,0,0} give the columns x = (0,0,-1) and z = (1,0,0), which the
    // printed line below shows.
    mat3 body = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};   // turned a quarter about y
    vec3 at = {1, 2, 3};
    // Settings {0, 0, 110} are read here as height 0, angle 0 and fov 110. The velocity and slot 7
    // must pass into the view unchanged.
    camera_view low = rider_camera(at, body, {4, 5, 6}, {0, 0, 110}, 7);
    expect_vec(low.position, {0.6f, 2.5f, 3}, 1e-6f, "height 0");
    expect_mat(low.rotation, body, 0, "angle 0 keeps the body's axes");
    EXPECT_EQ(low.viewed_slot, 7);
    EXPECT_EQ(low.fov, 110);
    expect_vec(low.listener_velocity, {4, 5, 6}, 0, "listener");

    // Height 1 and an angle of 90 move the eye up and back and dip the view by a quarter turn.
    camera_view high = rider_camera(at, body, {}, {1, 90, 110}, 7);
    expect_vec(high.position, {1 - 1.1933695f, 2 + 1.0583830f, 3}, 1e-6f, "height 1");
    // Dipped by 90 degrees: the view looks along the body's -up.
    expect_vec(forward_of(high.rotation), {0, -1, 0}, 1e-6f, "dip");

    char text[256] = {};
    // fmemopen with "w+" allows writing, then rewind and reading back the single line.
    FILE* f = fmemopen(text, sizeof text, "w+");   // in memory: the test writes no file
    ASSERT_TRUE(f);
    print_rider_orientation(f, 1.5, low.position, body);
    rewind(f);
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof line, f));
    fclose(f);
    // The position is printed as p0..p2, and x0..x2 and z0..z2 are the body's first and third
    // columns. The time 1.5 is printed with six decimals.
    EXPECT_STREQ(line, "t=1.500000 p0=0.600000 p1=2.500000 p2=3.000000 x0=0.000000 x1=0.000000 "
                       "x2=-1.000000 z0=1.000000 z1=0.000000 z2=0.000000\n");
}

// A flat ground at height 3. The position arguments are ignored.
static float ground_three(float, float) { return 3; }

// The chase centre is (0,1,0), the distance 10 and the height 5. At angle 0 the camera sits at +z,
// 10 away, at y = 1 + 5 = 6. A ground of 3 lifts it to 3 + 5 = 8. A quarter turn moves it to +x.
TEST(camera_orbit, placement_table)
{
    struct row {
        const char* what;
        bool behind, rigid;
        float angle;
        vec3 velocity;
        camera_ground_fn ground;
        vec3 expect;
    } rows[] = {
        {"orbit at angle 0, raised to the height", false, false, 0, {}, nullptr, {0, 6, 10}},
        {"orbit, ground + 5 wins", false, false, 0, {}, ground_three, {0, 8, 10}},
        {"orbit at a quarter turn", false, false, pi / 2, {}, nullptr, {10, 6, 0}},
        {"behind, slow: body direction", true, false, 0, {5, 0, 0}, nullptr, {0, 6, 10}},
        {"behind, fast: travel direction", true, false, 0, {30, 0, 0}, nullptr, {-10, 6, 0}},
        {"behind, rigid: body direction", true, true, 0, {30, 0, 0}, nullptr, {0, 6, 10}},
    };
    // Behind mode follows the body at speed 5 but the travel direction at speed 30, so +x travel
    // puts the camera at -x. Rigid mode ignores the velocity at any speed.
    for (const row& r : rows) {
        orbit_settings s{};
        s.chase_center = {0, 1, 0};
        s.behind = r.behind;
        s.rigid = r.rigid;
        s.distance = 10;
        s.height = 5;
        s.angle = r.angle;
        s.fov = 90;
        camera_view v = orbit_camera({0, 0, 0}, mat3_identity(), r.velocity, s, r.ground);
        expect_vec(v.position, r.expect, 1e-5f, r.what);
        vec3 to_target = vec3_normalize_or(vec3_sub({0, 1, 0}, v.position), {});
        expect_vec(forward_of(v.rotation), to_target, 1e-5f, r.what);
        // m[1][0] is the y part of the first column. Zero keeps the right axis level, with no
        // roll.
        EXPECT_NEAR(v.rotation.m[1][0], 0, 1e-6) << r.what << ": right axis level";
        EXPECT_EQ(v.viewed_slot, -1);
    }
}

// ---------------------------------------------------------------- aiming

static track_camera camera_at(vec3 p, float autofovsize = 0)
{
    // autofovsize 0 leaves the field of view fixed, as the zoom test checks at its end.
    track_camera c{};
    c.position = p;
    c.fov = 90;
    c.autofovsize = autofovsize;
    return c;
}

static camera_aim tracking(vec3 target, vec3 velocity, bool jump)
{
    // true selects tracking. The two zeros are the player's steering input, unused while tracking.
    return {true, 0, 0, target, velocity, jump};
}

TEST(camera_aim, switch_cuts_then_pans_rate_limited)
{
    track_camera c = camera_at({0, 0, 0});
    c.yaw = -1;
    c.yaw_rate = 3;
    // A jump cuts straight to the target and drops the old rates. From the origin, (10,10,0) is at
    // yaw atan2(10, 0) = pi/2 and pitch atan2(10, 10) = pi/4.
    aim_camera(&c, tracking({10, 10, 0}, {}, true));
    EXPECT_FLOAT_EQ(c.yaw, pi / 2);    // straight at the target, no pan from the old aim
    EXPECT_FLOAT_EQ(c.pitch, pi / 4);
    EXPECT_EQ(c.yaw_rate, 0);
    EXPECT_EQ(c.pitch_rate, 0);

    // The target now stands at yaw 0: the rate may change by pi rad/s per second.
    c.pitch = 0;
    aim_camera(&c, tracking({0, 0, 10}, {}, false));
    // The rate is changed before the angle is advanced. After one tick the rate is -pi*dt and the
    // yaw is pi/2 + rate*dt = pi/2 - pi*dt*dt.
    EXPECT_NEAR(c.yaw_rate, -pi * dt, 1e-6);
    EXPECT_NEAR(c.yaw, pi / 2 - pi * dt * dt, 1e-6);
    float last_rate = c.yaw_rate, last_yaw = c.yaw;
    for (int i = 0; i < 40; i++) {   // until the rate meets the wanted one
        aim_camera(&c, tracking({0, 0, 10}, {}, false));
        EXPECT_NEAR(c.yaw_rate - last_rate, -pi * dt, 1e-5) << "tick " << i;
        EXPECT_LT(c.yaw, last_yaw);
        last_rate = c.yaw_rate;
        last_yaw = c.yaw;
    }
    // After many more ticks the pan must have settled onto yaw 0, with no lasting overshoot.
    for (int i = 0; i < 10 * 128; i++)
        aim_camera(&c, tracking({0, 0, 10}, {}, false));
    EXPECT_NEAR(c.yaw, 0, 0.01);
}

TEST(camera_aim, tracking_wraps_through_behind_without_a_jump)
{
    // A target circling the camera at 1 rad/s crosses yaw +-pi.
    track_camera c = camera_at({0, 0, 0});
    float phi = 3.0f;
    // The target circles at radius 20 and angle phi. vel is the derivative of that position for 1
    // rad/s, so the camera can lead it.
    auto at = [](float a) { return vec3{20 * std::sin(a), 0, 20 * std::cos(a)}; };
    auto vel = [](float a) { return vec3{20 * std::cos(a), 0, -20 * std::sin(a)}; };
    // Starting at phi = 3, the target is just short of pi. The per-tick steps below carry phi past
    // pi.
    aim_camera(&c, tracking(at(phi), vel(phi), true));
    float last_rate = c.yaw_rate;
    for (int i = 0; i < 80; i++) {
        phi += dt;
        aim_camera(&c, tracking(at(phi), vel(phi), false));
        // The rate may still change by at most pi*dt per tick across the wrap. A jump of 2*pi in
        // the aim would break this.
        EXPECT_LE(std::fabs(c.yaw_rate - last_rate), pi * dt + 1e-4f) << "tick " << i;
        EXPECT_LE(std::fabs(c.yaw), pi) << "tick " << i;
        float off = c.yaw - phi;
        // Folds the difference into [-pi, pi], so the yaws just inside +pi and -pi compare as
        // close.
        off = off > pi ? off - 2 * pi : (off < -pi ? off + 2 * pi : off);
        EXPECT_NEAR(off, 0, 0.02) << "tick " << i;
        last_rate = c.yaw_rate;
    }
    EXPECT_LT(c.yaw, 0);   // it went round, through -pi
}

TEST(camera_aim, zoom_to_the_target_size)
{
    struct row {
        float fov;
        bool jump;
        float expect;
    } rows[] = {
        {60, true, 90},                        // a switch takes the size's angle at once
        {60, false, 60 + 61.0f / 128},         // closes at 2|delta| + 1 deg/s
        {100, false, 100 - 21.0f / 128},
        {90.001f, false, 90},                  // does not step past it
    };
    // (3,0,4) is 5 away, equal to autofovsize 5, so the wanted angle is 90. Without a jump the fov
    // closes at 2|delta| + 1 degrees per second. From 60 that is 61 deg/s, and 61/128 is the step
    // for a tick of 1/128 s. The 90.001 row would overshoot, so it stops at 90.
    for (const row& r : rows) {
        track_camera c = camera_at({0, 0, 0}, 5);
        c.fov = r.fov;
        aim_camera(&c, tracking({3, 0, 4}, {}, r.jump));   // distance 5 = the size
        EXPECT_NEAR(c.fov, r.expect, 1e-4) << r.fov << (r.jump ? " switched" : "");
    }
    track_camera fixed = camera_at({0, 0, 0});
    fixed.fov = 70;
    // Even on a cut, autofovsize 0 leaves the fov alone.
    aim_camera(&fixed, tracking({3, 0, 4}, {}, true));
    EXPECT_EQ(fixed.fov, 70);   // autofovsize 0: fixed field of view
}

TEST(camera_aim, steered_by_the_player)
{
    track_camera c = camera_at({0, 0, 0});
    // Not tracking: steering inputs 1 and -1 ramp the yaw rate up and the pitch rate down.
    camera_aim a = {false, 1, -1, {}, {}, false};
    for (int i = 1; i <= 200; i++) {
        aim_camera(&c, a);
        // Each rate grows by pi*dt per tick until it reaches its cap, 3pi/8 for yaw and pi/4 for
        // pitch.
        EXPECT_NEAR(c.yaw_rate, std::fmin(i * pi * dt, 3 * pi / 8), 1e-5) << i;
        EXPECT_NEAR(c.pitch_rate, -std::fmin(i * pi * dt, pi / 4), 1e-5) << i;
    }
    EXPECT_GE(c.pitch, -pi / 2);
    // A thousand more ticks push the pitch onto its floor, which is clamped to exactly -pi/2.
    for (int i = 0; i < 1000; i++)
        aim_camera(&c, a);
    EXPECT_EQ(c.pitch, -pi / 2);   // clamped straight down
    EXPECT_EQ(c.fov, 90);
}

// The loaded track's cameras and gate table, restored afterwards.
struct camera_track : ::testing::Test {
    // A byte copy of the global track, restored in TearDown so later tests see the track as it
    // was.
    track_state saved;
    track_camera cams[2];
    void SetUp() override
    {
        memcpy(&saved, &track, sizeof track);
        cams[0] = camera_at({0, 0, 0}, 5);
        cams[1] = camera_at({100, 0, 0}, 5);
        track.name = "camera test";
        // Points the track at this fixture's two cameras. cams must outlive each test, which it
        // does as a member.
        track.cameras = {cams, 2, 2};
        for (int& g : track.gate_cameras)
            g = -1;
        track.gate_cameras[0] = 0;
        track.gate_cameras[1] = 1;
        // Gate 2 names camera 5, past the two that exist, to exercise the bounds check. Every
        // other gate maps to -1, no camera.
        track.gate_cameras[2] = 5;   // a camera the file never added
        free_camera_reset();
    }
    void TearDown() override
    {
        memcpy(&track, &saved, sizeof track);
        free_camera_reset();
        // Keyframes and keycam live in the cameras global. They are cleared so the next test
        // starts without any.
        clear_keyframes();
        cameras.keycam = false;
    }
};

TEST_F(camera_track, gate_passage_switches_and_cuts)
{
    int selected = 0;
    camera_tick_input in{};
    in.tracking = true;
    in.target = {100, 0, 5};
    in.last_gate = 0;
    in.fov = 110;
    // Camera 0 is already selected, so passing gate 0 does not cut. Its aim only pans part of the
    // way toward the bike.
    track_camera_tick(&selected, in);
    EXPECT_EQ(selected, 0);
    EXPECT_NE(cams[0].yaw, std::atan2(100.0f, 5.0f));   // still panning toward the bike

    in.last_gate = 1;   // the rider passed gate 1: camera 1 takes over and cuts
    track_camera_tick(&selected, in);
    EXPECT_EQ(selected, 1);
    // Camera 1 at (100,0,0) sees the target 5 ahead along +z: yaw atan2(0, 5) = 0, and distance 5
    // equals autofovsize, giving fov 90.
    EXPECT_FLOAT_EQ(cams[1].yaw, 0);
    EXPECT_FLOAT_EQ(cams[1].fov, 90);   // at distance 5 = autofovsize
    EXPECT_EQ(cameras.free_camera.fov, 110);       // the free camera follows the setting

    bool switched = true;
    // Gate 2 maps to camera 5, which does not exist. The current camera is kept and switched is
    // cleared.
    EXPECT_EQ(auto_select_camera(1, 2, &switched), 1);   // no such camera
    EXPECT_FALSE(switched);
    EXPECT_EQ(auto_select_camera(1, 7, &switched), 1);   // no camera for the gate
    // From the free camera, -1, a gate never switches.
    EXPECT_EQ(auto_select_camera(-1, 0, &switched), -1); // the free camera stays
    EXPECT_FALSE(switched);
    in.tracking = false;                                 // the player steers: no switch
    in.last_gate = 0;
    track_camera_tick(&selected, in);
    EXPECT_EQ(selected, 1);

    // Out-of-range indices, either -1 or 2 with two cameras, fall back to the free camera.
    EXPECT_EQ(selected_track_camera(1), &cams[1]);
    EXPECT_EQ(selected_track_camera(-1), &cameras.free_camera);
    EXPECT_EQ(selected_track_camera(2), &cameras.free_camera);
}

TEST_F(camera_track, track_view_uses_keyframes_or_the_selected_camera)
{
    cams[1].yaw = 0.5f;
    cams[1].fov = 40;
    camera_frame_input in{};
    in.mode = camera_mode_track;
    in.selected_camera = 1;
    in.tick = 10;
    // The selected camera gives its position, yaw/pitch aim and fov directly. The overlay is drawn
    // and no rider slot is viewed.
    camera_view v = camera_compute(in);
    expect_vec(v.position, cams[1].position, 0, "selected camera");
    expect_mat(v.rotation, yaw_pitch_rotation(0.5f, 0), 0, "its aim");
    EXPECT_EQ(v.fov, 40);
    EXPECT_TRUE(v.overlay);
    EXPECT_EQ(v.viewed_slot, -1);

    // keycam alone changes nothing until a keyframe exists.
    cameras.keycam = true;   // no keyframes yet: still the track camera
    EXPECT_TRUE(camera_compute(in).overlay);
    track_camera from = camera_at({1, 2, 3});
    // With a single key at time 0, tick 10 is past the last key, so the view rests on it and the
    // overlay is hidden.
    ASSERT_TRUE(add_keyframe(from, 75, 0));
    v = camera_compute(in);
    expect_vec(v.position, {1, 2, 3}, 0, "keyframe");
    EXPECT_EQ(v.fov, 75);
    EXPECT_FALSE(v.overlay);
}

// ---------------------------------------------------------------- keyframes

struct camera_keyframes : ::testing::Test {
    // Keyframes are global state, so each test clears them on exit.
    void TearDown() override { clear_keyframes(); }
    static void add(vec3 p, float yaw, float fov, int32_t t)
    {
        track_camera c = camera_at(p);
        c.yaw = yaw;
        ASSERT_TRUE(add_keyframe(c, fov, t));
    }
};

TEST_F(camera_keyframes, pose_at_keys_and_between)
{
    // The keys are at 100 and 200. Between them, position, fov and yaw are blended linearly in
    // time. At 175 (three quarters) the fov is 60 + 0.75*40 = 90. A yaw of -1 in a row skips the
    // rotation check.
    add({0, 0, 0}, 0, 60, 100);
    add({10, 20, 30}, pi / 2, 100, 200);
    struct row {
        int32_t now;
        vec3 position;
        float fov, yaw;
    } rows[] = {
        {50, {0, 0, 0}, 60, 0},            // before the first: rests there
        {100, {0, 0, 0}, 60, 0},
        {150, {5, 10, 15}, 80, pi / 4},    // halfway: the averages
        {175, {7.5f, 15, 22.5f}, 90, -1},
        {200, {10, 20, 30}, 100, pi / 2},
        {300, {10, 20, 30}, 100, pi / 2},  // after the last
    };
    for (int flip = 0; flip < 2; flip++) {
        if (flip)   // the same orientation, the other sign: must not turn the long way
            for (float& q : cameras.keyframes.items[1].q)
                q = -q;
        for (const row& r : rows) {
            vec3 p;
            mat3 rot;
            float fov;
            // Before the first key or after the last, the pose stays clamped to that key.
            ASSERT_TRUE(keyframe_pose(cameras.keyframes, r.now, &p, &rot, &fov));
            expect_vec(p, r.position, 1e-5f, "position");
            EXPECT_NEAR(fov, r.fov, 1e-5) << r.now;
            if (r.yaw >= 0)
                expect_mat(rot, yaw_pitch_rotation(r.yaw, 0), 1e-5f, flip ? "flipped" : "rotation");
        }
    }
    keyframe_list empty = {nullptr, 0, 0};
    vec3 p;
    mat3 rot;
    float fov;
    // An empty list gives no pose.
    EXPECT_FALSE(keyframe_pose(empty, 0, &p, &rot, &fov));
}

TEST_F(camera_keyframes, sorted_insert_delete_and_list)
{
    // Insertion keeps the list sorted by time. A key with an existing time goes after it, so the
    // fovs read 2, 1, 3.
    add({0, 0, 0}, 0, 1, 100);
    add({0, 0, 0}, 0, 2, 50);
    add({0, 0, 0}, 0, 3, 100);   // after the one of the same time
    // Twenty more keys force the storage to grow past its first capacity. The count must reach 23,
    // with the last time 1019.
    for (int i = 0; i < 20; i++)  // past the first capacity
        add({0, 0, 0}, 0, 4, 1000 + i);
    ASSERT_EQ(cameras.keyframes.count, 23);
    EXPECT_EQ(cameras.keyframes.items[0].fov, 2);
    EXPECT_EQ(cameras.keyframes.items[1].fov, 1);
    EXPECT_EQ(cameras.keyframes.items[2].fov, 3);
    EXPECT_EQ(cameras.keyframes.items[22].time, 1019);

    struct row {
        std::vector<int> times;
        int32_t now;
        std::vector<int> left;
    } rows[] = {
        {{100}, 500, {}},
        {{100, 200}, 130, {200}},
        {{100, 200}, 170, {100}},
        {{100, 200}, 150, {200}},          // a tie removes the earlier
        {{100, 200}, 250, {100}},          // all before now: the last
        {{100, 200}, 50, {200}},           // all after now: the first
        {{100, 200, 300}, 200, {100, 300}},
    };
    // delete_keyframe removes the key nearest to now. At 130 the key at 100 is 30 away against 70,
    // so 100 goes. On a tie, 150 between 100 and 200, the earlier key goes.
    for (const row& r : rows) {
        clear_keyframes();
        for (int t : r.times)
            add({0, 0, 0}, 0, 90, t);
        delete_keyframe(r.now);
        std::vector<int> left;
        for (int i = 0; i < cameras.keyframes.count; i++)
            left.push_back(cameras.keyframes.items[i].time);
        EXPECT_EQ(left, r.left) << "now " << r.now;
    }

    clear_keyframes();
    add({1, 2.5f, -3}, 0, 90, 100);
    // Static, so the capture-free lambda can reach it.
    static std::string listed;
    listed.clear();
    list_keyframes([](const char* line) { listed += std::string(line) + "|"; });
    // Position is printed to two decimals and the quaternion x, y, z, w is the identity for yaw 0.
    // Time 100 ticks prints as 0.78, which is 100/128 rounded.
    EXPECT_EQ(listed, "pos = { 1.00, 2.50, -3.00 }, rot = { 0.00, 0.00, 0.00, 1.00 }, time = 0.78|");
}

// ---------------------------------------------------------------- free camera, ticker

TEST(camera_free, cell_is_clamped_before_conversion)
{
    struct row {
        float coordinate;
        int cell;
    } rows[] = {
        {10.5f, 5}, {0, 0}, {-0.5f, -1}, {513.9f, 256}, {600, 257},
        {1e30f, 257}, {-1e30f, -1}, {INFINITY, 257}, {-INFINITY, -1}, {NAN, -1},
    };
    // The cell is floor(coordinate / 2), clamped to [-1, 257] while still a float, because
    // converting an out-of-range float to int is undefined. So 600 gives 300, which clamps to 257,
    // -0.5 floors to -1, and NaN maps to -1.
    for (const row& r : rows)
        EXPECT_EQ(camera_cell(r.coordinate, 2, 257), r.cell) << r.coordinate;

    // Degrees in, radians stored: 90 and -45 become pi/2 and -pi/4.
    camera_angle(90, -45);
    EXPECT_FLOAT_EQ(cameras.free_camera.yaw, pi / 2);
    EXPECT_FLOAT_EQ(cameras.free_camera.pitch, -pi / 4);
    free_camera_reset();
    EXPECT_EQ(cameras.free_camera.fov, 90);
    EXPECT_EQ(cameras.free_camera.yaw, 0);
}

TEST(camera_overlay, ticker_scrolls_one_entry_every_two_seconds)
{
    ticker_slot s[ticker_slot_max];
    // At time 0 the three entries sit 21.5 apart, from x = 0, so the third is at 43.
    int n = ticker_layout(0, 3, 60, s, ticker_slot_max);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(s[0].entry, 0);
    EXPECT_EQ(s[2].entry, 2);
    EXPECT_FLOAT_EQ(s[2].x, 43);

    // At 3 seconds, 1.5 entries have scrolled past: 1.5 * 21.5 = 32.25. The slot at 21.5 moves to
    // -10.75. A round holds count + 1 slots, so the empty slot comes after entry 2.
    n = ticker_layout(3, 3, 60, s, ticker_slot_max);   // 1.5 entries on
    ASSERT_EQ(n, 4);
    int expect[] = {1, 2, -1, 0};   // the empty slot closes each round
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s[i].entry, expect[i]);
        EXPECT_FLOAT_EQ(s[i].x, -10.75f + 21.5f * i);
    }
    // Eight seconds scroll four entries, one full round of 3 entries plus the empty slot.
    n = ticker_layout(8, 3, 60, s, ticker_slot_max);   // a full round: back to the first
    EXPECT_EQ(s[0].entry, 0);
    // With no entries, every slot is empty. The result is still capped at the two slots given.
    n = ticker_layout(1e12, 0, 60, s, 2);              // only empty slots; capped
    EXPECT_EQ(n, 2);
    EXPECT_EQ(s[0].entry, -1);
}

TEST(camera_gl, projection_and_overlay_draw_cleanly)
{
    if (!render_test_context())
        GTEST_SKIP() << "no GL context";
    // A square 64x64 screen keeps the horizontal angle, so half_width is tan(45 degrees) = 1. The
    // loaded matrix must match projection_compute with the default planes.
    ASSERT_TRUE(set_projection(64, 64, 90));
    camera_projection p;
    ASSERT_TRUE(projection_compute(64, 64, 90, camera_default_near, camera_default_far, &p));
    float loaded[16];
    glGetFloatv(GL_PROJECTION_MATRIX, loaded);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(loaded[i], p.matrix[i], 1e-6) << i;
    EXPECT_EQ(cameras.view_half_width, 1.0f);

    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLint depth_before = 0, depth_after = 0;
    // An unchanged modelview stack depth shows the overlay pops every matrix it pushes.
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
    ticker_entry rows[2] = {{"7", "Ann", 0}, {"12", "Bo", 1.5f}};
    camera_overlay o = {"Ann", true, rows, 2, 0, 3, 0.0};
    draw_camera_overlay(o);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after);
    EXPECT_EQ(depth_after, depth_before);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A 40-unit frame on a 64-pixel screen: 1.6 pixels a unit, rows counted
    // from the bottom.
    auto pixel = [](int x, int y) {
        unsigned char c[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, c);
        // Packs the pixel's red, green and blue into 0xRRGGBB and drops alpha.
        return (c[0] << 16) | (c[1] << 8) | c[2];
    };
    EXPECT_EQ(pixel(2, 63), 0x000000);    // the ticker's black band
    EXPECT_EQ(pixel(7, 62), 0xffffff);    // the first entry's number box
    EXPECT_EQ(pixel(60, 60), 0x00ff00);   // lap 1 of 3: a green lap box
    // The 0.5 grey clear reads back as about 128 in the middle of the screen, where the overlay
    // draws nothing.
    int grey = pixel(32, 30) >> 16;       // the scene below is left alone
    EXPECT_NEAR(grey, 128, 2);
}
