// track_command.h -- the "track" sub-command of vortrak-sim.
//
// Loads a track headless and prints what the loader made of it, with the
// ground at probe points.  Needs: the data roots and file index set up by
// the caller, the headless platform.
#pragma once

#include <cstdio>

// vortrak-sim track NAME [--probe X,Z ...]: report to out, messages to
// err; 0, or 1 after a message.
int sim_track_main(int argc, char** argv, FILE* out, FILE* err);
