// demo_skip.cpp -- skipping through a demo (see demo_skip.h).
//
// A seek lands one frame before the target: frames f and f + 1 are
// applied at once, so the bikes stand at frame f + 1 with velocities
// derived from frame f, the tick is f + 1, and the next tick goes on with
// frame f + 2.
#include "core/demo_skip.h"

#include <algorithm>
#include <cstdint>

#include "base/tick_period.h"
#include "bike/bike.h"
#include "core/world_tick.h"
#include "demo/demo.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "race/standings.h"

static bool skipping_allowed()
{
    if (!playback_open_now() || recording_now())
        return false;
    for (int s = 0; s < max_slots; s++)
        if (race.bikes[s] && race.driver_kind[s] != driver_replayed)
            return false;
    return true;
}

// Every passage later than tick (or missing) at the end of a history goes.
static void cut_passages_after(int32_t tick)
{
    for (int s = 0; s < max_slots; s++) {
        bike* b = race.bikes[s];
        while (b && b->next_gate > 0) {
            int t = passage_tick(b, b->next_gate - 1);
            if (t >= 0 && t <= tick)
                break;
            cut_history(b, b->next_gate - 1);
        }
    }
    race_results_open();
    update_standings();
}

bool skip_demo(world& w, int seconds, bool accurate)
{
    if (!skipping_allowed())
        return false;
    double target = race.tick + seconds / tick_period;
    if (accurate && seconds > 0) {
        int saved = w.params.roost_frequency;
        w.params.roost_frequency = 0;
        int32_t until = static_cast<int32_t>(target);
        while (race.tick < until && playback_open_now())
            simulation_tick(w);
        w.params.roost_frequency = saved;
        return true;
    }
    // Frames f and f + 1 are applied and the tick becomes f + 1: the frame
    // shown is always the tick's own, as during normal play (landing on
    // f + 2 would leave playback one frame behind the tick from then on).
    int64_t f = std::max<int64_t>(0, static_cast<int64_t>(target) - 1);
    if (!playback_seek_frame(f))
        return false;
    int32_t landing = static_cast<int32_t>(f + 1);
    if (landing < race.tick)
        cut_passages_after(landing);
    race_set_tick(landing);
    w.bikes->tick = race.tick;
    play_frame();   // places the bikes at frame f ...
    play_frame();   // ... and f + 1, with the velocities between them
    return true;
}
