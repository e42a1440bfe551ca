// time_trial.cpp -- lap bookkeeping of a time trial (see time_trial.h).
#include "race/time_trial.h"

#include "base/text.h"
#include "bike/bike.h"
#include "data/paths.h"
#include "data/stream.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "race/standings.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

static time_trial_lap last_lap;

const time_trial_lap& time_trial_last_lap() { return last_lap; }
void time_trial_lap_clear() { last_lap = {}; }

time_trial_laps time_trial_laps_now()
{
    return {race.bikes[0] ? lap_count(race.bikes[0]) : 0, race.bikes[1] ? lap_count(race.bikes[1]) : 0};
}

// Ticks of the lap between passages first - 1 and first + normal - 1, or
// 0 when one of them (or any in between) is missing.
static int trial_lap_ticks(const bike* b)
{
    int first = track.gates.first_lap_count, normal = track.gates.normal_lap_count;
    for (int i = first - 1; i <= first + normal - 1; i++)
        if (passage_tick(b, i) < 0)
            return 0;
    return passage_tick(b, first + normal - 1) - passage_tick(b, first - 1);
}

// b's lap just timed becomes the best when it is faster than the best so
// far; its passages are kept as offsets from its start line, so a later
// lap can be split against it checkpoint by checkpoint.
static void offer_best_lap(const bike* b, int ticks)
{
    if (ticks <= 0 || (race.best_lap_ticks != 0 && ticks >= race.best_lap_ticks))
        return;
    race.best_lap_ticks = ticks;
    int first = track.gates.first_lap_count, normal = track.gates.normal_lap_count;
    int start = passage_tick(b, first - 1);
    race.best_lap_passages = normal <= max_lap_entries ? normal : 0;
    for (int j = 0; j < race.best_lap_passages; j++)
        race.best_lap_offsets[j] = passage_tick(b, first + j) - start;
}

static bool demo_name(char* out, size_t size, const char* file)
{
    return race.current_track && text_copy(out, size, "@") && text_append(out, size, race.current_track) &&
           text_append(out, size, "/") && text_append(out, size, file);
}

// The last lap's demo becomes the fast lap's, byte for byte; skipped when
// either file can't be opened, and the old fast lap kept when any write fails.
static bool replace_fast_lap()
{
    char from[path_max], to[path_max];
    if (!demo_name(from, sizeof from, "lastlap.vkdemo") || !demo_name(to, sizeof to, "fastlap.vkdemo"))
        return false;
    file_stream* in = stream_open(from, "rb");
    if (!in)
        return false;
    file_stream* out = stream_open(to, "wb");
    bool replaced = false;
    if (out) {
        char block[demo_copy_block];
        int n;
        bool ok = true;
        while (ok && (n = stream_read(in, block, sizeof block)) > 0)
            ok = stream_write(out, block, n);
        ok = ok && !stream_failed(in);
        // The old fast lap stays unless the whole copy reached the disk.
        if (ok)
            replaced = stream_commit(out);
        else
            stream_abandon(out);
    }
    stream_close(in);
    return replaced;
}

static bool fast_lap_exists()
{
    char name[path_max];
    if (!demo_name(name, sizeof name, "fastlap.vkdemo"))
        return false;
    file_stream* f = stream_open(name, "rb");
    if (f)
        stream_close(f);
    return f != nullptr;
}

static void player_lap_done()
{
    const demo_ops& demo = demos_now();
    const voice_ops& voice = voices_now();
    bike* player = race.bikes[0];
    int player_gates = player ? player->next_gate : -1;
    int ghost_gates = race.bikes[1] ? race.bikes[1]->next_gate : -1;
    if (demo.playback_close)
        demo.playback_close();
    if (demo.recording_stop)
        demo.recording_stop();
    for (int s = 1; s < max_slots; s++) {
        if (voice.voice_release)
            voice.voice_release(s);
        free_bike(race.bikes[s]);
        race.bikes[s] = nullptr;
        race.driver_kind[s] = driver_replayed;
    }
    if (!laps_enabled() || !player)
        return;
    int lap = trial_lap_ticks(player);
    race.player_last_lap_ticks = lap;
    race.player_lap_end_tick = passage_tick(player, player->next_gate - 1);
    race.player_lap_split_known = lap > 0 && race.best_lap_ticks > 0;
    race.player_lap_split_ticks = race.player_lap_split_known ? lap - race.best_lap_ticks : 0;
    offer_best_lap(player, lap);
    bool ahead = player_gates >= 0 && (ghost_gates < 0 || ghost_gates < player_gates);
    bool replaced = (!fast_lap_exists() || (ahead && lap > 0)) && replace_fast_lap();
    last_lap = {last_lap.laps + 1, lap, replaced};
    if (demo.ghost_start)
        demo.ghost_start();
    cut_history(player, track.gates.first_lap_count - 1);
    gate_progress(0);
    update_standings();
}

void time_trial_step(const time_trial_laps& before)
{
    bike* ghost = race.bikes[1];
    if (ghost && laps_enabled() && lap_count(ghost) != before.ghost)
        offer_best_lap(ghost, trial_lap_ticks(ghost));
    bike* player = race.bikes[0];
    if (player && lap_count(player) != before.player)
        player_lap_done();
}
