// discovery.cpp -- track and demo discovery from the data file list, and
// the playback page's list with each demo's header summary.
#include "core/discovery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "base/intern.h"
#include "base/text.h"
#include "base/tick_period.h"
#include "base/xmalloc.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "data/stream.h"
#include "demo/demo.h"
#include "demo/demo_file.h"
#include "platform/log.h"

constexpr int desc_line_max = 256;   // bytes of a display name read from "desc"

static const char* const recording_name = "@demos/default.vkdemo";   // the last race recorded
static const char* const backup_format = "@demos/default%02d.vkdemo"; // its numbered backups

// The forms a data file may be stored in, longest first ("" plain).
static const char* const stream_suffixes[] = {".gz.scram", ".scram", ".gz", ""};

static const char* const terrain_suffixes[] = {
    "/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram", "/terrain.hf.gz.scram",
};

// The directory of a terrain file name, or false when the name is not one.
static bool track_dir_of(const char* name, char* dir, size_t size)
{
    for (const char* suffix : terrain_suffixes)
        if (text_ends_with(name, suffix)) {
            size_t n = strlen(name) - strlen(suffix);
            if (n == 0 || n >= size)
                return false;
            memcpy(dir, name, n);
            dir[n] = 0;
            return true;
        }
    return false;
}

// The first line of "@dir/desc" (up to CR, LF, NUL or the end), or the
// directory itself when the file cannot be opened.
static const char* display_name_of(const char* dir)
{
    char name[path_max];
    if (!text_copy(name, sizeof name, "@") || !text_append(name, sizeof name, dir) ||
        !text_append(name, sizeof name, "/desc"))
        return intern_string(dir);
    file_stream* s = stream_open(name, "rb");
    if (!s)
        return intern_string(dir);
    char line[desc_line_max];
    int n = 0;
    for (int c; n < desc_line_max - 1 && (c = stream_getc(s)) >= 0;) {
        if (c == '\r' || c == '\n' || c == 0)
            break;
        line[n++] = static_cast<char>(c);
    }
    line[n] = 0;
    stream_close(s);
    return intern_string(line);
}

void discover_tracks(const char* const* file_names, track_list* out, int debug_level)
{
    int capacity = 0;
    out->dirs = out->names = nullptr;
    out->count = 0;
    for (const char* const* p = file_names; *p; p++) {
        char dir[path_max];
        if (!track_dir_of(*p, dir, sizeof dir))
            continue;
        const char* interned = intern_string(dir);
        // A track shipped both plain and compressed is still one track.
        bool seen = false;
        for (int i = 0; i < out->count && !seen; i++)
            seen = out->dirs[i] == interned;
        if (seen)
            continue;
        if (out->count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            out->dirs = static_cast<const char**>(xrealloc(out->dirs, capacity * sizeof *out->dirs));
            out->names = static_cast<const char**>(xrealloc(out->names, capacity * sizeof *out->names));
        }
        out->dirs[out->count] = interned;
        out->names[out->count] = display_name_of(interned);
        out->count++;
    }
    // Exchange sort by display name; equal names keep their places.
    for (int i = 0; i + 1 < out->count; i++)
        for (int j = i + 1; j < out->count; j++)
            if (text_compare_folded(out->names[i], out->names[j]) > 0) {
                const char* t = out->names[i];
                out->names[i] = out->names[j];
                out->names[j] = t;
                t = out->dirs[i];
                out->dirs[i] = out->dirs[j];
                out->dirs[j] = t;
            }
    if (debug_level >= 1)
        for (int i = 0; i < out->count; i++)
            log_printf("%s -> %s\n", out->dirs[i], out->names[i]);
}

void discover_demos(const char* const* file_names, demo_list* out, int debug_level)
{
    int capacity = 0;
    out->paths = out->names = nullptr;
    out->count = 0;
    for (const char* const* p = file_names; *p; p++) {
        // "demos/x.vkdemo", or stored compressed or enciphered beside that
        // name ("demos/x.vkdemo.gz"): either way the data name "demos/x.vkdemo".
        char name[path_max];
        if (!text_starts_with(*p, "demos/") || !text_copy(name, sizeof name, *p))
            continue;
        for (const char* suffix : stream_suffixes)
            if (suffix[0] && text_ends_with(name, suffix)) {
                name[strlen(name) - strlen(suffix)] = 0;
                break;
            }
        if (!text_ends_with(name, ".vkdemo"))
            continue;
        const char* base = strrchr(name, '/') + 1;
        size_t n = strlen(base) - strlen(".vkdemo");
        char label[path_max];
        if (n >= sizeof label)
            continue;
        memcpy(label, base, n);
        label[n] = 0;
        const char* interned = intern_string(name);
        bool seen = false;   // a demo stored both plain and compressed is one demo
        for (int i = 0; i < out->count && !seen; i++)
            seen = out->paths[i] == interned;
        if (seen)
            continue;
        if (out->count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            out->paths = static_cast<const char**>(xrealloc(out->paths, capacity * sizeof *out->paths));
            out->names = static_cast<const char**>(xrealloc(out->names, capacity * sizeof *out->names));
        }
        out->paths[out->count] = interned;
        out->names[out->count] = intern_string(label);
        if (debug_level >= 1)
            log_printf("%s -> %s\n", out->paths[out->count], out->names[out->count]);
        out->count++;
    }
}

void track_list_free(track_list* t)
{
    free(t->dirs);
    free(t->names);
    t->dirs = t->names = nullptr;
    t->count = 0;
}

void demo_list_free(demo_list* d)
{
    free(d->paths);
    free(d->names);
    d->paths = d->names = nullptr;
    d->count = 0;
}

// ---- the playback page's list ------------------------------------------------------

// Where the bytes of a data name live: the first data root holding it as a
// loose file (plain or with a stream suffix), else the archive holding it.
static bool file_time_of(const char* name, time_t* out)
{
    static const char* const read_order[] = {"", ".gz", ".scram", ".gz.scram"};   // as a stream opens them
    const char* bare = name[0] == '@' ? name + 1 : name;
    if (name[0] != '@') {
        struct stat st;
        if (stat(name, &st) != 0)
            return false;
        *out = st.st_mtime;
        return true;
    }
    for (const char* suffix : read_order) {
        for (int r = 0; r < data_root_count(); r++) {
            const char* root = data_root(r);
            char path[path_max];
            if (!root || !text_copy(path, sizeof path, root) || !text_append(path, sizeof path, bare) ||
                !text_append(path, sizeof path, suffix))
                continue;
            struct stat st;
            if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
                *out = st.st_mtime;
                return true;
            }
        }
        char member[path_max];
        if (!text_copy(member, sizeof member, bare) || !text_append(member, sizeof member, suffix))
            continue;
        if (const file_index_entry* e = file_index_entry_at(file_index_find(member))) {
            struct stat st;
            if (stat(e->path, &st) == 0) {
                *out = st.st_mtime;
                return true;
            }
        }
    }
    return false;
}

bool demo_info_read(const char* name, const track_list& tracks, menu_demo_info* out)
{
    *out = {};
    out->seconds = -1;
    file_stream* s = stream_open(name, "rb");
    if (!s) {
        text_copy(out->why, sizeof out->why,
                  strcmp(name, recording_name) == 0 ? "not recorded yet" : "can't be opened");
        return false;
    }
    demo_header* h = static_cast<demo_header*>(xcalloc(1, sizeof *h));
    char why[160];
    bool ok = demo_read_header(s, h, why, sizeof why);
    if (ok) {
        out->read = true;
        out->riders = h->bike_count;
        const char* shown = h->track;
        for (int i = 0; i < tracks.count; i++)
            if (strcmp(tracks.dirs[i], h->track) == 0)
                shown = tracks.names[i];
        text_copy(out->track, sizeof out->track, shown[0] ? shown : "?");   // a long name is cut
        // The bytes after the header are known only for a plain file; a
        // compressed one tells its length when it has been read through.
        if (!s->gzip && !s->scrambled) {
            int64_t frames = demo_frame_count(*h, h->frames_start + stream_size_bound(s));
            if (frames >= 0)
                out->seconds = static_cast<int>(frames * tick_period);
        }
        time_t when;
        struct tm local;
        if (file_time_of(name, &when) && localtime_r(&when, &local))
            strftime(out->date, sizeof out->date, "%Y-%m-%d %H:%M", &local);
    } else {
        text_copy(out->why, sizeof out->why, why);
    }
    free(h);
    stream_close(s);
    return ok;
}

static void add_entry(demo_menu_list* l, int capacity, const char* label, const char* name, const track_list& tracks)
{
    if (l->count >= capacity)
        return;
    l->labels[l->count] = intern_string(label);
    l->names[l->count] = xstrdup(name);
    demo_info_read(name, tracks, &l->info[l->count]);
    l->count++;
}

// "demos/default07.vkdemo": a backup, found by probing, not from the list.
static bool is_backup_name(const char* path)
{
    if (!text_starts_with(path, "demos/default"))
        return false;
    const char* digits = path + strlen("demos/default");
    return digits[0] >= '0' && digits[0] <= '9' && digits[1] >= '0' && digits[1] <= '9' &&
           strcmp(digits + 2, ".vkdemo") == 0;
}

void demo_menu_list_build(const demo_list& found, const track_list& tracks, demo_menu_list* out)
{
    int capacity = 1 + demo_backups_max + found.count;
    out->labels = static_cast<const char**>(xcalloc(capacity, sizeof *out->labels));
    out->names = static_cast<char**>(xcalloc(capacity, sizeof *out->names));
    out->info = static_cast<menu_demo_info*>(xcalloc(capacity, sizeof *out->info));
    out->count = 0;
    add_entry(out, capacity, "default", recording_name, tracks);
    for (int i = 0; i < demo_backups_max; i++) {
        char name[path_max], label[32];
        snprintf(name, sizeof name, backup_format, i);
        snprintf(label, sizeof label, "default%02d", i);
        if (stream_exists(name))
            add_entry(out, capacity, label, name, tracks);
    }
    for (int i = 0; i < found.count; i++) {
        char name[path_max];
        if (!text_copy(name, sizeof name, "@") || !text_append(name, sizeof name, found.paths[i]) ||
            strcmp(name, recording_name) == 0 || is_backup_name(found.paths[i]))
            continue;
        add_entry(out, capacity, found.names[i], name, tracks);
    }
}

void demo_menu_list_free(demo_menu_list* l)
{
    for (int i = 0; i < l->count; i++)
        free(l->names[i]);
    free(l->names);
    free(l->labels);
    free(l->info);
    *l = {};
}
