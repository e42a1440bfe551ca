// sound_command.h -- the "sound" sub-command of vortrak-sim.
//
// Renders one bike's engine sound through the game's synthesiser and its
// software mixer (the readback back end) into a WAV file: 16-bit PCM,
// mono, 44100 samples per second.  The engine runs at a fixed speed and
// load, or follows a simulated ride (the "ride" options).  The listener
// stands still at the origin; the bike is --distance feet in front of it
// and moves toward it at --approach ft/s (negative: away) while staying at
// that distance, so the Doppler shift holds for the whole render.  The
// first half second (the voice filling) is rendered and dropped.
// Needs: the data roots and file index set up by the caller, the headless
// platform.  Same input, same bytes.
#pragma once

#include <cstdio>

constexpr int sound_render_rate = 44100;     // samples per second of the WAV
constexpr int sound_render_block = 441;      // samples mixed per engine update (100 per second)
constexpr double sound_render_preroll = 0.5; // s rendered before the file starts

// vortrak-sim sound ARGS: messages to err, a summary line to out; 0 or 1.
int sim_sound_main(int argc, char** argv, FILE* out, FILE* err);
