// demo_fixture.h -- a flat ground, the physics world and bikes to record.
//
// The ground is a flat grid at height ground_height (owned by vectors), the
// one bike_env reads; bikes are made in the shared world and freed at the
// end.  ride() drives a bike with fixed controls through the same calls a
// tick makes for one bike (contacts, world step, bike step), so its joints
// end up somewhere a record has to get right.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/rider_control.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"
#include "data_roots.h"

// The text as one gzip member, as the game writes its compressed files.
inline std::string gzip_text(const std::string& text)
{
    std::string out(compressBound(uLong(text.size())) + 32, '\0');
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

constexpr float ground_height = 10.0f;

struct flat_ground {
    std::vector<float> heights;
    std::vector<tile> tiles;
    std::vector<uint8_t> tilemap;
    height_field hf{};
    flat_ground(int levels, float spacing)
    {
        int size = (1 << (levels + 1)) + 1;
        heights.assign(size_t(size) * size, ground_height);
        tiles.push_back(tile_defaults());
        tilemap.assign(size_t(1) << (2 * levels), 0);
        hf.heights = heights.data();
        hf.level_count = levels;
        hf.size = size;
        hf.spacing = spacing;
        hf.inv_spacing = 1.0f / spacing;
        hf.world_size = float(size - 1) * spacing;
        hf.tile_size = 2 * spacing;
        hf.tiles = tiles.data();
        hf.tile_count = 1;
        hf.tilemap = tilemap.data();
        hf.tiles_per_side = 1 << levels;
        hf.min_height = 0;
        hf.max_height = 20;
    }
};

struct DemoFixture : ::testing::Test {
    scratch_data_roots roots{VK_GAME_DIR};
    flat_ground ground{7, 4.0f};   // 1024 ft square
    std::vector<bike*> made;

    void SetUp() override
    {
        ASSERT_TRUE(physics_world_create());
        bike_context_reset();
        bike_env.ground = &ground.hf;
        bike_env.tick = 1;
    }
    void TearDown() override
    {
        for (bike* b : made)
            free_bike(b);
        made.clear();
        physics_world_destroy();
        bike_context_reset();
    }
    // A bike standing in the middle of the ground, heading 0.
    bike* make_bike(const char* model = "crf450(2013)")
    {
        bike* b = create_bike(model, int(made.size()), "7", nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(b, nullptr);
        if (!b)
            return nullptr;
        made.push_back(b);
        move_bike(b, 512, ground_height + 0.2f, 512);
        return b;
    }
    // Rides b for the ticks with the controls, as the tick does for one bike.
    void ride(bike* b, int ticks, const bike_controls& c)
    {
        for (int t = 0; t < ticks; t++) {
            apply_controls(b, c);
            bike_wheel_contacts(b, ground.hf);
            physics_world_step();
            bike_env.tick++;
            bike_step(b, true);
        }
    }
};
