// stream.cpp -- opening names and reading plain, gzip and enciphered files.
//
// Owns every file_stream from stream_open to stream_close: the FILE, the
// inflater and the descrambler.  Needs the data roots (paths.h), the file
// index for archive members (file_index.h), the ".scram" reader
// (scramble.h) and zlib.  Promises: a name is never cut to fit a buffer
// (it fails instead); writes under a data name go to the home root only;
// a numbered backup either is complete or leaves nothing behind, and a
// file written with "w" replaces the old one only when complete
// (atomic_file.h); gzip data
// is checked against its CRC-32 and length, and corrupt or truncated data
// marks the stream failed instead of looking like a clean end.
#include "data/stream.h"

#include "data/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "base/xmalloc.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "data/scramble.h"
#include "platform/log.h"

constexpr int backup_max = 9999;          // highest N of "%s.~N~"
constexpr size_t backup_path_max = 1000;  // longest path that may be backed up
constexpr int gzip_id1 = 31, gzip_id2 = 139, gzip_deflate = 8;
constexpr int gzip_fhcrc = 2, gzip_fextra = 4, gzip_fname = 8, gzip_fcomment = 16;
constexpr int gzip_flags_end = 32;        // flag bits at or above this are reserved
constexpr int gzip_fixed_skip = 6;        // time, extra flags, OS
constexpr int gzip_window_bits = -15;     // raw deflate: the gzip framing is ours
constexpr int64_t deflate_max_ratio = 1032;   // most bytes deflate can produce from one input byte

struct name_variant {
    const char* suffix;
    bool gzip;
    bool scrambled;
};
static const name_variant variants[] = {
    { "", false, false },
    { ".gz", true, false },
    { ".scram", false, true },
    { ".gz.scram", true, true },
};
constexpr int variant_count = 4;

static bool is_read_mode(const char* mode) { return strchr(mode, 'r') && !strchr(mode, '+'); }

// ---------------------------------------------------------------- inflater

// Reads the next block of compressed input into packed_buffer.
static int refill_packed(file_stream* s)
{
    int want = s->packed_limit < stream_packed_size ? s->packed_limit : stream_packed_size;
    if (want <= 0)
        return 0;
    int got = s->scrambled ? scramble_read(s->descrambler, s->packed_buffer, want)
                           : static_cast<int>(fread(s->packed_buffer, 1, static_cast<size_t>(want), s->file));
    s->packed_limit -= got;
    s->inflater.next_in = s->packed_buffer;
    s->inflater.avail_in = static_cast<uInt>(got);
    return got;
}

// One byte of compressed input outside the deflate data (header, trailer).
static int packed_byte(file_stream* s)
{
    if (s->inflater.avail_in == 0 && refill_packed(s) == 0)
        return -1;
    s->inflater.avail_in--;
    return *s->inflater.next_in++;
}

static bool skip_packed(file_stream* s, int count)
{
    for (int i = 0; i < count; i++)
        if (packed_byte(s) < 0)
            return false;
    return true;
}

static bool skip_packed_string(file_stream* s)
{
    for (;;) {
        int c = packed_byte(s);
        if (c <= 0)
            return c == 0;
    }
}

// Parses the gzip header by hand and starts a raw inflater behind it.  The
// header may span several input blocks (long names or extra fields).
static bool start_inflater(file_stream* s)
{
    s->packed_limit = s->limit;
    s->limit = stream_no_limit;
    s->at_end = false;
    s->read_cursor = s->unpacked_buffer;
    s->inflater.next_out = s->unpacked_buffer;
    s->inflater.avail_out = stream_unpacked_size;
    s->crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
    s->inflated = 0;
    int id1 = packed_byte(s), id2 = packed_byte(s), method = packed_byte(s), flags = packed_byte(s);
    if (id1 != gzip_id1 || id2 != gzip_id2 || method != gzip_deflate || flags < 0 || flags >= gzip_flags_end)
        return false;
    if (!skip_packed(s, gzip_fixed_skip))
        return false;
    if (flags & gzip_fextra) {
        int lo = packed_byte(s), hi = packed_byte(s);
        if (lo < 0 || hi < 0 || !skip_packed(s, lo | (hi << 8)))
            return false;
    }
    if ((flags & gzip_fname) && !skip_packed_string(s))
        return false;
    if ((flags & gzip_fcomment) && !skip_packed_string(s))
        return false;
    if ((flags & gzip_fhcrc) && !skip_packed(s, 2))
        return false;
    return inflateInit2(&s->inflater, gzip_window_bits) == Z_OK;
}

static uint32_t packed_word(file_stream* s, bool* ok)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        int c = packed_byte(s);
        if (c < 0)
            *ok = false;
        v |= static_cast<uint32_t>(c & 0xff) << (8 * i);
    }
    return v;
}

static bool trailer_matches(file_stream* s)
{
    bool ok = true;
    uint32_t crc = packed_word(s, &ok);
    uint32_t size = packed_word(s, &ok);
    return ok && crc == s->crc && size == s->inflated;
}

// Marks the stream failed: no further byte is delivered.
static void fail_stream(file_stream* s)
{
    s->failed = true;
    s->read_cursor = s->unpacked_buffer;
    s->inflater.next_out = s->unpacked_buffer;
}

// Inflates the next step of up to stream_unpacked_size bytes; false when
// nothing more is ready (end or failure).
static bool inflate_step(file_stream* s)
{
    if (s->failed || s->at_end)
        return false;
    s->read_cursor = s->unpacked_buffer;
    s->inflater.next_out = s->unpacked_buffer;
    s->inflater.avail_out = stream_unpacked_size;
    while (s->inflater.avail_out > 0) {
        if (s->inflater.avail_in == 0 && refill_packed(s) == 0) {
            fail_stream(s);   // the compressed data stops before its end
            return false;
        }
        int r = inflate(&s->inflater, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            s->at_end = true;
            break;
        }
        if (r != Z_OK) {
            fail_stream(s);
            return false;
        }
    }
    uInt produced = static_cast<uInt>(s->inflater.next_out - s->unpacked_buffer);
    s->crc = static_cast<uint32_t>(crc32(s->crc, s->unpacked_buffer, produced));
    s->inflated += produced;
    if (s->at_end && !trailer_matches(s)) {
        fail_stream(s);
        return false;
    }
    return produced > 0;
}

// ---------------------------------------------------------------- sources

// Copies up to count bytes from the stream's source (inflater, descrambler
// or file, bounded by limit); returns the count, 0 at the end.
static int source_read(file_stream* s, uint8_t* out, int count)
{
    int room = s->limit - s->pos;
    if (count > room)
        count = room;
    if (count <= 0)
        return 0;
    int got = 0;
    if (s->gzip) {
        while (got < count) {
            int ready = static_cast<int>(s->inflater.next_out - s->read_cursor);
            if (ready == 0) {
                if (!inflate_step(s))
                    break;
                continue;
            }
            int n = ready < count - got ? ready : count - got;
            memcpy(out + got, s->read_cursor, static_cast<size_t>(n));
            s->read_cursor += n;
            got += n;
        }
    } else if (s->scrambled) {
        while (got < count) {
            int n = scramble_read(s->descrambler, out + got, count - got);
            if (n <= 0)
                break;
            got += n;
        }
    } else if (count == 1) {
        int c = getc(s->file);
        if (c != EOF) {
            out[0] = static_cast<uint8_t>(c);
            got = 1;
        }
    } else {
        got = static_cast<int>(fread(out, 1, static_cast<size_t>(count), s->file));
    }
    s->pos += got;
    return got;
}

// ---------------------------------------------------------------- opening

// Frees a stream whose set-up failed (its inflater was never started).
static void discard_stream(file_stream* s)
{
    if (s->descrambler)
        scramble_free(s->descrambler);
    fclose(s->file);
    free(s);
}

// Wraps an open file: positions it at base and starts the descrambler and
// the inflater as asked.  Closes the file when any of that fails.
static file_stream* stream_start(FILE* file, int32_t base, int32_t limit, bool gzip, bool scrambled)
{
    file_stream* s = static_cast<file_stream*>(xcalloc(1, sizeof(file_stream)));
    s->file = file;
    s->base = base;
    s->limit = limit;
    s->source_limit = limit;
    s->pos = 0;
    s->pushback = -1;
    s->scrambled = scrambled;
    s->read_cursor = s->unpacked_buffer;
    if (base != 0 && fseeko(file, static_cast<off_t>(base), SEEK_SET) != 0) {
        discard_stream(s);
        return nullptr;
    }
    if (scrambled && !(s->descrambler = scramble_open(file, limit))) {
        discard_stream(s);
        return nullptr;
    }
    if (gzip) {
        if (!start_inflater(s)) {
            discard_stream(s);
            return nullptr;
        }
        s->gzip = true;   // set only now: stream_close ends a started inflater
    }
    return s;
}

// Why the last open of a file failed, when the file was there but refused
// (not a regular file, no permission); "" when nothing answered.
static thread_local char open_refusal[path_max + 96];

// The kind of a file that is not a regular one, in words.
static const char* file_kind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a plain file";
}

// open(2) flags for an fopen mode.
static int open_flags(const char* mode)
{
    bool plus = strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode[0] == 'r')
        return flags | (plus ? O_RDWR : O_RDONLY);
    if (mode[0] == 'w')
        return flags | (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    return flags | (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;   // 'a'
}

// fopen for regular files only.  The file is opened non-blocking, so a
// FIFO or a device never holds the open up, checked with fstat (a
// directory opens on Linux for reading but yields no bytes, and would
// shadow the real file), then set back to blocking.  Anything else is
// closed at once, with the reason kept in open_refusal and logged.
static FILE* open_file(const char* path, const char* mode)
{
    int fd = open(path, open_flags(mode), 0666);
    if (fd < 0) {
        // ENXIO: a FIFO opened for writing with no reader.
        if (errno != ENOENT && errno != ENOTDIR)
            snprintf(open_refusal, sizeof open_refusal, "'%s' can't be opened: %s", path,
                     errno == ENXIO ? "not a regular file" : strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        snprintf(open_refusal, sizeof open_refusal, "'%s' can't be examined: %s", path, strerror(errno));
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        snprintf(open_refusal, sizeof open_refusal, "'%s' is %s, not a regular file", path, file_kind(st.st_mode));
        log_printf("Not read: %s\n", open_refusal);
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    FILE* f = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
    if (!f)
        close(fd);
    return f;
}

const char* stream_open_failure() { return open_refusal[0] ? open_refusal : "no such file"; }

// Opens a path, with the backup and the fallbacks to path.gz, path.scram
// and path.gz.scram for reading.  Writing, the folders on the way are made
// only for a data name (make_dirs: a path inside the home root); a path
// given as it stands goes only into a folder that exists.
static file_stream* open_path(const char* path, const char* mode, bool make_dirs)
{
    if (strlen(path) >= path_max)
        return nullptr;
    bool reading = is_read_mode(mode);
    if (!reading && make_dirs)
        make_parent_dirs(path);
    if (mode[0] == '~') {
        mode++;
        if (strlen(path) > backup_path_max || !atomic_backup(path, backup_max))
            return nullptr;
    }
    // A file written from the start replaces the old one only when complete.
    if (mode[0] == 'w' && !strchr(mode, '+')) {
        atomic_file* a = atomic_open(path);
        file_stream* s = a ? stream_start(a->file, 0, stream_no_limit, false, false) : nullptr;
        if (s)
            s->atomic = a;
        return s;
    }
    if (FILE* f = open_file(path, mode))
        return stream_start(f, 0, stream_no_limit, false, false);
    if (!reading)
        return nullptr;
    for (int i = 1; i < variant_count; i++) {
        char name[path_max];
        if (!text_copy(name, sizeof name, path) || !text_append(name, sizeof name, variants[i].suffix))
            continue;
        if (FILE* f = open_file(name, "rb"))
            return stream_start(f, 0, stream_no_limit, variants[i].gzip, variants[i].scrambled);
    }
    return nullptr;
}

// The archive fallback: the name and its three variants compete by
// priority, the earlier variant winning ties.
static file_stream* open_member(const char* name)
{
    const file_index_entry* best = nullptr;
    int best_variant = 0;
    for (int i = 0; i < variant_count; i++) {
        char candidate[path_max];
        if (!text_copy(candidate, sizeof candidate, name) || !text_append(candidate, sizeof candidate, variants[i].suffix))
            continue;
        const file_index_entry* e = file_index_entry_at(file_index_find(candidate));
        if (e && (!best || e->priority < best->priority)) {
            best = e;
            best_variant = i;
        }
    }
    if (!best || best->offset < 0 || best->size < 0)
        return nullptr;
    FILE* f = open_file(best->path, "rb");
    if (!f)
        return nullptr;
    return stream_start(f, best->offset, best->size, variants[best_variant].gzip, variants[best_variant].scrambled);
}

file_stream* stream_open(const char* name, const char* mode)
{
    open_refusal[0] = 0;
    file_index_build();
    if (name[0] != '@')
        return open_path(name, mode, false);
    const char* rest = name + 1;
    if (!data_name_is_safe(rest))
        return nullptr;
    char path[path_max];
    if (!is_read_mode(mode))
        return home_path(path, sizeof path, rest) ? open_path(path, mode, true) : nullptr;
    for (int i = 0; const char* root = data_root(i); i++) {
        // A root the name does not fit in is passed over, never cut.
        if (!text_copy(path, sizeof path, root) || !text_append(path, sizeof path, rest))
            continue;
        if (file_stream* s = open_path(path, mode, false))
            return s;
    }
    return open_member(rest);
}

// Ends a stream; a replacing write is committed when commit is set and
// abandoned otherwise.
static bool stream_end(file_stream* s, bool commit)
{
    if (!s)
        return false;
    if (s->gzip)
        inflateEnd(&s->inflater);
    if (s->descrambler)
        scramble_free(s->descrambler);
    bool ok = true;
    if (s->atomic) {
        if (commit)
            ok = atomic_commit(s->atomic);
        else
            atomic_abandon(s->atomic);
    } else {
        ok = fclose(s->file) == 0;
    }
    free(s);
    return ok;
}

void stream_close(file_stream* s) { stream_end(s, true); }
bool stream_commit(file_stream* s) { return stream_end(s, true); }
void stream_abandon(file_stream* s) { stream_end(s, false); }

// Every write result passes here, so a replacing write that lost bytes is
// never committed.
static bool noted(file_stream* s, bool ok) { return s->atomic ? atomic_note_write(s->atomic, ok) : ok; }

// ---------------------------------------------------------------- reading

int stream_getc(file_stream* s)
{
    if (s->pushback >= 0) {
        int c = s->pushback;
        s->pushback = -1;
        return c;
    }
    uint8_t b;
    return source_read(s, &b, 1) == 1 ? b : -1;
}

int stream_peekc(file_stream* s)
{
    if (s->pushback < 0) {
        uint8_t b;
        s->pushback = source_read(s, &b, 1) == 1 ? b : -1;
    }
    return s->pushback;
}

int stream_read(file_stream* s, void* buffer, int count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int done = 0;
    if (count <= 0)
        return 0;
    if (s->pushback >= 0) {
        out[done++] = static_cast<uint8_t>(s->pushback);
        s->pushback = -1;
    }
    while (done < count) {
        int got = source_read(s, out + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

char* stream_gets(file_stream* s, char* buffer, int size)
{
    if (size <= 0)
        return nullptr;
    if (size == 1) {
        // Room for the terminator only: nothing is consumed.
        if (stream_peekc(s) < 0)
            return nullptr;
        buffer[0] = 0;
        return buffer;
    }
    int n = 0;
    while (n < size - 1) {
        int c = stream_getc(s);
        if (c < 0)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    return n > 0 ? buffer : nullptr;
}

bool stream_seek(file_stream* s, int32_t position)
{
    if (s->gzip || s->scrambled || position < 0 || position >= s->limit)
        return false;
    if (fseeko(s->file, static_cast<off_t>(s->base) + position, SEEK_SET) != 0)
        return false;
    s->pushback = -1;
    s->pos = position;
    return true;
}

bool stream_failed(const file_stream* s) { return s->failed; }

// Bytes of the underlying file after its current position.
static int64_t file_bytes_left(FILE* f)
{
    struct stat st;
    off_t at = ftello(f);
    if (fstat(fileno(f), &st) != 0 || at < 0 || st.st_size < at)
        return 0;
    return int64_t(st.st_size - at);
}

// Inflates a gzip source again from its first byte, in a stream of its own
// over the same FILE, to count the bytes it delivers (up to its end, or up
// to the damage that ends it); the FILE is put back where it was.  Memory:
// one more file_stream; time: one pass over the data.
static int64_t gzip_length(const file_stream* s)
{
    off_t at = ftello(s->file);
    if (at < 0 || fseeko(s->file, static_cast<off_t>(s->base), SEEK_SET) != 0)
        return 0;
    file_stream* t = static_cast<file_stream*>(xcalloc(1, sizeof(file_stream)));
    t->file = s->file;
    t->limit = s->source_limit;
    t->pushback = -1;
    t->read_cursor = t->unpacked_buffer;
    t->scrambled = s->scrambled;
    int64_t total = 0;
    bool started = (!t->scrambled || (t->descrambler = scramble_open(t->file, t->limit))) && start_inflater(t);
    if (started) {
        t->gzip = true;
        while (inflate_step(t))   // a step that ends in damage delivers nothing, as in source_read
            total += t->inflater.next_out - t->unpacked_buffer;
        if (total > stream_no_limit)
            total = stream_no_limit;   // what source_read would deliver at most
        inflateEnd(&t->inflater);
    }
    if (t->descrambler)
        scramble_free(t->descrambler);
    free(t);
    fseeko(s->file, at, SEEK_SET);
    return total;
}

int64_t stream_bytes_left(file_stream* s)
{
    if (!s->gzip)
        return stream_size_bound(s);
    int64_t left = gzip_length(s) - s->pos;
    return (left > 0 ? left : 0) + (s->pushback >= 0 ? 1 : 0);
}

int64_t stream_size_bound(const file_stream* s)
{
    int64_t left = file_bytes_left(s->file);
    int64_t bound;
    if (s->gzip) {
        int64_t packed = s->packed_limit < left ? s->packed_limit : left;
        if (packed < 0)
            packed = 0;
        int64_t ready = s->inflater.next_out - s->read_cursor;
        int64_t compressed = packed + int64_t(s->inflater.avail_in);
        bound = s->failed ? ready : compressed * deflate_max_ratio + ready + stream_unpacked_size;
    } else {
        int64_t room = int64_t(s->limit) - s->pos;
        bound = room < left ? room : left;
    }
    return (bound > 0 ? bound : 0) + (s->pushback >= 0 ? 1 : 0);
}

// A regular loose file by that path or one of its variants (what
// stream_open would try), whether or not it opens.
static bool path_present(const char* path)
{
    for (const name_variant& v : variants) {
        char name[path_max];
        struct stat st;
        if (text_copy(name, sizeof name, path) && text_append(name, sizeof name, v.suffix) && stat(name, &st) == 0 &&
            S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

bool stream_exists(const char* name)
{
    file_index_build();
    if (name[0] != '@')
        return path_present(name);
    const char* rest = name + 1;
    if (!data_name_is_safe(rest))
        return false;
    char path[path_max];
    for (int i = 0; const char* root = data_root(i); i++)
        if (text_copy(path, sizeof path, root) && text_append(path, sizeof path, rest) && path_present(path))
            return true;
    for (const name_variant& v : variants)
        if (text_copy(path, sizeof path, rest) && text_append(path, sizeof path, v.suffix) &&
            file_index_find(path) >= 0)
            return true;
    return false;
}

// ---------------------------------------------------------------- writing

bool stream_putc(file_stream* s, int c) { return noted(s, putc(c, s->file) != EOF); }

bool stream_puts(file_stream* s, const char* text) { return noted(s, fputs(text, s->file) >= 0); }

bool stream_write(file_stream* s, const void* data, int count)
{
    if (count <= 0)
        return count == 0;
    return noted(s, fwrite(data, 1, static_cast<size_t>(count), s->file) == static_cast<size_t>(count));
}

bool stream_printf(file_stream* s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(s->file, format, args);
    va_end(args);
    return noted(s, n >= 0);
}

bool stream_flush(file_stream* s) { return noted(s, fflush(s->file) == 0); }

bool stream_read_line(file_stream* s, char* buffer, int size)
{
    if (!stream_gets(s, buffer, size))
        return false;
    size_t n = strlen(buffer);
    if (n > 0 && buffer[n - 1] != '\n') {
        int c;
        while ((c = stream_getc(s)) >= 0 && c != '\n') {
        }
    }
    return true;
}
