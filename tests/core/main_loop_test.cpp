// Tests of the main loop on the headless back end: pacing, catch-up ticks,
// events matched to ticks by their stamps, menus, views.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tick_period.h"
#include "core/main_loop.h"
#include "core/startup_options.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "ui/settings.h"

constexpr uint32_t throttle_code = control_key_base + 0x2d;   // "X"
constexpr uint32_t esc_code = control_key_base + 0x01;
constexpr uint32_t pause_code = control_key_base + 0x45;

// The hooks are captureless lambdas, so they reach the running test through the static current,
// which SetUp sets before installing them.
struct LoopTest : testing::Test {
    static LoopTest* current;
    loop_state L;
    int ticks = 0;
    std::vector<float> throttle;   // throttle applied at each tick
    float steer = 0;               // the steer input applied last
    int editor_left = 0;
    // Only its address is used, as a non-null race.bikes[0], so slot 0 has a local rider without
    // any world.
    char fake_bike = 0;

    // Reconfigures the headless window with the given seconds of cost per frame, opens it and
    // reinitialises L. A test that calls this again therefore starts from a fresh loop state.
    void configure(double frame_cost)
    {
        headless_settings hs{};
        hs.width = 640;
        hs.height = 480;
        hs.frame_cost = frame_cost;
        headless_configure(hs);
        kobu_window* w = window_open_gl("Vortrak", 640, 480, 16, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
        loop_init(&L, w);
    }

    void SetUp() override
    {
        current = this;
        platform_install(&headless_window_ops);
        startup_options_defaults(&opts);
        settings_set_defaults(&settings);
        memset(&ui_state, 0, sizeof ui_state);
        ui_state.menu_screen = -1;
        ui_state.selected_camera = -1;
        race_clear_slots();
        race.current_track = "test";
        race.driver_kind[0] = driver_local;
        race.bikes[0] = reinterpret_cast<bike*>(&fake_bike);   // never dereferenced
        hooks = {};
        hooks.after_tick = [] { current->ticks++; };   // no world: the loop moves only the counter
        hooks.apply_controls = [](int, const rider_controls& c) {
            current->throttle.push_back(c.throttle);
            current->steer = c.steer;
        };
        hooks.leave_editor = [] { current->editor_left++; };
        // Every binding is first set to control_none, which leaves exactly three live ones: row 2
        // as throttle, Esc as the menu key and the pause single.
        memset(&bindings, 0, sizeof bindings);
        for (binding_row& r : bindings.rows)
            r.code = control_none;
        for (uint32_t& c : bindings.singles)
            c = control_none;
        for (uint32_t& c : bindings.menu_keys)
            c = control_none;
        bindings.rows[2] = {throttle_code, control_throttle, +1, 0};
        bindings.menu_keys[key_esc] = esc_code;
        bindings.singles[bind_pause] = pause_code;
        configure(0.001);
    }

    int run_passes(int n)
    {
        int before = ticks;
        for (int i = 0; i < n; i++)
            loop_pass(&L);
        return ticks - before;
    }
};
LoopTest* LoopTest::current = nullptr;

TEST_F(LoopTest, ALongFrameAdvancesSixteenTicks)
{
    // Half a second of frame cost is about 64 ticks at 1/128 s per tick, yet a pass runs only 16,
    // on the first pass and on the next.
    configure(0.5);
    EXPECT_EQ(run_passes(1), 16);
    EXPECT_EQ(run_passes(1), 16);
}

TEST_F(LoopTest, ShortFramesSleepToAtLeastOneTick)
{
    configure(0.0);
    // Each pass sleeps about one tick period (to the clock's microsecond),
    // so 128 passes take a second and run 128 ticks, or 129 when the
    // rounding of the sleeps put the clock just past the 128th.
    int n = run_passes(128);
    EXPECT_NEAR(headless_clock(), 1.0, 1e-4);
    EXPECT_GE(n, 128);
    EXPECT_LE(n, 129);
}

TEST_F(LoopTest, LockedFrameRateRunsExactlyTheRightTicks)
{
    // With a locked rate each frame stands for 1/lock_fps of a second whatever it cost. Thirty
    // frames at 30 are 128 ticks and 300 are 1280, as are 600 at 60, so the fractional 128/30
    // ticks per frame add up without drift.
    for (double cost : {0.0, 0.004, 0.02}) {
        configure(cost);
        opts.lock_fps = 30;
        EXPECT_EQ(run_passes(30), 128) << cost;
        EXPECT_EQ(run_passes(300), 1280) << cost;
    }
    configure(0.001);
    opts.lock_fps = 60;
    EXPECT_EQ(run_passes(600), 1280);
}

TEST_F(LoopTest, WarpRunsAHundredTicksPerFrame)
{
    // Warp ignores the two seconds each frame costs and runs a flat 100 ticks per pass.
    configure(2.0);
    opts.warp = 1;
    EXPECT_EQ(run_passes(3), 300);
}

TEST_F(LoopTest, PausedClockRunsOnButNoTicksAndNoBacklog)
{
    configure(0.05);
    // While paused, the simulation clock is kept within a tick of the target. On resuming, a 0.05
    // s frame therefore runs 6 or 7 ticks (0.05 × 128 = 6.4) instead of the whole paused time.
    L.paused = true;
    EXPECT_EQ(run_passes(10), 0);
    EXPECT_NEAR(L.sim_clock, L.target_clock, tick_period);
    L.paused = false;
    int n = run_passes(1);
    EXPECT_GE(n, 6);
    EXPECT_LE(n, 7);
}

TEST_F(LoopTest, PauseKeyTogglesOfflineOnly)
{
    configure(0.05);
    run_passes(1);
    double t = headless_clock();
    headless_push_event(pause_code, true, t);
    headless_push_event(pause_code, false, t);
    run_passes(1);
    EXPECT_TRUE(L.paused);
    EXPECT_EQ(run_passes(2), 0);
    ui_state.server_address_set = true;
    headless_push_event(pause_code, true, headless_clock());
    EXPECT_GT(run_passes(1), 0);   // a server address unpauses and pause is refused
}

// Without a console in the build, the Chat key says so on screen and opens
// no page.
TEST_F(LoopTest, TheChatKeySaysThereIsNoConsoleInsteadOfOpeningAnEmptyPage)
{
    // Static so the captureless console_print lambda can append to it.
    static std::vector<std::string> said;
    said.clear();
    message_ops m = {};
    m.console_print = [](const char* text) { said.push_back(text); };
    message_ops_install(&m);
    const uint32_t chat_code = control_key_base + 0x14;   // "T"
    bindings.singles[bind_console] = chat_code;
    run_passes(1);
    headless_push_event(chat_code, true, headless_clock());
    headless_push_event(chat_code, false, headless_clock());
    run_passes(1);
    // The message table is removed before the checks, so a failing ASSERT cannot leave it
    // installed.
    message_ops_install(nullptr);
    EXPECT_EQ(ui_state.menu_screen, -1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("not in this build"), std::string::npos) << said[0];
}

// A key pressed and released inside one frame drives exactly the ticks whose
// due times lie between the two stamps.
TEST_F(LoopTest, EventsAreMatchedToTicksByTheirStamps)
{
    // A 0.1 s frame runs about 13 ticks, and the key is held from 30 ms to 61 ms into it.
    configure(0.1);
    run_passes(1);
    throttle.clear();
    double frame_start = headless_clock();
    double press = frame_start + 0.030, release = frame_start + 0.061;
    headless_push_event(throttle_code, true, press);
    headless_push_event(throttle_code, false, release);
    double s0 = L.sim_clock;
    run_passes(1);
    double now = L.last_frame_time, target = L.target_clock;
    // One throttle entry per tick the pass ran, counted from how far the simulation clock moved.
    ASSERT_EQ(throttle.size(), static_cast<size_t>(std::lround((L.sim_clock - s0) / tick_period)));
    int held = 0;
    for (size_t k = 0; k < throttle.size(); k++) {
        // Maps tick k back to wall time. The target clock corresponds to now, so the tick at s0
        // plus (k+1) periods was due that far before the target, measured back from now.
        double due = now - (target - (s0 + (k + 1) * tick_period));
        float expect = (due >= press && due < release) ? 1.0f : 0.0f;
        EXPECT_EQ(throttle[k], expect) << "tick " << k;
        held += throttle[k] > 0;
    }
    EXPECT_GE(held, 3);   // 31 ms of throttle at 7.8 ms per tick
    EXPECT_LE(held, 4);
}

// The bike turns right for a positive steer input; the Left key must give
// a negative one, and "reverse_steering" swaps the two keys.
TEST_F(LoopTest, TheLeftKeySteersTheBikeLeft)
{
    configure(0.02);
    // Plain codes are bound straight into rows 0 and 1. Left's row carries +1 yet must give a
    // steer of −1, so the sign reaching apply_controls is the row's reversed, and reverse_steering
    // flips it once more.
    const uint32_t left = 1001, right = 1002;
    bindings.rows[0] = {left, control_steer, +1, 0};
    bindings.rows[1] = {right, control_steer, -1, 0};
    // Static so the captureless reverse_steering hook can read the current case.
    static bool reversed;
    hooks.reverse_steering = [](int) { return reversed; };
    struct { uint32_t key; bool reversed; float steer; } cases[] = {
        {left, false, -1}, {right, false, +1}, {left, true, +1}, {right, true, -1}};
    for (auto& c : cases) {
        reversed = c.reversed;
        headless_push_event(c.key, true, headless_clock());
        run_passes(1);
        EXPECT_EQ(steer, c.steer) << c.key << " reversed " << c.reversed;
        headless_push_event(c.key, false, headless_clock());
        run_passes(1);
        EXPECT_EQ(steer, 0.0f);
    }
}

TEST_F(LoopTest, AnAxisDrivesThrottleThroughItsRange)
{
    configure(0.02);
    input_device* pad = input_device_add(L.window, "Pad", 2, 0, 0, nullptr, nullptr);
    ASSERT_NE(pad, nullptr);
    input_axis* axis = axis_open(L.window, "Pad.axis[1]");
    ASSERT_NE(axis, nullptr);
    // The cases fit raw over 32768 mapped from −0.0625 (none) to −0.9375 (full) and held in 0 to
    // 1. For −16384: (−0.5 + 0.0625) / (−0.875) = 0.5. −32768 passes full and gives 1, while
    // +16384 and −2048 give 0.
    bindings.axes[2] = {axis, -0.0625f, -0.9375f};   // bound by pushing the axis negative
    struct { int32_t raw; float throttle; } cases[] = {
        {0, 0}, {-16384, 0.5f}, {-32768, 1}, {16384, 0}, {-2048, 0},
    };
    for (auto& c : cases) {
        input_device_axis_event(pad, 1, c.raw);
        throttle.clear();
        run_passes(1);
        ASSERT_FALSE(throttle.empty());
        EXPECT_NEAR(throttle.back(), c.throttle, 1e-6) << c.raw;
    }
    // The binding is cleared before the axis closes, so nothing refers to the closed axis.
    bindings.axes[2] = {};
    axis_close(axis);
}

TEST_F(LoopTest, AMenuStopsTheGameOnlyWhenPlayingAlone)
{
    configure(0.05);
    ui_state.menu_screen = 0;
    EXPECT_EQ(run_passes(4), 0);
    ui_state.server_address_set = true;
    EXPECT_GT(run_passes(4), 0);
}

TEST_F(LoopTest, EscapeOpensAndClosesMenus)
{
    configure(0.02);
    // Esc from no menu opens screen 0, and from screens 0 and 5 it closes the menu, while screen
    // 14 stays open. Every case resets the item to 0.
    struct { int before, after; } cases[] = {{-1, 0}, {0, -1}, {5, -1}, {14, 14}};
    for (auto& c : cases) {
        ui_state.menu_screen = c.before;
        ui_state.menu_item = 3;
        headless_push_event(esc_code, true, headless_clock());
        run_passes(1);
        EXPECT_EQ(ui_state.menu_screen, c.after) << c.before;
        EXPECT_EQ(ui_state.menu_item, 0);
    }
}

TEST_F(LoopTest, DigitKeysSelectTrackCameras)
{
    configure(0.02);
    ui_state.track_camera_count = 3;
    // A digit picks camera digit − 1, so '2' gives 1. '0' clears the choice to −1, and '7', past
    // the three cameras, is held at the last one, 2.
    struct { char key; int camera; } cases[] = {{'2', 1}, {'0', -1}, {'7', 2}, {'3', 2}, {'1', 0}};
    for (auto& c : cases) {
        headless_push_event(static_cast<uint32_t>(c.key), true, headless_clock());
        run_passes(1);
        EXPECT_EQ(ui_state.selected_camera, c.camera) << c.key;
    }
}

// A digit shows the chosen camera while watching another rider or a
// replay; the player's own rider stays in the riding view.
TEST_F(LoopTest, DigitKeysCutToTheTrackCameraViewOnlyWhenWatching)
{
    configure(0.02);
    ui_state.track_camera_count = 3;
    struct { driver_kind_t driver; view_mode_t before, after; } cases[] = {
        {driver_local, view_ride, view_ride},       {driver_local, view_orbit, view_orbit},
        {driver_robot, view_ride, view_track_camera}, {driver_replayed, view_orbit, view_track_camera},
        {driver_replayed, view_track_camera, view_track_camera}};
    for (auto& c : cases) {
        race.driver_kind[0] = c.driver;
        L.view_mode = c.before;
        headless_push_event('2', true, headless_clock());
        run_passes(1);
        EXPECT_EQ(L.view_mode, c.after) << c.driver << " " << c.before;
        EXPECT_EQ(ui_state.selected_camera, 1);
    }
}

TEST_F(LoopTest, TabCyclesTheViews)
{
    configure(0.02);
    opts.editor_enabled = 1;
    race.driver_kind[0] = driver_robot;   // a non-local viewed rider keeps every mode
    view_mode_t expect[] = {view_editor, view_orbit, view_track_camera, view_ride};
    for (view_mode_t m : expect) {
        // Code 9 is the Tab character. From the riding view it steps through editor, orbit and
        // track camera back to ride, and leaving the editor calls leave_editor once.
        headless_push_event(9, true, headless_clock());
        run_passes(1);
        EXPECT_EQ(L.view_mode, m);
    }
    EXPECT_EQ(editor_left, 1);
    opts.editor_enabled = 0;
    // With the editor disabled, the cycle from ride skips the editor and goes to orbit.
    view_cycle(&L, false);
    EXPECT_EQ(L.view_mode, view_orbit);
}

TEST_F(LoopTest, ViewModeFollowsTheRace)
{
    // The view follows slot 0. A local rider forces riding, a missing bike leaves the track camera
    // as it is, and no track falls back to the title, where passes run no ticks.
    L.view_mode = view_track_camera;
    resolve_view_mode(&L);
    EXPECT_EQ(L.view_mode, view_ride);   // a local rider rides
    race.bikes[0] = nullptr;
    resolve_view_mode(&L);
    EXPECT_EQ(L.view_mode, view_track_camera);
    race.current_track = nullptr;
    resolve_view_mode(&L);
    EXPECT_EQ(L.view_mode, view_title);
    EXPECT_EQ(run_passes(3), 0);   // no ticks on the title
}

TEST_F(LoopTest, ClosedWindowEndsTheLoop)
{
    headless_settings hs{};
    hs.width = 320;
    hs.height = 200;
    hs.frame_cost = 0.01;
    // The headless window reports itself closed after three drawn frames, which is what lets
    // loop_run return.
    hs.close_after_frames = 3;
    headless_configure(hs);
    loop_init(&L, window_open_gl("Vortrak", 320, 200, 16, 0, 16, 0, 0));
    loop_run(&L);
    EXPECT_EQ(headless_frames_drawn(), 3);
    EXPECT_EQ(settings.xres, 320);   // windowed size follows the drawable
}

TEST(NetTimeScale, CatchesUpAndSlowsDown)
{
    // After the start, 0.05 s of lag gives 1.05 but 1.0 s gives only 1.125. Before the start, 0.5
    // s gives 2.5 and 2.0 s gives 4.0, and a 3 s lead gives 0.5.
    struct { double lag; bool before_start; double scale; } cases[] = {
        {0.5, true, 2.5}, {2.0, true, 4.0}, {0.05, false, 1.05}, {1.0, false, 1.125},
        {0.0, false, 1.0}, {-0.5, false, 0.75}, {-3.0, true, 0.5},
    };
    for (auto& c : cases)
        EXPECT_NEAR(net_time_scale(c.lag, c.before_start), c.scale, 1e-12) << c.lag;
}

TEST(FrameHistogram, BucketsDoubleFromOneTick)
{
    // Bucket 0 holds frames under one tick, and bucket n ≥ 1 starts at 2^(n−1) ticks. So 3 ticks
    // fall in bucket 2 (from 2) and 63 in bucket 6 (from 32), while 64 ticks and longer, even 10
    // s, go in the last bucket, 7.
    EXPECT_EQ(histogram_bucket(0.0), 0);
    EXPECT_EQ(histogram_bucket(tick_period * 0.99), 0);
    EXPECT_EQ(histogram_bucket(tick_period), 1);
    EXPECT_EQ(histogram_bucket(tick_period * 3), 2);
    EXPECT_EQ(histogram_bucket(tick_period * 63), 6);
    EXPECT_EQ(histogram_bucket(tick_period * 64), 7);
    EXPECT_EQ(histogram_bucket(10.0), 7);
}

// While the controls page binds a row, presses go to binding mode: the key
// pressed becomes the binding and drives the throttle from then on, and
// "esc" ends binding mode instead of opening the menu.
TEST_F(LoopTest, BindingModeTakesThePressesAndTheNewKeyDrivesItsRow)
{
    configure(0.02);
    const uint32_t q = control_key_base + 0x10;   // "Q"
    // The Q press is consumed by binding mode, ends it and is stored in settings.bindings[0]. Its
    // release is pushed before the next press so that press arrives fresh.
    binding_mode_begin(&bind_mode, L.window, &settings, &bindings, 0 /* "Throttle" */, 0, 0);
    headless_push_event(q, true, headless_clock());
    run_passes(1);
    EXPECT_FALSE(binding_mode_active(&bind_mode));
    EXPECT_EQ(control_by_name(L.window, settings.bindings[0].control), q);
    headless_push_event(q, false, headless_clock());
    run_passes(1);

    throttle.clear();
    headless_push_event(q, true, headless_clock());
    run_passes(1);
    ASSERT_FALSE(throttle.empty());
    EXPECT_EQ(throttle.back(), 1.0f);
    headless_push_event(q, false, headless_clock());

    // Row 0 keeps Q when this second binding mode is left with Esc.
    binding_mode_begin(&bind_mode, L.window, &settings, &bindings, 0, 0, 0);
    headless_push_event(esc_code, true, headless_clock());
    run_passes(1);
    EXPECT_FALSE(binding_mode_active(&bind_mode));
    EXPECT_EQ(ui_state.menu_screen, -1);
    EXPECT_EQ(control_by_name(L.window, settings.bindings[0].control), q);
    bindings_release(&bindings);
}
