// texture_formats.cpp -- "K6"/"K7" predictive raw images, ".seq"
// animations and "LINK" alias files.
//
// Readers take the stream after the first token and own nothing past
// their return: a failure frees every image built so far.  Sizes are
// checked against image_max_side before any allocation, counts against
// the seq_max_* limits before the tables are made.  Names inside a file
// (".seq" PNG frames, LINK targets) are data names or names beside the
// file, never paths of their own (data_name_resolve).
#include "render/texture_formats.h"

#include <cstdio>
#include <cstring>

#include "base/xmalloc.h"
#include "data/paths.h"
#include "data/stream.h"
#include "platform/log.h"
#include "render/mipmap.h"

// The "%15s" conversion in read_seq_image is written with this width, so the two must change
// together; the token buffer there adds one byte for the terminator.
constexpr int seq_token_max = 15;        // characters of an image's leading token
// Bounds one line read for a PNG frame's name; the resolved name buffer gets one byte more.
constexpr int seq_name_max = 1024;       // bytes of a PNG frame's name line

// ---------------------------------------------------------------- predictive raw

static bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Keeps the gradient prediction within a byte, e.g. up 250 + left 240 - up_left 10 = 480 becomes
// 255, and 10 + 20 - 200 becomes 0.
static int clamp_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The prediction of channel c at (x, y) from the decoded (or original)
// texels around it.
static int predict(const uint8_t* p, int x, int y, int w, int channels, int c)
{
    // The encoder reads original texels and the in-place decoder reads already decoded ones, so
    // both compute the same prediction for every position.
    size_t stride = size_t(w) * size_t(channels);
    size_t at = size_t(y) * stride + size_t(x) * size_t(channels) + size_t(c);
    // The first texel has no neighbours, so its stored byte is the value itself.
    if (x == 0 && y == 0)
        return 0;
    if (y == 0)
        return p[at - size_t(channels)];
    if (x == 0)
        return p[at - stride];
    // Bytes promote to int before the sum, so nothing wraps before the clamp; e.g. up 100, left
    // 120, up_left 90 predicts 130.
    return clamp_byte(p[at - stride] + p[at - size_t(channels)] - p[at - stride - size_t(channels)]);
}

// Parses the header, reads every row raw, then adds the predictions back in place.
bool kraw_decode(file_stream* s, const char* name, int channels, image* out)
{
    *out = image{};
    const char* kind = channels == 4 ? "K7" : "K6";
    stream_skip_comments(s);
    int w = stream_read_int(s);
    stream_skip_comments(s);
    int h = stream_read_int(s);
    // The single byte after the height; anything but white space (e.g. "K6 4 4x") rejects the
    // header.
    int separator = stream_getc(s);
    // Sizes are refused here, before any allocation.
    if (w < 1 || h < 1 || w > image_max_side || h > image_max_side || !is_space(separator)) {
        log_printf("Bad %s header in '%.900s'\n", kind, name);
        return false;
    }
    size_t row = size_t(w) * size_t(channels);
    // A huge declared size on a short file is refused without allocating w * h * channels bytes.
    if (stream_size_bound(s) < int64_t(row) * h) {   // checked before allocating for it
        log_printf("Truncated %s data in '%.900s'\n", kind, name);
        return false;
    }
    image_alloc(out, w, h, channels == 4 ? image_rgba8 : image_rgb8);
    for (int y = 0; y < h; y++) {
        // A short read frees the image so the caller never sees half-filled pixels.
        if (stream_read(s, out->pixels + size_t(y) * row, int(row)) != int(row)) {
            log_printf("Truncated %s data in '%.900s'\n", kind, name);
            image_free(out);
            return false;
        }
    }
    // In place: every prediction reads texels before the one decoded.
    uint8_t* p = out->pixels;
    // The y, x, c order matters: the texels left, above and above-left of each one are restored
    // before it is.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                size_t at = size_t(y) * row + size_t(x) * size_t(channels) + size_t(c);
                // uint8_t arithmetic is mod 256: residual 200 + prediction 100 = 300 stores 44.
                p[at] = uint8_t(p[at] + predict(p, x, y, w, channels, c));
            }
    return true;
}

bool kraw_encode(const uint8_t* pixels, int w, int h, int channels, uint8_t** bytes, size_t* size)
{
    *bytes = nullptr;
    *size = 0;
    if ((channels != 3 && channels != 4) || w < 1 || h < 1 || w > image_max_side || h > image_max_side)
        return false;
    char header[64];
    // The newline after the height is the separator byte kraw_decode checks for.
    int n = snprintf(header, sizeof header, "K%c\n%d %d\n", channels == 4 ? '7' : '6', w, h);
    size_t data = size_t(w) * size_t(h) * size_t(channels);
    // One allocation holds header and residuals; *size is their sum.
    uint8_t* out = static_cast<uint8_t*>(xmalloc(size_t(n) + data));
    memcpy(out, header, size_t(n));
    uint8_t* d = out + n;
    size_t row = size_t(w) * size_t(channels);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                size_t at = size_t(y) * row + size_t(x) * size_t(channels) + size_t(c);
                // The inverse of the decoder's addition: pixel 44 with prediction 100 gives 44 -
                // 100 = -56, stored as 200.
                d[at] = uint8_t(pixels[at] - predict(pixels, x, y, w, channels, c));
            }
    *bytes = out;
    *size = size_t(n) + data;
    return true;
}

// ---------------------------------------------------------------- .seq

void seq_free(seq_animation* a)
{
    // images may still be null after a failed parse even though image_count was already set from
    // the header.
    for (int i = 0; a->images && i < a->image_count; i++)
        free(a->images[i].pixels);
    free(a->images);
    free(a->frames);
    *a = seq_animation{};
}

int seq_frame_at(const seq_animation& a, int64_t elapsed)
{
    // An empty animation shows frame 0 rather than dividing by zero.
    if (a.frame_count < 1 || a.ticks_per_frame < 1)
        return 0;
    // E.g. ticks_per_frame 5 and elapsed 23 give f = 4; with 3 frames a loop shows frame 1,
    // otherwise frame 2 is held.
    int64_t f = elapsed > 0 ? elapsed / a.ticks_per_frame : 0;
    if (a.loop)
        return int(f % a.frame_count);
    return int(f < a.frame_count - 1 ? f : a.frame_count - 1);
}

// One integer of the header or frame table: 1 read, 0 not a number, -1
// the stream ended.
static int read_number(file_stream* s, int* v)
{
    // A negative result means the stream ended before a number.
    int got = stream_scanf(s, "%d", v);
    return got == 1 ? 1 : got < 0 ? -1 : 0;
}

// Removes white space at both ends, in place.
static char* trim(char* text)
{
    while (is_space(static_cast<unsigned char>(*text)))
        text++;
    size_t n = strlen(text);
    while (n > 0 && is_space(static_cast<unsigned char>(text[n - 1])))
        text[--n] = 0;
    return text;
}

// A PNG frame: the name on the rest of this line or, when that is blank,
// on the next one.
static bool read_png_frame(file_stream* s, const char* name, int index, image* out)
{
    char line[seq_name_max];
    char* file = nullptr;
    // At most two lines are read: the rest of the "PNG" line and, if that was blank, the next one.
    for (int tries = 0; tries < 2 && (!file || !*file); tries++) {
        if (!stream_read_line(s, line, sizeof line)) {
            log_printf("EOF while reading .seq\n");
            return false;
        }
        file = trim(line);
    }
    if (!*file) {
        log_printf("Error reading .seq frame %d\n", index);
        return false;
    }
    char frame[seq_name_max + 1];
    // The name is taken relative to the .seq file's name and refused if it would leave the data
    // folders.
    if (!data_name_resolve(frame, sizeof frame, file, name)) {
        log_printf("Refused .seq frame '%.400s' in '%.400s': outside the data folders\n", file, name);
        return false;
    }
    if (!png_read(frame, out)) {
        log_printf("Can't read %.900s\n", frame);
        return false;
    }
    return true;
}

static bool read_seq_image(file_stream* s, const char* name, int index, image* out)
{
    char token[seq_token_max + 1] = "";
    int got = stream_scanf(s, "%15s", token);
    if (got < 0) {
        log_printf("EOF while reading .seq\n");
        return false;
    }
    // Only "K7" is accepted inline, so inline frames are always RGBA.
    if (got == 1 && strcmp(token, "K7") == 0) {
        if (kraw_decode(s, name, 4, out))
            return true;
        log_printf("Error reading .seq frame %d\n", index);
        return false;
    }
    if (got == 1 && strcmp(token, "PNG") == 0)
        return read_png_frame(s, name, index, out);
    log_printf("Error reading .seq frame %d\n", index);
    return false;
}

static bool read_seq_header(file_stream* s, const char* name, seq_animation* a)
{
    int v[4];
    for (int i = 0; i < 4; i++) {
        int r = read_number(s, &v[i]);
        if (r < 0) {
            log_printf("EOF while reading .seq\n");
            return false;
        }
        if (r == 0) {
            log_printf("Bad .seq header in '%.900s'\n", name);
            return false;
        }
    }
    // These limits are checked before read_seq_frames and read_seq_images allocate tables sized by
    // the counts; the loop value is not range-checked.
    if (v[0] < 1 || v[0] > seq_max_frames || v[1] < 1 || v[1] > seq_max_images || v[2] < 1) {
        log_printf("Bad .seq header in '%.900s'\n", name);
        return false;
    }
    a->frame_count = v[0];
    a->image_count = v[1];
    a->ticks_per_frame = v[2];
    a->loop = v[3] != 0;
    return true;
}

static bool read_seq_frames(file_stream* s, const char* name, seq_animation* a)
{
    // On any later failure seq_parse's seq_free releases this table through a.
    a->frames = static_cast<int*>(xcalloc(size_t(a->frame_count), sizeof(int)));
    for (int i = 0; i < a->frame_count; i++) {
        int r = read_number(s, &a->frames[i]);
        if (r < 0) {
            log_printf("EOF while reading .seq\n");
            return false;
        }
        // Every index is checked against image_count so a frame can always index images.
        if (r == 0 || a->frames[i] < 0 || a->frames[i] >= a->image_count) {
            log_printf("Bad .seq frame %d in '%.900s'\n", i, name);
            return false;
        }
    }
    return true;
}

// Reads every image, checks they agree, then makes their chains (power of
// two sides, resampled when needed).
static bool read_seq_images(file_stream* s, const char* name, seq_animation* a)
{
    // The decoded images are temporary; only the mip chains in a->images outlive this call.
    image* decoded = static_cast<image*>(xcalloc(size_t(a->image_count), sizeof(image)));
    bool ok = true;
    for (int i = 0; ok && i < a->image_count; i++) {
        ok = read_seq_image(s, name, i, &decoded[i]);
        // Every image is compared with image 0, so one mismatch fails the whole animation.
        if (ok && i > 0 && (decoded[i].width != decoded[0].width || decoded[i].height != decoded[0].height)) {
            log_printf("Width/height mismatch reading .seq\n");
            ok = false;
        } else if (ok && i > 0 && decoded[i].format != decoded[0].format) {
            log_printf("Depth mismatch reading .seq\n");
            ok = false;
        }
    }
    if (ok) {
        a->images = static_cast<seq_image*>(xcalloc(size_t(a->image_count), sizeof(seq_image)));
        int w = decoded[0].width, h = decoded[0].height;
        // E.g. 100 x 60 frames become 128 x 64 and resampled is set; since all images share one
        // size, the flag holds for all of them.
        int pw = next_power_of_two(w), ph = next_power_of_two(h);
        a->resampled = pw != w || ph != h;
        for (int i = 0; i < a->image_count; i++) {
            int channels = image_pixel_size(decoded[i].format);
            seq_image& out = a->images[i];
            out.width = pw;
            out.height = ph;
            out.channels = channels;
            if (a->resampled) {
                uint8_t* base = resample_nearest(decoded[i].pixels, w, h, channels, pw, ph);
                out.pixels = mip_chain_build(base, pw, ph, channels, false);
                free(base);
            } else {
                out.pixels = mip_chain_build(decoded[i].pixels, w, h, channels, false);
            }
        }
    }
    // Freed on success and on failure; on failure a->images was never allocated.
    for (int i = 0; i < a->image_count; i++)
        image_free(&decoded[i]);
    free(decoded);
    return ok;
}

// Builds into a local so *out stays empty until every part has been read.
bool seq_parse(file_stream* s, const char* name, seq_animation* out)
{
    *out = seq_animation{};
    seq_animation a{};
    // Short-circuit order: the header fixes the counts the frame table and images rely on.
    if (!read_seq_header(s, name, &a) || !read_seq_frames(s, name, &a) || !read_seq_images(s, name, &a)) {
        seq_free(&a);
        return false;
    }
    *out = a;
    return true;
}

// ---------------------------------------------------------------- LINK

bool link_target(file_stream* s, const char* name, char* out, size_t size)
{
    // Reads at most link_target_max bytes; anything beyond is ignored.
    char text[link_target_max + 1];
    int got = stream_read(s, text, link_target_max);
    // A failed or empty read leaves an empty string, which the next check rejects.
    text[got > 0 ? got : 0] = 0;
    char* target = trim(text);
    // Also refuses a target too long for out, or a stream error.
    if (!*target || strlen(target) >= size || stream_failed(s)) {
        log_printf("Bad link in '%.900s'\n", name);
        if (size)
            out[0] = 0;
        return false;
    }
    if (!data_name_resolve(out, size, target, name)) {
        log_printf("Refused link '%.400s' in '%.400s': outside the data folders\n", target, name);
        return false;
    }
    return true;
}
