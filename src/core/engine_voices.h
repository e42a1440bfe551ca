// engine_voices.h -- every bike's engine sound: one synthesiser per rider
// slot, wired to race setup and to the frame.
//
// Owns: the engine_sound records of the 160 slots (allocated when a slot
// gets a bike, freed with it).  Needs: race state (bikes, driver kinds,
// viewed slot), the settings "volume" and "comp_volume", the listener
// kept by the draw pass (ui_state), the sound layer.  Promises: with no
// audio open (--nosound, a failed open) every call is harmless and the
// game runs silent; synthesis never reads a bike that is gone.
#pragma once

#include "core/main_loop.h"

struct engine_sound;

// Installs the voice table race setup calls (voice_ops) and sends the
// sound layer's messages to the on-screen list.
void engine_voices_install();
// The synthesiser of a slot, or null.
const engine_sound* engine_voice(int slot);
// Releases every slot's synthesiser (shutdown).
void engine_voices_release_all();
// The volume factor of a slot this frame (the main loop's rules); master
// is the gain of the pass: 0 paused or editing, 1 with no menu, else 0 or
// 0.25.
float engine_voice_master(const loop_state* L);
float engine_voice_volume(int slot, float master);
// Step 3 of a pass: every bike's engine sound update, then the mixer's.
void engine_voices_frame(const loop_state* L);
