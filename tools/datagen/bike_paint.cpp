// bike_paint.cpp -- the paint textures and their number-plate colours.
//
// Owns the pictures of every "<paint>.png" (512 x 512, laid out as
// paint_regions says) and the text of their ".info" side files.  The
// shroud and side panel graphics are drawn in bike coordinates through
// panel_pixel, so they follow the panels' outlines on both sides and the
// displacement label reads from outside; fenders, seat and guards are
// painted in their surfaces' own (s, t); the swatches carry the metal,
// rubber and engine colours.  Needs bike_art.h (layout, outlines, schemes)
// and paint.h.  Promises: the same stem and scheme give the same pixels;
// flat fills and few gradients, so the PNGs stay small.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bike_art.h"

constexpr float label_scale = 5.0f;   // pixels per font cell of the shroud label

static float fx(int v) { return static_cast<float>(v); }

static void fill(canvas& c, const pixel_rect& r, paint_colour col) { paint_rect(c, fx(r.x0), fx(r.y0), fx(r.x1), fx(r.y1), col); }

// A polygon given in bike (z, y) on one side's panel region.
static void panel_polygon(canvas& c, const panel_outline& o, const pixel_rect& r, int side,
                          const std::vector<float>& zy, paint_colour col)
{
    std::vector<float> xy;
    for (size_t i = 0; i < zy.size(); i += 2) {
        float px, py;
        panel_pixel(o, r, side, zy[i], zy[i + 1], &px, &py);
        xy.push_back(px);
        xy.push_back(py);
    }
    paint_polygon(c, xy.data(), static_cast<int>(xy.size() / 2), col);
}

// Text centred on bike point (z, y) of a panel, with a dark rim.
static void panel_label(canvas& c, const panel_outline& o, const pixel_rect& r, int side, float z, float y,
                        const char* text, paint_colour ink, paint_colour rim)
{
    float px, py;
    panel_pixel(o, r, side, z, y, &px, &py);
    float w = paint_text_width(text, label_scale), h = paint_text_rows * label_scale;
    float x0 = px - 0.5f * w, y0 = py - 0.5f * h;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (dx || dy)
                paint_mask_text(c, text, x0 + 2.0f * dx, y0 + 2.0f * dy, label_scale);
    paint_mask_fill(c, rim);
    paint_text(c, text, x0, y0, label_scale, ink);
}

static void paint_shrouds(canvas& c, const bike_stem& s, const paint_scheme& sc)
{
    panel_outline o = bike_shroud_outline(s);
    for (int side : {1, -1}) {
        const pixel_rect& r = paint_regions[side > 0 ? region_shroud_right : region_shroud_left];
        fill(c, r, sc.base);
        if (s.recent) {   // sharp wedges rising to the back
            panel_polygon(c, o, r, side, {1.9f, 2.5f, 2.5f, 2.02f, 2.72f, 2.02f, 3.6f, 2.92f, 3.6f, 3.25f, 3.3f, 3.25f},
                          sc.second);
            panel_polygon(c, o, r, side, {1.9f, 2.42f, 2.5f, 1.95f, 2.56f, 1.95f, 1.9f, 2.5f}, sc.dark);
            panel_polygon(c, o, r, side, {2.72f, 2.02f, 2.84f, 2.02f, 3.6f, 2.8f, 3.6f, 2.92f}, sc.dark);
        } else {   // a rounded sweep along the bottom and a band at the top
            std::vector<float> sweep;
            for (int i = 0; i <= 12; i++) {
                float z = 1.9f + 1.7f * static_cast<float>(i) / 12.0f;
                float f = static_cast<float>(i) / 12.0f;
                sweep.push_back(z);
                sweep.push_back(2.25f + 0.5f * f * f);
            }
            for (int i = 12; i >= 0; i--) {
                float z = 1.9f + 1.7f * static_cast<float>(i) / 12.0f;
                sweep.push_back(z);
                sweep.push_back(1.9f);
            }
            panel_polygon(c, o, r, side, sweep, sc.second);
            panel_polygon(c, o, r, side, {1.9f, 3.06f, 3.6f, 3.1f, 3.6f, 3.3f, 1.9f, 3.3f}, sc.dark);
        }
        panel_label(c, o, r, side, 2.72f, 2.72f, s.label.c_str(), sc.second, sc.dark);
    }
}

static void paint_panels(canvas& c, const bike_stem& s, const paint_scheme& sc)
{
    panel_outline o = bike_side_panel_outline(s);
    for (int side : {1, -1}) {
        const pixel_rect& r = paint_regions[side > 0 ? region_panel_right : region_panel_left];
        fill(c, r, sc.panel);
        // A base-colour sweep along the lower edge and a dark tip at the rear.
        panel_polygon(c, o, r, side, {4.0f, 2.2f, 6.0f, 2.78f, 6.0f, 2.95f, 4.0f, 2.45f}, sc.base);
        panel_polygon(c, o, r, side, {4.0f, 2.45f, 6.0f, 2.95f, 6.0f, 3.0f, 4.0f, 2.51f}, sc.dark);
        panel_polygon(c, o, r, side, {5.7f, 3.1f, 6.0f, 3.1f, 6.0f, 2.7f}, sc.second);
    }
}

static void paint_fenders(canvas& c, const paint_scheme& sc)
{
    const pixel_rect& f = paint_regions[region_front_fender];
    fill(c, f, sc.fender);
    // s runs across the fender, t from its front (bottom rows) to its back.
    float w = fx(f.x1 - f.x0), h = fx(f.y1 - f.y0);
    paint_rect(c, f.x0 + 0.44f * w, fx(f.y0), f.x0 + 0.56f * w, fx(f.y1), sc.second);
    paint_rect(c, fx(f.x0), f.y0 + 0.86f * h, fx(f.x1), fx(f.y1), sc.dark);   // the tip
    const pixel_rect& r = paint_regions[region_rear_fender];
    fill(c, r, sc.fender);
    float rw = fx(r.x1 - r.x0), rh = fx(r.y1 - r.y0);
    paint_rect(c, fx(r.x0), r.y0 + 0.1f * rh, fx(r.x1), r.y0 + 0.22f * rh, sc.second);
    paint_rect(c, r.x0 + 0.4f * rw, fx(r.y0), r.x0 + 0.6f * rw, r.y0 + 0.1f * rh, sc.dark);
}

static void paint_seat(canvas& c, const paint_scheme& sc)
{
    const pixel_rect& r = paint_regions[region_seat];
    fill(c, r, sc.seat);
    // s goes round the seat from its right side; the top is s 0.1 .. 0.3.
    float w = fx(r.x1 - r.x0);
    float x0 = r.x0 + 0.1f * w, x1 = r.x0 + 0.3f * w;
    paint_rect(c, x0, fx(r.y0), x1, fx(r.y1), sc.seat_top);
    for (int y = r.y0 + 3; y < r.y1; y += 8)   // gripper ribs across the top
        paint_rect(c, x0, fx(y), x1, fx(y) + 2.0f, paint_mix(sc.seat_top, paint_rgb(0, 0, 0), 0.35f));
    for (float x : {x0, x1})   // seams
        paint_rect(c, x - 1.0f, fx(r.y0), x + 1.0f, fx(r.y1), paint_mix(sc.seat, paint_rgb(255, 255, 255), 0.25f));
}

// A swatch with a top-to-bottom gradient between two colours.
static void gradient(canvas& c, paint_region which, paint_colour top, paint_colour bottom)
{
    const pixel_rect& r = paint_regions[which];
    for (int y = r.y0; y < r.y1; y++) {
        float f = (fx(y - r.y0) + 0.5f) / fx(r.y1 - r.y0);
        paint_rect(c, fx(r.x0), fx(y), fx(r.x1), fx(y + 1), paint_mix(top, bottom, f));
    }
}

static void paint_swatches(canvas& c, const bike_stem& s, const paint_scheme& sc)
{
    paint_colour white = paint_rgb(255, 255, 255), black = paint_rgb(0, 0, 0);
    gradient(c, swatch_frame, paint_mix(sc.frame, white, 0.2f), paint_mix(sc.frame, black, 0.15f));
    gradient(c, swatch_engine, paint_mix(sc.engine, white, 0.1f), paint_mix(sc.engine, black, 0.2f));
    gradient(c, swatch_alloy, paint_rgb(205, 207, 211), paint_rgb(150, 152, 156));
    fill(c, paint_regions[swatch_black], paint_rgb(20, 20, 22));
    gradient(c, swatch_chrome, paint_rgb(232, 234, 238), paint_rgb(140, 142, 148));
    // The pipe's t runs from the port (bottom of the swatch) to the silencer.
    if (s.two_stroke)
        gradient(c, swatch_header, paint_rgb(90, 92, 96), paint_rgb(52, 52, 56));
    else {
        const pixel_rect& r = paint_regions[swatch_header];
        const paint_colour stops[4] = {paint_rgb(168, 170, 174), paint_rgb(150, 120, 170), paint_rgb(196, 150, 70),
                                       paint_rgb(120, 92, 60)};   // polished, blued, gold, bronze at the port
        for (int y = r.y0; y < r.y1; y++) {
            float f = 3.0f * (fx(y - r.y0) + 0.5f) / fx(r.y1 - r.y0);
            int i = std::min(static_cast<int>(f), 2);
            paint_rect(c, fx(r.x0), fx(y), fx(r.x1), fx(y + 1), paint_mix(stops[i], stops[i + 1], f - fx(i)));
        }
    }
    const pixel_rect& sil = paint_regions[swatch_silencer];
    gradient(c, swatch_silencer, paint_rgb(214, 216, 220), paint_rgb(168, 170, 174));
    paint_rect(c, fx(sil.x0), fx(sil.y0), fx(sil.x1), sil.y0 + 14.0f, paint_rgb(40, 40, 44));   // end cap
    const pixel_rect& rad = paint_regions[swatch_radiator];
    fill(c, rad, paint_rgb(46, 46, 48));
    for (int y = rad.y0 + 1; y < rad.y1; y += 3)
        paint_rect(c, fx(rad.x0), fx(y), fx(rad.x1), fx(y) + 1.0f, paint_rgb(22, 22, 24));
    const pixel_rect& spring = paint_regions[swatch_spring];
    fill(c, spring, sc.spring);
    for (int y = spring.y0 + 4; y < spring.y1; y += 8)
        paint_rect(c, fx(spring.x0), fx(y), fx(spring.x1), fx(y) + 3.0f, paint_mix(sc.spring, black, 0.45f));
    gradient(c, swatch_fork, paint_mix(sc.fork, white, 0.15f), paint_mix(sc.fork, black, 0.2f));
    fill(c, paint_regions[swatch_pad], sc.seat_top);
    const pixel_rect& chain = paint_regions[swatch_chain];
    fill(c, chain, paint_rgb(58, 56, 54));
    for (int y = chain.y0 + 2; y < chain.y1; y += 6)
        paint_rect(c, fx(chain.x0), fx(y), fx(chain.x1), fx(y) + 2.0f, paint_rgb(110, 106, 100));
    fill(c, paint_regions[swatch_rubber], paint_rgb(16, 16, 16));
    fill(c, paint_regions[swatch_cover], paint_mix(sc.engine, black, 0.35f));
    paint_colour clamp = s.make == make_orange ? sc.frame : paint_rgb(196, 198, 202);
    gradient(c, swatch_clamp, paint_mix(clamp, white, 0.1f), paint_mix(clamp, black, 0.15f));
    fill(c, paint_regions[swatch_spare], sc.base);
}

canvas bike_paint_canvas(const bike_stem& s, const paint_scheme& sc)
{
    canvas c = canvas_make(paint_size, paint_size, sc.base);
    paint_shrouds(c, s, sc);
    paint_panels(c, s, sc);
    paint_fenders(c, sc);
    paint_seat(c, sc);
    const pixel_rect& guard = paint_regions[region_guard];
    fill(c, guard, sc.guard);
    float gw = fx(guard.x1 - guard.x0);
    paint_rect(c, guard.x0 + 0.45f * gw, fx(guard.y0), guard.x0 + 0.55f * gw, fx(guard.y1), sc.second);
    fill(c, paint_regions[region_plain_base], sc.base);
    fill(c, paint_regions[region_plain_panel], sc.panel);
    paint_swatches(c, s, sc);
    return c;
}

std::string bike_paint_info(const paint_scheme& sc)
{
    char text[256];
    snprintf(text, sizeof text, "[numberbackground:%f,%f,%f][numberforeground:%f,%f,%f]\n",
             static_cast<double>(sc.plate_background[0]), static_cast<double>(sc.plate_background[1]),
             static_cast<double>(sc.plate_background[2]), static_cast<double>(sc.plate_foreground[0]),
             static_cast<double>(sc.plate_foreground[1]), static_cast<double>(sc.plate_foreground[2]));
    return text;
}
