// model_scene.h -- a few models on their own, lit by the default sun, seen
// from one fixed camera (vortrak-sim view's picture).
//
// Owns nothing: the scene and its camera are the caller's.  Needs: a
// current GL context after render_startup, the models and textures
// loaded.  Promises: the whole frame is drawn (cleared, projected, the lit
// pass, then the environment pass when a model is environment-mapped)
// with program 0 current afterwards.
#pragma once

#include "base/vec.h"
#include "render/texture.h"

struct model;

constexpr int model_scene_max = 8;   // parts a scene holds

// One model of the picture, placed without rotation.
struct scene_part {
    const model* m;
    vec3 at;          // where its origin goes, ft
    texture_id tex;   // 0 = untextured
};

struct model_scene {
    scene_part parts[model_scene_max];
    int count;
};

// The fixed camera of a scene.
struct scene_camera {
    vec3 eye;                 // world ft
    float rotation[9];        // rows: the camera's x, y, z axes in the world (world to eye)
    float fov;                // degrees, vertical
    float near_plane, far_plane;   // ft
};

// Adds a part; a null model or a full scene adds nothing.
void model_scene_add(model_scene* s, const model* m, vec3 at, texture_id tex);
// Clears the frame of width x height pixels and draws the scene from cam.
void draw_model_scene(const model_scene& s, const scene_camera& cam, int width, int height);
