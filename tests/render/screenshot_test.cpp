// screenshot_test.cpp -- the screenshot command on the SDL window: the
// frame read back upright, taken at once inside a frame and at the next
// frame's end between frames, numbered on from the home folder's files.
#include <SDL_opengl.h>

#include <string>
#include <vector>

#include "data/image.h"
#include "data_roots.h"
#include "render/screenshot.h"
#include "sdl_fixture.h"

// Screenshots go to the home root: a scratch one.
struct screenshot_test : sdl_test {
    scratch_data_roots roots;
    const std::string& home = roots.home;

    void SetUp() override
    {
        sdl_test::SetUp();
        write_file(roots.game + "/readme.txt", "scratch data root\n");
        roots.reset();
        screenshot_reset();
    }
    void TearDown() override
    {
        screenshot_reset();
        sdl_test::TearDown();
    }
};

static std::vector<std::string> messages;
static void record_message(const char* text) { messages.push_back(text); }

// The colour of pixel (x, y), y from the top, of an RGB image.
static std::vector<int> pixel(const image& img, int x, int y)
{
    const uint8_t* p = img.pixels + (static_cast<size_t>(y) * img.width + x) * 3;
    return {p[0], p[1], p[2]};
}

TEST_F(screenshot_test, screenshots_read_the_frame_upright_at_once_or_at_the_frame_end)
{
    write_file(home + "/screenshot004.png", "old");
    write_file(home + "/screenshot10.png", "old");
    write_file(home + "/screenshots.txt", "not a number");
    OPEN_OR_SKIP();

    const frame_desc* f = frame_begin(w);
    ASSERT_NE(f, nullptr);
    draw_test_picture(f);
    messages.clear();
    EXPECT_TRUE(screenshot_take(record_message));
    EXPECT_TRUE(frame_end(w));

    // Screenshots 4 and 10 were there: the next one is 11.
    ASSERT_EQ(messages, std::vector<std::string>{"Saved \"screenshot011.png\""});
    image img{};
    ASSERT_TRUE(png_read((home + "/screenshot011.png").c_str(), &img));
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 240);
    EXPECT_EQ(pixel(img, 5, 5), (std::vector<int>{255, 0, 0}));       // top: the red half
    EXPECT_EQ(pixel(img, 300, 100), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(img, 5, 235), (std::vector<int>{0, 0, 255}));     // bottom: cleared
    EXPECT_EQ(pixel(img, 300, 140), (std::vector<int>{0, 0, 255}));
    image_free(&img);

    // Between frames the request waits for the next frame to end.
    messages.clear();
    EXPECT_TRUE(screenshot_take(record_message));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(file_exists(home + "/screenshot012.png"));
    f = frame_begin(w);
    ASSERT_NE(f, nullptr);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(frame_end(w));
    ASSERT_EQ(messages, std::vector<std::string>{"Saved \"screenshot012.png\""});
    ASSERT_TRUE(png_read((home + "/screenshot012.png").c_str(), &img));
    EXPECT_EQ(pixel(img, 160, 120), (std::vector<int>{0, 255, 0}));
    image_free(&img);

    // It was taken once: the next frame saves nothing.
    messages.clear();
    ASSERT_NE(frame_begin(w), nullptr);
    EXPECT_TRUE(frame_end(w));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(file_exists(home + "/screenshot013.png"));

    window_close(w);
    w = nullptr;
    EXPECT_FALSE(screenshot_take(nullptr));   // no window
    EXPECT_TRUE(logged(log_text(), "Can't take a screenshot without a window\n"));
}

TEST(screenshot_number_test, the_first_number_follows_the_highest_in_the_file_list)
{
    struct row {
        std::vector<const char*> names;
        int first;
    };
    const std::vector<row> rows = {
        {{}, 1},
        {{"screenshot004.png", "screenshot10.png"}, 11},
        {{"screenshot7", "screenshotX.png", "screenshots12.png", "a/screenshot50.png"}, 8},
        {{"screenshot999.png", "screenshot1000.jpg"}, 1001},
        {{"screenshot99999999999999.png", "screenshot2.png"}, 3},   // too large: ignored
    };
    for (const row& r : rows) {
        std::vector<const char*> names = r.names;
        names.push_back(nullptr);
        EXPECT_EQ(screenshot_first_number(names.data()), r.first);
    }
    EXPECT_EQ(screenshot_first_number(nullptr), 1);
}
