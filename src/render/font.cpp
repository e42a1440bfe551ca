// font.cpp -- font sheets, the game fonts and the CPU text rasteriser.
//
// A sheet is parsed once into a glyph table (layout in font.h), its
// marker pixels painted over with their neighbours, and uploaded as an
// RGBA texture padded to power-of-two sides with the sheet at its
// top-left, so glyph texture coordinates are pixel / padded side.  The
// rasteriser reads the same pixels, so a text drawn on the CPU (number
// plates) matches the one drawn with the texture.
#include "render/font.h"

#include <cmath>
#include <cstring>

#include "base/xmalloc.h"
#include "data/image.h"
#include "platform/log.h"
#include "render/mipmap.h"

constexpr int raster_samples = 4;                 // samples per pixel side when rasterising
constexpr float empty_font_space = 1.0f / 3.0f;   // space width of a font without glyphs
constexpr char escape_char = 27;

static const char text_chars[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
static const char digit_chars[] = "0123456789";

struct font_file {
    const char* name;    // data name of the sheet
    const char* chars;   // its character list
};
static const font_file font_files[font_kinds] = {
    {"@font.png", text_chars},
    {"@numbers.png", digit_chars},
    {"@numbers-condensed.png", digit_chars},
};

static font_sheet fonts[font_kinds];
static bool font_loaded[font_kinds];

// ---------------------------------------------------------------- parsing

static bool is_marker(const uint8_t* pixels, int w, int channels, int x, int y, const uint8_t* marker)
{
    return memcmp(pixels + (size_t(y) * size_t(w) + size_t(x)) * size_t(channels), marker, size_t(channels)) == 0;
}

// A separator line: a pixel row of markers only.
static bool is_line(const uint8_t* pixels, int w, int channels, int y, const uint8_t* marker)
{
    for (int x = 0; x < w; x++)
        if (!is_marker(pixels, w, channels, x, y, marker))
            return false;
    return true;
}

static void add_glyph(font_sheet* f, int x0, int x1, int y0, int y1, int tex_w, int tex_h)
{
    size_t wanted = strlen(f->chars);
    if (size_t(f->glyph_count) >= wanted || f->glyph_count >= font_glyph_max)
        return;
    font_glyph& g = f->glyphs[f->glyph_count];
    g.x = x0;
    g.y = y0;
    g.w = x1 - x0;
    g.h = y1 - y0;
    g.s0 = float(x0) / float(tex_w);
    g.s1 = float(x1) / float(tex_w);
    g.t0 = float(y0) / float(tex_h);
    g.t1 = float(y1) / float(tex_h);
    g.advance = float(g.w) / float(g.h);
    f->glyph_of[static_cast<unsigned char>(f->chars[f->glyph_count])] = int16_t(f->glyph_count);
    f->glyph_count++;
}

// The cells of one row of cells: runs of non-marker pixels along its top
// pixel row.
static void parse_cell_row(font_sheet* f, const uint8_t* pixels, const uint8_t* marker, int y0, int y1)
{
    int tex_w = next_power_of_two(f->width), tex_h = next_power_of_two(f->height);
    int x = 0;
    while (x < f->width) {
        while (x < f->width && is_marker(pixels, f->width, f->channels, x, y0, marker))
            x++;
        int start = x;
        while (x < f->width && !is_marker(pixels, f->width, f->channels, x, y0, marker))
            x++;
        if (x > start)
            add_glyph(f, start, x, y0, y1, tex_w, tex_h);
    }
}

// Paints every marker pixel with a copy of its nearest non-marker pixel:
// markers are visited breadth first from the glyph cells outward, and
// each copies a neighbour one step nearer the cells (below, above, left,
// right, in that order of preference), so lines take the colour of the
// cells beside them and wide marker areas the colour of their edge.
// What no cell reaches (a sheet of markers only) becomes transparent black.
static void replace_markers(font_sheet* f, const uint8_t* marker)
{
    int w = f->width, h = f->height, ch = f->channels;
    size_t count = size_t(w) * size_t(h);
    int32_t* dist = static_cast<int32_t*>(xmalloc(count * sizeof(int32_t)));   // steps from a cell, -1 unreached
    size_t* queue = static_cast<size_t*>(xmalloc(count * sizeof(size_t)));
    size_t head = 0, tail = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dist[size_t(y) * size_t(w) + size_t(x)] = is_marker(f->pixels, w, ch, x, y, marker) ? -1 : 0;
    static const int dx[4] = {0, 0, -1, 1}, dy[4] = {1, -1, 0, 0};
    auto neighbour = [&](size_t i, int k, size_t* out) {
        int x = int(i % size_t(w)) + dx[k], y = int(i / size_t(w)) + dy[k];
        if (x < 0 || y < 0 || x >= w || y >= h)
            return false;
        *out = size_t(y) * size_t(w) + size_t(x);
        return true;
    };
    for (size_t i = 0; i < count; i++) {
        if (dist[i] != 0)
            continue;
        for (int k = 0; k < 4; k++) {
            size_t n;
            if (neighbour(i, k, &n) && dist[n] < 0) {
                dist[n] = 1;
                queue[tail++] = n;
            }
        }
    }
    while (head < tail) {
        size_t i = queue[head++];
        bool copied = false;
        for (int k = 0; k < 4; k++) {
            size_t n;
            if (!neighbour(i, k, &n))
                continue;
            if (!copied && dist[n] >= 0 && dist[n] < dist[i]) {
                memcpy(f->pixels + i * size_t(ch), f->pixels + n * size_t(ch), size_t(ch));
                copied = true;
            } else if (dist[n] < 0) {
                dist[n] = dist[i] + 1;
                queue[tail++] = n;
            }
        }
    }
    for (size_t i = 0; i < count; i++)
        if (dist[i] < 0)
            memset(f->pixels + i * size_t(ch), 0, size_t(ch));
    free(queue);
    free(dist);
}

static bool digits_only(const char* chars)
{
    for (const char* p = chars; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return *chars != 0;
}

static float space_width_of(const font_sheet* f)
{
    if (f->glyph_count == 0)
        return empty_font_space;
    float sum = 0.0f;
    for (int i = 0; i < f->glyph_count; i++)
        sum += f->glyphs[i].advance;
    float mean = sum / float(f->glyph_count);
    return digits_only(f->chars) ? mean : 0.5f * mean;
}

bool font_sheet_parse(const uint8_t* pixels, int w, int h, int channels, const char* chars, font_sheet* out)
{
    *out = font_sheet{};
    for (int16_t& g : out->glyph_of)
        g = -1;
    out->chars = chars;
    if (!pixels || w < 1 || h < 1 || w > image_max_side || h > image_max_side || (channels != 3 && channels != 4))
        return false;
    out->width = w;
    out->height = h;
    out->channels = channels;
    uint8_t marker[4];
    memcpy(marker, pixels, size_t(channels));
    for (int y0 = 0; y0 < h;) {
        if (is_line(pixels, w, channels, y0, marker)) {
            y0++;
            continue;
        }
        int y1 = y0 + 1;
        while (y1 < h && !is_marker(pixels, w, channels, 0, y1, marker))
            y1++;
        parse_cell_row(out, pixels, marker, y0, y1);
        y0 = y1;
    }
    out->space_width = space_width_of(out);
    if (out->glyph_count == 0)
        return false;
    size_t bytes = size_t(w) * size_t(h) * size_t(channels);
    out->pixels = static_cast<uint8_t*>(xmalloc(bytes));
    memcpy(out->pixels, pixels, bytes);
    replace_markers(out, marker);
    return true;
}

void font_sheet_free(font_sheet* f)
{
    if (f->texture)
        delete_texture(f->texture);
    free(f->pixels);
    *f = font_sheet{};
}

// ---------------------------------------------------------------- the game fonts

// The sheet as an RGBA texture padded to power-of-two sides; a sheet
// without alpha becomes white with its mean colour as coverage.
static texture_id upload_sheet(const font_sheet* f)
{
    int tw = next_power_of_two(f->width), th = next_power_of_two(f->height);
    uint8_t* base = static_cast<uint8_t*>(xcalloc(size_t(tw) * size_t(th), 4));
    for (int y = 0; y < f->height; y++)
        for (int x = 0; x < f->width; x++) {
            const uint8_t* s = f->pixels + (size_t(y) * size_t(f->width) + size_t(x)) * size_t(f->channels);
            uint8_t* d = base + (size_t(y) * size_t(tw) + size_t(x)) * 4;
            if (f->channels == 4) {
                memcpy(d, s, 4);
            } else {
                d[0] = d[1] = d[2] = 255;
                d[3] = uint8_t((s[0] + s[1] + s[2]) / 3);
            }
        }
    uint8_t* chain = mip_chain_build(base, tw, th, 4, false);
    free(base);
    texture_id id = upload_texture(chain, tw, th, 4, 0);
    free(chain);
    return id;
}

// Reads and parses one game font; false, with the reason logged, when the
// sheet is missing, unreadable or does not define every character of its
// list (a sheet smaller than its grid, or one with markers missing).
static bool read_font(const font_file& file, font_sheet* out)
{
    image img{};
    if (!png_read(file.name, &img)) {
        log_printf("Can't open font '%.512s'\n", file.name);
        return false;
    }
    bool ok = font_sheet_parse(img.pixels, img.width, img.height, image_pixel_size(img.format), file.chars, out);
    image_free(&img);
    int wanted = int(strlen(file.chars));
    if (!ok || out->glyph_count < wanted) {
        log_printf("Font '%.512s' refused: %d of its %d glyph cells found\n", file.name, ok ? out->glyph_count : 0,
                   wanted);
        font_sheet_free(out);
        return false;
    }
    return true;
}

int fonts_load()
{
    int loaded = 0;
    for (int k = 0; k < font_kinds; k++) {
        font_sheet fresh;
        if (!read_font(font_files[k], &fresh)) {
            loaded += font_loaded[k] ? 1 : 0;   // the font read before stays
            continue;
        }
        fresh.texture = upload_sheet(&fresh);
        if (font_loaded[k])
            font_sheet_free(&fonts[k]);
        fonts[k] = fresh;
        font_loaded[k] = true;
        loaded++;
    }
    return loaded;
}

void fonts_free()
{
    for (int k = 0; k < font_kinds; k++) {
        if (font_loaded[k])
            font_sheet_free(&fonts[k]);
        font_loaded[k] = false;
    }
}

const font_sheet* game_font(font_kind kind)
{
    if (kind < 0 || kind >= font_kinds || !font_loaded[kind])
        return nullptr;
    return &fonts[kind];
}

// ---------------------------------------------------------------- metrics

const font_glyph* font_glyph_for(const font_sheet* f, unsigned char c)
{
    if (!f)
        return nullptr;
    int i = f->glyph_of[c];
    return i >= 0 && i < f->glyph_count ? &f->glyphs[i] : nullptr;
}

const char* font_skip_escape(const char* text)
{
    if (*text != escape_char)
        return text;
    if (text[1] != '[')
        return text + 1;   // a lone ESC is dropped
    const char* p = text + 2;
    while (*p && !(*p >= '@' && *p <= '~'))
        p++;
    return *p ? p + 1 : p;
}

static float space_of(const font_sheet* f) { return f ? f->space_width : empty_font_space; }

bool font_byte_stripped(unsigned char c) { return (c < 32 && c != '\r' && c != '\n' && c != '\t') || c == 127; }

// The pen after one byte (not an escape), in line units from the line
// start; the glyph drawn, if any, through *glyph.
static float advance_pen(const font_sheet* f, unsigned char c, float pen, const font_glyph** glyph)
{
    *glyph = nullptr;
    float space = space_of(f);
    if (c == ' ')
        return pen + space;
    if (c == '\t') {
        float tab = font_tab_spaces * space;
        return (std::floor(pen / tab + 1e-4f) + 1.0f) * tab;
    }
    if (const font_glyph* g = font_glyph_for(f, c)) {
        *glyph = g;
        return pen + g->advance;
    }
    return pen + font_missing_advance;
}

float font_text_width(const font_sheet* f, const char* text)
{
    float widest = 0.0f, pen = 0.0f;
    for (const char* p = text; *p;) {
        if (*p == escape_char) {
            p = font_skip_escape(p);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '\r' || c == '\n') {
            pen = 0.0f;
            continue;
        }
        if (font_byte_stripped(c))
            continue;
        const font_glyph* g;
        pen = advance_pen(f, c, pen, &g);
        widest = pen > widest ? pen : widest;
    }
    return widest;
}

// ---------------------------------------------------------------- rasteriser

static int coverage_at(const font_sheet* f, int x, int y)
{
    const uint8_t* p = f->pixels + (size_t(y) * size_t(f->width) + size_t(x)) * size_t(f->channels);
    return f->channels == 4 ? p[3] : (p[0] + p[1] + p[2]) / 3;
}

// One glyph into the quad [qx0, qx0 + qw) x [qy0, qy0 + qh).
static void draw_glyph(const font_sheet* f, const font_glyph& g, uint8_t* alpha, int w, int h, float qx0, float qy0,
                       float qw, float qh)
{
    int px0 = int(std::floor(qx0)), px1 = int(std::ceil(qx0 + qw));
    int py0 = int(std::floor(qy0)), py1 = int(std::ceil(qy0 + qh));
    px0 = px0 < 0 ? 0 : px0;
    py0 = py0 < 0 ? 0 : py0;
    px1 = px1 > w ? w : px1;
    py1 = py1 > h ? h : py1;
    for (int py = py0; py < py1; py++) {
        for (int px = px0; px < px1; px++) {
            int sum = 0;
            for (int j = 0; j < raster_samples; j++) {
                float v = (float(py) + (float(j) + 0.5f) / raster_samples - qy0) / qh;
                if (v < 0.0f || v >= 1.0f)
                    continue;
                int sy = g.y + int(v * float(g.h));
                for (int i = 0; i < raster_samples; i++) {
                    float u = (float(px) + (float(i) + 0.5f) / raster_samples - qx0) / qw;
                    if (u < 0.0f || u >= 1.0f)
                        continue;
                    sum += coverage_at(f, g.x + int(u * float(g.w)), sy);
                }
            }
            int value = sum / (raster_samples * raster_samples);
            uint8_t& out = alpha[size_t(py) * size_t(w) + size_t(px)];
            out = uint8_t(value > out ? value : out);
        }
    }
}

void font_render_alpha(const font_sheet* f, const char* text, uint8_t* alpha, int w, int h, float x, float y,
                       float line_height)
{
    if (!text || line_height <= 0.0f)
        return;
    float pen = 0.0f, line_top = y;
    for (const char* p = text; *p;) {
        if (*p == escape_char) {
            p = font_skip_escape(p);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '\r') {
            pen = 0.0f;
            continue;
        }
        if (c == '\n') {
            pen = 0.0f;
            line_top += line_height;
            continue;
        }
        if (font_byte_stripped(c))
            continue;
        const font_glyph* g;
        float next = advance_pen(f, c, pen, &g);
        if (g && f->pixels)
            draw_glyph(f, *g, alpha, w, h, x + pen * line_height, line_top, g->advance * line_height, line_height);
        pen = next;
    }
}
