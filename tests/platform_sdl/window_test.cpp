// window_test.cpp -- the SDL window: a compatibility GL context that draws
// with the fixed-function pipeline, frames with their state and the
// frame-end hook, mode switches, the mode list, the declined "threaded"
// option and the error box on a machine without a display.
#include <SDL_opengl.h>

#include <cstdio>
#include <vector>

#include "sdl_fixture.h"

#ifndef GL_CONTEXT_PROFILE_MASK
#define GL_CONTEXT_PROFILE_MASK 0x9126
#endif
#ifndef GL_CONTEXT_CORE_PROFILE_BIT
#define GL_CONTEXT_CORE_PROFILE_BIT 0x1
#endif

using sdl_window_test = sdl_test;

// What the frame-end hook saw: its calls, the size, the centre pixel.
static int hook_calls;
static int hook_width, hook_height;
static unsigned char hook_pixel[3];
static void record_frame_end(int width, int height)
{
    hook_calls++;
    hook_width = width;
    hook_height = height;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(width / 2, height / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, hook_pixel);
}

TEST_F(sdl_window_test, a_compatibility_context_draws_and_frame_end_hands_the_picture_over)
{
    frame_desc state{};
    EXPECT_EQ(window_frame_state(&state), frame_no_window);
    OPEN_OR_SKIP();

    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    int major = 0;
    sscanf(version, "%d", &major);
    EXPECT_GE(major, 2) << version;
    if (major >= 3) {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        EXPECT_FALSE(mask & GL_CONTEXT_CORE_PROFILE_BIT) << version;
    }

    EXPECT_EQ(window_frame_state(&state), frame_between);
    const frame_desc* f = frame_begin(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->x, 0);
    EXPECT_EQ(f->width, 320);
    EXPECT_EQ(f->height, 240);
    EXPECT_EQ(frame_begin(w), nullptr);   // one frame at a time
    ASSERT_EQ(window_frame_state(&state), frame_drawing);
    EXPECT_EQ(state.width, 320);
    EXPECT_EQ(state.height, 240);
    draw_test_picture(f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));   // fixed function is there

    // The hook reads the finished picture before it is presented.
    hook_calls = 0;
    frame_end_hook_set(record_frame_end);
    EXPECT_TRUE(frame_end(w));
    EXPECT_FALSE(frame_end(w));   // no frame begun
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hook_width, 320);
    EXPECT_EQ(hook_height, 240);
    EXPECT_EQ(hook_pixel[0], 255);   // the centre row is the red half's first
    EXPECT_EQ(hook_pixel[2], 0);
    frame_end_hook_set(nullptr);
    ASSERT_NE(frame_begin(w), nullptr);
    EXPECT_TRUE(frame_end(w));
    EXPECT_EQ(hook_calls, 1);

    window_close(w);
    w = nullptr;
    EXPECT_EQ(window_frame_state(&state), frame_no_window);
    std::string text = log_text();
    for (const char* line : {"Options:\n", " threaded: [off]\n", "Creating window\n",
                             "Choosing pixel format\n", "Creating OpenGL context\n",
                             "Foregrounded and locked\n", "Deleting OpenGL context\n",
                             "Closing input devices\n", "Killing cursor\n", "Destroying window\n",
                             "Window shutdown complete\n"})
        EXPECT_TRUE(logged(text, line)) << line;
    EXPECT_LT(text.find("Deleting OpenGL context"), text.find("Closing input devices"));
    EXPECT_LT(text.find("Closing input devices"), text.find("Destroying window"));
}

TEST_F(sdl_window_test, a_mode_switch_happens_between_frames_and_the_size_follows)
{
    OPEN_OR_SKIP();
    const frame_desc* f = frame_begin(w);
    ASSERT_NE(f, nullptr);
    window_switch_mode(w, 400, 300, false);
    EXPECT_TRUE(frame_end(w));   // the switch waits for the frame to end

    int width = 0, height = 0;
    for (int tries = 0; tries < 50 && width != 400; tries++) {
        f = frame_begin(w);
        if (f) {
            width = f->width;
            height = f->height;
            frame_end(w);
        }
        SDL_Delay(10);
    }
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);

    const video_mode* modes = video_modes();
    ASSERT_NE(modes, nullptr);
    ASSERT_GT(modes[0].width, 0);   // the desktop's mode comes first
    const video_mode_choice* items = nullptr;
    int n = video_mode_choices(&items);
    ASSERT_GE(n, 3);
    char label[32];
    snprintf(label, sizeof label, "%dx%d", modes[0].width, modes[0].height);
    EXPECT_STREQ(items[2].label, label);
}

TEST_F(sdl_window_test, the_threaded_option_is_declined_and_frames_still_come)
{
    options("[threaded:yes]");
    OPEN_OR_SKIP();
    const frame_desc* f = frame_begin(w);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(frame_end(w));
    std::string text = log_text();
    EXPECT_TRUE(logged(text, " threaded: [on]\n"));
    EXPECT_TRUE(logged(text, "No message processing thread on this platform"));
}

TEST_F(sdl_window_test, the_error_box_never_waits_without_a_display)
{
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
    set_env("DISPLAY", nullptr);
    set_env("WAYLAND_DISPLAY", nullptr);
    testing::internal::CaptureStderr();
    fatal_box("Error", "Out of virtual memory");   // returns: nobody could press OK
    std::string err = testing::internal::GetCapturedStderr();
    set_env("DISPLAY", display.empty() ? nullptr : display.c_str());
    set_env("WAYLAND_DISPLAY", wayland.empty() ? nullptr : wayland.c_str());
    EXPECT_EQ(err, "Error: Out of virtual memory\n");
    EXPECT_TRUE(logged(log_text(), "Error: Out of virtual memory\n"));
}
