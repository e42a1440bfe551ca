// line_store.h -- the robot riders' lines: recorded paths through the
// course, learned from laps, scored by robot uses, pruned and planned.
//
// Owns: one line_store per loaded track (segments x line_slots slots, the
// three plans, the id counter) and, per rider slot, the sampling and
// scoring state (line_rider).  Needs the timing gates of the loaded track
// for the segment arithmetic (terrain/timing_gates.h) and the data streams
// for the "ct03" files (data/stream.h).
//
// A segment is the stretch of course that ends at a bounding gate (a
// counted entry of the gate sequence).  A line for segment k is the path
// ridden through segments k and k + 1: from the passage that ended k - 1
// (the race start for k = 0) to the one that ended k + 1.  Every sample
// goes to both parity buffers; the buffer of parity q restarts at each
// bounding passage of parity q, so at the passage ending segment s the
// buffer of parity s mod 2 holds exactly the two stretches s - 1 and s.
//
// Promises: every loaded or learned line has at least 2 points, so point 0
// and point 1 always exist; sums are 64-bit and capped; a malformed file
// loads what it can and logs what it dropped; saving replaces the file by
// a temporary and a rename.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/vec.h"

constexpr int line_slots = 45;                  // slots per segment
constexpr int line_default_time = 1000000;      // ticks, an untimed line
constexpr int line_sample_ticks = 32;           // ticks between two samples (0.25 s)
constexpr int line_max_points = 4096;           // points a line may hold (17 minutes of samples)
constexpr int line_count_limit = 65535;         // uses and failures saturate here
constexpr int64_t line_sum_limit = 100000000;   // ticks, sum_a and sum_b at most
constexpr int line_plan_types = 3;
constexpr int line_plan_uses = 5;               // uses a line needs to be recommended
constexpr int32_t line_unused_tick = -1000000;  // last_used after race setup
constexpr int line_failure_ticks = 640;         // 5 s: the cost of a failure

struct line_point {
    float x, y, z;     // ft, frame body position
    float speed;       // ft/s, negative when neither wheel carries load
    float lean;        // rad, frame lean (frame_lean_angle)
};

struct line_slot {
    std::vector<line_point> points;   // empty = empty slot (else at least 2)
    int time_a = line_default_time;   // ticks of the first stretch when recorded
    int time_b = line_default_time;   // ticks of both stretches when recorded
    int uses = 0;                     // completed robot uses, <= 65535
    int best_a = line_default_time;   // ticks, shortest first stretch of a robot use
    int best_b = line_default_time;   // ticks, shortest two-stretch time of a robot use
    int64_t sum_a = 0;                // ticks, total of robot uses, <= 100000000
    int64_t sum_b = 0;
    int failures = 0;                 // failed uses, <= 65535
    int32_t last_used = line_unused_tick;   // tick a robot last picked it (or one ending near it)
    int id = 0;                       // unique number, 0 = none
};

inline int point_count(const line_slot& l) { return int(l.points.size()); }
inline bool slot_used(const line_slot& l) { return !l.points.empty(); }

struct line_store {
    int counted_first = 0;            // segments of the first-lap part
    int counted_normal = 0;           // segments of the lap part
    std::vector<line_slot> slots;     // segment * line_slots + slot
    std::vector<int> plans[line_plan_types];   // per segment the recommended id, 0 = none
    // Per type, segment and slot: the cheapest connected way to reach the
    // slot's line (ticks; line_default_time or more = unreachable).
    std::vector<double> reach[line_plan_types];
    int next_id = 0;
    int debug_level = 0;              // 1: log loads, learning and plans
};

int line_segments(const line_store& st);
line_slot* line_segment(line_store& st, int segment);   // its 45 slots; segment folded
const line_slot* line_segment(const line_store& st, int segment);
int fold_segment(const line_store& st, int segment);    // -1 when there are no segments

// Shapes the store for the gates' counts and frees every slot.
void line_store_init(line_store* st, int counted_first, int counted_normal);
void clear_lines(line_store* st);                       // every slot to the defaults, plans 0

// ---- the file ------------------------------------------------------------------
// Reads "ct03" text from the named stream; returns the lines kept.  A
// wrong header or segment count leaves the store empty.
int load_lines_from(line_store* st, const char* name);
bool save_lines_to(const line_store& st, const char* name);
// "@" + track + "/lines_novice" .. "lines_expert".
void line_file_name(char* out, size_t size, const char* track, int skill);

// ---- learning and scoring -----------------------------------------------------
enum line_learn_result { learn_stored, learn_canceled, learn_duplicate, learn_too_slow };
// Reference time of a slot (ticks): what a new line must not exceed.
int64_t line_reference(const line_slot& l);
// The slot a full segment gives up, or -1.
int line_eviction_choice(const line_slot* seg);
// Offers a recorded line for folded segment `segment` with its times.
line_learn_result learn_line(line_store* st, int segment, const std::vector<line_point>& points, bool spoiled,
                             int t_a, int t_b);
// A robot use of the line with this id: completed (credited) or failed.
void credit_line(line_store* st, int id, int t_a, int t_b);
void blame_line(line_store* st, int id);
line_slot* find_line(line_store* st, int id);

// ---- setup --------------------------------------------------------------------
void analyze_lines(line_store* st);     // pruning, then compute_plans
void compute_plans(line_store* st);
void stamp_lines(line_store* st, int32_t tick);
// Whether line a ends so that line b can follow it.
bool lines_connect(const line_slot& a, const line_slot& b);
// The first of l's points 0 .. end-1 (end clamped to its count) nearest
// (x, z) horizontally, with its squared distance in *d2; -1 when none.
int line_nearest_point(const line_slot& l, float x, float z, int end, float* d2);
// Centre (x, z) of the circle through a line's last three points and the
// distance r from it to the last point; false under 3 points.
bool line_end_circle(const line_slot& l, float* cx, float* cz, float* r);
// Plan cost (ticks) of a line for type 0..2.
double line_plan_cost(const line_slot& l, int type);

// ---- riders: sampling and the passage hook ----------------------------------------
struct line_rider {
    std::vector<line_point> buffer[2];   // the two overlapping recordings
    bool spoiled[2] = {false, false};    // the lap was spoiled while the buffer filled
    int ring[4] = {0, 0, 0, 0};          // robots: line ids picked, indexed by segment mod 4
};

// Segment index of passage index i (bounding gates before it); -1 without gates.
int passage_segment(int i);
bool passage_bounds(int i);             // passage i is a bounding gate

// One sample of a rider without a robot personality; on ticks that are a
// multiple of line_sample_ticks the point goes to both buffers.  spoiled
// marks both recordings (the rider's lap was spoiled).
void record_sample(line_rider* r, int32_t tick, const line_point& p, bool spoiled);
// The passage times of the line that ends at bounding passage p: t_a and
// t_b from the previous two bounding passages (the race start before the
// first one).  False when a passage from there to p has no tick.
bool passage_times(const int* ticks, int tick_count, int p, int32_t start_tick, int* t_a, int* t_b);
// A rider without a personality made passage p (expected = the gate due
// next): learns the line of the two stretches just ridden and restarts
// the recording of this parity.  learn_canceled when nothing was offered.
line_learn_result learn_at_passage(line_store* st, line_rider* r, const int* ticks, int tick_count, int p,
                                   bool expected, int32_t start_tick);
// A robot made passage p: credits the line of segment s - 1 when it is on
// its path and the times are known, else blames the current one and clears
// the ring.
void score_at_passage(line_store* st, line_rider* r, const int* ticks, int tick_count, int p, bool on_path,
                      int32_t start_tick);
// A robot's lap was spoiled at segment s; recent = the previous passage
// was under 1 s ago.
void spoil_lines(line_store* st, line_rider* r, int s, bool recent);
void clear_ring(line_rider* r);
