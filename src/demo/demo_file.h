// demo_file.h -- the "VK05" demo file: its text header and its frames.
//
// Owns: the header record and its reader and writer, the frame offsets.
// A demo is a header line "VK05 n limit laps start\n", the track line, two
// lines per recorded bike ("model|gear|paint|wheels|helmet\n" and the number
// text), then one frame per tick from tick 0: n records of the version's
// record size (demo/snapshot.h), in the header's bike order.  Lines end
// with LF only.  Needs: file_stream (data/stream.h), the data-name rules
// (data/paths.h).  Promises: everything in a header is untrusted and checked
// before use: the version is 4 or 5, the bike count lies in 0..160, the
// time limit and the start tick in 0..demo_max_ticks, the laps in
// 0..demo_max_laps (so no figure overflows in race arithmetic), every
// line ends with its LF within demo_line_max bytes, names from the file are
// safe data names (a skin that is not is read as the default), and the
// bytes after the text hold at least one frame when there are bikes;
// offsets are computed in 64 bits.  A refused header says why in words a
// player can read.
#pragma once

#include <cstddef>
#include <cstdint>

struct file_stream;

constexpr int demo_version = 5;
constexpr int demo_max_bikes = 160;             // one per rider slot
constexpr int demo_line_max = 1024;             // a text line and its LF fit in this many bytes
constexpr int demo_name_size = 128;             // bytes kept for a model, skin or track name
constexpr int demo_number_size = 4;             // the number text: its first three characters
constexpr int demo_default_start_tick = 1792;   // trunc(14 s / tick_period) when the header has none
constexpr int demo_max_ticks = 24 * 3600 * 128; // 24 h of ticks: the longest time limit, the latest start tick
constexpr int demo_max_laps = 1000;             // the most laps a race is set up with

// One recorded bike as the header lists it; "" = the bike's default.
struct demo_bike_entry {
    char model[demo_name_size];
    char gear_skin[demo_name_size];     // riding gear (rider body)
    char paint_skin[demo_name_size];    // bike
    char wheel_skin[demo_name_size];
    char helmet_skin[demo_name_size];   // rider head
    char number[demo_number_size];
};

struct demo_header {
    int version;              // 4 or 5
    int bike_count;           // n, 0..160
    int duration_ticks;       // race time limit, 0 = none
    int laps;                 // laps setting
    int start_tick;           // race start tick
    char track[demo_name_size];   // track directory, e.g. "tracks/dunes"
    demo_bike_entry bikes[demo_max_bikes];
    int64_t frames_start;     // byte offset of frame 0
    int record_size;          // snapshot_size(version)
};

// Reads and checks the text part; the stream is left at frame 0.  False
// with why filled ("not a demo file", "a text line has no line feed
// within 1024 bytes", ...) when the header is refused.
bool demo_read_header(file_stream* s, demo_header* h, char* why, size_t why_size);
// Writes the text part of a version 5 demo (h->version is ignored); false
// when a write fails.
bool demo_write_header(file_stream* s, const demo_header& h);

// Bytes of one frame, and the offset of frame f, in 64 bits.
int64_t demo_frame_bytes(const demo_header& h);
int64_t demo_frame_offset(const demo_header& h, int64_t frame);
// Whole frames in a demo of total_bytes (a partial last frame not counted).
int64_t demo_frame_count(const demo_header& h, int64_t total_bytes);

// A demo name typed by the player or given on the command line, made into
// the data name "@demos/NAME" (".vkdemo" appended unless it ends so).
// False when the name is empty, too long, or would leave the demo folder
// ("/", "\\" or "..").
bool demo_data_name(const char* name, char* out, size_t size);
