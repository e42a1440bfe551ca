// Tests of start-up end to end on the headless back end, and of track and
// demo discovery.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/discovery.h"
#include "core/game.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "data_roots.h"
#include "test_support.h"
#include "ui/settings.h"

// A home root in a scratch folder, and a game root holding only the built
// shared archive, so the tests choose which tracks exist.
struct StartupTest : testing::Test {
    scratch_data_roots roots;
    // home() ends in a slash so tests can append relative names such as "mytrack/terrain.hf"
    // straight onto it.
    std::string home() const { return roots.home + "/"; }

    void SetUp() override
    {
        write_file(roots.game + "/zzzz.saf", read_file(VK_GAME_DIR "/zzzz.saf"));
        // Both variables are unset so every test starts from the same environment, whatever the
        // shell that runs the tests holds.
        set_env("KOBU_LOGFILE", nullptr);
        set_env("KOBU_OPTIONS", nullptr);
        roots.reset();
        log_reset_for_tests();
        // Five frames and then a closed window let every run of the game loop end by itself
        // instead of running on.
        configure_window();
    }
    void TearDown() override { log_reset_for_tests(); }

    // A fresh headless window: five frames, then closed.
    static void configure_window()
    {
        // The braces zero every field not set below, so fail_open and undrawable_frames stay off
        // for a plain run.
        headless_settings hs{};
        hs.width = 640;
        hs.height = 480;
        hs.frame_cost = 0.01;
        hs.close_after_frames = 5;
        headless_configure(hs);
    }

    // args is taken by value so a.data() gives writable char pointers that stay valid for the
    // whole call; e.g. run({"--track", "nowhere"}) builds {"vortrak", "--track", "nowhere", null}
    // and passes argc 3, leaving out the closing null.
    int run(std::vector<std::string> args, std::string* err = nullptr)
    {
        std::vector<char*> argv{const_cast<char*>("vortrak")};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        log_reset_for_tests();   // each run starts afresh, as a new process would
        // Roots and the index are reset so each run looks at the folders again and sees files the
        // test wrote since the last run.
        data_roots_reset();
        file_index_reset();
        // Standard error is captured so err holds exactly what the game printed, which the failure
        // tests compare whole.
        testing::internal::CaptureStderr();
        int status = game_main(static_cast<int>(argv.size()) - 1, argv.data(), &headless_window_ops);
        std::string e = testing::internal::GetCapturedStderr();
        if (err)
            *err = e;
        return status;
    }
};

TEST_F(StartupTest, RunsTheLoopAndShutsDownInOrder)
{
    // A terrain file alone makes "mytrack" a track; only the first line of desc becomes its
    // display name, as the log check below shows.
    write_file(home() + "mytrack/terrain.hf", "x");
    write_file(home() + "mytrack/desc", "My Track\nsecond line\n");
    EXPECT_EQ(run({"--debug"}), 0);
    std::string log = read_file(home() + "lastlog.txt");
    EXPECT_NE(log.find("KOBU 0.31"), std::string::npos);
    EXPECT_NE(log.find("mytrack -> My Track"), std::string::npos);
    // The three positions must come in this order: bikes are freed before the window shuts down.
    size_t a = log.find("Deallocating bikes");
    size_t b = log.find("Finished deallocating bikes");
    size_t c = log.find("Window shutdown complete");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // The five frames given by configure_window were all drawn before the window closed.
    EXPECT_EQ(headless_frames_drawn(), 5);
}

TEST_F(StartupTest, UnfinishedFilesOfAKilledRunAreRemoved)
{
    // Leftover ".vktmp" files anywhere below home, even inside a track folder, are removed at
    // start, while the finished file beside them is kept and the removal is logged.
    write_file(home() + "results.txt.812.0.vktmp", "half a table");
    write_file(home() + "mytrack/terrain.hf.812.4.vktmp", "half a track");
    write_file(home() + "mytrack/terrain.hf", "x");
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(temporaries_below(roots.home), 0);
    EXPECT_EQ(read_file(home() + "mytrack/terrain.hf"), "x");
    std::string log = read_file(home() + "lastlog.txt");
    EXPECT_NE(log.find("results.txt.812.0.vktmp"), std::string::npos) << log;
}

TEST_F(StartupTest, FailuresEndWithStatus1)
{
    std::string err;
    EXPECT_EQ(run({}, &err), 1);   // no track in the data
    EXPECT_EQ(err, "No tracks found\n");

    // With a track present, the no-tracks failure can no longer hide the failures tested next.
    write_file(home() + "t/terrain.hf.gz", "x");
    EXPECT_EQ(run({"--bogus"}, &err), 1);
    EXPECT_EQ(err, "bad option '--bogus'\n");

    // Online races are not in this build: asked for, they are refused.
    EXPECT_EQ(run({"--connect", "vortrak:race.example:19800"}, &err), 1);
    EXPECT_EQ(err, "This build of Vortrak cannot race online: --connect is not available\n");
    // None of the three refused starts got as far as drawing a frame.
    EXPECT_EQ(headless_frames_drawn(), 0);

    headless_settings hs{};
    // fail_open makes opening the window fail; the reason appears in the log rather than being
    // compared on standard error.
    hs.fail_open = true;
    headless_configure(hs);
    EXPECT_EQ(run({}, &err), 1);
    EXPECT_NE(read_file(home() + "lastlog.txt").find("Can't create window!"), std::string::npos);
}

TEST_F(StartupTest, UnknownTracksAndBadDemosAreReported)
{
    write_file(home() + "t/terrain.hf", "x");
    std::string err;
    // The configured (here the default) track: in the log only.
    EXPECT_EQ(run({}, &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_NE(read_file(home() + "lastlog.txt").find("Unknown track 'rabbithill'"), std::string::npos);
    // A track the command line names: on standard error too.
    EXPECT_EQ(run({"--track", "nowhere"}, &err), 0);
    EXPECT_EQ(err, "Unknown track 'nowhere'\n");

    // Each case writes one demo text (none when text is null) and names the log line it must
    // cause; every run still exits with 0, so a bad demo is reported without ending the game.
    struct { const char* file; const char* text; const char* logged; } demos[] = {
        {"missing.vkdemo", nullptr, "Can't open demo"},
        {"garbage.vkdemo", "\x89PNG not a demo\n", "is not a demo file"},
        {"version9.vkdemo", "VK09 1 0 3 1792\nt\n", "is not a demo file"},
        {"toomany.vkdemo", "VK05 161 0 3 1792\nt\n", "is not a demo file"},
        {"notrackline.vkdemo", "VK05 1 0 3 1792\n", "is not a demo file"},
        {"elsewhere.vkdemo", "VK05 0 0 3 1792\nnowhere\n", "on the unknown track 'nowhere'"},
    };
    // A demo on the command line is named inside the demo folder.
    for (auto& d : demos) {
        if (d.text)
            write_file(home() + "demos/" + d.file, d.text);
        // The previous run used up its five frames and closed the window, so each run needs a
        // fresh one.
        configure_window();
        EXPECT_EQ(run({d.file}, &err), 0) << d.file;
        EXPECT_NE(read_file(home() + "lastlog.txt").find(d.logged), std::string::npos) << d.file;
    }
    // An absolute path, a parent component and a backslash are each refused as names outside the
    // demo folder.
    for (std::string outside : {roots.dir.path + "/garbage.vkdemo", std::string("../demos/good"), std::string("a\\b")}) {
        configure_window();
        EXPECT_EQ(run({outside}, &err), 0) << outside;
        EXPECT_NE(read_file(home() + "lastlog.txt").find("a demo is named inside the demo folder"), std::string::npos)
            << outside;
    }
    // A demo on the existing track "t", named on the command line without its ".vkdemo" ending,
    // loads with neither demo error logged.
    write_file(home() + "demos/good.vkdemo", "VK05 0 0 3 1792\nt\n");
    configure_window();
    EXPECT_EQ(run({"good"}, &err), 0);
    std::string log = read_file(home() + "lastlog.txt");
    EXPECT_EQ(log.find("not a demo file"), std::string::npos);
    EXPECT_EQ(log.find("Can't open demo"), std::string::npos);
}

TEST_F(StartupTest, MissingGameDataIsAFailure)
{
    scratch_dir empty;
    // VK_HOME points at an empty folder, so no game data can be found and the run fails before any
    // track lookup.
    set_env("VK_HOME", empty.path.c_str());
    data_roots_reset();
    std::string err;
    EXPECT_EQ(run({}, &err), 1);
    EXPECT_NE(err.find("Can't find game data"), std::string::npos);
}

TEST_F(StartupTest, AWindowThatNeverBecomesDrawableShutsDown)
{
    write_file(home() + "t/terrain.hf", "x");
    headless_settings hs{};
    hs.width = 640;
    hs.height = 480;
    hs.undrawable_frames = 1000;
    headless_configure(hs);
    // A window that never becomes drawable is not a failure: the run still ends with status 0.
    EXPECT_EQ(run({}), 0);
    EXPECT_NEAR(headless_clock(), 162 / 16.0 + 1.0, 1e-3);   // polls, then the closing second
}

TEST(Discovery, TracksSortByDisplayNameAndDemosKeepListOrder)
{
    scratch_data_roots roots;
    std::string root = roots.home + "/";
    // The "\r\n" after "Alpha" is not part of the display name, as the name check below shows.
    write_file(root + "zz/desc", "Alpha\r\n");
    write_file(root + "aa/desc", "beta");
    // The list ends with a null; aa has two terrain files but counts once, the compressed and
    // ".scram" endings still make a track, and "other/x.vkdemo" is no demo because only names
    // below "demos/", subfolders included, count.
    const char* names[] = {
        "aa/terrain.hf", "aa/terrain.hf.gz", "bb/terrain.hf.scram", "demos/one.vkdemo",
        "demos/sub/Two.Race.vkdemo", "other/x.vkdemo", "zz/terrain.hf.gz.scram", "zz/terrain.hfx",
        nullptr,
    };
    track_list t;
    discover_tracks(names, &t, 0);
    ASSERT_EQ(t.count, 3);
    // Sorting compares display names byte by byte: "Alpha" before "bb" before "beta", whatever the
    // directory names.
    EXPECT_STREQ(t.names[0], "Alpha");
    EXPECT_STREQ(t.dirs[0], "zz");
    EXPECT_STREQ(t.names[1], "bb");   // no desc: the directory names it
    EXPECT_STREQ(t.names[2], "beta");
    EXPECT_STREQ(t.dirs[2], "aa");
    track_list_free(&t);

    demo_list d;
    discover_demos(names, &d, 0);
    ASSERT_EQ(d.count, 2);
    EXPECT_STREQ(d.paths[0], "demos/one.vkdemo");
    // A demo's name is its file name without folder or ".vkdemo", so "sub/Two.Race.vkdemo" becomes
    // "Two.Race".
    EXPECT_STREQ(d.names[0], "one");
    EXPECT_STREQ(d.names[1], "Two.Race");
    demo_list_free(&d);
}

TEST_F(StartupTest, TheConfigurationIsReadAtStartAndWrittenAtExit)
{
    write_file(home() + "mytrack/terrain.hf", "x");
    // The second "laps" line is unreadable and skipped, so the earlier laps=7 stands.
    write_file(home() + "config", "laps=7\nfirst_person_height=0.5\nlaps=abc\n--width=5\n");
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(settings.laps, 7);
    EXPECT_EQ(settings.first_person_height, 0.5f);
    std::string config = read_file(home() + "config");
    // Values are written back in "%f" form, the unreadable line is dropped, and the file as found
    // is kept as "config.~1~".
    EXPECT_NE(config.find("\nlaps=7.000000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nfirst_person_height=0.500000\n"), std::string::npos);
    EXPECT_EQ(config.find("abc"), std::string::npos);
    EXPECT_EQ(read_file(home() + "config.~1~"), "laps=7\nfirst_person_height=0.5\nlaps=abc\n--width=5\n");
    EXPECT_NE(read_file(home() + "lastlog.txt").find("@config: line 3 skipped: 'laps=abc'"), std::string::npos);

    // The command line overrides the file.
    EXPECT_EQ(run({"--width", "800"}), 0);
    EXPECT_EQ(settings.xres, 800);
    EXPECT_NE(read_file(home() + "config").find("xres=800\n"), std::string::npos);
}

TEST_F(StartupTest, SigintAndSigtermEndThroughTheShutdown)
{
    write_file(home() + "mytrack/terrain.hf", "x");
    for (int sig : {SIGINT, SIGTERM}) {
        // The old config is removed so the check below sees a file written during this run's
        // shutdown.
        std::remove((home() + "config").c_str());
        headless_settings hs{};
        hs.frame_cost = 0.01;   // never closed by the window
        headless_configure(hs);
        // The sender waits for three frames so the signal arrives while the loop is running, not
        // during start-up.
        std::thread sender([sig] {
            while (headless_frames_drawn() < 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            kill(getpid(), sig);
        });
        // A signal ends the loop like a closed window: status 0, the config written and the window
        // shut down.
        EXPECT_EQ(run({}), 0);
        sender.join();
        EXPECT_NE(read_file(home() + "config").find("laps=5.000000\n"), std::string::npos) << sig;
        std::string log = read_file(home() + "lastlog.txt");
        EXPECT_NE(log.find("Signal " + std::to_string(sig) + ": closing"), std::string::npos) << log;
        EXPECT_NE(log.find("Window shutdown complete"), std::string::npos);
    }
    // After both runs SIGTERM has the default action again.
    struct sigaction now = {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);   // the game's handler is gone
}
