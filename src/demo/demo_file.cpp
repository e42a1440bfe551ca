// demo_file.cpp -- the "VK05" demo file (see demo_file.h).
#include "demo/demo_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "data/paths.h"
#include "data/stream.h"
#include "demo/snapshot.h"

static const char* const demo_suffix = ".vkdemo";
static const char* const demo_folder = "@demos/";
constexpr int header_fields = 5;   // version, bikes, time limit, laps, start tick

// Fills why with the text when there is a buffer for it and returns false, so every check can end
// with "return refuse(...)".
static bool refuse(char* why, size_t size, const char* text)
{
    if (why && size)
        snprintf(why, size, "%s", text);
    return false;
}

// One text line: its bytes up to the LF (dropped), which must come within
// demo_line_max bytes; no NUL inside.
static bool read_line(file_stream* s, char* line, int64_t* consumed, char* why, size_t why_size)
{
    // Reads at most demo_line_max bytes. A LF at index n ends the string at line[n], so the
    // longest line kept is 1023 bytes and the buffer is never overrun.
    for (int n = 0; n < demo_line_max; n++) {
        int c = stream_getc(s);
        *consumed += c >= 0;
        if (c < 0)
            return refuse(why, why_size, "the file ends inside its text header");
        if (c == '\n') {
            line[n] = 0;
            return true;
        }
        if (c == 0)
            return refuse(why, why_size, "its text header holds a NUL byte");
        line[n] = static_cast<char>(c);
    }
    return refuse(why, why_size, "a header line has no line feed within 1024 bytes");
}

// The numbers of "VK%d %d %d %d %d" into f (up to header_fields, each
// saturating at the range of long long, so nothing overflows before the
// range checks); returns how many were read, as sscanf counts them.
static int header_numbers(const char* line, long long* f)
{
    // A line not opening with "VK" yields 0 numbers, which demo_read_header refuses as not a demo.
    if (std::strncmp(line, "VK", 2) != 0)
        return 0;
    const char* p = line + 2;
    int got = 0;
    while (got < header_fields) {
        char* end = nullptr;
        // strtoll skips the space before each number and reads "05" as 5. A figure past the range
        // of long long comes back clamped, so the range checks still see it as too big. Example:
        // "VK05 2 0 3" gives got = 4 and leaves f[4] at its default.
        long long v = std::strtoll(p, &end, 10);
        // Stops at the first text that is not a number, so anything after the last number is
        // ignored.
        if (end == p)
            break;
        f[got++] = v;
        p = end;
    }
    return got;
}

static bool copy_field(char* out, const char* from, size_t length)
{
    // The name must leave room for its NUL, so at most 127 bytes are kept. A longer field refuses
    // the whole line rather than being cut.
    if (length >= demo_name_size)
        return false;
    std::memcpy(out, from, length);
    out[length] = 0;
    return true;
}

// A skin or model name is kept when it is empty or a safe data name ("@"
// names are checked without their "@"); otherwise the default is used.
static void keep_safe(char* name)
{
    const char* rest = name[0] == '@' ? name + 1 : name;
    if (name[0] && !data_name_is_safe(rest))
        name[0] = 0;
}

// "model|gear|paint|wheels|helmet".
static bool parse_bike_line(const char* line, demo_bike_entry* e)
{
    // Each of the first four fields must end at a '|'. The fifth takes the rest of the line, so
    // any further '|' belongs to the helmet name. Example: "m|g|p|w|h|x" gives helmet "h|x".
    char* fields[5] = {e->model, e->gear_skin, e->paint_skin, e->wheel_skin, e->helmet_skin};
    const char* p = line;
    for (int i = 0; i < 5; i++) {
        const char* bar = std::strchr(p, '|');
        if (i < 4 && !bar)
            return false;
        size_t length = i < 4 ? static_cast<size_t>(bar - p) : std::strlen(p);
        if (!copy_field(fields[i], p, length))
            return false;
        p = bar ? bar + 1 : p + length;
    }
    // Names are checked only after all five split cleanly. An unsafe name becomes "", the default,
    // instead of refusing the demo.
    for (char* f : fields)
        keep_safe(f);
    return true;
}

bool demo_read_header(file_stream* s, demo_header* h, char* why, size_t why_size)
{
    char line[demo_line_max];
    int64_t here = 0;   // bytes of text read
    // Zeroed first, so bike entries the file does not list are empty names.
    std::memset(h, 0, sizeof *h);
    if (!read_line(s, line, &here, why, why_size))
        return false;
    // Defaults for fields the line may leave out. Three numbers are required, so only the laps (0)
    // and the start tick (demo_default_start_tick) can fall back.
    long long f[header_fields] = {0, -1, 0, 0, demo_default_start_tick};
    int got = header_numbers(line, f);
    if (got < 3)
        return refuse(why, why_size, "not a demo file (no \"VK\" header line)");
    // The version is checked before record_size is derived from it.
    if (f[0] != 4 && f[0] != 5)
        return refuse(why, why_size, "a demo of an unknown version (only 4 and 5 are read)");
    if (f[1] < 0 || f[1] > demo_max_bikes)
        return refuse(why, why_size, "its header names more than 160 bikes (or fewer than 0)");
    if (f[2] < 0 || f[2] > demo_max_ticks)
        return refuse(why, why_size, "its header's time limit lies outside 0 to 24 hours");
    if (f[3] < 0 || f[3] > demo_max_laps)
        return refuse(why, why_size, "its header's lap count lies outside 0 to 1000");
    if (f[4] < 0 || f[4] > demo_max_ticks)
        return refuse(why, why_size, "its header's start tick lies outside 0 to 24 hours");
    // Narrowing to int is exact because every field has passed its range check.
    int version = int(f[0]), n = int(f[1]), limit = int(f[2]), laps = int(f[3]), start = int(f[4]);
    h->version = version;
    h->bike_count = n;
    h->duration_ticks = limit;
    h->laps = laps;
    h->start_tick = start;
    h->record_size = snapshot_size(version);
    if (!read_line(s, line, &here, why, why_size))
        return false;
    // The track must be non-empty, a safe data name and shorter than demo_name_size bytes.
    if (!line[0] || !data_name_is_safe(line) || !copy_field(h->track, line, std::strlen(line)))
        return refuse(why, why_size, "its track name is empty, too long or leaves the data folders");
    for (int i = 0; i < n; i++) {
        demo_bike_entry& e = h->bikes[i];
        if (!read_line(s, line, &here, why, why_size))
            return false;
        if (!parse_bike_line(line, &e))
            return refuse(why, why_size, "a bike line is not five names split by '|'");
        if (!read_line(s, line, &here, why, why_size))
            return false;
        text_copy(e.number, sizeof e.number, line);   // its first three characters
    }
    h->frames_start = here;
    // Checked only when there are bikes. A header with 0 bikes passes with no frames at all.
    if (n > 0 && stream_size_bound(s) < demo_frame_bytes(*h))
        return refuse(why, why_size, "the file is too short to hold one frame of its bikes");
    return true;
}

bool demo_write_header(file_stream* s, const demo_header& h)
{
    // Always writes demo_version ("VK05"), whatever h.version holds. The loop stops at the first
    // failed write and never writes more than demo_max_bikes entries.
    bool ok = stream_printf(s, "VK%02d %d %d %d %d\n", demo_version, h.bike_count, h.duration_ticks, h.laps,
                            h.start_tick) &&
              stream_printf(s, "%s\n", h.track);
    for (int i = 0; ok && i < h.bike_count && i < demo_max_bikes; i++) {
        const demo_bike_entry& e = h.bikes[i];
        ok = stream_printf(s, "%s|%s|%s|%s|%s\n%s\n", e.model, e.gear_skin, e.paint_skin, e.wheel_skin,
                           e.helmet_skin, e.number);
    }
    return ok;
}

// The product is taken in 64 bits, so no bike count times record size overflows int.
int64_t demo_frame_bytes(const demo_header& h) { return static_cast<int64_t>(h.bike_count) * h.record_size; }

int64_t demo_frame_offset(const demo_header& h, int64_t frame)
{
    return h.frames_start + frame * demo_frame_bytes(h);
}

int64_t demo_frame_count(const demo_header& h, int64_t total_bytes)
{
    int64_t frame = demo_frame_bytes(h);
    // With 0 bikes, or a file no longer than its text, there are 0 frames. Example: 3 bikes of
    // 40-byte records, frames_start 100 and 460 bytes give (460 - 100) / 120 = 3 frames; 470 bytes
    // still give 3.
    if (frame <= 0 || total_bytes <= h.frames_start)
        return 0;
    return (total_bytes - h.frames_start) / frame;
}

bool demo_data_name(const char* name, char* out, size_t size)
{
    // Refused before anything is built: any '/' or '\\', and ".." anywhere, even inside "a..b".
    if (!name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, ".."))
        return false;
    if (!text_copy(out, size, demo_folder) || !text_append(out, size, name))
        return false;
    // Example: "lap1" becomes "@demos/lap1.vkdemo", and "lap1.vkdemo" gets no second suffix. The
    // result is false when the name does not fit in size bytes.
    return text_ends_with(name, demo_suffix) || text_append(out, size, demo_suffix);
}
