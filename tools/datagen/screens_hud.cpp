// screens_hud.cpp -- the HUD's fixed images.
//
// Owns "tach.png", "shifter.png" and "pitboard.png" (RGBA, transparent
// where the scene should show through).  Shaped for how the HUD draws
// them, first image row at the top:
// - tach: a round dial filling the square (radius = half the side).  The
//   HUD draws the needle from 0.25 to 0.75 of the radius, turned clockwise
//   from straight up by (rpm / 21333.33 - 0.375) turns, and the gear cell
//   over the middle third; so the scale runs 0 .. 16000 rpm from -135 to
//   +135 degrees, marks and numbers stay outside 0.55 of the radius, and
//   the middle is a dark well for the gear digit.
// - shifter: 3 x 3 gear cells, gear index g (0 = first gear) at column
//   g mod 3, row g / 3; cell g shows g + 1.
// - pitboard: the board fills texture rows 0.1875 .. 0.875 (the rows the
//   HUD uses); the HUD writes its lines from 0.371 of the width onward, on
//   the dark slate there, in white.  Left of it a team panel.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen.h"
#include "paint.h"
#include "screens.h"
#include "screens_type.h"

constexpr int tach_side = 256;
constexpr int shifter_side = 256;
constexpr int pitboard_side = 512;
constexpr float rpm_per_turn = 21333.33f;
constexpr float rpm_max = 16000.0f;
constexpr float rpm_red = 13000.0f;       // start of the red zone
constexpr float pi = 3.14159265358979f;

static bool write_png(const std::string& dir, const char* name, const canvas& c, bool alpha)
{
    std::string bytes = canvas_png(c, alpha);
    if (bytes.empty()) {
        fprintf(stderr, "datagen: can't encode %s\n", name);
        return false;
    }
    return datagen_write(dir, name, bytes);
}

// A rectangle with round corners, gathered into the mask.
static void mask_round_rect(canvas& c, float x0, float y0, float x1, float y1, float r)
{
    paint_mask_rect(c, x0 + r, y0, x1 - r, y1);
    paint_mask_rect(c, x0, y0 + r, x1, y1 - r);
    paint_mask_ellipse(c, x0 + r, y0 + r, r, r);
    paint_mask_ellipse(c, x1 - r, y0 + r, r, r);
    paint_mask_ellipse(c, x0 + r, y1 - r, r, r);
    paint_mask_ellipse(c, x1 - r, y1 - r, r, r);
}

static void round_rect(canvas& c, float x0, float y0, float x1, float y1, float r, paint_colour colour)
{
    mask_round_rect(c, x0, y0, x1, y1, r);
    paint_mask_fill(c, colour);
}

// ---- tachometer

// Image direction of an engine speed on the dial (x right, y down).
static void rpm_direction(float rpm, float* dx, float* dy)
{
    float a = (rpm / rpm_per_turn - 0.375f) * 2.0f * pi;   // clockwise from straight up
    *dx = std::sin(a);
    *dy = -std::cos(a);
}

static void red_zone(canvas& c, float cx, float cy, float r0, float r1)
{
    const int steps = 24;
    std::vector<float> xy;
    for (int i = 0; i <= steps; i++) {
        float dx, dy;
        rpm_direction(rpm_red + (rpm_max - rpm_red) * static_cast<float>(i) / steps, &dx, &dy);
        xy.push_back(cx + dx * r1), xy.push_back(cy + dy * r1);
    }
    for (int i = steps; i >= 0; i--) {
        float dx, dy;
        rpm_direction(rpm_red + (rpm_max - rpm_red) * static_cast<float>(i) / steps, &dx, &dy);
        xy.push_back(cx + dx * r0), xy.push_back(cy + dy * r0);
    }
    paint_polygon(c, xy.data(), static_cast<int>(xy.size() / 2), paint_rgb(200, 30, 20, 0.9f));
}

static bool tach(canvas* out)
{
    type_face numbers, small;
    if (!type_open(&numbers, type_font_bold, 24) || !type_open(&small, type_font_bold, 12))
        return false;
    const float s = tach_side, cx = s / 2, cy = s / 2, R = s / 2;
    canvas c = canvas_make(tach_side, tach_side, {0.05f, 0.05f, 0.06f, 0.0f});
    paint_ellipse(c, cx, cy, R - 0.5f, R - 0.5f, paint_rgb(160, 162, 170));      // chrome rim
    paint_ellipse(c, cx, cy - 1.5f, R - 5, R - 6.5f, paint_rgb(215, 218, 224));  // its lit upper edge
    paint_ellipse(c, cx, cy, R - 6, R - 6, paint_rgb(44, 45, 50));
    paint_ellipse(c, cx, cy, R - 10, R - 10, paint_rgb(13, 13, 16));            // dial face
    paint_ellipse(c, cx, cy - 0.25f * R, 0.72f * R, 0.45f * R, {1, 1, 1, 0.035f});
    red_zone(c, cx, cy, 0.76f * R, 0.86f * R);
    for (int rpm = 0; rpm <= static_cast<int>(rpm_max); rpm += 500) {
        float dx, dy;
        rpm_direction(static_cast<float>(rpm), &dx, &dy);
        bool major = rpm % 1000 == 0;
        float r0 = (major ? 0.72f : 0.79f) * R, r1 = 0.86f * R;
        paint_colour col = rpm >= rpm_red ? paint_rgb(255, 80, 60) : paint_rgb(240, 240, 236);
        paint_line(c, cx + dx * r0, cy + dy * r0, cx + dx * r1, cy + dy * r1, major ? 3.6f : 1.8f, col);
    }
    for (int k = 0; k <= 16; k += 2) {
        float dx, dy;
        rpm_direction(1000.0f * static_cast<float>(k), &dx, &dy);
        std::string label = std::to_string(k);
        type_mask_text_centred(c, numbers, label.c_str(), cx + dx * 0.59f * R, cy + dy * 0.59f * R + 8.5f);
        paint_mask_fill(c, k * 1000 >= rpm_red ? paint_rgb(255, 90, 70) : paint_rgb(245, 245, 240));
    }
    type_mask_text_centred(c, small, "x1000 rpm", cx, cy + 0.56f * R);
    paint_mask_fill(c, paint_rgb(170, 170, 175));
    // The well the gear digit sits in.
    paint_ellipse(c, cx, cy, 0.40f * R, 0.40f * R, paint_rgb(70, 72, 78));
    paint_ellipse(c, cx, cy, 0.37f * R, 0.37f * R, paint_rgb(6, 6, 8));
    *out = std::move(c);
    return true;
}

// ---- gear atlas

static bool shifter(canvas* out)
{
    type_face digits;
    if (!type_open(&digits, type_font_bold, 60))
        return false;
    canvas c = canvas_make(shifter_side, shifter_side, {1.0f, 0.75f, 0.15f, 0.0f});
    const float cell = shifter_side / 3.0f;
    for (int g = 0; g < 9; g++) {
        float x0 = static_cast<float>(g % 3) * cell, y0 = static_cast<float>(g / 3) * cell;
        round_rect(c, x0 + 5, y0 + 5, x0 + cell - 5, y0 + cell - 5, 12, paint_rgb(255, 176, 30, 0.95f));
        round_rect(c, x0 + 8, y0 + 8, x0 + cell - 8, y0 + cell - 8, 9, paint_rgb(16, 16, 18, 0.92f));
        std::string label = std::to_string(g + 1);
        // Digits are 0.73 em tall: centre them on the cell.
        type_mask_text_centred(c, digits, label.c_str(), x0 + cell / 2, y0 + cell / 2 + 0.365f * 60);
        paint_mask_fill(c, paint_rgb(255, 196, 50));
    }
    *out = std::move(c);
    return true;
}

// ---- pitboard

static bool pitboard(canvas* out)
{
    type_face logo;
    if (!type_open(&logo, type_font_bold, 150, 1.0f, 0.22f))
        return false;
    const float s = pitboard_side;
    const float top = 0.1875f * s + 4, bottom = 0.875f * s - 4;   // inside the rows the HUD shows
    const float slate_left = 0.35f * s;
    canvas c = canvas_make(pitboard_side, pitboard_side, {0.1f, 0.1f, 0.1f, 0.0f});
    round_rect(c, 6, top, s - 6, bottom, 18, paint_rgb(178, 183, 190));     // aluminium frame
    round_rect(c, 10, top + 4, s - 10, bottom - 4, 15, paint_rgb(120, 124, 130));
    round_rect(c, slate_left, top + 14, s - 16, bottom - 14, 8, paint_rgb(18, 20, 22));   // writing slate
    float panel_l = 20, panel_r = slate_left - 12, panel_t = top + 14, panel_b = bottom - 14;
    round_rect(c, panel_l, panel_t, panel_r, panel_b, 8, paint_rgb(240, 112, 20));
    // A chequered strip across the panel's top.
    const int squares = 8;
    float sq = (panel_r - panel_l - 16) / squares;
    for (int row = 0; row < 2; row++)
        for (int k = 0; k < squares; k++)
            paint_mask_rect(c, panel_l + 8 + k * sq, panel_t + 10 + row * sq, panel_l + 8 + (k + 1) * sq,
                            panel_t + 10 + (row + 1) * sq);
    paint_mask_fill(c, paint_rgb(250, 250, 250));
    for (int row = 0; row < 2; row++)
        for (int k = (row & 1); k < squares; k += 2)
            paint_mask_rect(c, panel_l + 8 + k * sq, panel_t + 10 + row * sq, panel_l + 8 + (k + 1) * sq,
                            panel_t + 10 + (row + 1) * sq);
    paint_mask_fill(c, paint_rgb(15, 15, 15));
    float mid = 0.5f * (panel_l + panel_r), base = panel_b - 40;
    type_mask_text_centred(c, logo, "V", mid + 4, base + 4);
    paint_mask_fill(c, {0, 0, 0, 0.35f});
    type_mask_text_centred(c, logo, "V", mid, base);
    paint_mask_fill(c, paint_rgb(255, 255, 255));
    for (float bx : {18.0f, s - 18.0f})
        for (float by : {top + 10, bottom - 10})
            paint_ellipse(c, bx, by, 4, 4, paint_rgb(70, 72, 76));
    *out = std::move(c);
    return true;
}

bool screens_hud(const std::string& dir)
{
    canvas c;
    return tach(&c) && write_png(dir, "tach.png", c, true) &&
           shifter(&c) && write_png(dir, "shifter.png", c, true) &&
           pitboard(&c) && write_png(dir, "pitboard.png", c, true);
}
