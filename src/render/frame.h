// frame.h -- the frame as a whole: its viewport, a blank frame, the wait
// for GL to finish, and the one read-back of the drawn picture.
//
// Owns nothing.  Needs: a current GL context and a frame being drawn (the
// window's frame_begin granted, frame_end not yet called), so the back
// buffer holds the picture.  Promises: the read-back leaves the pack
// alignment as it found it; every user of the picture (screenshots,
// "--record-video", vortrak-sim view and shot) reads it through
// frame_read_rgb.
#pragma once

#include <cstdint>

// The viewport over the whole drawable of width x height pixels.
void frame_viewport(int width, int height);
// Clears colour and depth (views with nothing to draw yet).
void frame_clear();
// Waits until GL has drawn everything asked of it ("--glfinish", pictures).
void frame_finish();

// Reads width x height RGB pixels of the back buffer into rows, 3 bytes a
// pixel with no row padding, the bottom row first (GL's order).  rows holds
// width * height * 3 bytes.  False when width or height is not positive or
// GL reports an error for the read.
bool frame_read_rgb(int width, int height, uint8_t* rows);
// The frame read back and written upright as a PNG under that (data) name;
// false when it could not be read or written.
bool frame_save_png(const char* name, int width, int height);
