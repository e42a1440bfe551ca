// demo_command.h -- the "demo" and "timetrial" sub-commands of vortrak-sim.
//
// Owns the command lines of "vortrak-sim demo info|play|verify FILE" and
// "vortrak-sim timetrial".  Needs: the data roots and file index set up by
// the caller, the headless platform.  Promises: a bad demo gets a message
// naming the file and the reason, and exit status 1; playing and verifying
// go through the game's own race setup, tick and playback.
#pragma once

#include <cstdio>

int sim_demo_main(int argc, char** argv, FILE* out, FILE* err);
int sim_timetrial_main(int argc, char** argv, FILE* out, FILE* err);
// "vortrak-sim shot --demo FILE --at SECONDS --out FILE.png [--size WxH]
// [--view ride|orbit] [--ghost-fade FT]": one frame of the demo's playback,
// the replayed riders faded by distance as ghosts (demo_shot.cpp).
int sim_demo_shot_main(int argc, char** argv, FILE* out, FILE* err);
