// frame_bench.cpp -- frame time of the riding view on the generated track.
//
// Opens the game's SDL window (under Xvfb, or SDL's offscreen driver),
// brings the renderer up as the game does, sets up a race on "rabbithill"
// with the player in slot 0 and robots behind, and rides it with the
// vortrak-sim autopilot while drawing the riding view.  For each window
// size (640x480, 1280x720), bike count (1, 10) and ground-texture method
// (software, copy, framebuffer) it reports frames per second and
// milliseconds per frame: the whole frame (world drawn, glFinish, buffer
// swap) averaged over the timed frames after a warm-up that lets the
// ground-texture cache settle.  The timed frames alternate between the
// view without the HUD and with it ("--hidden-hud" off and on), so both
// figures see the same scene and the same machine load.  Needs the generated game data (VK_HOME,
// else the build's game directory).  Not run by ctest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/rider_control.h"
#include "bike/shape.h"
#include "core/draw_pass.h"
#include "core/game.h"
#include "core/race_setup.h"
#include "core/wiring.h"
#include "core/startup_options.h"
#include "core/world_tick.h"
#include "data/file_index.h"
#include "platform/log.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/window.h"
#include "race/rules.h"
#include "render/font.h"
#include "render/gl.h"
#include "render/model.h"
#include "render/particles.h"
#include "render/render_options.h"
#include "render/render_setup.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/texture.h"
#include "sim/race.h"
#include "terrain/track.h"
#include "ui/settings.h"

constexpr int warm_frames = 40;       // the ground cache fills one texture per frame
constexpr int timed_frames = 150;
constexpr int ticks_per_frame = 2;    // the scene moves between frames
constexpr int start_ticks = 2000;     // past the gate drop, so the bikes ride

static autopilot_state pilots[max_slots];
static world sim;

struct bench_case {
    int width, height;
    int bikes;
    int choice;          // "render_texture" choice: 0 software, 1 copy, 2 framebuffer
    const char* method;
};

static void ride(int bikes)
{
    for (int t = 0; t < ticks_per_frame; t++) {
        for (int i = 0; i < bikes; i++)
            if (race.bikes[i])
                apply_controls(race.bikes[i], autopilot_controls(&pilots[i], race.bikes[i]));
        simulation_tick(sim);
    }
}

static bool run(const bench_case& c)
{
    kobu_window* w = window_open_gl("frame_bench", c.width, c.height, 0, 8, 24, 0, 0);
    if (!w || !frame_begin(w)) {
        std::fprintf(stderr, "frame_bench: can't open a %dx%d GL window\n", c.width, c.height);
        return false;
    }
    render_options_defaults(&ropts);
    ropts.render_texture = c.choice;
    settings.render_texture = c.choice;
    render_startup(render_startup_params{false});
    frame_end(w);
    wire_simulation(wiring_choice{true});

    int lineup[max_slots] = {};
    lineup[0] = lineup_human;
    for (int i = 1; i < c.bikes; i++)
        lineup[i] = lineup_robot;
    race_set_tick(0);
    race_set_track(nullptr);   // a new window: load the track again
    race_setup(lineup, false, false, 0, 10, 0);
    bool ok = race.current_track != nullptr;
    if (ok) {
        for (int i = 0; i < max_slots; i++)
            pilots[i] = {};
        race_set_start_tick(race.tick - start_ticks);   // the gate is long gone
        loop_state L = {};
        L.view_mode = view_ride;
        double total[2] = {0, 0};   // without and with the HUD
        for (int f = 0; f < warm_frames + 2 * timed_frames && ok; f++) {
            int hud = f % 2;
            opts.show_hud = hud;
            ride(c.bikes);
            auto t0 = std::chrono::steady_clock::now();
            const frame_desc* d = frame_begin(w);
            if (!d) {
                ok = false;
                break;
            }
            draw_frame(&L, view_ride, d->width, d->height);
            glFinish();
            frame_end(w);
            if (f >= warm_frames)
                total[hud] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        opts.show_hud = 1;
        double ms = total[0] / timed_frames, hud_ms = total[1] / timed_frames;
        std::printf("%4dx%-4d %5d   %-12s %8.1f %9.2f %9.2f %+6.1f%%\n", c.width, c.height, c.bikes, c.method,
                    1000.0 / ms, ms, hud_ms, 100.0 * (hud_ms - ms) / ms);
        std::fflush(stdout);
    }
    race_free_bikes();
    if (track.name) {
        terrain_render_release();
        release_track();
    }
    race_set_track(nullptr);
    fonts_free();
    models_shutdown();
    textures_shutdown();
    delete_programs();
    window_close(w);
    return ok;
}

int main()
{
    char scratch[] = "/tmp/frame_bench.XXXXXX";
    if (!mkdtemp(scratch)) {
        std::perror("frame_bench: mkdtemp");
        return 1;
    }
    setenv("XDG_DATA_HOME", scratch, 1);
    if (!getenv("VK_HOME"))
        setenv("VK_HOME", VK_GAME_DIR, 1);
    setenv("KOBU_LOGFILE", (std::string(scratch) + "/log.txt").c_str(), 1);
    if (!getenv("DISPLAY") && !getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    sdl_platform_install();
    if (!game_data_check()) {
        std::fprintf(stderr, "frame_bench: can't find game data\n");
        return 1;
    }
    startup_options_defaults(&opts);
    settings_set_defaults(&settings);
    derive_detail_settings(settings, &opts);
    discover_tracks(file_name_list(), &tracks, 0);
    for (int i = 0; i < tracks.count; i++)
        if (!std::strcmp(tracks.dirs[i], "rabbithill"))
            selected_track = i;
    if (selected_track < 0 || !physics_world_create()) {
        std::fprintf(stderr, "frame_bench: no rabbithill or no physics\n");
        return 1;
    }
    wire_simulation(wiring_choice{false});
    sim = simulation_world(opts);
    race_setup_init();
    setup_defaults(&player_setup);
    player_setup.auto_shift = setup_yes;
    std::printf("riding view on rabbithill, %d frames after %d, %d ticks between frames\n", timed_frames,
                warm_frames, ticks_per_frame);
    std::printf("size      bikes   ground          fps  ms/frame  with HUD   HUD\n");
    static const int sizes[2][2] = {{640, 480}, {1280, 720}};
    static const char* const methods[] = {"software", "copy", "framebuffer"};
    for (const auto& size : sizes)
        for (int bikes : {1, 10})
            for (int m = 0; m < 3; m++)
                if (!run(bench_case{size[0], size[1], bikes, m, methods[m]}))
                    return 1;
    physics_world_destroy();
    return 0;
}
