// bike_draw.cpp -- the bike and rider draw, texture sets, model passes.
#include "render/bike_draw.h"

#include <cstring>

#include "base/text.h"
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/pose.h"
#include "render/gl.h"
#include "render/model.h"
#include "render/render_options.h"
#include "render/shaders.h"
#include "render/sky.h"

constexpr int set_cache_size = 256;    // direct-mapped by texture id
constexpr int map_name_max = 1024;
constexpr int bike_part_max = 12;      // parts one bike draw can hold
// The own rider's body seen from its own eye is cut this far ahead of the
// eye (ft, along the view): the eye sits between the shoulders, which with
// the upper arms would otherwise fill the top corners of the view; what
// stays is what a rider sees: forearms and gloves on the grips, the knees.
constexpr double first_person_cut = 0.75;
static const char* const map_extensions[] = {".seq", ".png", ".ppm"};
static const char repeat_tag[] = "-repeat";


// ---------------------------------------------------------------- texture sets

struct set_cache_entry {
    texture_id base;       // 0 = empty
    const char* name;      // the base's stored name when looked up
    int generation;        // texture generation of the lookup
    texture_id normal, specular;
};
static set_cache_entry set_cache[set_cache_size];

// The first of name's "<stem><kind>[-repeat]<ext>" candidates that loads.
static texture_id find_map(const char* name, const char* kind)
{
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(slash ? slash : name, '.');
    size_t stem = dot ? size_t(dot - name) : strlen(name);
    size_t tag = sizeof repeat_tag - 1;
    bool repeat = stem >= tag && strncmp(name + stem - tag, repeat_tag, tag) == 0;
    if (repeat)
        stem -= tag;
    if (stem + 1 > size_t(map_name_max))
        return 0;
    for (const char* ext : map_extensions) {
        char candidate[map_name_max];
        memcpy(candidate, name, stem);
        candidate[stem] = 0;
        if (!text_append(candidate, sizeof candidate, kind) ||
            (repeat && !text_append(candidate, sizeof candidate, repeat_tag)) ||
            !text_append(candidate, sizeof candidate, ext))
            return 0;
        if (texture_id id = texture(candidate))
            return id;
    }
    return 0;
}

texture_set texture_set_of(texture_id base)
{
    texture_set s{base, 0, 0};
    if (!base || !gldrv.caps.shaders_on)
        return s;
    const char* name = texture_name(base);
    if (!name)
        return s;
    set_cache_entry& e = set_cache[base % set_cache_size];
    if (e.base != base || e.name != name || e.generation != texture_generation()) {
        e.base = base;
        e.name = name;
        e.normal = find_map(name, "_norm");
        e.specular = find_map(name, "_spec");
        e.generation = texture_generation();
    }
    s.normal = e.normal;
    s.specular = e.specular;
    return s;
}

// ---------------------------------------------------------------- passes

static void bind_unit(int unit, texture_id id)
{
    if (!gldrv.ext.ActiveTextureARB)
        return;
    gldrv.ext.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    bind_texture(id);
    gldrv.ext.ActiveTextureARB(GL_TEXTURE0_ARB);
}

void lit_pass_begin(float alpha)
{
    const GLfloat material[4] = {1, 1, 1, alpha};
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, alpha);
}

void use_texture_set(const texture_set& s)
{
    if (gldrv.caps.shaders_on) {
        bool both = s.normal && s.specular;
        use_program(both ? program_norm_spec_lit : s.normal ? program_norm_lit : program_lit);
        if (s.normal)
            bind_unit(1, s.normal);
        if (both)
            bind_unit(2, s.specular);
    }
    bind_texture(s.base);
}

void env_pass_begin(texture_id env)
{
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bind_texture(env);
}

void use_env_maps(texture_id normal)
{
    if (!gldrv.caps.shaders_on)
        return;
    use_program(normal ? program_norm_env : program_env);
    if (normal)
        bind_unit(1, normal);
}

void model_passes_end()
{
    if (gldrv.caps.shaders_on) {
        bind_unit(1, 0);
        bind_unit(2, 0);
        use_program(program_fixed);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

// ---------------------------------------------------------------- the bike

// One model of the draw and how it is placed.
struct bike_part {
    const model* shown;
    vec3 position;
    mat3 rotation;             // columns = the model's axes in the world
    bool skinned;              // placed by the rider bones (identity placement)
    texture_set set;
    bool env;                  // also in the environment pass
    bool near_cut;             // clipped at first_person_cut ahead of the eye
};

struct bike_draw_list {
    bike_part parts[bike_part_max];
    int count;
};

static void add_part(bike_draw_list* l, const model* m, vec3 p, const mat3& r, bool skinned,
                     const texture_set& s, bool env)
{
    if (!m || l->count >= bike_part_max)
        return;
    l->parts[l->count++] = bike_part{m, p, r, skinned, s, env, false};
}

static void add_body_part(bike_draw_list* l, const bike* b, const model* m, int body, const texture_set& s,
                          bool env)
{
    dBodyID id = b->bodies[body];
    if (!m || !id)
        return;
    add_part(l, m, body_position(id), body_rotation(id), false, s, env);
}

static void rider_bones_for(const bike* b, model_bones* out)
{
    rider_bones rb;
    pose_to_bones(b, rider_pose(b), &rb);
    int n = rb.count < 0 ? 0 : (rb.count > model_max_bones ? model_max_bones : rb.count);
    out->count = n;
    for (int i = 0; i < n; i++) {
        out->centre[i] = rb.centre[i];
        out->translation[i] = rb.translation[i];
        memcpy(out->rotation[i], rb.rotation[i], sizeof out->rotation[i]);
    }
}

static mat3 frame_matrix(const bone_frame& f)
{
    return {{{f.x.x, f.y.x, f.z.x}, {f.x.y, f.y.y, f.z.y}, {f.x.z, f.y.z, f.z.z}}};
}

// The parts of one draw, in the lit pass's order.
static void list_parts(const bike* b, int mode, bike_draw_list* l)
{
    const bike_assets& a = b->assets;
    // The own rider's view leaves out what sits below and behind the eye.
    bool trimmed = (mode == bike_view_rider_hidden || mode == bike_view_rider_shown) && !bike_crashed(b);
    texture_set paint = texture_set_of(a.paint);
    texture_set wheels = texture_set_of(a.wheels);
    texture_set plate = {a.number_plate, 0, 0};
    add_body_part(l, b, a.frame, body_frame, paint, true);
    add_body_part(l, b, a.fork_upper, body_fork_upper, paint, true);
    add_body_part(l, b, a.fork_lower, body_fork_lower, paint, !trimmed);
    if (!trimmed)
        add_body_part(l, b, a.swingarm, body_swingarm, paint, true);
    add_body_part(l, b, a.front_wheel, body_front_wheel, wheels, !trimmed);
    if (!trimmed)
        add_body_part(l, b, a.rear_wheel, body_rear_wheel, wheels, true);
    const mat3 identity = mat3_identity();
    if (mode != bike_view_rider_hidden && a.rider_body) {
        const model* body = mode == bike_view_rider_shown && a.rider_body_first_person ? a.rider_body_first_person
                                                                                       : a.rider_body;
        add_part(l, body, {0, 0, 0}, identity, true, texture_set_of(a.gear), true);
        if (mode == bike_view_rider_shown && l->count > 0 && l->parts[l->count - 1].shown == body)
            l->parts[l->count - 1].near_cut = true;
    }
    if (mode == bike_view_other && a.rider_head) {
        head_placement h = head_transform(b);
        add_part(l, a.rider_head, h.position, frame_matrix(h.frame), false, texture_set_of(a.helmet), true);
    }
    add_body_part(l, b, a.front_plate, body_fork_upper, plate, true);
    add_body_part(l, b, a.side_plates, body_frame, plate, true);
    if (mode == bike_view_other && a.rider_plate)
        add_part(l, a.rider_plate, {0, 0, 0}, identity, true, plate, true);
}

// A skinned part sits at the world origin with identity placement, so
// its detail level is chosen here by the distance to the rider instead.
static const model* lod_for(const bike_part& p, vec3 rider, vec3 camera)
{
    if (!p.skinned)
        return p.shown;
    return model_choose_lod(p.shown, vec3_length(vec3_sub(camera, rider)));
}

// Clip plane 0 keeps what lies at least first_person_cut ahead of the eye:
// given in eye coordinates, with the modelview at identity.
static void set_near_cut()
{
    const GLdouble plane[4] = {0, 0, -1, -first_person_cut};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClipPlane(GL_CLIP_PLANE0, plane);
    glPopMatrix();
}

static void draw_part(const bike_part& p, const model* m, vec3 camera_position, const model_bones* bones, bool env)
{
    const vec3 origin{0, 0, 0};
    if (p.near_cut)
        glEnable(GL_CLIP_PLANE0);
    if (env)
        draw_model_env(m, p.position, &p.rotation.m[0][0], camera_position, p.skinned ? bones : nullptr);
    else
        draw_model(m, p.position, &p.rotation.m[0][0], p.skinned ? origin : camera_position,
                   p.skinned ? bones : nullptr);
    if (p.near_cut)
        glDisable(GL_CLIP_PLANE0);
}

void draw_bike_and_rider(bike* b, int view_mode, vec3 camera_position, float alpha)
{
    if (!b)
        return;
    apply_torso_tilt(b);
    bike_draw_list list;
    list.count = 0;
    list_parts(b, view_mode, &list);
    vec3 rider{0, 0, 0};
    mat3 rider_rotation;
    rider_draw_placement(b, &rider, &rider_rotation);
    static model_bones bones;   // large; one draw at a time
    bool skinning = false;
    for (int i = 0; i < list.count; i++)
        skinning = skinning || list.parts[i].skinned;
    if (skinning)
        rider_bones_for(b, &bones);

    bool cut = false;
    for (int i = 0; i < list.count; i++)
        cut = cut || list.parts[i].near_cut;
    if (cut)
        set_near_cut();

    lit_pass_begin(alpha);
    for (int i = 0; i < list.count; i++) {
        const bike_part& p = list.parts[i];
        use_texture_set(p.set);
        // A pre-chosen level seen from the origin stays that level.
        draw_part(p, lod_for(p, rider, camera_position), camera_position, &bones, false);
    }
    texture_id env = sky_env_texture();
    if (ropts.reflections && env) {
        env_pass_begin(env);
        for (int i = 0; i < list.count; i++) {
            const bike_part& p = list.parts[i];
            const model* m = lod_for(p, rider, camera_position);
            if (!p.env || !m || !m->has_env)
                continue;
            use_env_maps(p.set.normal);
            draw_part(p, m, camera_position, &bones, true);
        }
    }
    model_passes_end();
    restore_torso_tilt(b);
}
