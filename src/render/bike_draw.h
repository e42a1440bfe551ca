// bike_draw.h -- one bike with its rider, and the lit and environment
// passes every placed model (bike parts, riders, statues) is drawn with.
//
// Owns: the global alpha of the model passes (1 but while the world draws
// its faded riders), and a small cache of the normal and specular maps
// found beside each base texture (looked for once per texture and texture
// generation, only with shaders on).
// Needs: the bike's ODE bodies and asset handles (bike/bike.h), the rider
// pose (bike/pose.h), models (model.h), textures (texture.h), the shader
// programs (shaders.h), the track's environment texture (sky.h), ropts;
// a current GL context with the whole view loaded (the first-person cut
// takes the modelview as the camera's: eye space is where the plane is set).
// Promises: the bike's simulation state is never changed: the torso tilt
// applied for drawing is dropped again before returning.  Missing models
// and textures are skipped.  Texture units 1 and 2 are cleared and program
// 0 is current on return.
#pragma once

#include "base/vec.h"
#include "render/texture.h"

struct bike;
struct model;

// Which rider draw_bike_and_rider draws.
enum bike_view_mode {
    bike_view_other = 0,         // any rider but the one whose eyes the camera is
    bike_view_rider_hidden = 1,  // the camera's own rider, "hide_rider" on: no body, no helmet
    bike_view_rider_shown = 2,   // the camera's own rider, "hide_rider" off: the first-person body,
                                 // clipped by a plane ahead of the eye (no shoulders in the view)
};

// A base texture with the maps the shaders light it with.
struct texture_set {
    texture_id base;              // 0 = untextured
    texture_id normal;            // 0 = none
    texture_id specular;          // 0 = none
};

// The texture set of a base texture: with shaders on, the maps named as
// the base with "_norm" or "_spec" before the extension (".seq", ".png",
// ".ppm" tried in turn; a "-repeat" before the extension stays last).
texture_set texture_set_of(texture_id base);

// The lit pass: lighting on, material (1, 1, 1, alpha), blending by source
// alpha, texture modulate.  alpha is 1 but for a rider faded out.
void lit_pass_begin(float alpha);
// The set's textures on units 0..2 and, with shaders, program 5, 3 or 1.
void use_texture_set(const texture_set& s);
// The environment pass: lighting off, additive blending, env on unit 0.
void env_pass_begin(texture_id env);
// The part's normal map on unit 1 and, with shaders, program 4 or 2.
void use_env_maps(texture_id normal);
// Clears units 1 and 2, back to program 0 and ordinary blending.
void model_passes_end();

// Draws the bike and rider b in view mode (bike_view_mode) seen from the
// camera: the parts at their bodies, the skinned rider, helmet and number
// plates, then the environment pass with "reflections" on.  alpha scales
// the lit passes' material alpha (1 opaque; a faded rider less).
void draw_bike_and_rider(bike* b, int view_mode, vec3 camera_position, float alpha);
