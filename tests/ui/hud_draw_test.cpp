// hud_draw_test.cpp -- what hud_draw puts on the 64 x 64 test context with
// no race: the pause band ("--hidden-hud" keeps it, "--hidden-pause" takes
// it away) and the menu backdrop over the whole screen.
#include <gtest/gtest.h>

#include <vector>

#include "data_roots.h"
#include "gl_fixture.h"
#include "race/race_state.h"
#include "render/font.h"
#include "render/texture.h"
#include "ui/hud.h"

namespace {

constexpr int side = 64;
constexpr int grey = 128;   // the clear colour

struct hud_draw_test : ::testing::Test {
    scratch_data_roots roots{VK_GAME_DIR};
    std::vector<uint8_t> px = std::vector<uint8_t>(side * side * 3);

    void SetUp() override
    {
        if (!render_test_context())
            GTEST_SKIP() << "no GL context";
        ASSERT_EQ(fonts_load(), 3);
        race_clear_slots();
    }
    void TearDown() override
    {
        fonts_free();
        textures_shutdown();
        glClearColor(0, 0, 0, 1);
    }
    void draw(const hud_input& in)
    {
        glClearColor(grey / 255.0f, grey / 255.0f, grey / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        hud_draw(in);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    }
    // Mean of the red channel over rows y0..y1 (bottom row 0), all columns.
    double mean_rows(int y0, int y1) const
    {
        double sum = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < side; x++)
                sum += px[(size_t(y) * side + size_t(x)) * 3];
        return sum / double((y1 - y0) * side);
    }
    // Pixels of the band's middle rows that are lighter than the band (text
    // lines 5 pixels high come out grey rather than white).
    int lit_in_band() const
    {
        int n = 0;
        for (int y = side / 2 - 3; y < side / 2 + 3; y++)
            for (int x = 0; x < side; x++)
                n += px[(size_t(y) * side + size_t(x)) * 3] > 100;
        return n;
    }
};

TEST_F(hud_draw_test, pause_band_and_menu_backdrop)
{
    hud_input in = {};
    in.width = in.height = side;
    in.viewed_slot = -1;
    in.race_clock = 100;
    struct {
        const char* name;
        bool paused, hidden, hide_pause, menu;
        bool band;        // the middle rows darker
        bool all_dark;    // the top and bottom rows darker too
    } cases[] = {
        {"riding", false, false, false, false, false, false},
        {"paused", true, false, false, false, true, false},
        {"paused, --hidden-hud", true, true, false, false, true, false},
        {"paused, --hidden-pause", true, false, true, false, false, false},
        {"menu", false, false, false, true, true, true},
    };
    for (auto& c : cases) {
        in.paused = c.paused;
        in.hidden = c.hidden;
        in.hide_pause = c.hide_pause;
        in.menu_shown = c.menu;
        draw(in);
        double middle = mean_rows(side / 2 - 2, side / 2 + 2), top = mean_rows(side - 4, side);
        EXPECT_EQ(middle < grey - 20, c.band) << c.name << " " << middle;
        EXPECT_EQ(top < grey - 20, c.all_dark) << c.name << " " << top;
        if (c.band && !c.menu) {
            EXPECT_GT(lit_in_band(), 10) << c.name;   // "Paused" in white
        }
    }
}

}  // namespace
