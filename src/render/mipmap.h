// mipmap.h -- mip chains built on the CPU, and the image fix-ups before upload.
//
// Owns: the layout of a mip chain (every level of an image in one buffer,
// largest first, down to 1 x 1, each level halving both sides but never
// below 1), the averaging rules that make each level from the one above,
// nearest-neighbour resampling to powers of two, extraction of hand-made
// levels from a "[mip_custom]" sheet, the level-dropping rule and the
// border colour of clamped textures.
// Needs: nothing but memory; no GL, so everything here is testable on
// plain arrays.
// Promises: pixels are 8-bit, rows top first, `channels` bytes per texel
// (3 = RGB, 4 = RGBA); every buffer returned is xmalloc'd and owned by the
// caller (free()).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int mip_drop_min_side = 128;   // a level is dropped only while both sides exceed this

bool is_power_of_two(int v);
// The smallest power of two >= v, for 1 <= v <= 2^30.
int next_power_of_two(int v);

// Levels of a chain for a w x h base: 1 + log2 of the longer side.
int mip_level_count(int w, int h);
// Size of one level (w >> level, h >> level, each at least 1).
void mip_level_size(int w, int h, int level, int* lw, int* lh);
// Byte offset of one level in the chain, and the bytes of the whole chain.
size_t mip_level_offset(int w, int h, int channels, int level);
size_t mip_chain_size(int w, int h, int channels);

// Fills levels 1.. of a chain whose level 0 is in place.  Each texel of
// a level is made from a 2 x 2 block of the level above (a pair where that
// level is one texel wide or high):
// - 3 channels: each channel is the sum >> 2 (>> 1 for a pair);
// - 4 channels: alpha is the average, or the maximum with max_alpha (the
//   "[mip_max_alpha]" tag); the colour is the plain average when the
//   alphas sum to 0 or to 255 per texel (1020 for a block), otherwise the
//   alpha-weighted average sum(c * a) / sum(a), so transparent texels do
//   not darken the edges of cut-outs.
void mip_chain_fill(uint8_t* chain, int w, int h, int channels, bool max_alpha);
// A new chain from a base level.
uint8_t* mip_chain_build(const uint8_t* base, int w, int h, int channels, bool max_alpha);

// The image resampled to nw x nh by nearest neighbour: column = x * w / nw,
// row = y * h / nh.
uint8_t* resample_nearest(const uint8_t* pixels, int w, int h, int channels, int nw, int nh);

// Levels from a sheet that holds them itself: the base is the top two
// thirds of the sheet (h must be 1.5 times the base height), level 1 sits
// below it at the left, every further level to the right of the previous
// one, or below the previous one when it would pass the right edge.
// Returns the chain and its base height, or null when the sheet's height
// does not fit that layout (the caller warns and uses the sheet as it is).
uint8_t* mip_custom_extract(const uint8_t* pixels, int w, int h, int channels, int* base_h);

// How many of the largest levels to skip for a drop count: up to drop,
// but only while both sides of the level being skipped exceed
// mip_drop_min_side (a 256 x 256 image with drop 2 keeps 128 x 128).
int mip_levels_to_drop(int w, int h, int drop);

// The border colour of a clamped texture (RGBA, 0..1): for 3 channels the
// most frequent colour of the border texels (first and last row, first
// and last column) counted in 8 x 8 x 8 bins of v * 7 / 255, each channel
// set to bin / 7 (the lowest bin wins a tie); transparent black for 4.
void mip_border_colour(const uint8_t* pixels, int w, int h, int channels, float out[4]);
