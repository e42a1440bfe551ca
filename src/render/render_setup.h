// render_setup.h -- bringing the renderer up on a new GL context, and the
// loaders it lends to the layers below.
//
// Owns: the start-up sequence of the renderer once a window is drawable
// (driver probe and its log lines, the shader decision, the initial GL
// state, fonts and the HUD images) and the installation of the texture,
// model and number-plate loaders into the track and bike asset tables.
// Needs: ropts filled by the caller; a current GL context for render_startup.
// Promises: without shaders (driver, setting or a failed build) every path
// keeps to fixed function; nothing here stops the game.
//
// Global: `hud_images`, the HUD and title textures loaded here once per
// context, read by the HUD's drawing.
#pragma once

struct render_startup_params {
    bool fugly;   // flat shading, low quality
};

// True when the installed window back end has GL (its procedure lookup
// finds glGetString); without it the renderer is never brought up and
// every loader keeps its headless default.
bool render_context_available();
// Steps run between the first begin-frame and end-frame.
void render_startup(const render_startup_params& p);
// Frees every GL object the renderer holds (fonts, models, textures,
// shader programs) while the context still exists.
void render_shutdown();

// What start-up settled on (false before render_startup or without GL).
bool render_shaders_on();       // the shader programs are in use
bool render_terrain_shader();   // the ground is lit by its shader (a shader ground method)
// The ground method (terrain_state.h's ground_method) of a "render_texture"
// choice ("Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
// "Shaders/Direct"); framebuffer objects fall back to the software method
// without the extension, and a choice out of range is the software method.
int render_ground_method(int choice);
// The renderer's part of the track asset table (texture and model
// loaders), the other members left as they are; start-up assembles the
// table from its parts and installs it once (core/wiring.h).
struct track_asset_ops;
void render_track_asset_ops(track_asset_ops* ops);
// The bike and ground texture tables alone.
void render_install_texture_ops();
// The HUD and title textures loaded at start-up (0 when missing).
struct hud_textures {
    unsigned tach, shifter, pitboard, title;
};
extern hud_textures hud_images;
