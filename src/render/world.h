// world.h -- one frame of the 3D world: sky, terrain, riders, statues,
// billboards and roost, faded riders, lens flares, with fog and one sun.
//
// Owns: the frame's step order and the GL state of each step, the statue
// passes, the rider fades, the debug drawing of robot lines, and the
// world's counts and running maxima in rstats (render_stats.h, read by
// the HUD).
// Needs: what the draw pass hands it in a world_frame (the rider slots,
// ghost marks, the race's flagger state -- the renderer knows nothing of
// race control or core), the loaded track and terrain, ropts, and a
// current GL context on which camera_frame has just loaded the projection
// and view for the camera.
// Promises: a frame allocates nothing once the scratch arrays have grown
// to the track; every rider's simulation state is left as it was; the
// HUD may draw straight after (program 0, fog off, modelview identity,
// depth test always-pass, depth writes on).
//
// Per frame the draw pass calls
//     camera_view v;
//     if (camera_frame(in, &v)) draw_world(v, frame);
// with frame.bikes = race.bikes, frame.focus_slot = race.viewed_slot and
// v.viewed_slot >= 0 only for the rider camera (the eye's own rider).
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "render/render_stats.h"

struct bike;
struct camera_view;

constexpr int world_rider_slots = 160;             // rider slots, as the race keeps them
constexpr float world_alpha_test = 0.75f;          // alpha the opaque passes keep
constexpr float statue_detail_limit = 10.0f;       // model_detail at or below it limits statue distance
constexpr float statue_distance_factor = 20.0f;    // distance limit = factor x model_detail^2
constexpr float debug_line_fade = 0.001f;          // alpha lost per square foot from the camera
constexpr float debug_line_alpha_min = 0.0625f;
constexpr float debug_target_box = 0.25f;          // ft, half edge of the followed line's target point
constexpr float debug_point_box = 0.125f;          // ft, of its other points

// The race's state the flaggers show (track.h's flagger functions).
struct world_flaggers {
    bool update;              // animate the flaggers (the track has timing gates)
    float race_time;          // s since the race start
    float start_time;         // s, whole: the start time
    int leader_laps;          // laps completed by the head of the standings
    int race_laps;            // laps to finish
    int halfway_lap;
    const int* down_entries;  // progress entries of the riders that are down (stale remote riders left out)
    int down_count;
};

// A robot line for the debug drawing.
struct world_line {
    const vec3* points;       // count points, world ft
    const float* speeds;      // count speeds, negative = airborne point; may be null
    int count;
    int target;               // the point being steered for, -1 = none
};

// Where the debug drawing (debug_level 2) finds the robot lines; either
// member may be null.
struct world_debug_ops {
    bool (*recorded_line)(int index, world_line* out);   // line index of the store, false past the last
    bool (*followed_line)(int slot, world_line* out);    // the line the robot in slot follows, false = none
};

// What the draw pass hands the world each frame.
struct world_frame {
    bike* const* bikes;           // world_rider_slots entries (race.bikes); null = empty slot
    const bool* ghost;            // world_rider_slots marks: faded near the focus rider; null = none
    int focus_slot;               // rider the ghost fade measures from (race.viewed_slot); out of range = the camera
    bool connected;               // online: no rider is faded
    int32_t tick;                 // simulation tick: animated textures
    world_flaggers flaggers;
    int debug_level;              // 2 (--super-debug) draws the robot lines
    const world_debug_ops* debug; // may be null
};

// Zeroes rstats.world and rstats.world_max (render_stats.h): the frame's
// counts and their running maxima, which every frame drawn updates.
void world_stats_reset();

// The alpha a ghost at distance d from the focus rider is drawn with:
// clamp((d - F/2) / (F/2), 0, 1) for F = fade_distance; an F of zero or
// less (or not a number) fades nothing.
float ghost_fade(float distance, float fade_distance);
// The fade of every slot for this frame (1 = opaque) into fade[world_rider_slots].
void rider_fades(const world_frame& f, vec3 camera, float* fade);

// The frame, in order: flaggers and animations, the terrain's frame
// update, the sky box (or with "--fugly" a cleared colour buffer), fog and
// the sun, the terrain, opaque riders, statues, billboards, faded riders,
// debug lines, lens flares.
void draw_world(const camera_view& v, const world_frame& f);
