// camera.h -- the cameras: the projection every 3D view shares, the rider,
// orbit, track, free and keyframe cameras, and the television overlay.
//
// Owns: `cameras`, the camera set: the view extents of the last
// projection, the free camera record, the keyframe list and the keyframe
// switch (`keycam`).  The track cameras themselves are the loaded track's
// (track.cameras); their yaw, pitch and rates are kept here by aim_camera.
// The set is the module's one global: the console commands (camangle, the
// keyframe commands), the draw pass and the track-camera tick all reach
// the same set, as there is one window and one view.
// Needs: the loaded track for its cameras, gate table and clip planes; the
// viewed bike's ODE bodies (rider mass and frame); a font for the overlay.
// Takes every loop and setting value it uses as a parameter, so it knows
// nothing of the main loop, the menus or race control.
// Promises: every camera state update, interpolation and matrix is a plain
// function over plain values (no GL); only set_projection, load_view*,
// camera_frame and draw_camera_overlay touch GL.  A drawable of zero width
// or height loads nothing and reports false, so the caller skips the frame.
//
// Conventions: world y up, feet.  A camera rotation is a 3x3 matrix whose
// columns are the camera's right, up and backward axes in world
// coordinates; the camera looks along the negated third column.  Yaw is
// measured about the vertical from +z toward +x, pitch is positive looking
// up; the view direction is (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/vec.h"
#include "terrain/track.h"

struct bike;

constexpr float camera_default_near = 0.25f;      // ft, clip planes without a track
constexpr float camera_default_far = 5000.0f;
constexpr float camera_default_fov = 90.0f;       // degrees, the free camera at start
constexpr int keyframe_initial_capacity = 16;
constexpr int keyframe_max = 1 << 20;              // the list grows no further
constexpr int ticker_slot_max = 64;                // ticker entries one frame can show

// One camera, ready to draw from.
struct camera_view {
    vec3 position;            // eye, world ft
    mat3 rotation;            // columns right, up, backward
    float fov;                // degrees (horizontal angle of a 4:3 window)
    float near_plane;         // ft, from the track's lighting
    float far_plane;          // ft, > near_plane
    int viewed_slot;          // rider whose eyes these are, -1 = none
    vec3 listener_velocity;   // ft/s, for the engine sound's listener
    bool overlay;             // a track or the free camera: draw the TV overlay after the world
};

// A perspective projection as GL wants it.
struct camera_projection {
    float matrix[16];         // column-major, for glLoadMatrixf
    float half_width;         // W: half the visible width at distance 1
    float half_height;        // H: the same vertically
    float near_plane, far_plane;   // as used (far mended to exceed near)
};

// ---- projection and view matrices ------------------------------------------

// The projection for a drawable of width x height pixels: "fov" is the
// horizontal angle of a 4:3 window; a wider window keeps its vertical
// extent and sees more at the sides, a narrower one keeps the horizontal
// angle.  False (out untouched) when width or height is not positive.
bool projection_compute(int width, int height, float fov, float near_plane, float far_plane,
                        camera_projection* out);
// The loaded track's near and far planes, or the defaults without a track.
void camera_clip_planes(float* near_plane, float* far_plane);
// Viewport, projection (clip planes of the track) and view extents; the
// modelview matrix becomes identity.  False, and nothing loaded, for an
// empty drawable.
bool set_projection(int width, int height, float fov);
// The modelview matrix of a camera: the transpose of its rotation, then
// (with translate) the move by -position.  Column-major.
void view_matrix(const camera_view& v, bool translate, float out[16]);
void load_view(const camera_view& v);            // whole view into the modelview matrix
void load_view_rotation(const camera_view& v);   // rotation only (the sky box)

// The rotation of a camera aimed by yaw and pitch.
mat3 yaw_pitch_rotation(float yaw, float pitch);

// ---- rider and orbit cameras -----------------------------------------------

// Eye points in the rider mass body's frame, for first_person_height 0 and 1.
constexpr vec3 rider_eye_low = {0.0f, 0.5f, -0.4f};
constexpr vec3 rider_eye_high = {0.0f, 1.0583830f, -1.1933695f};

struct rider_camera_settings {
    float height;             // "first_person_height", 0..1 between the eye points
    float angle;              // "first_person_angle", degrees the view dips
    float fov;                // "fov"
};

// First-person view from a rider mass body at position/rotation.
camera_view rider_camera(vec3 body_position, const mat3& body_rotation, vec3 body_velocity,
                         const rider_camera_settings& s, int slot);
// The print_orientation line: time, eye point, first and third columns of
// the body's rotation.
void print_rider_orientation(FILE* out, double seconds, vec3 eye, const mat3& body_rotation);

struct orbit_settings {
    vec3 chase_center;        // look-at point in the frame body's frame
    bool behind;              // the viewed rider is local: sit behind along its travel
    bool rigid;               // "rigid_camera": body direction only, no velocity blend
    float distance;           // third_person_distance (behind) or orbit_distance
    float height;             // third_person_height (behind) or orbit_height
    float angle;              // orbit_angle, radians (not behind)
    float fov;                // "fov"
};

// Ground height for the cameras' clearance (averaged); NAN = no ground.
typedef float (*camera_ground_fn)(float x, float z);

// The chase / orbit camera around a bike's frame body.  ground may be null.
camera_view orbit_camera(vec3 frame_position, const mat3& frame_rotation, vec3 frame_velocity,
                         const orbit_settings& s, camera_ground_fn ground);

// ---- track cameras and the free camera --------------------------------------

// What aim_camera needs of one tick.
struct camera_aim {
    bool tracking;            // auto_camera: follow the target; else the player steers
    float steer;              // control value 0 (player steering, -1..1)
    float shift;              // control value 4
    vec3 target;              // the viewed bike's position, ft
    vec3 velocity;            // its velocity, ft/s (zero while paused)
    bool jump;                // the camera was just switched to: cut, don't pan
};

// One tick of turning and zooming: the rate moves toward the wanted rate
// by at most pi rad/s per second; a switched camera cuts to the target.
void aim_camera(track_camera* c, const camera_aim& a);

// The free camera (cameras.free_camera, selected_camera -1) back at the
// origin, level, still, fov 90.
void free_camera_reset();
// "camangle": the free camera's yaw and pitch from degrees, rates 0.
void camera_angle(float yaw_degrees, float pitch_degrees);
// The selected track camera, or the free camera for -1 or an index outside
// the loaded track's list.
track_camera* selected_track_camera(int selected_camera);

// The camera the gate table assigns to last_gate (the rider's last gate
// passage folded into one lap: timing_sequence_index(passages - 1), -1 =
// none).  The free camera stays selected; *switched tells a change.
int auto_select_camera(int selected_camera, int last_gate, bool* switched);

struct camera_tick_input {
    bool tracking;            // auto_camera
    float steer, shift;       // control values 0 and 4
    vec3 target, velocity;    // viewed bike; velocity zero while paused
    int last_gate;            // as for auto_select_camera
    float fov;                // "fov", the free camera's field of view
};

// The track-camera view's tick: the free camera takes the fov setting, the
// gate picks the camera when tracking, the selected camera is aimed.
void track_camera_tick(int* selected_camera, const camera_tick_input& in);

// Terrain cell of a camera coordinate (floor of coordinate / spacing),
// limited in floating point to [-1, size] before it becomes an int, so a
// camera flown far off the field (or a NaN) gives a border cell.
int camera_cell(float coordinate, float spacing, int size);

// ---- keyframe camera ----------------------------------------------------------

struct camera_keyframe {
    vec3 position;            // world ft
    float q[4];               // orientation, unit quaternion x, y, z, w
    float fov;                // degrees
    int32_t time;             // simulation tick
};

// Kept sorted by time, ascending; equal times in the order added.
struct keyframe_list {
    camera_keyframe* items;   // count used of capacity
    int count;
    int capacity;
};

// ---- the camera set -------------------------------------------------------------

// Everything the cameras keep from one frame or tick to the next, beside
// the track cameras' own aim (kept in the loaded track's list).
struct camera_set {
    float view_half_width;    // extents of the last projection loaded (read by
    float view_half_height;   //   the overlay, the HUD and lens flares)
    track_camera free_camera; // selected_camera -1: a record outside the track's list
    keyframe_list keyframes;  // the keyframe camera's poses
    bool keycam;              // the keyframe camera replaces the track cameras
};

// The program's one camera set (one window, one view at a time).
extern camera_set cameras;

// The quaternion of a yaw/pitch camera (its keyframe rotation equals
// yaw_pitch_rotation).
void keyframe_quaternion(float yaw, float pitch, float q[4]);
// The camera rotation of a unit quaternion (x, y, z, w).
mat3 keyframe_rotation(const float q[4]);
// A keyframe from a camera's pose; false (list unchanged) when full.
bool add_keyframe(const track_camera& from, float fov, int32_t tick);
// Removes the keyframe nearest to now (the earlier on a tie); with fewer
// than two, all.
void delete_keyframe(int32_t now);
void clear_keyframes();   // empties the list and frees it
// One "listkeys" line per keyframe through print.
void list_keyframes(void (*print)(const char* line));
// The pose at tick now: resting at the first before it and the last after
// it, interpolated between.  False for an empty list.
bool keyframe_pose(const keyframe_list& list, int32_t now, vec3* position, mat3* rotation, float* fov);

// ---- per frame --------------------------------------------------------------

// Which camera a frame uses (the values of the main loop's view modes).
enum camera_mode {
    camera_mode_ride = 0,     // rider camera
    camera_mode_orbit = 3,    // chase / orbit camera
    camera_mode_track = 4,    // keyframe, track or free camera
};

struct camera_frame_input {
    camera_mode mode;
    const bike* viewed;       // the viewed slot's bike; null: the track view
    int viewed_slot;
    int width, height;        // drawable, pixels
    float fov;                // "fov"
    float first_person_height, first_person_angle;   // settings (angle in degrees)
    // orbit camera
    vec3 chase_center;        // startup option
    bool viewed_local;        // the viewed slot is driven locally
    bool rigid_camera;        // "rigid_camera"
    float third_person_distance, third_person_height;
    float orbit_angle, orbit_distance, orbit_height;   // the loop's, for other riders
    camera_ground_fn ground;  // null: the loaded terrain averaged over radius 10
    // track view
    int selected_camera;
    int32_t tick;             // simulation tick (keyframes, the printed time)
    FILE* orientation_out;    // print_orientation: where the line goes; null = off
};

// The camera record of a frame; no GL.
camera_view camera_compute(const camera_frame_input& in);
// camera_compute, then the projection and the whole view loaded into GL.
// False, with nothing loaded, for an empty drawable: skip the frame.
bool camera_frame(const camera_frame_input& in, camera_view* out);

// ---- television overlay ---------------------------------------------------------

struct ticker_entry {
    const char* number;       // race number text
    const char* name;         // rider name
    float behind;             // seconds behind the leader; <= 0 (or NaN) is not shown
};

struct camera_overlay {
    const char* rider_name;   // the server-given name to show, or null
    bool ticker;              // a track camera (not the free one) is selected
    const ticker_entry* entries;   // the standings in order, as the ticker shows them
    int entry_count;
    int leader_laps;          // laps the leader has completed
    int race_laps;
    double game_clock;        // seconds
};

struct ticker_slot {
    int entry;                // entry index, -1 = the empty slot
    float x;                  // left edge, frame units
};

// Where the scrolling ticker puts its entries on a strip width units wide
// (21.5 units each, one entry further every 2 s); returns the slots used.
int ticker_layout(double game_clock, int entry_count, float width, ticker_slot* out, int max);
// Draws the overlay over the frame just drawn (uses the view extents).
void draw_camera_overlay(const camera_overlay& o);
