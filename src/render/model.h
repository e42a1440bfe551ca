// model.h -- ".jm" models: parsing, the model cache, detail levels, drawing.
//
// Owns: every loaded model and its meshes (arrays on the heap, one GL
// display list per mesh where the list rule allows), the cache looked up
// by name, the lower-detail variants of data-name models ("_lod" files
// found in the file index), and the triangle and vertex counts of
// rstats.models (render_stats.h).  The generation stamp is the texture manager's (texture.h), so
// one advance serves both caches.
// Needs: file streams (data/stream.h) and the file index for loading; for
// drawing, a current GL context after probe_gl (render/gl.h), the shader
// programs (render/shaders.h) when shaders are on, and the loaded track's
// lighting (terrain/track.h) to restore after self-lit meshes.
// Promises: model_parse needs no GL and checks every count, index and
// number of the file before it is used: a mesh that fails ends the mesh
// list with a message naming the file, keeping the meshes before it; a
// header that fails gives no model.  Skinned meshes are skinned by the
// shaders when a program is current and takes the bones, otherwise on the
// CPU, and only when the mesh has exactly as many bones as supplied.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "render/render_stats.h"

struct file_stream;

constexpr int model_max_vertices = 1 << 20;    // per mesh
constexpr int model_max_triangles = 1 << 20;   // per mesh
constexpr int model_max_bones = 64;            // per file (and per draw)
constexpr int model_bone_slots = 4;            // (weight, bone) pairs kept per vertex

// Material kinds by the shininess value of a mesh.
constexpr float model_env_shininess = -1.0f;        // environment-mapped
constexpr float model_self_lit_shininess = -2.0f;   // self-lit

struct mesh {
    int vertex_count;         // V, 1 .. model_max_vertices
    int triangle_count;       // T, 1 .. model_max_triangles
    int bone_count;           // B of the file, 0 = rigid
    float shininess;          // exponent, or -1 (environment) / -2 (self-lit)
    float strength;           // environment / self-lit colour scale
    float colour[4];          // r, g, b, and strength (negative shininess) or 1
    unsigned display_list;    // GL list, 0 = drawn from the arrays
    float* positions;         // V x 3; skinned meshes: the last CPU-skinned pose
    float* normals;           // V x 3, as above
    float* tangents;          // V x 3, unit, from the texture directions
    float* texcoords;         // V x 2, t already turned to 1 - t
    float* weights;           // V x 4, sum 1; null when rigid
    float* bones;             // V x 4 bone numbers (small whole numbers, GL texcoords); null when rigid
    float* rest_positions;    // V x 3 copies of the file's pose; null when rigid
    float* rest_normals;      // V x 3
    float* rest_tangents;     // V x 3
    uint32_t* triangles;      // T x 3 vertex indices, each < V
};

struct model {
    const char* name;         // as requested (interned)
    int generation;           // generation of the latest load that used it
    float lod_switch;         // 0 for the base model, 2^k for variant k
    model* next_lod;          // next variant, ascending switch values; owned here
    mesh* meshes;             // in file order
    int mesh_count;
    bool has_env;             // any mesh environment-mapped
};

// Bone poses of one skinned draw.  A vertex goes to R (rest - c) + t.
struct model_bones {
    int count;                               // 0 .. model_max_bones
    vec3 centre[model_max_bones];            // c: rest-pose pivot, model frame
    vec3 translation[model_max_bones];       // t: where the pivot goes
    float rotation[model_max_bones][9];      // R: row-major, columns = the bone frame's axes
};

// ---- parsing (no GL)

// Reads one ".jm" file from s into *out (zeroed first).  name names the
// file in messages.  False, with a message and *out empty, when the header
// does not parse.  *warnings (may be null) counts the messages given.
bool model_parse(file_stream* s, const char* name, model* out, int* warnings);
// Opens name (a data name or a path) and parses it; false when it cannot
// be opened (no message) or the header fails.
bool model_parse_file(const char* name, model* out, int* warnings);
// Frees the arrays of a parsed model (not its variants, not its lists)
// and zeroes it.
void model_free_arrays(model* m);

// Skins mesh m on the CPU with the bones (the caller has checked that
// bones->count equals m->bone_count): positions, normals and tangents from
// the rest copies.
void model_skin_mesh(mesh* m, const model_bones* bones);
// Environment texture coordinates of mesh m, drawn at position with
// rotation (row-major, model frame to world) seen from camera: V x 2
// into out, from the arrays m->positions and m->normals.
void model_env_texcoords(const mesh* m, vec3 position, const float rotation[9], vec3 camera, float* out);

// ---- the cache

// The cached model of that name, loading it (and its "_lod" variants for
// data names) on first use; exact names first, then ignoring letter case
// ("Warning: case mismatch on '%.900s'").  Null when it cannot be loaded.
model* model_load(const char* name);
// The variant to draw at distance d from the camera (never null for a
// model, null for null).
const model* model_choose_lod(const model* m, float distance);
// Models share the texture manager's generation (texture_generation in
// texture.h): race setup advances it before each reload, and every model
// loaded or looked up after that carries the new value.  Deletes every
// cached model whose generation is neither 0 nor the current one
// ("deleting model %.900s" at ropts.model_verbosity >= 1).
void purge_models();
// Deletes every model (tests, the end of the program).
void models_shutdown();

// ---- drawing (GL)

// The lit pass: the chosen variant's meshes in file order up to the first
// environment-mapped one, at position with rotation (row-major, columns =
// the model's axes in the world).  bones may be null.
void draw_model(const model* m, vec3 position, const float rotation[9], vec3 camera_position,
                const model_bones* bones);
// The environment pass: every environment-mapped mesh, colour strength x
// (r, g, b); texture coordinates from the env program when one is current,
// else computed per vertex.
void draw_model_env(const model* m, vec3 position, const float rotation[9], vec3 camera_position,
                    const model_bones* bones);

// Zeroes rstats.models (render_stats.h), which the lit pass counts into.
void model_stats_reset();

// ---- export

// The mesh in POV-Ray's mesh2 syntax.  False when a write failed.
bool export_mesh_pov(const mesh* m, file_stream* s);
