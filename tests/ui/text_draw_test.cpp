// text_draw_test.cpp -- text drawn with the generated font on the 64 x 64
// test context: glyphs land where the layout puts them, in the escape's
// colour, with the shadow below and right.
#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "data_roots.h"
#include "render/font.h"
#include "render/texture.h"
#include "ui/text.h"

namespace {

constexpr int side = 64;

struct text_draw_test : ::testing::Test {
    scratch_data_roots roots{VK_GAME_DIR};
    std::vector<uint8_t> px = std::vector<uint8_t>(side * side * 3);

    void SetUp() override
    {
        if (!render_test_context())
            GTEST_SKIP() << "no GL context";
        ASSERT_EQ(fonts_load(), 3);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override
    {
        fonts_free();
        textures_shutdown();
        glClearColor(0, 0, 0, 1);
    }
    void read()
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    }
    // Pixels (bottom row first) matching a test.
    template <class F> int count(F f) const
    {
        int n = 0;
        for (int i = 0; i < side * side; i++)
            n += f(px[size_t(i) * 3], px[size_t(i) * 3 + 1], px[size_t(i) * 3 + 2]) ? 1 : 0;
        return n;
    }
    // Columns x0..x1 (pixels from the left) hold any pixel that is not the clear grey.
    bool marked(int x0, int x1) const
    {
        for (int y = 0; y < side; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t* p = &px[(size_t(y) * side + size_t(x)) * 3];
                if (p[0] != 127 && p[0] != 128)
                    return true;
                if (p[1] != p[0] || p[2] != p[0])
                    return true;
            }
        return false;
    }
};

TEST_F(text_draw_test, bright_red_then_callers_colour_with_a_shadow)
{
    screen_frame s;
    ASSERT_TRUE(screen_frame_begin(side, side, &s));
    // Lines half the screen high, the pen at the left edge, a third up.
    float lh = s.h;
    text_frame(-s.w, -0.6f * s.h, lh);
    text_draw("\x1b[1;31mH\x1b[0mH", 0, 0, text_colour{0, 0, 1, 1}, text_shadow);
    screen_frame_end();
    read();
    int red = count([](int r, int g, int b) { return r > 230 && g < 25 && b < 25; });
    int blue = count([](int r, int g, int b) { return b > 230 && r < 25 && g < 25; });
    int dark = count([](int r, int g, int b) { return r < 100 && g < 100 && b < 100; });   // the shadow
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
    EXPECT_GT(dark, 5);
    // Two letters of about 0.6 lines each: nothing right of 1.5 lines.
    float width = text_width("HH");
    EXPECT_GT(width, 0.8f);
    int right = int((width + 0.2f) * lh / (2 * s.w) * side) + 1;
    EXPECT_TRUE(marked(0, right / 2));
    EXPECT_FALSE(marked(right, side));
}

TEST_F(text_draw_test, alignment_and_the_screen_frame)
{
    screen_frame s;
    ASSERT_TRUE(screen_frame_begin(side, side * 2, &s));   // a tall drawable
    EXPECT_FLOAT_EQ(s.w * 2, s.h);
    screen_frame_end();
    ASSERT_TRUE(screen_frame_begin(side, side, &s));
    float lh = 0.5f * s.h;
    text_frame(0, 0, lh);
    text_draw_right("I", 0, 0, text_white);   // ends at the middle
    screen_frame_end();
    read();
    EXPECT_TRUE(marked(side / 2 - 8, side / 2));
    EXPECT_FALSE(marked(side / 2 + 1, side));
    EXPECT_FALSE(marked(0, side / 2 - 12));
    EXPECT_FALSE(screen_frame_begin(0, side, &s));
}

}  // namespace
