// pack_assets_test.cpp -- every model and image of the generated data pack
// loads through the game's own loaders without a single warning.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "gl_fixture.h"
#include "data_roots.h"
#include "log_capture.h"
#include "render/model.h"
#include "render/render_setup.h"
#include "render/render_options.h"
#include "render/texture.h"
#include "terrain/track.h"
#include "terrain/track_assets.h"

struct pack_assets_test : log_capture {
    scratch_data_roots roots{VK_GAME_DIR};

    void SetUp() override
    {
        log_capture::SetUp();
        render_options_defaults(&ropts);
        open();
    }
    void TearDown() override
    {
        models_shutdown();
        textures_shutdown();
        log_capture::TearDown();
    }
};

// The name as the game asks for it: a data name, a ".gz" dropped.
static std::string data_name(const char* file)
{
    std::string name = std::string("@") + file;
    if (text_ends_with_folded(name.c_str(), ".gz"))
        name.resize(name.size() - 3);
    return name;
}

static bool is_image(const std::string& n)
{
    for (const char* kind : {".png", ".ppm", ".seq", ".png.scram"})
        if (text_ends_with_folded(n.c_str(), kind))
            return true;
    return false;
}

TEST_F(pack_assets_test, every_model_and_image_loads_cleanly)
{
    if (!render_test_context())
        GTEST_SKIP() << "no GL context";
    int models = 0, images = 0;
    for (const char* const* list = file_name_list(); *list; list++) {
        std::string name = data_name(*list);
        // The height, shading and map images are data, read by the track loader.
        if (text_ends_with(name.c_str(), "/terrain.png") || text_ends_with(name.c_str(), "/map.png") ||
            text_ends_with(name.c_str(), "/shadingx2.ppm"))
            continue;
        if (text_ends_with_folded(name.c_str(), ".jm")) {
            EXPECT_NE(model_load(name.c_str()), nullptr) << name;
            models++;
        } else if (is_image(name)) {
            EXPECT_NE(texture(name.c_str()), 0u) << name;
            images++;
        }
    }
    EXPECT_GT(models, 100);   // every bike's parts, the rider, the track objects
    EXPECT_GT(images, 50);
    std::string log = text();
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can't"), std::string::npos) << log;
}

// Roost is drawn only with a texture: every roost kind of the pack's
// tiles, which name none and so take the default, finds its image.
TEST_F(pack_assets_test, every_roost_kind_of_the_pack_tracks_has_its_texture)
{
    if (!render_test_context())
        GTEST_SKIP() << "no GL context";
    track_asset_ops assets = {};   // the renderer's loaders, as the game wires them
    render_track_asset_ops(&assets);
    track_assets_install(&assets);
    render_install_texture_ops();
    for (const char* name : {"rabbithill", "stadium"}) {
        track_load_options o = {nullptr, 0, 0, false};
        ASSERT_TRUE(load_track(name, &o)) << name;
        int kinds = 0;
        for (int t = 0; t < track.ground.tile_count; t++)
            for (const roost_type& k : track.ground.tiles[t].roost) {
                if (k.mode == roost_off)
                    break;
                EXPECT_NE(k.texture, 0u) << name << " tile " << t;
                kinds++;
            }
        EXPECT_GT(kinds, 0) << name;
        release_track();
    }
    track_assets_install(nullptr);
}
