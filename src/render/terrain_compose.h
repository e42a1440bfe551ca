// terrain_compose.h -- a ground texture composed on the CPU (the software
// ground method), from plain arrays.
//
// Owns nothing: the caller hands in the tile map, the decoded tile and
// decal images (full mip chains, rows top first) and the shading layer, and
// a dim x dim RGB buffer to fill.  Texel row 0 is the square's lowest z,
// column 0 its lowest x, as the ground textures are uploaded.
// Promises: the same picture the GL methods draw: each tile over texture
// coordinates 1/16 .. 15/16 of its image, bilinear on the mip level GL's
// nearest-mipmap rule picks; decals alpha-blended on top as rotated
// rectangles (width along their own x, aspect * width along their own z);
// then every channel multiplied by twice the shading (the "x2" scale),
// interpolated between the samples.  Integer 16.16 and 8-bit fixed point
// throughout, in plain loops the compiler can vectorise.
#pragma once

#include <cstdint>

// An image with its mip chain (mipmap.h layout), power-of-two sides.
struct compose_image {
    const uint8_t* pixels;   // null = none
    int width, height;       // base level, texels
    int channels;            // 3 (tiles) or 4 (decals)
};

struct compose_decal {
    float x, z;              // centre, ft
    float sin_a, cos_a;      // of the decal's angle
    float width, aspect;     // ft; length = aspect * width
    compose_image image;     // 4 channels
};

struct compose_ground {
    const uint8_t* tilemap;          // tiles_per_side^2 tile numbers, row-major
    int tiles_per_side;
    const compose_image* tiles;      // tile_count images (3 channels; pixels null = white)
    int tile_count;
    const compose_decal* decals;     // drawn in this order
    int decal_count;
    const uint8_t* shading;          // size^2 * 3, "x2" scale; null = no shading
    int size;                        // samples per side
    float spacing;                   // ft between samples
};

// Composes the square of tiles x tiles tiles from tile (tile_x, tile_z) into
// out (dim x dim x 3).  dim is a power of two, tiles too, and the square lies
// inside the field.  Returns the quads drawn (tiles and decals).
int compose_ground_texture(const compose_ground& g, int tile_x, int tile_z, int tiles, int dim, uint8_t* out);

// The mip level GL's linear-mipmap-nearest filter reads for a texel
// footprint of rho texels of the base level.
int compose_mip_level(float rho, int levels);
