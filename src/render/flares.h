// flares.h -- lens flares: where a flare's source falls on the screen,
// whether it is seen (the frame read back at that pixel), how bright, and
// the additive squares drawn along the line through the screen centre.
//
// Owns: nothing beyond one frame.
// Needs: the loaded track's flares and clip planes (terrain/track.h), the
// view extents of the last projection (camera.h), and for drawing a
// current GL context whose colour and depth buffers hold the frame.
// Promises: the pixel read back always lies inside the drawable (the
// viewport), and every flare's visibility is decided before any flare is
// drawn, so one flare's glow never lights up another's test.  The
// projection, depth and intensity rules are plain functions (no GL).
#pragma once

#include "base/vec.h"

struct camera_view;

constexpr int flare_white_level = 223;                // every channel above this: the source is seen
constexpr float flare_direction_min_depth = 0.4f;     // linear depth a direction flare needs behind it
constexpr float flare_point_depth_offset = 0.25f;     // ft
constexpr float flare_point_depth_scale = 0.00020001f;
constexpr float flare_edge_margin = 1.0f / 32.0f;     // of the smaller half view extent

// A flare's source as the camera sees it.
struct flare_screen {
    bool on_screen;       // in front and within the view
    float sx, sy;         // projected position: camera-space x / -z, y / -z
    float depth;          // distance along the view axis, ft
    int px, py;           // pixel of the drawable, inside it
    float intensity;      // 0 .. 1
};

// Projects a camera-space direction (x right, y up, z backward) for a view
// of half extents W, H (cameras.view_half_width/height) on a width x height
// drawable.  False, with on_screen false, when it lies behind the eye,
// outside the view or the drawable is empty.
bool flare_project(vec3 camera_space, float half_width, float half_height, int width, int height,
                   flare_screen* out);
// A depth buffer value d (0 .. 1) as a linear fraction of the way from the
// near plane to the far plane.
float flare_linear_depth(float d, float near_plane, float far_plane);
// Whether the depth read behind a flare leaves it visible.
bool flare_depth_clear(bool is_direction, float linear_depth, float flare_depth);
// 1 inside the screen, falling to 0 over the margin along each edge.
float flare_intensity(float sx, float sy, float half_width, float half_height);

// Tests and draws every flare of the track (with ropts.lens_flare on).
// Expects the modelview matrix identity and depth testing set to always pass.
void draw_lens_flares(const camera_view& v);
