// hud_clock_picture_test.cpp -- the time-trial frame and the grid frame of
// "vortrak-sim shot": the split beside the pitboard is green when ahead of
// the best lap, and the start board stands at the top middle, upright.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "data/image.h"
#include "test_support.h"

namespace {

constexpr int width = 320, height = 240;
constexpr float half_h = height / 2.0f;   // pixels per H

struct hud_clock_picture : ::testing::Test {
    scratch_dir dir;
    image img{};

    bool shot(const char* option)
    {
        std::string out = dir / "hud.png";
        std::string cmd = "cd '" VK_GAME_DIR "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                          "XDG_DATA_HOME='" + (dir / "home") + "' VK_HOME='" VK_GAME_DIR "' ./vortrak-sim "
                          "shot --track rabbithill --ride 0.5 --size 320x240 " + option + " --out '" + out +
                          "' > '" + (dir / "out.txt") + "' 2>&1";
        image_free(&img);
        img = {};
        return std::system(cmd.c_str()) == 0 && png_read(out.c_str(), &img);
    }
    void TearDown() override { image_free(&img); }
    template <class F> int count(int x0, int y0, int x1, int y1, F f) const
    {
        int n = 0, step = image_pixel_size(img.format);
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t* p = img.pixels + (size_t(y) * size_t(img.width) + size_t(x)) * size_t(step);
                n += f(int(p[0]), int(p[1]), int(p[2])) ? 1 : 0;
            }
        return n;
    }
};

TEST_F(hud_clock_picture, time_trial_split_is_green_beside_the_pitboard)
{
    ASSERT_TRUE(shot("--hud-trial")) << read_file(dir / "out.txt");
    // Right of the pitboard, in the upper quarter: the clock's white digits
    // and the split's green ones, over the sky.
    int x0 = int(0.6227f * half_h), x1 = x0 + int(0.5f * half_h), y1 = height / 4;
    auto green = [](int r, int g, int b) { return g > 180 && r < 120 && b < 120; };
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    EXPECT_GT(count(x0, 0, x1, y1, green), 5);
    EXPECT_GT(count(x0, 0, x1, y1, white), 5);
    // No board once the gate has dropped: the top middle stays sky.
    auto dark = [](int r, int g, int b) { return r < 50 && g < 50 && b < 50; };
    EXPECT_EQ(count(int(0.4 * width), 0, int(0.6 * width), height / 3, dark), 0);
}

TEST_F(hud_clock_picture, the_grid_shows_the_upright_start_board)
{
    ASSERT_TRUE(shot("--hud-start")) << read_file(dir / "out.txt");
    // The board's rim and its black "15", taller than wide, at the top middle.
    auto dark = [](int r, int g, int b) { return r < 50 && g < 50 && b < 50; };
    int cx = width / 2, top = int(0.09f * half_h), bottom = top + int(0.32f * half_h);
    EXPECT_GT(count(cx - 15, top, cx + 15, bottom, dark), 30);
    int half_w = int(0.12f * half_h) + 3;   // half the short side and the rim
    EXPECT_EQ(count(cx + half_w + 2, top + 4, cx + half_w + 20, bottom - 4, dark), 0) << "upright, not sideways";
}

}  // namespace
