// learn_command_test.cpp -- "vortrak-sim learn": a line file made from
// nothing, the same bytes every time, reused from the cache, and its
// options checked before anything is loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "robots/line_store.h"
#include "test_support.h"

namespace {

struct LearnCommand : ::testing::Test {
    scratch_dir dir;

    // Runs vortrak-sim learn with args; returns its exit status, output in out.txt.
    int learn(const std::string& args)
    {
        std::string cmd = "cd '" VK_GAME_DIR "' && XDG_DATA_HOME='" + dir.path + "/home' KOBU_LOGFILE=/dev/null " +
                          "./vortrak-sim learn " + args + " > '" + (dir / "out.txt") + "' 2> '" + (dir / "err.txt") +
                          "'";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(LearnCommand, TeachesTheSameLinesEveryTimeAndReusesThemFromTheCache)
{
    const std::string quick = "--track stadium --skill novice --laps 2 --score-seconds 0";
    // The folders named on the command line must exist; nothing makes them.
    EXPECT_EQ(learn(quick + " --out '" + dir.path + "/a'"), 1);
    EXPECT_NE(read_file(dir / "err.txt").find("there is no folder"), std::string::npos) << read_file(dir / "err.txt");
    EXPECT_FALSE(file_exists(dir / "a"));
    for (const char* sub : {"a", "b", "c", "cache"})
        std::filesystem::create_directories(dir / sub);
    ASSERT_EQ(learn(quick + " --out '" + dir.path + "/a'"), 0) << read_file(dir / "err.txt");
    std::string first = read_file(dir / "a/stadium/lines_novice");
    ASSERT_EQ(first.rfind("ct03 36\n", 0), 0u) << first.substr(0, 40);
    // Lines were taught: the file loads into a store with some in it, each
    // of at least two points.
    line_store st;
    line_store_init(&st, 18, 18);
    EXPECT_GE(load_lines_from(&st, (dir / "a/stadium/lines_novice").c_str()), 18);
    for (const line_slot& l : st.slots)
        EXPECT_TRUE(!slot_used(l) || point_count(l) >= 2);

    ASSERT_EQ(learn(quick + " --out '" + dir.path + "/b' --cache '" + dir.path + "/cache'"), 0);
    EXPECT_EQ(read_file(dir / "b/stadium/lines_novice"), first) << "a second run gives other bytes";
    EXPECT_EQ(read_file(dir / "out.txt").find("from the cache"), std::string::npos);
    ASSERT_EQ(learn(quick + " --out '" + dir.path + "/c' --cache '" + dir.path + "/cache'"), 0);
    EXPECT_NE(read_file(dir / "out.txt").find("from the cache"), std::string::npos) << read_file(dir / "out.txt");
    EXPECT_EQ(read_file(dir / "c/stadium/lines_novice"), first);
}

TEST_F(LearnCommand, RefusesBadOptionsWithAMessage)
{
    struct bad {
        const char* args;
        const char* says;
    };
    for (bad b : {bad{"--skill novice", "--track is required"},
                  bad{"--track stadium", "--skill is required"},
                  bad{"--track stadium --skill master", "--skill wants novice, amateur or expert"},
                  bad{"--track stadium --skill expert --laps 0", "--laps wants a whole number"},
                  bad{"--track ../etc --skill expert", "not a track name"},
                  bad{"--track nowhere --skill expert", "no track named nowhere"},
                  bad{"--track stadium --skill expert --score-seconds x", "--score-seconds wants"}}) {
        EXPECT_EQ(learn(b.args), 1) << b.args;
        EXPECT_NE(read_file(dir / "err.txt").find(b.says), std::string::npos) << b.args << ": "
                                                                              << read_file(dir / "err.txt");
    }
}

// The line files the build put in the data pack: every segment of every
// track and skill has a line to ride (a robot that runs out of lines
// stops), and each file loads whole.
TEST(ShippedLines, EverySegmentOfEveryTrackAndSkillHasALine)
{
    for (const char* track : {"rabbithill", "duneridge", "claycreek", "stadium"})
        for (const char* skill : {"novice", "amateur", "expert"}) {
            std::string name = std::string(VK_GAME_DIR "/") + track + "/lines_" + skill;
            std::string text = read_file(name);
            int segments = 0;
            ASSERT_EQ(std::sscanf(text.c_str(), "ct03 %d", &segments), 1) << name;
            ASSERT_GT(segments, 0) << name;
            line_store st;
            line_store_init(&st, segments, 0);
            EXPECT_GT(load_lines_from(&st, name.c_str()), 0) << name;
            for (int s = 0; s < segments; s++) {
                int lines = 0;
                for (int k = 0; k < line_slots; k++)
                    lines += slot_used(line_segment(st, s)[k]);
                EXPECT_GE(lines, 1) << name << ": segment " << s;
            }
        }
}

}  // namespace
