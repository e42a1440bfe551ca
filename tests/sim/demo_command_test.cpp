// demo_command_test.cpp -- demos end to end through vortrak-sim: a recorded
// two-lap race plays back where it was ridden, "demo verify" passes an
// untouched demo and names the tick and slot of a changed byte, "demo info"
// refuses bad files with a reason, time-trial laps leave the fastest lap
// in "fastlap.vkdemo", and "shot --demo" draws a frame of the playback with
// the replayed riders faded as ghosts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/atomic_file.h"
#include "data/file_index.h"
#include "data/image.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/demo_command.h"
#include "sim/race.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

struct run_result {
    int status;
    std::string out, err;
};

struct DemoCommand : ::testing::Test {
    // These roots hold the installed game data, which the races and playback below need.
    scratch_data_roots roots{VK_GAME_DIR};

    void SetUp() override
    {
        set_env("KOBU_LOGFILE", (roots / "log.txt").c_str());
        log_reset_for_tests();
        headless_configure({});
        platform_install(&headless_window_ops);
        // An empty file is placed in the home folder before reset. game_data_check then stops the
        // test if the data can't be found.
        write_file(roots.home + "/.keep", "");
        roots.reset();
        ASSERT_TRUE(game_data_check());
    }
    void TearDown() override
    {
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
    }
    // Runs any sim command's main with two open_memstream streams standing in for standard output
    // and error, and returns its status with both texts.
    run_result run(int (*command)(int, char**, FILE*, FILE*), std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        char *out_text = nullptr, *err_text = nullptr;
        size_t out_size = 0, err_size = 0;
        FILE* out = open_memstream(&out_text, &out_size);
        FILE* err = open_memstream(&err_text, &err_size);
        run_result r;
        r.status = command(int(argv.size()), argv.data(), out, err);
        // With open_memstream the buffer pointer and size are final once the stream is closed, so
        // both streams are closed before the text is copied.
        std::fclose(out);
        std::fclose(err);
        r.out.assign(out_text, out_size);
        r.err.assign(err_text, err_size);
        // open_memstream allocates its buffers with malloc, so they are released with free.
        free(out_text);
        free(err_text);
        return r;
    }
    std::string path(const char* name) { return roots / name; }
};

// The x and z of every progress line.
std::vector<std::pair<double, double>> places(const std::string& text)
{
    // For each " x=" the next " z=" after it is found, and both numbers are parsed. For "t=5.000
    // x=12.5 y=0 z=-3.25" this gives (12.5, -3.25). The search then resumes at the z, so the next
    // pair comes from a later line.
    std::vector<std::pair<double, double>> p;
    size_t at = 0;
    while ((at = text.find(" x=", at)) != std::string::npos) {
        double x = std::atof(text.c_str() + at + 3);
        size_t z = text.find(" z=", at);
        p.push_back({x, std::atof(text.c_str() + z + 3)});
        at = z;
    }
    return p;
}

long long number_after(const std::string& text, const std::string& key)
{
    // Returns -1 when the key is absent, otherwise the whole number that follows it: "bikes 1"
    // gives 1.
    size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

TEST_F(DemoCommand, ARecordedTwoLapRacePlaysBackWhereItWasRidden)
{
    std::string demo = path("two.vkdemo");
    run_result race = run(sim_race_main, {"--track", "rabbithill", "--autopilot", "--laps", "2", "--max-seconds", "600",
                                          "--every", "640", "--record", demo});
    ASSERT_EQ(race.status, 0) << race.err;
    ASSERT_NE(race.out.find("Final Results"), std::string::npos) << race.out;
    run_result play = run(sim_demo_main, {"play", demo, "--every", "640"});
    ASSERT_EQ(play.status, 0) << play.err;
    auto ridden = places(race.out), played = places(play.out);
    ASSERT_GT(ridden.size(), 30u);
    // Playback with the same --every must print one progress line per line the race printed, so
    // the lists pair up by index.
    ASSERT_EQ(played.size(), ridden.size());
    for (size_t i = 0; i < ridden.size(); i++) {
        // Positions are kept to 1/16777215 of the ground; the lines print 0.001 ft.
        EXPECT_NEAR(played[i].first, ridden[i].first, 0.0015) << "line " << i;
        EXPECT_NEAR(played[i].second, ridden[i].second, 0.0015) << "line " << i;
    }
    run_result info = run(sim_demo_main, {"info", demo});
    ASSERT_EQ(info.status, 0) << info.err;
    // The leading newline makes "ticks " match only at the start of a line, not inside another key
    // that ends in "ticks".
    long long ticks = number_after(info.out, "\nticks "), start = number_after(info.out, "frames_start ");
    EXPECT_EQ(number_after(info.out, "bikes "), 1);
    // The file is the header, which ends at frames_start, plus 39 bytes for each bike on each
    // tick. Here there is one bike.
    EXPECT_EQ(read_file(demo).size(), size_t(start + ticks * 1 * 39));
    // Playback must go through every recorded tick, no fewer.
    EXPECT_EQ(number_after(play.out, "played "), ticks);
}

TEST_F(DemoCommand, VerifyPassesAnUntouchedDemoAndNamesTheTickAndSlotOfAChangedByte)
{
    std::string demo = path("pack.vkdemo");
    run_result race = run(sim_race_main, {"--track", "rabbithill", "--lineup", "2,1,0,2", "--autopilot", "--seed", "9",
                                          "--max-seconds", "20", "--record", demo});
    ASSERT_EQ(race.status, 0) << race.err;
    // Recording also writes a .vkinputs file beside the demo, which verify reads below.
    ASSERT_TRUE(file_exists(path("pack.vkinputs")));
    run_result good = run(sim_demo_main, {"verify", demo});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("verified 2561 ticks of 3 bikes"), std::string::npos) << good.out;

    // One byte of the second recorded bike (slot 1) at tick 700.
    std::string bytes = read_file(demo);
    long long start = number_after(run(sim_demo_main, {"info", demo}).out, "frames_start ");
    // Frames are laid out tick by tick, and within a tick slot by slot, 39 bytes each. Tick 700,
    // slot 1 of 3 bikes starts (700*3+1)*39 = 81939 bytes past frames_start, and +5 picks a byte
    // inside that frame.
    size_t at = size_t(start + (700 * 3 + 1) * 39 + 5);
    // Flipping one bit guarantees the byte differs from the original.
    bytes[at] = char(bytes[at] ^ 0x10);
    write_file(demo, bytes);
    run_result bad = run(sim_demo_main, {"verify", demo});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("differs at tick 700 slot 1"), std::string::npos) << bad.out;

    // Verify needs the inputs file as well as the demo: unparseable inputs and then no inputs file
    // are each refused on stderr.
    write_file(path("pack.vkinputs"), "VKINPUTS 1\nseed many\n");
    run_result unreadable = run(sim_demo_main, {"verify", demo});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("does not parse"), std::string::npos) << unreadable.err;
    std::remove(path("pack.vkinputs").c_str());
    run_result missing = run(sim_demo_main, {"verify", demo});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing"), std::string::npos) << missing.err;
}

TEST_F(DemoCommand, InfoRefusesBadFilesWithAReason)
{
    const std::string bike = "rm125||||\n20\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"garbage", "\x01\x02garbage bytes, not a demo at all\n", "not a demo file"},
        {"truncated", "VK05 2 0 3 1700\nrabbithill\n" + bike + bike + std::string(40, 'x'), "too short"},
        {"161 bikes", "VK05 161 0 3 1700\nrabbithill\n" + std::string(100000, 'x'), "more than 160 bikes"},
        {"long header line", "VK05 1 0 3 " + std::string(2000, '1') + "\nrabbithill\n" + bike + std::string(39, 'x'),
         "no line feed within 1024 bytes"},
    };
    for (const auto& c : cases) {
        std::string file = path(c.name);
        write_file(file, c.bytes);
        run_result r = run(sim_demo_main, {"info", file});
        EXPECT_EQ(r.status, 1) << c.name;
        // Each message must start with the file's path followed by ": ".
        EXPECT_NE(r.err.find(file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
    }
    run_result none = run(sim_demo_main, {"info", path("nothing.vkdemo")});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("can't be opened"), std::string::npos);
}

TEST_F(DemoCommand, ThreeTimeTrialLapsLeaveTheFastestInTheFastLapDemo)
{
    run_result r = run(sim_timetrial_main, {"--track", "rabbithill", "--autopilot", "--laps", "3", "--max-seconds", "900"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<double> times;
    std::vector<bool> fastest;
    size_t at = 0;
    while ((at = r.out.find("time=", at)) != std::string::npos) {
        times.push_back(std::atof(r.out.c_str() + at + 5));
        size_t end = r.out.find('\n', at);
        fastest.push_back(r.out.substr(at, end - at).find("new fastest") != std::string::npos);
        // Stops at the line's end; after the last line, end is npos, the next find returns npos
        // and the loop ends.
        at = end;
    }
    ASSERT_EQ(times.size(), 3u) << r.out;
    EXPECT_TRUE(fastest[0]);   // the first lap always becomes the fast lap
    double best = times[0];
    for (size_t i = 1; i < times.size(); i++) {
        // A lap counts as new fastest only when it is strictly quicker than every lap before it; a
        // tie is not.
        EXPECT_EQ(fastest[i], times[i] < best) << r.out;
        best = std::min(best, times[i]);
    }
    // The fast-lap demo holds one frame per tick of the best lap.
    std::string fast = roots.home + "/rabbithill/fastlap.vkdemo";
    run_result info = run(sim_demo_main, {"info", fast});
    ASSERT_EQ(info.status, 0) << info.err;
    // The recorded ticks divided by 128 ticks a second must match the best lap within 2 ticks.
    EXPECT_NEAR(number_after(info.out, "\nticks ") / 128.0, best, 2 / 128.0) << r.out << info.out;
}

TEST_F(DemoCommand, AShotOfADemoFadesTheReplayedRidersByDistance)
{
    std::string demo = path("shot.vkdemo");
    ASSERT_EQ(run(sim_race_main, {"--track", "rabbithill", "--lineup", "1,2,2", "--max-seconds", "3", "--record", demo})
                  .status,
              0);
    // The riders stand side by side on the grid: with a fade distance of
    // 1000 ft the two beside the focus rider vanish, with 0 nothing fades.
    auto shot = [&](const char* fade, const std::string& png, const char* at = "2.5") {
        // Runs the built binary through the shell, with SDL's offscreen video and dummy audio. Its
        // data comes from the scratch roots, and both output streams go to shot.txt for the checks
        // and failure messages.
        std::string cmd = "cd '" VK_GAME_DIR "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" +
                          roots.xdg + "' VK_HOME='" VK_GAME_DIR "' ./vortrak-sim shot --demo '" + demo +
                          "' --at " + at + " --size 160x120 --view orbit --ghost-fade " + fade + " --out '" + png +
                          "' > '" + path("shot.txt") + "' 2>&1";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(shot("0", path("all.png")), 0) << read_file(path("shot.txt"));
    EXPECT_NE(read_file(path("shot.txt")).find("at 2.500 s, 3 riders"), std::string::npos) << read_file(path("shot.txt"));
    ASSERT_EQ(shot("1000", path("faded.png")), 0) << read_file(path("shot.txt"));
    image all, faded;
    ASSERT_TRUE(png_read(path("all.png").c_str(), &all));
    ASSERT_TRUE(png_read(path("faded.png").c_str(), &faded));
    // Image size in bytes: width times height times bytes per pixel of the image's format.
    size_t bytes = size_t(all.width) * all.height * image_pixel_size(all.format);
    ASSERT_EQ(all.width, faded.width);
    int changed = 0;
    for (size_t i = 0; i < bytes; i++)
        changed += std::abs(int(all.pixels[i]) - int(faded.pixels[i])) > 8;
    EXPECT_GT(changed, 100);   // the ghosts were drawn in one and not the other
    image_free(&all);
    image_free(&faded);
    // 9 s is past the end of the 3-second demo, so the shot fails and names the demo's length.
    EXPECT_NE(shot("1", path("late.png"), "9"), 0);
    EXPECT_NE(read_file(path("shot.txt")).find("the demo is 3.008 s long"), std::string::npos) << read_file(path("shot.txt"));
}

TEST_F(DemoCommand, ARecordingThatCannotBeWrittenStopsTheRaceWithTheReason)
{
    const struct {
        const char* what;
        std::string target;
        int fail_write;       // atomic_fail_write_at, 0 = none
        const char* reason;
    } cases[] = {
        {"missing folder", path("no/such/run.vkdemo"), 0, "there is no folder"},
        {"a folder as the name", roots.dir.path, 0, "is a folder"},
        {"a full device", "/dev/full", 0, "No space left on device"},
        {"the disk fills mid-race", path("run.vkdemo"), 200, "the recording failed at t="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The failure injection is armed just for this run.
        atomic_fail_write_at(c.fail_write);
        run_result r = run(sim_race_main, {"--track", "rabbithill", "--autopilot", "--max-seconds", "30", "--record",
                                           c.target});
        // Disarmed right after the run, so the injected failure can't reach the next case or test.
        atomic_fail_write_at(0);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // No results are printed: a recording failure ends the race.
        EXPECT_EQ(r.out.find("Results"), std::string::npos) << r.out;
    }
    // Every failure also cleans up: no folder was made, and no partial demo, inputs file or
    // temporary file remains.
    EXPECT_FALSE(file_exists(path("no")));
    EXPECT_FALSE(file_exists(path("run.vkdemo")));
    EXPECT_FALSE(file_exists(path("run.vkinputs")));
    EXPECT_EQ(temporaries_below(roots.dir.path), 0);
}

TEST_F(DemoCommand, PlayRefusesDemosThatCannotBePlayedWithTheReasonAndEscapesFileText)
{
    const std::string bike = "crf450(2013)||||\n7\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "VK05 0 0 3 1700\nrabbithill\n", "it holds no riders"},
        {"elsewhere", "VK05 1 0 3 1700\nmoon\x1b[2J\n" + bike + std::string(39 * 4, '\0'),
         "its track 'moon\\x1b[2J' is not installed"},
    };
    for (const auto& c : cases) {
        std::string file = path(c.name);
        write_file(file, c.bytes);
        run_result r = run(sim_demo_main, {"play", file});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        // Each refusal gives its own reason, rather than pointing to the log.
        EXPECT_EQ(r.err.find("see the log"), std::string::npos) << r.err;
    }
    run_result verify = run(sim_demo_main, {"verify", path("empty")});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.err.find("it holds no riders"), std::string::npos) << verify.err;
    // What the file says is shown, but can't drive the terminal.
    run_result info = run(sim_demo_main, {"info", path("elsewhere")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("track moon\\x1b[2J\n"), std::string::npos) << info.out;
    // No raw escape byte appears anywhere in the output.
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
}

}  // namespace
