// draw_pass.cpp -- the game's frame: camera, world, HUD, video capture.
#include "core/draw_pass.h"

#include "base/tick_period.h"
#include "core/game.h"
#include "platform/window.h"
#include "race/race_services.h"
#include "ui/hud.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/xmalloc.h"
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "core/race_setup.h"
#include "core/startup_options.h"
#include "platform/input.h"
#include "platform/log.h"
#include "render/model.h"
#include "render/particles.h"
#include "render/terrain_render.h"
#include "render/texture.h"
#include "race/race_state.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/render_setup.h"
#include "render/world.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "ui/bindings.h"
#include "ui/settings.h"

// Views the configuration file will carry; their defaults until it does.

static FILE* video_out = stdout;

void draw_pass_set_video_out(FILE* out) { video_out = out ? out : stdout; }

static bike* viewed_bike()
{
    int s = race.viewed_slot;
    return s >= 0 && s < max_slots ? race.bikes[s] : nullptr;
}

static camera_mode mode_camera(view_mode_t mode)
{
    switch (mode) {
    case view_ride: return camera_mode_ride;
    case view_orbit: return camera_mode_orbit;
    default: return camera_mode_track;
    }
}

static camera_frame_input frame_input(const loop_state* L, view_mode_t mode, int width, int height)
{
    camera_frame_input in = {};
    in.mode = mode_camera(mode);
    in.viewed = viewed_bike();
    in.viewed_slot = race.viewed_slot;
    in.width = width;
    in.height = height;
    in.fov = settings.fov;
    in.first_person_height = settings.first_person_height;
    in.first_person_angle = settings.first_person_angle;
    in.chase_center = opts.chase_center;
    in.viewed_local = race.viewed_slot >= 0 && race.viewed_slot < max_slots &&
                      race.driver_kind[race.viewed_slot] == driver_local;
    in.rigid_camera = settings.rigid_camera != 0;
    in.third_person_distance = settings.third_person_distance;
    in.third_person_height = settings.third_person_height;
    in.orbit_angle = L->orbit_angle;
    in.orbit_distance = L->orbit_distance;
    in.orbit_height = L->orbit_height;
    in.ground = nullptr;
    in.selected_camera = ui_state.selected_camera;
    in.tick = race.tick;
    in.orientation_out = opts.print_orientation ? stdout : nullptr;
    return in;
}

static world_frame world_input()
{
    world_frame f = {};
    f.bikes = race.bikes;
    // Replayed riders (demo riders, the time trial's ghost) fade with
    // distance; online the world fades nobody.
    static bool ghosts[world_rider_slots];
    for (int s = 0; s < world_rider_slots && s < max_slots; s++)
        ghosts[s] = race.bikes[s] && race.driver_kind[s] == driver_replayed;
    f.ghost = ghosts;
    f.focus_slot = race.viewed_slot;
    f.connected = ui_state.connected;
    f.tick = race.tick;
    f.flaggers.update = track.gates.checkpoint_count > 0;
    f.flaggers.race_time = float((race.tick - race.race_start_tick) * tick_period);
    f.flaggers.start_time = float(std::floor(race.race_start_tick * tick_period));
    f.flaggers.race_laps = race.race_laps;
    f.flaggers.halfway_lap = race.halfway_lap;
    f.debug_level = opts.debug_level;
    return f;
}

bool write_ppm_frame(FILE* out, const unsigned char* rows, int width, int height)
{
    if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0)
        return false;
    size_t stride = size_t(width) * 3;
    for (int y = height - 1; y >= 0; y--)
        if (fwrite(rows + size_t(y) * stride, 1, stride, out) != stride)
            return false;
    return fflush(out) == 0;
}

static void record_video_frame(int width, int height)
{
    size_t bytes = size_t(width) * size_t(height) * 3;
    auto* pixels = static_cast<unsigned char*>(xmalloc(bytes));
    if (frame_read_rgb(width, height, pixels))
        write_ppm_frame(video_out, pixels, width, height);
    free(pixels);
}

// The HUD's view of the game this frame.
static void draw_hud(const loop_state* L, int width, int height)
{
    static vec3 positions[max_slots];
    for (int s = 0; s < max_slots; s++)
        positions[s] = race.bikes[s] && race.bikes[s]->bodies[body_frame] ? body_position(race.bikes[s]->bodies[body_frame])
                                                                           : vec3{0, 0, 0};
    hud_input in = {};
    in.width = width;
    in.height = height;
    in.viewed_slot = race.viewed_slot;
    in.now = clock_seconds();
    in.race_clock = (race.tick - race.race_start_tick) * tick_period;
    in.hidden = !opts.show_hud;
    in.paused = L->paused;
    in.hide_pause = !opts.show_pause_text;
    in.menu_shown = ui_state.menu_screen >= 0;
    in.online = ui_state.connected;
    in.rider_name = nullptr;   // rider names come with the multiplayer client
    in.followed_is_player = race.viewed_slot >= 0 && race.viewed_slot < max_slots &&
                            race.driver_kind[race.viewed_slot] == driver_local;
    in.lean_indicator = player_setup.lean_indicator == setup_yes;
    for (int i = 0; race.current_track && i < tracks.count; i++)
        if (!strcmp(tracks.dirs[i], race.current_track))
            in.track_title = tracks.names[i];
    in.message_lines = settings.message_lines;
    in.diag.fps = opts.draw_fps != 0;
    in.diag.time = opts.draw_time != 0;
    in.diag.ping = opts.draw_ping != 0;
    in.diag.render_stats = opts.draw_render_stats != 0;
    in.diag.race_clock = in.race_clock;
    in.diag.connected = ui_state.connected;
    in.bike_positions = positions;
    in.race_again_key = hooks.race_again ? control_name(L->window, results_race_again_key()) : nullptr;
    in.menu_key = control_name(L->window, bindings.menu_keys[key_esc]);
    char return_key[binding_name_size + 32];
    if (settings.bindings[binding_return_to_track].control[0]) {
        binding_describe(settings.bindings[binding_return_to_track], return_key, sizeof return_key);
        in.return_key = return_key;
    }
    hud_draw(in);
}

void draw_frame(const loop_state* L, view_mode_t mode, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    frame_viewport(width, height);
    if (mode == view_title || mode == view_editor || !track.name) {
        // The title background and the editor's view come with the menus
        // and the editor; until then these views show the clear colour.
        frame_clear();
    } else {
        camera_view v;
        if (camera_frame(frame_input(L, mode, width, height), &v)) {
            ui_state.listener_velocity = v.listener_velocity;
            ui_state.listener_position = v.position;
            ui_state.listener_right = mat3_column(v.rotation, 0);
            draw_world(v, world_input());
        }
        draw_hud(L, width, height);
    }
    if (opts.record_video && !L->paused && mode != view_title)
        record_video_frame(width, height);
    if (opts.glfinish)
        frame_finish();
}

// The loop keeps the free camera as a heading and pitch whose view
// direction is (sin h cos p, sin p, cos h cos p); the camera module keeps
// a yaw and pitch of its own: both are carried through the direction.
static vec3 free_direction_from_camera()
{
    mat3 r = yaw_pitch_rotation(cameras.free_camera.yaw, cameras.free_camera.pitch);
    return vec3{-r.m[2][0], -r.m[2][1], -r.m[2][2]};   // the view looks along -z
}

void track_camera_step(const loop_state* L)
{
    bike* b = viewed_bike();
    if (!b)
        return;
    cameras.free_camera.position = ui_state.free_camera.position;
    camera_tick_input in = {};
    in.tracking = ui_state.auto_camera;
    in.steer = L->control_values[control_steer];
    in.shift = L->control_values[control_shift];
    in.target = body_position(b->bodies[body_frame]);
    in.velocity = L->paused ? vec3{0, 0, 0} : body_velocity(b->bodies[body_frame]);
    in.last_gate = b->next_gate > 0 ? timing_sequence_index(b->next_gate - 1) : -1;
    in.fov = settings.fov;
    track_camera_tick(&ui_state.selected_camera, in);
    if (ui_state.selected_camera < 0) {
        vec3 d = free_direction_from_camera();
        ui_state.free_camera.pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, d.y)));
        ui_state.free_camera.heading = std::atan2(d.x, d.z);
    }
}

// ------------------------------------------------------------ race services

// The ground method of the "render_texture" setting.
static int chosen_ground_method() { return render_ground_method(settings.render_texture); }

static void ground_for_track()
{
    if (!terrain_render_init())
        log_printf("The ground of this track can't be drawn\n");
    particles_reset();
}

// What race setup and the tick ask of the renderer: the cache generation
// and purges, the ground renderer, particles; and where the race's and the
// bike's messages go (the log and the HUD's message lines).
void draw_pass_install_presentation()
{
    presentation_ops s = {};
    s.counters_advance = texture_generation_advance;
    s.purge_textures = purge_textures;
    s.purge_models = purge_models;
    s.ground_method = chosen_ground_method;
    s.shader_rendering = render_terrain_shader;
    s.track_loaded = ground_for_track;
    s.track_releasing = terrain_render_release;
    s.particles_step = update_particles;
    presentation_ops_install(&s);
    // Race messages reach the log and the HUD's message lines.
    static const message_ops messages = {[](const char* text) {
        log_printf("%s", text);
        hud_console_message(text);
    }};
    message_ops_install(&messages);
    bike_env.console_print = [](const char* text) {   // the bike's messages carry no line end
        log_printf("%s\n", text);
        hud_console_message(text);
    };
}
