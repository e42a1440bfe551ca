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
#include "race/start_board.h"
#include "terrain/track.h"
#include "ui/hud.h"

constexpr int lap_ticks_base = 72 * 128;   // a lap of the own rider, about 1:12
constexpr int slow_lap_ticks = 300;        // the third lap is this much slower
constexpr int32_t race_start = 640;       // tick the gate dropped
constexpr int32_t trial_line_tick = 38400 + 20 * 128;   // the own rider's crossing of the line, time trial
constexpr int trial_ahead_ticks = 106;     // 0.83 s ahead of the best lap at the second checkpoint
constexpr int trial_ghost_lead = 100;      // ticks the ghost crossed the line before the own rider
constexpr int trial_last_slower = 300;     // ticks the own rider's last lap was slower than the best
constexpr int32_t grid_tick = 4 * 128;     // start: 4 s after setup ...
constexpr int32_t grid_start_tick = 14 * 128;   // ... with the gate due at 14 s
constexpr int fixture_message_lines = 4;   // the HUD's "message_lines"
constexpr double fixture_message_hold = 600;   // s the start board's message stays in a shot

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

hud_fixture_kind hud_fixture_option(const char* option)
{
    static const struct {
        const char* option;
        hud_fixture_kind kind;
    } options[] = {{"--hud", hud_fixture_race},
                   {"--hud-results", hud_fixture_results},
                   {"--hud-trial", hud_fixture_trial},
                   {"--hud-start", hud_fixture_start}};
    for (const auto& o : options)
        if (option && !strcmp(option, o.option))
            return o.kind;
    return hud_fixture_none;
}

// A record beside the own rider: its number and model, no passages.
static bike* add_rider(hud_fixture* f, int i, const char* number, const bike* own, driver_kind_t driver)
{
    bike* b = static_cast<bike*>(xcalloc(1, sizeof(bike)));
    int slot = i + 1;
    b->slot = slot;
    snprintf(b->assets.number, sizeof b->assets.number, "%s", number);
    b->model.name = own->model.name;
    race.bikes[slot] = b;
    race.driver_kind[slot] = driver;
    f->riders[i] = b;
    f->slots[i] = slot;
    return b;
}

// Passages from index from on at the given ticks; the ones before are
// missing (the run up to the line after a time-trial reset).
static void set_trial_history(bike* b, int from, const int* ticks, int count)
{
    int passages = from + count;
    b->gate_ticks = static_cast<int*>(xrealloc(b->gate_ticks, sizeof(int) * size_t(passages + 1)));
    b->gate_tick_capacity = passages + 1;
    for (int i = 0; i < passages; i++)
        b->gate_ticks[i] = i < from ? -1 : ticks[i - from];
    b->gate_tick_count = b->next_gate = passages;
}

// The time trial: the best lap kept passage by passage, the own rider two
// checkpoints into his lap ahead of it, the ghost a little ahead of him.
static void begin_trial(hud_fixture* f, bike* own, vec3 own_position, int first, int lap, int per_passage)
{
    race.time_trial = true;
    race.race_start_tick = race_start;
    race.best_lap_passages = lap;
    for (int j = 0; j < lap; j++)
        race.best_lap_offsets[j] = per_passage * (j + 1) + (j % 3) * 37;
    race.best_lap_ticks = race.best_lap_offsets[lap - 1];
    race.player_last_lap_ticks = race.best_lap_ticks + trial_last_slower;
    race.player_lap_split_known = false;
    int from = first >= 2 ? first - 2 : 0;   // the gate before the line
    int own_ticks[4] = {trial_line_tick - per_passage, trial_line_tick,
                        trial_line_tick + race.best_lap_offsets[0] - trial_ahead_ticks / 2,
                        trial_line_tick + race.best_lap_offsets[1] - trial_ahead_ticks};
    int skip = first >= 2 ? 0 : 1;
    set_trial_history(own, from, own_ticks + skip, 4 - skip);
    bike* ghost = add_rider(f, 0, own->assets.number, own, driver_replayed);
    int ghost_ticks[4];
    for (int i = 0; i < 4; i++)
        ghost_ticks[i] = own_ticks[i] - trial_ghost_lead;
    set_trial_history(ghost, from, ghost_ticks + skip, 4 - skip);
    f->positions[ghost->slot] = vec3_add(own_position, vec3{25, 0, 5});
    race.tick = own_ticks[3] + 192;   // 1.5 s after the second checkpoint
    update_standings();
}

// The grid before the drop: nobody has passed a gate, the board is up.
static void begin_grid(hud_fixture* f, bike* own, vec3 own_position)
{
    set_history(own, 0, 0, -1, 1, 0);
    for (int i = 0; i < hud_fixture_riders; i++) {
        bike* b = add_rider(f, i, riders[i].number, own, driver_robot);
        set_history(b, 0, 0, -1, 1, 0);
        f->positions[b->slot] = vec3_add(own_position, vec3{0, 0, 6.0f * float(i + 1)});
    }
    race.time_trial = false;
    race.race_start_tick = grid_start_tick;
    race.tick = grid_tick;
    update_standings();
    start_board_kind k = start_board_at(race, race.tick);
    race.start_board_told = k;
    // The announcement, held for as long as the shot takes to settle.
    hud_messages* ring = hud_message_ring();
    hud_messages_add(ring, start_board_message(k), clock_seconds(), fixture_message_lines);
    ring->expiry = clock_seconds() + fixture_message_hold;
}

void hud_fixture_begin(hud_fixture* f, bike* own, vec3 own_position, hud_fixture_kind kind)
{
    *f = hud_fixture{};
    f->kind = kind;
    bool decided = kind == hud_fixture_results;
    int lap = track.gates.normal_lap_count > 0 ? track.gates.normal_lap_count : 4;
    int first = track.gates.first_lap_count > 0 ? track.gates.first_lap_count : 4;
    int own_passages = first + 2 * lap + 2;   // three laps and two gates
    int per_passage = lap_ticks_base / lap;
    int slow_from = first + lap;              // the third lap's first passage
    race_clear_slots();
    race.bikes[0] = own;
    race.driver_kind[0] = driver_local;
    race.viewed_slot = 0;
    race.results_final = false;
    race.race_laps = race.laps_setting = 100;
    race.race_duration = 0;
    f->positions[0] = own_position;
    if (kind == hud_fixture_trial) {
        begin_trial(f, own, own_position, first, lap, per_passage);
        return;
    }
    if (kind == hud_fixture_start) {
        begin_grid(f, own, own_position);
        return;
    }
    set_history(own, own_passages, 0, -1, per_passage, slow_from);
    for (int i = 0; i < hud_fixture_riders; i++) {
        const fixture_rider& r = riders[i];
        bike* b = add_rider(f, i, r.number, own, driver_robot);
        set_history(b, own_passages + r.extra_passages, r.offset_ticks, r.extra_passages < 0 ? first + 1 : -1,
                    per_passage, slow_from);
        f->positions[b->slot] = vec3_add(own_position, vec3{r.ahead_ft, 0, r.side_ft});
    }
    race.time_trial = false;
    race.race_start_tick = race_start;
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
    in.staged = true;
    in.lean_indicator = true;
    in.track_title = track.name;
    in.message_lines = fixture_message_lines;
    in.diag.time = true;
    in.diag.race_clock = in.race_clock;
    in.bike_positions = f.positions;
    in.race_again_key = "Enter";
    in.menu_key = "Esc";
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
    race.time_trial = false;
    race.best_lap_ticks = race.best_lap_passages = race.player_last_lap_ticks = 0;
    race.start_board_told = 0;
}
