// sdl_fixture.h -- the SDL back ends in a scratch home, logging to a file.
//
// Without a display SDL's offscreen video driver is used (ctest sets it
// too), and audio goes to SDL's dummy driver.  A test that cannot get a
// GL window skips instead of failing, so machines without GL pass.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/input.h"
#include "platform/log.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/window.h"
#include "platform/sound.h"
#include "test_support.h"

struct sdl_test : ::testing::Test {
    scratch_dir dir;
    std::string log_path = dir / "log.txt";
    kobu_window* w = nullptr;

    void SetUp() override
    {
        if (!getenv("SDL_VIDEODRIVER") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
            set_env("SDL_VIDEODRIVER", "offscreen");
        if (!getenv("SDL_AUDIODRIVER"))
            set_env("SDL_AUDIODRIVER", "dummy");
        set_env("KOBU_LOGFILE", nullptr);
        set_env("KOBU_LOGFILE_FLAGS", nullptr);
        frame_end_hook_set(nullptr);
        options("");
        sdl_platform_install();
    }
    void TearDown() override
    {
        if (w)
            window_close(w);
        w = nullptr;
        audio_close();
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        fatal_box_install(nullptr);
        sound_install_output(nullptr);
        set_env("KOBU_OPTIONS", nullptr);
    }
    // Starts the log afresh with these layer options.
    void options(const char* text)
    {
        log_printf(nullptr);
        set_env("KOBU_OPTIONS", text);
        log_reset_for_tests();
        log_printf("KOBU_LOGFILE=%s", log_path.c_str());
    }
    bool open_window(int width = 320, int height = 240)
    {
        w = window_open_gl("Vortrak", width, height, 16, 0, 16, 0, 0);
        return w != nullptr;
    }
    std::string log_text()
    {
        log_printf(nullptr);
        return read_file(log_path);
    }
    bool logged(const std::string& text, const std::string& line)
    {
        return text.find("] " + line) != std::string::npos;
    }
    void drain()
    {
        for (input_event e; event_next(w, &e);) {
        }
    }
};

#define OPEN_OR_SKIP(...)                                                               \
    do {                                                                                \
        if (!open_window(__VA_ARGS__))                                                  \
            GTEST_SKIP() << "no GL window on this machine: " << SDL_GetError();         \
    } while (0)

// Clears to blue and fills the top half red with immediate-mode drawing.
inline void draw_test_picture(const frame_desc* f)
{
    glViewport(0, 0, f->width, f->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex2f(-1, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
}
