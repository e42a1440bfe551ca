// shot.h -- the "shot" sub-command of vortrak-sim: one frame of a ride.
//
// Sets up a ride exactly as "vortrak-sim ride" does (same track, bike,
// placement, controls and script options), rides it for --ride SECONDS,
// then draws one frame of the scene through the game's renderer (sky,
// terrain, objects, the bike and its posed rider) into a PNG.  Views:
// "--view ride" (the rider's eyes), "orbit" (behind the bike), "track-camera
// N" (the track's camera N, aimed at the bike), "free X,Y,Z,H,P" (a free
// camera at X,Y,Z ft with heading H and pitch P in degrees).  Other
// options: --size WxH, --out FILE.png (required), --shaders on|off,
// --ground software|copy|framebuffer (the ground-texture method),
// --hide-rider (the "hide_rider" setting: the rider's eyes see no body).
// With "--demo FILE --at SECONDS" it draws a frame of a demo's playback
// instead (sim/demo_command.h).
#pragma once

#include <cstdio>

int sim_shot_main(int argc, char** argv, FILE* out, FILE* err);
