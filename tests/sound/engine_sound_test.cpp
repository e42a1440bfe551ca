// Engine sound: templates and the pipe, the ".braap" search, malformed
// ".braap" and "SOUNDTABLE" files, synthesis under hostile engine states,
// the voice's rate, volume and pan, and the voice kept sample for sample
// on the mixer.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/file_index.h"
#include "data_roots.h"
#include "platform/mixer.h"
#include "platform/sound.h"
#include "sound/engine_sound.h"
#include "test_support.h"

namespace {

// Console messages from the engine sound code collect here once SetUp installs `capture`; each
// test clears the list first, and TearDown uninstalls the hook.
std::vector<std::string> messages;
void capture(const char* text) { messages.push_back(text); }

// Releases what `engine_sound_load` set up, then frees the struct that `load` allocated with
// `new`.
struct sound_deleter {
    void operator()(engine_sound* s) const
    {
        engine_sound_release(s);
        delete s;
    }
};
using sound_ptr = std::unique_ptr<engine_sound, sound_deleter>;

// Loads with the given class and graphics path; the tests read the outcome from `s->p` and the
// captured messages, not from a return value.
sound_ptr load(const char* cls, const char* graphics)
{
    sound_ptr s(new engine_sound);
    engine_sound_load(s.get(), cls, graphics);
    return s;
}

// `count` little-endian 16-bit samples of a sawtooth with a period of 64 samples. It rises from
// -12800 to 12400 in steps of 400, giving 2 × count bytes.
std::string raw(int count)
{
    std::string b;
    for (int i = 0; i < count; i++) {
        int16_t v = static_cast<int16_t>((i % 64) * 400 - 12800);
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    return b;
}

// `put` writes under the game root and resets the roots after each write, so the next load finds
// the new file.
struct EngineSound : ::testing::Test {
    scratch_data_roots roots;
    void SetUp() override
    {
        messages.clear();
        engine_sound_set_console(capture);
    }
    void TearDown() override { engine_sound_set_console(nullptr); }
    void put(const std::string& name, const std::string& bytes)
    {
        write_file(roots.game + "/" + name, bytes);
        roots.reset();
    }
};

// ---- templates and the pipe ------------------------------------------------------

TEST(EngineSoundTemplate, ClassesPickStrokeTableAndPipe)
{
    struct {
        const char* cls;
        float firings, low, high;
        const char* table;
    } cases[] = {
        {"450f", 0.5f, -2.5f, 2.5f, "default_four_stroke"},
        {"250f", 0.5f, -2.5f, 2.5f, "default_four_stroke"},
        {"250", 1, -3.5f, 3.5f, "default_two_stroke"},
        {"125", 1, -3.5f, 3.5f, "default_two_stroke"},
        {"50", 1, -3.5f, 1.5f, "default_two_stroke"},
    };
    for (const auto& c : cases) {
        engine_sound_params p = engine_sound_template(c.cls);
        EXPECT_EQ(p.firings_per_rev, c.firings) << c.cls;
        EXPECT_EQ(p.low_torque, c.low) << c.cls;
        EXPECT_EQ(p.high_torque, c.high) << c.cls;
        EXPECT_STREQ(p.table->name, c.table) << c.cls;
    }
    // The four-stroke pipe: 16 taps of -0.85 / 16 from 386 samples down to 315.
    engine_sound_params p = engine_sound_template("450f");
    // Each of the 16 taps carries -0.85 / 16 = -0.053125 of the reflection.
    for (int i = 0; i < sound_tap_count; i++)
        EXPECT_FLOAT_EQ(p.tap_gain[i], -0.053125f) << i;
    // The offsets are stored as ring size minus the delay, so subtracting gives the delay in
    // samples.
    EXPECT_EQ(sound_ring_size - p.tap_offset[0], 386);
    EXPECT_EQ(sound_ring_size - p.tap_offset[15], 315);
    // One tap (last below first): the whole reflection at the full length.
    engine_sound_pipe(&p, 2.0f, 0.5f, 0.6f, 20, 3);
    EXPECT_FLOAT_EQ(p.tap_gain[15], 0.6f);
    EXPECT_EQ(sound_ring_size - p.tap_offset[15], 154);
    EXPECT_FLOAT_EQ(p.tap_gain[14], -0.053125f);   // untouched
    // Absurd lengths keep the delay inside the ring.
    engine_sound_pipe(&p, -50.0f, 1.0f, 0.5f, 0, 0);
    engine_sound_pipe(&p, 1.0e9f, 1.0f, 0.5f, 1, 1);
    EXPECT_EQ(sound_ring_size - p.tap_offset[0], 1);
    EXPECT_EQ(sound_ring_size - p.tap_offset[1], sound_ring_size - 1);
}

TEST(EngineSoundTemplate, BraapSearchCutsAtEachDashThenTheClassDefault)
{
    char names[8][512];
    // The image path becomes a ".braap" name, cut back at each dash from the right, with the
    // class's default file last.
    int n = engine_sound_braap_names("250f", "@bikes/yz250f-blue-se.png", names, 8);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(names[0], "@bikes/yz250f-blue-se.braap");
    EXPECT_STREQ(names[1], "@bikes/yz250f-blue.braap");
    EXPECT_STREQ(names[2], "@bikes/yz250f.braap");
    EXPECT_STREQ(names[3], "@default250f.braap");
    EXPECT_EQ(engine_sound_braap_names("500", nullptr, names, 8), 0);   // no class default
}

TEST(EngineSoundTemplate, NumbersFollowTheGrammar)
{
    // Signed decimals with an optional fraction and exponent are accepted. The words inf, nan and
    // infinity are refused, as are hex, values beyond float range (1e39 and up), a bare "e" or
    // ".", empty text and trailing units.
    struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"12", true, 12},       {"-0.5", true, -0.5f}, {"+.25", true, 0.25f}, {"3.", true, 3},
        {"1e3", true, 1000},    {"2.5E-1", true, 0.25f},
        {"inf", false, 0},      {"nan", false, 0},     {"-infinity", false, 0}, {"0x10", false, 0},
        {"1e999", false, 0},    {"1e", false, 0},      {".", false, 0},         {"", false, 0},
        {"5rpm", false, 0},     {"1e39", false, 0},
    };
    for (const auto& c : cases) {
        // `v` starts at -99 and is compared only for accepted texts.
        float v = -99;
        EXPECT_EQ(sound_parse_number(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, c.value) << c.text;
        }
    }
}

// ---- files -------------------------------------------------------------------------

TEST_F(EngineSound, BraapFileSetsPipeListsAndTable)
{
    put("bikes/t/a.raw", raw(400));
    // Two rows keyed 1000 and 9000 and two columns keyed 0 and 1 give four cells. Each cell lists
    // remap entries up to -1, then a period count and a sample file, so "2 0 -1 4 a.raw" gives
    // `cells[1]` two remap entries.
    put("bikes/t/soundtable", "SOUNDTABLE 2 2\n1000 9000\n0 1\n-1 4 a.raw\n2 0 -1 4 a.raw\n-1 2 a.raw\n-1 1 a.raw\n");
    // Comments, the trailing comment after "pipe 3" and the unknown key "unknown" must pass
    // without any console message.
    put("bikes/k1-red.braap",
        "# a comment line\n  pipe 3   # length only\nminrpm 1500\nlowtorque -4\nhightorque 30\n"
        "bias 10 -10 20\nscale 1 0.99\nsoundtable t/soundtable\nunknown 5\n");
    sound_ptr s = load("450f", "@bikes/k1-red.png");
    EXPECT_TRUE(messages.empty()) << messages[0];
    // The soundtable path is resolved relative to the ".braap" file's folder, hence the "@bikes/"
    // prefix.
    ASSERT_STREQ(s->p.table->name, "@bikes/t/soundtable");
    EXPECT_EQ(s->p.table->cells[1].remap_count, 2);
    EXPECT_EQ(s->p.min_rpm, 1500);
    EXPECT_EQ(s->p.low_torque, -4);
    EXPECT_EQ(s->p.high_torque, 30);
    EXPECT_EQ(s->p.bias_count, 3);
    EXPECT_EQ(s->p.scale_count, 2);
    // "pipe 3": all 16 taps, spread 0.918 and reflection -0.85 by default.
    for (int i = 0; i < sound_tap_count; i++)
        EXPECT_FLOAT_EQ(s->p.tap_gain[i], -0.053125f);
    EXPECT_EQ(sound_ring_size - s->p.tap_offset[0], 231);
}

TEST_F(EngineSound, MalformedBraapLinesLeaveDefaults)
{
    // Every line is malformed: non-finite or overflowing numbers, a missing value, misspelled
    // keys, a table that does not exist, and one outside the roots.
    put("bikes/k2.braap",
        "minrpm nan\nlowtorque inf\nhightorque 1e999\nbias 1e999 5\nscale\npipeX 3\nminrpm2 7\n"
        "soundtable missing/soundtable\nsoundtable ../../outside\n");
    sound_ptr s = load("250", "@bikes/k2.png");
    // These are the class "250" template values, the same ±3.5 torque as in the template test.
    EXPECT_EQ(s->p.min_rpm, 1000);
    EXPECT_EQ(s->p.low_torque, -3.5f);
    EXPECT_EQ(s->p.high_torque, 3.5f);
    ASSERT_EQ(s->p.bias_count, 1);
    EXPECT_EQ(s->p.bias[0], 0);
    ASSERT_EQ(s->p.scale_count, 1);
    EXPECT_EQ(s->p.scale[0], 1);
    EXPECT_STREQ(s->p.table->name, "default_two_stroke");
    for (float g : s->p.tap_gain)   // a file was read: no pipe line, no resonance
        EXPECT_EQ(g, 0);
    // Only the two soundtable lines produce messages; the bad numbers and keys are dropped without
    // a message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Error reading '@bikes/missing/soundtable'");
    EXPECT_EQ(messages[1], "Error reading '../../outside'");
}

TEST_F(EngineSound, MalformedTablesAreRefusedAndTheTemplateStays)
{
    // A minimal valid cell: no remap entries, one period, and the file a.raw.
    const std::string cell = "-1 1 a.raw\n";
    struct {
        const char* what;
        std::string table;
        const char* detail;   // a message before "Error reading", or null
    } cases[] = {
        {"no rows", "SOUNDTABLE 0 1\n0\n" + cell, "0 rows and 1 columns"},
        {"negative columns", "SOUNDTABLE 1 -2\n1000\n", "1 rows and -2 columns"},
        {"too many rows", "SOUNDTABLE 100000 1\n", "100000 rows"},
        {"wrong header", "SOUNDTABLES 1 1\n1000\n0\n" + cell, nullptr},
        {"header number in hex", "SOUNDTABLE 0x1 1\n1000\n0\n" + cell, nullptr},
        {"period count 0", "SOUNDTABLE 1 1\n1000\n0\n-1 0 a.raw\n", "period count"},
        {"negative period count", "SOUNDTABLE 1 1\n1000\n0\n-1 -3 a.raw\n", "period count"},
        {"period count nan", "SOUNDTABLE 1 1\n1000\n0\n-1 nan a.raw\n", "period count"},
        {"negative remap entry", "SOUNDTABLE 1 1\n1000\n0\n-5 -1 2 a.raw\n", "(0, 0) Bad remap entry"},
        {"remap entry past P", "SOUNDTABLE 1 1\n1000\n0\n0 4 -1 4 a.raw\n", "(0, 0) Bad remap entry"},
        {"remap entry not a number", "SOUNDTABLE 1 2\n1000\n0 1\n-1 1 a.raw\nx -1 1 a.raw\n", "(0, 1) Bad remap entry"},
        {"row key nan", "SOUNDTABLE 1 1\nnan\n0\n" + cell, nullptr},
        {"row key inf", "SOUNDTABLE 1 1\ninf\n0\n" + cell, nullptr},
        {"column key overflows", "SOUNDTABLE 1 1\n1000\n1e999\n" + cell, nullptr},
        {"truncated after the keys", "SOUNDTABLE 2 1\n1000 2000\n0\n" + cell, "(1, 0) Bad remap entry"},
        {"missing sample file", "SOUNDTABLE 1 1\n1000\n0\n-1 1 gone.raw\n", "Error reading '@c%d/gone.raw'"},
        {"sample file outside the roots", "SOUNDTABLE 1 1\n1000\n0\n-1 1 ../../x.raw\n", "Error reading '../../x.raw'"},
        {"empty sample file", "SOUNDTABLE 1 1\n1000\n0\n-1 1 empty.raw\n", "Error reading '@c%d/empty.raw'"},
        {"fewer samples than periods", "SOUNDTABLE 1 1\n1000\n0\n-1 500 a.raw\n", "Error reading '@c%d/a.raw'"},
    };
    // `i` names each case's own folder, c0, c1 and so on, and fills the `%d` in the expected
    // detail.
    int i = 0;
    for (const auto& c : cases) {
        std::string dir = "c" + std::to_string(i);
        // Only 100 samples, so asking for 500 periods from a.raw must be refused.
        put(dir + "/a.raw", raw(100));
        put(dir + "/empty.raw", "x");   // one byte: no whole sample
        put(dir + "/soundtable", c.table);
        put(dir + "/bike.braap", "pipe 4\nsoundtable soundtable\n");
        messages.clear();
        sound_ptr s = load("450f", ("@" + dir + "/bike.png").c_str());
        EXPECT_STREQ(s->p.table->name, "default_four_stroke") << c.what;
        ASSERT_FALSE(messages.empty()) << c.what;
        // Whatever went wrong, the last message names the table file.
        EXPECT_EQ(messages.back(), "Error reading '@" + dir + "/soundtable'") << c.what;
        if (c.detail) {
            char detail[256];
            snprintf(detail, sizeof detail, c.detail, i);
            bool found = false;
            for (const std::string& m : messages)
                found = found || m.find(detail) != std::string::npos;
            EXPECT_TRUE(found) << c.what << ": " << messages.front();
        }
        // The bike still sounds: synthesis from the template's table.
        uint8_t bytes[sound_max_update];
        // One update at 6000 rpm must still produce firings from the fallback table.
        engine_sound_synthesise(s.get(), sound_max_update, 6000, 2.5f, bytes);
        EXPECT_NE(s->firing_count, 0u) << c.what;
        i++;
    }
}

// ---- synthesis ------------------------------------------------------------------

TEST_F(EngineSound, FiringRateFollowsEngineSpeedWithinItsBounds)
{
    // 6000 rpm × 0.5 / 60 gives 50 and × 1 gives 100. At 100 rpm the same formula gives 0.83, so
    // the expected 5 is the lower bound, and 1e9 rpm is held at `sound_max_firing_rate`.
    struct {
        const char* cls;
        float rpm;
        float rate;
    } cases[] = {
        {"450f", 6000, 50}, {"450f", 100, 5}, {"125", 6000, 100}, {"125", 1.0e9f, sound_max_firing_rate},
    };
    for (const auto& c : cases) {
        sound_ptr s = load(c.cls, nullptr);
        // With `min_rpm` cleared, the 100 rpm case reaches synthesis unraised.
        s->p.min_rpm = 0;
        std::vector<uint8_t> bytes(sound_max_update);
        for (int i = 0; i < 4; i++)
            engine_sound_synthesise(s.get(), sound_max_update, c.rpm, 0, bytes.data());
        EXPECT_FLOAT_EQ(s->firing_rate, c.rate) << c.cls << " at " << c.rpm;
    }
}

TEST_F(EngineSound, HostileEngineStatesAndTablesKeepTheRingFinite)
{
    // Equal row keys and equal column keys: the interpolation must not divide by zero.
    put("e/a.raw", raw(300));
    put("e/soundtable", "SOUNDTABLE 2 2\n5000 5000\n0.5 0.5\n-1 3 a.raw\n-1 3 a.raw\n-1 3 a.raw\n-1 3 a.raw\n");
    // Two pipe lines, and a bias and scale near the float limits, stress the filter alongside the
    // degenerate keys.
    put("e/bike.braap", "pipe 9 1 -0.99 0 15\npipe 2 1 1.5 3 6\nsoundtable soundtable\nbias 1e30\nscale -1e30\n");
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct {
        float rpm, torque;
    } states[] = {{5000, 0}, {nan, 0}, {0, nan}, {inf, -inf}, {-inf, inf}, {1e30f, 1e30f}, {-5000, 0}};
    // Each state runs once with the hostile files and once with the class template alone.
    for (const char* graphics : {"@e/bike.png", static_cast<const char*>(nullptr)}) {
        sound_ptr s = load("250", graphics);
        std::vector<uint8_t> bytes(sound_max_update);
        for (const auto& st : states)
            for (int i = 0; i < 6; i++)
                engine_sound_synthesise(s.get(), sound_max_update, st.rpm, st.torque, bytes.data());
        // After every state, each ring sample must be finite and within ±16.
        for (float v : s->ring)
            ASSERT_TRUE(std::isfinite(v) && v >= -16 && v <= 16) << graphics;
        EXPECT_TRUE(std::isfinite(s->firing_rate) && s->firing_rate <= sound_max_firing_rate);
    }
    // The hostile files still parse without a single message.
    EXPECT_TRUE(messages.empty()) << messages[0];
}

// ---- rate, volume and pan ------------------------------------------------------------

TEST_F(EngineSound, VoiceFollowsDopplerDistanceAndSide)
{
    sound_ptr s = load("450f", nullptr);
    // The listener sits at the origin, still, with its third vector pointing to its right, as the
    // pan cases show.
    const sound_listener ear = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    const float nan = std::nanf("");
    struct {
        const char* what;
        sound_source src;
        float volume;
        int rate, vol, pan;
    } cases[] = {
        {"still, close", {{0, 0, -0.5f}, {0, 0, 0}}, 1, 44100, 32767, 0},
        {"49 ft: half volume", {{0, 0, -49}, {0, 0, 0}}, 1, 44100, 16383, 0},
        {"97 ft: a third", {{0, 0, -97}, {0, 0, 0}}, 1, 44100, 10922, 0},
        {"approaching at 60 ft/s", {{0, 0, -10}, {0, 0, 60}}, 1, 46549, 27593, 0},
        {"receding at 60 ft/s", {{0, 0, -10}, {0, 0, -60}}, 1, 41896, 27593, 0},
        {"faster than sound toward the ear", {{0, 0, -10}, {0, 0, 2000}}, 1, 5512, 27593, 0},
        {"to the right pans right", {{10, 0, 0}, {0, 0, 0}}, 1, 44100, 27593, 32767},
        {"to the left pans left", {{-10, 0, 0}, {0, 0, 0}}, 0.5f, 44100, 13796, -32767},
        {"on the listener", {{0, 0, 0}, {0, 0, 9000}}, 1, 44100, 32767, 0},
        {"a NaN velocity", {{0, 0, -10}, {nan, nan, nan}}, 1, 5512, 27593, 0},
        {"a NaN position", {{nan, 0, 0}, {0, 0, 0}}, 1, 44100, 0, 0},
        {"silenced", {{0, 0, -10}, {0, 0, 0}}, 0, 44100, 0, 0},
    };
    for (const auto& c : cases) {
        // The base rate is 44100. Volume is 32767 × the given volume / (1 + (r - 1)/48), so 10 ft
        // gives 48/57, or 27593. Doppler scales the rate by 1140.63/(1140.63 ∓ 60), giving 46549
        // and 41896. 5512 is the floor for a source at or above the speed of sound and for a NaN
        // velocity, while a NaN position silences the voice.
        voice_setting v = engine_sound_voice_setting(*s, c.src, ear, c.volume);
        EXPECT_NEAR(v.rate, c.rate, 1) << c.what;
        EXPECT_NEAR(v.volume, c.vol, 1) << c.what;
        EXPECT_NEAR(v.pan, c.pan, 1) << c.what;
    }
}

TEST_F(EngineSound, VoiceHoldsTheRingSampleForSampleAtAnyMixerRate)
{
    // Ring positions must line up at a mixer rate below, equal to and above 44100.
    for (int rate : {22050, 44100, 88320}) {
        ASSERT_TRUE(audio_open_readback(rate, 512));
        sound_ptr s = load("125", nullptr);
        ASSERT_NE(s->voice, nullptr);
        // The voice buffer is the ring itself, the same length at any mixer rate.
        EXPECT_EQ(s->voice->samples->length, sound_ring_size) << rate;
        // Updates keep the write position 4410 samples ahead of the play position.
        const sound_listener ear = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
        // Each update is followed by one mixed block of 512 samples, so writing and playing
        // advance together.
        for (int i = 0; i < 40; i++) {
            engine_sound_update(s.get(), 8000, 3.5f, {{0, 0, -1}, {0, 0, 0}}, ear, 1);
            audio_mix_block();
        }
        int p = sound_position(s->voice);
        // The write position should lead the play position by `sound_ahead`, less the one mixed
        // block counted in ring samples: 1024 at 22050, 512 at 44100 and 255 at 88320. It wraps at
        // the ring size and is allowed two samples of slack.
        EXPECT_NEAR(static_cast<int>(s->write_pos), (p + sound_ahead - 512 * 44100 / rate) % sound_ring_size, 2)
            << rate;
        // The sound and its voice are released before the audio device is closed.
        s.reset();
        audio_close();
    }
}

}  // namespace
