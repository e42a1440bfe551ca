// grid.h -- where riders stand on the starting grid, and putting a bike
// down on the ground at a place.
//
// Owns: the grid layout (rows behind each starting gate, or a line across
// the middle of a track without gates) and the placement every setup and
// every return to the course uses: reset the bike, turn it, set it on the
// ground and raise it until the terrain probe finds no contact.  Needs:
// the loaded track (its starting gates and height field), the bike's pose
// operations and the terrain probe (bike/collision.h).  Promises: a
// placement ends after at most placement_max_probes probes whatever the
// ground; the probe's contact joints stay in the physics world's contact
// group until the caller empties it (physics_contacts_clear).
// Main thread only.
#pragma once

struct bike;

constexpr float grid_row_length = 10.0f;            // ft between rows behind one gate
constexpr float grid_row_offset = 0.0625f;          // rows: the first row stands this far behind its gate
constexpr float grid_spacing_no_gates = 5.0f;       // ft between riders on a track without gates
constexpr float placement_raise = 0.25f;            // ft per probe while the bike touches
constexpr int placement_max_probes = 4096;          // 1024 ft: a probe that never clears gives up

// Where grid index k stands: at gate k mod G, row k div G behind it, facing
// the gate's heading; without starting gates 5 ft apart along x from the
// middle of the ground, heading 0.
void grid_position(int k, float* x, float* z, float* heading);
// Resets, turns and moves the bike to (x, ground, z), raising it 0.25 ft at
// a time while the terrain probe reports a contact.  The probe's contact
// joints stay in the group until the caller empties it.
void place_on_grid(bike* b, float x, float z, float heading);
