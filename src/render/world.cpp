// world.cpp -- the world frame: step order, lights and fog, riders and
// their fades, statues, debug lines, statistics.
#include "render/world.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "render/billboards.h"
#include "render/bike_draw.h"
#include "render/camera.h"
#include "render/flares.h"
#include "render/gl.h"
#include "render/model.h"
#include "render/render_options.h"
#include "render/shaders.h"
#include "render/sky.h"
#include "render/terrain_render.h"
#include "render/texture.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// Caps the recorded lines drawn in one frame even if the callback keeps reporting lines.
constexpr int debug_line_max = 1 << 20;   // recorded lines looked at per frame, at most


// Clears the maxima as well; stats_end only ever raises them, so this is the only way to lower
// them.
void world_stats_reset()
{
    rstats.world = world_stats{};
    rstats.world_max = world_stats{};
}

static int max_of(int a, int b) { return a > b ? a : b; }

// Called first in draw_world, so the model, bind and program switch counters that stats_end reads
// cover exactly this frame.
static void stats_begin()
{
    rstats.world = world_stats{};
    model_stats_reset();
    texture_binds_reset();
    program_switches_reset();
}

// The ground and billboard counts are written into rstats.world during the frame; only model
// polygons, binds and switches are copied in here.
static void stats_end()
{
    world_stats& s = rstats.world;
    s.model_polygons = rstats.models.triangles;
    s.texture_changes = texture_binds();
    s.shader_changes = program_switches();
    world_stats& m = rstats.world_max;
    m.ground_polygons = max_of(m.ground_polygons, s.ground_polygons);
    m.ground_quads = max_of(m.ground_quads, s.ground_quads);
    m.model_polygons = max_of(m.model_polygons, s.model_polygons);
    m.billboards = max_of(m.billboards, s.billboards);
    m.texture_changes = max_of(m.texture_changes, s.texture_changes);
    m.shader_changes = max_of(m.shader_changes, s.shader_changes);
}

// ---------------------------------------------------------------- fades

float ghost_fade(float distance, float fade_distance)
{
    // With no usable fade distance, or a NaN distance, the rider is drawn fully.
    if (!(fade_distance > 0) || !std::isfinite(fade_distance) || std::isnan(distance))
        return 1.0f;
    float half = fade_distance * 0.5f;
    // Fades over the outer half: with fade_distance 100, distance 50 or less gives 0, 75 gives
    // 0.5, 100 or more gives 1.
    float a = (distance - half) / (fade_distance - half);
    return a < 0 ? 0 : (a > 1 ? 1 : a);
}

static bool slot_in_range(int s) { return s >= 0 && s < world_rider_slots; }

static vec3 frame_position(const bike* b) { return body_position(b->bodies[body_frame]); }

void rider_fades(const world_frame& f, vec3 camera, float* fade)
{
    bool focus_bike = slot_in_range(f.focus_slot) && f.bikes && f.bikes[f.focus_slot];
    // Distances are measured from the focused bike's frame body, or from the camera when no bike
    // is in focus.
    vec3 from = focus_bike ? frame_position(f.bikes[f.focus_slot]) : camera;
    for (int s = 0; s < world_rider_slots; s++) {
        const bike* b = f.bikes ? f.bikes[s] : nullptr;
        fade[s] = 1.0f;
        // Only ghosts are faded, and never in a connected game.
        if (!b || f.connected || !f.ghost || !f.ghost[s])
            continue;
        // The rider being watched is never faded against itself.
        if (focus_bike && s == f.focus_slot)
            continue;
        fade[s] = ghost_fade(vec3_length(vec3_sub(frame_position(b), from)), ropts.ghost_fade_distance);
    }
}

// ---------------------------------------------------------------- lights

static void set_fog(const track_lighting& l)
{
    // The shaders fog by the fixed-function fog state even while GL_FOG
    // is off: no fog must mean a density of 0.
    float density = l.fog_density > 0 ? l.fog_density : 0.0f;
    const GLfloat colour[4] = {l.fog_color.x, l.fog_color.y, l.fog_color.z, 1};
    // GL_EXP uses only the density and colour, not start or end distances.
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, colour);
    if (density > 0)
        glEnable(GL_FOG);
    else
        glDisable(GL_FOG);
}

// With the whole view loaded: a directional sun in world coordinates.
static void set_sun(const track_lighting& l)
{
    // A w of 0 makes GL_LIGHT0 directional; GL transforms the position by the current modelview,
    // so draw_world calls this after load_view.
    const GLfloat position[4] = {l.sun_vector.x, l.sun_vector.y, l.sun_vector.z, 0};
    const GLfloat ambient[4] = {l.ambient.x, l.ambient.y, l.ambient.z, 1};
    const GLfloat colour[4] = {l.sun_color.x, l.sun_color.y, l.sun_color.z, 1};
    const GLfloat global[4] = {l.global_ambient.x, l.global_ambient.y, l.global_ambient.z, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    // Specular highlights are computed toward the actual eye position.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glEnable(GL_LIGHT0);
}

// ---------------------------------------------------------------- statues

static bool statue_too_far(float distance)
{
    // The distance limit grows with the square of model_detail; above statue_detail_limit no
    // statue is culled by distance.
    float detail = ropts.model_detail;
    return detail <= statue_detail_limit && distance > statue_distance_factor * detail * detail;
}

// Placed orientation, or turned upright about the vertical toward the eye
// when a facing statue is far enough (its +z toward the camera).
static mat3 statue_rotation(const statue& s, vec3 eye, float distance)
{
    // A facing_distance of 0 never turns; the negated comparison also keeps the placed orientation
    // when the test yields NaN.
    if (s.facing_distance == 0 || !(std::fabs(s.facing_distance - ropts.lod_bias) < ropts.lod_scale * distance))
        return s.orientation;
    // Only the horizontal direction to the eye counts; straight overhead falls back to +z.
    vec3 z = vec3_normalize_or({eye.x - s.position.x, 0, eye.z - s.position.z}, {0, 0, 1});
    // A rotation about the vertical whose third column is z, so the model's +z points at the eye.
    return {{{z.z, 0, z.x}, {0, 1, 0}, {-z.x, 0, z.z}}};
}

static void draw_statues(const camera_view& v)
{
    const vec3 eye = v.position;
    // The lit pass draws every shown statue; the environment pass below repeats the same culling
    // and rotation for models with has_env so both passes line up.
    lit_pass_begin(1.0f);
    for (int i = 0; i < track.statues.count; i++) {
        const statue& s = track.statues.items[i];
        if (!s.shown || !s.texture)
            continue;
        float d = vec3_length(vec3_sub(s.position, eye));
        if (statue_too_far(d))
            continue;
        mat3 r = statue_rotation(s, eye, d);
        use_texture_set({s.texture, s.normal_map, s.specular_map});
        draw_model(s.shown, s.position, &r.m[0][0], eye, nullptr);
    }
    texture_id env = sky_env_texture();
    // Reflections need both the option and a sky environment texture.
    if (ropts.reflections && env) {
        env_pass_begin(env);
        for (int i = 0; i < track.statues.count; i++) {
            const statue& s = track.statues.items[i];
            if (!s.shown || !s.texture || !s.shown->has_env)
                continue;
            float d = vec3_length(vec3_sub(s.position, eye));
            if (statue_too_far(d))
                continue;
            mat3 r = statue_rotation(s, eye, d);
            use_env_maps(s.normal_map);
            draw_model_env(s.shown, s.position, &r.m[0][0], eye, nullptr);
        }
    }
    model_passes_end();
}

// ---------------------------------------------------------------- debug lines

static void debug_begin()
{
    // Fixed program, unlit and untextured, with alpha blending; each caller turns GL_TEXTURE_2D
    // back on afterwards.
    use_program(program_fixed);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

static void draw_recorded_lines(const world_frame& f, vec3 eye)
{
    if (f.debug_level < 2 || !f.debug || !f.debug->recorded_line)
        return;
    debug_begin();
    world_line l;
    // Stops at the first index for which the callback reports no line, or at debug_line_max.
    for (int i = 0; i < debug_line_max && f.debug->recorded_line(i, &l); i++) {
        if (!l.points || l.count <= 0)
            continue;
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k < l.count; k++) {
            vec3 d = vec3_sub(l.points[k], eye);
            // Alpha falls with squared distance to the eye, clamped between debug_line_alpha_min
            // and 1.
            float a = 1.0f - debug_line_fade * vec3_dot(d, d);
            a = a < debug_line_alpha_min ? debug_line_alpha_min : (a > 1 ? 1 : a);
            glColor4f(1, 1, 1, a);
            glVertex3f(l.points[k].x, l.points[k].y, l.points[k].z);
        }
        glEnd();
    }
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

static void draw_box(vec3 c, float h)
{
    // Corner bits: 4 is +x, 2 is +y, 1 is +z; each row lists one face's four corners; h is half
    // the side.
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    glBegin(GL_QUADS);
    for (const auto& face : faces)
        for (int corner : face)
            glVertex3f(c.x + (corner & 4 ? h : -h), c.y + (corner & 2 ? h : -h), c.z + (corner & 1 ? h : -h));
    glEnd();
}

static void draw_followed_line(const world_frame& f, int slot)
{
    if (f.debug_level < 2 || !f.debug || !f.debug->followed_line)
        return;
    world_line l;
    if (!f.debug->followed_line(slot, &l) || !l.points || l.count <= 0)
        return;
    debug_begin();
    for (int k = 0; k < l.count; k++) {
        // A negative speed marks an airborne point, drawn red, otherwise green; the target point
        // gets its own box size.
        bool airborne = l.speeds && l.speeds[k] < 0;
        if (airborne)
            glColor4f(1.0f, 0.3f, 0.2f, 1.0f);
        else
            glColor4f(0.2f, 1.0f, 0.3f, 1.0f);
        draw_box(l.points[k], k == l.target ? debug_target_box : debug_point_box);
    }
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

// ---------------------------------------------------------------- riders

static int view_mode_of(int slot, int eye_slot)
{
    if (slot != eye_slot)
        return bike_view_other;
    return ropts.hide_rider ? bike_view_rider_hidden : bike_view_rider_shown;
}

// Opaque riders (translucent false) or the faded ones with their alpha.
static void draw_riders(const camera_view& v, const world_frame& f, const float* fade, bool translucent)
{
    if (!f.bikes)
        return;
    // With no valid viewed slot every bike is drawn as another rider's.
    int eye_slot = slot_in_range(v.viewed_slot) ? v.viewed_slot : -1;
    for (int s = 0; s < world_rider_slots; s++) {
        bike* b = f.bikes[s];
        // A fully faded rider is not drawn at all: drawn invisibly it
        // would still write depth and hide what lies behind it.
        if (!b || fade[s] <= 0 || (fade[s] < 1) != translucent)
            continue;
        draw_bike_and_rider(b, view_mode_of(s, eye_slot), v.position, translucent ? fade[s] : 1.0f);
        draw_followed_line(f, s);
    }
}

// ---------------------------------------------------------------- the frame

static void update_flaggers(const world_flaggers& fl)
{
    if (!fl.update || !track.name || !timing_gates_usable())
        return;
    starter_flagger_update(fl.race_time, fl.start_time);
    lap_flagger_update(fl.leader_laps, fl.race_laps, fl.halfway_lap);
    // The list goes only with a positive count and the count only with a list, so a null list
    // never pairs with a count.
    caution_flaggers_update(fl.down_count > 0 ? fl.down_entries : nullptr, fl.down_entries ? fl.down_count : 0);
}

// The camera's axes as rows (the transpose of its rotation).
static void camera_rows(const camera_view& v, float out[9])
{
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            out[row * 3 + c] = v.rotation.m[c][row];
}

static void background(const camera_view& v)
{
    glEnable(GL_DEPTH_TEST);
    // Depth always passes while the sky is drawn over the freshly cleared depth buffer.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);   // a depth clear is masked by the depth write mask
    // The fugly option clears colour and depth instead of drawing the sky.
    if (ropts.fugly) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_sky(v);
}

void draw_world(const camera_view& v, const world_frame& f)
{
    stats_begin();
    // 1, 2: flaggers, animations, the terrain's view of the camera.
    update_flaggers(f.flaggers);
    update_animations(f.tick);
    terrain_render_frame(v);
    // 3: the rotation alone for the sky; the shaders' environment matrix.
    load_view_rotation(v);
    if (gldrv.caps.shaders_on) {
        float rows[9];
        camera_rows(v, rows);
        set_env_matrix(rows);
    }
    // 4, 5: background, fog.
    background(v);
    const track_lighting& l = track_lighting_now();
    set_fog(l);
    // 6: the whole view and the sun.
    load_view(v);
    set_sun(l);
    // 7: the ground.
    draw_terrain(v);
    // 8: models keep what is nearly opaque.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    // Texels below world_alpha_test are discarded, so only nearly opaque ones write depth.
    glAlphaFunc(GL_GEQUAL, world_alpha_test);
    // 9, 10: opaque riders, statues.
    float fade[world_rider_slots];
    // Computed once and shared by both rider passes, so each rider lands in exactly one of them.
    rider_fades(f, v.position, fade);
    draw_riders(v, f, fade, false);
    // Statues and billboards need a loaded track; without one the billboard count is 0.
    if (track.name)
        draw_statues(v);
    // 11: billboards (flaggers and roost among them).
    glDisable(GL_ALPHA_TEST);
    use_program(program_fixed);
    rstats.world.billboards = track.name ? draw_billboards(v) : 0;
    // 12, 13: faded riders, then the fixed pipeline again.
    draw_riders(v, f, fade, true);
    use_program(program_fixed);
    // 14: the robots' recorded lines.
    draw_recorded_lines(f, v.position);
    // 15: lens flares over everything.
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    draw_lens_flares(v);
    // Last, so the bind and program switch counters include every draw of the frame.
    stats_end();
}
