// text.cpp -- colour escapes, text layout, batched glyph quads and the
// screen frame (contract in text.h).
#include "ui/text.h"

#include <cmath>

#include "render/camera.h"
#include "render/gl.h"
#include "render/shaders.h"
#include "render/texture.h"

// The escape introducer; text_layout hands every byte equal to it to text_escape_apply, so escape
// bytes never become quads and never move the pen.
constexpr char escape_char = 27;

// Palette of escapes 30..37 / 40..47 at full intensity.
static const float palette[8][3] = {
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1},
};

// ---------------------------------------------------------------- colours

text_pen_colour text_pen_start(text_colour caller, bool shadow_mode)
{
    // Palette -1 and not bright, so a text without escapes draws in exactly the caller's colour.
    return text_pen_colour{caller, -1, false, shadow_mode};
}

text_colour text_pen_current(const text_pen_colour& pen)
{
    // Starting from a copy of the caller's colour keeps the caller's alpha in every case; only r,
    // g and b are replaced below.
    text_colour c = pen.caller;
    if (pen.palette >= 0 && pen.palette < 8) {
        // A palette entry replaces all three channels; for example palette 3 not bright gives
        // (0.75, 0.75, 0) and bright gives (1, 1, 0), while black stays (0, 0, 0) either way.
        float k = pen.bright ? 1.0f : text_palette_dim;
        c.r = palette[pen.palette][0] * k;
        c.g = palette[pen.palette][1] * k;
        c.b = palette[pen.palette][2] * k;
    } else if (pen.bright && !pen.shadow_mode) {
        // Bright without a palette entry lifts each channel, clamped at 1: a caller colour of
        // (0.5, 0.9, 0.2) becomes (0.75, 1, 0.45). In shadow mode this step is skipped, so the
        // shadow stays the caller's black.
        c.r = std::fmin(1.0f, c.r + text_bright_step);
        c.g = std::fmin(1.0f, c.g + text_bright_step);
        c.b = std::fmin(1.0f, c.b + text_bright_step);
    }
    return c;
}

// Maps one number of a colour sequence onto the pen; 0 clears both palette and brightness, and
// numbers outside the listed cases leave the pen as it was.
static void apply_number(text_pen_colour* pen, int n)
{
    if (n == 0) {
        pen->palette = -1;
        pen->bright = false;
    } else if (n == 1) {
        pen->bright = true;
    } else if (n == 22) {
        pen->bright = false;
    } else if (n >= 30 && n <= 37) {
        // The foreground codes are ignored on the shadow pass and the background codes on the
        // normal pass, so one string can colour its text and its shadow separately.
        if (!pen->shadow_mode)
            pen->palette = n - 30;
    } else if (n >= 40 && n <= 47) {
        if (pen->shadow_mode)
            pen->palette = n - 40;
    }
}

const char* text_escape_apply(const char* s, text_pen_colour* pen)
{
    // The extent of the sequence comes from font_skip_escape, so layout and width measurement skip
    // the same bytes; anything not shaped like ESC '[' ... 'm' is passed over without touching the
    // pen.
    const char* end = font_skip_escape(s);
    if (end == s || s[1] != '[' || end[-1] != 'm' || end - s < 3)
        return end;   // not a colour sequence (or cut off): skipped
    int numbers[text_escape_numbers_max];
    int count = 0, value = 0;
    bool any = false;
    // The walk includes the final 'm', which closes the last number. For ESC "[1;31m": '1' gives
    // 1, ';' stores it, "31" gives 31, 'm' stores it, so the pen becomes bright with palette 1.
    for (const char* p = s + 2; p < end; p++) {
        if (*p >= '0' && *p <= '9') {
            // Once the value passes 100000 it stops growing, so a long run of digits cannot
            // overflow int; such a value matches no code and is ignored.
            value = value > 100000 ? value : value * 10 + (*p - '0');
            any = true;
            continue;
        }
        // A separator or the final byte ends a number.
        if (count < text_escape_numbers_max)
            numbers[count++] = any ? value : 0;
        value = 0;
        any = false;
    }
    // Numbers act in order, so later ones win: ESC "[31;0m" ends at the caller's colour.
    for (int i = 0; i < count; i++)
        apply_number(pen, numbers[i]);
    return end;
}

// ---------------------------------------------------------------- layout

text_cursor text_cursor_start(const char* s, float x, float y, text_colour caller, bool shadow_mode)
{
    // A null text becomes an empty one, so text_layout stops at once; origin_x and x both start at
    // x so "\r" and "\n" return to the first column.
    return text_cursor{s ? s : "", x, x, y, text_pen_start(caller, shadow_mode)};
}

// Stops only at the terminator or after max quads, so a short return means the text is finished.
// Escapes and stripped bytes after the max-th quad are left for the next call because the count is
// checked before each byte is read.
int text_layout(const font_sheet* f, text_cursor* c, text_quad* out, int max)
{
    int n = 0;
    float space = f ? f->space_width : 1.0f / 3.0f;
    while (*c->p && n < max) {
        if (*c->p == escape_char) {
            c->p = text_escape_apply(c->p, &c->pen);
            continue;
        }
        // Read as unsigned so bytes 128..255 reach the glyph lookup as positive values.
        unsigned char ch = static_cast<unsigned char>(*c->p++);
        if (ch == '\r') {
            c->x = c->origin_x;
        } else if (ch == '\n') {
            c->x = c->origin_x;
            c->y -= 1.0f;
        } else if (ch == '\t') {
            float tab = font_tab_spaces * space, pen = c->x - c->origin_x;
            // Moves to the next tab stop measured from the line start. With a tab of 2 units, pen
            // 2.5 goes to 4 and pen exactly 2 also goes to 4; the 1e-4 makes a pen a hair under a
            // stop, such as 1.99999, count as on it and go to 4 as well.
            c->x = c->origin_x + (std::floor(pen / tab + 1e-4f) + 1.0f) * tab;
        } else if (ch == ' ') {
            c->x += space;
        } else if (font_byte_stripped(ch)) {
            continue;
        } else if (const font_glyph* g = font_glyph_for(f, ch)) {
            text_quad& q = out[n++];
            // One line high and one advance wide; the colour is taken now, so an escape in
            // mid-text only changes the glyphs after it.
            q = text_quad{c->x, c->y, c->x + g->advance, c->y + 1.0f, g->s0, g->t0, g->s1, g->t1,
                          text_pen_current(c->pen)};
            c->x += g->advance;
        } else {
            // Bytes with no glyph still advance, keeping the positions of the following glyphs
            // where text_width expects them.
            c->x += font_missing_advance;
        }
    }
    return n;
}

// A null font means the game's text font.
static const font_sheet* font_or_text(const font_sheet* f) { return f ? f : game_font(font_text); }

float text_width(const char* s, const font_sheet* f)
{
    // Null text measures 0 without consulting the font.
    return s ? font_text_width(font_or_text(f), s) : 0.0f;
}

// ---------------------------------------------------------------- drawing

static void draw_pass(const font_sheet* f, const char* s, float x, float y, text_colour c, bool shadow_mode)
{
    // Lays the text out in stack batches of text_batch_quads and sends each as immediate-mode
    // quads; a text of exactly 256 glyphs takes one more call that returns 0 and ends the loop.
    text_cursor cur = text_cursor_start(s, x, y, c, shadow_mode);
    text_quad quads[text_batch_quads];
    for (;;) {
        int n = text_layout(f, &cur, quads, text_batch_quads);
        if (n > 0) {
            glBegin(GL_QUADS);
            for (int i = 0; i < n; i++) {
                const text_quad& q = quads[i];
                glColor4f(q.colour.r, q.colour.g, q.colour.b, q.colour.a);
                // t1 goes to the bottom edge because t0 is the glyph's top row; corners run
                // bottom-left, bottom-right, top-right, top-left.
                glTexCoord2f(q.s0, q.t1);
                glVertex2f(q.x0, q.y0);
                glTexCoord2f(q.s1, q.t1);
                glVertex2f(q.x1, q.y0);
                glTexCoord2f(q.s1, q.t0);
                glVertex2f(q.x1, q.y1);
                glTexCoord2f(q.s0, q.t0);
                glVertex2f(q.x0, q.y1);
            }
            glEnd();
        }
        if (n < text_batch_quads)
            break;
    }
}

void text_draw(const char* s, float x, float y, text_colour c, int flags, const font_sheet* f)
{
    // The font is resolved before the checks so a null font falls back to the text font; a font
    // whose texture is 0 draws nothing.
    f = font_or_text(f);
    if (!s || !f || !f->texture)
        return;
    // Restores texture enable, blending, texture binding and current colour once both passes are
    // done.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // MODULATE multiplies each texel by the vertex colour, so the glyph's alpha shapes the letter
    // and the escape colour tints it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bind_texture(f->texture);
    // The shadow goes first so the normal pass covers it; with y up, subtracting the offset moves
    // it down.
    if (flags & text_shadow)
        draw_pass(f, s, x + text_shadow_offset, y - text_shadow_offset, text_colour{0, 0, 0, c.a * 0.5f}, true);
    draw_pass(f, s, x, y, c, false);
    glPopAttrib();
}

void text_draw_centred(const char* s, float x0, float x1, float y, text_colour c, int flags, const font_sheet* f)
{
    float w = text_width(s, f);
    // The leftover space is split evenly: between x0 = 0 and x1 = 10, a width of 4 starts at 3.
    text_draw(s, x0 + (x1 - x0 - w) * 0.5f, y, c, flags, f);
}

void text_draw_right(const char* s, float x, float y, text_colour c, int flags, const font_sheet* f)
{
    // Every line starts at the same x, so only the widest line ends exactly at x.
    text_draw(s, x - text_width(s, f), y, c, flags, f);
}

// ---------------------------------------------------------------- screen frame

bool screen_frame_begin(int width, int height, screen_frame* out)
{
    // Nothing is pushed on this early return, so screen_frame_end must only follow a true result.
    if (width <= 0 || height <= 0)
        return false;
    // Any non-positive, infinite or NaN half height falls back to 1; with h = 1 and 1600 x 900
    // pixels, w is about 1.78.
    float h = cameras.view_half_height > 0 && std::isfinite(cameras.view_half_height) ? cameras.view_half_height : 1.0f;
    *out = screen_frame{h * float(width) / float(height), h, width, height};
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT |
                 GL_VIEWPORT_BIT);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-out->w, out->w, -out->h, out->h, 0.5, 2.0);   // the plane z = -1 lies between
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Everything sits on the plane z = -1, inside the near and far limits; under the orthographic
    // projection depth does not change size.
    glTranslatef(0, 0, -1);
    // Shader programs are turned off so the fixed-function texturing and vertex colours set up
    // below take effect.
    if (gldrv.caps.shaders_on)
        use_program(0);
    // Makes unit 0 the active one so later texture binds and texture environment calls act on it.
    if (gldrv.caps.has_multitexture)
        gldrv.ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_DEPTH_TEST);
    // The depth mask is restored by the GL_DEPTH_BUFFER_BIT push above, so 2D drawing leaves the
    // depth buffer untouched.
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return true;
}

void screen_frame_end()
{
    // Pops the two matrices and the attributes pushed by a successful screen_frame_begin, leaving
    // modelview as the current matrix mode.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void text_frame(float x, float y, float line_height)
{
    // Replaces the modelview rather than composing with it, so each call is absolute in the screen
    // frame; the -1 keeps z on the plane. With line_height 0.05, a text drawn at (0, 0) has its
    // first line's bottom-left at (x, y) and is 0.05 screen units tall.
    glLoadIdentity();
    glTranslatef(x, y, -1);
    glScalef(line_height, line_height, 1);
}

void screen_rect(float x0, float y0, float x1, float y1, text_colour c)
{
    // Texturing is off so the vertex colour alone fills the rectangle; the pop restores texturing
    // and colour.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    glColor4f(c.r, c.g, c.b, c.a);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    glPopAttrib();
}

void screen_image(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                  text_colour c)
{
    // Texture 0 draws nothing.
    if (!texture)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glEnable(GL_TEXTURE_2D);
    bind_texture(texture);
    glColor4f(c.r, c.g, c.b, c.a);
    glBegin(GL_QUADS);
    // Same corner order and t mapping as the glyph quads: t1 at the bottom edge, t0 at the top.
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y1);
    glEnd();
    glPopAttrib();
}
