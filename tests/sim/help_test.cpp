// help_test.cpp -- "vortrak-sim --help" and every command's "--help" print
// their usage on standard output and end with status 0, with no game data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

TEST(SimHelp, EveryCommandPrintsItsUsageWithoutGameData)
{
    scratch_dir dir;
    const char* commands[] = {"", "ride", "race", "view", "shot", "sound", "track", "demo", "timetrial", "config", "learn"};
    for (const char* c : commands) {
        std::string cmd = "cd '" VK_GAME_DIR "' && XDG_DATA_HOME='" + dir.path + "' VK_HOME='" + dir.path +
                          "' KOBU_LOGFILE=/dev/null ./vortrak-sim " + c + " --help > '" + (dir / "out.txt") +
                          "' 2> '" + (dir / "err.txt") + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << c << ": " << read_file(dir / "err.txt");
        std::string want = std::string("usage: vortrak-sim ") + (*c ? c : "COMMAND");
        EXPECT_EQ(read_file(dir / "out.txt").rfind(want, 0), 0u) << c << ": " << read_file(dir / "out.txt");
        EXPECT_EQ(read_file(dir / "err.txt"), "") << c;
    }
}

// A run starts by removing what a killed run left unfinished in the home
// folder (a recording's temporary among them); a player's own file of a
// like name stays.
TEST(SimStart, TemporariesOfAKilledRunAreRemoved)
{
    scratch_dir dir;
    std::string home = dir / "Vortrak";
    write_file(home + "/default.vkdemo.2147480000.0.vktmp", "half a race");   // no such process
    write_file(home + "/notes.vktmp", "mine");
    std::string cmd = "cd '" VK_GAME_DIR "' && XDG_DATA_HOME='" + dir.path +
                      "' KOBU_LOGFILE=/dev/null ./vortrak-sim config show > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(file_exists(home + "/default.vkdemo.2147480000.0.vktmp"));
    EXPECT_EQ(read_file(home + "/notes.vktmp"), "mine");
}
