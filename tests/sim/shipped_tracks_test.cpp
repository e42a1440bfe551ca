// shipped_tracks_test.cpp -- every shipped track can be ridden and raced.
//
// On each track of the data pack: a new rider in the default slot who
// holds the throttle wide open and rides straight ahead for five seconds
// stays up and keeps gaining speed (nothing stands in the way from the
// gate into the start straight); and the autopilot finishes a lap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/race.h"
#include "sim/ride.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

const char* const shipped[] = {"rabbithill", "stadium", "duneridge", "claycreek"};

struct ShippedTrack : ::testing::TestWithParam<const char*> {
    scratch_data_roots roots{VK_GAME_DIR};

    void SetUp() override
    {
        set_env("KOBU_LOGFILE", (roots / "log.txt").c_str());
        log_reset_for_tests();
        headless_configure({});
        platform_install(&headless_window_ops);
    }
    void TearDown() override
    {
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
    }
};

// Runs a vortrak-sim sub-command in-process; returns stdout and stderr.
std::string run(int (*command)(int, char**, FILE*, FILE*), std::vector<std::string> args, int* status)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    char* text[2] = {nullptr, nullptr};
    size_t size[2] = {0, 0};
    FILE* out = open_memstream(&text[0], &size[0]);
    FILE* err = open_memstream(&text[1], &size[1]);
    *status = command(static_cast<int>(argv.size()), argv.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    std::string all = std::string(text[0], size[0]) + std::string(text[1], size[1]);
    free(text[0]);
    free(text[1]);
    return all;
}

TEST_P(ShippedTrack, FullThrottleStraightFromTheDefaultSlotHitsNothing)
{
    int status = -1;
    std::string out = run(sim_ride_main,
                          {"--track", GetParam(), "--bike", "kx250f(2013)", "--seconds", "5", "--throttle", "1",
                           "--auto-shift", "--every", "64"},
                          &status);
    ASSERT_EQ(status, 0) << out;
    // Every report: still up, and faster than the one before after the launch.
    float last_speed = -1;
    int lines = 0;
    for (size_t at = out.find("t="); at != std::string::npos; at = out.find("\nt=", at + 1)) {
        float t = 0, speed = 0;
        int crashed = -1;
        const char* line = out.c_str() + at + (out[at] == '\n');
        ASSERT_EQ(std::sscanf(line, "t=%f speed=%f", &t, &speed), 2) << line;
        const char* c = std::strstr(line, "crashed=");
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(std::sscanf(c, "crashed=%d", &crashed), 1);
        EXPECT_EQ(crashed, 0) << GetParam() << " at t=" << t;
        if (t >= 1.0f) {
            EXPECT_GT(speed, last_speed) << GetParam() << " at t=" << t << ": something stopped the bike";
        }
        last_speed = speed;
        lines++;
    }
    EXPECT_GE(lines, 10) << out;
    EXPECT_GT(last_speed, 40.0f) << out;
}

TEST_P(ShippedTrack, TheAutopilotFinishesALap)
{
    int status = -1;
    std::string out = run(sim_race_main,
                          {"--track", GetParam(), "--autopilot", "--laps", "1", "--max-seconds", "400"}, &status);
    EXPECT_EQ(status, 0) << out;
    size_t at = out.find("Final Results");
    ASSERT_NE(at, std::string::npos) << out;
    int pos = 0, slot = -1, number = 0, laps = 0;
    char bike[64] = "";
    size_t row = out.find("\n  1 ", at);
    ASSERT_NE(row, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + row, " %d %d %d %63s %d", &pos, &slot, &number, bike, &laps), 5) << out;
    EXPECT_EQ(laps, 1) << out;
}

INSTANTIATE_TEST_SUITE_P(pack, ShippedTrack, ::testing::ValuesIn(shipped));

}   // namespace
