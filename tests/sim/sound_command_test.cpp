// sound_command_test.cpp -- "vortrak-sim sound" with the generated data
// pack: the note's firing fundamental, measured from the WAV, follows the
// engine speed; the level follows the load and the distance; an
// approaching bike is higher than a receding one by the Doppler ratio; a
// ride renders in range and repeats byte for byte; bad arguments are
// refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data_roots.h"
#include "flat_track.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/sound_command.h"
#include "test_support.h"

namespace {

// Each test gets its own scratch data roots built from the game folder, and `scratch` is only
// another name for `roots.dir`, so the WAV, log and output files of one test never reach another.
// SetUp and TearDown bracket each test with the headless platform and a log file inside that
// scratch folder.
struct SoundCommand : ::testing::Test {
    scratch_data_roots roots{VK_GAME_DIR};
    const scratch_dir& scratch = roots.dir;

    void SetUp() override
    {
        // The log variable is set before `log_reset_for_tests`, then the headless window
        // operations are installed before `roots.reset()`.
        set_env("KOBU_LOGFILE", (scratch / "log.txt").c_str());
        write_file(roots.home + "/.keep", "");
        log_reset_for_tests();
        headless_configure({});
        platform_install(&headless_window_ops);
        roots.reset();
    }
    // Undoes SetUp in reverse: the log is closed and reset, the platform removed and the log
    // variable cleared.
    void TearDown() override
    {
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
    }

    // Calls the sound command in-process with exactly the given words as argv. `args` is taken by
    // value so the `char*` pointers into its strings stay valid for the whole call. Returns the
    // command's exit status and, only when `err` is given, fills it with everything written to
    // stderr.
    int run(std::vector<std::string> args, std::string* err = nullptr)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // Both files are opened with "w+b", so each call truncates them and `err` holds only this
        // run's messages; out.txt is written but never read back.
        FILE* out = std::fopen((scratch / "out.txt").c_str(), "w+b");
        FILE* e = std::fopen((scratch / "err.txt").c_str(), "w+b");
        int status = sim_sound_main(int(argv.size()), argv.data(), out, e);
        std::fclose(out);
        std::fclose(e);
        if (err)
            *err = read_file(scratch / "err.txt");
        return status;
    }
};

// The samples of a 16-bit mono 44100 Hz WAV file written by the command.
std::vector<double> wav_samples(const std::string& bytes)
{
    // An empty vector comes back when the bytes are shorter than the 44-byte header or the "RIFF",
    // "WAVEfmt " and "data" tags are not at offsets 0, 8 and 36. `rms` then gives 0 and
    // `fundamental` gives 0, so the checks that follow fail.
    std::vector<double> s;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 8, "WAVEfmt ") ||
        bytes.compare(36, 4, "data"))
        return s;
    // Reads a little-endian 16-bit value; the `uint8_t` casts keep a byte such as 0xF0 from
    // sign-extending into the high bits.
    auto u16 = [&](size_t i) { return unsigned(uint8_t(bytes[i])) | unsigned(uint8_t(bytes[i + 1])) << 8; };
    EXPECT_EQ(u16(20), 1u);    // PCM
    EXPECT_EQ(u16(22), 1u);    // mono
    // The sample rate is a 32-bit field at offset 24, built from its two 16-bit halves.
    EXPECT_EQ(u16(24) | u16(26) << 16, unsigned(sound_render_rate));
    EXPECT_EQ(u16(34), 16u);
    // Everything after the 44-byte header is taken as sample pairs without reading the data
    // chunk's size, and an odd trailing byte is dropped.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<int16_t>(u16(i)));
    return s;
}

double rms(const std::vector<double>& s)
{
    double sum = 0;
    for (double v : s)
        sum += v * v;
    // An empty signal gives 0 instead of dividing by zero.
    return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// The fundamental by autocorrelation: the first lag, between 1/400 s and
// 1/12 s, whose normalised correlation is a peak within 15 % of the best,
// refined by a parabola through its neighbours.
double fundamental(const std::vector<double>& s)
{
    // Half a second at 44100 Hz is the window that is compared with itself shifted by each lag.
    const int n = 22050;
    // At 44100 Hz these are lags 110 and 3675 samples, that is 400.9 Hz down to 12 Hz.
    const int lo = sound_render_rate / 400, hi = sound_render_rate / 12;
    // The lag loop reaches hi + 1, so the last sample read is at n + hi; a shorter signal returns
    // 0.
    if (s.size() < size_t(n + hi + 1))
        return 0;
    // Sized hi + 2 so `r[hi + 1]` exists; lags below lo - 1 are never filled.
    std::vector<double> r(hi + 2, 0);
    // The mean is taken over every sample the correlation reads, so a DC offset does not raise the
    // correlation at every lag.
    double mean = 0;
    for (int i = 0; i < n + hi; i++)
        mean += s[i];
    mean /= n + hi;
    double e0 = 0;
    for (int i = 0; i < n; i++)
        e0 += (s[i] - mean) * (s[i] - mean);
    // One lag beyond each end is also computed so every candidate between lo and hi has both
    // neighbours for the peak test and the parabola.
    for (int lag = lo - 1; lag <= hi + 1; lag++) {
        double sum = 0;
        for (int i = 0; i < n; i++)
            sum += (s[i] - mean) * (s[i + lag] - mean);
        r[lag] = sum / e0;
    }
    double best = 0;
    for (int lag = lo; lag <= hi; lag++)
        best = std::max(best, r[lag]);
    // The shortest lag that is a local peak within 15 % of the best wins, because whole multiples
    // of the period correlate almost as well. For a 50 Hz tone, lags 882 and 1764 both peak; 882
    // is found first.
    for (int lag = lo; lag <= hi; lag++)
        if (r[lag] >= 0.85 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            // The parabola through (lag-1, a), (lag, b) and (lag+1, c) has its vertex at 0.5(a -
            // c)/d. For example, a = 0.8, b = 1 and c = 0.9 give d = -0.3 and a shift of +0.167
            // samples. A flat triple (d = 0) keeps the whole lag.
            double d = a - 2 * b + c;
            double shift = d != 0 ? 0.5 * (a - c) / d : 0;
            return sound_render_rate / (lag + shift);
        }
    // No qualifying peak returns 0, which fails the tolerance check in the callers.
    return 0;
}

// The expected fundamental is rpm × firings per revolution / 60. For example, 6000 rpm gives 50 Hz
// on the 0.5 bike and 100 Hz on the 1 bike, and the measured value must land within 3 % of it.
TEST_F(SoundCommand, FundamentalIsTheFiringRateAndLevelRisesWithLoad)
{
    struct {
        const char* bike;
        double firings_per_rev;
    } bikes[] = {{"crf450(2013)", 0.5}, {"cr125", 1}};
    for (const auto& b : bikes)
        for (int rpm : {3000, 6000, 9000}) {
            // Every render overwrites the same file and is read back before the next render.
            std::string wav = scratch / "f.wav";
            ASSERT_EQ(run({"--bike", b.bike, "--rpm", std::to_string(rpm), "--load", "1", "--seconds", "1.5",
                           "--out", wav}),
                          0);
            double want = rpm * b.firings_per_rev / 60;
            double got = fundamental(wav_samples(read_file(wav)));
            EXPECT_NEAR(got, want, 0.03 * want) << b.bike << " at " << rpm;
            std::printf("  %-13s %5d rpm: fundamental %7.2f Hz (firing rate %7.2f)\n", b.bike, rpm, got, want);
        }
    for (const auto& b : bikes) {
        double last = 0;
        // Each load step must raise the RMS by more than 10 % over the previous one; `last` starts
        // at 0, so the load of 0 only needs a level above zero.
        for (const char* load : {"0", "0.5", "1"}) {
            std::string wav = scratch / "l.wav";
            ASSERT_EQ(run({"--bike", b.bike, "--rpm", "6000", "--load", load, "--seconds", "1", "--out", wav}), 0);
            double level = rms(wav_samples(read_file(wav)));
            EXPECT_GT(level, last * 1.1) << b.bike << " load " << load;
            std::printf("  %-13s load %-3s: rms %.0f\n", b.bike, load, level);
            last = level;
        }
    }
}

TEST_F(SoundCommand, DopplerRaisesAnApproachingBikeAndDistanceLowersIt)
{
    std::string wav = scratch / "d.wav";
    // Every render writes the same d.wav and returns its samples at once, before the next render
    // overwrites it.
    auto render = [&](const char* distance, const char* approach) {
        EXPECT_EQ(run({"--bike", "250sx(2012)", "--rpm", "7000", "--load", "1", "--seconds", "1.5", "--distance",
                       distance, "--approach", approach, "--out", wav}),
                  0);
        return wav_samples(read_file(wav));
    };
    double up = fundamental(render("20", "60"));
    double down = fundamental(render("20", "-60"));
    // With 1140.63 ft/s as the speed of sound and 60 ft/s of approach, the ratio (1 + 0.0526)/(1 -
    // 0.0526) is about 1.111. It equals the approaching pitch over the receding pitch for a moving
    // source.
    double ratio = (1 + 60 / 1140.63) / (1 - 60 / 1140.63);
    EXPECT_NEAR(up / down, ratio, 0.03 * ratio);
    std::printf("  approaching %.2f Hz, receding %.2f Hz: ratio %.4f (Doppler %.4f)\n", up, down, up / down, ratio);
    // Gain 1 / (1 + (r - 1) / 48): 49 ft is half of full, 97 ft a third.
    double near = rms(render("49", "0"));
    double far = rms(render("97", "0"));
    EXPECT_NEAR(far / near, 2.0 / 3.0, 0.05);
    std::printf("  rms at 49 ft %.0f, at 97 ft %.0f: ratio %.3f (law 0.667)\n", near, far, far / near);
}

TEST_F(SoundCommand, RideRendersInRangeAndRepeatsByteForByte)
{
    // The flat track is written into the home root, and the roots are reset afterwards, the same
    // order SetUp uses after writing there.
    ASSERT_TRUE(write_flat_track(roots.home.c_str(), "flat", 8, 4.0f));
    roots.reset();
    std::string bytes[2];
    // Two identical renders go to separate files so the bytes can be compared in full.
    for (int i = 0; i < 2; i++) {
        std::string wav = scratch / ("ride" + std::to_string(i) + ".wav");
        ASSERT_EQ(run({"--bike", "crf450(2013)", "--ride", "--track", "flat", "--seconds", "60", "--throttle", "0.7",
                       "--auto-shift", "--distance", "5", "--out", wav}),
                  0);
        bytes[i] = read_file(wav);
    }
    std::vector<double> s = wav_samples(bytes[0]);
    // A 60-second ride must give exactly 60 × the render rate samples, for example 2,646,000 at
    // 44100 Hz.
    ASSERT_EQ(s.size(), size_t(60 * sound_render_rate));
    double peak = 0;
    for (double v : s) {
        ASSERT_TRUE(std::isfinite(v) && v >= -32768 && v <= 32767);
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 1000);   // not silent
    // Byte-for-byte equality of the two files shows the ride render is deterministic.
    EXPECT_TRUE(bytes[0] == bytes[1]);
}

TEST_F(SoundCommand, BadArgumentsAreRefused)
{
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--rpm", "6000", "--load", "1", "--seconds", "1", "--out", "x.wav"}, "--bike is required"},
        {{"--bike", "cr125", "--rpm", "6000", "--load", "1", "--seconds", "1"}, "--out is required"},
        {{"--bike", "cr125", "--rpm", "6000", "--load", "2", "--seconds", "1", "--out", "x.wav"}, "--load wants"},
        {{"--bike", "cr125", "--rpm", "nan", "--load", "1", "--seconds", "1", "--out", "x.wav"}, "--rpm wants"},
        {{"--bike", "cr125", "--load", "1", "--seconds", "1", "--out", "x.wav"}, "are required without --ride"},
        {{"--bike", "cr125", "--rpm", "1", "--load", "1", "--seconds", "1", "--track", "t", "--out", "x.wav"},
         "unknown option --track"},
        {{"--bike", "nosuch", "--rpm", "1", "--load", "1", "--seconds", "1", "--out", "x.wav"}, "no bike model"},
        {{"--bike", "cr125", "--ride", "--seconds", "1", "--out", "x.wav"}, "--track"},
        {{"--bike", "cr125", "--rpm", "1", "--load", "1", "--seconds", "1", "--out", scratch / "no/such/x.wav"},
         "there is no folder"},
    };
    // Each refusal must exit with status 1 and name the problem on stderr. The last case points
    // `--out` into a folder that does not exist, and the check after the loop shows the command
    // did not create that folder.
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.args, &err), 1) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_FALSE(file_exists(scratch / "no"));
}

}  // namespace
