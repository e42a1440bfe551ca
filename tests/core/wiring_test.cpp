// wiring_test.cpp -- the start-up wiring installs each table whole: what
// was installed before it (a renderer's loaders, another program's
// wiring) leaves no trace, so the order of start-up steps cannot matter.
#include <gtest/gtest.h>

#include "bike/shape.h"
#include "core/wiring.h"
#include "terrain/track_assets.h"

namespace {

uint32_t stale_texture(const char*) { return 7; }

TEST(Wiring, TheTrackAssetTableIsAssembledOnceFromItsParts)
{
    track_asset_ops stale = {};
    stale.texture_load = stale_texture;
    track_assets_install(&stale);

    wire_simulation(wiring_choice{false});
    track_asset_ops bike_part = {};
    bike_shapes_track_asset_ops(&bike_part);
    EXPECT_EQ(track_assets().shape_load, bike_part.shape_load);
    EXPECT_EQ(track_assets().shape_free, bike_part.shape_free);
    EXPECT_EQ(track_assets().texture_load("@startgate.ppm"), 0u);   // headless: the stale loader is gone
    EXPECT_NE(track_assets().model_load, nullptr);
    track_assets_install(nullptr);
}

}  // namespace
