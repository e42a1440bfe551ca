// bike_layout.cpp -- stems, texture layouts, colour schemes and panel outlines.
//
// Owns what the bike models and the bike painter must agree on: which
// catalogue record a stem takes its geometry from and how it is styled,
// where each part's picture lies in the paint and wheel textures, the
// makes' colours, and the outlines of the shrouds, side panels and side
// number plates.  Needs the catalogue.  Promises: pure functions of their
// arguments.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bike_art.h"

constexpr float swatch_inset = 3.0f;   // pixels kept clear round a flat swatch's picture
constexpr float region_inset = 0.5f;   // pixels: a painted region maps to its pixel centres

// ---- stems

std::string bike_stem_name(const bike_model& m)
{
    std::string s = m.frame_model ? m.frame_model : "";
    if (!s.empty() && s[0] == '@')
        s.erase(0, 1);
    const std::string tail = "_frame.jm";
    if (s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0)
        s.erase(s.size() - tail.size());
    return s;
}

// The make from the letters of the stem after its leading digits, as in
// "kx450f" or "450sxfv2013".
static bike_make make_of(const std::string& stem)
{
    size_t i = 0;
    while (i < stem.size() && std::isdigit(static_cast<unsigned char>(stem[i])))
        i++;
    std::string letters;
    while (i < stem.size() && std::isalpha(static_cast<unsigned char>(stem[i])))
        letters += stem[i++];
    struct prefix_make {
        const char* prefix;
        bike_make make;
    };
    static const prefix_make table[] = {
        {"sx", make_orange}, {"cr", make_red}, {"kx", make_green}, {"rm", make_yellow}, {"yz", make_blue},
    };
    for (const prefix_make& p : table)
        if (letters.compare(0, strlen(p.prefix), p.prefix) == 0)
            return p.make;
    return make_red;
}

static int displacement_of(const std::string& stem)
{
    size_t i = stem.find_first_of("0123456789");
    return i == std::string::npos ? 0 : atoi(stem.c_str() + i);
}

bike_stem bike_stem_make(const bike_model& m)
{
    bike_stem s;
    s.stem = bike_stem_name(m);
    s.model = &m;
    s.make = make_of(s.stem);
    const char* c = m.engine_class ? m.engine_class : "";
    s.two_stroke = !strcmp(c, "250") || !strcmp(c, "125") || !strcmp(c, "50");
    s.recent = s.stem.find("v20") != std::string::npos;
    int cc = displacement_of(s.stem);
    s.engine_scale = cc >= 450 ? 1.0f : cc >= 350 ? 0.95f : cc >= 250 ? (s.two_stroke ? 0.88f : 0.9f) : 0.78f;
    s.label = std::to_string(cc) + (!s.two_stroke && cc <= 350 ? "F" : "");
    return s;
}

// ---- layouts

const pixel_rect paint_regions[paint_region_count] = {
    {0, 0, 256, 176},     {256, 0, 512, 176},     // shrouds
    {0, 176, 256, 296},   {256, 176, 512, 296},   // side panels
    {0, 296, 256, 352},   {256, 296, 512, 352},   // fenders
    {0, 352, 256, 416},                           // seat
    {256, 352, 384, 416},                         // fork guards
    {384, 352, 448, 416}, {448, 352, 512, 416},   // plain colours
    // Sixteen 32 x 96 swatches along the bottom.
    {0, 416, 32, 512},    {32, 416, 64, 512},   {64, 416, 96, 512},   {96, 416, 128, 512},
    {128, 416, 160, 512}, {160, 416, 192, 512}, {192, 416, 224, 512}, {224, 416, 256, 512},
    {256, 416, 288, 512}, {288, 416, 320, 512}, {320, 416, 352, 512}, {352, 416, 384, 512},
    {384, 416, 416, 512}, {416, 416, 448, 512}, {448, 416, 480, 512}, {480, 416, 512, 512},
};

const pixel_rect wheel_regions[wheel_region_count] = {
    {0, 0, 128, 128},     // tyre carcass: s around, t across from the left bead
    {128, 0, 192, 64},    // knobs
    {0, 128, 128, 192},   // rim: t across from the right flange
    {128, 64, 192, 128},  // hub
    {192, 0, 256, 64},    // spokes
    {192, 64, 256, 128},  // brake discs: t from inner to outer edge
    {128, 128, 256, 192}, // sprocket
};

jm_uv_rect bike_uv(const pixel_rect& r, int size, float inset)
{
    float n = static_cast<float>(size);
    // t counts from the bottom row up.
    return {(r.x0 + inset) / n, 1.0f - (r.y1 - inset) / n, (r.x1 - inset) / n, 1.0f - (r.y0 + inset) / n};
}

jm_uv_rect paint_uv(paint_region r)
{
    return bike_uv(paint_regions[r], paint_size, r >= swatch_frame ? swatch_inset : region_inset);
}

jm_uv_rect wheel_uv(wheel_region r) { return bike_uv(wheel_regions[r], wheel_tex_size, region_inset); }

// ---- colour schemes

static paint_colour rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }

static const paint_colour white = rgb(0.94f, 0.94f, 0.93f);
static const paint_colour black = rgb(0.07f, 0.07f, 0.08f);
static const paint_colour alloy = rgb(0.72f, 0.73f, 0.75f);
static const paint_colour gold = rgb(0.80f, 0.62f, 0.25f);

static paint_colour make_colour(bike_make m)
{
    switch (m) {
    case make_red: return rgb(0.78f, 0.05f, 0.06f);
    case make_green: return rgb(0.40f, 0.74f, 0.10f);
    case make_yellow: return rgb(0.98f, 0.82f, 0.04f);
    case make_blue: return rgb(0.04f, 0.20f, 0.70f);
    case make_orange: return rgb(0.97f, 0.42f, 0.02f);
    }
    return white;
}

static float luminance(paint_colour c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

static void set_plate(paint_scheme& s, paint_colour background, paint_colour digits)
{
    const float bg[3] = {background.r, background.g, background.b}, fg[3] = {digits.r, digits.g, digits.b};
    for (int i = 0; i < 3; i++) {
        s.plate_background[i] = bg[i];
        s.plate_foreground[i] = fg[i];
    }
}

static paint_colour contrast(paint_colour c) { return luminance(c) > 0.45f ? rgb(0, 0, 0) : rgb(1, 1, 1); }

// The stock look of each make.
static paint_scheme stock_scheme(bike_make m)
{
    paint_colour c = make_colour(m);
    paint_scheme s{};
    s.base = c, s.second = white, s.dark = black, s.panel = c, s.fender = c;
    s.seat = black, s.seat_top = c, s.frame = alloy, s.engine = rgb(0.14f, 0.14f, 0.15f);
    s.fork = gold, s.guard = black, s.spring = c;
    switch (m) {
    case make_red:
        s.panel = white;
        s.guard = white;
        set_plate(s, rgb(1, 1, 1), rgb(0, 0, 0));
        break;
    case make_green:
        s.second = black, s.dark = rgb(0.02f, 0.02f, 0.02f), s.engine = rgb(0.26f, 0.26f, 0.27f);
        set_plate(s, c, rgb(0, 0, 0));
        break;
    case make_yellow:
        s.second = rgb(0.05f, 0.15f, 0.55f), s.seat = rgb(0.06f, 0.12f, 0.40f), s.seat_top = s.seat;
        s.engine = rgb(0.30f, 0.30f, 0.31f), s.guard = c;
        set_plate(s, c, rgb(0, 0, 0));
        break;
    case make_blue:
        s.fender = white, s.guard = white, s.seat = rgb(0.05f, 0.12f, 0.45f);
        set_plate(s, c, rgb(1, 1, 1));
        break;
    case make_orange:
        s.second = black, s.panel = white, s.frame = rgb(0.90f, 0.38f, 0.03f);
        s.engine = rgb(0.55f, 0.55f, 0.56f), s.fork = rgb(0.15f, 0.15f, 0.16f);
        set_plate(s, rgb(1, 1, 1), rgb(0, 0, 0));
        break;
    }
    return s;
}

paint_scheme bike_scheme(bike_make m, int variant, bool special)
{
    paint_colour c = make_colour(m);
    paint_scheme s = stock_scheme(m);
    if (variant == 1) {   // white plastics with the make's colour as graphics
        s.base = white, s.second = c, s.dark = black, s.panel = white, s.fender = white, s.guard = white;
        s.seat_top = c;
        set_plate(s, c, contrast(c));
    } else if (variant == 2) {   // black plastics, make-colour graphics, black frame
        s.base = rgb(0.09f, 0.09f, 0.10f), s.second = c, s.dark = white, s.panel = s.base, s.fender = s.base;
        s.guard = s.base, s.seat = black, s.seat_top = black, s.frame = rgb(0.16f, 0.16f, 0.17f);
        set_plate(s, rgb(0, 0, 0), luminance(c) > 0.35f ? c : rgb(1, 1, 1));
    } else if (special) {   // the special edition: white and deep blue with gold
        paint_colour deep = rgb(0.03f, 0.10f, 0.45f);
        s.base = white, s.second = deep, s.dark = gold, s.panel = deep, s.fender = white, s.guard = white;
        s.seat = deep, s.seat_top = deep, s.frame = rgb(0.12f, 0.20f, 0.55f), s.spring = gold;
        set_plate(s, deep, rgb(1, 1, 1));
    }
    return s;
}

// ---- outlines

panel_outline bike_shroud_outline(const bike_stem& s)
{
    panel_outline o;
    if (s.recent)
        o.zy = {3.5f, 3.12f, 3.05f, 3.18f, 2.25f, 3.08f, 2.02f, 2.85f, 2.08f, 2.38f,
                2.3f, 2.1f, 2.62f, 2.08f, 2.95f, 2.4f, 3.35f, 2.75f};
    else
        o.zy = {3.42f, 3.1f, 2.35f, 3.1f, 2.05f, 2.85f, 2.1f, 2.35f, 2.4f, 2.1f, 2.75f, 2.18f, 3.1f, 2.55f, 3.4f, 2.85f};
    o.x_rear = 0.33f;
    o.toe = 0.1f;
    o.thickness = 0.035f;
    return o;
}

panel_outline bike_side_panel_outline(const bike_stem& s)
{
    panel_outline o;
    if (s.recent)
        o.zy = {4.05f, 2.72f, 4.15f, 3.02f, 5.8f, 3.02f, 5.95f, 2.9f, 5.1f, 2.42f, 4.3f, 2.3f};
    else
        o.zy = {4.1f, 2.7f, 4.2f, 3.0f, 5.75f, 3.0f, 5.9f, 2.85f, 5.0f, 2.4f, 4.35f, 2.32f};
    o.x_rear = 0.36f;
    o.toe = -0.03f;
    o.thickness = 0.035f;
    return o;
}

void bike_side_plate_corners(const bike_stem& s, float zy[8])
{
    static const float recent[8] = {4.4f, 2.46f, 5.3f, 2.62f, 5.6f, 2.95f, 4.3f, 2.95f};
    static const float older[8] = {4.45f, 2.47f, 5.2f, 2.58f, 5.5f, 2.93f, 4.35f, 2.93f};
    for (int i = 0; i < 8; i++)
        zy[i] = s.recent ? recent[i] : older[i];
}

void panel_pixel(const panel_outline& o, const pixel_rect& r, int side, float z, float y, float* px, float* py)
{
    float zlo = o.zy[0], zhi = zlo, ylo = o.zy[1], yhi = ylo;
    for (size_t i = 0; i < o.zy.size(); i += 2) {
        zlo = std::fmin(zlo, o.zy[i]), zhi = std::fmax(zhi, o.zy[i]);
        ylo = std::fmin(ylo, o.zy[i + 1]), yhi = std::fmax(yhi, o.zy[i + 1]);
    }
    // Right side: s grows toward the front; left side: toward the rear.
    float s = side > 0 ? (zhi - z) / (zhi - zlo) : (z - zlo) / (zhi - zlo);
    float t = (y - ylo) / (yhi - ylo);
    float w = static_cast<float>(r.x1 - r.x0) - 2.0f * region_inset;
    float h = static_cast<float>(r.y1 - r.y0) - 2.0f * region_inset;
    *px = static_cast<float>(r.x0) + region_inset + s * w;
    *py = static_cast<float>(r.y0) + region_inset + (1.0f - t) * h;
}
