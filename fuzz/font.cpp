// font.cpp -- fuzz target "font": font sheets read from PNG files.
//
// The input is "@font.png"; the fonts load headless (no texture), and a
// line of text is measured and drawn into a small coverage buffer with
// the text font, which touches every glyph the sheet defined.
#include <cmath>

#include "fuzz_support.h"
#include "render/font.h"

FUZZ_TARGET(font)
{
    fuzz_put("font.png", data, size);
    fonts_load();
    if (const font_sheet* f = game_font(font_text)) {
        static const char text[] = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                   "abcdefghijklmnopqrstuvwxyz{|}~ \t\x01\xff";
        float width = font_text_width(f, text);
        if (!std::isfinite(width))
            fuzz_fail("text width not finite");
        static uint8_t alpha[64 * 32];
        font_render_alpha(f, text, alpha, 64, 32, 1, 1, 20);
    }
    fonts_free();
    return 0;
}
