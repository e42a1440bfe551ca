// world_test.cpp -- rider fades, the flare and sky limits, and drawing a
// generated bike with its rider: by itself in each view mode and through
// a whole world frame (cleared with "--fugly", ghosts faded out).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/catalogue_assets.h"
#include "bike/physics_world.h"
#include "bike/pose.h"
#include "bike/shape.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "data_roots.h"
#include "gl_fixture.h"
#include "render/bike_draw.h"
#include "render/camera.h"
#include "render/flares.h"
#include "render/gl.h"
#include "render/model.h"
#include "render/render_options.h"
#include "render/render_setup.h"
#include "render/shaders.h"
#include "render/sky.h"
#include "render/texture.h"
#include "render/world.h"
#include "terrain/tiles.h"
#include "terrain/track_assets.h"

// ---------------------------------------------------------------- fades

TEST(world_fade, ghost_fade_table)
{
    struct row {
        float distance, fade_distance, alpha;
    };
    const row rows[] = {
        {0, 10, 0},    {4.9f, 10, 0},   {5, 10, 0},     {7.5f, 10, 0.5f}, {10, 10, 1},
        {50, 10, 1},   {0, 0, 1},       {100, 0, 1},    {3, -4, 1},       {3, NAN, 1},
        {3, INFINITY, 1}, {NAN, 10, 1}, {0.75f, 1, 0.5f},
    };
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(ghost_fade(r.distance, r.fade_distance), r.alpha) << r.distance << " " << r.fade_distance;
}

struct world_fade_riders : ::testing::Test {
    bike* bikes[world_rider_slots] = {};
    bool ghost[world_rider_slots] = {};

    void SetUp() override
    {
        ASSERT_TRUE(physics_world_create());
        bike_context_reset();
        bike_env.ground = nullptr;
        render_options_defaults(&ropts);
        for (int s : {0, 1, 2}) {
            bikes[s] = create_bike("crf450(2013)", s, "1", nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(bikes[s], nullptr);
        }
        move_bike(bikes[1], 7.5f, 0, 0);
        move_bike(bikes[2], 0, 0, -40);
    }
    void TearDown() override
    {
        for (bike* b : bikes)
            free_bike(b);
        bike_context_reset();
        physics_world_destroy();
        render_options_defaults(&ropts);
    }
};

TEST_F(world_fade_riders, ghosts_fade_by_distance_to_the_watched_rider)
{
    ghost[0] = ghost[1] = ghost[2] = true;
    world_frame f{};
    f.bikes = bikes;
    f.ghost = ghost;
    f.focus_slot = 0;
    float fade[world_rider_slots];
    rider_fades(f, {1000, 0, 0}, fade);
    EXPECT_FLOAT_EQ(fade[0], 1);      // the watched rider, though a ghost
    EXPECT_NEAR(fade[1], 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(fade[2], 1);
    EXPECT_FLOAT_EQ(fade[3], 1);      // empty slot

    // No focus rider: distances from the camera.
    f.focus_slot = -1;
    rider_fades(f, body_position(bikes[0]->bodies[body_frame]), fade);
    EXPECT_FLOAT_EQ(fade[0], 0);
    ropts.ghost_fade_distance = 0;    // the setting at 0 fades nothing
    rider_fades(f, body_position(bikes[0]->bodies[body_frame]), fade);
    EXPECT_FLOAT_EQ(fade[0], 1);
    ropts.ghost_fade_distance = 10;
    f.connected = true;               // online nothing fades
    rider_fades(f, body_position(bikes[0]->bodies[body_frame]), fade);
    EXPECT_FLOAT_EQ(fade[0], 1);
}

// ---------------------------------------------------------------- limits

TEST(world_limits, flare_pixel_stays_inside_the_drawable)
{
    flare_screen s;
    ASSERT_TRUE(flare_project({1.0f, 0.75f, -1}, 1.0f, 0.75f, 64, 48, &s));   // the top right corner
    EXPECT_EQ(s.px, 63);
    EXPECT_EQ(s.py, 47);
    EXPECT_FLOAT_EQ(s.intensity, 0);
    ASSERT_TRUE(flare_project({-2, -1.5f, -2}, 1.0f, 0.75f, 64, 48, &s));
    EXPECT_EQ(s.px, 0);
    EXPECT_EQ(s.py, 0);
    ASSERT_TRUE(flare_project({0, 0, -10}, 1.0f, 0.75f, 64, 48, &s));
    EXPECT_EQ(s.px, 32);
    EXPECT_FLOAT_EQ(s.intensity, 1);
    EXPECT_FLOAT_EQ(s.depth, 10);
    EXPECT_FALSE(flare_project({0, 0, 1}, 1.0f, 0.75f, 64, 48, &s));         // behind
    EXPECT_FALSE(flare_project({1.01f, 0, -1}, 1.0f, 0.75f, 64, 48, &s));    // off the side
    EXPECT_FALSE(flare_project({0, 0, -1}, 1.0f, 0.75f, 0, 48, &s));         // empty drawable
    EXPECT_FALSE(flare_project({NAN, 0, -1}, 1.0f, 0.75f, 64, 48, &s));

    EXPECT_NEAR(flare_linear_depth(0, 0.25f, 5000), 0, 1e-6);
    EXPECT_NEAR(flare_linear_depth(1, 0.25f, 5000), 1, 1e-6);
    EXPECT_FLOAT_EQ(flare_linear_depth(0.5f, 0.5f, 0.5f), 1);   // no depth range: never occluded by it
    EXPECT_TRUE(flare_depth_clear(true, 0.4f, 0));
    EXPECT_FALSE(flare_depth_clear(true, 0.39f, 0));
    EXPECT_TRUE(flare_depth_clear(false, 0.0f, 0.25f));
    EXPECT_FALSE(flare_depth_clear(false, 0.1f, 1000.25f));
}

TEST(world_limits, sky_box_fits_inside_the_far_plane)
{
    EXPECT_FLOAT_EQ(sky_box_size(5000), sky_box_half_size);
    EXPECT_FLOAT_EQ(sky_box_size(1048576), sky_box_half_size);
    for (float far : {3000.0f, 500.0f, 2.0f})
        EXPECT_LT(sky_box_size(far) * std::sqrt(3.0f), far) << far;
    EXPECT_FLOAT_EQ(sky_box_size(NAN), sky_box_half_size);
}

// ---------------------------------------------------------------- drawing

constexpr int frame_side = 64;

// A generated crf450(2013) in its build pose, seen from 12 ft to its right
// on the 64 x 64 test context.
struct world_draw_test : ::testing::Test {
    scratch_data_roots roots{VK_GAME_DIR};
    bike* b = nullptr;
    bike* bikes[world_rider_slots] = {};
    camera_view view{};

    void SetUp() override
    {
        if (!render_test_context())
            GTEST_SKIP() << "no GL context";
        render_options_defaults(&ropts);
        ropts.use_shader = false;
        gldrv.caps.shaders_on = false;
        track_asset_ops assets = {};   // the renderer's loaders, as the game wires them
        render_track_asset_ops(&assets);
        track_assets_install(&assets);
        render_install_texture_ops();
        ASSERT_TRUE(physics_world_create());
        bike_context_reset();
        bike_env.ground = nullptr;
        b = create_bike("crf450(2013)", 3, "12", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        if (!b->assets.frame || !b->assets.rider_body)
            GTEST_SKIP() << "the generated pack has no bike models yet";
        bikes[3] = b;
        vec3 frame = body_position(b->bodies[body_frame]);
        view.position = vec3_add(frame, {12, 0.5f, 0});
        view.rotation = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};   // right -z, up +y, backward +x
        view.fov = 60;
        view.near_plane = camera_default_near;
        view.far_plane = camera_default_far;
        view.viewed_slot = -1;
        ASSERT_TRUE(set_projection(frame_side, frame_side, view.fov));
        load_view(view);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override
    {
        free_bike(b);
        bike_context_reset();
        physics_world_destroy();
        bike_asset_ops_install(nullptr);
        track_assets_install(nullptr);
        terrain_texture_ops_install(nullptr);
        collision_shape_cache_reset();
        models_shutdown();
        textures_shutdown();
        render_options_defaults(&ropts);
        glClearColor(0, 0, 0, 1);
    }
    // Pixels of the frame that are not the clear colour (pure blue).
    static std::vector<bool> drawn()
    {
        glFinish();
        std::vector<unsigned char> px(frame_side * frame_side * 4);
        glReadPixels(0, 0, frame_side, frame_side, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<bool> out(frame_side * frame_side);
        for (size_t i = 0; i < out.size(); i++)
            out[i] = !(px[i * 4] == 0 && px[i * 4 + 1] == 0 && px[i * 4 + 2] == 255);
        return out;
    }
    static int count(const std::vector<bool>& d, int x0 = 0, int y0 = 0, int x1 = frame_side, int y1 = frame_side)
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += d[size_t(y * frame_side + x)];
        return n;
    }
    int draw_mode(int mode)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_LIGHT0);
        draw_bike_and_rider(b, mode, view.position, 1.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return count(drawn());
    }
};

TEST_F(world_draw_test, bike_is_drawn_where_it_stands_in_each_view_mode)
{
    vec3 rider_before = body_position(b->bodies[body_rider]);
    int full = draw_mode(bike_view_other);
    std::vector<bool> d = drawn();
    EXPECT_GT(count(d, 28, 28, 36, 36), 0);      // around the frame, in the middle
    EXPECT_EQ(count(d, 0, 0, 8, 8), 0);          // the corners stay clear
    EXPECT_EQ(count(d, 56, 56, 64, 64), 0);
    EXPECT_EQ(count(d, 0, 56, 8, 64), 0);
    EXPECT_GT(full, 200);
    EXPECT_GT(rstats.models.triangles, 0);
    // The draw leaves the simulation as it was.
    EXPECT_FALSE(b->rider_tilted);
    vec3 rider_after = body_position(b->bodies[body_rider]);
    EXPECT_EQ(rider_after.x, rider_before.x);
    EXPECT_EQ(rider_after.y, rider_before.y);
    EXPECT_EQ(rider_after.z, rider_before.z);

    // The own rider's view leaves out the body (hidden) or the helmet
    // (first-person body), and the swingarm and rear wheel.
    int hidden = draw_mode(bike_view_rider_hidden);
    int first_person = draw_mode(bike_view_rider_shown);
    EXPECT_LT(hidden, full);
    EXPECT_LT(hidden, first_person);
    EXPECT_GT(hidden, 0);
}

TEST_F(world_draw_test, world_frame_clears_with_fugly_and_hides_near_ghosts)
{
    ropts.fugly = true;
    ropts.lens_flare = false;
    world_frame f{};
    f.bikes = bikes;
    f.focus_slot = -1;
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 1, 1);      // what the frame's own clear must show
    draw_world(view, f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<bool> d = drawn();
    EXPECT_EQ(count(d, 0, 0, 8, 8), 0);
    EXPECT_GT(count(d, 28, 28, 36, 36), 0);
    EXPECT_GT(rstats.world.model_polygons, 0);
    EXPECT_GE(rstats.world_max.model_polygons, rstats.world.model_polygons);

    // A ghost 12 ft away with a fade distance of 30 is within half of it:
    // not drawn at all.  A fade distance of 0 fades nothing.
    bool ghost[world_rider_slots] = {};
    ghost[3] = true;
    f.ghost = ghost;
    ropts.ghost_fade_distance = 30;
    draw_world(view, f);
    EXPECT_EQ(count(drawn()), 0);
    ropts.ghost_fade_distance = 0;
    draw_world(view, f);
    EXPECT_GT(count(drawn(), 28, 28, 36, 36), 0);
    // Half faded (d = 12 between 8 and 16): drawn translucently.
    ropts.ghost_fade_distance = 16;
    draw_world(view, f);
    EXPECT_GT(count(drawn()), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
