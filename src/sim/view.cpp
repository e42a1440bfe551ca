// view.cpp -- vortrak-sim view: draw one model of the data pack into a PNG.
#include "sim/view.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "bike/catalogue.h"
#include "bike/catalogue_assets.h"
#include "data/file_index.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/frame.h"
#include "render/model.h"
#include "render/model_scene.h"
#include "render/render_options.h"
#include "render/render_setup.h"
#include "render/texture.h"
#include "sim/out_path.h"
#include "sim/help.h"

// sim_view_main refuses to run while this is null.
const window_ops* sim_gl_backend = nullptr;

constexpr int view_default_width = 640;
constexpr int view_default_height = 480;
// Bounds both sides in parse_size and is quoted in its error message.
constexpr int view_max_side = 4096;
constexpr float view_fov_degrees = 35.0f;     // vertical field of view
constexpr float view_default_yaw = 60.0f;     // degrees from the model's +x side toward its front (-z)
constexpr float view_default_pitch = 18.0f;   // degrees above the horizon
// Multiplies the bounding radius, so the sphere fills at most about 1/1.1 of the narrower
// half-angle.
constexpr float view_margin = 1.1f;           // bounding sphere to frame
// Example: a camera 10 ft from the centre gets a 0.5 ft near plane, with 0.01 ft as the floor.
constexpr float view_near_fraction = 0.05f;   // near plane as a part of the distance

// A plate-shaped model shows a sample number.
static const char* const view_usage =
    "usage: vortrak-sim view MODEL --out FILE.png [--shaders on|off] [--size WxH]\n"
    "       [--texture NAME] [--yaw DEG] [--pitch DEG]\n";

// Shared by the number texture of plate models and by the plates of a "bike:" scene.
static const char view_plate_number[] = "27";

struct view_options {
    const char* model;     // data name as given, '@' added when missing
    const char* out;
    const char* texture;   // null: the default pairing
    bool shaders;
    int width, height;
    float yaw, pitch;      // degrees
};

// Accepts "WxH" or "WXH" and nothing after it. Example: "800x600" gives 800 and 600; "800x",
// "0x600" and "5000x10" fail.
static bool parse_size(const char* text, int* w, int* h)
{
    char* end = nullptr;
    long a = strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    const char* second = end + 1;
    long b = strtol(second, &end, 10);
    if (end == second || *end || a < 1 || b < 1 || a > view_max_side || b > view_max_side)
        return false;
    *w = int(a), *h = int(b);
    return true;
}

// Either sign is accepted, up to 360 in magnitude, so -360 to 360.
static bool parse_degrees(const char* text, float* out)
{
    char* end = nullptr;
    double v = strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || std::fabs(v) > 360.0)
        return false;
    *out = float(v);
    return true;
}

// Reads one argument ahead; a value option consumes it through the i++ at the bottom of the loop.
// --out is checked for an existing parent directory here, before anything is opened.
static int parse_view_options(int argc, char** argv, view_options* o, FILE* err)
{
    *o = view_options{nullptr, nullptr, nullptr, true, view_default_width, view_default_height,
                      view_default_yaw, view_default_pitch};
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takes_value = !strcmp(a, "--out") || !strcmp(a, "--shaders") || !strcmp(a, "--size") ||
                           !strcmp(a, "--texture") || !strcmp(a, "--yaw") || !strcmp(a, "--pitch");
        if (takes_value && !v) {
            fprintf(err, "vortrak-sim view: %s needs a value\n", a);
            return 1;
        }
        if (!strcmp(a, "--out")) {
            char dir[512];
            // On failure dir holds the directory that was looked for, which the message shows.
            if (!out_parent_exists(v, dir, sizeof dir)) {
                fprintf(err, "vortrak-sim view: --out: no directory %s\n", dir);
                return 1;
            }
            o->out = v;
        } else if (!strcmp(a, "--texture")) {
            o->texture = v;
        } else if (!strcmp(a, "--shaders")) {
            if (strcmp(v, "on") && strcmp(v, "off")) {
                fprintf(err, "vortrak-sim view: --shaders takes on or off, not '%s'\n", v);
                return 1;
            }
            o->shaders = !strcmp(v, "on");
        } else if (!strcmp(a, "--size")) {
            if (!parse_size(v, &o->width, &o->height)) {
                fprintf(err, "vortrak-sim view: bad size '%s' (WxH, 1 to %d each)\n", v, view_max_side);
                return 1;
            }
        } else if (!strcmp(a, "--yaw") || !strcmp(a, "--pitch")) {
            if (!parse_degrees(v, !strcmp(a, "--yaw") ? &o->yaw : &o->pitch)) {
                fprintf(err, "vortrak-sim view: bad angle '%s'\n", v);
                return 1;
            }
        } else if (a[0] == '-' && a[1] == '-') {
            fprintf(err, "vortrak-sim view: unknown option '%s'\n", a);
            return 1;
        } else if (!o->model) {
            o->model = a;
            // Skips the i++ that would otherwise swallow the next argument as a value.
            continue;
        } else {
            fprintf(err, "vortrak-sim view: more than one model given ('%s')\n", a);
            return 1;
        }
        i++;
    }
    // A missing model or --out prints only the usage text, with no specific message.
    if (!o->model || !o->out) {
        fputs(view_usage, err);
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------ texture pairing

static bool known_file(const char* data_name)
{
    // The file index is looked up by the name without its leading '@'.
    return file_index_find(data_name[0] == '@' ? data_name + 1 : data_name) >= 0;
}

// base must be strictly longer than part; stem receives base with part cut off, and only when that
// plus its terminator fits in size. Example: "crf_frame.jm" with "_frame.jm" gives "crf".
static bool ends_with_part(const char* base, const char* part, char* stem, int size)
{
    size_t n = strlen(base), p = strlen(part);
    if (n <= p || strcmp(base + n - p, part))
        return false;
    if (n - p + 1 > size_t(size))
        return false;
    memcpy(stem, base, n - p);
    stem[n - p] = '\0';
    return true;
}

// Rules are tried in order: wheels, rider parts, painted bike parts, then an image with the
// model's stem. Only the last rule checks that the file exists in the index.
bool view_default_texture(const char* model_name, char* out, int size)
{
    const char* base = model_name[0] == '@' ? model_name + 1 : model_name;
    char stem[256];
    static const char* const wheels[] = {"front_wheel.jm", "rear_wheel.jm"};
    for (const char* w : wheels)
        if (!strcmp(base, w))
            return text_copy(out, size_t(size), "@wheels.png");
    if (!strcmp(base, "rider_body.jm") || !strcmp(base, "rider_body_fp.jm"))
        return text_copy(out, size_t(size), "@rider_body.png");
    if (!strcmp(base, "rider_head.jm"))
        return text_copy(out, size_t(size), "@rider_head.png");
    static const char* const paint_parts[] = {"_frame.jm", "_fork_upper.jm", "_fork_lower.jm",
                                              "_swingarm.jm"};
    // The painted parts share the bike's image: "@" + stem + ".png", with no check that it exists.
    for (const char* part : paint_parts)
        if (ends_with_part(base, part, stem, sizeof stem))
            return text_copy(out, size_t(size), "@") && text_append(out, size_t(size), stem) &&
                   text_append(out, size_t(size), ".png");
    // Anything else: an image of the same name beside it.
    if (!ends_with_part(base, ".jm", stem, sizeof stem))
        return false;
    // .png is tried before .ppm, and the first name the index knows is returned.
    static const char* const kinds[] = {".png", ".ppm"};
    for (const char* kind : kinds) {
        char name[300];
        if (text_copy(name, sizeof name, "@") && text_append(name, sizeof name, stem) &&
            text_append(name, sizeof name, kind) && known_file(name))
            return text_copy(out, size_t(size), name);
    }
    return false;
}

static bool plate_model(const char* model_name)
{
    return text_ends_with(model_name, "_plate.jm") || text_ends_with(model_name, "_plates.jm");
}

// An explicit --texture wins, then a plate's number texture, then the pairing rules; 0 means no
// texture when none applies.
static texture_id view_texture(const view_options& o)
{
    if (o.texture)
        return texture(o.texture);
    if (plate_model(o.model)) {
        static const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
        return make_number_texture(view_plate_number, white, black);
    }
    char name[300];
    return view_default_texture(o.model, name, sizeof name) ? texture(name) : 0;
}

// ------------------------------------------------------------ camera

// The camera framing a scene, and how far it stands.
struct view_camera {
    // Holds the eye position, the rotation rows, the field of view and both clip planes.
    scene_camera cam;
    float distance;      // eye to the model's centre
    float radius;        // of the model's bounding sphere
};

// Bounds of every part's rest pose, in the picture's frame.
static bool scene_bounds(const model_scene& s, vec3* lo, vec3* hi)
{
    bool any = false;
    for (int k = 0; k < s.count; k++) {
        const model* m = s.parts[k].m;
        vec3 at = s.parts[k].at;
        for (int i = 0; i < m->mesh_count; i++) {
            const mesh& me = m->meshes[i];
            // The rest pose is used when the mesh has one, so the framing does not depend on any
            // current deformation.
            const float* p = me.rest_positions ? me.rest_positions : me.positions;
            for (int v = 0; v < me.vertex_count; v++, p += 3) {
                vec3 q = {p[0] + at.x, p[1] + at.y, p[2] + at.z};
                // The first vertex seeds both corners so the min/max updates below start from real
                // data.
                if (!any) {
                    *lo = *hi = q;
                    any = true;
                }
                lo->x = fminf(lo->x, q.x), lo->y = fminf(lo->y, q.y), lo->z = fminf(lo->z, q.z);
                hi->x = fmaxf(hi->x, q.x), hi->y = fmaxf(hi->y, q.y), hi->z = fmaxf(hi->z, q.z);
            }
        }
    }
    return any;
}

// "bike:NAME": the catalogue model's parts at their build positions, in
// its default paint, with a sample number on its plates.
static bool bike_scene(const char* name, model_scene* s)
{
    const bike_model* m = find_bike_model(name);
    if (!m)
        return false;
    // Installed before load_bike_assets is called.
    render_install_texture_ops();
    bike_assets a;
    load_bike_assets(m, view_plate_number, bike_texture_choice{}, &a);
    model_scene_add(s, a.frame, m->frame_position, a.paint);
    model_scene_add(s, a.side_plates, m->frame_position, a.number_plate);
    model_scene_add(s, a.fork_upper, m->steering_head_position, a.paint);
    model_scene_add(s, a.front_plate, m->steering_head_position, a.number_plate);
    model_scene_add(s, a.fork_lower, m->fork_lower_position, a.paint);
    model_scene_add(s, a.swingarm, m->swingarm_position, a.paint);
    model_scene_add(s, a.front_wheel, m->front_wheel.axle_position, a.wheels);
    model_scene_add(s, a.rear_wheel, m->rear_wheel.axle_position, a.wheels);
    // True when at least one part was added to the scene.
    return s->count > 0;
}

static bool build_scene(const view_options& o, model_scene* s)
{
    *s = model_scene{};
    const char* prefix = "bike:";
    // A "bike:" prefix switches to the catalogue scene; anything else is one model placed at the
    // origin.
    if (!strncmp(o.model, prefix, strlen(prefix)))
        return bike_scene(o.model + strlen(prefix), s);
    model_scene_add(s, model_load(o.model), vec3{0, 0, 0}, view_texture(o));
    return s->count > 0;
}

static vec3 v_sub(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3 v_cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static vec3 v_unit(vec3 a)
{
    float l = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
    // A zero vector falls back to +z rather than dividing by zero.
    return l > 0 ? vec3{a.x / l, a.y / l, a.z / l} : vec3{0, 0, 1};
}

// The distance puts the bounding sphere inside the narrower half-angle with the margin. Example:
// 640x480 gives aspect 1.333, half_fov 17.5° and fit = tan 17.5° = 0.315 (vertical is the narrower
// span); with radius 1, distance = 1.1 / sin 17.5° ≈ 3.66.
static view_camera frame_model(vec3 lo, vec3 hi, const view_options& o)
{
    view_camera c = {};
    vec3 centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    vec3 half = v_sub(hi, centre);
    // The 0.01 floor keeps the distance and clip planes nonzero when every vertex sits at one
    // point.
    c.radius = fmaxf(sqrtf(half.x * half.x + half.y * half.y + half.z * half.z), 0.01f);
    float aspect = float(o.width) / float(o.height);
    float half_fov = view_fov_degrees * 0.5f * float(M_PI) / 180.0f;
    // When the picture is taller than wide, the horizontal span, tan × aspect, is the narrower
    // one.
    float fit = fminf(tanf(half_fov), tanf(half_fov) * aspect);   // the narrower of the two spans
    c.distance = view_margin * c.radius / sinf(atanf(fit));
    float yaw = o.yaw * float(M_PI) / 180.0f, pitch = o.pitch * float(M_PI) / 180.0f;
    // Bearing measured from +x toward -z (the model's front), height above.
    vec3 dir = {cosf(pitch) * cosf(yaw), sinf(pitch), -cosf(pitch) * sinf(yaw)};
    c.cam.eye = {centre.x + dir.x * c.distance, centre.y + dir.y * c.distance, centre.z + dir.z * c.distance};
    vec3 back = dir;                                   // camera +z points away from what it sees
    // At a pitch of ±90 back is parallel to world up, the cross product is zero, and v_unit's +z
    // fallback supplies right.
    vec3 right = v_unit(v_cross(vec3{0, 1, 0}, back));
    vec3 up = v_cross(back, right);
    // Rows are right, up and back, in that order.
    float r[9] = {right.x, right.y, right.z, up.x, up.y, up.z, back.x, back.y, back.z};
    memcpy(c.cam.rotation, r, sizeof r);
    c.cam.fov = view_fov_degrees;
    c.cam.near_plane = fmaxf(c.distance * view_near_fraction, 0.01f);
    // Reaches three radii past the far side of the sphere, which lies at distance + radius.
    c.cam.far_plane = c.distance + c.radius * 4.0f;
    return c;
}

// ------------------------------------------------------------ the command

static int view_run(const view_options& o, FILE* out, FILE* err)
{
    // The window is opened at the requested size, but the drawing and the PNG use the frame's own
    // width and height.
    kobu_window* w = window_open_gl("vortrak-sim view", o.width, o.height, 0, 8, 24, 0, 0);
    if (!w) {
        fprintf(err, "vortrak-sim view: can't open a GL window (without a display, set "
                     "SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    // Stays 1 unless the PNG is written.
    int status = 1;
    const frame_desc* f = frame_begin(w);
    if (!f) {
        fprintf(err, "vortrak-sim view: the window never became drawable\n");
    } else {
        render_startup(render_startup_params{false});
        model_scene scene;
        vec3 lo = {}, hi = {};
        if (!build_scene(o, &scene) || !scene_bounds(scene, &lo, &hi)) {
            fprintf(err, "vortrak-sim view: can't load model '%s'\n", o.model);
        } else {
            view_camera cam = frame_model(lo, hi, o);
            draw_model_scene(scene, cam.cam, f->width, f->height);
            // The frame is finished before frame_save_png reads it back.
            frame_finish();
            if (frame_save_png(o.out, f->width, f->height)) {
                // Only the first part's texture is reported; for a "bike:" scene that is the
                // frame's paint.
                texture_id tex = scene.parts[0].tex;
                fprintf(out, "%s: %dx%d, shaders %s, %d triangles, texture %s\n", o.out, f->width,
                        f->height, render_shaders_on() ? "on" : "off", rstats.models.triangles,
                        tex && texture_name(tex) ? texture_name(tex) : "none");
                status = 0;
            } else {
                fprintf(err, "vortrak-sim view: can't write '%s'\n", o.out);
            }
        }
        // Called only when frame_begin succeeded; render shutdown and the window close run on both
        // paths.
        frame_end(w);
    }
    render_shutdown();
    window_close(w);
    return status;
}

int sim_view_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(view_usage, out);
        return 0;
    }
    view_options o;
    if (parse_view_options(argc, argv, &o, err))
        return 1;
    if (!sim_gl_backend) {
        fprintf(err, "vortrak-sim view: this build has no GL back end\n");
        return 1;
    }
    char name[512];
    // Names without '@', without '/' and without the "bike:" prefix get '@' in front. The name
    // buffer stays alive until view_run returns.
    if (o.model[0] != '@' && !strchr(o.model, '/') && strncmp(o.model, "bike:", 5)) {
        if (!text_copy(name, sizeof name, "@") || !text_append(name, sizeof name, o.model)) {
            fprintf(err, "vortrak-sim view: model name too long\n");
            return 1;
        }
        o.model = name;
    }
    render_options_defaults(&ropts);
    ropts.use_shader = o.shaders;
    // The GL back end replaces the current platform only for the render and is put back
    // afterwards, whatever the status.
    const window_ops* before = platform_current();
    platform_install(sim_gl_backend);
    int status = view_run(o, out, err);
    platform_install(before);
    return status;
}
