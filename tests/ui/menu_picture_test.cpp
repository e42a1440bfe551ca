// menu_picture_test.cpp -- a menu page drawn by "vortrak-sim menu" through
// the real menu code (SDL's offscreen driver, Mesa's software GL), checked
// by its pixels.
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "data/image.h"
#include "test_support.h"

namespace {

struct MenuPicture : ::testing::Test {
    scratch_dir dir;

    int run(const std::string& args)
    {
        std::string cmd = "cd '" VK_GAME_DIR "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                          "XDG_DATA_HOME='" + (dir / "home") + "' VK_HOME='" VK_GAME_DIR "' ./vortrak-sim menu " +
                          args + " > '" + (dir / "out.txt") + "' 2>&1";
        return std::system(cmd.c_str());
    }
};

struct rgb {
    double r, g, b;
};

// Mean colour of a rectangle of pixels.
rgb mean(const image& img, int x0, int y0, int x1, int y1)
{
    rgb m = {0, 0, 0};
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++) {
            const uint8_t* p = img.pixels + (size_t(y) * img.width + x) * image_pixel_size(img.format);
            m.r += p[0], m.g += p[1], m.b += p[2];
        }
    return {m.r / n, m.g / n, m.b / n};
}

// Share of a rectangle's pixels brighter than level in red and green
// (white and the yellow of the highlighted text).
double bright_share(const image& img, int x0, int y0, int x1, int y1, int level)
{
    int bright = 0, n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++) {
            const uint8_t* p = img.pixels + (size_t(y) * img.width + x) * image_pixel_size(img.format);
            bright += p[0] > level && p[1] > level;
        }
    return double(bright) / n;
}

// The main menu at 640x480: 25 lines of 19.2 px; rows from y = 192 every
// 22.08 px, each 19.2 px high, from x = 76.8 to 563.2.
constexpr double line = 480 / 25.0, top = 10 * line, pitch = 1.15 * line;
int row_y(int row, double at) { return int(top + row * pitch + at * line); }

TEST_F(MenuPicture, MainMenuShowsItsRowsTheHighlightTextAndDisclaimer)
{
    for (int selected : {0, 3}) {
        SCOPED_TRACE(selected);
        std::string out = dir / "menu.png";
        ASSERT_EQ(run("main --size 640x480 --select " + std::to_string(selected) + " --out '" + out + "'"), 0);
        image img;
        ASSERT_TRUE(png_read(out.c_str(), &img));
        ASSERT_EQ(img.width, 640);
        ASSERT_EQ(img.height, 480);
        for (int row = 0; row < 9; row++) {
            SCOPED_TRACE(row);
            // The box left of the centred label: highlight (0.30, 0.34, 0.62)
            // at 95 % for the selected row, the dark box otherwise.
            rgb box = mean(img, 85, row_y(row, 0.2), 140, row_y(row, 0.8));
            if (row == selected) {
                EXPECT_NEAR(box.r, 0.30 * 255, 14);
                EXPECT_NEAR(box.g, 0.34 * 255, 14);
                EXPECT_NEAR(box.b, 0.62 * 255, 14);
            } else {
                EXPECT_LT(box.r, 45);
                EXPECT_GT(box.b, box.r + 10);
            }
            // The label: light pixels in the middle of the row, none on the
            // box's edge.
            EXPECT_GT(bright_share(img, 250, row_y(row, 0.1), 390, row_y(row, 0.9), 170), 0.02);
            EXPECT_EQ(bright_share(img, 80, row_y(row, 0.1), 100, row_y(row, 0.9), 170), 0.0);
        }
        // The gap between two rows shows the darkened title behind.
        rgb gap = mean(img, 85, row_y(0, 1.02), 560, row_y(0, 1.12));
        EXPECT_LT(gap.r + gap.g + gap.b, 3 * 110);
        // The two disclaimer lines near the bottom, in the first seconds.
        EXPECT_GT(bright_share(img, 60, int(480 - 3.3 * line), 580, int(480 - 1.6 * line), 150), 0.01);
        image_free(&img);
    }
}

TEST_F(MenuPicture, RefusesBadArguments)
{
    for (const char* args : {"nowhere --out x.png", "main", "main --select 99 --out x.png",
                             "main --size 0x10 --out x.png", "main --out /no/such/dir/x.png"}) {
        EXPECT_EQ(run(args), 2 << 8) << args;
    }
}

}   // namespace
