// font.h -- font sheets: glyph tables, font textures, and a CPU text
// rasteriser.
//
// Owns: the three game fonts ("@font.png" for "!" to "~", "@numbers.png"
// and "@numbers-condensed.png" for "0123456789"), each a sheet of pixels,
// its GL texture and a glyph table in the order of its character list.
// Needs: data/image.h to read the sheets, texture.h to upload them.  Sheet
// parsing and rasterising work on plain arrays and need no GL.
// Promises: glyph lookups never index past the table; a missing sheet
// leaves that font empty (every byte advances 2/3, nothing is drawn).
//
// Sheet layout.  The marker colour is the colour of the top-left pixel.
// A pixel row of markers only is a separator line.  Every other row that
// follows a line, or whose first pixel is a marker, starts a row of
// cells, which reaches down to the next row whose first pixel is a
// marker (or the bottom).  Along the top pixel row of a row of cells,
// every run of non-marker pixels between markers is one glyph cell: its
// columns are the run, its rows those of the row of cells.  So both a
// grid (a marker line above every row of cells, a marker column after
// every cell) and a sheet that marks cells only along each row's top
// pixel row read alike.  Cells are assigned to the character list in
// reading order; a glyph's advance is cell width / cell height (a line is
// 1 high).  The marker pixels are then replaced by copies of their
// nearest non-marker neighbours, so filtering never shows them.
//
// The texture is RGBA, padded to power-of-two sides with the sheet at its
// top-left (texture coordinates are pixel / padded side); a sheet without
// alpha becomes white with the mean of its colour as coverage.
//
// Space width (not set by the sheet): half the mean glyph advance, or the
// whole mean advance for a font of digits only, so numbers padded with
// blanks line up in columns.  A font without glyphs uses 1/3.
#pragma once

#include <cstdint>

#include "render/texture.h"

constexpr int font_glyph_max = 96;             // glyphs a sheet may define
constexpr float font_missing_advance = 2.0f / 3.0f;   // advance of a byte without a glyph
constexpr int font_tab_spaces = 8;             // "\t" goes to the next multiple of this many spaces

struct font_glyph {
    int x, y, w, h;            // cell in the sheet, pixels
    float s0, t0, s1, t1;      // the same as texture coordinates (t grows downward, row 0 at t = 0)
    float advance;             // cell width / cell height
};

struct font_sheet {
    const char* chars;                 // the character list, in glyph order (static text)
    int glyph_count;                   // glyphs found, at most strlen(chars) and font_glyph_max
    font_glyph glyphs[font_glyph_max];
    int16_t glyph_of[256];             // glyph index of each byte, -1 = none
    float space_width;                 // advance of a blank, line units
    int width, height, channels;       // the sheet
    uint8_t* pixels;                   // the sheet with its markers replaced (xmalloc'd)
    texture_id texture;                // 0 until uploaded
};

enum font_kind {
    font_text = 0,               // "@font.png"
    font_numbers = 1,            // "@numbers.png"
    font_numbers_condensed = 2,  // "@numbers-condensed.png"
    font_kinds = 3,
};

// Parses a sheet (3 or 4 channels, rows top first) for a character list
// (kept by pointer: give a static text).  out receives its own copy of
// the pixels with the markers replaced.  False when the sheet is empty or
// defines no glyph.
bool font_sheet_parse(const uint8_t* pixels, int w, int h, int channels, const char* chars, font_sheet* out);
void font_sheet_free(font_sheet* f);   // the pixels and the texture

// Loads (or reloads) the three fonts; returns how many are loaded.  A
// missing sheet logs "Can't open font '%.512s'"; a sheet that does not
// define every character of its list (markers missing, a sheet smaller
// than its grid) is refused with a message.  Either way a font loaded
// before stays as it was.  Uploads the textures when GL is up.
int  fonts_load();
void fonts_free();
// A loaded font, or null when it is not loaded.
const font_sheet* game_font(font_kind kind);

// The glyph of a byte, or null.
const font_glyph* font_glyph_for(const font_sheet* f, unsigned char c);
// Past an escape sequence at text (ESC '[' parameters, a final byte from
// '@' to '~'); text itself when no sequence starts there.  A sequence cut
// off by the end of the text ends there.
const char* font_skip_escape(const char* text);
// Control bytes dropped before drawing and measuring: every byte below 32
// but "\t", "\n", "\r" (ESC starts an escape sequence), and 127.
bool font_byte_stripped(unsigned char c);
// The width of the longest line of a text, in line units, escapes skipped.
float font_text_width(const font_sheet* f, const char* text);

// Draws a text into an 8-bit coverage buffer (w x h, rows top first) with
// its first line's top-left corner at (x, y) pixels and lines line_height
// pixels high; each glyph texel's coverage (the sheet's alpha, or the
// mean of red, green and blue for a sheet without alpha) is sampled over
// the destination pixel (4 x 4 points) and kept where it is the higher.
// Blanks, "\t", "\r" and "\n" move as in the game's text drawing; escape
// sequences are skipped.
void font_render_alpha(const font_sheet* f, const char* text, uint8_t* alpha, int w, int h, float x, float y,
                       float line_height);
