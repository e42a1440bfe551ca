// wiring.h -- start-up wiring shared by the game, the headless runner and
// the benchmarks.
//
// Owns: installing the service tables the simulation needs, each table
// once and whole (so install order cannot matter), and building the world
// record over the program-wide records.  Needs: the physics world created
// by the caller before a race is set up; for the renderer's part, a GL
// context brought up (render_setup.h).  Promises: the headless wiring
// installs nothing that touches a window, GL or an audio device; the demo
// and robot tables are installed in every wiring; the tables of modules not built yet
// (voices, series, messages) are left empty, so their steps do
// nothing.  Main thread only.
#pragma once

#include "core/world_tick.h"

struct startup_options;

// Which back end the program's simulation is wired for.
struct wiring_choice {
    bool renderer;    // the renderer lends its loaders and presentation (a live GL context)
    bool learn_lines = false;   // robot lines are written back ("--learn")
    int debug_level = 0;        // 1: the line store logs what it learns and picks
};

// The track asset table (bike shapes, and the renderer's textures and
// models when chosen), race control's answers to the bikes, the demo
// table and, with the
// renderer, its texture tables, dirt particles and the presentation table.
void wire_simulation(const wiring_choice& c);
// The track asset table alone, assembled from its parts and installed
// whole: for the tools that load a track without racing on it (a ride, a
// shot).
void wire_track_assets(const wiring_choice& c);

// The world over the program-wide records (race, loaded track, physics,
// bike context, the loop's game clock), its tick parameters from the
// options.
world simulation_world(const startup_options& o);
tick_params tick_params_from(const startup_options& o);
