// render_options.cpp -- the renderer's settings record and its defaults.
#include "render/render_options.h"

render_options ropts = {};

void render_options_defaults(render_options* o)
{
    *o = render_options{};
    o->use_shader = true;
    o->render_texture = 4;   // the default preset's choice, "Shaders/Direct"
    o->texture_drop_levels = 0;
    o->texture_compress = 0;
    o->ground_mipmaps = true;
    o->lod_scale = 1.0f;
    o->lod_bias = 0.0f;
    o->no_vertex_arrays = false;
    // world drawing
    o->fugly = false;
    o->reflections = true;
    o->lens_flare = true;
    o->hide_rider = false;
    o->ghost_fade_distance = 10.0f;
    o->billboard_lookahead = 8;
    o->model_detail = 50.0f;
    // terrain: "ground_detail" 50, "ground_texture_detail" 9, "128x128"
    o->terrain_detail = 0.125f / 50.0f;
    o->ground_texture_level = 1;
    o->ground_texture_dim = 128;
    o->texture_verbosity = 0;
    o->model_verbosity = 0;
}
