// ride.h -- the "ride" sub-command of vortrak-sim.
//
// Owns the command line of "vortrak-sim ride": it fills the options of a
// riding session (bike/ride.h), runs it and prints its report lines.
// Needs: the data roots and file index set up by the caller, the headless
// platform.
#pragma once

#include <cstdio>

#include "bike/ride.h"

// Parses the ride options of argv into *o (its defaults set by the
// caller); "--track" and "--bike" must end up set.  0 when good, else the
// exit status after a message naming command.
int ride_parse_args(int argc, char** argv, ride_options* o, FILE* err, const char* command);

// vortrak-sim ride ARGS: reports to out, messages to err; 0 or 1.
int sim_ride_main(int argc, char** argv, FILE* out, FILE* err);
