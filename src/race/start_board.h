// start_board.h -- the start board the riders on the grid watch before a
// real drop.
//
// Owns: the rule of which board shows at which tick, and the one-time
// message of each board.  Needs: the race record (the start tick, the
// time-trial flag, who is on the grid, the board last announced) and the
// on-screen message service (race_services.h).  Promises: the rule is a
// plain function of the race record and a tick; the board never tells the
// moment of a drawn start (ticks 1664..1919 after setup): the 15-second
// board goes up at setup and turns sideways 10 s after it whatever the
// drop; for a start the game did not draw (a server's, earlier or later
// than that) the board goes up no earlier than 15 s before the drop, and
// turns 10 s after going up or 3 s before the drop, whichever is first.
// No board in a time trial (its start lies in the past) nor over a race
// with nobody live on the grid (a demo watched); none from the drop on.
// Each board is announced once per race, and only to a player on the grid
// (the robots' race behind the opening menu says nothing).  Main thread
// only.
#pragma once

#include <cstdint>

struct race_state;

enum start_board_kind {
    start_board_none = 0,
    start_board_fifteen = 1,    // upright: the gate drops within 15 s
    start_board_sideways = 2,   // turned: the gate drops any moment
};

constexpr double start_board_up_seconds = 15.0;         // s before the drop, at most, that the board is up
constexpr double start_board_sideways_seconds = 10.0;   // s after going up that the board turns
constexpr double start_board_sideways_lead = 3.0;       // s before the drop, at least, that it is turned

// The board shown at tick.
start_board_kind start_board_at(const race_state& r, int32_t tick);
// The message that announces a board, one line ("" for none).
const char* start_board_message(start_board_kind k);
// The tick's stage: a board newly up or turned is announced (race_message)
// once when the player is on the grid; start_board_told remembers it.
void start_board_step(race_state* r, int32_t tick);
