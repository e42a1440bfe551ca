// demo_skip.h -- skipping through a demo being played, by whole seconds.
//
// Owns: the rewind and skip keys' action.  Needs: the demo playback
// (demo/demo.h), the tick (core/world_tick.h) for an accurate skip, race
// control for cutting passages back.  Promises: nothing happens unless a
// demo plays, nothing is recorded and every bike is replayed; a skip back
// leaves no passage later than the new position in anyone's history and
// the standings recomputed; a seek that fails changes nothing.  Main thread
// only.
#pragma once

struct world;

// Skips by seconds (negative: back).  accurate: a forward skip runs the
// tick instead of seeking (roost particles off meanwhile).  False when
// nothing changed.
bool skip_demo(world& w, int seconds, bool accurate);
