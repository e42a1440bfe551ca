// terrain_render.h -- drawing the ground of the loaded track.
//
// Owns the terrain renderer's state for the loaded height field (`terrain`,
// terrain/height_field.h): the view-dependent quadtree mesh with its split
// radii, the camera-centred ground textures (six detail levels of 4 x 4
// textures over block textures of 64 x 64 tiles) rendered at run time from
// the tiles, the decals and the shading, and the shading textures.
// Needs: a current GL context on which probe_gl ran (and build_programs for
// the shader path), the track loaded by load_track, ropts (terrain_detail,
// ground_texture_level, ground_texture_dim, ground_mipmaps, render_texture,
// no_vertex_arrays) filled before terrain_render_init.
// Promises: at most one ground texture is rendered per frame once the block
// textures exist; work per frame is bounded (one marking pass, one drawing
// pass, one shading block, 8000 units of radius recomputation).  After the
// track is released (release_track, or a new load_track) without
// terrain_render_release, the next call here notices and releases its GL
// objects.  Main thread only.
//
// Order in a frame: terrain_render_frame, then the world's clear and
// projection, then draw_terrain.  The copy method ("Hardware/Copy",
// "Shaders/Copy") draws its textures into the lower-left corner of the
// back buffer, so terrain_render_frame must come before the frame is
// cleared.
#pragma once

#include "render/camera.h"
#include "render/render_stats.h"

// Builds everything for the loaded track: the method of the track load
// (falling back to the software method without framebuffer objects, or when
// no texture size fits the drawable for the copy method), the mesh radii,
// the caches and their placeholder textures, the shading textures.  False
// (after a log line) when nothing can be drawn: no track, no GL context, or
// a field outside 6..12 levels.
bool terrain_render_init();
// Frees the GL objects and the state; safe to call twice or without init.
void terrain_render_release();

// Once per frame before drawing: one shading block, the camera cell and
// windows, at most one ground texture (all missing block textures on the
// first frame), then 8000 units of the radius recomputation.
void terrain_render_frame(const camera_view& v);
// Marks the splits for the camera and draws the ground with the fog and
// light the world code set; depth test always passes while depth is
// written, so later objects are tested against the ground.  Leaves program
// 0 current and the GL state as it found it.
void draw_terrain(const camera_view& v);

// Zeroes rstats.terrain (render_stats.h), which drawing counts into.
void terrain_stats_reset();

// ---- for the deformation code and the editor ------------------------------

// Advances the radius recomputation; true when the radii match the heights.
bool terrain_error_update(long budget);
// Re-copies up to count dirty shading textures (hardware methods).
void shading_texture_update(int count);
// After the heights, shading or normal map changed over the inclusive
// sample rectangle: software method, the textures covering it become stale;
// otherwise the shading textures covering it become dirty.
void terrain_render_invalidate(int col0, int row0, int col1, int row1);
// Everything at once: the radii, every dirty shading texture, and every
// detail texture again (as after loading).
void terrain_full_update();
// The ground texture method in use (1 software, 2 copy, 3 framebuffer), 0
// when nothing is set up.
int terrain_render_method();
