// race_setup.cpp -- turning a lineup into a race (see race_setup.h).
//
// The steps run in one fixed order because each one depends on what the
// one before left behind: the robot shuffle and the random start time draw
// from the generator seeded with the old tick counter, the bikes are
// placed on the track loaded just before, the first demo frame is written
// after the bikes stand on the grid.
#include "core/race_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rng.h"
#include "base/text.h"
#include "base/xmalloc.h"
#include "base/tick_period.h"
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/setup.h"
#include "core/game.h"
#include "core/main_loop.h"
#include "core/startup_options.h"
#include "data/paths.h"
#include "demo/demo.h"
#include "demo/input_log.h"
#include "platform/log.h"
#include "race/race_objects.h"
#include "race/roster.h"
#include "race/rules.h"
#include "race/standings.h"
#include "terrain/tiles.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

constexpr int line_set_count = 3;            // novice, amateur, expert
constexpr float free_camera_lift = 5.0f;     // ft above the viewed bike
constexpr int bytes_per_megabyte = 1024 * 1024;
constexpr int software_ground_method = 1;
static const char* const fallback_bike = "rm125";   // for lineup codes no caller makes

bike_setup player_setup;
bool track_reload_requested = false;

static presentation_ops presentation;

void presentation_ops_install(const presentation_ops* ops) { presentation = ops ? *ops : presentation_ops{}; }
const presentation_ops& presentation_now() { return presentation; }

// A service call that does nothing when the service is absent.
template <typename F, typename... A>
static void call(F* f, A... args)
{
    if (f)
        f(args...);
}

void race_announce(const char* text)
{
    if (track_assets().announce)
        track_assets().announce(text);
}

void race_setup_init()
{
    race_reset(default_countdown_ticks);
}

// ---- step 2: the robot shuffle ----------------------------------------------

void shuffle_robot_order(uint32_t seed)
{
    for (int i = 0; i < robot_roster_size; i++)
        race.robot_order[i] = i;
    rng_seed(seed);
    for (int i = robot_roster_size - 1; i >= 1; i--) {
        int j = static_cast<int>((rng_next() >> 16) % static_cast<uint32_t>(i));
        std::swap(race.robot_order[i], race.robot_order[j]);
    }
}

// ---- step 5 and shutdown: freeing the bikes -------------------------------

static void free_slot(int slot)
{
    call(voices_now().voice_release, slot);
    free_bike(race.bikes[slot]);
    race_place_slot(slot, race.driver_kind[slot], nullptr);
}

void race_free_bikes()
{
    log_printf("Deallocating bikes\n");
    for (int i = 0; i < max_slots; i++)
        free_slot(i);
    race_empty_standings();
    log_printf("Finished deallocating bikes\n");
}

// ---- step 8: the track --------------------------------------------------------

// The track this race is ridden on: the playback demo's, else the track
// menu's choice; null when there is none.
static const char* track_choice(bool playback)
{
    if (playback && demos_now().playback_open && demos_now().playback_open() && demos_now().playback_track) {
        // A demo plays only on a track this program has: a name from a file
        // is matched against the discovered tracks, never loaded as given.
        const char* t = demos_now().playback_track();
        for (int i = 0; t && i < tracks.count; i++)
            if (!std::strcmp(tracks.dirs[i], t))
                return tracks.dirs[i];
        char message[300];   // on screen and in the log
        snprintf(message, sizeof message, "Demo not played: its track '%.200s' is not installed",
                 text_shown(t ? t : ""));
        race_message(message);
        call(demos_now().playback_close);
    }
    if (selected_track >= 0 && selected_track < tracks.count)
        return tracks.dirs[selected_track];
    return nullptr;
}

static bool ensure_track(const char* choice)
{
    if (!choice) {
        log_printf("Race setup: no track chosen\n");
        race_set_track(nullptr);
        return false;
    }
    bool same = race.current_track && track.name && std::strcmp(race.current_track, choice) == 0;
    if (same && !track_reload_requested)
        return true;
    track_reload_requested = false;
    if (track.name) {
        call(presentation.track_releasing);
        release_track();
    }
    call(presentation.counters_advance);
    race_set_track(choice);
    // Headless: the software ground method and no shader maps.
    int method = presentation.ground_method ? presentation.ground_method() : software_ground_method;
    bool shaders = presentation.shader_rendering && presentation.shader_rendering();
    track_load_options o = {tracks.dirs, tracks.count, method, shaders};
    if (!load_track(choice, &o)) {
        log_printf("Race setup: can't load track '%s'\n", choice);
        race_set_track(nullptr);
        return false;
    }
    call(presentation.track_loaded);
    return true;
}

// ---- step 10: the viewed slot ------------------------------------------------

static void choose_viewed_slot(int* lineup, bool have_demo_bikes)
{
    int first = -1;
    for (int i = 0; i < max_slots && first < 0; i++)
        if (lineup[i] != lineup_empty)
            first = i;
    if (first >= 0)
        race_set_viewed_slot(first);
    else if (!have_demo_bikes)
        lineup[0] = lineup_robot;   // a race is never empty; the view stays
    else
        race_set_viewed_slot(0);
    bool human_seen = false;
    for (int i = 0; i < max_slots; i++) {
        if (lineup[i] != lineup_human)
            continue;
        if (human_seen) {
            lineup[i] = lineup_empty;
            continue;
        }
        human_seen = true;
        race_set_viewed_slot(i);
    }
}

// ---- step 12: choosing and placing the bikes -------------------------------

// What one slot gets: bike, number, skins, driver, robot.
struct slot_choice {
    const char* bike;
    const char* number;
    const char* skins[4];        // riding gear, helmet, paint, wheels; null = default
    driver_kind_t driver;
    int robot;                   // roster index, -1 for none
};

// "default" (or empty) in the player's setup means the model's own texture.
static const char* setup_skin(const char* name)
{
    return (!name || !*name || !std::strcmp(name, "default")) ? nullptr : name;
}

static bool bike_name_has(int robot, const char* part)
{
    return std::strstr(robot_roster[robot].bike, part) != nullptr;
}

// The robot for the code at the cursor: codes 3, 4 and 1000 + n search the
// order from its last entry down to the one after the cursor and swap the
// first match to the cursor; no match keeps the robot at the cursor.
static int pick_robot(int code, int cursor)
{
    char wanted[16] = "";
    if (code >= lineup_series_robot)
        snprintf(wanted, sizeof wanted, "%d", code - lineup_series_robot);
    if (code == lineup_robot_125 || code == lineup_robot_250 || code >= lineup_series_robot) {
        for (int e = robot_roster_size - 1; e > cursor; e--) {
            int r = race.robot_order[e];
            bool match = code == lineup_robot_125   ? bike_name_has(r, "125")
                         : code == lineup_robot_250 ? bike_name_has(r, "250")
                                                    : !std::strcmp(robot_roster[r].number, wanted);
            if (match) {
                std::swap(race.robot_order[e], race.robot_order[cursor]);
                break;
            }
        }
    }
    return race.robot_order[cursor];
}

// False when the slot stays empty.
static bool choose_slot(int slot, int code, int robot_cursor, slot_choice* c)
{
    *c = {};
    c->robot = -1;
    switch (code) {
    case lineup_empty: {
        demo_bike d = {};
        c->driver = driver_replayed;
        if (!demos_now().playback_next_bike || !demos_now().playback_next_bike(&d) || !d.bike)
            return false;
        *c = {d.bike, d.number ? d.number : "", {d.body_skin, d.head_skin, d.bike_skin, d.wheel_skin},
              driver_replayed, -1};
        return true;
    }
    case lineup_human:
        *c = {player_setup.bike, player_setup.number,
              {setup_skin(player_setup.rider_texture), setup_skin(player_setup.head_texture),
               setup_skin(player_setup.bike_texture), setup_skin(player_setup.wheel_texture)},
              driver_local, -1};
        return true;
    case lineup_remote:
        // The multiplayer client fills remote riders from the server's list.
        c->driver = driver_replayed;
        return false;
    default:
        break;
    }
    if (code == lineup_robot || code == lineup_robot_125 || code == lineup_robot_250 ||
        code >= lineup_series_robot) {
        int r = pick_robot(code, robot_cursor);
        const robot_rider& rr = robot_roster[r];
        *c = {rr.bike, rr.number, {rr.body_skin, rr.head_skin, rr.bike_skin, rr.wheel_skin}, driver_robot, r};
        return true;
    }
    // No caller makes other codes: a plain bike, the driver kept.
    *c = {fallback_bike, "", {nullptr, nullptr, nullptr, nullptr}, race.driver_kind[slot], -1};
    return true;
}

static void place_slot(int slot, const slot_choice& c)
{
    bike* b = create_bike(bike_alias(c.bike), slot, c.number, c.skins[0], c.skins[1], c.skins[2], c.skins[3]);
    if (!b) {
        race_place_slot(slot, driver_replayed, race.bikes[slot]);
        return;
    }
    race_place_slot(slot, c.driver, b);
    demo_bike names = {c.bike, c.number, c.skins[0], c.skins[1], c.skins[2], c.skins[3]};
    if (demos_now().bike_created)
        demos_now().bike_created(slot, &names);
    call(voices_now().voice_create, slot);
    float x, z, h;
    grid_position(slot, &x, &z, &h);
    place_on_grid(b, x, z, h);
    if (c.driver == driver_local) {
        race_set_start_position(body_position(b->bodies[body_frame]));
    }
    if (c.driver == driver_replayed)
        freeze_bike(b);
    else
        unfreeze_bike(b);
    if (c.driver == driver_robot && c.robot >= 0 && robots_now().robot_personality)
        robots_now().robot_personality(b, opts.practice ? "tester" : robot_roster[c.robot].personality);
}

static void load_bikes()
{
    race_announce("Loading bikes...");
    int cursor = 0;
    for (int slot = 0; slot < max_slots; slot++) {
        slot_choice c;
        // More robot slots than robots: the order is used again from its start.
        bool occupied = choose_slot(slot, race.lineup[slot], cursor % robot_roster_size, &c);
        if (!occupied) {
            race_place_slot(slot, c.driver, race.bikes[slot]);
            continue;
        }
        place_slot(slot, c);
        if (c.robot >= 0 && race.bikes[slot])
            cursor++;
    }
}

// ---- steps 15 to 19 ----------------------------------------------------------

static void texture_report()
{
    char text[64];
    unsigned long bytes = terrain_textures().memory_used ? terrain_textures().memory_used() : 0;
    snprintf(text, sizeof text, "%lu MB texture memory used\n", bytes / bytes_per_megabyte);
    race_message(text);
    call(presentation.purge_textures);
    call(presentation.purge_models);
}

static void fix_race_length()
{
    race_fix_length();
    gate_bars_reset(&race.gate_bars, track.gates);
}

static void finish_setup()
{
    race_results_open();
    update_standings();
    int v = race.viewed_slot;
    if ((v < 0 || v >= max_slots || !race.bikes[v]) && race.standing_count > 0) {
        v = race.standings[0].slot;
        race_set_viewed_slot(v);
    }
    physics_contacts_clear();
    if (v >= 0 && v < max_slots && race.bikes[v]) {
        bike* b = race.bikes[v];
        if (race.driver_kind[v] == driver_local) {
            bike_env.clock = ui_state.game_clock;
            apply_setup(b, player_setup);
        }
        vec3 p = body_position(b->bodies[body_frame]);
        ui_state.free_camera.position = {p.x, p.y + free_camera_lift, p.z};
    }
}

// What a re-simulation of the race being recorded needs (demo/input_log.h).
static void begin_input_log(uint32_t seed, const int* lineup, int skill)
{
    input_log_setup* s = static_cast<input_log_setup*>(xcalloc(1, sizeof(input_log_setup)));
    s->seed = seed;
    text_copy(s->track, sizeof s->track, race.current_track);
    std::memcpy(s->lineup, lineup, sizeof s->lineup);
    s->laps = race.laps_setting;
    s->duration_ticks = race.race_duration;
    s->skill = std::clamp(skill, 0, line_set_count - 1);
    s->practice = opts.practice;
    s->roost_frequency = opts.roost_frequency;
    s->erode_amount = opts.erode_amount;
    s->setup = player_setup;
    input_log_begin(*s);
    free(s);
}

// ---- race setup ----------------------------------------------------------------

void race_setup(const int* lineup, bool playback, bool record, int duration_ticks, int laps, int skill)
{
    log_printf("%cFLUSH", log_command_char);
    uint32_t seed = static_cast<uint32_t>(race.tick);
    int given_lineup[max_slots] = {};   // as the caller gave it, for the inputs log
    if (lineup)
        std::memcpy(given_lineup, lineup, sizeof given_lineup);
    call(series_now().record_event);
    race_announce("Resetting...");
    shuffle_robot_order(seed);

    race_announce("Remembering lines...");
    if (race.current_track) {
        if (race.line_set >= 0)
            call(robots_now().lines_save);
        call(robots_now().lines_free);
        call(demos_now().playback_close);
    }
    call(demos_now().recording_stop);
    call(demos_now().playback_close);
    race_announce("Cleaning up...");
    race_free_bikes();

    double r = rng_fraction();
    race_begin(duration_ticks, laps, static_cast<int32_t>((start_delay_spread * r + start_delay_base) / tick_period),
               default_countdown_ticks, lineup == nullptr);
    bike_env.tick = race.tick;
    bike_env.race_start_tick = race.race_start_tick;

    if (!ensure_track(track_choice(playback))) {
        log_printf("%cNOFLUSH", log_command_char);
        return;
    }

    if (race.time_trial) {
        for (int i = 0; i < max_slots; i++)
            race.lineup[i] = i == 0 ? lineup_human : lineup_empty;
        race_begin_time_trial(time_trial_start_tick);
        bike_env.tick = race.tick;
    } else if (lineup != race.lineup) {
        std::memcpy(race.lineup, lineup, sizeof race.lineup);
    }
    bool demo_bikes = demos_now().playback_bike_count && demos_now().playback_bike_count() > 0;
    choose_viewed_slot(race.lineup, demo_bikes);

    race_set_line_set(std::clamp(skill, 0, line_set_count - 1));
    call(robots_now().lines_load, race.current_track, race.line_set);
    race_announce("Analyzing lines...");
    call(robots_now().lines_analyse);
    call(robots_now().robots_reset);

    load_bikes();
    if (record) {
        call(demos_now().recording_start);
        if (!race.time_trial && recording_now())
            begin_input_log(seed, given_lineup, skill);
    }
    track_objects_reset();
    call(robots_now().lines_stamp, line_stamp_reset);
    texture_report();
    fix_race_length();
    if (race.time_trial)
        time_trial_reset();
    if (record)
        call(demos_now().record_frame);
    if (playback)
        call(demos_now().play_frame);
    finish_setup();
    working_set_setup();
    log_printf("%cNOFLUSH", log_command_char);
}

// ---- the time-trial reset -------------------------------------------------------

void time_trial_reset()
{
    call(demos_now().playback_close);
    call(demos_now().recording_stop);
    for (int i = 1; i < max_slots; i++) {
        free_slot(i);
        race_place_slot(i, driver_replayed, nullptr);
    }
    bike* b = race.bikes[0];
    if (!b || !timing_gates_usable())
        return;
    int first = track.gates.first_lap_count, normal = track.gates.normal_lap_count;
    int i = std::max(first - 2, 0);
    if (i >= first)
        i = first + (i - first) % normal;
    int cp = timing_checkpoint_of(i);
    if (cp < 0)
        return;
    const checkpoint& g = track.gates.checkpoints[cp];
    float heading = std::atan2(-g.direction.x, -g.direction.z);
    place_on_grid(b, g.position.x, g.position.z, heading);
    physics_contacts_clear();
    cut_history(b, i);
    race_set_player_last_lap(0);
    update_standings();
}

// ---- the playback modes ------------------------------------------------------------

void race_setup_playback(const char* demo_name, int mode, const int* gate_entries, bool record, int skill)
{
    char name[path_max];
    bool prefixed = demo_name && demo_name[0] == '@';
    if (!demo_name || !text_copy(name, sizeof name, prefixed ? "" : "@") || !text_append(name, sizeof name, demo_name))
        return;
    demo_choose_playback(name);
    int lineup[max_slots] = {};   // all "Empty": every slot takes the next demo bike
    if (mode == playback_race_against) {
        int human = 0;
        for (int i = 0; gate_entries && i < race_menu_gates; i++)
            if (gate_entries[i] == lineup_human) {
                human = i;
                break;
            }
        lineup[human] = lineup_human;
        if (record && !std::strcmp(name, playback_default_demo)) {
            race_message("Can't record and play from same file - recording disabled");
            record = false;
        }
    } else {
        record = false;
    }
    race_setup(lineup, true, record, 0, playback_laps, skill);
}
