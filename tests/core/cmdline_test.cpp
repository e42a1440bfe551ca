// Tests of the command line and the effective detail settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/startup_options.h"
#include "ui/settings.h"

// Holds one parse's outcome: its return status, everything it wrote to stderr, and the options and
// settings it filled.
struct parse_result {
    int status;
    std::string err;
    startup_options o;
    game_settings s;
};

static parse_result parse(std::vector<std::string> args)
{
    // Both structs start from their defaults, so each test sees only the effect of its own
    // arguments.
    parse_result r;
    startup_options_defaults(&r.o);
    settings_set_defaults(&r.s);
    std::vector<char*> argv;
    static std::vector<std::vector<std::string>> keep;   // values outlive the call
    // Each call's arguments are appended to keep and never removed, and argv points into that copy
    // rather than into args, which dies on return.
    keep.push_back(args);
    // argv[0] is the program name, as on a real command line.
    argv.push_back(const_cast<char*>("vortrak"));
    for (std::string& a : keep.back())
        argv.push_back(a.data());
    // The trailing null mirrors a real argv; the count passed below leaves it out.
    argv.push_back(nullptr);
    // Stderr is captured only around the parse, so err holds exactly its messages.
    testing::internal::CaptureStderr();
    // A status of -1 means parsing succeeded and the program goes on; 1 means it must stop.
    r.status = parse_command_line(static_cast<int>(argv.size()) - 1, argv.data(), &r.o, &r.s);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Each bad command line must return 1 and print exactly its message and nothing else.
TEST(CommandLine, FailuresGiveTheirMessageAndStatus1)
{
    struct { std::vector<std::string> args; const char* message; } cases[] = {
        {{"--fugly=1"}, "bad option '--fugly=1'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"a.vkdemo", "b.vkdemo"}, "Too many files!\n"},
        {{"--erode", "abc"}, "Bad arg for --erode\n"},
        {{"--erode=nan"}, "Bad arg for --erode\n"},
        {{"--texture-detail", "x"}, "Bad arg for --texture-detail\n"},
        {{"--lock-fps"}, "Bad arg for --lock-fps\n"},          // value missing at the end
        {{"--fake-loss"}, "Bad arg for --fake-loss\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center=1,2,x"}, "Bad arg for --chase-center\n"},
        // A value option given last has no value, whatever its kind.
        {{"--track"}, "Bad arg for --track\n"},
        {{"--track="}, "Bad arg for --track\n"},
        {{"--connect"}, "Bad arg for --connect\n"},
        {{"--connect", "vortrak:"}, "Bad arg for --connect\n"},
        {{"--password"}, "Bad arg for --password\n"},
        {{"--record-audio"}, "Bad arg for --record-audio\n"},
        {{"--width"}, "Bad arg for --width\n"},
        {{"--depth"}, "Bad arg for --depth\n"},
        {{"--draw-fps"}, "Bad arg for --draw-fps\n"},
        // Numbers outside their option's range, checked before conversion.
        {{"--width", "0"}, "Bad arg for --width\n"},
        {{"--width", "99999999999"}, "Bad arg for --width\n"},
        {{"--height=-480"}, "Bad arg for --height\n"},
        {{"--lock-fps", "-1"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps", "1e30"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps", "1e39"}, "Bad arg for --lock-fps\n"},   // infinite as a float
        {{"--detail", "0"}, "Bad arg for --detail\n"},
        {{"--max-detail-distance", "-1"}, "Bad arg for --max-detail-distance\n"},
        {{"--lod-bias", "-1e30"}, "Bad arg for --lod-bias\n"},
        {{"--depth", "512"}, "Bad arg for --depth\n"},   // would reach the window flags
        {{"--zdepth", "-8"}, "Bad arg for --zdepth\n"},
        {{"--rotate-lineup", "160"}, "Bad arg for --rotate-lineup\n"},
        // A capture file goes only into a folder that exists.
        {{"--record-audio", "/no-such-folder/sound.raw"}, "--record-audio: there is no folder '/no-such-folder'\n"},
    };
    for (auto& c : cases) {
        parse_result r = parse(c.args);
        // The first argument labels a failing case in the test output.
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.message) << c.args[0];
    }
}

TEST(CommandLine, ValuesTakeBothFormsAndOptionsEndAtDoubleDash)
{
    // An option's value may follow as the next argument or after '='; both forms give the same
    // result.
    parse_result a = parse({"--track", "stadium"});
    parse_result b = parse({"--track=stadium"});
    ASSERT_EQ(a.status, -1);
    ASSERT_EQ(b.status, -1);
    EXPECT_STREQ(a.o.start_track, "stadium");
    EXPECT_STREQ(b.o.start_track, "stadium");

    // --debug before "--" still counts; "--" stops option parsing, so a name starting with '-'
    // becomes the file argument.
    parse_result c = parse({"--debug", "--", "-weird.vkdemo"});
    EXPECT_EQ(c.status, -1);
    EXPECT_EQ(c.o.debug_level, 1);
    EXPECT_STREQ(c.o.file_argument, "-weird.vkdemo");

    // A trailing "--" with nothing after it leaves file_argument null.
    parse_result d = parse({"--warp", "--"});
    EXPECT_EQ(d.status, -1);
    EXPECT_EQ(d.o.warp, 1);
    EXPECT_EQ(d.o.file_argument, nullptr);

    // After "--" even an option's name is a file.
    parse_result e = parse({"--", "--fugly"});
    EXPECT_EQ(e.o.fugly, 0);
    EXPECT_STREQ(e.o.file_argument, "--fugly");

}

TEST(CommandLine, ClampingAndOrder)
{
    // Texture detail is clamped to 0..4, and --texture-detail also sets the ground level, so a
    // ground option given before it is overridden while one given after it wins.
    struct { std::vector<std::string> args; int texture, ground; } levels[] = {
        {{"--texture-detail", "9"}, 4, 4},
        {{"--texture-detail", "2", "--ground-texture-detail", "0"}, 2, 0},
        {{"--ground-texture-detail", "0", "--texture-detail", "2"}, 2, 2},
        {{"--texture-detail=-3"}, 0, 0},
    };
    for (auto& c : levels) {
        parse_result r = parse(c.args);
        EXPECT_EQ(r.o.texture_level, c.texture) << c.args[0];
        EXPECT_EQ(r.o.ground_texture_level, c.ground) << c.args[0];
    }
    // --fake-lag takes milliseconds and stores seconds capped at 1: 2500 gives 1.0 and 250 gives
    // 0.25.
    EXPECT_DOUBLE_EQ(parse({"--fake-lag", "2500"}).o.fake_lag, 1.0);
    EXPECT_NEAR(parse({"--fake-lag", "250"}).o.fake_lag, 0.25, 1e-7);
    // Out-of-range values here are clamped rather than rejected: fake loss to 0, lod scale up to
    // 0.000001, erosion to 100, roost frequency to 1000.
    EXPECT_EQ(parse({"--fake-loss", "-5"}).o.fake_loss, 0);
    EXPECT_FLOAT_EQ(parse({"--lod-scale", "0"}).o.lod_scale, 0.000001f);
    EXPECT_FLOAT_EQ(parse({"--erode", "150"}).o.erode_amount, 100.0f);
    EXPECT_EQ(parse({"--roostfrequency", "5000"}).o.roost_frequency, 1000);
    // One --max-detail-distance value fills both entries, the second coming out at 45 for 40.
    parse_result m = parse({"--max-detail-distance", "40"});
    EXPECT_FLOAT_EQ(m.o.max_detail_distance[0], 40);
    EXPECT_FLOAT_EQ(m.o.max_detail_distance[1], 45);
    // Later repetitions override earlier ones.
    EXPECT_FLOAT_EQ(parse({"--lock-fps", "30", "--lock-fps=60"}).o.lock_fps, 60);
    EXPECT_EQ(parse({"--learn", "--nolearn"}).o.learn_lines, 0);
}

TEST(CommandLine, UnvalidatedAndAtoiOptions)
{
    // --width with "abc" is not rejected: the status stays -1 and xres keeps the default 640.
    parse_result w = parse({"--width", "abc"});
    EXPECT_EQ(w.status, -1);
    EXPECT_EQ(w.s.xres, 640);
    EXPECT_EQ(parse({"--width", "1280"}).s.xres, 1280);
    // Depth, zdepth and rotate-lineup read the leading digits, so "abc" and "x" give 0 and
    // "24bits" gives 24.
    EXPECT_EQ(parse({"--depth", "abc"}).o.color_bits, 0);
    EXPECT_EQ(parse({"--zdepth", "24bits"}).o.depth_bits, 24);
    EXPECT_EQ(parse({"--rotate-lineup", "x"}).o.rotate_lineup, 0);
    EXPECT_EQ(parse({"--rotate-lineup", "3"}).o.rotate_lineup, 3);
    // The ends of the ranges are accepted.
    parse_result e = parse({"--width", "16384", "--height=1", "--lock-fps", "0", "--depth", "32"});
    EXPECT_EQ(e.status, -1);
    EXPECT_EQ(e.s.xres, 16384);
    EXPECT_EQ(e.s.yres, 1);
    EXPECT_EQ(e.o.lock_fps, 0);
    EXPECT_EQ(e.o.color_bits, 32);
    // The retired --bikes option still consumes its value and prints a notice, but the parse does
    // not fail.
    parse_result b = parse({"--bikes", "9"});
    EXPECT_EQ(b.status, -1);
    EXPECT_EQ(b.err, "--bikes doesn't do anything anymore\n");
}

TEST(CommandLine, ConnectLinksAndChaseCenter)
{
    // A "vortrak:" prefix is stripped from the address; a bare address is kept as given.
    EXPECT_STREQ(parse({"--connect", "vortrak:race.example:19800"}).o.connect_address,
                 "race.example:19800");
    EXPECT_STREQ(parse({"--connect=10.0.0.1"}).o.connect_address, "10.0.0.1");
    // The chase centre takes exactly three comma-separated numbers for x, y and z.
    parse_result c = parse({"--chase-center", "1,2.5,-3"});
    EXPECT_EQ(c.status, -1);
    EXPECT_FLOAT_EQ(c.o.chase_center.x, 1);
    EXPECT_FLOAT_EQ(c.o.chase_center.y, 2.5f);
    EXPECT_FLOAT_EQ(c.o.chase_center.z, -3);
}

TEST(DetailSettings, DerivedFromTheGraphicsSettings)
{
    // derive_detail_settings computes the detail options from the game settings, replacing what
    // each call before it left.
    game_settings s;
    settings_set_defaults(&s);
    startup_options o;
    startup_options_defaults(&o);

    // Full model detail leaves lod scale and bias at 0; no model detail raises them to 8 and 50.
    s.model_detail = 100;
    derive_detail_settings(s, &o);
    EXPECT_FLOAT_EQ(o.lod_scale, 0);
    EXPECT_FLOAT_EQ(o.lod_bias, 0);
    s.model_detail = 0;
    derive_detail_settings(s, &o);
    EXPECT_FLOAT_EQ(o.lod_scale, 8);
    EXPECT_FLOAT_EQ(o.lod_bias, 50);

    // With these settings, ground detail 50 gives a terrain threshold of 0.0025, ground texture
    // dim 3 gives 256, model texture detail 12 gives level 0, and roost density 250.9 is cut to
    // 250.
    s.ground_detail = 50;
    s.ground_texture_detail = 9;
    s.ground_texture_dim = 3;
    s.model_texture_detail = 12;
    s.roost_density = 250.9f;
    derive_detail_settings(s, &o);
    EXPECT_FLOAT_EQ(o.terrain_detail, 0.0025f);
    EXPECT_EQ(o.ground_texture_level, 1);
    EXPECT_EQ(o.ground_texture_dim, 256);
    EXPECT_EQ(o.texture_level, 0);
    EXPECT_EQ(o.roost_frequency, 250);

    // The menu allows a ground detail of 0: the threshold stays finite.
    s.ground_detail = 0;
    derive_detail_settings(s, &o);
    EXPECT_TRUE(std::isfinite(o.terrain_detail));
    EXPECT_GT(o.terrain_detail, 0);
}

TEST(CommandLine, HelpIsAskedBeforeDoubleDashOnly)
{
    // Only the exact word --help asks for help, and only before "--"; a longer word or no
    // arguments at all do not.
    struct { std::vector<std::string> args; bool help; } cases[] = {
        {{"--help"}, true},
        {{"--track", "rabbithill", "--help"}, true},
        {{"--", "--help"}, false},
        {{"--helpme"}, false},
        {{}, false},
    };
    for (auto& c : cases) {
        // Here argc counts every element, program name included, and no null terminator is added.
        std::vector<char*> argv = {const_cast<char*>("vortrak")};
        for (std::string& a : c.args)
            argv.push_back(a.data());
        // The label is the argument count of the failing case.
        EXPECT_EQ(command_line_wants_help(int(argv.size()), argv.data()), c.help) << c.args.size();
    }
    // Every option of the table is described.
    for (const char* name : {"--fugly", "--nosound", "--track", "--connect", "--width", "--lock-fps", "--open-home",
                             "--draw-fps", "--record-audio", "--chase-center", "--print-orientation"})
        EXPECT_NE(std::string(command_line_usage).find(name), std::string::npos) << name;
}
