// hud.cpp -- what the HUD shows: the needle, the pitboard's lines, the lap
// clock and time-trial split, the rivals, the lean, the map markers, the
// banner's fade, the results table and its line on going on, the
// diagnostic lines and the message ring (contract in hud.h).  No GL:
// hud_draw.cpp draws what these compute.
#include "ui/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/tick_period.h"
#include "bike/bike.h"
#include "race/race_state.h"
#include "race/return_to_track.h"
#include "race/rules.h"
#include "race/standings.h"
#include "terrain/track.h"

constexpr float lap_line_scale = 1.25f;   // the pitboard's lap and position line

// ---------------------------------------------------------------- tachometer

float hud_needle_degrees(float rpm)
{
    // A non-finite rpm rests the needle at its zero position, -0.375 turn, which is -135 degrees.
    if (!std::isfinite(rpm))
        rpm = 0.0f;
    // Turns past the zero mark, in degrees: 10666.67 rpm is 0.5 - 0.375 = 0.125 turn, or 45
    // degrees right of straight up.
    return (rpm / hud_rpm_per_turn - hud_needle_zero_turn) * 360.0f;
}

hud_cell hud_gear_cell(int gear)
{
    // Negative gears share cell 0 with first gear.
    int g = gear < 0 ? 0 : gear;
    // Column is g mod 3 and row is g / 3 mod 3: gear 4 is column 1, row 1, and gear 9 wraps back
    // to row 0.
    return hud_cell{g % hud_shifter_cells, (g / hud_shifter_cells) % hud_shifter_cells};
}

// ---------------------------------------------------------------- pitboard

void hud_time_text(char* out, size_t size, int ticks, bool millis)
{
    // Ticks become whole milliseconds, truncated; zero or negative ticks give 0:00.0.
    int64_t ms = ticks > 0 ? int64_t(double(ticks) * tick_period * 1000.0) : 0;
    // Minutes are not wrapped at an hour: 83456 ms gives 1 minute and 23 s, printed as "1:23.456",
    // or "1:23.4" in tenths.
    int minutes = int(ms / 60000), seconds = int(ms / 1000 % 60);
    if (millis)
        snprintf(out, size, "%d:%02d.%03d", minutes, seconds, int(ms % 1000));
    else
        snprintf(out, size, "%d:%02d.%d", minutes, seconds, int(ms % 1000 / 100));
}

// A slot outside 0..max_slots-1 gives null, as does an empty race slot, so callers only need to
// check for null.
static const bike* slot_bike(int slot) { return slot >= 0 && slot < max_slots ? race.bikes[slot] : nullptr; }

double hud_gap_ahead(int slot)
{
    // A negative position means the slot is not ranked; with fewer than two ranked riders there is
    // nobody to compare with.
    int pos = standings_position(slot);
    if (pos < 0 || race.standing_count < 2)
        return 0.0;
    // The leader is compared with the rider in second place, and everyone else with the place
    // directly ahead (position 3 uses index 2).
    int other = pos == 0 ? 1 : pos - 1;
    const bike* a = slot_bike(slot);
    const bike* b = slot_bike(race.standings[other].slot);
    return a && b ? lap_gap(a, b) : 0.0;
}

void hud_pitboard_compute(int slot, hud_pitboard* out)
{
    *out = hud_pitboard{};
    for (float& s : out->scale)
        s = 1.0f;
    const bike* b = slot_bike(slot);
    if (!b)
        return;
    int pos = standings_position(slot);
    snprintf(out->lines[0], hud_line_max, "%s", b->assets.number);
    out->scale[1] = lap_line_scale;
    // A time trial shows only the position; a race shows completed laps plus one, then the
    // position, as in "L3 P2".
    if (race.time_trial)
        snprintf(out->lines[1], hud_line_max, "P%d", pos + 1);
    else
        snprintf(out->lines[1], hud_line_max, "L%d P%d", lap_count(b) + 1, pos + 1);
    // The sign is always printed, so a zero gap reads "+0.0 ".
    snprintf(out->lines[2], hud_line_max, "%+.1f ", hud_gap_ahead(slot));
    int last = 0, best = 0, best_number = 0;
    // In a time trial the last and best laps come from the race record; in a race they come from
    // the bike's own lap record.
    if (race.time_trial) {
        last = race.player_last_lap_ticks;
        best = race.best_lap_ticks;
    } else {
        last = lap_ticks(b, -1);
        best_lap(b, &best_number, &best);
    }
    char t[32];
    if (last > 0) {
        hud_time_text(t, sizeof t, last, false);
        snprintf(out->lines[3], hud_line_max, "Last - %s ", t);
    }
    if (best > 0) {
        hud_time_text(t, sizeof t, best, false);
        snprintf(out->lines[4], hud_line_max, "Best - %s", t);
    }
}

// ---------------------------------------------------------------- lap clock and split

int hud_lap_clock(int slot, int32_t now_tick)
{
    const bike* b = slot_bike(slot);
    if (!b || b->finished || race.results_final || !laps_enabled() || now_tick < race.race_start_tick)
        return -1;
    int laps = lap_count(b);
    // On lap 1 a race times from the start signal, while a time trial's first run to the line
    // shows no clock.
    if (laps == 0)
        return race.time_trial ? -1 : now_tick - race.race_start_tick;
    // Later laps time from the passage that ended the last completed lap; -1 if it is unrecorded
    // or lies after now_tick.
    int from = passage_tick(b, lap_end_passage(laps));
    return from >= 0 && now_tick >= from ? now_tick - from : -1;
}

void hud_clock_text(char* out, size_t size, int ticks)
{
    // The time is truncated to hundredths: 12345 cs gives 12345/6000 = 2 minutes, 123 % 60 = 3 s
    // and 45, so "2:03.45".
    int64_t cs = ticks > 0 ? int64_t(double(ticks) * tick_period * 100.0) : 0;
    snprintf(out, size, "%d:%02d.%02d", int(cs / 6000), int(cs / 100 % 60), int(cs % 100));
}

static bool recent(int32_t now_tick, int32_t tick)
{
    // The tick must be recorded (>= 0), not in the future, and at most hud_split_seconds old.
    return tick >= 0 && now_tick >= tick && (now_tick - tick) * tick_period <= hud_split_seconds;
}

bool hud_lap_split(int slot, int32_t now_tick, int* split_ticks)
{
    const bike* b = slot_bike(slot);
    if (!b || !race.time_trial || !laps_enabled())
        return false;
    int first = track.gates.first_lap_count, normal = track.gates.normal_lap_count;
    // j is the latest gate's index within the timed lap, counted from the first gate after lap 1's
    // run of first_lap_count gates.
    int latest = b->next_gate - 1, j = latest - first;
    int start = passage_tick(b, first - 1), at = passage_tick(b, latest);
    // A checkpoint split needs a kept best lap with one offset per gate of a normal lap, and a
    // recorded line crossing.
    if (j >= 0 && j < normal && race.best_lap_passages == normal && start >= 0 && recent(now_tick, at)) {
        *split_ticks = (at - start) - race.best_lap_offsets[j];
        return true;
    }
    // Otherwise, for the player only, the whole-lap split stored at his last lap end shows for the
    // same window after that lap ended.
    if (slot == 0 && race.player_lap_split_known && recent(now_tick, race.player_lap_end_tick)) {
        *split_ticks = race.player_lap_split_ticks;
        return true;
    }
    return false;
}

void hud_split_text(char* out, size_t size, int split_ticks)
{
    // The magnitude is taken in 64 bits, so negating INT_MIN cannot overflow.
    int64_t magnitude = split_ticks < 0 ? -int64_t(split_ticks) : int64_t(split_ticks);
    // The value is rounded to the nearest hundredth: 1.234 s becomes 123 cs, printed with its sign
    // as "-1.23" when ahead.
    int64_t cs = int64_t(double(magnitude) * tick_period * 100.0 + 0.5);
    snprintf(out, size, "%c%d.%02d", split_ticks < 0 ? '-' : '+', int(cs / 100), int(cs % 100));
}

// ---------------------------------------------------------------- rivals

// For a rider ahead with more passages than the followed one, k = the laps
// he leads by (the passage difference over a lap's gates, rounded up); his
// crossing of the gate the followed rider passes next is then his passage
// next + (k - 1) laps on, his latest one there.  The entry stays when that
// crossing is at most 3 s ago and the followed rider's last crossing is at
// most 15 s after it; the value shown is the time since.  A rider who has
// finished has no rivals.
int hud_rivals(int slot, int32_t now_tick, hud_rival* out, int max)
{
    const bike* me = slot_bike(slot);
    int pos = standings_position(slot);
    int lap = track.gates.normal_lap_count;
    // The leader (position 0) has nobody ahead.
    if (!me || me->finished || pos <= 0 || lap <= 0 || !laps_enabled())
        return 0;
    int next = me->next_gate;
    int my_last = passage_tick(me, next - 1);
    int n = 0;
    // The walk goes up the standings from the place directly ahead toward the leader, so the
    // nearest rider comes first.
    for (int i = pos - 1; i >= 0 && n < max; i--) {
        const bike* r = slot_bike(race.standings[i].slot);
        if (!r || r->next_gate <= next)
            continue;
        // For example, with lap = 10, next = 25 and the rival at 37, the difference is 12 and k =
        // (12 + 9) / 10 = 2, so index = 35.
        int k = (r->next_gate - next + lap - 1) / lap;
        int index = next + (k - 1) * lap;
        // The index must be one he has already passed, and at the same track gate as the followed
        // rider's next one.
        if (index >= r->next_gate || passage_position(index) != passage_position(next))
            continue;
        int t = passage_tick(r, index);
        if (t < 0)
            continue;
        double since = (now_tick - t) * tick_period;
        if (since < 0 || since > hud_rival_gap_max)
            continue;
        // This drops a rival whose crossing came more than hud_rival_stale before the followed
        // rider's own last crossing.
        if (my_last >= 0 && (my_last - t) * tick_period > hud_rival_stale)
            continue;
        out[n++] = hud_rival{r->slot, float(since)};
    }
    return n;
}

void hud_rivals_text(const hud_rival* r, int count, char* out, size_t size)
{
    if (size == 0)
        return;
    out[0] = 0;
    size_t used = 0;
    for (int i = 0; i < count && used + 1 < size; i++) {
        const bike* b = slot_bike(r[i].slot);
        // The bike number is cut to at most 5 characters; an empty slot prints an empty number.
        int w = snprintf(out + used, size - used, " %.5s (%.1f) ", b ? b->assets.number : "", double(r[i].gap));
        if (w < 0)
            break;
        // On truncation snprintf returns the length it wanted, so used is capped at size - 1, and
        // the loop test then stops.
        used += size_t(w) < size - used ? size_t(w) : size - used - 1;
    }
}

// ---------------------------------------------------------------- lean

float hud_lean_angle(vec3 body_up, vec3 body_forward, vec3 ground_normal)
{
    // A zero or degenerate ground normal falls back to straight up.
    vec3 n = vec3_normalize_or(ground_normal, {0, 1, 0});
    // If the forward axis is parallel to the normal, right is zero and the sideways component
    // below is 0.
    vec3 right = vec3_normalize_or(vec3_cross(body_forward, n), {0, 0, 0});
    // The body's up axis is split into its parts along right and along the normal, so a tilt
    // toward right gives a positive angle.
    float a = std::atan2(vec3_dot(body_up, right), vec3_dot(body_up, n));
    return std::isfinite(a) ? a : 0.0f;
}

// There are always at least 2 segments: 0.5 rad gives int(4.93) + 2 = 6.
int hud_lean_segments(float angle) { return int(std::fabs(angle) * hud_lean_segments_per_rad) + 2; }

float hud_lean_strength(float lean_indicator, float angle)
{
    if (!std::isfinite(angle))
        return 0.0f;
    // Beyond hud_lean_warn (about 36 degrees) the arc is drawn in full, whatever the bike's
    // indicator says.
    if (std::fabs(angle) > hud_lean_warn)
        return 1.0f;
    return lean_indicator > 0.0f ? std::min(lean_indicator, 1.0f) : 0.0f;   // NaN draws nothing
}

// ---------------------------------------------------------------- map

void hud_map_point(float x, float z, float world_size, float* u, float* v)
{
    // A non-positive world size divides by 1 instead of by zero; u and v are not clamped to 0..1.
    float s = world_size > 0 ? world_size : 1.0f;
    *u = x / s;
    *v = z / s;
}

int hud_map_markers(const vec3* positions, float world_size, hud_map_marker* out, int max)
{
    int n = 0;
    // The standings are walked backward so that the leader's marker is written last and drawn on
    // top.
    for (int i = race.standing_count - 1; i >= 0 && n < max; i--) {
        int s = race.standings[i].slot;
        const bike* b = slot_bike(s);
        if (!b)
            continue;
        hud_map_marker& m = out[n++];
        m.slot = s;
        hud_map_point(positions[s].x, positions[s].z, world_size, &m.u, &m.v);
        // A finished rider is marked out even at index 0; otherwise index 0 is the leader.
        m.kind = b->finished ? hud_marker_out : i == 0 ? hud_marker_leader : hud_marker_rider;
    }
    return n;
}

// ---------------------------------------------------------------- banner

float hud_banner_alpha(double clock)
{
    // The negated test also rejects NaN, which fails every comparison.
    if (!(clock >= 0.0) || clock >= hud_banner_seconds)
        return 0.0f;
    // The banner is fully opaque until the last second, then fades: a clock of 2.5 gives 0.5.
    double a = hud_banner_seconds - clock;
    return float(a > 1.0 ? 1.0 : a);
}

// ---------------------------------------------------------------- results

static void result_line(hud_result_line* l, int position, int slot, int passages, const bike* ahead)
{
    const bike* b = slot_bike(slot);
    l->slot = slot;
    snprintf(l->pos, sizeof l->pos, "%d", position);
    snprintf(l->number, sizeof l->number, "%3s", b ? b->assets.number : "");
    snprintf(l->laps, sizeof l->laps, "L%d", laps_for_passages(passages));
    l->gap[0] = 0;
    // The first row, and any row whose ahead bike is missing, leaves the gap empty.
    if (ahead && b)
        snprintf(l->gap, sizeof l->gap, "%7.3f", lap_gap(b, ahead));
    int lap = 0, ticks = 0;
    l->best[0] = l->best_lap[0] = 0;
    // The best lap prints with milliseconds, with its lap number in parentheses.
    if (b && best_lap(b, &lap, &ticks)) {
        hud_time_text(l->best, sizeof l->best, ticks, true);
        snprintf(l->best_lap, sizeof l->best_lap, "(%d)", lap);
    }
}

bool hud_results_shown(int viewer_slot)
{
    const bike* viewer = slot_bike(viewer_slot);
    return race.results_final || (viewer && viewer->finished);
}

void hud_results_next_text(char* out, size_t size, const char* race_again_key, const char* menu_key)
{
    if (race_again_key && menu_key)
        snprintf(out, size, "Press %s to race again, %s for the menu", race_again_key, menu_key);
    else if (race_again_key)
        snprintf(out, size, "Press %s to race again", race_again_key);
    else if (menu_key)
        snprintf(out, size, "Press %s for the menu", menu_key);
    else if (size > 0)
        out[0] = 0;
}

void hud_results_compute(int viewer_slot, hud_results* out)
{
    // Zeroing makes every text buffer and the count fields start empty.
    memset(out, 0, sizeof *out);
    out->final_results = race.results_final;
    out->shown = hud_results_shown(viewer_slot);
    if (!out->shown)
        return;
    if (race.results_final) {
        int rows = race.result_count < max_slots ? race.result_count : max_slots;
        for (int i = 0; i < rows; i++) {
            const result_row& r = race.results[i];
            // In final results each row's gap is measured to the row above; the winner has none.
            result_line(&out->rows[out->count++], i + 1, r.slot, r.passages,
                        i > 0 ? slot_bike(race.results[i - 1].slot) : nullptr);
            // A penalty line is added for laps lost, a time penalty, or both.
            if (r.laps_lost > 0 || r.penalty_ticks > 0) {
                const bike* b = slot_bike(r.slot);
                char* t = out->penalties[out->penalty_count++].text;
                int w = snprintf(t, hud_line_max, "%3s penalized ", b ? b->assets.number : "");
                // w tracks the bytes written, and each later piece is appended only while it fits
                // inside hud_line_max.
                if (r.laps_lost > 0 && w >= 0 && w < hud_line_max)
                    w += snprintf(t + w, size_t(hud_line_max - w), "%d %s ", r.laps_lost,
                                  r.laps_lost == 1 ? "lap" : "laps");
                if (w >= 0 && w < hud_line_max)
                    snprintf(t + w, size_t(hud_line_max - w), "%.2f seconds for cutting track",
                             r.penalty_ticks * tick_period);
            }
        }
        if (rows > 0) {
            char t[32];
            // Total race time runs from the start signal to the winner's last recorded tick.
            hud_time_text(t, sizeof t, race.results[0].last_tick - race.race_start_tick, true);
            snprintf(out->total, sizeof out->total, "Total Race Time: %s", t);
        }
        return;
    }
    // Unofficial results list only finished riders in standings order, numbered by standings
    // place, with each gap measured to the previous finished rider.
    const bike* ahead = nullptr;
    for (int i = 0; i < race.standing_count && i < max_slots; i++) {
        const standing_row& r = race.standings[i];
        const bike* b = slot_bike(r.slot);
        if (!b || !b->finished)
            continue;
        result_line(&out->rows[out->count++], i + 1, r.slot, r.passages, ahead);
        ahead = b;
    }
}

// ---------------------------------------------------------------- diagnostic lines

static int keep_max(int* m, int v)
{
    *m = v > *m ? v : *m;
    return *m;
}

int hud_diag_lines(const hud_diag_input& in, const hud_render_stats& now, hud_render_stats* max,
                   char lines[][hud_line_max], int cap)
{
    int n = 0;
    // Each call hands out the next buffer until cap is reached, then returns null, so later lines
    // are dropped.
    auto line = [&]() -> char* { return n < cap ? lines[n++] : nullptr; };
    char* l;
    if (in.fps && (l = line()))
        snprintf(l, hud_line_max, "FPS - %d", in.frames_last_second);
    if (in.time && (l = line())) {
        // Tenths are truncated: 83.45 s gives 834, printed as "1:23.4"; a negative or non-finite
        // clock prints 0:00.0.
        int tenths = in.race_clock > 0 && std::isfinite(in.race_clock) ? int(in.race_clock * 10.0) : 0;
        snprintf(l, hud_line_max, "Time - %d:%02d.%d ", tenths / 600, tenths / 10 % 60, tenths % 10);
    }
    // The ping line appears only while connected.
    if (in.ping && in.connected && (l = line()))
        snprintf(l, hud_line_max, "Ping - %dms (%dms offset)", in.ping_ms, in.offset_ms);
    if (in.render_stats) {
        struct {
            const char* label;
            int value;
            int* m;
        } rows[] = {
            {"Ground polygons", now.ground, &max->ground},     {"Model polygons", now.models, &max->models},
            {"Billboards", now.billboards, &max->billboards},  {"Decals", now.decals, &max->decals},
            {"Texture Changes", now.textures, &max->textures}, {"Shader Changes", now.shaders, &max->shaders},
        };
        for (auto& r : rows)
            if ((l = line()))
                snprintf(l, hud_line_max, "%s - %d max=%d", r.label, r.value, keep_max(r.m, r.value));
    }
    return n;
}

// ---------------------------------------------------------------- message ring

void hud_messages_clear(hud_messages* m)
{
    // The line texts are left in place; the zeroed counters make them unreachable.
    m->next = m->stored = m->visible = 0;
    m->expiry = 0;
}

static void ring_push(hud_messages* m, const char* text, size_t len)
{
    // Text is cut to 127 characters, which leaves room for the terminator in each 128-byte line.
    if (len > size_t(hud_message_chars))
        len = size_t(hud_message_chars);
    memcpy(m->lines[m->next], text, len);
    m->lines[m->next][len] = 0;
    // After 1000 lines the ring wraps and overwrites the oldest; stored stays at 1000.
    m->next = (m->next + 1) % hud_ring_lines;
    m->stored += m->stored < hud_ring_lines ? 1 : 0;
}

void hud_messages_add(hud_messages* m, const char* text, double now, int limit)
{
    if (!text)
        return;
    // One ring line per text line; a line end at the very end adds none.
    for (const char* p = text; *p;) {
        const char* e = strchr(p, '\n');
        size_t len = e ? size_t(e - p) : strlen(p);
        ring_push(m, p, len);
        m->visible++;
        // The step skips the newline, so "a\n\nb" stores three lines, the middle one empty.
        p += len + (e ? 1 : 0);
    }
    // visible can never exceed what the ring holds, nor the caller's limit.
    if (m->visible > m->stored)
        m->visible = m->stored;
    if (m->visible > limit)
        m->visible = limit > 0 ? limit : 0;
    // Each add restarts the hold, so the whole visible block stays at least 2 s after the latest
    // text.
    m->expiry = now + hud_message_hold;
}

void hud_messages_update(hud_messages* m, double now, int limit)
{
    if (m->visible > limit)
        m->visible = limit > 0 ? limit : 0;
    // After the hold, one line goes every 5 s; the loop catches up when updates come late.
    while (m->visible > 0 && now >= m->expiry) {
        m->visible--;
        m->expiry += hud_message_step;
    }
}

const char* hud_message_line(const hud_messages* m, int i)
{
    if (i < 0 || i >= m->visible)
        return "";
    // The oldest visible line sits visible places behind next; the second modulo keeps the index
    // non-negative: next 2, visible 5, i 0 gives 997.
    int index = ((m->next - m->visible + i) % hud_ring_lines + hud_ring_lines) % hud_ring_lines;
    return m->lines[index];
}

// ---------------------------------------------------------------- course warnings

hud_course_kind hud_course_warning(int slot, int32_t now_tick, hud_course_watch* w)
{
    const bike* b = slot_bike(slot);
    // Watching a different rider restarts the wrong-way timer.
    if (w->slot != slot) {
        w->slot = slot;
        w->against_since = -1;
    }
    // Only a rider driven on this machine gets warnings; any other rider also clears the timer.
    if (!b || race.driver_kind[slot] != driver_local) {
        w->against_since = -1;
        return hud_course_none;
    }
    if (b->return_hold_ticks > 0)
        return hud_course_returning;
    course_sense c = bike_course_sense(b);
    // The wrong-way timer is updated before the off-course check, so it keeps counting while the
    // rider is off course.
    bool wrong_way = wrong_way_due(&w->against_since, c.against, now_tick);
    if (c.off_course)
        return hud_course_off;
    return wrong_way ? hud_course_wrong_way : hud_course_none;
}

const char* hud_course_text(hud_course_kind k)
{
    // Kinds outside the three warnings map to null, meaning nothing is drawn.
    switch (k) {
    case hud_course_returning: return "Returning to track...";
    case hud_course_off: return "Off course";
    case hud_course_wrong_way: return "Wrong way";
    default: return nullptr;
    }
}
