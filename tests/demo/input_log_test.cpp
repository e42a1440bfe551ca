// input_log_test.cpp -- the ".vkinputs" side file: what is written reads
// back exactly (controls as the bike takes them, the tenth value written
// only when set), and hostile files (values out of range, more lines than
// the demo holds, compressed bombs, a FIFO) are refused with a reason that
// names the line, without inflating more than the demo can need.
#include "demo_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include "bike/setup.h"
#include "demo/input_log.h"
#include "test_support.h"

namespace {

input_log_setup sample_setup()
{
    input_log_setup s = {};
    s.seed = 9;
    std::strcpy(s.track, "rabbithill");
    s.lineup[0] = 2;
    s.lineup[1] = 1;
    s.laps = 3;
    s.roost_frequency = 250;
    setup_defaults(&s.setup);
    return s;
}

std::string gunzip(const std::string& path)
{
    std::string out;
    gzFile f = gzopen(path.c_str(), "rb");
    char block[4096];
    for (int n; f && (n = gzread(f, block, sizeof block)) > 0;)
        out.append(block, size_t(n));
    if (f)
        gzclose(f);
    return out;
}

// The text of a log the recorder writes for sample_setup, up to and
// including its "inputs" line.
std::string recorded_header(const std::string& path)
{
    input_log_begin(sample_setup());
    EXPECT_TRUE(input_log_finish(path.c_str()));
    std::string text = gunzip(path);
    return text.substr(0, text.find("inputs\n") + 7);
}

int lines_in(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// head, then block `times` times, then tail, as one gzip member made in
// pieces: a large text never held whole.
std::string gzip_repeated(const std::string& head, const std::string& block, int times, const std::string& tail)
{
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    char buffer[65536];
    auto feed = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (int i = 0; i < times; i++)
        feed(block, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

long peak_rss_kb()
{
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

const char* const idle_line = "5 1 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0 0x1p+0 0x0p+0 0x0p+0 0x0p+0\n";

struct InputLog : ::testing::Test {
    scratch_dir dir;
    std::string path = dir / "r.vkinputs";
    std::string why_of(const std::string& text, int64_t bound = 100)
    {
        write_file(path, gzip_text(text));
        input_log log;
        char why[256] = "";
        bool ok = input_log_read(path.c_str(), bound, &log, why, sizeof why);
        EXPECT_FALSE(ok) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
        EXPECT_EQ(log.entries, nullptr);
        if (ok)
            input_log_free(&log);
        return why;
    }
};

TEST_F(InputLog, AWrittenLogReadsBackAndTheTenthValueIsWrittenOnlyWhenSet)
{
    bike_controls plain = {-0.25f, 0.3f, 0, 1, 1, 0.5f, 0, 0, 0.75f, 0};
    bike_controls back = plain;
    back.return_to_track = 1;
    bike_controls wild = plain;   // as a rider's clutch ramp or a bad script may give
    wild.clutch = 1.03f;
    wild.throttle = 1e30f;
    input_log_begin(sample_setup());
    input_log_note(10, 1, plain);
    input_log_note(11, 1, back);
    input_log_note(12, 1, wild);
    ASSERT_TRUE(input_log_finish(path.c_str()));

    std::string text = gunzip(path);
    EXPECT_NE(text.find("\n10 1 -0x1p-2 0x1.333334p-2 0x0p+0 0x1p+0 1 0x1p-1 0x0p+0 0x0p+0 0x1.8p-1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n11 1 -0x1p-2 0x1.333334p-2 0x0p+0 0x1p+0 1 0x1p-1 0x0p+0 0x0p+0 0x1.8p-1 0x1p+0\n"),
              std::string::npos)
        << text;

    input_log log;
    char why[256] = "";
    ASSERT_TRUE(input_log_read(path.c_str(), 3, &log, why, sizeof why)) << why;
    ASSERT_EQ(log.count, 3);
    EXPECT_EQ(std::memcmp(&log.entries[0].controls, &plain, sizeof plain), 0);
    EXPECT_EQ(std::memcmp(&log.entries[1].controls, &back, sizeof back), 0);
    EXPECT_EQ(log.entries[2].controls.clutch, 1.0f);
    EXPECT_EQ(log.entries[2].controls.throttle, 1.0f);
    EXPECT_EQ(log.entries[2].tick, 12);
    EXPECT_EQ(log.entries[2].slot, 1);
    EXPECT_STREQ(log.setup.track, "rabbithill");
    EXPECT_EQ(log.setup.lineup[1], 1);
    input_log_free(&log);

    // The same text stored uncompressed reads the same.
    write_file(path, text);
    ASSERT_TRUE(input_log_read(path.c_str(), 3, &log, why, sizeof why)) << why;
    EXPECT_EQ(log.count, 3);
    input_log_free(&log);

    // A demo of one frame fewer holds one line fewer.
    EXPECT_FALSE(input_log_read(path.c_str(), 2, &log, why, sizeof why));
    EXPECT_NE(std::string(why).find("more input lines than its demo has ticks"), std::string::npos) << why;
}

TEST_F(InputLog, HostileLinesAreRefusedNamingTheLine)
{
    std::string header = recorded_header(path);
    std::string before_inputs = header.substr(0, header.size() - 7);
    int first = lines_in(header) + 1;   // the number of the first input line
    const std::string idle = idle_line;
    const struct {
        const char* what;
        std::string text;
        int line;           // 0: no line named
        const char* why;
    } cases[] = {
        {"throttle 1e30", header + "5 1 0 0x1.93e594p+99 0 0 0 1 0 0 0\nend\n", first, "throttle"},
        {"not a number", header + "5 1 0 nan 0 0 0 1 0 0 0\nend\n", first, "does not parse"},
        {"return_to_track 2", header + "5 1 0 0 0 0 0 1 0 0 0 0x1p+1\nend\n", first, "return_to_track"},
        {"shift 2", header + "5 1 0 0 0 0 2 1 0 0 0\nend\n", first, "shift"},
        {"eleven values", header + "5 1 0 0 0 0 0 1 0 0 0 0 0\nend\n", first, "does not parse"},
        {"slot 160", header + "5 160 0 0 0 0 0 1 0 0 0\nend\n", first, "does not parse"},
        {"back in time", header + idle + "4 1 0 0 0 0 0 1 0 0 0\nend\n", first + 1, "goes back in time"},
        {"long line", header + std::string(2000, '7') + "\nend\n", first, "longer than 1023"},
        {"setup out of range", before_inputs + "setup stability 0x1p+30\ninputs\nend\n", first - 1, "outside 0 to 100"},
        {"setup not finite", before_inputs + "setup leveling inf\ninputs\nend\n", first - 1, "finite"},
        {"time limit over a day", before_inputs + "duration 11059201\ninputs\nend\n", first - 1, "duration"},
        {"text after the end", header + "end\n" + idle, 0, "goes on after"},
        {"no end", header + idle, 0, "cut short"},
    };
    for (const auto& c : cases) {
        std::string why = why_of(c.text);
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        if (c.line) {
            EXPECT_NE(why.find("line " + std::to_string(c.line) + " "), std::string::npos) << c.what << ": " << why;
        }
    }
}

// A small file that inflates to far more than its demo can need is
// refused as soon as it passes that need, in input lines or in text, and
// reading it never holds the inflated text.
TEST_F(InputLog, CompressedBombsStopAtTheDemosNeed)
{
    std::string header = recorded_header(path);
    std::string lines;
    for (int i = 0; i < 1000; i++)
        lines += idle_line;   // 63 KB
    std::string future;
    for (int i = 0; i < 4000; i++)
        future += "setup future_key 1\n";   // 76 KB of keys a later version may write
    const struct {
        const char* what;
        std::string packed;
        const char* why;
    } bombs[] = {
        {"input lines", gzip_repeated(header, lines, 600, "end\n"), "more input lines than its demo has ticks"},
        {"header lines", gzip_repeated(header.substr(0, header.size() - 7), future, 600, "inputs\nend\n"),
         "more than its demo can need"},
    };
    for (const auto& b : bombs) {
        ASSERT_LT(b.packed.size(), 1u << 20) << b.what;   // over 38 MB inflated
        write_file(path, b.packed);
        long before = peak_rss_kb();
        input_log log;
        char why[256] = "";
        EXPECT_FALSE(input_log_read(path.c_str(), 2561, &log, why, sizeof why)) << b.what;
        EXPECT_NE(std::string(why).find(b.why), std::string::npos) << b.what << ": " << why;
        EXPECT_LT(peak_rss_kb() - before, 16 * 1024) << b.what;   // KiB: far under the inflated size
    }
}

TEST_F(InputLog, AFifoOrAMissingFileIsNamed)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    input_log log;
    char why[256] = "";
    EXPECT_FALSE(input_log_read(path.c_str(), 100, &log, why, sizeof why));
    EXPECT_NE(std::string(why).find("is a FIFO, not a regular file"), std::string::npos) << why;
    std::string missing = dir / "none.vkinputs";
    EXPECT_FALSE(input_log_read(missing.c_str(), 100, &log, why, sizeof why));
    EXPECT_NE(std::string(why).find("missing"), std::string::npos) << why;
}

}  // namespace
