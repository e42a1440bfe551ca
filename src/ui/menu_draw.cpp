// menu_draw.cpp -- the menu pages, the title background and the loading
// screens in GL (see menu_draw.h).
//
// Pages are laid out in window pixels, y down, in rows of a 25-line
// screen: the title, then as many item rows as fit, scrolled so the
// selection stays in view.  A button is one box; a setting row is a label
// box on the left and a value box on the right (split per page); a number
// shows a slider in its value box.  The selected row uses the highlight
// colours.  Text goes through the game's text drawer (ui/text.h).
#include "ui/menu_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "render/gl.h"
#include "render/render_setup.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/text.h"


constexpr float screen_lines = 25;          // text lines over the screen height
constexpr float backdrop_alpha = 0.6f;      // darkening of the scene behind a page
constexpr float row_pitch = 1.15f;          // rows, in lines
constexpr float row_text = 0.8f;            // text height in a row, in lines
constexpr float page_left = 0.12f, page_right = 0.88f;   // row span, fractions of the width
constexpr float box_gap = 0.01f;            // between label and value boxes, fraction of the width
constexpr float slider_share = 0.6f;        // of the value box taken by the slider
constexpr float main_menu_top = 10;        // lines above the main menu's first row
constexpr float progress_width = 0.6f;      // loading bar, fraction of the width

// Shares of a row's value box taken by its columns: the controls page's
// key and pad, the playback page's track, date, riders and length.
static const float binding_shares[2] = {0.5f, 0.5f};
static const float demo_shares[demo_column_count] = {0.33f, 0.33f, 0.16f, 0.18f};

struct rgba {
    float r, g, b, a;
};
static const rgba box_colour = {0.12f, 0.12f, 0.22f, 0.85f};
static const rgba box_highlight = {0.30f, 0.34f, 0.62f, 0.95f};
static const rgba value_colour = {0.06f, 0.06f, 0.12f, 0.85f};
static const rgba value_highlight = {0.18f, 0.22f, 0.45f, 0.95f};
static const rgba text_colour = {0.9f, 0.9f, 0.9f, 1};
static const rgba text_highlight = {1, 1, 0.55f, 1};
static const rgba grey = {0.6f, 0.6f, 0.6f, 1};
static const rgba clash = {1, 0.32f, 0.28f, 1};   // a control bound to two rows
static const rgba white = {1, 1, 1, 1};

// ---- drawing in window pixels over the screen frame -----------------------------

static screen_frame sf;   // of the page being drawn

static float fx(float px) { return -sf.w + px * 2 * sf.w / sf.pixel_width; }
static float fy(float py) { return sf.h - py * 2 * sf.h / sf.pixel_height; }
static float fscale() { return 2 * sf.h / sf.pixel_height; }   // screen units per pixel

static void fill(float x0, float y0, float x1, float y1, const rgba& c)
{
    text_frame(0, 0, 1);
    screen_rect(fx(x0), fy(y1), fx(x1), fy(y0), {c.r, c.g, c.b, c.a});
}

// A text whose first line spans pixel rows y .. y + h.
static void text(float x, float y, float h, const char* s, const rgba& c, int flags = 0)
{
    text_frame(fx(x), fy(y + h), h * fscale());
    text_draw(s, 0, 0, {c.r, c.g, c.b, c.a}, flags);
}

static float text_px_width(float h, const char* s) { return text_width(s) * h; }

// A text at most max_w pixels wide: a longer one is drawn smaller,
// centred on the same line.
static void text_fit(float x, float y, float h, float max_w, const char* s, const rgba& c)
{
    float w = text_px_width(h, s);
    if (w > max_w && max_w > 0) {
        float fitted = h * max_w / w;
        y += 0.5f * (h - fitted);
        h = fitted;
    }
    text(x, y, h, s, c);
}

static void text_centred(float x0, float x1, float y, float h, const char* s, const rgba& c)
{
    text(0.5f * (x0 + x1 - text_px_width(h, s)), y, h, s, c);
}

// ---- pages ----------------------------------------------------------------------

struct layout {
    float line;        // pixels of one of the 25 lines
    float x0, x1;      // row span
    float top;         // y of the first row
    float pitch;       // pixels from row to row
    float text_h;      // text height in a row
    int visible;       // rows that fit
};

static layout page_layout(int width, int height)
{
    layout l;
    l.line = height / screen_lines;
    l.x0 = width * page_left;
    l.x1 = width * page_right;
    l.top = l.line * 3.5f;
    l.pitch = l.line * row_pitch;
    l.text_h = l.line * row_text;
    l.visible = std::max(1, static_cast<int>((height - l.top - l.line * 2.5f) / l.pitch));
    return l;
}

static void draw_slider(menu_state* m, const menu_item& it, float x0, float x1, float y0, float y1,
                        menu_rect* r)
{
    float pad = (y1 - y0) * 0.3f;
    float left = x0 + pad, right = x0 + (x1 - x0) * slider_share;
    float mid = 0.5f * (y0 + y1);
    fill(left, mid - 2, right, mid + 2, grey);
    double v = menu_item_number(it);
    double t = it.maximum > it.minimum ? (v - it.minimum) / (it.maximum - it.minimum) : 0;
    float kx = left + static_cast<float>(std::clamp(t, 0.0, 1.0)) * (right - left);
    fill(kx - pad * 0.6f, y0 + pad * 0.5f, kx + pad * 0.6f, y1 - pad * 0.5f, white);
    r->slider_left = static_cast<int>(std::lround(left));
    r->slider_right = static_cast<int>(std::lround(right));
    (void)m;
}

// The x where column c of a value box from x0 to x1 begins (c == n: x1).
static float column_x(const float* shares, int n, int c, float x0, float x1)
{
    float share = 0;
    for (int k = 0; k < c && k < n; k++)
        share += shares[k];
    return x0 + (x1 - x0) * share;
}

static const float* column_shares(int mode, int* n)
{
    if (mode == menu_controls) {
        *n = 2;
        return binding_shares;
    }
    *n = demo_column_count;
    return demo_shares;
}

// Column headings: the first over the label box, the others over the
// columns of the value box.
static void draw_heading(const menu_state& m, const menu_page& p, const menu_item& it, const layout& l, float y)
{
    int n;
    const float* shares = column_shares(m.mode, &n);
    float split = l.x0 + (l.x1 - l.x0) * p.split;
    float gap = (l.x1 - l.x0) * box_gap;
    float pad = l.text_h * 0.4f;
    float ty = y + (l.line - l.text_h) * 0.5f;
    const char* at = it.label;
    for (int c = -1; c < n && at; c++) {
        const char* tab = strchr(at, '\t');
        std::string part = tab ? std::string(at, tab) : std::string(at);
        float x0 = c < 0 ? l.x0 : column_x(shares, n, c, split + gap * 0.5f, l.x1);
        float x1 = c < 0 ? split : column_x(shares, n, c + 1, split + gap * 0.5f, l.x1);
        text_fit(x0 + pad, ty, l.text_h, x1 - x0 - 2 * pad, part.c_str(), grey);
        at = tab ? tab + 1 : nullptr;
    }
}

// A binding row's value box: the key column and the pad column, the
// selected one highlighted; a control held by two rows in red.
static void draw_binding_columns(menu_state* m, const menu_item& it, bool selected, float x0, float x1, float y0,
                                 float y1, float ty, const layout& l, menu_rect* r)
{
    float gap = (l.x1 - l.x0) * box_gap;
    float pad = l.text_h * 0.4f;
    for (int set = 0; set < 2; set++) {
        float c0 = column_x(binding_shares, 2, set, x0, x1) + (set ? gap * 0.5f : 0);
        float c1 = column_x(binding_shares, 2, set + 1, x0, x1) - (set ? 0 : gap * 0.5f);
        bool lit = selected && m->binding_set == set;
        fill(c0, y0, c1, y1, lit ? value_highlight : value_colour);
        char value[160];
        bool collides = menu_binding_text(*m, it.binding, set, value, sizeof value);
        text_fit(c0 + pad, ty, l.text_h, c1 - c0 - 2 * pad, value,
                 collides ? clash : lit ? text_highlight : text_colour);
        if (set == 1)
            r->pad_x = static_cast<int>(c0);
    }
}

// A recording's columns over its value box; an unreadable one says why.
static void draw_demo_columns(const menu_state& m, const menu_item& it, const rgba& tc, float x0, float x1,
                              float ty, const layout& l)
{
    float pad = l.text_h * 0.4f;
    bool read = m.lists.demo_info && it.demo >= 0 && m.lists.demo_info[it.demo].read;
    for (int c = 0; c < demo_column_count; c++) {
        char value[demo_why_size];
        menu_demo_column(m, it.demo, c, value, sizeof value);
        if (!value[0])
            continue;
        float c0 = column_x(demo_shares, demo_column_count, c, x0, x1);
        float c1 = read ? column_x(demo_shares, demo_column_count, c + 1, x0, x1) : x1;
        text_fit(c0 + pad, ty, l.text_h, c1 - c0 - 2 * pad, value, read ? tc : grey);
    }
}

static void draw_row(menu_state* m, const menu_page& p, int i, const layout& l, float y)
{
    const menu_item& it = p.items[i];
    bool selected = i == m->item;
    float y0 = y, y1 = y + l.line;
    float ty = y0 + (l.line - l.text_h) * 0.5f;
    menu_rect* r = &m->rects[i];
    *r = {static_cast<int>(l.x0), static_cast<int>(y0), static_cast<int>(l.x1), static_cast<int>(y1), 0, 0, 0};
    const rgba& tc = selected ? text_highlight : text_colour;
    if (it.kind == item_info) {
        *r = {};
        text_centred(l.x0, l.x1, ty, l.text_h, it.label, grey);
        return;
    }
    if (it.kind == item_heading) {
        *r = {};
        draw_heading(*m, p, it, l, y0);
        return;
    }
    if (it.kind == item_button) {
        fill(l.x0, y0, l.x1, y1, selected ? box_highlight : box_colour);
        text_centred(l.x0, l.x1, ty, l.text_h, it.label, tc);
        return;
    }
    float split = l.x0 + (l.x1 - l.x0) * p.split;
    float gap = (l.x1 - l.x0) * box_gap;
    fill(l.x0, y0, split - gap * 0.5f, y1, selected ? box_highlight : box_colour);
    if (it.kind != item_binding)
        fill(split + gap * 0.5f, y0, l.x1, y1, selected ? value_highlight : value_colour);
    float pad = l.text_h * 0.4f;
    text_fit(l.x0 + pad, ty, l.text_h, split - gap * 0.5f - l.x0 - 2 * pad, it.label, tc);
    if (it.kind == item_binding) {
        draw_binding_columns(m, it, selected, split + gap * 0.5f, l.x1, y0, y1, ty, l, r);
        return;
    }
    if (it.kind == item_demo) {
        draw_demo_columns(*m, it, tc, split + gap * 0.5f, l.x1, ty, l);
        return;
    }
    char value[160];
    menu_item_value(*m, it, value, sizeof value);
    float vx = split + gap * 0.5f + l.text_h * 0.4f;
    char note[64];
    menu_item_note(*m, it, note, sizeof note);
    if (it.kind == item_number) {
        draw_slider(m, it, split + gap * 0.5f, l.x1, y0, y1, r);
        vx = split + gap * 0.5f + (l.x1 - split) * slider_share + l.text_h * 0.4f;
        if (note[0]) {
            text(vx, ty, l.text_h, value, tc);
            vx += text_px_width(l.text_h, value) + l.text_h;
            text(vx, ty, l.text_h, note, grey);
            return;
        }
    } else if (note[0]) {
        float nw = text_px_width(l.text_h, note);
        text(l.x1 - pad - nw, ty, l.text_h, note, grey);
    }
    if (it.kind == item_text && selected) {
        // The cursor as a grey block at its character.
        int len = static_cast<int>(strlen(value));
        int c = m->text_cursor[it.cursor_slot];
        c = c < 0 || c > len ? len : c;
        char head[160];
        snprintf(head, sizeof head, "%.*s", c, value);
        float cx = vx + text_px_width(l.text_h, head);
        float cw = c < len ? std::max(2.0f, text_px_width(l.text_h, std::string(1, value[c]).c_str()))
                           : l.text_h * 0.5f;
        fill(cx, ty, cx + cw, ty + l.text_h, grey);
    }
    text_fit(vx, ty, l.text_h, l.x1 - vx - pad, value, tc);
}

static void draw_disclaimer(int width, int height, double clock)
{
    if (clock >= disclaimer_seconds)
        return;
    float alpha = static_cast<float>(std::clamp(disclaimer_seconds - clock, 0.0, 1.0));
    float line = height / screen_lines;
    rgba c = {0.8f, 0.8f, 0.8f, alpha};
    text_centred(0, width, height - line * 3.2f, line * 0.7f,
                 "Although this software depicts real objects and places, it is not", c);
    text_centred(0, width, height - line * 2.4f, line * 0.7f,
                 "endorsed by or affiliated with any of the subjects depicted.", c);
}

void menu_draw(menu_state* m, int width, int height, double clock)
{
    if (m->mode < 0 || !screen_frame_begin(width, height, &sf))
        return;
    fill(0, 0, width, height, {0, 0, 0, backdrop_alpha});
    layout l = page_layout(width, height);
    if (m->mode == menu_main)
        l.top = l.line * main_menu_top;   // below the title image's name
    menu_page p;
    menu_page_build(*m, m->mode, &p);
    memset(m->rects, 0, sizeof m->rects);
    if (m->mode == menu_quit) {
        text_centred(0, width, height * 0.38f, l.line * 2, p.title, white);
        text_centred(0, width, height * 0.5f, l.line, p.items[0].label, text_colour);
        screen_frame_end();
        return;
    }
    if (p.title[0])
        text_centred(0, width, l.line * 1.2f, l.line * 1.4f, p.title, white);
    int first = 0;
    if (p.count > l.visible)
        first = std::clamp(m->item - l.visible / 2, 0, p.count - l.visible);
    for (int i = first; i < p.count && i < first + l.visible; i++)
        draw_row(m, p, i, l, l.top + (i - first) * l.pitch);
    if (first > 0)
        text_centred(0, width, l.top - l.pitch, l.text_h, "...", grey);
    if (first + l.visible < p.count)
        text_centred(0, width, l.top + l.visible * l.pitch, l.text_h, "...", grey);
    if (m->message[0]) {
        text_centred(0, width, height - l.line * 1.5f, l.text_h, m->message, text_highlight);
    } else if (m->item >= 0 && m->item < p.count && p.items[m->item].kind == item_number) {
        // The selected knob's range: its left end is the minimum, not zero.
        char range[96], line[160];
        menu_number_range(p.items[m->item], range, sizeof range);
        snprintf(line, sizeof line, "%s: %s", p.items[m->item].label, range);
        text_centred(0, width, height - l.line * 1.5f, l.text_h, line, grey);
    }
    // The build label is not drawn here: the title background or the
    // HUD's menu backdrop under the page shows it at the bottom right.
    if (m->mode == menu_main)
        draw_disclaimer(width, height, clock);
    screen_frame_end();
}

// ---- title and loading ------------------------------------------------------------

void title_draw(const char* line, int width, int height)
{
    screen_frame f;
    if (!screen_frame_begin(width, height, &f))
        return;
    // 1. Depth and alpha tests off (the frame did that); opaque black.
    glDisable(GL_BLEND);
    text_frame(0, 0, 1);
    screen_rect(-f.w, -f.h, f.w, f.h, {0, 0, 0, 1});
    // 2. The title image, opaque and untinted, a 2:1 rectangle covering the
    // screen, its first row at the top.
    if (f.w > 2 * f.h)
        screen_image(hud_images.title, -f.w, -f.w / 2, f.w, f.w / 2, 0, 0, 1, 1, text_white);
    else
        screen_image(hud_images.title, -2 * f.h, -f.h, 2 * f.h, f.h, 0, 0, 1, 1, text_white);
    glEnable(GL_BLEND);
    // 3. The text in white as the first of 25 lines, at the left edge.
    float line_h = 2 * f.h / screen_lines;
    if (line && line[0]) {
        text_frame(-f.w, f.h - line_h, line_h);
        text_draw(line, 0, 0, text_white);
    }
    // 4. The build label, light grey, shadowed, right-aligned at the
    // bottom-right corner, line height H/16.
    float label_h = f.h / 16;
    text_frame(f.w, -f.h, label_h);
    text_draw_right(hud_build_label, 0, text_shadow_offset, text_light_grey, text_shadow);
    screen_frame_end();
}

void loading_draw(const char* line, float progress, int width, int height)
{
    title_draw(line, width, height);
    if (progress < 0 || !screen_frame_begin(width, height, &sf))
        return;
    float line_h = height / screen_lines;
    float x0 = width * (1 - progress_width) / 2, x1 = width - x0;
    float y0 = height - line_h * 3, y1 = y0 + line_h * 0.6f;
    float p = std::clamp(progress, 0.0f, 1.0f);
    fill(x0 - 2, y0 - 2, x1 + 2, y1 + 2, {0.8f, 0.8f, 0.8f, 0.9f});
    fill(x0, y0, x1, y1, {0.05f, 0.05f, 0.08f, 0.9f});
    fill(x0, y0, x0 + (x1 - x0) * p, y1, {0.85f, 0.55f, 0.1f, 1});
    screen_frame_end();
}

void menu_take_gl_caps(menu_state* m)
{
    const gl_caps& c = gldrv.caps;
    if (!c.probed)
        return;
    m->gl = {true, c.has_generate_mipmap, c.has_compression,
             c.has_vertex_shader && c.has_fragment_shader && c.can_multitexture4, c.has_multitexture, c.has_fbo};
    snprintf(m->driver_info, sizeof m->driver_info, "Driver info: %.60s %.80s", gldrv.info.vendor,
             gldrv.info.renderer);
}
