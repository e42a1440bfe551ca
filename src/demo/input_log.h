// input_log.h -- the inputs behind a demo, so it can be re-simulated.
//
// Owns: the ".vkinputs" side file written beside a recorded demo: what a
// race was set up from (start seed, track, lineup, laps, time limit, skill,
// the tick options, the player's bike setup) and the controls of every
// locally driven rider on every tick.  Gzip-compressed text:
//     VKINPUTS 1
//     seed N / track NAME / laps N / duration N / skill N / practice N
//     roost_frequency N / erode_amount HEX / lineup C,C,...
//     setup KEY VALUE (one line per bike setup item; texts as they stand)
//     inputs
//     TICK SLOT steer throttle front rear shift clutch sit_dab back_up lean
//     end
// Floats are written as C hexadecimal floats, so they read back exactly.
// Needs: zlib, the bike setup's item tables (bike/setup.h).  Promises: the
// file is written whole or not at all (beside the target, renamed over
// it); a file that does not parse is refused with a reason; counts and
// slots from the file are checked before use.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bike/bike.h"
#include "bike/setup.h"

constexpr int input_log_version = 1;
constexpr int input_log_slots = 160;
constexpr int input_log_name_size = 128;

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
// False with why filled when the file is missing or does not parse.
bool input_log_read(const char* name, input_log* out, char* why, size_t why_size);
void input_log_free(input_log* log);

// The side file's name for a demo name: ".vkdemo" replaced by ".vkinputs"
// (appended when the name does not end so).
bool input_log_name_for(const char* demo_name, char* out, size_t size);
