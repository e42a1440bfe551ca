// bindings_test.cpp -- bindings resolved into the nine channels, on the
// headless platform: keys and axes of both sets summed, a device that joins
// or leaves picked up without a restart, binding mode over whole settings.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless.h"
#include "platform/input.h"
#include "platform/window.h"
#include "ui/bindings.h"
#include "ui/config.h"

constexpr int throttle_binding = 0, left_binding = 3, upshift_binding = 6;

struct Bindings : testing::Test {
    kobu_window* w = nullptr;
    game_settings s;
    control_bindings b = {};
    binding_mode mode = {{}, nullptr, nullptr, -1, 0, {}};
    float c[control_count];

    void SetUp() override
    {
        platform_install(&headless_window_ops);
        headless_configure({});
        w = window_open_gl("Vortrak", 640, 480, 16, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
        settings_set_defaults(&s);
    }
    void TearDown() override
    {
        binding_mode_cancel(&mode);
        bindings_release(&b);
        window_close(w);
        platform_install(nullptr);
    }
    uint32_t code(const char* name) { return control_by_name(w, name); }
    void key(const char* name, bool down) { bindings_event(&b, {code(name), down, 0, 0}); }
    // A pad laid out as the standard one: 6 axes, 15 buttons.
    input_device* plug_pad()
    {
        input_device* pad = input_device_add(w, "Joystick 1", 6, 15, 0, nullptr, nullptr);
        for (int i = 0; i < 6; i++)
            input_pot_add(w, pad->name, i);
        return pad;
    }
};

TEST_F(Bindings, KeysOfOppositeWeightCancelAndEachChannelSumsItsRows)
{
    bindings_resolve(&b, w, &s);
    struct { const char* keys[2]; int channel; float value; } cases[] = {
        {{"left", nullptr}, control_steer, 1},
        {{"right", nullptr}, control_steer, -1},
        {{"left", "right"}, control_steer, 0},
        {{"up", "down"}, control_shift, 0},
        {{"down", nullptr}, control_shift, -1},
        {{"n", nullptr}, control_lean, -1},
        {{"m", nullptr}, control_lean, 1},
        {{"x", "c"}, control_throttle, 1},
    };
    for (auto& t : cases) {
        for (const char* k : t.keys)
            if (k)
                key(k, true);
        bindings_update(&b, c);
        EXPECT_EQ(c[t.channel], t.value) << t.keys[0];
        for (const char* k : t.keys)
            if (k)
                key(k, false);
        bindings_update(&b, c);
        for (float v : c)
            EXPECT_EQ(v, 0.0f) << "released " << t.keys[0];
    }
}

TEST_F(Bindings, APadPluggedInLaterDrivesItsRowsAndLetsGoWhenPulled)
{
    bindings_resolve(&b, w, &s);   // no pad yet: its defaults resolve to nothing
    bindings_update(&b, c);
    EXPECT_EQ(c[control_throttle], 0.0f);

    input_device* pad = plug_pad();
    input_device_axis_event(pad, 5, 32767);    // right trigger fully in
    input_device_axis_event(pad, 0, -16384);   // left stick half left
    bindings_update(&b, c);
    EXPECT_NEAR(c[control_throttle], 1.0f, 1e-6);
    EXPECT_NEAR(c[control_steer], (0.5f - 0.0625f) / 0.875f, 1e-5);

    // The keyboard still counts beside the pad.
    key("right", true);
    bindings_update(&b, c);
    EXPECT_NEAR(c[control_steer], (0.5f - 0.0625f) / 0.875f - 1, 1e-5);
    key("right", false);

    // A pad button is a control once the pad is there.
    bindings_event(&b, {pad->id + 3, true, 0, 0});   // Y: upshift
    bindings_update(&b, c);
    EXPECT_EQ(c[control_shift], 1.0f);
    bindings_event(&b, {pad->id + 3, false, 0, 0});

    input_device_remove(pad);
    bindings_update(&b, c);
    for (float v : c)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(Bindings, BindingModeSetsOneBindingOfOneSetAndTheRowsFollow)
{
    input_device* pad = plug_pad();
    bindings_resolve(&b, w, &s);

    // A key for "Throttle": the old "x" no longer drives it.
    binding_mode_begin(&mode, w, &s, &b, throttle_binding, 0, 0);
    EXPECT_EQ(binding_mode_event(&mode, {code("q"), false, 0, 0}), binding_watch_waiting);   // a release
    EXPECT_EQ(binding_mode_event(&mode, {code("q"), true, 0, 0}), binding_watch_bound);
    EXPECT_FALSE(binding_mode_active(&mode));
    EXPECT_EQ(code(s.bindings[throttle_binding].control), code("q"));
    key("x", true);
    bindings_update(&b, c);
    EXPECT_EQ(c[control_throttle], 0.0f);
    key("q", true);
    bindings_update(&b, c);
    EXPECT_EQ(c[control_throttle], 1.0f);
    key("q", false);
    key("x", false);

    // "Left" on the right stick pushed right: a positive range.
    binding_mode_begin(&mode, w, &s, &b, left_binding, 0, 0);
    input_device_axis_event(pad, 2, 30000);
    EXPECT_EQ(binding_mode_step(&mode), binding_watch_bound);
    EXPECT_STREQ(s.bindings[left_binding].control, "Joystick1 axis 2");
    EXPECT_EQ(s.bindings[left_binding].low, 0.0625f);
    bindings_update(&b, c);
    EXPECT_GT(c[control_steer], 0.9f);
    input_device_axis_event(pad, 2, 0);

    // Esc keeps the pad's own "Upshift".
    binding_value before = s.pad_bindings[upshift_binding];
    binding_mode_begin(&mode, w, &s, &b, upshift_binding, 1, 0);
    EXPECT_EQ(binding_mode_event(&mode, {code("esc"), true, 0, 0}), binding_watch_cancelled);
    EXPECT_EQ(memcmp(&before, &s.pad_bindings[upshift_binding], sizeof before), 0);

    char text[96];
    binding_describe(s.bindings[left_binding], text, sizeof text);
    EXPECT_STREQ(text, "Joystick1 axis 2 (Positive)");
    binding_describe(binding_value{}, text, sizeof text);
    EXPECT_STREQ(text, "None");
}

TEST_F(Bindings, AnAxisRangeWithEqualEndsIsRefusedAndTheOldBindingKept)
{
    binding_value kept = s.bindings[throttle_binding];
    EXPECT_FALSE(binding_store(&s.bindings[throttle_binding], {"Pad.axis[0]", 1, 0.5f, 0.5f}));
    EXPECT_EQ(memcmp(&kept, &s.bindings[throttle_binding], sizeof kept), 0);
    EXPECT_TRUE(binding_store(&s.bindings[throttle_binding], {"Pad.axis[0]", 1, 0.5f, 0.25f}));
}
