// start_board.cpp -- the start board's rule and messages (see start_board.h).
#include "race/start_board.h"

#include <algorithm>

#include "base/tick_period.h"
#include "race/race_services.h"
#include "race/race_state.h"

// Someone rides or drives on the grid: the player or a robot (a demo's
// riders are all replayed).
static bool live_rider(const race_state& r)
{
    for (int s = 0; s < max_slots; s++)
        if (r.bikes[s] && r.driver_kind[s] != driver_replayed)
            return true;
    return false;
}

static int32_t ticks_of(double seconds) { return static_cast<int32_t>(seconds / tick_period); }

start_board_kind start_board_at(const race_state& r, int32_t tick)
{
    int32_t start = r.race_start_tick;
    if (r.time_trial || tick >= start || !live_rider(r))
        return start_board_none;
    int32_t up = std::max<int32_t>(0, start - ticks_of(start_board_up_seconds));
    int32_t sideways = std::min(up + ticks_of(start_board_sideways_seconds), start - ticks_of(start_board_sideways_lead));
    if (tick < up)
        return start_board_none;
    return tick >= sideways ? start_board_sideways : start_board_fifteen;
}

const char* start_board_message(start_board_kind k)
{
    switch (k) {
    case start_board_fifteen: return "15 second board: the gate drops within 15 seconds\n";
    case start_board_sideways: return "Board sideways: the gate drops any moment\n";
    default: return "";
    }
}

// The player rides in this race (not the robots' race behind the opening
// menu, nor one he only watches).
static bool player_on_grid(const race_state& r)
{
    for (int s = 0; s < max_slots; s++)
        if (r.bikes[s] && r.driver_kind[s] == driver_local)
            return true;
    return false;
}

void start_board_step(race_state* r, int32_t tick)
{
    start_board_kind k = start_board_at(*r, tick);
    if (k == start_board_none || k <= r->start_board_told || !player_on_grid(*r))
        return;
    r->start_board_told = k;
    race_message(start_board_message(k));
}
