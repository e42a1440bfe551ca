// line_teacher.h -- a rider that rides a planned racing line so the line
// store can learn from its laps.
//
// Owns: the state of one teaching rider (which lap's style is in use, where
// on the plan it is, its recovery).  Needs: the plan (line_planner.h), the
// bike it rides and the timing gates of the loaded track.  The teacher is
// an ordinary rider (no robot personality): it only sets the bike's
// controls (through path_follow.h's control law), and the store learns its laps through the passage hook like
// any human's.
//
// Each lap it rides the plan shifted sideways by an offset and at a share
// of the planned speed (its aggression), both changing lap by lap in a
// fixed pattern, so every segment is taught several distinct lines.  The
// skill sets how far the offsets stray and how close to the plan's speed
// the laps are: a novice rides slower and wider of the line, an expert
// near the plan's speed and on it.  Deterministic: the pattern is fixed,
// nothing reads a clock.  Main thread only.
#pragma once

#include <cstdint>

#include "bike/bike.h"
#include "robots/line_planner.h"
#include "robots/path_follow.h"

enum teacher_skill { teacher_novice, teacher_amateur, teacher_expert, teacher_skill_count };

// How one skill rides.
struct teacher_style {
    float speed_low, speed_high;   // share of the planned speed over the lap pattern
    float offset_share;            // of the half width the offsets reach
};
const teacher_style& teacher_style_of(int skill);

struct line_teacher {
    const racing_line* line = nullptr;
    int skill = teacher_novice;
    int lap = -1;                   // lap whose style is in use
    float offset = 0;               // ft right of the plan this lap
    float aggression = 1;           // share of the planned speed this lap
    float caution = 1;              // scales every lap's share (a later, more careful pass); set before teacher_set_lap
    int index = -1;                 // plan point nearest the bike, -1 = not found yet
    path_follow_state follow;       // the control law's memory (backing up)
};

void teacher_start(line_teacher* t, const racing_line* line, int skill);
// Chooses the style of lap `lap` (0 = the first).
void teacher_set_lap(line_teacher* t, int lap);
// The controls for bike b this tick (tick and the race's start tick).
bike_controls teacher_controls(line_teacher* t, const bike* b, int32_t tick, int32_t start_tick);
