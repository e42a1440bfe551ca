// settings.cpp -- the binding table and the default graphics preset
// (the defaults of every setting are the registry's, ui/config.cpp).
#include "ui/settings.h"

#include <cstring>

#include "base/text.h"

game_settings settings;

const binding_default binding_defaults[binding_count] = {
    {"throttle_key", "Throttle", "x"},
    {"front_brake_key", "Front Brake", "c"},
    {"rear_brake_key", "Rear Brake", "v"},
    {"left_key", "Left", "left"},
    {"right_key", "Right", "right"},
    {"clutch_key", "Clutch", "z"},
    {"upshift_key", "Upshift", "up"},
    {"downshift_key", "Downshift", "down"},
    {"dab_key", "Sit/Dab", "right ctrl"},
    {"back_up_key", "Back up", "b"},
    {"lean_forward_key", "Lean Forward", "n"},
    {"lean_backward_key", "Lean Backward", "m"},
    {"pause_key", "Pause", "pause"},
    {"step_key", "Step", "."},
    {"rewind_key", "Rewind", "\\"},
    {"skip_key", "Skip", "/"},
    {"prev_key", "Previous Bike", "["},
    {"next_key", "Next Bike", "]"},
    {"console_key", "Chat", "t"},
    {"screenshot_key", "Screenshot", "s"},
};

void settings_apply_default_preset(game_settings* s)
{
    s->ground_detail = 70;
    s->ground_texture_dim = 2;   // "128x128"
    s->ground_mipmaps = 1;
    s->texture_compress = 1;
    s->render_texture = 3;       // "Shaders/Direct"
    s->ground_texture_detail = 9;
    s->use_shader = 1;
    s->model_detail = 50;
    s->model_texture_detail = 9;
    s->roost_density = 1000;
    s->lens_flare = 1;
    s->reflections = 1;
}
