// timetrial_command.cpp -- "vortrak-sim timetrial": time-trial laps, headless.
//
// Sets up the game's time trial on a track (the player alone, a flying
// start before the line) and rides it with the autopilot or an inputs
// script until N timed laps are done, printing each lap's time and whether
// it became the track's fastest ("fastlap.vkdemo" in the track's folder
// under the home root, replayed as the ghost of the next lap).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/tick_period.h"
#include "bike/rider_control.h"
#include "core/race_setup.h"
#include "core/startup_options.h"
#include "core/wiring.h"
#include "core/world_tick.h"
#include "race/race_state.h"
#include "race/time_trial.h"
#include "sim/demo_command.h"
#include "sim/race.h"
#include "sim/ride.h"
#include "sim/help.h"

// Printed alone to out when help is asked for, and appended after every message fail writes to
// err.
static const char* const timetrial_usage =
    "usage: vortrak-sim timetrial --track NAME [--autopilot | --inputs FILE] [--laps N] [--max-seconds S]\n"
    "  Rides the time trial of the track until N laps (default 3) have been timed or S\n"
    "  simulated seconds (default 600) have passed, printing each lap's time and\n"
    "  whether it replaced the track's fastest lap (\"fastlap.vkdemo\").\n";

// The same value as the upper bound parse accepts for --laps, so the race's lap count is never
// below the number of timed laps asked for.
constexpr int timetrial_race_laps = 1000;   // the trial never finishes the rider

// Filled by parse; track and inputs point into argv rather than holding copies.
struct timetrial_options {
    const char* track;
    const char* inputs;
    bool autopilot;
    int laps;
    double max_seconds;
};

// Joins what and detail with no separator, so callers put any space in one of them; returns 1 so
// the caller can return it as the command's status.
static int fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim timetrial: %s%s\n%s", what, detail, timetrial_usage);
    return 1;
}

// Every argument must be an option; --autopilot is the only one without a value, and a repeated
// option overwrites the earlier one. Returns 0, or 1 after a message.
static int parse(int argc, char** argv, timetrial_options* o, FILE* err)
{
    *o = {nullptr, nullptr, false, race_default_laps, race_default_max_seconds};
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--autopilot")) {
            o->autopilot = true;
            continue;
        }
        bool known = !std::strcmp(a, "--track") || !std::strcmp(a, "--inputs") || !std::strcmp(a, "--laps") ||
                     !std::strcmp(a, "--max-seconds");
        if (!known)
            return fail(err, "unknown option ", a);
        // A value-taking option given last is rejected before argv[++i] could step past the end.
        if (i + 1 >= argc)
            return fail(err, a, " needs a value");
        const char* v = argv[++i];
        char* end = nullptr;
        if (!std::strcmp(a, "--track")) {
            o->track = v;
        } else if (!std::strcmp(a, "--inputs")) {
            o->inputs = v;
        } else if (!std::strcmp(a, "--laps")) {
            long n = std::strtol(v, &end, 10);
            // end == v catches an empty or non-numeric value and *end catches trailing text, so
            // "3x", "0" and "1001" all fail.
            if (end == v || *end || n < 1 || n > 1000)
                return fail(err, "--laps wants a whole number 1..1000, not ", v);
            o->laps = static_cast<int>(n);
        } else {
            double s = std::strtod(v, &end);
            // isfinite rejects "inf" and "nan", which strtod accepts; the upper bound is the same
            // cap ride_max_seconds sets for rides.
            if (end == v || *end || !std::isfinite(s) || s <= 0 || s > ride_max_seconds)
                return fail(err, "--max-seconds wants a time in seconds above 0, not ", v);
            o->max_seconds = s;
        }
    }
    // Checked after the loop, so the order of options does not matter.
    if (!o->track)
        return fail(err, "--track is required", "");
    // Giving neither is allowed: the loop then applies no controls to the bike.
    if (o->inputs && o->autopilot)
        return fail(err, "--inputs and --autopilot exclude each other", "");
    return 0;
}

// Moves *next past every entry whose time has come, so calls with rising t walk the script once,
// in order. Example: entries at 0.0 and 1.5 s and t = 1.0 leave *next at 1 and return entry 0's
// controls.
static bike_controls scripted(const ride_script_entry* script, int count, int* next, double t)
{
    while (*next < count && script[*next].time <= t)
        (*next)++;
    // Returned before the first entry's time is reached.
    bike_controls idle = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    return *next > 0 ? script[*next - 1].controls : idle;
}

int sim_timetrial_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(timetrial_usage, out);
        return 0;
    }
    timetrial_options o;
    if (int status = parse(argc, argv, &o, err))
        return status;
    ride_script_entry* script = nullptr;
    int script_count = 0, script_next = 0;
    char why[256];
    // On failure read_ride_script leaves its reason in why; from here on every exit path frees the
    // script.
    if (o.inputs && !read_ride_script(o.inputs, &script, &script_count, why, sizeof why))
        return fail(err, why, "");
    if (!sim_race_prepare(o.track, o.autopilot, why, sizeof why)) {
        free(script);
        return fail(err, why, "");
    }
    race_setup(nullptr, false, false, 0, timetrial_race_laps, 0);
    // sim_race_prepare has succeeded by now, so this exit must undo it with sim_race_finish as
    // well.
    if (!race.current_track || !race.bikes[0]) {
        sim_race_finish();
        free(script);
        return fail(err, "can't set up a time trial on ", o.track);
    }
    // Cleared before the first tick, so the lap record compared against seen starts fresh.
    time_trial_lap_clear();
    world sim = simulation_world(opts);
    autopilot_state pilot = {};
    int32_t first = race.tick;
    // Simulated seconds turned into ticks; the loop counts ticks from first, so a race.tick that
    // does not start at zero leaves the full time. Example: 600 s over a 0.01 s tick gives 60000.
    int32_t limit = static_cast<int32_t>(o.max_seconds / tick_period);
    int timed = 0, seen = 0;
    while (timed < o.laps && race.tick - first < limit) {
        bike* b = race.bikes[0];
        if (b && o.autopilot)
            apply_controls(b, autopilot_controls(&pilot, b));
        else if (b && script)
            apply_controls(b, scripted(script, script_count, &script_next, (race.tick - first) * tick_period));
        simulation_tick(sim);
        const time_trial_lap& lap = time_trial_last_lap();
        // seen holds the lap count last handled, so each new lap record is looked at once and
        // ticks without one are skipped.
        if (lap.laps == seen)
            continue;
        seen = lap.laps;
        // The record is marked as seen above but is neither counted nor printed.
        if (lap.ticks <= 0)
            continue;   // the run up to the line
        timed++;
        fprintf(out, "lap %d time=%.3f %s\n", timed, lap.ticks * tick_period,
                lap.new_fastest ? "new fastest" : "slower than the ghost");
    }
    fprintf(out, "best=%.3f laps=%d\n", race.best_lap_ticks * tick_period, timed);
    sim_race_finish();
    free(script);
    // 1 when the time limit ran out before N laps were timed.
    return timed == o.laps ? 0 : 1;
}
