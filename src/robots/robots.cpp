// robots.cpp -- the robot services and the line learning hooks (see robots.h).
#include "robots/robots.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "robots/driver.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

constexpr int name_size = 512;

static std::unique_ptr<line_store> store;
static line_rider riders[max_slots];
static bool robot_spoiled[max_slots];   // a robot's lap spoiled mark as last seen
static bool learning = false;
static int debug = 0;
static char loaded_name[name_size];   // the file loaded last, "" = none

line_store* robots_store() { return store.get(); }
line_rider* robots_rider(int slot) { return slot >= 0 && slot < max_slots ? &riders[slot] : nullptr; }

static void store_create(int)
{
    store = std::make_unique<line_store>();
    store->debug_level = debug;
    line_store_init(store.get(), track.gates.counted_first, track.gates.counted_normal);
    loaded_name[0] = 0;
}

static void store_release()
{
    store.reset();
    loaded_name[0] = 0;
}

static void lines_save()
{
    if (learning && store && loaded_name[0])
        save_lines_to(*store, loaded_name);
}

static void lines_free()
{
    if (store)
        clear_lines(store.get());
}

static void lines_load(const char* track_dir, int line_set)
{
    loaded_name[0] = 0;
    if (!store || !track_dir || line_set < 0)
        return;
    line_file_name(loaded_name, sizeof loaded_name, track_dir, line_set);
    load_lines_from(store.get(), loaded_name);
}

static void lines_analyse()
{
    if (store)
        analyze_lines(store.get());
}

static void lines_stamp(int32_t stamp)
{
    if (store)
        stamp_lines(store.get(), stamp);
}

static void robots_reset()
{
    for (line_rider& r : riders)
        r = line_rider{};
    for (bool& s : robot_spoiled)
        s = false;
    robot_driver_reset_all();
}

static line_point frame_point(const bike* b)
{
    const dReal* p = dBodyGetPosition(b->bodies[body_frame]);
    const dReal* v = dBodyGetLinearVel(b->bodies[body_frame]);
    float speed = float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    bool airborne = bike_airborne(b);
    return {float(p[0]), float(p[1]), float(p[2]), airborne ? -speed : speed, frame_lean_angle(b)};
}

// Every tick for every bike race control runs for: sampling, learning
// and scoring.
static void line_progress(bike* b, int passage, bool expected)
{
    line_rider* r = robots_rider(b->slot);
    if (!store || !r)
        return;
    bool robot = robot_personality_of(b->slot) != 0;
    if (b->last_bike_contact_tick >= race.tick - 1 && b->last_bike_contact_tick >= 0)
        clear_ring(r);   // contact with another bike: the lines in progress are not judged
    if (!robot) {
        if (b->lap_spoiled)
            r->spoiled[0] = r->spoiled[1] = true;
        record_sample(r, race.tick, frame_point(b), b->lap_spoiled);
    }
    if (robot && b->lap_spoiled && !robot_spoiled[b->slot]) {
        // The lap was just spoiled: blame the line in use, and the one
        // before when its passage was under a second ago.
        int last = b->next_gate - 1;
        int t = passage_tick(b, last);
        bool recent = t >= 0 && race.tick - t < 128;
        spoil_lines(store.get(), r, passage_segment(b->next_gate), recent);
    }
    robot_spoiled[b->slot] = b->lap_spoiled;
    if (passage >= 0 && is_finish_passage(passage)) {
        // A new lap: the lap counter is set and the spoiled mark cleared
        // (the recordings keep theirs).
        b->lap_counter = lap_count(b);
        b->lap_spoiled = false;
    }
    if (passage < 0 || !passage_bounds(passage))
        return;
    if (robot)
        score_at_passage(store.get(), r, b->gate_ticks, b->gate_tick_count, passage, robot_on_path(b),
                         race.race_start_tick);
    else
        learn_at_passage(store.get(), r, b->gate_ticks, b->gate_tick_count, passage, expected,
                         race.race_start_tick);
}

static void line_cut(bike* b)
{
    if (line_rider* r = robots_rider(b->slot)) {
        for (int q = 0; q < 2; q++) {
            r->buffer[q].clear();
            r->spoiled[q] = false;
        }
        clear_ring(r);
    }
}

void robots_install(bool learn, int debug_level)
{
    learning = learn;
    debug = debug_level;
    static const robot_ops ops = {lines_save, lines_free, lines_load, lines_analyse, lines_stamp, robots_reset,
                                  set_personality, robot_drive};
    robot_ops_install(&ops);
    static const gate_line_store_ops gates = {store_create, store_release};
    gate_line_store_install(&gates);
    static const race_rules_ops rules = {line_progress, line_cut, nullptr};
    race_rules_install(&rules);
}
