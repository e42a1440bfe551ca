// screens.cpp -- the screen art: sky, HUD images, title picture, fonts.
//
// Owns everything below ctx.stage_dir + "/zzzz" that screens_sky.cpp,
// screens_hud.cpp, screens_title.cpp and screens_fonts.cpp write, plus
// "colors/white.png" (4 x 4 white: what an aliased texture falls back to).
// Needs FreeType and the DejaVu Sans Bold font of fonts-dejavu-core; fails
// with a message when either is missing.  Output is the same on every run.
#include "datagen.h"
#include "paint.h"
#include "screens.h"

bool datagen_screens(const datagen_context& ctx)
{
    std::string dir = ctx.stage_dir + "/zzzz";
    std::string white = canvas_png(canvas_make(4, 4, {1, 1, 1, 1}), false);
    return !white.empty() && datagen_write(dir, "colors/white.png", white) && screens_sky(dir) &&
           screens_hud(dir) && screens_title(dir) && screens_fonts(dir);
}
