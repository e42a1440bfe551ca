// screens_type.h -- FreeType text for the generator's screen art.
//
// Owns one FreeType library and face per type_face (released by its
// destructor).  Renders glyphs as 8-bit coverage bitmaps and gathers text
// into a paint.h canvas's coverage mask, so text is filled like any other
// shape.  Needs FreeType and a font file; type_open says clearly when
// either is missing.  Promises: the same font file, size and library
// version give the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paint.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

// The bundled font of the default data: Debian's fonts-dejavu-core.
constexpr const char* type_font_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct type_face {
    FT_LibraryRec_* library = nullptr;
    FT_FaceRec_* face = nullptr;
    int ascender = 0;    // px above the baseline that a line reserves
    int descender = 0;   // px below the baseline, negative
    float x_scale = 1;   // horizontal scale of the outlines (kerning follows it)
    type_face() = default;
    ~type_face();
    type_face(const type_face&) = delete;
    type_face& operator=(const type_face&) = delete;
};

struct type_glyph {
    int width = 0, rows = 0;        // bitmap size, px
    int left = 0, top = 0;          // bitmap corner from the pen: right, and up from the baseline
    int advance = 0;                // pen advance, px (whole pixels: hinted)
    std::vector<uint8_t> coverage;  // rows x width, 0..255, rows top first
};

// Opens the font at `pixel_height` px per em.  x_scale narrows (< 1) or
// widens the outlines, shear slants them (x += shear * y); both apply to
// the advances too.  False, with a message on standard error, when
// FreeType can't start or the font can't be read.
bool type_open(type_face* f, const char* path, int pixel_height, float x_scale = 1.0f, float shear = 0.0f);

// Renders one character; false (with a message) if the face lacks it.
bool type_render(const type_face& f, unsigned code, type_glyph* out);

// Width in px of a line of text with kerning, as type_mask_text sets it.
float type_text_width(const type_face& f, const char* text);

// Gathers text into the canvas's coverage mask with the pen starting at x
// on the baseline y; fill it with paint_mask_fill.  Characters the face
// lacks are skipped.
void type_mask_text(canvas& c, const type_face& f, const char* text, float x, float baseline);
// The same, centred on x.
void type_mask_text_centred(canvas& c, const type_face& f, const char* text, float x, float baseline);
