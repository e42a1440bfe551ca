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

// Mean x of the near-white pixels of a rectangle (a slider's knob), -1 for none.
double white_x(const image& img, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t* p = img.pixels + (size_t(y) * img.width + x) * image_pixel_size(img.format);
            if (p[0] > 235 && p[1] > 235 && p[2] > 235)
                sum += x, n++;
        }
    return n ? sum / n : -1;
}

// Share of a rectangle's pixels in the red of a clashing binding.
double red_share(const image& img, int x0, int y0, int x1, int y1)
{
    int red = 0, n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++) {
            const uint8_t* p = img.pixels + (size_t(y) * img.width + x) * image_pixel_size(img.format);
            red += p[0] > 180 && p[1] < 120 && p[2] < 120;
        }
    return double(red) / n;
}

// Pages other than the main menu: rows from 3.5 lines down; the row span
// 76.8 .. 563.2 px.
constexpr double page_top = 3.5 * line, span_left = 0.12 * 640, span_right = 0.88 * 640;
int page_row_y(int row, double at) { return int(page_top + row * pitch + at * line); }

TEST_F(MenuPicture, KnobsSitWhereTheirValuesLieInTheirOwnRanges)
{
    // A value box from the split to the span's end, its slider from 0.3 of
    // a line in to 60 % of the box.
    auto slider = [](double split, double* left, double* right) {
        double box = span_left + (span_right - span_left) * split + (span_right - span_left) * 0.005;
        *left = box + 0.3 * line;
        *right = box + (span_right - box) * 0.6;
    };
    struct knob_case {
        const char* args;
        int row;          // on screen
        double split;
        double at;        // where the knob should sit, 0 left .. 1 right
    };
    const knob_case cases[] = {
        // "Suspension and Gearing" scrolled to its last item: rows 1..16 shown.
        {"suspension --select 16 rider_mass_distribution=0.33", 15, 2.0 / 3, 0},
        {"suspension --select 16 rider_mass_distribution=0.415", 15, 2.0 / 3, 0.5},
        {"suspension --select 16 rider_mass_distribution=0.5", 15, 2.0 / 3, 1},
        {"suspension --select 16", 10, 2.0 / 3, 0.5},   // "Rear Sprocket" 0 of -2..2
        {"bike-setup max_dab_speed=5", 14, 1.0 / 3, 0},  // 5..60
        {"playback demo_backups=25", 4, 0.25, 0.25},     // a whole number, 0..100
    };
    for (const knob_case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out = dir / "knob.png";
        ASSERT_EQ(run(std::string(c.args) + " --out '" + out + "'"), 0);
        if (c.split == 0.25) {   // the last race's row, then "Playback Mode"
            ASSERT_NE(read_file(dir / "out.txt").find("item 4: Demo Backups = 25\n"), std::string::npos)
                << read_file(dir / "out.txt");
        }
        image img;
        ASSERT_TRUE(png_read(out.c_str(), &img));
        double left, right;
        slider(c.split, &left, &right);
        double x = white_x(img, int(left) - 6, page_row_y(c.row, 0.15), int(right) + 6, page_row_y(c.row, 0.85));
        EXPECT_NEAR(x, left + c.at * (right - left), 2.5);
        image_free(&img);
    }
}

TEST_F(MenuPicture, ControlsPageMarksABindingHeldByTwoRowsInRed)
{
    std::string out = dir / "controls.png";
    ASSERT_EQ(run("controls throttle_key=c --out '" + out + "'"), 0);
    EXPECT_NE(read_file(dir / "out.txt").find("item 2: Throttle = c (also Front Brake) | Joystick1.axis[5] (Positive)"),
              std::string::npos)
        << read_file(dir / "out.txt");
    image img;
    ASSERT_TRUE(png_read(out.c_str(), &img));
    // Rows: 0 "Back to Main Menu", 1 the headings, 2 Throttle, 3 Front
    // Brake, 4 Rear Brake; the key column from the third of the span to
    // its middle of the rest, the pad column after it.
    double split = span_left + (span_right - span_left) / 3, middle = (split + span_right) / 2;
    for (int row : {2, 3})
        EXPECT_GT(red_share(img, int(split), page_row_y(row, 0.1), int(middle), page_row_y(row, 0.9)), 0.01) << row;
    EXPECT_EQ(red_share(img, int(split), page_row_y(4, 0.1), int(middle), page_row_y(4, 0.9)), 0.0);
    EXPECT_EQ(red_share(img, int(middle), page_row_y(2, 0.1), int(span_right), page_row_y(2, 0.9)), 0.0);
    EXPECT_GT(bright_share(img, int(middle), page_row_y(2, 0.1), int(span_right), page_row_y(2, 0.9), 170), 0.02);
    image_free(&img);
}

TEST_F(MenuPicture, RefusesBadArguments)
{
    for (const char* args : {"nowhere --out x.png", "main", "main --select 99 --out x.png",
                             "main --size 0x10 --out x.png", "main --out /no/such/dir/x.png",
                             "controls laps=99 --out x.png", "controls nosuch=1 --out x.png"}) {
        EXPECT_EQ(run(args), 2 << 8) << args;
    }
}

}   // namespace
