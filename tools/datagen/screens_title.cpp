// screens_title.cpp -- the title picture behind the menus and loaders.
//
// Owns "title.png": 1024 x 512, opaque RGB.  The screen shows it as a 2:1
// rectangle covering the window, cutting off the sides on narrow windows
// (a 4:3 window sees the middle two thirds) or the top and bottom on wide
// ones, so the name and the rider keep to the middle.  The scene: the
// afternoon sky of the sky box (same direction function, seen through a
// 90-degree lens), a take-off ramp on the left, a rider in the air over
// the gap, a landing on the right, the name "Vortrak" above.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen.h"
#include "paint.h"
#include "screens.h"
#include "screens_type.h"

constexpr int title_w = 1024, title_h = 512;
constexpr float horizon_row = 318.0f;     // image row of the horizon
constexpr float focal = 512.0f;           // px: a 90-degree view across the width
constexpr float view_azimuth = -1.92f;    // radians from north, toward the west-south-west
constexpr int sky_rows = 400;             // rows the ground does not cover everywhere
constexpr uint32_t seed_ground = 0x9a0d;
constexpr uint32_t seed_roost = 0x2005;
constexpr float bike_scale = 3.0f;        // px per unit of the bike drawing (about an inch)
constexpr float bike_pitch = 0.17f;       // radians, nose up
constexpr float bike_x = 468.0f, bike_y = 332.0f;   // rear axle, px
constexpr int name_px = 112;              // em of the name
constexpr float name_baseline = 128.0f;
constexpr float pi = 3.14159265358979f;

// ---- the sky and the far ground

static void sky(canvas& c)
{
    vec3 fwd = {std::sin(view_azimuth), 0.0f, -std::cos(view_azimuth)};
    vec3 right = {std::cos(view_azimuth), 0.0f, std::sin(view_azimuth)};
    for (int y = 0; y < sky_rows; y++)
        for (int x = 0; x < title_w; x++) {
            sky_rgb sum = {0, 0, 0};
            for (int k = 0; k < 4; k++) {
                float px = static_cast<float>(x) + 0.25f + 0.5f * static_cast<float>(k & 1);
                float py = static_cast<float>(y) + 0.25f + 0.5f * static_cast<float>(k >> 1);
                vec3 d = vec3_add(vec3_add(fwd, vec3_scale(right, (px - 0.5f * title_w) / focal)),
                                  vec3{0.0f, (horizon_row - py) / focal, 0.0f});
                sky_rgb s = sky_colour(d, false);
                sum = {sum.r + 0.25f * s.r, sum.g + 0.25f * s.g, sum.b + 0.25f * s.b};
            }
            paint_set(c, x, y, {sum.r, sum.g, sum.b, 1.0f});
        }
}

// ---- the ground

// A polygon from a top edge down to the bottom of the picture.
static void ground_shape(canvas& c, const std::vector<float>& top, paint_colour colour)
{
    std::vector<float> xy = top;
    xy.insert(xy.end(), {top[top.size() - 2], static_cast<float>(title_h), top[0], static_cast<float>(title_h)});
    paint_polygon(c, xy.data(), static_cast<int>(xy.size() / 2), colour);
}

// Points of a quadratic curve from a over control b to e.
static void curve(std::vector<float>& xy, float ax, float ay, float bx, float by, float ex, float ey, int steps)
{
    for (int i = 0; i <= steps; i++) {
        float t = static_cast<float>(i) / steps, u = 1.0f - t;
        xy.push_back(u * u * ax + 2 * u * t * bx + t * t * ex);
        xy.push_back(u * u * ay + 2 * u * t * by + t * t * ey);
    }
}

static void tree(canvas& c, float x, float base, float h)
{
    paint_rect(c, x - 0.05f * h, base - 0.3f * h, x + 0.05f * h, base, paint_rgb(70, 52, 36));
    paint_mask_ellipse(c, x, base - 0.62f * h, 0.30f * h, 0.38f * h);
    paint_mask_ellipse(c, x - 0.2f * h, base - 0.45f * h, 0.22f * h, 0.22f * h);
    paint_mask_ellipse(c, x + 0.2f * h, base - 0.47f * h, 0.24f * h, 0.22f * h);
    paint_mask_fill(c, paint_rgb(46, 78, 40));
}

static void ground(canvas& c)
{
    ground_shape(c, {0, 350, 260, 346, 520, 352, 780, 345, 1024, 349}, paint_rgb(92, 128, 62));
    for (float x : {70.0f, 150.0f, 905.0f, 985.0f})
        tree(c, x, 352.0f, x < 500 ? 46.0f : 40.0f);
    ground_shape(c, {0, 394, 300, 390, 620, 392, 1024, 386}, paint_rgb(148, 104, 64));   // the track
    // Course tape on stakes along the track's far edge.
    for (float x = 24; x < title_w; x += 86) {
        paint_line(c, x, 390, x, 368, 2.2f, paint_rgb(235, 235, 230));
        if (x + 86 < title_w)
            paint_line(c, x, 371, x + 86, 369, 1.6f, paint_rgb(250, 120, 30));
    }
    std::vector<float> kicker;
    curve(kicker, 20, 474, 260, 468, 382, 392, 24);
    kicker.insert(kicker.end(), {396, 391, 446, 452});
    ground_shape(c, kicker, paint_rgb(170, 120, 74));
    std::vector<float> landing = {640, 470};
    curve(landing, 655, 430, 690, 404, 730, 402, 8);
    curve(landing, 800, 400, 880, 420, 1024, 488, 16);
    ground_shape(c, landing, paint_rgb(162, 114, 70));
    // Ruts up the ramp face.
    for (float k : {-10.0f, 6.0f}) {
        std::vector<float> rut;
        curve(rut, 60, 490 + k * 0.6f, 270, 470 + k * 0.5f, 380, 400 + k * 0.2f, 16);
        for (size_t i = 0; i + 3 < rut.size(); i += 2)
            paint_line(c, rut[i], rut[i + 1], rut[i + 2], rut[i + 3], 3.0f, paint_rgb(110, 76, 46, 0.5f));
    }
    paint_ellipse(c, 586, 468, 96, 7, {0, 0, 0, 0.22f});   // the rider's shadow
}

// Breaks up the flat fills below the horizon with stretched noise.
static void ground_texture(canvas& c)
{
    paint_noise n = paint_noise_make(seed_ground);
    for (int y = static_cast<int>(horizon_row) + 4; y < title_h; y++)
        for (int x = 0; x < title_w; x++) {
            float f = paint_fbm(n, x / 20.0f, y / 6.0f, 64, 4);
            float k = 0.86f + 0.28f * f;
            float* p = &c.px[(static_cast<size_t>(y) * title_w + x) * 4];
            p[0] = std::fmin(p[0] * k, 1.0f), p[1] = std::fmin(p[1] * k, 1.0f), p[2] = std::fmin(p[2] * k, 1.0f);
        }
}

// ---- the rider

struct pose {
    float x, y;      // px of the drawing's origin (rear axle)
    float scale;     // px per unit
    float cs, sn;    // rotation, nose up
};

static void at(const pose& p, float u, float v, float* x, float* y)
{
    *x = p.x + p.scale * (u * p.cs - v * p.sn);
    *y = p.y - p.scale * (u * p.sn + v * p.cs);
}

static void line(canvas& c, const pose& p, float u0, float v0, float u1, float v1, float w, paint_colour col)
{
    float x0, y0, x1, y1;
    at(p, u0, v0, &x0, &y0);
    at(p, u1, v1, &x1, &y1);
    paint_line(c, x0, y0, x1, y1, w * p.scale, col);
}

static void poly(canvas& c, const pose& p, std::initializer_list<float> uv, paint_colour col)
{
    std::vector<float> xy;
    for (auto it = uv.begin(); it + 1 < uv.end(); it += 2) {
        float x, y;
        at(p, it[0], it[1], &x, &y);
        xy.push_back(x), xy.push_back(y);
    }
    paint_polygon(c, xy.data(), static_cast<int>(xy.size() / 2), col);
}

static void disc(canvas& c, const pose& p, float u, float v, float r, paint_colour col)
{
    float x, y;
    at(p, u, v, &x, &y);
    paint_ellipse(c, x, y, r * p.scale, r * p.scale, col);
}

// An annulus: both circles in one even-odd polygon, joined where they start.
static void ring(canvas& c, const pose& p, float u, float v, float r_out, float r_in, paint_colour col)
{
    const int steps = 48;
    std::vector<float> xy;
    for (float r : {r_out, r_in})
        for (int k = 0; k <= steps; k++) {
            float a = 2.0f * pi * static_cast<float>(k % steps) / steps, x, y;
            at(p, u + r * std::cos(a), v + r * std::sin(a), &x, &y);
            xy.push_back(x), xy.push_back(y);
        }
    paint_polygon(c, xy.data(), static_cast<int>(xy.size() / 2), col);
}

static void wheel(canvas& c, const pose& p, float u)
{
    const paint_colour rubber = paint_rgb(24, 22, 22);
    ring(c, p, u, 0, 13.5f, 10.6f, rubber);                       // tyre
    for (int k = 0; k < 24; k++) {                                // knobs
        float a = 2.0f * pi * static_cast<float>(k) / 24.0f;
        disc(c, p, u + 13.4f * std::cos(a), 13.4f * std::sin(a), 0.9f, rubber);
    }
    ring(c, p, u, 0, 10.6f, 9.6f, paint_rgb(190, 192, 196));       // rim; the sky shows between spokes
    for (int k = 0; k < 12; k++) {
        float a = 2.0f * pi * static_cast<float>(k) / 12.0f + 0.2f;
        line(c, p, u, 0, u + 9.8f * std::cos(a), 9.8f * std::sin(a), 0.35f, paint_rgb(170, 172, 176));
    }
    disc(c, p, u, 0, 2.2f, paint_rgb(120, 122, 126));             // hub
}

static void rider(canvas& c)
{
    const pose p = {bike_x, bike_y, bike_scale, std::cos(bike_pitch), std::sin(bike_pitch)};
    const paint_colour red = paint_rgb(214, 32, 26), white = paint_rgb(242, 242, 240), black = paint_rgb(20, 20, 22);
    const paint_colour steel = paint_rgb(150, 152, 158), jersey = paint_rgb(30, 84, 206),
                       pants = paint_rgb(36, 40, 62);
    wheel(c, p, 0);
    wheel(c, p, 57);
    line(c, p, 0, 0, 21, 9, 3.0f, steel);                                   // swing arm
    line(c, p, 23, 11, 24, 22, 2.4f, paint_rgb(240, 140, 20));              // shock spring
    line(c, p, 44.5f, 35, 50.5f, 17, 3.4f, paint_rgb(220, 170, 60));        // fork tubes
    line(c, p, 50.5f, 17, 57, 0, 3.0f, black);                              // fork legs
    line(c, p, 47, 28, 36, 11, 2.2f, steel);                                // down tube
    line(c, p, 36, 11, 21, 9, 2.2f, steel);
    line(c, p, 45, 33, 22, 24, 2.2f, steel);                                // backbone and subframe
    line(c, p, 22, 24, -2, 26, 1.8f, steel);
    poly(c, p, {26, 6, 38, 6, 41, 14, 36, 22, 25, 20, 22, 12}, paint_rgb(58, 58, 62));   // engine
    line(c, p, 37, 18, 28, 26, 2.4f, paint_rgb(200, 200, 205));             // exhaust
    line(c, p, 28, 26, 6, 27, 2.4f, paint_rgb(200, 200, 205));
    poly(c, p, {-4, 24.5f, 12, 25.5f, 12, 29.5f, -4, 29}, paint_rgb(210, 210, 214));      // silencer
    poly(c, p, {4, 27.5f, 17, 27, 19, 21.5f, 6, 20.5f}, white);              // side panel
    poly(c, p, {47, 33, 40, 37.5f, 30, 34, 26, 29, 34, 26, 47, 28}, red);   // tank and shrouds
    poly(c, p, {30, 33.5f, 10, 31, -6, 31.5f, -6, 28.5f, 10, 28, 28, 30}, black);         // seat
    poly(c, p, {-1, 30.5f, -15, 33.5f, -17, 31.5f, 0, 27.5f}, red);         // rear fender
    poly(c, p, {49, 19, 66, 19.5f, 68.5f, 17.5f, 52, 16.5f}, red);          // front fender
    poly(c, p, {43.5f, 31, 47.5f, 41, 43, 42.5f, 40.5f, 33}, white);        // number plate
    line(c, p, 44, 37, 41.5f, 41.5f, 1.2f, black);                          // bars
    // The rider, standing in the attack position.
    poly(c, p, {20, 5, 29.5f, 5, 29.5f, 8.5f, 26.5f, 15, 21, 13.5f}, white);   // boot
    line(c, p, 25, 11, 33, 24, 5.0f, pants);                                // shin
    line(c, p, 33, 24, 17, 33, 6.0f, pants);                                // thigh
    line(c, p, 17, 34, 27, 50, 9.0f, jersey);                               // torso
    line(c, p, 20, 39, 27.5f, 49, 2.0f, white);                             // jersey stripe
    line(c, p, 27, 50, 34, 45, 4.5f, jersey);                               // arm
    line(c, p, 34, 45, 41, 41.5f, 4.0f, jersey);
    disc(c, p, 41.5f, 41.5f, 2.0f, black);                                  // glove
    disc(c, p, 31, 56.5f, 6.0f, white);                                     // helmet
    line(c, p, 26.5f, 58, 34, 61, 1.6f, red);
    poly(c, p, {34, 61.5f, 41, 60.5f, 39.5f, 58.5f, 34.5f, 59.5f}, red);    // peak
    poly(c, p, {35, 57.5f, 37.8f, 57.5f, 37.8f, 54.8f, 35.5f, 54.8f}, black);   // goggles
    poly(c, p, {34.5f, 53.5f, 38.5f, 53.5f, 36.5f, 50.5f}, white);          // chin bar
}

static void roost(canvas& c)
{
    paint_random r = paint_random_make(seed_roost);
    for (int i = 0; i < 18; i++) {   // dust hanging over the lip
        float x = paint_random_range(r, 330, 440), y = paint_random_range(r, 370, 392);
        // One draw per statement (a call's arguments have no fixed order);
        // the height is drawn before the width.
        float ry = paint_random_range(r, 6, 12);
        float rx = paint_random_range(r, 10, 26);
        paint_ellipse(c, x, y, rx, ry, {0.78f, 0.66f, 0.50f, 0.16f});
    }
    for (int i = 0; i < 26; i++) {   // clods thrown off the rear tyre
        float t = paint_random_unit(r);
        float x = 440 - 90 * t + paint_random_range(r, -12, 12), y = 372 - 36 * t + paint_random_range(r, -10, 10);
        float s = paint_random_range(r, 1.2f, 3.2f);
        paint_ellipse(c, x, y, s, s * 0.8f, paint_rgb(110, 76, 46, 0.9f));
    }
}

// ---- the name

// Fills the gathered mask with a vertical gradient, then clears it.
static void fill_gradient(canvas& c, paint_colour top, paint_colour bottom, float y0, float y1)
{
    for (int y = c.mask_lo_y; y <= c.mask_hi_y; y++) {
        paint_colour col = paint_mix(top, bottom, std::fmin(std::fmax((y - y0) / (y1 - y0), 0.0f), 1.0f));
        for (int x = c.mask_lo_x; x <= c.mask_hi_x; x++) {
            float& m = c.mask[static_cast<size_t>(y) * c.width + x];
            if (m > 0.0f)
                paint_pixel(c, x, y, {col.r, col.g, col.b, col.a * std::fmin(m, 1.0f)});
            m = 0.0f;
        }
    }
    c.mask_lo_x = c.mask_lo_y = 0;
    c.mask_hi_x = c.mask_hi_y = -1;
}

static void mask_spread_text(canvas& c, const type_face& f, const char* text, float x, float y, float radius)
{
    for (int k = 0; k < 16; k++) {
        float a = 2.0f * pi * static_cast<float>(k) / 16.0f;
        type_mask_text_centred(c, f, text, x + radius * std::cos(a), y + radius * std::sin(a));
    }
}

static bool name(canvas& c)
{
    type_face face;
    if (!type_open(&face, type_font_bold, name_px, 1.0f, 0.2f))
        return false;
    const char* text = "Vortrak";
    const float x = 0.5f * title_w, cap = 0.73f * name_px;
    mask_spread_text(c, face, text, x + 7, name_baseline + 7, 6);
    paint_mask_fill(c, {0, 0, 0, 0.35f});
    mask_spread_text(c, face, text, x, name_baseline, 5);
    paint_mask_fill(c, paint_rgb(30, 18, 10));
    type_mask_text_centred(c, face, text, x, name_baseline);
    fill_gradient(c, paint_rgb(255, 226, 80), paint_rgb(246, 106, 16), name_baseline - cap, name_baseline);
    return true;
}

bool screens_title(const std::string& dir)
{
    canvas c = canvas_make(title_w, title_h, paint_rgb(0, 0, 0));
    sky(c);
    ground(c);
    ground_texture(c);
    roost(c);
    rider(c);
    if (!name(c))
        return false;
    std::string bytes = canvas_png(c, false);
    if (bytes.empty()) {
        fprintf(stderr, "datagen: can't encode title.png\n");
        return false;
    }
    return datagen_write(dir, "title.png", bytes);
}
