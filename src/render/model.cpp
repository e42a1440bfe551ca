// model.cpp -- the model cache, detail variants and the two drawing passes.
//
// Owns: the cached models (each with its "_lod" variants, which are owned by
// the base model and never cached on their own), their display lists, the
// per-frame statistics.  Needs: the parser (model_parse.cpp), the file
// index for variants, the texture manager's generation, ropts for the
// detail choice, gldrv (caps, entry points) and the shader programs for
// drawing, the loaded track's lighting.
// Promises: a display list exists for a mesh only when GL was probed at
// load and the list rule holds (shaders on, or a mesh neither skinned nor
// environment-mapped); a list is used only when it shows what the draw
// needs (never for a pose skinned on the CPU, never with CPU environment
// coordinates).  Shader skinning is used only when a program is current
// and set_bones took the bones; otherwise the bones count of the shaders
// is cleared and matching meshes are skinned on the CPU.
#include "render/model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/xmalloc.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "platform/log.h"
#include "render/gl.h"
#include "render/render_options.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "terrain/track.h"

static constexpr int lod_max_exponent = 30;      // variant numbers above this are ignored
static constexpr float max_gl_shininess = 128.0f; // fixed-function exponent limit
static constexpr float min_shininess = 0.125f;
static const char lod_tag[] = "_lod";
static const char gzip_suffix[] = ".gz";


static model** cache;        // cached base models (xmalloc), in load order
static int cache_count;
static int cache_room;
static float* env_scratch;   // CPU environment coordinates, 2 per vertex (xmalloc)
static int env_scratch_room; // vertices env_scratch holds

// ---------------------------------------------------------------- display lists

static bool multitexture_client() { return gldrv.ext.ClientActiveTextureARB && gldrv.ext.MultiTexCoord3fvARB && gldrv.ext.MultiTexCoord4fvARB; }

static void texcoord_array(int unit, int size, const float* data)
{
    if (gldrv.ext.ClientActiveTextureARB)
        gldrv.ext.ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    else if (unit != 0)
        return;
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(size, GL_FLOAT, 0, data);
}

static void texcoord_array_off(int unit)
{
    if (gldrv.ext.ClientActiveTextureARB)
        gldrv.ext.ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    else if (unit != 0)
        return;
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// What one draw of a mesh sends: the vertex data and whether the shader
// attributes (tangent in set 1, weights in set 2, bones in set 3) go too.
struct mesh_source {
    const float* positions;
    const float* normals;
    const float* tangents;
    const float* texcoords;
    bool attributes;
};

static void emit_arrays(const mesh* m, const mesh_source& src)
{
    bool skin = src.attributes && m->weights;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, src.positions);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, src.normals);
    texcoord_array(0, 2, src.texcoords);
    if (src.attributes)
        texcoord_array(1, 3, src.tangents);
    if (skin) {
        texcoord_array(2, model_bone_slots, m->weights);
        texcoord_array(3, model_bone_slots, m->bones);
    }
    glDrawElements(GL_TRIANGLES, 3 * m->triangle_count, GL_UNSIGNED_INT, m->triangles);
    if (skin) {
        texcoord_array_off(3);
        texcoord_array_off(2);
    }
    if (src.attributes)
        texcoord_array_off(1);
    texcoord_array_off(0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static void emit_immediate(const mesh* m, const mesh_source& src)
{
    bool skin = src.attributes && m->weights;
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3 * m->triangle_count; k++) {
        uint32_t i = m->triangles[k];
        glNormal3fv(src.normals + 3 * i);
        glTexCoord2fv(src.texcoords + 2 * i);
        if (src.attributes)
            gldrv.ext.MultiTexCoord3fvARB(GL_TEXTURE1_ARB, src.tangents + 3 * i);
        if (skin) {
            gldrv.ext.MultiTexCoord4fvARB(GL_TEXTURE2_ARB, m->weights + model_bone_slots * i);
            gldrv.ext.MultiTexCoord4fvARB(GL_TEXTURE3_ARB, m->bones + model_bone_slots * i);
        }
        glVertex3fv(src.positions + 3 * i);
    }
    glEnd();
}

static void emit(const mesh* m, mesh_source src)
{
    src.attributes = src.attributes && multitexture_client();
    if (ropts.no_vertex_arrays)
        emit_immediate(m, src);
    else
        emit_arrays(m, src);
}

// The file's pose of a mesh (the arrays of a skinned mesh may hold the last
// CPU-skinned pose).
static mesh_source rest_source(const mesh* m)
{
    if (m->rest_positions)
        return {m->rest_positions, m->rest_normals, m->rest_tangents, m->texcoords, false};
    return {m->positions, m->normals, m->tangents, m->texcoords, false};
}

static bool is_env(const mesh* m) { return m->shininess == model_env_shininess; }

// Skinned and environment-mapped meshes change on the CPU every draw
// unless the shaders do that work, so only they get lists without shaders.
static void compile_lists(model* m)
{
    if (!gldrv.caps.probed)
        return;
    for (int i = 0; i < m->mesh_count; i++) {
        mesh* me = &m->meshes[i];
        if (!gldrv.caps.shaders_on && (me->bone_count > 0 || is_env(me)))
            continue;
        mesh_source src = rest_source(me);
        src.attributes = gldrv.caps.shaders_on;
        me->display_list = glGenLists(1);
        if (!me->display_list)
            continue;
        glNewList(me->display_list, GL_COMPILE);
        emit(me, src);
        glEndList();
    }
}

static void destroy_model(model* m)
{
    while (m) {
        model* next = m->next_lod;
        for (int i = 0; i < m->mesh_count; i++)
            if (m->meshes[i].display_list)
                glDeleteLists(m->meshes[i].display_list, 1);
        model_free_arrays(m);
        free(m);
        m = next;
    }
}

// ---------------------------------------------------------------- loading

static model* load_one(const char* name)
{
    model* m = static_cast<model*>(xcalloc(1, sizeof(model)));
    if (!model_parse_file(name, m, nullptr)) {
        free(m);
        return nullptr;
    }
    m->generation = texture_generation();
    compile_lists(m);
    return m;
}

static bool starts_with_folded(const char* text, const char* prefix, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (text_fold(static_cast<unsigned char>(text[i])) != text_fold(static_cast<unsigned char>(prefix[i])) ||
            text[i] == 0)
            return false;
    return true;
}

// The variant number k of a file named stem + "_lod" + k + extension
// (+ ".gz"), or -1 when the file is no variant of the stem.
static int variant_number(const char* file, const char* stem, size_t stem_length, const char* extension)
{
    if (!starts_with_folded(file, stem, stem_length))
        return -1;
    const char* p = file + stem_length;
    if (!starts_with_folded(p, lod_tag, sizeof lod_tag - 1))
        return -1;
    p += sizeof lod_tag - 1;
    int k = 0, digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        k = k * 10 + (*p - '0');
        if (k > lod_max_exponent)
            return -1;
    }
    if (digits == 0)
        return -1;
    if (text_compare_folded(p, extension) == 0)
        return k;
    size_t ext_length = strlen(extension);
    if (starts_with_folded(p, extension, ext_length) && text_compare_folded(p + ext_length, gzip_suffix) == 0)
        return k;
    return -1;
}

static void insert_variant(model* base, model* v)
{
    model** at = &base->next_lod;
    while (*at && (*at)->lod_switch <= v->lod_switch)
        at = &(*at)->next_lod;
    v->next_lod = *at;
    *at = v;
}

static bool has_switch(const model* base, float value)
{
    for (const model* v = base->next_lod; v; v = v->next_lod)
        if (v->lod_switch == value)
            return true;
    return false;
}

// Every known data file named like the model plus "_lod" and a number.
static void add_variants(model* base, const char* name)
{
    const char* rest = name + 1;
    const char* slash = strrchr(rest, '/');
    const char* dot = strrchr(slash ? slash : rest, '.');
    size_t stem_length = dot ? size_t(dot - rest) : strlen(rest);
    const char* extension = dot ? dot : "";
    for (const char* const* list = file_name_list(); list && *list; list++) {
        int k = variant_number(*list, rest, stem_length, extension);
        if (k < 0)
            continue;
        float value = std::ldexp(1.0f, k);
        if (has_switch(base, value))
            continue;   // the same variant plain and compressed
        char data_name[path_max];
        data_name[0] = '@';
        if (!text_copy(data_name + 1, sizeof data_name - 1, *list))
            continue;
        if (text_ends_with_folded(data_name, gzip_suffix))
            data_name[strlen(data_name) - (sizeof gzip_suffix - 1)] = 0;   // the stream finds it
        model* v = load_one(data_name);
        if (!v)
            continue;
        v->lod_switch = value;
        insert_variant(base, v);
    }
}

static model* touch(model* m)
{
    m->generation = texture_generation();
    return m;
}

model* model_load(const char* name)
{
    if (!name || !*name)
        return nullptr;
    for (int i = 0; i < cache_count; i++)
        if (strcmp(cache[i]->name, name) == 0)
            return touch(cache[i]);
    for (int i = 0; i < cache_count; i++)
        if (text_compare_folded(cache[i]->name, name) == 0) {
            log_printf("Warning: case mismatch on '%.900s'\n", name);
            return touch(cache[i]);
        }
    model* m = load_one(name);
    if (!m)
        return nullptr;
    if (name[0] == '@')
        add_variants(m, name);
    if (cache_count == cache_room) {
        cache_room = cache_room ? cache_room * 2 : 16;
        cache = static_cast<model**>(xrealloc(cache, size_t(cache_room) * sizeof(model*)));
    }
    cache[cache_count++] = m;
    return m;
}

const model* model_choose_lod(const model* m, float distance)
{
    if (!m)
        return nullptr;
    const model* chosen = m;
    for (const model* v = m->next_lod; v; v = v->next_lod) {
        float threshold = v->lod_switch - ropts.lod_bias;
        if (!(threshold <= 0.0f || ropts.lod_scale * distance >= threshold))
            break;
        chosen = v;
    }
    return chosen;
}

void purge_models()
{
    int kept = 0;
    for (int i = 0; i < cache_count; i++) {
        model* m = cache[i];
        if (m->generation == 0 || m->generation == texture_generation()) {
            cache[kept++] = m;
            continue;
        }
        if (ropts.model_verbosity >= 1)
            log_printf("deleting model %.900s\n", m->name);
        destroy_model(m);
    }
    cache_count = kept;
}

void models_shutdown()
{
    for (int i = 0; i < cache_count; i++)
        destroy_model(cache[i]);
    free(cache);
    free(env_scratch);
    cache = nullptr;
    env_scratch = nullptr;
    cache_count = cache_room = env_scratch_room = 0;
}

// ---------------------------------------------------------------- drawing


static void push_transform(vec3 p, const float* r)
{
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!r)
        r = identity;
    GLfloat m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, p.x, p.y, p.z, 1};
    glPushMatrix();
    glMultMatrixf(m);
}

// Bone state of one draw: whether the shaders skin, and the count they hold.
struct bone_state {
    const model_bones* bones;
    bool shader_skinning;   // a program is current and took the bones
    int uploaded;           // "nbones" as last set by this draw, -1 = untouched
};

static void upload_bones(bone_state* st, int count)
{
    if (st->uploaded == count)
        return;
    const model_bones* b = st->bones;
    set_bones(count, count ? b->centre : nullptr, count ? b->translation : nullptr,
              count ? &b->rotation[0][0] : nullptr);
    st->uploaded = count;
}

static bone_state begin_bones(const model_bones* bones)
{
    bone_state st{bones, false, -1};
    if (bones && (bones->count < 0 || bones->count > model_max_bones))
        st.bones = bones = nullptr;   // a malformed pose draws the rest pose
    if (!gldrv.caps.shaders_on || current_program() == program_fixed)
        return st;
    int count = bones ? bones->count : 0;
    if (count > 0 && set_bones(count, bones->centre, bones->translation, &bones->rotation[0][0])) {
        st.shader_skinning = true;
        st.uploaded = count;
        return st;
    }
    // Refused (too many for the shaders) or none: the shaders must not keep
    // an earlier draw's bones.
    set_bones(0, nullptr, nullptr, nullptr);
    st.uploaded = 0;
    return st;
}

// Prepares one mesh for drawing: the bones the shaders use for it, or CPU
// skinning.  Returns what to send when the display list cannot be used,
// and through *list_ok whether it can.
static mesh_source prepare_mesh(const mesh* m, bone_state* st, bool* list_ok)
{
    bool matching = m->bone_count > 0 && st->bones && st->bones->count == m->bone_count;
    if (st->shader_skinning)
        upload_bones(st, matching ? m->bone_count : 0);
    mesh_source src = rest_source(m);
    src.attributes = gldrv.caps.shaders_on;
    *list_ok = m->display_list != 0;
    if (matching && !st->shader_skinning) {
        // The mesh arrays are the pose buffer of a skinned mesh; drawing
        // rewrites them, which does not change what the model is.
        mesh* pose = const_cast<mesh*>(m);
        model_skin_mesh(pose, st->bones);
        src = {pose->positions, pose->normals, pose->tangents, pose->texcoords, gldrv.caps.shaders_on};
        *list_ok = false;
    }
    return src;
}

static void set_lit_material(const mesh* m, float saved_diffuse[4])
{
    if (m->shininess == model_self_lit_shininess) {
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, saved_diffuse);
        const GLfloat none[4] = {0, 0, 0, saved_diffuse[3]};
        const GLfloat black[4] = {0, 0, 0, 1};
        const GLfloat glow[4] = {m->colour[0], m->colour[1], m->colour[2], 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, none);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glLightfv(GL_LIGHT0, GL_AMBIENT, glow);
        return;
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m->colour);
    float exponent = std::fmax(m->shininess, min_shininess);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::fmin(exponent, max_gl_shininess));
}

// After a self-lit mesh: the track's light, and the material's diffuse
// colour the caller had set (the later meshes need it).
static void restore_lighting(const float saved_diffuse[4])
{
    const track_lighting& l = track_lighting_now();
    const GLfloat ambient[4] = {l.ambient.x, l.ambient.y, l.ambient.z, 1};
    const GLfloat global[4] = {l.global_ambient.x, l.global_ambient.y, l.global_ambient.z, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, saved_diffuse);
}

static float distance_between(vec3 a, vec3 b) { return vec3_length(vec3_sub(a, b)); }

void draw_model(const model* m, vec3 position, const float rotation[9], vec3 camera_position,
                const model_bones* bones)
{
    const model* v = model_choose_lod(m, distance_between(camera_position, position));
    if (!v)
        return;
    bone_state st = begin_bones(bones);
    push_transform(position, rotation);
    for (int i = 0; i < v->mesh_count; i++) {
        const mesh* me = &v->meshes[i];
        if (is_env(me))
            break;
        float saved_diffuse[4] = {1, 1, 1, 1};
        set_lit_material(me, saved_diffuse);
        bool list_ok = false;
        mesh_source src = prepare_mesh(me, &st, &list_ok);
        if (list_ok)
            glCallList(me->display_list);
        else
            emit(me, src);
        if (me->shininess == model_self_lit_shininess)
            restore_lighting(saved_diffuse);
        rstats.models.triangles += me->triangle_count;
        rstats.models.vertices += me->vertex_count;
    }
    glPopMatrix();
}

static float* env_coords(int vertices)
{
    if (vertices > env_scratch_room) {
        env_scratch = static_cast<float*>(xrealloc(env_scratch, size_t(vertices) * 2 * sizeof(float)));
        env_scratch_room = vertices;
    }
    return env_scratch;
}

void draw_model_env(const model* m, vec3 position, const float rotation[9], vec3 camera_position,
                    const model_bones* bones)
{
    const model* v = model_choose_lod(m, distance_between(camera_position, position));
    if (!v || !v->has_env)
        return;
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float* r = rotation ? rotation : identity;
    bool shader_coords = gldrv.caps.shaders_on && current_program() != program_fixed;
    bone_state st = begin_bones(bones);
    push_transform(position, r);
    for (int i = 0; i < v->mesh_count; i++) {
        const mesh* me = &v->meshes[i];
        if (!is_env(me))
            continue;
        glColor4f(me->strength * me->colour[0], me->strength * me->colour[1], me->strength * me->colour[2], 1.0f);
        bool list_ok = false;
        mesh_source src = prepare_mesh(me, &st, &list_ok);
        if (!shader_coords) {
            mesh view = *me;   // the arrays being drawn, for the coordinate pass
            view.positions = const_cast<float*>(src.positions);
            view.normals = const_cast<float*>(src.normals);
            float* coords = env_coords(me->vertex_count);
            model_env_texcoords(&view, position, r, camera_position, coords);
            src.texcoords = coords;
            list_ok = false;
        }
        if (list_ok)
            glCallList(me->display_list);
        else
            emit(me, src);
    }
    glPopMatrix();
}

void model_stats_reset() { rstats.models = model_stats{}; }
