// bindings.h -- the bindings as live controls, the ten rider channels,
// and binding mode.
//
// Owns: the resolved form of the settings' bindings (key and button codes,
// open axis handles with their ranges, each riding row's value 0..1), the
// sum of the riding rows into the ten channels the rider reads each step,
// and the binding mode the "Customize Controls" page runs.  Every binding
// has two sets: the player's own ("throttle_key") and the game
// controller's ("throttle_pad"); both feed the same channel.  Needs: the
// platform's control names, axes and device list (input.h); the settings
// record.  No drawing.
//
// Hot-plug: the bindings remember the device list's generation they were
// resolved against; when a device joins or leaves, bindings_update resolves
// them again, so a controller plugged in mid-race drives its rows at once,
// and one pulled out reads 0 (its held buttons were released by the back
// end).
#pragma once

#include <cstdint>

#include "ui/binding_watch.h"
#include "ui/settings.h"

struct input_axis;
struct input_event;
struct kobu_window;

// The ten rider channels, summed from the riding rows each step.
enum control_index {
    control_steer = 0,     // "Left" +1, "Right" -1
    control_throttle,      // "Throttle"
    control_front_brake,   // "Front Brake"
    control_rear_brake,    // "Rear Brake"
    control_shift,         // "Upshift" +1, "Downshift" -1
    control_clutch,        // "Clutch"
    control_dab,           // "Sit/Dab"
    control_back_up,       // "Back up"
    control_lean,          // "Lean Forward" -1, "Lean Backward" +1
    control_return,        // "Return to Track"
    control_count,
};

constexpr int riding_row_count = 13;     // bindings that drive channels
constexpr int single_binding_count = 8;  // bindings that act on presses
constexpr int menu_key_count = 12;
constexpr int binding_set_count = 2;     // set 0: the player's key or axis, set 1: the pad's

enum single_binding {
    bind_pause = 0, bind_step, bind_rewind, bind_skip, bind_prev, bind_next,
    bind_console, bind_screenshot,
};

enum menu_key_index {
    key_up = 0, key_down, key_left, key_right, key_enter, key_keypad_enter, key_esc,
    key_pause, key_cursor_left, key_cursor_right, key_page_up, key_page_down,
};

// One riding row of one set: the key that drives it, the channel it feeds.
struct binding_row {
    uint32_t code;   // control code, or control_none
    int control;     // channel, control_index
    float sign;      // +1 or -1
    float value;     // 0 or 1 for a key; an axis row's value after bindings_update
};

// A riding row bound to an axis: its value each step is the axis position
// mapped through the range (binding_axis_value); null handle = a key row.
struct binding_axis {
    input_axis* handle;   // open axis, or null
    float low, high;      // range in axis units / 32768, low != high
};

struct control_bindings {
    // Row i of set s at s * riding_row_count + i.
    binding_row rows[riding_row_count * binding_set_count];
    binding_axis axes[riding_row_count * binding_set_count];   // beside rows, same order
    uint32_t singles[single_binding_count];       // set 0 codes (control_none = unbound)
    uint32_t pad_singles[single_binding_count];   // set 1 codes
    uint32_t menu_keys[menu_key_count];
    kobu_window* window;              // resolved against; null = filled by hand, never re-resolved
    const game_settings* from;        // the settings resolved
    uint32_t generation;              // input_devices_generation() at resolution
};

// The binding index (into settings.bindings) of riding row i and of single
// binding b.
int binding_of_riding_row(int row);
int binding_of_single(int single);

// Turns every binding of both sets into a code or an open axis (closing
// the axes held before); unknown names leave a row without a control and
// are logged "Unknown control '%s'\n" (set 0 only: an absent controller is
// not news).  Key rows whose code is unchanged keep their value.
void bindings_resolve(control_bindings* b, kobu_window* w, const game_settings* s);
// Closes every axis handle.
void bindings_release(control_bindings* b);
// A press or release: key rows follow it (1 while pressed, 0 released).
void bindings_event(control_bindings* b, const input_event& e);
// Each step: resolves again when the device list changed, reads the axis
// rows, and sums every row into the channels (values[] is overwritten).
void bindings_update(control_bindings* b, float values[control_count]);
// True when code is single binding s in either set.
bool bindings_single_is(const control_bindings* b, single_binding s, uint32_t code);

// ---- binding mode ----

// Setting one of the bindings (index into settings.bindings) of
// one set.  While active, the caller hands it every press and calls
// binding_mode_step each step; "esc" cancels.  A result is written into
// the settings and the bindings resolved again.
struct binding_mode {
    binding_watch watch;
    game_settings* settings;
    control_bindings* bindings;
    int binding;             // 0..binding_count-1, -1 = not active
    int set;                 // 0 or 1
    binding_value result;    // what the watch writes
};

void binding_mode_begin(binding_mode* m, kobu_window* w, game_settings* s, control_bindings* b,
                        int binding, int set, int debug_level);
bool binding_mode_active(const binding_mode* m);
// A press (releases are passed over).
binding_watch_result binding_mode_event(binding_mode* m, const input_event& e);
binding_watch_result binding_mode_step(binding_mode* m);
void binding_mode_cancel(binding_mode* m);
// Stores a binding into the settings unless it is an axis whose range has
// equal ends (refused, logged, previous binding kept); false when refused.
bool binding_store(binding_value* target, const binding_value& v);

// The controls page's text of a binding: an axis as its name and
// "(Positive)" or "(Negative)", a key by its name, "None" without a control.
void binding_describe(const binding_value& v, char* out, int size);
