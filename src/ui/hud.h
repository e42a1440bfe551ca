// hud.h -- the heads-up display: what it shows, computed from the race
// record, and the one call that draws it over the 3D scene.
//
// Owns: the message ring (the console's last lines and their timing), the
// frame counter of "FPS - %d", the running maxima of the renderer
// statistics shown and the course watch (how long the followed rider has
// ridden against the course).  Nothing else is kept from frame to frame.
// Needs: the race record and race control (race/race_state.h,
// race/rules.h, race/standings.h) for positions, laps and gaps; the loaded
// track for its map and gates; the followed bike for its engine, gear,
// lean and heading.  It never changes any of them.  The caller (the draw
// pass) gives everything else in a hud_input: the window, the clock, the
// settings and start-up options that switch parts on, the track's display
// name, whether a menu is up or the game paused.
// Promises: every hud_* computation below is a plain function over the
// race record and its arguments (no GL), so it is tested headless; texts
// fit their buffers (truncated, never overrun); hud_draw draws only when
// GL is up and leaves the GL state as it found it.
//
// Screen frame (ui/text.h): the plane at distance 1, x in -W..W, y in
// -H..H; the sizes below are multiples of H.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/vec.h"

struct bike;

// ---- tachometer and gear --------------------------------------------------------
constexpr float hud_tach_half = 0.2334f;          // H, half the dial's side
constexpr float hud_rpm_per_turn = 21333.33f;     // rpm for one full turn of the needle
constexpr float hud_needle_zero_turn = 0.375f;    // turns back from straight up at 0 rpm
constexpr float hud_needle_tip = 0.75f;           // of the dial's radius
constexpr float hud_needle_base = 0.25f;          // of the radius, the base line's height
constexpr float hud_needle_half_base = 0.1f;      // of the radius, half the base's width
constexpr int hud_shifter_cells = 3;              // gear atlas: 3 x 3 cells

// Needle angle in degrees, clockwise from straight up.
float hud_needle_degrees(float rpm);
struct hud_cell {
    int col, row;
};
// The shifter atlas cell of gear g (0 = first gear).
hud_cell hud_gear_cell(int gear);

// ---- pitboard ----------------------------------------------------------------------
constexpr float hud_pitboard_scale = 0.6227f;     // H, the board's side
constexpr float hud_pitboard_t0 = 0.1875f;        // texture rows of the board
constexpr float hud_pitboard_t1 = 0.875f;
constexpr float hud_pitboard_text_x = 0.371f;     // of the board, the text frame's origin
constexpr float hud_pitboard_text_y = 0.680f;
constexpr float hud_pitboard_line = 0.0703f;      // of the board, one line
constexpr int hud_pitboard_lines = 5;
constexpr int hud_line_max = 128;                 // bytes of one HUD text line

struct hud_pitboard {
    char lines[hud_pitboard_lines][hud_line_max];   // "" = not shown
    float scale[hud_pitboard_lines];                 // 1, or 1.25 for the lap and position
};
// The board of the rider in slot (nothing when the slot is empty).
void hud_pitboard_compute(int slot, hud_pitboard* out);
// The time gap in seconds of slot to the rider directly ahead (the leader:
// to the second rider) at the last lap both completed; 0 when missing.
double hud_gap_ahead(int slot);
// "%d:%02d.%d" (tenths) or, with millis, "%d:%02d.%03d"; negative ticks
// count as 0.
void hud_time_text(char* out, size_t size, int ticks, bool millis);

// ---- lap clock and time-trial split (beside the pitboard) ----------------------------
constexpr float hud_clock_line = 0.075f;          // H, the clock's line
constexpr float hud_split_line = 0.06f;           // H, the split's line below it
constexpr double hud_split_seconds = 4.0;         // s a split stays up after its checkpoint

// The running lap of the rider in slot at now_tick, in ticks: since his
// last lap-ending passage, or since the start on lap 1 (in a time trial
// lap 1 is the untimed run to the line: nothing).  -1 when nothing shows:
// before the start, once he finished or the race is decided, on a track
// without laps, for an empty slot.
int hud_lap_clock(int slot, int32_t now_tick);
// "%d:%02d.%02d" (hundredths); negative ticks count as 0.
void hud_clock_text(char* out, size_t size, int ticks);
// The time-trial split of the rider in slot at now_tick, in ticks (< 0:
// ahead): his time from the line to his latest checkpoint of the timed
// lap against the best lap's time to the same checkpoint, for
// hud_split_seconds after he passed it; for the player (slot 0) just
// after the line, his lap against the best lap before it.  False when
// none shows (not a time trial, no best lap kept, too long ago).
bool hud_lap_split(int slot, int32_t now_tick, int* split_ticks);
// "+%d.%02d" or "-%d.%02d" seconds (a split of 0 is "+0.00").
void hud_split_text(char* out, size_t size, int split_ticks);

// ---- close rivals strip -------------------------------------------------------------
constexpr float hud_rival_gap_max = 3.0f;         // s, time since the rival passed the gate
constexpr float hud_rival_stale = 15.0f;          // s, the followed rider's crossing after the rival's
constexpr int hud_rivals_text_max = 1024;         // bytes of the strip, terminator included
constexpr float hud_rivals_height = 1.0f / 15.0f; // H

struct hud_rival {
    int slot;
    float gap;   // s, 0 .. hud_rival_gap_max
};
// The riders ahead of slot in the standings who are close on the track
// (see hud.cpp), nearest ahead first; returns how many (at most max).
int hud_rivals(int slot, int32_t now_tick, hud_rival* out, int max);
// The strip's text: " %.5s (%.1f) " per rival; "" for none.
void hud_rivals_text(const hud_rival* r, int count, char* out, size_t size);

// ---- lean indicator -----------------------------------------------------------------
constexpr float hud_lean_scale = 0.9336f;         // H, the arc's outer radius
constexpr float hud_lean_inner = 0.5f;            // of the outer radius
constexpr float hud_lean_alpha = 0.25f;           // at the outer edge
constexpr float hud_lean_warn = 0.6283f;          // rad: red beyond
constexpr float hud_lean_segments_per_rad = 9.8676f;

// The lean of a body whose up axis is body_up relative to the ground
// normal, about its forward axis: rad, > 0 leaning right.
float hud_lean_angle(vec3 body_up, vec3 body_forward, vec3 ground_normal);
int hud_lean_segments(float angle);
// How strongly the arc is drawn, 0 (not at all) .. 1 (hud_lean_alpha at
// its edge): the bike's own lean warning (bike.lean_indicator: the lean
// leaving the range the speed allows, or the bars turned far), and in full
// beyond hud_lean_warn.  The few degrees a bike weaves riding straight
// draw nothing, where a faint wedge from straight up would stand in the
// sky like a grey post.
float hud_lean_strength(float lean_indicator, float angle);

// ---- track map -----------------------------------------------------------------------
constexpr float hud_map_scale = 0.4668f;          // H, the map's side
constexpr float hud_map_bike_half = 1.0f / 64.0f; // of the map: every bike
constexpr float hud_map_rider_half = 1.0f / 128.0f;

enum hud_marker_kind { hud_marker_leader, hud_marker_rider, hud_marker_out };
struct hud_map_marker {
    int slot;
    float u, v;               // 0..1 across the map, v down from the top
    hud_marker_kind kind;
};
// The map position of a world point (x, z over the terrain's size).
void hud_map_point(float x, float z, float world_size, float* u, float* v);
// The race-order markers, in drawing order (reverse race order, so the
// leader is drawn last); positions from positions[slot].  Returns how many.
int hud_map_markers(const vec3* positions, float world_size, hud_map_marker* out, int max);

// ---- race banner -----------------------------------------------------------------------
constexpr float hud_banner_seconds = 3.0f;
// The banner's alpha at a race clock in seconds: 0 outside 0..3.
float hud_banner_alpha(double clock);

// ---- results table ------------------------------------------------------------------------
struct hud_result_line {
    int slot;
    char pos[8], number[16], laps[16], gap[24], best[24], best_lap[16];
};
struct hud_penalty_line {
    char text[hud_line_max];
};
struct hud_results {
    bool shown;                  // the followed rider finished, or the results are final
    bool final_results;          // "Final Results" or "Unofficial Results"
    int count;
    hud_result_line rows[160];
    char total[64];              // "Total Race Time: ..." (final only), else ""
    int penalty_count;
    hud_penalty_line penalties[160];
};
void hud_results_compute(int viewer_slot, hud_results* out);
// Whether the results table shows for the viewer (hud_results.shown).
bool hud_results_shown(int viewer_slot);
// The line under the results on going on, from the names of the keys
// that do it: "Press Enter to race again, Esc for the menu"; a part whose
// key is null is left out, and "" when both are.
void hud_results_next_text(char* out, size_t size, const char* race_again_key, const char* menu_key);

// ---- diagnostic lines ------------------------------------------------------------------------
constexpr int hud_diag_lines_max = 9;
struct hud_diag_input {
    bool fps, time, ping, render_stats;   // what is switched on
    int frames_last_second;
    double race_clock;                     // s
    bool connected;
    int ping_ms, offset_ms;
};
struct hud_render_stats {   // one frame's counts
    int ground, models, billboards, decals, textures, shaders;
};
// Lines "FPS - %d" ... in order; the maxima are updated from now.
int hud_diag_lines(const hud_diag_input& in, const hud_render_stats& now, hud_render_stats* max,
                   char lines[][hud_line_max], int cap);

// ---- message ring ------------------------------------------------------------------------------
constexpr int hud_ring_lines = 1000;
constexpr int hud_message_chars = 127;
constexpr double hud_message_hold = 2.0;     // s a new message stays at least
constexpr double hud_message_step = 5.0;     // s between lines going after that

struct hud_messages {
    char lines[hud_ring_lines][hud_message_chars + 1];
    int next;          // ring index the next line goes to
    int stored;        // lines in the ring, <= hud_ring_lines
    int visible;       // newest lines shown
    double expiry;     // s, when the oldest visible line goes
};
void hud_messages_clear(hud_messages* m);
// A console text (may hold several lines) arrived at now (s); shown lines
// grow up to limit.
void hud_messages_add(hud_messages* m, const char* text, double now, int limit);
// Drops lines whose time is up, and any beyond limit.
void hud_messages_update(hud_messages* m, double now, int limit);
// Visible line i, 0 = the oldest shown.
const char* hud_message_line(const hud_messages* m, int i);
// The HUD's own ring (the console's output).
hud_messages* hud_message_ring();
// Adds to the HUD's ring at the HUD's clock (what the console prints).
void hud_console_message(const char* text);

// ---- course warnings (the middle of the screen) ------------------------------------------
constexpr float hud_warning_line = 0.09f;         // H, the warning's line
constexpr float hud_warning_hint = 0.05f;         // H, the line under it naming the control
constexpr float hud_warning_y = 0.3f;             // H above the middle, the warning's baseline

// How long the followed rider has ridden against the course.
struct hud_course_watch {
    int slot;                 // the rider watched, -1 = none yet
    int32_t against_since;    // tick he began riding against the course, -1 = he does not
};
enum hud_course_kind {
    hud_course_none = 0,
    hud_course_returning,   // "Returning to track...": he holds the control
    hud_course_off,         // "Off course": far from the course line
    hud_course_wrong_way,   // "Wrong way": riding against the course for a second
};
// The warning for the rider in slot at now_tick, for a rider driven here
// only, in the order above (the judgement is race/return_to_track.h's).
hud_course_kind hud_course_warning(int slot, int32_t now_tick, hud_course_watch* w);
// Its text; null for none.
const char* hud_course_text(hud_course_kind k);

// ---- the whole HUD -------------------------------------------------------------------------------
constexpr const char* hud_build_label = "2014-07-28-1231 snapshot";

struct hud_input {
    int width, height;            // drawable, pixels
    int viewed_slot;
    double now;                   // s, the program's clock
    double race_clock;            // s since the start (negative before it)
    bool hidden;                  // "--hidden-hud": nothing of the riding HUD
    bool paused, hide_pause;      // paused; "--hidden-pause" hides the band
    bool menu_shown;              // a menu is up: backdrop and build label only
    bool online;                  // an online race (rider names)
    const char* rider_name;       // the followed rider's name online, or null
    bool followed_is_player;
    bool lean_indicator;          // the bike setup's "lean_indicator"
    const char* track_title;      // display name, or null
    const char* banner_override;  // a points series event's name, or null
    int message_lines;            // "message_lines"
    hud_diag_input diag;          // frames_last_second filled by hud_draw
    const vec3* bike_positions;   // per slot (max_slots), world ft
    const char* race_again_key;   // name of the key that starts the race again from the results, or null
    const char* menu_key;         // name of the key that opens the menu, or null
    const char* return_key;       // the "Return to Track" binding as the player reads it, or null
    bool staged;                  // a race set up around a bike that never rode it (headless HUD
                                  // pictures): its gates say nothing of where the bike is, so no
                                  // course warnings
};
// Draws the HUD over the frame (GL); a no-op without a drawable.
void hud_draw(const hud_input& in);
