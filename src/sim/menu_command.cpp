// menu_command.cpp -- "vortrak-sim menu PAGE": one menu page drawn through
// the game's own menu code into a PNG.
//
// PAGE is a page name (main, new-race, playback, series, time-trial,
// bike-setup, suspension, stability, controls, graphics,
// advanced-graphics, multiplayer, quit, choose-track, choose-bike) or a
// menu mode number.  The settings are those of a first start (the
// built-in defaults and the default graphics preset), then any KEY=VALUE
// given, read as lines of the configuration file; the lists are the
// installed tracks, bikes, texture variants and demos (the playback page's
// as the game lists them, with their headers' summaries).  The page is
// drawn over the title background, with the disclaimer of the first
// seconds on the main menu; the page's items are listed on standard output
// ("item N: LABEL" or "item N: LABEL = VALUE"; a binding row
// "= KEY | PAD").  Options: --select N (the selected item), --size WxH,
// --out FILE.png (required).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/catalogue.h"
#include "bike/setup.h"
#include "core/discovery.h"
#include "data/file_index.h"
#include "platform/window.h"
#include "render/frame.h"
#include "render/render_options.h"
#include "render/render_setup.h"
#include "sim/help.h"
#include "sim/menu_command.h"
#include "sim/out_path.h"
#include "sim/view.h"
#include "ui/config.h"
#include "ui/menu.h"
#include "ui/menu_draw.h"
#include "ui/settings.h"



// Printed only for --help; argument errors from parse print just their own message, without this
// text.
static const char* const menu_usage =
    "usage: vortrak-sim menu PAGE [--select N] [--size WxH] [KEY=VALUE ...] --out FILE.png\n"
    "  draws one menu page through the game's menu code into a PNG.\n"
    "  PAGE: main, new-race, playback, series, time-trial, bike-setup, suspension,\n"
    "        stability, controls, graphics, advanced-graphics, multiplayer, quit,\n"
    "        choose-track, choose-bike, or a menu mode number\n"
    "  --select N   the selected item (default 0)\n"
    "  --size WxH   picture size in pixels (default 640x480)\n"
    "  KEY=VALUE    a setting as the configuration file gives it (throttle_key=c)\n";

// Upper bound for each side of --size, checked in parse_size, so "5000x100" is refused while
// "4096x1" is accepted.
constexpr int menu_max_side = 4096;
// The draw loop runs for frames 0 through this value, so the default of 2 draws three frames and
// saves only the last.
constexpr int menu_settle_frames = 2;   // frames drawn before the one saved

// Maps a PAGE word to a menu mode; both choosers share the chooser mode and differ only in which
// list they open.
struct page_name {
    const char* name;
    int mode;
    menu_list_id chooser;   // list_none: not a chooser
};
static const page_name page_names[] = {
    {"main", menu_main, list_none},
    {"new-race", menu_new_race, list_none},
    {"playback", menu_playback, list_none},
    {"series", menu_series_list, list_none},
    {"time-trial", menu_time_trial, list_none},
    {"bike-setup", menu_bike_setup, list_none},
    {"suspension", menu_suspension, list_none},
    {"stability", menu_stability, list_none},
    {"controls", menu_controls, list_none},
    {"graphics", menu_graphics, list_none},
    {"advanced-graphics", menu_advanced_graphics, list_none},
    {"multiplayer", menu_multiplayer, list_none},
    {"quit", menu_quit, list_none},
    {"choose-track", menu_chooser, list_track},
    {"choose-bike", menu_chooser, list_bike},
};

// Returns 2 for a bad argument, which keeps it apart from the 1 that draw_page returns when
// drawing or saving fails.
static int fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim menu: %s%s\n", what, detail);
    return 2;
}

// Accepts only a whole base-10 number within lo..hi: "12x" and "" are refused because end must
// move and reach the terminator. An overflowing value comes back clamped by strtol and then fails
// the hi check.
static bool parse_int(const char* text, int lo, int hi, int* out)
{
    char* end;
    long v = strtol(text, &end, 10);
    if (end == text || *end || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Splits at the first 'x': "640x480" gives "640" and "480". "x480" is refused, and so is a width
// part of 16 or more characters, which would not fit the buffer. "640x" is refused because
// parse_int gets an empty string.
static bool parse_size(const char* text, int* w, int* h)
{
    const char* x = strchr(text, 'x');
    if (!x || x == text)
        return false;
    char first[16];
    if (static_cast<size_t>(x - text) >= sizeof first)
        return false;
    memcpy(first, text, x - text);
    first[x - text] = 0;
    return parse_int(first, 1, menu_max_side, w) && parse_int(x + 1, 1, menu_max_side, h);
}

// Fields not given on the command line keep these initialisers: page 0, a 640x480 picture and no
// page.
struct menu_options {
    const page_name* page = nullptr;
    int mode = menu_none;
    int select = 0;
    int width = 640, height = 480;
    const char* out = nullptr;
    char* const* settings = nullptr;   // KEY=VALUE arguments, in order
    int setting_count = 0;
};

// One pass over the arguments: an option that takes a value consumes the next argument, and a
// plain word is a page name or mode number. Words containing '=' are left for apply_settings. The
// '-' test comes before the '=' test, so "--foo=1" is an unknown option.
static int parse(int argc, char** argv, menu_options* o, FILE* err)
{
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        bool takes_value = !strcmp(a, "--select") || !strcmp(a, "--size") || !strcmp(a, "--out");
        // Checked before the argv[++i] below, so a value is never read past the end of argv.
        if (takes_value && i + 1 >= argc)
            return fail(err, a, " needs a value");
        if (!strcmp(a, "--select")) {
            if (!parse_int(argv[++i], 0, menu_max_items - 1, &o->select))
                return fail(err, "--select takes an item number 0..63, not ", argv[i]);
        } else if (!strcmp(a, "--size")) {
            if (!parse_size(argv[++i], &o->width, &o->height))
                return fail(err, "--size takes WxH, each 1..4096, not ", argv[i]);
        } else if (!strcmp(a, "--out")) {
            o->out = argv[++i];
        } else if (a[0] == '-') {
            return fail(err, "unknown option ", a);
        } else if (strchr(a, '=')) {
            continue;   // a setting, applied when the page is drawn
        } else if (o->mode != menu_none) {
            return fail(err, "one page only, not also ", a);
        } else {
            // Names are tried first; a number is taken only when no name matched, and only in
            // 0..menu_quit (for example "3" selects mode 3).
            for (const page_name& p : page_names)
                if (!strcmp(p.name, a))
                    o->page = &p, o->mode = p.mode;
            int n;
            if (!o->page && parse_int(a, 0, menu_quit, &n))
                o->mode = n;
            if (o->mode == menu_none)
                return fail(err, "unknown page ", a);
        }
    }
    if (o->mode == menu_none)
        return fail(err, "no page given", "");
    if (!o->out)
        return fail(err, "--out FILE.png is required", "");
    // On failure, out_parent_exists leaves in dir the parent folder that is missing, which the
    // message names.
    char dir[1024];
    if (!out_parent_exists(o->out, dir, sizeof dir))
        return fail(err, "no directory ", dir);
    // The whole argument vector is kept; apply_settings picks out the KEY=VALUE words itself.
    o->settings = argv;
    o->setting_count = argc;
    return 0;
}

// The KEY=VALUE arguments, as configuration lines; false after a message
// for one the game would refuse or ignore.
static bool apply_settings(const menu_options& o, game_settings* s, bike_setup* b, FILE* err)
{
    // An argument starting with '-' skips the word after it. parse only lets --select, --size and
    // --out through, and each takes a value, so "--out a=b.png" is never read as a setting.
    for (int i = 0; i < o.setting_count; i++) {
        const char* a = o.settings[i];
        if (a[0] == '-') {
            i++;   // an option's value
            continue;
        }
        if (!strchr(a, '='))
            continue;
        char why[128];
        // The first setting that is not applied stops the whole run. "skipped" is reported as
        // refused and anything else as an unknown setting; the reason is added in parentheses only
        // when it is non-empty.
        config_line_result r = config_apply_line(s, b, a, why, sizeof why, config_from_command_line);
        if (r != config_line_applied) {
            fprintf(err, "vortrak-sim menu: %s %s%s%s%s\n", r == config_line_skipped ? "refused:" : "unknown setting:",
                    a, why[0] ? " (" : "", why, why[0] ? ")" : "");
            return false;
        }
    }
    return true;
}

// Status is 1 when the window or PNG fails, 2 for a bad setting, and 0 only once the PNG is
// written and the items are listed. A first frame starts the renderer; the settings, lists and
// menu state are built next, and then the settle frames are drawn.
static int draw_page(const menu_options& o, FILE* out, FILE* err)
{
    kobu_window* w = window_open_gl("vortrak-sim menu", o.width, o.height, 0, 8, 24, 0, 0);
    if (!w) {
        fprintf(err, "vortrak-sim menu: can't open a GL window (without a display, set "
                     "SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    int status = 1;
    // These start empty so the frees after the branch have nothing to release when the window
    // never becomes drawable.
    track_list tracks = {};
    demo_list demos = {};
    demo_menu_list demo_menu = {};
    texture_variant_list riders = {}, heads = {}, paints = {}, wheels = {};
    if (frame_begin(w)) {
        render_startup(render_startup_params{false});
        frame_end(w);
        static game_settings s;
        static bike_setup b;
        config_defaults(&s, &b);
        // Order matters: defaults, then the preset, then the first installed track, then the
        // command-line settings, so a given track=... replaces the first track.
        settings_apply_default_preset(&s);
        discover_tracks(file_name_list(), &tracks, 0);
        discover_demos(file_name_list(), &demos, 0);
        if (tracks.count > 0)
            snprintf(s.track, sizeof s.track, "%s", tracks.dirs[0]);
        // With a bad setting the lists are still built and freed, but the draw loop below never
        // runs because of settings_ok.
        bool settings_ok = apply_settings(o, &s, &b, err);
        if (!settings_ok)
            status = 2;   // a bad argument, as parse's
        demo_menu_list_build(demos, tracks, &demo_menu);
        const char* bikes[bike_model_count];
        const char* paint = nullptr;
        // The paint prefix is looked up after the settings are applied, so a bike= setting decides
        // which paint variants are listed. If no menu name matches b.bike, paints stays empty.
        for (int i = 0; i < bike_model_count; i++) {
            bikes[i] = bike_menu[i].name;
            if (!strcmp(bike_menu[i].name, b.bike))
                paint = bike_menu[i].paint_prefix;
        }
        texture_variants("rider_body-", &riders);
        texture_variants("rider_head-", &heads);
        texture_variants("wheels-", &wheels);
        if (paint)
            texture_variants(paint, &paints);
        const char* video[] = {"Default Fullscreen", "Windowed"};
        menu_lists lists = {};
        // Each list is labels, names and a count; bikes and video modes pass no names array, only
        // labels.
        lists.tracks = {tracks.names, tracks.dirs, tracks.count};
        lists.bikes = {bikes, nullptr, bike_model_count};
        lists.rider_textures = {riders.labels, riders.names, riders.count};
        lists.head_textures = {heads.labels, heads.names, heads.count};
        lists.bike_textures = {paints.labels, paints.names, paints.count};
        lists.wheel_textures = {wheels.labels, wheels.names, wheels.count};
        lists.demos = {demo_menu.labels, demo_menu.names, demo_menu.count};
        lists.demo_info = demo_menu.info;
        lists.video_modes = {video, nullptr, 2};
        static menu_state m;
        menu_init(&m, &s, &b, lists);
        menu_take_gl_caps(&m);
        // Only the named choose-track and choose-bike pages open a chooser. A bare mode number
        // goes through menu_set_mode even if it equals the chooser mode.
        if (o.page && o.page->chooser != list_none)
            chooser_open(&m, o.page->chooser == list_track ? "Choose Track" : "Choose Bike", o.page->chooser);
        else
            menu_set_mode(&m, o.mode);
        // --select is checked only against 0..menu_max_items-1 in parse, not against the item
        // count of this page.
        m.item = o.select;
        for (int frame = 0; settings_ok && frame <= menu_settle_frames; frame++) {
            const frame_desc* f = frame_begin(w);
            if (!f) {
                fprintf(err, "vortrak-sim menu: the window is not drawable\n");
                break;
            }
            title_draw("", f->width, f->height);
            menu_draw(&m, f->width, f->height, 0.0);
            frame_finish();
            bool last = frame == menu_settle_frames;
            // The PNG is read before frame_end, at the drawable's actual size from f, which is
            // also the size printed below.
            bool saved = last && frame_save_png(o.out, f->width, f->height);
            frame_end(w);
            if (last) {
                if (!saved) {
                    fprintf(err, "vortrak-sim menu: can't write '%s'\n", o.out);
                } else {
                    menu_page p;
                    // The page is built again to list its items: a row with an empty value gets no
                    // " = ", and a binding row adds its second binding text after " | ".
                    menu_page_build(m, m.mode, &p);
                    fprintf(out, "%s: %dx%d, page %d \"%s\", %d items, item %d selected\n", o.out, f->width,
                            f->height, m.mode, p.title, p.count, m.item);
                    for (int i = 0; i < p.count; i++) {
                        char value[160], pad[160] = "";
                        menu_item_value(m, p.items[i], value, sizeof value);
                        if (p.items[i].kind == item_binding)
                            menu_binding_text(m, p.items[i].binding, 1, pad, sizeof pad);
                        fprintf(out, "item %d: %s%s%s%s%s\n", i, p.items[i].label, value[0] ? " = " : "", value,
                                p.items[i].kind == item_binding ? " | " : "", pad);
                    }
                    status = 0;
                }
            }
        }
    } else {
        fprintf(err, "vortrak-sim menu: the window never became drawable\n");
    }
    // These frees and the shutdown run on every path once the window is open, including a bad
    // setting or a failed save.
    texture_variant_list_free(&riders);
    texture_variant_list_free(&heads);
    texture_variant_list_free(&paints);
    texture_variant_list_free(&wheels);
    demo_menu_list_free(&demo_menu);
    track_list_free(&tracks);
    demo_list_free(&demos);
    render_shutdown();
    window_close(w);
    return status;
}

// Help is answered before any checks. After parsing, the global settings and render options are
// reset to defaults. The GL back end is installed only for the drawing, and the back end that was
// current before is put back afterwards.
int sim_menu_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(menu_usage, out);
        return 0;
    }
    menu_options o;
    int status = parse(argc, argv, &o, err);
    if (status)
        return status;
    if (!sim_gl_backend)
        return fail(err, "this build has no GL back end", "");
    settings_set_defaults(&settings);
    render_options_defaults(&ropts);
    const window_ops* before = platform_current();
    platform_install(sim_gl_backend);
    status = draw_page(o, out, err);
    platform_install(before);
    return status;
}
