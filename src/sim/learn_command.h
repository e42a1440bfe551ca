// learn_command.h -- the "learn" sub-command of vortrak-sim: the robots'
// line file of a track and skill, planned, taught and scored headless.
#pragma once

#include <cstdio>

// vortrak-sim learn ARGS: reports to out, messages to err; 0 or 1.
int sim_learn_main(int argc, char** argv, FILE* out, FILE* err);
