// menu_draw.h -- drawing the menu pages, the title background and the
// loading screens.
//
// Needs a current GL context and a frame being drawn (between begin-frame
// and end-frame); draws in window pixels over whatever the frame holds.
// menu_draw records every item's rectangle and every slider's span in the
// menu state, for the pointer.
#pragma once

struct menu_state;

constexpr double disclaimer_seconds = 10.0;   // shown from the start, fading over the last second

// The page of m->mode over a darkened frame of width x height pixels;
// clock is the program's game clock in seconds (the disclaimer).
void menu_draw(menu_state* m, int width, int height, double clock);
// The title background with a text (possibly empty) as the first line.
void title_draw(const char* text, int width, int height);
// Fills what the graphics pages show of the card: which advanced options it
// can do ("Available" / "Not Available") and the "Driver info:" line, from
// the probed GL capabilities; nothing when they were not probed.
void menu_take_gl_caps(menu_state* m);
// title_draw, then a progress bar (progress 0..1; below 0: none).
void loading_draw(const char* text, float progress, int width, int height);
