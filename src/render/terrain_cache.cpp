// terrain_cache.cpp -- the ground texture windows and the per-frame choice.
//
// Owns the slot and block arrays of a ground_cache (terrain_cache.h).  Each
// detail level keeps a 4 x 4 window of cells around the camera cell, by the
// same window rule as the mesh (terrain_lod.h), so the mesh is always split
// down to the texture cells around the camera.  Needs only the window rule;
// the textures themselves are the caller's numbers.
#include "render/terrain_cache.h"

#include <cstdlib>

#include "base/xmalloc.h"
#include "render/terrain_lod.h"

void ground_cache_init(ground_cache* c, int n, int offset)
{
    *c = ground_cache{};
    c->n = n;
    // Offset is clamped to 0..6; at 6 render_missing and render_stalest visit no detail level.
    c->offset = offset < 0 ? 0 : (offset > ground_detail_levels ? ground_detail_levels : offset);
    // Starts at 1 because stamp 0 means clean: a stamp of 0 would mark nothing stale.
    c->frame = 1;
    // For example, n = 8 gives blocks_side 4 and 16 blocks.
    c->blocks_side = 1 << (n - ground_block_level);
    int count = c->blocks_side * c->blocks_side;
    c->blocks = static_cast<ground_block*>(xcalloc(size_t(count), sizeof(ground_block)));
    // -1 makes ground_cache_frame render each of these blocks before doing any other work.
    for (int i = 0; i < count; i++)
        c->blocks[i].stale = -1;
}

void ground_cache_free(ground_cache* c)
{
    // The record is zeroed afterwards, so freeing it again passes null to free.
    free(c->blocks);
    *c = ground_cache{};
}

static bool cell_in_field(const ground_cache& c, int d, int i, int j)
{
    // For example, n = 8 and d = 5 give 8 cells per side, so i and j run 0..7.
    int cells = ground_cells(c.n, d);
    return i >= 0 && j >= 0 && i < cells && j < cells;
}

// Moves one level's window by (dx, dz) cells: slots whose cells stay inside
// keep their textures; the textures of the cells that leave go to the
// entering slots, which are not ready and clean.
static void shift_level(ground_level* l, int dx, int dz)
{
    // With no move, the slots keep their ready flags and stamps.
    if (dx == 0 && dz == 0)
        return;
    ground_slot moved[ground_window][ground_window] = {};
    bool filled[ground_window][ground_window] = {};
    bool kept[ground_window][ground_window] = {};
    for (int b = 0; b < ground_window; b++)
        for (int a = 0; a < ground_window; a++) {
            // New slot a takes old slot a + dx. For example, with dx = 1, new a = 0..2 take old a
            // = 1..3; old a = 0 is not kept and new a = 3 is not filled.
            int sa = a + dx, sb = b + dz;
            if (sa < 0 || sb < 0 || sa >= ground_window || sb >= ground_window)
                continue;
            moved[b][a] = l->slots[sb][sa];
            filled[b][a] = kept[sb][sa] = true;
        }
    // Each kept slot fills exactly one new slot, so the count of unkept old slots equals the count
    // of unfilled new ones and spares never runs out; a move of 4 or more cells recycles all 16.
    ground_textures spare[ground_window * ground_window];
    int spares = 0;
    for (int b = 0; b < ground_window; b++)
        for (int a = 0; a < ground_window; a++)
            if (!kept[b][a])
                spare[spares++] = l->slots[b][a].tex;
    for (int b = 0; b < ground_window; b++)
        for (int a = 0; a < ground_window; a++)
            if (!filled[b][a])
                moved[b][a] = ground_slot{spare[--spares], false, 0};
    for (int b = 0; b < ground_window; b++)
        for (int a = 0; a < ground_window; a++)
            l->slots[b][a] = moved[b][a];
}

void ground_cache_place(ground_cache* c, int cell_x, int cell_z)
{
    for (int d = 0; d < ground_detail_levels; d++) {
        ground_level* l = &c->levels[d];
        // The same window rule as the mesh, so the texture window lines up with the mesh split.
        int wx = lod_window_start(c->n, d, cell_x), wz = lod_window_start(c->n, d, cell_z);
        if (c->placed) {
            shift_level(l, wx - l->wx, wz - l->wz);
        } else {
            // The first placement has no old window to shift, so every slot becomes not ready and
            // keeps the textures the caller set.
            for (auto& row : l->slots)
                for (ground_slot& s : row)
                    s.ready = false, s.stale = 0;
        }
        l->wx = wx;
        l->wz = wz;
    }
    c->placed = true;
    c->cell_x = cell_x;
    c->cell_z = cell_z;
}

static ground_job slot_job(const ground_cache& c, int d, int a, int b)
{
    const ground_level& l = c.levels[d];
    int tiles = 1 << d;
    // A level-d cell spans 2^d tiles. For example, d = 3, wx = 2 and a = 1 give tile_x 24 and
    // tiles 8.
    return ground_job{d, (l.wx + a) * tiles, (l.wz + b) * tiles, tiles, l.slots[b][a].tex};
}

static ground_job block_job(const ground_cache& c, int i)
{
    int tiles = 1 << ground_block_level;
    // For example, with blocks_side 4, block 6 is bx 2, bz 1, starting at tile (128, 64) and
    // spanning 64 tiles.
    return ground_job{ground_block_level, (i % c.blocks_side) * tiles, (i / c.blocks_side) * tiles, tiles,
                      c.blocks[i].tex};
}

// The first slot not ready, finest level last: 1 when one was tried.
static int render_missing(ground_cache* c, ground_render_fn render, void* ctx, int* rendered)
{
    // The coarsest level goes first, so the whole view has some texture before finer cells are
    // drawn; levels below offset are skipped.
    for (int d = ground_detail_levels - 1; d >= c->offset; d--) {
        ground_level& l = c->levels[d];
        for (int b = 0; b < ground_window; b++)
            for (int a = 0; a < ground_window; a++) {
                ground_slot& s = l.slots[b][a];
                if (s.ready || !cell_in_field(*c, d, l.wx + a, l.wz + b))
                    continue;
                if (render(ctx, slot_job(*c, d, a, b))) {
                    s.ready = true;
                    s.stale = 0;
                    (*rendered)++;
                }
                // Returns 1 after the first attempt even when render fails, so a failing job takes
                // this frame's one render and is tried again next frame.
                return 1;
            }
    }
    return 0;
}

// The slot or block stale the longest, re-rendered.
static void render_stalest(ground_cache* c, ground_render_fn render, void* ctx, int* rendered)
{
    // best 0 means nothing has been found yet; a smaller stamp marks an older change, which is
    // stale the longest.
    int32_t best = 0;
    ground_slot* slot = nullptr;
    ground_job job{};
    int block = -1;
    for (int d = c->offset; d < ground_detail_levels; d++)
        for (int b = 0; b < ground_window; b++)
            for (int a = 0; a < ground_window; a++) {
                ground_slot& s = c->levels[d].slots[b][a];
                // Only ready slots count: a slot that is not ready is drawn whole by
                // render_missing.
                if (s.stale > 0 && s.ready && (best == 0 || s.stale < best) &&
                    cell_in_field(*c, d, c->levels[d].wx + a, c->levels[d].wz + b)) {
                    best = s.stale;
                    slot = &s;
                    job = slot_job(*c, d, a, b);
                }
            }
    int count = c->blocks_side * c->blocks_side;
    for (int i = 0; i < count; i++)
        if (c->blocks[i].stale > 0 && (best == 0 || c->blocks[i].stale < best)) {
            best = c->blocks[i].stale;
            block = i;
            // Clears the slot choice so that only the block is rendered.
            slot = nullptr;
        }
    if (block >= 0) {
        if (render(ctx, block_job(*c, block))) {
            c->blocks[block].stale = 0;
            (*rendered)++;
        }
    } else if (slot && render(ctx, job)) {
        slot->stale = 0;
        (*rendered)++;
    }
}

int ground_cache_frame(ground_cache* c, int cell_x, int cell_z, ground_render_fn render, void* ctx)
{
    int rendered = 0;
    int count = c->blocks_side * c->blocks_side;
    // Until every block exists, all of them may be rendered in one frame; after that, this loop
    // renders nothing.
    for (int i = 0; i < count; i++)
        if (c->blocks[i].stale < 0 && render(ctx, block_job(*c, i))) {
            c->blocks[i].stale = 0;
            rendered++;
        }
    // The windows move before any choice is made, so jobs name the cells of the new windows.
    ground_cache_place(c, cell_x, cell_z);
    if (!render_missing(c, render, ctx, &rendered))
        render_stalest(c, render, ctx, &rendered);
    return rendered;
}

// Squares share their edge samples. At d = 0, cell 3 covers samples 6..8 (first 6, size 2), so a
// rectangle with col0 = col1 = 8 marks both cell 3 and cell 4.
static bool overlaps(int first, int size, int lo, int hi) { return first <= hi && first + size >= lo; }

void ground_cache_stale(ground_cache* c, int col0, int row0, int col1, int row1)
{
    for (int d = 0; d < ground_detail_levels; d++) {
        ground_level& l = c->levels[d];
        int samples = 2 << d;
        for (int b = 0; b < ground_window; b++)
            for (int a = 0; a < ground_window; a++) {
                ground_slot& s = l.slots[b][a];
                // Only clean slots take the stamp, so a slot already stale keeps its older stamp
                // and its turn in render_stalest.
                if (s.stale == 0 && overlaps((l.wx + a) * samples, samples, col0, col1) &&
                    overlaps((l.wz + b) * samples, samples, row0, row1))
                    s.stale = c->frame;
            }
    }
    // A block is 2 << 6 = 128 samples wide, two samples per tile.
    int samples = 2 << ground_block_level;
    for (int bz = 0; bz < c->blocks_side; bz++)
        for (int bx = 0; bx < c->blocks_side; bx++) {
            ground_block& k = c->blocks[bz * c->blocks_side + bx];
            if (k.stale == 0 && overlaps(bx * samples, samples, col0, col1) && overlaps(bz * samples, samples, row0, row1))
                k.stale = c->frame;
        }
}

// Wraps to 1 rather than 0, since 0 means clean.
void ground_cache_advance(ground_cache* c) { c->frame = c->frame >= ground_stamp_max ? 1 : c->frame + 1; }

ground_slot* ground_cache_slot(ground_cache* c, int d, int i, int j)
{
    if (d < 0 || d >= ground_detail_levels || !cell_in_field(*c, d, i, j))
        return nullptr;
    ground_level& l = c->levels[d];
    // Converts a field cell to a window index; for example, wx = 5 and i = 7 give a = 2.
    int a = i - l.wx, b = j - l.wz;
    if (a < 0 || b < 0 || a >= ground_window || b >= ground_window)
        return nullptr;
    return &l.slots[b][a];
}

ground_block* ground_cache_block(ground_cache* c, int bx, int bz)
{
    if (bx < 0 || bz < 0 || bx >= c->blocks_side || bz >= c->blocks_side)
        return nullptr;
    // Same row-major order as block_job: index bz * blocks_side + bx.
    return &c->blocks[bz * c->blocks_side + bx];
}
