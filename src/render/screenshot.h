// screenshot.h -- the screenshot command.
//
// Owns: the next screenshot number and a request waiting for the end of a
// frame.  Needs: the window back end's frame state and frame-end hook
// (platform/window.h), the frame read-back (frame.h), the data file list
// for the first number and the PNG writer.  Promises: the picture is read
// from the back buffer while it holds a finished frame and written upright
// as "@screenshot%03d.png", so it lands in the home root.  The first
// number is one above the highest found in the data file list (built once
// per run, so later numbers count on here).  Game thread only.
#pragma once

// The first screenshot number for a file name list: one above the highest
// N of the names that begin "screenshot" followed by a decimal number N
// (whatever follows), 1 when there is none.
int screenshot_first_number(const char* const* names);

// Saves the frame as "@screenshot%03d.png" (the home root) and prints
// "Saved \"screenshot%03d.png\"" through print (the log when null).  Inside
// a frame the frame drawn so far is saved at once; between frames the next
// frame is saved when it ends.  The first number comes from the data file
// list; later ones count on.  False when the picture could not be saved.
bool screenshot_take(void (*print)(const char* text));
// For tests: work the first number out again on the next screenshot, and
// drop a waiting request.
void screenshot_reset();
