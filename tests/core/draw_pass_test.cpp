// draw_pass_test.cpp -- the "--record-video" frame format.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/draw_pass.h"
#include "test_support.h"

// GL reads the bottom row first; the PPM holds the top row first.
TEST(record_video, ppm_frame_is_upright_with_its_header)
{
    scratch_dir dir;
    std::string path = dir / "frame.ppm";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const unsigned char rows[2 * 3 * 2] = {1, 2, 3, 4, 5, 6,      // bottom row
                                           7, 8, 9, 10, 11, 12};  // top row
    ASSERT_TRUE(write_ppm_frame(f, rows, 2, 2));
    fclose(f);
    std::string want = "P6\n2 2\n255\n";
    want += std::string("\x07\x08\x09\x0a\x0b\x0c\x01\x02\x03\x04\x05\x06", 12);
    EXPECT_EQ(read_file(path), want);
}
