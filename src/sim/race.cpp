// race.cpp -- "vortrak-sim race": a whole race, headless.
//
// Runs the game's race setup with the lineup given and then the game's
// simulation tick until the race is decided or the time limit is reached,
// printing a progress line every N ticks and the results table at the end,
// and writing "results.txt" in the home root.  The local rider (lineup code
// 1) follows an inputs script, the autopilot, or sits idle on the grid.
// Every option is checked before anything is loaded; a --record file goes
// only into a folder that exists.  A recording that fails stops the race
// at once and the command exits with status 1 and the reason.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/tick_period.h"
#include "bike/physics_world.h"
#include "bike/rider_control.h"
#include "core/game.h"
#include "core/race_setup.h"
#include "core/startup_options.h"
#include "core/wiring.h"
#include "core/world_tick.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "demo/demo.h"
#include "demo/input_log.h"
#include "race/race_services.h"
#include "race/results_file.h"
#include "race/rules.h"
#include "race/standings.h"
#include "robots/driver.h"
#include "robots/robots.h"
#include "sim/race.h"
#include "sim/ride.h"
#include "sim/help.h"
#include "sim/out_path.h"
#include "terrain/track.h"
#include "ui/settings.h"

// Printed to out for help, and to err after every option error through fail.
static const char* const race_usage =
    "usage: vortrak-sim race --track NAME [--lineup CODES] [--laps N] [--minutes M] [--seed N]\n"
    "         [--inputs FILE] [--autopilot] [--max-seconds S] [--every N] [--record FILE]\n"
    "         [--robots N [--no-player]] [--skill novice|amateur|expert] [--personality NAME] [--learn]\n"
    "         [--debug N]\n"
    "  Sets up a race on the track with the lineup codes for slots 0, 1, ... (comma\n"
    "  separated: 0 empty, 1 the local rider, 2 robot, 3 robot on a 125, 4 robot on a\n"
    "  250, 1000+N the robot numbered N; default \"1\"), and runs it until it is decided\n"
    "  or S simulated seconds have passed (default 600), printing a progress line every\n"
    "  N ticks (default 1280) and the results, which also go to \"results.txt\".  The\n"
    "  seed is the tick counter race setup starts from (default 0).  --robots N puts N\n"
    "  robots behind the local rider (--no-player: robots only); robots follow the lines\n"
    "  of the skill's line file (default novice), with the roster's personalities or the\n"
    "  one named; --learn writes the lines learned back to the file.  The local rider\n"
    "  follows the inputs script, or the autopilot, or both: the script until its last\n"
    "  line's time, the autopilot from then on (a scripted start, then a lap).  --record writes the race as a demo to FILE and\n"
    "  its inputs beside it (FILE with \".vkinputs\" for \".vkdemo\"), for \"demo verify\".\n"
    "  --debug N logs the robots' line learning and picking and prints where each crash\n"
    "  happens (1), and each robot's driving once a second (2), eight times a second (3) or every tick (4).\n";

// Filled by parse: defaults first, then the options, then the lineup rebuilt when --robots is
// given.
struct race_options {
    const char* track;
    int lineup[max_slots];
    int laps;
    double minutes;
    long seed;
    const char* inputs;        // script file, or null
    bool autopilot;
    double max_seconds;
    int every;
    const char* record;        // demo file to write, or null
    int robots;                // --robots N, 0 = the lineup as given
    bool no_player;            // --no-player: the robots race alone
    bool lineup_given;
    int skill;                 // 0 novice, 1 amateur, 2 expert
    const char* personality;   // every robot's, or null for the roster's
    bool learn;
    int debug;                 // --debug N: the robots' debug level
};

// Prints the message and then the whole usage, and returns 1 so each caller can hand it straight
// back as the exit status.
static int fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim race: %s%s\n%s", what, text_shown(detail), race_usage);
    return 1;
}

// Rejects an empty value, any trailing text and anything outside lo..hi: "12x" stops at the x and
// fails, and "-3" fails a lower bound of 0.
static bool parse_long(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

static bool parse_seconds(const char* text, double hi, double* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // isfinite turns away "inf" and "nan". Zero passes here, so --max-seconds adds its own test
    // above 0.
    if (end == text || *end || !std::isfinite(v) || v < 0 || v > hi)
        return false;
    *out = v;
    return true;
}

// Accepts the plain codes from lineup_empty through lineup_robot_250, or a series robot from
// lineup_series_robot up to 99 past it.
static bool known_code(long code)
{
    return (code >= lineup_empty && code <= lineup_robot_250) ||
           (code >= lineup_series_robot && code < lineup_series_robot + 100);
}

// "1,2,0,3": codes for slots 0, 1, ...; the rest stay empty.
static bool parse_lineup(const char* text, int* lineup, char* why, size_t size)
{
    // Every slot is cleared first, so slots after the last code stay empty. A failure can leave
    // the array half written, but parse then stops with status 1.
    for (int i = 0; i < max_slots; i++)
        lineup[i] = lineup_empty;
    int n = 0;
    const char* p = text;
    for (;;) {
        char* end = nullptr;
        long code = std::strtol(p, &end, 10);
        // strtol stops at the first non-digit, and only a comma or the end may follow. "1,,2" and
        // a trailing "1," both fail, because after the comma nothing is read and end equals p.
        if (end == p || (*end && *end != ',')) {
            snprintf(why, size, "'%s' is not a comma list of numbers", text);
            return false;
        }
        if (!known_code(code)) {
            snprintf(why, size, "lineup code %ld is not one of 0..4 or 1000+N", code);
            return false;
        }
        // Tested before the store, so exactly max_slots codes fit and one more is reported.
        if (n == max_slots) {
            snprintf(why, size, "more than %d lineup codes", max_slots);
            return false;
        }
        lineup[n++] = static_cast<int>(code);
        if (!*end)
            return true;
        p = end + 1;
    }
}

// Lists the options that take the next argument. Each needs a branch in parse; anything that is
// neither here nor one of the three flags counts as unknown.
static bool takes_value(const char* a)
{
    static const char* const named[] = {"--track", "--lineup", "--laps", "--minutes", "--seed",
                                        "--inputs", "--max-seconds", "--every", "--record",
                                        "--robots", "--skill", "--personality", "--debug"};
    for (const char* n : named)
        if (!std::strcmp(a, n))
            return true;
    return false;
}

// argv holds only the options, so the scan starts at index 0. Returns 0, or 1 after a message to
// err. Options may come in any order, because the checks that combine them run only after the
// loop.
static int parse(int argc, char** argv, race_options* o, FILE* err)
{
    *o = {};
    o->lineup[0] = lineup_human;
    o->laps = race_default_laps;
    o->max_seconds = race_default_max_seconds;
    o->every = race_default_every;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--autopilot")) {
            o->autopilot = true;
            continue;
        }
        if (!std::strcmp(a, "--no-player")) {
            o->no_player = true;
            continue;
        }
        if (!std::strcmp(a, "--learn")) {
            o->learn = true;
            continue;
        }
        if (!takes_value(a))
            return fail(err, "unknown option ", a);
        // An option that needs a value but comes last on the line.
        if (i + 1 >= argc)
            return fail(err, a, " needs a value");
        const char* v = argv[++i];
        long n;
        char why[128];
        if (!std::strcmp(a, "--track")) {
            o->track = v;
        } else if (!std::strcmp(a, "--inputs")) {
            o->inputs = v;
        } else if (!std::strcmp(a, "--record")) {
            o->record = v;
        } else if (!std::strcmp(a, "--lineup")) {
            if (!parse_lineup(v, o->lineup, why, sizeof why))
                return fail(err, "--lineup: ", why);
            o->lineup_given = true;
        } else if (!std::strcmp(a, "--robots")) {
            // The upper bound leaves room for the local rider in slot 0 next to the robots.
            if (!parse_long(v, 1, max_slots - 1, &n))
                return fail(err, "--robots wants a whole number 1..159, not ", v);
            o->robots = static_cast<int>(n);
        } else if (!std::strcmp(a, "--skill")) {
            static const char* const skills[] = {"novice", "amateur", "expert"};
            // Stays -1 unless one of the three names matches.
            o->skill = -1;
            for (int k = 0; k < 3; k++)
                if (!std::strcmp(v, skills[k]))
                    o->skill = k;
            if (o->skill < 0)
                return fail(err, "--skill wants novice, amateur or expert, not ", v);
        } else if (!std::strcmp(a, "--personality")) {
            bool known = false;
            // The table is searched from entry 1, so entry 0's name is never accepted.
            for (int k = 1; k < robot_personality_count; k++)
                known = known || !std::strcmp(v, robot_personalities[k].name);
            if (!known)
                return fail(err, "--personality wants rook, slate, flint or tester, not ", v);
            o->personality = v;
        } else if (!std::strcmp(a, "--debug")) {
            if (!parse_long(v, 0, 9, &n))
                return fail(err, "--debug wants a level 0..9, not ", v);
            o->debug = static_cast<int>(n);
        } else if (!std::strcmp(a, "--laps")) {
            if (!parse_long(v, 0, 1000, &n))
                return fail(err, "--laps wants a whole number 0..1000, not ", v);
            o->laps = static_cast<int>(n);
        } else if (!std::strcmp(a, "--minutes")) {
            if (!parse_seconds(v, 24 * 60, &o->minutes))
                return fail(err, "--minutes wants 0..1440, not ", v);
        } else if (!std::strcmp(a, "--seed")) {
            if (!parse_long(v, 0, 0x7fffffff, &o->seed))
                return fail(err, "--seed wants a whole number 0..2147483647, not ", v);
        } else if (!std::strcmp(a, "--max-seconds")) {
            // Also refuses 0, which parse_seconds lets through.
            if (!parse_seconds(v, ride_max_seconds, &o->max_seconds) || o->max_seconds <= 0)
                return fail(err, "--max-seconds wants a time in seconds above 0, not ", v);
        } else if (!std::strcmp(a, "--every")) {
            if (!parse_long(v, 1, 1 << 30, &n))
                return fail(err, "--every wants a tick count of 1 or more, not ", v);
            o->every = static_cast<int>(n);
        }
    }
    if (!o->track)
        return fail(err, "--track is required", "");
    if (o->robots && o->lineup_given)
        return fail(err, "--robots and --lineup exclude each other", "");
    if (o->no_player && !o->robots)
        return fail(err, "--no-player needs --robots", "");
    char why[path_max + 128];
    // The record path is checked before anything is loaded, so a bad folder fails at once without
    // running a race.
    if (o->record && !out_path_usable(o->record, why, sizeof why)) {
        fprintf(err, "vortrak-sim race: can't record to %s: %s\n", text_shown(o->record), text_shown(why));
        return 1;
    }
    // This replaces the default lineup. For example, --robots 3 gives the local rider in slot 0
    // and robots in slots 1..3. With --no-player the robots fill slots 0..2 and slot 0 is a robot.
    if (o->robots) {
        int first = o->no_player ? 0 : 1;
        o->lineup[0] = o->no_player ? lineup_robot : lineup_human;
        for (int k = 0; k < o->robots; k++)
            o->lineup[first + k] = lineup_robot;
    }
    return 0;
}

// ---- the run ------------------------------------------------------------------------

struct race_run {
    const race_options* o;
    ride_script_entry* script;
    int script_count;
    int script_next;
    autopilot_state pilot;
};

// Moves script_next past every entry whose time has come and returns the latest of them. With
// entries at 0 s and 2.5 s, t=1.0 gives entry 0. Before the first entry the controls are idle.
// script_next only moves forward, so the entries must be in time order.
static bike_controls scripted(race_run* r)
{
    double t = race.tick * tick_period;
    while (r->script_next < r->script_count && r->script[r->script_next].time <= t)
        r->script_next++;
    bike_controls idle = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    return r->script_next > 0 ? r->script[r->script_next - 1].controls : idle;
}

// Drives only the viewed slot, and only when it holds a bike with a local driver. Otherwise it
// leaves the race untouched.
static void drive_local(race_run* r)
{
    int v = race.viewed_slot;
    if (v < 0 || v >= max_slots || !race.bikes[v] || race.driver_kind[v] != driver_local)
        return;
    bike* b = race.bikes[v];
    bike_controls c;
    // True once the current time reaches the last entry's time, or when there is no script. With
    // --inputs alone, the last entry's controls keep applying after that. With --autopilot as
    // well, the autopilot takes over.
    bool script_over = !r->script || r->script_count == 0 || race.tick * tick_period >= r->script[r->script_count - 1].time;
    if (r->script && !(r->o->autopilot && script_over))
        c = scripted(r);
    else if (r->o->autopilot)
        c = autopilot_controls(&r->pilot, b);
    else
        return;
    // Both the bike and the input log get the same controls for the same tick.
    apply_controls(b, c);
    input_log_note(race.tick, v, c);
}

void race_progress_line(FILE* out)
{
    const bike* leader = standings_leader();
    int v = race.viewed_slot;
    const bike* b = v >= 0 && v < max_slots ? race.bikes[v] : nullptr;
    // Leader is -1 while there are no standings yet. Adding 0.0 turns a -0.0 into +0.0, so the
    // output never shows "-0.000" and stays byte-identical between runs.
    fprintf(out, "t=%.3f leader=%d laps=%d passages=%d", race.tick * tick_period,
            race.standing_count ? race.standings[0].slot : -1, leader ? lap_count(leader) : 0,
            leader ? leader->next_gate : 0);
    if (b) {
        vec3 p = body_position(b->bodies[body_frame]);
        fprintf(out, " viewed=%d speed=%.3f x=%.3f z=%.3f crashed=%d", v,
                vec3_length(body_velocity(b->bodies[body_frame])) + 0.0, p.x + 0.0, p.z + 0.0,
                bike_crashed(b) ? 1 : 0);
    }
    fputc('\n', out);
}

// Heading and rows come from race.results. A row's time runs from the race start tick to its last
// passage tick, so 1280 ticks print as 10.000. A row with no passage shows 0.
static void results_table(FILE* out)
{
    fprintf(out, "%s\n", race.results_final ? "Final Results" : "Unofficial Results");
    fprintf(out, "pos slot number bike              laps passages      time\n");
    for (int i = 0; i < race.result_count; i++) {
        const result_row& row = race.results[i];
        // The slot may hold no bike, and then the number is blank and the name is "-".
        const bike* b = race.bikes[row.slot];
        double t = row.passages > 0 ? (row.last_tick - race.race_start_tick) * tick_period : 0.0;
        fprintf(out, "%3d %4d %6s %-17s %4d %8d %9.3f\n", i + 1, row.slot, b ? text_shown(b->assets.number) : "",
                b ? text_shown(b->model.name) : "-", laps_for_passages(row.passages), row.passages, t + 0.0);
    }
}

// Each rider's laps, best lap and crashes.
static void rider_table(FILE* out)
{
    // Printed only for --robots runs. The best lap shows 0 when best_lap finds none.
    fprintf(out, "slot driver laps  best lap crashes\n");
    for (int s = 0; s < max_slots; s++) {
        const bike* b = race.bikes[s];
        if (!b)
            continue;
        int lap = 0, ticks = 0;
        bool has_best = best_lap(b, &lap, &ticks);
        fprintf(out, "%4d %6s %4d %9.3f %7d\n", s, race.driver_kind[s] == driver_robot ? "robot" : "local",
                lap_count(b), has_best ? ticks * tick_period : 0.0, b->crash_count);
    }
}

// Turns a setup failure into the usage-printing error and status 1.
static int prepare(const race_options& o, FILE* err)
{
    char why[256];
    if (!sim_race_prepare(o.track, o.autopilot, why, sizeof why))
        return fail(err, why, "");
    return 0;
}

bool sim_race_prepare(const char* track_dir, bool autopilot, char* why, size_t why_size)
{
    // Defaults come first so the detail options are derived from default settings.
    startup_options_defaults(&opts);
    settings_set_defaults(&settings);
    derive_detail_settings(settings, &opts);
    // The old list is freed before discovery runs again, so a second call starts from an empty
    // list.
    track_list_free(&tracks);
    discover_tracks(file_name_list(), &tracks, 0);
    selected_track = -1;
    // The last track whose folder name matches wins. A null track_dir leaves no track selected and
    // is not an error.
    for (int i = 0; track_dir && i < tracks.count; i++)
        if (!std::strcmp(tracks.dirs[i], track_dir))
            selected_track = i;
    if (track_dir && selected_track < 0) {
        snprintf(why, why_size, "no track named %.200s", text_shown(track_dir));
        return false;
    }
    // The physics world must exist before the wiring and race setup that follow.
    if (!physics_world_create()) {
        snprintf(why, why_size, "can't start the physics engine");
        return false;
    }
    wire_simulation(wiring_choice{false});
    race_setup_init();
    setup_defaults(&player_setup);
    // Automatic shifting is forced only for the autopilot. Otherwise the setup's default stands.
    player_setup.auto_shift = autopilot ? setup_yes : player_setup.auto_shift;
    return true;
}

void sim_race_finish()
{
    // Recording is stopped, and so written out, while the bikes and track still exist. The physics
    // world goes last.
    stop_recording();
    close_playback();
    race_free_bikes();
    // A track is released only when one is loaded.
    if (track.name)
        release_track();
    race_set_track(nullptr);
    physics_world_destroy();
}

// Also clears the demo target and frees the script. The pointer is nulled, so a second call frees
// nothing.
static void finish(race_run* r)
{
    sim_race_finish();
    demo_record_to(nullptr);
    free(r->script);
    r->script = nullptr;
}

int sim_race_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(race_usage, out);
        return 0;
    }
    race_options o;
    if (int status = parse(argc, argv, &o, err))
        return status;
    // The autopilot state starts zeroed, as race.h requires.
    race_run r = {&o, nullptr, 0, 0, {}};
    char why[256];
    if (o.inputs && !read_ride_script(o.inputs, &r.script, &r.script_count, why, sizeof why))
        return fail(err, why, "");
    // Only the script exists yet, so it is freed here instead of calling finish.
    if (int status = prepare(o, err)) {
        free(r.script);
        return status;
    }
    world sim = simulation_world(opts);
    // The seed is the tick count that race setup starts from, so it must be set before race_setup.
    race_set_tick(static_cast<int32_t>(o.seed));
    // Converts minutes into ticks, truncated. At 1280 ticks per 10 s, 2 minutes give 15360.
    int duration = static_cast<int>(o.minutes * 60 / tick_period);
    // The demo target must be set before race_setup, which is told whether to record. Whether
    // recording really started is checked right after.
    if (o.record)
        demo_record_to(o.record);
    robots_install(o.learn, o.debug);
    race_setup(o.lineup, false, o.record != nullptr, duration, o.laps, o.skill);
    if (o.record && !recording_now()) {
        const char* reason = recording_failure();
        fprintf(err, "vortrak-sim race: can't record to %s: %s\n", text_shown(o.record),
                reason ? reason : "the recording did not start");
        finish(&r);
        return 1;
    }
    // race_setup leaves no current track when the track could not be loaded.
    if (!race.current_track) {
        finish(&r);
        return fail(err, "can't load track ", o.track);
    }
    // Given after setup, so the named personality replaces the roster's on every robot.
    if (o.personality)
        for (int s = 0; s < max_slots; s++)
            if (race.bikes[s] && race.driver_kind[s] == driver_robot)
                set_personality(race.bikes[s], o.personality);
    // The limit counts from the tick after setup, not from zero. The default 600 s is 76800 ticks
    // at 1280 per 10 s.
    int32_t limit = static_cast<int32_t>(o.max_seconds / tick_period);
    int32_t first = race.tick;
    race_progress_line(out);
    int crashes_seen[max_slots] = {};
    // Stops when the race is decided, the limit is reached, or a recording stops running.
    while (!race.results_final && race.tick - first < limit && (!o.record || recording_now())) {
        // Controls are applied before the tick so they act on that same tick.
        drive_local(&r);
        simulation_tick(sim);
        // Counted from the first tick, so with every=1280 lines come at 10 s, 20 s and so on of
        // run time, after the opening line printed before the loop.
        if ((race.tick - first) % o.every == 0)
            race_progress_line(out);
        // Compares each slot's crash count with the last one seen, which starts at 0, and prints
        // one line per change. Two crashes in a single tick still give one line.
        for (int s = 0; o.debug > 0 && s < max_slots; s++)
            if (const bike* b = race.bikes[s]; b && b->crash_count != crashes_seen[s]) {
                // Where each crash happens, for finding what riders fall over.
                crashes_seen[s] = b->crash_count;
                vec3 p = body_position(b->bodies[body_frame]);
                fprintf(out, "crash t=%.3f slot=%d passage=%d x=%.1f z=%.1f\n", race.tick * tick_period, s,
                        b->next_gate, p.x + 0.0, p.z + 0.0);
            }
    }
    // The recording stopped during the race: no results are printed, and the exit status is 1.
    if (o.record && !recording_now()) {   // stopped by a failed write
        double at = (race.tick - first) * tick_period;
        finish(&r);
        fprintf(err, "vortrak-sim race: the recording failed at t=%.3f: %s\n", at,
                recording_failure() ? recording_failure() : "unknown reason");
        return 1;
    }
    // The time limit ran out undecided: the results are built and written here. A failed write
    // only warns, and the status can still be 0.
    if (!race.results_final) {
        build_final_results();
        if (!write_results_file())
            fprintf(err, "vortrak-sim race: results.txt could not be written\n");
    }
    results_table(out);
    if (o.robots)
        rider_table(out);
    // Learned lines are saved only when the robots provide a save function.
    if (o.learn && robots_now().lines_save)
        robots_now().lines_save();
    finish(&r);
    // Stopping the recording inside finish writes it. A failure there still returns status 1 after
    // the results have been printed.
    if (const char* reason = o.record ? recording_failure() : nullptr) {
        fprintf(err, "vortrak-sim race: the recording failed: %s\n", reason);
        return 1;
    }
    return 0;
}
