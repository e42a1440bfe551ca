// binding_watch_test.cpp -- binding mode: pots and keys bind, esc keeps the
// old binding, a pot resting off centre is never bound.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless.h"
#include "platform/input.h"
#include "platform/window.h"
#include "ui/binding_watch.h"
#include "ui/config.h"

// Each test opens a window with a three-pot pad; target starts as the key "x" with the full 0 to 1
// range, so any change shows it was rebound.
struct BindingWatch : testing::Test {
    kobu_window* w = nullptr;
    input_device* pad = nullptr;
    binding_watch watch = {};
    binding_value target = {"x", 0, 0, 1};

    void SetUp() override
    {
        // The headless ops are installed before the window opens, so window_open_gl and the input
        // calls run without a display.
        platform_install(&headless_window_ops);
        headless_configure({});
        w = window_open_gl("Vortrak", 640, 480, 16, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
        pad = input_device_add(w, "Pad", 3, 2, 0, nullptr, nullptr);
        ASSERT_NE(pad, nullptr);
        // Pots 0 to 2 match the axis numbers the tests send through pad.
        for (int i = 0; i < 3; i++)
            input_pot_add(w, "Pad", i);
    }
    void TearDown() override
    {
        // The watch is ended before its window closes, and the platform is uninstalled last.
        binding_watch_end(&watch);
        window_close(w);
        platform_install(nullptr);
    }
    uint32_t code(const char* name) { return control_by_name(w, name); }
};

TEST_F(BindingWatch, APotMovedPastHalfBindsWithItsDirection)
{
    // Axis 0 sits off centre before the watch starts, which marks it as a pot that must never be
    // bound.
    input_device_axis_event(pad, 0, 32767);   // resting at full deflection
    binding_watch_start(&watch, w, &target, 0);
    // -13107 / 32767 is about -0.4, short of the half deflection that binds.
    input_device_axis_event(pad, 2, -13107);  // -0.4: not yet
    EXPECT_EQ(binding_watch_step(&watch), binding_watch_waiting);
    input_device_axis_event(pad, 2, -19661);  // -0.6
    ASSERT_EQ(binding_watch_step(&watch), binding_watch_bound);
    EXPECT_STREQ(target.control, "Pad axis 2");
    EXPECT_EQ(target.axis, 1);
    // Moving negative gives a range from -0.0625 to -0.9375, with low nearer the centre than high.
    EXPECT_EQ(target.low, -0.0625f);
    EXPECT_EQ(target.high, -0.9375f);
    // The range as the riding controls read it.
    EXPECT_NEAR(binding_axis_value(-16384, target.low, target.high), 0.5f, 1e-6);
    // A reading on the centre side of low comes out at 0: (0 + 0.0625) / -0.875 would be below 0.
    EXPECT_EQ(binding_axis_value(0, target.low, target.high), 0.0f);
    // A reading past high comes out at 1: -32768 is -1, beyond -0.9375.
    EXPECT_EQ(binding_axis_value(-32768, target.low, target.high), 1.0f);

    // The pot that rested off centre is never taken, however far it goes.
    binding_value other = {"y", 0, 0, 1};
    // Axis 2 goes back to centre so that only axis 1 moves during this watch.
    input_device_axis_event(pad, 2, 0);
    binding_watch_start(&watch, w, &other, 0);
    // 20000 / 32767 is about 0.61, past half in the positive direction, while axis 0 still rests
    // at full deflection.
    input_device_axis_event(pad, 1, 20000);
    EXPECT_EQ(binding_watch_step(&watch), binding_watch_bound);
    EXPECT_STREQ(other.control, "Pad axis 1");
    EXPECT_EQ(other.low, 0.0625f);
    EXPECT_EQ(other.high, 0.9375f);
}

TEST_F(BindingWatch, AKeyBindsAndEscKeepsTheOldBinding)
{
    // Starting from an axis binding lets the cancel check show that both the control and the axis
    // flag are kept.
    target = {"Pad axis 1", 1, 0.0625f, 0.9375f};
    binding_watch_start(&watch, w, &target, 0);
    // The second argument is the cancel code; a press equal to it ends the watch without touching
    // target.
    EXPECT_EQ(binding_watch_event(&watch, code("esc"), code("esc")), binding_watch_cancelled);
    EXPECT_STREQ(target.control, "Pad axis 1");
    EXPECT_EQ(target.axis, 1);

    binding_watch_start(&watch, w, &target, 0);
    ASSERT_EQ(binding_watch_event(&watch, code("v"), code("esc")), binding_watch_bound);
    EXPECT_EQ(code(target.control), code("v"));
    // A key binding clears the axis flag.
    EXPECT_EQ(target.axis, 0);
    EXPECT_EQ(binding_watch_step(&watch), binding_watch_cancelled);   // no longer watching
}
