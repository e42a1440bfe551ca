// menu.h -- the menu pages, their items and the key state machine.
//
// Owns: the menu mode (-1 no menu), the selection, the list chooser, the
// text cursors and the binding row being watched; the pages as item lists
// built over the settings they edit in place (game_settings, bike_setup),
// with the labels, ranges and items of the settings registry (ui/config.h);
// the graphics presets and the stability presets on "Stability".
// Needs: the registry, the bike setup tables, the lists the game found at
// start-up (tracks, bikes, texture variants, demos, video modes), handed in
// as menu_lists.  Headless: no window, GL or input device.  What a page
// starts (a race, a time trial, a playback, quitting, binding mode, a video
// mode switch) is left in `requests` for the game to carry out.
// Promises: the selection stays on the page and off its gaps; a text item
// never holds more than its capacity nor a control character; a number item
// stays in its range; a choice index stays in its item count.  The
// "Customize Controls" page lists every row of binding_defaults, marks a
// control bound to two rows, and restores the defaults only on a second
// press of "Restore Defaults" with nothing else done between.
#pragma once

#include <cstdint>

#include "ui/settings.h"

struct bike_setup;

enum menu_mode {
    menu_none = -1,
    menu_main = 0,
    menu_new_race = 1,
    menu_chooser = 2,
    menu_playback = 3,
    menu_series_list = 4,
    menu_series_event = 5,
    menu_time_trial = 6,
    menu_bike_setup = 7,
    menu_suspension = 8,
    menu_stability = 9,
    menu_controls = 10,
    menu_graphics = 11,
    menu_advanced_graphics = 12,
    menu_multiplayer = 13,
    menu_console = 16,
    menu_quit = 18,
};

enum menu_item_kind {
    item_button,    // goes to `target`, or raises `request`
    item_choice,    // an index into items
    item_number,    // a value in [minimum, maximum] moved by step
    item_text,      // characters up to capacity
    item_binding,   // one of the bindings: a key column and a pad column
    item_info,      // a line of text: drawn, never selected (a gap)
    item_heading,   // column headings, "\t" between them: a gap
    item_demo,      // a recording on the playback page: plays it
};

// What a page asks the game to do; set by menu_key, taken by the game.
enum menu_request : unsigned {
    request_start_race = 1u << 0,        // "New Race" > "Start"
    request_start_time_trial = 1u << 1,  // "Time Trial" > "Start"
    request_playback = 1u << 2,          // the demo chosen on "Playback Race"
    request_quit = 1u << 3,              // any key on the quit page
    request_bind = 1u << 4,              // binding mode for `binding_row`
    request_video_switch = 1u << 5,      // "Switch To Selected Mode Now"
    request_setup_changed = 1u << 6,     // a bike setup value changed: apply it
    request_bike_changed = 1u << 7,      // "Bike" changed: rebuild the paint list
    request_bindings_changed = 1u << 8,  // "Restore Defaults": resolve the bindings again
};

// A list chosen from by name: labels shown, values stored (values null:
// the labels are stored; a null value stores "default").
struct menu_list {
    const char* const* labels;
    const char* const* values;
    int count;
};

// What the playback page shows beside a recording's name, from its header.
constexpr int demo_info_text_size = 64;   // bytes of a track name shown
constexpr int demo_why_size = 128;        // bytes of the reason a recording can't be read
struct menu_demo_info {
    bool read;                          // the header was read; else why says what is wrong
    char track[demo_info_text_size];    // the track's display name, "Rabbit Hill"
    char date[24];                      // the file's time, local, "2024-05-01 14:02"; "" unknown
    int riders;                         // bikes recorded
    int seconds;                        // length in whole seconds; -1 unknown (compressed file)
    char why[demo_why_size];            // !read: "not recorded yet", "not a demo file", ...
};

// The lists found at start-up.  Any may be empty.
struct menu_lists {
    menu_list tracks;          // display names / directories
    menu_list bikes;           // bike names
    menu_list rider_textures;  // "default", variants of "rider_body-"
    menu_list head_textures;   // "rider_head-"
    menu_list bike_textures;   // the selected bike's paint prefix
    menu_list wheel_textures;  // "wheels-"
    menu_list demos;           // display names / data names
    const menu_demo_info* demo_info;   // one per demo, or null: names alone
    menu_list video_modes;     // "Default Fullscreen", "Windowed", "%dx%d"
};

// Which stored string a list choice edits.
enum menu_list_id {
    list_none = 0, list_track, list_bike, list_rider_texture, list_head_texture, list_bike_texture,
    list_wheel_texture, list_demo, list_video_mode,
};

struct menu_item {
    menu_item_kind kind;
    const char* label;
    // button
    int target;                 // mode it leads to, or menu_none
    unsigned request;           // request it raises (0 = none)
    int action;                 // page action (menu.cpp), 0 = none
    // choice: an int index over items, or a list by name
    int* index;
    const char* const* items;
    int item_count;
    menu_list_id list;          // list_none: index/items
    bool long_list;             // opens the chooser on "enter"
    // number: a float, a double or a whole number
    float* f;
    double* d;
    int* whole;
    double step, minimum, maximum;
    // text
    char* text;
    int capacity;
    // binding
    int binding;
    int cursor_slot;            // text: which of menu_state.text_cursor
    // demo
    int demo;                   // index into lists.demos
};

constexpr int menu_max_items = 64;
constexpr int chooser_page_size = 20;
constexpr int menu_text_fields = 4;           // text items with a cursor kept
constexpr uint32_t menu_first_control = 256;  // codes below are typed characters
constexpr double menu_slider_margin = 15;     // units past a slider's ends that still count

struct menu_page {
    const char* title;          // "" for none
    int count;
    menu_item items[menu_max_items];
    float split;                // label box share of a setting row: 1/3 or 2/3
};

// The chooser (mode 2).
struct chooser_state {
    const char* title;          // "Choose Track"
    menu_list_id list;          // what is chosen
    int page;                   // page shown, from 0
    int return_mode;            // mode "Cancel" and a choice go back to
    int return_item;
};

// A screen rectangle recorded when an item is drawn, and a number item's
// slider span.
struct menu_rect {
    int x0, y0, x1, y1;         // pixels, x0 == x1: not drawn
    int slider_left, slider_right;   // slider_left == slider_right: no slider
    int pad_x;                  // binding row: x where the pad column starts, 0 none
};

// The twelve fixed menu keys' codes, in main_loop.h's menu_key_index order.
constexpr int menu_fixed_key_count = 12;
enum menu_fixed_key {
    mk_up = 0, mk_down, mk_left, mk_right, mk_enter, mk_keypad_enter, mk_esc, mk_pause,
    mk_cursor_left, mk_cursor_right, mk_page_up, mk_page_down,
};

// What the graphics card can do, for the "Advanced Graphics Setup" page.
struct menu_gl_support {
    bool known;           // false: the page marks nothing (no GL context)
    bool mipmaps;         // generated ground mipmaps
    bool compression;     // compressed textures
    bool shaders;         // the shader programs
    bool multitexture;    // the "Copy" ground methods
    bool framebuffers;    // the "Direct" ground methods
};

struct menu_state {
    int mode;                   // menu_mode; menu_none: riding
    int item;                   // selection on the page
    game_settings* settings;
    bike_setup* setup;
    menu_lists lists;
    uint32_t keys[menu_fixed_key_count];   // control codes (control_none when unresolved)
    int cursor_x, cursor_y;     // pointer position, pixels
    chooser_state chooser;
    int demo_index;             // the demo chosen on the playback page
    int text_cursor[menu_text_fields];     // per text field: "Name", "Number", "Server"
    bool overwrite;             // text items overwrite instead of inserting
    int binding_row;            // binding being watched, -1 = none
    int binding_set;            // column of the controls page: 0 key, 1 pad
    bool restore_armed;         // "Restore Defaults" pressed once; the next press restores
    unsigned requests;          // menu_request bits not yet taken
    menu_rect rects[menu_max_items];       // of the page last drawn
    bool connected;             // the multiplayer page shows "Disconnect"
    int server_history_at;      // history entry shown in "Server", -1 = none
    int demo_page;              // page of the demo list shown, from 0
    char message[128];          // last notice from the menu ("" none)
    menu_gl_support gl;         // the advanced graphics page's "Available" notes
    char driver_info[160];      // "VENDOR RENDERER" of the GL driver, for the graphics page
};

// A fresh state on the main menu.  The lists and settings are referred to,
// not copied.
void menu_init(menu_state* m, game_settings* s, bike_setup* b, const menu_lists& lists);
// Switches page, selection on item 0 (the rectangles are forgotten).
void menu_set_mode(menu_state* m, int mode);

// The items of a page in order (its title too).  Mode 2 gives the
// chooser's page.  Unknown modes give an empty page.
void menu_page_build(const menu_state& m, int mode, menu_page* out);

// A control code (4096 + scan code, mouse buttons) or a typed character
// (0..255).  True when the page used it.
bool menu_key(menu_state* m, uint32_t code);
// The pointer moved: the item under it becomes selected (true when one did).
bool menu_hover(menu_state* m, int x, int y);

// Opens the chooser on a list choice, remembering the page to return to.
void chooser_open(menu_state* m, const char* title, menu_list_id list);
int chooser_page_count(const menu_state& m);

// The text shown for an item's value ("Yes", "5", "Joe Motocross",
// "x", "Joystick1.axis[1] (Negative)", "<<PRESS A KEY>>"; a binding's key
// column; a recording's columns joined by ", ").
void menu_item_value(const menu_state& m, const menu_item& it, char* out, int size);

// ---- the controls page ----
// The row whose binding holds the same control as binding `binding` of set
// `set` (0 key, 1 pad): the same key or button, or the same axis moved the
// same way, in either set; -1 when none does (or the binding is empty).
// *other_set (may be null) gets that row's set.
int menu_binding_collision(const game_settings& s, int binding, int set, int* other_set);
// A column's text: the control ("x", "Joystick1.axis[5] (Positive)",
// "None", "<<PRESS A KEY>>"), followed by " (also LABEL)" when another row
// holds the same control.  True when it collides.
bool menu_binding_text(const menu_state& m, int binding, int set, char* out, int size);

// ---- the playback page ----
constexpr int demo_column_count = 4;   // track, date, riders, length
// A recording's column: its track, date, riders ("8") and length ("3:25",
// "?" unknown); an unreadable one has its reason in the track column.
void menu_demo_column(const menu_state& m, int demo, int column, char* out, int size);
// "3:25", "1:02:03", "?" for a negative count.
void format_length(int seconds, char* out, int size);
// A list choice's current index, -1 when the stored value is not listed.
int menu_list_selected(const menu_state& m, menu_list_id list);

// Graphics presets: 0 Compatibility, 1 High FPS, 2 Normal, 3 High Detail.
constexpr int graphics_preset_count = 4;
extern const char* const graphics_preset_names[graphics_preset_count];
void graphics_preset_apply(game_settings* s, int preset);
// The preset every one of the twelve settings matches, or -1 (custom).
int graphics_preset_match(const game_settings& s);
// "Current Settings: Normal", ..., "Current Settings: Custom".
const char* graphics_preset_line(const game_settings& s);

// A number item's value, whichever kind it edits (the knob and the keys
// read it here), and its range as "0.33 to 0.5".
double menu_item_number(const menu_item& it);
void menu_number_range(const menu_item& it, char* out, int size);

// The grey text beside a row ("" for none): the physical value of a
// "Suspension and Gearing" row, "Available" or "Not Available" beside an
// "Advanced Graphics Setup" row.
void menu_item_note(const menu_state& m, const menu_item& it, char* out, int size);
