// tiles_test.cpp -- the tile table and map: "tileinfo" and "texturelist"
// parsing with their warnings, roost parameters, the tile classes, the
// tilemap clamp, tile_at at and beyond the border, and the surface curves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "data/file_index.h"
#include "data/paths.h"
#include "log_capture.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- curves

tile with_friction(std::vector<friction_point> points)
{
    // Starts from the defaults and overwrites only the leading friction slots. Each point is
    // {value, key}, with the key a speed.
    tile t = tile_defaults();
    for (size_t i = 0; i < points.size(); i++)
        t.friction[i] = points[i];
    return t;
}

TEST(TileCurves, FrictionInterpolatesInTheSquareOfSpeed)
{
    // Keys 10, 20, 30 carry values 1, 0.5, 0.8. Interpolation runs in speed squared: at 15 the
    // value is (225 - 100) / (400 - 100) of the way from 1 to 0.5, about 0.792. Below the first
    // key the first value holds; past the last key the last value holds.
    tile t = with_friction({{1.0f, 10}, {0.5f, 20}, {0.8f, 30}});
    struct { float speed, want; } cases[] = {
        {0, 1.0f}, {5, 1.0f}, {10, 1.0f},
        {15, 1.0f + (225 - 100) / 300.0f * -0.5f},
        {-15, 1.0f + (225 - 100) / 300.0f * -0.5f},   // the sign of the speed does not matter
        {20, 0.5f}, {25, 0.5f + (625 - 400) / 500.0f * 0.3f}, {30, 0.8f}, {1000, 0.8f},
    };
    for (auto& c : cases)
        EXPECT_NEAR(friction_at(t, c.speed), c.want, 1e-5f) << c.speed;
    tile full = tile_defaults();
    // Keys 1..8 with values 0..7 fill every slot, so past the last key, 8, the value is 7.
    for (int i = 0; i < tile_curve_points; i++)
        full.friction[i] = {float(i), float(i + 1)};
    EXPECT_FLOAT_EQ(friction_at(full, 100), 7.0f);   // past all eight keys
    // The default curve is flat at 1.
    EXPECT_FLOAT_EQ(friction_at(tile_defaults(), 50), 1.0f);
}

TEST(TileCurves, RollResistInterpolatesLinearly)
{
    tile t = tile_defaults();
    // Points are {a, b, key}, here with keys 4 and 8. At 5, a quarter of the way along, a is 2.5
    // and b is 15: linear in the key, unlike friction.
    t.roll_resist[0] = {2, 10, 4};
    t.roll_resist[1] = {4, 30, 8};
    struct { float u, a, b; } cases[] = {
        {0, 2, 10}, {4, 2, 10}, {5, 2.5f, 15}, {7, 3.5f, 25}, {8, 4, 30}, {100, 4, 30},
    };
    for (auto& c : cases) {
        roll_resist r = roll_resist_at(t, c.u);
        EXPECT_FLOAT_EQ(r.a, c.a) << c.u;
        EXPECT_FLOAT_EQ(r.b, c.b) << c.u;
    }
    // Defaults give a 5 and b 15.
    roll_resist d = roll_resist_at(tile_defaults(), 3);
    EXPECT_FLOAT_EQ(d.a, 5);
    EXPECT_FLOAT_EQ(d.b, 15);
}

TEST(TileCurves, DamagedTablesDoNotDivideByZero)
{
    // Equal or descending keys cannot come out of the loader, but a curve
    // edited in memory must still give a finite value.
    tile t = with_friction({{1.0f, 10}, {0.5f, 10}, {0.2f, 5}});
    for (float s : {0.0f, 9.0f, 10.0f, 12.0f, NAN})
        EXPECT_TRUE(std::isfinite(friction_at(t, s))) << s;
    // A second roll_resist point at key 1, queried exactly there.
    t.roll_resist[1] = {1, 1, 1.0f};
    EXPECT_TRUE(std::isfinite(roll_resist_at(t, 1.0f).a));
}

// ---------------------------------------------------------------- loading

std::vector<std::string> texture_requests;
std::vector<std::string> image_requests;

struct TileLoad : log_capture {
    scratch_data_roots roots;
    const std::string& home = roots.xdg;
    const std::string& game = roots.game;
    std::string track = game + "/trk";
    height_field hf{};
    // Level count 2 means 4 × 4 tiles and 16 tilemap bytes. With 9 samples at spacing 2 the field
    // spans 16 units, 4 per tile.
    static constexpr int side = 4;   // level_count 2: 4 x 4 tiles

    void SetUp() override
    {
        log_capture::SetUp();
        texture_requests.clear();
        image_requests.clear();
        // static so the table outlives SetUp. The texture hook returns 1, 2, 3, … in request
        // order, so an id equals the request count at that moment. The image hook hands out a 1 ×
        // 1 image over the same three static bytes.
        static const terrain_texture_ops ops = {
            [](const char* name) {
                texture_requests.push_back(name);
                return uint32_t(texture_requests.size());
            },
            [](const char* name, tile_image* out) {
                image_requests.push_back(name);
                static const uint8_t pixels[3] = {1, 2, 3};
                *out = {pixels, 1, 1};
                return true;
            },
            nullptr,
        };
        terrain_texture_ops_install(&ops);
        // The grid is set by hand; no heights are loaded.
        hf.level_count = 2;
        hf.spacing = 2.0f;
        hf.inv_spacing = 0.5f;
        hf.size = 9;
        hf.world_size = 16.0f;
        open();
    }
    void TearDown() override
    {
        free_tiles(&hf);
        terrain_texture_ops_install(nullptr);
        log_capture::TearDown();
    }
    void put(const std::string& name, const std::string& bytes) { write_file(track + "/" + name, bytes); }
    bool load(const std::string& tileinfo, int method = 2)
    {
        put("tileinfo", tileinfo);
        // Writes an all-zero tilemap unless the test already wrote its own.
        if (!file_exists(track + "/tilemap"))
            put("tilemap", std::string(side * side, '\0'));
        // Tables from a previous load are freed first, because several tests load more than once.
        free_tiles(&hf);
        return load_tiles(&hf, "@trk", method);
    }
};

TEST_F(TileLoad, TileinfoDefaultsSortingAndErosion)
{
    // Leading spaces and a CRLF ending are accepted. friction -1 0 is clamped to value 0 at key
    // 2^-20.
    ASSERT_TRUE(load("texture @tiles/dirt.png\n"
                     "  friction 0.5 20\n"
                     "friction 0.9 5\r\n"
                     "friction -1 0\n"
                     "roll_resist 1 2 3\n"
                     "erode_depth 0.5\n"
                     "erode_on_speed 22\n"
                     "addtile\n"
                     "\n"
                     "texture @grass.png\n"
                     "addtile\n"));
    ASSERT_EQ(hf.tile_count, 2);
    const tile& a = hf.tiles[0];
    // The loader asks for @roost.png first, which takes id 1, so this tile's texture is id 2.
    EXPECT_EQ(a.texture, 2u);   // id 1 is the default roost texture
    EXPECT_EQ(texture_requests[0], "@roost.png");
    EXPECT_EQ(texture_requests[1], "@tiles/dirt.png");
    // Sorted by key; the clamped point (0, 2^-20) comes first.
    EXPECT_FLOAT_EQ(a.friction[0].value, 0);
    EXPECT_FLOAT_EQ(a.friction[0].key, 9.536743e-7f);
    EXPECT_FLOAT_EQ(a.friction[1].key, 5);
    EXPECT_FLOAT_EQ(a.friction[2].key, 20);
    EXPECT_FLOAT_EQ(a.friction[3].key, 0);     // default slots end the curve
    EXPECT_FLOAT_EQ(a.friction[3].value, 1);
    // roll_resist 1 2 3 fills slot 0 with a 1, b 2, key 3. Slot 1 keeps its default b of 15.
    EXPECT_FLOAT_EQ(a.roll_resist[0].a, 1);
    EXPECT_FLOAT_EQ(a.roll_resist[1].b, 15);
    EXPECT_FLOAT_EQ(a.erode[erode_depth], 0.5f);
    EXPECT_FLOAT_EQ(a.erode[erode_on_speed], 22);
    EXPECT_FLOAT_EQ(a.erode[erode_upper], 150);
    // There is no roost line here, so the first roost slot stays off.
    EXPECT_EQ(a.roost[0].mode, roost_off);
    // The second tile starts from the defaults again.
    const tile& b = hf.tiles[1];
    // Everything is back at the defaults: friction 1, roll a 5, erode depth 1, and the first roost
    // slot's texture at the default id 1.
    EXPECT_FLOAT_EQ(friction_at(b, 30), 1.0f);
    EXPECT_FLOAT_EQ(roll_resist_at(b, 30).a, 5);
    EXPECT_FLOAT_EQ(b.erode[erode_depth], 1.0f);
    EXPECT_EQ(b.roost[0].texture, 1u);
}

TEST_F(TileLoad, RoostLines)
{
    // r 10.9 truncates to 10 and g 300 clamps to 255. Fades are divided by 128 and truncated (-256
    // → -2, 64 → 0). size="0.5" loses its quotes, and randomize=abc warns and stays 0.
    ASSERT_TRUE(load("roost count=5.5 texture=@mud.png r=10.9 g=300 fade_a=-256 fade_r=64 size=\"0.5\" randomize=abc\n"
                     "roost splash=1 \"dig=2\"\n"
                     "roost splash=0 wobble=3\n"
                     "roost\n"
                     "roost count=99\n"
                     "addtile\n"));
    const tile& t = hf.tiles[0];
    EXPECT_EQ(t.roost[0].mode, roost_spray);
    EXPECT_FLOAT_EQ(t.roost[0].count, 5.5f);
    EXPECT_EQ(texture_requests.back(), "@mud.png");
    EXPECT_EQ(t.roost[0].texture, uint32_t(texture_requests.size()));
    EXPECT_EQ(t.roost[0].r, 10);
    EXPECT_EQ(t.roost[0].g, 255);        // clamped to a byte
    EXPECT_EQ(t.roost[0].fade_a, -2);    // per second to per step
    EXPECT_EQ(t.roost[0].fade_r, 0);     // 64 / 128 truncates
    EXPECT_FLOAT_EQ(t.roost[0].size, 0.5f);
    EXPECT_FLOAT_EQ(t.roost[0].randomize, 0);
    EXPECT_FLOAT_EQ(t.roost[0].drag, 0.5f);
    // The quoted "dig=2" token parses like an unquoted one, and splash=1 makes the slot a splash.
    EXPECT_EQ(t.roost[1].mode, roost_splash);
    EXPECT_FLOAT_EQ(t.roost[1].dig, 2);
    // splash=0 leaves the slot as spray; wobble=3 only warns.
    EXPECT_EQ(t.roost[2].mode, roost_spray);
    // A bare roost line is spray with the default count of 10. The fifth line finds all four slots
    // used and is refused with a warning.
    EXPECT_EQ(t.roost[3].mode, roost_spray);
    EXPECT_FLOAT_EQ(t.roost[3].count, 10);   // the fifth line was refused
    std::string log = text();
    EXPECT_NE(log.find("tileinfo warning: bad randomize\n"), std::string::npos);
    EXPECT_NE(log.find("tileinfo warning: unknown roost parameter 'wobble=3'\n"), std::string::npos);
    EXPECT_NE(log.find("tileinfo warning: too many roost types\n"), std::string::npos);
}

TEST_F(TileLoad, MalformedTileinfoLinesWarnAndAreSkipped)
{
    std::string info;
    // Nine points of each curve: the ninth is dropped with a warning, so friction slot 7 keeps key
    // 8.
    for (int i = 0; i < 9; i++)
        info += "friction 1 " + std::to_string(i + 1) + "\n";
    for (int i = 0; i < 9; i++)
        info += "roll_resist 1 1 " + std::to_string(i + 1) + "\n";
    // Too few numbers, non-numbers, a bare erode_lower and an unknown word each warn and are
    // skipped. erode_radius keeps its default of 4.
    info += "friction 1\nroll_resist x y z\nerode_radius wide\nerode_lower\nfrobnicate 3\naddtile\n";
    ASSERT_TRUE(load(info));
    EXPECT_FLOAT_EQ(hf.tiles[0].friction[7].key, 8);
    EXPECT_FLOAT_EQ(hf.tiles[0].erode[erode_radius], 4);
    std::string log = text();
    for (const char* w : {"too many friction points", "too many roll_resist points", "bad friction parameters",
                          "bad roll_resist parameters", "bad erode_radius", "bad erode_lower",
                          "Unknown identifier 'frobnicate'"})
        EXPECT_NE(log.find(std::string("tileinfo warning: ") + w + "\n"), std::string::npos) << w;
}

TEST_F(TileLoad, TableStopsAt256Tiles)
{
    std::string info;
    // 300 addtile lines: the table stops at 256, and byte 255 still names a tile.
    for (int i = 0; i < 300; i++)
        info += "addtile\n";
    put("tilemap", std::string(side * side, char(255)));
    ASSERT_TRUE(load(info));
    EXPECT_EQ(hf.tile_count, 256);
    EXPECT_EQ(hf.tilemap[0], 255);
}

TEST_F(TileLoad, EmptyTileinfoGetsADefaultTile)
{
    // A comment-only tileinfo still yields one default tile. Map bytes of 7 clamp to it, index 0.
    put("tilemap", std::string(side * side, char(7)));
    ASSERT_TRUE(load("# nothing here\n"));
    ASSERT_EQ(hf.tile_count, 1);
    EXPECT_EQ(hf.tilemap[5], 0);
    EXPECT_FLOAT_EQ(friction_at(hf.tiles[tile_at(hf, 3, 3)], 9), 1.0f);
}

TEST_F(TileLoad, TexturelistLines)
{
    // Fields are friction, roll a, roll b, then the name, and each name gets '@' in front. "3
    // grass.png" has a lone number, so the whole text is taken as a name with default curves.
    // Blank lines are skipped and the CR ending is dropped.
    put("texturelist", "0.7 4 12 dirt.png\n"
                       "\n"
                       "   3 grass.png\r\n"
                       "sand.png\n");
    put("tilemap", std::string(side * side, '\0'));
    ASSERT_TRUE(load_tiles(&hf, "@trk", 2));
    ASSERT_EQ(hf.tile_count, 3);
    EXPECT_EQ(texture_requests, (std::vector<std::string>{"@roost.png", "@dirt.png", "@3 grass.png", "@sand.png"}));
    const tile& d = hf.tiles[0];
    // A single friction value makes a flat curve: 0.7 at any speed.
    EXPECT_FLOAT_EQ(friction_at(d, 0), 0.7f);
    EXPECT_FLOAT_EQ(friction_at(d, 50), 0.7f);
    EXPECT_FLOAT_EQ(roll_resist_at(d, 9).a, 4);
    EXPECT_FLOAT_EQ(roll_resist_at(d, 9).b, 12);
    // Texturelist tiles get one spray roost slot; the second is off.
    EXPECT_EQ(d.roost[0].mode, roost_spray);
    EXPECT_EQ(d.roost[1].mode, roost_off);
    EXPECT_FLOAT_EQ(friction_at(hf.tiles[1], 3), 1.0f);   // one number: defaults
    EXPECT_FLOAT_EQ(roll_resist_at(hf.tiles[1], 3).b, 15);
}

TEST_F(TileLoad, SoftwareMethodKeepsDecodedImages)
{
    // Method 1 asks the image hook rather than the texture hook, so texture stays 0 and the
    // decoded pixels are kept. @roost.png is not asked for as an image.
    ASSERT_TRUE(load("texture @dirt.png\naddtile\n", 1));
    EXPECT_EQ(image_requests, std::vector<std::string>{"@dirt.png"});
    EXPECT_EQ(hf.tiles[0].texture, 0u);
    ASSERT_NE(hf.tiles[0].image.pixels, nullptr);
    EXPECT_EQ(hf.tiles[0].image.pixels[2], 3);
}

TEST_F(TileLoad, TileClassesFromNames)
{
    ASSERT_TRUE(load("texture @dirt.png\naddtile\n"
                     "texture @set/grass.png\naddtile\n"
                     "texture dirt-alt2.png\naddtile\n"
                     "texture @dirt-grass-0011.png\naddtile\n"
                     "texture @dirt-mud-0101.png\naddtile\n"
                     "texture @dirt-grass-01x1.png\naddtile\n"
                     "texture @rock-dirt.png\naddtile\n"));
    // tile_class packs primary << 16, secondary << 8 and a mask. dirt names tile 0 and grass tile
    // 1, and "-alt2" still counts as dirt. So dirt-grass-0011 is (0, 1, 3), with the 0/1 digits
    // read as binary. An unknown second part gives 0xff, "01x1" is no mask, and an unknown first
    // part (rock) gives the tile's own index, 6, for both.
    auto cls = [](uint32_t p, uint32_t s, uint32_t m) { return (p << 16) | (s << 8) | m; };
    EXPECT_EQ(hf.tiles[0].tile_class, cls(0, 0, 0));
    EXPECT_EQ(hf.tiles[1].tile_class, cls(1, 1, 0));
    EXPECT_EQ(hf.tiles[2].tile_class, cls(0, 0, 0));
    EXPECT_EQ(hf.tiles[3].tile_class, cls(0, 1, 3));
    EXPECT_EQ(hf.tiles[4].tile_class, cls(0, 0xff, 5));   // no "mud" tile
    EXPECT_EQ(hf.tiles[5].tile_class, cls(0, 1, 0));      // not a mask
    EXPECT_EQ(hf.tiles[6].tile_class, cls(6, 6, 0));      // no "rock" tile
}

TEST_F(TileLoad, TilemapClampAndTileAt)
{
    // Byte i is stored at tile i, so tiles 6..15 name indices past the 6-tile table.
    std::string map(side * side, '\0');
    for (int i = 0; i < side * side; i++)
        map[i] = char(i);
    put("tilemap", map);
    ASSERT_TRUE(load("addtile\naddtile\naddtile\naddtile\naddtile\naddtile\n"));
    EXPECT_EQ(hf.tilemap[3], 3);
    // Map entries past the table clamp to the last tile, 5.
    EXPECT_EQ(hf.tilemap[15], 5);   // beyond the table: the last tile
    // Tiles are 4 units wide, and x and z clamp to the grid. -100 lands in column 0; 16 or 1e9
    // lands in column 3. (-1, 1e9) lands in row 3, column 0, whose byte 12 was clamped to 5. NaN
    // lands in tile 0.
    struct { float x, z; int tile; } cases[] = {
        {0, 0, 0}, {3.99f, 0, 0}, {4, 0, 1}, {12.5f, 0, 3}, {-100, 0, 0}, {16, 0, 3}, {1e9f, 0, 3},
        {0, 4, 4}, {4.1f, 4.1f, 5}, {-1, 1e9f, 5}, {NAN, NAN, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(tile_at(hf, c.x, c.z), c.tile) << c.x << "," << c.z;
}

TEST_F(TileLoad, ShortTilemapFailsTheLoadAndAFullOneWritesBack)
{
    // Three of 16 bytes fail the load, and the log gives the count.
    put("tilemap", "\x01\x01\x01");
    EXPECT_FALSE(load("addtile\naddtile\n"));
    EXPECT_NE(text().find("'@trk/tilemap' is truncated or corrupt: 3 of 16 entries read"), std::string::npos);
    // A full map with byte 3 set to 0; a change made in memory then goes back to disk.
    std::string map(side * side, '\x01');
    map[3] = 0;
    put("tilemap", map);
    ASSERT_TRUE(load("addtile\naddtile\n"));
    hf.tilemap[15] = 0;
    ASSERT_TRUE(write_tilemap(hf, "@trk"));
    // write_tilemap writes under the home root, in Vortrak/trk.
    std::string back = read_file(home + "/Vortrak/trk/tilemap");
    ASSERT_EQ(back.size(), size_t(side * side));
    EXPECT_EQ(back.substr(0, 4), std::string("\x01\x01\x01\x00", 4));
    EXPECT_EQ(back[15], 0);
}

// Texture names are data names (a plain one lies beside the file) that
// never leave the data folders; a roost value that is no float (1e300
// narrowed is infinite) is refused like an unreadable one.
TEST_F(TileLoad, TileFileNamesStayInsideAndValuesStayFinite)
{
    // Relative escapes, absolute paths and an escape inside a data name are refused and leave
    // texture 0. plain.png resolves beside tileinfo as @trk/plain.png.
    ASSERT_TRUE(load("texture ../../outside.png\naddtile\n"
                     "texture /etc/passwd\naddtile\n"
                     "texture plain.png\naddtile\n"
                     "texture @sub/../../x.png\naddtile\n"
                     "roost texture=../spray.png count=1e300 size=1e39 dig=2e38 grow=1e-300\naddtile\n"));
    ASSERT_EQ(hf.tile_count, 5);
    EXPECT_EQ(hf.tiles[0].texture, 0u);
    EXPECT_EQ(hf.tiles[1].texture, 0u);
    EXPECT_EQ(hf.tiles[3].texture, 0u);
    EXPECT_EQ(texture_requests, (std::vector<std::string>{"@roost.png", "@trk/plain.png"}));
    // The refused roost texture gives 0. count 1e300 and size 1e39 overflow a float and are
    // refused with a warning, leaving 0. dig 2e38 fits and is kept without a warning, and grow
    // 1e-300 underflows to 0 and is kept.
    const roost_type& r = hf.tiles[4].roost[0];
    EXPECT_EQ(r.texture, 0u);
    EXPECT_FLOAT_EQ(r.count, 0);
    EXPECT_FLOAT_EQ(r.size, 0);
    EXPECT_FLOAT_EQ(r.dig, 2e38f);
    EXPECT_FLOAT_EQ(r.grow, 0);   // underflows to 0: finite, kept
    std::string log = text();
    for (const char* bad : {"'../../outside.png'", "'/etc/passwd'", "'@sub/../../x.png'", "'../spray.png'"})
        EXPECT_NE(log.find(std::string("Refused texture ") + bad + " in '@trk/tileinfo'"), std::string::npos) << bad;
    EXPECT_NE(log.find("tileinfo warning: bad count\n"), std::string::npos);
    EXPECT_NE(log.find("tileinfo warning: bad size\n"), std::string::npos);
    EXPECT_EQ(log.find("tileinfo warning: bad dig\n"), std::string::npos);
}

TEST_F(TileLoad, MissingFilesFailTheLoad)
{
    put("tilemap", std::string(side * side, '\0'));
    // A tilemap alone is not enough: with neither tileinfo nor texturelist the load fails, and the
    // log names texturelist.
    EXPECT_FALSE(load_tiles(&hf, "@trk", 2));   // neither tileinfo nor texturelist
    // Freed before the second attempt, as the fixture's load does.
    free_tiles(&hf);
    unlink((track + "/tilemap").c_str());
    put("tileinfo", "addtile\n");
    // A tileinfo without a tilemap fails too.
    EXPECT_FALSE(load_tiles(&hf, "@trk", 2));
    std::string log = text();
    EXPECT_NE(log.find("Can't open '@trk/texturelist'"), std::string::npos);
    EXPECT_NE(log.find("Can't open '@trk/tilemap'"), std::string::npos);
}

}  // namespace
