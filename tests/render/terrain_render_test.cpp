// terrain_render_test.cpp -- the terrain renderer: the mesh quadtree under
// random cameras (restricted levels, no T-junctions, an exact cover, the
// texture windows split down to their cells), the skirt beyond the grid,
// the incremental radius pass
// against the full one, the ground texture windows over a one-cell move,
// the software composition on hand values, and, on a GL context, the three
// ground texture methods drawing the same ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "bike/catalogue_assets.h"
#include "data/file_index.h"
#include "data/image.h"
#include "data/paths.h"
#include "gl_fixture.h"
#include "data_roots.h"
#include "log_capture.h"
#include "render/camera.h"
#include "render/mipmap.h"
#include "render/render_options.h"
#include "render/render_setup.h"
#include "render/shaders.h"
#include "render/terrain_cache.h"
#include "render/terrain_compose.h"
#include "render/terrain_lod.h"
#include "render/terrain_render.h"
#include "render/terrain_skirt.h"
#include "render/texture.h"
#include "terrain/height_field.h"
#include "terrain/track.h"
#include "terrain/track_assets.h"

namespace {

// ---------------------------------------------------------------- a field in memory

struct synthetic_field {
    // Owns the samples; hf.heights points into this vector, so a copy of the struct would still
    // read the original's samples.
    std::vector<float> heights;
    height_field hf{};

    // Builds a square of 2^(n+1)+1 samples per side (n = 6 gives 129), so 2^n tiles of two samples
    // each. The heights are smooth hills with noise from a fixed seed, plus raised squares for
    // sudden changes of error.
    synthetic_field(int n, float spacing, uint32_t seed)
    {
        int size = (1 << (n + 1)) + 1;
        heights.resize(size_t(size) * size);
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
        for (int row = 0; row < size; row++)
            for (int col = 0; col < size; col++) {
                float h = 6 * std::sin(col * 0.045f) * std::cos(row * 0.06f) + noise(gen);
                // Blocks of 40 x 40 samples, every fifth along the diagonals, are lifted by 4.
                if ((col / 40 + row / 40) % 5 == 0)
                    h += 4;   // steps: abrupt changes of detail
                heights[size_t(row) * size + col] = h;
            }
        hf.heights = heights.data();
        hf.level_count = n;
        hf.size = size;
        hf.spacing = spacing;
        hf.inv_spacing = 1 / spacing;
        // The field spans one spacing fewer than its samples: n = 6 and spacing 2 give 128 * 2 =
        // 256.
        hf.world_size = float(size - 1) * spacing;
        // A tile is two samples wide, which matches 2^n tiles across 2^(n+1) sample gaps.
        hf.tile_size = 2 * spacing;
        // The height range is the true range of the samples.
        hf.min_height = *std::min_element(heights.begin(), heights.end());
        hf.max_height = *std::max_element(heights.begin(), heights.end());
    }
};

// One triangle in sample coordinates: c holds the columns and r the rows of its three corners, in
// fan order.
struct fan_triangle {
    int c[3], r[3];   // samples
};

// This lod_sink callback splits a fan into count - 1 triangles, each made of the centre and two
// consecutive outline points. A fan of 5 points gives 4 triangles, and a fan with fewer than 2
// points adds none.
void collect(void* ctx, const lod_fan& f)
{
    auto* out = static_cast<std::vector<fan_triangle>*>(ctx);
    for (int k = 0; k + 1 < f.count; k++)
        out->push_back({{f.centre_col, f.cols[k], f.cols[k + 1]}, {f.centre_row, f.rows[k], f.rows[k + 1]}});
}

// The level of the node drawn over every tile: a marked node without marked
// children, or the node whose fan covers an unmarked quadrant.
void leaf_levels(const terrain_lod& lod, int level, int x, int z, std::vector<int>& tiles)
{
    // Tiles per side of the field. A node of level `at` spans 2^(n - at) tiles, so level 0 covers
    // the whole field and level n covers one tile.
    int per = 1 << lod.n;
    // The tiles of node (nx, nz) of level at get the value drawn.
    auto fill = [&](int at, int nx, int nz, int drawn) {
        int span = 1 << (lod.n - at);
        for (int tz = nz * span; tz < (nz + 1) * span; tz++)
            for (int tx = nx * span; tx < (nx + 1) * span; tx++)
                tiles[size_t(tz) * per + tx] = drawn;
    };
    // A node at the deepest level has no children, and the loop condition stops before asking
    // lod_marked about level n + 1.
    bool any = false;
    for (int c = 0; level < lod.n && c < 4; c++)
        any |= lod_marked(lod, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
    // With no marked child, the node itself is the leaf over all of its tiles.
    if (!any) {
        fill(level, x, z, level);
        return;
    }
    // A marked child is looked into further. An unmarked child's quadrant is drawn by this node's
    // fan, so it gets this node's level rather than the child's.
    for (int c = 0; c < 4; c++) {
        int cx = 2 * x + (c & 1), cz = 2 * z + (c >> 1);
        if (lod_marked(lod, level + 1, cx, cz))
            leaf_levels(lod, level + 1, cx, cz, tiles);
        else
            fill(level + 1, cx, cz, level);
    }
}

// For each field size and error scale, 60 random cameras are checked. Each must give a mesh that
// tiles the grid exactly, has no T-junctions, keeps neighbouring leaves within one level and
// splits the ground texture windows down to their cells.
TEST(terrain_mesh, random_cameras_give_a_restricted_crack_free_cover)
{
    struct field_case {
        int n;
        float spacing;
        float lod_scale;
    };
    // Each case is {n, spacing, lod scale}. The scales differ by a factor of 50 so that the meshes
    // range from coarse to fine.
    const field_case cases[] = {{6, 2.0f, 0.02f}, {7, 1.0f, 0.004f}, {7, 1.5f, 0.2f}};
    std::mt19937 gen(7);
    for (const field_case& fc : cases) {
        synthetic_field f(fc.n, fc.spacing, 11);
        terrain_lod lod;
        ASSERT_TRUE(lod_create(&lod, f.hf, fc.lod_scale));
        int per = 1 << fc.n, samples = 2 * per;
        // Cameras may lie up to a fifth of the field outside it on each side, and from below the
        // lowest ground to 200 above the highest.
        std::uniform_real_distribution<float> across(-0.2f * f.hf.world_size, 1.2f * f.hf.world_size);
        std::uniform_real_distribution<float> up(f.hf.min_height - 5, f.hf.max_height + 200);
        std::set<int> leaf_level_seen;
        for (int trial = 0; trial < 60; trial++) {
            vec3 cam = {across(gen), up(gen), across(gen)};
            SCOPED_TRACE(testing::Message() << "n " << fc.n << " camera " << cam.x << " " << cam.y << " " << cam.z);
            // lod_mark must run before lod_walk: the walk reads the marks it leaves in lod.
            lod_mark(&lod, f.hf, cam, nullptr);
            std::vector<fan_triangle> tris;
            lod_walk(lod, f.hf, cam, vec3{0, 0, 0}, lod_sink{collect, &tris});

            // An exact cover, every triangle counter-clockwise seen from above.
            std::unordered_set<int64_t> vertices;
            int64_t area2 = 0;
            for (const fan_triangle& t : tris) {
                // The z component of the cross product of two edges, in (column, row) units. It is
                // twice the signed area, and a zero value would be a flat triangle.
                int64_t cross = int64_t(t.c[1] - t.c[0]) * (t.r[2] - t.r[0]) - int64_t(t.r[1] - t.r[0]) * (t.c[2] - t.c[0]);
                ASSERT_LT(cross, 0) << "a triangle is empty or turned over";
                // The area is summed positive. With no triangle turned over, a total equal to the
                // grid's area means no gap and no overlap.
                area2 -= cross;
                for (int k = 0; k < 3; k++)
                    vertices.insert(int64_t(t.r[k]) * samples * 4 + t.c[k]);
            }
            // Twice the area of the samples x samples grid. For n = 6 this is 2 * 128 * 128 =
            // 32768.
            ASSERT_EQ(area2, 2 * int64_t(samples) * samples);

            // No vertex of the mesh lies inside an edge of another triangle.
            for (const fan_triangle& t : tris)
                for (int e = 0; e < 3; e++) {
                    int c0 = t.c[e], r0 = t.r[e], dc = t.c[(e + 1) % 3] - c0, dr = t.r[(e + 1) % 3] - r0;
                    // The gcd is the number of lattice steps along the edge. An edge of (4, 0) has
                    // g = 4 and interior points at steps 1 to 3, and an edge of (2, 2) has g = 2
                    // and one midpoint.
                    int g = std::gcd(std::abs(dc), std::abs(dr));
                    for (int k = 1; k < g; k++)
                        ASSERT_EQ(vertices.count(int64_t(r0 + k * dr / g) * samples * 4 + c0 + k * dc / g), 0u)
                            << "T-junction at " << c0 + k * dc / g << ", " << r0 + k * dr / g;
                }

            // Neighbouring leaves differ by one level at most; the texture
            // windows are split down to their cells.
            std::vector<int> level(size_t(per) * per, -1);
            // Fills every tile from the root down, so no -1 is left over.
            leaf_levels(lod, 0, 0, 0, level);
            for (int tz = 0; tz < per; tz++)
                for (int tx = 0; tx < per; tx++) {
                    int l = level[size_t(tz) * per + tx];
                    // No leaf is coarser than 64 tiles per side: level l spans 2^(n - l) tiles.
                    ASSERT_GE(l, fc.n - 6);
                    leaf_level_seen.insert(l);
                    if (tx + 1 < per) {
                        ASSERT_LE(std::abs(l - level[size_t(tz) * per + tx + 1]), 1) << tx << "," << tz;
                    }
                    if (tz + 1 < per) {
                        ASSERT_LE(std::abs(l - level[size_t(tz + 1) * per + tx]), 1) << tx << "," << tz;
                    }
                }
            // The camera's sample cell in x and in z. Cameras outside the field are included, so
            // camera_cell is expected to clamp them into the grid.
            int cx = camera_cell(cam.x, f.hf.spacing, f.hf.size), cz = camera_cell(cam.z, f.hf.spacing, f.hf.size);
            for (int d = 0; d < lod_detail_levels; d++) {
                // Window d is 4 cells wide, and each cell is 2^d tiles. The tiles covered are
                // clamped to the field where the window runs past it.
                int wx = lod_window_start(fc.n, d, cx), wz = lod_window_start(fc.n, d, cz), span = 1 << d;
                // Inside window d every leaf must be at level n - d or finer, meaning at most one
                // cell wide, so that no node's triangles cross a cell boundary. For d = 2, leaves
                // there span at most 4 tiles.
                for (int tz = wz * span; tz < std::min(per, (wz + 4) * span); tz++)
                    for (int tx = wx * span; tx < std::min(per, (wx + 4) * span); tx++)
                        ASSERT_GE(level[size_t(tz) * per + tx], fc.n - d) << "window " << d;
            }
        }
        // Counted over all 60 cameras of one case, not per camera.
        EXPECT_GE(leaf_level_seen.size(), 3u) << "the cameras should see several levels";
        lod_free(&lod);
    }
}

// Two identical LODs are built. After a dig, one is rebuilt fully and the other catches up with
// budgeted lod_error_update calls. The stepped one must keep its old errors until the last call,
// then match the full rebuild exactly.
TEST(terrain_mesh, incremental_pass_equals_the_full_one_and_switches_at_once)
{
    synthetic_field f(7, 1.0f, 3);
    terrain_lod full, step;
    ASSERT_TRUE(lod_create(&full, f.hf, 0.01f));
    ASSERT_TRUE(lod_create(&step, f.hf, 0.01f));
    size_t bytes = sizeof(float) * size_t(full.node_count);
    // Building is deterministic, so both error arrays start byte-equal.
    ASSERT_EQ(memcmp(full.errors, step.errors, bytes), 0);
    // A copy of the pre-dig errors, used to prove that nothing is published early.
    std::vector<float> before(full.errors, full.errors + full.node_count);

    // A dig: the mesh keeps the old radii until the pass completes.
    for (int row = 100; row < 120; row++)
        for (int col = 30; col < 60; col++)
            f.heights[size_t(row) * f.hf.size + col] -= 3 + 0.01f * float(col);
    // The version bump is what tells the incremental pass that the heights have changed.
    f.hf.version++;
    lod_free(&full);
    ASSERT_TRUE(lod_create(&full, f.hf, 0.01f));
    // The dig must change the errors, or else the rest of the test would prove nothing.
    ASSERT_NE(memcmp(full.errors, before.data(), bytes), 0);

    std::mt19937 gen(5);
    // Random budgets from 1 to 4000 exercise both tiny and large steps of the pass.
    std::uniform_int_distribution<int> budget(1, 4000);
    int calls = 0;
    // The pass reports false while work remains. Each of those calls must leave the published
    // errors byte-identical to the old ones.
    while (!lod_error_update(&step, f.hf, budget(gen))) {
        ASSERT_EQ(memcmp(step.errors, before.data(), bytes), 0) << "switched early, call " << calls;
        // A cap so that a pass which never finishes fails the test instead of hanging it.
        ASSERT_LT(++calls, 100000);
    }
    EXPECT_GT(calls, 50);
    EXPECT_EQ(memcmp(step.errors, full.errors, bytes), 0);
    // Once caught up at this version, even a budget of 1 reports completion.
    EXPECT_TRUE(lod_error_update(&step, f.hf, 1)) << "nothing more to do at the same version";
    lod_free(&full);
    lod_free(&step);
}

// ---------------------------------------------------------------- the texture windows

struct job_log {
    std::vector<ground_job> jobs;
    // The ground_cache_frame callback: it keeps each job in order and returns true.
    static bool record(void* ctx, const ground_job& j)
    {
        static_cast<job_log*>(ctx)->jobs.push_back(j);
        return true;
    }
};

// Runs frames until nothing is rendered; returns the jobs.
std::vector<ground_job> settle(ground_cache* c, int cx, int cz)
{
    // Collects jobs across all frames, so the result lists every job in the order it was issued.
    job_log log;
    for (int frame = 0; frame < 200; frame++) {
        size_t before = log.jobs.size();
        int n = ground_cache_frame(c, cx, cz, job_log::record, &log);
        // The count that the frame returns must match the jobs it actually issued.
        EXPECT_EQ(size_t(n), log.jobs.size() - before);
        // The first frame may build many blocks at once. Only the later frames are held to one
        // texture.
        if (frame > 0) {
            EXPECT_LE(n, 1) << "one texture a frame once the blocks exist";
        }
        // ground_cache_advance is called after each frame, as the game loop would call it.
        ground_cache_advance(c);
        if (n == 0)
            break;
    }
    return log.jobs;
}

// For a field with n = 9 and detail from level 0, the first fill is checked. Then a one-sample
// camera move that shifts only level 2's window is checked: 12 slots keep their textures and the 4
// entering slots reuse the leaving ones. The test also checks the order of stale work and clamping
// at the border.
TEST(terrain_cache, one_cell_move_keeps_twelve_slots_and_renders_four_over_four_frames)
{
    ground_cache c;
    // The arguments are n = 9 and first level 0, so every detail level is present.
    ground_cache_init(&c, 9, 0);
    // Every slot and block gets a distinct fake texture id, so the test can follow a texture as it
    // moves between slots.
    uint32_t next = 1;
    for (auto& level : c.levels)
        for (auto& row : level.slots)
            for (ground_slot& s : row)
                s.tex.colour = next++;
    for (int i = 0; i < c.blocks_side * c.blocks_side; i++)
        c.blocks[i].tex.colour = next++;

    // First frame: all 64 blocks and one slot; then one slot a frame.
    job_log first;
    // 65 jobs: all 64 blocks plus the first slot.
    EXPECT_EQ(ground_cache_frame(&c, 300, 500, job_log::record, &first), 65);
    ground_cache_advance(&c);
    std::vector<ground_job> rest = settle(&c, 300, 500);
    // Six levels of 16 slots each, minus the slot already done in the first frame: 95.
    EXPECT_EQ(rest.size(), 6u * 16 - 1);

    // A camera cell whose move by one sample shifts only level 2's window.
    int from = -1;
    // Scans camera columns for one whose move to x + 1 changes lod_window_start for exactly one
    // detail level, and that level is 2.
    for (int x = 300; x < 1000 && from < 0; x++) {
        int changed = 0;
        bool level2 = false;
        for (int d = 0; d < ground_detail_levels; d++)
            if (lod_window_start(9, d, x + 1) != lod_window_start(9, d, x)) {
                changed++;
                level2 |= d == 2;
            }
        if (changed == 1 && level2)
            from = x;
    }
    ASSERT_GT(from, 0);
    int moved = from + 1;
    // Settling first means every slot is ready before the move.
    settle(&c, from, 500);
    ground_level before = c.levels[2];
    ground_cache_place(&c, moved, 500);
    const ground_level& after = c.levels[2];
    // The window moved one cell to the right.
    ASSERT_EQ(after.wx, before.wx + 1);
    int kept = 0;
    std::set<uint32_t> left, entering;
    for (int b = 0; b < 4; b++) {
        left.insert(before.slots[b][0].tex.colour);
        for (int a = 0; a < 4; a++) {
            const ground_slot& s = after.slots[b][a];
            if (a < 3) {
                // Slots are indexed [row][column]. After the shift, column a holds what column a +
                // 1 held, so columns 0 to 2 keep their textures and their ready state.
                EXPECT_EQ(s.tex.colour, before.slots[b][a + 1].tex.colour);
                kept += s.ready;
            } else {
                // Column 3 is new ground, so its texture must be remade before use.
                EXPECT_FALSE(s.ready);
                entering.insert(s.tex.colour);
            }
        }
    }
    // 4 rows times 3 kept columns: 12 slots still ready.
    EXPECT_EQ(kept, 12);
    // The four column-0 textures that left the window are the ones now in column 3.
    EXPECT_EQ(entering, left) << "the textures that left are reused";
    // A stale block waits until the entering slots are done.
    ground_cache_stale(&c, 0, 0, 10, 10);
    job_log four;
    for (int frame = 0; frame < 6; frame++) {
        // Frames 0 to 3 issue one entering slot each, frame 4 issues the stale block and frame 5
        // issues nothing.
        EXPECT_EQ(ground_cache_frame(&c, moved, 500, job_log::record, &four), frame < 5 ? 1 : 0) << frame;
        ground_cache_advance(&c);
    }
    ASSERT_EQ(four.jobs.size(), 5u);
    EXPECT_EQ(four.jobs.back().level, ground_block_level);
    four.jobs.pop_back();
    for (const ground_job& j : four.jobs) {
        EXPECT_EQ(j.level, 2);
        // Column 3 of the window, where each level-2 cell spans 4 tiles, so its first tile is (wx
        // + 3) * 4.
        EXPECT_EQ(j.tile_x, (after.wx + 3) * 4);
        EXPECT_EQ(j.tiles, 4);
    }

    // Staleness: the oldest first, blocks and slots alike, one a frame.
    ground_cache_stale(&c, 0, 0, 10, 10);               // block (0, 0) only: far from the camera
    // The advance between the two stale calls makes the first one older.
    ground_cache_advance(&c);
    int px = moved | 1, pz = 501;                       // odd: on no cell boundary
    ground_cache_stale(&c, px, pz, px, pz);             // beside the camera, later
    std::vector<ground_job> jobs = settle(&c, moved, 500);
    // The far block comes first because it is older, even though the camera is far from it.
    ASSERT_EQ(jobs.size(), 1u + 6 + 1);                 // block (0,0); a cell of each level; its block
    EXPECT_EQ(jobs[0].level, ground_block_level);
    EXPECT_EQ(jobs[0].tile_x, 0);

    // A camera far outside puts every window against the border.
    ground_cache_place(&c, 1 << 20, -5000);
    for (int d = 0; d < ground_detail_levels; d++) {
        // Each window is pushed against the far x edge, so its last four cells sit at the field's
        // end, and against z = 0.
        EXPECT_EQ(c.levels[d].wx, ground_cells(9, d) - 4) << d;
        EXPECT_EQ(c.levels[d].wz, 0) << d;
    }
    ground_cache_free(&c);
}

// A 64-tile field with detail only from level 4: windows must stay inside the few cells that
// exist, and slot lookups past them return null.
TEST(terrain_cache, small_fields_use_only_their_cells)
{
    ground_cache c;
    ground_cache_init(&c, 6, 4);   // levels 4 and 5 only
    std::vector<ground_job> jobs = settle(&c, 10, 10);
    // Level 4 has 64 / 16 = 4 cells per side, all in the window. Level 5 has 64 / 32 = 2 cells per
    // side.
    ASSERT_EQ(jobs.size(), 1u + 16 + 4);   // the block, 4 x 4 cells of level 4, 2 x 2 of level 5
    for (const ground_job& j : jobs)
        EXPECT_LE(j.tile_x + j.tiles, 64);
    // An index of 2 lies past level 5's two cells per side, so there is no slot.
    EXPECT_EQ(ground_cache_slot(&c, 5, 2, 0), nullptr);
    EXPECT_NE(ground_cache_slot(&c, 5, 1, 1), nullptr);
    ground_cache_free(&c);

    // A first level of 6 equals n, which leaves no detail levels at all.
    ground_cache_init(&c, 6, 6);   // only the block texture
    EXPECT_EQ(settle(&c, 10, 10).size(), 1u);
    ground_cache_free(&c);
}

// ---------------------------------------------------------------- the skirt beyond the grid

// The skirt continues the ground as the physics does (heights of the edge
// samples, straight outwards) and covers the ring around the field to its
// reach once, without gaps or overlaps, in a bounded number of quads.
TEST(terrain_skirt, continues_the_border_profile_and_covers_the_ring_once)
{
    // Two field sizes, n = 6 and n = 8, with a fixed reach of 500.
    for (int n : {6, 8}) {
        synthetic_field f(n, 3.0f, 11);
        const height_field& hf = f.hf;
        const float reach = 500.0f, w = hf.world_size;
        std::vector<skirt_quad> quads(skirt_quad_max);
        // skirt_build fills at most skirt_quad_max quads and returns how many it made.
        int count = skirt_build(hf, reach, quads.data());
        ASSERT_GT(count, 0);
        ASSERT_LE(count, skirt_quad_max);
        for (int i = 0; i < count; i++)
            for (const vec3& p : quads[size_t(i)].p)
                ASSERT_NEAR(p.y, terrain_height(hf, p.x, p.z), 1e-4f) << "n " << n << " quad " << i;
        std::mt19937 gen(5);
        // Points are drawn over the grid grown by the reach. The 0.999 factor keeps them off the
        // outer edge, which no half-open box includes.
        std::uniform_real_distribution<float> at(-reach * 0.999f, w + reach * 0.999f);
        for (int k = 0; k < 4000; k++) {
            float x = at(gen), z = at(gen);
            // Points strictly inside the grid are skipped. Points on the grid's own border are
            // still checked.
            if (x > 0 && x < w && z > 0 && z < w)
                continue;   // on the grid
            int covering = 0;
            for (int i = 0; i < count; i++) {
                const vec3* p = quads[size_t(i)].p;
                float x0 = std::min({p[0].x, p[1].x, p[2].x, p[3].x}), x1 = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
                float z0 = std::min({p[0].z, p[1].z, p[2].z, p[3].z}), z1 = std::max({p[0].z, p[1].z, p[2].z, p[3].z});
                // Each quad is taken by its axis-aligned bounds, half-open, so a point on an edge
                // shared by two quads counts for only one of them.
                covering += x >= x0 && x < x1 && z >= z0 && z < z1;
            }
            ASSERT_EQ(covering, 1) << "n " << n << " at " << x << ", " << z;
        }
    }
    synthetic_field f(6, 3.0f, 11);
    std::vector<skirt_quad> quads(skirt_quad_max);
    // A reach that is zero, negative, not a number or infinite makes no skirt.
    for (float reach : {0.0f, -10.0f, NAN, INFINITY})
        EXPECT_EQ(skirt_build(f.hf, reach, quads.data()), 0) << reach;
}

// The reach keeps the skirt's farthest corner just inside the far plane
// wherever the camera is, and never drops below the minimum.
TEST(terrain_skirt, reach_keeps_the_farthest_corner_inside_the_far_plane)
{
    // A 512 ft field (128 gaps of 4 ft) with a far plane of 6000.
    synthetic_field f(7, 4.0f, 3);
    const height_field& hf = f.hf;
    const float w = hf.world_size, far = 6000;
    // The cameras are: centre and low, near a corner, high over the far edge, very high over the
    // centre, and outside the field.
    const vec3 cameras[] = {{w / 2, 50, w / 2}, {10, 5, 10}, {w - 1, 300, w / 3}, {w / 2, 2600, w / 2}, {-900, 40, w / 2}};
    for (vec3 c : cameras) {
        float r = skirt_reach(hf, c, far);
        float farthest = 0;
        for (float x : {-r, w + r})
            for (float z : {-r, w + r})
                farthest = std::max(farthest, std::hypot(std::hypot(x - c.x, z - c.z), c.y - hf.min_height));
        EXPECT_NEAR(farthest, skirt_far_share * far, 1.0f) << c.x << ", " << c.y << ", " << c.z;
    }
    // At 8000 up, the height alone is beyond skirt_far_share * far, so no reach can meet it and
    // the minimum is used.
    EXPECT_EQ(skirt_reach(hf, {w / 2, 8000, w / 2}, far), skirt_reach_min);
    // A far plane that is not a number also gives the minimum reach.
    EXPECT_EQ(skirt_reach(hf, {w / 2, 50, w / 2}, NAN), skirt_reach_min);
}

// ---------------------------------------------------------------- software composition

TEST(terrain_compose, tiles_decal_and_twice_the_shading)
{
    // Two flat tiles in a checkerboard over a 2 x 2 tile square (5 x 5 samples).
    const uint8_t red[3] = {200, 40, 20}, green[3] = {30, 180, 60};
    // Each tile is 4 x 4 RGB with room for its full mip chain, filled flat so that every mip level
    // has the same colour.
    std::vector<uint8_t> a(mip_chain_size(4, 4, 3)), b(a.size());
    for (size_t i = 0; i < a.size(); i += 3) {
        memcpy(&a[i], red, 3);
        memcpy(&b[i], green, 3);
    }
    compose_image tiles[2] = {{a.data(), 4, 4, 3}, {b.data(), 4, 4, 3}};
    // A 2 x 2 tile map: 0 1 / 1 0.
    const uint8_t map[4] = {0, 1, 1, 0};
    std::vector<uint8_t> shading(5 * 5 * 3, 128);
    // 2 x 2 tiles, so 5 x 5 shading samples.
    compose_ground g{map, 2, tiles, 2, nullptr, 0, shading.data(), 5, 1.0f};

    struct shade_case {
        uint8_t v;
        int (*expect)(int);
    };
    // Twice the shading of the "x2" scale: v / 128.
    const shade_case shades[] = {
        {128, [](int c) { return c; }},
        {64, [](int c) { return (c + 1) / 2; }},
        {255, [](int c) { return std::min(255, (c * 255 + 64) / 128); }},
    };
    std::vector<uint8_t> out(8 * 8 * 3);
    for (const shade_case& s : shades) {
        std::fill(shading.begin(), shading.end(), s.v);
        // Composes the 2 x 2 tiles from (0, 0) into 8 x 8 texels, so each tile is 4 x 4 texels.
        EXPECT_EQ(compose_ground_texture(g, 0, 0, 2, 8, out.data()), 4);
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) {
                // The tile under texel (i, j) is (i / 4, j / 4). The map's checkerboard makes
                // green wherever exactly one of them is 1.
                const uint8_t* want = ((i / 4 + j / 4) & 1) ? green : red;
                for (int k = 0; k < 3; k++)
                    ASSERT_EQ(out[(j * 8 + i) * 3 + k], s.expect(want[k])) << i << "," << j << " shade " << int(s.v);
            }
    }

    // An opaque white decal 1 ft wide, 2 ft long, turned a quarter: its
    // width runs along x, its length along z.
    std::vector<uint8_t> white(mip_chain_size(2, 2, 4), 255);
    // The decal's image is 2 x 2 RGBA with its mip chain, all bytes 255, so it is opaque white.
    compose_decal d{2.0f, 2.0f, 1.0f, 0.0f, 1.0f, 2.0f, {white.data(), 2, 2, 4}};
    g.decals = &d;
    g.decal_count = 1;
    std::fill(shading.begin(), shading.end(), 128);
    // With the decal added, the count returned rises from 4 to 5.
    EXPECT_EQ(compose_ground_texture(g, 0, 0, 2, 8, out.data()), 5);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) {
            // Texels are half a foot apart: texel 4 of 8 is centred at 2.25 ft.
            float x = (i + 0.5f) / 2, z = (j + 0.5f) / 2;   // texel centre, ft
            // Only columns 3 and 4 (x of 1.75 and 2.25) and rows 2 to 5 (z of 1.25 to 2.75) fall
            // inside, which is 8 texels.
            bool inside = std::fabs(x - 2) < 0.5f && std::fabs(z - 2) < 1.0f;
            // Red is 255 only under the decal: the tiles' red values at shade 128 stay at 200 and
            // 30.
            EXPECT_EQ(out[(j * 8 + i) * 3] == 255, inside) << i << "," << j;
        }
}

// ---------------------------------------------------------------- GL: the three methods

constexpr int view_side = 64;   // the test window

// Each test writes a small track into scratch data roots, installs the renderer's asset and
// texture loaders, and renders into a 64 x 64 view. Captured log text lets tests check the
// renderer's messages.
struct terrain_gl_test : log_capture {
    scratch_data_roots roots;
    // Bound to a member declared just above, so it must stay after roots.
    const std::string& data = roots.game;

    void SetUp() override
    {
        log_capture::SetUp();
        open();   // before the context: opening the window may log
        // Without a context the test is skipped after the log is opened, and TearDown still runs.
        if (!render_test_context())
            GTEST_SKIP() << "no GL context";
        write_track();
        // The roots are reset after write_track has written the track files.
        roots.reset();
        textures_shutdown();
        render_options_defaults(&ropts);
        // A 64-texel ground texture matches the view's side, so the copy method fits it.
        ropts.ground_texture_dim = 64;
        track_asset_ops assets = {};   // the renderer's loaders, as the game wires them
        render_track_asset_ops(&assets);
        track_assets_install(&assets);
        render_install_texture_ops();
        // Verbosity 1 makes the renderer log the messages that the tests look for.
        terrain_verbosity = 1;
        glViewport(0, 0, view_side, view_side);
    }
    void TearDown() override
    {
        terrain_render_release();
        release_track();
        // Shaders are turned off only if a test turned them on, which leaves the state as SetUp
        // found it.
        if (gldrv.caps.shaders_on) {
            use_program(0);
            delete_programs();
            gldrv.caps.shaders_on = gldrv.caps.terrain_shader = false;
        }
        textures_shutdown();
        track_assets_install(nullptr);
        bike_asset_ops_install(nullptr);
        terrain_texture_ops_install(nullptr);
        render_options_defaults(&ropts);
        terrain_verbosity = 0;
        log_capture::TearDown();
    }

    // Writes a file under the game data root.
    void put(const std::string& name, const std::string& bytes) { write_file(data + "/" + name, bytes); }
    // Fills a w x h image of 3 or 4 channels from texel(x, y, channel). It writes an empty file
    // under the name first, then png_write writes the image to that path.
    void put_png(const std::string& name, int w, int h, int channels, uint8_t (*texel)(int, int, int))
    {
        image img{};
        image_alloc(&img, w, h, channels == 4 ? image_rgba8 : image_rgb8);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int c = 0; c < channels; c++)
                    img.pixels[(y * w + x) * channels + c] = texel(x, y, c);
        put(name, "");
        ASSERT_TRUE(png_write((data + "/" + name).c_str(), img));
        image_free(&img);
    }

    // A 129 x 129 field 256 ft wide: rolling hills, two tiles in bands, a
    // shading gradient, one round decal.
    void write_track()
    {
        // This header comes before the 129 x 129 samples.
        std::string hf = "6 2.0 0 30 :";
        for (int row = 0; row < 129; row++)
            for (int col = 0; col < 129; col++) {
                float h = 15 + 10 * std::sin(col * 0.07f) * std::cos(row * 0.05f);
                // Each height is stored as h / 30 of the 16-bit range, low byte first. For
                // example, h = 15 gives lround(32767.5) = 32768.
                auto u = uint16_t(std::lround(h / 30 * 65535));
                hf += char(u & 0xff);
                hf += char(u >> 8);
            }
        put("tg/terrain.hf", hf);
        std::string shading = "P6\n129 129\n255\n";
        for (int row = 0; row < 129; row++)
            for (int col = 0; col < 129; col++)
                for (int c = 0; c < 3; c++)
                    shading += char(160 + (col + row + 40 * c) % 90);
        put("tg/shading.ppm", shading);
        // Halves of different brightness: a tile drawn mirrored shows.
        put_png("tg_tiles/dirt.png", 64, 64, 3, [](int x, int y, int c) {
            return uint8_t(c == 0 ? (y < 32 ? 230 : 70) : c == 1 ? 90 + x : 100);
        });
        // Grass is bright green on its left half and dark on its right, so flipping it
        // horizontally would show.
        put_png("tg_tiles/grass.png", 64, 64, 3, [](int x, int y, int c) {
            return uint8_t(c == 1 ? (x < 32 ? 210 : 80) : c == 0 ? 50 + y : 40);
        });
        put_png("tg_tiles/spot.png", 64, 64, 4, [](int x, int y, int c) {
            int dx = x - 32, dy = y - 32;
            // Opaque only inside a disc of radius 26 around the centre, where the colour is mostly
            // blue.
            return uint8_t(c == 3 ? (dx * dx + dy * dy < 26 * 26 ? 255 : 0) : (c == 2 ? 230 : 40));
        });
        // Two tiles, dirt as index 0 and grass as index 1, match the map bytes 0 and 1.
        put("tg/tileinfo", "texture @tg_tiles/dirt.png\naddtile\ntexture @tg_tiles/grass.png\naddtile\n");
        std::string map;
        for (int tz = 0; tz < 64; tz++)
            for (int tx = 0; tx < 64; tx++)
                map += char(((tx + tz / 2) / 6) & 1);
        put("tg/tilemap", map);
        put("tg/decals", "[ 70 90 ] 0.6 30 1.5 @tg_tiles/spot.png\n");
    }

    // The view from a camera inside the field, 25 ft over the ground,
    // looking 35 degrees down: the lower half of the picture is ground.
    camera_view camera() const
    {
        camera_view v{};
        v.position = {60, 0, 60};
        // The camera's height follows the loaded ground, so this needs a track already loaded.
        v.position.y = terrain_height(track.ground, 60, 60) + 25;
        // A yaw of 0.8 and a pitch of -0.6 radians, which tilts the view about 34 degrees down.
        v.rotation = yaw_pitch_rotation(0.8f, -0.6f);
        v.fov = 90;
        v.near_plane = 0.5f;
        v.far_plane = 2000;
        return v;
    }

    // Loads the track for a method, renders until every ground texture
    // exists, draws, and reads the picture back (RGB, bottom row first).
    std::vector<uint8_t> picture(int method)
    {
        // The third field picks the ground texture method, which the tests pass as 1, 2 or 3.
        track_load_options o{nullptr, 0, method, false};
        // EXPECT rather than ASSERT: a failed load is reported, and the draw still runs.
        EXPECT_TRUE(load_track("tg", &o));
        EXPECT_TRUE(terrain_render_init());
        settle_frames();
        return draw();
    }
    // Frames enough to render every ground texture of the view.
    void settle_frames()
    {
        camera_view v = camera();
        // 120 frames of the same view let the cache issue its jobs, which come one texture a frame
        // once the first frame is done.
        for (int frame = 0; frame < 120; frame++)
            terrain_render_frame(v);
    }
    std::vector<uint8_t> draw()
    {
        camera_view v = camera();
        glViewport(0, 0, view_side, view_side);
        camera_projection proj;
        // The projection is rebuilt on every draw, so draw() can be called again after the options
        // change.
        projection_compute(view_side, view_side, v.fov, v.near_plane, v.far_plane, &proj);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(proj.matrix);
        load_view(v);
        // Blue clear colour: a pixel reading exactly (0, 0, 255) is one where no ground was drawn.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        terrain_stats_reset();
        draw_terrain(v);
        EXPECT_GT(rstats.terrain.ground_polygons, 0);
        std::vector<uint8_t> px(view_side * view_side * 3);
        // Rows are packed with no padding, so pixel (x, y) is at (y * 64 + x) * 3.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, view_side, view_side, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The draw must leave no shader program bound.
        EXPECT_EQ(current_program(), 0);
        return px;
    }
    static double lower_half_brightness(const std::vector<uint8_t>& px)
    {
        double sum = 0;
        // glReadPixels returns the bottom row first, so the first half of the buffer is the lower
        // half of the picture.
        for (size_t i = 0; i < px.size() / 2; i++)
            sum += px[i];
        return sum / double(px.size() / 2);
    }
    static void expect_ground_below_horizon(const std::vector<uint8_t>& px, const char* what)
    {
        // Counts lower-half pixels that show only the clear colour. The lower half is ground from
        // this camera.
        int clear = 0;
        for (int y = 0; y < view_side / 2; y++)
            for (int x = 0; x < view_side; x++) {
                const uint8_t* p = &px[(y * view_side + x) * 3];
                clear += p[0] == 0 && p[1] == 0 && p[2] == 255;
            }
        EXPECT_EQ(clear, 0) << what << ": the clear colour shows below the horizon";
    }
};

// Mean absolute byte difference, assuming both pictures have the same size.
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// The same view is drawn with software composition (1), copies from the view (2) and framebuffer
// objects (3). The pictures must nearly match, and immediate mode must match vertex arrays
// exactly.
TEST_F(terrain_gl_test, software_copy_and_framebuffer_methods_draw_the_same_ground)
{
    std::vector<uint8_t> soft = picture(1);
    EXPECT_EQ(terrain_render_method(), 1);
    // The renderer is released between methods so that each load starts from nothing.
    terrain_render_release();
    std::vector<uint8_t> copy = picture(2);
    EXPECT_EQ(terrain_render_method(), 2);
    terrain_render_release();
    std::vector<uint8_t> fbo = picture(3);
    int fbo_method = terrain_render_method();
    // Without framebuffer objects, method 3 falls back to software composition.
    EXPECT_EQ(fbo_method, gldrv.caps.has_fbo ? 3 : 1);

    ropts.no_vertex_arrays = true;
    // draw() reuses the textures already made, so only the way the mesh is sent changes, and every
    // byte must match.
    EXPECT_EQ(draw(), fbo) << "immediate mode draws the same triangles";
    ropts.no_vertex_arrays = false;

    expect_ground_below_horizon(soft, "software");
    expect_ground_below_horizon(copy, "copy");
    expect_ground_below_horizon(fbo, "framebuffer");
    // Rounding and filtering differ a little (a mirrored tile gives ~11).
    EXPECT_LT(mean_difference(soft, copy), 3.0);
    EXPECT_LT(mean_difference(copy, fbo), 3.0);
    EXPECT_LT(mean_difference(soft, fbo), 3.0);

    // Not one flat colour: both tiles and the decal's blue show.
    std::set<int> colours;
    // Only the lower half is used. Each channel is binned into 8 steps of 32, which gives up to
    // 512 colour codes.
    for (size_t i = view_side * view_side * 3 / 2; i < soft.size(); i += 3)
        colours.insert((soft[i] / 32) * 64 + (soft[i + 1] / 32) * 8 + soft[i + 2] / 32);
    EXPECT_GE(colours.size(), 4u);

    std::string log = text();
    EXPECT_NE(log.find("Terrain texture rendering with TexSubImage"), std::string::npos);
    EXPECT_NE(log.find("Terrain texture rendering with CopyTexSubImage"), std::string::npos);
    // A 129-sample field has 64 tiles, so it needs a single low-detail block texture.
    EXPECT_NE(log.find("1x1 low detail textures needed for 129x129 field"), std::string::npos);
    EXPECT_EQ(log.find("Framebuffer error"), std::string::npos);
}

// For each method, the shading is darkened and all of it is marked stale. The picture must stay
// the same until frames remake the textures, and then darken.
TEST_F(terrain_gl_test, changed_shading_reaches_the_ground_textures)
{
    for (int method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        double lit = lower_half_brightness(picture(method));
        size_t bytes = size_t(track.ground.size) * size_t(track.ground.size) * 3;
        // 16 is an eighth of the 128 that counts as unshaded.
        memset(track.ground.shading, 16, bytes);   // an eighth of full light
        terrain_render_invalidate(0, 0, track.ground.size - 1, track.ground.size - 1);
        // Exact equality: invalidating alone must not touch any texture already made.
        EXPECT_EQ(lower_half_brightness(draw()), lit) << "nothing changes before the textures are made again";
        settle_frames();
        double dark = lower_half_brightness(draw());
        // An eighth of the light gives roughly an eighth of the brightness, well under the 30%
        // limit.
        EXPECT_LT(dark, lit * 0.3) << "lit " << lit << " dark " << dark;
        terrain_render_release();
    }
}

TEST_F(terrain_gl_test, copy_textures_larger_than_the_view_are_capped)
{
    // 128 texels is larger than the 64 x 64 view.
    ropts.ground_texture_dim = 128;   // the view is 64 x 64
    std::vector<uint8_t> copy = picture(2);
    EXPECT_EQ(terrain_render_method(), 2);
    expect_ground_below_horizon(copy, "copy");
    // The copy method renders ground textures within the view, so it falls back to the view's size
    // and logs the change.
    EXPECT_NE(text().find("Ground textures of 128x128 do not fit the 64x64 view: using 64x64"), std::string::npos);
}

TEST_F(terrain_gl_test, shader_path_composes_normals_and_lights_the_ground)
{
    ropts.use_shader = true;
    // Skipped when four texture units or the shader programs are missing.
    if (!gldrv.caps.can_multitexture4 || !build_programs())
        GTEST_SKIP() << "no shaders";
    gldrv.caps.shaders_on = gldrv.caps.terrain_shader = true;
    put("tg/lighting", "dynamic_lighting 1\n");
    // A 16 x 16 normal map for the spot decal whose red rises with x, so it is not flat.
    put_png("tg_tiles/spot_tnorm.png", 16, 16, 4, [](int x, int, int c) { return uint8_t(c == 3 ? 255 : c == 0 ? 128 + x * 4 : 128); });
    file_index_reset();
    GLfloat light[4] = {0.3f, 1, 0.2f, 0};
    // w = 0 makes this a directional light.
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    std::vector<uint8_t> lit = picture(3);
    // Method 3 is needed for this path, and it can fall back to software without framebuffer
    // objects.
    if (terrain_render_method() != 3)
        GTEST_SKIP() << "no framebuffer objects";
    EXPECT_NE(track.ground.normal_map, nullptr);
    expect_ground_below_horizon(lit, "shader path");
    EXPECT_EQ(text().find("Framebuffer error"), std::string::npos);
}

TEST_F(terrain_gl_test, nothing_to_draw_without_a_track)
{
    // terrain_render_init fails when no track is loaded. Frame and draw calls must then do
    // nothing, and the method must read 0.
    EXPECT_FALSE(terrain_render_init());
    camera_view v = camera_view{};
    terrain_render_frame(v);   // harmless
    draw_terrain(v);
    EXPECT_EQ(terrain_render_method(), 0);
    EXPECT_NE(text().find("Terrain rendering: no track is loaded"), std::string::npos);
}

}  // namespace
