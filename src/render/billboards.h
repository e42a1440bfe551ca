// billboards.h -- the track's camera-facing sprites: depth keys, the radix
// sort that orders them far to near, texture batching and drawing.
//
// Owns: the scratch arrays of one frame's billboard list (grown when the
// track has more billboards than ever before, never per frame) and the
// count of billboards drawn in the last frame.
// Needs: the loaded track's billboards (terrain/track.h; the first
// roost_particle_count from track.roost_first are the roost particles),
// ropts.billboard_lookahead, and for drawing a current GL context with the
// projection and the whole view loaded.
// Promises: the sort is stable (equal keys keep their billboard order), so
// a frame's order depends only on the keys; batching never changes the
// order of two billboards whose horizontal extents overlap on screen.  The
// key, sort and batching functions take plain arrays and need no GL.
#pragma once

#include <cstdint>

#include "base/vec.h"

struct camera_view;

constexpr double billboard_key_scale = 1024.0;        // key units per foot of depth
constexpr double billboard_key_offset = 16777216.0;   // 2^24, keeps the keys of a track positive
constexpr float billboard_edge_min_depth = 1e-3f;     // ft in front of the eye an edge point must be

// The depth key of a depth value: floor(depth * 1024 + 2^24), in double so
// that no track size makes it overflow or lose its fraction.
double billboard_depth_key(double depth);
// The 32-bit sort key of a billboard key kept in front of the camera key
// (key < camera_key): key - camera_key + 2^32, clamped to [0, 2^32 - 1].
// Differences of keys stay exact, so the order is the keys' own for
// anything within 4 million feet behind the eye, however far the track
// reaches from the origin.
uint32_t billboard_sort_key(double key, double camera_key);

// Stable least-significant-byte-first radix sort of count (key, item)
// pairs by key, 256 buckets per byte; key_scratch and item_scratch hold
// count entries each.  Passes whose byte is the same in every key are
// skipped.  The result ends in keys and items.
void radix_sort_keys(uint32_t* keys, int* items, uint32_t* key_scratch, int* item_scratch, int count);

// One entry of the sorted list, with what batching needs of it.
struct billboard_entry {
    int index;            // billboard index
    uint32_t texture;     // its texture
    float left[2];        // (x, z) in camera space of its left edge point, as seen
    float right[2];       // the same of its right edge point
    bool in_front;        // both edge points lie in front of the eye
};

// Whether two billboards' horizontal extents overlap as seen from the eye
// (cross products of their edge points); an entry with an edge point at or
// behind the eye overlaps everything.
bool billboard_extents_overlap(const billboard_entry& a, const billboard_entry& b);
// Camera-space extent of a billboard at p whose half-width vector is r
// (world), seen from a camera at eye with rotation (columns right, up,
// backward); left and right ordered by what the eye sees.
billboard_entry billboard_entry_make(int index, uint32_t texture, vec3 p, vec3 r, vec3 eye,
                                     const float rotation[9]);
// Texture batching over a far-to-near list: for each entry, the first of
// the next lookahead - 1 entries with the same texture moves up next to it
// when it overlaps none of the entries it jumps over.  lookahead <= 1 does
// nothing.
void billboard_batch(billboard_entry* list, int count, int lookahead);

// Sorts, batches and draws the track's billboards for the camera; returns
// the count drawn.  GL state on return: depth writes on, face culling on,
// blending on.
int draw_billboards(const camera_view& v);
