// terrain_lod.h -- the ground mesh's quadtree: split radii, split marks and
// the walk that turns the marked tree into triangle fans.
//
// Owns: per node of the quadtree over the height field (level 0 the whole
// field .. level n, one tile per node), two buffers of squared split radii
// (the one the mesh uses and the one being recomputed), the split marks of
// the current frame, and the position of the incremental recomputation.
// Node (x, z) of level L covers the square of 2^(n+1-L) samples starting at
// sample (x, z) * 2^(n+1-L); its index is lod_offset(L) + z * 2^L + x.
// Needs: a height field with 6 <= n <= 12; nothing of GL, so all of it runs
// on plain arrays in tests.
// Promises: a node is marked only when its parent is; neighbouring leaves
// differ by at most one level and a fan emits an edge midpoint exactly when
// the node across that edge is split, so the mesh has no T-junctions; the
// incremental pass gives the same radii, bit for bit, as a full one, and the
// mesh switches to them in one call when the pass completes.
#pragma once

#include <cstdint>

#include "base/vec.h"

struct height_field;

constexpr int lod_min_levels = 6;         // coarsest leaves are 64 x 64 tiles
constexpr int lod_max_levels = 12;        // 8193 x 8193 samples
constexpr int lod_detail_levels = 6;      // ground texture detail levels 0..5
constexpr int lod_window_cells = 4;       // cells along a texture window's side
constexpr int lod_ring = 8;               // fan ring positions of a node
constexpr long lod_node_cost = 10;        // work units of one node beyond its rows
constexpr long lod_unlimited = 1L << 62;  // a budget that never runs out

// Where the incremental recomputation stands between calls.
struct lod_pass {
    bool running;        // a pass is under way
    int level;           // level being computed, n down to 0
    int node;            // index within the level, z * 2^L + x
    int half;            // triangle of the node being scanned, 0 or 1 (2 = both done)
    int row;             // next row of that triangle, 0..side
    float max;           // largest |height - plane| of the node so far
    int32_t version;     // height-field version the pass started from
};

struct terrain_lod {
    int n;               // level count of the field (lod_min_levels..lod_max_levels)
    int node_count;      // (4^(n+1) - 1) / 3
    float* errors;       // node_count squared split radii the mesh uses
    float* next;         // node_count, being recomputed
    uint32_t* marks;     // node_count bits: the split marks of this frame
    float lod_scale;     // errors are divided by it (0.125 / ground detail), > 0
    int32_t version;     // field version `errors` was computed from
    lod_pass pass;
};

// A marked window of one level, in nodes: [x0, x1) x [z0, z1).
struct lod_window {
    int x0, x1, z0, z1;
};

// One fan: triangles (centre, ring[k], ring[k + 1]) for k = 0..count - 2.
struct lod_fan {
    int level, x, z;                 // the node the fan belongs to
    int centre_col, centre_row;      // samples
    int count;                       // ring vertices listed, 2..lod_ring + 1
    int emitted;                     // distinct ring vertices (a closing repeat not counted)
    int cols[lod_ring + 1];          // ring vertices, samples
    int rows[lod_ring + 1];
};

struct lod_sink {
    void (*fan)(void* ctx, const lod_fan& f);
    void* ctx;
};

// (4^level - 1) / 3: index of the first node of a level.
inline int lod_offset(int level) { return int(((int64_t(1) << (2 * level)) - 1) / 3); }

// Start of the texture window of detail level d (cells of 2^d tiles) for a
// camera cell in samples, along one axis; the window covers 4 cells, or the
// whole axis when it has fewer (then the start is 0).
int lod_window_start(int n, int d, int cell);

// Allocates the buffers for hf and computes the radii completely.  False
// (nothing allocated) when n is outside lod_min_levels..lod_max_levels.
bool lod_create(terrain_lod* lod, const height_field& hf, float lod_scale);
void lod_free(terrain_lod* lod);

// Advances the recomputation by about budget work units (10 a node plus the
// length of every row scanned).  A pass starts when hf's version differs
// from the one the radii were made from; when level 0 is done the buffers
// swap.  True when the radii are up to date with hf.
bool lod_error_update(terrain_lod* lod, const height_field& hf, long budget);

// The split marks for a camera: levels 0..n-6 always, the texture windows
// around the camera cell at every level (each enclosing the finer one with a
// margin), then every node within its split radius of the camera whose
// parent is marked.  windows, if not null, receives the marked window of
// each level 0..n.
void lod_mark(terrain_lod* lod, const height_field& hf, vec3 camera, lod_window* windows);
bool lod_marked(const terrain_lod& lod, int level, int x, int z);   // false outside the grid

// Emits the marked mesh far to near.  A node whose bounding box lies wholly
// behind the camera along view (a zero view culls nothing) is skipped with
// its subtree.
void lod_walk(const terrain_lod& lod, const height_field& hf, vec3 camera, vec3 view, const lod_sink& sink);
