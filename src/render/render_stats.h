// render_stats.h -- what the frames draw: the per-frame counts of the
// models, the terrain and the whole world, and the world's running maxima.
//
// Owns: rstats, the one record of them.  The model and terrain drawing add
// to their parts as they draw; draw_world resets the frame's counts as a
// frame starts and fills the world's counts and maxima as it ends.  Read
// by the HUD, vortrak-sim and tests.  Main thread only.
#pragma once

struct model_stats {
    int triangles;   // drawn by the lit pass since the last reset
    int vertices;
};

struct terrain_render_stats {
    int ground_polygons;   // ring vertices emitted by draw_terrain (one per triangle)
    int decals;            // tile and decal quads drawn into ground textures
};

// Per-frame counts, reset as each frame starts.
struct world_stats {
    int ground_polygons;          // terrain triangles (the terrain renderer's count)
    int ground_quads;             // ground texture quads composed
    int model_polygons;           // model triangles of the lit passes
    int billboards;               // billboards drawn
    int texture_changes;          // texture binds
    int shader_changes;           // program switches
};

struct render_stats {
    model_stats models;           // since model_stats_reset (draw_world: this frame)
    terrain_render_stats terrain; // since terrain_stats_reset
    world_stats world;            // the last frame drawn
    world_stats world_max;        // running maxima since start (or world_stats_reset)
};

// The program's one record of drawing counts (see above for who writes it).
extern render_stats rstats;
