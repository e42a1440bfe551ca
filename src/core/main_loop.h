// main_loop.h -- the frame loop, its pacing and the fixed-rate tick clock.
//
// Each pass draws one frame for the current view, then runs as many ticks of
// tick_period as real time requires (at most 16 per pass outside warp, so a
// slow machine slows the game instead of spiralling), taking the input
// events stamped up to each tick's due time before that tick.  The loop
// talks to the platform through window.h/input.h, runs the simulation tick
// on the world it is given (simulation_tick, core/world_tick.h), and
// reaches the rest of the game through loop_hooks, which start-up fills
// with the real services (drawing, menus, the network, the audio capture
// after a tick) and tests fill with recorders.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "ui/bindings.h"

struct input_axis;
struct input_event;
struct kobu_window;
struct world;

enum view_mode_t {
    view_ride = 0,
    view_editor = 2,
    view_orbit = 3,
    view_track_camera = 4,
    view_title = 5,
};

// What the viewed local bike is given each tick.
struct rider_controls {
    float steer;         // -1..1, left positive
    float throttle;      // 0..1
    float front_brake;   // 0..1
    float rear_brake;    // 0..1
    int shift;           // +1 up, -1 down, 0 none
    float clutch;        // engagement 0 (pulled in) .. 1 (let out)
    float dab;           // 0..1
    float back_up;       // 0..1
    float lean;          // -1 forward .. +1 backward
    float return_to_track;   // 0..1, held above 0.5: put back onto the course
};

// State of the loop, alive for the whole run.
struct loop_state {
    view_mode_t view_mode;
    bool paused;              // no ticks (offline only)
    double sim_clock;         // seconds: time of the last tick run
    double target_clock;      // seconds the simulation must reach
    double last_frame_time;   // clock reading of the previous frame step
    bool mouse_held;          // "cursor-left" state for menu drags
    float orbit_angle, orbit_distance, orbit_height;   // orbit camera of non-local riders
    float control_values[control_count];
    int cursor_x, cursor_y;   // last read mouse position
    bool dab_latch;           // sticky dab state
    bool dab_was_down;        // control 6 above 0.5 on the previous tick
    bool camera_dab_was_down; // for the track camera's auto toggle
    int viewport_width, viewport_height;
    kobu_window* window;
    world* sim;               // the world each tick advances; null: only the counter moves
};

// Program-wide state that the loop shares with the menus, the HUD, the
// console and the network client.
struct game_ui_state {
    int menu_screen;            // -1 = no menu shown
    int menu_item;
    bool menu_changed;          // the menu screen changed during event handling
    bool quit_requested;
    double game_clock;          // seconds, advanced by every frame step
    double frame_step_min, frame_step_max;
    int frame_histogram[8];
    int selected_camera;        // -1 = free camera
    bool auto_camera;
    int track_camera_count;     // cameras of the loaded track
    struct {
        vec3 position;
        float heading, pitch;   // radians
        float speed;            // ft/s along the view direction
    } free_camera;
    vec3 listener_velocity;
    vec3 listener_position;     // world ft: the camera the engine sound is heard from
    vec3 listener_right;        // its right-hand axis (unit)
    // Multiplayer, kept by the network client.
    bool server_address_set;
    bool connected;
    bool warmup;                // connected with no starting gate
    double server_tick_estimate;
    bool fullscreen;
};

extern game_ui_state ui_state;
extern control_bindings bindings;
// Binding mode of the controls page: the menus begin it, the loop feeds it
// every press and steps it each tick while it is active.
extern binding_mode bind_mode;

// Services of the rest of the game; every pointer may be null (nothing
// happens).  Start-up installs the real ones.
struct loop_hooks {
    void (*draw)(view_mode_t mode, int width, int height);
    void (*menu_key)(uint32_t code, bool pressed);
    bool (*menu_takes_esc)();                     // the shown page uses "esc" itself (quit page, binding)
    void (*apply_controls)(int slot, const rider_controls& c);
    float (*clutch_engagement)(int slot);         // the bike's current engagement
    bool (*reverse_steering)(int slot);           // the bike setup's choice
    void (*net_step)();
    void (*after_tick)();                         // after every simulation tick ("--record-audio")
    void (*demo_skip)(int seconds);
    void (*screenshot)();
    bool (*in_time_trial)();
    void (*time_trial_reset)();
    void (*editor_tick)();
    bool (*editor_key)(uint32_t code);            // true: the editor used the key
    void (*leave_editor)();                       // rebuild terrain, place bikes
    bool (*warp_race_done)();                     // the leader has done the laps
    void (*warp_restart)();                       // race setup with the lineup rotated
    float (*ground_height)(float x, float z);     // averaged over radius 10; NAN = no terrain
    void (*frame_done)();                         // after every pass (tests, benchmarks)
    void (*track_camera_tick)(const loop_state* L);   // aims the track or free camera
    void (*race_again)();                         // the results' key: the last race the menu started, again
};
extern loop_hooks hooks;

void loop_init(loop_state* L, kobu_window* w);
// One pass of the loop; false when the loop must end.
bool loop_pass(loop_state* L);
void loop_run(loop_state* L);   // until quit, or the window closes

// The key that starts the race again while the results show: "Enter", or
// "Keypad Enter" when a riding or single binding of either set holds
// "Enter"; control_none when both are held.
uint32_t results_race_again_key();

// Pieces of a pass, exposed for tests.
double frame_pacing(loop_state* L, double* now);
double net_time_scale(double lag, bool before_start);
void catch_up_ticks(loop_state* L, double now);
void resolve_view_mode(loop_state* L);
void view_cycle(loop_state* L, bool editor_enabled);
int  histogram_bucket(double elapsed);
