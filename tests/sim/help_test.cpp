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
