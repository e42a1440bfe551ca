// texture_formats.h -- the texture manager's own file formats.
//
// Owns: the predictive raw images ("K6" RGB, "K7" RGBA) with their
// encoder, the ".seq" animation files ("ANIM1") and the alias files
// ("LINK").  Every reader works on a file_stream positioned just after
// the format's first token, as the texture manager leaves it once it has
// read that token to choose the format.
// Needs: data/stream.h, data/image.h (PNG frames of an animation), the
// CPU mip chains (mipmap.h).  No GL.
// Promises: untrusted sizes and counts are checked before anything is
// allocated; a failed read logs why, frees what it built and leaves the
// output empty.
//
// Predictive raw layout: the magic, width and height in decimal ('#'
// comment lines allowed before each), one separator byte, then per pixel
// one byte per channel, rows top first.  Each byte is added (mod 256) to a
// prediction: 0 for the first pixel, the left neighbour along the first
// row, the upper neighbour down the first column, elsewhere
// up + left - up_left clamped to 0..255, per channel.
//
// ".seq" layout after "ANIM1": frame count, image count, ticks per frame,
// loop flag (non-zero loops); the image index of every frame; then every
// image, either an inline "K7" image or the word "PNG" and a PNG data name
// on the same or the next line.  All images share one size and channel
// count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/image.h"

struct file_stream;

constexpr int seq_max_frames = 65536;   // frames an animation may list
constexpr int seq_max_images = 1024;    // images an animation may hold
constexpr int link_target_max = 1023;   // characters of a "LINK" target

// Decodes the rest of a "K6" (channels 3) or "K7" (channels 4) image; out
// becomes rgb8 or rgba8.  name is for messages.
bool kraw_decode(file_stream* s, const char* name, int channels, image* out);
// Encodes pixels (3 or 4 channels, rows top first) as a complete "K6" or
// "K7" file: "K6\n%d %d\n" then the residuals.  *bytes is xmalloc'd.
bool kraw_encode(const uint8_t* pixels, int w, int h, int channels, uint8_t** bytes, size_t* size);

struct seq_image {
    int width, height;   // pixels of level 0, a power of two each
    int channels;        // 3 or 4
    uint8_t* pixels;     // the full mip chain (mipmap.h), xmalloc'd
};

struct seq_animation {
    int frame_count;       // 1..seq_max_frames
    int image_count;       // 1..seq_max_images
    int ticks_per_frame;   // >= 1
    bool loop;             // wrap around after the last frame, else stay on it
    int* frames;           // frame_count image indices, each < image_count
    seq_image* images;     // image_count images of one size and depth
    bool resampled;        // the images were not powers of two and were resampled
};

// Reads the rest of an "ANIM1" file.  Besides the load errors of the
// format ("Error reading .seq frame %d", "Can't read %.900s", "EOF while
// reading .seq", "Width/height mismatch reading .seq", "Depth mismatch
// reading .seq") a header or frame table that cannot be animated (no
// frames, no images, fewer than one tick per frame, a frame naming an
// image that is not there) is refused with "Bad .seq header in '%.900s'"
// or "Bad .seq frame %d in '%.900s'".  Images whose sides are not powers
// of two are resampled like still textures.
bool seq_parse(file_stream* s, const char* name, seq_animation* out);
void seq_free(seq_animation* a);
// The frame shown elapsed ticks after the start: elapsed / ticks per
// frame (0 before the start), wrapped with loop, else held on the last.
int seq_frame_at(const seq_animation& a, int64_t elapsed);

// The rest of a "LINK" file: at most link_target_max characters, white
// space around them removed, resolved as a data name (a plain target is
// taken beside the LINK file, data_name_resolve).  False (after a log
// line) when nothing is left or the target would leave the data folders.
bool link_target(file_stream* s, const char* name, char* out, size_t size);
