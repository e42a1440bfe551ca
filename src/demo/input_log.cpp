// input_log.cpp -- the ".vkinputs" side file of a demo (see input_log.h).
#include "demo/input_log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "base/text.h"
#include "base/xmalloc.h"
#include "data/paths.h"
#include "data/stream.h"
#include "demo/demo_file.h"
#include "bike/ride.h"
#include "platform/log.h"

constexpr size_t max_log_text = size_t(1) << 30;   // bytes of text a recording may write at most
constexpr int gzip_window_bits = 15 + 16;           // deflate window, gzip wrapper
constexpr int read_packed = 16384;                  // bytes of compressed input read at a time
constexpr int read_text = 65536;                    // bytes of text inflated at a time
constexpr int64_t first_entries = 1024;             // first room of the entry array

// True from input_log_begin until input_log_finish or input_log_drop; input_log_note writes
// nothing while it is false.
static bool logging = false;
static input_log_setup pending_setup;
// The whole log is held in memory as text until input_log_finish packs it.
static std::string text;   // the lines so far

// ---- the text fields of the bike setup ----------------------------------------------
struct setup_text_field {
    // Maps a setup key to a text buffer of the bike setup and its size, so the writer and
    // parse_setup_line share one list of keys.
    const char* key;
    char* (*field)(bike_setup& s);
    size_t size;
};
// input_log_begin writes the setup text lines in this order. name and number get their capacity
// plus one byte for the NUL.
static const setup_text_field setup_texts[] = {
    {"bike", [](bike_setup& s) { return s.bike; }, setup_text_size},
    {"name", [](bike_setup& s) { return s.name; }, setup_name_capacity + 1},
    {"number", [](bike_setup& s) { return s.number; }, setup_number_capacity + 1},
    {"rider_texture", [](bike_setup& s) { return s.rider_texture; }, setup_text_size},
    {"head_texture", [](bike_setup& s) { return s.head_texture; }, setup_text_size},
    {"bike_texture", [](bike_setup& s) { return s.bike_texture; }, setup_text_size},
    {"wheel_texture", [](bike_setup& s) { return s.wheel_texture; }, setup_text_size},
};

static void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 1024-byte buffer and appends at most 1023 bytes of it. Longer output is cut
// there, and a formatting error (a negative n) appends nothing.
static void appendf(std::string& out, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

// ---- recording ----------------------------------------------------------------------------

void input_log_begin(const input_log_setup& s)
{
    // Beginning again discards any log still open without writing it.
    text.clear();
    pending_setup = s;
    logging = true;
    appendf(text, "VKINPUTS %d\n", input_log_version);
    appendf(text, "seed %u\ntrack %s\nlaps %d\nduration %d\nskill %d\npractice %d\n", s.seed, s.track, s.laps,
            s.duration_ticks, s.skill, s.practice);
    // %a writes each value as exact hexadecimal, so strtof in parse_float reads back the very same
    // float.
    appendf(text, "roost_frequency %d\nerode_amount %a\nlineup", s.roost_frequency, static_cast<double>(s.erode_amount));
    // Trailing zero slots are left off, but slot 0 is always written because parse_lineup needs at
    // least one value. Example: a lineup of 3, 7, 0, 0, ... is written "lineup 3,7".
    int last = input_log_slots - 1;
    while (last > 0 && s.lineup[last] == 0)
        last--;
    for (int i = 0; i <= last; i++)
        appendf(text, "%c%d", i ? ',' : ' ', s.lineup[i]);
    text += "\n";
    // A copy, because the field accessors take a non-const bike_setup.
    bike_setup copy = s.setup;
    for (const setup_text_field& f : setup_texts)
        appendf(text, "setup %s %s\n", f.key, f.field(copy));
    // Number items are written as %a for an exact round trip. Choice items are written as their
    // index, which is how parse_setup_line reads them back.
    for (int i = 0; i < setup_number_item_count; i++)
        appendf(text, "setup %s %a\n", setup_number_items[i].key, s.setup.*(setup_number_items[i].value));
    for (int i = 0; i < setup_choice_item_count; i++)
        appendf(text, "setup %s %d\n", setup_choice_items[i].key, s.setup.*(setup_choice_items[i].value));
    // The "inputs" line ends the header; entry lines follow it.
    text += "inputs\n";
}

bool input_log_active() { return logging; }

void input_log_note(int32_t tick, int slot, const bike_controls& given)
{
    if (!logging)
        return;
    // Logged after clamping, so a replay feeds the bike the values it actually took.
    bike_controls c = ride_controls_in_range(given);   // as the bike takes them
    appendf(text, "%d %d %a %a %a %a %d %a %a %a %a", tick, slot, double(c.steer), double(c.throttle),
            double(c.front_brake), double(c.rear_brake), c.shift, double(c.clutch), double(c.sit_dab),
            double(c.back_up), double(c.lean));
    // Written only when it is nonzero. This matches parse_entry, which reads a line ending after
    // nine values as return_to_track 0.
    if (c.return_to_track != 0)
        appendf(text, " %a", double(c.return_to_track));
    text += "\n";
}

void input_log_drop()
{
    logging = false;
    text.clear();
    // shrink_to_fit gives back the memory a long recording's text held, not just its length.
    text.shrink_to_fit();
}

// Deflates the text with a gzip wrapper.
static bool gzip_text(const std::string& in, std::string* out)
{
    // One deflate call with Z_FINISH writes into a buffer of deflateBound's size, which zlib
    // promises is enough. The single pass must therefore end in Z_STREAM_END, and any other result
    // fails. The settings are level 9, window 15 with the gzip wrapper, and memory level 8.
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(deflateBound(&z, in.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // The uInt cast holds because input_log_finish packs only text shorter than max_log_text (1
    // GiB).
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = static_cast<uInt>(out->size());
    int r = deflate(&z, Z_FINISH);
    // Trims the buffer to the bytes deflate produced.
    out->resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END;
}

bool input_log_finish(const char* name)
{
    if (!logging)
        return false;
    // read_lines accepts a log only once it has seen this "end" line.
    text += "end\n";
    std::string packed;
    // Text of max_log_text bytes or more is not packed. Either way the log is dropped just below,
    // so logging is over whether or not a file gets written.
    bool ok = text.size() < max_log_text && gzip_text(text, &packed);
    input_log_drop();
    // When packing failed, no file is opened and the same log line is written as for an open
    // failure.
    file_stream* s = ok ? stream_open(name, "wb") : nullptr;
    if (!s) {
        log_printf("Can't write the inputs of the demo to '%.900s'\n", name);
        return false;
    }
    // packed.size() fits an int, because the text is under 1 GiB and deflateBound adds only a
    // small margin to it.
    ok = stream_write(s, packed.data(), static_cast<int>(packed.size()));
    if (!ok) {
        stream_abandon(s);
        log_printf("Can't write the inputs of the demo to '%.900s'\n", name);
        return false;
    }
    // Once every byte is written, the result is whatever stream_commit reports.
    return stream_commit(s);
}

// ---- reading ---------------------------------------------------------------------------------

static bool refuse(char* why, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Formats the reason into why and returns false. Checks can then read "return refuse(...)", and
// "ok || refuse(...)" is true whenever ok is.
static bool refuse(char* why, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(why, size, format, args);
    va_end(args);
    return false;
}

int64_t input_log_entry_bound(int64_t frames, int riders)
{
    // With no frames or no riders the bound is 0. The bound counts at most input_log_local_riders
    // riders per frame, for one frame more than the demo holds. Example: 100 frames and 1 rider
    // give 101, capped at input_log_max_entries.
    if (frames < 0 || riders <= 0)
        return 0;
    int local = riders < input_log_local_riders ? riders : input_log_local_riders;
    int64_t bound = (frames + 1) * local;
    return bound < input_log_max_entries ? bound : input_log_max_entries;
}

// The inflater over the file: text comes out in blocks and is handed on a
// line at a time, so memory stays the size of the blocks whatever the file.
struct log_reader {
    file_stream* file;
    z_stream z;
    bool plain;                    // the file is the text itself, not gzip (read as gzread would)
    bool ended;                    // the gzip member ended (its CRC and length checked)
    bool damaged;                  // bad or truncated gzip data
    int64_t text_total;            // bytes inflated so far
    int64_t text_max;              // bytes of text the file may hold at most
    uint8_t packed[read_packed];
    uint8_t text[read_text];
    size_t text_at, text_end;      // ready bytes: text[text_at..text_end)
};

// too_long: a line reached the length limit without its LF. too_much: the inflated text passed
// text_max.
enum class line_result { line, end_of_text, damaged, too_long, too_much };

// Inflates the next block of text; false at the end of the text or on damage.
static bool reader_fill(log_reader* r)
{
    // Once the text has ended or gone bad, nothing more is read from the file.
    if (r->ended || r->damaged)
        return false;
    if (r->plain) {
        // Plain text is read straight into the text buffer. A read of 0 or less marks the end, so
        // a read error looks like the end of the text.
        int got = stream_read(r->file, r->text, sizeof r->text);
        r->ended = got <= 0;
        r->text_at = 0;
        r->text_end = got > 0 ? size_t(got) : 0;
        r->text_total += int64_t(r->text_end);
        return got > 0;
    }
    r->z.next_out = r->text;
    r->z.avail_out = sizeof r->text;
    // Loops until inflate yields at least one byte, reading more compressed input whenever the
    // block in hand is used up. A text block may come back only partly full.
    while (r->z.avail_out == sizeof r->text) {
        if (r->z.avail_in == 0) {
            int got = stream_read(r->file, r->packed, sizeof r->packed);
            // Running out of file before the gzip member has ended counts as damage, never as a
            // clean end.
            if (got <= 0) {
                r->damaged = true;   // the compressed data stops before its end
                return false;
            }
            r->z.next_in = r->packed;
            r->z.avail_in = static_cast<uInt>(got);
        }
        int z = inflate(&r->z, Z_NO_FLUSH);
        if (z == Z_STREAM_END) {
            // After the first gzip member ends, reader_fill reads nothing more, so bytes after it
            // are never inflated.
            r->ended = true;
            break;
        }
        // Any other code marks the file damaged, including Z_DATA_ERROR, which zlib gives for a
        // bad CRC.
        if (z != Z_OK) {
            r->damaged = true;
            return false;
        }
    }
    r->text_at = 0;
    r->text_end = sizeof r->text - r->z.avail_out;
    // text_total adds up every block, for next_line's check against text_max.
    r->text_total += int64_t(r->text_end);
    return r->text_end > 0;
}

// The next line without its LF, at most input_log_line_max - 1 bytes.
static line_result next_line(log_reader* r, char* line)
{
    size_t n = 0;
    for (;;) {
        if (r->text_at == r->text_end) {
            if (!reader_fill(r))
                return r->damaged ? line_result::damaged : line_result::end_of_text;
            // Checked after every block, so reading stops within one 64 KiB block of text_max
            // however far the file would inflate.
            if (r->text_total > r->text_max)
                return line_result::too_much;
        }
        uint8_t c = r->text[r->text_at++];
        if (c == '\n') {
            line[n] = 0;
            return line_result::line;
        }
        // A line that reaches input_log_line_max - 1 bytes without its LF is refused. A last line
        // with no LF reports end_of_text, which read_lines treats as cut short.
        if (n == input_log_line_max - 1)
            return line_result::too_long;
        // NUL bytes become spaces, so the line stays a single C string.
        line[n++] = static_cast<char>(c == 0 ? ' ' : c);
    }
}

static bool parse_int(const char* s, long lo, long hi, long* out)
{
    char* end = nullptr;
    // The whole string must be the number, within lo to hi inclusive. strtol still skips leading
    // whitespace.
    long v = std::strtol(s, &end, 10);
    if (end == s || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

static bool parse_float(char** cursor, float* out)
{
    char* end = nullptr;
    // strtof also reads the hexadecimal form %a writes. Infinities and NaN are refused, and the
    // cursor moves past the number only on success.
    float v = std::strtof(*cursor, &end);
    if (end == *cursor || !std::isfinite(v))
        return false;
    *cursor = end;
    *out = v;
    return true;
}

// "KEY VALUE" of the bike setup: texts as they stand, numbers within their
// item's range (as the configuration holds them), choices by index.
static bool parse_setup_line(char* rest, bike_setup* s, char* why, size_t why_size)
{
    // The key ends at the first space. The value is the rest of the line, spaces included, so text
    // values may hold spaces.
    char* space = std::strchr(rest, ' ');
    if (!space)
        return refuse(why, why_size, "does not parse (setup without a value)");
    *space = 0;
    const char* key = rest;
    const char* value = space + 1;
    // A text too long for its buffer refuses the line rather than being cut.
    for (const setup_text_field& f : setup_texts)
        if (!std::strcmp(f.key, key))
            return text_copy(f.field(*s), f.size, value) ||
                   refuse(why, why_size, "does not parse (setup %s is too long)", key);
    if (const setup_number_item* item = find_setup_number_item(key)) {
        char* end = nullptr;
        double v = std::strtod(value, &end);
        if (end == value || *end || !std::isfinite(v))
            return refuse(why, why_size, "does not parse (setup %s wants a finite number)", key);
        // Bounds are inclusive, taken from the item's own minimum and maximum.
        if (v < item->minimum || v > item->maximum)
            return refuse(why, why_size, "holds setup %s %g, outside %g to %g", key, v, item->minimum, item->maximum);
        s->*(item->value) = v;
        return true;
    }
    if (const setup_choice_item* item = find_setup_choice_item(key)) {
        long v;
        // Choices are indices from 0 to item_count - 1.
        if (!parse_int(value, 0, item->item_count - 1, &v))
            return refuse(why, why_size, "does not parse (setup %s wants a choice 0 to %d)", key, item->item_count - 1);
        s->*(item->value) = static_cast<int>(v);
        return true;
    }
    return true;   // a key of a later setup: not needed here
}

static bool parse_lineup(char* list, int* lineup)
{
    // Every slot starts at 0, so slots past the last value listed read as 0, just as
    // input_log_begin left them off.
    for (int i = 0; i < input_log_slots; i++)
        lineup[i] = 0;
    int n = 0;
    char* p = list;
    while (*p) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        // A value outside 0 to 1099, or more values than input_log_slots, refuses the whole list.
        if (end == p || n == input_log_slots || v < 0 || v > 1099)
            return false;
        lineup[n++] = static_cast<int>(v);
        // One comma is skipped, and the check after it refuses anything else between numbers.
        // Example: "3,7" and "3, 7" read as 3 and 7 (strtol skips the space); "3 7" and "3;7" are
        // refused.
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p)
            return false;
    }
    // An empty list is refused.
    return n > 0;
}

// One header line "KEY VALUE"; false with the reason (after "line N ").
static bool parse_header_line(char* line, input_log_setup* s, bool* have_track, char* why, size_t why_size)
{
    char* space = std::strchr(line, ' ');
    // A line with no space gets an empty value, which every number parser refuses. Unknown keys
    // leave ok true and are skipped.
    char* value = space ? space + 1 : line + std::strlen(line);
    if (space)
        *space = 0;
    long v = 0;
    bool ok = true;
    if (!std::strcmp(line, "seed"))
        ok = parse_int(value, 0, UINT32_MAX, &v), s->seed = static_cast<uint32_t>(v);
    else if (!std::strcmp(line, "track"))
        ok = *have_track = *value && data_name_is_safe(value) && text_copy(s->track, sizeof s->track, value);
    else if (!std::strcmp(line, "laps"))
        ok = parse_int(value, 0, demo_max_laps, &v), s->laps = static_cast<int>(v);
    else if (!std::strcmp(line, "duration"))
        ok = parse_int(value, 0, demo_max_ticks, &v), s->duration_ticks = static_cast<int>(v);
    else if (!std::strcmp(line, "skill"))
        ok = parse_int(value, 0, 2, &v), s->skill = static_cast<int>(v);
    else if (!std::strcmp(line, "practice"))
        ok = parse_int(value, 0, 1, &v), s->practice = static_cast<int>(v);
    else if (!std::strcmp(line, "roost_frequency"))
        ok = parse_int(value, 0, 1000, &v), s->roost_frequency = static_cast<int>(v);
    else if (!std::strcmp(line, "erode_amount"))
        ok = parse_float(&value, &s->erode_amount) && !*value && s->erode_amount >= 0 && s->erode_amount <= 100;
    else if (!std::strcmp(line, "lineup"))
        ok = parse_lineup(value, s->lineup);
    else if (!std::strcmp(line, "setup"))
        return parse_setup_line(value, &s->setup, why, why_size);
    // The line was cut at its space, so line holds only the key, and the reason names it.
    return ok || refuse(why, why_size, "does not parse (%s)", line);
}

// "TICK SLOT" and the nine control values, then return_to_track when it
// is not 0; false with the reason (after "line N ").
static bool parse_entry(char* line, input_log_entry* e, char* why, size_t why_size)
{
    char* p = line;
    char* end = nullptr;
    // The tick is read as a long; its int32 range is checked together with the slot.
    long tick = std::strtol(p, &end, 10);
    if (end == p)
        return refuse(why, why_size, "does not parse (no tick)");
    p = end;
    long slot = std::strtol(p, &end, 10);
    if (end == p || slot < 0 || slot >= input_log_slots || tick < INT32_MIN || tick > INT32_MAX)
        return refuse(why, why_size, "does not parse (no slot 0 to %d)", input_log_slots - 1);
    p = end;
    bike_controls& c = e->controls;
    c = {};
    float shift = 0;
    // shift is read as a float like its neighbours and checked afterwards to be exactly -1, 0 or
    // 1. return_to_track is the optional tenth field.
    float* fields[] = {&c.steer, &c.throttle, &c.front_brake, &c.rear_brake, &shift,
                       &c.clutch, &c.sit_dab, &c.back_up, &c.lean, &c.return_to_track};
    int got = 0;
    for (float* f : fields) {
        // With nine values read and nothing left, the tenth is skipped, and c = {} leaves
        // return_to_track 0.
        if (got == 9 && !*p)
            break;   // no tenth value: return_to_track 0
        char* before = p;
        if (!parse_float(&p, f)) {
            // Restored, so the leftover check below sees the text that did not parse.
            p = before;
            break;
        }
        got++;
    }
    // Fewer than nine values, or any text after the last value (a trailing space included),
    // refuses the line.
    if (got < 9 || *p)
        return refuse(why, why_size, "does not parse (a tick, a slot and nine or ten finite control values)");
    if (shift != -1 && shift != 0 && shift != 1)
        return refuse(why, why_size, "holds a shift of %g, not -1, 0 or 1", double(shift));
    c.shift = static_cast<int>(shift);
    // ride_controls_out_of_range returns the name of a control out of range, or null, and that
    // name goes into the reason.
    if (const char* bad = ride_controls_out_of_range(c))
        return refuse(why, why_size, "holds a %s out of its range", bad);
    // The tick and slot are stored only after every check has passed.
    e->tick = static_cast<int32_t>(tick);
    e->slot = static_cast<int>(slot);
    return true;
}

// Opens the file by the name's path (a data name in the home folder).
static file_stream* open_log(const char* name, char* why, size_t why_size)
{
    char path[path_max];
    // "@" names are resolved in the home folder without their "@"; any other name is used as a
    // path.
    if (name[0] == '@' ? !home_path(path, sizeof path, name + 1) : !text_copy(path, sizeof path, name)) {
        refuse(why, why_size, "the inputs file name is not usable");
        return nullptr;
    }
    file_stream* s = stream_open(path, "rb");
    if (!s) {
        const char* failure = stream_open_failure();
        // A missing file gets its own wording; other open failures pass on the stream's reason.
        if (!std::strcmp(failure, "no such file"))
            refuse(why, why_size, "the inputs file (.vkinputs) is missing");
        else
            refuse(why, why_size, "the inputs file can't be read: %s", failure);
    }
    return s;
}

// Reads the lines of an opened log into out; false with the reason.
static bool read_lines(log_reader* r, int64_t max_entries, input_log* out, char* why, size_t why_size)
{
    char line[input_log_line_max];
    char reason[200];
    // header stays true until the "inputs" line. A version of 0 means the "VKINPUTS" line is still
    // due.
    bool header = true, have_track = false;
    int version = 0;
    for (int64_t number = 1;; number++) {
        switch (next_line(r, line)) {
        case line_result::line:
            break;
        case line_result::end_of_text:
            return refuse(why, why_size, "the inputs file is cut short");
        case line_result::damaged:
            return refuse(why, why_size, "the inputs file is damaged (bad gzip data)");
        case line_result::too_long:
            return refuse(why, why_size, "line %lld of the inputs file is longer than %d bytes", (long long)number,
                          input_log_line_max - 1);
        case line_result::too_much:
            return refuse(why, why_size, "the inputs file holds more than its demo can need");
        }
        if (!version) {
            // sscanf accepts the line once it opens with "VKINPUTS" and a number, whatever
            // follows.
            if (std::sscanf(line, "VKINPUTS %d", &version) != 1 || version != input_log_version)
                return refuse(why, why_size, "not an inputs file of this version");
        } else if (header && !std::strcmp(line, "inputs")) {
            header = false;
        } else if (header) {
            if (!parse_header_line(line, &out->setup, &have_track, reason, sizeof reason))
                return refuse(why, why_size, "line %lld of the inputs file's header %s", (long long)number, reason);
        } else if (!std::strcmp(line, "end")) {
            if (!have_track)
                return refuse(why, why_size, "the inputs file names no track");
            // One more read after "end" must find the end of the text. For gzip this drives
            // inflate to Z_STREAM_END, so the CRC and length are checked before the log is
            // accepted. Another line, an overlong one or too much text all count as going on.
            int after = next_line(r, line) == line_result::end_of_text ? 0 : 1;   // inflates to the CRC
            if (r->damaged)
                return refuse(why, why_size, "the inputs file is damaged (bad gzip data)");
            return after == 0 || refuse(why, why_size, "the inputs file goes on after its \"end\" line");
        } else {
            // Checked before growing, so the capacity never needs to pass max_entries. With
            // max_entries 0, the first entry line is refused.
            if (out->count == max_entries)
                return refuse(why, why_size, "the inputs file holds more input lines than its demo has ticks");
            if (out->count == out->capacity) {
                // Doubling, but never past what the demo can hold.
                int64_t room = out->capacity ? int64_t(out->capacity) * 2 : first_entries;
                out->capacity = static_cast<int>(room < max_entries ? room : max_entries);
                out->entries = static_cast<input_log_entry*>(
                    xrealloc(out->entries, size_t(out->capacity) * sizeof *out->entries));
            }
            input_log_entry& e = out->entries[out->count];
            if (!parse_entry(line, &e, reason, sizeof reason))
                return refuse(why, why_size, "line %lld of the inputs file %s", (long long)number, reason);
            // Ticks may repeat (several slots in one tick) but never go down.
            if (out->count > 0 && e.tick < out->entries[out->count - 1].tick)
                return refuse(why, why_size, "line %lld of the inputs file goes back in time", (long long)number);
            out->count++;
        }
    }
}

bool input_log_read(const char* name, int64_t max_entries, input_log* out, char* why, size_t why_size)
{
    *out = {};
    // Keys the file leaves out keep these defaults.
    setup_defaults(&out->setup.setup);
    if (max_entries < 0)
        max_entries = 0;
    if (max_entries > input_log_max_entries)
        max_entries = input_log_max_entries;
    file_stream* s = open_log(name, why, why_size);
    if (!s)
        return false;
    log_reader* r = static_cast<log_reader*>(xcalloc(1, sizeof(log_reader)));
    r->file = s;
    // The text cap grows with the entries allowed: the header allowance plus the longest text one
    // entry line may take, per entry.
    r->text_max = input_log_header_max + max_entries * input_log_entry_text_max;
    // Text that does not open with the gzip magic is read as it stands.
    int got = stream_read(s, r->packed, 2);
    // A gzip stream starts with the bytes 0x1f 0x8b; anything else, or a file shorter than 2
    // bytes, is taken as plain text.
    r->plain = got < 2 || r->packed[0] != 0x1f || r->packed[1] != 0x8b;
    if (r->plain) {
        // In plain mode the sniffed bytes (fewer on a shorter file) become the first ready text,
        // so next_line sees the file from its first byte.
        std::memcpy(r->text, r->packed, size_t(got > 0 ? got : 0));
        r->text_end = size_t(got > 0 ? got : 0);
        r->text_total = int64_t(r->text_end);
    } else {
        // In gzip mode the sniffed bytes are the first input inflate sees, and reader_fill reads
        // on from byte 2.
        r->z.next_in = r->packed;
        r->z.avail_in = 2;
    }
    // The inflater is set up in plain mode too, so a single inflateEnd serves both modes.
    bool ok = inflateInit2(&r->z, gzip_window_bits) == Z_OK;
    if (ok) {
        ok = read_lines(r, max_entries, out, why, why_size);
        inflateEnd(&r->z);
    } else {
        refuse(why, why_size, "the inputs file can't be inflated");
    }
    free(r);
    stream_close(s);
    // On failure, entries already read are released, so the caller is left with an empty log.
    if (!ok)
        input_log_free(out);
    return ok;
}

void input_log_free(input_log* log)
{
    free(log->entries);
    // Leaves the log empty, so a second call frees nothing.
    log->entries = nullptr;
    log->count = log->capacity = 0;
}

bool input_log_name_for(const char* demo_name, char* out, size_t size)
{
    // Example: "race.vkdemo" gives "race.vkinputs". Any other name gets the suffix appended:
    // "race" gives "race.vkinputs".
    if (text_ends_with(demo_name, ".vkdemo"))
        return text_replace_extension(demo_name, ".vkinputs", out, size);
    return text_copy(out, size, demo_name) && text_append(out, size, ".vkinputs");
}
