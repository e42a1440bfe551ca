// terrain_state.h -- the terrain renderer's record, shared by its files
// (terrain_render.cpp: set-up and drawing; terrain_textures.cpp: the ground
// texture methods and the shading textures).  Not for other modules.
//
// Owns, for the loaded height field: the mesh quadtree, the ground texture
// cache with its GL textures, the shading textures, the framebuffer object,
// the decoded images of the software method and the vertex batch.
#pragma once

#include <cstdint>

#include "render/terrain_cache.h"
#include "render/terrain_compose.h"
#include "render/terrain_lod.h"

struct height_field;
struct terrain_render_state;

enum ground_method {
    ground_method_software = 1,      // composed on the CPU, sub-image upload
    ground_method_copy = 2,          // drawn in the frame buffer, copied
    ground_method_framebuffer = 3,   // drawn into the texture through a framebuffer object
};

constexpr int shade_block_samples = 384;   // samples of one shading texture's square
constexpr int shade_margin = 64;           // samples kept around it on every side
constexpr int shade_texture_max = 512;     // texels of a full shading texture

// One back end of the ground textures.
struct ground_method_ops {
    const char* log_line;   // says which method is in use
    // Renders a job into its textures; false leaves it pending.
    bool (*render)(terrain_render_state* rs, const ground_job& job);
};
extern const ground_method_ops software_ground_ops;
extern const ground_method_ops copy_ground_ops;
extern const ground_method_ops framebuffer_ground_ops;

// One shading texture: a 384-sample square plus its margins.
struct shade_block {
    uint32_t texture;    // GL name, 0 = none
    int x0, z0;          // first sample of the square; texel (0, 0) is sample (x0 - 64, z0 - 64)
    int width, height;   // texels
};

struct terrain_render_state {
    height_field* hf;                // the field drawn (the loaded terrain)
    int method;                      // ground_method
    const ground_method_ops* ops;
    bool shader_path;                // lit per pixel from the packed normals (program 7)
    bool mipmaps;                    // ground textures carry mipmaps
    bool auto_mipmaps;               // copy method: the driver regenerates them
    int dim;                         // detail texture side, texels
    int block_dim;                   // block texture side, texels (<= dim)
    terrain_lod lod;
    ground_cache cache;

    int shade_side;                  // L: shading textures along a side (0 with the software method)
    shade_block* shade;              // L * L, index bz * L + bx
    uint8_t* shade_dirty;            // L * L flags
    int shade_cursor;                // next block the round-robin update visits
    uint32_t fbo;                    // framebuffer object of method 3
    int framebuffer_errors;          // reported so far
    bool copy_too_small_logged;      // the drawable shrank below the texture once
    bool decal_pieces;               // the ATI Radeon X1270 workaround: decals in pieces of <= 256 ft

    compose_image* tile_images;      // software method: one per tile
    compose_decal* decals;           // software method: the decals with RGBA images
    int decal_count;
    uint8_t** owned;                 // chains built here (freed on release)
    int owned_count;
    uint8_t* scratch;                // mip chain of one texture of side dim
    uint32_t* skirt_textures;        // software method: the skirt's tile textures, per tile kind (0 = not made)

    float* batch;                    // vertices x, y, z, s, t waiting to be drawn
    int batch_vertices, batch_capacity;
    ground_textures bound;           // last textures bound while drawing
    bool any_bound;
};

// terrain_textures.cpp
bool ground_textures_create(terrain_render_state* rs);   // placeholders, shading textures
void ground_textures_release(terrain_render_state* rs);
// The GL job callback of ground_cache_frame (ctx is the state).
bool ground_render_job(void* ctx, const ground_job& job);
// Re-copies up to count dirty shading blocks, staling what they cover.
void shading_blocks_update(terrain_render_state* rs, int count);
// Marks the shading blocks that sample the inclusive rectangle dirty.
void shading_blocks_dirty(terrain_render_state* rs, int col0, int row0, int col1, int row1);
