// gl_fixture.h -- one offscreen GL context for the whole test program.
//
// render_test_context() opens a 64 x 64 SDL window (SDL's offscreen video
// driver unless a display is set) on its first call and keeps it until
// the program ends, and runs probe_gl whenever the capabilities were reset
// since.  The SDL back end is installed only while opening and probing;
// the back end installed before (a test's headless clock) is put back.
// Returns false when no GL context can be had: tests then GTEST_SKIP.
#pragma once

#include <cstdlib>

#include "platform/log.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "render/gl.h"
#include "test_support.h"

inline bool render_test_context()
{
    static kobu_window* window = nullptr;
    static bool tried = false;
    if (tried && !window)
        return false;
    if (window && gldrv.caps.probed)
        return true;
    const window_ops* before = platform_current();
    sdl_platform_install();
    if (!tried) {
        tried = true;
        if (!getenv("SDL_VIDEODRIVER") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
            set_env("SDL_VIDEODRIVER", "offscreen");
        if (!getenv("SDL_AUDIODRIVER"))
            set_env("SDL_AUDIODRIVER", "dummy");
        window = window_open_gl("test", 64, 64, 0, 8, 24, 0, 0);
    }
    if (window)
        probe_gl(gl_proc_address);
    platform_install(before);
    sound_install_output(nullptr);
    fatal_box_install(nullptr);
    return window != nullptr && gldrv.caps.probed;
}
