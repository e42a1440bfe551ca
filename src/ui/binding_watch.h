// binding_watch.h -- binding mode: waiting for a key press or a pot move.
//
// The "Customize Controls" page starts watching for one binding; a key or
// button press binds it as a key control ("esc" cancels), and each step the
// pots (the absolute axes of the input devices) are read: the first one
// moved past half deflection binds it as an axis whose range points the way
// it moved.  Pots resting beyond half deflection when watching starts are
// ignored.  The result is written into the binding_value; the caller
// resolves it into controls.  Needs: the platform's input devices.  No
// window drawing, no GL.
#pragma once

#include <cstdint>

#include "ui/settings.h"

struct input_axis;
struct kobu_window;

constexpr int binding_watch_max_pots = 64;
constexpr int32_t binding_watch_centre_limit = 16384;   // |value| above it at start: not centred
constexpr float binding_watch_trigger = 0.5f;           // |value| / 32768 that binds a pot
constexpr float binding_axis_dead = 0.0625f;            // range start of a bound pot
constexpr float binding_axis_full = 0.9375f;            // range end of a bound pot

struct binding_watch {
    binding_value* target;                       // the binding being set, null = not watching
    kobu_window* window;
    int debug_level;                             // log lines at 1 or more
    int pot_count;
    input_axis* pots[binding_watch_max_pots];    // null for pots ignored or failed
    const char* pot_names[binding_watch_max_pots];
};

enum binding_watch_result {
    binding_watch_waiting,     // still watching
    binding_watch_bound,       // target holds the new binding; watching ended
    binding_watch_cancelled,   // "esc": target unchanged; watching ended
};

void binding_watch_start(binding_watch* w, kobu_window* window, binding_value* target, int debug_level);
// A press while watching; esc_code is the "esc" control.
binding_watch_result binding_watch_event(binding_watch* w, uint32_t code, uint32_t esc_code);
// Each step while watching: examines the pots.
binding_watch_result binding_watch_step(binding_watch* w);
// Closes every pot; watching ends (also called by the two above).
void binding_watch_end(binding_watch* w);
