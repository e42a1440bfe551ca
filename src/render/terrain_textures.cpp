// terrain_textures.cpp -- the ground textures: placeholders, the three ways
// of rendering one (software, copy, framebuffer object), and the shading
// textures the hardware methods multiply by.
//
// Owns the GL textures of the cache slots and blocks, the shading textures
// and the framebuffer object of terrain_render_state (terrain_state.h).
// Needs a current GL context on which probe_gl ran, the loaded field's
// tiles and decals, and the texture manager for uploads (so ground
// textures count as texture memory).
// Promises: every GL state a render touches is put back (attributes,
// matrices, program, framebuffer binding); an incomplete framebuffer is
// reported as "Framebuffer error %x" and leaves the texture as it was; the
// copy method never reads beyond the drawable (the job waits instead).
#include <cstdlib>
#include <cstring>

#include "base/xmalloc.h"
#include "platform/log.h"
#include "render/gl.h"
#include "render/mipmap.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/terrain_state.h"
#include "render/texture.h"
#include "terrain/decals.h"
#include "terrain/height_field.h"

// Tile textures are sampled only over this inset range, so texels at a tile image's edge are never
// reached; 0.0625 gives texture coordinates from 0.0625 to 0.9375 in draw_tiles.
constexpr float tile_inset = 0.0625f;          // tile images are used over 1/16 .. 15/16
constexpr float decal_piece_max = 256.0f;      // ft, the widest decal quad with the X1270 workaround
constexpr int framebuffer_errors_max = 8;      // incomplete framebuffers reported, then quiet
// hardware_render sets glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0): at depth -1 the visible
// half-width is 0.5 / 0.5 * 1 = 1, so x and y in [-1, 1] span the whole side x side viewport.
constexpr float target_depth = -1.0f;          // the square [-1, 1]^2 at this depth fills the target
static const uint8_t checker_light[3] = {232, 214, 170};   // placeholder checkerboard
static const uint8_t checker_dark[3] = {132, 150, 180};
static const uint8_t flat_normal[3] = {128, 255, 128};     // up, fully lit
// The same colour specular_pass clears to (0, 1, 1), so a placeholder and a rendered texture with
// no specular decals agree.
static const uint8_t no_specular[3] = {0, 255, 255};

// ---------------------------------------------------------------- creation

static void fill_checker(uint8_t* px, int side, int level)
{
    // Checker squares are 64 texels at level 0 and halve per level, clamped to 1 so the division
    // below never hits zero (64 >> 7 would be 0).
    int square = (64 >> level) > 0 ? 64 >> level : 1;
    // Brightness drops with level: level 0 gives 1530 / 6 = 255, level 1 gives 1275 / 6 = 212,
    // level 2 gives 170.
    int bright = (1530 - 255 * level) / 6;
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) {
            const uint8_t* c = ((i / square + j / square) & 1) ? checker_dark : checker_light;
            for (int k = 0; k < 3; k++)
                px[(j * side + i) * 3 + k] = uint8_t(c[k] * bright / 255);
        }
}

static void fill_solid(uint8_t* px, int side, const uint8_t rgb[3])
{
    for (int i = 0; i < side * side; i++)
        memcpy(px + i * 3, rgb, 3);
}

static void ground_parameters(const terrain_render_state* rs)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL_GENERATE_MIPMAP_SGIS makes the driver rebuild the lower levels whenever level 0 changes;
    // the copy method relies on that, since copy_end writes level 0 only.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, rs->mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    if (rs->auto_mipmaps)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
}

// A ground texture from the base level in chain (levels below are filled in).
static uint32_t make_ground(const terrain_render_state* rs, uint8_t* chain, int side)
{
    // mip_chain_fill computes the lower levels from the base in place, so chain must have room for
    // the whole chain; scratch is sized by mip_chain_size(dim, dim, 3), and block_dim <= dim.
    if (rs->mipmaps)
        mip_chain_fill(chain, side, side, 3, false);
    uint32_t id = upload_texture(chain, side, side, 3, rs->mipmaps ? 0 : texture_flag_no_mipmaps);
    if (id) {
        // Leaves the new texture bound on unit 0; ground_textures_create saves and puts back the
        // previous binding around all of these calls.
        glBindTexture(GL_TEXTURE_2D, id);
        ground_parameters(rs);
    }
    return id;
}

static ground_textures make_set(terrain_render_state* rs, int side, int level)
{
    ground_textures t{};
    // Levels below the block level show the checkerboard until their first render; block textures
    // start black.
    if (level < ground_block_level)
        fill_checker(rs->scratch, side, level);
    else
        memset(rs->scratch, 0, size_t(side) * size_t(side) * 3);
    t.colour = make_ground(rs, rs->scratch, side);
    if (rs->shader_path) {
        // The placeholder normal and specular textures reuse scratch after the colour texture has
        // been uploaded from it, so the order of fill and upload matters.
        fill_solid(rs->scratch, side, flat_normal);
        t.normal = make_ground(rs, rs->scratch, side);
        fill_solid(rs->scratch, side, no_specular);
        t.specular = make_ground(rs, rs->scratch, side);
    }
    return t;
}

static const uint8_t* shade_layer(const terrain_render_state* rs)
{
    // With per-pixel lighting the packed normals replace the shading layer when the field has
    // them; either layer is read as 3 bytes per sample.
    return rs->shader_path && rs->hf->normal_map ? rs->hf->normal_map : rs->hf->shading;
}

// The block's samples, with the margins, clamped at the field border.
static void shade_fill(const terrain_render_state* rs, const shade_block& k, uint8_t* out)
{
    const height_field& hf = *rs->hf;
    const uint8_t* layer = shade_layer(rs);
    for (int j = 0; j < k.height; j++) {
        // Sample indices outside the field clamp to the border row or column, so margins past the
        // edge repeat the border samples.
        int z = k.z0 - shade_margin + j;
        z = z < 0 ? 0 : (z > hf.size - 1 ? hf.size - 1 : z);
        for (int i = 0; i < k.width; i++) {
            int x = k.x0 - shade_margin + i;
            x = x < 0 ? 0 : (x > hf.size - 1 ? hf.size - 1 : x);
            memcpy(out + (size_t(j) * size_t(k.width) + size_t(i)) * 3, layer + (size_t(z) * size_t(hf.size) + size_t(x)) * 3, 3);
        }
    }
}

static void shade_create(terrain_render_state* rs)
{
    const height_field& hf = *rs->hf;
    // Worked example: samples = 1024 gives side = (8 + 2) / 3 = 3 blocks per side, remaining =
    // 1024 - 384 * 2 = 256 samples in the last block, and last = next_power_of_two(256 + 128) =
    // 512 texels.
    int samples = 1 << (hf.level_count + 1);
    // Another case: samples = 2048 gives side = 6, remaining = 128 and last =
    // next_power_of_two(256) = 256, so the last row and column of blocks get smaller textures.
    int side = (samples / 128 + 2) / 3;
    int remaining = samples - shade_block_samples * (side - 1);
    int last = next_power_of_two(remaining + 2 * shade_margin);
    last = last > shade_texture_max ? shade_texture_max : last;
    if (terrain_verbosity >= 1)
        log_printf("%dx%d low detail textures needed for %dx%d field\n", side, side, hf.size, hf.size);
    rs->shade_side = side;
    rs->shade = static_cast<shade_block*>(xcalloc(size_t(side * side), sizeof(shade_block)));
    rs->shade_dirty = static_cast<uint8_t*>(xcalloc(size_t(side * side), 1));
    // One buffer of the largest texture size serves every block; interior blocks use all of it,
    // since 384 + 2 * 64 = 512.
    uint8_t* buf = static_cast<uint8_t*>(xmalloc(size_t(shade_texture_max) * shade_texture_max * 3));
    for (int bz = 0; bz < side; bz++)
        for (int bx = 0; bx < side; bx++) {
            shade_block& k = rs->shade[bz * side + bx];
            k.x0 = bx * shade_block_samples;
            k.z0 = bz * shade_block_samples;
            // Only blocks in the last column or row shrink to last; all others are
            // shade_texture_max wide and high.
            k.width = bx == side - 1 ? last : shade_texture_max;
            k.height = bz == side - 1 ? last : shade_texture_max;
            shade_fill(rs, k, buf);
            k.texture = upload_texture(buf, k.width, k.height, 3, texture_flag_no_mipmaps);
            if (k.texture) {
                glBindTexture(GL_TEXTURE_2D, k.texture);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            }
            // Every block starts dirty, so shading_blocks_update copies each one again before the
            // round robin treats it as current.
            rs->shade_dirty[bz * side + bx] = 1;
        }
    free(buf);
}

bool ground_textures_create(terrain_render_state* rs)
{
    // scratch holds a full mip chain of side dim; make_set, software_render and the placeholders
    // all fill and upload from it.
    rs->scratch = static_cast<uint8_t*>(xmalloc(mip_chain_size(rs->dim, rs->dim, 3)));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Slots of the levels below cache.offset get no textures here; the release below still walks
    // every level.
    for (int d = rs->cache.offset; d < ground_detail_levels; d++)
        for (auto& row : rs->cache.levels[d].slots)
            for (ground_slot& s : row)
                s.tex = make_set(rs, rs->dim, d);
    for (int i = 0; i < rs->cache.blocks_side * rs->cache.blocks_side; i++)
        rs->cache.blocks[i].tex = make_set(rs, rs->block_dim, ground_block_level);
    // The software method composes shading on the CPU, so it makes no shading textures and
    // shade_side stays 0.
    if (rs->method != ground_method_software)
        shade_create(rs);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    if (terrain_verbosity >= 1)
        log_printf("%lu bytes texture memory used after low detail ground textures\n",
                   static_cast<unsigned long>(texture_memory()));
    // Success is judged by the first block's colour texture alone.
    return rs->cache.blocks[0].tex.colour != 0;
}

static void release_set(const ground_textures& t)
{
    delete_texture(t.colour);
    delete_texture(t.normal);
    delete_texture(t.specular);
}

void ground_textures_release(terrain_render_state* rs)
{
    for (auto& level : rs->cache.levels)
        for (auto& row : level.slots)
            for (ground_slot& s : row) {
                release_set(s.tex);
                s.tex = ground_textures{};
            }
    // blocks may be null, so the check runs before each index.
    for (int i = 0; rs->cache.blocks && i < rs->cache.blocks_side * rs->cache.blocks_side; i++) {
        release_set(rs->cache.blocks[i].tex);
        rs->cache.blocks[i].tex = ground_textures{};
    }
    // With the software method shade_side is 0 and this loop does nothing.
    for (int i = 0; i < rs->shade_side * rs->shade_side; i++)
        delete_texture(rs->shade[i].texture);
    free(rs->shade);
    free(rs->shade_dirty);
    rs->shade = nullptr;
    rs->shade_dirty = nullptr;
    // Zeroing shade_side together with the freed pointers keeps the loops over shade_side *
    // shade_side from touching freed blocks on a later call.
    rs->shade_side = 0;
    // The framebuffer object is deleted only when the extension entry point was loaded.
    if (rs->fbo && gldrv.ext.DeleteFramebuffersEXT) {
        GLuint f = rs->fbo;
        gldrv.ext.DeleteFramebuffersEXT(1, &f);
    }
    rs->fbo = 0;
    free(rs->scratch);
    rs->scratch = nullptr;
}

// ---------------------------------------------------------------- shading blocks

static bool overlaps(int first, int last, int lo, int hi) { return first <= hi && last >= lo; }

// col0..col1 and row0..row1 are inclusive sample ranges.
void shading_blocks_dirty(terrain_render_state* rs, int col0, int row0, int col1, int row1)
{
    // The software method has no shading textures: its ground is composed straight from
    // hf.shading, so only the cached ground textures over the rectangle need redoing.
    if (rs->method == ground_method_software) {
        ground_cache_stale(&rs->cache, col0, row0, col1, row1);
        return;
    }
    // A block's texture is sampled one sample beyond its square (bilinear).
    for (int i = 0; i < rs->shade_side * rs->shade_side; i++) {
        const shade_block& k = rs->shade[i];
        // Example: block 1 has x0 = 384 and covers 383..769; an edit at column 383 also falls
        // within block 0's 383 upper bound (-1..385), so both blocks are marked.
        if (overlaps(k.x0 - 1, k.x0 + shade_block_samples + 1, col0, col1) &&
            overlaps(k.z0 - 1, k.z0 + shade_block_samples + 1, row0, row1))
            rs->shade_dirty[i] = 1;
    }
}

void shading_blocks_update(terrain_render_state* rs, int count)
{
    // The round robin can visit each block at most once per call, and count caps how many dirty
    // blocks are re-copied.
    int blocks = rs->shade_side * rs->shade_side;
    if (blocks == 0 || count <= 0)
        return;
    uint8_t* buf = nullptr;
    GLint bound = 0, alignment = 4;
    for (int visits = 0; visits < blocks && count > 0; visits++) {
        int i = rs->shade_cursor;
        // The cursor advances before the check and keeps its place between calls, so a small count
        // per frame still reaches every block in turn.
        rs->shade_cursor = (rs->shade_cursor + 1) % blocks;
        if (!rs->shade_dirty[i])
            continue;
        rs->shade_dirty[i] = 0;
        count--;
        const shade_block& k = rs->shade[i];
        // The ground textures over the block's square go stale even if the block has no texture,
        // since their content depends on the shading.
        ground_cache_stale(&rs->cache, k.x0, k.z0, k.x0 + shade_block_samples, k.z0 + shade_block_samples);
        if (!k.texture)
            continue;
        // The buffer and the saved binding and unpack alignment are set up only on the first
        // upload, and put back once after the loop.
        if (!buf) {
            buf = static_cast<uint8_t*>(xmalloc(size_t(shade_texture_max) * shade_texture_max * 3));
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            // Alignment 1 lets rows of 3-byte texels be read tightly packed whatever the width.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        }
        shade_fill(rs, k, buf);
        glBindTexture(GL_TEXTURE_2D, k.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, k.width, k.height, GL_RGB, GL_UNSIGNED_BYTE, buf);
    }
    if (buf) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        free(buf);
    }
}

// ---------------------------------------------------------------- software

static bool software_render(terrain_render_state* rs, const ground_job& job)
{
    const height_field& hf = *rs->hf;
    // Block-level jobs use block_dim, all others dim; the same choice is made in hardware_render.
    int side = job.level == ground_block_level ? rs->block_dim : rs->dim;
    compose_ground g{hf.tilemap, hf.tiles_per_side, rs->tile_images, hf.tile_count, rs->decals, rs->decal_count,
                     hf.shading, hf.size, hf.spacing};
    // The composed decal count is added to the statistics even when the job has no colour texture
    // to upload.
    rstats.terrain.decals += compose_ground_texture(g, job.tile_x, job.tile_z, job.tiles, side, rs->scratch);
    // A job without a colour texture counts as done, so it is not retried.
    if (!job.tex.colour)
        return true;
    // Each mip level is uploaded with its own glTexSubImage2D from its offset in the chain, so the
    // texture's existing levels are overwritten without reallocation.
    int levels = rs->mipmaps ? mip_level_count(side, side) : 1;
    if (levels > 1)
        mip_chain_fill(rs->scratch, side, side, 3, false);
    GLint bound = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, job.tex.colour);
    for (int l = 0; l < levels; l++) {
        int lw, lh;
        mip_level_size(side, side, l, &lw, &lh);
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, lw, lh, GL_RGB, GL_UNSIGNED_BYTE,
                        rs->scratch + mip_level_offset(side, side, 3, l));
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    return true;
}

// ---------------------------------------------------------------- drawing into a target

// Where a hardware render draws: begin attaches the texture (false: it
// cannot be drawn), end makes the drawing the texture's content.
struct gl_target {
    bool (*begin)(terrain_render_state* rs, uint32_t texture);
    void (*end)(terrain_render_state* rs, uint32_t texture, int side);
};

// Copy method: drawing goes to the current frame buffer, so there is nothing to attach and
// beginning always succeeds.
static bool copy_begin(terrain_render_state*, uint32_t) { return true; }

static void copy_end(terrain_render_state*, uint32_t texture, int side)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    // Copies the lower-left side x side pixels of the read buffer into level 0; hardware_render
    // sets the viewport to that corner.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, side, side);
}

static bool framebuffer_begin(terrain_render_state* rs, uint32_t texture)
{
    // The framebuffer object stays bound even when the status check fails; hardware_render unbinds
    // it at the end for this method.
    gldrv.ext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, rs->fbo);
    gldrv.ext.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    GLenum status = gldrv.ext.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        return true;
    // framebuffer_errors keeps counting past the limit, but only the first eight failures are
    // logged.
    if (rs->framebuffer_errors++ < framebuffer_errors_max)
        log_printf("Framebuffer error %x\n", unsigned(status));
    return false;
}

static void framebuffer_end(terrain_render_state* rs, uint32_t texture, int)
{
    // Without mipmaps the texture has level 0 only, which the drawing already filled.
    if (!rs->mipmaps)
        return;
    glBindTexture(GL_TEXTURE_2D, texture);
    gldrv.ext.GenerateMipmapEXT(GL_TEXTURE_2D);
}

static const gl_target copy_target = {copy_begin, copy_end};
static const gl_target framebuffer_target = {framebuffer_begin, framebuffer_end};

// The square of a job in samples.
struct job_square {
    float x0, z0;     // first sample
    float samples;    // side
};

static job_square square_of(const ground_job& job)
{
    // Tile coordinates are doubled: the code counts two samples per tile along each axis.
    return job_square{float(job.tile_x * 2), float(job.tile_z * 2), float(job.tiles * 2)};
}

// World (x, z) in the target's [-1, 1]^2.
static void target_vertex(const terrain_render_state* rs, const job_square& q, float x, float z)
{
    float inv = 1.0f / rs->hf->spacing;
    // Maps a world position to the target: x / spacing is the sample; e.g. with q.x0 = 128 and
    // samples = 64, sample 160 gives -1 + 2 * 32 / 64 = 0, the target's centre.
    glVertex3f(-1.0f + 2.0f * (x * inv - q.x0) / q.samples, -1.0f + 2.0f * (z * inv - q.z0) / q.samples, target_depth);
}

static int draw_tiles(const terrain_render_state* rs, const ground_job& job)
{
    const height_field& hf = *rs->hf;
    float step = 2.0f / float(job.tiles), lo = tile_inset, hi = 1.0f - tile_inset;
    // GL_DECAL replaces the fragment colour with the texture colour (the texture has no alpha), so
    // the white vertex colour set by hardware_render does not tint the tiles.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    uint32_t bound = 0;
    bool open = false;
    for (int tz = 0; tz < job.tiles; tz++)
        for (int tx = 0; tx < job.tiles; tx++) {
            int number = hf.tilemap[size_t(job.tile_z + tz) * size_t(hf.tiles_per_side) + size_t(job.tile_x + tx)];
            // A tile number at or past tile_count binds texture 0.
            uint32_t id = number < hf.tile_count ? hf.tiles[number].texture : 0;
            // Textures cannot be bound between glBegin and glEnd, so the open batch is ended and
            // restarted only when the tile texture changes; runs of equal tiles share one batch.
            if (!open || id != bound) {
                if (open)
                    glEnd();
                glBindTexture(GL_TEXTURE_2D, id);
                bound = id;
                glBegin(GL_QUADS);
                open = true;
            }
            // Each tile covers step = 2 / tiles of the target; with 8 tiles each quad is 0.25
            // wide.
            float x0 = -1.0f + float(tx) * step, z0 = -1.0f + float(tz) * step;
            glTexCoord2f(lo, lo);
            glVertex3f(x0, z0, target_depth);
            glTexCoord2f(hi, lo);
            glVertex3f(x0 + step, z0, target_depth);
            glTexCoord2f(hi, hi);
            glVertex3f(x0 + step, z0 + step, target_depth);
            glTexCoord2f(lo, hi);
            glVertex3f(x0, z0 + step, target_depth);
        }
    if (open)
        glEnd();
    // Returns the quad count, tiles squared.
    return job.tiles * job.tiles;
}

enum decal_map { decal_colour, decal_normal, decal_specular };

// One decal as k x k pieces: s along its width axis, t along its length.
static void decal_quads(const terrain_render_state* rs, const job_square& q, const decal& d, int pieces)
{
    // The decal spans width across and aspect * width along, centred at (d.x, d.z).
    float length = d.aspect * d.width;
    glBegin(GL_QUADS);
    for (int b = 0; b < pieces; b++)
        for (int a = 0; a < pieces; a++) {
            const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corner) {
                float s = (float(a) + c[0]) / float(pieces), t = (float(b) + c[1]) / float(pieces);
                // u and v are offsets from the centre in feet, rotated by the decal's angle into
                // world x and z below.
                float u = (s - 0.5f) * d.width, v = (t - 0.5f) * length;
                glTexCoord2f(s, t);
                target_vertex(rs, q, d.x + u * d.sin_a + v * d.cos_a, d.z + u * d.cos_a - v * d.sin_a);
            }
        }
    glEnd();
}

static int draw_decals(const terrain_render_state* rs, const ground_job& job, decal_map which)
{
    const decal_list* list = rs->hf->decals;
    if (!list)
        return 0;
    job_square q = square_of(job);
    float x0 = q.x0 * rs->hf->spacing, z0 = q.z0 * rs->hf->spacing, side = q.samples * rs->hf->spacing;
    int drawn = 0;
    for (int i = 0; i < list->count; i++) {
        const decal& d = list->items[i];
        uint32_t id = which == decal_colour ? d.texture : which == decal_normal ? d.normal_map : d.specular_map;
        // The negated comparisons also skip a width or aspect that is NaN.
        if (!id || !(d.width > 0) || !(d.aspect > 0))
            continue;
        float ex, ez;
        decal_extents(d.sin_a, d.cos_a, d.width, d.aspect, &ex, &ez);
        // The decal's axis-aligned extents are tested against the job's square in feet; decals
        // wholly outside are skipped.
        if (d.x + ex < x0 || d.x - ex > x0 + side || d.z + ez < z0 || d.z - ez > z0 + side)
            continue;
        int pieces = 1;
        // With the workaround, pieces doubles until each piece is at most 256 ft wide: width 600
        // gives 2 (300 ft, still too wide) and then 4 (150 ft).
        while (rs->decal_pieces && d.width / float(pieces) > decal_piece_max)
            pieces *= 2;
        glBindTexture(GL_TEXTURE_2D, id);
        decal_quads(rs, q, d, pieces);
        drawn++;
    }
    return drawn;
}

// The shading texture covering a job's square and the texture coordinates
// of the square's edges in it.
static const shade_block& shade_of(const terrain_render_state* rs, const ground_job& job, float st[4])
{
    job_square q = square_of(job);
    // The block is chosen from the job's first sample and clamped to the last block, so squares
    // past the last block boundary use the last block.
    int bx = int(q.x0) / shade_block_samples, bz = int(q.z0) / shade_block_samples;
    bx = bx < rs->shade_side ? bx : rs->shade_side - 1;
    bz = bz < rs->shade_side ? bz : rs->shade_side - 1;
    const shade_block& k = rs->shade[bz * rs->shade_side + bx];
    // Texel (0, 0) is sample (x0 - 64, z0 - 64); subtracting a further half texel puts each sample
    // at a texel centre. Example: block 0 with width 512 and a square starting at sample 0 gives s
    // = 64.5 / 512.
    float bx0 = float(k.x0 - shade_margin) - 0.5f, bz0 = float(k.z0 - shade_margin) - 0.5f;
    st[0] = (q.x0 - bx0) / float(k.width);
    st[1] = (q.x0 + q.samples - bx0) / float(k.width);
    st[2] = (q.z0 - bz0) / float(k.height);
    st[3] = (q.z0 + q.samples - bz0) / float(k.height);
    return k;
}

static void full_quad(const float st[4])
{
    glBegin(GL_QUADS);
    glTexCoord2f(st[0], st[2]);
    glVertex3f(-1, -1, target_depth);
    glTexCoord2f(st[1], st[2]);
    glVertex3f(1, -1, target_depth);
    glTexCoord2f(st[1], st[3]);
    glVertex3f(1, 1, target_depth);
    glTexCoord2f(st[0], st[3]);
    glVertex3f(-1, 1, target_depth);
    glEnd();
}

static int colour_pass(terrain_render_state* rs, const ground_job& job, int side, const gl_target& target)
{
    // A target that cannot be attached skips the whole pass and reports no quads.
    if (!target.begin(rs, job.tex.colour))
        return 0;
    int quads = draw_tiles(rs, job);
    // Decals are blended over the tiles by their alpha, modulated by the white vertex colour.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    quads += draw_decals(rs, job, decal_colour);
    if (!rs->shader_path) {
        // (dst * src) + (src * dst): twice the shading, its "x2" scale.
        float st[4];
        const shade_block& k = shade_of(rs, job, st);
        // With this blend the result is dst * src + src * dst, so shade value 128 multiplies the
        // ground by about 1.0 and 255 by about 2.
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBindTexture(GL_TEXTURE_2D, k.texture);
        full_quad(st);
    }
    glDisable(GL_BLEND);
    target.end(rs, job.tex.colour, side);
    // Returns the tile quads plus the decals drawn; hardware_render adds this to the decal
    // statistics.
    return quads;
}

// The packed normals of the square, then the decals' normal maps composed
// in their frame by program 6, which reads the packed normals on unit 1
// through texture matrix 1 applied to the target position.
static void normal_pass(terrain_render_state* rs, const ground_job& job, int side, const gl_target& target)
{
    // A job without a normal texture skips this pass; only the shader path creates one.
    if (!job.tex.normal || !target.begin(rs, job.tex.normal))
        return;
    float st[4];
    const shade_block& k = shade_of(rs, job, st);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, k.texture);
    // First the block's packed normals are copied over the whole target, as the base the decals
    // are composed onto.
    full_quad(st);
    gldrv.ext.ActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, k.texture);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    // Texture matrix 1 maps target positions in [-1, 1] to the square's st range: e.g. st0 = 0.125
    // and st1 = 0.25 give centre 0.1875 and half-width 0.0625, so x = -1 lands on 0.125.
    glTranslatef((st[0] + st[1]) * 0.5f, (st[2] + st[3]) * 0.5f, 0);
    glScalef((st[1] - st[0]) * 0.5f, (st[3] - st[2]) * 0.5f, 1);
    gldrv.ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(GL_MODELVIEW);
    use_program(program_terrain_normals);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_decals(rs, job, decal_normal);
    glDisable(GL_BLEND);
    // The matrix on unit 1 is popped and its texture unbound before the target is finished,
    // leaving unit 0 active for later passes.
    use_program(program_fixed);
    gldrv.ext.ActiveTextureARB(GL_TEXTURE1_ARB);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    gldrv.ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(GL_MODELVIEW);
    target.end(rs, job.tex.normal, side);
}

static void specular_pass(terrain_render_state* rs, const ground_job& job, int side, const gl_target& target)
{
    if (!job.tex.specular || !target.begin(rs, job.tex.specular))
        return;
    // The scissor limits the clear to the side x side target, so with the copy method the rest of
    // the frame buffer keeps its content.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, side, side);
    glClearColor(0, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    draw_decals(rs, job, decal_specular);
    glDisable(GL_BLEND);
    target.end(rs, job.tex.specular, side);
}

static bool hardware_render(terrain_render_state* rs, const ground_job& job, const gl_target& target)
{
    int side = job.level == ground_block_level ? rs->block_dim : rs->dim;
    if (rs->method == ground_method_copy) {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The copy method reads the texture back from the frame buffer, so a view smaller than the
        // texture cannot hold it; returning false leaves the job pending until the view is large
        // enough.
        if (viewport[2] < side || viewport[3] < side) {
            if (!rs->copy_too_small_logged)
                log_printf("Ground textures wait: the %dx%d view is smaller than %dx%d\n", viewport[2], viewport[3],
                           side, side);
            // The flag is never reset here, so the wait is logged once for the life of this state.
            rs->copy_too_small_logged = true;
            return false;
        }
    }
    // The current program is saved and put back at the end, since the passes switch programs
    // themselves.
    int program = current_program();
    use_program(program_fixed);
    // GL_ALL_ATTRIB_BITS covers viewport, enables, blend, texture environment and bindings, but
    // not the matrices or the framebuffer binding, which are put back separately below.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (gldrv.ext.ActiveTextureARB)
        gldrv.ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The target is the lower-left side x side corner, the same rectangle copy_end copies from.
    glViewport(0, 0, side, side);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);

    // The colour pass runs first; normal and specular passes exist only with per-pixel lighting,
    // each drawing into its own texture.
    rstats.terrain.decals += colour_pass(rs, job, side, target);
    if (rs->shader_path) {
        normal_pass(rs, job, side, target);
        specular_pass(rs, job, side, target);
    }

    // Unbinding here also covers a framebuffer_begin that failed and left the object bound.
    if (rs->method == ground_method_framebuffer)
        gldrv.ext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    use_program(program);
    return true;
}

static bool copy_render(terrain_render_state* rs, const ground_job& job) { return hardware_render(rs, job, copy_target); }

static bool framebuffer_render(terrain_render_state* rs, const ground_job& job)
{
    return hardware_render(rs, job, framebuffer_target);
}

const ground_method_ops software_ground_ops = {"Terrain texture rendering with TexSubImage\n", software_render};
const ground_method_ops copy_ground_ops = {"Terrain texture rendering with CopyTexSubImage\n", copy_render};
const ground_method_ops framebuffer_ground_ops = {"Terrain texture rendering with framebuffer objects\n",
                                                  framebuffer_render};

bool ground_render_job(void* ctx, const ground_job& job)
{
    terrain_render_state* rs = static_cast<terrain_render_state*>(ctx);
    // Dispatches to the back end chosen in ops; a false result keeps the job pending in the cache.
    return rs->ops->render(rs, job);
}
