// engine_sound.h -- engine sound synthesis, one synthesiser per rider slot.
//
// Owns: the engine_sound record of a bike (its template copy, the ring that
// is both the synthesised signal and the exhaust pipe's delay line, the
// firing phase and the four grains), the built-in templates and tables,
// and the run-long lists of loaded sound tables and sample files.
// Needs: file_stream (data/), the sound voices (platform/sound.h), the
// log.  The bike's engine state, position and velocity and the listener
// come in as plain values: core reads them from the bike and the camera.
// Promises: the ring and every byte written stay finite and in range
// whatever the files or the engine state say; a table or sample file that
// cannot be trusted is refused with a message naming it and the bike keeps
// the table it had; without a sound device every call still works (the
// voice is null) and synthesis runs on, so a render needs no device.
// Main thread only; voice calls take the mixer's lock.
#pragma once

#include <cstdint>

#include "base/vec.h"

struct file_stream;
struct sound_voice;

constexpr int sound_ring_size = 32768;          // samples of the ring and of the voice
constexpr int sound_synth_rate = 44100;         // samples per second synthesised
constexpr int sound_tap_count = 16;             // pipe taps
constexpr int sound_variation_max = 100;        // bias and scale entries, at most
constexpr int sound_grain_count = 4;
constexpr float sound_speed = 1140.63f;         // speed of sound, ft/s
constexpr int sound_ahead = 4410;               // samples kept written ahead of the play position
constexpr int sound_max_update = 8820;          // samples synthesised by one update, at most
constexpr int sound_start_write = 11025;        // write position of a new synthesiser
constexpr float sound_min_firing_rate = 5.0f;   // firings per second, at least
constexpr float sound_max_firing_rate = 22050.0f;   // at most: the phase step stays below 2^24

// Limits a sound table must keep; larger figures are refused.
constexpr int sound_table_max_rows = 256;
constexpr int sound_table_max_columns = 256;
constexpr int sound_table_max_remap = 65536;    // remap entries of one cell
constexpr int sound_sample_max = 1 << 22;       // samples of one sample file (grain positions carry 10 fraction bits)

// One cell of a sound table: a recording holding `periods` consecutive
// firing slices at one engine speed and load.
struct sound_cell {
    const float* samples;   // -1..1, shared with the sample file list
    int count;              // samples, >= periods
    int periods;            // P, >= 1
    const int* remap;       // slice numbers 0..P-1, or null
    int remap_count;
    float row_key;          // engine speed, rpm
    float column_key;       // load, 0..1
};

struct sound_table {
    const char* name;       // interned
    int rows, columns;      // >= 1 each
    sound_cell* cells;      // rows * columns, row-major
};

// Everything copied from the class template when a bike is loaded, then
// changed by its ".braap" file.
struct engine_sound_params {
    const sound_table* table;
    float firings_per_rev;            // 0.5 four-stroke, 1 two-stroke
    float low_torque, high_torque;    // ft lbf mapped to load 0 and 1
    float min_rpm;                    // floor of the firing speed
    int32_t tap_offset[sound_tap_count];   // 32768 minus the tap delay
    float tap_gain[sound_tap_count];
    float bias[sound_variation_max];  // rpm added per firing, in turn
    float scale[sound_variation_max]; // factor per firing, in turn
    int bias_count, scale_count;      // >= 1 after loading
};

struct sound_grain {
    const float* samples;   // the cell's samples
    int count;              // reads stay below this
    float gain;
    uint32_t position;      // sample index, 10 fraction bits
    uint32_t step;          // per output sample, 10 fraction bits
};

struct engine_sound {
    sound_voice* voice;               // null without a sound device
    engine_sound_params p;
    float ring[sound_ring_size];      // synthesised signal and pipe delay line, each -16..16
    float firing_rate;                // firings per second
    float level;                      // output level factor
    float last_rpm;                   // engine speed at the end of the previous update
    uint32_t write_pos;               // next ring position to synthesise
    uint32_t phase;                   // 24-bit fraction of a firing period
    uint32_t firing_count;
    sound_grain grain[sound_grain_count];
};

// Where the bike is and where it is heard from (world ft, ft/s).
struct sound_source {
    vec3 position, velocity;
};
struct sound_listener {
    vec3 position, velocity;
    vec3 right;             // the listener's right-hand axis, unit length
};

// What the voice is set to.
struct voice_setting {
    int rate;               // Hz, 100..1000000
    int volume;             // 0..32767
    int pan;                // -32767..32767
};

// ---- templates and tables -------------------------------------------------
// The template for a bike class ("450f", "250f", "250", "125", "50").
engine_sound_params engine_sound_template(const char* engine_class);
// "default_four_stroke" and "default_two_stroke".
const sound_table* sound_builtin_table(bool four_stroke);
// The loaded table of that name (a data name or path), reading it on
// first use; null (with the messages) when it can't be read.
const sound_table* sound_table_get(const char* name);
// Reads a table without keeping it: null with the messages on failure.
sound_table* sound_table_read(file_stream* s, const char* name);
void sound_table_free(sound_table* t);
// Forgets every loaded table and sample file (tests and fuzzing: no
// synthesiser may still use them).
void sound_files_reset();
// Reads a ".braap" file into p (the pipe is reset first).  name is the
// file's data name, against which a table's name is resolved.
void engine_sound_read_braap(engine_sound_params* p, file_stream* s, const char* name);
// Sets taps first..last of the pipe (pipe_set).
void engine_sound_pipe(engine_sound_params* p, float length, float spread, float reflection, int first, int last);

// Strict decimal number: optional sign, digits with an optional fraction,
// optional exponent; the whole text, finite as a float.
bool sound_parse_number(const char* text, float* out);

// Player-visible messages (the console); null sends them to the log.
void engine_sound_set_console(void (*print)(const char* text));

// ---- a bike's synthesiser ------------------------------------------------
// Fills s for a bike of that class: template, ".braap" search from the
// graphics name (may be null), counters; creates the voice when a sound
// device is open.  s is large (the ring): allocate it.
void engine_sound_load(engine_sound* s, const char* engine_class, const char* graphics_name);
// The ".braap" names tried for a graphics name, in order, then the class
// default (for tests and the log); returns how many were written.
int engine_sound_braap_names(const char* engine_class, const char* graphics_name, char names[][512], int max);
// Frees the voice.
void engine_sound_release(engine_sound* s);

// Synthesises k samples (0..sound_max_update) from the engine state into
// the ring and as bytes into out (k bytes); advances write_pos.
void engine_sound_synthesise(engine_sound* s, int k, float rpm, float torque, uint8_t* out);
// Rate, volume and pan of the voice for a bike heard from the listener.
voice_setting engine_sound_voice_setting(const engine_sound& s, const sound_source& src,
                                         const sound_listener& l, float volume);
// The per-frame update: synthesises what the voice's play position asks
// for, writes it just ahead of it and sets rate, volume and pan.
void engine_sound_update(engine_sound* s, float rpm, float torque, const sound_source& src,
                         const sound_listener& l, float volume);
