// race_services.h -- what race setup, the tick and the time trial ask of
// the modules above the race layer, one small table per concern.
//
// Owns: the installed robot, demo, engine-voice, points-series and
// message tables.  Needs: nothing; each table is installed once at
// start-up by the wiring of the program (core/wiring.h) or by a test.
// Promises: every member may be null and a null member does nothing (the
// callers check); installing copies the table, null restores the empty
// one.  Until the robot driver lands, robots stand still on the grid.
// Main thread only.
#pragma once

#include <cstdint>

struct bike;

// ---- robot riders: the line store and the line-following driver -------------
struct robot_ops {
    void (*lines_save)();                                   // saves the loaded line set
    void (*lines_free)();                                   // frees every stored line, resets the slots
    void (*lines_load)(const char* track, int line_set);    // "lines_novice" .. of the track's folder
    void (*lines_analyse)();
    void (*lines_stamp)(int32_t stamp);                     // every line slot's last use
    void (*robots_reset)();                                 // the robots' per-race line state
    void (*robot_personality)(bike* b, const char* name);
    void (*robot_drive)(bike* b);                           // sets the robot's inputs for this tick
};

// One bike of the demo being played, as the demo lists it.
struct demo_bike {
    const char* bike;          // bike name (before aliasing)
    const char* number;        // race number text
    const char* body_skin;     // null = default
    const char* head_skin;
    const char* bike_skin;
    const char* wheel_skin;
};

// ---- demos: recording and playback -------------------------------------------
struct demo_ops {
    bool (*playback_open)();                                // opens the demo chosen for playback
    const char* (*playback_track)();                        // its track, once open
    int (*playback_bike_count)();                           // bikes the open demo holds
    bool (*playback_next_bike)(demo_bike* out);             // the demo's next bike, false when none is left
    void (*playback_close)();
    void (*recording_start)();
    void (*recording_stop)();
    void (*record_frame)();                                 // one offline frame: local and robot bikes
    void (*play_frame)();                                   // one frame applied to the replayed slots
    // Time trial: opens "fastlap.vkdemo" of the track for the ghost, starts
    // a new "lastlap.vkdemo" and puts the ghost's bikes in slots 1, 2, ...
    void (*ghost_start)();
    // Race setup made a bike for the slot with these names (what a
    // recording lists for it).
    void (*bike_created)(int slot, const demo_bike* names);
};

// ---- engine sound voices, one per occupied slot ------------------------------------
struct voice_ops {
    void (*voice_create)(int slot);
    void (*voice_release)(int slot);
};

// ---- the points series records the event just ridden -----------------------------
struct series_ops {
    void (*record_event)();
};

// ---- the on-screen message list; null: the message goes to the log -----------------
struct message_ops {
    void (*console_print)(const char* text);
};

void robot_ops_install(const robot_ops* ops);
void demo_ops_install(const demo_ops* ops);
void voice_ops_install(const voice_ops* ops);
void series_ops_install(const series_ops* ops);
void message_ops_install(const message_ops* ops);

const robot_ops& robots_now();
const demo_ops& demos_now();
const voice_ops& voices_now();
const series_ops& series_now();
const message_ops& messages_now();

// A message for the player (the on-screen list, else the log).
void race_message(const char* text);
