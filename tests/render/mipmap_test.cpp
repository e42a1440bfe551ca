// mipmap_test.cpp -- the CPU mip chain: level layout, the averaging rules
// of 3- and 4-channel images, one-texel-wide levels, the drop rule,
// nearest-neighbour resampling, custom levels and border colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "render/mipmap.h"

namespace {

struct chain_deleter {
    void operator()(uint8_t* p) const { free(p); }
};

TEST(mip_chain, levels_halve_to_one_by_one_without_going_below_one)
{
    EXPECT_EQ(mip_level_count(8, 2), 4);   // 8x2, 4x1, 2x1, 1x1
    int w, h;
    mip_level_size(8, 2, 2, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(mip_chain_size(8, 2, 3), size_t(16 + 4 + 2 + 1) * 3);
    EXPECT_EQ(mip_level_offset(8, 2, 4, 3), size_t(16 + 4 + 2) * 4);
    EXPECT_EQ(mip_chain_size(1, 1, 4), 4u);
}

TEST(mip_chain, drop_count_stops_at_levels_of_128)
{
    struct { int w, h, drop, want; } cases[] = {
        {256, 256, 2, 1},    // 128 x 128 is kept: not greater than 128
        {512, 512, 2, 2},
        {512, 512, 9, 2},
        {512, 256, 3, 1},    // 256 x 128 has a side of 128
        {128, 128, 5, 0},
        {1024, 1024, 0, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(mip_levels_to_drop(c.w, c.h, c.drop), c.want) << c.w << "x" << c.h << " drop " << c.drop;
}

// One texel of level 1 from a 2 x 2 block of four RGBA texels.
static std::vector<uint8_t> reduce_rgba(const uint8_t (&texels)[4][4], bool max_alpha)
{
    uint8_t base[16];
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 4; c++)
            base[i * 4 + c] = texels[i][c];
    std::unique_ptr<uint8_t, chain_deleter> chain(mip_chain_build(base, 2, 2, 4, max_alpha));
    return std::vector<uint8_t>(chain.get() + 16, chain.get() + 20);
}

TEST(mip_chain, rgb_blocks_average_with_truncation)
{
    const uint8_t base[12] = {1, 0, 255, 2, 0, 255, 3, 0, 255, 4, 3, 254};
    std::unique_ptr<uint8_t, chain_deleter> chain(mip_chain_build(base, 2, 2, 3, false));
    EXPECT_EQ(chain.get()[12], 2);     // 10 >> 2
    EXPECT_EQ(chain.get()[13], 0);     // 3 >> 2
    EXPECT_EQ(chain.get()[14], 254);   // 1019 >> 2
}

TEST(mip_chain, rgba_colour_is_weighted_by_alpha_except_at_0_and_1020)
{
    struct {
        const char* what;
        uint8_t texels[4][4];
        bool max_alpha;
        uint8_t want[4];
    } cases[] = {
        {"all transparent: plain", {{200, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, false, {75, 0, 0, 0}},
        {"all opaque: plain", {{1, 8, 0, 255}, {2, 8, 0, 255}, {3, 8, 0, 255}, {4, 9, 0, 255}}, false, {2, 8, 0, 255}},
        {"one opaque texel keeps its colour", {{200, 40, 8, 255}, {10, 10, 10, 0}, {10, 10, 10, 0}, {10, 10, 10, 0}},
         false, {200, 40, 8, 63}},
        {"max alpha", {{200, 40, 8, 255}, {10, 10, 10, 0}, {10, 10, 10, 0}, {10, 10, 10, 0}}, true, {200, 40, 8, 255}},
        {"partial alphas", {{90, 0, 0, 100}, {30, 0, 0, 50}, {255, 0, 0, 0}, {255, 0, 0, 0}}, false, {70, 0, 0, 37}},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> got = reduce_rgba(c.texels, c.max_alpha);
        EXPECT_EQ(got, std::vector<uint8_t>(c.want, c.want + 4)) << c.what;
    }
}

TEST(mip_chain, one_texel_wide_levels_average_pairs)
{
    // 1 x 4 RGB: level 1 is 1 x 2 from vertical pairs, level 2 their pair.
    const uint8_t column[12] = {10, 0, 0, 21, 0, 0, 100, 0, 0, 201, 0, 0};
    std::unique_ptr<uint8_t, chain_deleter> a(mip_chain_build(column, 1, 4, 3, false));
    EXPECT_EQ(a.get()[12], 15);    // (10 + 21) >> 1
    EXPECT_EQ(a.get()[15], 150);   // (100 + 201) >> 1
    EXPECT_EQ(a.get()[18], 82);    // (15 + 150) >> 1

    // 4 x 1 RGBA: pairs follow the alpha rules, full alpha of a pair is 510.
    const uint8_t row[16] = {200, 0, 0, 255, 0, 0, 0, 0, 10, 0, 0, 255, 20, 0, 0, 255};
    std::unique_ptr<uint8_t, chain_deleter> b(mip_chain_build(row, 4, 1, 4, false));
    EXPECT_EQ(b.get()[16], 200);   // weighted: the transparent texel adds nothing
    EXPECT_EQ(b.get()[19], 127);
    EXPECT_EQ(b.get()[20], 15);    // both opaque: plain average
    EXPECT_EQ(b.get()[23], 255);
}

TEST(mip_chain, nearest_resampling_to_powers_of_two)
{
    EXPECT_EQ(next_power_of_two(100), 128);
    EXPECT_EQ(next_power_of_two(64), 64);
    EXPECT_EQ(next_power_of_two(1), 1);
    std::vector<uint8_t> src(100 * 60 * 3);
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 100; x++) {
            src[(y * 100 + x) * 3] = uint8_t(x);
            src[(y * 100 + x) * 3 + 1] = uint8_t(y);
        }
    std::unique_ptr<uint8_t, chain_deleter> out(resample_nearest(src.data(), 100, 60, 3, 128, 64));
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 128; x += 5) {
            ASSERT_EQ(out.get()[(y * 128 + x) * 3], x * 100 / 128) << x << "," << y;
            ASSERT_EQ(out.get()[(y * 128 + x) * 3 + 1], y * 60 / 64) << x << "," << y;
        }
}

// A sheet whose every level is filled with its level number + 1.
static std::vector<uint8_t> custom_sheet(int w, int bh, const int (*places)[2], int levels)
{
    int h = bh * 3 / 2;
    std::vector<uint8_t> sheet(size_t(w) * h, 0);
    for (int i = 0; i < levels; i++) {
        int lw, lh;
        mip_level_size(w, bh, i, &lw, &lh);
        for (int y = 0; y < lh; y++)
            for (int x = 0; x < lw; x++)
                sheet[size_t(places[i][1] + y) * w + places[i][0] + x] = uint8_t(i + 1);
    }
    return sheet;
}

TEST(mip_chain, custom_levels_are_copied_from_their_places_in_the_sheet)
{
    struct {
        int w, bh;
        int places[8][2];   // x, y of every level
    } cases[] = {
        {8, 8, {{0, 0}, {0, 8}, {4, 8}, {6, 8}}},
        // Tall: the 1 x 1 level would pass the right edge and goes below the 1 x 2 one.
        {4, 16, {{0, 0}, {0, 16}, {2, 16}, {3, 16}, {3, 18}}},
    };
    for (auto& c : cases) {
        int levels = mip_level_count(c.w, c.bh);
        std::vector<uint8_t> sheet = custom_sheet(c.w, c.bh, c.places, levels);
        // One channel is enough to see where each level came from; the
        // extractor copies whole texels.
        int bh = 0;
        std::unique_ptr<uint8_t, chain_deleter> chain(mip_custom_extract(sheet.data(), c.w, c.bh * 3 / 2, 1, &bh));
        ASSERT_TRUE(chain) << c.w;
        EXPECT_EQ(bh, c.bh);
        for (int i = 0; i < levels; i++) {
            int lw, lh;
            mip_level_size(c.w, c.bh, i, &lw, &lh);
            const uint8_t* level = chain.get() + mip_level_offset(c.w, c.bh, 1, i);
            for (int t = 0; t < lw * lh; t++)
                ASSERT_EQ(level[t], i + 1) << c.w << "x" << c.bh << " level " << i;
        }
    }
    std::vector<uint8_t> odd(8 * 10, 0);
    int bh = -1;
    EXPECT_EQ(mip_custom_extract(odd.data(), 8, 10, 1, &bh), nullptr);   // 10 is not 1.5 x an integer
    EXPECT_EQ(bh, -1);
}

TEST(mip_chain, border_colour_is_the_most_frequent_binned_border_texel)
{
    // 4 x 3 RGB: ten border texels, six of (255, 0, 128), the middle two
    // (not border) of another colour.
    std::vector<uint8_t> px(4 * 3 * 3);
    for (int i = 0; i < 12; i++) {
        px[i * 3] = 255;
        px[i * 3 + 1] = 0;
        px[i * 3 + 2] = 128;
    }
    auto set = [&](int x, int y, uint8_t v) { px[(y * 4 + x) * 3] = px[(y * 4 + x) * 3 + 1] = px[(y * 4 + x) * 3 + 2] = v; };
    set(1, 1, 10);
    set(2, 1, 10);
    set(0, 0, 40);
    set(3, 0, 40);
    set(0, 2, 40);
    set(3, 2, 41);   // same bin as 40
    float c[4];
    mip_border_colour(px.data(), 4, 3, 3, c);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 3.0f / 7.0f);   // 128 * 7 / 255 = 3
    EXPECT_FLOAT_EQ(c[3], 1.0f);
    set(1, 0, 40);
    set(2, 0, 40);
    set(1, 2, 40);   // now seven of bin 1 against three
    mip_border_colour(px.data(), 4, 3, 3, c);
    EXPECT_FLOAT_EQ(c[0], 1.0f / 7.0f);
    std::vector<uint8_t> rgba(16, 200);
    mip_border_colour(rgba.data(), 2, 2, 4, c);
    EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 0.0f);   // RGBA borders are transparent black
}

}  // namespace
