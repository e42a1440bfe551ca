// screens.h -- the pieces of the screen-art module (screens*.cpp).
//
// screens.cpp runs them in order; each writes its files below `dir`
// (the staged shared archive folder) and says on standard error why it
// failed.  The sky's direction function is shared with the title picture
// so both show one afternoon.
#pragma once

#include <string>

#include "base/vec.h"

struct sky_rgb {
    float r, g, b;   // linear 0..1 display values
};

// The sky seen along `dir` (any length, world axes: y up, north -z, east
// +x).  Below the horizon: distant fields, or with `dirt` the darker dirt
// that the environment map shows under shiny parts.
sky_rgb sky_colour(vec3 dir, bool dirt);

bool screens_sky(const std::string& dir);     // "sky-[nesw u].ppm", "sky-env.ppm"
bool screens_hud(const std::string& dir);     // "tach.png", "shifter.png", "pitboard.png"
bool screens_title(const std::string& dir);   // "title.png"
bool screens_fonts(const std::string& dir);   // "font.png", "numbers.png", "numbers-condensed.png"
