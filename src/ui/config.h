// config.h -- the settings registry, the "@config" file and bike setup files.
//
// Owns: the one table of configuration settings (key, menu label, kind,
// default, range or items, file order) over the game_settings record, the
// bike setup block over bike_setup (its items live in bike/setup.h), the
// bindings (binding_count of them), and the text form of all of them.  Needs: the data
// streams (reading through every root, writing to the home root through a
// temporary and a rename, the old file kept as a numbered backup), the bike
// catalogue for the "bike" choice, the platform's video mode list.  Knows
// nothing of windows, GL or input devices.
//
// File syntax: one "key=value" line per setting; the key is everything
// before the first "=", compared exactly; the value is the rest without its
// trailing CR and LF.  Lines without "=" and unknown keys are ignored.  A
// value the setting cannot take -- a number that does not scan, lies outside
// the range or is not finite, an unknown choice item, an unknown bike, an
// axis range whose ends are equal -- is skipped with a log line and never
// stored.  Promises: writing then reading gives every setting back (numbers
// to six decimals); a failed write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/settings.h"

struct bike_setup;
struct file_stream;

enum config_kind {
    config_integer,   // "%d" scan, in [minimum, maximum]
    config_choice,    // one of items, stored as its index
    config_number,    // "%f" scan, in [minimum, maximum], stored as float
    config_text,      // copied, cut at capacity (or refused when too long)
    config_video,     // the platform's video mode list, stored as its index
};

// One setting of the game_settings record.  A key holding "%02d" stands for
// `count` keys numbered from 00, their values `stride` bytes apart.
struct config_setting {
    const char* key;              // "laps", "slot%02d"
    const char* label;            // menu label, "Laps"
    config_kind kind;
    size_t offset;                // of the value in game_settings
    int count;                    // keys this entry stands for (1 for most)
    size_t stride;                // bytes between the numbered values
    double initial;               // default: value, or item index
    double minimum, maximum;      // integer and number range
    double step;                  // number: menu step
    const char* const* items;     // choice items, item_count of them
    int item_count;
    int capacity;                 // text: characters kept
    bool refuse_long;             // text: a longer value is refused, not cut
    bool read_only;               // read but never written
};
extern const config_setting config_settings[];
extern const int config_setting_count;

// Where a setting's current value came from ("config show").
enum config_source { config_from_default, config_from_file, config_from_command_line };
const char* config_source_name(config_source s);   // "default", "file", "command line"

enum config_line_result {
    config_line_applied,   // a known key took the value
    config_line_ignored,   // no "=", an empty or unknown key, a retired key: silently passed over; why says which
    config_line_skipped,   // a known key refused the value; why says so
};

// Every setting to its default, then the bike setup to its defaults with
// the stability presets; every source back to "default".
void config_defaults(game_settings* s, bike_setup* b);

// Applies one line (a trailing CR/LF is dropped).  The bike setup keys are
// offered first (setup_apply_line).  why (may be null) gets the reason of a
// skip.  An applied key's source becomes from.
config_line_result config_apply_line(game_settings* s, bike_setup* b, const char* line, char* why,
                                     size_t why_size, config_source from);

// Reads every line of a stream; each skipped line is logged as
// "NAME: line N skipped: 'TEXT' (WHY)" and handed to on_skip when given;
// each ignored line (not logged) goes to on_ignore when given.  Returns
// the number of lines skipped.
typedef void (*config_skip_fn)(void* context, int line_number, const char* line, const char* why);
int config_read_stream(file_stream* in, const char* name, game_settings* s, bike_setup* b,
                       config_source from, config_skip_fn on_skip, void* context,
                       config_skip_fn on_ignore = nullptr);

// "@config" in the home root: a missing file changes nothing (false); an
// existing one is read (true).
bool config_read(game_settings* s, bike_setup* b);
// Writes every key in file order.
bool config_write_stream(file_stream* out, const game_settings& s, const bike_setup& b);
// Replaces "@config" (numbered backup of the old one); false, logged, and
// the old file untouched when any write fails.
bool config_write(const game_settings& s, const bike_setup& b);
// Same into another data name or path.
bool config_write_to(const char* name, const game_settings& s, const bike_setup& b);

// The source of a key ("laps", "slot03", "throttle_key"); default for an
// unknown key.
config_source config_source_of(const char* key);

// ---- the bike setup block ----

// One line of the bike setup table: false when key is not a setup key.
// A known key with a refused value returns true with why filled.
bool setup_apply_line(bike_setup* b, const char* key, const char* value, char* why, size_t why_size,
                      bool* applied);
bool setup_write(file_stream* out, const bike_setup& b);

// "@setups/" + name, the name with trailing blanks removed; false for an
// empty name or one holding "/", "\\" or "..".
bool setup_file_name(const char* name, char* out, size_t size);
// "readsetup": applies every line of the file; false when it can't be
// opened (or the name is refused).
bool readsetup(const char* name, bike_setup* b);
// "writesetup": writes the block through a temporary and a rename.
bool writesetup(const char* name, const bike_setup& b);

// ---- bindings ----

// An axis position (-32768..32767) through a binding's range:
// clamp((raw / 32768 - low) / (high - low), 0, 1); 0 when low == high.
float binding_axis_value(int32_t raw, float low, float high);

// Reads a binding value: "(k)NAME" or "NAME" a key, "(LOW,HIGH)NAME" an
// axis.  False (and *out unchanged) for an empty name or LOW == HIGH.
bool binding_parse(const char* value, binding_value* out, char* why, size_t why_size);
