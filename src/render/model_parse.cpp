// model_parse.cpp -- reading ".jm" files, CPU skinning, environment
// coordinates and the POV-Ray export; nothing here touches GL.
//
// Owns: the text format.  A file starts "JM1" or "JM2" (meshes with
// materials; version 2 adds a bone count, a skeleton name and one weight
// per bone after every vertex) or directly with "V T" (version 0: one
// white mesh, shininess 32).  Needs: file streams, the log.
// Promises: every count is bounded before anything is allocated, every
// triangle index is checked against the vertex count and every number must
// be finite; a mesh that breaks one of these ends the mesh list (the
// meshes before it are kept) with a message naming the file.  Each vertex
// keeps its four largest bone weights, renormalised.
#include "render/model.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/intern.h"
#include "base/xmalloc.h"
#include "data/stream.h"
#include "platform/log.h"

static constexpr int first_mesh_room = 4;            // meshes allocated before growing
static constexpr float version0_shininess = 32.0f;   // what a bare "V T" file implies
// Triangles whose texture-coordinate determinant has a magnitude below this, or is NaN, add
// nothing to the tangents of their vertices.
static constexpr float tangent_det_min = 1.0f / 1048576.0f;   // 2^-20: degenerate texture mapping
// Scales the reflection's angle from straight up, 0 .. pi, to a radius of 0 .. 0.5 on the
// environment map, so texture coordinates stay within 0 .. 1 around the centre 0.5.
static constexpr float inv_two_pi = 0.15915494309189535f;

// One read in progress: the stream, the name for messages, the warning count.
struct parse_state {
    file_stream* s;
    const char* name;
    int* warnings;
};

static void warn(parse_state* p, const char* format, ...) LOG_PRINTF_FORMAT(2, 3);
// Logs through log_vprintf and counts one warning per message, but only when the caller passed a
// counter.
static void warn(parse_state* p, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
    if (p->warnings)
        (*p->warnings)++;
}

// Stops at the first NaN or infinity; with n = 0 it returns true, so a rigid mesh's empty
// bone-weight check passes.
static bool finite_all(const float* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// The arrays come back zero-filled, which compute_tangents relies on when it sums into tangents
// and add_influence relies on when it compares against empty slots.
static float* float_array(int count, int per) { return static_cast<float*>(xcalloc(size_t(count) * per, sizeof(float))); }

// Zeroing after the frees leaves every pointer null, so freeing the same mesh again frees nothing,
// because free of null does nothing.
static void free_mesh(mesh* m)
{
    free(m->positions);
    free(m->normals);
    free(m->tangents);
    free(m->texcoords);
    free(m->weights);
    free(m->bones);
    free(m->rest_positions);
    free(m->rest_normals);
    free(m->rest_tangents);
    free(m->triangles);
    *m = mesh{};
}

// ---------------------------------------------------------------- weights

// Folds one bone's weight into the vertex's four slots: a larger weight
// takes the place of the smallest kept one, so the four largest survive.
// True when a fifth influence was met (one was dropped).
static bool add_influence(float* w, float* b, bool* used, int bone, float weight)
{
    // Zero and negative weights are not influences, so they neither take a slot nor count as an
    // overflow.
    if (!(weight > 0.0f))
        return false;
    // The slot to replace is the one with the smallest weight; on ties the lowest slot wins, so
    // empty slots fill in order 0, 1, 2, 3.
    int smallest = 0;
    for (int k = 1; k < model_bone_slots; k++)
        if (w[k] < w[smallest])
            smallest = k;
    // Replacing a slot that already held an influence drops that influence. For example, with
    // slots 0.4, 0.3, 0.2, 0.1 all used, a new 0.15 replaces 0.1 and reports an overflow.
    bool overflow = used[smallest];
    if (weight > w[smallest]) {
        w[smallest] = weight;
        b[smallest] = static_cast<float>(bone);
        used[smallest] = true;
    } else {
        overflow = true;   // all four slots hold larger weights: this one is dropped
    }
    return overflow;
}

static void normalise_weights(float* w, float* b)
{
    // For example, weights 0.4, 0.3, 0.1, 0 sum to 0.8 and become 0.5, 0.375, 0.125, 0.
    float sum = w[0] + w[1] + w[2] + w[3];
    if (sum > 0.0f && std::isfinite(sum)) {
        for (int k = 0; k < model_bone_slots; k++)
            w[k] /= sum;
        return;
    }
    // A vertex with no positive weight gets four quarters, all on bone 0, so skinning moves it
    // wholly with bone 0.
    for (int k = 0; k < model_bone_slots; k++) {
        w[k] = 0.25f;
        b[k] = 0.0f;
    }
}

// ---------------------------------------------------------------- tangents

static vec3 load3(const float* v, int i) { return {v[3 * i], v[3 * i + 1], v[3 * i + 2]}; }
static void store3(float* v, int i, vec3 a)
{
    v[3 * i] = a.x;
    v[3 * i + 1] = a.y;
    v[3 * i + 2] = a.z;
}

// A unit vector at right angles to n (n need not be unit), for vertices
// whose texture mapping gives no direction.
static vec3 any_perpendicular(vec3 n)
{
    // The x axis is used unless n lies mostly along x, that is |n.x| >= 0.9 |n|, in which case the
    // y axis is used, so the cross product stays well away from zero. For a zero n the comparison
    // fails, the y axis is taken, and the (1, 0, 0) fallback is returned.
    vec3 axis = std::fabs(n.x) < 0.9f * vec3_length(n) ? vec3{1, 0, 0} : vec3{0, 1, 0};
    return vec3_normalize_or(vec3_cross(n, axis), {1, 0, 0});
}

// Solves each triangle's edges against its texture differences for the direction of increasing u,
// then sums that direction into all three of its vertices. The sums are normalised afterwards; a
// vertex that got nothing takes any direction perpendicular to its normal.
static void compute_tangents(mesh* m)
{
    for (int t = 0; t < m->triangle_count; t++) {
        const uint32_t* tri = m->triangles + 3 * t;
        vec3 p0 = load3(m->positions, tri[0]);
        vec3 e1 = vec3_sub(load3(m->positions, tri[1]), p0);
        vec3 e2 = vec3_sub(load3(m->positions, tri[2]), p0);
        const float* uv0 = m->texcoords + 2 * tri[0];
        const float* uv1 = m->texcoords + 2 * tri[1];
        const float* uv2 = m->texcoords + 2 * tri[2];
        float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
        float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
        // For example, texture coordinates (0,0), (1,0), (0,1) give det = 1 and tangent = e1, the
        // edge along which u grows; t has already been turned to 1 - t here.
        float det = du1 * dv2 - du2 * dv1;
        if (!(std::fabs(det) >= tangent_det_min))
            continue;
        vec3 tangent = vec3_scale(vec3_sub(vec3_scale(e1, dv2), vec3_scale(e2, dv1)), 1.0f / det);
        for (int k = 0; k < 3; k++)
            store3(m->tangents, tri[k], vec3_add(load3(m->tangents, tri[k]), tangent));
    }
    // This runs only after every triangle has been summed; a zero sum falls back to
    // any_perpendicular.
    for (int i = 0; i < m->vertex_count; i++) {
        vec3 n = load3(m->normals, i);
        store3(m->tangents, i, vec3_normalize_or(load3(m->tangents, i), any_perpendicular(n)));
    }
}

// ---------------------------------------------------------------- meshes

// Counts from a header; false (with a message) when out of range.
static bool counts_ok(parse_state* p, int vertices, int triangles)
{
    // Both counts are checked before anything is allocated. A count of zero or less fails, and so
    // does one above 2^20.
    if (vertices < 1 || vertices > model_max_vertices) {
        warn(p, "Warning: bad vertex count %d in '%.900s'\n", vertices, p->name);
        return false;
    }
    if (triangles < 1 || triangles > model_max_triangles) {
        warn(p, "Warning: bad triangle count %d in '%.900s'\n", triangles, p->name);
        return false;
    }
    return true;
}

// Leaves the material fields to the caller. Weight and bone arrays exist only for files with
// bones; the rest copies are made later by read_mesh_body.
static void allocate_mesh(mesh* m, int vertices, int triangles, int bones)
{
    m->vertex_count = vertices;
    m->triangle_count = triangles;
    m->bone_count = bones;
    m->positions = float_array(vertices, 3);
    m->normals = float_array(vertices, 3);
    m->tangents = float_array(vertices, 3);
    m->texcoords = float_array(vertices, 2);
    m->triangles = static_cast<uint32_t*>(xcalloc(size_t(triangles) * 3, sizeof(uint32_t)));
    if (bones > 0) {
        m->weights = float_array(vertices, model_bone_slots);
        m->bones = float_array(vertices, model_bone_slots);
    }
}

// The vertex lines: position, normal, texture coordinates and B weights.
static bool read_vertices(parse_state* p, mesh* m, int mesh_number)
{
    // The array holds enough for any file, because model_parse rejects bone counts above
    // model_max_bones.
    float bone_weights[model_max_bones];
    // The message about more than 4 influences is given at most once per mesh, however many
    // vertices overflow.
    bool warned = false;
    for (int i = 0; i < m->vertex_count; i++) {
        float v[8];
        // Eight numbers per vertex: position, normal, then u and t; the B bone weights follow.
        if (stream_scanf(p->s, "%f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                         &v[7]) != 8) {
            warn(p, "Warning: mesh %d is cut short in '%.900s'\n", mesh_number, p->name);
            return false;
        }
        for (int b = 0; b < m->bone_count; b++)
            if (stream_scanf(p->s, "%f", &bone_weights[b]) != 1) {
                warn(p, "Warning: mesh %d is cut short in '%.900s'\n", mesh_number, p->name);
                return false;
            }
        // The check runs after the whole vertex is read, so a NaN or infinity anywhere in it fails
        // the mesh.
        if (!finite_all(v, 8) || !finite_all(bone_weights, m->bone_count)) {
            warn(p, "Warning: mesh %d holds a number out of range in '%.900s'\n", mesh_number, p->name);
            return false;
        }
        memcpy(m->positions + 3 * i, v, 3 * sizeof(float));
        memcpy(m->normals + 3 * i, v + 3, 3 * sizeof(float));
        m->texcoords[2 * i] = v[6];
        // For example, a file t of 0.25 is stored as 0.75.
        m->texcoords[2 * i + 1] = 1.0f - v[7];
        if (m->bone_count == 0)
            continue;
        float* w = m->weights + model_bone_slots * i;
        float* bone = m->bones + model_bone_slots * i;
        // The used flags tell filled slots from empty ones, since an empty slot and a dropped
        // weight both read as weight 0 in w.
        bool used[model_bone_slots] = {};
        bool overflow = false;
        // A weight's bone number is its position among the B weights on the line.
        for (int b = 0; b < m->bone_count; b++)
            overflow |= add_influence(w, bone, used, b, bone_weights[b]);
        if (overflow && !warned) {
            warn(p, "Warning: vertex with more than 4 bone influences in '%.900s'\n", p->name);
            warned = true;
        }
        normalise_weights(w, bone);
    }
    return true;
}

static bool read_triangles(parse_state* p, mesh* m, int mesh_number)
{
    for (int t = 0; t < m->triangle_count; t++) {
        int v[3];
        if (stream_scanf(p->s, "%d %d %d", &v[0], &v[1], &v[2]) != 3) {
            warn(p, "Warning: mesh %d is cut short in '%.900s'\n", mesh_number, p->name);
            return false;
        }
        for (int k = 0; k < 3; k++) {
            // Valid indices run from 0 to V - 1, so an index equal to V fails the mesh.
            if (v[k] < 0 || v[k] >= m->vertex_count) {
                warn(p, "Warning: triangle index %d out of range in '%.900s'\n", v[k], p->name);
                return false;
            }
            m->triangles[3 * t + k] = static_cast<uint32_t>(v[k]);
        }
    }
    return true;
}

// Everything after the header: vertices, triangles, tangents, rest copies.
static bool read_mesh_body(parse_state* p, mesh* m, int mesh_number)
{
    // Triangles are read only when the vertices succeeded, and both must be read before the
    // tangents, which need positions, texture coordinates and triangles.
    if (!read_vertices(p, m, mesh_number) || !read_triangles(p, m, mesh_number))
        return false;
    compute_tangents(m);
    // The rest copies are taken after the tangents, so model_skin_mesh always starts from the
    // file's pose, tangents included, and never from an earlier skinned one.
    if (m->bone_count > 0) {
        size_t bytes = size_t(m->vertex_count) * 3 * sizeof(float);
        m->rest_positions = static_cast<float*>(xmalloc(bytes));
        m->rest_normals = static_cast<float*>(xmalloc(bytes));
        m->rest_tangents = static_cast<float*>(xmalloc(bytes));
        memcpy(m->rest_positions, m->positions, bytes);
        memcpy(m->rest_normals, m->normals, bytes);
        memcpy(m->rest_tangents, m->tangents, bytes);
    }
    return true;
}

// Grows the array to 4, then 8, 16 and so on. The returned slot is zeroed but not counted: callers
// add to mesh_count only after the body parses. The realloc may move the array, so pointers to
// earlier meshes do not survive a call.
static mesh* append_mesh(model* out, int* room)
{
    if (out->mesh_count == *room) {
        *room = *room ? *room * 2 : first_mesh_room;
        out->meshes = static_cast<mesh*>(xrealloc(out->meshes, size_t(*room) * sizeof(mesh)));
    }
    mesh* m = &out->meshes[out->mesh_count];
    *m = mesh{};
    return m;
}

// Versions 1 and 2: material meshes until the stream ends or one fails.
static void read_material_meshes(parse_state* p, model* out, int bones)
{
    // room starts at 0 to match the null meshes array that model_parse's zeroing leaves.
    int room = 0;
    for (int number = 0;; number++) {
        float h[5];
        int vertices = 0, triangles = 0;
        // The header holds shininess, strength, r, g, b, V and T.
        int got = stream_scanf(p->s, "%f %f %f %f %f %d %d", &h[0], &h[1], &h[2], &h[3], &h[4], &vertices, &triangles);
        // -1 means nothing was left to read, which ends the list without a message.
        if (got == -1)
            return;   // the clean end of the list
        if (got != 7) {
            warn(p, "Warning: bad header of mesh %d in '%.900s'\n", number, p->name);
            return;
        }
        if (!finite_all(h, 5)) {
            warn(p, "Warning: mesh %d holds a number out of range in '%.900s'\n", number, p->name);
            return;
        }
        if (!counts_ok(p, vertices, triangles))
            return;
        mesh* m = append_mesh(out, &room);
        allocate_mesh(m, vertices, triangles, bones);
        m->shininess = h[0];
        m->strength = h[1];
        m->colour[0] = h[2];
        m->colour[1] = h[3];
        m->colour[2] = h[4];
        // Any negative shininess puts strength into alpha. For example, shininess -1 with strength
        // 0.6 gives alpha 0.6.
        m->colour[3] = h[0] < 0.0f ? h[1] : 1.0f;
        // The failed mesh's arrays are freed and its slot stays uncounted; the meshes before it
        // are kept.
        if (!read_mesh_body(p, m, number)) {
            free_mesh(m);
            return;
        }
        out->mesh_count++;
        // Only a shininess of exactly -1 counts as environment-mapped; a self-lit mesh (-2) does
        // not.
        out->has_env |= m->shininess == model_env_shininess;
    }
}

// One rigid, white mesh with shininess 32. If its body fails, mesh_count stays 0 while the meshes
// array remains allocated until model_free_arrays.
static void read_version0(parse_state* p, model* out, int vertices, int triangles)
{
    int room = 0;
    mesh* m = append_mesh(out, &room);
    allocate_mesh(m, vertices, triangles, 0);
    m->shininess = version0_shininess;
    m->strength = 1.0f;
    for (float& c : m->colour)
        c = 1.0f;
    if (!read_mesh_body(p, m, 0)) {
        free_mesh(m);
        return;
    }
    out->mesh_count = 1;
}

bool model_parse(file_stream* s, const char* name, model* out, int* warnings)
{
    *out = model{};
    parse_state p{s, name, warnings};
    // Skips leading white space, so the peek sees the first character that matters.
    stream_scanf(s, " ");
    if (stream_peekc(s) == 'J') {
        int version = 0;
        // Needs the literal "JM" followed by a number, so a file starting 'J' that is not "JM"
        // fails here.
        if (stream_scanf(s, "JM%d", &version) != 1) {
            warn(&p, "Warning: '%.900s' is not a model file\n", name);
            return false;
        }
        if (version != 1 && version != 2) {
            warn(&p, "Warning: unknown model version %d in '%.900s'\n", version, name);
            return false;
        }
        int bones = 0;
        if (version == 2) {
            char skeleton[1024];
            // The skeleton name is read into a bounded buffer and then discarded. When the read
            // fails, the message shows whatever bones holds, 0 if nothing was read.
            if (stream_scanf(s, "%d %1023s", &bones, skeleton) != 2 || bones < 0 || bones > model_max_bones) {
                warn(&p, "Warning: bad bone count %d in '%.900s'\n", bones, name);
                return false;
            }
        }
        // The name is interned only on success, so a failed parse leaves out->name null.
        out->name = intern_string(name);
        read_material_meshes(&p, out, bones);
        // This returns true even when the first mesh fails, giving a named model with no meshes.
        return true;
    }
    int vertices = 0, triangles = 0;
    // A version 0 file has no magic: its first two integers are V and T.
    if (stream_scanf(s, "%d %d", &vertices, &triangles) != 2) {
        warn(&p, "Warning: '%.900s' is not a model file\n", name);
        return false;
    }
    if (!counts_ok(&p, vertices, triangles))
        return false;
    out->name = intern_string(name);
    read_version0(&p, out, vertices, triangles);
    return true;
}

// out is zeroed before the open, so a missing file still leaves an empty model and gives no
// message.
bool model_parse_file(const char* name, model* out, int* warnings)
{
    *out = model{};
    file_stream* s = stream_open(name, "rb");
    if (!s)
        return false;
    bool ok = model_parse(s, name, out, warnings);
    // The stream is closed whatever the parse gave.
    stream_close(s);
    return ok;
}

// Variants, display lists and the interned name are left alone; only the mesh arrays and the mesh
// list are freed.
void model_free_arrays(model* m)
{
    for (int i = 0; i < m->mesh_count; i++)
        free_mesh(&m->meshes[i]);
    free(m->meshes);
    *m = model{};
}

// ---------------------------------------------------------------- skinning

static vec3 rotate(const float* r, vec3 v)
{
    // Row-major R times v.
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

void model_skin_mesh(mesh* m, const model_bones* bones)
{
    if (!m->weights || !m->rest_positions || !bones)
        return;
    for (int i = 0; i < m->vertex_count; i++) {
        vec3 rest = load3(m->rest_positions, i), n = load3(m->rest_normals, i), t = load3(m->rest_tangents, i);
        vec3 p{0, 0, 0}, pn{0, 0, 0}, pt{0, 0, 0};
        for (int k = 0; k < model_bone_slots; k++) {
            float w = m->weights[model_bone_slots * i + k];
            // Bone numbers are stored as floats and cast back here; zero weights and numbers
            // outside 0 .. count - 1 are skipped.
            int b = static_cast<int>(m->bones[model_bone_slots * i + k]);
            if (!(w > 0.0f) || b < 0 || b >= bones->count)
                continue;
            const float* r = bones->rotation[b];
            vec3 moved = vec3_add(rotate(r, vec3_sub(rest, bones->centre[b])), bones->translation[b]);
            p = vec3_add(p, vec3_scale(moved, w));
            pn = vec3_add(pn, vec3_scale(rotate(r, n), w));
            pt = vec3_add(pt, vec3_scale(rotate(r, t), w));
        }
        store3(m->positions, i, p);
        store3(m->normals, i, pn);
        store3(m->tangents, i, pt);
    }
}

// ---------------------------------------------------------------- environment mapping

void model_env_texcoords(const mesh* m, vec3 position, const float rotation[9], vec3 camera, float* out)
{
    // The camera in the model's frame: R^T (camera - position).
    vec3 d = vec3_sub(camera, position);
    const float* r = rotation;
    vec3 eye{r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
             r[2] * d.x + r[5] * d.y + r[8] * d.z};
    for (int i = 0; i < m->vertex_count; i++) {
        // The view ray runs from the eye to the vertex, both in the model frame.
        vec3 view = vec3_sub(load3(m->positions, i), eye);
        vec3 n = vec3_normalize_or(load3(m->normals, i), {0, 1, 0});
        // Reflection about the normal: v - 2 (v . n) n.
        vec3 reflected = vec3_sub(view, vec3_scale(n, 2.0f * vec3_dot(view, n)));
        vec3 w = vec3_normalize_or(rotate(rotation, reflected), {0, 1, 0});
        // The angle from world up sets the distance from the map's centre. For example, a
        // horizontal w = (1, 0, 0) gives acos 0 = pi/2, a distance of 0.25, so u = 0.75 and v =
        // 0.5.
        float angle = std::acos(std::fmin(1.0f, std::fmax(-1.0f, w.y))) * inv_two_pi;
        float across = std::sqrt(w.x * w.x + w.z * w.z);
        // Straight up or down has no horizontal direction: the map's centre
        // (up) or any point of its rim (down) is right; take the middle.
        float a = across > 1e-12f ? w.x / across : 0.0f;
        float b = across > 1e-12f ? w.z / across : 0.0f;
        out[2 * i] = angle * a + 0.5f;
        out[2 * i + 1] = angle * b + 0.5f;
    }
}

// ---------------------------------------------------------------- POV-Ray export

static bool put_vectors3(file_stream* s, const char* block, const float* v, int count)
{
    // Writes the block's count, then one vector per line, with commas between entries but none
    // after the last. It stops at the first write that fails.
    bool ok = stream_printf(s, "\t%s {\n\t\t%d\n", block, count);
    for (int i = 0; i < count && ok; i++)
        ok = stream_printf(s, "\t\t<%f,%f,%f>%s\n", v[3 * i], v[3 * i + 1], v[3 * i + 2], i + 1 < count ? "," : "");
    return ok && stream_printf(s, "\t}\n");
}

bool export_mesh_pov(const mesh* m, file_stream* s)
{
    // For skinned meshes the rest pose is exported, so the output does not depend on the last
    // CPU-skinned pose.
    const float* positions = m->rest_positions ? m->rest_positions : m->positions;
    const float* normals = m->rest_normals ? m->rest_normals : m->normals;
    bool ok = stream_printf(s, "mesh2 {\n");
    ok = ok && put_vectors3(s, "vertex_vectors", positions, m->vertex_count);
    ok = ok && put_vectors3(s, "normal_vectors", normals, m->vertex_count);
    // Texture coordinates are written as stored, with t already turned to 1 - t.
    ok = ok && stream_printf(s, "\tuv_vectors {\n\t\t%d\n", m->vertex_count);
    for (int i = 0; i < m->vertex_count && ok; i++)
        ok = stream_printf(s, "\t\t<%f,%f>%s\n", m->texcoords[2 * i], m->texcoords[2 * i + 1],
                           i + 1 < m->vertex_count ? "," : "");
    ok = ok && stream_printf(s, "\t}\n\tface_indices {\n\t\t%d\n", m->triangle_count);
    for (int t = 0; t < m->triangle_count && ok; t++) {
        const uint32_t* tri = m->triangles + 3 * t;
        // The int casts cannot overflow, because each index is below V, which is at most 2^20.
        ok = stream_printf(s, "\t\t<%d,%d,%d>%s\n", int(tri[0]), int(tri[1]), int(tri[2]),
                           t + 1 < m->triangle_count ? "," : "");
    }
    return ok && stream_printf(s, "\t}\n}\n");
}
