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
#pragma once

struct render_startup_params {
    bool fugly;   // flat shading, low quality
};

// Steps run between the first begin-frame and end-frame.
void render_startup(const render_startup_params& p);
// Installs the real loaders into track_assets, bike_asset_ops and the
// ground's texture table; the track's shape loader and title announcement
// are kept as installed.
void render_install_asset_ops();
// The renderer's part of the track asset table (texture and model
// loaders), for start-up to assemble the table once.
struct track_asset_ops;
void render_track_asset_ops(track_asset_ops* ops);
// The bike and ground texture tables alone.
void render_install_texture_ops();
// The HUD and title textures loaded at start-up (0 when missing).
struct hud_textures {
    unsigned tach, shifter, pitboard, title;
};
extern hud_textures hud_images;
