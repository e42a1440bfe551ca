// hud_fixture.cpp -- the HUD's picture race (see hud_fixture.h).
#include "sim/hud_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/tick_period.h"
#include "base/xmalloc.h"
#include "bike/bike.h"
#include "platform/window.h"
#include "race/rules.h"
#include "race/standings.h"
#include "terrain/track.h"
#include "ui/hud.h"

constexpr int lap_ticks_base = 72 * 128;   // a lap of the own rider, about 1:12
constexpr int slow_lap_ticks = 300;        // the third lap is this much slower
constexpr int32_t race_start = 640;       // tick the gate dropped

struct fixture_rider {
    const char* number;
    int extra_passages;      // beside the own rider's
    int offset_ticks;        // crossings earlier (< 0) or later than the own rider's
    float ahead_ft;          // placed along x from the own bike
    float side_ft;           // and along z
};

static const fixture_rider riders[hud_fixture_riders] = {
    {"33", 2, -250, 90, 20},
    {"12", 1, -180, 40, -15},
    {"5", -2, 900, -60, 10},
};

// The tick of passage i of a rider crossing offset ticks after the own one.
static int passage_at(int i, int offset, int per_passage, int slow_from)
{
    return race_start + per_passage * (i + 1) + offset + (i % 3) * 37 + (i >= slow_from ? slow_lap_ticks : 0);
}

static void set_history(bike* b, int passages, int offset, int skipped, int per_passage, int slow_from)
{
    b->gate_ticks = static_cast<int*>(xrealloc(b->gate_ticks, sizeof(int) * size_t(passages + 1)));
    b->gate_tick_capacity = passages + 1;
    for (int i = 0; i < passages; i++)
        b->gate_ticks[i] = i == skipped ? -1 : passage_at(i, offset, per_passage, slow_from);
    b->gate_tick_count = b->next_gate = passages;
}

void hud_fixture_begin(hud_fixture* f, bike* own, vec3 own_position, bool decided)
{
    *f = hud_fixture{};
    f->decided = decided;
    int lap = track.gates.normal_lap_count > 0 ? track.gates.normal_lap_count : 4;
    int first = track.gates.first_lap_count > 0 ? track.gates.first_lap_count : 4;
    int own_passages = first + 2 * lap + 2;   // three laps and two gates
    int per_passage = lap_ticks_base / lap;
    int slow_from = first + lap;              // the third lap's first passage
    race_clear_slots();
    race.bikes[0] = own;
    race.driver_kind[0] = driver_local;
    race.viewed_slot = 0;
    set_history(own, own_passages, 0, -1, per_passage, slow_from);
    f->positions[0] = own_position;
    for (int i = 0; i < hud_fixture_riders; i++) {
        const fixture_rider& r = riders[i];
        bike* b = static_cast<bike*>(xcalloc(1, sizeof(bike)));
        int slot = i + 1;
        b->slot = slot;
        snprintf(b->assets.number, sizeof b->assets.number, "%s", r.number);
        b->model.name = own->model.name;
        set_history(b, own_passages + r.extra_passages, r.offset_ticks, r.extra_passages < 0 ? first + 1 : -1,
                    per_passage, slow_from);
        race.bikes[slot] = b;
        race.driver_kind[slot] = driver_robot;
        f->riders[i] = b;
        f->slots[i] = slot;
        f->positions[slot] = vec3_add(own_position, vec3{r.ahead_ft, 0, r.side_ft});
    }
    race.time_trial = false;
    race.results_final = false;
    race.race_start_tick = race_start;
    race.race_laps = race.laps_setting = 100;
    race.race_duration = 0;
    // Now: 1.5 s after "12" passed the gate the own rider comes to next.
    race.tick = passage_at(own_passages, riders[1].offset_ticks, per_passage, slow_from) + 192;
    update_standings();
    if (decided) {
        for (int s = 0; s <= hud_fixture_riders; s++)
            race.bikes[s]->finished = true;
        build_final_results();
        race.results_final = true;
    }
}

hud_input hud_fixture_input(const hud_fixture& f, int width, int height)
{
    hud_input in = {};
    in.width = width;
    in.height = height;
    in.viewed_slot = 0;
    in.now = clock_seconds();
    in.race_clock = (race.tick - race.race_start_tick) * tick_period;
    in.followed_is_player = true;
    in.lean_indicator = true;
    in.track_title = track.name;
    in.message_lines = 4;
    in.diag.time = true;
    in.diag.race_clock = in.race_clock;
    in.bike_positions = f.positions;
    return in;
}

void hud_fixture_end(hud_fixture* f)
{
    for (int i = 0; i < hud_fixture_riders; i++)
        if (f->riders[i]) {
            race.bikes[f->slots[i]] = nullptr;
            free(f->riders[i]->gate_ticks);
            free(f->riders[i]);
            f->riders[i] = nullptr;
        }
    race.bikes[0] = nullptr;
    race_clear_slots();
    race.results_final = false;
    race.result_count = 0;
}
