// sdl_platform.h -- the SDL2 back ends of the platform layer.
//
// The game's window, GL context, input and wave output on SDL2, and the
// error box.  Only the game executable and the SDL tests link this
// library; the headless core never sees SDL.
#pragma once

#include "platform/sound.h"
#include "platform/window.h"

extern const window_ops sdl_window_ops;
extern const sound_ops sdl_waveout_ops;

// SDL's modal error box; false when it could not be shown.
bool sdl_message_box(const char* title, const char* text);

// Installs the window back end, the wave output and the error box.
void sdl_platform_install();
