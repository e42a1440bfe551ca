// timing_gates.cpp -- reading, checking and writing a track's timing gates.
//
// Owns `timing_gates`.  Needs the data streams, the log, add_statue
// (track.h) for the starting-gate statues and the height field only
// through it.  Promises: after read_timing_gates every sequence entry names
// an existing checkpoint, every count is within its array, and either the
// laps are usable (all five counts non-zero) or checkpoint_count is 0 with
// empty sequences; faults in the file are mended and logged, never trusted.
#include "terrain/timing_gates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/intern.h"
#include "base/text.h"
#include "data/paths.h"
#include "data/stream.h"
#include "platform/log.h"
#include "terrain/height_field.h"
#include "terrain/track.h"

// One byte more than the %80s width of every token scan in read_timing_gates, so an 80-character
// token still ends in a terminator.
constexpr int gate_token_size = 81;        // " %80s "
constexpr int gate_line_size = 4096;       // one starting-gate line
// Room for a %1023s name plus its terminator; starting_gate_line keeps three such names.
constexpr int gate_name_size = 1024;       // "%1023s"
constexpr float gate_statue_offset = 3.0f; // the statue stands 3 ft behind the gate point
// Kept in double so wrap_angle's arithmetic is done in double before the result is narrowed to
// float.
constexpr double pi = 3.14159265358979323846;

const char* const default_gate_model = "@startgate.jm";
const char* const default_gate_texture = "@startgate.ppm";
const char* const default_gate_shape = "@startgate.shp";


// No-op line store in force until gate_line_store_install replaces it, so read_timing_gates and
// free_timing_gates can call create and release without checking for null.
static void no_line_store_create(int) {}
static void no_line_store_release() {}
static gate_line_store_ops line_store = {no_line_store_create, no_line_store_release};
// Pairs release with create: release_line_store calls release only while this is set, and
// read_timing_gates sets it right after its create call.
static bool line_store_made = false;   // create was called for the current set

void gate_line_store_install(const gate_line_store_ops* ops)
{
    // Starts from the no-ops, then takes each member the caller supplies, so a null ops or a null
    // member falls back to the no-op for that member alone.
    line_store = {no_line_store_create, no_line_store_release};
    if (ops && ops->create)
        line_store.create = ops->create;
    if (ops && ops->release)
        line_store.release = ops->release;
}

static bool finite3(float a, float b, float c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// Wraps an angle outside [-pi, pi] into it.
static float wrap_angle(float a)
{
    // Angles already in [-pi, pi], including exactly -pi and pi, come back unchanged; only
    // out-of-range angles go through the division below.
    if (a >= -pi && a <= pi)
        return a;
    // Example: a = 4 gives f = (4 + pi) / 2pi ≈ 1.1366, its fraction is 0.1366, and 0.1366 * 2pi -
    // pi ≈ -2.283, which is 4 - 2pi.
    double f = (a + pi) / (2 * pi);
    f -= std::floor(f);
    return static_cast<float>(f * 2 * pi - pi);
}


static const char* skip_blanks(const char* p)
{
    // Newline and carriage return count as blanks, so a line holding only a line ending counts as
    // blank.
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    return p;
}

// An interned data name from the file (a plain name lies beside it):
// "null" means none.  False (after a log line) for a name that would leave
// the data folders.
static bool gate_name(const char* text, const char* path, const char** out)
{
    *out = nullptr;
    // "null" succeeds with *out left null, so a gate can have no model, texture or shape.
    if (strcmp(text, "null") == 0)
        return true;
    char resolved[path_max];
    // The name is resolved against the timing_gates file's own path, so a plain name lies in the
    // track's folder.
    if (!data_name_resolve(resolved, sizeof resolved, text, path)) {
        log_printf("Refused name '%.400s' in '%.400s': outside the data folders\n", text, path);
        return false;
    }
    *out = intern_string(resolved);
    return true;
}

// Parses one starting-gate line and places its statue; false when the
// line does not match.  Gates past the limit are counted in *dropped.
static bool starting_gate_line(const char* p, int* dropped, const char* path)
{
    float x, y, z, a;
    char names[3][gate_name_size] = {};
    // got < 4 means the line is not a gate at all. Example: "[1 2 3] 0.5 m.jm" gives got = 5, so
    // the model comes from the line and the texture and shape get the defaults below.
    int got = sscanf(p, " [ %f %f %f ] %f %1023s %1023s %1023s", &x, &y, &z, &a, names[0],
                     names[1], names[2]);
    if (got < 4 || !finite3(x, y, z) || !std::isfinite(a))
        return false;
    const char* defaults[3] = {default_gate_model, default_gate_texture, default_gate_shape};
    // Name i is present only when got reaches 5 + i, so missing trailing names are replaced by the
    // default for that slot alone.
    for (int i = 0; i < 3; i++)
        if (got < 5 + i)
            text_copy(names[i], sizeof names[i], defaults[i]);
    const char* model = nullptr;
    const char* texture = nullptr;
    const char* shape = nullptr;
    // A refused name makes the whole line count as not matching, so read_starting_gates stops the
    // section there.
    if (!gate_name(names[0], path, &model) || !gate_name(names[1], path, &texture) ||
        !gate_name(names[2], path, &shape))
        return false;
    // Checked after the names so a refused name still ends the section past the limit; a
    // well-formed gate past the limit returns true, so reading goes on and the gate is only
    // counted.
    if (track.gates.start_count == max_starting_gates) {
        (*dropped)++;
        return true;
    }
    // Wrapped before it is stored and before the statue is placed, so both use the same angle in
    // [-pi, pi].
    a = wrap_angle(a);
    starting_gate& g = track.gates.starts[track.gates.start_count++];
    g.position = {x, y, z};
    g.angle = a;
    g.model = model;
    g.texture = texture;
    g.shape = shape;
    // The statue stands gate_statue_offset back along the heading: at a = 0 it is at (x, y, z -
    // 3), at a = pi/2 at (x - 3, y, z). y goes in as the height above the ground.
    g.statue = add_statue(x - gate_statue_offset * std::sin(a), y,
                          z - gate_statue_offset * std::cos(a), a, g.model, g.texture, g.shape);
    return true;
}

// Reads starting-gate lines; returns true when the section ended at a
// "checkpoints:" line.  Blank lines are skipped.
static bool read_starting_gates(file_stream* s, const char* path)
{
    char line[gate_line_size];
    int dropped = 0;
    bool at_checkpoints = false;
    // The section ends at the first non-blank line that is a "checkpoints:" heading (result true)
    // or that fails starting_gate_line (result false, so no checkpoints are read).
    while (stream_read_line(s, line, sizeof line)) {
        const char* p = skip_blanks(line);
        if (*p == 0)
            continue;
        at_checkpoints = text_starts_with(p, "checkpoints:");
        if (at_checkpoints || !starting_gate_line(p, &dropped, path))
            break;
    }
    // One summary line for all the gates dropped past the limit, instead of one line per gate.
    if (dropped)
        log_printf("timing_gates: %d starting gates past the first %d ignored\n", dropped,
                   max_starting_gates);
    return at_checkpoints;
}

static void read_checkpoints(file_stream* s)
{
    for (;;) {
        float r, x, y, z, dx, dy, dz;
        // Every record needs all seven numbers; the first record that does not match ends the
        // list, normally at the "firstlap:" heading.
        if (stream_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &r, &x, &y, &z, &dx, &dy, &dz) != 7)
            return;
        // A non-finite value ends the list at that record, keeping the checkpoints read before it.
        if (!finite3(x, y, z) || !finite3(dx, dy, dz) || !std::isfinite(r)) {
            log_printf("timing_gates: checkpoint %d has a non-finite value; checkpoints end there\n",
                       track.gates.checkpoint_count);
            return;
        }
        if (track.gates.checkpoint_count == max_checkpoints) {
            log_printf("timing_gates: checkpoints past the first %d ignored\n", max_checkpoints);
            // Records past the limit are still scanned and thrown away, so the stream reaches the
            // lap headings after them.
            while (stream_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &r, &x, &y, &z, &dx, &dy, &dz) == 7) {
            }
            return;
        }
        checkpoint& c = track.gates.checkpoints[track.gates.checkpoint_count++];
        c.position = {x, y, z};
        c.direction = {dx, dy, dz};
        c.radius = r;
        // Cleared for each checkpoint read; only caution_flaggers_update sets it.
        c.caution = 0;
    }
}

// Reads a list of integers into entries[0..max_lap_entries); returns the count.
static int read_lap_list(file_stream* s, int* entries, const char* section)
{
    int count = 0, dropped = 0, value;
    // Reads integers until the next non-integer token; values past max_lap_entries are consumed
    // but counted in dropped rather than stored.
    while (stream_scanf(s, " %d", &value) == 1) {
        if (count < max_lap_entries)
            entries[count++] = value;
        else
            dropped++;
    }
    if (dropped)
        log_printf("timing_gates: %s has %d entries past the first %d; ignored\n", section, dropped,
                   max_lap_entries);
    return count;
}

// Makes every entry name an existing checkpoint; returns how many were mended.
static int normalise_entries(int* entries, int count, int* counted)
{
    int mended = 0;
    // Highest existing checkpoint; with no checkpoints it is 0, so every entry becomes 0 or
    // timing_entry_uncounted, and the laps are then discarded as unusable.
    int last = track.gates.checkpoint_count > 0 ? track.gates.checkpoint_count - 1 : 0;
    *counted = 0;
    for (int i = 0; i < count; i++) {
        int e = entries[i];
        // A negative entry becomes a counted passage of checkpoint 0.
        if (e < 0) {
            entries[i] = 0;
            mended++;
        } else {
            // Example with two checkpoints (last = 1): e = 100003 keeps the flag, k = 3 is clamped
            // to 1, and the entry becomes 100001 with one mend.
            int flag = e >= timing_entry_uncounted ? timing_entry_uncounted : 0;
            int k = e % timing_entry_uncounted;
            if (k > last) {
                k = last;
                mended++;
            }
            entries[i] = flag + k;
        }
        // counted_first or counted_normal is the number of entries below the flag after mending.
        if (entries[i] < timing_entry_uncounted)
            (*counted)++;
    }
    return mended;
}

static void discard_laps()
{
    // Only the lap data is cleared; the starting gates and their statues stay.
    track.gates.checkpoint_count = 0;
    track.gates.first_lap_count = track.gates.normal_lap_count = 0;
    track.gates.counted_first = track.gates.counted_normal = 0;
}

static void release_line_store()
{
    if (line_store_made)
        line_store.release();
    line_store_made = false;
}

// Clears only track.gates; the statues made for the starting gates stay in the track's statue
// list.
void free_timing_gates()
{
    release_line_store();
    track.gates = timing_gate_set{};
}

bool read_timing_gates(const char* path)
{
    // Starting from an empty set means a second read never keeps gates or a line store from the
    // first.
    free_timing_gates();
    file_stream* s = stream_open(path, "rb");
    if (!s) {
        // A file that is not there gives a track without timed laps and succeeds; one that is
        // there but cannot be opened fails.
        if (!stream_exists(path))
            return true;
        log_printf("Can't read '%.900s': the file is damaged\n", path);
        return false;
    }
    char token[gate_token_size] = {};
    bool at_checkpoints = false;
    // The first token chooses the path: "startinggate:" reads gates and maybe checkpoints,
    // "checkpoints:" goes straight to checkpoints, anything else gives no timed laps.
    if (stream_scanf(s, " %80s ", token) == 1) {
        if (strcmp(token, "startinggate:") == 0)
            at_checkpoints = read_starting_gates(s, path);
        else
            at_checkpoints = strcmp(token, "checkpoints:") == 0;
    }
    if (at_checkpoints) {
        read_checkpoints(s);
        int* first = track.gates.entries;
        // The normal lap is first read into the second half of entries and moved down beside the
        // first lap afterwards.
        int* normal = track.gates.entries + max_lap_entries;
        // Cleared so a failed scan leaves an empty token rather than the previous heading.
        token[0] = 0;
        // Either heading is optional: when the token read here is "normallap:" instead, it still
        // holds that heading for the test below.
        if (stream_scanf(s, " %80s ", token) == 1 && strcmp(token, "firstlap:") == 0) {
            track.gates.first_lap_count = read_lap_list(s, first, "firstlap");
            token[0] = 0;
            stream_scanf(s, " %80s ", token);
        }
        if (strcmp(token, "normallap:") == 0)
            track.gates.normal_lap_count = read_lap_list(s, normal, "normallap");
        // The normal lap is stored right after the first lap's entries.
        memmove(first + track.gates.first_lap_count, normal,
                sizeof(int) * track.gates.normal_lap_count);
        // Both sequences are mended against the checkpoints read, and the counted totals are set
        // here.
        int mended = normalise_entries(first, track.gates.first_lap_count, &track.gates.counted_first);
        mended += normalise_entries(first + track.gates.first_lap_count,
                                    track.gates.normal_lap_count, &track.gates.counted_normal);
        // Logged only with checkpoints present; without them the laps are discarded below anyway.
        if (mended && track.gates.checkpoint_count > 0)
            log_printf("timing_gates: %d lap entries named missing checkpoints; mended\n", mended);
    }
    // Checked after all the parsing, so a stream that ran short anywhere fails the read; what was
    // read stays in track.gates.
    bool failed = stream_failed(s);
    stream_close(s);
    if (failed) {
        log_printf("'%.900s' is truncated or corrupt\n", path);
        return false;
    }

    // A file without usable laps still succeeds, keeping its starting gates but with no
    // checkpoints or lap entries.
    if (!timing_gates_usable()) {
        discard_laps();
        return true;
    }
    // The segment count is every counted entry of both laps; the flag set after it lets
    // free_timing_gates release the store.
    line_store.create(track.gates.counted_first + track.gates.counted_normal);
    line_store_made = true;
    if (terrain_verbosity >= 1)
        log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
                   track.gates.checkpoint_count, track.gates.first_lap_count,
                   track.gates.normal_lap_count);
    return true;
}

bool timing_gates_usable()
{
    const timing_gate_set& t = track.gates;
    // The counted totals must be non-zero too, so each lap holds at least one counted passage.
    return t.checkpoint_count > 0 && t.first_lap_count > 0 && t.normal_lap_count > 0 &&
           t.counted_first > 0 && t.counted_normal > 0;
}

int timing_sequence_index(int e)
{
    const timing_gate_set& t = track.gates;
    // Also guards the modulo below against a zero normal lap.
    if (e < 0 || t.checkpoint_count == 0 || t.normal_lap_count == 0)
        return -1;
    if (e < t.first_lap_count)
        return e;
    // Example with first lap 3 and normal lap 5: e = 2 gives 2, e = 3 gives 3, e = 10 gives 3 + (7
    // % 5) = 5.
    return t.first_lap_count + (e - t.first_lap_count) % t.normal_lap_count;
}

int timing_checkpoint_of(int e)
{
    int i = timing_sequence_index(e);
    // The remainder drops the uncounted flag: an entry of 100001 gives checkpoint 1.
    return i < 0 ? -1 : track.gates.entries[i] % timing_entry_uncounted;
}

bool timing_entry_counted(int e)
{
    int i = timing_sequence_index(e);
    return i >= 0 && track.gates.entries[i] < timing_entry_uncounted;
}

bool at_checkpoint(vec3 p, const checkpoint& g)
{
    float dx = p.x - g.position.x;
    float dz = p.z - g.position.z;
    // A disc test in x and z plus a half-plane test on the sign of the dot product. Example:
    // centre (0, 0), radius 5, direction (0, 0, 1): z = 3 gives 9 <= 25 and dot 3 >= 0, true; z =
    // -3 gives dot -3, false.
    return dx * dx + dz * dz <= g.radius * g.radius && dx * g.direction.x + dz * g.direction.z >= 0;
}

// ------------------------------------------------------------------ writing

static const char* name_or_null(const char* name) { return name ? name : "null"; }

static bool uses_default_names(const starting_gate& g)
{
    // True only when all three names equal the defaults; the writer then leaves them out, and
    // reading the line back fills in the same defaults.
    return g.model && g.texture && g.shape && strcmp(g.model, default_gate_model) == 0 &&
           strcmp(g.texture, default_gate_texture) == 0 && strcmp(g.shape, default_gate_shape) == 0;
}

static bool write_list(file_stream* s, const char* heading, const int* entries, int count)
{
    bool ok = stream_puts(s, heading);
    // Each entry is followed by a space; ok accumulates, so later writes are still tried after one
    // fails.
    for (int i = 0; i < count; i++)
        ok &= stream_printf(s, "%d ", entries[i]);
    return ok && stream_puts(s, "\n");
}

// Sections are written in the order read_timing_gates expects, and an empty section is left out;
// the caution marks are not written.
bool write_timing_gates(const char* track_name)
{
    char name[512];
    snprintf(name, sizeof name, "@%s/timing_gates", track_name);
    file_stream* s = stream_open(name, "wb");
    if (!s) {
        log_printf("Can't open 'timing_gates'\n");
        return false;
    }
    const timing_gate_set& t = track.gates;
    bool ok = true;
    if (t.start_count > 0) {
        ok &= stream_puts(s, "startinggate:\n");
        for (int i = 0; i < t.start_count; i++) {
            const starting_gate& g = t.starts[i];
            // Written as the "[x y z] angle" form starting_gate_line parses.
            ok &= stream_printf(s, "[%f %f %f]", g.position.x, g.position.y, g.position.z);
            ok &= stream_printf(s, " %f", g.angle);
            if (uses_default_names(g))
                ok &= stream_puts(s, "\n");
            else
                ok &= stream_printf(s, " %s %s %s\n", name_or_null(g.model),
                                    name_or_null(g.texture), name_or_null(g.shape));
        }
    }
    if (t.checkpoint_count > 0) {
        ok &= stream_puts(s, "checkpoints:\n");
        for (int i = 0; i < t.checkpoint_count; i++) {
            const checkpoint& c = t.checkpoints[i];
            // Radius first, then position and direction, the order read_checkpoints scans.
            ok &= stream_printf(s, "%f ", c.radius);
            ok &= stream_printf(s, "[%f %f %f]", c.position.x, c.position.y, c.position.z);
            ok &= stream_puts(s, " ");
            ok &= stream_printf(s, "[%f %f %f]", c.direction.x, c.direction.y, c.direction.z);
            ok &= stream_puts(s, "\n");
        }
    }
    if (t.first_lap_count > 0)
        ok &= write_list(s, "firstlap:\n", t.entries, t.first_lap_count);
    if (t.normal_lap_count > 0)
        ok &= write_list(s, "normallap:\n", t.entries + t.first_lap_count, t.normal_lap_count);
    ok &= stream_flush(s);
    // The file is committed only when every write and the flush succeeded; otherwise the stream is
    // abandoned.
    if (ok)
        ok = stream_commit(s);
    else
        stream_abandon(s);
    if (!ok)
        log_printf("Error writing 'timing_gates'\n");
    return ok;
}
