// frame_test.cpp -- the frame read-back: unpadded rows of any width,
// bottom row first, the pack alignment left as found, no read for an
// empty size.
#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "render/frame.h"
#include "render/gl.h"

TEST(frame_read, rows_come_unpadded_bottom_first_and_the_alignment_stays)
{
    if (!render_test_context())
        GTEST_SKIP() << "no GL context";
    // Bottom half blue, top half red, on the 64 x 64 drawable.
    frame_viewport(64, 64);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    frame_clear();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 32, 64, 32);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    frame_finish();

    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    const int width = 3, height = 64;   // 9-byte rows: any padding would show
    std::vector<uint8_t> rows(size_t(width) * height * 3 + 1, 0xEE);
    ASSERT_TRUE(frame_read_rgb(width, height, rows.data()));
    GLint alignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int y : {0, 31, 32, 63})
        for (int x = 0; x < width; x++) {
            const uint8_t* p = &rows[(size_t(y) * width + x) * 3];
            bool top = y >= 32;
            EXPECT_EQ(p[0], top ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[2], top ? 0 : 255) << x << "," << y;
        }
    EXPECT_EQ(rows.back(), 0xEE);   // nothing past width * height * 3

    EXPECT_FALSE(frame_read_rgb(0, 64, rows.data()));
    EXPECT_FALSE(frame_read_rgb(64, -1, rows.data()));
    EXPECT_FALSE(frame_save_png("/nonexistent/dir/x.png", 0, 0));
}
