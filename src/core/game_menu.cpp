// game_menu.cpp -- the menus wired into the game (see game_menu.h).
//
// Per event: the loop hands every press to menu_key_hook while a menu is
// shown; the hook
//   1. takes the loop's screen and selection into the menu state,
//   2. feeds the page unless binding mode (run by the loop) is active,
//   3. hands the screen and selection back to the loop,
//   4. carries out the requests the page raised.
// Per frame: the pointer is hit-tested when it moved, the end of binding
// mode is noticed, and the page is drawn over the frame.  Each time the
// playback page opens, its recordings are listed again from the disk (the
// last race and its numbered backups change while the game runs).
#include "core/game_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/tick_period.h"
#include "bike/catalogue.h"
#include "bike/setup.h"
#include "core/discovery.h"
#include "core/game.h"
#include "core/main_loop.h"
#include "core/race_setup.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "demo/demo.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/race_state.h"
#include "ui/bindings.h"
#include "ui/menu.h"
#include "ui/menu_draw.h"
#include "ui/settings.h"

static menu_state menu;
static kobu_window* menu_window;
static bool menu_drawing;
static int menu_debug_level;
static void (*menu_rebind)();
static void (*scene_draw)(view_mode_t mode, int width, int height);
static input_axis* cursor_axes[2];
static int last_cursor[2] = {-1, -1};

// The lists the pages choose from.
static texture_variant_list rider_textures, head_textures, bike_textures, wheel_textures;
static const char* bike_names[bike_model_count];
static const char** video_labels;
// The playback page's demos: the recording ("default", the last race
// recorded) first, its backups, then every demo found at start-up, as "@"
// data names.
static demo_menu_list demo_menu;
static int shown_mode = menu_none;   // the page last seen, to notice the playback page opening
static const char* const recording_demo = "@demos/default.vkdemo";
static const char* const recording_conflict = "Can't record and play from same file - recording disabled";

menu_state& game_menu() { return menu; }

static menu_list variant_list(const texture_variant_list& v) { return {v.labels, v.names, v.count}; }

static const char* paint_prefix(const char* bike)
{
    for (const bike_menu_entry& e : bike_menu)
        if (strcmp(e.name, bike) == 0)
            return e.paint_prefix;
    return nullptr;
}

static void rebuild_bike_textures()
{
    texture_variant_list_free(&bike_textures);
    bike_textures = {};
    if (const char* prefix = paint_prefix(player_setup.bike))
        texture_variants(prefix, &bike_textures);
    menu.lists.bike_textures = variant_list(bike_textures);
}

static menu_lists build_lists()
{
    menu_lists l = {};
    l.tracks = {tracks.names, tracks.dirs, tracks.count};
    for (int i = 0; i < bike_model_count; i++)
        bike_names[i] = bike_menu[i].name;
    l.bikes = {bike_names, nullptr, bike_model_count};
    texture_variants("rider_body-", &rider_textures);
    texture_variants("rider_head-", &head_textures);
    texture_variants("wheels-", &wheel_textures);
    l.rider_textures = variant_list(rider_textures);
    l.head_textures = variant_list(head_textures);
    l.wheel_textures = variant_list(wheel_textures);
    demo_menu_list_build(demos, tracks, &demo_menu);
    l.demos = {demo_menu.labels, demo_menu.names, demo_menu.count};
    l.demo_info = demo_menu.info;
    const video_mode_choice* modes = nullptr;
    int count = video_mode_choices(&modes);
    video_labels = new const char*[count > 0 ? count : 1];
    for (int i = 0; i < count; i++)
        video_labels[i] = modes[i].label;
    l.video_modes = {video_labels, nullptr, count};
    return l;
}

// The recordings as they are now: the list is read again, the choice kept
// by name when it is still there.
static void refresh_demos()
{
    const char* chosen = menu.demo_index >= 0 && menu.demo_index < demo_menu.count
                             ? demo_menu.labels[menu.demo_index] : nullptr;
    demo_menu_list_free(&demo_menu);
    demo_menu_list_build(demos, tracks, &demo_menu);
    menu.lists.demos = {demo_menu.labels, demo_menu.names, demo_menu.count};
    menu.lists.demo_info = demo_menu.info;
    menu.demo_index = 0;
    for (int i = 0; i < demo_menu.count; i++)
        if (demo_menu.labels[i] == chosen)
            menu.demo_index = i;
}

// ---- requests ------------------------------------------------------------------

static void select_menu_track()
{
    for (int i = 0; i < tracks.count; i++)
        if (strcmp(tracks.dirs[i], settings.track) == 0)
            selected_track = i;
}

static void close_menu()
{
    menu_set_mode(&menu, menu_none);
}

static void start_race()
{
    int lineup[max_slots] = {};
    for (int i = 0; i < config_slot_count; i++)
        lineup[i] = settings.slots[i];
    select_menu_track();
    demo_choose_playback(nullptr);
    close_menu();
    race_setup(lineup, false, settings.record != 0, static_cast<int>(settings.minutes * 60 / tick_period),
               static_cast<int>(settings.laps), settings.skill);
}

static void start_time_trial()
{
    select_menu_track();
    demo_choose_playback(nullptr);
    close_menu();
    race_setup(nullptr, false, settings.record != 0, 0, static_cast<int>(settings.laps), settings.skill);
}

static void start_playback()
{
    if (menu.demo_index < 0 || menu.demo_index >= demo_menu.count)
        return;
    const char* name = demo_menu.names[menu.demo_index];
    if (settings.record && strcmp(name, recording_demo) == 0) {
        log_printf("%s\n", recording_conflict);
        snprintf(menu.message, sizeof menu.message, "%s", recording_conflict);
        settings.record = 0;
    }
    int lineup[max_slots] = {};
    if (settings.playback_mode == 1)   // "Race Against": the player rides beside the demo
        lineup[0] = lineup_human;
    demo_choose_playback(name);
    close_menu();
    race_setup(lineup, true, false, 0, static_cast<int>(settings.laps), settings.skill);
    demo_choose_playback(nullptr);
}

static void switch_video_mode()
{
    const video_mode_choice* modes = nullptr;
    int count = video_mode_choices(&modes);
    int i = settings.video_mode;
    if (!menu_window || i < 0 || i >= count)
        return;
    if (i == 1)
        window_switch_mode(menu_window, settings.xres, settings.yres, false);
    else
        window_switch_mode(menu_window, modes[i].width, modes[i].height, true);
    ui_state.fullscreen = i != 1;
}

static void apply_player_setup()
{
    int s = race.viewed_slot;
    if (s >= 0 && s < max_slots && race.bikes[s] && race.driver_kind[s] == driver_local)
        apply_setup(race.bikes[s], player_setup);
}

// What the results' race-again key repeats: the last start the menu
// made, New Race until another one.
static void (*last_start)() = start_race;

static void start_again() { last_start(); }

static void carry_out_requests()
{
    unsigned r = menu.requests;
    menu.requests = 0;
    if (r & request_bike_changed)
        rebuild_bike_textures();
    if (r & request_setup_changed)
        apply_player_setup();
    if (r & request_bind) {
        if (menu.binding_row >= 0 && menu.binding_row < binding_count)
            binding_mode_begin(&bind_mode, menu_window, &settings, &bindings, menu.binding_row, menu.binding_set,
                               menu_debug_level);
        else
            menu.binding_row = -1;
    }
    if ((r & request_bindings_changed) && menu_rebind)
        menu_rebind();
    if (r & request_video_switch)
        switch_video_mode();
    if (r & request_quit)
        ui_state.quit_requested = true;
    if (r & request_start_race)
        last_start = start_race;
    else if (r & request_start_time_trial)
        last_start = start_time_trial;
    else if (r & request_playback)
        last_start = start_playback;
    if (r & (request_start_race | request_start_time_trial | request_playback))
        last_start();
}

static void watch_ended()
{
    menu.binding_row = -1;
    if (menu_rebind)
        menu_rebind();
}

// ---- the loop's hooks ------------------------------------------------------------

// The playback page lists the recordings as they are when it opens.
static void notice_page()
{
    if (menu.mode == menu_playback && shown_mode != menu_playback)
        refresh_demos();
    shown_mode = menu.mode;
}

static void take_loop_state()
{
    if (menu.mode != ui_state.menu_screen) {
        menu_set_mode(&menu, ui_state.menu_screen);
        if (binding_mode_active(&bind_mode))
            binding_mode_cancel(&bind_mode);
        if (menu.binding_row >= 0)
            watch_ended();
    }
    menu.item = ui_state.menu_item;
    notice_page();
}

static void give_loop_state()
{
    ui_state.menu_screen = menu.mode;
    ui_state.menu_item = menu.item;
    notice_page();
}

static void menu_key_hook(uint32_t code, bool pressed)
{
    if (!pressed)
        return;
    take_loop_state();
    // The loop hands presses to binding mode itself while it runs.
    if (menu.binding_row >= 0 && !binding_mode_active(&bind_mode))
        watch_ended();
    if (!binding_mode_active(&bind_mode))
        menu_key(&menu, code);
    demo_set_backups(settings.demo_backups);   // the playback page's "Demo Backups"
    give_loop_state();
    carry_out_requests();
    give_loop_state();
}

// The quit page and binding mode take "esc" themselves.
static bool menu_takes_esc() { return ui_state.menu_screen == menu_quit || binding_mode_active(&bind_mode); }

static void poll_pointer()
{
    int x = axis_read(cursor_axes[0]), y = axis_read(cursor_axes[1]);
    if (x == last_cursor[0] && y == last_cursor[1])
        return;
    last_cursor[0] = x, last_cursor[1] = y;
    take_loop_state();
    menu_hover(&menu, x, y);
    give_loop_state();
}

static void draw_hook(view_mode_t mode, int width, int height)
{
    if (mode == view_title)
        title_draw("", width, height);
    else if (scene_draw)
        scene_draw(mode, width, height);
    if (menu.binding_row >= 0 && !binding_mode_active(&bind_mode))
        watch_ended();   // bound, refused or cancelled in the loop's step
    if (ui_state.menu_screen < 0)
        return;
    poll_pointer();
    take_loop_state();
    menu_draw(&menu, width, height, ui_state.game_clock);
    give_loop_state();
}

void game_menu_start(kobu_window* w, bool drawing, int debug_level, void (*rebind)())
{
    menu_window = w;
    menu_drawing = drawing;
    menu_debug_level = debug_level;
    menu_rebind = rebind;
    menu_init(&menu, &settings, &player_setup, build_lists());
    rebuild_bike_textures();
    for (int i = 0; i < menu_fixed_key_count && i < menu_key_count; i++)
        menu.keys[i] = bindings.menu_keys[i];
    if (selected_track >= 0 && selected_track < tracks.count)
        text_copy(settings.track, sizeof settings.track, tracks.dirs[selected_track]);
    cursor_axes[0] = axis_open(w, "cursor-x");
    cursor_axes[1] = axis_open(w, "cursor-y");
    if (drawing)
        menu_take_gl_caps(&menu);
    menu_set_mode(&menu, ui_state.menu_screen);
    hooks.menu_key = menu_key_hook;
    hooks.menu_takes_esc = menu_takes_esc;
    hooks.race_again = start_again;
    if (drawing) {
        scene_draw = hooks.draw;
        hooks.draw = draw_hook;
    }
}

void game_menu_stop()
{
    if (binding_mode_active(&bind_mode))
        binding_mode_cancel(&bind_mode);
    for (input_axis*& a : cursor_axes) {
        if (a)
            axis_close(a);
        a = nullptr;
    }
    texture_variant_list_free(&rider_textures);
    texture_variant_list_free(&head_textures);
    texture_variant_list_free(&bike_textures);
    texture_variant_list_free(&wheel_textures);
    delete[] video_labels;
    video_labels = nullptr;
    demo_menu_list_free(&demo_menu);
    shown_mode = menu_none;
    hooks.menu_key = nullptr;
    hooks.menu_takes_esc = nullptr;
    hooks.race_again = nullptr;
}

// ---- loading screens --------------------------------------------------------------

// The steps race setup and the track loader announce, in the order they come.
static const char* const loading_steps[] = {"Resetting...", "Remembering lines...", "Cleaning up...",
                                            "Loading track...", "Analyzing lines...", "Loading bikes..."};
constexpr int loading_step_count = sizeof loading_steps / sizeof loading_steps[0];

void game_menu_loading_window(kobu_window* w, bool drawing)
{
    menu_window = w;
    menu_drawing = drawing;
}

void game_menu_announce(const char* text)
{
    log_printf("%s\n", text);
    if (!menu_drawing || !menu_window)
        return;
    float progress = -1;
    for (int i = 0; i < loading_step_count; i++)
        if (strcmp(loading_steps[i], text) == 0)
            progress = float(i + 1) / loading_step_count;
    const frame_desc* f = frame_begin(menu_window);
    if (!f)
        return;
    loading_draw(text, progress, f->width, f->height);
    frame_end(menu_window);
}
