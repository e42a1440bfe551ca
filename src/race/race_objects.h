// race_objects.h -- the track objects that take part in a race: the
// starting-gate bars.
//
// Owns: turning the bars (statues of the loaded track) while they drop.
// The bars' state itself is per race and lives in the race record
// (race_state.gate_bars).  Needs: the loaded track's timing gates (one bar
// per starting gate) and statues (the bar's pose, its last-touched tick),
// the tick counter and the start tick.  Promises: a bar moves only during
// the first 10 s after the start, never while a bike pressed it this tick,
// and never below fully down; a bar fully down lies flush with the ground
// (statue.flush), which carries the bikes rolling over it; a bar whose statue index is out of range is
// left alone.  Main thread only.
#pragma once

#include <cstdint>

#include "race/race_state.h"

struct timing_gate_set;
struct track_state;

constexpr float gate_bar_drop_rate = 8.0f;          // drop-angle units per second
constexpr float gate_bar_angle_scale = 0.5890486f;  // 3 pi / 16 rad per unit of drop angle
constexpr double gate_bar_active_seconds = 10.0;    // bars move only for this long after the start

// One bar per starting gate, each standing (drop angle 1).
void gate_bars_reset(gate_bar_set* bars, const timing_gate_set& gates);
// One tick of the bars at tick: after start_tick each bar not pressed this
// tick drops; every bar's statue is turned to its drop angle.
void gate_bars_step(gate_bar_set* bars, track_state* objects, int32_t tick, int32_t start_tick);
