// binding_watch.cpp -- binding mode over the platform's pots and controls.
//
// Stages of a step: (1) read every watched pot; (2) take the one with the
// largest |value / 32768|; (3) past binding_watch_trigger it becomes the
// binding, its range pointing the way it moved; (4) watching ends.
#include "ui/binding_watch.h"

#include <cmath>
#include <cstring>

#include "base/text.h"
#include "platform/input.h"
#include "platform/log.h"

void binding_watch_start(binding_watch* w, kobu_window* window, binding_value* target, int debug_level)
{
    // Ends any earlier watch first, so the pot handles it opened are closed before pot_count is
    // reset. This means w must already hold a valid pot_count and target (zeroed or ended) before
    // the first start.
    binding_watch_end(w);
    w->target = target;
    w->window = window;
    w->debug_level = debug_level;
    w->pot_count = 0;
    if (debug_level >= 1)
        log_printf("Watching pots\n");
    // The window's name list is walked until its null terminator or until binding_watch_max_pots
    // names are taken; names past 64 are never watched.
    for (const char* const* name = pot_names(window); *name && w->pot_count < binding_watch_max_pots; name++) {
        input_axis* a = axis_open(window, *name);
        // A pot already past binding_watch_centre_limit (half of 32768) at start is closed and
        // kept as a null slot, so a stick resting off centre can't bind itself on the first step.
        if (a && std::abs(axis_read(a)) > binding_watch_centre_limit) {
            axis_close(a);
            a = nullptr;
            if (debug_level >= 1)
                log_printf("\t%s Ignored (not centered)\n", *name);
        } else if (debug_level >= 1) {
            log_printf("\t%s %s\n", *name, a ? "Ok" : "Failed");
        }
        // Ignored and failed pots still take a slot with a null handle, so the index chosen in
        // binding_watch_step maps straight to its name here.
        w->pot_names[w->pot_count] = *name;
        w->pots[w->pot_count++] = a;
    }
}

void binding_watch_end(binding_watch* w)
{
    // Read before target is cleared, so "Done watching pots" is logged only when a watch was
    // really running.
    bool was_watching = w->target != nullptr;
    for (int i = 0; i < w->pot_count; i++)
        if (w->pots[i])
            axis_close(w->pots[i]);
    w->pot_count = 0;
    w->target = nullptr;
    if (was_watching && w->debug_level >= 1)
        log_printf("Done watching pots\n");
}

binding_watch_result binding_watch_event(binding_watch* w, uint32_t code, uint32_t esc_code)
{
    if (!w->target)
        return binding_watch_cancelled;
    // esc ends the watch and leaves *target as it was.
    if (code == esc_code) {
        binding_watch_end(w);
        return binding_watch_cancelled;
    }
    const char* name = control_name(w->window, code);
    // Returning waiting keeps the watch open, so the player can press another control.
    if (!name || !*name)
        return binding_watch_waiting;   // a control without a name can't be stored
    binding_value b = {};
    if (!text_copy(b.control, sizeof b.control, name))
        return binding_watch_waiting;
    // A key binding gets the range 0..1 (axis stays 0 from the zeroed value), the same defaults
    // binding_parse gives.
    b.low = 0;
    b.high = 1;
    *w->target = b;
    binding_watch_end(w);
    return binding_watch_bound;
}

binding_watch_result binding_watch_step(binding_watch* w)
{
    if (!w->target)
        return binding_watch_cancelled;
    // Picks the open pot with the largest |raw / 32768|; on a tie the earlier pot is kept. For
    // example, raws -20000 and 9830 give -0.61 and 0.30, so the first pot is chosen.
    int best = -1;
    float best_value = 0;
    for (int i = 0; i < w->pot_count; i++) {
        if (!w->pots[i])
            continue;
        float v = static_cast<float>(axis_read(w->pots[i])) / 32768.0f;
        if (best < 0 || std::fabs(v) > std::fabs(best_value)) {
            best = i;
            best_value = v;
        }
    }
    // Needs strictly more than 0.5; a pot at exactly half deflection keeps the watch waiting.
    if (best < 0 || !(std::fabs(best_value) > binding_watch_trigger))
        return binding_watch_waiting;
    binding_value b = {};
    if (!text_copy(b.control, sizeof b.control, w->pot_names[best]))
        return binding_watch_waiting;
    b.axis = 1;
    // The range takes the sign of the movement: -0.61 gives low -0.0625 and high -0.9375, so
    // pushing that way reads positive through binding_axis_value.
    b.low = best_value > 0 ? binding_axis_dead : -binding_axis_dead;
    b.high = best_value > 0 ? binding_axis_full : -binding_axis_full;
    *w->target = b;
    binding_watch_end(w);
    return binding_watch_bound;
}
