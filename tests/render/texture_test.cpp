// texture_test.cpp -- the texture manager's formats (predictive raw,
// ".seq", "LINK"), the decoded-image path, and, on a GL context, names,
// '!', case mismatches, purging by generation, level dropping, wrapping,
// animation uploads and number plates.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/file_index.h"
#include "data/image.h"
#include "data/paths.h"
#include "data/stream.h"
#include "gl_fixture.h"
#include "data_roots.h"
#include "log_capture.h"
#include "render/font.h"
#include "render/gl.h"
#include "render/mipmap.h"
#include "render/render_options.h"
#include "render/texture.h"
#include "render/texture_formats.h"

namespace {

struct texture_test : log_capture {
    scratch_data_roots roots;
    // Aliases the game folder of the scratch roots, which is declared just above it; every file
    // the tests write goes under this path.
    const std::string& data = roots.game;

    // Clears the texture caches before each test, because tests reuse names such as "odd.png" and
    // "@img.png", and cached lookups by name would otherwise return images from an earlier test.
    void SetUp() override
    {
        log_capture::SetUp();
        write_file(data + "/readme.txt", "scratch data root\n");
        roots.reset();
        textures_shutdown();
        render_options_defaults(&ropts);
        // At verbosity 0 a missing texture file is not logged, as the non-power-of-two test
        // checks; warnings are still logged.
        ropts.texture_verbosity = 0;
        open();
    }
    void TearDown() override
    {
        // Shuts the manager down again so that GL textures and cached images from this test are
        // released before the options are reset.
        textures_shutdown();
        render_options_defaults(&ropts);
        ropts.texture_verbosity = 0;
        log_capture::TearDown();
    }
    void put(const std::string& name, const std::string& bytes) { write_file(data + "/" + name, bytes); }
    // A w x h image of format f whose texel i has every channel i * step.
    void put_png(const std::string& name, int w, int h, image_format f, int step = 1)
    {
        // Each texel's channel c holds i * step + c, truncated to a byte; for example, with step
        // 40, texel 1 of an RGBA image starts with 40.
        image img{};
        image_alloc(&img, w, h, f);
        int ch = image_pixel_size(f);
        for (int i = 0; i < w * h; i++)
            for (int c = 0; c < ch; c++)
                img.pixels[i * ch + c] = uint8_t(i * step + c);
        write_file(data + "/" + name, "");   // the folder
        ASSERT_TRUE(png_write((data + "/" + name).c_str(), img));
        image_free(&img);
    }
    // Each captured line carries a prefix ending in "] ", so the message must match from its first
    // character.
    bool logged(const std::string& line) { return text().find("] " + line) != std::string::npos; }
};

// Opens a scratch file and reads its first token, as the manager does.
struct token_stream {
    file_stream* s = nullptr;
    // Holds at most 15 characters plus the terminator, which matches the "%15s" width below.
    char token[16] = "";
    explicit token_stream(const std::string& path)
    {
        s = stream_open(path.c_str(), "rb");
        // If the file cannot be opened, s stays null and token stays empty, so a test's check of
        // the token fails.
        if (s)
            stream_scanf(s, "%15s", token);
    }
    ~token_stream()
    {
        if (s)
            stream_close(s);
    }
};

// Copies the encoder's allocated buffer into a string and frees it; an encode failure is reported
// but does not stop the test.
std::string kraw_bytes(const uint8_t* px, int w, int h, int ch)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    EXPECT_TRUE(kraw_encode(px, w, h, ch, &bytes, &size));
    std::string out(reinterpret_cast<char*>(bytes), size);
    free(bytes);
    return out;
}

// ---------------------------------------------------------------- predictive raw

TEST_F(texture_test, kraw_hand_computed_residuals_including_a_clamped_prediction)
{
    // p11's red predicts up + left - up_left = 250 + 250 - 0, clamped to 255.
    const uint8_t px[12] = {0, 20, 30, 250, 20, 25, 250, 22, 32, 3, 100, 50};
    // Worked example: p10 is predicted from its left neighbour, so its blue is 25 - 30 = 251 mod
    // 256. p01 is predicted from above, giving 250, 2, 2. p11's green predicts 20 + 22 - 20 = 22,
    // so 100 - 22 = 78. Its blue predicts 25 + 32 - 30 = 27, so 50 - 27 = 23. Its red is 3 - 255 =
    // 4 mod 256.
    const uint8_t residuals[12] = {0, 20, 30, 250, 0, 251, 250, 2, 2, 4, 78, 23};
    std::string want = "K6\n2 2\n" + std::string(reinterpret_cast<const char*>(residuals), 12);
    EXPECT_EQ(kraw_bytes(px, 2, 2, 3), want);

    // The decoder reads comments before the sizes.
    put("k.raw", "K6\n# made by hand\n2\n#\n2\n" + std::string(reinterpret_cast<const char*>(residuals), 12));
    // The header token has already been consumed here, so kraw_decode continues from the bytes
    // after "K6" and is given the channel count separately.
    token_stream t(data + "/k.raw");
    ASSERT_STREQ(t.token, "K6");
    image img{};
    ASSERT_TRUE(kraw_decode(t.s, "k.raw", 3, &img));
    EXPECT_EQ(img.format, image_rgb8);
    EXPECT_EQ(memcmp(img.pixels, px, 12), 0);
    image_free(&img);
}

TEST_F(texture_test, kraw_round_trips_rgb_and_rgba)
{
    // Covers both channel counts on an odd 13 x 7 size, where neither side is a power of two.
    for (int ch : {3, 4}) {
        std::vector<uint8_t> px(size_t(13) * 7 * ch);
        uint32_t x = 99;
        for (auto& v : px) {
            // A fixed-seed linear congruential generator keeps the noise the same on every run, so
            // a failure can be reproduced.
            x = x * 1103515245u + 12345u;
            v = uint8_t(x >> 23);
        }
        put("r.raw", kraw_bytes(px.data(), 13, 7, ch));
        token_stream t(data + "/r.raw");
        image img{};
        ASSERT_TRUE(kraw_decode(t.s, "r.raw", ch, &img));
        ASSERT_EQ(img.width, 13);
        EXPECT_EQ(memcmp(img.pixels, px.data(), px.size()), 0) << ch;
        image_free(&img);
    }
}

TEST_F(texture_test, kraw_bad_headers_and_truncated_data_are_refused)
{
    // The cases are, in order: zero width, width over the 16384 limit, a missing height, a
    // non-numeric width, a malformed end of header, 3 bytes where 16 are needed, and a header of
    // 16384 x 16384 x 4 = 1073741824 bytes with only 3 bytes of data.
    const char* cases[] = {"K7\n0 4\n", "K7\n16385 1\n", "K7\n4\n", "K7\nfour 4\n", "K7\n1 1x", "K7\n2 2\nabc",
                           "K7\n16384 16384\nabc"};   // refused before 1 GiB is allocated for it
    for (const char* c : cases) {
        put("bad.raw", c);
        token_stream t(data + "/bad.raw");
        image img{};
        EXPECT_FALSE(kraw_decode(t.s, "bad.raw", 4, &img)) << c;
        // A refused decode leaves the image without pixels, so the caller has nothing to free.
        EXPECT_EQ(img.pixels, nullptr) << c;
    }
    std::string log = text();
    // Both kinds of failure are checked against the log gathered over all the cases.
    EXPECT_NE(log.find("Bad K7 header in 'bad.raw'"), std::string::npos);
    EXPECT_NE(log.find("Truncated K7 data in 'bad.raw'"), std::string::npos);
}

// ---------------------------------------------------------------- .seq

// A 2 x 2 RGBA K7 image of one colour.
std::string k7_block(uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t px[16];
    for (int i = 0; i < 4; i++) {
        px[i * 4] = r;
        px[i * 4 + 1] = g;
        px[i * 4 + 2] = b;
        px[i * 4 + 3] = 255;
    }
    return kraw_bytes(px, 2, 2, 4);
}

TEST_F(texture_test, seq_parses_inline_and_png_images_and_selects_frames_by_tick)
{
    put_png("frames/b.png", 2, 2, image_rgba8, 40);
    // The header gives 4 frames, 2 images, 10 ticks per frame and loop on. The frame table "0 1 1
    // 0" maps each frame to an image. An inline K7 block and a PNG reference named with "@"
    // follow.
    put("a.seq", "ANIM1\n4 2 10 1\n0 1 1 0\n" + k7_block(255, 0, 0) + "\nPNG\n@frames/b.png\n");
    token_stream t(data + "/a.seq");
    ASSERT_STREQ(t.token, "ANIM1");
    seq_animation a{};
    ASSERT_TRUE(seq_parse(t.s, "a.seq", &a));
    EXPECT_EQ(a.frame_count, 4);
    EXPECT_EQ(a.image_count, 2);
    EXPECT_EQ(a.ticks_per_frame, 10);
    EXPECT_TRUE(a.loop);
    EXPECT_EQ(a.images[0].pixels[0], 255);
    // pixels[4] is channel 0 of RGBA texel 1, which put_png set to 1 * 40.
    EXPECT_EQ(a.images[1].pixels[4], 40);   // texel 1 of the PNG
    EXPECT_EQ(a.images[0].channels, 4);
    // Frames last 10 ticks and wrap: tick 57 gives 57 / 10 = 5, and 5 % 4 = 1; tick 1000 gives 100
    // % 4 = 0.
    for (int tick : {0, 9, 10, 25, 39, 40, 57, 1000})
        EXPECT_EQ(seq_frame_at(a, tick), (tick / 10) % 4) << tick;
    EXPECT_EQ(seq_frame_at(a, -30), 0);   // before the start tick
    // Without looping, frames past the end hold the last one, so tick 1000 gives frame 3 instead
    // of wrapping to 0.
    a.loop = false;
    EXPECT_EQ(seq_frame_at(a, 25), 2);
    EXPECT_EQ(seq_frame_at(a, 1000), 3);   // held on the last frame
    seq_free(&a);
}

TEST_F(texture_test, seq_refuses_what_cannot_be_animated_and_format_errors)
{
    put_png("rgb.png", 2, 2, image_rgb8);
    put_png("wide.png", 4, 2, image_rgba8);
    std::string k7 = k7_block(1, 2, 3);
    // Each text follows "ANIM1 " as written below. The PNG path may be on the same line as "PNG".
    // Inline images must be K7, and every image must match the first one in width, height and
    // channels.
    struct { const char* what; std::string text; const char* message; } cases[] = {
        {"no frames", "0 1 10 1\n" + k7, "Bad .seq header in 'x.seq'"},
        {"no images", "1 0 10 1\n0\n", "Bad .seq header in 'x.seq'"},
        {"no ticks per frame", "1 1 0 1\n0\n" + k7, "Bad .seq header in 'x.seq'"},
        {"frame past the images", "2 1 10 1\n0 1\n" + k7, "Bad .seq frame 1 in 'x.seq'"},
        {"negative frame", "1 1 10 1\n-1\n" + k7, "Bad .seq frame 0 in 'x.seq'"},
        {"cut in the frames", "3 1 10 1\n0 0", "EOF while reading .seq"},
        {"cut before an image", "1 2 10 1\n0\n" + k7, "EOF while reading .seq"},
        {"unknown image kind", "1 1 10 1\n0\nK6\n2 2\n", "Error reading .seq frame 0"},
        {"bad inline image", "1 1 10 1\n0\nK7\n0 0\n", "Error reading .seq frame 0"},
        {"missing png", "1 1 10 1\n0\nPNG\n@nope.png\n", "Can't read @nope.png"},
        {"size mismatch", "1 2 10 1\n0\n" + k7 + "PNG @wide.png\n", "Width/height mismatch reading .seq"},
        {"depth mismatch", "1 2 10 1\n0\n" + k7 + "PNG @rgb.png\n", "Depth mismatch reading .seq"},
    };
    for (auto& c : cases) {
        put("x.seq", "ANIM1 " + c.text);
        token_stream t(data + "/x.seq");
        seq_animation a{};
        EXPECT_FALSE(seq_parse(t.s, "x.seq", &a)) << c.what;
        // On any failure neither the frame table nor the images are left behind, so callers need
        // not call seq_free.
        EXPECT_EQ(a.frames, nullptr) << c.what;
        EXPECT_EQ(a.images, nullptr) << c.what;
    }
    std::string log = text();
    // Each case's message is searched for in the whole log accumulated over all cases.
    for (auto& c : cases)
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what;
}

TEST_F(texture_test, link_target_is_the_trimmed_rest_of_the_file)
{
    // Spaces, tabs and blank lines on both sides of the target are dropped.
    put("l.link", "LINK \n\t @tex/real.png  \n\n");
    token_stream t(data + "/l.link");
    ASSERT_STREQ(t.token, "LINK");
    char target[1024];
    ASSERT_TRUE(link_target(t.s, "l.link", target, sizeof target));
    EXPECT_STREQ(target, "@tex/real.png");
    // A LINK with nothing after it has no target and is refused.
    put("e.link", "LINK   \n");
    token_stream e(data + "/e.link");
    EXPECT_FALSE(link_target(e.s, "e.link", target, sizeof target));
}

// Names inside texture files are data names: a plain one lies beside the
// file naming it; one that would leave the data folders is refused.
TEST_F(texture_test, link_targets_and_seq_frames_stay_inside_the_data_folders)
{
    // A plain name is resolved beside the linking file, and an "@" name from the data root. A ".."
    // that climbs out, an absolute path, or "@a/../.." are all refused.
    struct { const char* text; const char* from; const char* want; } links[] = {
        {"LINK real.png", "@tex/l.link", "@tex/real.png"},
        {"LINK sub/real.png", "@l.link", "@sub/real.png"},
        {"LINK @other/real.png", "@tex/l.link", "@other/real.png"},
        {"LINK ../../etc/passwd", "@tex/l.link", nullptr},
        {"LINK /etc/passwd", "@tex/l.link", nullptr},
        {"LINK @a/../../b.png", "@tex/l.link", nullptr},
    };
    for (auto& c : links) {
        put("l.link", c.text);
        token_stream t(data + "/l.link");
        // Starts as "unchanged" so the check below proves a refused link clears the buffer to an
        // empty string.
        char target[1024] = "unchanged";
        EXPECT_EQ(link_target(t.s, c.from, target, sizeof target), c.want != nullptr) << c.text;
        EXPECT_STREQ(target, c.want ? c.want : "") << c.text;
    }
    // A damaged ".gz" LINK file is not taken for the part that inflated.
    std::string gz_path = data + "/cut.link.gz";
    gzFile gz = gzopen(gz_path.c_str(), "wb");
    gzputs(gz, ("LINK @tex/target.png" + std::string(1480, ' ')).c_str());   // spans two inflate steps
    gzclose(gz);
    std::string packed = read_file(gz_path);
    // The last four bytes of a gzip member hold the uncompressed length, so cutting them leaves a
    // stream that inflates partly but cannot be verified.
    write_file(gz_path, packed.substr(0, packed.size() - 4));   // no length in the trailer
    {
        // Opened without ".gz"; the ASSERT on the token requires the stream to find cut.link.gz
        // under this name.
        token_stream cut(data + "/cut.link");
        ASSERT_STREQ(cut.token, "LINK");
        char target[1024];
        EXPECT_FALSE(link_target(cut.s, "@cut.link", target, sizeof target));
    }
    // A .seq PNG frame path is checked against the data folders just as LINK targets are.
    put("x.seq", "ANIM1 1 1 10 1\n0\nPNG\n../../outside.png\n");
    token_stream t(data + "/x.seq");
    seq_animation a{};
    EXPECT_FALSE(seq_parse(t.s, "@anim/x.seq", &a));
    std::string log = text();
    EXPECT_NE(log.find("Refused link '/etc/passwd' in '@tex/l.link': outside the data folders"), std::string::npos);
    EXPECT_NE(log.find("Refused .seq frame '../../outside.png' in '@anim/x.seq'"), std::string::npos);
}

// ---------------------------------------------------------------- decoded images (no GL)

TEST_F(texture_test, texture_image_reads_every_format_as_rgb_chains)
{
    // As RGB texels these are red 10, 40, 70 and 100; the 1 x 1 level averages them.
    const uint8_t px[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    put("k.raw", kraw_bytes(px, 2, 2, 3));
    put("p3.ppm", "P3\n# ascii\n2 2\n255\n10 20 30 40 50 60\n70 80 90 100 110 120\n");
    put("p6.ppm", "P6\n2 2\n255\n" + std::string(reinterpret_cast<const char*>(px), 12));
    put("alias", "LINK @p6.ppm\n");
    uint8_t rgba[16];
    for (int i = 0; i < 4; i++) {
        memcpy(rgba + i * 4, px + i * 3, 3);
        // Alpha differs per texel, so matching the RGB bytes below shows the chain drops alpha
        // from the RGBA .seq frame.
        rgba[i * 4 + 3] = uint8_t(i * 80);
    }
    put("anim.seq", "ANIM1 1 1 5 0\n0\n" + kraw_bytes(rgba, 2, 2, 4));
    // The five names cover the same 2 x 2 image as K6 raw, ASCII P3, binary P6, a LINK alias and a
    // one-frame .seq.
    for (const char* name : {"@k.raw", "@p3.ppm", "@p6.ppm", "@alias", "@anim.seq"}) {
        int w = 0, h = 0;
        const uint8_t* chain = texture_image(name, &w, &h);
        ASSERT_NE(chain, nullptr) << name;
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(memcmp(chain, px, 12), 0) << name;
        // (10 + 40 + 70 + 100) >> 2 = 220 >> 2 = 55, stored right after the 12 base bytes.
        EXPECT_EQ(chain[12], (10 + 40 + 70 + 100) >> 2) << name;   // the 1 x 1 level
        EXPECT_EQ(texture_image(name, &w, &h), chain) << name;    // cached by name
    }
    int w, h;
    // An unknown name yields null rather than a placeholder.
    EXPECT_EQ(texture_image("@missing.png", &w, &h), nullptr);
}

TEST_F(texture_test, non_power_of_two_images_are_resampled_and_bad_custom_levels_warned)
{
    // 100 x 60 is scaled up to the next powers of two, 128 x 64.
    put_png("odd.png", 100, 60, image_rgb8);
    int w = 0, h = 0;
    const uint8_t* chain = texture_image("@odd.png", &w, &h);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    // Texel (127, 63) comes from (99, 59): index 5999, stored as i * 1.
    EXPECT_EQ(chain[(63 * 128 + 127) * 3], uint8_t(5999));

    // A custom sheet 8 wide needs 8 + 4 = 12 rows for its levels, so a height of 10 is rejected
    // and the sheet is treated as an ordinary non-power-of-two image.
    put_png("custom.png", 8, 10, image_rgb8);
    put("custom.png.info", "[mip_custom]");
    ASSERT_NE(texture_image("@custom.png", &w, &h), nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 16);   // the whole sheet, resampled, no levels taken from it
    std::string log = text();
    EXPECT_NE(log.find("] Warning: Non power of 2 texture '@odd.png'"), std::string::npos);
    EXPECT_NE(log.find("] Warning: Invalid height for custom MIP map in '@custom.png'"), std::string::npos);
}

TEST_F(texture_test, custom_levels_come_from_the_sheet)
{
    // 4 wide, base 4 high: levels at (0,0) 4x4, (0,4) 2x2, (2,4) 1x1.
    image img{};
    // A 4-wide sheet is 4 + 2 = 6 rows: the base square, then each smaller level packed left to
    // right below it.
    image_alloc(&img, 4, 6, image_rgb8);
    auto fill = [&](int x0, int y0, int w, int h, uint8_t v) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                memset(img.pixels + (y * 4 + x) * 3, v, 3);
    };
    fill(0, 0, 4, 4, 10);
    fill(0, 4, 2, 2, 200);
    fill(2, 4, 1, 1, 77);
    ASSERT_TRUE(png_write((data + "/c.png").c_str(), img));
    image_free(&img);
    put("c.png.info", "[mip_custom]");
    int w, h;
    const uint8_t* chain = texture_image("@c.png", &w, &h);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(h, 4);
    // The 4 x 4 RGB base takes 16 * 3 = 48 bytes, so level 1 starts at 48 and level 2 at (16 + 4)
    // * 3 = 60.
    EXPECT_EQ(chain[16 * 3], 200);        // level 1 is the hand-made one, not the average 10
    EXPECT_EQ(chain[(16 + 4) * 3], 77);   // level 2 likewise
}

TEST_F(texture_test, wrap_flags_follow_the_name)
{
    // Only a "-hrepeat", "-vrepeat" or "-repeat" suffix right before the extension counts;
    // "repeat" with no dash, or not at the end, sets nothing.
    struct { const char* name; int flags; } cases[] = {
        {"@a.png", 0},
        {"@fence-hrepeat.png", texture_flag_repeat_s},
        {"@pole-vrepeat.png", texture_flag_repeat_t},
        {"@grass-repeat.png", texture_flag_repeat_s | texture_flag_repeat_t},
        {"@repeat.png", 0},
        {"@x-repeat-not.png", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(texture_wrap_flags(c.name), c.flags) << c.name;
}

// ---------------------------------------------------------------- number plates (no GL)

// A sheet with one glyph '8': a 4 x 4 opaque block in a grid.
static bool one_glyph_font(font_sheet* f)
{
    // Fills a 6 x 6 sheet with (255, 0, 255, 255), then places a 4 x 4 white block at rows 1 to 4,
    // columns 0 to 3, with column 0 at alpha 128.
    const int w = 6, h = 6;
    std::vector<uint8_t> px(w * h * 4);
    for (int i = 0; i < w * h; i++) {
        uint8_t m[4] = {255, 0, 255, 255};
        memcpy(&px[i * 4], m, 4);
    }
    for (int y = 1; y <= 4; y++)
        for (int x = 0; x < 4; x++) {
            uint8_t g[4] = {255, 255, 255, uint8_t(x == 0 ? 128 : 255)};
            memcpy(&px[(y * w + x) * 4], g, 4);
        }
    return font_sheet_parse(px.data(), w, h, 4, "8", f);
}

TEST_F(texture_test, number_plate_blends_colours_by_coverage_and_clears_every_border)
{
    font_sheet f;
    ASSERT_TRUE(one_glyph_font(&f));
    const uint8_t a[3] = {0, 100, 200}, b[3] = {255, 0, 50};
    // a is the background colour and b the ink; the leading escape sequence does not change the
    // colours, since the ink below is still b.
    uint8_t* chain = number_plate_pixels(&f, "\x1b[1;31m8", a, b);
    const int s = number_plate_size;
    // The glyph is drawn 96 px high and wide, centred: the middle is ink.
    const uint8_t* mid = chain + (64 * s + 64) * 4;
    // Full coverage gives alpha 255 and colour b; no coverage gives alpha 0 with colour a.
    EXPECT_EQ(mid[3], 255);
    EXPECT_EQ(mid[0], b[0]);
    EXPECT_EQ(mid[2], b[2]);
    const uint8_t* empty = chain + (5 * s + 64) * 4;
    EXPECT_EQ(empty[3], 0);
    EXPECT_EQ(empty[1], a[1]);
    // The glyph's half-covered first column blends half way.
    const uint8_t* half = chain + (64 * s + 24) * 4;
    ASSERT_EQ(half[3], 128);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(half[c], a[c] + (int(b[c]) - int(a[c])) * 128 / 255) << c;
    // On every level down to 1 x 1, the top row, bottom row, left column and right column are
    // transparent white (255, 255, 255, 0).
    for (int level = 0; level < mip_level_count(s, s); level++) {
        int lw, lh;
        mip_level_size(s, s, level, &lw, &lh);
        const uint8_t* l = chain + mip_level_offset(s, s, 4, level);
        for (int i = 0; i < lw; i++)
            for (const uint8_t* t : {l + i * 4, l + ((lw - 1) * lw + i) * 4, l + i * lw * 4, l + (i * lw + lw - 1) * 4}) {
                ASSERT_EQ(t[0], 255) << level;
                ASSERT_EQ(t[1], 255) << level;
                ASSERT_EQ(t[2], 255) << level;
                ASSERT_EQ(t[3], 0) << level;
            }
    }
    // The chain is owned by the caller and released with free.
    free(chain);
    font_sheet_free(&f);
}

// ---------------------------------------------------------------- on a GL context

struct texture_gl_test : texture_test {
    void SetUp() override
    {
        texture_test::SetUp();
        // Skipping after the base SetUp means the base TearDown still runs and shuts the manager
        // down.
        if (!render_test_context())
            GTEST_SKIP() << "no GL context";
    }
    static int level_width(texture_id id, int level)
    {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        return w;
    }
    static GLint parameter(texture_id id, GLenum which)
    {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
        return v;
    }
    static std::vector<uint8_t> texels(texture_id id, int level, int count)
    {
        std::vector<uint8_t> out(size_t(count) * 4);
        glBindTexture(GL_TEXTURE_2D, id);
        // Packs rows without padding, so the vector's size is exactly four bytes per texel.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // glGetTexImage writes the whole level, so count must be at least that level's texel
        // count, e.g. 4 for level 0 of a 2 x 2 texture.
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
};

TEST_F(texture_gl_test, bang_prefix_names_the_same_texture_and_the_first_load_decides_dropping)
{
    // Two levels are requested, but dropping stops once the width is no longer greater than 128.
    ropts.texture_drop_levels = 2;
    put_png("big.png", 256, 256, image_rgb8);
    put_png("kept.png", 256, 256, image_rgb8);
    texture_id dropped = texture("@big.png");
    ASSERT_NE(dropped, 0u);
    EXPECT_EQ(level_width(dropped, 0), 128);   // one level dropped: 128 is not greater than 128
    // The "!" form finds the texture already loaded without dropping and returns the dropped one.
    EXPECT_EQ(texture("!@big.png"), dropped);
    // Loaded first with "!", the texture keeps its full 256 levels, and later plain lookups share
    // it; the stored name has no "!".
    texture_id kept = texture("!@kept.png");
    EXPECT_EQ(level_width(kept, 0), 256);
    EXPECT_EQ(texture("@kept.png"), kept);
    EXPECT_STREQ(texture_name(kept), "@kept.png");
    // An id the manager never issued has no name.
    EXPECT_EQ(texture_name(12345), nullptr);
}

TEST_F(texture_gl_test, memory_counts_every_level_and_wrapping_follows_the_name)
{
    put_png("small-hrepeat.png", 4, 4, image_rgb8);
    int64_t before = texture_memory();
    texture_id id = texture("@small-hrepeat.png");
    ASSERT_NE(id, 0u);
    // A 4 x 4 RGB texture counts 16 + 4 + 1 texels at 3 bytes each, 63 bytes in all.
    EXPECT_EQ(texture_memory() - before, (16 + 4 + 1) * 3);
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // Only s repeats here. The clamp mode and the minifying filter both depend on whether the
    // driver has clamp-to-edge.
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_T), gldrv.caps.has_clamp_to_edge ? GL_CLAMP_TO_EDGE : GL_CLAMP);
    EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), gldrv.caps.has_clamp_to_edge ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    // Deleting returns the texture's bytes to the total and forgets its name.
    delete_texture(id);
    EXPECT_EQ(texture_memory(), before);
    EXPECT_EQ(texture_name(id), nullptr);
}

TEST_F(texture_gl_test, non_power_of_two_is_resampled_and_missing_files_are_logged_at_verbosity_1)
{
    put_png("odd.png", 100, 60, image_rgba8);
    texture_id id = texture("@odd.png");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(level_width(id, 0), 128);
    // At verbosity 0 a missing file just yields id 0 silently; at verbosity 1 the next miss is
    // logged.
    EXPECT_EQ(texture("@nope.png"), 0u);
    ropts.texture_verbosity = 1;
    EXPECT_EQ(texture("@gone.png"), 0u);
    std::string log = text();
    EXPECT_NE(log.find("] Warning: Non power of 2 texture '@odd.png'"), std::string::npos);
    EXPECT_EQ(log.find("@nope.png"), std::string::npos);
    EXPECT_NE(log.find("] Can't open texture \"@gone.png\""), std::string::npos);
}

TEST_F(texture_gl_test, case_mismatch_reuses_the_record_and_purge_keeps_what_the_load_touched)
{
    // Generation 0 is what is loaded before the first advance.
    put_png("boot.png", 2, 2, image_rgb8);     // generation 0: never purged
    put_png("Track.png", 2, 2, image_rgb8);
    put_png("old.png", 2, 2, image_rgb8);
    put_png("img.png", 2, 2, image_rgb8);
    ropts.texture_verbosity = 1;
    texture_id boot = texture("@boot.png");
    texture_generation_advance();                // first race; it uses the start-up texture too
    texture_id track = texture("@Track.png");
    texture_id old = texture("@old.png");
    // Reusing a generation-0 texture does not move it to a later generation.
    EXPECT_EQ(texture("@boot.png"), boot);       // still generation 0 after this use
    int w, h;
    ASSERT_NE(texture_image("@img.png", &w, &h), nullptr);
    texture_generation_advance();                // the next race touches only the track texture, by another case
    // A lookup differing only in case returns the same record and warns, and it marks the texture
    // as used in the current generation.
    EXPECT_EQ(texture("@track.PNG"), track);
    int64_t before = texture_memory();
    // Purging keeps generation-0 textures and those used in the current generation, and drops the
    // rest, including cached decoded images.
    purge_textures();
    EXPECT_STREQ(texture_name(boot), "@boot.png");
    EXPECT_STREQ(texture_name(track), "@Track.png");
    EXPECT_EQ(texture_name(old), nullptr);
    // Only old's GL levels leave the total: 4 + 1 texels of 3 bytes, which is 15. Dropping the
    // decoded @img.png image does not change it.
    EXPECT_EQ(texture_memory(), before - (4 + 1) * 3);   // the 2 x 2 and 1 x 1 RGB levels
    std::string log = text();
    EXPECT_NE(log.find("] Warning: case mismatch on '@track.PNG'"), std::string::npos);
    EXPECT_NE(log.find("] deleting tid " + std::to_string(old) + " (@old.png)"), std::string::npos);
    EXPECT_NE(log.find("] deleting image @img.png"), std::string::npos);
    // Not even a "deleting" line was logged for the start-up texture.
    EXPECT_EQ(log.find("(@boot.png)"), std::string::npos);
}

TEST_F(texture_gl_test, link_files_alias_their_target_and_loops_end)
{
    put_png("real.png", 2, 2, image_rgb8);
    // The placeholder that a LINK loop resolves to must exist as a file, so it is written here.
    put_png("colors/white.png", 1, 1, image_rgb8);
    put("skin.png", "LINK @real.png\n");
    put("a.png", "LINK @b.png\n");
    put("b.png", "LINK @a.png\n");
    texture_id real = texture("@real.png");
    EXPECT_EQ(texture("@skin.png"), real);
    EXPECT_EQ(texture("@skin.png"), real);   // now through the alias
    texture_id white = texture("@a.png");    // a -> b -> a ends at the placeholder
    EXPECT_NE(white, 0u);
    // The placeholder is reported under its own name, not the looping alias.
    EXPECT_STREQ(texture_name(white), "@colors/white.png");
}

TEST_F(texture_gl_test, info_text_joins_png_texts_and_the_side_file)
{
    put_png("paint.png", 2, 2, image_rgb8);
    // The side file's text is returned as-is, because the PNG carries no text of its own.
    put("paint.png.info", "[numberbackground:1,0,0]");
    put_png("plain.png", 2, 2, image_rgb8);
    texture_id id = texture("@paint.png");
    ASSERT_NE(texture_info(id), nullptr);
    EXPECT_STREQ(texture_info(id), "[numberbackground:1,0,0]");
    EXPECT_EQ(texture_info(texture("@plain.png")), nullptr);
}

TEST_F(texture_gl_test, animations_upload_a_frame_only_when_its_image_changes)
{
    // Frames 0 to 3 show red, blue, blue, red, 10 ticks each, looping.
    put("fire.seq", "ANIM1 4 2 10 1\n0 1 1 0\n" + k7_block(255, 0, 0) + k7_block(0, 0, 255));
    texture_id id = texture("@fire.seq");
    ASSERT_NE(id, 0u);
    // Reads the red byte of texel 0 of level 0; the 2 x 2 frame has 4 texels.
    auto red = [&] { return texels(id, 0, 4)[0]; };
    EXPECT_EQ(red(), 255);
    // A newly loaded animation is not running until start_animation, so updates leave frame 0.
    update_animations(15);   // paused: nothing changes
    EXPECT_EQ(red(), 255);
    start_animation(id, 100);
    // (112 - 100) / 10 = 1, which is frame 1, showing image 1.
    update_animations(112);  // frame 1: image 1 (blue)
    EXPECT_EQ(red(), 0);
    EXPECT_EQ(texels(id, 1, 1)[2], 255);   // every level was written
    stop_animation(id);
    // (130 - 100) / 10 = 3 would show red again, but a stopped animation is not updated.
    update_animations(130);  // frame 3 would be image 0, but paused
    EXPECT_EQ(red(), 0);
    start_animation(id, 0);
    // Restarted at tick 0: 30 / 10 = 3, which is frame 3, showing image 0 (red).
    update_animations(30);   // frame 3: image 0
    EXPECT_EQ(red(), 255);
    texture_generation_advance();
    texture_generation_advance();
    ropts.texture_verbosity = 1;
    // fire.seq was loaded before any advance, so it is generation 0 and survives.
    purge_textures();        // generation 0: kept, with its animation
    // 10 / 10 = 1, which shows blue, proving the animation still runs after the purge.
    update_animations(10);
    EXPECT_EQ(red(), 0);
}

TEST_F(texture_gl_test, number_texture_is_shared_and_uncompressed)
{
    // Asks for compression so that the check below shows the number texture is uploaded
    // uncompressed anyway.
    ropts.texture_compress = 2;
    const uint8_t a[3] = {255, 255, 255}, b[3] = {0, 0, 0};
    texture_id id = make_number_texture("12", a, b);
    ASSERT_NE(id, 0u);
    // The same text and colours return the same texture; different text makes a new one.
    EXPECT_EQ(make_number_texture("12", a, b), id);
    EXPECT_NE(make_number_texture("13", a, b), id);
    EXPECT_EQ(level_width(id, 0), number_plate_size);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint compressed = 1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    EXPECT_EQ(compressed, 0);
    // Level 7 is read as a single texel; number plates clear every level's border to transparent
    // white, and at 1 x 1 that is the whole level.
    std::vector<uint8_t> corner = texels(id, 7, 1);
    EXPECT_EQ(corner, (std::vector<uint8_t>{255, 255, 255, 0}));
}

}  // namespace
