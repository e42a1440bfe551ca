// snapshot.h -- the bike state record: one bike at one tick in 39 bytes.
//
// Owns: the record layout (version 5 written and read, version 4 read
// only), its encoder and decoder, the placement of a bike from a record
// (all seven bodies, velocities from the previous record), the blend of two
// records, and the per-slot history ring the multiplayer client keeps.
// Demos store one record per bike per tick; the network sends the same
// bytes, so the layout below is a wire format and must never drift.
// Needs: the bike (bodies, joints, model geometry, crash and drivetrain
// fields), the ground's world size and lowest height for the position
// range.  Promises: a record is decoded completely before anything of the
// bike is touched; a record whose values are not finite is refused whole
// (the caller treats it as a short read); quaternions are normalised before
// they reach ODE; nothing is read or written outside the record's size.
// Main thread only.
//
// Quantisers (x clamped into [lo, hi] first, floor of the scaled value):
//   q24: v = floor((x - lo) / (hi - lo) * 16777215), 3 bytes
//   q16: v = floor((x - lo) / (hi - lo) * 65535), 2 bytes
//   q8:  v = floor((x - lo) / (hi - lo) * 255), 1 byte
// decoded as lo + v / max * (hi - lo).  Multi-byte fields little-endian.
#pragma once

#include <cstdint>

#include "base/vec.h"

struct bike;
struct height_field;

// ---- layout, version 5 (39 bytes) ------------------------------------------------
// W = ground world size (ft), Y0 = its lowest height (ft).
enum snapshot_v5_offset {
    snap_frame_x = 0,        // 3  q24(x, 0, W)          frame body position, ft
    snap_frame_y = 3,        // 3  q24(y, Y0, Y0 + W)
    snap_frame_z = 6,        // 3  q24(z, 0, W)
    snap_frame_quat = 9,     // 8  4 x q16(q, -1, 1)      frame orientation, ODE order w, x, y, z
    snap_steering = 17,      // 1  q8(a, -pi/4, pi/4)     steering hinge angle, rad
    snap_swingarm = 18,      // 1  q8(a, -travel, 0)      swingarm hinge angle, rad; bit 0 = 1 (integrity bit present)
    snap_fork = 19,          // 1  q8(p, -travel, 0)      fork slider position, ft; bit 0 = integrity bit (written 0)
    snap_rider_offset = 20,  // 6  3 x q16(d, -16, 16)    rider mass position minus frame position (world axes), ft
    snap_rider_quat = 26,    // 8  4 x q16(q, -1, 1)      rider mass orientation, w, x, y, z
    snap_front_wheel = 34,   // 1  q8(a, -pi, pi)         front axle hinge angle, rad
    snap_rear_wheel = 35,    // 1  q8(a, -pi, pi)         rear axle hinge angle, rad
    snap_state = 36,         // 1  state byte (below)
    snap_rpm = 37,           // 2  q16(rpm, 0, 32768)     engine speed, rev/min
    snapshot_v5_size = 39,
};

// ---- layout, version 4 (26 bytes, read only) -------------------------------------
// Offsets 0 to 19 as version 5.
enum snapshot_v4_offset {
    snap4_rider_fraction = 20,   // 1  q8(f, 0, 1)  rider mass on the line between the model's two
                                 //    rider positions, with the frame's orientation
    snap4_front_wheel = 21,      // 1  as version 5
    snap4_rear_wheel = 22,       // 1
    snap4_state = 23,            // 1
    snap4_rpm = 24,              // 2
    snapshot_v4_size = 26,
};

// State byte.  Riding (crash counter <= 0): bits 0-2 gear index 0..6,
// bit 3 the dabbing foot is out, bits 4-7 clamp(trunc(throttle * 15), 0, 15).
// Crashed (counter c > 0): bits 0-2 = 7, bit 3 = 0, bits 4-7 =
// min(15, (15 c - 15) div 127).
constexpr int snap_state_crashed = 7;
constexpr int snap_state_dab = 1 << 3;

constexpr int snapshot_max_size = snapshot_v5_size;
constexpr int snapshot_history_length = 128;    // entries per slot
constexpr int snapshot_history_slots = 160;
constexpr float snap_rider_offset_range = 16.0f;  // ft either way
constexpr float snap_rpm_range = 32768.0f;        // rev/min

// 26 for version 4, 39 for version 5, 0 otherwise.
int snapshot_size(int version);

// The position range of the records of one ground.
struct snapshot_range {
    float world_size;    // W, ft
    float min_height;    // Y0, ft
};
snapshot_range snapshot_range_of(const height_field& hf);

// A record taken apart (no bike needed): what apply places.
struct snapshot_fields {
    vec3 frame_position;       // ft
    double frame_quat[4];      // normalised, w x y z
    float steering;            // rad
    float swingarm;            // rad, 0 .. -travel
    float fork;                // ft, 0 .. -travel
    bool rider_offset_given;   // version 5: rider_offset and rider_quat; version 4: rider_fraction
    vec3 rider_offset;         // ft
    double rider_quat[4];      // normalised
    float rider_fraction;      // 0 .. 1
    float front_wheel;         // rad
    float rear_wheel;          // rad
    uint8_t state;             // state byte
    float rpm;                 // rev/min
};
// Decodes a record of the version; the travels are the bike model's.
// False when the version is unknown or a value is not finite (a ground or
// travel that is not finite, a quaternion of no length).
bool snapshot_decode(const uint8_t* record, int version, const snapshot_range& range, float fork_travel,
                     float swingarm_travel, snapshot_fields* out);

// Writes the bike's current state as a version 5 record.
void encode_snapshot(const bike* b, const snapshot_range& range, uint8_t out[snapshot_v5_size]);

// Places the bike from a record of version 4 or 5.  ticks: ticks since the
// previously applied record (0: velocities are left as they were); when
// bike_env.tick is 0 or less no velocity is derived either.  False, with the
// bike untouched, when the record does not decode (treat as a short read).
bool apply_snapshot(bike* b, const uint8_t* record, int version, int ticks, const snapshot_range& range);

// Blends version 5 records a and b at fraction t (0 .. 1); t = 0 copies a.
void interpolate_snapshot(const uint8_t* a, const uint8_t* b, float t, uint8_t out[snapshot_v5_size]);

// ---- the history ring of one slot (multiplayer) ------------------------------------
struct snapshot_history {
    int32_t tick[snapshot_history_length];                       // tick of the entry, -1 = empty
    uint8_t record[snapshot_history_length][snapshot_v5_size];   // version 5 records
    int newest;                                                  // index of the newest entry
};
void history_clear(snapshot_history* h);
// The record becomes the newest entry (the oldest is dropped).
void history_store(snapshot_history* h, int32_t tick, const uint8_t record[snapshot_v5_size]);
// The slot's state at tick: the newest entry below tick, blended toward the
// next newer one when tick lies between them, copied when it is the newest.
// Empty entries are skipped.  When entries exist but none lies below tick,
// the oldest of them; when the ring is empty, the current bike encoded
// (current may be null: all 39 bytes 0).
void history_snapshot(const snapshot_history& h, int32_t tick, const bike* current, const snapshot_range& range,
                      uint8_t out[snapshot_v5_size]);
