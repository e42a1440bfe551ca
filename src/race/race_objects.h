// race_objects.h -- the track objects that take part in a race: the
// starting-gate bars.
//
// Owns: turning the bars (statues of the loaded track) while they drop.
// The bars' state itself is per race and lives in the race record
// (race_state.gate_bars).  Needs: the loaded track's timing gates (one bar
// per starting gate) and statues (the bar's pose, its last-touched tick),
// the tick counter and the start tick.  Promises: a bar moves only during
// the first 10 s after the start and never below fully down.  A bar that a
// bike presses after the start stops dropping for that tick, so a rider
// who leans on the gate loses a moment; but a bar holds that way for
// gate_bar_hold_seconds at most, then yields: it drops through whatever
// presses it (it takes no part in collisions until it lies down), so every
// bar is down by gate_bar_down_by_seconds after the start, whatever
// presses it, and the bike that pressed is not thrown by it.  A bar fully
// down lies flush with the ground (statue.flush), which carries the bikes
// rolling over it; a bar whose statue index is out of range is left
// alone.  Main thread only.
#pragma once

#include <cstdint>

#include "race/race_state.h"

struct timing_gate_set;
struct track_state;

constexpr float gate_bar_drop_rate = 8.0f;          // drop-angle units per second
constexpr float gate_bar_angle_scale = 0.5890486f;  // 3 pi / 16 rad per unit of drop angle
constexpr double gate_bar_active_seconds = 10.0;    // bars move only for this long after the start
constexpr double gate_bar_hold_seconds = 0.5;       // s a pressing bike can hold its bar up after the start
// s after the start by which every bar lies down: the longest hold, then a
// full drop from standing.
constexpr double gate_bar_down_by_seconds = gate_bar_hold_seconds + 1.0 / gate_bar_drop_rate;

// One bar per starting gate, each standing (drop angle 1).
void gate_bars_reset(gate_bar_set* bars, const timing_gate_set& gates);
// One tick of the bars at tick: after start_tick each bar drops unless a
// bike pressed it this tick and it has not yet held its longest; every
// bar's statue is turned to its drop angle.
void gate_bars_step(gate_bar_set* bars, track_state* objects, int32_t tick, int32_t start_tick);
