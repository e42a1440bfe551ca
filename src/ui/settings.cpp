// settings.cpp -- the binding table and the default graphics preset
// (the defaults of every setting are the registry's, ui/config.cpp).
#include "ui/settings.h"

#include <cstring>

#include "base/text.h"
#include "ui/config.h"

game_settings settings;

// Pad controls are the first game controller's, by the standard layout's
// numbering: axes 0 left x, 1 left y (down positive), 4 left trigger,
// 5 right trigger; buttons 0 A, 1 B, 2 X, 3 Y, 4 back, 6 start, 9 left shoulder,
// 10 right shoulder, 13 d-pad left, 14 d-pad right.
#define PAD_AXIS_POS(n) "(0.0625,0.9375)Joystick1.axis[" #n "]"
#define PAD_AXIS_NEG(n) "(-0.0625,-0.9375)Joystick1.axis[" #n "]"
#define PAD_BUTTON(n) "(k)Joystick1.key[" #n "]"

const binding_default binding_defaults[binding_count] = {
    {"throttle_key", "Throttle", "x", "throttle_pad", PAD_AXIS_POS(5)},
    {"front_brake_key", "Front Brake", "c", "front_brake_pad", PAD_AXIS_POS(4)},
    {"rear_brake_key", "Rear Brake", "v", "rear_brake_pad", PAD_BUTTON(9)},
    {"left_key", "Left", "left", "left_pad", PAD_AXIS_NEG(0)},
    {"right_key", "Right", "right", "right_pad", PAD_AXIS_POS(0)},
    {"clutch_key", "Clutch", "z", "clutch_pad", PAD_BUTTON(10)},
    {"upshift_key", "Upshift", "up", "upshift_pad", PAD_BUTTON(3)},
    {"downshift_key", "Downshift", "down", "downshift_pad", PAD_BUTTON(0)},
    {"dab_key", "Sit/Dab", "right ctrl", "dab_pad", PAD_BUTTON(2)},
    {"back_up_key", "Back up", "b", "back_up_pad", PAD_BUTTON(1)},
    {"lean_forward_key", "Lean Forward", "n", "lean_forward_pad", PAD_AXIS_NEG(1)},
    {"lean_backward_key", "Lean Backward", "m", "lean_backward_pad", PAD_AXIS_POS(1)},
    {"pause_key", "Pause", "pause", "pause_pad", PAD_BUTTON(6)},
    {"step_key", "Step", ".", "step_pad", ""},
    {"rewind_key", "Rewind", "\\", "rewind_pad", ""},
    {"skip_key", "Skip", "/", "skip_pad", ""},
    {"prev_key", "Previous Bike", "[", "prev_pad", PAD_BUTTON(13)},
    {"next_key", "Next Bike", "]", "next_pad", PAD_BUTTON(14)},
    {"console_key", "Chat", "t", "console_pad", ""},
    {"screenshot_key", "Screenshot", "s", "screenshot_pad", ""},
    // Later bindings go on at the end, so the indices above stay.
    {"return_key", "Return to Track", "r", "return_pad", PAD_BUTTON(4)},
};

void settings_apply_default_preset(game_settings* s)
{
    s->ground_detail = 70;
    s->ground_texture_dim = 2;   // "128x128"
    s->ground_mipmaps = 1;
    s->texture_compress = 1;
    s->render_texture = 4;       // "Shaders/Direct"
    s->ground_texture_detail = 9;
    s->use_shader = 1;
    s->model_detail = 50;
    s->model_texture_detail = 9;
    s->roost_density = 1000;
    s->lens_flare = 1;
    s->reflections = 1;
}

void settings_restore_bindings(game_settings* s)
{
    for (int i = 0; i < binding_count; i++) {
        binding_value& b = s->bindings[i];
        b = {};
        text_copy(b.control, sizeof b.control, binding_defaults[i].control);
        b.low = 0;
        b.high = 1;
        binding_value& pad = s->pad_bindings[i];
        pad = {};
        pad.low = 0;
        pad.high = 1;
        if (binding_defaults[i].pad[0])
            binding_parse(binding_defaults[i].pad, &pad, nullptr, 0);
    }
}
