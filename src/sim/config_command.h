// config_command.h -- the "config" sub-command of vortrak-sim.
//
// Shows the settings as the game would start with them, or checks a
// configuration or bike setup file line by line.  Needs: the data roots set
// up by the caller, the headless platform (for the video mode list).
#pragma once

#include <cstdio>

// vortrak-sim config show [--file FILE] [KEY=VALUE ...]
// vortrak-sim config check FILE
// Report to out, messages to err; 0, or 1 after a message (check: also
// when a line was skipped).
int sim_config_main(int argc, char** argv, FILE* out, FILE* err);
