// shot.cpp -- vortrak-sim shot: ride, then draw one frame of the scene.
#include "sim/shot.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/xmalloc.h"
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "core/draw_pass.h"
#include "core/wiring.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/particles.h"
#include "render/render_options.h"
#include "render/render_setup.h"
#include "render/terrain_render.h"
#include "render/world.h"
#include "sim/demo_command.h"
#include "sim/out_path.h"
#include "sim/ride.h"
#include "sim/view.h"
#include "sim/help.h"
#include "sim/hud_fixture.h"
#include "terrain/track.h"
#include "ui/hud.h"
#include "ui/settings.h"

// Used when --size is not given.
constexpr int shot_default_width = 640;
constexpr int shot_default_height = 480;
constexpr int shot_max_side = 4096;
// The real bound is checked in shot_run against track.cameras.count, once the track is loaded.
constexpr int shot_max_camera = 1 << 20;   // bounds the number before the track says how many it has
// sim_shot_main puts this into the ride options, where --ride or a later --seconds can replace it.
constexpr double shot_default_ride = 2.0;   // s ridden before the picture
constexpr const char* shot_default_bike = "crf450(2013)";
// Frames drawn before the one kept: the ground textures are built one per
// frame after the first, so a few frames let the cache settle.
constexpr int shot_settle_frames = 24;

// ride and orbit become camera modes of their own. Track-camera and free views also need
// aim_shot_camera before drawing.
enum shot_view { shot_ride, shot_orbit, shot_track_camera, shot_free };

struct shot_options {
    const char* out;
    int width, height;
    bool shaders;
    // parse_shot accepts five names and stores the index 0 to 4 of the matched name. The value
    // goes to ropts.render_texture and render_ground_method.
    int ground;              // render_texture choice: 0 software, 1 copy, 2 framebuffer
    shot_view view;
    // Counted from 1. shot_camera and aim_shot_camera subtract 1.
    int camera;              // track camera number, 1..
    // The first three are the position. The last two are handed to camera_angle as heading and
    // pitch.
    float free[5];           // X, Y, Z, heading, pitch
    bool hide_rider;         // the "hide_rider" setting: the ride view leaves out the own rider
    // Zero means no HUD; hud_fixture_option gives the nonzero kinds.
    int hud;                 // hud_fixture_kind: the HUD over a small race (hud_fixture.h), or none
};

static const char* const shot_usage =
    "usage: vortrak-sim shot RIDE-OPTIONS --ride SECONDS --out FILE.png\n"
    "       [--view ride|orbit|track-camera N|free X,Y,Z,H,P] [--size WxH]\n"
    "       [--shaders on|off] [--ground software|copy|framebuffer] [--hide-rider]\n"
    "       [--hud | --hud-results | --hud-trial | --hud-start]  (the HUD over a small race;\n"
    "       --hud-results: that race decided; --hud-trial: a time trial; --hud-start: the grid before the drop)\n"
    "       vortrak-sim shot --demo FILE --at SECONDS --out FILE.png [options]\n"
    "RIDE-OPTIONS are those of \"vortrak-sim ride --help\".\n";

// Unlike the ride parser's fail, this prints no usage.
static int shot_fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim shot: %s%s\n", what, detail);
    return 1;
}

// Reads count comma-separated numbers that must use up the whole text. With count 3, "1,2,3"
// passes, "1,2" fails for the missing comma and "1,2,3," fails because text remains after the last
// number.
static bool parse_numbers(const char* text, float* out, int count)
{
    const char* p = text;
    for (int i = 0; i < count; i++) {
        char* end = nullptr;
        double v = strtod(p, &end);
        if (end == p || !std::isfinite(v))
            return false;
        out[i] = float(v);
        p = end;
        if (i + 1 < count) {
            if (*p != ',')
                return false;
            p++;
        }
    }
    return *p == '\0';
}

// Copies the text, turns the first 'x' into a comma and reuses parse_numbers, so "640x480" becomes
// "640,480", which gives 640 and 480. "640.5x480" fails the whole-number check. Text of 64
// characters or more is refused before copying.
static bool parse_size(const char* text, int* w, int* h)
{
    float v[2];
    char copy[64];
    if (strlen(text) >= sizeof copy)
        return false;
    strcpy(copy, text);
    char* x = strchr(copy, 'x');
    if (!x)
        return false;
    *x = ',';
    if (!parse_numbers(copy, v, 2) || v[0] < 1 || v[1] < 1 || v[0] > shot_max_side ||
        v[1] > shot_max_side || v[0] != std::floor(v[0]) || v[1] != std::floor(v[1]))
        return false;
    *w = int(v[0]), *h = int(v[1]);
    return true;
}

// Takes the shot's own options out of argv; the rest are the ride's.
static int parse_shot(int argc, char** argv, shot_options* o, ride_options* r, char** rest,
                      int* rest_count, FILE* err)
{
    *o = shot_options{nullptr, shot_default_width, shot_default_height, true, 2, shot_ride, 1, {}, false, 0};
    *rest_count = 0;
    // --hide-rider and the HUD flags take no value. Every argument that is not the shot's own,
    // values included, is copied in order to rest for the ride parser.
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(a, "--hide-rider")) {
            o->hide_rider = true;
            continue;
        }
        if (hud_fixture_kind k = hud_fixture_option(a)) {
            o->hud = k;
            continue;
        }
        bool own = !strcmp(a, "--out") || !strcmp(a, "--size") || !strcmp(a, "--shaders") ||
                   !strcmp(a, "--ground") || !strcmp(a, "--view") || !strcmp(a, "--ride");
        if (!own) {
            // The caller sizes rest to argc + 1, so this cannot run past its end.
            rest[(*rest_count)++] = argv[i];
            continue;
        }
        if (!v)
            return shot_fail(err, a, " needs a value");
        i++;
        if (!strcmp(a, "--out")) {
            char dir[512];
            // The directory is checked before any window or track is opened. dir receives the name
            // used in the message.
            if (!out_parent_exists(v, dir, sizeof dir))
                return shot_fail(err, "--out: no directory ", dir);
            o->out = v;
        } else if (!strcmp(a, "--size")) {
            if (!parse_size(v, &o->width, &o->height))
                return shot_fail(err, "bad size ", v);
        } else if (!strcmp(a, "--shaders")) {
            if (strcmp(v, "on") && strcmp(v, "off"))
                return shot_fail(err, "--shaders takes on or off, not ", v);
            o->shaders = !strcmp(v, "on");
        } else if (!strcmp(a, "--ground")) {
            static const char* const names[] = {"software", "copy", "framebuffer", "shaders-copy",
                                                "shaders-framebuffer"};
            o->ground = -1;
            for (int k = 0; k < 5; k++)
                if (!strcmp(v, names[k]))
                    o->ground = k;
            if (o->ground < 0)
                return shot_fail(err, "--ground takes software, copy, framebuffer, shaders-copy or shaders-framebuffer, not ", v);
        } else if (!strcmp(a, "--ride")) {
            float s;
            if (!parse_numbers(v, &s, 1) || s < 0 || s > ride_max_seconds)
                return shot_fail(err, "--ride wants seconds from 0 to 86400, not ", v);
            // ride_parse_args runs after this, so a --seconds among the ride options overrides
            // --ride.
            r->seconds = s;
        } else if (!strcmp(v, "ride")) {
            o->view = shot_ride;
        } else if (!strcmp(v, "orbit")) {
            o->view = shot_orbit;
        } else if (!strcmp(v, "track-camera")) {
            float n;
            // track-camera takes one more argument, read as a number and required to be a whole
            // number of at least 1.
            if (i + 1 >= argc || !parse_numbers(argv[i + 1], &n, 1) || n < 1 || n > shot_max_camera ||
                n != std::floor(n))
                return shot_fail(err, "--view track-camera wants a camera number from 1", "");
            o->view = shot_track_camera;
            o->camera = int(n);
            i++;
        } else if (!strcmp(v, "free")) {
            // free takes its five numbers as one further argument.
            if (i + 1 >= argc || !parse_numbers(argv[i + 1], o->free, 5))
                return shot_fail(err, "--view free wants X,Y,Z,H,P", "");
            o->view = shot_free;
            i++;
        } else {
            return shot_fail(err, "unknown view ", v);
        }
    }
    // Nothing checks that the name ends in .png.
    if (!o->out)
        return shot_fail(err, "--out FILE.png", " is required");
    return 0;
}

// ------------------------------------------------------------ drawing

static bike* shot_bikes[world_rider_slots];

// Rebuilt for every frame from the current tick. Both track-camera and free views get
// camera_mode_track. selected_camera is -1 except for a track camera. The fov and third-person
// values come from settings, which sim_shot_main has reset to defaults.
static camera_frame_input shot_camera(const shot_options& o, bike* b, int32_t tick)
{
    camera_frame_input in = {};
    in.mode = o.view == shot_ride ? camera_mode_ride : o.view == shot_orbit ? camera_mode_orbit
                                                                           : camera_mode_track;
    in.viewed = b;
    in.viewed_slot = 0;
    in.width = o.width;
    in.height = o.height;
    in.fov = settings.fov;
    in.chase_center = vec3{0, 0.5f, 0};
    in.viewed_local = true;
    in.rigid_camera = settings.rigid_camera != 0;
    in.third_person_distance = settings.third_person_distance;
    in.third_person_height = settings.third_person_height;
    in.orbit_distance = 10;
    in.orbit_height = 5;
    in.selected_camera = o.view == shot_track_camera ? o.camera - 1 : -1;
    in.tick = tick;
    return in;
}

// Called once before drawing. A free view resets the free camera and places it. A track camera is
// aimed at the bike frame's position and velocity. Ride and orbit views need nothing here.
static void aim_shot_camera(const shot_options& o, bike* b)
{
    if (o.view == shot_free) {
        free_camera_reset();
        cameras.free_camera.position = vec3{o.free[0], o.free[1], o.free[2]};
        cameras.free_camera.fov = settings.fov;
        camera_angle(o.free[3], o.free[4]);
        return;
    }
    if (o.view != shot_track_camera)
        return;
    camera_aim a = {};
    a.tracking = true;
    a.target = body_position(b->bodies[body_frame]);
    a.velocity = body_velocity(b->bodies[body_frame]);
    a.jump = true;
    aim_camera(selected_track_camera(o.camera - 1), a);
}

// Only slot 0 of shot_bikes is filled, and it is also the focus.
static world_frame shot_world(int32_t tick)
{
    world_frame f = {};
    f.bikes = shot_bikes;
    f.focus_slot = 0;
    f.tick = tick;
    return f;
}

// Draws frames until the ground cache has settled, keeping the last.
static bool draw_shot(kobu_window* w, const shot_options& o, ride_session* s, FILE* err)
{
    // The aim must be set before the first frame, because shot_camera reads the cameras it sets
    // up.
    aim_shot_camera(o, s->b);
    hud_fixture hud = {};
    if (o.hud)
        hud_fixture_begin(&hud, s->b, body_position(s->b->bodies[body_frame]), hud_fixture_kind(o.hud));
    bool ok = true;
    // Draws shot_settle_frames + 1 frames, 25 in all, and saves only the last.
    for (int frame = 0; frame <= shot_settle_frames; frame++) {
        const frame_desc* f = frame_begin(w);
        // No frame was begun, so there is none to end.
        if (!f) {
            fprintf(err, "vortrak-sim shot: the window can't be drawn\n");
            ok = false;
            break;
        }
        frame_viewport(f->width, f->height);
        camera_view v;
        // Unlike a failed frame_begin, a frame was begun here, so it is ended before breaking.
        if (!camera_frame(shot_camera(o, s->b, s->tick), &v)) {
            fprintf(err, "vortrak-sim shot: empty drawable\n");
            frame_end(w);
            ok = false;
            break;
        }
        draw_world(v, shot_world(s->tick));
        if (o.hud)
            hud_draw(hud_fixture_input(hud, f->width, f->height));
        frame_finish();
        bool last = frame == shot_settle_frames;
        // The picture is saved before frame_end, while the frame is still current.
        bool saved = last && frame_save_png(o.out, f->width, f->height);
        frame_end(w);
        if (last && !saved) {
            fprintf(err, "vortrak-sim shot: can't write '%s'\n", o.out);
            ok = false;
        }
    }
    if (o.hud)
        hud_fixture_end(&hud);
    return ok;
}

static int shot_run(const shot_options& o, ride_options& r, FILE* out, FILE* err)
{
    // The window has the requested size, and draw_shot saves the size that each frame reports.
    kobu_window* w = window_open_gl("vortrak-sim shot", o.width, o.height, 0, 8, 24, 0, 0);
    if (!w) {
        fprintf(err, "vortrak-sim shot: can't open a GL window (without a display, set "
                     "SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    int status = 1;
    // The first drawable frame is used only to start the renderer. Asset wiring, texture ops and
    // particles are installed after it and before ride_open loads the track.
    if (frame_begin(w)) {
        render_startup(render_startup_params{false});
        frame_end(w);
        wire_track_assets(wiring_choice{true});
        render_install_texture_ops();
        particles_install();
        track_load_options load = {nullptr, 0, render_ground_method(o.ground), render_terrain_shader()};
        // r.load points at a local, so it is valid only while ride_open is called within this
        // block.
        r.load = &load;
        ride_session s;
        char message[512];
        if (!ride_open(&s, r, message, sizeof message)) {
            fprintf(err, "vortrak-sim shot: %s\n", message);
        } else if (o.view == shot_track_camera && o.camera > track.cameras.count) {
            fprintf(err, "vortrak-sim shot: track '%s' has %d track cameras, not %d\n", r.track,
                    track.cameras.count, o.camera);
            ride_close(&s);
        } else {
            particles_reset();   // binds the pool to the loaded track's particle billboards
            // A ground that cannot be set up only warns, and the frame is still drawn.
            if (terrain_render_init())
                terrain_full_update();
            else
                fprintf(err, "vortrak-sim shot: the ground can't be drawn\n");
            long ticks = std::lround(r.seconds / tick_period);
            // Particles advance once per ride tick, so the picture shows them as they stand after
            // the ride.
            for (long t = 0; t < ticks; t++) {
                ride_tick(&s);
                update_particles();
            }
            // All other slots are cleared so that draw_world sees only this bike.
            memset(shot_bikes, 0, sizeof shot_bikes);
            shot_bikes[0] = s.b;
            if (draw_shot(w, o, &s, err)) {
                char line[256];
                ride_report(&s, line, sizeof line);
                // Printed, with status 0, only when every frame was drawn and the PNG was written.
                fprintf(out, "%s: %dx%d, shaders %s, ground method %d, %d ground polygons, %d model polygons\n%s\n",
                        o.out, o.width, o.height, render_shaders_on() ? "on" : "off",
                        terrain_render_method(), rstats.terrain.ground_polygons,
                        rstats.world.model_polygons, line);
                status = 0;
            }
            terrain_render_release();
            ride_close(&s);
        }
    } else {
        fprintf(err, "vortrak-sim shot: the window never became drawable\n");
    }
    // Runs on every path once the window is open, before the window closes.
    render_shutdown();
    window_close(w);
    return status;
}

int sim_shot_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(shot_usage, out);
        return 0;
    }
    // A --demo anywhere hands the whole argv to the demo shot.
    for (int i = 0; i < argc; i++)
        if (!strcmp(argv[i], "--demo"))
            return sim_demo_shot_main(argc, argv, out, err);   // a frame of a demo (demo_shot.cpp)
    shot_options o;
    ride_options r;
    ride_options_defaults(&r);
    r.bike = shot_default_bike;
    r.seconds = shot_default_ride;
    // Zeroed, with argc + 1 slots, because every argument could end up in rest.
    char** rest = static_cast<char**>(xcalloc(size_t(argc) + 1, sizeof(char*)));
    int rest_count = 0;
    int status = parse_shot(argc, argv, &o, &r, rest, &rest_count, err);
    if (!status)
        status = ride_parse_args(rest_count, rest, &r, err, "shot");
    // rest holds pointers to argv's strings, so the strings stay after rest is freed.
    free(rest);
    if (status)
        return status;
    if (!sim_gl_backend)
        return shot_fail(err, "this build has no GL back end", "");
    // Globals are reset to defaults before the shot's options are applied, so one run does not
    // carry settings into the next.
    settings_set_defaults(&settings);
    render_options_defaults(&ropts);
    ropts.use_shader = o.shaders;
    ropts.render_texture = o.ground;
    ropts.hide_rider = o.hide_rider;
    // The GL back end is installed only for the run, and the previous one is restored whatever the
    // status.
    const window_ops* before = platform_current();
    platform_install(sim_gl_backend);
    status = shot_run(o, r, out, err);
    platform_install(before);
    return status;
}
