// world_tick.h -- one tick of the whole world.
//
// Owns: the world record (what one race's simulation is made of, reached
// from one place) and the fixed order of a tick: its stages are calls into
// the modules that own them (bike collisions, dirt, the physics world,
// ruts, robot drivers, bike steps, race rules, roost particles,
// starting-gate bars, demos, the time trial), written once as a numbered
// list in simulation_tick.  Needs: a loaded track and the physics world,
// the race state, the bike simulation, race control, the installed
// service tables (race/race_services.h, core/race_setup.h).  Promises:
// deterministic for a given world and input; the tick holds no rules of
// its own, only their order and the bike orders of the collision and dirt
// stages.  Main thread only.
#pragma once

#include <cstdint>

struct bike_context;
struct physics_world;
struct race_state;
struct track_state;

// The options a tick runs with (start-up fills them from the command
// line; the demo skip may change roost_frequency for a while).
struct tick_params {
    int roost_frequency;    // 0..1000 roost particle rate
    float erode_amount;     // 0..100 rut depth, 0 = no erosion
    bool broad_phase;       // bounding-sphere test before collide_bikes (on by default)
};

// Time spent in the parts of a tick, microseconds, summed over the ticks
// run while world.timing points at it (the benchmark's split).
struct tick_split {
    double contacts;     // collision passes (terrain and statues)
    double pairs;        // speed sort, broad phase, bike against bike
    double dirt;         // dirt spray
    double world;        // world step, ruts
    double bikes;        // drivers, bike steps, gate progress
    double other;        // bars, counters, demo frames, time trial
    long pair_tests;     // collide_bikes calls made
    long pairs_skipped;  // pairs the broad phase skipped
};

// One race's simulation.  The records pointed at are program-wide and
// owned by their modules; the world names them for the tick.
struct world {
    race_state* race;          // slots, standings, counter, gate bars (race/race_state.h)
    track_state* track;        // the loaded track: ground, timing gates, statues (terrain/track.h)
    physics_world* physics;    // the ODE world and its contact group (bike/physics_world.h)
    bike_context* bikes;       // what every bike reads: tick, start tick, clock (bike/bike.h)
    const double* clock;       // program clock, seconds; null = 0
    tick_params params;
    tick_split* timing;        // null = no timing (the default)
};

// Advances the world by one tick.  Requires a loaded track and the
// physics world.
void simulation_tick(world& w);

// The slots holding a bike in the order they throw dirt this tick: slot
// order, starting at list position tick mod n; the count n.
int dirt_order(const race_state& r, int* slots);
// The slots of bikes that collide this tick (not replayed), sorted by
// decreasing frame speed with the program's heap sort; the count.
int collision_order(const race_state& r, int* slots);
