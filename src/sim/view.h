// view.h -- the "view" sub-command of vortrak-sim: one model into a PNG.
//
// Opens a GL window through the back end main installs for it (SDL's; the
// offscreen driver works without a display), brings the renderer up as
// the game does, draws one model of the data pack (or, for "bike:NAME",
// every part of a catalogue bike at its build position) lit by a sun from a
// fixed camera that frames the model's bounds, reads the frame back and
// writes it as a PNG.  Options: --out FILE.png (required), --shaders on|off
// (default on), --size WxH (default 640x480), --texture NAME (default: the
// texture the game pairs with that model), --yaw DEG and --pitch DEG (the
// camera's bearing around the model and its height angle).
#pragma once

#include <cstdio>

struct window_ops;

// The GL-capable window back end for sub-commands that draw; set by main.
extern const window_ops* sim_gl_backend;

int sim_view_main(int argc, char** argv, FILE* out, FILE* err);

// The texture the game draws a pack model with ("@crf450v2013_frame.jm"
// gives "@crf450v2013.png", "@front_wheel.jm" "@wheels.png"); false when
// there is no rule for the name.
bool view_default_texture(const char* model_name, char* out, int size);
