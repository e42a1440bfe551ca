// text.h -- the game's text drawing: bitmap-font text with colour escapes
// and shadows, and the screen frame every 2D layer draws in.
//
// Owns: nothing but a batch of quads while a text is being drawn.
// Needs: render/font.h for the glyph tables and font textures (the text
// font "@font.png" unless a call names another); a current GL context
// (compatibility profile) for the drawing functions only.  text_layout and
// text_escape_apply are plain functions over plain values (no GL).
// Promises: a text is drawn from its first byte to its terminator and
// never past it, whatever escapes it holds; control bytes other than
// "\r", "\n", "\t" and the escape introducer are dropped (never drawn,
// never advance); a font that is not loaded draws nothing.
//
// Text units.  A text is laid out in units where a line is 1 high: the pen
// starts at (x, y), the bottom-left corner of the first line, y up; "\n"
// moves one line down (y - 1) and back to x, "\r" back to x, "\t" to the
// next multiple of 8 space widths from x, a blank by the font's space
// width, a byte with a glyph by its advance and any other printable byte
// by 2/3.  The caller puts text units where it wants them with
// text_frame (a translation and a scale in the screen frame).
//
// Colour escapes: ESC '[' numbers separated by ';' and a final byte from
// '@' to '~'.  With the final byte 'm' each number does, in order:
//   0 (or no number)  back to the caller's colour, not bright
//   1                 bright: the caller's colour + 0.25 per channel (at
//                     most 1), or the bright palette entry
//   22                not bright
//   30..37            palette colour (black, red, green, yellow, blue,
//                     magenta, cyan, white) at 0.75, 1.0 when bright;
//                     black stays black
//   40..47            the same palette, only in shadow mode
// At most 64 numbers of a sequence are read; other final bytes, and
// numbers not listed, change nothing.  Alpha is always the caller's.
//
// Shadows: a shadowed text is first drawn in black at half the caller's
// alpha, offset 1/16 right and 1/16 down, in shadow mode (escapes other
// than 0 and 40..47 ignored), then drawn normally on top.
#pragma once

#include "render/font.h"

constexpr int text_batch_quads = 256;           // quads sent to GL at a time
constexpr int text_escape_numbers_max = 64;     // numbers read of one escape sequence
constexpr float text_shadow_offset = 1.0f / 16.0f;   // line units, right and down
constexpr float text_bright_step = 0.25f;       // added per channel by escape 1
constexpr float text_palette_dim = 0.75f;       // palette intensity when not bright

struct text_colour {
    float r, g, b, a;   // 0..1
};

constexpr text_colour text_white = {1, 1, 1, 1};
constexpr text_colour text_light_grey = {0.75f, 0.75f, 0.75f, 1};

// Colour state while a text is read.
struct text_pen_colour {
    text_colour caller;   // the colour the caller asked for
    int palette;          // 0..7 from an escape, -1 = the caller's colour
    bool bright;
    bool shadow_mode;     // 30..37 and 1 ignored, 40..47 honoured
};

// The colour state at the start of a text.
text_pen_colour text_pen_start(text_colour caller, bool shadow_mode);
// The colour a pen state draws in.
text_colour text_pen_current(const text_pen_colour& pen);
// Applies the escape sequence at s (s[0] is ESC) to pen; returns the
// first byte past it (as font_skip_escape).
const char* text_escape_apply(const char* s, text_pen_colour* pen);

// One glyph quad in text units, with its texture rectangle and colour.
struct text_quad {
    float x0, y0, x1, y1;   // bottom-left and top-right, y up
    float s0, t0, s1, t1;   // texture; t0 is the glyph's top row
    text_colour colour;
};

// Where a text is being read: resumable, so quads can be laid out a batch
// at a time.
struct text_cursor {
    const char* p;          // next byte
    float origin_x;         // line start
    float x, y;             // pen: bottom-left of the next glyph
    text_pen_colour pen;
};

text_cursor text_cursor_start(const char* s, float x, float y, text_colour caller, bool shadow_mode);
// Lays out up to max quads from the cursor onward; returns how many.  The
// cursor is at the terminator when a call returns fewer than max.
int text_layout(const font_sheet* f, text_cursor* c, text_quad* out, int max);

// Width of the widest line in line units (escapes and stripped bytes
// skipped); font null = the text font.
float text_width(const char* s, const font_sheet* f = nullptr);

// ---- drawing (GL) --------------------------------------------------------

enum text_flags {
    text_shadow = 1,   // a black copy below (see Shadows above)
};

// Left-aligned: the first line's bottom-left corner at (x, y).
void text_draw(const char* s, float x, float y, text_colour c, int flags = 0, const font_sheet* f = nullptr);
// Centred between x0 and x1 (the widest line's width).
void text_draw_centred(const char* s, float x0, float x1, float y, text_colour c, int flags = 0,
                       const font_sheet* f = nullptr);
// Right-aligned: the widest line ends at x.
void text_draw_right(const char* s, float x, float y, text_colour c, int flags = 0, const font_sheet* f = nullptr);
// Left-aligned with a shadow.
inline void text_draw_shadowed(const char* s, float x, float y, text_colour c, const font_sheet* f = nullptr)
{
    text_draw(s, x, y, c, text_shadow, f);
}

// ---- the screen frame ----------------------------------------------------

// The plane at distance 1 in front of the eye, spanning x from -w to w and
// y from -h to h (h: the last projection's half height, or 1 before any;
// w = h x aspect ratio).
struct screen_frame {
    float w, h;
    int pixel_width, pixel_height;
};

// Starts 2D drawing over a drawable of width x height pixels: pushes the
// projection (an orthographic one over the plane), the modelview and the
// GL state it changes (depth test, lighting, fog, culling, alpha test off;
// blending on; shader programs off); returns the frame.  Pair with
// screen_frame_end.  False (nothing pushed) for an empty drawable.
bool screen_frame_begin(int width, int height, screen_frame* out);
void screen_frame_end();
// The modelview so that text units are line_height screen units with their
// origin at (x, y) of the screen frame (y up).
void text_frame(float x, float y, float line_height);
// A flat rectangle in the current modelview's units (no texture).
void screen_rect(float x0, float y0, float x1, float y1, text_colour c);
// A textured rectangle: texture rows t0 (top) .. t1 (bottom).
void screen_image(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                  text_colour c);
