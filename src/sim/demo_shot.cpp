// demo_shot.cpp -- "vortrak-sim shot --demo FILE --at SECONDS": one frame of
// a demo's playback drawn into a PNG.
//
// The demo is played through the game's race setup and playback in the
// tick (skipping by whole seconds, then ticking the rest), and drawn from
// behind its first rider ("--view ride", the default, or "orbit") with
// every other replayed rider faded by its distance as the game fades
// ghosts ("--ghost-fade FT", default the renderer's "ghost_fade_distance";
// 0 fades nothing).  Options: --out FILE.png (required), --size WxH.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/tick_period.h"
#include "bike/physics_world.h"
#include "core/demo_skip.h"
#include "core/draw_pass.h"
#include "core/game.h"
#include "core/race_setup.h"
#include "core/startup_options.h"
#include "core/wiring.h"
#include "core/world_tick.h"
#include "data/file_index.h"
#include "demo/demo.h"
#include "platform/window.h"
#include "race/race_state.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/render_options.h"
#include "render/render_setup.h"
#include "render/world.h"
#include "sim/demo_command.h"
#include "sim/race.h"
#include "sim/view.h"
#include "terrain/track.h"
#include "ui/settings.h"

// Largest width or height accepted by --size.
constexpr int demo_shot_max_side = 4096;
// draw renders this many frames before the one it saves, so 25 frames are drawn in all.
constexpr int demo_shot_settle_frames = 24;      // the ground cache settles over these
// Largest --ghost-fade accepted.
constexpr float demo_shot_max_fade = 100000.0f;  // ft

struct demo_shot_options {
    const char* demo;
    const char* out;
    double at;               // s into the demo
    int width, height;
    bool orbit;
    float ghost_fade;        // ft, < 0 = the renderer's default
};

// Prints what and detail back to back after the command's prefix and returns 1, so parse and main
// can return it as the exit status.
static int shot_fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim shot: %s%s\n", what, detail);
    return 1;
}

static int parse(int argc, char** argv, demo_shot_options* o, FILE* err)
{
    *o = {nullptr, nullptr, 0, 640, 480, false, -1};
    // The defaults are 640x480, the ride view and a ghost fade of -1, which keeps the renderer's
    // value. --at has no default, so whether it was given is tracked here.
    bool have_at = false;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        // Every option takes a value, so a last argument with none is refused before its name is
        // checked.
        if (i + 1 >= argc)
            return shot_fail(err, a, " needs a value");
        const char* v = argv[++i];
        char* end = nullptr;
        if (!strcmp(a, "--demo")) {
            o->demo = v;
        } else if (!strcmp(a, "--out")) {
            o->out = v;
        } else if (!strcmp(a, "--at")) {
            o->at = strtod(v, &end);
            // The time must be a finite number from 0 to 86400 s with nothing after it: "1.5"
            // passes, while "1.5s" and "-2" are refused.
            if (end == v || *end || !std::isfinite(o->at) || o->at < 0 || o->at > 24 * 3600)
                return shot_fail(err, "--at wants seconds from 0, not ", v);
            have_at = true;
        } else if (!strcmp(a, "--size")) {
            // "800x600" gives 800 by 600. Text after the height is not checked.
            if (sscanf(v, "%dx%d", &o->width, &o->height) != 2 || o->width < 1 || o->height < 1 ||
                o->width > demo_shot_max_side || o->height > demo_shot_max_side)
                return shot_fail(err, "--size wants WxH up to 4096, not ", v);
        } else if (!strcmp(a, "--view")) {
            if (strcmp(v, "ride") && strcmp(v, "orbit"))
                return shot_fail(err, "--view with --demo is ride or orbit, not ", v);
            o->orbit = !strcmp(v, "orbit");
        } else if (!strcmp(a, "--ghost-fade")) {
            o->ghost_fade = strtof(v, &end);
            if (end == v || *end || !std::isfinite(o->ghost_fade) || o->ghost_fade < 0 ||
                o->ghost_fade > demo_shot_max_fade)
                return shot_fail(err, "--ghost-fade wants feet from 0, not ", v);
        } else {
            return shot_fail(err, "unknown option with --demo: ", a);
        }
    }
    // --demo, --out and --at must all be given, in any order.
    if (!o->demo || !o->out || !have_at)
        return shot_fail(err, "--demo FILE, --at SECONDS and --out FILE.png", " are required");
    return 0;
}

static bool set_up(const demo_shot_options& o, FILE* err)
{
    // Puts opts, settings and the track list back to defaults, then rebuilds the tracks from the
    // file index before any race is set up.
    startup_options_defaults(&opts);
    settings_set_defaults(&settings);
    derive_detail_settings(settings, &opts);
    track_list_free(&tracks);
    discover_tracks(file_name_list(), &tracks, 0);
    selected_track = -1;
    // The physics engine must exist before wiring and race setup; failing here ends the shot
    // before the demo is opened.
    if (!physics_world_create()) {
        shot_fail(err, "can't start the physics engine", "");
        return false;
    }
    wire_simulation(wiring_choice{true});
    race_setup_init();
    setup_defaults(&player_setup);
    // The demo is chosen only around race_setup, which takes the bikes and laps from it.
    // playback_open_now then tells whether its playback opened.
    demo_choose_playback(o.demo);
    int lineup[max_slots] = {};
    race_setup(lineup, true, false, 0, playback_laps, 0);
    demo_choose_playback(nullptr);
    // playback_failure's reason wins; otherwise the escaped demo name is printed with the generic
    // reason.
    if (!race.current_track || !playback_open_now()) {
        const char* reason = playback_failure();
        shot_fail(err, reason ? reason : text_shown(o.demo),
                  reason ? "" : ": the demo could not be played: its track is not installed or did not load");
        return false;
    }
    return true;
}

// Plays the demo to the time: whole seconds by seeking, the rest by ticks.
static bool play_to(double at, FILE* err)
{
    world sim = simulation_world(opts);
    int64_t frames = playback_frame_count();
    // at / tick_period is truncated to a tick. A time at or past the last record is refused with
    // the demo's length.
    int32_t target = static_cast<int32_t>(at / tick_period);
    if (target >= frames) {
        fprintf(err, "vortrak-sim shot: the demo is %.3f s long\n", frames * tick_period);
        return false;
    }
    // Whole seconds go to skip_demo and the rest is ticked out. For at = 2.5, two seconds are
    // skipped, then simulation_tick runs until race.tick reaches target.
    int whole = static_cast<int>(at);
    if (whole > 0 && !skip_demo(sim, whole, false))
        return false;
    while (race.tick < target)
        simulation_tick(sim);
    return true;
}

static bool draw(const demo_shot_options& o, kobu_window* w, FILE* err)
{
    // Static and zero-initialised, so slots beyond max_slots stay false. A slot is a ghost only
    // when it holds a bike replayed from the demo.
    static bool ghost[world_rider_slots];
    for (int s = 0; s < world_rider_slots && s < max_slots; s++)
        ghost[s] = race.bikes[s] && race.driver_kind[s] == driver_replayed;
    // The viewed slot is used when it is in range and holds a bike; otherwise slot 0 is used.
    int v = race.viewed_slot >= 0 && race.viewed_slot < max_slots && race.bikes[race.viewed_slot] ? race.viewed_slot : 0;
    bike* b = race.bikes[v];
    // Every frame draws the same tick. The earlier frames only let the ground cache settle before
    // the last one is saved.
    for (int frame = 0; frame <= demo_shot_settle_frames; frame++) {
        const frame_desc* f = frame_begin(w);
        if (!f) {
            fprintf(err, "vortrak-sim shot: the window can't be drawn\n");
            return false;
        }
        frame_viewport(f->width, f->height);
        camera_frame_input in = {};
        in.mode = o.orbit ? camera_mode_orbit : camera_mode_ride;
        in.viewed = b;
        in.viewed_slot = v;
        in.width = o.width;
        in.height = o.height;
        in.fov = settings.fov;
        in.chase_center = opts.chase_center;
        in.rigid_camera = settings.rigid_camera != 0;
        in.third_person_distance = settings.third_person_distance;
        in.third_person_height = settings.third_person_height;
        // Fixed orbit distance and height, which only camera_mode_orbit uses.
        in.orbit_distance = 10;
        in.orbit_height = 5;
        in.selected_camera = -1;
        in.tick = race.tick;
        camera_view view;
        if (!camera_frame(in, &view)) {
            fprintf(err, "vortrak-sim shot: empty drawable\n");
            return false;
        }
        world_frame wf = {};
        wf.bikes = race.bikes;
        wf.ghost = ghost;
        wf.focus_slot = v;
        wf.tick = race.tick;
        draw_world(view, wf);
        frame_finish();
        bool last = frame == demo_shot_settle_frames;
        // Only the last frame is saved, after frame_finish and before frame_end. A failed write
        // ends the shot with status 1.
        bool saved = last && frame_save_png(o.out, f->width, f->height);
        frame_end(w);
        if (last && !saved) {
            fprintf(err, "vortrak-sim shot: can't write '%s'\n", o.out);
            return false;
        }
    }
    return true;
}

int sim_demo_shot_main(int argc, char** argv, FILE* out, FILE* err)
{
    demo_shot_options o;
    // parse returns 1 after printing its message, and 0 when every option is good.
    if (int status = parse(argc, argv, &o, err))
        return status;
    if (!sim_gl_backend)
        return shot_fail(err, "this build has no GL back end", "");
    render_options_defaults(&ropts);
    // A negative ghost_fade means the option was not given, so the renderer's default from
    // render_options_defaults stays.
    if (o.ghost_fade >= 0)
        ropts.ghost_fade_distance = o.ghost_fade;
    // The current platform is kept and put back before returning, so the GL back end is installed
    // only for this command.
    const window_ops* before = platform_current();
    platform_install(sim_gl_backend);
    kobu_window* w = window_open_gl("vortrak-sim shot", o.width, o.height, 0, 8, 24, 0, 0);
    int status = 1;
    if (!w) {
        fprintf(err, "vortrak-sim shot: can't open a GL window (without a display, set SDL_VIDEODRIVER=offscreen)\n");
    } else {
        // One frame is begun only to run render_startup with the window's context current;
        // render_shutdown below pairs with it.
        if (frame_begin(w)) {
            render_startup(render_startup_params{false});
            frame_end(w);
            // Each step runs only if the one before it succeeded, and each prints its own reason
            // on failure.
            if (set_up(o, err) && play_to(o.at, err) && draw(o, w, err)) {
                int riders = 0;
                // Counts every occupied slot, replayed or not.
                for (bike* b : race.bikes)
                    riders += b != nullptr;
                fprintf(out, "%s: %dx%d, demo %s at %.3f s, %d riders, ghost fade %.1f ft\n", o.out, o.width,
                        o.height, o.demo, race.tick * tick_period, riders, double(ropts.ghost_fade_distance));
                status = 0;
            }
            // Runs whenever the window was drawable, even when set_up stopped early.
            sim_race_finish();
        } else {
            fprintf(err, "vortrak-sim shot: the window never became drawable\n");
        }
        render_shutdown();
        window_close(w);
    }
    platform_install(before);
    return status;
}
