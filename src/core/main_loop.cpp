// main_loop.cpp -- frame pacing, catch-up ticks, input and view modes.
//
// Time: the platform clock gives "now".  Each pass adds the frame step s to
// target_clock; ticks run while sim_clock lags behind it.  target_clock is a
// sum of arbitrary steps (1/30 s under "--lock-fps" 30, say) and sim_clock a
// sum of exact 1/128 s steps, so they are compared with a small tolerance:
// 30 frames of 1/30 s run exactly 128 ticks, never 127 or 129.
#include "core/main_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/tick_period.h"
#include "core/engine_voices.h"
#include "core/startup_options.h"
#include "core/world_tick.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "ui/config.h"
#include "ui/hud.h"
#include "ui/settings.h"

// Runs the game's frame loop. Each pass settles the view mode, draws a frame and feeds the engine
// sound. It then takes a step of game time from frame_pacing, scales it by net_time_scale when
// connected, and adds it to target_clock. catch_up_ticks then runs one_tick until sim_clock
// catches up. Each tick drains the input events due by its time through handle_event, which routes
// them to binding mode, the menu or riding keys. It then turns the bound controls into bike, orbit
// or camera input and advances the world. State shared with menus, HUD and network lives in
// ui_state, bindings, bind_mode and hooks, and each hook is checked for null before it is called.
game_ui_state ui_state;
control_bindings bindings;
binding_mode bind_mode = {{}, nullptr, nullptr, -1, 0, {}};
loop_hooks hooks;

// Caps how far one slow frame may push target_clock, which bounds the ticks a single catch-up pass
// runs.
constexpr double max_frame_step = 0.125;     // seconds of game time one frame may advance
constexpr double warp_step_ticks = 100;      // ticks per frame under "--warp"
// Needed because target_clock and sim_clock are sums of different step sizes, so exact comparison
// would add or drop a tick from rounding.
constexpr double clock_tolerance = 1e-7;     // seconds: clocks this close are equal
constexpr float orbit_step = 1.0f / 64;      // feet per tick of orbit zoom
constexpr float orbit_min_distance = 0.25f;
constexpr float clutch_rise_rate = 4.0f;     // engagement per second, at most
constexpr float free_camera_accel = 80.0f;   // ft/s per second
constexpr float free_camera_decay = 60.0f;   // ft/s per second
constexpr float free_camera_max_speed = 100.0f;
constexpr float free_camera_clearance = 2.0f;
constexpr uint32_t key_tab = 9;              // typed character codes
constexpr uint32_t key_digit_0 = '0';
// Esc does not hide this menu screen; on other screens it hides the menu.
constexpr int menu_screen_unclosable = 14;
constexpr int menu_screen_main = 0;

static double clock_now_seconds()
{
    int s, us;
    clock_now(&s, &us);
    return s + us * 1e-6;
}

// The due time as the queue's seconds and microseconds, rounded down.
static void split_time(double t, int* seconds, int* microseconds)
{
    double whole = std::floor(t);
    *seconds = static_cast<int>(whole);
    *microseconds = static_cast<int>((t - whole) * 1e6);
    // (t - whole) is below 1, but times 1e6 it can round to 1000000 for t just under a whole
    // second, so it is held to a valid microsecond value.
    if (*microseconds > 999999)
        *microseconds = 999999;
}

static bool viewed_is_local()
{
    int v = race.viewed_slot;
    // Out-of-range slots (such as -1 for no viewed rider) count as not local rather than indexing
    // the arrays.
    return v >= 0 && v < max_slots && race.driver_kind[v] == driver_local;
}

static bool viewed_has_bike()
{
    int v = race.viewed_slot;
    return v >= 0 && v < max_slots && race.bikes[v] != nullptr;
}

static bool menu_shown() { return ui_state.menu_screen >= 0; }

void loop_init(loop_state* L, kobu_window* w)
{
    // Zeroing first leaves sim_clock and target_clock at 0, nothing paused, and both dab edge
    // flags clear.
    memset(L, 0, sizeof *L);
    L->view_mode = view_ride;
    L->orbit_angle = 0;
    L->orbit_distance = 10;
    L->orbit_height = 5;
    L->window = w;
    L->last_frame_time = clock_now_seconds();
    // Starts the minimum high and the maximum at zero so the first measured step sets both.
    ui_state.frame_step_min = 1e30;
    ui_state.frame_step_max = 0;
}

int histogram_bucket(double elapsed)
{
    // Bucket k holds frames shorter than tick_period times 2^k, and bucket 7 holds the rest. For
    // example, an elapsed time of three tick periods is not below 2 periods but is below 4, so it
    // lands in bucket 2.
    for (int k = 0; k < 7; k++)
        if (elapsed < std::ldexp(tick_period, k))
            return k;
    return 7;
}

double frame_pacing(loop_state* L, double* now_out)
{
    bool first = true;
    for (;;) {
        double now = clock_now_seconds();
        double elapsed = now - L->last_frame_time;
        // Only the first clock reading is counted, so the short waits of this loop do not add
        // extra samples.
        if (first)
            ui_state.frame_histogram[histogram_bucket(elapsed)]++;
        first = false;
        // With a locked rate the step is always exactly one period. A late frame is not made up
        // for, so the game runs slower rather than taking a longer step.
        if (!ui_state.connected && opts.lock_fps > 0) {
            double period = 1.0 / opts.lock_fps;
            if (elapsed < period)
                sleep_seconds(period - elapsed);
            *now_out = clock_now_seconds();
            return period;
        }
        // Warp never sleeps and always claims warp_step_ticks of game time, so each pass runs that
        // many ticks as fast as the machine allows.
        if (!ui_state.connected && opts.warp) {
            *now_out = now;
            return warp_step_ticks * tick_period;
        }
        if (elapsed >= tick_period) {
            *now_out = now;
            // A frame normally advances game time by the real time that passed, but never by more
            // than max_frame_step.
            return elapsed < max_frame_step ? elapsed : max_frame_step;
        }
        // Less than one tick period has passed, so it sleeps the remainder and measures again.
        sleep_seconds(tick_period - elapsed);
    }
}

static double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double net_time_scale(double lag, bool before_start)
{
    // Ahead of the server's estimate (lag >= 0), time speeds up: before the start by up to 4x (lag
    // 0.5 s gives 2.5), after it gently up to 1.125x (lag 1/16 s gives 1.0625). Behind it (lag <
    // 0), time slows down to as little as 0.5x (lag -0.5 s gives 0.75).
    if (lag >= 0)
        return before_start ? 1 + 3 * clamp01(lag) : 1 + 0.125 * clamp01(8 * lag);
    return 0.5 + 0.5 * clamp01(lag + 1);
}

void resolve_view_mode(loop_state* L)
{
    // The rules run in order and a later one overrides an earlier one. Having no track always ends
    // in the title view, and a missing bike ends in the track camera view.
    if (L->view_mode == view_title && race.current_track)
        L->view_mode = view_ride;
    if (viewed_is_local() && L->view_mode != view_editor && L->view_mode != view_ride &&
        L->view_mode != view_orbit)
        L->view_mode = view_ride;
    if (!viewed_has_bike())
        L->view_mode = view_track_camera;
    if (!race.current_track)
        L->view_mode = view_title;
}

void view_cycle(loop_state* L, bool editor_enabled)
{
    switch (L->view_mode) {
    case view_ride:
        // The cycle is ride, then editor when enabled (otherwise orbit), then orbit, then track
        // camera, then back to ride. The title view is left alone.
        L->view_mode = editor_enabled ? view_editor : view_orbit;
        break;
    case view_editor:
        // Leaving the editor calls its exit hook before the view changes.
        if (hooks.leave_editor)
            hooks.leave_editor();
        L->view_mode = view_orbit;
        break;
    case view_orbit:
        L->view_mode = view_track_camera;
        break;
    case view_track_camera:
        L->view_mode = view_ride;
        break;
    case view_title:
        break;
    }
}

// The row of the standings that holds slot, or one past the last row.
static int standings_row_of(int slot)
{
    for (int i = 0; i < race.standing_count; i++)
        if (race.standings[i].slot == slot)
            return i;
    // Returning the count means an unlisted slot steps to the last row in either direction once
    // the result is clamped.
    return race.standing_count;
}

static void step_viewed_slot(int direction)
{
    // The player cannot switch away from their own rider during a race unless in warmup or with
    // spy set.
    if (viewed_is_local() && !ui_state.warmup && !settings.spy)
        return;
    if (race.standing_count == 0)
        return;
    int row = standings_row_of(race.viewed_slot) + direction;
    if (row < 0)
        row = 0;
    if (row >= race.standing_count)
        row = race.standing_count - 1;
    race_set_viewed_slot(race.standings[row].slot);
}

static bool is_single(uint32_t code, single_binding b)
{
    return bindings_single_is(&bindings, b, code);
}

// A riding row or single binding of either set uses code.
static bool bound_while_riding(uint32_t code)
{
    for (const binding_row& row : bindings.rows)
        if (row.code == code)
            return true;
    for (int i = 0; i < single_binding_count; i++)
        if (bindings.singles[i] == code || bindings.pad_singles[i] == code)
            return true;
    return false;
}

uint32_t results_race_again_key()
{
    // Enter is tried first, then Keypad Enter. A code is skipped when riding input already uses
    // it, so pressing it while riding cannot also restart the race.
    for (int k : {key_enter, key_keypad_enter})
        if (uint32_t code = bindings.menu_keys[k]; code != control_none && !bound_while_riding(code))
            return code;
    return control_none;
}

static void run_one_tick(loop_state* L)
{
    if (L->sim)
        simulation_tick(*L->sim);
    else
        race_set_tick(race.tick + 1);
    if (hooks.after_tick)
        hooks.after_tick();
}

static void riding_key(loop_state* L, uint32_t code)
{
    // The checks run in priority order: console, title, the editor's own keys, race again, then
    // the bindings below. The first match consumes the key.
    if (is_single(code, bind_console) && L->view_mode != view_editor) {
        // No console in this build: say so instead of opening an empty page.
        race_message("Chat and console commands are not in this build\n");
        return;
    }
    if (L->view_mode == view_title)
        return;
    if (L->view_mode == view_editor && hooks.editor_key && hooks.editor_key(code))
        return;
    if (code == results_race_again_key() && hooks.race_again && !ui_state.server_address_set &&
        hud_results_shown(race.viewed_slot)) {
        hooks.race_again();
        return;
    }
    // Pausing and race-again are only possible with no server address set.
    if (is_single(code, bind_pause) && !ui_state.server_address_set)
        L->paused = !L->paused;
    else if (is_single(code, bind_step) && L->paused)
        run_one_tick(L);
    else if (code == key_tab)
        view_cycle(L, opts.editor_enabled);
    else if (is_single(code, bind_rewind)) {
        if (hooks.demo_skip) hooks.demo_skip(-1);
    } else if (is_single(code, bind_skip)) {
        if (hooks.demo_skip) hooks.demo_skip(+1);
    } else if (is_single(code, bind_prev))
        step_viewed_slot(-1);
    else if (is_single(code, bind_next))
        step_viewed_slot(+1);
    else if (is_single(code, bind_screenshot) && L->view_mode != view_editor) {
        if (hooks.screenshot) hooks.screenshot();
    } else if (code >= key_digit_0 && code <= key_digit_0 + 9) {
        int digit = static_cast<int>(code - key_digit_0);
        int n = ui_state.track_camera_count;
        // Digit k selects camera k-1, so '0' gives -1, the free camera. Digits past the count go
        // to the last camera: with 5 cameras, '7' selects camera 4.
        ui_state.selected_camera = (digit < n ? digit : n) - 1;
        // Watching a rider that is not the player's own (a robot, a replay),
        // a digit also cuts to the track camera view; the player's own
        // rider is only ever seen from the riding and orbit views.
        if (!viewed_is_local() && L->view_mode != view_editor)
            L->view_mode = view_track_camera;
    }
}

static void after_menu_event(loop_state* L)
{
    if (!race.current_track)
        L->view_mode = view_title;
}

static void handle_event(loop_state* L, const input_event& e, int menu_at_tick_start)
{
    // Compares against the screen at the start of the tick, so a menu change made by an earlier
    // event in the same tick also sets the flag.
    if (ui_state.menu_screen != menu_at_tick_start)
        ui_state.menu_changed = true;
    bindings_event(&bindings, e);
    // The cursor button state is tracked for every event, before binding mode or the menu can
    // consume it.
    if (e.code == bindings.menu_keys[key_cursor_left])
        L->mouse_held = e.pressed;
    // The window's close button asks the game to end, as a quit would.
    if (e.code == control_close && e.pressed) {
        ui_state.quit_requested = true;
        return;
    }
    // While binding mode is active, every event goes to it. No menu or riding key sees the event,
    // including Esc.
    if (binding_mode_active(&bind_mode)) {
        binding_mode_event(&bind_mode, e);   // the press is the binding, or "esc" cancels
        return;
    }
    // A page that handles Esc itself gets the key through menu_key instead of having the menu
    // closed.
    bool menu_esc = menu_shown() && hooks.menu_takes_esc && hooks.menu_takes_esc();
    if (e.pressed && e.code == bindings.menu_keys[key_esc] && !menu_esc) {
        if (!menu_shown())
            ui_state.menu_screen = menu_screen_main;
        else if (ui_state.menu_screen != menu_screen_unclosable)
            ui_state.menu_screen = -1;
        ui_state.menu_item = 0;
        after_menu_event(L);
        return;
    }
    if (menu_shown()) {
        // Only presses are passed to the menu, so releases never reach menu_key.
        if (e.pressed && hooks.menu_key)
            hooks.menu_key(e.code, true);
        after_menu_event(L);
        return;
    }
    if (e.pressed)
        riding_key(L, e.code);
}

// Rising edge of the dab control through 0.5.
static bool dab_rose(bool* was_down, float value)
{
    bool down = value > 0.5f;
    bool rose = down && !*was_down;
    *was_down = down;
    return rose;
}

static void apply_local_controls(loop_state* L)
{
    const float* c = L->control_values;
    if (hooks.in_time_trial && hooks.in_time_trial() && c[control_back_up] > 0.5f &&
        settings.time_trial_abort && hooks.time_trial_reset)
        hooks.time_trial_reset();
    int slot = race.viewed_slot;
    rider_controls rc;
    // The steering channel is positive to the left (the "Left" binding adds
    // +1, and the track cameras turn left with it), while the bike's steer
    // input turns it right when positive (its lean target is -steer times
    // the lean range): the rider's hands take the channel with its sign
    // turned, so that holding Left turns the bike left.
    rc.steer = -c[control_steer];
    if (hooks.reverse_steering && hooks.reverse_steering(slot))
        rc.steer = -rc.steer;
    rc.front_brake = c[control_front_brake];
    rc.rear_brake = c[control_rear_brake];
    rc.throttle = c[control_throttle];
    // With sticky dab, each rising edge through 0.5 toggles the latch, and the latch value
    // replaces the raw control.
    if (dab_rose(&L->dab_was_down, c[control_dab]))
        L->dab_latch = !L->dab_latch;
    rc.dab = settings.sticky_dab ? (L->dab_latch ? 1.0f : 0.0f) : c[control_dab];
    rc.back_up = c[control_back_up];
    rc.lean = c[control_lean];
    // Maps the clutch control to engagement, fully released at 0 and fully pulled in from 0.875
    // upward. For example, 0.5 gives 1 - 0.5*8/7, about 0.43.
    float target = static_cast<float>(clamp01(1.0 - c[control_clutch] * 8.0 / 7.0));
    float current = hooks.clutch_engagement ? hooks.clutch_engagement(slot) : target;
    // Letting the clutch out is limited to clutch_rise_rate per second from the bike's current
    // engagement, while pulling it in takes effect at once.
    rc.clutch = target > current ? std::min(target, current + clutch_rise_rate * static_cast<float>(tick_period))
                                 : target;
    // Shift becomes a single step up or down only beyond ±0.5.
    rc.shift = c[control_shift] > 0.5f ? 1 : (c[control_shift] < -0.5f ? -1 : 0);
    rc.return_to_track = static_cast<float>(clamp01(c[control_return]));
    if (hooks.apply_controls)
        hooks.apply_controls(slot, rc);
}

static void orbit_controls(loop_state* L)
{
    const float* c = L->control_values;
    const float pi = 3.14159265358979f;
    // Full steer turns the orbit by 2π/1024 per tick, and the angle is wrapped back into [-π, π].
    L->orbit_angle += c[control_steer] * 2 * pi / 1024;
    if (L->orbit_angle > pi) L->orbit_angle -= 2 * pi;
    if (L->orbit_angle < -pi) L->orbit_angle += 2 * pi;
    if (c[control_throttle] > 0.5f) {
        L->orbit_distance -= orbit_step;
        if (L->orbit_distance < orbit_min_distance)
            L->orbit_distance = orbit_min_distance;
    }
    if (c[control_front_brake] > 0.5f)
        L->orbit_distance += orbit_step;
    // Shift raises or lowers the orbit camera by up to one foot per second of game time.
    L->orbit_height += static_cast<float>(tick_period) * c[control_shift];
}

static void free_camera_travel(loop_state* L)
{
    const float* c = L->control_values;
    auto& cam = ui_state.free_camera;
    // Acceleration is applied before decay on every tick, so holding a key gains a net (80 - 60)
    // ft/s each second, up to ±100 ft/s.
    float step = free_camera_accel * static_cast<float>(tick_period);
    if (c[control_throttle] > 0.5f && (cam.speed += step) > free_camera_max_speed)
        cam.speed = free_camera_max_speed;
    if (c[control_front_brake] > 0.5f && (cam.speed -= step) < -free_camera_max_speed)
        cam.speed = -free_camera_max_speed;
    float decay = free_camera_decay * static_cast<float>(tick_period);
    // Decay moves speed toward zero and snaps it to zero once it is within one tick's decay.
    cam.speed = cam.speed > decay ? cam.speed - decay : (cam.speed < -decay ? cam.speed + decay : 0);
    if (std::fabs(cam.speed) <= 0.0001f)
        return;
    float d = cam.speed * static_cast<float>(tick_period);
    cam.position.x += d * std::sin(cam.heading) * std::cos(cam.pitch);
    cam.position.y += d * std::sin(cam.pitch);
    cam.position.z += d * std::cos(cam.heading) * std::cos(cam.pitch);
    if (hooks.ground_height) {
        float ground = hooks.ground_height(cam.position.x, cam.position.z);
        // A non-finite ground height, such as NAN where there is no terrain, leaves the height
        // unclamped.
        if (std::isfinite(ground) && cam.position.y < ground + free_camera_clearance)
            cam.position.y = ground + free_camera_clearance;
    }
}

static void track_camera_controls(loop_state* L)
{
    if (dab_rose(&L->camera_dab_was_down, L->control_values[control_dab]))
        ui_state.auto_camera = !ui_state.auto_camera;
    if (hooks.track_camera_tick)
        hooks.track_camera_tick(L);
    // Only the free camera (selected_camera < 0) is moved by the controls.
    if (ui_state.selected_camera < 0)
        free_camera_travel(L);
}

// One tick's input and simulation; returns after the tick or its skip.
static void one_tick(loop_state* L, double due, bool due_now)
{
    // Controls are rebuilt from scratch each tick by bindings_update after this tick's events.
    memset(L->control_values, 0, sizeof L->control_values);
    int menu_at_start = ui_state.menu_screen;
    input_event e;
    int s, us;
    split_time(due, &s, &us);
    // The last tick of a pass only takes events already waiting; earlier catch-up ticks take
    // events stamped up to their own due time.
    while (due_now ? event_next(L->window, &e) : event_next_until(L->window, s, us, &e))
        handle_event(L, e, menu_at_start);

    if (binding_mode_active(&bind_mode))
        binding_mode_step(&bind_mode);
    bindings_update(&bindings, L->control_values);

    // Offline, a menu over the player's own rider freezes the game: no controls, network step or
    // tick.
    if (menu_shown() && viewed_is_local() && !ui_state.server_address_set)
        return;
    if (L->view_mode == view_editor) {
        if (hooks.editor_tick)
            hooks.editor_tick();
        // Offline, the editor also runs no simulation tick; online, the tick continues and pause
        // is cleared.
        if (!ui_state.server_address_set)
            return;
        L->paused = false;
    } else if (!menu_shown() && race.current_track) {
        if (viewed_is_local())
            apply_local_controls(L);
        else if (L->view_mode == view_orbit)
            orbit_controls(L);
        else if (L->view_mode == view_track_camera)
            track_camera_controls(L);
        if (ui_state.server_address_set)
            L->paused = false;
    }
    if (hooks.net_step)
        hooks.net_step();
    if (!race.current_track)
        L->view_mode = view_title;
    // Connected play waits until the server tick estimate reaches 1 before running ticks.
    if (L->paused || L->view_mode == view_title ||
        (ui_state.connected && ui_state.server_tick_estimate < 1))
        return;
    run_one_tick(L);
}

void catch_up_ticks(loop_state* L, double now)
{
    while (L->sim_clock < L->target_clock - clock_tolerance) {
        L->sim_clock += tick_period;
        double behind = L->target_clock - L->sim_clock;
        // The tick that brings sim_clock within tolerance of target_clock is due now. Each earlier
        // one is due "behind" seconds before now, which is when real time would have reached it.
        bool due_now = behind <= clock_tolerance;
        one_tick(L, due_now ? now : now - behind, due_now);
    }
}

static void draw_pass(loop_state* L)
{
    const frame_desc* f = frame_begin(L->window);
    // When no frame can be begun, nothing is drawn this pass, but ticks still run.
    if (!f)
        return;
    L->viewport_width = f->width;
    L->viewport_height = f->height;
    // In a window, the drawn size is kept in the settings so it can be restored later. Fullscreen
    // leaves the settings unchanged.
    if (!ui_state.fullscreen) {
        settings.xres = f->width;
        settings.yres = f->height;
    }
    if (hooks.draw && f->height > 0)
        hooks.draw(L->view_mode, f->width, f->height);
    // A failed frame end ends the loop, just as a quit request does.
    if (!frame_end(L->window))
        ui_state.quit_requested = true;
}

bool loop_pass(loop_state* L)
{
    if (ui_state.quit_requested)
        return false;
    resolve_view_mode(L);
    draw_pass(L);
    if (ui_state.quit_requested)
        return false;
    engine_voices_frame(L);

    double now;
    double s = frame_pacing(L, &now);
    if (s < ui_state.frame_step_min) ui_state.frame_step_min = s;
    if (s > ui_state.frame_step_max) ui_state.frame_step_max = s;
    if (ui_state.connected) {
        // Lag is how far, in seconds, the server's estimate is ahead of the next local tick. With
        // 1/128 s ticks, an estimate 9 ticks ahead gives 8/128 = 0.0625 s, which after the start
        // scales the step by 1.0625.
        double lag = (ui_state.server_tick_estimate - race.tick - 1) * tick_period;
        s *= net_time_scale(lag, race.tick < race.race_start_tick);
    }
    L->target_clock += s;
    ui_state.game_clock += s;
    L->last_frame_time = now;

    // Cleared before the ticks so the flag covers only menu changes made by this pass's events.
    ui_state.menu_changed = false;
    catch_up_ticks(L, now);

    // Under warp, a finished race is restarted at once, so warp runs race after race.
    if (opts.warp && L->view_mode != view_title && hooks.warp_race_done &&
        hooks.warp_race_done() && hooks.warp_restart)
        hooks.warp_restart();
    if (hooks.frame_done)
        hooks.frame_done();
    return !ui_state.quit_requested;
}

void loop_run(loop_state* L)
{
    while (loop_pass(L)) {
    }
}
