// input_log.h -- the inputs behind a demo, so it can be re-simulated.
//
// Owns: the ".vkinputs" side file written beside a recorded demo: what a
// race was set up from (start seed, track, lineup, laps, time limit, skill,
// the tick options, the player's bike setup) and the controls of every
// locally driven rider on every tick.  Gzip-compressed text, one gzip
// member (a file of the text itself is read too), lines ending in LF:
//     VKINPUTS 1
//     seed N / track NAME / laps N / duration N / skill N / practice N
//     roost_frequency N / erode_amount HEX / lineup C,C,...
//     setup KEY VALUE (one line per bike setup item; texts as they stand)
//     inputs
//     TICK SLOT steer throttle front rear shift clutch sit_dab back_up lean [return_to_track]
//     end
// Floats are written as C hexadecimal floats, so they read back exactly.
// return_to_track is written only when it is not 0, so the file of a ride
// that never asks to be put back is the same, byte for byte, as before the
// value existed; a line without it reads as 0.  Controls are written as
// the bike takes them (each clamped to its range, bike/ride.h).
// Needs: zlib, the bike setup's item tables (bike/setup.h), the control
// ranges (bike/ride.h), the demo header's limits (demo/demo_file.h).
// Promises: the file is written whole or not at all (beside the target,
// renamed over it); reading inflates and parses in step, never holding
// more than a block of text, and stops as soon as the file holds more than
// the demo it belongs to can need (input lines beyond input_log_entry_bound,
// text beyond the lines that make them up), so a small compressed file can
// never cost much memory or time; a file that does not parse is refused
// with a reason naming the line; counts, slots, header figures, setup
// numbers and control values are checked against the ranges the command
// line and the configuration hold them to.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bike/bike.h"
#include "bike/setup.h"

constexpr int input_log_version = 1;
constexpr int input_log_slots = 160;
constexpr int input_log_name_size = 128;
constexpr int input_log_line_max = 1024;            // bytes of a line with its LF
constexpr int64_t input_log_header_max = 65536;     // bytes of text before the input lines
constexpr int input_log_entry_text_max = 256;       // bytes an input line may take (a written one takes under 200)
constexpr int input_log_local_riders = 1;           // riders driven locally: the first "Human" slot alone
constexpr int64_t input_log_max_entries = int64_t(24 * 3600 * 128 + 1) * input_log_local_riders;

// What a race was set up from.
struct input_log_setup {
    uint32_t seed;                      // the tick counter before race setup
    char track[input_log_name_size];    // track directory
    int lineup[input_log_slots];        // lineup codes
    int laps;
    int duration_ticks;
    int skill;
    int practice;                       // "--practice": robots ride as "tester"
    int roost_frequency;
    float erode_amount;
    bike_setup setup;                   // the player's bike setup
};

// One rider's controls on one tick.
struct input_log_entry {
    int32_t tick;          // race tick the controls were applied before
    int slot;
    bike_controls controls;
};

struct input_log {
    input_log_setup setup;
    input_log_entry* entries;   // in tick order (heap)
    int count;
    int capacity;
};

// ---- recording: the demo module keeps one log while it records ----------
// Starts a log for the race just set up (any log in progress is dropped).
void input_log_begin(const input_log_setup& setup);
bool input_log_active();
// The controls applied to a locally driven rider before this tick.
void input_log_note(int32_t tick, int slot, const bike_controls& c);
// Writes the log to name (a data name or a path) and drops it.  False
// (logged) when the file can't be written.
bool input_log_finish(const char* name);
void input_log_drop();

// ---- reading -----------------------------------------------------------------------
// The most input lines a log can hold for a demo of that many frames and
// recorded riders: one a tick for each locally driven rider (at most
// input_log_local_riders of them), plus one tick.
int64_t input_log_entry_bound(int64_t frames, int riders);
// Reads the log of a demo, holding it to max_entries input lines (from
// input_log_entry_bound).  False with why filled when the file is missing,
// is not a regular file, does not parse, or holds more than that.
bool input_log_read(const char* name, int64_t max_entries, input_log* out, char* why, size_t why_size);
void input_log_free(input_log* log);

// The side file's name for a demo name: ".vkdemo" replaced by ".vkinputs"
// (appended when the name does not end so).
bool input_log_name_for(const char* demo_name, char* out, size_t size);
