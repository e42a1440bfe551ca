// config_test.cpp -- the settings registry, "@config" and bike setup files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "base/text.h"
#include "bike/catalogue.h"
#include "bike/setup.h"
#include "data/atomic_file.h"
#include "data/stream.h"
#include "data_roots.h"
#include "log_capture.h"
#include "ui/config.h"
#include "ui/settings.h"

// The fixture provides scratch data roots and log capture, with s and b reset to the configuration
// defaults before each test.
struct ConfigTest : log_capture {
    scratch_data_roots roots;
    game_settings s;
    bike_setup b;
    void SetUp() override
    {
        log_capture::SetUp();
        config_defaults(&s, &b);
    }
    void TearDown() override
    {
        // Failure injection is switched off with 0 after each test, so a failure one test arms
        // never reaches the next.
        atomic_fail_write_at(0);
        log_capture::TearDown();
    }
    // The configuration file lives in the home root.
    std::string config_path() const { return roots.home + "/config"; }
    // The text config_write_to gives for these values.
    std::string text_of(const game_settings& gs, const bike_setup& bs)
    {
        // text_of writes to a scratch file apart from the configuration, so it can render any
        // values without touching config_path.
        std::string path = roots.dir / "text.cfg";
        EXPECT_TRUE(config_write_to(path.c_str(), gs, bs));
        return read_file(path);
    }
};

// A value of the setting's kind that differs from its default.
static void change(game_settings* s, const config_setting& c, int i)
{
    // A setting's i-th element sits at offset + i * stride from the start of the settings struct,
    // which covers settings with more than one element.
    char* at = reinterpret_cast<char*>(s) + c.offset + static_cast<size_t>(i) * c.stride;
    switch (c.kind) {
    // Numbers go to the maximum, or to the minimum when the default already is the maximum, so the
    // value moves off its default.
    case config_integer: *reinterpret_cast<int*>(at) = c.initial == c.maximum ? int(c.minimum) : int(c.maximum); break;
    case config_number:
        *reinterpret_cast<float*>(at) = float(c.initial == c.maximum ? c.minimum : c.maximum);
        break;
    // Choices step to the next item and wrap around: with 3 items, 2 goes to 0.
    case config_choice: *reinterpret_cast<int*>(at) = (*reinterpret_cast<int*>(at) + 1) % c.item_count; break;
    case config_video: *reinterpret_cast<int*>(at) = 1; break;   // "Windowed"
    // The size capacity + 1 leaves room for the terminator, so the text is cut to capacity
    // characters; key and index make each element's value distinct.
    case config_text: snprintf(at, size_t(c.capacity) + 1, "v%s%d", c.key, i); break;
    }
}

TEST_F(ConfigTest, EverySettingSurvivesAWriteAndARead)
{
    game_settings changed = s;
    bike_setup setup = b;
    // The inner loop stops at once for a read-only setting, leaving all of its elements at their
    // defaults.
    for (int k = 0; k < config_setting_count; k++)
        for (int i = 0; i < config_settings[k].count && !config_settings[k].read_only; i++)
            change(&changed, config_settings[k], i);
    for (int i = 0; i < binding_count; i++) {
        binding_value& v = changed.bindings[i];
        // Odd bindings become axes with a negative range and even ones become buttons, so both
        // forms are written and read back.
        if (i % 2) {
            v = {"", 1, -0.0625f, -0.9375f};
            snprintf(v.control, sizeof v.control, "Joystick1.axis[%d]", i);
        } else {
            snprintf(v.control, sizeof v.control, "Joystick1.button[%d]", i);
        }
        // A pad binding without a default stays without one: no line.
        binding_value& pad = changed.pad_bindings[i];
        if (pad.control[0])
            pad = i % 2 ? binding_value{"Joystick2.key[7]", 0, 0, 1} : binding_value{"Joystick2.axis[3]", 1, 0.25f, 0.75f};
    }
    text_copy(setup.bike, sizeof setup.bike, bike_models[3].name);
    text_copy(setup.name, sizeof setup.name, "Ann Rider");
    text_copy(setup.number, sizeof setup.number, "42");
    text_copy(setup.rider_texture, sizeof setup.rider_texture, "rider_body-red");
    text_copy(setup.head_texture, sizeof setup.head_texture, "rider_head-blue");
    text_copy(setup.bike_texture, sizeof setup.bike_texture, "crf-white");
    text_copy(setup.wheel_texture, sizeof setup.wheel_texture, "wheels-gold");
    for (int i = 0; i < setup_number_item_count; i++) {
        const setup_number_item& it = setup_number_items[i];
        // Each numeric setup item goes one step below its maximum, or two steps when it already
        // sits there: with maximum 100 and step 5 it becomes 95, or 90 if the default is 95.
        setup.*it.value = it.maximum - it.step * (setup.*it.value == it.maximum - it.step ? 2 : 1);
    }
    for (int i = 0; i < setup_choice_item_count; i++) {
        const setup_choice_item& it = setup_choice_items[i];
        // Choice items step to the next item, wrapping at item_count.
        setup.*it.value = (setup.*it.value + 1) % it.item_count;
    }

    // The default text is taken before config_read overwrites s and b.
    std::string defaults = text_of(s, b);
    ASSERT_TRUE(config_write(changed, setup));
    std::string written = read_file(config_path());
    ASSERT_TRUE(config_read(&s, &b));
    // Writing out what was read gives back the same text, so the file round-trips.
    EXPECT_EQ(text_of(s, b), written);

    // Every line differs from the default one: each setting was really
    // carried by the file, not left at its default.
    auto defaults_lines = lines_of(defaults), written_lines = lines_of(written);
    // Equal line counts let the lines be compared position by position.
    ASSERT_EQ(defaults_lines.size(), written_lines.size());
    for (size_t i = 0; i < written_lines.size(); i++)
        EXPECT_NE(defaults_lines[i], written_lines[i]);
    // Keys read from the file report that source; a name that is no setting reports the default.
    EXPECT_EQ(config_source_of("laps"), config_from_file);
    EXPECT_EQ(config_source_of("slot39"), config_from_file);
    EXPECT_EQ(config_source_of("nothing"), config_from_default);
}

TEST_F(ConfigTest, EachLineIsTakenOrSkippedByItsSetting)
{
    // 127 characters is one too many for a server name history entry while 126 fits; a
    // 70-character name is cut to 63.
    std::string long127(127, 'h'), long126(126, 'h'), long70(70, 'n');
    struct row {
        std::string line;
        config_line_result result;
        std::function<void(const game_settings&, const bike_setup&)> check;
    };
    const row rows[] = {
        {"laps=12\r\n", config_line_applied, [](auto& s, auto&) { EXPECT_EQ(s.laps, 12); }},
        {"laps=75", config_line_skipped, [](auto& s, auto&) { EXPECT_EQ(s.laps, 5); }},
        {"laps=abc", config_line_skipped, [](auto& s, auto&) { EXPECT_EQ(s.laps, 5); }},
        {"laps=nan", config_line_skipped, [](auto& s, auto&) { EXPECT_EQ(s.laps, 5); }},
        {"fov=inf", config_line_skipped, [](auto& s, auto&) { EXPECT_EQ(s.fov, 110); }},
        {"xres=1e9", config_line_skipped, [](auto& s, auto&) { EXPECT_EQ(s.xres, 640); }},
        {"demo_backups=101", config_line_skipped, [](auto& s, auto&) { EXPECT_EQ(s.demo_backups, 0); }},
        {"skill=expert", config_line_skipped, [](auto& s, auto&) { EXPECT_EQ(s.skill, 0); }},
        {"skill=Expert", config_line_applied, [](auto& s, auto&) { EXPECT_EQ(s.skill, 2); }},
        {"=5", config_line_ignored, nullptr},
        {"no equals sign", config_line_ignored, nullptr},
        {"Laps=7", config_line_ignored, [](auto& s, auto&) { EXPECT_EQ(s.laps, 5); }},
        {"volume=7=8", config_line_applied, [](auto& s, auto&) { EXPECT_EQ(s.volume, 7); }},
        {"slot07=Robot (4 stroke)", config_line_applied, [](auto& s, auto&) { EXPECT_EQ(s.slots[7], 4); }},
        {"slot40=Human", config_line_ignored, nullptr},
        {"use_fbo=No", config_line_applied, [](auto& s, auto&) { EXPECT_EQ(s.render_texture, 1); }},
        {"bike=kx250f", config_line_applied,
         [](auto&, auto& b) {
             // The short model name is matched to its catalogue entry, and the bike texture is
             // reset to "default".
             EXPECT_STREQ(b.bike, "kx250f(2008)");
             EXPECT_STREQ(b.bike_texture, "default");
         }},
        {"bike=nosuchbike", config_line_skipped, [](auto&, auto& b) { EXPECT_STREQ(b.bike, bike_models[0].name); }},
        {"rider_texture=../../etc/x", config_line_skipped,
         [](auto&, auto& b) { EXPECT_STREQ(b.rider_texture, "default"); }},
        {"name=" + long70, config_line_applied, [](auto&, auto& b) { EXPECT_EQ(strlen(b.name), 63u); }},
        {"server_name_hist03=" + long127, config_line_skipped,
         [](auto& s, auto&) { EXPECT_STREQ(s.server_name_hist[3], ""); }},
        {"server_name_hist03=" + long126, config_line_applied,
         [](auto& s, auto&) { EXPECT_EQ(strlen(s.server_name_hist[3]), 126u); }},
        {"stability=50", config_line_applied,
         [](auto&, auto& b) {
             // A stability value sets the five handling values of its preset together.
             EXPECT_DOUBLE_EQ(b.roll_damping, 65);
             EXPECT_DOUBLE_EQ(b.roll_limit_angle, 42.5);
             EXPECT_DOUBLE_EQ(b.roll_limit_factor, 21);
             EXPECT_DOUBLE_EQ(b.restricted_lock, 7.5);
             EXPECT_DOUBLE_EQ(b.slow_damping_factor, 1.75);
         }},
        {"throttle_key=(-1.000000,1.000000)Joystick1.axis[1]", config_line_applied,
         [](auto& s, auto&) {
             // A "(low,high)" prefix makes an axis binding with that range.
             EXPECT_STREQ(s.bindings[0].control, "Joystick1.axis[1]");
             EXPECT_EQ(s.bindings[0].axis, 1);
             EXPECT_EQ(s.bindings[0].low, -1.0f);
             EXPECT_EQ(s.bindings[0].high, 1.0f);
         }},
        {"throttle_key=(k)y", config_line_applied,
         [](auto& s, auto&) {
             // A "(k)" prefix makes a key binding with the axis flag at 0.
             EXPECT_STREQ(s.bindings[0].control, "y");
             EXPECT_EQ(s.bindings[0].axis, 0);
         }},
        {"throttle_key=  y", config_line_applied, [](auto& s, auto&) { EXPECT_STREQ(s.bindings[0].control, "y"); }},
        {"dab_key=Joystick1.button[3]", config_line_applied,
         [](auto& s, auto&) { EXPECT_STREQ(s.bindings[8].control, "Joystick1.button[3]"); }},
        {"throttle_key=(0.5,0.5)Joystick1.axis[1]", config_line_skipped,
         [](auto& s, auto&) {
             // Equal ends are refused, so the default key "x" stays.
             EXPECT_STREQ(s.bindings[0].control, "x");
             EXPECT_EQ(s.bindings[0].axis, 0);
         }},
        {"throttle_key=", config_line_skipped, [](auto& s, auto&) { EXPECT_STREQ(s.bindings[0].control, "x"); }},
    };
    for (const row& r : rows) {
        // Every row starts from the defaults, so no row sees another row's changes.
        config_defaults(&s, &b);
        char why[128];
        // why is filled only for lines that are not applied, as checked below.
        EXPECT_EQ(config_apply_line(&s, &b, r.line.c_str(), why, sizeof why, config_from_file), r.result)
            << r.line;
        EXPECT_EQ(why[0] != 0, r.result != config_line_applied) << r.line << ": " << why;   // a line passed over says why
        if (r.check) {
            // SCOPED_TRACE names the line in any failure the check reports.
            SCOPED_TRACE(r.line);
            r.check(s, b);
        }
    }
}

TEST_F(ConfigTest, ReadingLogsEachSkippedLineAndLaterKeysOverrideThePresets)
{
    open();
    // The stability 0 preset sets the handling values; the later roll_damping line overrides one
    // of them, and the rest keep the preset's values, such as restricted lock 45.
    write_file(config_path(), "laps=3\nlaps=abc\nstability=0\nroll_damping=70\nskill=expert\n");
    roots.reset();
    ASSERT_TRUE(config_read(&s, &b));
    EXPECT_EQ(s.laps, 3);
    EXPECT_DOUBLE_EQ(b.roll_damping, 70);
    EXPECT_DOUBLE_EQ(b.restricted_lock, 45);   // from the stability 0 preset
    std::string log = text();
    // Skipped lines are logged with their text and their line number counted from 1.
    EXPECT_NE(log.find("@config: line 2 skipped: 'laps=abc' (not a number)"), std::string::npos) << log;
    EXPECT_NE(log.find("@config: line 5 skipped: 'skill=expert'"), std::string::npos) << log;
}

TEST_F(ConfigTest, AFailedWriteKeepsTheOldFileAndAGoodOneKeepsABackup)
{
    ASSERT_TRUE(config_write(s, b));
    std::string first = read_file(config_path());
    s.laps = 9;
    // The write is made to fail at 3, and the old file must be left exactly as it was.
    atomic_fail_write_at(3);
    EXPECT_FALSE(config_write(s, b));
    EXPECT_EQ(read_file(config_path()), first);
    atomic_fail_write_at(0);

    ASSERT_TRUE(config_write(s, b));
    std::string second = read_file(config_path());
    // Numbers are written with six decimals, so laps 9 appears as 9.000000.
    EXPECT_NE(second.find("laps=9.000000\n"), std::string::npos);
    // A successful write keeps the previous file as the .~1~ backup.
    EXPECT_EQ(read_file(config_path() + ".~1~"), first);

    // Every exit writes the file: the one backup follows the previous
    // version instead of a new numbered file piling up each time.
    s.laps = 11;
    ASSERT_TRUE(config_write(s, b));
    EXPECT_EQ(read_file(config_path() + ".~1~"), second);
    EXPECT_FALSE(std::filesystem::exists(config_path() + ".~2~"));
}

TEST_F(ConfigTest, SetupFilesStayInsideTheirFolderAndCarryTheSetup)
{
    // Names are trimmed of trailing spaces and newlines; separators, anything containing "..", and
    // blank names give no file.
    struct { const char* name; const char* file; } names[] = {
        {"fast  \n", "@setups/fast"}, {"a/b", nullptr}, {"x\\y", nullptr}, {"..", nullptr},
        {"a..b", nullptr}, {"   ", nullptr}, {"", nullptr},
    };
    for (const auto& n : names) {
        char file[256] = "";
        EXPECT_EQ(setup_file_name(n.name, file, sizeof file), n.file != nullptr) << n.name;
        if (n.file) {
            EXPECT_STREQ(file, n.file);
        }
    }
    // A name that would leave the setups folder is refused before anything is written.
    EXPECT_FALSE(writesetup("../config", b));
    EXPECT_FALSE(readsetup("missing", &b));

    bike_setup mine = b;
    text_copy(mine.bike, sizeof mine.bike, "yz250f(2008)");
    mine.stability = 40;
    mine.roll_damping = 12;
    mine.front_brake = brake_normal;
    ASSERT_TRUE(writesetup("mine", mine));
    std::string text = read_file(roots.home + "/setups/mine");
    // rfind at position 0 checks that the file starts with the bike line.
    EXPECT_EQ(text.rfind("bike=yz250f(2008)\n", 0), 0u) << text;
    EXPECT_EQ(text.find("xres="), std::string::npos);   // the setup block only

    bike_setup back;
    setup_defaults(&back);
    ASSERT_TRUE(readsetup("mine", &back));
    EXPECT_STREQ(back.bike, "yz250f(2008)");
    EXPECT_DOUBLE_EQ(back.stability, 40);
    EXPECT_DOUBLE_EQ(back.roll_damping, 12);
    EXPECT_EQ(back.front_brake, brake_normal);
}

TEST_F(ConfigTest, OnlyTheHomeRootsConfigurationIsRead)
{
    // A configuration in the game root is not read: config_read fails and laps keeps its default
    // of 5.
    write_file(roots.game + "/config", "laps=9\n");
    roots.reset();
    EXPECT_FALSE(config_read(&s, &b));
    EXPECT_EQ(s.laps, 5);
}
