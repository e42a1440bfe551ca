// race_setup.h -- turning a lineup into a race, and the time-trial reset.
//
// Owns: the order in which a race is built (robot shuffle, start tick,
// track choice and reload, lineup codes, the viewed slot, bikes on the
// starting grid, per-race resets, the race length, results), the
// time-trial reset, freeing every bike, the player's bike setup until the
// configuration module takes it over, and the presentation table (texture
// and model caches, ground renderer, particles).  Needs: the race state
// (race/race_state.h, written through its functions), the service tables
// of the later modules (race/race_services.h: robot lines and driver,
// demos, points series, engine sound, the on-screen messages), the loaded
// track and its timing gates, the bike simulation, the grid placement
// (race/grid.h), race control (standings, gate history), the starting-gate bars,
// the program-wide random generator.  Promises: every bike
// of the previous race is destroyed first; a track that fails to load
// leaves no bikes and no current track; nothing is read past the 160 slots
// or the 80 robots whatever the lineup says; a null service does nothing.
// Main thread only.
#pragma once

#include <cstdint>

#include "bike/setup.h"
#include "race/grid.h"
#include "race/race_services.h"
#include "race/race_state.h"

struct bike;

// Lineup codes, one per slot.
enum lineup_code {
    lineup_empty = 0,          // demo bike if one is left, else no bike (driver_replayed)
    lineup_human = 1,          // the player's bike; only the first one counts
    lineup_robot = 2,          // the next robot of robot_order
    lineup_robot_125 = 3,      // the next robot on a "125"
    lineup_robot_250 = 4,      // the next robot on a "250"
    lineup_remote = 5,         // a multiplayer rider from the server's list
    lineup_series_robot = 1000,   // 1000 + n: the robot numbered n
};

constexpr int32_t time_trial_start_tick = 38400;   // 300 s: the start lies long in the past
constexpr int default_countdown_ticks = 640;        // 5 s
constexpr double start_delay_base = 13.0;           // s: the gate drops 13 .. 15 s after setup
constexpr double start_delay_spread = 2.0;          // s
constexpr int line_stamp_reset = -1000000;          // last-use stamp of every robot line slot

// What race setup and the tick ask of the presentation: the texture and
// model caches, the ground renderer, roost particles.  Each member may be
// null: the step is then skipped (headless: the software ground method,
// no shaders).  The renderer's wiring installs it once.
struct presentation_ops {
    void (*counters_advance)();                             // a new track: the cache generation moves on
    int (*ground_method)();                                 // 1 software, 2 copy, 3 framebuffer
    bool (*shader_rendering)();                             // the shader ground path is on
    void (*track_loaded)();                                 // the ground renderer builds for it
    void (*track_releasing)();                              // ... and lets go before the release
    void (*purge_textures)();
    void (*purge_models)();
    void (*particles_step)();                               // roost particles, one tick
};

// Copies the table (null restores "nothing installed").
void presentation_ops_install(const presentation_ops* ops);
const presentation_ops& presentation_now();

// The player's bike setup: bike, number, skins and every setup value.  The
// configuration module fills it from "@config"; start-up sets the defaults
// first (setup_defaults), as every tool does.
extern bike_setup player_setup;
// Set by the console's "reload" (and by a modified terrain): the next race
// setup reloads the track even when it is the same one.
extern bool track_reload_requested;

// Clears the race state to start-up values (every slot empty, no track,
// line_set -1).  The player's setup is left alone.
void race_setup_init();

// Builds a race.  lineup: 160 codes, or null for a time trial with the
// player alone.  playback opens the demo chosen for playback, record
// starts recording.  duration_ticks 0 = no time limit; laps = laps
// requested; skill 0..2 selects the robot line set (clamped).  Returns
// early with no bikes when the track fails to load.
void race_setup(const int* lineup, bool playback, bool record, int duration_ticks, int laps, int skill);
// Demo playback modes (the playback menu's "Playback Only", "Race Against").
enum playback_mode {
    playback_only = 0,          // every slot takes the next demo bike; nothing is recorded
    playback_race_against = 1,  // one "Human" slot among the demo riders
};
constexpr int race_menu_gates = 40;      // "Gate 1" .. "Gate 40" of the race menu
constexpr int playback_laps = 10;        // laps until the demo's header says otherwise
inline constexpr const char* playback_default_demo = "@demos/default.vkdemo";

// Sets up a race playing demo_name (a data name under the data roots; "@"
// is put in front unless present) in the given mode.  Race Against puts
// the player in the first of gate_entries set to "Human" (slot 0 when none
// or gate_entries is null) and records when record is set, unless the demo
// is "@demos/default.vkdemo" itself.  No time limit, 10 laps, the skill
// given; the demo's header then sets the time limit, laps and start tick.
void race_setup_playback(const char* demo_name, int mode, const int* gate_entries, bool record, int skill);
// Restarts the player's time-trial lap just before the gate that ends the
// first lap; slots 1..159 lose their bikes.
void time_trial_reset();
// Logs "Deallocating bikes\n", releases every slot's voice and bike,
// empties the standings, logs "Finished deallocating bikes\n".
void race_free_bikes();

// ---- pieces of the setup, exposed for the tests and the tools ---------
// The grid layout and the placement on the ground (grid_position,
// place_on_grid) are race/grid.h's, which a return to the course uses too.
// robot_order = 0..79 shuffled with the generator seeded with seed.
void shuffle_robot_order(uint32_t seed);
// Shows the text on the title screen when a window can be drawn.
void race_announce(const char* text);
