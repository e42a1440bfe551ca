// height_field_test.cpp -- the ground grid: the triangle rule and its
// sampling, vertex normals, smoothed heights, loading from ':' data and
// "terrain.png", the shading and shadow layers, the renderer and decal
// hooks, the header checks and the save / load round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/sha1.h"
#include "data/file_index.h"
#include "data/image.h"
#include "data/paths.h"
#include "log_capture.h"
#include "terrain/height_field.h"
#include "data_roots.h"
#include "test_support.h"

#include <zlib.h>

namespace {

// ---------------------------------------------------------------- sampling

// A field built in memory: size samples per side, heights from f(col, row).
struct memory_field {
    // Value-initialised, so every field the constructor does not set stays zero or null.
    height_field hf{};
    // Sets only the grid fields the sampling tests need. For example, size 9 with spacing 2 gives
    // world_size 8 × 2 = 16, because the world spans the gaps between samples, not the samples
    // themselves.
    memory_field(int size, float spacing, const std::function<float(int, int)>& f)
    {
        hf.size = size;
        hf.spacing = spacing;
        hf.inv_spacing = 1.0f / spacing;
        hf.world_size = float(size - 1) * spacing;
        // Row-major: sample (c, r) sits at r * size + c, the same layout the loaded fields are
        // indexed with below. The destructor frees it.
        hf.heights = static_cast<float*>(malloc(sizeof(float) * size * size));
        for (int r = 0; r < size; r++)
            for (int c = 0; c < size; c++)
                hf.heights[r * size + c] = f(c, r);
    }
    ~memory_field() { free(hf.heights); }
};

// Mixes linear terms with remainders so the four corners of a cell are not coplanar, and the wrong
// diagonal gives a visibly different height. Cell (0, 0) has corners 0, -1 at (1, 0), -3 at (0, 1)
// and 9 at (1, 1).
float bumpy(int c, int r) { return float(c * 3 + r * 5 + (c * r) % 7 - ((c + 2 * r) % 3) * 4); }

// Height of the plane through three world points at (x, z).
float plane_height(vec3 a, vec3 b, vec3 c, float x, float z)
{
    // Solves n · (p - a) = 0 for y. n.y is nonzero as long as the three points do not line up in x
    // and z, which holds for every triangle of a grid cell. Swapping b and c only flips the sign
    // of n, which the division cancels.
    vec3 n = vec3_cross(vec3_sub(b, a), vec3_sub(c, a));
    return a.y - (n.x * (x - a.x) + n.z * (z - a.z)) / n.y;
}

// The triangle rule worked out geometrically: an even cell's diagonal runs
// from (i, j) to (i+1, j+1), an odd cell's from (i+1, j) to (i, j+1).
float reference_height(const height_field& hf, float x, float z)
{
    // u and v are positions in cell units. floor gives the cell, and fu, fv in [0, 1) give the
    // place inside it. The test below only passes points inside cells 0..7.
    float u = x / hf.spacing, v = z / hf.spacing;
    int i = int(std::floor(u)), j = int(std::floor(v));
    float fu = u - i, fv = v - j;
    auto V = [&](int c, int r) { return terrain_vertex(hf, c, r); };
    // Checkerboard: cells with i + j even split along the main diagonal, where fv <= fu is the
    // triangle holding (i+1, j). Odd cells split along the anti-diagonal, where fu + fv <= 1 is
    // the triangle holding (i, j). Points on a diagonal belong to both triangles and get the same
    // height either way.
    if (((i + j) & 1) == 0) {
        if (fv <= fu)
            return plane_height(V(i, j), V(i + 1, j), V(i + 1, j + 1), x, z);
        return plane_height(V(i, j), V(i, j + 1), V(i + 1, j + 1), x, z);
    }
    if (fu + fv <= 1)
        return plane_height(V(i, j), V(i + 1, j), V(i, j + 1), x, z);
    return plane_height(V(i + 1, j), V(i, j + 1), V(i + 1, j + 1), x, z);
}

TEST(HeightSampling, TriangleRuleMatchesTheCellDiagonals)
{
    // 9 samples at spacing 2: 8 × 8 cells over 16 world units.
    memory_field m(9, 2.0f, bumpy);
    // 0 hits the cell edges and corners. Pairs such as (0.1, 0.25) and (0.9, 0.75) lie on opposite
    // sides of both diagonals, so both triangles of every cell get checked.
    const float fractions[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f};
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++)
            for (float a : fractions)
                for (float b : fractions) {
                    float x = (i + a) * 2.0f, z = (j + b) * 2.0f;
                    EXPECT_NEAR(terrain_height(m.hf, x, z), reference_height(m.hf, x, z), 1e-4f)
                        << "cell " << i << "," << j << " at " << a << "," << b;
                }
    // Corners are the samples themselves.
    for (int r = 0; r < 9; r++)
        for (int c = 0; c < 9; c++)
            EXPECT_FLOAT_EQ(terrain_height(m.hf, c * 2.0f, r * 2.0f), bumpy(c, r));
    // cell_diagonal keeps the same parity: (0, 0) is even and (3, 0) odd. (-1, 0) is also odd, so
    // the checkerboard carries on past the grid's edge.
    EXPECT_EQ(cell_diagonal(0, 0), split_main);
    EXPECT_EQ(cell_diagonal(3, 0), split_anti);
    EXPECT_EQ(cell_diagonal(-1, 0), split_anti);
}

TEST(HeightSampling, ThreeSampleFieldIsAnXAroundTheCentre)
{
    // size 3: a raised centre with every diagonal meeting in it makes four
    // ridges; across an even cell's other diagonal the height is linear.
    memory_field m(3, 1.0f, [](int c, int r) { return (c == 1 && r == 1) ? 4.0f : 0.0f; });
    // Every diagonal ends at the raised centre. Cell (0,0) is even and runs (0,0)-(1,1), cell
    // (1,0) is odd and runs (2,0)-(1,1), and likewise for the other two. So each diagonal's
    // midpoint is halfway up, at 2.
    EXPECT_FLOAT_EQ(terrain_height(m.hf, 0.5f, 0.5f), 2.0f);   // on the diagonal to the centre
    EXPECT_FLOAT_EQ(terrain_height(m.hf, 1.5f, 0.5f), 2.0f);
    EXPECT_FLOAT_EQ(terrain_height(m.hf, 0.5f, 1.5f), 2.0f);
    EXPECT_FLOAT_EQ(terrain_height(m.hf, 1.5f, 1.5f), 2.0f);
    // Here fu = 0.75 and fv = 0.25, so fv <= fu picks the triangle with heights 0, 0, 4 at (0,0),
    // (1,0), (1,1). On it the height is 4 × fv = 1.
    EXPECT_FLOAT_EQ(terrain_height(m.hf, 0.75f, 0.25f), 1.0f);   // triangle (0,0),(1,0),(1,1)
    // x = 1 is the edge shared by cells (0,0) and (1,0). floor puts it in odd cell (1,0) with fu =
    // 0 and fv = 0.5, whose triangle (1,0), (2,0), (1,1) also gives 4 × 0.5 = 2, matching the even
    // cell's side.
    EXPECT_FLOAT_EQ(terrain_height(m.hf, 1.0f, 0.5f), 2.0f);     // shared edge
}

TEST(HeightSampling, OutsideTheFieldTheBorderProfileContinues)
{
    memory_field m(9, 2.0f, bumpy);
    float w = m.hf.world_size;
    // Each coordinate is clamped to [0, world_size] on its own. So a point off one side samples
    // the border line at the same z, and far values such as -1e9 or 1e30 do the same.
    for (float z : {0.0f, 3.3f, 7.9f, 15.0f}) {
        EXPECT_FLOAT_EQ(terrain_height(m.hf, -0.5f, z), terrain_height(m.hf, 0.0f, z)) << z;
        EXPECT_FLOAT_EQ(terrain_height(m.hf, -1e9f, z), terrain_height(m.hf, 0.0f, z)) << z;
        EXPECT_FLOAT_EQ(terrain_height(m.hf, w + 3.0f, z), terrain_height(m.hf, w, z)) << z;
        EXPECT_FLOAT_EQ(terrain_height(m.hf, z, 1e30f), terrain_height(m.hf, z, w)) << z;
    }
    // Off both axes at once, the nearest corner sample comes back.
    EXPECT_FLOAT_EQ(terrain_height(m.hf, -5, -5), bumpy(0, 0));
    EXPECT_FLOAT_EQ(terrain_height(m.hf, w + 5, w + 5), bumpy(8, 8));
    // NaN and infinity must still give a finite height.
    EXPECT_TRUE(std::isfinite(terrain_height(m.hf, NAN, INFINITY)));
}

TEST(HeightSampling, FaceNormalsPointUpWithSpacingSquaredLength)
{
    const float a = 0.3f, b = -0.7f, s = 2.0f;
    // The slope's heights are a·x + b·z in world units (c·s is x). Its normal is therefore
    // parallel to (-a, 1, -b) at every point, whichever triangle is hit.
    memory_field slope(9, s, [&](int c, int r) { return a * c * s + b * r * s; });
    memory_field flat(9, s, [](int, int) { return 5.0f; });
    for (float x = 0.3f; x < 16; x += 0.77f)
        for (float z = 0.2f; z < 16; z += 0.91f) {
            vec3 n = terrain_normal(slope.hf, x, z);
            ASSERT_GT(n.y, 0) << x << "," << z;
            // Ratios are checked because the normal is not unit length. The flat field below pins
            // the length to spacing squared (here 4), which is what the cross product of two grid
            // edges s long gives.
            EXPECT_NEAR(n.x / n.y, -a, 1e-4f);
            EXPECT_NEAR(n.z / n.y, -b, 1e-4f);
            vec3 f = terrain_normal(flat.hf, x, z);
            EXPECT_FLOAT_EQ(f.y, s * s);
            EXPECT_FLOAT_EQ(f.x, 0);
        }
}

TEST(HeightSampling, CellTrianglesFaceUpAndReportTheGrid)
{
    memory_field m(9, 2.0f, bumpy);
    // One ring of cells outside the 8 × 8 grid is included. For those the call returns false but
    // still fills both triangles.
    for (int j = -1; j <= 8; j++)
        for (int i = -1; i <= 8; i++) {
            terrain_triangle t[2];
            bool inside = terrain_cell_triangles(m.hf, i, j, t);
            EXPECT_EQ(inside, i >= 0 && j >= 0 && i < 8 && j < 8) << i << "," << j;
            for (int k = 0; k < 2; k++) {
                vec3 n = vec3_cross(vec3_sub(t[k].p[1], t[k].p[0]), vec3_sub(t[k].p[2], t[k].p[0]));
                // With spacing 2, a half-cell triangle's edge cross product has y = 2 × its
                // projected area of 2, which is 4. Positive y means the winding faces up.
                EXPECT_FLOAT_EQ(n.y, 4.0f) << "faces up, covers half a cell";
                if (!inside)
                    continue;
                // The triangles are the ones terrain_height interpolates on.
                vec3 c = vec3_scale(vec3_add(vec3_add(t[k].p[0], t[k].p[1]), t[k].p[2]), 1.0f / 3);
                EXPECT_NEAR(terrain_height(m.hf, c.x, c.z), c.y, 1e-4f);
            }
        }
}

TEST(HeightSampling, VertexNormalsOnFlatAndSlopedFields)
{
    memory_field flat(5, 1.5f, [](int, int) { return 2.0f; });
    // Corner (0,0), edge (4,1) and far corner (4,4) are tested alongside the centre. Border
    // vertices with fewer neighbours must still come out straight up.
    for (auto [c, r] : {std::pair{0, 0}, {2, 2}, {4, 1}, {4, 4}}) {
        vec3 n = terrain_vertex_normal(flat.hf, c, r);
        EXPECT_NEAR(n.x, 0, 1e-6f);
        EXPECT_NEAR(n.y, 1, 1e-6f);
        EXPECT_NEAR(n.z, 0, 1e-6f);
    }
    // Height 0.5c - 0.25r at spacing 1 has gradient (0.5, -0.25). The unit normal is therefore
    // (-0.5, 1, 0.25) / sqrt(1.3125), about (-0.436, 0.873, 0.218).
    memory_field slope(5, 1.0f, [](int c, int r) { return 0.5f * c - 0.25f * r; });
    vec3 n = terrain_vertex_normal(slope.hf, 2, 2);
    float len = std::sqrt(0.25f + 1 + 0.0625f);
    EXPECT_NEAR(n.x, -0.5f / len, 1e-5f);
    EXPECT_NEAR(n.y, 1 / len, 1e-5f);
    EXPECT_NEAR(n.z, 0.25f / len, 1e-5f);
}

TEST(HeightSampling, AveragedHeightWeights)
{
    memory_field flat(9, 1.0f, [](int, int) { return 7.0f; });
    // A constant field averages to the constant whatever the weights are. That isolates the
    // clamped reads and the radius cap in the next two calls.
    EXPECT_FLOAT_EQ(terrain_height_average(flat.hf, 3.3f, 4.1f, 2.5f), 7.0f);
    EXPECT_FLOAT_EQ(terrain_height_average(flat.hf, -50, 90, 1.0f), 7.0f);   // outside: clamped reads
    EXPECT_FLOAT_EQ(terrain_height_average(flat.hf, 4, 4, 1e30f), 7.0f);     // radius capped, no hang
    // One raised sample, r = 0.5 at its position: weight 1 there, 0.5 at the
    // four edge neighbours (E = 1), 1.5 - sqrt 2 at the four corners (E = 2).
    memory_field spike(9, 1.0f, [](int c, int r) { return (c == 2 && r == 2) ? 10.0f : 0.0f; });
    // The expected values use these weights: 1 where the squared distance E is below r², r + 1 -
    // sqrt(E) up to (r + 1)², else 0. With r = 0.5, (r + 1)² = 2.25 takes in the corners (E = 2,
    // weight about 0.086) but not samples two steps away (E = 4). The weights sum to about 3.343,
    // so the result is about 2.991.
    float weights = 1 + 4 * 0.5f + 4 * (1.5f - std::sqrt(2.0f));
    EXPECT_NEAR(terrain_height_average(spike.hf, 2, 2, 0.5f), 10 / weights, 1e-5f);
    // Off-centre: (2.5, 2) reaches (2,2) with E = 0.25 < r^2 = 1.
    float total = 0, all = 0;
    // Columns 1..4 and rows 1..3 hold every sample with E < 4 around (2.5, 2). The next ones out
    // weigh 0, such as (0, 2) with E = 6.25 or (2, 0) with E = 4.25.
    for (int r = 1; r <= 3; r++)
        for (int c = 1; c <= 4; c++) {
            float e = (c - 2.5f) * (c - 2.5f) + (r - 2.0f) * (r - 2.0f);
            float w = e < 1 ? 1 : (e < 4 ? 2 - std::sqrt(e) : 0);
            all += w;
            total += w * ((c == 2 && r == 2) ? 10 : 0);
        }
    EXPECT_NEAR(terrain_height_average(spike.hf, 2.5f, 2.0f, 1.0f), total / all, 1e-5f);
}

// ---------------------------------------------------------------- loading

constexpr int levels = 6;
// Level count 6 gives 2^7 + 1 = 129 samples per side and 2^6 = 64 tiles per side, so a 4096-byte
// tilemap. At spacing 2 that is 256 world units, 4 per tile.
constexpr int grid = (1 << (levels + 1)) + 1;   // 129
constexpr int tiles_side = 1 << levels;

// ':' starts the raw sample data. Each sample follows as two bytes, low byte first.
std::string raw_samples(int count, const std::function<uint16_t(int)>& f)
{
    std::string out = ":";
    for (int i = 0; i < count; i++) {
        uint16_t u = f(i);
        out += char(u & 0xff);
        out += char(u >> 8);
    }
    return out;
}

// Binary netpbm: magic, width and height, maxval 255, then w × h × channels bytes taken from f.
std::string pnm(const char* magic, int w, int h, int channels, const std::function<uint8_t(int)>& f)
{
    std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h * channels; i++)
        out += char(f(i));
    return out;
}

// Multiplying by 7919 and wrapping to 16 bits spreads neighbouring samples over the whole range: 1
// gives 7919, 500 gives 27340.
uint16_t sample_pattern(int i) { return uint16_t(i * 7919u); }

// text() gives the captured log. The data roots supply a home folder, where saves land under
// Vortrak, and a game folder holding the track, which the loader finds by the data name "@trk".
struct HeightFieldLoad : log_capture {
    scratch_data_roots roots;
    const std::string& home = roots.xdg;
    const std::string& game = roots.game;
    std::string track = game + "/trk";
    height_field hf{};

    void SetUp() override
    {
        log_capture::SetUp();
        terrain_verbosity = 0;
        open();
    }
    void TearDown() override
    {
        // Frees before uninstalling, so an installed renderer's release hook still runs on the
        // field. Uninstalling afterwards keeps later tests from reaching hook tables that were
        // locals of the test that installed them.
        free_height_field(&hf);
        terrain_render_ops_install(nullptr);
        terrain_decal_ops_install(nullptr);
        log_capture::TearDown();
    }
    void put(const std::string& name, const std::string& bytes) { write_file(track + "/" + name, bytes); }
    // A complete small track: ':' heights, plain shading, one tile.
    void write_track(const std::string& header = "6 2.0 -10 30 ")
    {
        // Header fields: level count, spacing, lowest and highest height. Sample 0 maps to -10 and
        // 65535 to 30, a span of 40.
        put("terrain.hf", header + raw_samples(grid * grid, sample_pattern));
        // Byte i of the shading is i % 256, which makes the halving after loading easy to check.
        put("shading.ppm", pnm("P6", grid, grid, 3, [](int i) { return uint8_t(i % 256); }));
        put("tileinfo", "texture @dirt.png\naddtile\n");
        put("tilemap", std::string(tiles_side * tiles_side, '\0'));
    }
    // method is handed on to the renderer's prepare hook; it defaults to 2.
    bool load(int method = 2) { return load_height_field(&hf, "@trk", method); }
};

TEST_F(HeightFieldLoad, ColonDataDecodesSamplesAndDigestsThem)
{
    write_track();
    ASSERT_TRUE(load());
    EXPECT_EQ(hf.level_count, 6);
    EXPECT_EQ(hf.size, grid);
    // 128 gaps × spacing 2 = 256, and 256 / 64 tiles = 4.
    EXPECT_FLOAT_EQ(hf.world_size, 256.0f);
    EXPECT_FLOAT_EQ(hf.tile_size, 4.0f);
    EXPECT_EQ(hf.tiles_per_side, tiles_side);
    for (int i : {0, 1, 500, grid * grid - 1})
        EXPECT_NEAR(hf.heights[i], -10 + 40 * (sample_pattern(i) / 65535.0f), 1e-4f) << i;
    // The digest covers only the sample bytes, not the ':' marker or the header.
    std::string raw = raw_samples(grid * grid, sample_pattern).substr(1);
    uint8_t want[sha1_digest_size];
    sha1_of(raw.data(), raw.size(), want);
    EXPECT_EQ(memcmp(hf.sample_digest, want, sizeof want), 0);
    // shading.ppm is halved; no shadows file means fully lit.
    EXPECT_EQ(hf.shading[255], 127);
    EXPECT_EQ(hf.shading[3], 1);
    // The shadows layer holds darkness, so it is 0 everywhere when there is no shadows file.
    EXPECT_EQ(hf.shadows[1234], 0);
    // No renderer is installed here. The hook test shows a normal map appears once one is
    // installed and its shader check answers true.
    EXPECT_EQ(hf.normal_map, nullptr);
}

// Gzip-compresses bytes (to be written as a ".gz" variant).
std::string gzipped(const std::string& bytes)
{
    // The path carries the process id so parallel test processes do not share a file.
    std::string path = std::string(testing::TempDir()) + "/hf_gzip_" + std::to_string(getpid());
    gzFile gz = gzopen(path.c_str(), "wb");
    gzwrite(gz, bytes.data(), unsigned(bytes.size()));
    gzclose(gz);
    std::string out = read_file(path);
    unlink(path.c_str());
    return out;
}

// A file cut short or corrupt fails the load with a message naming it;
// nothing is padded, and a damaged optional layer is not taken for a
// missing one.
TEST_F(HeightFieldLoad, TruncatedOrCorruptFilesFailTheLoad)
{
    std::string header = "6 2.0 -10 30 ";
    std::string heights = header + raw_samples(grid * grid, sample_pattern);
    std::string heights_gz = gzipped(heights);
    std::string crc_flipped = heights_gz;
    // A gzip stream ends in 8 bytes: CRC-32, then the uncompressed length. Flipping a bit in the
    // CRC leaves the data decodable, so only the checksum check can catch it.
    crc_flipped[crc_flipped.size() - 8] ^= 0x40;
    // Cutting 6 bytes off the end removes most of the 8-byte trailer but leaves the compressed
    // text whole. The damage therefore shows only at the very end of the stream.
    std::string tileinfo_gz = gzipped("texture @dirt.png\naddtile\n" + std::string(4000, '#'));
    // Half the samples plus one stray byte: 8320 samples and an odd byte count, so neither whole
    // samples nor the full 16641.
    struct { const char* what; const char* name; std::string bytes; const char* message; } cases[] = {
        {"half the raw samples", "terrain.hf", header + raw_samples(grid * grid / 2, sample_pattern) + "\x34",
         "trk/terrain.hf' is truncated or corrupt"},
        {"terrain.hf.gz cut in half", "terrain.hf.gz", heights_gz.substr(0, heights_gz.size() / 2),
         "trk/terrain.hf' is truncated or corrupt"},
        {"terrain.hf.gz with a wrong CRC", "terrain.hf.gz", crc_flipped, "trk/terrain.hf' is truncated or corrupt"},
        {"unreadable terrain.png", "terrain.png", "not a png", "Error reading '@trk/terrain.png'"},
        {"short tilemap", "tilemap", std::string(tiles_side * tiles_side - 1, '\0'),
         "trk/tilemap' is truncated or corrupt: 4095 of 4096"},
        {"tilemap.gz cut short", "tilemap.gz", gzipped(std::string(tiles_side * tiles_side, '\0')).substr(0, 20),
         "trk/tilemap' is truncated or corrupt"},
        {"empty shadows.pgm.gz", "shadows.pgm.gz", "", "Can't read '@trk/shadows.pgm': the file is damaged"},
        {"shadows.pgm.gz not gzip", "shadows.pgm.gz", "P5 129 129 255", "Can't read '@trk/shadows.pgm'"},
        {"tileinfo.gz cut short", "tileinfo.gz", tileinfo_gz.substr(0, tileinfo_gz.size() - 6),
         "trk/tileinfo' is truncated or corrupt"},
    };
    // Each case starts from a full track. A .gz case removes the plain file so only the compressed
    // one is there. The terrain.png case swaps in a header with no ':' so the heights come from
    // the image.
    for (auto& c : cases) {
        write_track();
        if (strcmp(c.name, "terrain.hf.gz") == 0)
            unlink((track + "/terrain.hf").c_str());
        if (strcmp(c.name, "terrain.png") == 0)
            put("terrain.hf", header);
        if (strcmp(c.name, "tilemap.gz") == 0)
            unlink((track + "/tilemap").c_str());
        if (strcmp(c.name, "tileinfo.gz") == 0)
            unlink((track + "/tileinfo").c_str());
        put(c.name, c.bytes);
        EXPECT_FALSE(load()) << c.what;
        // A failed load leaves no heights behind.
        EXPECT_EQ(hf.heights, nullptr) << c.what;
        // write_track does not remove other files, so the case's file is deleted before the next
        // case.
        unlink((track + "/" + c.name).c_str());
    }
    // The whole compressed file loads.
    write_track();
    unlink((track + "/terrain.hf").c_str());
    put("terrain.hf.gz", heights_gz);
    EXPECT_TRUE(load());
    // Messages are checked once at the end, against the log gathered over every case.
    std::string log = text();
    for (auto& c : cases)
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what;
}

TEST_F(HeightFieldLoad, TerrainPngSmallerThanTheGridRepeatsItsEdges)
{
    write_track();
    // No ':' after the header, so heights come from terrain.png. With range 0..65535, a pixel's
    // value is its height.
    put("terrain.hf", "6 1.5 0 65535\n");
    image img{};
    image_alloc(&img, 100, 90, image_grey16);
    uint16_t* px = reinterpret_cast<uint16_t*>(img.pixels);
    // Pixel (c, r) holds r × 100 + c, so each expected height shows which pixel the sample read.
    for (int r = 0; r < 90; r++)
        for (int c = 0; c < 100; c++)
            px[r * 100 + c] = uint16_t(r * 100 + c);
    ASSERT_TRUE(png_write((track + "/terrain.png").c_str(), img));
    image_free(&img);
    ASSERT_TRUE(load());
    auto h = [&](int c, int r) { return hf.heights[r * grid + c]; };
    EXPECT_NEAR(h(5, 7), 705, 0.01);
    EXPECT_NEAR(h(99, 3), 399, 0.01);
    // Column 128 lies past the image's 100 columns, so it repeats column 99 of row 3: 399.
    EXPECT_NEAR(h(128, 3), 399, 0.01);     // beyond the last column
    // Row 120 repeats the last row, 89: 89 × 100 + 4 = 8904.
    EXPECT_NEAR(h(4, 120), 8904, 0.01);    // beyond the last row
    EXPECT_NEAR(h(128, 128), 8999, 0.01);
}

TEST_F(HeightFieldLoad, MissingTerrainPngLeavesMinHeight)
{
    write_track();
    // No ':' and no terrain.png, so every sample stays at the lowest height.
    put("terrain.hf", "6 2.0 -3 9\n");
    ASSERT_TRUE(load());
    EXPECT_FLOAT_EQ(hf.heights[0], -3);
    EXPECT_FLOAT_EQ(hf.heights[grid * grid - 1], -3);
}

TEST_F(HeightFieldLoad, BadHeaderParametersAreRefused)
{
    // Each header ends in ':', so samples would be read if the parameters were accepted. detail is
    // the text the log must contain for that case.
    struct { const char* header; const char* detail; } cases[] = {
        {"5 2.0 0 10 :", "level count 5"},
        {"13 2.0 0 10 :", "level count 13"},
        {"-1 2.0 0 10 :", "level count -1"},
        {"2147483647 2.0 0 10 :", "level count 2147483647"},
        {"6 0 0 10 :", "spacing"},
        {"6 -2 0 10 :", "spacing"},
        {"6 1e39 0 10 :", "spacing inf"},
        {"6 2.0 -1e39 10 :", "height range -inf"},
        {"6 2.0 0 1e39 :", "height range 0..inf"},
        {"6 2.0 -3e38 3e38 :", "height range -3e+38..3e+38 is not finite"},   // the range overflows
        {"6 2.0 0 3e38 :", "height range 0..3e+38 is too large"},   // range x largest sample overflows
        {"6 1e37 0 10 :", "spacing 1e+37 gives no finite field size"},            // 128 spacings overflow
        {"6 1e-44 0 10 :", "spacing 9.80909e-45 gives no finite field size"},     // 1 / spacing overflows
        {"6 nan 0 10 :", "Error reading heights"},
        {"6 2.0 0", "Error reading heights"},
        {"", "Error reading heights"},
    };
    // One track serves all cases; only terrain.hf changes. 1e-44 parses to the nearest float,
    // which the log prints as 9.80909e-45.
    write_track();
    for (auto& c : cases) {
        put("terrain.hf", c.header);
        EXPECT_FALSE(load()) << c.header;
        EXPECT_EQ(hf.heights, nullptr) << c.header;
    }
    std::string log = text();
    for (auto& c : cases)
        EXPECT_NE(log.find(c.detail), std::string::npos) << c.header;
    // Every refusal also logs this shared line.
    EXPECT_NE(log.find("Bad height field parameters\n"), std::string::npos);
}

TEST_F(HeightFieldLoad, ShadingAndShadowLayers)
{
    write_track();
    // shadingx2.ppm wins over shading.ppm and is kept unchanged.
    put("shadingx2.ppm", pnm("P6", grid, grid, 3, [](int i) { return uint8_t(255 - i % 256); }));
    put("shadows.pgm", pnm("P5", grid, grid, 1, [](int i) { return uint8_t(i % 256); }));
    ASSERT_TRUE(load());
    EXPECT_EQ(hf.shading[0], 255);
    EXPECT_EQ(hf.shading[10], 245);
    // The file stores light, and the layer is 255 minus the byte: 0 becomes 255 and 200 becomes
    // 55.
    EXPECT_EQ(hf.shadows[0], 255);   // the file stores light
    EXPECT_EQ(hf.shadows[200], 55);
}

TEST_F(HeightFieldLoad, BadLayersFailTheLoad)
{
    // The cases are a wrong size, cut-short data, a wrong height, and a colour file where a grey
    // one is expected.
    struct { const char* name; std::string bytes; const char* message; } cases[] = {
        {"shading.ppm", pnm("P6", 3, 3, 3, [](int) { return 1; }), "Bad shading dimensions (3x3)"},
        {"shading.ppm", pnm("P6", grid, grid, 3, [](int) { return 1; }).substr(0, 500), "Error reading shading"},
        {"shadows.pgm", pnm("P5", grid, 4, 1, [](int) { return 1; }), "Bad shadow dimensions (129x4)\n"},
        {"shadows.pgm", "P6\n1 1\n255\nabc", "Error reading shadows"},
    };
    for (auto& c : cases) {
        write_track();
        put(c.name, c.bytes);
        EXPECT_FALSE(load()) << c.message;
        EXPECT_EQ(hf.heights, nullptr);
        // Neither heights nor shading survive a failing layer.
        EXPECT_EQ(hf.shading, nullptr);
        // write_track does not touch shadows.pgm, so it is removed here before the next case.
        unlink((track + "/shadows.pgm").c_str());
    }
    write_track();
    // With neither shading file the load fails: unlike shadows, shading is required.
    unlink((track + "/shading.ppm").c_str());
    EXPECT_FALSE(load());
    // With terrain.hf gone as well, the load still fails and the log names terrain.hf.
    unlink((track + "/terrain.hf").c_str());
    EXPECT_FALSE(load());
    std::string log = text();
    for (auto& c : cases)
        EXPECT_NE(log.find(c.message), std::string::npos) << c.message;
    EXPECT_NE(log.find("trk/terrain.hf'"), std::string::npos);
}

// Hooks that record what the loader asked of them.
struct hook_log {
    std::vector<std::string> calls;
    bool shader = false, fail_caches = false, fail_decals = false;
};
hook_log hooks;

TEST_F(HeightFieldLoad, RendererAndDecalHooksRunInOrder)
{
    hooks = {};
    terrain_render_ops render = {
        [](height_field* h, int method) {
            hooks.calls.push_back("prepare " + std::to_string(method) + (h->heights ? " heights" : ""));
            // The loader must keep what the prepare hook sets: texture_method 1 is checked after
            // the load.
            h->texture_method = 1;   // fell back to software
            // A non-null marker that lets the release hook tell a prepared field from an
            // unprepared one. Nothing reads through it.
            h->render = reinterpret_cast<terrain_render_state*>(&hooks);
            return true;
        },
        [](const height_field*) { return hooks.shader; },
        [](height_field* h) {
            hooks.calls.push_back(std::string("caches") + (h->tiles ? " tiles" : ""));
            return !hooks.fail_caches;
        },
        [](height_field* h) {
            hooks.calls.push_back(h->render ? "release" : "release none");
            h->render = nullptr;
        },
    };
    terrain_decal_ops decals = {
        [](height_field*, const char* dir) {
            hooks.calls.push_back(std::string("decals ") + dir);
            return !hooks.fail_decals;
        },
        nullptr, nullptr,
    };
    terrain_render_ops_install(&render);
    terrain_decal_ops_install(&decals);
    write_track();
    // Every shadow byte is 200, so the normal map's middle byte can be checked.
    put("shadows.pgm", pnm("P5", grid, grid, 1, [](int) { return 200; }));
    hooks.shader = true;
    // Method 3 reaches the prepare hook, which by then sees loaded heights. The shader check
    // answering true makes a normal map appear.
    ASSERT_TRUE(load(3));
    EXPECT_EQ(hf.texture_method, 1);
    ASSERT_NE(hf.normal_map, nullptr);
    // The packing of one vertex against its smoothed normal.
    int at = 40 * grid + 17;
    vec3 n = terrain_vertex_normal(hf, 17, 40);
    EXPECT_EQ(hf.normal_map[at * 3 + 0], int(n.x * 127) + 128);
    EXPECT_EQ(hf.normal_map[at * 3 + 1], 200);   // light as the file stores it
    EXPECT_EQ(hf.normal_map[at * 3 + 2], int(n.z * 127) + 128);
    // Freeing calls release, which is why it closes the expected sequence: prepare, caches with
    // tiles loaded, decals with the data name, then release.
    free_height_field(&hf);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"prepare 3 heights", "caches tiles", "decals @trk", "release"}));

    hooks = {};
    // A decal failure fails the whole load. Release still runs as the last hook, and no heights
    // are left.
    hooks.fail_decals = true;
    EXPECT_FALSE(load());
    EXPECT_EQ(hf.heights, nullptr);
    EXPECT_EQ(hooks.calls.back(), "release");
}

TEST_F(HeightFieldLoad, SaveAndReloadRoundTrip)
{
    write_track();
    ASSERT_TRUE(load());
    // Heights run from 3.00 to 12.99 in 0.01 steps (i % 1000), none of them in the loaded range.
    for (int i = 0; i < grid * grid; i++)
        hf.heights[i] = 3.0f + 0.01f * float(i % 1000);
    ASSERT_TRUE(save_height_field(&hf, "@saved"));
    // Saving recomputes the range from the heights.
    EXPECT_FLOAT_EQ(hf.min_height, 3.0f);
    EXPECT_FLOAT_EQ(hf.max_height, 3.0f + 9.99f);
    std::string dir_out = home + "/Vortrak/saved/";
    // The saved header has no ':', so heights go to terrain.png, which a reload reads as in the
    // tests above.
    EXPECT_EQ(read_file(dir_out + "terrain.hf"), "6 2.000000 3.000000 12.990000\n");
    // shading.ppm was halved on loading: saving doubles it back with the
    // low bit lost; shadingx2.ppm holds the layer as it is.
    std::string shading = read_file(dir_out + "shading.ppm");
    // P6 header for a 129 × 129 image.
    std::string header = "P6\n129 129\n255\n";
    ASSERT_EQ(shading.size(), header.size() + grid * grid * 3);
    EXPECT_EQ(shading.substr(0, header.size()), header);
    for (int i : {0, 1, 2, 3, 254, 255, 1000})
        EXPECT_EQ(uint8_t(shading[header.size() + i]), (i % 256) & ~1) << i;
    // shadingx2.ppm keeps the halved 127 as it is.
    EXPECT_EQ(uint8_t(read_file(dir_out + "shadingx2.ppm")[header.size() + 255]), 127);
    EXPECT_EQ(read_file(dir_out + "tilemap"), std::string(tiles_side * tiles_side, '\0'));

    // load_tiles fails without tileinfo or texturelist, so one is placed beside the saved files
    // before reloading.
    write_file(dir_out + "tileinfo", "texture @dirt.png\naddtile\n");
    height_field back{};
    ASSERT_TRUE(load_height_field(&back, "@saved", 2));
    for (int i = 0; i < grid * grid; i++)
        ASSERT_NEAR(back.heights[i], hf.heights[i], 10.0f / 65535) << i;
    // Exact match, because the reload takes shadingx2.ppm unhalved rather than the lossy
    // shading.ppm.
    EXPECT_EQ(memcmp(back.shading, hf.shading, size_t(grid) * grid * 3), 0);   // through shadingx2.ppm
    free_height_field(&back);
}

TEST_F(HeightFieldLoad, FlatFieldSavesZeroSamples)
{
    write_track();
    ASSERT_TRUE(load());
    for (int i = 0; i < grid * grid; i++)
        hf.heights[i] = 4.5f;
    // With min equal to max the span is 0, and every written sample is 0.
    ASSERT_TRUE(save_height_field(&hf, "@flat"));
    image img{};
    ASSERT_TRUE(png_read_grey16("@flat/terrain.png", &img));
    const uint16_t* px = reinterpret_cast<const uint16_t*>(img.pixels);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[grid * grid - 1], 0);
    image_free(&img);
    // A file that cannot be created stops the save.
    write_file(home + "/Vortrak/blocked", "a file where the folder should be");
    EXPECT_FALSE(save_height_field(&hf, "@blocked"));
    EXPECT_NE(text().find("Can't open 'terrain.hf'"), std::string::npos);
}

}  // namespace
