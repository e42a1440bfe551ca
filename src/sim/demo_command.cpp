// demo_command.cpp -- "vortrak-sim demo": look into, play and verify demos.
//
//   demo info FILE               the header, the track, the bikes and the ticks
//   demo play FILE [--every N]   plays the demo through the game's playback in
//                                the tick, printing the progress lines of "race"
//   demo verify FILE             re-simulates the race from FILE's ".vkinputs"
//                                and checks every record, byte for byte
// FILE is a path or a data name.  A file that is not a demo, a demo with no
// riders or one of a track that is not installed gets a message saying why
// and exit status 1; so does a verify that finds a difference.  Text from
// the file is printed with its control characters escaped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/tick_period.h"
#include "bike/rider_control.h"
#include "core/game.h"
#include "core/race_setup.h"
#include "core/startup_options.h"
#include "core/wiring.h"
#include "core/world_tick.h"
#include "data/paths.h"
#include "data/stream.h"
#include "demo/demo.h"
#include "demo/input_log.h"
#include "demo/snapshot.h"
#include "race/race_state.h"
#include "sim/demo_command.h"
#include "sim/race.h"
#include "sim/help.h"
#include "terrain/track.h"

// Printed on out for --help and on err for any argument list that no sub-command accepts.
static const char* const demo_usage =
    "usage: vortrak-sim demo info FILE\n"
    "       vortrak-sim demo play FILE [--every N]\n"
    "       vortrak-sim demo verify FILE\n"
    "  info prints the demo's header, bikes and length; play runs it through the\n"
    "  game's playback and prints a progress line every N ticks (default 1280);\n"
    "  verify re-simulates the race from the inputs file beside it and checks that\n"
    "  every record comes out byte for byte as recorded.\n";

// Prints "vortrak-sim demo: FILE: WHY" with both texts escaped by text_shown, and drops the file
// and its colon when file is null. It always returns 1, so callers can end with "return
// fail(...)".
static int fail(FILE* err, const char* file, const char* why)
{
    fprintf(err, "vortrak-sim demo: %s%s%s\n", file ? text_shown(file) : "", file ? ": " : "", text_shown(why));
    return 1;
}

// ---- info -------------------------------------------------------------------------

// Reads the header of name; the stream stays open at frame 0 when out_stream
// is given.
static bool read_header(const char* name, demo_header* h, int64_t* frames, FILE* err)
{
    // Opens the file and reads its header. The tick count comes from the header's frames_start
    // plus the bytes left after the header. The stream is closed on every path, so callers that
    // need the records open the file again. On failure the message naming the file is already
    // printed, so callers only free and return 1.
    file_stream* s = stream_open(name, "rb");
    if (!s) {
        fail(err, name, "can't be opened");
        return false;
    }
    char why[160];
    // On failure, demo_read_header writes its reason into why, and that reason is printed only
    // after the stream is closed.
    bool ok = demo_read_header(s, h, why, sizeof why);
    if (ok)
        *frames = demo_frame_count(*h, h->frames_start + stream_bytes_left(s));
    stream_close(s);
    if (!ok)
        fail(err, name, why);
    return ok;
}

static int demo_info(const char* name, FILE* out, FILE* err)
{
    // The header is allocated zeroed and freed on both return paths below.
    demo_header* h = static_cast<demo_header*>(calloc(1, sizeof(demo_header)));
    int64_t frames = 0;
    if (!read_header(name, h, &frames, err)) {
        free(h);
        return 1;
    }
    fprintf(out, "version %d\ntrack %s\nbikes %d\ntime_limit_ticks %d\nlaps %d\nstart_tick %d\n", h->version,
            text_shown(h->track), h->bike_count, h->duration_ticks, h->laps, h->start_tick);
    for (int i = 0; i < h->bike_count; i++) {
        const demo_bike_entry& b = h->bikes[i];
        fprintf(out, "bike %d %s number=%s gear=%s paint=%s wheels=%s helmet=%s\n", i, text_shown(b.model),
                text_shown(b.number), text_shown(b.gear_skin), text_shown(b.paint_skin), text_shown(b.wheel_skin),
                text_shown(b.helmet_skin));
    }
    // seconds is the tick count times tick_period, one tick per record.
    fprintf(out, "record_bytes %d\nframes_start %lld\nticks %lld\nseconds %.3f\n", h->record_size,
            static_cast<long long>(h->frames_start), static_cast<long long>(frames), frames * tick_period);
    free(h);
    return 0;
}

// ---- play -------------------------------------------------------------------------

// Why the demo can't be played here before anything is set up: no riders,
// or a track that is not installed; null when it can be tried.
static const char* unplayable(const demo_header& h, char* why, size_t size)
{
    // Checked before any race setup, so a bad demo is refused without loading anything. The
    // no-riders reason is a literal. The missing-track reason is written into why, so why must
    // outlive the result.
    if (h.bike_count <= 0)
        return "it holds no riders";
    // The track must equal one of the installed directory names exactly, compared by strcmp.
    for (int i = 0; i < tracks.count; i++)
        if (!std::strcmp(tracks.dirs[i], h.track))
            return nullptr;
    snprintf(why, size, "its track '%s' is not installed", text_shown(h.track));
    return why;
}

static bool start_playback(const char* name, FILE* err)
{
    char why[256];
    // The race is prepared before the header check, so every failure path after this calls
    // sim_race_finish to undo it.
    if (!sim_race_prepare(nullptr, false, why, sizeof why)) {
        fail(err, nullptr, why);
        return false;
    }
    demo_header* h = static_cast<demo_header*>(calloc(1, sizeof(demo_header)));
    int64_t frames = 0;
    bool ok = read_header(name, h, &frames, err);   // says why itself
    // unplayable is asked only when the header was read, because read_header has already printed
    // its own reason otherwise.
    const char* refused = ok ? unplayable(*h, why, sizeof why) : nullptr;
    free(h);
    if (!ok || refused) {
        if (refused)
            fail(err, name, refused);
        sim_race_finish();
        return false;
    }
    // The demo is chosen for playback before race_setup, which then takes the bikes and laps from
    // it (playback_laps).
    demo_choose_playback(name);
    int lineup[max_slots] = {};   // every slot takes the next demo bike
    race_setup(lineup, true, false, 0, playback_laps, 0);
    // Either no track was loaded or the playback did not open. playback_failure's own reason wins
    // and is printed without the file name; otherwise a generic reason naming the file is printed.
    if (!race.current_track || !playback_open_now()) {
        const char* reason = playback_failure();
        fail(err, reason ? nullptr : name, reason ? reason : "the demo's track could not be loaded");
        sim_race_finish();
        return false;
    }
    return true;
}

static int demo_play(const char* name, int every, FILE* out, FILE* err)
{
    if (!start_playback(name, err))
        return 1;
    // Frame 0 is the state race_setup left, so it is printed before any tick. The loop then ticks
    // frames - 1 times, one state per record.
    world sim = simulation_world(opts);
    int64_t frames = playback_frame_count();
    int32_t first = race.tick;
    race_progress_line(out);
    for (int64_t f = 1; f < frames; f++) {
        simulation_tick(sim);
        // Progress is counted from the starting tick, not from zero: with every = 1280 and a start
        // at tick 640, lines come at ticks 640, 1920, 3200 and so on.
        if ((race.tick - first) % every == 0)
            race_progress_line(out);
    }
    fprintf(out, "played %lld ticks of %d bikes\n", static_cast<long long>(frames), playback_header()->bike_count);
    sim_race_finish();
    // The playback choice is cleared only after the race is finished.
    demo_choose_playback(nullptr);
    return 0;
}

// ---- verify ---------------------------------------------------------------------

struct verify_run {
    // After the second header read this stream sits at the first record, so each frame_matches
    // call reads the next record.
    file_stream* demo;
    const demo_header* header;
    uint8_t* expected;   // one frame of the file
    uint8_t* made;       // one frame re-simulated
    // Filled by recorded_frame with the slot each snapshot in made belongs to, in the order they
    // were written.
    int slots[max_slots];
};

// Compares the re-simulated frame with the file's next one; false with the
// first differing slot when they differ.
static bool frame_matches(verify_run* v, int* bad_slot)
{
    // A record holds bike_count snapshots of snapshot_v5_size bytes each. The race must produce
    // exactly that many, and the file must still hold a whole record; otherwise bad_slot is -1,
    // since no single slot is to blame.
    int bytes = v->header->bike_count * snapshot_v5_size;
    int n = recorded_frame(v->made, v->slots, max_slots);
    if (n != v->header->bike_count || stream_read(v->demo, v->expected, bytes) != bytes) {
        *bad_slot = -1;
        return false;
    }
    // Snapshots are compared in order. The first one that differs reports its slot number from
    // slots, not its index within the record.
    for (int i = 0; i < n; i++)
        if (std::memcmp(v->made + i * snapshot_v5_size, v->expected + i * snapshot_v5_size, snapshot_v5_size)) {
            *bad_slot = v->slots[i];
            return false;
        }
    return true;
}

// Copies the recorded settings into the global opts and player_setup. selected_track stays -1 when
// the recorded track is not installed, and demo_verify checks that before starting.
static void set_up_from(const input_log_setup& s)
{
    opts.practice = s.practice;
    opts.roost_frequency = s.roost_frequency;
    opts.erode_amount = s.erode_amount;
    player_setup = s.setup;
    selected_track = -1;
    for (int i = 0; i < tracks.count; i++)
        if (!std::strcmp(tracks.dirs[i], s.track))
            selected_track = i;
}

static int demo_verify(const char* name, FILE* out, FILE* err)
{
    char inputs_name[path_max], why[256];
    // The inputs file's name is derived from the demo's name. A name that doesn't fit in path_max
    // is refused before anything is read.
    if (!input_log_name_for(name, inputs_name, sizeof inputs_name))
        return fail(err, name, "the name is too long");
    demo_header* h = static_cast<demo_header*>(calloc(1, sizeof(demo_header)));
    int64_t frames = 0;
    input_log log = {};
    if (!read_header(name, h, &frames, err)) {
        free(h);
        return 1;
    }
    // frame_matches compares records of snapshot_v5_size, so only demo_version headers are
    // accepted.
    if (h->version != demo_version) {
        free(h);
        return fail(err, name, "only version 5 demos can be verified");
    }
    if (h->bike_count <= 0) {
        free(h);
        return fail(err, name, "it holds no riders");
    }
    // The bound built from the tick and bike counts limits how many entries input_log_read may
    // load.
    if (!input_log_read(inputs_name, input_log_entry_bound(frames, h->bike_count), &log, why, sizeof why)) {
        free(h);
        return fail(err, inputs_name, why);
    }
    // Stays 1 on every path except a run in which every frame matched.
    int status = 1;
    verify_run v = {};
    v.header = h;
    if (!sim_race_prepare(nullptr, false, why, sizeof why)) {
        fail(err, nullptr, why);
    } else {
        set_up_from(log.setup);
        // The demo is opened and its header read a second time only to leave the stream at frame
        // 0; that header copy is thrown away.
        v.demo = stream_open(name, "rb");
        char skip[160];
        demo_header* again = static_cast<demo_header*>(calloc(1, sizeof(demo_header)));
        bool ok = selected_track >= 0 && v.demo && demo_read_header(v.demo, again, skip, sizeof skip);
        free(again);
        if (!ok) {
            fail(err, name, selected_track < 0 ? "its track is not installed" : "can't be read again");
        } else {
            // The recorded seed becomes the race's tick before race_setup runs.
            race_set_tick(static_cast<int32_t>(log.setup.seed));
            race_setup(log.setup.lineup, false, false, log.setup.duration_ticks, log.setup.laps, log.setup.skill);
            world sim = simulation_world(opts);
            v.expected = static_cast<uint8_t*>(malloc(max_slots * snapshot_v5_size));
            v.made = static_cast<uint8_t*>(malloc(max_slots * snapshot_v5_size));
            int next = 0, bad_slot = -1;
            int64_t f = 0;
            // Frame 0, the state straight after race_setup, is compared before any tick.
            bool same = frame_matches(&v, &bad_slot);
            for (f = 1; same && f < frames; f++) {
                // Entries are taken in log order up to the current tick. Those for an earlier
                // tick, an empty slot or a rider not driven locally are passed over without
                // effect. An entry stored after a later one is therefore never applied.
                for (; next < log.count && log.entries[next].tick <= race.tick; next++) {
                    const input_log_entry& e = log.entries[next];
                    if (e.tick == race.tick && race.bikes[e.slot] && race.driver_kind[e.slot] == driver_local)
                        apply_controls(race.bikes[e.slot], e.controls);
                }
                simulation_tick(sim);
                same = frame_matches(&v, &bad_slot);
            }
            if (same) {
                fprintf(out, "verified %lld ticks of %d bikes\n", static_cast<long long>(frames), h->bike_count);
                status = 0;
            } else {
                // The loop's f++ runs after the failing comparison, so the frame that differed is
                // f - 1. For example, a mismatch at frame 0 leaves f at 1 and reports 0. The
                // number printed is this frame index, not race.tick.
                int64_t at = f - 1;   // the frame that differed
                if (bad_slot < 0)
                    fprintf(out, "differs at tick %lld: the bikes recorded do not match the race\n",
                            static_cast<long long>(at));
                else
                    fprintf(out, "differs at tick %lld slot %d\n", static_cast<long long>(at), bad_slot);
            }
            free(v.expected);
            free(v.made);
        }
        // Closed whether or not the header read worked, since the open alone may have succeeded.
        if (v.demo)
            stream_close(v.demo);
        sim_race_finish();
    }
    // log starts zeroed, so freeing it here also holds when sim_race_prepare failed.
    input_log_free(&log);
    free(h);
    return status;
}

// ---- the command line -----------------------------------------------------------

int sim_demo_main(int argc, char** argv, FILE* out, FILE* err)
{
    // --help anywhere before a "--" wins over every other argument.
    if (sim_wants_help(argc, argv)) {
        fputs(demo_usage, out);
        return 0;
    }
    if (argc < 2) {
        fputs(demo_usage, err);
        return 1;
    }
    // argv[0] is the sub-command and argv[1] the demo. info and verify accept nothing after it.
    const char* what = argv[0];
    const char* name = argv[1];
    if (!std::strcmp(what, "info") && argc == 2)
        return demo_info(name, out, err);
    if (!std::strcmp(what, "verify") && argc == 2)
        return demo_verify(name, out, err);
    if (!std::strcmp(what, "play")) {
        int every = race_default_every;
        // Every further argument must be "--every N"; anything else leaves end null and prints the
        // usage. A repeated --every is accepted, and the last one wins.
        for (int i = 2; i < argc; i++) {
            char* end = nullptr;
            long n = 0;
            if (!std::strcmp(argv[i], "--every") && i + 1 < argc)
                n = std::strtol(argv[++i], &end, 10);
            // N must be a decimal integer from 1 to 2^30 with nothing after it. Zero is refused,
            // which keeps the modulo in demo_play defined.
            if (!end || *end || n < 1 || n > (1 << 30)) {
                fputs(demo_usage, err);
                return 1;
            }
            every = static_cast<int>(n);
        }
        return demo_play(name, every, out, err);
    }
    fputs(demo_usage, err);
    return 1;
}
