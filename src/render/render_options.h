// render_options.h -- what the renderer takes from the settings and the
// command line.
//
// Start-up fills this one record from the game settings and the options
// before the first texture or model is loaded (the renderer sits below the
// configuration code and never reads it itself).  Read everywhere in
// render/; written only by start-up and the graphics menu.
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
};

extern render_options ropts;

void render_options_defaults(render_options* o);
