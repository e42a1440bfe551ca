// terrain_skirt.h -- the ground beyond the height field's grid.
//
// The physics continues the ground past the grid with the border heights
// and the border tile (height_field.h clamps every sample index); the
// skirt draws that continuation: from each grid edge straight outwards to
// a given reach, at the heights of the edge samples, and beyond each
// corner at the corner's height, so the ground runs on towards the far
// plane instead of stopping at the field's edge.  Past half its reach the
// skirt fades out (alpha 1 to 0) over the haze of the sky box (sky.h), so
// it ends in haze and never meets the far plane with a hard edge.
//
// Owns: nothing between frames but the textures of the software method
// (the tiles there have decoded images only), made on first use and freed
// with skirt_release.
// Needs: for skirt_build, only the height field (no GL, for tests); for
// drawing, a current GL context with the view, fog and light of the world.
// Promises: at most skirt_quad_max quads however large the field; each
// edge quad's inner side lies on the grid edge between two edge samples,
// at their heights, so the skirt meets the ground's border profile there.
#pragma once

#include <cstdint>

#include "base/vec.h"

struct height_field;
struct terrain_render_state;

constexpr int skirt_segments = 64;                         // quads along each grid edge, per ring
constexpr int skirt_quad_max = 2 * 4 * skirt_segments + 16; // two rings along the edges, four quads per corner
constexpr float skirt_far_share = 0.95f;                   // of the far plane the skirt's farthest corner may reach
constexpr float skirt_reach_min = 64.0f;                   // ft: the reach when the far plane leaves less

// One quad of the skirt: corners inner a, inner b, outer b, outer a.
struct skirt_quad {
    vec3 p[4];              // ft
    float alpha[4];         // 1 up to half the reach, 0 at the reach
    uint8_t shade[4][3];    // the edge samples' shading, "x2" scale (v means 2v/255)
    int tile;               // tile kind under the quad (the border tile at its middle)
};

// Fills out (room for skirt_quad_max) with the skirt of hf reaching reach
// ft beyond the edges; returns the number of quads (0 for an empty field
// or a reach that is not positive and finite).
int skirt_build(const height_field& hf, float reach, skirt_quad* out);
// The reach for a camera: the largest whose farthest skirt corner stays
// within skirt_far_share of the far plane, at least skirt_reach_min.
float skirt_reach(const height_field& hf, vec3 camera, float far_plane);

// Draws the skirt for a far plane before the ground of the grid; the
// ground drawn afterwards covers it wherever the two overlap.
void draw_skirt(terrain_render_state* rs, vec3 camera, float far_plane);
// Frees the textures the skirt made (software method); safe to call twice.
void skirt_release(terrain_render_state* rs);
