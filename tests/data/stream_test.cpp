// stream_test.cpp -- opening names through the data roots and archives,
// gzip and ".scram" reading, backups, seeking and line reading.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <zlib.h>

#include "data/file_index.h"
#include "data/paths.h"
#include "data/scramble.h"
#include "data/stream.h"
#include "data/atomic_file.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

// These are bits of the gzip header's flag byte: header CRC, extra field, file name and comment.
// gzip_bytes writes their fields in the order the format requires (extra, name, comment, CRC),
// which is not ascending bit order.
constexpr int fhcrc = 2, fextra = 4, fname = 8, fcomment = 16;

class StreamTest : public ::testing::Test {
protected:
    // roots must stay declared before the references that bind to its members.
    scratch_data_roots roots;
    const scratch_dir& dir = roots.dir;
    const std::string& home = roots.xdg;
    const std::string& game = roots.game;

    // Inside StreamTest bodies this member hides any free function named home_root, so home_root()
    // there is this std::string: the home root under the scratch xdg folder, with its trailing
    // '/'.
    std::string home_root() const { return home + "/Vortrak/"; }
};

// Everything left in the stream, read in odd-sized pieces.
std::string read_rest(file_stream* s)
{
    std::string out;
    char buf[777];
    // The loop stops at the first return of 0 or less, so end of file and a read error both end
    // it; callers tell the two apart with stream_failed.
    for (int n; (n = stream_read(s, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

std::string read_name(const std::string& name)
{
    file_stream* s = stream_open(name.c_str(), "rb");
    if (!s)
        return "<none>";
    std::string out = read_rest(s);
    stream_close(s);
    return out;
}

void put_le32(std::string& out, uint32_t v)
{
    // Writes the least significant byte first, as gzip stores its CRC and size, so 0x01020304
    // becomes 04 03 02 01.
    for (int i = 0; i < 4; i++)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string deflate_raw(const std::string& data)
{
    z_stream z{};
    // A window of -15 asks zlib for raw deflate data with no zlib header or checksum, since
    // gzip_bytes adds its own header and trailer. deflateBound sizes out so that a single Z_FINISH
    // call completes.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A gzip file built by hand, so each header flag can be set on its own.
std::string gzip_bytes(const std::string& data, int flags = 0, const std::string& extra = "xy")
{
    // The header bytes are the two magic bytes, method 8 (deflate), the flags, a four-byte
    // modification time, extra flags 0 and an operating-system byte.
    std::string out = { '\x1f', '\x8b', 8, static_cast<char>(flags), 1, 2, 3, 4, 0, 3 };
    if (flags & fextra) {
        // The extra field's length comes first as two little-endian bytes, so extra may be at most
        // 65535 bytes; the 20000-byte field used below fits.
        out += static_cast<char>(extra.size() & 0xff);
        out += static_cast<char>(extra.size() >> 8);
        out += extra;
    }
    if (flags & fname)
        out += std::string("name.txt") + '\0';
    if (flags & fcomment)
        out += std::string("a comment") + '\0';
    if (flags & fhcrc)
        out += "\x12\x34";
    out += deflate_raw(data);
    // The trailer is the CRC-32 of the uncompressed data followed by its length, both
    // little-endian. Its first CRC byte lies 8 bytes before the end, and the top byte of the
    // length is the very last byte.
    put_le32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))));
    put_le32(out, static_cast<uint32_t>(data.size()));
    return out;
}

std::string scrambled(const std::string& data)
{
    // Makes room for the data plus the scramble header, then cuts the result to the length
    // scramble_encode reports.
    std::string out(data.size() + scramble_header_size, '\0');
    int32_t n = scramble_encode(data.data(), static_cast<int32_t>(data.size()), reinterpret_cast<uint8_t*>(out.data()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Letters from a fixed generator: compresses to several 16 KiB blocks.
std::string sample_text(size_t size)
{
    std::string s(size, ' ');
    uint32_t x = 12345;
    for (size_t i = 0; i < size; i++) {
        // A linear congruential step. Every 61st byte (i = 60, 121, ...) is a newline, so each
        // line holds 60 letters.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>('a' + (x >> 16) % 26);
        if (i % 61 == 60)
            s[i] = '\n';
    }
    return s;
}

// ---------------------------------------------------------------- roots

TEST_F(StreamTest, HomeRootWinsForReadingAndTakesEveryWrite)
{
    // With no copy in the home root, the game root's file is read.
    write_file(game + "/config", "shipped");
    EXPECT_EQ(read_name("@config"), "shipped");

    file_stream* s = stream_open("@config", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(stream_puts(s, "mine"));
    stream_close(s);
    // The write lands in the home root and leaves the game root's copy as it was, and later reads
    // find the home copy first.
    EXPECT_EQ(read_file(home_root() + "config"), "mine");
    EXPECT_EQ(read_file(game + "/config"), "shipped");
    EXPECT_EQ(read_name("@config"), "mine");
}

TEST_F(StreamTest, WriteCreatesDirectoriesBelowHomeRootOnly)
{
    file_stream* s = stream_open("@demos/sub/run.vkdemo", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(stream_printf(s, "%d %s", 7, "x"));
    EXPECT_TRUE(stream_putc(s, '!'));
    EXPECT_TRUE(stream_write(s, "ab", 2));
    EXPECT_TRUE(stream_flush(s));
    // stream_flush does not publish the file. Only stream_commit makes it appear, whole, under its
    // final name, and it leaves no temporary behind in the home root.
    EXPECT_FALSE(file_exists(home_root() + "demos/sub/run.vkdemo"));   // appears whole, at close
    EXPECT_TRUE(stream_commit(s));
    EXPECT_EQ(read_file(home_root() + "demos/sub/run.vkdemo"), "7 x!ab");
    EXPECT_EQ(temporaries_below(home_root()), 0);

    // A path given as it stands goes only into a folder that exists.
    EXPECT_EQ(stream_open((dir / "plain/a/b.txt").c_str(), "wb"), nullptr);
    // The refused open did not create any folder either.
    EXPECT_FALSE(file_exists(dir / "plain"));
    s = stream_open((dir / "b.txt").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    stream_close(s);
    EXPECT_TRUE(file_exists(dir / "b.txt"));
}

// When the home root cannot be created the write fails; it never falls
// through to the game data root.
TEST_F(StreamTest, WriteNeverFallsBackToGameRoot)
{
    write_file(dir / "blocker", "a file where the home folder should be");
    // XDG_DATA_HOME now names a regular file, so the home root below it cannot be made.
    set_env("XDG_DATA_HOME", (dir / "blocker").c_str());
    data_roots_reset();
    write_file(game + "/config", "shipped");
    EXPECT_EQ(stream_open("@config", "wb"), nullptr);
    EXPECT_EQ(read_file(game + "/config"), "shipped");
}

TEST_F(StreamTest, UnsafeAndOverlongNamesAreRefused)
{
    write_file(dir / "secret.txt", "secret");
    write_file(home_root() + "ok.txt", "ok");
    // Each name is refused for both reading and writing: a bare "@", and ".." climbing out with
    // either separator.
    const char* names[] = { "@", "@../../secret.txt", "@a/../../../secret.txt", "@..\\..\\secret.txt" };
    for (const char* name : names) {
        EXPECT_EQ(stream_open(name, "rb"), nullptr) << name;
        EXPECT_EQ(stream_open(name, "wb"), nullptr) << name;
    }
    std::string secret = dir / "secret.txt";
    std::string abs = "@" + secret;
    // An absolute path after '@' is refused, even though the file exists.
    EXPECT_EQ(stream_open(abs.c_str(), "rb"), nullptr);

    // A name that would be cut to fit must not open (or create) the prefix.
    std::string root = home_root();
    std::string name;   // components under the file system's 255-byte limit
    // Components of 99 'd's and a '/' (100 bytes each) are added while another one still fits. The
    // last 'n' component, never longer than 100 bytes, pads root + name to exactly path_max - 1
    // bytes, the longest path that fits with its NUL. For a path_max of 4096 and a 40-byte root,
    // the loop stops at 4000 bytes and 55 'n's follow.
    while (name.size() + 100 < path_max - root.size() - 1)
        name += std::string(99, 'd') + "/";
    name += std::string(path_max - root.size() - 1 - name.size(), 'n');
    write_file(root + name, "cut");
    // This name is four bytes too long. Neither mode may open or truncate the existing file at the
    // cut-off prefix, whose "cut" contents are checked afterwards.
    std::string longer = "@" + name + "tail";
    EXPECT_EQ(stream_open(longer.c_str(), "rb"), nullptr);
    EXPECT_EQ(stream_open(longer.c_str(), "wb"), nullptr);
    EXPECT_EQ(read_file(root + name), "cut");
    std::string long_path = root + name + "tail";
    EXPECT_EQ(stream_open(long_path.c_str(), "wb"), nullptr);
    EXPECT_EQ(read_name("@ok.txt"), "ok");
}

TEST_F(StreamTest, MissingNameOpensNothing)
{
    EXPECT_EQ(stream_open("@nothing/here", "rb"), nullptr);
    EXPECT_EQ(stream_open((dir / "nothing").c_str(), "rb"), nullptr);
    // A directory is not a file, even though fopen accepts it for reading.
    mkdir((game + "/tracks").c_str(), 0755);
    // game has no tracks folder before this line, so a directory is the only thing "@tracks" can
    // match.
    EXPECT_EQ(stream_open("@tracks", "rb"), nullptr);
}

// A FIFO, a device or a directory where a file is expected is refused at
// once (a FIFO would block an ordinary open until a writer came), under
// its own name and as a variant, and the reason names what it is.
TEST_F(StreamTest, OnlyRegularFilesAreOpened)
{
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    write_file(home_root() + "plain.txt", "");   // makes the home root
    ASSERT_EQ(mkfifo((home_root() + "pipe.txt").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "packed.gz").c_str(), 0644), 0);
    mkdir((dir / "folder").c_str(), 0755);
    // The "packed" row names a plain path that does not exist; the ".gz" variant found beside it
    // is the FIFO. The "ab" row expects the FIFO to be refused without waiting for a reader.
    const struct {
        std::string name;
        const char* mode;
        const char* why;
    } cases[] = {
        { dir / "pipe", "rb", "is a FIFO" },
        { "@pipe.txt", "r", "is a FIFO" },
        { dir / "packed", "rb", "is a FIFO" },   // found as "packed.gz"
        { dir / "pipe", "ab", "not a regular file" },   // no reader: never waits for one
        { "/dev/zero", "rb", "is a device" },
        { dir / "folder", "rb", "is a directory" },
    };
    for (const auto& c : cases) {
        file_stream* s = stream_open(c.name.c_str(), c.mode);
        EXPECT_EQ(s, nullptr) << c.name;
        if (s)
            stream_close(s);
        // stream_open_failure describes the last failed open, and each reason is matched as a
        // substring.
        EXPECT_NE(std::string(stream_open_failure()).find(c.why), std::string::npos)
            << c.name << ": " << stream_open_failure();
    }
    EXPECT_EQ(stream_open((dir / "nothing").c_str(), "rb"), nullptr);
    // A missing plain file reports exactly "no such file".
    EXPECT_STREQ(stream_open_failure(), "no such file");
    // A regular file beside them still opens, for reading and appending.
    write_file(dir / "plain", "text");
    EXPECT_EQ(read_name(dir / "plain"), "text");
    // "ab" appends to the existing regular file instead of replacing it.
    file_stream* s = stream_open((dir / "plain").c_str(), "ab");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(stream_puts(s, "+more"));
    stream_close(s);
    EXPECT_EQ(read_name(dir / "plain"), "text+more");
}

// ---------------------------------------------------------------- gzip

// The bytes a stream still holds are counted exactly for every kind of
// source, wherever the reading stands, and counting leaves the reading
// where it was; damaged gzip data counts what it delivers.
TEST_F(StreamTest, BytesLeftAreExactAndCountingDoesNotMoveTheReading)
{
    std::string text = sample_text(70000);
    std::string damaged = gzip_bytes(text);
    // Flips a bit of the stored CRC, so the data inflates fully but fails the final check.
    damaged[damaged.size() - 8] ^= 1;   // the CRC: the last step is never delivered
    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {
        { "p", text },
        { "p.gz", gzip_bytes(text) },
        { "p.scram", scrambled(text) },
        { "p.gz.scram", scrambled(gzip_bytes(text)) },
        { "p.gz", damaged },
    };
    for (const auto& c : cases) {
        // Every variant is removed first, so only the one under test can answer the open of "p".
        // Otherwise a plain "p" left from the first row would win.
        std::remove((dir / "p").c_str());
        std::remove((dir / "p.gz").c_str());
        std::remove((dir / "p.scram").c_str());
        std::remove((dir / "p.gz.scram").c_str());
        write_file(dir / c.file, c.bytes);
        file_stream* s = stream_open((dir / "p").c_str(), "rb");
        ASSERT_NE(s, nullptr) << c.file;
        int64_t all = stream_bytes_left(s);
        char head[1000];
        ASSERT_EQ(stream_read(s, head, sizeof head), int(sizeof head)) << c.file;
        // The peeked byte sits in pushback and must still count as left, so left is exactly all -
        // 1000.
        stream_peekc(s);
        int64_t left = stream_bytes_left(s);
        EXPECT_EQ(left, all - int64_t(sizeof head)) << c.file;
        EXPECT_LE(left, stream_size_bound(s)) << c.file;
        std::string rest = read_rest(s);
        EXPECT_EQ(int64_t(rest.size()), left) << c.file;
        // For the damaged row the rest is shorter than the text, so only the delivered prefix is
        // compared; the final count of 0 holds for every row.
        EXPECT_EQ(rest, text.substr(sizeof head, rest.size())) << c.file;
        EXPECT_EQ(stream_bytes_left(s), 0) << c.file;
        stream_close(s);
    }
}

TEST_F(StreamTest, GzipHeaderFlagsAreSkipped)
{
    std::string text = "first line\nsecond line\n";
    const int flag_sets[] = { 0, fextra, fname, fcomment, fhcrc, fextra | fname | fcomment | fhcrc };
    for (int flags : flag_sets) {
        write_file(dir / "f.gz", gzip_bytes(text, flags));
        // The header is built with each flag alone, then with all four together.
        EXPECT_EQ(read_name(dir / "f"), text) << flags;
    }
    // An extra field longer than one input block.
    write_file(dir / "f.gz", gzip_bytes(text, fextra | fname, std::string(20000, 'e')));
    EXPECT_EQ(read_name(dir / "f"), text);
}

TEST_F(StreamTest, GzipHeaderErrorsFailTheOpen)
{
    std::string good = gzip_bytes("data");
    std::string reserved = good, method = good, magic = good;
    // Value 32 turns on a reserved flag bit, 7 is not the deflate method, and 'x' spoils the
    // second magic byte. Seven bytes is a cut-off header, and plain text and an empty file have no
    // gzip magic at all. Each must make the open fail rather than return bytes.
    reserved[3] = 32;
    method[2] = 7;
    magic[1] = 'x';
    const std::string files[] = { reserved, method, magic, good.substr(0, 7), "plain text, not gzip", "" };
    for (const std::string& bytes : files) {
        write_file(dir / "h.gz", bytes);
        // The byte count identifies the failing row in the message.
        EXPECT_EQ(stream_open((dir / "h").c_str(), "rb"), nullptr) << bytes.size();
    }
}

TEST_F(StreamTest, GzipLargeDataInflatesAcrossBlocks)
{
    std::string text = sample_text(300000);
    std::string packed = gzip_bytes(text);
    // More than three packed input blocks, so inflation must cross block boundaries at least three
    // times.
    ASSERT_GT(packed.size(), 3u * stream_packed_size);
    write_file(home_root() + "big.txt.gz", packed);
    file_stream* s = stream_open("@big.txt", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->gzip);
    EXPECT_EQ(stream_getc(s), text[0]);
    EXPECT_EQ(stream_peekc(s), text[1]);
    // The peeked byte must come back exactly once, as the first byte of the rest, with nothing
    // lost between blocks.
    EXPECT_EQ(read_rest(s), text.substr(1));
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_FALSE(stream_failed(s));
    // pos counts the uncompressed bytes delivered, which here is the whole text.
    EXPECT_EQ(s->pos, static_cast<int32_t>(text.size()));
    stream_close(s);
}

// Damaged data is an error the caller can see, not a clean end of file.
TEST_F(StreamTest, CorruptOrTruncatedGzipFails)
{
    std::string text = sample_text(50000);
    std::string good = gzip_bytes(text);
    std::string bad_crc = good, bad_size = good, flipped = good;
    bad_crc[good.size() - 8] ^= 1;
    // The last byte is the top byte of the stored size, and the flipped byte lands in the middle
    // of the compressed data.
    bad_size[good.size() - 1] ^= 1;
    flipped[good.size() / 2] ^= 0x55;
    struct row {
        const char* what;
        std::string bytes;
    };
    const row rows[] = {
        { "bad crc", bad_crc },
        { "bad size", bad_size },
        { "flipped byte", flipped },
        { "no trailer", good.substr(0, good.size() - 8) },
        { "half trailer", good.substr(0, good.size() - 4) },
        { "half data", good.substr(0, good.size() / 2) },
    };
    for (const row& r : rows) {
        write_file(dir / "c.gz", r.bytes);
        file_stream* s = stream_open((dir / "c").c_str(), "rb");
        ASSERT_NE(s, nullptr) << r.what;
        std::string got = read_rest(s);
        // Every damaged row, truncations included, must set the failure flag, deliver less than
        // the whole text, and then read as end of file.
        EXPECT_TRUE(stream_failed(s)) << r.what;
        EXPECT_LT(got.size(), text.size()) << r.what;
        EXPECT_EQ(stream_getc(s), -1) << r.what;
        stream_close(s);
    }
    // The same file undamaged reads in full without the failure flag, showing the rows above fail
    // only because of their damage.
    write_file(dir / "c.gz", good);
    file_stream* s = stream_open((dir / "c").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_rest(s), text);
    EXPECT_FALSE(stream_failed(s));
    stream_close(s);
}

TEST_F(StreamTest, LooseFallbacksFollowRootOrder)
{
    // A ".gz" variant is found when the plain name exists in no root.
    write_file(game + "/a/b.png.gz", gzip_bytes("inflated"));
    EXPECT_EQ(read_name("@a/b.png"), "inflated");
    // The home root's variants are tried before the next root's plain file.
    write_file(game + "/c.txt", "game plain");
    write_file(home_root() + "c.txt.scram", scrambled("home scrambled"));
    EXPECT_EQ(read_name("@c.txt"), "home scrambled");
    // A plain file wins over its variants in the same root.
    write_file(home_root() + "c.txt", "home plain");
    EXPECT_EQ(read_name("@c.txt"), "home plain");
}

// ---------------------------------------------------------------- scramble

TEST_F(StreamTest, ScrambledFilesRoundTrip)
{
    std::string text = sample_text(5000);
    std::string image = scrambled(text);
    // The image starts with the eight-byte header checked here, and the first 40 bytes of text
    // appear nowhere in it, so the body is not stored as plain text.
    EXPECT_EQ(image.substr(0, 8), std::string("VKSCRAM\x01", 8));
    EXPECT_EQ(image.find(text.substr(0, 40)), std::string::npos);
    write_file(dir / "s.txt.scram", image);
    EXPECT_EQ(read_name(dir / "s.txt"), text);

    // ".gz.scram" is unscrambled and then inflated, so both flags are set.
    write_file(dir / "g.txt.gz.scram", scrambled(gzip_bytes(text)));
    file_stream* s = stream_open((dir / "g.txt").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->gzip && s->scrambled);
    EXPECT_EQ(read_rest(s), text);
    EXPECT_FALSE(stream_failed(s));
    stream_close(s);

    std::string bad = image;
    // Byte 7 is the last header byte compared above.
    bad[7] = 2;   // unknown version
    write_file(dir / "v.txt.scram", bad);
    EXPECT_EQ(stream_open((dir / "v.txt").c_str(), "rb"), nullptr);
    // This file is shorter than the header, so the open fails.
    write_file(dir / "short.scram", "VKSC");
    EXPECT_EQ(stream_open((dir / "short").c_str(), "rb"), nullptr);
}

// ---------------------------------------------------------------- archives

// Builds "<count> <name>\n" lines, the end line and the members' bytes.
std::string archive_bytes(const std::vector<std::pair<std::string, std::string>>& members)
{
    // For {"a.txt", "hello"} and {"b", "xy"} the result is "5 a.txt\n2 b\n-\nhello" followed by
    // "xy": sizes and names come first, then the "-" line, then the bytes in member order.
    std::string header, data;
    for (const auto& m : members) {
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        data += m.second;
    }
    return header + "-\n" + data;
}

TEST_F(StreamTest, ArchiveMembersStayWithinTheirBytes)
{
    write_file(game + "/pack.saf", archive_bytes({
        { "a.txt", "hello" },
        { "b/c.txt", "xyz" },
        { "g.txt.gz", gzip_bytes("packed member") },
        { "s.txt.scram", scrambled("scrambled member") },
    }));
    file_stream* s = stream_open("@a.txt", "rb");
    ASSERT_NE(s, nullptr);
    char buf[64];
    // A 64-byte request gets only the member's 5 bytes, and the next getc reports end of file
    // instead of reading into the next member.
    EXPECT_EQ(stream_read(s, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_TRUE(stream_seek(s, 1));
    EXPECT_EQ(s->pos, 1);
    EXPECT_EQ(read_rest(s), "ello");
    // Seeking to 5, the member's length, is refused, while 4, its last byte, is accepted.
    EXPECT_FALSE(stream_seek(s, 5));
    EXPECT_TRUE(stream_seek(s, 4));
    EXPECT_EQ(read_rest(s), "o");
    stream_close(s);

    // The upper-case name finds "b/c.txt", so archive lookups ignore case.
    EXPECT_EQ(read_name("@B/C.TXT"), "xyz");
    EXPECT_EQ(read_name("@g.txt"), "packed member");
    EXPECT_EQ(read_name("@s.txt"), "scrambled member");

    write_file(home_root() + "a.txt", "loose");
    // The file index is reset after the loose file is written, so the next lookup sees it, and the
    // home root's loose file then wins over the archive member.
    file_index_reset();
    EXPECT_EQ(read_name("@a.txt"), "loose");
}

// Variants compete by archive priority: an earlier archive's ".gz" beats a
// later archive's plain member; within one archive the plain name wins.
TEST_F(StreamTest, ArchiveVariantsCompeteByPriority)
{
    write_file(game + "/aaa.saf", archive_bytes({ { "t.txt.gz", gzip_bytes("from aaa") }, { "u.txt.gz", gzip_bytes("gz u") }, { "u.txt", "plain u" } }));
    write_file(game + "/zzz.saf", archive_bytes({ { "t.txt", "from zzz" } }));
    // t.txt exists only as a plain member in zzz.saf and only as ".gz" in aaa.saf, while u.txt has
    // both forms inside aaa.saf.
    EXPECT_EQ(read_name("@t.txt"), "from aaa");
    EXPECT_EQ(read_name("@u.txt"), "plain u");
}

// ---------------------------------------------------------------- backups

TEST_F(StreamTest, BackupTakesFirstFreeNumber)
{
    std::string x = dir / "x";
    write_file(x, "current");
    write_file(x + ".~1~", "one");
    write_file(x + ".~2~", "two");
    struct stat before;
    ASSERT_EQ(stat(x.c_str(), &before), 0);
    // "~wb" asks for a backup of the existing file. .~1~ and .~2~ are taken, so .~3~ is the first
    // free number.
    file_stream* s = stream_open(x.c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "new");
    EXPECT_EQ(read_file(x), "current");   // untouched while the new bytes are written
    stream_close(s);
    // The old file became the backup as it was; the new one is another file.
    struct stat backup, after;
    ASSERT_EQ(stat((x + ".~3~").c_str(), &backup), 0);
    ASSERT_EQ(stat(x.c_str(), &after), 0);
    // The backup keeps the old inode, so the old file was moved aside rather than copied, and the
    // new contents live in a different file.
    EXPECT_EQ(backup.st_ino, before.st_ino);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(x + ".~3~"), "current");
    EXPECT_EQ(read_file(x + ".~1~"), "one");
    EXPECT_EQ(read_file(x + ".~2~"), "two");
    EXPECT_EQ(read_file(x), "new");

    // A failed write keeps the old file and its backup both whole.
    atomic_fail_write_at(1);
    // The first write is made to fail, and both puts and commit report it. x keeps "new", yet a
    // .~4~ backup holding "new" is still expected, and no temporary is left behind.
    s = stream_open(x.c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(stream_puts(s, "lost"));
    EXPECT_FALSE(stream_commit(s));
    EXPECT_EQ(read_file(x), "new");
    EXPECT_EQ(read_file(x + ".~4~"), "new");
    EXPECT_EQ(temporaries_below(dir.path), 0);

    // No file yet: nothing to back up.
    std::string y = dir / "y";
    s = stream_open(y.c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    stream_close(s);
    // With nothing to back up, no .~1~ appears.
    EXPECT_FALSE(file_exists(y + ".~1~"));

    // A backup larger than one copy block arrives whole.
    std::string big = sample_text(200000);
    write_file(home_root() + "demo.vkdemo", big);
    s = stream_open("@demo.vkdemo", "~wb");
    ASSERT_NE(s, nullptr);
    stream_close(s);
    EXPECT_EQ(read_file(home_root() + "demo.vkdemo.~1~"), big);
}

TEST_F(StreamTest, BackupFailsWhenEveryNumberIsTaken)
{
    std::string x = dir / "full/x";
    write_file(x, "keep me");
    // Every number from 1 through 9999 is taken, so no backup name is left; the open fails and the
    // original file stays as it was.
    for (int n = 1; n <= 9999; n++)
        fclose(fopen((x + ".~" + std::to_string(n) + "~").c_str(), "wb"));
    EXPECT_EQ(stream_open(x.c_str(), "~wb"), nullptr);
    EXPECT_EQ(read_file(x), "keep me");
}

// ---------------------------------------------------------------- reading

TEST_F(StreamTest, SeekPlainFilesOnly)
{
    write_file(dir / "p.txt", "0123456789");
    file_stream* s = stream_open((dir / "p.txt").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_getc(s), '0');
    EXPECT_EQ(stream_peekc(s), '1');
    // Seeking a plain file sets pos and drops the pushed-back byte, so reading resumes at '7'.
    EXPECT_TRUE(stream_seek(s, 7));
    EXPECT_EQ(s->pos, 7);
    EXPECT_EQ(s->pushback, -1);
    EXPECT_EQ(read_rest(s), "789");
    // A negative position is refused.
    EXPECT_FALSE(stream_seek(s, -1));
    stream_close(s);

    write_file(dir / "q.txt.gz", gzip_bytes("abcdef"));
    write_file(dir / "r.txt.scram", scrambled("abcdef"));
    for (const char* name : { "q.txt", "r.txt" }) {
        s = stream_open((dir / name).c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(stream_getc(s), 'a');
        EXPECT_EQ(stream_peekc(s), 'b');
        int32_t pos = s->pos;
        // Gzip and scrambled streams refuse every seek, even to 0, and leave both pos and the
        // peeked 'b' as they were.
        EXPECT_FALSE(stream_seek(s, 0)) << name;
        EXPECT_EQ(s->pos, pos);
        EXPECT_EQ(read_rest(s), "bcdef") << name;
        stream_close(s);
    }
}

TEST_F(StreamTest, GetsKeepsLineEndsAndHandlesTinyBuffers)
{
    write_file(dir / "l.txt", "ab\ncdefgh\nlast");
    file_stream* s = stream_open((dir / "l.txt").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    char buf[5];
    // A size of 1 has room only for the NUL: an empty string is stored and buf is returned,
    // without reading anything.
    ASSERT_EQ(stream_gets(s, buf, 1), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(stream_gets(s, buf, sizeof buf), "ab\n");
    // Size 5 holds four bytes, so "cdefgh\n" comes back as "cdef" and then "gh\n".
    EXPECT_STREQ(stream_gets(s, buf, sizeof buf), "cdef");
    EXPECT_STREQ(stream_gets(s, buf, sizeof buf), "gh\n");
    // A last line without '\n' is returned as it stands. After it, every call returns nullptr,
    // size 1 included.
    EXPECT_STREQ(stream_gets(s, buf, sizeof buf), "last");
    EXPECT_EQ(stream_gets(s, buf, sizeof buf), nullptr);
    EXPECT_EQ(stream_gets(s, buf, 1), nullptr);
    stream_close(s);
}

TEST_F(StreamTest, ReadCountsPushbackOnce)
{
    write_file(dir / "r.txt", "abcdef");
    file_stream* s = stream_open((dir / "r.txt").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_peekc(s), 'a');
    EXPECT_EQ(stream_peekc(s), 'a');
    char buf[4];
    // Two peeks hold the same single byte, and the read returns it once, as the first of three, so
    // pos moves to 3, not 4.
    EXPECT_EQ(stream_read(s, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(s->pos, 3);
    stream_close(s);
}

}   // namespace
