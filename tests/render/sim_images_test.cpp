// sim_images_test.cpp -- pictures drawn by vortrak-sim's "view" and "shot"
// through the real renderer (SDL's offscreen driver, Mesa's software GL),
// checked by their pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>

#include "data/image.h"
#include "test_support.h"

// The frame's clear colour, (0.196078, 0.6, 0.8) in bytes.
static const int clear_rgb[3] = {50, 153, 204};

struct sim_images : ::testing::Test {
    scratch_dir dir;

    // Runs vortrak-sim with args; the picture lands in dir/name.
    bool run(const std::string& args, const std::string& name)
    {
        std::string cmd = "cd '" VK_GAME_DIR "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                          "XDG_DATA_HOME='" + (dir / "home") + "' VK_HOME='" VK_GAME_DIR "' ./vortrak-sim " +
                          args + " --out '" + (dir / name) + "' > '" + (dir / "out.txt") + "' 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    bool load(const std::string& name, image* img) { return png_read((dir / name).c_str(), img); }
};

static const uint8_t* at(const image& img, int x, int y)
{
    return img.pixels + (size_t(y) * size_t(img.width) + size_t(x)) * size_t(image_pixel_size(img.format));
}

static bool is_clear(const uint8_t* p)
{
    for (int c = 0; c < 3; c++)
        if (std::abs(int(p[c]) - clear_rgb[c]) > 2)
            return false;
    return true;
}

// Share of the pixels inside the rectangle (fractions of the picture)
// that show something other than the clear colour.
static double drawn_share(const image& img, double x0, double y0, double x1, double y1)
{
    int drawn = 0, all = 0;
    for (int y = int(y0 * img.height); y < int(y1 * img.height); y++)
        for (int x = int(x0 * img.width); x < int(x1 * img.width); x++, all++)
            drawn += !is_clear(at(img, x, y));
    return all ? double(drawn) / all : 0.0;
}

// A model framed by the viewer fills the middle and leaves the corners clear.
TEST_F(sim_images, view_draws_bike_rider_and_gate_with_and_without_shaders)
{
    const char* models[] = {"'bike:crf450(2013)' --yaw 10", "rider_body.jm --yaw 90", "startgate.jm"};
    for (const char* m : models) {
        for (const char* shaders : {"on", "off"}) {
            std::string args = std::string("view ") + m + " --size 320x240 --shaders " + shaders;
            ASSERT_TRUE(run(args, "view.png")) << args;
            image img;
            ASSERT_TRUE(load("view.png", &img)) << args;
            EXPECT_EQ(img.width, 320);
            EXPECT_EQ(img.height, 240);
            EXPECT_GT(drawn_share(img, 0.4, 0.4, 0.6, 0.6), 0.2) << args;
            EXPECT_LT(drawn_share(img, 0.0, 0.0, 0.1, 0.1), 0.01) << args;
            EXPECT_LT(drawn_share(img, 0.9, 0.9, 1.0, 1.0), 0.01) << args;
            image_free(&img);
        }
    }
}

TEST_F(sim_images, view_and_shot_refuse_bad_arguments)
{
    struct { const char* args; const char* out; const char* message; } cases[] = {
        {"view no_such_model.jm", "x.png", ""},
        {"view startgate.jm --size 0x10", "x.png", "bad size"},
        {"view startgate.jm --shaders maybe", "x.png", "--shaders takes on or off"},
        // Pictures go only into directories that exist.
        {"view startgate.jm", "missing/x.png", "--out: no directory"},
        {"shot --track rabbithill", "missing/deeper/x.png", "--out: no directory"},
        {"shot --track rabbithill --size 5000x10", "x.png", "bad size"},
        {"shot --track rabbithill --view track-camera 0", "x.png", "wants a camera number from 1"},
        {"shot --track rabbithill --view track-camera 1e30", "x.png", "wants a camera number from 1"},
        // Checked against the track once it is loaded.
        {"shot --track rabbithill --ride 0 --view track-camera 99999", "x.png", "track cameras, not 99999"},
    };
    for (auto& c : cases) {
        EXPECT_FALSE(run(c.args, c.out)) << c.args;
        EXPECT_NE(read_file(dir / "out.txt").find(c.message), std::string::npos) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Looking down from above the start area: ground fills the lower half.
static const char* from_above = "shot --track rabbithill --ride 0.5 --size 320x240 "
                                "--view free 540,80,1560,90,-45";

TEST_F(sim_images, shot_from_above_shows_ground_below_the_horizon)
{
    ASSERT_TRUE(run(std::string(from_above) + " --ground framebuffer", "above.png"));
    image img;
    ASSERT_TRUE(load("above.png", &img));
    EXPECT_GT(drawn_share(img, 0.0, 0.6, 1.0, 1.0), 0.99);
    // Ground, not sky: the lower rows are darker than the sky's blue.
    const uint8_t* p = at(img, img.width / 2, img.height - 4);
    EXPECT_LT(int(p[2]), 200);
    image_free(&img);
}

// High above the middle of the field, looking straight down and obliquely:
// the skirt and the sky's haze leave no pixel of the clear colour, with
// every ground method.
TEST_F(sim_images, ground_runs_on_past_the_field_without_clear_colour)
{
    const char* views[] = {"1280,2600,1280,0,-89", "1280,2600,1280,0,-60", "1280,100,1280,90,0"};
    for (const char* view : views) {
        for (const char* method : {"software", "framebuffer"}) {
            std::string args = std::string("shot --track rabbithill --size 240x150 --view free ") + view + " --ground " + method;
            ASSERT_TRUE(run(args, "edge.png")) << args;
            image img;
            ASSERT_TRUE(load("edge.png", &img)) << args;
            int clear = 0;
            for (int y = 0; y < img.height; y++)
                for (int x = 0; x < img.width; x++)
                    clear += is_clear(at(img, x, y));
            EXPECT_EQ(clear, 0) << args;
            image_free(&img);
        }
    }
}

// The three ground-texture methods draw the same picture within a tolerance.
TEST_F(sim_images, ground_methods_agree)
{
    image pictures[3];
    const char* methods[] = {"software", "copy", "framebuffer"};
    for (int m = 0; m < 3; m++) {
        std::string name = std::string(methods[m]) + ".png";
        ASSERT_TRUE(run(std::string(from_above) + " --ground " + methods[m], name)) << methods[m];
        ASSERT_TRUE(load(name, &pictures[m]));
    }
    for (int m = 1; m < 3; m++) {
        ASSERT_EQ(pictures[m].width, pictures[0].width);
        ASSERT_EQ(pictures[m].height, pictures[0].height);
        double sum = 0;
        size_t n = size_t(pictures[0].width) * size_t(pictures[0].height) * 3;
        for (size_t i = 0; i < n; i++)
            sum += std::abs(int(pictures[m].pixels[i]) - int(pictures[0].pixels[i]));
        EXPECT_LT(sum / double(n), 6.0) << methods[m] << " against software";
    }
    for (image& p : pictures)
        image_free(&p);
}

// Seen from beside the start, a wheel spun at full throttle throws roost
// behind the bike over the dirt, where with the throttle shut the picture
// stays as it was.
// The first starting gate of a pack track: position (ft) and heading (rad).
static bool first_start_gate(const char* track, float* x, float* z, float* heading)
{
    std::string path = std::string(VK_GAME_DIR "/") + track + "/timing_gates";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[256];
    bool found = false, in_starts = false;
    float y;
    while (!found && std::fgets(line, sizeof line, f)) {
        if (!std::strncmp(line, "startinggate:", 13))
            in_starts = true;
        else if (in_starts)
            found = std::sscanf(line, " [%f %f %f] %f", x, &y, z, heading) == 4;
    }
    std::fclose(f);
    return found;
}

TEST_F(sim_images, full_throttle_throws_roost_behind_the_bike)
{
    // A free camera 20 ft to the bike's right and 8 ft ahead of the gate,
    // 4 ft above the start's level ground, looking back past the bike (forward is (-sin h, -cos h)).
    constexpr float start_ground = 5.2f;   // ft: the level start area's height on this track
    float gx, gz, h;
    ASSERT_TRUE(first_start_gate("rabbithill", &gx, &gz, &h));
    float fx = -std::sin(h), fz = -std::cos(h), rx = -fz, rz = fx;
    float cx = gx + 20 * rx + 8 * fx, cz = gz + 20 * rz + 8 * fz;
    float look_x = gx - 6 * fx - cx, look_z = gz - 6 * fz - cz;
    float cam_heading = 180.0f + std::atan2(-look_x, -look_z) * 57.29578f;   // the camera's heading looks along -z at 0
    char view[128];
    std::snprintf(view, sizeof view, "%.1f,%.1f,%.1f,%.1f,-8", cx, 4.0f + start_ground, cz, cam_heading);
    const std::string side = std::string("shot --track rabbithill --ride 1.5 --size 320x240 --view free ") + view;
    ASSERT_TRUE(run(side + " --throttle 1", "roost.png"));
    ASSERT_TRUE(run(side + " --throttle 0", "still.png"));
    image roost, still;
    ASSERT_TRUE(load("roost.png", &roost));
    ASSERT_TRUE(load("still.png", &still));
    // Behind the bike (left of it in the picture), from above the horizon
    // down to the ground behind the gates.
    int changed = 0, all = 0;
    for (int y = int(0.1 * roost.height); y < int(0.6 * roost.height); y++)
        for (int x = 0; x < int(0.5 * roost.width); x++, all++) {
            int d = 0;
            for (int c = 0; c < 3; c++)
                d += std::abs(int(at(roost, x, y)[c]) - int(at(still, x, y)[c]));
            changed += d > 30;
        }
    EXPECT_GT(double(changed) / all, 0.01) << changed << " of " << all;
    image_free(&roost);
    image_free(&still);
}

// The rider's own body seen from its eyes, crouched at full throttle:
// only its forearms and gloves, low in the view.  Against the same frame
// without the body, nothing differs in the upper part of the picture.
TEST_F(sim_images, own_body_stays_out_of_the_upper_first_person_view)
{
    const std::string ride = "shot --track rabbithill --ride 2 --throttle 1 --auto-shift --size 320x240 --view ride";
    for (const char* shaders : {"on", "off"}) {
        std::string args = ride + " --shaders " + shaders;
        ASSERT_TRUE(run(args, "body.png")) << args;
        ASSERT_TRUE(run(args + " --hide-rider", "nobody.png")) << args;
        image body, nobody;
        ASSERT_TRUE(load("body.png", &body));
        ASSERT_TRUE(load("nobody.png", &nobody));
        auto changed = [&](double y0, double y1) {
            int n = 0;
            for (int y = int(y0 * body.height); y < int(y1 * body.height); y++)
                for (int x = 0; x < body.width; x++) {
                    int d = 0;
                    for (int c = 0; c < 3; c++)
                        d += std::abs(int(at(body, x, y)[c]) - int(at(nobody, x, y)[c]));
                    n += d > 30;
                }
            return n;
        };
        EXPECT_EQ(changed(0.0, 0.6), 0) << shaders;
        EXPECT_GT(changed(0.8, 1.0), 50) << shaders;   // the gloves on the grips
        image_free(&body);
        image_free(&nobody);
    }
}

// ---------------------------------------------------------------- the sky

// The generated sky's colours (tools/datagen/screens_sky.cpp): the horizon
// blending into the zenith, under clouds from lit to shaded, in bytes.
static const float sky_horizon[3] = {0.72f * 255, 0.78f * 255, 0.86f * 255};
static const float sky_zenith[3] = {0.23f * 255, 0.45f * 255, 0.80f * 255};
static const float cloud_lit[3] = {0.99f * 255, 0.99f * 255, 0.98f * 255};
static const float cloud_shade[3] = {0.74f * 255, 0.77f * 255, 0.84f * 255};
constexpr int sky_steps = 10;             // samples of each blend
constexpr float sky_tolerance = 18.0f;    // byte distance still counted as sky
constexpr float cloud_cover_max = 0.93f;

// Distance of a pixel from the nearest colour the sky can show, kept
// for each colour met.
static float sky_distance(const uint8_t* p)
{
    static std::unordered_map<uint32_t, float> known;
    uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    auto found = known.find(key);
    if (found != known.end())
        return found->second;
    float best = 1e9f;
    for (int s = 0; s <= sky_steps; s++)
        for (int c = 0; c <= sky_steps; c++)
            for (int u = 0; u <= sky_steps; u++) {
                float ts = float(s) / sky_steps, tc = cloud_cover_max * float(c) / sky_steps, tu = float(u) / sky_steps;
                float d2 = 0;
                for (int k = 0; k < 3; k++) {
                    float base = sky_horizon[k] + (sky_zenith[k] - sky_horizon[k]) * ts;
                    float cloud = cloud_lit[k] + (cloud_shade[k] - cloud_lit[k]) * tu;
                    float d = base + (cloud - base) * tc - float(p[k]);
                    d2 += d * d;
                }
                best = std::fmin(best, d2);
            }
    return known[key] = std::sqrt(best);
}

// The pixel column with the most pixels unlike the sky in the rows
// [y0, y1) (fractions of the height): its x and its share of the rows.
static std::pair<int, double> worst_sky_column(const image& img, double y0, double y1)
{
    int top = int(y0 * img.height), bottom = int(y1 * img.height);
    std::pair<int, double> worst = {-1, 0.0};
    for (int x = 0; x < img.width; x++) {
        int foreign = 0;
        for (int y = top; y < bottom; y++)
            foreign += sky_distance(at(img, x, y)) > sky_tolerance;
        double share = double(foreign) / (bottom - top);
        if (share > worst.second)
            worst = {x, share};
    }
    return worst;
}

// Riding off the start of each outdoor track, the upper quarter of the
// view is open sky: no pass may leave a band there (a billboard, a roost
// quad or a flare at the wrong depth, a seam of the sky box, a HUD piece
// drawn in the world's frame), with or without the shaders.
TEST_F(sim_images, riding_view_keeps_the_upper_sky_clear)
{
    const char* cases[] = {"rabbithill --shaders on", "rabbithill --shaders off", "duneridge", "claycreek"};
    for (const char* c : cases) {
        std::string args = std::string("shot --track ") + c + " --ride 3 --throttle 0.5 --view ride --size 320x240";
        ASSERT_TRUE(run(args, "sky.png")) << args;
        image img;
        ASSERT_TRUE(load("sky.png", &img)) << args;
        std::pair<int, double> worst = worst_sky_column(img, 0.0, 0.25);
        EXPECT_LT(worst.second, 0.05) << args << ": column x=" << worst.first;
        image_free(&img);
    }
}
