// ride_command_test.cpp -- "vortrak-sim ride" on a flat practice field:
// the command repeats byte for byte, and refuses bad arguments with a
// message naming them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bike/physics_world.h"
#include "data_roots.h"
#include "flat_track.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/ride.h"
#include "test_support.h"

namespace {

// The data roots hold the flat field as "flat"; the log goes to the
// scratch folder, on the headless platform.
struct RideCommand : ::testing::Test {
    // Game and home roots inside one scratch folder; "flat" is written into home in SetUp.
    scratch_data_roots roots;
    // A reference into roots, valid because roots is declared, and so constructed, first.
    const scratch_dir& scratch = roots.dir;

    void SetUp() override
    {
        set_env("KOBU_LOGFILE", (scratch / "log.txt").c_str());
        // Empty files are placed in both roots before reset, and the flat track is written after
        // it.
        write_file(roots.game + "/.keep", "");
        write_file(roots.home + "/.keep", "");
        log_reset_for_tests();
        headless_configure({});
        platform_install(&headless_window_ops);
        roots.reset();
        // A failed write here is fatal, so the test body does not run against a missing track.
        ASSERT_TRUE(write_flat_track(roots.home.c_str(), "flat", 8, 4.0f));
    }
    void TearDown() override
    {
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
    }
};

// Runs the sub-command in-process and returns (status, stdout, stderr).
struct command_result {
    int status;
    std::string out, err;
};
// Runs sim_ride_main with out.txt and err.txt in the scratch folder as its two streams. The files
// are opened "w+b": each run truncates them, and the same handle is read back after rewinding.
command_result run_ride(const scratch_dir& scratch, std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    FILE* out = std::fopen((scratch / "out.txt").c_str(), "w+b");
    FILE* err = std::fopen((scratch / "err.txt").c_str(), "w+b");
    int status = sim_ride_main(int(argv.size()), argv.data(), out, err);
    auto slurp = [](FILE* f) {
        std::string text;
        std::rewind(f);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
        return text;
    };
    // Elements of a braced list are evaluated left to right, so out is read and closed before err.
    return {status, slurp(out), slurp(err)};
}

TEST_F(RideCommand, TheCommandRepeatsByteForByte)
{
    write_file(scratch / "in.txt", "0 0 1 0 0 0 1 0 0 0\n2 0.2 0.4 0 0 0 1 0 0 0.3\n3 -0.3 0 0.5 0.5 0 0 0 0 0\n");
    std::string script = scratch / "in.txt";
    std::vector<std::string> args = {"--track", "flat", "--bike", "kx250f(2013)", "--at", "1024,1900", "--heading",
                                     "0.2", "--seconds", "5", "--inputs", script, "--auto-shift", "--every", "32"};
    // Two runs with the same arguments must give identical output, byte for byte.
    command_result a = run_ride(scratch, args);
    command_result b = run_ride(scratch, args);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    // At 128 ticks a second, 5 s with --every 32 gives 5*128/32 = 20 intervals, plus one more
    // line: 21 lines.
    EXPECT_EQ(std::count(a.out.begin(), a.out.end(), '\n'), 5 * 128 / 32 + 1);
    ASSERT_NE(a.out.rfind("t=5.000 "), std::string::npos);
    // Shows the final state in the test log, for reading only; no check depends on it.
    std::printf("[ride] kx250f(2013) scripted 5 s, last line: %s", a.out.substr(a.out.rfind("t=5.000")).c_str());
    // The constant-input form as well.
    std::vector<std::string> constant = {"--track", "flat", "--bike", "rm125", "--at", "1024,1900", "--throttle",
                                         "0.7", "--steer", "0.05", "--seconds", "3"};
    // Fixed throttle and steer instead of a script, held to the same repeat-exactly check.
    command_result c = run_ride(scratch, constant);
    command_result d = run_ride(scratch, constant);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, d.out);
    EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 4);
}

TEST_F(RideCommand, TheCommandRefusesBadArgumentsWithAMessage)
{
    struct { std::vector<std::string> args; const char* message; } cases[] = {
        {{"--bike", "rm125"}, "--track is required"},
        {{"--track", "flat"}, "--bike is required"},
        {{"--track", "nowhere", "--bike", "rm125"}, "can't load track 'nowhere'"},
        {{"--track", "flat", "--bike", "xr650"}, "unknown bike 'xr650'"},
        {{"--track", "flat", "--bike", "rm125", "--throttle", "2"}, "--throttle wants a number from 0 to 1"},
        {{"--track", "flat", "--bike", "rm125", "--steer", "abc"}, "--steer wants a number from -1 to 1"},
        {{"--track", "flat", "--bike", "rm125", "--at", "5"}, "--at wants X,Z"},
        {{"--track", "flat", "--bike", "rm125", "--at", "1e30,1e30"}, "--at wants X,Z"},   // no int for it
        {{"--track", "flat", "--bike", "rm125", "--at", "10,-2e6"}, "--at wants X,Z"},
        {{"--track", "flat", "--bike", "rm125", "--heading", "1e9"}, "--heading wants"},
        {{"--track", "flat", "--bike", "rm125", "--every", "0"}, "--every wants"},
        {{"--track", "flat", "--bike", "rm125", "--seconds", "-1"}, "--seconds wants"},
        {{"--track", "flat", "--bike", "rm125", "--inputs", "/nonexistent/x"}, "can't open the inputs file"},
        {{"--track", "flat", "--bike", "rm125", "--wheelie"}, "unknown option --wheelie"},
        {{"--track", "flat", "--bike", "rm125", "--heading"}, "--heading needs a value"},
    };
    for (auto& c : cases) {
        command_result r = run_ride(scratch, c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // On refusal, nothing reaches standard output; the message goes only to stderr.
        EXPECT_TRUE(r.out.empty());
    }
    // After all the refused runs, no physics world is left.
    EXPECT_EQ(physics.world, nullptr);   // nothing left behind
}

}  // namespace
