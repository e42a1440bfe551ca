// terrain_cache.h -- which ground texture is where: the camera-centred
// detail windows, the block textures, and the choice of the one texture to
// render each frame.
//
// Owns: for detail levels 0..5 (a level-d cell covers 2^d x 2^d tiles) a
// 4 x 4 window of slots around the camera cell, and the block textures of
// 64 x 64 tiles that cover the whole field; per slot and block its texture
// names, a ready flag (slots) and a stale stamp (0 clean, > 0 stale since
// that frame, -1 a block never rendered).  Slot (a, b) of level d holds cell
// (wx + a, wz + b).
// Needs: texture names from the caller (any numbers will do: nothing here
// touches GL) and a render callback that draws one texture.
// Promises: a window move keeps the textures of the cells that stay inside,
// recycling the others into the entering slots, which become not ready; at
// most one texture is rendered per frame once every block exists; cells
// outside a small field are never rendered or used.
#pragma once

#include <cstdint>

constexpr int ground_detail_levels = 6;   // detail levels 0..5
constexpr int ground_block_level = 6;     // a block covers 2^6 x 2^6 tiles
constexpr int ground_window = 4;          // slots along a window side
constexpr int32_t ground_stamp_max = 0x7fffffff;

// The textures of one slot or block (0 = none).
struct ground_textures {
    uint32_t colour;     // the ground colour (lit, or unlit with the shader path)
    uint32_t normal;     // packed normal and light, shader path only
    uint32_t specular;   // specular colour and exponent, shader path only
};

struct ground_slot {
    ground_textures tex;
    bool ready;          // holds its cell's ground
    int32_t stale;       // 0 clean, > 0 stale since that frame stamp
};

struct ground_level {
    int wx, wz;                                      // window start, in cells of the level
    ground_slot slots[ground_window][ground_window]; // [b][a]: cell (wx + a, wz + b)
};

struct ground_block {
    ground_textures tex;
    int32_t stale;       // -1 never rendered, 0 clean, > 0 stale since that frame stamp
};

struct ground_cache {
    int n;                       // level count of the field
    int offset;                  // detail levels below it are never used, 0..6
    bool placed;                 // windows follow a camera cell (false: none yet)
    int cell_x, cell_z;          // camera cell, samples
    int32_t frame;               // frame stamp, 1..ground_stamp_max
    ground_level levels[ground_detail_levels];
    int blocks_side;             // 2^(n-6)
    ground_block* blocks;        // blocks_side^2, index bz * blocks_side + bx
};

// One texture to render: the square of tiles x tiles tiles from tile
// (tile_x, tile_z), into tex.
struct ground_job {
    int level;           // detail level 0..5, or ground_block_level
    int tile_x, tile_z;
    int tiles;
    ground_textures tex;
};

// Renders a job; false leaves it pending (tried again on a later frame).
typedef bool (*ground_render_fn)(void* ctx, const ground_job& job);

// An empty cache for a field of n levels; every slot not ready, every block
// never rendered, textures 0 (the caller fills them in).
void ground_cache_init(ground_cache* c, int n, int offset);
void ground_cache_free(ground_cache* c);

// Cells of detail level d along one side of the field.
inline int ground_cells(int n, int d) { return 1 << (n - d); }

// Moves every window to a camera cell (samples).
void ground_cache_place(ground_cache* c, int cell_x, int cell_z);
// One frame's work: every block never rendered, the windows moved to the
// camera cell, then the first slot not ready from level 5 down to the
// offset (row by row), or else the texture stale the longest.  Returns the
// number of textures rendered.
int ground_cache_frame(ground_cache* c, int cell_x, int cell_z, ground_render_fn render, void* ctx);
// Marks stale every slot and block whose square overlaps the inclusive
// sample rectangle.
void ground_cache_stale(ground_cache* c, int col0, int row0, int col1, int row1);
// The frame stamp advances (wrapping from ground_stamp_max to 1).
void ground_cache_advance(ground_cache* c);

// The slot holding cell (i, j) of level d, or null when the cell is outside
// the window or the field.
ground_slot* ground_cache_slot(ground_cache* c, int d, int i, int j);
ground_block* ground_cache_block(ground_cache* c, int bx, int bz);
