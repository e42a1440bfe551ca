// sound_command.cpp -- "vortrak-sim sound" (see sound_command.h).
//
// 1. Options: the sound's own are taken out; with --ride the rest go to
//    the ride command's parser.
// 2. The readback back end opens at 44100 Hz, blocks of 441 samples; the
//    bike's synthesiser loads as race setup loads it (class template,
//    ".braap" search from the paint texture).
// 3. Per block: the ride advances to the block's time, the engine sound
//    updates from the engine state and the positions, the mixer mixes one
//    block.
// 4. The samples after the pre-roll go to the WAV file, written whole or
//    not at all (atomic_file.h), into a folder that exists: --out is
//    checked before anything is rendered, and no folder is made for it.
#include "sim/sound_command.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "base/tick_period.h"
#include "base/xmalloc.h"
#include "bike/catalogue.h"
#include "bike/drivetrain.h"
#include "bike/ride.h"
#include "core/wiring.h"
#include "data/atomic_file.h"
#include "platform/sound.h"
#include "sim/ride.h"
#include "sim/help.h"
#include "sim/out_path.h"
#include "sound/engine_sound.h"

static const char* const sound_usage =
    "usage: vortrak-sim sound --bike NAME (--rpm R --load L --seconds S | --ride RIDE-OPTIONS)\n"
    "         [--distance FT] [--approach FT/S] --out FILE.wav\n"
    "  Renders the bike's engine sound through the synthesiser and the mixer into\n"
    "  a 16-bit mono WAV file at 44100 Hz.  --rpm and --load (0 to 1) hold the\n"
    "  engine still; --ride follows a ride (the options of \"vortrak-sim ride\",\n"
    "  --track required, --seconds its length).  The listener stands at the\n"
    "  origin; the bike is --distance feet away (default 1) and closes in at\n"
    "  --approach ft/s (negative: moves away), staying at that distance.\n";

// For example, 600 s × 44100 samples × 2 bytes gives 52,920,000 bytes. This limit applies both
// with and without --ride.
constexpr double max_render_seconds = 600.0;   // s: the samples are held in memory (53 MB)
constexpr float max_rpm = 30000.0f;
constexpr float max_distance = 100000.0f;   // ft
constexpr float max_approach = 1000.0f;     // ft/s, below the speed of sound

// A value of -1 marks a still-engine value that was not given. parse checks for these only when
// there is no ride.
struct sound_options {
    const char* bike = nullptr;
    const char* out = nullptr;
    bool ride = false;
    float rpm = -1, load = -1;
    double seconds = -1;
    float distance = 1, approach = 0;
};

// Always returns 1 and always appends the sound usage.
static int fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim sound: %s%s\n%s", what, detail, sound_usage);
    return 1;
}

// The whole text must be a finite number within the inclusive range, so "--load 1.5" fails.
static bool number(const char* text, float lo, float hi, float* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = static_cast<float>(v);
    return true;
}

// 1. Options.  The ride's arguments are gathered into rest.
static int parse(int argc, char** argv, sound_options* o, std::vector<char*>* rest, FILE* err)
{
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        // --ride takes no value and may appear anywhere.
        if (!std::strcmp(a, "--ride")) {
            o->ride = true;
            continue;
        }
        if (!std::strcmp(a, "--help"))
            return fail(err, "", "");
        static const char* const own[] = {"--bike", "--out", "--rpm", "--load", "--distance", "--approach"};
        bool mine = false;
        for (const char* n : own)
            mine = mine || !std::strcmp(a, n);
        // Options that are not the sound's own go to rest in order, and a ride option's value
        // follows as its own entry.
        if (!mine) {
            rest->push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc)
            return fail(err, a, " needs a value");
        const char* v = argv[++i];
        // --bike is also passed on, because ride_parse_args requires it.
        if (!std::strcmp(a, "--bike")) {
            o->bike = v;
            rest->push_back(argv[i - 1]);
            rest->push_back(argv[i]);
        } else if (!std::strcmp(a, "--out")) {
            o->out = v;
        } else if (!std::strcmp(a, "--rpm")) {
            if (!number(v, 0, max_rpm, &o->rpm))
                return fail(err, a, " wants an engine speed from 0 to 30000 rpm");
        } else if (!std::strcmp(a, "--load")) {
            if (!number(v, 0, 1, &o->load))
                return fail(err, a, " wants a load from 0 to 1");
        } else if (!std::strcmp(a, "--distance")) {
            if (!number(v, 0, max_distance, &o->distance))
                return fail(err, a, " wants feet from 0 to 100000");
        } else if (!std::strcmp(a, "--approach")) {
            if (!number(v, -max_approach, max_approach, &o->approach))
                return fail(err, a, " wants ft/s from -1000 to 1000");
        }
    }
    if (!o->bike)
        return fail(err, "--bike", " is required");
    if (!o->out)
        return fail(err, "--out", " is required");
    char why[path_max + 128];
    // The output is checked before any loading or mixing.
    if (!out_path_usable(o->out, why, sizeof why)) {
        fprintf(err, "vortrak-sim sound: can't write %s: %s\n", text_shown(o->out), text_shown(why));
        return 1;
    }
    // --bike pairs are skipped. A --seconds with no value after it falls through to "unknown
    // option --seconds", as does any ride option such as --track.
    if (!o->ride) {
        // Without a ride only --seconds may remain.
        for (size_t i = 0; i < rest->size(); i++) {
            if (!std::strcmp((*rest)[i], "--bike")) {
                i++;
                continue;
            }
            float s;
            if (!std::strcmp((*rest)[i], "--seconds") && i + 1 < rest->size()) {
                if (!number((*rest)[++i], 0, static_cast<float>(max_render_seconds), &s))
                    return fail(err, "--seconds", " wants seconds from 0 to 600");
                o->seconds = s;
                continue;
            }
            return fail(err, "unknown option ", (*rest)[i]);
        }
        // All three must be given; the empty what leaves only the detail in the message.
        if (o->rpm < 0 || o->load < 0 || o->seconds < 0)
            return fail(err, "", "--rpm, --load and --seconds are required without --ride");
    }
    return 0;
}

// Little-endian: the low byte comes first.
static void put16(std::vector<uint8_t>* b, unsigned v)
{
    b->push_back(static_cast<uint8_t>(v & 0xff));
    b->push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
// The low half is written first, so 0x12345678 gives the bytes 78 56 34 12.
static void put32(std::vector<uint8_t>* b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// 4. The WAV file, whole or not at all.
static bool write_wav(const char* path, const std::vector<int16_t>& samples, char* why, size_t why_size)
{
    // The whole file is built in memory first: a 44-byte header, then the samples. The RIFF size
    // is the file size less 8, so 44100 samples give data 88200 and a RIFF size of 88236.
    std::vector<uint8_t> b;
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(&b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The size of the fmt chunk that follows.
    put32(&b, 16);
    put16(&b, 1);                       // PCM
    put16(&b, 1);                       // mono
    put32(&b, sound_render_rate);
    put32(&b, sound_render_rate * 2);   // bytes per second
    put16(&b, 2);                       // bytes per frame
    put16(&b, 16);                      // bits per sample
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(&b, data);
    for (int16_t s : samples)
        put16(&b, static_cast<uint16_t>(s));
    atomic_file* f = atomic_open(path);
    if (!f) {
        snprintf(why, why_size, "%s", strerror(errno));
        return false;
    }
    // atomic_note_write records whether all bytes went out. On a short write the file is
    // abandoned, so no part of it is left behind.
    bool ok = atomic_note_write(f, fwrite(b.data(), 1, b.size(), f->file) == b.size());
    if (!ok) {
        snprintf(why, why_size, "%s", strerror(f->error));
        atomic_abandon(f);
        return false;
    }
    // why is filled before the commit so that a failed commit still has a message.
    snprintf(why, why_size, "the file could not be completed");
    return atomic_commit(f);
}

int sim_sound_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(sound_usage, out);
        return 0;
    }
    sound_options o;
    std::vector<char*> rest;
    if (int status = parse(argc, argv, &o, &rest, err))
        return status;

    // The bike: its class and graphics name.
    ride_session session = {};
    const bike_model* model = nullptr;
    if (o.ride) {
        ride_options r;
        ride_options_defaults(&r);
        // Named "sound", so ride errors name this command and print no ride usage.
        if (int status = ride_parse_args(static_cast<int>(rest.size()), rest.data(), &r, err, "sound"))
            return status;
        // The ride parser allows up to ride_max_seconds, so the lower limit for sound is checked
        // again here.
        if (r.seconds > max_render_seconds)
            return fail(err, "--seconds", " wants seconds from 0 to 600");
        o.seconds = r.seconds;
        wire_track_assets(wiring_choice{false});
        char message[512];
        if (!ride_open(&session, r, message, sizeof message)) {
            fprintf(err, "vortrak-sim sound: %s\n", message);
            return 1;
        }
        model = &session.b->model;
    } else {
        // The name is translated from its legacy form, then looked up.
        model = find_bike_model(translate_legacy_bike_name(o.bike));
        if (!model)
            return fail(err, "no bike model named ", o.bike);
    }

    // 2. Sound open, synthesiser loaded.
    if (!audio_open_readback(sound_render_rate, sound_render_block)) {
        // The ride, if one was opened, is closed on this path as well.
        if (o.ride)
            ride_close(&session);
        fprintf(err, "vortrak-sim sound: can't open the mixer\n");
        return 1;
    }
    // The synthesiser is on the heap; engine_sound_release comes before free.
    auto* s = static_cast<engine_sound*>(xmalloc(sizeof(engine_sound)));
    engine_sound_load(s, model->engine_class, model->paint_texture);

    sound_listener listener = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    // The source sits distance feet down -z. Its velocity points along +z, toward the listener
    // when approach is positive. The position is never moved, so the distance stays fixed while
    // the velocity carries the approach.
    sound_source source = {{0, 0, -o.distance}, {0, 0, o.approach}};
    long preroll = std::lround(sound_render_preroll * sound_render_rate / sound_render_block);
    // With 44100 Hz and 441-sample blocks there are 100 blocks per second, so --seconds 2.5 gives
    // 250 blocks. Rounding means 2.004 s gives 200 blocks.
    long blocks = std::lround(o.seconds * sound_render_rate / sound_render_block);
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(blocks) * sound_render_block);
    bool mixed = true;
    // The loop stops at the first block the mixer fails to give.
    for (long i = 0; i < preroll + blocks && mixed; i++) {
        // 3. Ride to the block's time, update, mix.
        float rpm = o.rpm, torque = 0;
        if (o.ride) {
            // Pre-roll blocks use ride time 0. After it, block i is at (i - preroll) blocks of
            // time. The ride only moves forward, tick by tick, to the tick nearest that time.
            double t = static_cast<double>(i > preroll ? i - preroll : 0) * sound_render_block / sound_render_rate;
            while (session.tick < std::lround(t / tick_period))
                ride_tick(&session);
            rpm = engine_rpm(session.b);
            torque = engine_torque(session.b);
        } else {
            // A still engine: the torque lies between the low and high torque in proportion to
            // load, so a load of 0.5 gives their midpoint.
            torque = s->p.low_torque + o.load * (s->p.high_torque - s->p.low_torque);
        }
        engine_sound_update(s, rpm, torque, source, listener, 1.0f);
        const int16_t* block = audio_mix_block();
        mixed = block != nullptr;
        // Pre-roll blocks are mixed but not kept.
        if (block && i >= preroll)
            samples.insert(samples.end(), block, block + sound_render_block);
    }
    // Everything is released before mixed is checked, so both outcomes free the same things.
    engine_sound_release(s);
    free(s);
    audio_close();
    if (o.ride)
        ride_close(&session);
    if (!mixed) {
        fprintf(err, "vortrak-sim sound: the mixer gave no samples\n");
        return 1;
    }
    char why[256];
    if (!write_wav(o.out, samples, why, sizeof why)) {
        fprintf(err, "vortrak-sim sound: can't write '%s': %s\n", text_shown(o.out), why);
        return 1;
    }
    // Peak and RMS are taken over the kept samples. The int cast lets -32768 give a peak of 32768,
    // and an empty file reports an RMS of 0.
    int peak = 0;
    double sum = 0;
    for (int16_t v : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
        sum += double(v) * v;
    }
    fprintf(out, "%s: %zu samples at %d Hz, peak %d, rms %.1f\n", text_shown(o.out), samples.size(), sound_render_rate, peak,
            samples.empty() ? 0.0 : std::sqrt(sum / samples.size()));
    return 0;
}
