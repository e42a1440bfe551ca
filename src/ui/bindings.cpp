// bindings.cpp -- bindings resolved into controls, the channels summed, and
// binding mode.
//
// Stages of bindings_update: (1) when the device list moved on since the
// bindings were resolved, resolve them again; (2) read every axis row
// through its range; (3) sum sign x value of every row of both sets into
// its channel.
#include "ui/bindings.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "platform/input.h"
#include "platform/log.h"
#include "ui/config.h"

// The riding rows: binding index (settings.bindings), channel, weight.
struct riding_row_def {
    // Index into settings.bindings / pad_bindings.
    int binding;
    // control_index channel the row feeds.
    int control;
    // Weight of the row in its channel's sum.
    float sign;
};
// The table order fixes riding row i, and with it rows[] and axes[]. Rows sharing a channel carry
// opposite signs, so holding both cancels: "Left" +1 and "Right" -1 held together sum 0 on
// control_steer.
static const riding_row_def riding_rows[riding_row_count] = {
    {3, control_steer, +1},         // "Left"
    {4, control_steer, -1},         // "Right"
    {0, control_throttle, +1},      // "Throttle"
    {1, control_front_brake, +1},   // "Front Brake"
    {2, control_rear_brake, +1},    // "Rear Brake"
    {6, control_shift, +1},         // "Upshift"
    {7, control_shift, -1},         // "Downshift"
    {5, control_clutch, +1},        // "Clutch"
    {8, control_dab, +1},           // "Sit/Dab"
    {9, control_back_up, +1},       // "Back up"
    {10, control_lean, -1},         // "Lean Forward"
    {11, control_lean, +1},         // "Lean Backward"
    {binding_return_to_track, control_return, +1},   // "Return to Track"
};
// Entry i is the binding index of single_binding i; the order must follow the single_binding enum.
static const int single_bindings[single_binding_count] = {
    12, 13, 14, 15, 16, 17, 18, 19,   // "Pause" .. "Screenshot", in single_binding order
};
// Resolved by name into menu_keys in menu_key_index order, so this list and that enum must stay in
// step.
static const char* const menu_key_names[menu_key_count] = {
    "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
    "cursor-left", "cursor-right", "page up", "page down",
};

// Out-of-range rows give -1 rather than reading past the table.
int binding_of_riding_row(int row) { return row >= 0 && row < riding_row_count ? riding_rows[row].binding : -1; }
int binding_of_single(int single)
{
    return single >= 0 && single < single_binding_count ? single_bindings[single] : -1;
}

// Set 0 reads bindings, and any other set reads pad_bindings. binding is not checked here, so
// callers keep it below binding_count.
static const binding_value& binding_in_set(const game_settings* s, int set, int binding)
{
    return set == 0 ? s->bindings[binding] : s->pad_bindings[binding];
}

// The code of a key or button binding; control_none for an axis, an empty
// name or an unknown one (logged for the player's own set).
static uint32_t resolve_code(kobu_window* w, const binding_value& v, bool report)
{
    // Axis bindings get no code: they are driven through axes[], so a row is either a key row or
    // an axis row, never both.
    if (v.axis || !v.control[0])
        return control_none;
    uint32_t code = control_by_name(w, v.control);
    if (code == control_none && report)
        log_printf("Unknown control '%s'\n", v.control);
    return code;
}

// Resets the slot to no handle and the range 0..1, whether or not it held an axis.
static void close_axis(binding_axis* a)
{
    if (a->handle)
        axis_close(a->handle);
    *a = {nullptr, 0, 1};
}

void bindings_release(control_bindings* b)
{
    for (binding_axis& a : b->axes)
        close_axis(&a);
}

// Records the window, the settings and the device generation so bindings_update can redo this when
// devices change. Then, per set and row, it resolves the key code, reopens the axis, and resolves
// the singles and the menu keys.
void bindings_resolve(control_bindings* b, kobu_window* w, const game_settings* s)
{
    b->window = w;
    b->from = s;
    b->generation = input_devices_generation();
    for (int set = 0; set < binding_set_count; set++) {
        bool report = set == 0;
        for (int i = 0; i < riding_row_count; i++) {
            int k = set * riding_row_count + i;
            const binding_value& v = binding_in_set(s, set, riding_rows[i].binding);
            binding_row& row = b->rows[k];
            uint32_t code = resolve_code(w, v, report);
            // A key row keeps its value only when it resolves to the same code. A throttle held
            // while a pad is plugged in stays at 1 instead of dropping to 0 until its next press.
            float kept = code != control_none && code == row.code ? row.value : 0;
            row = {code, riding_rows[i].control, riding_rows[i].sign, kept};
            binding_axis& a = b->axes[k];
            // Always closed before reopening, even for the same name, so each handle belongs to
            // the current device list.
            close_axis(&a);
            // Axis bindings with equal ends get no handle. Their code is control_none, so the row
            // stays at 0.
            if (!v.axis || !(v.low != v.high))
                continue;
            a.handle = axis_open(w, v.control);
            a.low = v.low;
            a.high = v.high;
            // An axis name the window doesn't know leaves a null handle; the row then reads 0.
            if (!a.handle && report)
                log_printf("Unknown control '%s'\n", v.control);
        }
        uint32_t* singles = set == 0 ? b->singles : b->pad_singles;
        for (int i = 0; i < single_binding_count; i++)
            singles[i] = resolve_code(w, binding_in_set(s, set, single_bindings[i]), report);
    }
    for (int i = 0; i < menu_key_count; i++)
        b->menu_keys[i] = control_by_name(w, menu_key_names[i]);
}

void bindings_event(control_bindings* b, const input_event& e)
{
    // Every row with the code follows it, so a key bound to two rows drives both. Release sets 0
    // whatever the other set holds.
    for (binding_row& row : b->rows)
        if (row.code != control_none && row.code == e.code)
            row.value = e.pressed ? 1.0f : 0.0f;
}

void bindings_update(control_bindings* b, float values[control_count])
{
    // Hand-filled bindings (window null) are never re-resolved here.
    if (b->window && b->from && b->generation != input_devices_generation())
        bindings_resolve(b, b->window, b->from);
    // Axis rows are overwritten every step. Key rows keep what bindings_event last set.
    for (int k = 0; k < riding_row_count * binding_set_count; k++)
        if (const binding_axis& a = b->axes[k]; a.handle)
            b->rows[k].value = binding_axis_value(axis_read(a.handle), a.low, a.high);
    // Channels are summed from zero with no clamping: a throttle key at 1 plus a pad throttle axis
    // at 0.5 give 1.5.
    for (int c = 0; c < control_count; c++)
        values[c] = 0;
    for (const binding_row& row : b->rows)
        if (row.control >= 0 && row.control < control_count)
            values[row.control] += row.sign * row.value;
}

bool bindings_single_is(const control_bindings* b, single_binding s, uint32_t code)
{
    // control_none never matches, even though unbound singles hold control_none.
    return code != control_none && (b->singles[s] == code || b->pad_singles[s] == code);
}

// ---- binding mode -------------------------------------------------------------

bool binding_store(binding_value* target, const binding_value& v)
{
    // Equal ends would make binding_axis_value divide by zero. Here they are refused and *target
    // is left as it was.
    if (v.axis && !(v.low != v.high)) {
        log_printf("Axis range of '%s' has equal ends: binding kept\n", v.control);
        return false;
    }
    *target = v;
    return true;
}

void binding_mode_begin(binding_mode* m, kobu_window* w, game_settings* s, control_bindings* b,
                        int binding, int set, int debug_level)
{
    // A mode already running is ended first. An out-of-range binding or set leaves the mode
    // inactive, with binding at -1.
    binding_mode_cancel(m);
    if (binding < 0 || binding >= binding_count || set < 0 || set >= binding_set_count)
        return;
    m->settings = s;
    m->bindings = b;
    m->binding = binding;
    m->set = set;
    // The watch writes into this copy, not into the settings, so esc or a refused store leaves the
    // settings untouched.
    m->result = binding_in_set(s, set, binding);
    binding_watch_start(&m->watch, w, &m->result, debug_level);
}

// Activity follows the watch: it ends when the watch ends, whatever binding still holds.
bool binding_mode_active(const binding_mode* m) { return m->watch.target != nullptr; }

// The watch ended with a binding: stored, and the bindings follow it.
static binding_watch_result finish(binding_mode* m, binding_watch_result r)
{
    // A bound result is stored into the chosen set, and the bindings are re-resolved so the new
    // control drives at once. A store that binding_store refuses is reported as cancelled. Every
    // result other than waiting leaves the mode inactive.
    if (r == binding_watch_bound) {
        binding_value* target = m->set == 0 ? &m->settings->bindings[m->binding]
                                            : &m->settings->pad_bindings[m->binding];
        if (!binding_store(target, m->result))
            r = binding_watch_cancelled;
        else if (m->bindings && m->watch.window)
            bindings_resolve(m->bindings, m->watch.window, m->settings);
    }
    if (r != binding_watch_waiting)
        m->binding = -1;
    return r;
}

binding_watch_result binding_mode_event(binding_mode* m, const input_event& e)
{
    if (!binding_mode_active(m))
        return binding_watch_cancelled;
    // Releases keep waiting. Otherwise the release of the key that started binding mode could bind
    // itself.
    if (!e.pressed)
        return binding_watch_waiting;
    kobu_window* w = m->watch.window;
    // The esc code is looked up through the window on each press.
    return finish(m, binding_watch_event(&m->watch, e.code, control_by_name(w, "esc")));
}

binding_watch_result binding_mode_step(binding_mode* m)
{
    if (!binding_mode_active(m))
        return binding_watch_cancelled;
    return finish(m, binding_watch_step(&m->watch));
}

void binding_mode_cancel(binding_mode* m)
{
    if (binding_mode_active(m))
        binding_watch_end(&m->watch);
    // Reset even when no watch ran, so a mode left half-set reads as inactive.
    m->binding = -1;
}

// Nothing is written when size is 0 or less. The axis direction comes from the sign of low:
// (-0.0625, -0.9375) reads "Negative", and a range starting at 0 reads "Positive".
void binding_describe(const binding_value& v, char* out, int size)
{
    if (size <= 0)
        return;
    if (!v.control[0])
        snprintf(out, static_cast<size_t>(size), "None");
    else if (v.axis)
        snprintf(out, static_cast<size_t>(size), "%s (%s)", v.control, v.low >= 0 ? "Positive" : "Negative");
    else
        snprintf(out, static_cast<size_t>(size), "%s", v.control);
}
