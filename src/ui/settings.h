// settings.h -- the player's settings that start-up and the main loop read.
//
// The values of the configuration file ("@config") other than the bike
// setup.  Their keys, defaults, ranges and file order are the registry of
// ui/config.h, which reads and writes them; the menus edit them in place.
#pragma once

constexpr int binding_count = 21;    // thirteen riding rows and eight single bindings
constexpr int binding_return_to_track = 20;   // "Return to Track", appended after the first twenty

constexpr int binding_name_size = 64;    // bytes of a control name
constexpr int config_slot_count = 40;    // "slot00".."slot39": who starts from each gate
constexpr int server_history_count = 16; // "server_name_hist00".."15"
constexpr int server_name_capacity = 127;

// One control binding: a key or button control, or an axis with the range
// that maps its position to 0..1; control "" = no control.
struct binding_value {
    char control[binding_name_size];   // control name, "x", "Joystick1.axis[1]"
    int axis;                          // 1: control names an axis
    float low, high;                   // axis range, low != high
};

// One binding's configuration keys, label and default controls.  Each
// binding has the player's control and a game controller's control, both
// in force; the pad default is written in the file's form (config.h,
// binding_parse), "" for none.
struct binding_default {
    const char* key;       // configuration key, "throttle_key"
    const char* label;     // menu label, "Throttle"
    const char* control;   // default control name, "x"
    const char* pad_key;   // configuration key of the pad's control, "throttle_pad"
    const char* pad;       // its default, "(0.0625,0.9375)Joystick1.axis[5]", or ""
};
extern const binding_default binding_defaults[binding_count];

struct game_settings {
    // window
    int video_mode;               // choice index: 0 "Default Fullscreen", 1 "Windowed", then modes
    int xres, yres;               // windowed size in pixels
    // graphics
    float ground_detail;          // 0..100 "Ground Geometric Detail"
    float ground_texture_detail;  // 0..10
    int ground_texture_dim;       // choice index: 0 "32x32" .. 5 "1024x1024"
    int ground_mipmaps;           // choice: 0 "No", 1 "Yes"
    int texture_compress;         // choice: 0 "No", 1 "Yes", 2 "Always"
    int render_texture;           // choice index of the ground-texture method
    int use_shader;               // choice: 0 "No", 1 "Yes"
    float model_detail;           // 0..100
    float model_texture_detail;   // 0..10
    float roost_density;          // 0..1000
    int lens_flare;               // choice
    int reflections;              // choice
    // views and sound
    float fov;                    // degrees, 10..170
    float third_person_height;    // feet
    float third_person_distance;  // feet
    int rigid_camera;             // choice
    float volume;                 // 0..10
    float comp_volume;            // 0..10
    // riding and racing
    char track[128];              // directory of the last selected track, "" = none
    int record;                   // choice "Record Demo"
    int skill;                    // 0 novice, 1 amateur, 2 expert
    float minutes;                // race length, 0 = untimed
    float laps;                   // lap count
    int time_trial_abort;         // choice: backing up aborts a time-trial attempt
    int sticky_dab;               // choice
    int spy;                      // 0 or 1
    int slots[config_slot_count]; // choice per gate: 0 "Empty", 1 "Human", 2..4 robots
    float ghost_fade_distance;    // ft, 0..40
    int playback_mode;            // choice: 0 "Playback Only", 1 "Race Against"
    int demo_backups;             // demo backups kept, 0..100
    // HUD
    int draw_time, draw_fps, draw_ping;   // 0 or 1
    int message_lines;            // message lines on the HUD
    int billboard_optimize_lookahead;
    // first person view
    int hide_rider;               // choice "Hide 1st Person Rider"
    float first_person_height;    // 0..1 between the two eye points
    float first_person_angle;     // degrees the view dips, 0..40
    // network
    char server_name[server_name_capacity + 1];
    char server_name_hist[server_history_count][server_name_capacity + 1];   // newest first
    int use_fbo;                  // choice, read only: sets render_texture
    binding_value bindings[binding_count];       // the player's: keyboard, or any control
    binding_value pad_bindings[binding_count];   // the first game controller's
};

extern game_settings settings;

// Every setting at its registry default.
void settings_set_defaults(game_settings* s);
// Applies the "Normal" graphics preset, the one of the default detail level.
void settings_apply_default_preset(game_settings* s);
// Every binding of both sets (the player's and the pad's) back to its
// default in binding_defaults; nothing else changes.
void settings_restore_bindings(game_settings* s);
