// engine_voices.cpp -- every bike's engine sound (see engine_voices.h).
#include "core/engine_voices.h"

#include <cstdlib>

#include "base/xmalloc.h"
#include "bike/bike.h"
#include "bike/drivetrain.h"
#include "bike/physics_world.h"
#include "platform/sound.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "sound/engine_sound.h"
#include "ui/settings.h"

// Keeps one engine_sound synthesiser per rider slot in slot_sound, made by voice_create and freed
// by voice_release, both reached through the voice_ops table installed for race setup. Each frame,
// engine_voices_frame takes one master gain for the pass, scales it per slot, and feeds each
// bike's engine rpm, torque and frame-body motion to its synthesiser before the mixer update.
constexpr float menu_master_gain = 0.25f;   // a menu over a bike the player is not riding

static engine_sound* slot_sound[max_slots];

static void voice_release(int slot)
{
    if (slot < 0 || slot >= max_slots || !slot_sound[slot])
        return;
    engine_sound_release(slot_sound[slot]);
    free(slot_sound[slot]);
    slot_sound[slot] = nullptr;
}

static void voice_create(int slot)
{
    if (slot < 0 || slot >= max_slots || !race.bikes[slot])
        return;
    // Freeing first keeps a slot that gets a new bike from leaking its old synthesiser.
    voice_release(slot);
    const bike_model& m = race.bikes[slot]->model;
    auto* s = static_cast<engine_sound*>(xmalloc(sizeof(engine_sound)));
    engine_sound_load(s, m.engine_class, m.paint_texture);
    slot_sound[slot] = s;
}

void engine_voices_install()
{
    static const voice_ops ops = {voice_create, voice_release};
    voice_ops_install(&ops);
    engine_sound_set_console(race_message);
}

const engine_sound* engine_voice(int slot) { return slot >= 0 && slot < max_slots ? slot_sound[slot] : nullptr; }

void engine_voices_release_all()
{
    for (int i = 0; i < max_slots; i++)
        voice_release(i);
}

float engine_voice_master(const loop_state* L)
{
    if (L->paused || L->view_mode == view_editor)
        return 0;
    if (ui_state.menu_screen < 0)
        return 1;
    int viewed = race.viewed_slot;
    bool local = viewed >= 0 && viewed < max_slots && race.driver_kind[viewed] == driver_local;
    // A menu shown over the player's own bike mutes every engine; a menu over another rider's bike
    // plays them at the quieter menu gain.
    return local ? 0 : menu_master_gain;
}

float engine_voice_volume(int slot, float master)
{
    // Example: volume 10 and master 1 give v = 1; the viewed slot plays at 1, another slot with
    // comp_volume 5 at 5 × 1 × 0.1 = 0.5.
    float v = settings.volume * master * 0.1f;
    // In an online warm-up, local riders other than the viewed one are silent.
    if (ui_state.connected && ui_state.warmup && race.driver_kind[slot] == driver_local && slot != race.viewed_slot)
        return 0;
    return slot == race.viewed_slot ? v : settings.comp_volume * v * 0.1f;
}

void engine_voices_frame(const loop_state* L)
{
    // With the silent back end, no synthesiser is updated and the mixer is not called.
    if (sound_current() == &silent_sound_ops)
        return;
    float master = engine_voice_master(L);
    sound_listener listener = {ui_state.listener_position, ui_state.listener_velocity, ui_state.listener_right};
    for (int slot = 0; slot < max_slots; slot++) {
        bike* b = race.bikes[slot];
        engine_sound* s = slot_sound[slot];
        if (!b || !s || !s->voice)
            continue;
        sound_source src = {body_position(b->bodies[body_frame]), body_velocity(b->bodies[body_frame])};
        engine_sound_update(s, engine_rpm(b), engine_torque(b), src, listener, engine_voice_volume(slot, master));
    }
    audio_update();
}
