// draw_pass.h -- one frame of the game on screen, and the camera's tick.
//
// Owns: the choice of camera for the loop's view mode, the world frame
// handed to the renderer, the "--record-video" frame output and the
// per-tick aiming of the track and free cameras.  Needs: the renderer
// brought up on the window's context (render_setup.h), the race record,
// the settings and options.  Promises: nothing is drawn for an empty
// drawable; a failed read-back skips that frame's video output.
#pragma once

#include <cstdio>

#include "core/main_loop.h"

// The loop's draw hook: the frame in the given view mode.
void draw_frame(const loop_state* L, view_mode_t mode, int width, int height);
// Where "--record-video" frames go (standard output unless a test says otherwise).
void draw_pass_set_video_out(FILE* out);
// The track-camera view's tick: the free camera follows the loop's record,
// the gate table picks the camera with auto_camera on, the selected camera
// is aimed at the viewed bike.
void track_camera_step(const loop_state* L);
// Installs the presentation table (core/race_setup.h) whole: the ground method and
// shader path for loading a track, the ground renderer's set-up and
// release, the cache generation and purges, the roost particles' tick.
void draw_pass_install_presentation();
// Writes one frame of width x height RGB bytes, rows bottom first (GL's
// order), as a binary PPM with rows top first; false on a write error.
bool write_ppm_frame(FILE* out, const unsigned char* rows_bottom_first, int width, int height);
