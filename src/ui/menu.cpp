// menu.cpp -- the menu pages and the key state machine (see menu.h).
//
// A page is rebuilt from its table each time it is needed: items point at
// the settings they edit, labels and ranges come from the settings
// registry, so the menus, the configuration file and the console always
// agree.  menu_key works in these stages:
//   1. the quit page: "esc" back to the main menu, any other key quits;
//   2. binding mode: keys belong to the watcher (the game feeds it);
//   3. the pointer button: hit-test the recorded rectangles, select, activate;
//   4. "up"/"down": move, clamped, skipping gaps;
//   5. typed characters on a text item: insert, overwrite, 8 and 127;
//   6. "enter", "keypad enter", space: activate the selected item;
//   7. "left"/"right": change the selected setting.
#include "ui/menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/text.h"
#include "bike/setup.h"
#include "ui/config.h"

// The action activate() runs for a button. With act_none a button instead ORs its request bits
// into the state and moves to its target page. For act_preset and act_choose, target holds a
// preset index or a list index, not a page.
enum page_action {
    act_none = 0,
    act_preset,           // target = preset
    act_choose,           // target = list index
    act_chooser_next,
    act_chooser_prev,
    act_chooser_cancel,
    act_connect,
    act_request_restart,
    act_demo_next,
    act_demo_prev,
    act_restore_bindings,
};

// Indexes m->text_cursor through each text item's cursor_slot, so every field keeps its own
// cursor. field_server also turns on the page-up/page-down walk through the server history in
// menu_key.
enum text_field { field_name = 0, field_number, field_server };

static const char* const not_online = "Online races are not available yet";
static const char* const not_series = "Points series are not available yet";
static const char* const restore_label = "Restore Defaults";
static const char* const restore_armed_label = "Restore Defaults: press again to confirm";
// Shown after the first press of the restore button. The second press then sees restore_armed and
// carries out the restore.
static const char* const restore_ask = "Every key and pad control goes back to its default: press again to confirm";
static const char* const restore_done = "Every control is back to its default";
static const char* const controls_heading = "Control\tKey\tPad";
static const char* const demo_heading = "Recording\tTrack\tDate\tRiders\tLength";
// The info line under the backups setting on the playback page.
static const char* const backups_note = "Each new recording keeps this many before it: default00 (newest), default01, ...";

// Listed in the same order as the four columns of preset_rows and the four "Use ... Settings"
// buttons, so one preset index means the same thing in all three places.
const char* const graphics_preset_names[graphics_preset_count] = {"Compatibility", "High FPS", "Normal",
                                                                  "High Detail"};

// ---- registry look-ups ---------------------------------------------------------

static const config_setting* registry(const char* key)
{
    // A linear search of the settings registry by key. An unknown key gives null, and the callers
    // either skip the item or stop.
    for (int i = 0; i < config_setting_count; i++)
        if (strcmp(config_settings[i].key, key) == 0)
            return &config_settings[i];
    return nullptr;
}

static int item_index_of(const config_setting* c, const char* text)
{
    // Returns 0 when the text is not among the items or c is null, so a missing choice text
    // quietly maps to the first item.
    for (int i = 0; c && i < c->item_count; i++)
        if (strcmp(c->items[i], text) == 0)
            return i;
    return 0;
}

// ---- page building --------------------------------------------------------------

static menu_item* add(menu_page* p, menu_item_kind kind, const char* label)
{
    // A full page returns null and drops the item. Every caller checks the pointer, so surplus
    // rows just disappear from the page.
    if (p->count >= menu_max_items)
        return nullptr;
    // The item is zeroed first so that every value pointer (f, d, whole, index, text) is null.
    // number_get and menu_item_value use null to tell which storage an item has.
    menu_item* it = &p->items[p->count++];
    *it = menu_item{};
    it->kind = kind;
    it->label = label;
    // Not having a page target, binding row or demo must be spelled out with these values. A
    // zeroed field would point at page 0, binding 0 or demo 0 instead.
    it->target = menu_none;
    it->binding = -1;
    it->demo = -1;
    return it;
}

// A request of 0 and act_none make a plain navigation button. activate() ORs request into
// m->requests and then switches to target, unless target is menu_none.
static void add_button(menu_page* p, const char* label, int target, unsigned request = 0, int action = act_none)
{
    if (menu_item* it = add(p, item_button, label)) {
        it->target = target;
        it->request = request;
        it->action = action;
    }
}

static void add_info(menu_page* p, const char* text) { add(p, item_info, text); }

// A setting of game_settings by its registry key ("slot%02d" with n).
static void add_setting(menu_page* p, const menu_state& m, const char* key, int n = 0, const char* label = nullptr)
{
    // An unknown registry key adds nothing, so a page simply lacks that row.
    const config_setting* c = registry(key);
    if (!c)
        return;
    // Finds the field inside game_settings from the registry's byte offset, plus n strides for an
    // indexed setting. For example, "slot%02d" with n = 3 lands on the fourth gate's field, one
    // stride past the third.
    char* base = reinterpret_cast<char*>(m.settings) + c->offset + n * c->stride;
    // Both float and integer settings become number items. Only the pointer differs: f for floats,
    // whole for integers.
    bool number = c->kind == config_number || c->kind == config_integer;
    menu_item* it = add(p, number ? item_number : c->kind == config_text ? item_text : item_choice,
                        label ? label : c->label);
    if (!it)
        return;
    switch (c->kind) {
    case config_choice:
        it->index = reinterpret_cast<int*>(base);
        it->items = c->items;
        it->item_count = c->item_count;
        break;
    case config_integer:
        it->whole = reinterpret_cast<int*>(base);
        it->step = 1;
        it->minimum = c->minimum;
        it->maximum = c->maximum;
        break;
    case config_number:
        it->f = reinterpret_cast<float*>(base);
        it->step = c->step;
        it->minimum = c->minimum;
        it->maximum = c->maximum;
        break;
    case config_text:
        it->text = base;
        it->capacity = c->capacity;
        break;
    // A video-mode setting has no items of its own here. It becomes a list-backed choice over
    // m.lists.video_modes, and menu_list_selected and list_select read and write
    // settings->video_mode directly.
    case config_video:
        it->kind = item_choice;
        it->list = list_video_mode;
        break;
    }
}

// Setup numbers live in bike_setup, not game_settings. The item reaches them through d, and
// number_set treats any d item as a setup change.
static void add_setup_number(menu_page* p, const menu_state& m, const char* key)
{
    const setup_number_item* n = find_setup_number_item(key);
    if (!n)
        return;
    if (menu_item* it = add(p, item_number, n->label)) {
        // The pointer-to-member from the setup table is applied to the current setup, so the item
        // edits m.setup in place.
        it->d = &(m.setup->*(n->value));
        it->step = n->step;
        it->minimum = n->minimum;
        it->maximum = n->maximum;
    }
}

static void add_setup_choice(menu_page* p, const menu_state& m, const char* key)
{
    const setup_choice_item* c = find_setup_choice_item(key);
    if (!c)
        return;
    if (menu_item* it = add(p, item_choice, c->label)) {
        // The choice's index pointer goes straight into the setup. choice_step sees that the
        // pointer lies inside *m->setup and raises request_setup_changed.
        it->index = &(m.setup->*(c->value));
        it->items = c->items;
        it->item_count = c->item_count;
    }
}

// With long_list set, activating the item opens the paged chooser. Without it, activation steps to
// the next entry.
static void add_list(menu_page* p, const char* label, menu_list_id list, bool long_list)
{
    if (menu_item* it = add(p, item_choice, label)) {
        it->list = list;
        it->long_list = long_list;
    }
}

// The slot picks the cursor in m->text_cursor that this field uses, from the text_field values.
static void add_text(menu_page* p, const char* label, char* text, int capacity, int slot)
{
    if (menu_item* it = add(p, item_text, label)) {
        it->text = text;
        it->capacity = capacity;
        it->cursor_slot = slot;
    }
}

// One label per gate row on the New Race page, indexed by the same slot number that add_setting
// adds to the "slot%02d" key.
static const char* const gate_labels[config_slot_count] = {
    "Gate 1", "Gate 2", "Gate 3", "Gate 4", "Gate 5", "Gate 6", "Gate 7", "Gate 8", "Gate 9", "Gate 10",
    "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16", "Gate 17", "Gate 18", "Gate 19", "Gate 20",
    "Gate 21", "Gate 22", "Gate 23", "Gate 24", "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30",
    "Gate 31", "Gate 32", "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40",
};

// Maps a list id to its list in m.lists. An id with no list (such as list_none) gives null, and
// every caller checks for that.
static const menu_list* list_of(const menu_state& m, menu_list_id id)
{
    switch (id) {
    case list_track: return &m.lists.tracks;
    case list_bike: return &m.lists.bikes;
    case list_rider_texture: return &m.lists.rider_textures;
    case list_head_texture: return &m.lists.head_textures;
    case list_bike_texture: return &m.lists.bike_textures;
    case list_wheel_texture: return &m.lists.wheel_textures;
    case list_demo: return &m.lists.demos;
    case list_video_mode: return &m.lists.video_modes;
    default: return nullptr;
    }
}

// Shows one page of the chosen list. Page k covers entries k*chooser_page_size up to but not
// including (k+1)*chooser_page_size, and each button's target is the entry's index in the whole
// list.
static void build_chooser(const menu_state& m, menu_page* p)
{
    p->title = m.chooser.title ? m.chooser.title : "";
    const menu_list* l = list_of(m, m.chooser.list);
    int count = l ? l->count : 0;
    int first = m.chooser.page * chooser_page_size;
    for (int i = first; i < count && i < first + chooser_page_size; i++)
        if (menu_item* it = add(p, item_button, l->labels[i])) {
            it->action = act_choose;
            it->target = i;
        }
    // "Next Page" appears only when entries remain beyond this page, and "Prev Page" only after
    // the first page, so paging never runs out of range.
    if (first + chooser_page_size < count)
        add_button(p, "Next Page", menu_none, 0, act_chooser_next);
    if (m.chooser.page > 0)
        add_button(p, "Prev Page", menu_none, 0, act_chooser_prev);
    add_button(p, "Cancel", menu_none, 0, act_chooser_cancel);
}

// Demos are listed as item_demo rows whose demo field is the list index. Activating one plays that
// recording directly, not through the chooser.
static void build_playback(const menu_state& m, menu_page* p)
{
    add_button(p, "Back to Main Menu", menu_main);
    const menu_list& l = m.lists.demos;
    int first = m.demo_page * chooser_page_size;
    // The column heading appears only when there are demos and their details were read. Otherwise
    // the rows show just the recording names.
    if (l.count == 0)
        add_info(p, "No demos found");
    else if (m.lists.demo_info)
        add(p, item_heading, demo_heading);
    for (int i = first; i < l.count && i < first + chooser_page_size; i++)
        if (menu_item* it = add(p, item_demo, l.labels[i]))
            it->demo = i;
    if (first + chooser_page_size < l.count)
        add_button(p, "Next Page", menu_none, 0, act_demo_next);
    if (m.demo_page > 0)
        add_button(p, "Prev Page", menu_none, 0, act_demo_prev);
    add_setting(p, m, "playback_mode");
    add_setting(p, m, "demo_backups");
    add_info(p, backups_note);
}

// Every page starts from an empty title, no items and a label column one third wide. The mode's
// case then adds its items in order, and that order sets both the on-screen layout and the item
// indices.
void menu_page_build(const menu_state& m, int mode, menu_page* p)
{
    p->title = "";
    p->count = 0;
    p->split = 1.0f / 3;
    switch (mode) {
    case menu_main:
        add_button(p, "New Race", menu_new_race);
        add_button(p, "Playback Race", menu_playback);
        add_button(p, "Points Series", menu_series_list);
        add_button(p, "Time Trial", menu_time_trial);
        add_button(p, "Multiplayer", menu_multiplayer);
        add_button(p, "Bike Setup", menu_bike_setup);
        add_button(p, "Graphics/Sound Setup", menu_graphics);
        add_button(p, "Customize Controls", menu_controls);
        add_button(p, "Quit", menu_quit);
        break;
    case menu_new_race:
        p->title = "New Race";
        add_button(p, "Back to Main Menu", menu_main);
        add_button(p, "Start", menu_none, request_start_race);
        add_list(p, "Track", list_track, true);
        add_setting(p, m, "record");
        add_setting(p, m, "skill");
        add_setting(p, m, "minutes");
        add_setting(p, m, "laps");
        // The gate rows are the same setting read at stride steps, each with its own label.
        for (int i = 0; i < config_slot_count; i++)
            add_setting(p, m, "slot%02d", i, gate_labels[i]);
        break;
    case menu_chooser:
        build_chooser(m, p);
        break;
    case menu_playback:
        p->title = "Playback Race";
        // The demo row's name takes the first quarter of the width. menu_item_value joins the
        // remaining columns after it.
        p->split = 0.25f;   // the recording's name; its columns take the rest
        build_playback(m, p);
        break;
    case menu_series_list:
        p->title = "Points Series";
        add_button(p, "Back to Main Menu", menu_main);
        add_info(p, not_series);
        break;
    case menu_series_event:
        p->title = "Points Series";
        add_button(p, "Back to Points Series List", menu_series_list);
        add_info(p, not_series);
        break;
    case menu_time_trial:
        p->title = "Time Trial";
        add_button(p, "Back to Main Menu", menu_main);
        add_button(p, "Start", menu_none, request_start_time_trial);
        add_list(p, "Track", list_track, true);
        add_setting(p, m, "ghost_fade_distance");
        add_setting(p, m, "time_trial_abort");
        break;
    case menu_bike_setup:
        p->title = "Bike Setup";
        add_button(p, "Back to Main Menu", menu_main);
        add_button(p, "Suspension and Gearing", menu_suspension);
        add_button(p, "Advanced Stability Setup", menu_stability);
        add_list(p, "Bike", list_bike, true);
        // These edit the setup's text arrays in place. text_key raises request_setup_changed when
        // either of these two buffers changes.
        add_text(p, "Name", m.setup->name, setup_name_capacity, field_name);
        add_text(p, "Number", m.setup->number, setup_number_capacity, field_number);
        add_list(p, "Riding Gear", list_rider_texture, true);
        add_list(p, "Helmet", list_head_texture, true);
        add_list(p, "Bike Graphics", list_bike_texture, true);
        add_list(p, "Wheel Graphics", list_wheel_texture, true);
        for (const char* key : {"stability", "auto_clutch_rpms", "brake_torque", "rear_brake_torque",
                                "max_dab_speed"})
            add_setup_number(p, m, key);
        for (const char* key : {"arcade", "front_brake", "rear_brake", "stop_wheelies", "auto_shift", "auto_dab",
                                "sticky_dab", "auto_align", "reverse_steering", "lean_indicator"})
            add_setup_choice(p, m, key);
        break;
    case menu_suspension:
        p->title = "Suspension and Gearing";
        p->split = 2.0f / 3;
        add_button(p, "Back to Bike Setup Menu", menu_bike_setup);
        for (const char* key :
             {"fork_compression_adjustment", "fork_rebound_adjustment", "fork_spring_rate_adjustment",
              "fork_preload_adjustment", "fork_oil_level_adjustment", "shock_compression_adjustment",
              "shock_rebound_adjustment", "shock_spring_rate_adjustment", "shock_preload_adjustment",
              "front_sprocket_adjustment", "rear_sprocket_adjustment", "rider_yspring", "rider_ydamping",
              "rider_zspring", "rider_zdamping", "rider_mass_distribution"})
            add_setup_number(p, m, key);
        break;
    case menu_stability:
        p->title = "Advanced Stability Setup";
        p->split = 2.0f / 3;
        add_button(p, "Back to Bike Setup Menu", menu_bike_setup);
        for (const char* key :
             {"leveling", "roll_damping", "roll_limit_angle", "roll_limit_factor", "steering_damping",
              "steering_strength", "max_steering_force", "direct_steering", "slow_damping_speed",
              "slow_damping_factor", "land_damping_falloff", "land_damping_factor", "full_lock_speed",
              "restricted_lock_speed", "restricted_lock"})
            add_setup_number(p, m, key);
        break;
    case menu_controls:
        p->title = "Customize Controls";
        add_button(p, "Back to Main Menu", menu_main);
        add(p, item_heading, controls_heading);
        for (int i = 0; i < binding_count; i++)
            if (menu_item* it = add(p, item_binding, binding_defaults[i].label))
                it->binding = i;
        // The label shows whether the next press will carry out the restore. menu_set_mode, and
        // moving the selection away, clear restore_armed.
        add_button(p, m.restore_armed ? restore_armed_label : restore_label, menu_none, 0, act_restore_bindings);
        break;
    case menu_graphics:
        p->title = "Graphics/Sound Setup";
        add_button(p, "Back to Main Menu", menu_main);
        add_button(p, "Advanced Graphics Setup", menu_advanced_graphics);
        // The four preset buttons are items 2 to 5, after "Back" (item 0) and "Advanced" (item 1).
        // The loop below gives each one its preset index as its target.
        add_button(p, "Use Compatibility Settings", menu_none, 0, act_preset);
        add_button(p, "Use High FPS Settings", menu_none, 0, act_preset);
        add_button(p, "Use Normal Settings", menu_none, 0, act_preset);
        add_button(p, "Use High Detail Settings", menu_none, 0, act_preset);
        // With item 2 as Compatibility, item 3 as High FPS and so on, graphics_preset_apply gets 0
        // to 3 in the order of graphics_preset_names.
        for (int i = 0; i < graphics_preset_count; i++)
            p->items[2 + i].target = i;
        // Rebuilt with the page, so after a preset button or any change to a listed setting the
        // line reports the preset that now matches, or Custom.
        add_info(p, graphics_preset_line(*m.settings));
        add_setting(p, m, "video_mode");
        add_button(p, "Switch To Selected Mode Now", menu_none, request_video_switch);
        for (const char* key : {"hide_rider", "rigid_camera", "fov", "first_person_height", "first_person_angle",
                                "third_person_height", "third_person_distance", "volume", "comp_volume"})
            add_setting(p, m, key);
        add_info(p, "Some settings will not take effect until next restart");
        // Driver details are shown only when the string is not empty.
        if (m.driver_info[0])
            add_info(p, m.driver_info);
        break;
    case menu_advanced_graphics:
        p->title = "Advanced Graphics Setup";
        add_button(p, "Back to Graphics/Sound Menu", menu_graphics);
        for (const char* key : {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps",
                                "texture_compress", "render_texture", "use_shader", "model_detail",
                                "model_texture_detail", "roost_density", "lens_flare", "reflections"})
            add_setting(p, m, key);
        break;
    case menu_multiplayer:
        p->title = "Multiplayer";
        add_button(p, "Back to Main Menu", menu_main);
        add_button(p, m.connected ? "Disconnect" : "Connect", menu_none, 0, act_connect);
        add_button(p, "Request Restart", menu_none, 0, act_request_restart);
        add_text(p, "Server", m.settings->server_name, server_name_capacity, field_server);
        add_info(p, not_online);
        break;
    case menu_quit:
        p->title = "Vortrak";
        add_info(p, "Press any key to exit or ESC to keep playing");
        break;
    default:
        break;
    }
}

// ---- graphics presets -------------------------------------------------------------

struct preset_row {
    // Each row either gives text for a choice setting or a number for a numeric one. When texts[p]
    // is null, values[p] is written instead.
    const char* key;
    double values[graphics_preset_count];   // numbers, or indices into the choice's items
    const char* texts[graphics_preset_count];   // choice item texts (null for numbers)
};
// Columns follow graphics_preset_names: Compatibility, High FPS, Normal, High Detail.
static const preset_row preset_rows[] = {
    {"ground_detail", {70, 50, 70, 90}, {}},
    {"ground_texture_dim", {}, {"64x64", "64x64", "128x128", "256x256"}},
    {"ground_mipmaps", {}, {"Yes", "Yes", "Yes", "Yes"}},
    {"texture_compress", {}, {"No", "Yes", "Yes", "No"}},
    {"render_texture", {}, {"Software", "Hardware/Direct", "Shaders/Direct", "Shaders/Direct"}},
    {"ground_texture_detail", {9, 7, 9, 10}, {}},
    {"use_shader", {}, {"Yes", "No", "Yes", "Yes"}},
    {"model_detail", {50, 25, 50, 75}, {}},
    {"model_texture_detail", {9, 7, 9, 10}, {}},
    {"roost_density", {1000, 0, 1000, 1000}, {}},
    {"lens_flare", {}, {"Yes", "No", "Yes", "Yes"}},
    {"reflections", {}, {"Yes", "No", "Yes", "Yes"}},
};

// Writes one column of preset_rows into the settings. A choice setting gets the index of its named
// item, and a number setting gets the value as a float.
void graphics_preset_apply(game_settings* s, int preset)
{
    // Out-of-range presets are ignored, so a button target of menu_none or -1 changes nothing.
    if (preset < 0 || preset >= graphics_preset_count)
        return;
    for (const preset_row& r : preset_rows) {
        const config_setting* c = registry(r.key);
        char* at = reinterpret_cast<char*>(s) + c->offset;
        if (r.texts[preset])
            *reinterpret_cast<int*>(at) = item_index_of(c, r.texts[preset]);
        else
            *reinterpret_cast<float*>(at) = static_cast<float>(r.values[preset]);
    }
}

// Returns the first preset whose every row equals the current settings exactly, in float or
// item-index terms. Returns -1 when none does, so one changed value turns the settings into
// Custom.
int graphics_preset_match(const game_settings& s)
{
    for (int p = 0; p < graphics_preset_count; p++) {
        bool all = true;
        for (const preset_row& r : preset_rows) {
            const config_setting* c = registry(r.key);
            const char* at = reinterpret_cast<const char*>(&s) + c->offset;
            if (r.texts[p])
                all = all && *reinterpret_cast<const int*>(at) == item_index_of(c, r.texts[p]);
            else
                all = all && *reinterpret_cast<const float*>(at) == static_cast<float>(r.values[p]);
        }
        if (all)
            return p;
    }
    return -1;
}

const char* graphics_preset_line(const game_settings& s)
{
    static const char* const lines[graphics_preset_count + 1] = {
        "Current Settings: Custom", "Current Settings: Compatibility", "Current Settings: High FPS",
        "Current Settings: Normal", "Current Settings: High Detail"};
    // The +1 shifts the no-match result of -1 to index 0, "Custom". Presets 0 to 3 land on their
    // own lines.
    return lines[graphics_preset_match(s) + 1];
}

// ---- lists ---------------------------------------------------------------------

// The string a list choice edits (null for the index-backed lists).
static char* list_store(const menu_state& m, menu_list_id id, size_t* size)
{
    *size = setup_text_size;
    // Track names are stored in game_settings and sized by their own array. Every other
    // string-backed list writes into the setup at setup_text_size. Lists that store an index give
    // null.
    switch (id) {
    // The size is overwritten only for the track, so all other lists keep the default set just
    // above.
    case list_track: *size = sizeof m.settings->track; return m.settings->track;
    case list_bike: return m.setup->bike;
    case list_rider_texture: return m.setup->rider_texture;
    case list_head_texture: return m.setup->head_texture;
    case list_bike_texture: return m.setup->bike_texture;
    case list_wheel_texture: return m.setup->wheel_texture;
    default: return nullptr;
    }
}

// Without a values array the label itself is what gets stored. A null value entry stands for the
// string "default".
static const char* list_value(const menu_list& l, int i)
{
    if (!l.values)
        return l.labels[i];
    return l.values[i] ? l.values[i] : "default";
}

// Finds the entry that is currently in effect. Demo and video lists compare an index, and only an
// in-range index counts. The other lists compare the stored string with each entry's value, and no
// match gives -1.
int menu_list_selected(const menu_state& m, menu_list_id id)
{
    const menu_list* l = list_of(m, id);
    if (!l || l->count <= 0)
        return -1;
    if (id == list_demo)
        return m.demo_index >= 0 && m.demo_index < l->count ? m.demo_index : -1;
    if (id == list_video_mode)
        return m.settings->video_mode >= 0 && m.settings->video_mode < l->count ? m.settings->video_mode : -1;
    size_t size;
    const char* stored = list_store(m, id, &size);
    for (int i = 0; stored && i < l->count; i++)
        if (strcmp(list_value(*l, i), stored) == 0)
            return i;
    return -1;
}

// Records the choice. Demos and video modes store only an index and raise no request. A string
// list copies the entry's value into its store.
static void list_select(menu_state* m, menu_list_id id, int i)
{
    const menu_list* l = list_of(*m, id);
    if (!l || i < 0 || i >= l->count)
        return;
    if (id == list_demo) {
        m->demo_index = i;
        return;
    }
    if (id == list_video_mode) {
        m->settings->video_mode = i;
        return;
    }
    size_t size;
    if (char* store = list_store(*m, id, &size))
        text_copy(store, size, list_value(*l, i));
    // A new bike resets its graphics to "default" and raises both bike and setup changes. Other
    // setup lists raise only a setup change, and a track change raises none.
    if (id == list_bike) {
        text_copy(m->setup->bike_texture, sizeof m->setup->bike_texture, "default");
        m->requests |= request_bike_changed | request_setup_changed;
    } else if (id != list_track) {
        m->requests |= request_setup_changed;
    }
}

// Video modes fall to the default case along with any unlisted id.
static const char* chooser_title(menu_list_id id)
{
    switch (id) {
    case list_track: return "Choose Track";
    case list_bike: return "Choose Bike";
    case list_rider_texture: return "Choose Riding Gear";
    case list_head_texture: return "Choose Helmet";
    case list_bike_texture: return "Choose Bike Graphics";
    case list_wheel_texture: return "Choose Wheel Graphics";
    case list_demo: return "Choose Demo";
    default: return "Choose Video Mode";
    }
}

// Remembers where the chooser was opened from, so that Cancel or a choice returns to the same page
// and row.
void chooser_open(menu_state* m, const char* title, menu_list_id list)
{
    m->chooser.title = title;
    m->chooser.list = list;
    int sel = menu_list_selected(*m, list);
    // Opens on the page that holds the current selection. For example, with a page size of 10,
    // entry 25 opens page 2. No selection (-1) or entry 0 opens page 0.
    m->chooser.page = sel > 0 ? sel / chooser_page_size : 0;
    // Saved before menu_set_mode, which overwrites mode and resets item to 0.
    m->chooser.return_mode = m->mode;
    m->chooser.return_item = m->item;
    menu_set_mode(m, menu_chooser);
    // Set again because menu_set_mode(menu_chooser) zeroes chooser.page. Without this line the
    // chooser would always open on page 0.
    m->chooser.page = sel > 0 ? sel / chooser_page_size : 0;
}

int chooser_page_count(const menu_state& m)
{
    const menu_list* l = list_of(m, m.chooser.list);
    int count = l ? l->count : 0;
    // An empty list still counts as one page. Otherwise it is a rounded-up division: 21 entries
    // with a page size of 10 give 3 pages.
    return count <= 0 ? 1 : (count + chooser_page_size - 1) / chooser_page_size;
}

static void chooser_close(menu_state* m)
{
    // Copied before menu_set_mode resets item to 0, then restored afterwards.
    int item = m->chooser.return_item;
    menu_set_mode(m, m->chooser.return_mode);
    m->item = item;
}

// ---- state ---------------------------------------------------------------------

void menu_init(menu_state* m, game_settings* s, bike_setup* b, const menu_lists& lists)
{
    *m = menu_state{};
    // The menu keeps pointers, not copies. Items edit the caller's settings and setup directly, so
    // both must outlive the menu state.
    m->settings = s;
    m->setup = b;
    m->lists = lists;
    // All fixed keys start at the all-ones code, which is_key never matches, so a key counts only
    // once the caller assigns its code.
    for (uint32_t& k : m->keys)
        k = 0xffffffffu;
    // -1 means no binding is being captured. menu_key's stage 2 hands keys to the watcher only
    // while this is 0 or more.
    m->binding_row = -1;
    // Also clears the per-page state, so a new menu starts like a fresh page.
    menu_set_mode(m, menu_main);
}

// Switching pages resets everything tied to the old page. The selection goes to the top and the
// hit rectangles are cleared, so a click can't land on the old page's rows.
void menu_set_mode(menu_state* m, int mode)
{
    m->mode = mode;
    m->item = 0;
    // menu_hover skips rectangles whose x0 equals x1, so the zeroed rectangles can't be hit until
    // they are recorded again.
    memset(m->rects, 0, sizeof m->rects);
    m->message[0] = 0;
    for (int& c : m->text_cursor)
        c = -1;   // at the end of the text
    // -1 means not walking the history, so the first page-down steps to entry 0.
    m->server_history_at = -1;
    m->binding_set = 0;
    m->restore_armed = false;
    if (mode == menu_chooser)
        m->chooser.page = 0;
    if (mode == menu_playback)
        m->demo_page = 0;
}

// ---- values --------------------------------------------------------------------

static double number_get(const menu_item& it) { return it.f ? *it.f : it.d ? *it.d : it.whole ? *it.whole : 0; }
// Reads whichever storage the item has, in the order f, d, whole. An item with none reads 0.
double menu_item_number(const menu_item& it) { return number_get(it); }

// Stores a number clamped to the item's range (compared in single precision).
static void number_set(menu_state* m, const menu_item& it, double v)
{
    // NaN or infinity leaves the stored value as it was.
    if (!std::isfinite(v))
        return;
    // The clamp is done in float. For example, a range of 0 to 10 turns 12.3 into 10 and -1 into
    // 0, before rounding for integer items.
    float fv = static_cast<float>(v);
    if (fv < static_cast<float>(it.minimum))
        fv = static_cast<float>(it.minimum);
    if (fv > static_cast<float>(it.maximum))
        fv = static_cast<float>(it.maximum);
    double before = number_get(it);
    if (it.f)
        *it.f = fv;
    // Integer items round half away from zero, so 2.5 is stored as 3.
    if (it.whole)
        *it.whole = static_cast<int>(std::lround(fv));
    if (it.d) {
        *it.d = fv;
        // "Stability" drives the presets when its integer part changes.
        if (it.d == &m->setup->stability && std::floor(before) != std::floor(*it.d))
            stability_presets_apply(m->setup, *it.d);
        m->requests |= request_setup_changed;
    }
}

// Whole numbers with a step of 1 or more print with no decimals. Otherwise four decimals are
// printed and the trailing zeros and point are dropped: 2.5 prints "2.5000", which becomes "2.5",
// and 3.0 with a step of 0.5 becomes "3".
static void format_number(double v, double step, char* out, int size)
{
    if (step >= 1 && v == std::floor(v))
        snprintf(out, size, "%.0f", v);
    else {
        snprintf(out, size, "%.4f", v);
        char* end = out + strlen(out);
        while (end > out && end[-1] == '0')
            *--end = 0;
        if (end > out && end[-1] == '.')
            end[-1] = 0;
    }
}

// ---- the controls page ------------------------------------------------------------

static const binding_value& binding_of(const game_settings& s, int binding, int set)
{
    // Set 0 is the keyboard column and set 1 is the pad column.
    return set == 0 ? s.bindings[binding] : s.pad_bindings[binding];
}

// Two bindings hold the same control: the same key or button, or the same
// axis moved the same way (an axis's two directions are two controls).
static bool same_control(const binding_value& a, const binding_value& b)
{
    // An empty control never collides. Keys and axes don't match even when their names do.
    if (!a.control[0] || !b.control[0] || a.axis != b.axis || strcmp(a.control, b.control) != 0)
        return false;
    // For an axis, the sign of low tells which way it moves, so +X and -X on the same stick are
    // two separate controls.
    return !a.axis || (a.low >= 0) == (b.low >= 0);
}

// Looks through both sets for any other row that holds the same control. It returns that row and,
// through other_set, which set it is in. The same row index in the other set is skipped, and -1
// means there is no clash or the arguments are out of range.
int menu_binding_collision(const game_settings& s, int binding, int set, int* other_set)
{
    if (binding < 0 || binding >= binding_count || set < 0 || set > 1)
        return -1;
    const binding_value& v = binding_of(s, binding, set);
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < binding_count; i++)
            if (i != binding && same_control(v, binding_of(s, i, t))) {
                if (other_set)
                    *other_set = t;
                return i;
            }
    return -1;
}

bool menu_binding_text(const menu_state& m, int binding, int set, char* out, int size)
{
    if (size <= 0)
        return false;
    out[0] = 0;
    if (binding < 0 || binding >= binding_count)
        return false;
    // The row being captured shows the prompt instead of its value, and it never reports a clash.
    if (binding == m.binding_row && set == m.binding_set) {
        snprintf(out, size, "<<PRESS A KEY>>");
        return false;
    }
    const binding_value& b = binding_of(*m.settings, binding, set);
    if (!b.control[0])
        snprintf(out, size, "None");
    else if (b.axis)
        snprintf(out, size, "%s %s", b.control, b.low >= 0 ? "(Positive)" : "(Negative)");
    else
        snprintf(out, size, "%s", b.control);
    // Returns true only when a clash was found. The " (also ...)" note is added only if there is
    // at least one byte of room after the text.
    int other = menu_binding_collision(*m.settings, binding, set, nullptr);
    if (other < 0)
        return false;
    size_t n = strlen(out);
    if (n + 1 < static_cast<size_t>(size))
        snprintf(out + n, size - n, " (also %s)", binding_defaults[other].label);
    return true;
}

// ---- the playback page -----------------------------------------------------------

void format_length(int seconds, char* out, int size)
{
    // Negative seconds show as "?". 3725 prints "1:02:05", and 125 prints "2:05".
    if (seconds < 0)
        snprintf(out, size, "?");
    else if (seconds >= 3600)
        snprintf(out, size, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        snprintf(out, size, "%d:%02d", seconds / 60, seconds % 60);
}

void menu_demo_column(const menu_state& m, int demo, int column, char* out, int size)
{
    if (size <= 0)
        return;
    out[0] = 0;
    if (!m.lists.demo_info || demo < 0 || demo >= m.lists.demos.count)
        return;
    const menu_demo_info& d = m.lists.demo_info[demo];
    // A recording whose details could not be read shows the reason in its first column and leaves
    // the others empty.
    if (!d.read) {
        if (column == 0)
            snprintf(out, size, "%s", d.why);
        return;
    }
    switch (column) {
    case 0: snprintf(out, size, "%s", d.track); break;
    case 1: snprintf(out, size, "%s", d.date[0] ? d.date : "?"); break;
    case 2: snprintf(out, size, "%d", d.riders); break;
    case 3: format_length(d.seconds, out, size); break;
    default: break;
    }
}

void menu_number_range(const menu_item& it, char* out, int size)
{
    char lo[32], hi[32];
    format_number(it.minimum, it.step, lo, sizeof lo);
    format_number(it.maximum, it.step, hi, sizeof hi);
    snprintf(out, size, "%s to %s", lo, hi);
}

// Builds the text shown for an item's value. A list-backed choice shows the label of the matching
// entry, or the raw stored string when no entry matches. An index-backed choice shows its item
// text, or the bare number when it has no items.
void menu_item_value(const menu_state& m, const menu_item& it, char* out, int size)
{
    if (size <= 0)
        return;
    out[0] = 0;
    switch (it.kind) {
    case item_choice:
        if (it.list != list_none) {
            const menu_list* l = list_of(m, it.list);
            int i = menu_list_selected(m, it.list);
            size_t store_size;
            const char* stored = list_store(m, it.list, &store_size);
            snprintf(out, size, "%s", i >= 0 ? l->labels[i] : stored ? stored : "");
        } else if (it.index && *it.index >= 0 && *it.index < it.item_count) {
            snprintf(out, size, "%s", it.items[*it.index]);
        } else if (it.index && !it.items) {
            snprintf(out, size, "%d", *it.index);
        }
        break;
    case item_number:
        if (it.whole)
            snprintf(out, size, "%d", *it.whole);
        else
            format_number(number_get(it), it.step, out, size);
        break;
    case item_text:
        snprintf(out, size, "%s", it.text);
        break;
    case item_binding:
        menu_binding_text(m, it.binding, 0, out, size);
        break;
    case item_demo: {
        int n = 0;
        // Joins the non-empty columns with ", ". snprintf returns the length it wanted to write,
        // so once n reaches size the check stops further writes.
        for (int c = 0; c < demo_column_count; c++) {
            char col[demo_why_size];
            menu_demo_column(m, it.demo, c, col, sizeof col);
            if (col[0] && n < size)
                n += snprintf(out + n, size - n, "%s%s", n ? ", " : "", col);
        }
        break;
    }
    default:
        break;
    }
}

void menu_item_note(const menu_state& m, const menu_item& it, char* out, int size)
{
    if (size <= 0)
        return;
    out[0] = 0;
    // On the advanced graphics page, once the driver's features are known, a setting's note says
    // whether the driver can do it. Settings with no feature check count as available.
    if (m.mode == menu_advanced_graphics && m.gl.known && it.kind != item_button) {
        const game_settings& g = *m.settings;
        bool can = true;
        if (it.index == &g.ground_mipmaps)
            can = m.gl.mipmaps;
        else if (it.index == &g.texture_compress)
            can = m.gl.compression;
        else if (it.index == &g.use_shader)
            can = m.gl.shaders;
        else if (it.index == &g.render_texture) {
            const config_setting* c = registry("render_texture");
            const char* method = g.render_texture >= 0 && g.render_texture < c->item_count ? c->items[g.render_texture] : "";
            // Decided by the name of the chosen method: "Copy" needs multitexturing, "Direct"
            // needs framebuffers, and a name starting with "Shaders" needs shaders.
            // "Shaders/Direct" therefore needs both of the last two.
            can = (!strstr(method, "Copy") || m.gl.multitexture) && (!strstr(method, "Direct") || m.gl.framebuffers) &&
                  (strncmp(method, "Shaders", 7) != 0 || m.gl.shaders);
        }
        snprintf(out, size, "%s", can ? "Available" : "Not Available");
        return;
    }
    setup_display d;
    // Otherwise only setup number items get a note, and only when the setup can produce display
    // values. The note is the physical value behind an adjustment.
    if (it.kind != item_number || !it.d || !setup_display_values(*m.setup, &d))
        return;
    const bike_setup& s = *m.setup;
    const char* text = nullptr;
    if (it.d == &s.fork_spring_rate_adjustment) text = d.fork_spring_rate;
    else if (it.d == &s.fork_preload_adjustment) text = d.fork_preload;
    else if (it.d == &s.fork_oil_level_adjustment) text = d.fork_oil_level;
    else if (it.d == &s.shock_spring_rate_adjustment) text = d.shock_spring_rate;
    else if (it.d == &s.shock_preload_adjustment) text = d.shock_preload;
    else if (it.d == &s.front_sprocket_adjustment) text = d.countershaft_sprocket;
    else if (it.d == &s.rear_sprocket_adjustment) text = d.rear_sprocket;
    if (text)
        snprintf(out, size, "%s", text);
}

// ---- keys ----------------------------------------------------------------------

static bool is_key(const menu_state& m, uint32_t code, menu_fixed_key k)
{
    // A key left at the all-ones code never matches any code.
    return m.keys[k] != 0xffffffffu && code == m.keys[k];
}

// Info lines and headings can't be selected, hovered or activated.
static bool selectable(const menu_item& it) { return it.kind != item_info && it.kind != item_heading; }

// The selection left "Restore Defaults": its question no longer stands.
static void disarm_restore(menu_state* m)
{
    // The armed question is the page message, so it is cleared only if it was showing. Other
    // messages stay.
    if (m->restore_armed)
        m->message[0] = 0;
    m->restore_armed = false;
}

static int first_selectable(const menu_page& p)
{
    for (int i = 0; i < p.count; i++)
        if (selectable(p.items[i]))
            return i;
    // A page with nothing selectable falls back to item 0.
    return 0;
}

static void move_selection(menu_state* m, const menu_page& p, int dir)
{
    // Walks from the current row in the direction of dir and stops at the first selectable item.
    // There is no wrap-around, so a key press at either end changes nothing.
    for (int i = m->item + dir; i >= 0 && i < p.count; i += dir)
        if (selectable(p.items[i])) {
            m->item = i;
            disarm_restore(m);
            return;
        }
}

static void choice_step(menu_state* m, const menu_item& it, int dir)
{
    if (it.list != list_none) {
        const menu_list* l = list_of(*m, it.list);
        if (!l || l->count <= 0)
            return;
        int i = menu_list_selected(*m, it.list);
        // Steps with wrap-around: from 0 with dir -1 over 4 entries gives (0 - 1 + 4) % 4 = 3.
        // Having no selection lands on entry 0.
        i = i < 0 ? 0 : (i + dir + l->count) % l->count;
        list_select(m, it.list, i);
        return;
    }
    if (!it.index || it.item_count <= 0)
        return;
    int i = *it.index;
    // An out-of-range stored index restarts at item 0. Otherwise it wraps in the same way as list
    // entries.
    i = (i < 0 || i >= it.item_count) ? 0 : (i + dir + it.item_count) % it.item_count;
    *it.index = i;
    // The pointer is inside the setup object when it lies between its first byte and one past its
    // end. Only then does the step count as a setup change.
    if (m->setup && reinterpret_cast<const char*>(it.index) >= reinterpret_cast<const char*>(m->setup) &&
        reinterpret_cast<const char*>(it.index) < reinterpret_cast<const char*>(m->setup + 1))
        m->requests |= request_setup_changed;
}

static int* cursor_of(menu_state* m, const menu_item& it)
{
    // -1, or a cursor past the end after the text shrank, moves to the end of the text.
    int* c = &m->text_cursor[it.cursor_slot];
    int len = static_cast<int>(strlen(it.text));
    if (*c < 0 || *c > len)
        *c = len;
    return c;
}

static bool text_key(menu_state* m, const menu_item& it, uint32_t code)
{
    int* cursor = cursor_of(m, it);
    int len = static_cast<int>(strlen(it.text));
    // Code 8 deletes the character before the cursor and moves back one. With "abc" and the cursor
    // at 1, the result is "bc" with the cursor at 0.
    if (code == 8) {
        if (*cursor > 0) {
            // The move includes the terminating zero, which is why the count is len - cursor + 1.
            memmove(it.text + *cursor - 1, it.text + *cursor, len - *cursor + 1);
            --*cursor;
        }
    } else if (code == 127) {
        if (*cursor < len)
            memmove(it.text + *cursor, it.text + *cursor + 1, len - *cursor);
    } else if (code >= 32 && code < 127) {
        // Overwrite replaces the character under the cursor. At the end of the text it falls
        // through to inserting.
        if (m->overwrite && *cursor < len) {
            it.text[(*cursor)++] = static_cast<char>(code);
        } else if (len < it.capacity) {
            memmove(it.text + *cursor + 1, it.text + *cursor, len - *cursor + 1);
            it.text[(*cursor)++] = static_cast<char>(code);
        }
    } else {
        // Other codes are not consumed, so menu_key goes on to the enter and arrow keys.
        return false;
    }
    if (it.text == m->setup->name || it.text == m->setup->number)
        m->requests |= request_setup_changed;
    return true;
}

// "Connect": a new server name goes to the head of the history.
static void connect_pressed(menu_state* m)
{
    game_settings* s = m->settings;
    // Adds the name only when not connected, when the field is not empty, when it differs from the
    // newest entry and when it fits.
    if (!m->connected && s->server_name[0] && strcmp(s->server_name, s->server_name_hist[0]) != 0 &&
        strlen(s->server_name) < server_name_capacity) {
        // Shifts every entry down by one, and the oldest drops off the end.
        memmove(s->server_name_hist[1], s->server_name_hist[0],
                (server_history_count - 1) * sizeof s->server_name_hist[0]);
        text_copy(s->server_name_hist[0], sizeof s->server_name_hist[0], s->server_name);
    }
    // The message appears whether or not the history changed.
    snprintf(m->message, sizeof m->message, "%s", not_online);
}

// Runs the selected item and returns whether it was handled. clicked says it came from the
// pointer, which matters for sliders and for the binding column.
static bool activate(menu_state* m, const menu_page& p, bool clicked)
{
    const menu_item& it = p.items[m->item];
    switch (it.kind) {
    case item_button:
        switch (it.action) {
        case act_preset: graphics_preset_apply(m->settings, it.target); return true;
        case act_choose: {
            menu_list_id list = m->chooser.list;
            list_select(m, list, it.target);
            chooser_close(m);
            if (list == list_demo)
                m->requests |= request_playback;
            return true;
        }
        // Paging keeps the chooser open and moves the selection to the first row of the new page.
        case act_chooser_next: m->chooser.page++; m->item = 0; return true;
        case act_chooser_prev: m->chooser.page--; m->item = 0; return true;
        case act_chooser_cancel: chooser_close(m); return true;
        case act_connect: connect_pressed(m); return true;
        case act_request_restart: snprintf(m->message, sizeof m->message, "%s", not_online); return true;
        case act_restore_bindings:
            // Twenty-odd rows undone by one key: the first press only asks.
            if (!m->restore_armed) {
                m->restore_armed = true;
                snprintf(m->message, sizeof m->message, "%s", restore_ask);
                return true;
            }
            m->restore_armed = false;
            settings_restore_bindings(m->settings);
            m->requests |= request_bindings_changed;
            snprintf(m->message, sizeof m->message, "%s", restore_done);
            return true;
        case act_demo_next: m->demo_page++; m->item = 0; return true;
        case act_demo_prev: m->demo_page--; m->item = 0; return true;
        default: break;
        }
        // Plain buttons raise their request bits and then, if they have a target, change page.
        // "Start" has menu_none as its target, so it only raises its request.
        m->requests |= it.request;
        if (it.target != menu_none)
            menu_set_mode(m, it.target);
        return true;
    case item_choice:
        if (it.long_list) {
            chooser_open(m, chooser_title(it.list), it.list);
            return true;
        }
        choice_step(m, it, +1);
        return true;
    case item_number: {
        const menu_rect& r = m->rects[m->item];
        // A number item does nothing on Enter. A click works only when a slider rectangle was
        // recorded for it.
        if (!clicked || r.slider_left == r.slider_right)
            return false;
        double x = m->cursor_x;
        // The margin lets clicks just past either end count. They clamp to the range in
        // number_set.
        if (x < r.slider_left - menu_slider_margin || x > r.slider_right + menu_slider_margin)
            return false;
        double t = (x - r.slider_left) / (r.slider_right - r.slider_left);
        // The click's share of the slider width snaps to the nearest step. For example, with a
        // range of 0 to 10, a step of 0.5, a slider from 100 to 300 and x = 175: t = 0.375, 3.75 /
        // 0.5 = 7.5, which rounds to 8, giving a value of 4.
        number_set(m, it, it.minimum + it.step * std::round(t * (it.maximum - it.minimum) / it.step));
        return true;
    }
    case item_binding: {
        const menu_rect& r = m->rects[m->item];
        // A click at or right of the pad column's x captures the pad binding. Enter keeps the set
        // chosen with left and right.
        if (clicked && r.pad_x > 0)
            m->binding_set = m->cursor_x >= r.pad_x ? 1 : 0;
        // Setting binding_row moves menu_key into binding mode: from then on it returns false and
        // leaves the keys to the watcher.
        m->binding_row = it.binding;
        m->requests |= request_bind;
        return true;
    }
    case item_demo:
        m->demo_index = it.demo;
        m->requests |= request_playback;
        return true;
    default:
        return false;
    }
}

// Records the pointer and selects the selectable row under it. The page is rebuilt so the
// rectangles can be matched with item kinds. Returns false when the pointer is not over any such
// row.
bool menu_hover(menu_state* m, int x, int y)
{
    m->cursor_x = x;
    m->cursor_y = y;
    menu_page p;
    menu_page_build(*m, m->mode, &p);
    for (int i = 0; i < p.count; i++) {
        const menu_rect& r = m->rects[i];
        // Only rectangles that were recorded (x0 differs from x1) are tested, using half-open
        // bounds on both axes.
        if (r.x0 != r.x1 && selectable(p.items[i]) && x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) {
            if (m->item != i)
                disarm_restore(m);
            m->item = i;
            return true;
        }
    }
    return false;
}

// Handles one key code in the stages listed above. The first stage that claims the key returns,
// and true means the menu used it.
bool menu_key(menu_state* m, uint32_t code)
{
    // 1. The quit page.  A key press also types its character, so only
    // the presses count: the Enter that opened the page must not close it.
    if (m->mode == menu_quit) {
        // Only codes at or above menu_first_control count as presses. Esc goes back to the main
        // menu, and every other press asks to quit.
        if (is_key(*m, code, mk_esc))
            menu_set_mode(m, menu_main);
        else if (code >= menu_first_control)
            m->requests |= request_quit;
        return true;
    }
    // 2. Binding mode: the watcher has the keys.
    if (m->binding_row >= 0 || m->mode < 0)
        return false;
    menu_page p;
    // The page is rebuilt for each key, so item pointers always reflect the current settings.
    menu_page_build(*m, m->mode, &p);
    if (p.count == 0)
        return false;
    // Repairs a selection that is out of range or on an info line, for example after the page got
    // shorter.
    if (m->item < 0 || m->item >= p.count || !selectable(p.items[m->item]))
        m->item = first_selectable(p);
    // 3. The pointer button.
    if (is_key(*m, code, mk_cursor_left)) {
        // Uses the position last recorded by menu_hover. A click away from every row is not used.
        if (!menu_hover(m, m->cursor_x, m->cursor_y))
            return false;
        return activate(m, p, true);
    }
    // 4. Up and down.
    if (is_key(*m, code, mk_up) || is_key(*m, code, mk_down)) {
        move_selection(m, p, is_key(*m, code, mk_up) ? -1 : +1);
        return true;
    }
    const menu_item& it = p.items[m->item];
    if (!selectable(it))
        return false;
    // 5. Typed characters on a text item; the server history.
    if (it.kind == item_text && it.cursor_slot == field_server &&
        (is_key(*m, code, mk_page_down) || is_key(*m, code, mk_page_up))) {
        int at = m->server_history_at + (is_key(*m, code, mk_page_down) ? 1 : -1);
        if (at < 0 || at >= server_history_count || !m->settings->server_name_hist[at][0])
            return false;
        m->server_history_at = at;
        text_copy(m->settings->server_name, sizeof m->settings->server_name, m->settings->server_name_hist[at]);
        // -1 puts the cursor at the end of the copied name.
        m->text_cursor[field_server] = -1;
        return true;
    }
    // Typing comes before activation, so a space in a text field is typed. Space activates only on
    // other item kinds.
    if (it.kind == item_text && code < 256 && text_key(m, it, code))
        return true;
    // 6. Activation.
    if (is_key(*m, code, mk_enter) || is_key(*m, code, mk_keypad_enter) || code == ' ')
        return activate(m, p, false);
    // 7. Left and right.
    bool left = is_key(*m, code, mk_left), right = is_key(*m, code, mk_right);
    if (!left && !right)
        return false;
    int dir = right ? +1 : -1;
    switch (it.kind) {
    case item_choice: choice_step(m, it, dir); return true;
    // A number steps by one step and is clamped. An integer item steps by 1.
    case item_number: number_set(m, it, number_get(it) + dir * it.step); return true;
    // On a binding row, right picks the pad column and left picks the key column.
    case item_binding: m->binding_set = right ? 1 : 0; return true;
    case item_text: {
        int* c = cursor_of(m, it);
        int len = static_cast<int>(strlen(it.text));
        *c = right ? (*c < len ? *c + 1 : len) : (*c > 0 ? *c - 1 : 0);
        return true;
    }
    default: return false;
    }
}
