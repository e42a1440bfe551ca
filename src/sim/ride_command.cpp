// ride_command.cpp -- the command line of "vortrak-sim ride".
//
// Every option is checked before anything is loaded; a bad value names
// the option and what it wanted, and the command ends with status 1.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/tick_period.h"
#include "core/wiring.h"
#include "sim/ride.h"
#include "sim/help.h"

// The usage text is printed in two places: by sim_ride_main when help is asked for, and by fail,
// but only while parse_command is "ride". The shot and sound commands reuse this parser and print
// their own usage instead.
static const char* const ride_usage =
    "usage: vortrak-sim ride --track NAME --bike MODEL [--at X,Z] [--heading H] [--seconds S]\n"
    "         [--inputs FILE] [--throttle V] [--steer V] [--front-brake V] [--rear-brake V]\n"
    "         [--clutch V] [--lean V] [--dab V] [--auto-shift] [--arcade yes|no] [--every N]\n"
    "  Rides one bike from the first starting gate (or X,Z in feet, facing H radians)\n"
    "  and prints every N ticks (default 128) time, speed (ft/s), frame position,\n"
    "  heading, lean (rad), gear (1 = first), engine rpm and whether the rider is down.\n"
    "  Steering sign: --steer is the bike's steer input, as robots and input files\n"
    "  give it.  A positive value turns the bike right, clockwise seen from above\n"
    "  (+y): facing -z it heads off toward +x, the heading falls and the lean goes\n"
    "  negative; a negative value turns it left.  The game's Right key gives +1 and\n"
    "  its Left key -1 (with \"reverse_steering\" the other way round).\n";

// Both limits are checked with fabs, so they bound either sign. The messages in ride_parse_args
// spell the same numbers out, so a change here must be made there too.
constexpr float ride_max_coordinate = 1.0e6f;   // ft: --at, either sign
constexpr float ride_max_heading = 1000.0f;     // rad: --heading, either sign

// The whole text must be one finite number. Empty text, trailing text such as "0.5x" (where *end
// is 'x'), inf and nan all return false and leave *out untouched. Range checks are left to the
// callers.
static bool parse_float(const char* text, float* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v))
        return false;
    *out = static_cast<float>(v);
    return true;
}

// Splits at the first comma, so "3.5,-2" gives 3.5 and -2. A second comma, as in "3,4,5", makes
// the second part "4,5", which parse_float rejects. An empty first part, or one of 64 or more
// characters, fails before any parsing.
static bool parse_pair(const char* text, float* a, float* b)
{
    const char* comma = std::strchr(text, ',');
    if (!comma)
        return false;
    char first[64];
    size_t n = size_t(comma - text);
    if (n == 0 || n >= sizeof first)
        return false;
    std::memcpy(first, text, n);
    first[n] = 0;
    return parse_float(first, a) && parse_float(comma + 1, b);
}

// Ties an option to one float member of bike_controls through a pointer to member, with an
// inclusive range. Only the sign of lo picks the error message, so any range other than -1..1 or
// 0..1 would be reported wrongly.
struct control_flag {
    const char* name;
    float bike_controls::*field;
    float lo, hi;
};
// takes_value and the parse loop both read this table, so an entry here makes the option both
// known and parsed.
static const control_flag control_flags[] = {
    {"--throttle", &bike_controls::throttle, 0, 1},   {"--steer", &bike_controls::steer, -1, 1},
    {"--front-brake", &bike_controls::front_brake, 0, 1}, {"--rear-brake", &bike_controls::rear_brake, 0, 1},
    {"--clutch", &bike_controls::clutch, 0, 1},       {"--lean", &bike_controls::lean, -1, 1},
    {"--dab", &bike_controls::sit_dab, 0, 1},
};

// Every known option except --auto-shift and --help takes the next argument as its value. An
// option found neither here nor in control_flags is reported as unknown.
static bool takes_value(const char* a)
{
    static const char* const named[] = {"--track", "--bike", "--inputs", "--at", "--heading", "--seconds",
                                        "--every", "--arcade"};
    for (const char* n : named)
        if (!std::strcmp(a, n))
            return true;
    for (const control_flag& c : control_flags)
        if (!std::strcmp(a, c.name))
            return true;
    return false;
}

// Set by each ride_parse_args call and read by fail, so messages name whichever command is
// parsing.
static const char* parse_command = "ride";

static int fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim %s: %s%s\n%s", parse_command, what, detail,
            std::strcmp(parse_command, "ride") ? "" : ride_usage);
    return 1;
}

int ride_parse_args(int argc, char** argv, ride_options* o, FILE* err, const char* command)
{
    // This is set before the first possible fail, so every message names the caller.
    parse_command = command;
    // argv holds only options here: argv[0] is already the first option.
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--auto-shift")) {
            o->auto_shift = true;
            continue;
        }
        if (!std::strcmp(a, "--help"))
            return fail(err, "", "");
        if (!takes_value(a))
            return fail(err, "unknown option ", a);
        // The next argument is taken as the value even when it starts with "--". For example,
        // "--track --bike" sets the track to "--bike".
        if (i + 1 >= argc)
            return fail(err, a, " needs a value");
        const char* v = argv[++i];
        float f = 0;
        const control_flag* cf = nullptr;
        for (const control_flag& c : control_flags)
            if (!std::strcmp(a, c.name))
                cf = &c;
        if (cf) {
            if (!parse_float(v, &f) || f < cf->lo || f > cf->hi)
                return fail(err, a, cf->lo < 0 ? " wants a number from -1 to 1" : " wants a number from 0 to 1");
            // Options are applied in order, so a later repeat of any option overrides an earlier
            // one.
            o->constant.*cf->field = f;
        } else if (!std::strcmp(a, "--track")) {
            o->track = v;
        } else if (!std::strcmp(a, "--bike")) {
            o->bike = v;
        } else if (!std::strcmp(a, "--inputs")) {
            o->inputs = v;
        } else if (!std::strcmp(a, "--at")) {
            // at_x may already have been written when the pair fails or is out of range. This is
            // harmless because the command then ends with status 1.
            if (!parse_pair(v, &o->at_x, &o->at_z) || std::fabs(o->at_x) > ride_max_coordinate ||
                std::fabs(o->at_z) > ride_max_coordinate)
                return fail(err, a, " wants X,Z in feet, each from -1000000 to 1000000");
            o->at_given = true;
        } else if (!std::strcmp(a, "--heading")) {
            if (!parse_float(v, &o->heading) || std::fabs(o->heading) > ride_max_heading)
                return fail(err, a, " wants an angle in radians from -1000 to 1000");
            o->heading_given = true;
        } else if (!std::strcmp(a, "--seconds")) {
            if (!parse_float(v, &f) || f < 0 || f > ride_max_seconds)
                return fail(err, a, " wants seconds from 0 to 86400");
            o->seconds = f;
        } else if (!std::strcmp(a, "--every")) {
            // Base 10 and the whole string are required, so "1e3" stops at 'e' and is rejected.
            // The lower bound of 1 keeps the t % o.every in sim_ride_main from dividing by zero.
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            if (end == v || *end || n < 1 || n > 1000000)
                return fail(err, a, " wants a tick count from 1 to 1000000");
            o->every = static_cast<int>(n);
        } else if (!std::strcmp(a, "--arcade")) {
            if (!std::strcmp(v, "yes"))
                o->arcade = 1;
            else if (!std::strcmp(v, "no"))
                o->arcade = 0;
            else
                return fail(err, a, " wants yes or no");
        }
    }
    // Checked after the loop, so options may come in any order. A missing track is reported before
    // a missing bike.
    if (!o->track)
        return fail(err, "--track", " is required");
    if (!o->bike)
        return fail(err, "--bike", " is required");
    return 0;
}

int sim_ride_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(ride_usage, out);
        return 0;
    }
    ride_options o;
    // The defaults must come first, because ride_parse_args only overwrites the options that were
    // given.
    ride_options_defaults(&o);
    if (int status = ride_parse_args(argc, argv, &o, err, "ride"))
        return status;
    wire_track_assets(wiring_choice{false});
    ride_session s;
    char message[512];
    // On failure ride_open fills message, and no ride_close is made.
    if (!ride_open(&s, o, message, sizeof message)) {
        fprintf(err, "vortrak-sim ride: %s\n", message);
        return 1;
    }
    // The report comes before the end test, so reports land on multiples of every that are at most
    // ticks, and exactly ticks ride_tick calls run. For example, ticks 300 with every 128 reports
    // at 0, 128 and 256. Seconds 0 gives one report and no tick.
    long ticks = std::lround(o.seconds / tick_period);
    char line[256];
    for (long t = 0;; t++) {
        if (t % o.every == 0) {
            ride_report(&s, line, sizeof line);
            fprintf(out, "%s\n", line);
        }
        if (t >= ticks)
            break;
        ride_tick(&s);
    }
    ride_close(&s);
    return 0;
}
