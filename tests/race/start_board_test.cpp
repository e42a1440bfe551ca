// start_board_test.cpp -- which start board shows at which tick, for a
// drawn start, a server's early or late one, and races where no board
// belongs; and each board announced once to a player on the grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/race_services.h"
#include "race/race_state.h"
#include "race/start_board.h"

namespace {

constexpr int32_t second = 128;   // ticks

struct StartBoard : ::testing::Test {
    char bike_a, bike_b;   // never dereferenced: the rule only asks who is on the grid
    static std::vector<std::string> said;

    void SetUp() override
    {
        race_clear_slots();
        race.time_trial = false;
        race.start_board_told = 0;
        race.race_start_tick = 1700;   // a drawn start: 13.3 s after setup
        grid(driver_local, driver_robot);
        said.clear();
        static const message_ops capture = {[](const char* text) { said.push_back(text); }};
        message_ops_install(&capture);
    }
    void TearDown() override
    {
        race_clear_slots();
        message_ops_install(nullptr);
    }
    void grid(driver_kind_t a, driver_kind_t b)
    {
        race_place_slot(0, a, reinterpret_cast<bike*>(&bike_a));
        race_place_slot(1, b, reinterpret_cast<bike*>(&bike_b));
    }
};
std::vector<std::string> StartBoard::said;

TEST_F(StartBoard, BoardByTickWhateverTheDrawnDrop)
{
    // The board goes up at setup and turns at 10 s for every drawn start
    // (13 s .. 15 s), so it never gives the drop away; it is gone at the drop.
    struct {
        int32_t start, tick;
        start_board_kind board;
    } cases[] = {
        {1664, -1, start_board_none},          {1664, 0, start_board_fifteen},
        {1664, 1279, start_board_fifteen},     {1664, 1280, start_board_sideways},
        {1664, 1663, start_board_sideways},    {1664, 1664, start_board_none},
        {1919, 1279, start_board_fifteen},     {1919, 1280, start_board_sideways},
        {1919, 1918, start_board_sideways},    {1919, 1919, start_board_none},
        {1919, 5000, start_board_none},
        // A server's start 60 s away: up 15 s before it, turned 10 s later.
        {60 * second, 45 * second - 1, start_board_none},
        {60 * second, 45 * second, start_board_fifteen},
        {60 * second, 55 * second, start_board_sideways},
        // A start 5 s away: turned 3 s before it.
        {5 * second, 2 * second - 1, start_board_fifteen},
        {5 * second, 2 * second, start_board_sideways},
    };
    for (auto& c : cases) {
        race.race_start_tick = c.start;
        EXPECT_EQ(start_board_at(race, c.tick), c.board) << "start " << c.start << " tick " << c.tick;
    }
}

TEST_F(StartBoard, NoBoardWithoutARealDrop)
{
    struct {
        const char* what;
        bool time_trial;
        driver_kind_t a, b;
        start_board_kind board;
    } cases[] = {
        {"robots alone", false, driver_robot, driver_robot, start_board_sideways},
        {"racing against a demo", false, driver_local, driver_replayed, start_board_sideways},
        {"a demo watched", false, driver_replayed, driver_replayed, start_board_none},
        {"a time trial", true, driver_local, driver_replayed, start_board_none},
    };
    for (auto& c : cases) {
        race.time_trial = c.time_trial;
        grid(c.a, c.b);
        EXPECT_EQ(start_board_at(race, 11 * second), c.board) << c.what;
    }
    race.time_trial = false;
    race_clear_slots();
    EXPECT_EQ(start_board_at(race, 0), start_board_none) << "an empty grid";
}

TEST_F(StartBoard, EachBoardIsAnnouncedOncePerRace)
{
    for (int32_t t = 0; t < 20 * second; t++)
        start_board_step(&race, t);
    EXPECT_EQ(said, (std::vector<std::string>{"15 second board: the gate drops within 15 seconds\n",
                                              "Board sideways: the gate drops any moment\n"}));
    // Riding on, or the clock stepping back into the board's time, says nothing more.
    said.clear();
    start_board_step(&race, 5 * second);
    start_board_step(&race, 11 * second);
    EXPECT_TRUE(said.empty());
    // A new race announces again.
    race_begin(0, 3, 1800, 640, false);
    start_board_step(&race, 0);
    EXPECT_EQ(said.size(), 1u);
    // Robots racing among themselves (behind the opening menu) show the
    // board but say nothing.
    said.clear();
    race_begin(0, 3, 1800, 640, false);
    grid(driver_robot, driver_robot);
    for (int32_t t = 0; t < 20 * second; t++)
        start_board_step(&race, t);
    EXPECT_TRUE(said.empty());
}

}  // namespace
