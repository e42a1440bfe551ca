// render_options.h -- what the renderer takes from the settings and the
// command line.
//
// Start-up fills this one record from the game settings and the options
// before the first texture or model is loaded (the renderer sits below the
// configuration code and never reads it itself).  Read everywhere in
// render/; written only by start-up and the graphics menu.
//
// Global: `ropts`, the one record.  It stays program-wide because nearly
// every drawing and loading function of render/ consults it and the
// loaders run below the draw pass (asset tables called from track and
// bike loading), where no renderer record could be handed down.
#pragma once

struct render_options {
    bool use_shader;            // the shader setting is on
    int render_texture;         // ground-texture method choice (0 software .. shader methods)
    int texture_drop_levels;    // top mip levels of model textures to drop, 0..10
    int texture_compress;       // 0 never, 1 when the image asks, 2 always
    bool ground_mipmaps;        // mipmaps on the ground textures
    float lod_scale;            // model level-of-detail scale
    float lod_bias;             // model level-of-detail bias
    bool no_vertex_arrays;      // draw models in immediate mode

    // ---- world drawing (world.cpp, bike_draw.cpp, billboards.cpp, flares.cpp)
    bool fugly;                 // "--fugly": clear the colour buffer instead of the sky box
    bool reflections;           // "reflections": environment pass on shiny models
    bool lens_flare;            // "lens_flare": draw the track's lens flares
    bool hide_rider;            // "hide_rider": first person leaves out the own rider's body
    float ghost_fade_distance;  // "ghost_fade_distance", ft; ghosts fade in from half of it; <= 0 = no fade
    int billboard_lookahead;    // "billboard_optimize_lookahead": entries searched for texture batching, <= 1 = none
    float model_detail;         // "model_detail" 0..100; at most 10 limits the statues' distance

    // ---- terrain (terrain_render.cpp, terrain_textures.cpp)
    float terrain_detail;       // mesh error scale, 0.125 / "ground_detail"; > 0
    int ground_texture_level;   // 0..10 from "ground_texture_detail"; detail levels below min(it, 6) unused
    int ground_texture_dim;     // ground texture side in texels, 32 << the "ground_texture_dim" choice

    // ---- logging (texture.cpp, model.cpp)
    int texture_verbosity;      // 1 (--debug) logs missing textures and purges
    int model_verbosity;        // 0, 1 with --debug ("deleting model"), 2 with --super-debug
};

extern render_options ropts;

void render_options_defaults(render_options* o);
