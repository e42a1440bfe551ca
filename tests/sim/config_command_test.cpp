// config_command_test.cpp -- "vortrak-sim config": show tells each value's
// source in file order as the game starts with it, check lists every line
// the game would not take, bad arguments end with a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/config_command.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

// Fixture for each test: fresh scratch roots, with the log sent to a file inside them and the
// headless platform installed. TearDown clears the log hook, resets the log, removes the platform
// and unsets the log variable, so nothing carries into the next test.
struct ConfigCommand : ::testing::Test {
    scratch_data_roots roots;

    void SetUp() override
    {
        // The log path is set before log_reset_for_tests, and setup keeps that order so the reset
        // already sees the scratch log file.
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
    // Runs sim_config_main in-process and returns its exit status. Its standard output and error
    // are captured in two temporary files, then copied into out and err.
    int run(std::vector<std::string> args, std::string* out, std::string* err)
    {
        // args is taken by value, so each data() is a writable char* that stays valid for the
        // whole call.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        FILE* files[2] = {std::tmpfile(), std::tmpfile()};
        int status = sim_config_main(int(argv.size()), argv.data(), files[0], files[1]);
        std::string* texts[2] = {out, err};
        for (int i = 0; i < 2; i++) {
            // The command leaves each file positioned at its end, so it is rewound before being
            // read back.
            std::rewind(files[i]);
            char buf[4096];
            size_t n;
            // Tests reuse the same out and err strings across runs (the --file runs below), so the
            // old text is dropped first.
            texts[i]->clear();
            // Reads in 4096-byte chunks until fread returns 0, so output of any length is
            // captured.
            while ((n = std::fread(buf, 1, sizeof buf, files[i])) > 0)
                texts[i]->append(buf, n);
            // A std::tmpfile is deleted when it is closed, so nothing is left behind.
            std::fclose(files[i]);
        }
        return status;
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The line of key in a show report as "LINE |SOURCE".
std::string row(const std::string& report, const std::string& key)
{
    // A show line has the source name padded into columns 0 to 11 and the setting from column 13
    // on. For "default      xres=640", "default" plus six spaces fills 13 columns, so column 13
    // starts "xres=".
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        std::string line = report.substr(at, end - at);
        // Matching key plus "=" means "laps" finds "laps=..." but never a longer key that starts
        // with "laps".
        if (line.size() > 13 && line.compare(13, key.size() + 1, key + "=") == 0)
            return line.substr(13) + " |" + line.substr(0, line.find_last_not_of(' ', 11) + 1);
        at = end + 1;
    }
    // No line matched; the empty result makes the EXPECT_EQ fail and print what was expected.
    return "";
}

TEST_F(ConfigCommand, ShowGivesEveryValueAndWhereItCameFrom)
{
    write_file(roots.home + "/config", "laps=7\nvolume=3\nbike=kx250f\n");
    roots.reset();
    std::string out, err;
    // volume=4 on the command line beats volume=3 from the file, as checked below.
    ASSERT_EQ(run({"show", "volume=4", "throttle_key=(0,1)Joystick1.axis[2]"}, &out, &err), 0) << err;
    EXPECT_EQ(row(out, "laps"), "laps=7 |file");
    EXPECT_EQ(row(out, "volume"), "volume=4 |command line");
    EXPECT_EQ(row(out, "fov"), "fov=110 |default");
    EXPECT_EQ(row(out, "rider_mass_distribution"), "rider_mass_distribution=0.33 |default");
    EXPECT_EQ(row(out, "front_sprocket_adjustment"), "front_sprocket_adjustment=0 |default");
    EXPECT_EQ(row(out, "first_person_height"), "first_person_height=0 |default");
    // A first start's graphics preset, not the registry's bare defaults.
    EXPECT_EQ(row(out, "ground_detail"), "ground_detail=70 |default");
    EXPECT_EQ(row(out, "render_texture"), "render_texture=Shaders/Direct |default");
    EXPECT_EQ(row(out, "roost_density"), "roost_density=1000 |default");
    // The file gave a bare bike name, yet show prints it with a year. The report shows the value
    // as the game holds it, not the file's text.
    EXPECT_EQ(row(out, "bike"), "bike=kx250f(2008) |file");
    // The pair given as (0,1) comes back with six decimals, again the held value.
    EXPECT_EQ(row(out, "throttle_key"), "throttle_key=(0.000000,1.000000)Joystick1.axis[2] |command line");
    EXPECT_EQ(out.rfind("default      xres=640\n", 0), 0u);   // file order

    std::string other = roots / "other.cfg";
    write_file(other, "laps=2\n");
    // --file replaces the home config, so its laps=7 and volume=3 no longer apply.
    ASSERT_EQ(run({"show", "--file", other}, &out, &err), 0) << err;
    EXPECT_EQ(row(out, "laps"), "laps=2 |file");
    // 10 is volume's default, now that the home file is not read.
    EXPECT_EQ(row(out, "volume"), "volume=10 |default");

    write_file(other, "ground_detail=55\nfirst_person_height=0.09375\n");   // the file overrides the preset
    ASSERT_EQ(run({"show", "--file", other}, &out, &err), 0) << err;
    EXPECT_EQ(row(out, "ground_detail"), "ground_detail=55 |file");
    EXPECT_EQ(row(out, "first_person_height"), "first_person_height=0.09375 |file");
}

TEST_F(ConfigCommand, CheckListsEverySkippedLineAndWhy)
{
    std::string file = roots / "setup.txt";
    write_file(file, "stability=40\nlaps=abc\nskill=expert\nroll_damping=500\nname=Ann\n");
    std::string out, err;
    EXPECT_EQ(run({"check", file}, &out, &err), 1);
    EXPECT_TRUE(has(out, "line 2: 'laps=abc': not a number\n")) << out;
    EXPECT_TRUE(has(out, "line 3: 'skill=expert': not one of the choices\n")) << out;
    EXPECT_TRUE(has(out, "line 4: 'roll_damping=500': outside 0 to 100\n")) << out;
    EXPECT_TRUE(has(out, "3 lines skipped, 0 ignored\n")) << out;

    write_file(file, "stability=40\n");
    EXPECT_EQ(run({"check", file}, &out, &err), 0);
    // A file with nothing wrong prints only the summary and ends with 0.
    EXPECT_EQ(out, "0 lines skipped, 0 ignored\n");
}

TEST_F(ConfigCommand, CheckListsTheLinesTheGamePassesOverWithoutAWord)
{
    std::string file = roots / "config";
    write_file(file, "laps=3\nvolume 7\n\n=5\nLaps=4\nslot40=Human\nground_texture_distance=3\nfov=90\r\n"
                     "bad\x01line\n");
    std::string out, err;
    // Ignored lines alone also give status 1, though none is counted as skipped.
    EXPECT_EQ(run({"check", file}, &out, &err), 1);
    EXPECT_EQ(out, "line 2: 'volume 7': ignored: no \"=\"\n"
                   "line 3: '': ignored: an empty line\n"
                   "line 4: '=5': ignored: no key before \"=\"\n"
                   "line 5: 'Laps=4': ignored: not a setting\n"
                   "line 6: 'slot40=Human': ignored: not a setting\n"
                   "line 7: 'ground_texture_distance=3': ignored: an old setting the game no longer uses\n"
                   "line 9: 'bad\\x01line': ignored: no \"=\"\n"
                   "0 lines skipped, 7 ignored\n");
}

TEST_F(ConfigCommand, BadArgumentsEndWithAMessageAndHelpWithUsage)
{
    // Help asked for ends with 0; no arguments at all ends with 1, showing the same usage.
    struct { std::vector<std::string> args; int status; const char* said; } cases[] = {
        {{}, 1, "usage: vortrak-sim config"},
        {{"--help"}, 0, "usage: vortrak-sim config"},
        {{"show", "--help"}, 0, "usage: vortrak-sim config"},
        {{"frob"}, 1, "unknown action frob"},
        {{"check"}, 1, "check needs one FILE"},
        {{"check", "/no/such/file"}, 1, "can't read /no/such/file"},
        {{"show", "--file"}, 1, "--file needs a FILE"},
        {{"show", "--file", "/no/such/file"}, 1, "can't read /no/such/file"},
        {{"show", "--fast"}, 1, "unknown option --fast"},
        {{"show", "nosuch=1"}, 1, "unknown setting: nosuch=1 (not a setting)"},
        {{"show", "laps=99"}, 1, "refused: laps=99 (outside 0 to 50)"},
    };
    for (auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(run(c.args, &out, &err), c.status) << c.said;
        // The expected text may go to either stream, so both are searched together.
        EXPECT_TRUE(has(out + err, c.said)) << out << err;
    }
}

}  // namespace
