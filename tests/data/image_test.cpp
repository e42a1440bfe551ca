// image_test.cpp -- PNG and binary PPM / PGM reading and writing: round
// trips, 16-bit grey byte order, deterministic output, text chunks, and
// refusal of corrupt, truncated, oversized and malformed files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <png.h>
#include <zlib.h>

#include "data/file_index.h"
#include "data/image.h"
#include "data/paths.h"
#include "log_capture.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

// ImageTest adds two data roots to log_capture: home is the XDG data folder, under which "@" names
// are written (see the "/Vortrak/" path below), and game is a root that reads search.
struct ImageTest : log_capture {
    scratch_data_roots roots;
    const std::string& home = roots.xdg;
    const std::string& game = roots.game;

    void SetUp() override
    {
        // The base SetUp runs before open(), so the log capture is prepared before the log is
        // opened for this test.
        log_capture::SetUp();
        open();
    }
};

// pattern fills each byte with i*37 + i/7 kept to 8 bits, so byte 7 is 260 mod 256 = 4;
// neighbouring bytes differ, so a swapped channel or row shows up.
image pattern(int w, int h, image_format f)
{
    image img{};
    image_alloc(&img, w, h, f);
    // The size is computed in size_t, so w*h*pixel size cannot overflow int.
    size_t bytes = size_t(w) * h * image_pixel_size(f);
    for (size_t i = 0; i < bytes; i++)
        img.pixels[i] = uint8_t(i * 37 + i / 7);
    return img;
}

bool same_pixels(const image& a, const image& b)
{
    // Size and format are compared first; && stops before memcmp when they differ, so memcmp only
    // reads buffers of equal size.
    return a.width == b.width && a.height == b.height && a.format == b.format &&
           memcmp(a.pixels, b.pixels, size_t(a.width) * a.height * image_pixel_size(a.format)) == 0;
}

TEST_F(ImageTest, PngRoundTripsRgbAndRgba)
{
    for (image_format f : {image_rgb8, image_rgba8}) {
        image src = pattern(13, 7, f);
        std::string path = dir / "a.png";
        ASSERT_TRUE(png_write(path.c_str(), src));
        image back{};
        ASSERT_TRUE(png_read(path.c_str(), &back));
        // Streaming f prints the format's number when the comparison fails.
        EXPECT_TRUE(same_pixels(src, back)) << f;
        image_free(&back);
        image_free(&src);
    }
}

// A grey8 PNG read as RGB repeats each sample in all three channels, and read as grey16 it is
// multiplied by 257, so 0x12 becomes 0x1212 and 0xff becomes 0xffff.
TEST_F(ImageTest, GreyPngReadsAsRgbAndAsWidenedGrey16)
{
    image src = pattern(5, 4, image_grey8);
    std::string path = dir / "g.png";
    ASSERT_TRUE(png_write(path.c_str(), src));
    image rgb{}, grey{};
    ASSERT_TRUE(png_read(path.c_str(), &rgb));
    ASSERT_TRUE(png_read_grey16(path.c_str(), &grey));
    ASSERT_EQ(rgb.format, image_rgb8);
    ASSERT_EQ(grey.format, image_grey16);
    const uint16_t* g = reinterpret_cast<const uint16_t*>(grey.pixels);
    // 20 is the 5 x 4 pixel count; channels 0 and 2 are checked against the source grey.
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(rgb.pixels[3 * i], src.pixels[i]);
        EXPECT_EQ(rgb.pixels[3 * i + 2], src.pixels[i]);
        EXPECT_EQ(g[i], src.pixels[i] * 257) << i;
    }
    image_free(&src);
    image_free(&rgb);
    image_free(&grey);
}

TEST_F(ImageTest, Grey16RoundTripsAndIsStoredBigEndian)
{
    image src{};
    image_alloc(&src, 9, 3, image_grey16);
    uint16_t* s = reinterpret_cast<uint16_t*>(src.pixels);
    // Values step by 2311 and wrap at 65536, so i = 1 gives 0x1B3B; high and low bytes differ,
    // which lets the checks below tell the byte order.
    for (int i = 0; i < 27; i++)
        s[i] = uint16_t(0x1234 + i * 2311);
    std::string path = dir / "h.png";
    ASSERT_TRUE(png_write(path.c_str(), src));
    image back{};
    ASSERT_TRUE(png_read_grey16(path.c_str(), &back));
    EXPECT_TRUE(same_pixels(src, back));
    // The 8-bit reader keeps each sample's high byte, which is the first
    // in the file only when the file is big-endian.
    image rgb{};
    ASSERT_TRUE(png_read(path.c_str(), &rgb));
    for (int i = 0; i < 27; i++)
        EXPECT_EQ(rgb.pixels[3 * i], s[i] >> 8) << i;
    image_free(&src);
    image_free(&back);
    image_free(&rgb);
}

// The two files must match each other and the in-memory encoding; a tIME chunk would stamp the
// write time and make them differ.
TEST_F(ImageTest, PngOutputIsDeterministicAndUnstamped)
{
    image src = pattern(32, 32, image_rgb8);
    std::string a = dir / "1.png", b = dir / "2.png";
    ASSERT_TRUE(png_write(a.c_str(), src));
    ASSERT_TRUE(png_write(b.c_str(), src));
    uint8_t* bytes = nullptr;
    int size = 0;
    ASSERT_TRUE(png_encode(src, &bytes, &size));
    std::string file = read_file(a);
    EXPECT_EQ(file, read_file(b));
    EXPECT_EQ(file, std::string(reinterpret_cast<char*>(bytes), size_t(size)));
    EXPECT_EQ(file.find("tIME"), std::string::npos);
    // png_encode's buffer belongs to the caller and is released with free.
    free(bytes);
    image_free(&src);
}

// A 1 x 1 RGB PNG with a text chunk before and one after the image data.
std::string png_with_texts()
{
    std::string out;
    // This builds a PNG directly with libpng, writing into a std::string through a callback
    // instead of a file.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text before{};
    before.compression = PNG_TEXT_COMPRESSION_NONE;
    before.key = const_cast<char*>("Comment");
    before.text = const_cast<char*>("[compress]");
    // Text set on info before png_write_info is written ahead of the image data.
    png_set_text(png, info, &before, 1);
    png_write_info(png, info);
    uint8_t row[3] = {1, 2, 3};
    png_write_row(png, row);
    // A second info struct passed to png_write_end puts its text chunk after the image data.
    png_infop end = png_create_info_struct(png);
    png_text after = before;
    after.text = const_cast<char*>("[mip_max_alpha]");
    png_set_text(png, end, &after, 1);
    png_write_end(png, end);
    // The end info is destroyed separately, because png_destroy_write_struct here is given only
    // png and info.
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST_F(ImageTest, PngTextChunksBeforeAndAfterTheImageAreJoined)
{
    write_file(dir / "t.png", png_with_texts());
    image img{};
    char* text = nullptr;
    ASSERT_TRUE(png_read((dir / "t.png").c_str(), &img, &text));
    // Both texts are joined in file order with no separator between them.
    EXPECT_STREQ(text, "[compress][mip_max_alpha]");
    // Byte 2 is the blue sample of the single pixel, written as 3.
    EXPECT_EQ(img.pixels[2], 3);
    free(text);
    image_free(&img);
}

TEST_F(ImageTest, CorruptAndTruncatedPngsFailCleanly)
{
    image src = pattern(40, 30, image_rgb8);
    std::string good_path = dir / "good.png";
    ASSERT_TRUE(png_write(good_path.c_str(), src));
    std::string good = read_file(good_path);
    image_free(&src);

    std::string flipped = good;
    // XOR 0x55 on the middle byte corrupts the compressed data.
    flipped[good.size() / 2] ^= 0x55;          // damages IDAT: CRC or inflate error
    std::string bad_header = good;
    // Byte 16 is the first byte of the big-endian IHDR width (8 signature bytes, then 4 for length
    // and 4 for type), so 0x7f there makes the width at least 0x7f000000.
    bad_header[16] = 0x7f;                      // width 2^31-ish: refused before allocation
    struct { const char* what; std::string bytes; } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"flipped byte", flipped},
        {"huge width", bad_header},
        {"signature only", good.substr(0, 8)},
        {"not a png", "P6\n1 1\n255\nabc"},
        {"empty", ""},
    };
    for (auto& c : cases) {
        write_file(dir / "bad.png", c.bytes);
        image img{};
        EXPECT_FALSE(png_read((dir / "bad.png").c_str(), &img)) << c.what;
        // A failed read must leave pixels null, not a partly filled buffer.
        EXPECT_EQ(img.pixels, nullptr) << c.what;
        // The grey16 reader must refuse every one of these inputs as well.
        EXPECT_FALSE(png_read_grey16((dir / "bad.png").c_str(), &img)) << c.what;
    }
    image img{};
    EXPECT_FALSE(png_read((dir / "missing.png").c_str(), &img));
    // A missing file is logged with "Can't open".
    EXPECT_NE(text().find("Can't open"), std::string::npos);
}

TEST_F(ImageTest, PpmAndPgmRoundTripThroughDataNames)
{
    image rgb = pattern(6, 5, image_rgb8), grey = pattern(7, 3, image_grey8);
    // "@" names are written below the home root, as the path checked next shows.
    ASSERT_TRUE(ppm_write("@pics/a.ppm", rgb));
    ASSERT_TRUE(pgm_write("@pics/a.pgm", grey));
    // The first 11 bytes are the binary PPM header for a 6 x 5 image with maxval 255.
    EXPECT_EQ(read_file(home + "/Vortrak/pics/a.ppm").substr(0, 11), "P6\n6 5\n255\n");
    image r{}, g{};
    ASSERT_TRUE(ppm_read("@pics/a.ppm", &r));
    ASSERT_TRUE(pgm_read("@pics/a.pgm", &g));
    EXPECT_TRUE(same_pixels(rgb, r));
    EXPECT_TRUE(same_pixels(grey, g));
    // ppm_write refuses a grey8 image instead of writing it.
    EXPECT_FALSE(ppm_write("@pics/b.ppm", grey));   // wrong pixel format
    for (image* i : {&rgb, &grey, &r, &g})
        image_free(i);
}

TEST_F(ImageTest, PpmHeaderCommentsScalingAndGzipVariant)
{
    // The header mixes comment lines, a comment after the width and an empty "#"; with maxval 15
    // each sample is scaled by 17, so 0x0f gives 255, 5 gives 85 and 3 gives 51.
    std::string data = "P6\n# made by hand\n2 # width\n1\n#\n15\n" + std::string("\x0f\x00\x05\x01\x02\x03", 6);
    // Only the gzip file exists, in the game root, and reading "@s.ppm" still finds it.
    gzFile gz = gzopen((game + "/s.ppm.gz").c_str(), "wb");
    gzwrite(gz, data.data(), unsigned(data.size()));
    gzclose(gz);
    image img{};
    ASSERT_TRUE(ppm_read("@s.ppm", &img));
    ASSERT_EQ(img.width, 2);
    const uint8_t want[6] = {255, 0, 85, 17, 34, 51};
    EXPECT_EQ(memcmp(img.pixels, want, 6), 0);
    image_free(&img);
}

TEST_F(ImageTest, MalformedAndTruncatedPnmsAreRefused)
{
    // 16384 passes the size check (the huge cases fail later, on length), while 16385 is refused;
    // "truncated data" is 47 bytes where 4 x 4 x 3 = 48 are needed.
    struct { const char* what; std::string bytes; bool pgm; const char* message; } cases[] = {
        {"truncated data", "P6\n4 4\n255\n" + std::string(47, 'x'), false, "shorter than its 4x4 size"},
        {"bitmap", "P4\n1 1\n1\n\x80", false, "Can't parse PPM header"},
        {"ascii pgm as ppm", "P2\n1 1\n255\n7\n", false, "Can't parse PPM header"},
        {"maxval 0", "P6\n1 1\n0\nabc", false, "Can't get PPM dimensions"},
        {"ascii maxval 0", "P3\n1 1\n0\n1 2 3\n", false, "Can't get PPM dimensions"},
        {"ascii maxval too big", "P2\n1 1\n65536\n7\n", true, "Can't get PGM dimensions"},
        {"ascii no width", "P2\n#\n", true, "Can't get PGM dimensions"},
        {"pgm as ppm", "P5\n1 1\n255\nx", false, "Can't parse PPM header"},
        {"no height", "P6\n4\n", false, "Can't get PPM dimensions"},
        {"words", "P6\nfour four\n255\n", false, "Can't get PPM dimensions"},
        {"zero width", "P6\n0 4\n255\n", false, "Can't get PPM dimensions"},
        {"negative", "P5\n-3 4\n255\n", true, "Can't get PGM dimensions"},
        {"too wide", "P5\n16385 1\n255\n", true, "Can't get PGM dimensions"},
        {"16-bit", "P5\n1 1\n65535\n\x01\x02", true, "Can't get PGM dimensions"},
        {"no separator", "P5\n1 1\n255", true, "Can't get PGM dimensions"},
        {"truncated pgm", "P5\n3 3\n255\nabc", true, "shorter than its 3x3 size"},
        // A size announced with (next to) no samples is refused before the
        // image is allocated, and ASCII reading stops at the end of the file.
        {"huge ascii ppm", "P3\n16384 16384\n255\n", false, "shorter than its 16384x16384 size"},
        {"huge ascii pgm", "P2 16384 16384 255\n1 2 3\n", true, "shorter than its 16384x16384 size"},
        {"huge binary ppm", "P6\n16384 16384\n255\n", false, "shorter than its 16384x16384 size"},
        {"huge binary pgm", "P5\n16384 16384\n255\n" + std::string(1000, 'x'), true, "shorter than its"},
        {"ascii values missing", "P3 2 1 255 200 1 2 3 4", false, "Truncated PPM data"},
        {"ascii too short for its size", "P3 1 1 255 200", false, "shorter than its 1x1 size"},
    };
    // Every case is read before the log is fetched once, and each expected message is then
    // searched for in the whole log.
    for (auto& c : cases) {
        write_file(dir / "x.pnm", c.bytes);
        image img{};
        bool ok = c.pgm ? pgm_read((dir / "x.pnm").c_str(), &img) : ppm_read((dir / "x.pnm").c_str(), &img);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(img.pixels, nullptr) << c.what;
    }
    std::string log = text();
    for (auto& c : cases)
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what;
}

// A ".gz" whose data is cut short or whose CRC is wrong is an error, not an
// image padded with whatever was read.
TEST_F(ImageTest, DamagedGzipPnmsAreRefused)
{
    // 64 x 64 x 3 = 12288 sample bytes follow the header.
    std::string data = "P6\n64 64\n255\n";
    for (int i = 0; i < 64 * 64 * 3; i++)
        data += char(i * 13 + i / 97);
    gzFile gz = gzopen((game + "/whole.ppm.gz").c_str(), "wb");
    gzwrite(gz, data.data(), unsigned(data.size()));
    gzclose(gz);
    std::string packed = read_file(game + "/whole.ppm.gz");
    std::string bad_crc = packed;
    // A gzip file ends with the CRC-32 and then the length, four bytes each, so size - 8 is the
    // first CRC byte.
    bad_crc[bad_crc.size() - 8] ^= 1;
    // Half of the compressed bytes leaves the data cut short.
    write_file(game + "/cut.ppm.gz", packed.substr(0, packed.size() / 2));
    write_file(game + "/crc.ppm.gz", bad_crc);
    image img{};
    // The undamaged copy must read, so the failures below come from the damage alone.
    ASSERT_TRUE(ppm_read("@whole.ppm", &img));
    image_free(&img);
    for (const char* name : {"@cut.ppm", "@crc.ppm"}) {
        EXPECT_FALSE(ppm_read(name, &img)) << name;
        EXPECT_EQ(img.pixels, nullptr) << name;
    }
    std::string log = text();
    for (const char* name : {"@cut.ppm", "@crc.ppm"})
        EXPECT_NE(log.find(std::string("Truncated PPM data in '") + name), std::string::npos) << name;
}

// Scaling keeps 15 of maxval 15 at 255 and 5 at 85 (0x55); with maxval 1023, 512 gives 127 (0x7f)
// and 4000 clamps to 255; the unreadable "x" becomes 0 and reading goes on to 7.
TEST_F(ImageTest, AsciiPpmAndPgmScaleClampAndBlackenUnreadableValues)
{
    struct {
        const char* what;
        std::string bytes;
        bool pgm;
        std::string want;
    } cases[] = {
        {"comments everywhere", "P3\n# c\n2 # w\n# h next\n1\n255\n1 2 3\n 250 251 252\n", false,
         std::string("\x01\x02\x03\xfa\xfb\xfc", 6)},
        {"maxval 15 scales", "P3 1 1 15 15 0 5", false, std::string("\xff\x00\x55", 3)},
        {"wide maxval, too big clamps", "P2 3 1 1023 1023 512 4000", true, std::string("\xff\x7f\xff", 3)},
        {"unreadable value is -1", "P2 3 1 255 9 x 7", true, std::string("\x09\x00\x07", 3)},
    };
    for (auto& c : cases) {
        write_file(dir / "a.pnm", c.bytes);
        image img{};
        bool ok = c.pgm ? pgm_read((dir / "a.pnm").c_str(), &img) : ppm_read((dir / "a.pnm").c_str(), &img);
        ASSERT_TRUE(ok) << c.what;
        size_t n = size_t(img.width) * img.height * image_pixel_size(img.format);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(img.pixels), n), c.want) << c.what;
        image_free(&img);
    }
}

// A write that fails half-way (the file size limit stands in for a full
// disk, so libpng's own write callback errors out and longjmps) leaves
// the old file untouched and no temporary behind.
TEST_F(ImageTest, FailedWritesKeepTheOldFileAndLeaveNoTemporary)
{
    std::string target = dir / "keep.png";
    write_file(target, "old contents");
    image noise{};
    image_alloc(&noise, 512, 512, image_rgba8);
    // A linear congruential step, keeping only the top byte, gives noise that barely compresses,
    // so the PNG stays near its raw 1 MiB.
    uint32_t x = 12345;
    for (size_t i = 0; i < size_t(512) * 512 * 4; i++) {
        x = x * 1664525u + 1013904223u;
        noise.pixels[i] = uint8_t(x >> 24);
    }
    struct rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
    // process.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // 262144 bytes is 256 KiB, against about 1 MiB of RGBA noise and 786432 bytes of RGB samples
    // for the PPM.
    small.rlim_cur = 262144;   // well below either image, well above the test log
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool png_ok = png_write(target.c_str(), noise);
    image rgb{};
    image_alloc(&rgb, 512, 512, image_rgb8);
    bool ppm_ok = ppm_write(target.c_str(), rgb);
    // The limit and the handler are restored before any check, so later writes (the good PNG
    // below, the log) are not cut short.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(png_ok);
    EXPECT_FALSE(ppm_ok);
    EXPECT_EQ(read_file(target), "old contents");
    // The folder is the target path up to its last '/'.
    EXPECT_EQ(temporaries_below(target.substr(0, target.rfind('/'))), 0);

    // A bad image is refused before any file is touched.
    image bad = noise;
    // A zero width is refused before the target is touched.
    bad.width = 0;
    EXPECT_FALSE(png_write(target.c_str(), bad));
    EXPECT_EQ(read_file(target), "old contents");

    // And a good write replaces the file whole.
    ASSERT_TRUE(png_write(target.c_str(), rgb));
    image back{};
    ASSERT_TRUE(png_read(target.c_str(), &back));
    EXPECT_TRUE(same_pixels(rgb, back));
    EXPECT_EQ(temporaries_below(target.substr(0, target.rfind('/'))), 0);
    for (image* i : {&noise, &rgb, &back})
        image_free(i);
}

}  // namespace
