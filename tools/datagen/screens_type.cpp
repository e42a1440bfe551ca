// screens_type.cpp -- FreeType glyph rendering into coverage masks.
//
// Glyphs are hinted and rendered in FreeType's 8-bit grey mode; text is
// set on whole-pixel pen positions so every glyph bitmap lands on the
// pixel grid unresampled.  Coverage is merged into the canvas mask with
// max(), so touching glyphs never count twice.
#include "screens_type.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

// The face is released before the library because FreeType faces belong to the library that opened
// them.
type_face::~type_face()
{
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);
}

bool type_open(type_face* f, const char* path, int pixel_height, float x_scale, float shear)
{
    // The library is created only on the first call and reused when the same type_face is opened
    // again. It is reset to null on failure so the destructor does not release it.
    if (!f->library && FT_Init_FreeType(&f->library)) {
        f->library = nullptr;
        fprintf(stderr, "datagen: FreeType does not start; the screen art needs it\n");
        return false;
    }
    // Reopening drops the previous face first, so one type_face holds at most one face.
    if (f->face) {
        FT_Done_Face(f->face);
        f->face = nullptr;
    }
    FT_Error err = FT_New_Face(f->library, path, 0, &f->face);
    if (err) {
        // A null face after failure makes load, type_text_width and type_mask_text do nothing.
        f->face = nullptr;
        fprintf(stderr,
                "datagen: can't open the font %s (FreeType error %d); it comes with the package "
                "fonts-dejavu-core\n",
                path, err);
        return false;
    }
    if (FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(pixel_height))) {
        fprintf(stderr, "datagen: the font %s can't be set at %d px\n", path, pixel_height);
        return false;
    }
    f->x_scale = x_scale;
    // The transform is set only when it differs from identity. FreeType takes 16.16 fixed point,
    // so x_scale 0.9 gives xx = 58982, and shear 0.2 gives xy = 13107, which slants x by y.
    if (x_scale != 1.0f || shear != 0.0f) {
        FT_Matrix m;
        m.xx = static_cast<FT_Fixed>(std::lround(x_scale * 65536.0f));
        m.xy = static_cast<FT_Fixed>(std::lround(shear * 65536.0f));
        m.yx = 0;
        m.yy = 0x10000;
        FT_Set_Transform(f->face, &m, nullptr);
    }
    // Size metrics are 26.6 fixed point; shifting out the 6 fraction bits gives whole pixels.
    f->ascender = static_cast<int>(f->face->size->metrics.ascender >> 6);
    f->descender = static_cast<int>(f->face->size->metrics.descender >> 6);
    return true;
}

// Loads and renders one glyph into the face's slot; null if it can't.
static FT_GlyphSlot load(const type_face& f, unsigned code)
{
    if (!f.face)
        return nullptr;
    FT_UInt index = FT_Get_Char_Index(f.face, code);
    // Index 0 means the face has no glyph for the character.
    if (!index || FT_Load_Glyph(f.face, index, FT_LOAD_RENDER))
        return nullptr;
    FT_GlyphSlot slot = f.face->glyph;
    // Grey 8-bit bitmaps are accepted. A glyph with no rows, such as a space, is accepted in any
    // mode because it has no pixels to read.
    return slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || slot->bitmap.rows == 0 ? slot : nullptr;
}

bool type_render(const type_face& f, unsigned code, type_glyph* out)
{
    FT_GlyphSlot slot = load(f, code);
    if (!slot) {
        fprintf(stderr, "datagen: the font has no glyph for character %u\n", code);
        return false;
    }
    const FT_Bitmap& bm = slot->bitmap;
    out->width = static_cast<int>(bm.width);
    out->rows = static_cast<int>(bm.rows);
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    // The advance is 26.6 fixed point rounded to the nearest pixel: 1000 (15.625 px) plus 32 is
    // 1032, shifted right by 6 gives 16.
    out->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    out->coverage.assign(static_cast<size_t>(out->width) * out->rows, 0);
    for (int y = 0; y < out->rows; y++) {
        // A negative pitch means the rows are stored bottom first. This flips them so coverage is
        // always top first.
        const uint8_t* src = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch
                                           : bm.buffer + static_cast<ptrdiff_t>(out->rows - 1 - y) * -bm.pitch;
        std::copy(src, src + out->width, out->coverage.begin() + static_cast<ptrdiff_t>(y) * out->width);
    }
    return true;
}

// Kerning between two glyph indices, px (0 when the face has none).
static float kerning(const type_face& f, FT_UInt prev, FT_UInt next)
{
    FT_Vector k;
    // Returns 0 if either index is 0, the face has no kerning table, or the lookup fails.
    if (!prev || !next || !FT_HAS_KERNING(f.face) || FT_Get_Kerning(f.face, prev, next, FT_KERNING_DEFAULT, &k))
        return 0.0f;
    // Kerning is in 26.6 units and is scaled by x_scale to match the transformed outlines. It is
    // rounded so the pen stays on whole pixels; -128 at scale 1 gives -2 px.
    return std::round(static_cast<float>(k.x) / 64.0f * f.x_scale);
}

// Walks a line of text: calls `each(slot, pen_x)` for every glyph the
// face has, returns the width.
template <typename F>
static float walk(const type_face& f, const char* text, F each)
{
    float pen = 0.0f;
    FT_UInt prev = 0;
    for (const char* p = text; *p; p++) {
        FT_UInt index = FT_Get_Char_Index(f.face, static_cast<unsigned char>(*p));
        // Kerning is applied before the glyph is loaded. A character the face lacks still updates
        // prev, and with index 0 it adds no kerning.
        pen += kerning(f, prev, index);
        prev = index;
        FT_GlyphSlot slot = load(f, static_cast<unsigned char>(*p));
        if (!slot)
            continue;
        each(slot, pen);
        // The advance uses the same rounding as type_render, so the pen and the returned width
        // stay in whole pixels.
        pen += static_cast<float>((slot->advance.x + 32) >> 6);
    }
    return pen;
}

float type_text_width(const type_face& f, const char* text)
{
    if (!f.face)
        return 0.0f;
    return walk(f, text, [](FT_GlyphSlot, float) {});
}

static void mask_touch(canvas& c, int x0, int y0, int x1, int y1)
{
    // An empty box is marked by hi below lo, which is how fill_gradient leaves it. The first glyph
    // sets the box outright.
    if (c.mask_hi_x < c.mask_lo_x) {
        c.mask_lo_x = x0, c.mask_lo_y = y0, c.mask_hi_x = x1, c.mask_hi_y = y1;
        return;
    }
    c.mask_lo_x = std::min(c.mask_lo_x, x0), c.mask_lo_y = std::min(c.mask_lo_y, y0);
    c.mask_hi_x = std::max(c.mask_hi_x, x1), c.mask_hi_y = std::max(c.mask_hi_y, y1);
}

void type_mask_text(canvas& c, const type_face& f, const char* text, float x, float baseline)
{
    if (!f.face)
        return;
    int ox = static_cast<int>(std::lround(x)), oy = static_cast<int>(std::lround(baseline));
    walk(f, text, [&](FT_GlyphSlot slot, float pen) {
        const FT_Bitmap& bm = slot->bitmap;
        int gx = ox + static_cast<int>(pen) + slot->bitmap_left, gy = oy - slot->bitmap_top;
        int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
        // The bitmap is clipped to the canvas with inclusive ends. A glyph wholly outside the
        // canvas returns before it can widen the mask box.
        int x0 = std::max(gx, 0), y0 = std::max(gy, 0);
        int x1 = std::min(gx + w, c.width) - 1, y1 = std::min(gy + h, c.height) - 1;
        if (x1 < x0 || y1 < y0)
            return;
        mask_touch(c, x0, y0, x1, y1);
        for (int y = y0; y <= y1; y++) {
            // Bottom-first bitmaps are read with their rows reversed; src is then indexed by
            // |pitch|.
            int row = bm.pitch >= 0 ? y - gy : h - 1 - (y - gy);
            const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * std::abs(bm.pitch);
            float* dst = &c.mask[static_cast<size_t>(y) * c.width];
            // max() keeps the stronger coverage where glyphs, or repeated offset passes, overlap.
            for (int px = x0; px <= x1; px++)
                dst[px] = std::max(dst[px], static_cast<float>(src[px - gx]) / 255.0f);
        }
    });
}

void type_mask_text_centred(canvas& c, const type_face& f, const char* text, float x, float baseline)
{
    // The start is rounded to a whole pixel: a 400 px line centred on 512 starts at 312.
    type_mask_text(c, f, text, std::round(x - 0.5f * type_text_width(f, text)), baseline);
}
