// input_log.cpp -- the ".vkinputs" side file of a demo (see input_log.h).
#include "demo/input_log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "base/text.h"
#include "base/xmalloc.h"
#include "data/paths.h"
#include "data/stream.h"
#include "platform/log.h"

constexpr size_t max_log_text = size_t(1) << 30;   // bytes of inflated text read at most
constexpr int gzip_window_bits = 15 + 16;           // deflate window, gzip wrapper
constexpr int read_block = 65536;

static bool logging = false;
static input_log_setup pending_setup;
static std::string text;   // the lines so far

// ---- the text fields of the bike setup ----------------------------------------------
struct setup_text_field {
    const char* key;
    char* (*field)(bike_setup& s);
    size_t size;
};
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
    text.clear();
    pending_setup = s;
    logging = true;
    appendf(text, "VKINPUTS %d\n", input_log_version);
    appendf(text, "seed %u\ntrack %s\nlaps %d\nduration %d\nskill %d\npractice %d\n", s.seed, s.track, s.laps,
            s.duration_ticks, s.skill, s.practice);
    appendf(text, "roost_frequency %d\nerode_amount %a\nlineup", s.roost_frequency, static_cast<double>(s.erode_amount));
    int last = input_log_slots - 1;
    while (last > 0 && s.lineup[last] == 0)
        last--;
    for (int i = 0; i <= last; i++)
        appendf(text, "%c%d", i ? ',' : ' ', s.lineup[i]);
    text += "\n";
    bike_setup copy = s.setup;
    for (const setup_text_field& f : setup_texts)
        appendf(text, "setup %s %s\n", f.key, f.field(copy));
    for (int i = 0; i < setup_number_item_count; i++)
        appendf(text, "setup %s %a\n", setup_number_items[i].key, s.setup.*(setup_number_items[i].value));
    for (int i = 0; i < setup_choice_item_count; i++)
        appendf(text, "setup %s %d\n", setup_choice_items[i].key, s.setup.*(setup_choice_items[i].value));
    text += "inputs\n";
}

bool input_log_active() { return logging; }

void input_log_note(int32_t tick, int slot, const bike_controls& c)
{
    if (!logging)
        return;
    appendf(text, "%d %d %a %a %a %a %d %a %a %a %a\n", tick, slot, double(c.steer), double(c.throttle),
            double(c.front_brake), double(c.rear_brake), c.shift, double(c.clutch), double(c.sit_dab),
            double(c.back_up), double(c.lean));
}

void input_log_drop()
{
    logging = false;
    text.clear();
    text.shrink_to_fit();
}

// Deflates the text with a gzip wrapper.
static bool gzip_text(const std::string& in, std::string* out)
{
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(deflateBound(&z, in.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = static_cast<uInt>(out->size());
    int r = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END;
}

bool input_log_finish(const char* name)
{
    if (!logging)
        return false;
    text += "end\n";
    std::string packed;
    bool ok = text.size() < max_log_text && gzip_text(text, &packed);
    input_log_drop();
    file_stream* s = ok ? stream_open(name, "wb") : nullptr;
    if (!s) {
        log_printf("Can't write the inputs of the demo to '%.900s'\n", name);
        return false;
    }
    ok = stream_write(s, packed.data(), static_cast<int>(packed.size()));
    if (!ok) {
        stream_abandon(s);
        log_printf("Can't write the inputs of the demo to '%.900s'\n", name);
        return false;
    }
    return stream_commit(s);
}

// ---- reading ---------------------------------------------------------------------------------

static bool refuse(char* why, size_t size, const char* what)
{
    snprintf(why, size, "%s", what);
    return false;
}

static bool read_all(const char* name, std::string* out, char* why, size_t why_size)
{
    char path[path_max];
    if (name[0] == '@' ? !home_path(path, sizeof path, name + 1) : !text_copy(path, sizeof path, name))
        return refuse(why, why_size, "the inputs file name is not usable");
    gzFile f = gzopen(path, "rb");
    if (!f)
        return refuse(why, why_size, "the inputs file (.vkinputs) is missing");
    char block[read_block];
    int n;
    while ((n = gzread(f, block, sizeof block)) > 0) {
        if (out->size() + n > max_log_text) {
            gzclose(f);
            return refuse(why, why_size, "the inputs file is too large");
        }
        out->append(block, static_cast<size_t>(n));
    }
    int status = gzclose(f);
    if (n < 0 || status != Z_OK)
        return refuse(why, why_size, "the inputs file is damaged (bad gzip data)");
    return true;
}

static bool parse_int(const char* s, long lo, long hi, long* out)
{
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end == s || (*end && *end != '\n') || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

static bool parse_float(char** cursor, float* out)
{
    char* end = nullptr;
    float v = std::strtof(*cursor, &end);
    if (end == *cursor || !std::isfinite(v))
        return false;
    *cursor = end;
    *out = v;
    return true;
}

static bool parse_setup_line(char* rest, bike_setup* s)
{
    char* space = std::strchr(rest, ' ');
    if (!space)
        return false;
    *space = 0;
    const char* key = rest;
    const char* value = space + 1;
    for (const setup_text_field& f : setup_texts)
        if (!std::strcmp(f.key, key))
            return text_copy(f.field(*s), f.size, value);
    if (const setup_number_item* item = find_setup_number_item(key)) {
        char* end = nullptr;
        double v = std::strtod(value, &end);
        if (end == value || !std::isfinite(v))
            return false;
        s->*(item->value) = v;
        return true;
    }
    if (const setup_choice_item* item = find_setup_choice_item(key)) {
        long v;
        if (!parse_int(value, 0, item->item_count - 1, &v))
            return false;
        s->*(item->value) = static_cast<int>(v);
        return true;
    }
    return true;   // a key of a later setup: not needed here
}

static bool parse_lineup(char* list, int* lineup)
{
    for (int i = 0; i < input_log_slots; i++)
        lineup[i] = 0;
    int n = 0;
    char* p = list;
    while (*p) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p || n == input_log_slots || v < 0 || v > 1099)
            return false;
        lineup[n++] = static_cast<int>(v);
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p)
            return false;
    }
    return n > 0;
}

static bool parse_entry(char* line, input_log_entry* e)
{
    char* p = line;
    char* end = nullptr;
    long tick = std::strtol(p, &end, 10);
    if (end == p)
        return false;
    p = end;
    long slot = std::strtol(p, &end, 10);
    if (end == p || slot < 0 || slot >= input_log_slots || tick < INT32_MIN || tick > INT32_MAX)
        return false;
    p = end;
    bike_controls& c = e->controls;
    float shift = 0;
    float* fields[] = {&c.steer, &c.throttle, &c.front_brake, &c.rear_brake, &shift,
                       &c.clutch, &c.sit_dab, &c.back_up, &c.lean};
    for (float* f : fields)
        if (!parse_float(&p, f))
            return false;
    if (shift != -1 && shift != 0 && shift != 1)
        return false;
    c.shift = static_cast<int>(shift);
    e->tick = static_cast<int32_t>(tick);
    e->slot = static_cast<int>(slot);
    return true;
}

bool input_log_read(const char* name, input_log* out, char* why, size_t why_size)
{
    *out = {};
    setup_defaults(&out->setup.setup);
    std::string all;
    if (!read_all(name, &all, why, why_size))
        return false;
    bool header = true, ended = false, have_track = false;
    int version = 0;
    size_t at = 0;
    while (at < all.size() && !ended) {
        size_t nl = all.find('\n', at);
        if (nl == std::string::npos)
            break;
        std::string line_text = all.substr(at, nl - at);
        at = nl + 1;
        char* line = line_text.data();
        if (!version) {
            if (std::sscanf(line, "VKINPUTS %d", &version) != 1 || version != input_log_version) {
                input_log_free(out);
                return refuse(why, why_size, "not an inputs file of this version");
            }
            continue;
        }
        if (header) {
            char* space = std::strchr(line, ' ');
            char* value = space ? space + 1 : line + std::strlen(line);
            if (space)
                *space = 0;
            long v = 0;
            bool ok = true;
            input_log_setup& s = out->setup;
            if (!std::strcmp(line, "inputs"))
                header = false;
            else if (!std::strcmp(line, "seed"))
                ok = parse_int(value, 0, UINT32_MAX, &v), s.seed = static_cast<uint32_t>(v);
            else if (!std::strcmp(line, "track"))
                ok = have_track = *value && data_name_is_safe(value) && text_copy(s.track, sizeof s.track, value);
            else if (!std::strcmp(line, "laps"))
                ok = parse_int(value, 0, 1000, &v), s.laps = static_cast<int>(v);
            else if (!std::strcmp(line, "duration"))
                ok = parse_int(value, 0, INT32_MAX, &v), s.duration_ticks = static_cast<int>(v);
            else if (!std::strcmp(line, "skill"))
                ok = parse_int(value, 0, 2, &v), s.skill = static_cast<int>(v);
            else if (!std::strcmp(line, "practice"))
                ok = parse_int(value, 0, 1, &v), s.practice = static_cast<int>(v);
            else if (!std::strcmp(line, "roost_frequency"))
                ok = parse_int(value, 0, 1000, &v), s.roost_frequency = static_cast<int>(v);
            else if (!std::strcmp(line, "erode_amount"))
                ok = parse_float(&value, &s.erode_amount) && s.erode_amount >= 0 && s.erode_amount <= 100;
            else if (!std::strcmp(line, "lineup"))
                ok = parse_lineup(value, s.lineup);
            else if (!std::strcmp(line, "setup"))
                ok = parse_setup_line(value, &s.setup);
            if (!ok) {
                input_log_free(out);
                return refuse(why, why_size, "a line of the inputs file's header does not parse");
            }
            continue;
        }
        if (!std::strcmp(line, "end")) {
            ended = true;
            continue;
        }
        if (out->count == out->capacity) {
            out->capacity = out->capacity ? out->capacity * 2 : 1024;
            out->entries = static_cast<input_log_entry*>(xrealloc(out->entries, out->capacity * sizeof *out->entries));
        }
        input_log_entry& e = out->entries[out->count];
        if (!parse_entry(line, &e) || (out->count > 0 && e.tick < out->entries[out->count - 1].tick)) {
            input_log_free(out);
            return refuse(why, why_size, "an input line does not parse or goes back in time");
        }
        out->count++;
    }
    if (!ended || !have_track) {
        input_log_free(out);
        return refuse(why, why_size, "the inputs file is cut short");
    }
    return true;
}

void input_log_free(input_log* log)
{
    free(log->entries);
    log->entries = nullptr;
    log->count = log->capacity = 0;
}

bool input_log_name_for(const char* demo_name, char* out, size_t size)
{
    if (text_ends_with(demo_name, ".vkdemo"))
        return text_replace_extension(demo_name, ".vkinputs", out, size);
    return text_copy(out, size, demo_name) && text_append(out, size, ".vkinputs");
}
