// track_command_test.cpp -- "vortrak-sim track" on a shipped track: the
// report agrees with the loader's own record, probes read the ground the
// tyres ride on, and bad arguments end with a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/sha1.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/track_command.h"
#include "terrain/height_field.h"
#include "terrain/track.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

// The fixture gives each test a scratch root for its log and a headless platform. TearDown calls
// `release_track` because one test loads the track itself, outside the command.
struct TrackCommand : ::testing::Test {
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
        release_track();
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
    }
    // Runs the command; out gets the report, err the messages.
    int run(std::vector<std::string> args, std::string* out, std::string* err)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // Both streams go to temporary files that are rewound and read whole after the command
        // returns. Closing them removes the files. `out` and `err` must not be null.
        FILE* files[2] = {std::tmpfile(), std::tmpfile()};
        int status = sim_track_main(int(argv.size()), argv.data(), files[0], files[1]);
        std::string* texts[2] = {out, err};
        for (int i = 0; i < 2; i++) {
            std::rewind(files[i]);
            char buf[4096];
            size_t n;
            // Clearing first means the strings hold only this run's text.
            texts[i]->clear();
            while ((n = std::fread(buf, 1, sizeof buf, files[i])) > 0)
                texts[i]->append(buf, n);
            std::fclose(files[i]);
        }
        return status;
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(TrackCommand, ReportsWhatTheLoaderBuiltAndTheGroundAtProbes)
{
    std::string out, err;
    // One probe is inside the height grid and one at -50,20, off the grid, so both report forms
    // appear.
    ASSERT_EQ(run({"rabbithill", "--probe", "1000,1000", "--probe", "-50,20"}, &out, &err), 0) << err;
    std::printf("%s", out.c_str());

    // The same track loaded here gives the figures the report must show.
    ASSERT_TRUE(load_track("rabbithill", nullptr));
    const height_field& hf = track.ground;
    char line[256];
    std::snprintf(line, sizeof line, "ground: %d x %d samples, spacing %.3f ft", hf.size, hf.size,
                  double(hf.spacing));
    EXPECT_TRUE(has(out, line)) << line;
    std::snprintf(line, sizeof line, "tiles: %d kinds", hf.tile_count);
    EXPECT_TRUE(has(out, line)) << line;
    std::snprintf(line, sizeof line, "gates: %d starting gates, %d checkpoints, %d first-lap entries",
                  track.gates.start_count, track.gates.checkpoint_count, track.gates.first_lap_count);
    EXPECT_TRUE(has(out, line)) << line;
    EXPECT_GT(track.gates.start_count, 0);
    EXPECT_GT(track.gates.checkpoint_count, 0);
    char hex[sha1_hex_size];
    // The loader's own digest, in hex, must appear after "digest: ".
    sha1_to_hex(track_digest(), hex);
    EXPECT_TRUE(has(out, std::string("digest: ") + hex));
    // The expected probe line prints the coordinates and the height from `terrain_height` to three
    // decimals, matching the report's format.
    std::snprintf(line, sizeof line, "probe 1000.000,1000.000: height %.3f ft", double(terrain_height(hf, 1000, 1000)));
    EXPECT_TRUE(has(out, line)) << line;
    // For the off-grid probe only the label is checked, not the height value.
    EXPECT_TRUE(has(out, "probe -50.000,20.000 (off the grid): height"));
    EXPECT_TRUE(has(out, "heights: "));
    EXPECT_TRUE(has(out, "objects: "));
}

// Every shipped track reports a lap, a gate and checkpoints in the
// ranges real courses have (1.5-2 km outdoors, 400-600 m in a stadium,
// a checkpoint every 50-70 m or so, a gate for a full field of 40).
TEST_F(TrackCommand, ShippedTracksReportLapsGatesAndCheckpointsInRange)
{
    struct shipped {
        const char* name;
        double min_ft, max_ft;
        int min_checkpoints, max_checkpoints;
    };
    // 4900-6600 ft is about 1.49-2.01 km, and 1300-2000 ft is about 396-610 m.
    const shipped cases[] = {
        {"rabbithill", 4900, 6600, 20, 40},
        {"duneridge", 4900, 6600, 20, 40},
        {"claycreek", 4900, 6600, 20, 40},
        {"stadium", 1300, 2000, 10, 25},
    };
    for (const shipped& c : cases) {
        std::string out, err;
        ASSERT_EQ(run({c.name}, &out, &err), 0) << c.name << ": " << err;
        double lap = 0, km = 0;
        int through = 0, starts = 0, checkpoints = 0;
        size_t at = out.find("lap: ");
        ASSERT_NE(at, std::string::npos) << out;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "lap: %lf ft (%lf km) through %d checkpoints", &lap, &km, &through), 3)
            << out;
        at = out.find("gates: ");
        ASSERT_EQ(std::sscanf(out.c_str() + at, "gates: %d starting gates, %d checkpoints", &starts, &checkpoints), 2);
        EXPECT_GE(lap, c.min_ft) << c.name;
        EXPECT_LE(lap, c.max_ft) << c.name;
        // The printed km must equal feet × 0.0003048 within 6 m; for example, 5000 ft gives 1.524
        // km.
        EXPECT_NEAR(km, lap * 0.0003048, 0.006) << c.name;
        // At least 40 starting gates, enough for a full field.
        EXPECT_GE(starts, 40) << c.name;
        EXPECT_GE(through, c.min_checkpoints) << c.name;
        EXPECT_LE(through, c.max_checkpoints) << c.name;
        // The gate section counts one checkpoint more than the lap passes through.
        EXPECT_EQ(checkpoints, through + 1) << c.name << ": the lap's, and the start chute's";
    }
}

TEST_F(TrackCommand, RefusesBadArgumentsWithAMessage)
{
    struct bad_case {
        std::vector<std::string> args;
        const char* says;
    };
    const bad_case cases[] = {
        {{}, "a track name is required"},
        {{"rabbithill", "--probe"}, "--probe needs a value"},
        {{"rabbithill", "--probe", "12"}, "--probe wants X,Z in feet"},
        {{"rabbithill", "--probe", "1,nan"}, "--probe wants X,Z in feet"},
        {{"rabbithill", "--wobble"}, "unknown option --wobble"},
        {{"rabbithill", "stadium"}, "one track name only"},
        {{"no_such_track"}, "can't load track 'no_such_track'"},
    };
    for (const bad_case& c : cases) {
        std::string out, err;
        EXPECT_EQ(run(c.args, &out, &err), 1) << c.says;
        EXPECT_TRUE(has(err, c.says)) << err;
        // A refused command must also leave stdout empty.
        EXPECT_TRUE(out.empty()) << out;
    }
}

}   // namespace
