// race_objects.cpp -- the starting-gate bars (see race_objects.h).
#include "race/race_objects.h"

#include <algorithm>
#include <cmath>

#include "base/tick_period.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

void gate_bars_reset(gate_bar_set* bars, const timing_gate_set& gates)
{
    int n = std::min(gates.start_count, max_gate_bars);
    for (int i = 0; i < n; i++)
        bars->bars[i] = {gates.starts[i].statue, 1.0f, 0, false};
    bars->count = n;
}

static mat3 mat3_mul(const mat3& a, const mat3& b)
{
    mat3 r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// The bar's turn about its hinge (the model's x axis) by phi.  The bar
// runs back from the hinge along +z toward the rider, so its free edge
// rises when +z turns up: v -> (x, y cos phi + z sin phi, -y sin phi +
// z cos phi).  Orientations
// here map model axes to world axes (columns), so the lift is applied on
// the model side: orientation = B * lift.  (Written with rows as axes, as
// some tools do, the same matrix is M * B with M = transpose(lift).)
static mat3 bar_lift(float phi)
{
    float c = std::cos(phi), s = std::sin(phi);
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

void gate_bars_step(gate_bar_set* bars, track_state* objects, int32_t tick, int32_t start_tick)
{
    int32_t s = start_tick;
    if (!(tick * tick_period <= s * tick_period + gate_bar_active_seconds))
        return;
    const int hold_limit = static_cast<int>(gate_bar_hold_seconds / tick_period);
    for (int i = 0; i < bars->count; i++) {
        gate_bar& bar = bars->bars[i];
        if (bar.object < 0 || bar.object >= objects->statues.count || !(bar.drop > 0))
            continue;
        statue& st = objects->statues.items[bar.object];
        if (tick > s) {
            bool pressed = st.last_touched == tick && !bar.yielding;
            if (pressed && bar.held_ticks < hold_limit)
                bar.held_ticks += 1;   // the rider leaning on it loses this tick
            else
                bar.drop = std::max(0.0f, bar.drop - gate_bar_drop_rate * static_cast<float>(tick_period));
            if (pressed && bar.held_ticks >= hold_limit)
                bar.yielding = true;   // from now on it drops through the bike
        }
        st.orientation = mat3_mul(object_orientation(st.position.x, st.position.z, st.angle),
                                  bar_lift(bar.drop * gate_bar_angle_scale));
        // Down, the bar is part of the ground; yielding, it passes through
        // what presses it instead of prising the bike up as it turns.
        st.flush = bar.yielding || !(bar.drop > 0);
    }
}
