// particle_test.cpp -- the roost particle step: motion under drag and
// gravity, growth and fading of its billboard, landing only while falling,
// the pool's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/particles.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"
#include "terrain/track.h"

constexpr float dt = 1.0f / 128.0f;

// A flat 400 x 400 ft ground at `ground` ft and a track holding only the
// roost billboards (plus one other), bound to the pool.
struct particle_test : ::testing::Test {
    height_field saved_terrain;
    track_state saved_track;
    std::vector<float> heights;
    std::vector<billboard> boards;
    roost_type kind{};

    void SetUp() override
    {
        saved_terrain = track.ground;
        saved_track = track;
        set_ground(0.0f);
        boards.assign(size_t(roost_particle_count) + 1, billboard{});
        track.billboards = {boards.data(), int(boards.size()), int(boards.size())};
        track.roost_first = 0;
        kind.mode = roost_spray;
        kind.texture = 7;
        kind.size = 0.5f;
        kind.grow = 2.0f;
        kind.drag = 4.0f;
        kind.r = 100, kind.g = 250, kind.b = 3, kind.a = 200;
        kind.fade_r = -10, kind.fade_g = 10, kind.fade_b = -10, kind.fade_a = -1;
        particles_reset();
    }
    void TearDown() override
    {
        track.ground = saved_terrain;
        track = saved_track;
        particles_reset();
    }
    void set_ground(float h)
    {
        const int size = 5;
        heights.assign(size * size, h);
        height_field hf{};
        hf.heights = heights.data();
        hf.level_count = 1;
        hf.size = size;
        hf.spacing = 100;
        hf.inv_spacing = 0.01f;
        hf.world_size = 400;
        hf.tile_size = 200;
        track.ground = hf;
    }
    const billboard& board_of(int particle) { return boards[size_t(particles.items[particle].billboard)]; }
};

TEST_F(particle_test, step_moves_grows_and_fades_the_billboard)
{
    ASSERT_TRUE(spawn_particle({100, 5, 100}, {8, 16, -4}, &kind));
    int p = particles.active_head;
    ASSERT_GE(p, 0);
    EXPECT_EQ(board_of(p).texture, 7u);
    EXPECT_EQ(board_of(p).size, 0.5f);
    EXPECT_EQ(board_of(p).a, 200);

    update_particles();
    // Position with the old velocity, then drag, then gravity.
    EXPECT_FLOAT_EQ(particles.items[p].position.x, 100 + 8 * dt);
    EXPECT_FLOAT_EQ(particles.items[p].position.y, 5 + 16 * dt);
    EXPECT_FLOAT_EQ(particles.items[p].position.z, 100 - 4 * dt);
    EXPECT_FLOAT_EQ(particles.items[p].velocity.x, 8 - 8 * dt * 4);
    EXPECT_FLOAT_EQ(particles.items[p].velocity.y, 16 - 16 * dt * 4 - 32 * dt);
    const billboard& b = board_of(p);
    EXPECT_FLOAT_EQ(b.position.y, particles.items[p].position.y);
    EXPECT_FLOAT_EQ(b.size, 0.5f + 2 * dt);
    EXPECT_EQ(b.r, 90);
    EXPECT_EQ(b.g, 255);   // clamped at the top
    EXPECT_EQ(b.b, 0);     // and at the bottom
    update_particles();
    EXPECT_EQ(b.a, 198);
}

// A particle inside a hill is not removed while it rises; the first step
// that leaves it falling below the ground frees it and hides its billboard.
TEST_F(particle_test, lands_only_while_falling)
{
    set_ground(10.0f);
    kind.drag = 0;
    ASSERT_TRUE(spawn_particle({200, 0, 200}, {0, 1.0f, 0}, &kind));   // vy: 1 - 0.25 per step
    int p = particles.active_head;
    for (int step = 1; step <= 4; step++) {
        update_particles();
        ASSERT_EQ(particles_active(), 1) << "step " << step;   // vy 0.75, 0.5, 0.25, 0: not falling
    }
    update_particles();
    EXPECT_EQ(particles_active(), 0);
    EXPECT_EQ(board_of(p).texture, 0u);

    // Above the ground a falling particle lives on until it reaches it.
    set_ground(0.0f);
    ASSERT_TRUE(spawn_particle({200, 1, 200}, {0, 0, 0}, &kind));
    int steps = 0;
    while (particles_active() && steps < 1000) {
        update_particles();
        steps++;
    }
    EXPECT_EQ(steps, 33);   // y = 1 - (dt / 4) n (n - 1) / 2 first drops below 0 at n = 33
}

TEST_F(particle_test, pool_limits_and_failures)
{
    for (int i = 0; i < particle_pool_size; i++)
        ASSERT_TRUE(spawn_particle({1, 1, 1}, {0, 0, 0}, &kind)) << i;
    EXPECT_FALSE(spawn_particle({1, 1, 1}, {0, 0, 0}, &kind));
    EXPECT_EQ(boards[size_t(roost_particle_count)].texture, 0u);   // the track's own billboard untouched
    EXPECT_FALSE(spawn_particle({1, 1, 1}, {0, 0, 0}, nullptr));

    // A particle thrown to a non-finite place is freed instead of living for ever.
    particles_reset();
    ASSERT_TRUE(spawn_particle({1, 1, 1}, {INFINITY, 0, 0}, &kind));
    update_particles();
    EXPECT_EQ(particles_active(), 0);

    // Without roost billboards (no track) the pool refuses and steps nothing.
    track.roost_first = -1;
    particles_reset();
    EXPECT_FALSE(spawn_particle({1, 1, 1}, {0, 0, 0}, &kind));
    update_particles();
}
