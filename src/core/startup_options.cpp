// startup_options.cpp -- option defaults, detail settings and the command line.
//
// Options are tried in a fixed order at each argument; the first match is
// applied and a later repetition overrides an earlier one.  An argument that
// matches none is a file (a demo to play): one only, and one starting with
// "-" only after "--".  Numeric values come in three strictnesses:
// validated (nothing readable, or not finite: "Bad arg for OPTION", status
// 1), atoi (the leading integer, 0 without one) and unvalidated (the setting
// is left alone when nothing is readable).  Whatever the strictness, a
// number that was read is checked against its option's range before it is
// used or converted, and a value option given as the last argument, with
// no value, fails like an unreadable value: "Bad arg for OPTION", status 1.
#include "core/startup_options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "data/atomic_file.h"
#include "data/paths.h"
#include "platform/log.h"
#include "ui/settings.h"

startup_options opts;

constexpr const char* connect_link_prefix = "vortrak:";   // a link's scheme
constexpr float min_ground_detail = 1.0f;   // keeps 0.125 / "ground_detail" finite

// Ranges of the numbers the command line accepts; a number outside is a
// bad argument.  Options whose value is clamped by their own rule (the
// texture levels, roost frequency, erosion, level-of-detail scale, lag and
// loss) take any finite number.
constexpr int opt_max_window_side = 16384;     // --width, --height: pixels, from 1
constexpr int opt_max_pixel_bits = 64;         // --depth, --zdepth: bits, from 0
constexpr float opt_max_lock_fps = 1000.0f;    // --lock-fps: frames per second, 0 = off
constexpr float opt_max_distance = 1.0e6f;     // --max-detail-distance: ft, from 0
constexpr float opt_min_terrain_detail = 1.0e-6f;  // --detail: a threshold above 0
constexpr float opt_max_terrain_detail = 1.0e6f;
constexpr float opt_max_lod_bias = 1.0e6f;     // --lod-bias: either sign
constexpr int opt_max_rotate_lineup = 159;     // --rotate-lineup: places, from 0 (160 slots)

void startup_options_defaults(startup_options* o)
{
    memset(o, 0, sizeof *o);
    o->terrain_detail = 0.02f;
    o->max_detail_distance[0] = 70;
    o->max_detail_distance[1] = 75;
    o->lod_scale = 1.0f;
    o->lod_bias = 0;
    o->show_pause_text = 1;
    o->show_hud = 1;
    o->color_bits = 16;
    o->depth_bits = 16;
    o->chase_center = {0, 2.52f, 0.52f};
    o->ground_texture_dim = 128;
}

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
static int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void derive_detail_settings(const game_settings& s, startup_options* o)
{
    // The menu's range for "ground_detail" includes 0, which would make the
    // threshold infinite: the finest setting is used instead.
    float ground_detail = s.ground_detail >= min_ground_detail ? s.ground_detail : min_ground_detail;
    o->terrain_detail = 0.125f / ground_detail;
    o->ground_texture_level = static_cast<int>(clampf(10.0f - s.ground_texture_detail, 0, 10));
    o->ground_texture_dim = 32 << clampi(s.ground_texture_dim, 0, 5);
    float scale = clampf(100.0f - s.model_detail, 0, 100) * 0.02f;
    o->lod_scale = scale <= 1.0f ? scale : scale * scale * scale;
    o->lod_bias = 50.0f - 50.0f * clampf((s.model_detail - 10.0f) * 0.05f, 0, 1);
    o->texture_level = static_cast<int>(clampf(10.0f - s.model_texture_detail, 0, 10));
    o->roost_frequency = static_cast<int>(s.roost_density);
    o->texture_compress = s.texture_compress;
    o->reflections = s.reflections;
    o->draw_fps = s.draw_fps;
    o->draw_time = s.draw_time;
    o->draw_ping = s.draw_ping;
}

bool match_option(arg_cursor* c, const char* name, const char** value_out)
{
    if (c->options_ended || c->remaining <= 0)
        return false;
    const char* arg = c->next[0];
    if (!value_out) {
        if (strcmp(arg, name) != 0)
            return false;
        c->next++;
        c->remaining--;
        return true;
    }
    if (strcmp(arg, "--") == 0) {
        c->options_ended = true;
        c->next++;
        c->remaining--;
        return false;
    }
    if (strcmp(arg, name) == 0) {
        c->next++;
        c->remaining--;
        *value_out = nullptr;
        if (c->remaining > 0) {
            *value_out = c->next[0];
            c->next++;
            c->remaining--;
        }
        return true;
    }
    size_t n = strlen(name);
    if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value_out = arg + n + 1;
        c->next++;
        c->remaining--;
        return true;
    }
    return false;
}

// The leading decimal integer of text ("%d"), saturated to int.
static bool read_int(const char* text, int* out)
{
    if (!text)
        return false;
    char* end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text)
        return false;
    if (v > INT_MAX || (errno == ERANGE && v > 0))
        v = INT_MAX;
    if (v < INT_MIN || (errno == ERANGE && v < 0))
        v = INT_MIN;
    *out = static_cast<int>(v);
    return true;
}

// The leading real of text ("%f"); infinities and NaNs are not numbers here.
static bool read_float(const char* text, float* out)
{
    if (!text)
        return false;
    char* end;
    float v = strtof(text, &end);
    if (end == text || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

static int bad_arg(const char* option)
{
    fprintf(stderr, "Bad arg for %s\n", option);
    return 1;
}

static bool in_rangef(float v, float lo, float hi) { return v >= lo && v <= hi; }
static bool in_rangei(int v, int lo, int hi) { return v >= lo && v <= hi; }

static bool read_chase_center(const char* text, vec3* out)
{
    if (!text)
        return false;
    float v[3];
    char* end;
    const char* p = text;
    for (int i = 0; i < 3; i++) {
        v[i] = strtof(p, &end);
        if (end == p || !std::isfinite(v[i]))
            return false;
        p = end;
        if (i < 2) {
            if (*p != ',')
                return false;
            p++;
        }
    }
    *out = {v[0], v[1], v[2]};
    return true;
}

// The flag options, in the order they are tried.
struct flag_option {
    const char* name;
    int startup_options::*field;
    int value;
};
static const flag_option flag_options_head[] = {
    {"--fugly", &startup_options::fugly, 1},
    {"--nosound", &startup_options::no_sound, 1},
    {"--novertexarrays", &startup_options::no_vertex_arrays, 1},
    {"--learn", &startup_options::learn_lines, 1},
    {"--nolearn", &startup_options::learn_lines, 0},
};
static const flag_option flag_options_tail[] = {
    {"--debug", &startup_options::debug_level, 1},
    {"--super-debug", &startup_options::debug_level, 2},
    {"--practice", &startup_options::practice, 1},
    {"--warp", &startup_options::warp, 1},
};

static bool match_flag_table(arg_cursor* c, const flag_option* table, int count, startup_options* o)
{
    for (int i = 0; i < count; i++)
        if (match_option(c, table[i].name, nullptr)) {
            o->*table[i].field = table[i].value;
            return true;
        }
    return false;
}

enum option_result { no_match, matched, failed };

// Tries every option at the cursor in the fixed order.  On failure *status
// holds the exit status.  v is null after a value option given last.
static option_result match_one(arg_cursor* c, startup_options* o, game_settings* s, int* status)
{
    const char* v;
    int iv;
    float fv;
#define FAIL(name) do { *status = bad_arg(name); return failed; } while (0)
// A validated real: readable, finite and within lo..hi.
#define FLOAT_ARG(name, lo, hi) do { if (!read_float(v, &fv) || !in_rangef(fv, lo, hi)) FAIL(name); } while (0)
#define NEEDS_VALUE(name) do { if (!v) FAIL(name); } while (0)

    if (match_flag_table(c, flag_options_head, 5, o))
        return matched;
    if (match_option(c, "--nommx", nullptr)) {
        if (o->have_mmx)
            log_printf("Ignoring MMX\n");
        o->have_mmx = 0;
        return matched;
    }
    if (match_flag_table(c, flag_options_tail, 4, o))
        return matched;
    if (match_option(c, "--texture-detail", &v)) {
        if (!read_int(v, &iv)) FAIL("--texture-detail");
        o->texture_level = o->ground_texture_level = clampi(iv, 0, 4);
        return matched;
    }
    if (match_option(c, "--ground-texture-detail", &v)) {
        if (!read_int(v, &iv)) FAIL("--ground-texture-detail");
        o->ground_texture_level = clampi(iv, 0, 4);
        return matched;
    }
    if (match_option(c, "--roostfrequency", &v)) {
        if (!read_int(v, &iv)) FAIL("--roostfrequency");
        o->roost_frequency = clampi(iv, 0, 1000);
        return matched;
    }
    if (match_option(c, "--erode", &v)) {
        if (!read_float(v, &fv)) FAIL("--erode");
        o->erode_amount = clampf(fv, 0, 100);
        return matched;
    }
    if (match_option(c, "--detail", &v)) {
        FLOAT_ARG("--detail", opt_min_terrain_detail, opt_max_terrain_detail);
        o->terrain_detail = fv;
        return matched;
    }
    if (match_option(c, "--max-detail-distance", &v)) {
        FLOAT_ARG("--max-detail-distance", 0, opt_max_distance);
        o->max_detail_distance[0] = fv;
        o->max_detail_distance[1] = fv + 5;
        return matched;
    }
    if (match_option(c, "--lod-scale", &v)) {
        if (!read_float(v, &fv)) FAIL("--lod-scale");
        o->lod_scale = clampf(fv, 0.000001f, 1000000.0f);
        return matched;
    }
    if (match_option(c, "--lod-bias", &v)) {
        FLOAT_ARG("--lod-bias", -opt_max_lod_bias, opt_max_lod_bias);
        o->lod_bias = fv;
        return matched;
    }
    if (match_option(c, "--lock-fps", &v)) {
        FLOAT_ARG("--lock-fps", 0, opt_max_lock_fps);
        o->lock_fps = fv;
        return matched;
    }
    if (match_option(c, "--fake-lag", &v)) {
        if (!read_float(v, &fv)) FAIL("--fake-lag");
        o->fake_lag = clampf(fv / 1000.0f, 0, 1);
        return matched;
    }
    if (match_option(c, "--fake-loss", &v)) {
        if (!read_int(v, &iv)) FAIL("--fake-loss");
        o->fake_loss = clampi(iv, 0, 100);
        return matched;
    }
    if (match_option(c, "--record-audio", &v)) {
        NEEDS_VALUE("--record-audio");
        char dir[path_max];
        if (!atomic_parent_exists(v, dir, sizeof dir)) {   // no folder is made for a command-line file
            fprintf(stderr, "--record-audio: there is no folder '%s'\n", text_shown(dir));
            *status = 1;
            return failed;
        }
        o->record_audio_path = v;
        return matched;
    }
    if (match_option(c, "--record-video", nullptr)) { o->record_video = 1; return matched; }
    // Unvalidated: text without a number leaves the setting alone, but a
    // number outside the range is refused.
    if (match_option(c, "--rotate-lineup", &v)) {
        NEEDS_VALUE("--rotate-lineup");
        if (read_int(v, &iv)) {
            if (!in_rangei(iv, 0, opt_max_rotate_lineup)) FAIL("--rotate-lineup");
            o->rotate_lineup = iv;
        }
        return matched;
    }
    if (match_option(c, "--editor", nullptr)) { o->editor_enabled = 1; return matched; }
    if (match_option(c, "--hidden-pause", nullptr)) { o->show_pause_text = 0; return matched; }
    if (match_option(c, "--hidden-hud", nullptr)) { o->show_hud = 0; return matched; }
    if (match_option(c, "--bikes", &v)) {
        fprintf(stderr, "--bikes doesn't do anything anymore\n");
        return matched;
    }
    if (match_option(c, "--width", &v)) {
        NEEDS_VALUE("--width");
        if (read_int(v, &iv)) {
            if (!in_rangei(iv, 1, opt_max_window_side)) FAIL("--width");
            s->xres = iv;
        }
        return matched;
    }
    if (match_option(c, "--height", &v)) {
        NEEDS_VALUE("--height");
        if (read_int(v, &iv)) {
            if (!in_rangei(iv, 1, opt_max_window_side)) FAIL("--height");
            s->yres = iv;
        }
        return matched;
    }
    // atoi: the leading integer, 0 without one.
    if (match_option(c, "--depth", &v)) {
        NEEDS_VALUE("--depth");
        iv = 0;
        if (read_int(v, &iv) && !in_rangei(iv, 0, opt_max_pixel_bits)) FAIL("--depth");
        o->color_bits = iv;
        return matched;
    }
    if (match_option(c, "--zdepth", &v)) {
        NEEDS_VALUE("--zdepth");
        iv = 0;
        if (read_int(v, &iv) && !in_rangei(iv, 0, opt_max_pixel_bits)) FAIL("--zdepth");
        o->depth_bits = iv;
        return matched;
    }
    static const struct { const char* name; int startup_options::*field; } overlays[] = {
        {"--draw-fps", &startup_options::draw_fps},
        {"--draw-time", &startup_options::draw_time},
        {"--draw-ping", &startup_options::draw_ping},
        {"--draw-render-stats", &startup_options::draw_render_stats},
    };
    for (const auto& overlay : overlays)
        if (match_option(c, overlay.name, &v)) {
            NEEDS_VALUE(overlay.name);
            iv = 0;
            read_int(v, &iv);
            o->*overlay.field = iv;
            return matched;
        }
    if (match_option(c, "--accurate-skip", nullptr)) { o->accurate_skip = 1; return matched; }
    if (match_option(c, "--track", &v)) {
        if (!v || !*v) FAIL("--track");
        o->start_track = v;
        return matched;
    }
    if (match_option(c, "--connect", &v)) {
        size_t n = strlen(connect_link_prefix);
        if (v && strncmp(v, connect_link_prefix, n) == 0)
            v += n;
        if (!v || !*v) FAIL("--connect");
        o->connect_address = v;
        return matched;
    }
    if (match_option(c, "--password", &v)) {
        NEEDS_VALUE("--password");
        o->server_password = v;
        return matched;
    }
    if (match_option(c, "--chase-center", &v)) {
        if (!read_chase_center(v, &o->chase_center)) FAIL("--chase-center");
        return matched;
    }
    if (match_option(c, "--open-home", nullptr)) {
        home_open_in_browser();
        *status = 0;
        return failed;
    }
    if (match_option(c, "--glfinish", nullptr)) { o->glfinish = 1; return matched; }
    if (match_option(c, "--print-orientation", nullptr)) { o->print_orientation = 1; return matched; }
    return no_match;
#undef NEEDS_VALUE
#undef FLOAT_ARG
#undef FAIL
}

const char* const command_line_usage =
    "usage: vortrak [OPTIONS] [DEMO]\n"
    "Plays DEMO (a demo file) when given, else starts the game.  A value\n"
    "follows its option as the next argument or after \"=\"; \"--\" ends the\n"
    "options.  Settings of the configuration file are overridden by these.\n"
    "  --help                      print this text and exit\n"
    "  --fugly                     flat, low-quality rendering\n"
    "  --nosound                   open no audio output\n"
    "  --novertexarrays            draw without vertex arrays\n"
    "  --learn, --nolearn          robot line learning on or off\n"
    "  --nommx                     no MMX paths in the software ground texturer\n"
    "  --debug, --super-debug      more log lines\n"
    "  --practice                  practice race setup\n"
    "  --warp                      offline fast-forward\n"
    "  --texture-detail N          texture detail level 0..4\n"
    "  --ground-texture-detail N   ground texture detail level 0..4\n"
    "  --roostfrequency N          roost particle rate 0..1000\n"
    "  --erode X                   terrain erosion 0..100\n"
    "  --detail X                  terrain mesh detail threshold\n"
    "  --max-detail-distance X     detail distance\n"
    "  --lod-scale X, --lod-bias X model level of detail\n"
    "  --lock-fps X                frame-rate lock, 0 = off\n"
    "  --fake-lag MS, --fake-loss PERCENT   simulated network faults\n"
    "  --record-audio FILE         raw audio capture\n"
    "  --record-video              PPM frames on standard output\n"
    "  --rotate-lineup N           places the lineup turns after each start\n"
    "  --editor                    the view cycle includes the track editor\n"
    "  --hidden-pause, --hidden-hud   draw no \"Paused\", no HUD\n"
    "  --width N, --height N       window size in pixels\n"
    "  --depth BITS, --zdepth BITS pixel format request\n"
    "  --draw-fps N, --draw-time N, --draw-ping N, --draw-render-stats N   HUD overlays\n"
    "  --accurate-skip             demo skips re-simulate\n"
    "  --track NAME                track to load instead of the configured one\n"
    "  --connect HOST, --password TEXT   join a server\n"
    "  --chase-center X,Y,Z        orbit camera look-at point on the bike\n"
    "  --open-home                 open the home folder and exit\n"
    "  --glfinish                  wait for GL to finish each frame\n"
    "  --print-orientation         print the camera orientation each frame\n";

bool command_line_wants_help(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--"))
            return false;
        if (!strcmp(argv[i], "--help"))
            return true;
    }
    return false;
}

int parse_command_line(int argc, char** argv, startup_options* o, game_settings* s)
{
    arg_cursor c = {argc - 1, argv + 1, false};
    while (c.remaining > 0) {
        int status = 0;
        option_result r = match_one(&c, o, s, &status);
        if (r == failed)
            return status;
        if (r == matched)
            continue;
        // A "--" may have been consumed while trying the value options.
        if (c.remaining <= 0)
            break;
        const char* arg = c.next[0];
        if (arg[0] == '-' && !c.options_ended) {
            fprintf(stderr, "bad option '%s'\n", arg);
            return 1;
        }
        if (o->file_argument) {
            fprintf(stderr, "Too many files!\n");
            return 1;
        }
        o->file_argument = arg;
        c.next++;
        c.remaining--;
    }
    return -1;
}
