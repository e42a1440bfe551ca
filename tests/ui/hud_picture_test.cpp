// hud_picture_test.cpp -- one HUD frame drawn by "vortrak-sim shot --hud"
// over the riding view, checked against the same frame without the HUD:
// the scene stays untouched where the HUD draws nothing, and the dial, the
// needle, the pitboard, the rivals band and the results table are where
// they belong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "data/image.h"
#include "test_support.h"

namespace {

constexpr int width = 320, height = 240;
constexpr float half_h = height / 2.0f;   // pixels per H

struct hud_picture : ::testing::Test {
    scratch_dir dir;
    image base{}, hud{};

    bool shot(const std::string& extra, const std::string& name, image* img)
    {
        std::string cmd = "cd '" VK_GAME_DIR "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                          "XDG_DATA_HOME='" + (dir / "home") + "' VK_HOME='" VK_GAME_DIR "' ./vortrak-sim "
                          "shot --track rabbithill --ride 0.5 --size 320x240 " + extra + " --out '" + (dir / name) +
                          "' > '" + (dir / "out.txt") + "' 2>&1";
        return std::system(cmd.c_str()) == 0 && png_read((dir / name).c_str(), img);
    }
    void TearDown() override
    {
        image_free(&base);
        image_free(&hud);
    }
    static const uint8_t* at(const image& img, int x, int y)
    {
        return img.pixels + (size_t(y) * size_t(img.width) + size_t(x)) * size_t(image_pixel_size(img.format));
    }
    static int diff(const uint8_t* a, const uint8_t* b)
    {
        int d = 0;
        for (int c = 0; c < 3; c++)
            d = std::max(d, std::abs(int(a[c]) - int(b[c])));
        return d;
    }
    // Share of the pixels in [x0, x1) x [y0, y1) (pixels, top row 0) where
    // the two pictures differ by more than 8 levels.
    double changed(int x0, int y0, int x1, int y1) const
    {
        int n = 0, all = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++, all++)
                n += diff(at(base, x, y), at(hud, x, y)) > 8;
        return all ? double(n) / all : 0;
    }
    template <class F> int count(const image& img, int x0, int y0, int x1, int y1, F f) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t* p = at(img, x, y);
                n += f(int(p[0]), int(p[1]), int(p[2])) ? 1 : 0;
            }
        return n;
    }
    // Mean brightness of a region.
    static double mean(const image& img, int x0, int y0, int x1, int y1)
    {
        double sum = 0;
        int all = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++, all++) {
                const uint8_t* p = at(img, x, y);
                sum += p[0] + p[1] + p[2];
            }
        return all ? sum / (3.0 * all) : 0;
    }
};

TEST_F(hud_picture, riding_hud_over_an_untouched_scene)
{
    ASSERT_TRUE(shot("", "base.png", &base)) << read_file(dir / "out.txt");
    ASSERT_TRUE(shot("--hud", "hud.png", &hud)) << read_file(dir / "out.txt");
    ASSERT_EQ(hud.width, width);
    ASSERT_EQ(hud.height, height);

    // The middle of the screen carries no HUD while the bike stands upright.
    EXPECT_LT(changed(int(0.3 * width), int(0.3 * height), int(0.7 * width), int(0.85 * height)), 0.01);

    // The dial: a square of side 0.4668 H in the bottom-right corner, the
    // dark-red needle inside it.
    int dial = int(2 * 0.2334f * half_h);
    EXPECT_GT(changed(width - dial, height - dial, width, height), 0.6);
    EXPECT_LT(changed(width - 2 * dial, height - 2 * dial, width - dial - 2, height - dial - 2), 0.05);
    int needle = count(hud, width - dial, height - dial, width, height,
                       [](int r, int g, int b) { return r > 140 && r < 215 && g < 40 && b < 40; });
    EXPECT_GT(needle, 4);

    // The pitboard at the top-left: its orange panel and white writing on
    // the dark slate.
    int board = int(0.6227f * half_h);
    int board_h = int(0.6875f * board);
    EXPECT_GT(changed(0, 0, board, board_h), 0.6);
    int orange = count(hud, 0, 0, board / 3, board_h,
                       [](int r, int g, int b) { return r > 200 && g > 80 && g < 150 && b < 60; });
    EXPECT_GT(orange, 50);
    // (Lines 5 pixels high here: the glyphs come out grey, not white.)
    int writing = count(hud, int(0.371f * board), 0, board, board_h,
                        [](int r, int g, int b) { return r > 120 && g > 120 && b > 120; });
    EXPECT_GT(writing, 20);

    // The rivals strip: a darkened band 1/15 H high along the bottom.
    int strip = int(half_h / 15);
    EXPECT_LT(mean(hud, int(0.4 * width), height - strip + 1, int(0.6 * width), height),
              0.8 * mean(base, int(0.4 * width), height - strip + 1, int(0.6 * width), height));
}

TEST_F(hud_picture, decided_race_shows_the_results_table)
{
    ASSERT_TRUE(shot("", "base.png", &base)) << read_file(dir / "out.txt");
    ASSERT_TRUE(shot("--hud-results", "hud.png", &hud)) << read_file(dir / "out.txt");
    // The header band and four shaded rows at the top middle, over the sky.
    int y0 = int(0.05 * height), y1 = int(0.25 * height);
    EXPECT_GT(changed(int(0.4 * width), y0, int(0.6 * width), y1), 0.5);
    EXPECT_LT(mean(hud, int(0.4 * width), y0, int(0.6 * width), y1),
              0.85 * mean(base, int(0.4 * width), y0, int(0.6 * width), y1));
    // No rivals once the followed rider has finished.
    int strip = int(half_h / 15);
    EXPECT_LT(changed(int(0.2 * width), height - strip + 1, int(0.6 * width), height), 0.02);
}

}  // namespace
