// config.cpp -- the settings registry and the text form of the settings.
//
// Stages of a line: (1) split at the first "=" and drop the trailing CR/LF;
// (2) offer it to the bike setup block; (3) find the key in the registry
// (numbered keys by their prefix and two digits) or among the bindings;
// (4) parse the value for the setting's kind, refusing anything the setting
// cannot hold; (5) store it and note where it came from.
#include "ui/config.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/intern.h"
#include "base/text.h"
#include "bike/catalogue.h"
#include "bike/setup.h"
#include "data/atomic_file.h"
#include "data/paths.h"
#include "data/stream.h"
#include "platform/log.h"
#include "platform/window.h"

// The '@' prefix marks a name that config_write_to resolves under the home root with home_path.
constexpr const char* config_name = "@config";
constexpr const char* setups_prefix = "@setups/";
// Longer lines are cut by stream_gets. config_read_stream then drops their rest and skips them as
// "line too long".
constexpr int config_line_max = 1024;        // bytes of one line read
// Includes the terminator, so keys of 64 characters or more are refused as "not a setting".
constexpr int config_key_max = 64;           // bytes of a key, with the number
// Once full, further keys aren't remembered, and config_source_of reports them as default.
constexpr int source_table_size = 512;       // keys whose source is remembered

constexpr int default_player_gate = 1;        // slot item "Human"
constexpr int default_robot_gate = 2;         // slot item "Robot"
// Gates 2..8 are slots[1]..slots[7].
constexpr int default_robot_gates = 7;        // gates 2..8 hold robots by default

static const char* const no_yes[] = {"No", "Yes"};
static const char* const skill_items[] = {"Novice", "Amateur", "Expert"};
static const char* const slot_items[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
static const char* const dim_items[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char* const compress_items[] = {"No", "Yes", "Always"};
static const char* const render_items[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                           "Shaders/Direct"};
static const char* const playback_items[] = {"Playback Only", "Race Against"};

#define AT(field) offsetof(game_settings, field)
// These macros fill single-value entries (count 1, stride 0) in the config_setting field order.
// Numbered keys such as "slot%02d" are written out in full with their count and stride.
#define INT(key, label, field, initial, lo, hi) \
    {key, label, config_integer, AT(field), 1, 0, initial, lo, hi, 1, nullptr, 0, 0, false, false}
#define CHOICE(key, label, field, items, initial) \
    {key, label, config_choice, AT(field), 1, 0, initial, 0, 0, 0, items, static_cast<int>(sizeof items / sizeof items[0]), 0, false, false}
#define NUMBER(key, label, field, initial, lo, hi, step) \
    {key, label, config_number, AT(field), 1, 0, initial, lo, hi, step, nullptr, 0, 0, false, false}
#define TEXT(key, label, field, capacity) \
    {key, label, config_text, AT(field), 1, 0, 0, 0, 0, 0, nullptr, 0, capacity, false, false}

// Every key before the bike setup block, in file order, then every key
// after it; config_setup_block_at marks the split.
const config_setting config_settings[] = {
    INT("xres", "Width", xres, 640, 64, 16384),
    INT("yres", "Height", yres, 480, 48, 16384),
    INT("draw_time", "Draw Time", draw_time, 0, 0, 1),
    INT("draw_fps", "Draw FPS", draw_fps, 0, 0, 1),
    INT("draw_ping", "Draw Ping", draw_ping, 1, 0, 1),
    INT("spy", "Spy", spy, 0, 0, 1),
    TEXT("track", "Track", track, 127),
    CHOICE("record", "Record Demo", record, no_yes, 0),
    CHOICE("skill", "Robot Skill", skill, skill_items, 0),
    NUMBER("minutes", "Minutes", minutes, 0, 0, 60, 1),
    NUMBER("laps", "Laps", laps, 5, 0, 50, 1),
    {"slot%02d", "Gate %d", config_choice, AT(slots), config_slot_count, sizeof(int), 0, 0, 0, 0, slot_items,
     static_cast<int>(sizeof slot_items / sizeof slot_items[0]), 0, false, false},
    NUMBER("ghost_fade_distance", "Ghost Fade Distance", ghost_fade_distance, 10, 0, 40, 1),
    CHOICE("time_trial_abort", "Backing Up Aborts Attempt", time_trial_abort, no_yes, 1),
    // (the bike setup block)
    {"video_mode", "Video Mode", config_video, AT(video_mode), 1, 0, 0, 0, 0, 0, nullptr, 0, 0, false, false},
    TEXT("server_name", "Server", server_name, server_name_capacity),
    {"server_name_hist%02d", "Server %d", config_text, AT(server_name_hist), server_history_count,
     sizeof(game_settings::server_name_hist[0]), 0, 0, 0, 0, nullptr, 0, server_name_capacity - 1, true, false},
    NUMBER("ground_detail", "Ground Geometric Detail", ground_detail, 50, 0, 100, 1),
    NUMBER("ground_texture_detail", "Ground Texture Levels", ground_texture_detail, 9, 0, 10, 1),
    CHOICE("ground_texture_dim", "Ground Texture Resolution", ground_texture_dim, dim_items, 2),
    CHOICE("ground_mipmaps", "Enable Ground Mipmaps", ground_mipmaps, no_yes, 1),
    CHOICE("texture_compress", "Compress Textures", texture_compress, compress_items, 1),
    // The game has always started on the fourth method, kept as the default.
    CHOICE("render_texture", "Terrain Rendering Method", render_texture, render_items, 2),
    CHOICE("use_shader", "Use Shader Programs", use_shader, no_yes, 1),
    NUMBER("roost_density", "Roost Density", roost_density, 250, 0, 1000, 10),
    CHOICE("lens_flare", "Enable Lens Flares", lens_flare, no_yes, 1),
    CHOICE("reflections", "Enable Reflections", reflections, no_yes, 1),
    CHOICE("hide_rider", "Hide 1st Person Rider", hide_rider, no_yes, 0),
    CHOICE("rigid_camera", "Rigid 3rd person camera", rigid_camera, no_yes, 0),
    NUMBER("model_detail", "Model Geometric Detail", model_detail, 50, 0, 100, 1),
    NUMBER("model_texture_detail", "Model Texture Detail", model_texture_detail, 9, 0, 10, 1),
    NUMBER("fov", "Field Of View", fov, 110, 10, 170, 1),
    NUMBER("first_person_height", "1st Person Height", first_person_height, 0, 0, 1, 0.03125),
    NUMBER("first_person_angle", "1st Person Angle", first_person_angle, 0, 0, 40, 1),
    NUMBER("third_person_height", "3rd Person Height", third_person_height, 5, 0, 20, 1),
    NUMBER("third_person_distance", "3rd Person Distance", third_person_distance, 10, 5, 40, 1),
    NUMBER("volume", "Volume", volume, 10, 0, 10, 1),
    NUMBER("comp_volume", "Competitor Volume", comp_volume, 8, 0, 10, 1),
    CHOICE("playback_mode", "Playback Mode", playback_mode, playback_items, 0),
    INT("billboard_optimize_lookahead", "Billboard Lookahead", billboard_optimize_lookahead, 8, 0, 1000),
    INT("message_lines", "Message Lines", message_lines, 5, 0, 100),
    INT("demo_backups", "Demo Backups", demo_backups, 0, 0, 100),
    // Read, never written.
    {"use_fbo", "Use Framebuffer Objects", config_choice, AT(use_fbo), 1, 0, 1, 0, 0, 0, no_yes, 2, 0, false, true},
};
#undef AT
#undef INT
#undef CHOICE
#undef NUMBER
#undef TEXT
const int config_setting_count = sizeof config_settings / sizeof config_settings[0];
// This index must move with any entry added before "video_mode". Otherwise config_write_stream
// inserts the setup block in the wrong place.
static constexpr int config_setup_block_at = 14;   // index of "video_mode"
// Indices into render_items: "Hardware/Copy" and "Hardware/Direct".
static constexpr int render_hardware_copy = 1, render_hardware_direct = 2;

static constexpr const char* default_server_name = "localhost";

// ---- sources ----------------------------------------------------------------

struct source_entry {
    // Interned, so note_source compares pointers.
    const char* key;        // interned
    config_source source;
};
static source_entry sources[source_table_size];
static int source_count;

const char* config_source_name(config_source s)
{
    switch (s) {
    case config_from_file: return "file";
    case config_from_command_line: return "command line";
    default: return "default";
    }
}

// Interning makes equal keys share one pointer. A later source replaces an earlier one: a key read
// from the file and then from the command line reports "command line".
static void note_source(const char* key, config_source from)
{
    const char* k = intern_string(key);
    for (int i = 0; i < source_count; i++)
        if (sources[i].key == k) {
            sources[i].source = from;
            return;
        }
    if (source_count < source_table_size)
        sources[source_count++] = {k, from};
}

config_source config_source_of(const char* key)
{
    // strcmp, not pointer compare, since the caller's key need not be interned.
    for (int i = 0; i < source_count; i++)
        if (!strcmp(sources[i].key, key))
            return sources[i].source;
    return config_from_default;
}

// ---- value parsing ----------------------------------------------------------

static void say(char* why, size_t size, const char* text)
{
    // why may be null or zero-sized; then nothing is written.
    if (why && size)
        text_copy(why, size, text);
}

// A "%f" scan: a decimal number at the start of text (blanks first), finite.
static bool scan_number(const char* text, double* out, char* why, size_t why_size)
{
    // strtod skips leading blanks and stops at the first non-number, so "12abc" reads 12. "inf"
    // and "nan" parse but are refused below, and ERANGE (overflow, and possibly underflow) is
    // refused as well.
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text) {
        say(why, why_size, "not a number");
        return false;
    }
    if (!std::isfinite(v) || errno == ERANGE) {
        say(why, why_size, "not a finite number");
        return false;
    }
    *out = v;
    return true;
}

static bool scan_in_range(const char* text, double lo, double hi, double* out, char* why, size_t why_size)
{
    double v;
    if (!scan_number(text, &v, why, why_size))
        return false;
    // Both ends are inclusive: laps 0 and 50 are accepted, 50.5 is not.
    if (v < lo || v > hi) {
        if (why)
            snprintf(why, why_size, "outside %g to %g", lo, hi);
        return false;
    }
    *out = v;
    return true;
}

static bool scan_integer(const char* text, double lo, double hi, int* out, char* why, size_t why_size)
{
    char* end = nullptr;
    errno = 0;
    // Base 10 only, and trailing text is ignored: "7.9" reads 7. The long is compared against the
    // double bounds before it is narrowed to int.
    long v = strtol(text, &end, 10);
    if (end == text) {
        say(why, why_size, "not a number");
        return false;
    }
    if (errno == ERANGE || v < lo || v > hi) {
        if (why)
            snprintf(why, why_size, "outside %g to %g", lo, hi);
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// Exact, case-sensitive match: "yes" is not "Yes".
static int find_item(const char* const* items, int count, const char* text)
{
    for (int i = 0; i < count; i++)
        if (!strcmp(items[i], text))
            return i;
    return -1;
}

// A value cut at its capacity must not end in what reading strips.
static void drop_trailing_returns(char* text)
{
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = 0;
}

// A data name part that stays where it is put: no folders, no "..".
static bool plain_name(const char* name)
{
    // An empty name is refused, and so is any name containing "..", even "my..setup".
    return *name && !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

// Maps raw / 32768 linearly so that low gives 0 and high gives 1, clamped to 0..1. For example,
// raw 16384 with range 0.0625..0.9375 gives (0.5 - 0.0625) / 0.875 = 0.5. raw -32768 with the
// negative range gives (-1 + 0.0625) / -0.875 = 1.07, clamped to 1.
float binding_axis_value(int32_t raw, float low, float high)
{
    if (!(low != high))
        return 0;
    float v = (static_cast<float>(raw) / 32768.0f - low) / (high - low);
    // A NaN fails v > 0 and gives 0.
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

bool binding_parse(const char* value, binding_value* out, char* why, size_t why_size)
{
    // Only leading blanks are skipped; trailing ones become part of the control name.
    while (*value == ' ' || *value == '\t')
        value++;
    binding_value b = {};
    b.low = 0;
    b.high = 1;
    const char* close = strchr(value, ')');
    double lo, hi;
    int used = 0;
    // Three forms: "(lo,hi)name" is an axis, "(k)name" is a key, and a bare name is a key. A value
    // starting with '(' that matches neither form, such as "(abc)x", is taken whole as a key name.
    if (value[0] == '(' && close && sscanf(value, "(%lf,%lf)%n", &lo, &hi, &used) == 2 && used > 0) {
        // Infinities, NaN and magnitudes over 1e6 are refused before rounding.
        if (!std::isfinite(lo) || !std::isfinite(hi) || std::fabs(lo) > 1e6 || std::fabs(hi) > 1e6) {
            say(why, why_size, "axis range not finite");
            return false;
        }
        // Kept to the six decimals the file holds, so a written range reads back.
        lo = std::round(lo * 1e6) / 1e6;
        hi = std::round(hi * 1e6) / 1e6;
        // Compared after rounding and as floats, the form they are stored in. For example, 0.1 and
        // 0.1000001 round to the same six decimals and are refused.
        if (static_cast<float>(lo) == static_cast<float>(hi)) {
            say(why, why_size, "axis range low equals high");
            return false;
        }
        b.axis = 1;
        b.low = static_cast<float>(lo);
        b.high = static_cast<float>(hi);
        value += used;
    } else if (!strncmp(value, "(k)", 3)) {
        value += 3;
    }
    if (!*value) {
        say(why, why_size, "no control name");
        return false;
    }
    // text_copy fails when the name doesn't fit b.control; the previous binding is then kept.
    if (!text_copy(b.control, sizeof b.control, value)) {
        say(why, why_size, "control name too long");
        return false;
    }
    *out = b;
    return true;
}

// ---- the registry ------------------------------------------------------------

static void* value_at(game_settings* s, const config_setting& c, int index)
{
    // Numbered settings sit stride bytes apart: slot 3 is at offsetof(slots) + 3 * sizeof(int).
    return reinterpret_cast<char*>(s) + c.offset + static_cast<size_t>(index) * c.stride;
}
static const void* value_at(const game_settings& s, const config_setting& c, int index)
{
    return reinterpret_cast<const char*>(&s) + c.offset + static_cast<size_t>(index) * c.stride;
}

// The entry and number of a key; null when it is not a registry key.
static const config_setting* find_setting(const char* key, int* index)
{
    for (const config_setting& c : config_settings) {
        if (c.count == 1) {
            if (!strcmp(c.key, key)) {
                *index = 0;
                return &c;
            }
            continue;
        }
        // Numbered keys end in the 4 characters "%02d". A match needs the prefix and then exactly
        // two digits below count: "slot07" gives index 7, while "slot7" and "slot007" are not
        // found.
        size_t prefix = strlen(c.key) - 4;   // the key without "%02d"
        if (strncmp(c.key, key, prefix) != 0)
            continue;
        const char* digits = key + prefix;
        if (digits[0] >= '0' && digits[0] <= '9' && digits[1] >= '0' && digits[1] <= '9' && !digits[2]) {
            int n = (digits[0] - '0') * 10 + (digits[1] - '0');
            if (n < c.count) {
                *index = n;
                return &c;
            }
        }
    }
    return nullptr;
}

static void set_default(game_settings* s, const config_setting& c, int i)
{
    void* v = value_at(s, c, i);
    switch (c.kind) {
    case config_integer:
    case config_choice:
    case config_video: *static_cast<int*>(v) = static_cast<int>(c.initial); break;
    case config_number: *static_cast<float*>(v) = static_cast<float>(c.initial); break;
    case config_text:
        // server_name alone gets "localhost"; every other text setting starts empty.
        static_cast<char*>(v)[0] = 0;
        if (c.offset == offsetof(game_settings, server_name))
            text_copy(static_cast<char*>(v), server_name_capacity + 1, default_server_name);
        break;
    }
}

// Zeroes the record, applies every entry's default and restores the bindings. The slot defaults
// are then replaced: slot 0 Human, slots 1..7 Robot, and the rest stay Empty (0).
void settings_set_defaults(game_settings* s)
{
    *s = {};
    for (const config_setting& c : config_settings)
        for (int i = 0; i < c.count; i++)
            set_default(s, c, i);
    settings_restore_bindings(s);
    // A first race from "New Race" has the player on gate 1 and a field of
    // robots beside him, not an empty starting line.
    s->slots[0] = default_player_gate;
    for (int i = 1; i <= default_robot_gates; i++)
        s->slots[i] = default_robot_gate;
}

// sticky_dab is copied from the setup defaults. The source table is cleared, so every key reports
// default until it is read again.
void config_defaults(game_settings* s, bike_setup* b)
{
    settings_set_defaults(s);
    setup_defaults(b);
    s->sticky_dab = b->sticky_dab;
    source_count = 0;
}

// Parses value into field i of the entry. Numeric and choice values are stored only on success, so
// a refused value leaves the field unchanged.
static bool apply_setting(game_settings* s, const config_setting& c, int i, const char* value, char* why,
                          size_t why_size)
{
    void* v = value_at(s, c, i);
    switch (c.kind) {
    case config_integer:
        return scan_integer(value, c.minimum, c.maximum, static_cast<int*>(v), why, why_size);
    case config_number: {
        double d;
        if (!scan_in_range(value, c.minimum, c.maximum, &d, why, why_size))
            return false;
        *static_cast<float*>(v) = static_cast<float>(d);
        return true;
    }
    case config_choice: {
        int n = find_item(c.items, c.item_count, value);
        if (n < 0) {
            say(why, why_size, "not one of the choices");
            return false;
        }
        *static_cast<int*>(v) = n;
        // use_fbo also sets render_texture: "Yes" gives Hardware/Direct (2) and "No" gives
        // Hardware/Copy (1). Lines are applied in order, so whichever of the two keys comes later
        // wins.
        if (c.offset == offsetof(game_settings, use_fbo))
            s->render_texture = n ? render_hardware_direct : render_hardware_copy;
        return true;
    }
    case config_video: {
        const video_mode_choice* items = nullptr;
        // The index is taken from the video mode list at read time, so a label missing from the
        // current list is refused.
        int count = video_mode_choices(&items);
        for (int n = 0; items && n < count; n++)
            if (!strcmp(items[n].label, value)) {
                *static_cast<int*>(v) = n;
                return true;
            }
        say(why, why_size, "not one of the video modes");
        return false;
    }
    case config_text: {
        size_t len = strlen(value);
        // Only entries with refuse_long (the server history) refuse a long value; the others are
        // cut at their capacity, e.g. a 200-character track kept as 127.
        if (c.refuse_long && len > static_cast<size_t>(c.capacity)) {
            say(why, why_size, "too long");
            return false;
        }
        char* text = static_cast<char*>(v);
        // text[keep] is written at up to capacity, so each text field needs capacity + 1 bytes.
        size_t keep = len < static_cast<size_t>(c.capacity) ? len : static_cast<size_t>(c.capacity);
        memcpy(text, value, keep);
        text[keep] = 0;
        drop_trailing_returns(text);
        return true;
    }
    }
    return false;
}

// Tries, in order, the bike setup keys, the registry, the bindings and the one known obsolete key.
// Results: ignored (no "=", no key, unknown key), skipped (known key, value refused or too long),
// applied.
config_line_result config_apply_line(game_settings* s, bike_setup* b, const char* line, char* why,
                                     size_t why_size, config_source from)
{
    say(why, why_size, "");
    const char* eq = strchr(line, '=');
    if (!eq) {
        say(why, why_size, line[strspn(line, " \t\r\n")] ? "no \"=\"" : "an empty line");
        return config_line_ignored;
    }
    char key[config_key_max];
    size_t key_len = static_cast<size_t>(eq - line);
    // A key of config_key_max characters or more can't be a setting.
    if (key_len == 0 || key_len >= sizeof key) {
        say(why, why_size, key_len == 0 ? "no key before \"=\"" : "not a setting");
        return config_line_ignored;
    }
    memcpy(key, line, key_len);
    key[key_len] = 0;
    char value[config_line_max];
    if (!text_copy(value, sizeof value, eq + 1)) {
        say(why, why_size, "line too long");
        return config_line_skipped;
    }
    size_t n = strlen(value);
    // Only CR and LF are stripped, so Windows line endings read. Blanks around the value stay:
    // "laps= 5" works because strtod skips them, but "record= Yes" is not one of the choices.
    while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n'))
        value[--n] = 0;

    bool applied = false;
    // setup_apply_line returns true for any setup key; applied false means its value was refused.
    // Other keys fall through to the registry.
    if (setup_apply_line(b, key, value, why, why_size, &applied)) {
        if (!applied)
            return config_line_skipped;
        // Keeps the settings' sticky_dab in step with the setup after every setup line.
        s->sticky_dab = b->sticky_dab;
        note_source(key, from);
        // A "bike" line also resets bike_texture in setup_apply_line, so that key's source changes
        // too.
        if (!strcmp(key, "bike"))
            note_source("bike_texture", from);
        return config_line_applied;
    }
    int index = 0;
    if (const config_setting* c = find_setting(key, &index)) {
        if (!apply_setting(s, *c, index, value, why, why_size))
            return config_line_skipped;
        note_source(key, from);
        // A use_fbo line changed render_texture too, so its source is noted as well.
        if (c->offset == offsetof(game_settings, use_fbo))
            note_source("render_texture", from);
        return config_line_applied;
    }
    // Each binding has two keys, one per set; the first binding whose key or pad_key matches takes
    // the value.
    for (int i = 0; i < binding_count; i++) {
        binding_value* target = !strcmp(binding_defaults[i].key, key)       ? &s->bindings[i]
                              : !strcmp(binding_defaults[i].pad_key, key) ? &s->pad_bindings[i]
                                                                            : nullptr;
        if (target) {
            if (!binding_parse(value, target, why, why_size))
                return config_line_skipped;
            note_source(key, from);
            return config_line_applied;
        }
    }
    if (!strcmp(key, "ground_texture_distance")) {
        say(why, why_size, "an old setting the game no longer uses");
        return config_line_ignored;
    }
    say(why, why_size, "not a setting");
    return config_line_ignored;
}

// Returns the number of skipped lines. Skipped lines are logged and passed to on_skip; ignored
// lines go only to on_ignore, unlogged and uncounted.
int config_read_stream(file_stream* in, const char* name, game_settings* s, bike_setup* b, config_source from,
                       config_skip_fn on_skip, void* context, config_skip_fn on_ignore)
{
    char line[config_line_max];
    char why[128];
    int number = 0, skipped = 0;
    while (stream_gets(in, line, sizeof line)) {
        number++;
        size_t len = strlen(line);
        // A line is cut when it lacks its '\n' and more input follows; a last line without a
        // newline at end of file is not cut. A 1100-byte line has its first 1023 bytes read, the
        // rest consumed up to its newline, and is skipped.
        bool cut = len > 0 && line[len - 1] != '\n' && stream_peekc(in) >= 0;
        if (cut) {   // the rest of an overlong line is dropped with it
            int ch;
            while ((ch = stream_getc(in)) >= 0 && ch != '\n') {
            }
        }
        // Cut lines are never applied, so a truncated value can't be stored.
        config_line_result r = cut ? config_line_skipped : config_apply_line(s, b, line, why, sizeof why, from);
        if (cut)
            text_copy(why, sizeof why, "line too long");
        if (r == config_line_applied)
            continue;
        // CR/LF are stripped only for the log and callbacks, after applying.
        while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n'))
            line[--len] = 0;
        if (r == config_line_ignored) {
            if (on_ignore)
                on_ignore(context, number, line, why);
            continue;
        }
        skipped++;
        // %.200s bounds how much of a line reaches the log.
        log_printf("%s: line %d skipped: '%.200s' (%s)\n", name, number, line, why);
        if (on_skip)
            on_skip(context, number, line, why);
    }
    return skipped;
}

bool config_read(game_settings* s, bike_setup* b)
{
    // The home root's file only: a "config" among the game data is not the player's.
    char path[path_max];
    // If the home path or the open fails, nothing is read and the caller keeps its defaults.
    file_stream* in = home_path(path, sizeof path, config_name) ? stream_open(path, "r") : nullptr;
    if (!in)
        return false;
    int skipped = config_read_stream(in, config_name, s, b, config_from_file, nullptr, nullptr);
    stream_close(in);
    // What the next race will use, so a start shows which file it took.
    log_printf("Configuration '%s' read (%d lines skipped): track '%s', bike '%s', %g laps, %g minutes, "
               "skill %s, 1st person height %g\n",
               path, skipped, s->track, b->bike, double(s->laps), double(s->minutes),
               s->skill >= 0 && s->skill < 3 ? skill_items[s->skill] : "?", double(s->first_person_height));
    return true;
}

// ---- writing -------------------------------------------------------------------

static bool write_setting(file_stream* out, const game_settings& s, const config_setting& c)
{
    bool ok = true;
    for (int i = 0; i < c.count; i++) {
        char key[config_key_max];
        // c.key is used as the format: single keys hold no '%', so i is unused, while numbered
        // keys become "slot00", "slot01" and so on.
        snprintf(key, sizeof key, c.key, i);
        const void* v = value_at(s, c, i);
        switch (c.kind) {
        case config_integer: ok &= stream_printf(out, "%s=%d\n", key, *static_cast<const int*>(v)); break;
        // %f writes six decimals. binding_parse rounds axis ranges to the same precision, so they
        // read back unchanged.
        case config_number: ok &= stream_printf(out, "%s=%f\n", key, double(*static_cast<const float*>(v))); break;
        case config_choice: {
            int n = *static_cast<const int*>(v);
            // A choice index outside the items writes no line at all for that key.
            if (n >= 0 && n < c.item_count)
                ok &= stream_printf(out, "%s=%s\n", key, c.items[n]);
            break;
        }
        case config_video: {
            const video_mode_choice* items = nullptr;
            int count = video_mode_choices(&items);
            int n = *static_cast<const int*>(v);
            if (items && n >= 0 && n < count)
                ok &= stream_printf(out, "%s=%s\n", key, items[n].label);
            break;
        }
        case config_text: ok &= stream_printf(out, "%s=%s\n", key, static_cast<const char*>(v)); break;
        }
    }
    return ok;
}

// Writes the registry entries in order, with the bike setup block inserted just before
// "video_mode", and leaves out read-only entries. It then writes the set 0 bindings and the set 1
// bindings, omitting empty ones. ok accumulates, so one failed line fails the write while the rest
// is still attempted.
bool config_write_stream(file_stream* out, const game_settings& s, const bike_setup& b)
{
    bool ok = true;
    for (int i = 0; i < config_setting_count; i++) {
        if (i == config_setup_block_at)
            ok &= setup_write(out, b);
        if (!config_settings[i].read_only)
            ok &= write_setting(out, s, config_settings[i]);
    }
    for (int set = 0; set < 2; set++)
        for (int i = 0; i < binding_count; i++) {
            const binding_value& v = set == 0 ? s.bindings[i] : s.pad_bindings[i];
            const char* key = set == 0 ? binding_defaults[i].key : binding_defaults[i].pad_key;
            if (!v.control[0])
                continue;
            // An axis is written as "(low,high)name" and a key as "(k)name", the forms
            // binding_parse reads back.
            if (v.axis)
                ok &= stream_printf(out, "%s=(%f,%f)%s\n", key, double(v.low), double(v.high), v.control);
            else
                ok &= stream_printf(out, "%s=(k)%s\n", key, v.control);
        }
    return ok;
}

// Makes the backup first, then writes the stream and commits it. Any failure returns false and
// leaves the previous file in place. The path resolved here serves only the backup; stream_open is
// given name itself.
bool config_write_to(const char* name, const game_settings& s, const bike_setup& b)
{
    // The previous file is kept as the one backup "NAME.~1~", replaced at
    // every write: a numbered backup per exit would pile up until the
    // numbers ran out and the write failed.
    char path[path_max];
    bool have_path = name[0] == '@' ? home_path(path, sizeof path, name) : text_copy(path, sizeof path, name);
    // If the backup fails, nothing is written.
    if (!have_path || !atomic_backup_replace(path)) {
        log_printf("Can't write '%s': its backup could not be made\n", name);
        return false;
    }
    file_stream* out = stream_open(name, "w");
    if (!out) {
        log_printf("Can't write '%s'\n", name);
        return false;
    }
    if (!config_write_stream(out, s, b)) {
        // A failed write is abandoned, so the partial output never replaces the file.
        stream_abandon(out);
        log_printf("Can't write '%s': the old file is kept\n", name);
        return false;
    }
    if (!stream_commit(out)) {
        log_printf("Can't write '%s': the old file is kept\n", name);
        return false;
    }
    return true;
}

bool config_write(const game_settings& s, const bike_setup& b) { return config_write_to(config_name, s, b); }

// ---- the bike setup block ---------------------------------------------------------

struct setup_text_key {
    const char* key;
    size_t offset;      // in bike_setup
    // Characters kept; the field holds capacity + 1 bytes.
    int capacity;       // characters kept
};
// The order here is also the write order: "bike" comes before "bike_texture", so a written file
// reads back with its texture, since a "bike" line resets the texture.
static const setup_text_key setup_texts[] = {
    {"bike", offsetof(bike_setup, bike), setup_text_size - 1},
    {"name", offsetof(bike_setup, name), setup_name_capacity},
    {"number", offsetof(bike_setup, number), setup_number_capacity},
    {"rider_texture", offsetof(bike_setup, rider_texture), setup_text_size - 1},
    {"head_texture", offsetof(bike_setup, head_texture), setup_text_size - 1},
    {"bike_texture", offsetof(bike_setup, bike_texture), setup_text_size - 1},
    {"wheel_texture", offsetof(bike_setup, wheel_texture), setup_text_size - 1},
};
// In setup_write the choice items go between number items 15 and 16.
static constexpr int setup_numbers_before_choices = 16;   // "stability" .. "restricted_lock"

static char* setup_text(bike_setup* b, const setup_text_key& t) { return reinterpret_cast<char*>(b) + t.offset; }
static const char* setup_text(const bike_setup& b, const setup_text_key& t)
{
    return reinterpret_cast<const char*>(&b) + t.offset;
}

// Returns true when key is a setup key, even when the value is refused, and sets *applied only
// when stored. Returns false for any other key, so the caller tries its own tables.
bool setup_apply_line(bike_setup* b, const char* key, const char* value, char* why, size_t why_size,
                      bool* applied)
{
    *applied = false;
    for (const setup_text_key& t : setup_texts) {
        if (strcmp(t.key, key) != 0)
            continue;
        char* dst = setup_text(b, t);
        if (!strcmp(key, "bike")) {
            // Legacy bike names are translated first, and the result must be a catalogue model. A
            // new bike resets bike_texture to "default", so a bike_texture line only sticks after
            // the "bike" line.
            const char* name = translate_legacy_bike_name(value);
            if (!find_bike_model(name)) {
                say(why, why_size, "not a bike of the catalogue");
                return true;
            }
            text_copy(dst, static_cast<size_t>(t.capacity) + 1, name);
            text_copy(b->bike_texture, sizeof b->bike_texture, "default");
        } else if (strstr(key, "_texture")) {
            // A texture name must be plain and fit its capacity; a long one is refused, not cut.
            if (!plain_name(value) || strlen(value) > static_cast<size_t>(t.capacity)) {
                say(why, why_size, "not a texture name");
                return true;
            }
            text_copy(dst, static_cast<size_t>(t.capacity) + 1, value);
        } else {   // "name", "number": cut at the capacity
            // "name" and "number" are cut at their capacity, not refused.
            size_t keep = strlen(value);
            if (keep > static_cast<size_t>(t.capacity))
                keep = static_cast<size_t>(t.capacity);
            memcpy(dst, value, keep);
            dst[keep] = 0;
            drop_trailing_returns(dst);
        }
        *applied = true;
        return true;
    }
    // Number items go through the shared range check, and the value is stored through a pointer to
    // member.
    if (const setup_number_item* it = find_setup_number_item(key)) {
        double v;
        if (!scan_in_range(value, it->minimum, it->maximum, &v, why, why_size))
            return true;
        b->*it->value = v;
        if (!strcmp(key, "stability"))
            stability_presets_apply(b, v);
        *applied = true;
        return true;
    }
    if (const setup_choice_item* it = find_setup_choice_item(key)) {
        int n = find_item(it->items, it->item_count, value);
        if (n < 0) {
            say(why, why_size, "not one of the choices");
            return true;
        }
        b->*it->value = n;
        *applied = true;
        return true;
    }
    return false;
}

bool setup_write(file_stream* out, const bike_setup& b)
{
    bool ok = true;
    for (const setup_text_key& t : setup_texts)
        ok &= stream_printf(out, "%s=%s\n", t.key, setup_text(b, t));
    // Number items are written in their table order, with every choice item inserted when index
    // setup_numbers_before_choices is reached.
    for (int i = 0; i < setup_number_item_count; i++) {
        if (i == setup_numbers_before_choices)
            for (int k = 0; k < setup_choice_item_count; k++) {
                const setup_choice_item& c = setup_choice_items[k];
                int n = b.*c.value;
                if (n >= 0 && n < c.item_count)
                    ok &= stream_printf(out, "%s=%s\n", c.key, c.items[n]);
            }
        const setup_number_item& it = setup_number_items[i];
        ok &= stream_printf(out, "%s=%f\n", it.key, b.*it.value);
    }
    return ok;
}

// Trims trailing blanks and CR/LF, requires a plain name, and puts it under "@setups/". "fast
// \r\n" gives "@setups/fast", and "../x" is refused.
bool setup_file_name(const char* name, char* out, size_t size)
{
    char trimmed[path_max];
    if (!text_copy(trimmed, sizeof trimmed, name))
        return false;
    size_t n = strlen(trimmed);
    while (n > 0 && (trimmed[n - 1] == ' ' || trimmed[n - 1] == '\t' || trimmed[n - 1] == '\r' ||
                     trimmed[n - 1] == '\n'))
        trimmed[--n] = 0;
    if (!plain_name(trimmed))
        return false;
    return text_copy(out, size, setups_prefix) && text_append(out, size, trimmed);
}

// Applies each line to b in order. Unknown keys are passed over silently; refused setup values are
// logged. Returns true once the file is open, even if every line was skipped.
bool readsetup(const char* name, bike_setup* b)
{
    char file[path_max];
    if (!setup_file_name(name, file, sizeof file)) {
        log_printf("Setup name '%.200s' refused: a plain name without '/', '\\' or '..' is needed\n", name);
        return false;
    }
    file_stream* in = stream_open(file, "r");
    if (!in)
        return false;
    char line[config_line_max];
    char why[128];
    int number = 0;
    while (stream_gets(in, line, sizeof line)) {
        number++;
        size_t len = strlen(line);
        while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n'))
            line[--len] = 0;
        const char* eq = strchr(line, '=');
        // Lines without "=", with an empty key or with a key of config_key_max characters or more
        // are passed over unlogged.
        if (!eq || eq == line || eq - line >= config_key_max)
            continue;
        char key[config_key_max];
        memcpy(key, line, static_cast<size_t>(eq - line));
        key[eq - line] = 0;
        bool applied = false;
        if (setup_apply_line(b, key, eq + 1, why, sizeof why, &applied) && !applied)
            log_printf("%s: line %d skipped: '%.200s' (%s)\n", file, number, line, why);
    }
    stream_close(in);
    return true;
}

// The file is written with no backup. A failed write is abandoned, and the commit's result is
// returned as is.
bool writesetup(const char* name, const bike_setup& b)
{
    char file[path_max];
    if (!setup_file_name(name, file, sizeof file)) {
        log_printf("Setup name '%.200s' refused: a plain name without '/', '\\' or '..' is needed\n", name);
        return false;
    }
    file_stream* out = stream_open(file, "w");
    if (!out) {
        log_printf("Can't write '%s'\n", file);
        return false;
    }
    if (!setup_write(out, b)) {
        stream_abandon(out);
        log_printf("Can't write '%s'\n", file);
        return false;
    }
    return stream_commit(out);
}
