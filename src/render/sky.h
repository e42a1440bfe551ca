// sky.h -- the sky box and the track's sky textures.
//
// Owns: the texture ids of the loaded track's five sky faces and its
// environment texture, looked up once per track (and again after the
// texture manager's generation moves on), so a missing face is not looked
// for on every frame.
// Needs: the loaded track's lighting names (terrain/track.h), the texture
// manager, and for drawing a current GL context with the projection loaded.
// Promises: the box is drawn around the eye with depth writes off, so
// whatever follows draws over it; it always lies inside the far plane.
// Below the eye's horizon the box is haze of the track's fog colour, with
// a floor, fading into the sky textures just above the horizon, so the
// fogged ground meets the sky in haze and no clear colour shows beneath.
#pragma once

#include "render/texture.h"

struct camera_view;

constexpr float sky_box_half_size = 2886.0f;     // ft, the box's half edge when the far plane allows
constexpr float sky_face_inset = 1.0f / 128.0f;  // texture coordinates run 1/128 .. 127/128 on a face
constexpr float sky_far_margin = 0.9998f;        // of the far plane the box's corners may reach
constexpr float sky_haze_height = 0.08f;         // of the half edge: the haze fades out this far above the horizon

// Half edge of the box for a far plane: sky_box_half_size, shrunk so the
// corners (half edge x sqrt 3 from the eye) stay inside the far plane.
float sky_box_size(float far_plane);
// Draws the box around the camera; leaves the modelview matrix holding the
// camera rotation only.
void draw_sky(const camera_view& v);
// The track's environment texture ("@sky-env.ppm" by default); 0 = none.
texture_id sky_env_texture();
