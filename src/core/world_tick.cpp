// world_tick.cpp -- one tick of the whole world (see world_tick.h).
//
// The steps a race server needs (remote riders moved from their
// snapshots, the false-start rule, the results file every 512 ticks)
// belong to the multiplayer client, which lands later; until then the
// tick runs offline and those stages are absent from the list.
#include "core/world_tick.h"

#include <chrono>

#include "base/heap_sort.h"
#include "bike/bike.h"
#include "bike/collision.h"
#include "bike/dirt.h"
#include "bike/physics_world.h"
#include "bike/ruts.h"
#include "core/race_setup.h"
#include "race/race_objects.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/return_to_track.h"
#include "race/rules.h"
#include "race/start_board.h"
#include "race/time_trial.h"
#include "terrain/track.h"

static double now_us()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// Adds the time since *mark to *bucket and moves the mark; nothing unless
// timing is on.
static void lap_time_to(const world& w, double* bucket, double* mark)
{
    if (!w.timing)
        return;
    double t = now_us();
    *bucket += t - *mark;
    *mark = t;
}

static bool replayed(const race_state& r, int slot) { return r.driver_kind[slot] == driver_replayed; }

// ---- the bike orders ---------------------------------------------------------------

struct speed_entry {
    int slot;
    float speed;   // ft/s of the frame body
};

int collision_order(const race_state& r, int* slots)
{
    speed_entry list[max_slots];
    int n = 0;
    for (int s = 0; s < max_slots; s++)
        if (r.bikes[s] && !replayed(r, s))
            list[n++] = {s, vec3_length(body_velocity(r.bikes[s]->bodies[body_frame]))};
    heap_sort_array(list, size_t(n), [](const speed_entry& a, const speed_entry& b) {
        return a.speed > b.speed ? -1 : (a.speed < b.speed ? 1 : 0);
    });
    for (int i = 0; i < n; i++)
        slots[i] = list[i].slot;
    return n;
}

int dirt_order(const race_state& r, int* slots)
{
    int list[max_slots];
    int n = 0;
    for (int s = 0; s < max_slots; s++)
        if (r.bikes[s])
            list[n++] = s;
    if (n == 0)
        return 0;
    int start = static_cast<int>(((static_cast<int64_t>(r.tick) % n) + n) % n);
    for (int k = 0; k < n; k++)
        slots[k] = list[(k + start) % n];
    return n;
}

// ---- the stages ----------------------------------------------------------------------

// Every bike that is not replayed makes its contacts with the ground and
// the statues, in slot order.
static void collision_passes(race_state& r)
{
    for (int s = 0; s < max_slots; s++)
        if (r.bikes[s] && !replayed(r, s))
            collision_pass(r.bikes[s]);
}

// Bike against bike, every pair of the speed order, the faster first.
static void bike_pairs(world& w)
{
    int order[max_slots];
    bike* bikes[max_slots];
    int n = collision_order(*w.race, order);
    for (int i = 0; i < n; i++)
        bikes[i] = w.race->bikes[order[i]];
    pair_counts counts = {};
    collide_bike_pairs(bikes, n, w.params.broad_phase, w.timing ? &counts : nullptr);
    if (w.timing) {
        w.timing->pair_tests += counts.tests;
        w.timing->pairs_skipped += counts.skipped;
    }
}

static void dirt_spray(world& w)
{
    race_state& r = *w.race;
    int order[max_slots];
    int n = dirt_order(r, order);
    for (int k = 0; k < n; k++)
        emit_dirt(r.bikes[order[k]], replayed(r, order[k]), w.track->ground, w.params.roost_frequency, r.tick);
}

static void ruts(world& w)
{
    race_state& r = *w.race;
    if (!(w.params.erode_amount > 0))
        return;
    for (int s = 0; s < max_slots; s++) {
        if (!r.bikes[s] || replayed(r, s))
            continue;
        record_ruts(r.bikes[s], w.track->ground, w.params.erode_amount);
        apply_ruts(r.bikes[s], &w.track->ground, w.params.erode_amount);
    }
}

// Slot by slot: the robot's inputs, the bike step, gate progress.  Riders
// asking to be put back onto the course are placed first, while the
// contact group (emptied by the world step) holds nothing but the
// placement probes' joints, which are then let go.
static void per_slot_steps(race_state& r)
{
    const robot_ops& robots = robots_now();
    bool placed = false;
    for (int s = 0; s < max_slots; s++)
        if (r.bikes[s] && !replayed(r, s))
            placed |= return_to_track_step(r.bikes[s]);
    if (placed)
        physics_contacts_clear();
    for (int s = 0; s < max_slots; s++) {
        bike* b = r.bikes[s];
        if (!b)
            continue;
        if (r.driver_kind[s] == driver_robot && robots.robot_drive)
            robots.robot_drive(b);
        bike_step(b, !replayed(r, s));
        gate_progress(s);
    }
}

// ---- the tick ---------------------------------------------------------------------

void simulation_tick(world& w)
{
    race_state& r = *w.race;
    const demo_ops& demo = demos_now();
    const presentation_ops& shown = presentation_now();
    double mark = w.timing ? now_us() : 0;
    w.bikes->tick = r.tick;
    w.bikes->race_start_tick = r.race_start_tick;
    w.bikes->clock = w.clock ? *w.clock : 0;

    // 1. (remote riders from their snapshots: the multiplayer client)
    // 2. the time trial's lap counts before anyone moves
    time_trial_laps laps = time_trial_laps_now();
    // 3. collisions: terrain and statues, then bike against bike
    collision_passes(r);
    if (w.timing)
        lap_time_to(w, &w.timing->contacts, &mark);
    bike_pairs(w);
    if (w.timing)
        lap_time_to(w, &w.timing->pairs, &mark);
    // 4. dirt spray, one bike further on each tick
    dirt_spray(w);
    if (w.timing)
        lap_time_to(w, &w.timing->dirt, &mark);
    // 5.-7. the world step (remote velocities kept around it: multiplayer)
    physics_world_step();
    // 8. ruts
    ruts(w);
    if (w.timing)
        lap_time_to(w, &w.timing->world, &mark);
    // 9. per slot: returns to the course, driver, bike step, gate progress
    per_slot_steps(r);
    if (w.timing)
        lap_time_to(w, &w.timing->bikes, &mark);
    // 10. roost particles
    if (shown.particles_step)
        shown.particles_step();
    // 11. starting-gate bars
    gate_bars_step(&r.gate_bars, w.track, r.tick, r.race_start_tick);
    // 11b. the start board: up, turned, and each announced once
    start_board_step(&r, r.tick);
    // 12. the counter
    r.tick += 1;
    w.bikes->tick = r.tick;
    // 13. demo recording
    if (demo.record_frame)
        demo.record_frame();
    // 14. demo playback
    if (demo.play_frame)
        demo.play_frame();
    // 15. the time trial
    if (r.time_trial)
        time_trial_step(laps);
    if (w.timing)
        lap_time_to(w, &w.timing->other, &mark);
}
