// robots.h -- the robot riders' services as the race layer asks for them.
//
// Owns: the line store of the loaded track (made when the track's gates
// are read, released with them), the sampling and scoring state of every
// rider slot, the personality of every slot, and the name of the line file
// loaded last.  Needs the race record (race/race_state.h) and the passage
// history of race control.  Promises: robots_install fills the robot
// table (race/race_services.h), the gates' line-store hook and the rules'
// passage hook; lines are written back only when learning was asked for.
// Main thread only.
#pragma once

#include "robots/line_store.h"

struct bike;

// Installs the robot services; learn = save lines at setup and shutdown.
void robots_install(bool learn, int debug_level);
// The store of the loaded track, null without usable gates.
line_store* robots_store();
line_rider* robots_rider(int slot);
// Personality index of a slot, 0 = no robot rider.
int robot_personality_of(int slot);
