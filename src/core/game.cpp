// game.cpp -- start-up in its fixed order, and the shutdown sequence.
//
// Steps that belong to modules not built yet (configuration file, points
// series, GL set-up, fonts, demos, audio) are logged and passed over; each
// becomes a call into its module as it lands.  The physics world, the
// collision shapes of the track objects, race setup and the simulation
// tick are wired here.
#include "core/game.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/tick_period.h"
#include "base/xmalloc.h"
#include "bike/catalogue.h"
#include "bike/physics_world.h"
#include "bike/rider_control.h"
#include "bike/shape.h"
#include "core/demo_skip.h"
#include "core/draw_pass.h"
#include "core/engine_voices.h"
#include "core/game_menu.h"
#include "core/main_loop.h"
#include "core/race_setup.h"
#include "core/wiring.h"
#include "core/world_tick.h"
#include "core/startup_options.h"
#include "data/atomic_file.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "data/stream.h"
#include "demo/demo.h"
#include "demo/input_log.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "race/standings.h"
#include "render/particles.h"
#include "render/terrain_render.h"
#include "render/render_options.h"
#include "render/render_setup.h"
#include "render/texture.h"
#include "terrain/height_field.h"
#include "terrain/track.h"
#include "terrain/track_assets.h"
#include "ui/config.h"
#include "ui/settings.h"

track_list tracks;
demo_list demos;
int selected_track = -1;
bool fixed_files_ok = true;

constexpr const char* window_title = "Vortrak";
constexpr const char* default_track = "rabbithill";
constexpr int drawable_polls = 162;          // 1/16 s apart: about ten seconds
constexpr double drawable_poll_period = 1.0 / 16;
constexpr int record_audio_rate = 88320;     // samples per second of "--record-audio"
constexpr int startup_laps = 1000;           // the race behind the opening menu never ends

static kobu_window* game_window = nullptr;

// The fatal exit on exhausted memory: window closed, box shown, status 1.
[[noreturn]] static void memory_exhausted()
{
    static bool inside = false;
    if (!inside) {
        inside = true;
        audio_close();
        if (game_window)
            window_close(game_window);
        game_window = nullptr;
        fatal_box("Error", "Out of virtual memory");
    }
    exit(1);
}

// ---- the loop's race hooks -------------------------------------------------

static bike* slot_bike(int slot) { return slot >= 0 && slot < max_slots ? race.bikes[slot] : nullptr; }

static void apply_rider_controls(int slot, const rider_controls& c)
{
    bike* b = slot_bike(slot);
    if (!b)
        return;
    bike_controls bc = {c.steer, c.throttle, c.front_brake, c.rear_brake, c.shift,
                        c.clutch, c.dab, c.back_up, c.lean, c.return_to_track};
    apply_controls(b, bc);
    input_log_note(race.tick, slot, bc);   // a recording keeps what the rider did
}

static float clutch_of(int slot)
{
    bike* b = slot_bike(slot);
    return b ? b->clutch : 1.0f;
}

static bool reverse_steering_on(int) { return player_setup.reverse_steering == setup_yes; }
static bool time_trial_on() { return race.time_trial; }

static world* skip_world;   // the game's world, for the demo skip keys
static void skip_demo_key(int seconds)
{
    if (skip_world)
        skip_demo(*skip_world, seconds, opts.accurate_skip != 0);
}

static bool warp_leader_done()
{
    bike* leader = standings_leader();
    return leader && lap_count(leader) >= race.race_laps;
}

// Under "--warp" the next race starts with the lineup rotated by one place.
static void warp_next_race()
{
    int last = race.lineup[max_slots - 1];
    memmove(race.lineup + 1, race.lineup, (max_slots - 1) * sizeof race.lineup[0]);
    race.lineup[0] = last;
    int duration = static_cast<int>(settings.minutes * 60 / tick_period);
    race_setup(race.lineup, false, settings.record != 0, duration, static_cast<int>(settings.laps),
               settings.skill);
}

// "--record-audio": the capture file, and the tick that appends one mixed
// block of the readback back end after every simulation tick.
static FILE* audio_capture = nullptr;
constexpr int record_audio_block = static_cast<int>(tick_period * record_audio_rate);   // 690 samples

static void capture_tick_audio()
{
    if (!audio_capture)
        return;
    const int16_t* block = audio_mix_block();
    if (block && fwrite(block, sizeof *block, record_audio_block, audio_capture) !=
                     static_cast<size_t>(record_audio_block)) {
        log_printf("Audio capture write failed; capture stopped\n");
        fclose(audio_capture);
        audio_capture = nullptr;
    }
}

static void open_audio()
{
    if (opts.record_audio_path) {
        audio_capture = fopen(opts.record_audio_path, "wb");
        if (!audio_capture)
            log_printf("Can't create audio capture file '%s'\n", opts.record_audio_path);
        else if (!audio_open_readback(record_audio_rate, record_audio_block)) {
            fclose(audio_capture);
            audio_capture = nullptr;
        }
    } else if (!opts.no_sound) {
        audio_open_output(game_window);   // may fail: the game runs silent
    }
}

static void close_audio()
{
    audio_close();
    if (audio_capture)
        fclose(audio_capture);
    audio_capture = nullptr;
}

static void install_race_hooks()
{
    hooks.after_tick = capture_tick_audio;
    engine_voices_install();
    hooks.apply_controls = apply_rider_controls;
    hooks.clutch_engagement = clutch_of;
    hooks.reverse_steering = reverse_steering_on;
    hooks.in_time_trial = time_trial_on;
    hooks.time_trial_reset = time_trial_reset;
    hooks.warp_race_done = warp_leader_done;
    hooks.warp_restart = warp_next_race;
    hooks.demo_skip = skip_demo_key;
}

static void release_axes() { bindings_release(&bindings); }

static void resolve_bindings() { bindings_resolve(&bindings, game_window, &settings); }

static void detect_mmx()
{
#if defined(__x86_64__) || defined(__i386__)
    opts.have_mmx = __builtin_cpu_supports("mmx") ? 1 : 0;
#else
    opts.have_mmx = 0;
#endif
    if (!opts.have_mmx)
        log_printf("This CPU does not have MMX!\n");
}

// The track directory named wanted, or -1.
static int find_track(const char* wanted)
{
    for (int i = 0; i < tracks.count; i++)
        if (strcmp(tracks.dirs[i], wanted) == 0)
            return i;
    return -1;
}

// The track menu's choice: the command line's track, else the configured
// one.  A name that matches no track leaves the choice alone and is
// reported in the log, and on standard error when the command line gave it.
static void choose_track()
{
    const char* wanted = opts.start_track ? opts.start_track
                                          : (settings.track[0] ? settings.track : default_track);
    int found = find_track(wanted);
    if (found >= 0) {
        selected_track = found;
        // Remembered at exit: a track chosen on the command line is the
        // next start's track.
        text_copy(settings.track, sizeof settings.track, tracks.dirs[found]);
        return;
    }
    log_printf("Unknown track '%.900s'\n", wanted);
    if (opts.start_track)
        fprintf(stderr, "Unknown track '%.900s'\n", wanted);
}

// Checks the demo named on the command line: a name inside the demo folder
// ("@demos/NAME", ".vkdemo" added when missing) whose header the demo reader
// accepts and whose track is installed.  A demo that passes becomes the one
// played and makes its track the current one; one that does not is reported
// in the log and the game starts normally.
static bool check_demo_argument(const char* name)
{
    char data_name[path_max];
    if (!demo_data_name(name, data_name, sizeof data_name)) {
        log_printf("Demo '%.900s' not played: a demo is named inside the demo folder (no '/', '\\' or '..')\n",
                   name);
        return false;
    }
    file_stream* f = stream_open(data_name, "rb");
    if (!f) {
        log_printf("Can't open demo '%.900s'\n", data_name);
        return false;
    }
    demo_header* h = static_cast<demo_header*>(xcalloc(1, sizeof *h));
    char why[160];
    bool ok = demo_read_header(f, h, why, sizeof why);
    stream_close(f);
    int found = ok ? find_track(h->track) : -1;
    if (!ok)
        log_printf("'%.900s' is not a demo file: %s\n", data_name, why);
    else if (found < 0)
        log_printf("Demo '%.900s' is on the unknown track '%.900s'\n", data_name, h->track);
    free(h);
    if (found < 0)
        return false;
    selected_track = found;
    demo_choose_playback(data_name);
    return true;
}

static bool open_window()
{
    int flags = opts.color_bits;
    int width = settings.xres, height = settings.yres;
    if (settings.video_mode != 1) {
        flags |= window_flag_fullscreen;
        width = height = 0;   // the chosen mode's size; 0 x 0 = the desktop's
        const video_mode_choice* items = nullptr;
        int count = video_mode_choices(&items);
        if (items && settings.video_mode >= 0 && settings.video_mode < count) {
            width = items[settings.video_mode].width;
            height = items[settings.video_mode].height;
        }
        ui_state.fullscreen = true;
    }
    char mappings[path_max];
    if (home_path(mappings, sizeof mappings, "@gamecontrollerdb.txt"))
        input_set_mapping_file(mappings);   // the player's extra controller mappings
    game_window = window_open_gl(window_title, width, height, flags, 0, opts.depth_bits, 0, 0);
    return game_window != nullptr;
}

// Polls begin-frame until the window can be drawn; false when it never can.
static bool wait_for_drawable()
{
    for (int polls = 0;; polls++) {
        if (frame_begin(game_window))
            return true;
        if (polls == drawable_polls)
            return false;
        sleep_seconds(drawable_poll_period);
    }
}

// The renderer's share of the settings and options.
static void fill_render_options()
{
    render_options_defaults(&ropts);
    ropts.use_shader = settings.use_shader != 0;
    ropts.render_texture = settings.render_texture;
    ropts.texture_drop_levels = opts.texture_level;
    ropts.texture_compress = opts.texture_compress;
    ropts.ground_mipmaps = settings.ground_mipmaps != 0;
    ropts.lod_scale = opts.lod_scale;
    ropts.lod_bias = opts.lod_bias;
    ropts.no_vertex_arrays = opts.no_vertex_arrays != 0;
    ropts.fugly = opts.fugly != 0;
    ropts.reflections = opts.reflections != 0;
    ropts.lens_flare = settings.lens_flare != 0;
    ropts.model_detail = settings.model_detail;
    ropts.hide_rider = settings.hide_rider != 0;
    ropts.ghost_fade_distance = settings.ghost_fade_distance;
    ropts.terrain_detail = opts.terrain_detail;
    ropts.ground_texture_level = opts.ground_texture_level;
    ropts.ground_texture_dim = opts.ground_texture_dim;
    ropts.texture_verbosity = ropts.model_verbosity = opts.debug_level;
}

// True once the renderer runs on a GL context; a back end without GL (the
// headless one) leaves every loader at its headless default.
static bool render_live;

// The first frame: the renderer comes up on the new context and presents it.
static bool first_frame()
{
    fill_render_options();
    render_live = render_context_available();
    if (render_live)
        render_startup(render_startup_params{opts.fugly != 0});
    return frame_end(game_window);
}

// The loop whose frames are drawn (its orbit camera and pause state).
static const loop_state* drawing_loop;

static void draw_with_loop(view_mode_t mode, int width, int height)
{
    if (drawing_loop)
        draw_frame(drawing_loop, mode, width, height);
}


// ---- close requests -----------------------------------------------------------
// SIGINT and SIGTERM ask the game to end as the window's close button does:
// the loop stops after its pass and the shutdown sequence runs (writing the
// configuration).  A second signal during the shutdown acts as usual.

static volatile sig_atomic_t close_signal;   // the signal that asked to close, 0 = none
static struct sigaction previous_int, previous_term;
static void (*previous_frame_done)();

static void on_close_signal(int number) { close_signal = number; }

static void check_close_signal()
{
    if (previous_frame_done)
        previous_frame_done();
    if (close_signal && !ui_state.quit_requested) {
        log_printf("Signal %d: closing\n", int(close_signal));
        ui_state.quit_requested = true;
    }
}

static void catch_close_signals()
{
    close_signal = 0;
    struct sigaction sa = {};
    sa.sa_handler = on_close_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &sa, &previous_int);
    sigaction(SIGTERM, &sa, &previous_term);
    previous_frame_done = hooks.frame_done;
    hooks.frame_done = check_close_signal;
}

static void release_close_signals()
{
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    hooks.frame_done = previous_frame_done;
    previous_frame_done = nullptr;
}

static void shutdown_sequence()
{
    const robot_ops& robots = robots_now();
    const demo_ops& demo = demos_now();
    if (series_now().record_event)
        series_now().record_event();
    if (race.line_set >= 0 && robots.lines_save)
        robots.lines_save();
    if (robots.lines_free)
        robots.lines_free();
    physics_contacts_clear();
    race_free_bikes();
    if (demo.playback_close)
        demo.playback_close();
    if (demo.recording_stop)
        demo.recording_stop();
    if (track.name) {
        if (render_live)
            terrain_render_release();
        release_track();
    }
    race_set_track(nullptr);
    physics_world_destroy();
    close_audio();
    if (render_live) {   // GL objects go while their context still exists
        render_shutdown();
        render_live = false;
    }
    game_menu_stop();
    release_axes();
    if (game_window)
        window_close(game_window);
    game_window = nullptr;
    config_write(settings, player_setup);
    sleep_seconds(1.0);
    log_printf(nullptr);
}

// Data discovery: the home folder and the log, then the game data.
static bool discover_data()
{
    const char* home = data_root(0);
    if (home) {
        char log_name[path_max];
        make_parent_dirs(home);
        if (text_copy(log_name, sizeof log_name, "KOBU_LOGFILE=") &&
            text_append(log_name, sizeof log_name, home) &&
            text_append(log_name, sizeof log_name, "lastlog.txt"))
            log_printf("%s", log_name);
    }
    atomic_remove_stale(home);
    return game_data_check();
}

int game_main(int argc, char** argv, const window_ops* backend)
{
    if (command_line_wants_help(argc, argv)) {
        fputs(command_line_usage, stdout);
        return 0;
    }
    xmalloc_set_fatal(memory_exhausted);
    platform_install(backend);
    startup_options_defaults(&opts);
    config_defaults(&settings, &player_setup);
    memset(&ui_state, 0, sizeof ui_state);
    ui_state.selected_camera = -1;

    if (!discover_data()) {
        fatal_box("Problem starting Vortrak", "Can't find game data\n");
        log_printf(nullptr);
        return 1;
    }
    fixed_files_ok = generic_shape_check();
    detect_mmx();
    settings_apply_default_preset(&settings);
    config_read(&settings, &player_setup);
    demo_set_backups(settings.demo_backups);
    derive_detail_settings(settings, &opts);
    int status = parse_command_line(argc, argv, &opts, &settings);
    if (status >= 0) {
        log_printf(nullptr);
        return status;
    }
    terrain_verbosity = opts.debug_level;
    if (opts.connect_address) {
        // Said and refused, rather than starting offline as if nothing
        // had been asked.
        const char* no_online = "This build of Vortrak cannot race online: --connect is not available\n";
        fputs(no_online, stderr);
        log_printf("%s", no_online);
        log_printf(nullptr);
        return 1;
    }
    discover_tracks(file_name_list(), &tracks, opts.debug_level);
    discover_demos(file_name_list(), &demos, opts.debug_level);
    if (tracks.count == 0) {
        fputs("No tracks found\n", stderr);
        log_printf(nullptr);
        return 1;
    }
    log_printf("Points series: not built yet\n");
    choose_track();
    if (!open_window()) {
        log_printf(nullptr);
        return 1;
    }
    open_audio();
    if (!wait_for_drawable() || !first_frame()) {
        shutdown_sequence();
        return 0;
    }
    resolve_bindings();
    if (!physics_world_create())
        log_printf("Physics world could not be created\n");
    wire_simulation(wiring_choice{render_live, opts.learn_lines != 0, opts.debug_level});
    world sim = simulation_world(opts);
    skip_world = &sim;
    race_setup_init();
    // The loaders announce their steps on the title background.
    track_asset_ops assets = track_assets();
    assets.announce = game_menu_announce;
    track_assets_install(&assets);
    game_menu_loading_window(game_window, render_live);
    // A robot rides the race behind the opening menu.
    if (opts.file_argument && !check_demo_argument(opts.file_argument))
        opts.file_argument = nullptr;
    if (!opts.file_argument)
        race.lineup[0] = lineup_robot;
    install_race_hooks();
    if (selected_track >= 0)
        race_setup(race.lineup, opts.file_argument != nullptr, false, 0, startup_laps, settings.skill);
    opts.file_argument = nullptr;
    demo_choose_playback(nullptr);   // later playbacks choose their own demo
    ui_state.menu_screen = opts.connect_address ? -1 : 0;

    loop_state loop;
    loop_init(&loop, game_window);
    loop.sim = &sim;
    drawing_loop = &loop;
    if (render_live) {
        hooks.draw = draw_with_loop;
        hooks.track_camera_tick = track_camera_step;
    }
    game_menu_start(game_window, render_live, opts.debug_level, resolve_bindings);
    loop.view_mode = view_ride;
    catch_close_signals();
    loop_run(&loop);
    release_close_signals();
    shutdown_sequence();
    return 0;
}
