// sound_files.cpp -- ".braap" descriptions, "SOUNDTABLE" files and raw
// sample files (see engine_sound.h).
//
// Every number is read by the file's own grammar (sound_parse_number),
// never by a routine that also takes "inf" or "nan".  A table is checked
// whole before use: its sizes, period counts and remap entries in range,
// every cell's sample file read and long enough for its periods.  A table
// that fails is freed and reported "Error reading '%.512s'"; names found in
// files are resolved against the naming file's folder and never leave the
// data roots.  Loaded tables and sample files stay for the run.
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/intern.h"
#include "base/xmalloc.h"
#include "data/paths.h"
#include "data/stream.h"
#include "platform/log.h"
#include "sound/engine_sound.h"

constexpr int braap_line_max = 4096;   // bytes of one ".braap" line
// read_token refuses a token of 1024 bytes or more, and read_numbers and read_pipe stop at a word
// that long, so a token may hold at most 1023 characters.
constexpr int token_max = 1024;        // bytes of one token, NUL included (names of 1023 characters)

// ---------------------------------------------------------------------------
// Messages

static void (*console_out)(const char* text) = nullptr;

// A null print sends later messages back to the log.
void engine_sound_set_console(void (*print)(const char* text)) { console_out = print; }

static void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text longer than 1199 characters is cut by vsnprintf; the log copy gets a newline added, the
// console copy is passed as it stands.
static void message(const char* format, ...)
{
    char text[1200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (console_out)
        console_out(text);
    else
        log_printf("%s\n", text);
}

// ---------------------------------------------------------------------------
// Numbers

bool sound_parse_number(const char* text, float* out)
{
    // The walk accepts "5", "-.5", "5." and "1.5e+3" but refuses ".", "1e", "0x10", "inf", "nan"
    // and the empty text, because each needs at least one digit before any exponent and must end
    // exactly at the NUL.
    const char* c = text;
    if (*c == '+' || *c == '-')
        c++;
    int digits = 0;
    while (*c >= '0' && *c <= '9') c++, digits++;
    if (*c == '.') {
        c++;
        while (*c >= '0' && *c <= '9') c++, digits++;
    }
    if (!digits)
        return false;
    if (*c == 'e' || *c == 'E') {
        c++;
        if (*c == '+' || *c == '-')
            c++;
        if (!(*c >= '0' && *c <= '9'))
            return false;
        while (*c >= '0' && *c <= '9') c++;
    }
    if (*c)
        return false;
    // Only text that passed the walk reaches strtod, so it parses the same characters and the end
    // pointer is not needed.
    double v = std::strtod(text, nullptr);   // the grammar above is a subset of strtod's
    // The 3.0e38 bound keeps the cast to float finite: "1e39" is refused here rather than becoming
    // infinity.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e38)
        return false;
    *out = static_cast<float>(v);
    return true;
}

// An integer: optional sign and digits, within int range.
static bool parse_int(const char* text, int* out)
{
    const char* c = text;
    if (*c == '+' || *c == '-')
        c++;
    if (!(*c >= '0' && *c <= '9'))
        return false;
    while (*c >= '0' && *c <= '9') c++;
    if (*c)
        return false;
    // errno is cleared so that strtol's range error on a long digit string such as
    // "99999999999999999999" is seen; the bounds also refuse -2147483648.
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (errno || v < -2147483647L || v > 2147483647L)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// The next white-space separated token of a stream; false at the end or
// when it is longer than token_max - 1.
static bool read_token(file_stream* s, char* out)
{
    // White space is skipped first; a negative stream_getc result ends the token, and a stream
    // with only white space left yields false.
    int c;
    do
        c = stream_getc(s);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v');
    int n = 0;
    while (c >= 0 && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) {
        // An overlong token returns false with the stream left in the middle of it, which fails
        // the whole read.
        if (n >= token_max - 1)
            return false;
        out[n++] = static_cast<char>(c);
        c = stream_getc(s);
    }
    out[n] = 0;
    return n > 0;
}

// ---------------------------------------------------------------------------
// Sample files

struct sample_file {
    // The name is compared with strcmp on each lookup; samples is an xmalloc buffer that cells
    // point into until sound_files_reset.
    const char* name;   // interned data name
    float* samples;
    int count;
};
// Holds every successfully read file for the run; a failed read is not kept, so a later call tries
// the file again.
static std::vector<sample_file> sample_files;

// The samples of a raw 16-bit little-endian file, loaded once.
static const sample_file* sample_file_get(const char* name)
{
    for (const sample_file& f : sample_files)
        if (!std::strcmp(f.name, name))
            return &f;
    file_stream* s = stream_open(name, "rb");
    if (!s)
        return nullptr;
    std::vector<float> samples;
    uint8_t buffer[4096];
    bool too_long = false;
    for (;;) {
        int got = stream_read(s, buffer, sizeof buffer);
        // Each byte pair is little-endian signed 16-bit scaled by 1/32768: bytes 00 80 give
        // -32768, which becomes -1.0, and FF 7F give 32767/32768. An odd byte at the end of a
        // chunk is dropped.
        for (int i = 0; i + 1 < got; i += 2)
            samples.push_back(static_cast<float>(static_cast<int16_t>(buffer[i] | (buffer[i + 1] << 8))) / 32768.0f);
        // The limit is checked after each 4096-byte chunk, so the vector grows at most 2048
        // samples past sound_sample_max before the file is refused.
        if (samples.size() > static_cast<size_t>(sound_sample_max)) {
            too_long = true;
            break;
        }
        // A short read ends the file; a full chunk goes round again even if the stream is then
        // empty.
        if (got < static_cast<int>(sizeof buffer))
            break;
    }
    bool failed = stream_failed(s);
    stream_close(s);
    // A read error, an overlong file or one with fewer than two bytes gives null without a
    // message; sound_table_read reports it.
    if (failed || too_long || samples.empty())
        return nullptr;
    float* kept = static_cast<float*>(xmalloc(samples.size() * sizeof(float)));
    std::memcpy(kept, samples.data(), samples.size() * sizeof(float));
    sample_files.push_back({intern_string(name), kept, static_cast<int>(samples.size())});
    return &sample_files.back();
}

// ---------------------------------------------------------------------------
// Sound tables

void sound_table_free(sound_table* t)
{
    // Only the remap arrays and the cells are owned here; the samples belong to the sample file
    // list and stay.
    if (!t)
        return;
    if (t->cells)
        for (int i = 0; i < t->rows * t->columns; i++)
            free(const_cast<int*>(t->cells[i].remap));
    free(t->cells);
    free(t);
}

// Frees whatever part of the table was built and reports the file by name, so every failure path
// can just return its result.
static sound_table* table_fail(sound_table* t, const char* name)
{
    sound_table_free(t);
    message("Error reading '%.512s'", name);
    return nullptr;
}

sound_table* sound_table_read(file_stream* s, const char* name)
{
    // Format: "SOUNDTABLE rows columns", rows row keys, columns column keys, then for each cell in
    // row-major order a remap list ended by -1, a period count and a sample file name.
    char token[token_max];
    int rows = 0, columns = 0;
    if (!read_token(s, token) || std::strcmp(token, "SOUNDTABLE") || !read_token(s, token) ||
        !parse_int(token, &rows) || !read_token(s, token) || !parse_int(token, &columns))
        return table_fail(nullptr, name);
    if (rows < 1 || columns < 1 || rows > sound_table_max_rows || columns > sound_table_max_columns) {
        message("'%.512s': %d rows and %d columns (1 to %d each)", name, rows, columns, sound_table_max_rows);
        return table_fail(nullptr, name);
    }
    auto* t = static_cast<sound_table*>(xcalloc(1, sizeof(sound_table)));
    t->name = intern_string(name);
    t->rows = rows;
    t->columns = columns;
    // Zeroed cells let sound_table_free run on a half-read table, since unread cells have null
    // remap pointers.
    t->cells = static_cast<sound_cell*>(xcalloc(static_cast<size_t>(rows) * columns, sizeof(sound_cell)));
    float key;
    // Each key is copied into every cell of its row (or column), because find_keys reads row keys
    // from the first column and column keys from the first row.
    for (int r = 0; r < rows; r++) {
        if (!read_token(s, token) || !sound_parse_number(token, &key))
            return table_fail(t, name);
        for (int c = 0; c < columns; c++)
            t->cells[r * columns + c].row_key = key;
    }
    for (int c = 0; c < columns; c++) {
        if (!read_token(s, token) || !sound_parse_number(token, &key))
            return table_fail(t, name);
        for (int r = 0; r < rows; r++)
            t->cells[r * columns + c].column_key = key;
    }
    std::vector<int> remap;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            sound_cell& cell = t->cells[r * columns + c];
            // Remap list, ended by -1.
            remap.clear();
            for (;;) {
                int entry;
                // Any entry below -1, or a list already 65536 long, ends the read as a bad remap.
                if (!read_token(s, token) || !parse_int(token, &entry) || entry < -1 ||
                    remap.size() >= static_cast<size_t>(sound_table_max_remap)) {
                    message("(%d, %d) Bad remap entry", r, c);
                    return table_fail(t, name);
                }
                if (entry == -1)
                    break;
                remap.push_back(entry);
            }
            // Period count, read as a number and used as an integer.
            float periods;
            // The count is truncated after the check: "2.7" gives 2 periods.
            if (!read_token(s, token) || !sound_parse_number(token, &periods) || periods < 1 ||
                periods > sound_sample_max) {
                message("(%d, %d) '%.512s': the period count must be 1 or more", r, c, name);
                return table_fail(t, name);
            }
            cell.periods = static_cast<int>(periods);
            // Entries are checked only now, since the period count follows the list; an empty list
            // leaves remap null and remap_count 0.
            for (int e : remap)
                if (e >= cell.periods) {
                    message("(%d, %d) Bad remap entry", r, c);
                    return table_fail(t, name);
                }
            if (!remap.empty()) {
                int* kept = static_cast<int*>(xmalloc(remap.size() * sizeof(int)));
                std::memcpy(kept, remap.data(), remap.size() * sizeof(int));
                cell.remap = kept;
                cell.remap_count = static_cast<int>(remap.size());
            }
            // Sample file.
            char file[path_max];
            // The sample file name is resolved against the table's own name, not the ".braap"
            // file's.
            if (!read_token(s, token) || !data_name_resolve(file, sizeof file, token, name)) {
                message("(%d, %d) Error reading '%.512s'", r, c, token);
                return table_fail(t, name);
            }
            const sample_file* f = sample_file_get(file);
            // At least periods samples are needed so that every slice holds at least one sample.
            if (!f || f->count < cell.periods) {
                message("(%d, %d) Error reading '%.512s'", r, c, file);
                return table_fail(t, name);
            }
            cell.samples = f->samples;
            cell.count = f->count;
        }
    return t;
}

// Tables found by name; a table that failed is not kept, so each later request reads and reports
// it again.
static std::vector<sound_table*> loaded_tables;

const sound_table* sound_table_get(const char* name)
{
    for (const sound_table* t : loaded_tables)
        if (!std::strcmp(t->name, name))
            return t;
    // An open failure is reported here, since sound_table_read is never reached.
    file_stream* s = stream_open(name, "r");
    if (!s) {
        message("Error reading '%.512s'", name);
        return nullptr;
    }
    sound_table* t = sound_table_read(s, name);
    stream_close(s);
    if (t)
        loaded_tables.push_back(t);
    return t;
}

// ---------------------------------------------------------------------------
// ".braap" files

// The keyword at the start of line (after white space) followed by white
// space or the end: the rest of the line, else null.
static const char* keyword(const char* line, const char* word)
{
    // Only spaces and tabs may precede the keyword, and the character after it must be white space
    // or the end: "pipes 3" does not match "pipe".
    while (*line == ' ' || *line == '\t')
        line++;
    size_t n = std::strlen(word);
    if (std::strncmp(line, word, n))
        return nullptr;
    char after = line[n];
    if (after && after != ' ' && after != '\t' && after != '\r' && after != '\n')
        return nullptr;
    return line + n;
}

// Up to max numbers from text; stops at the first word that is not one.
static int read_numbers(const char* text, float* out, int max)
{
    int count = 0;
    char word[token_max];
    while (count < max) {
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
            text++;
        size_t n = std::strcspn(text, " \t\r\n");
        // A word of 1024 bytes or more ends the list as if it were not a number.
        if (n == 0 || n >= sizeof word)
            break;
        std::memcpy(word, text, n);
        word[n] = 0;
        text += n;
        if (!sound_parse_number(word, &out[count]))
            break;
        count++;
    }
    return count;
}

static void read_pipe(engine_sound_params* p, const char* text)
{
    float v[5];
    // The defaults equal the four-stroke pipe of the class template.
    float defaults[5] = {5.0f, 0.9182072f, -0.85f, 0, 15};
    char word[token_max];
    int count = 0;
    while (count < 5) {
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
            text++;
        size_t n = std::strcspn(text, " \t\r\n");
        if (n == 0 || n >= sizeof word)
            break;
        std::memcpy(word, text, n);
        word[n] = 0;
        text += n;
        // The first three words are length, spread and reflection as numbers; the last two are tap
        // indices, clamped to -1000..1000 before engine_sound_pipe clamps them to 0..15.
        if (count < 3) {
            if (!sound_parse_number(word, &v[count]))
                break;
        } else {
            int tap;
            if (!parse_int(word, &tap))
                break;
            v[count] = static_cast<float>(tap < -1000 ? -1000 : (tap > 1000 ? 1000 : tap));
        }
        count++;
    }
    // Without even a length the line changes nothing, so the taps keep their cleared gains.
    if (count < 1)
        return;
    // Missing values take the defaults: "pipe 3" sets length 3 with spread 0.9182072, reflection
    // -0.85 and taps 0..15.
    for (int i = count; i < 5; i++)
        v[i] = defaults[i];
    engine_sound_pipe(p, v[0], v[1], v[2], static_cast<int>(v[3]), static_cast<int>(v[4]));
}

void engine_sound_read_braap(engine_sound_params* p, file_stream* s, const char* name)
{
    // Gains are cleared so that a file with no pipe line has no echo; the offsets keep the
    // template's values.
    for (float& g : p->tap_gain)
        g = 0;
    char line[braap_line_max];
    while (stream_read_line(s, line, sizeof line)) {
        if (char* hash = std::strchr(line, '#'))
            *hash = 0;
        const char* rest;
        float value;
        if ((rest = keyword(line, "pipe"))) {
            read_pipe(p, rest);
        } else if ((rest = keyword(line, "minrpm"))) {
            if (read_numbers(rest, &value, 1) == 1) p->min_rpm = value;
        } else if ((rest = keyword(line, "lowtorque"))) {
            if (read_numbers(rest, &value, 1) == 1) p->low_torque = value;
        } else if ((rest = keyword(line, "hightorque"))) {
            if (read_numbers(rest, &value, 1) == 1) p->high_torque = value;
        } else if ((rest = keyword(line, "bias"))) {
            // A bias or scale line replaces the whole list; a line with no numbers leaves the
            // count 0, which is repaired after the loop.
            p->bias_count = read_numbers(rest, p->bias, sound_variation_max);
        } else if ((rest = keyword(line, "scale"))) {
            p->scale_count = read_numbers(rest, p->scale, sound_variation_max);
        } else if ((rest = keyword(line, "soundtable"))) {
            // The table name is the rest of the line with its ends trimmed, so it may hold inner
            // spaces.
            while (*rest == ' ' || *rest == '\t')
                rest++;
            char table[braap_line_max];
            std::snprintf(table, sizeof table, "%s", rest);
            size_t n = std::strlen(table);
            while (n > 0 && (table[n - 1] == ' ' || table[n - 1] == '\t' || table[n - 1] == '\r' || table[n - 1] == '\n'))
                table[--n] = 0;
            char resolved[path_max];
            if (!data_name_resolve(resolved, sizeof resolved, table, name)) {
                message("Error reading '%.512s'", table);
                continue;
            }
            // A table that cannot be read leaves the previous table in place.
            if (const sound_table* t = sound_table_get(resolved))
                p->table = t;
        }
    }
    if (p->bias_count < 1) {
        p->bias[0] = 0;
        p->bias_count = 1;
    }
    if (p->scale_count < 1) {
        p->scale[0] = 1;
        p->scale_count = 1;
    }
}

// Tables are freed before their sample buffers; any cell or synthesiser still pointing at either
// is left dangling.
void sound_files_reset()
{
    for (sound_table* t : loaded_tables)
        sound_table_free(t);
    loaded_tables.clear();
    for (sample_file& f : sample_files)
        free(f.samples);
    sample_files.clear();
}
