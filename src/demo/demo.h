// demo.h -- recording races into demos and playing them back.
//
// Owns: the playback state (the open demo, its header, the next demo bike
// to hand out), the recording state (the open recording, the bikes it
// counts, the pending name), the numbered backups of "@demos/default.vkdemo",
// the time trial's "lastlap.vkdemo" / "fastlap.vkdemo" pair, and the demo
// service table the tick and race setup call (race/race_services.h).
// Needs: the race record (slots, drivers, tick, track), the loaded ground
// (record range), the bike simulation, the snapshot codec, file streams;
// while connected, the multiplayer client's answers through demo_net_ops.
// Promises: a recording is written beside its target and renamed over it
// only when it stops, so a crash mid-race leaves the previous demo whole;
// the first write that fails ends the recording (one log line, one
// message, the new bytes dropped); temporaries a killed recording left in
// the folder a recording goes to are swept when the next one starts there;
// folders are made only for data names.  A header or record that does not
// check out, a demo with no riders, or a ghost lap of another track plays
// nothing (no demo bikes), with one log line and one message saying why; a
// short record only stops that bike.  Names from files are logged escaped
// (text_shown).  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "demo/demo_file.h"
#include "demo/snapshot.h"

struct demo_ops;

constexpr int demo_backups_max = 100;
constexpr int demo_name_max = 1016;                    // characters of a pending demo name
constexpr int connected_record_lag = 127;              // ticks the connected recording lags the race
constexpr double parked_after_seconds = 1.0;           // a remote rider silent this long is parked

// What the recording asks of the multiplayer client; every member may be
// null (then the race is offline).  The client installs it.
struct demo_net_ops {
    bool (*connected)();
    bool (*local_racing)();                             // local_gate is set
    int (*local_slot)();                                // the slot the server gave the local rider
    // The slot's state at tick from its history ring (snapshot.h).
    void (*history_record)(int slot, int32_t tick, uint8_t out[snapshot_v5_size]);
    int32_t (*newest_record_tick)(int slot);            // tick of the slot's newest snapshot, -1 none
    // The skins and number the server lists for a slot.
    bool (*rider_entry)(int slot, demo_bike_entry* out);
};
void demo_net_install(const demo_net_ops* ops);

// The demo service table, for the wiring to install.
const demo_ops& demo_service_table();

// The demo playback opens next (a data name or a path); null = the
// default ("fastlap.vkdemo" of the track in a time trial, else
// "@demos/default.vkdemo").
void demo_choose_playback(const char* name);
const char* demo_chosen_playback();

// Configuration the recording reads: "demo_backups" (0..100).
void demo_set_backups(int count);
// The console's "namedemo": false with the message shown when refused.
bool set_demo_name(const char* text);

// ---- playback, as the tick and the tools see it ----------------------------
bool open_playback();
void close_playback();
// Why the last playback was refused ("demo 'NAME' not played: REASON"), or
// null when it was not.
const char* playback_failure();
// Closes the playback and refuses it: one log line, one message.
void refuse_playback(const char* name, const char* why);
bool playback_open_now();
const demo_header* playback_header();      // null when nothing plays
int64_t playback_frame_count();            // whole frames in the open demo
// One frame read and applied to the replayed slots (tick step 14).
void play_frame();
// Positions the demo at frame f (false: nothing changed).
bool playback_seek_frame(int64_t frame);

// ---- recording ------------------------------------------------------------------
void start_recording();
void stop_recording();
bool recording_now();
// Why the last recording started ended unwritten ("can't write 'NAME':
// REASON"), or null when it did not (yet).
const char* recording_failure();
void record_frame();
// Records into this file instead of the default (a tool's "--record FILE");
// null restores the default.  Backups are not made for it.
void demo_record_to(const char* name);
// The number of bikes the open recording counts.
int recording_bike_count();
// The records the recording writes for the current tick, in its order (a
// re-simulation compares them), and their slots (slots may be null);
// returns the count.
int recorded_frame(uint8_t* out, int* slots, int max_records);

// Time trial: the fastest lap's demo as the ghost in slots 1, 2, ... and a
// new "lastlap.vkdemo" recording.
void ghost_start();
