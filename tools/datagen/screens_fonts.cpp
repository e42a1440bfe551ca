// screens_fonts.cpp -- the game's bitmap font sheets, set with FreeType.
//
// Owns "font.png" (the characters "!" to "~" in ASCII order),
// "numbers.png" and "numbers-condensed.png" ("0123456789").  Sheet format,
// as the game's font loader reads it:
// - RGBA; the top-left pixel gives the marker colour (opaque magenta),
//   which no glyph pixel uses (glyphs are white with coverage in alpha).
// - Pixel row 0 is a marker line; every row of cells is followed by one.
//   Within a row of cells the first cell starts at column 0 and every
//   cell is followed by a one-pixel marker column, so along a cell row's
//   top pixel row each run of non-marker pixels is one glyph cell, and in
//   column 0 a marker pixel marks the line that starts the next row.
//   Everything right of a row's last cell and below the last row is
//   marker.
// - All cells of a sheet share one height (the face's line height plus
//   padding); each cell is its glyph's advance wide plus padding, widened
//   where the ink overhangs, so cell width / cell height is the advance in
//   lines.  Glyphs sit on a common baseline.
// The condensed digits are the bold face narrowed by a transform: the
// condensed face is not part of fonts-dejavu-core, and the data must not
// change with what else happens to be installed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/image.h"
#include "datagen.h"
#include "screens.h"
#include "screens_type.h"

constexpr int pad_x = 1;                    // transparent columns each side of a glyph
constexpr int pad_y = 2;                    // transparent rows above the ascender and below the descender
constexpr float condensed_scale = 0.76f;    // width of the condensed digits
constexpr uint8_t marker[4] = {255, 0, 255, 255};

struct sheet_layout {
    const char* name;
    const char* chars;   // characters in sheet order
    int pixel_height;    // px per em
    float x_scale;       // outline width factor
    int width;           // sheet width, px
};

struct placed_glyph {
    type_glyph g;
    int x, y;      // cell's top-left pixel
    int w;         // cell width
    int pen;       // pen x within the cell
};

static int next_power_of_two(int v)
{
    int p = 1;
    while (p < v)
        p *= 2;
    return p;
}

// Lays out the cells row by row; false when a glyph is wider than the sheet.
static bool place(std::vector<placed_glyph>& glyphs, int width, int cell_h, int* height)
{
    int x = 0, y = 1;
    for (placed_glyph& p : glyphs) {
        int lo = std::min(0, p.g.left), hi = std::max(p.g.advance, p.g.left + p.g.width);
        p.w = hi - lo + 2 * pad_x;
        p.pen = pad_x - lo;
        if (p.w + 1 > width)
            return false;
        if (x + p.w + 1 > width) {
            x = 0;
            y += cell_h + 1;
        }
        p.x = x, p.y = y;
        x += p.w + 1;
    }
    *height = next_power_of_two(y + cell_h + 1);
    return true;
}

static void draw_cell(image& img, const placed_glyph& p, int cell_h, int baseline)
{
    for (int y = 0; y < cell_h; y++)
        for (int x = 0; x < p.w; x++) {
            uint8_t* o = img.pixels + (static_cast<size_t>(p.y + y) * img.width + p.x + x) * 4;
            o[0] = o[1] = o[2] = 255;
            o[3] = 0;
            int gx = x - p.pen - p.g.left, gy = y - (baseline - p.g.top);
            if (gx >= 0 && gy >= 0 && gx < p.g.width && gy < p.g.rows)
                o[3] = p.g.coverage[static_cast<size_t>(gy) * p.g.width + gx];
        }
}

static bool write_sheet(const std::string& dir, const sheet_layout& layout)
{
    type_face face;
    if (!type_open(&face, type_font_bold, layout.pixel_height, layout.x_scale))
        return false;
    int cell_h = face.ascender - face.descender + 2 * pad_y, baseline = pad_y + face.ascender;
    std::vector<placed_glyph> glyphs;
    for (const char* c = layout.chars; *c; c++) {
        placed_glyph p{};
        if (!type_render(face, static_cast<unsigned char>(*c), &p.g))
            return false;
        glyphs.push_back(std::move(p));
    }
    int height = 0;
    if (!place(glyphs, layout.width, cell_h, &height) || height > image_max_side) {
        fprintf(stderr, "datagen: the glyphs of %s don't fit a sheet %d px wide\n", layout.name, layout.width);
        return false;
    }
    image img{};
    image_alloc(&img, layout.width, height, image_rgba8);
    for (size_t i = 0; i < static_cast<size_t>(layout.width) * height; i++)
        std::copy(marker, marker + 4, img.pixels + i * 4);
    for (const placed_glyph& p : glyphs)
        draw_cell(img, p, cell_h, baseline);
    uint8_t* bytes = nullptr;
    int size = 0;
    bool ok = png_encode(img, &bytes, &size);
    image_free(&img);
    if (!ok) {
        fprintf(stderr, "datagen: can't encode %s\n", layout.name);
        free(bytes);
        return false;
    }
    ok = datagen_write(dir, layout.name, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));
    free(bytes);
    return ok;
}

bool screens_fonts(const std::string& dir)
{
    std::string ascii;
    for (char c = '!'; c <= '~'; c++)
        ascii += c;
    const sheet_layout sheets[] = {
        {"font.png", ascii.c_str(), 46, 1.0f, 512},
        {"numbers.png", "0123456789", 80, 1.0f, 512},
        {"numbers-condensed.png", "0123456789", 80, condensed_scale, 512},
    };
    for (const sheet_layout& s : sheets)
        if (!write_sheet(dir, s))
            return false;
    return true;
}
