// terrain_render.cpp -- setting the terrain renderer up for a track, the
// per-frame update and the drawing of the ground mesh.
//
// Owns the one terrain_render_state (terrain_state.h) of the loaded field,
// reached also as terrain.render so that a released or reloaded track is
// noticed.  Needs the loaded track (terrain, track.lighting), gldrv.caps and the
// programs of shaders.h, the texture manager, ropts.  The mesh itself comes
// from terrain_mesh.cpp, the textures from terrain_textures.cpp.
// Promises: draw_terrain binds a texture only when it changes, emits the
// fans far to near in vertex-array batches (or immediate mode), and puts
// the GL state back as it was with program 0 current.
#include "render/terrain_render.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/text.h"
#include "base/xmalloc.h"
#include "data/image.h"
#include "data/paths.h"
#include "platform/log.h"
#include "render/gl.h"
#include "render/mipmap.h"
#include "render/render_options.h"
#include "render/shaders.h"
#include "render/terrain_skirt.h"
#include "render/terrain_state.h"
#include "render/texture.h"
#include "terrain/decals.h"
#include "terrain/height_field.h"
#include "terrain/track.h"

constexpr long frame_error_budget = 8000;          // radius work units per frame
constexpr int ground_dim_min = 32;                 // texels of the smallest ground texture
constexpr int ground_dim_max = 1024;
constexpr int ground_dim_cap = 256;                // except with framebuffer objects
constexpr int64_t block_memory_budget = 64 << 20;  // bytes all block textures may take together
constexpr float default_terrain_detail = 0.125f / 50.0f;
constexpr int batch_floats = 5;                    // x, y, z, s, t
constexpr int batch_flush = 3 * 4096;              // vertices drawn at once at most
static const char x1270_renderer[] = "ATI Radeon X1270";

static terrain_render_state* rs;
static bool renderer_checked;   // the X1270 test runs once per run
static bool decal_workaround;   // its answer: decals are drawn in pieces

void terrain_stats_reset() { rstats.terrain = terrain_render_stats{}; }

// ---------------------------------------------------------------- choices

static int floor_power_of_two(int v)
{
    int p = 1;
    while (p <= v / 2)
        p *= 2;
    return p;
}

static bool framebuffer_possible(uint32_t* fbo)
{
    if (!gldrv.caps.has_fbo || !gldrv.ext.GenFramebuffersEXT || !gldrv.ext.DeleteFramebuffersEXT || !gldrv.ext.BindFramebufferEXT ||
        !gldrv.ext.FramebufferTexture2DEXT || !gldrv.ext.CheckFramebufferStatusEXT || !gldrv.ext.GenerateMipmapEXT)
        return false;
    GLuint f = 0;
    gldrv.ext.GenFramebuffersEXT(1, &f);
    *fbo = f;
    return f != 0;
}

// The method asked for by the track load, with its fall-backs, and the
// texture size.
static void choose_method(terrain_render_state* s)
{
    int method = s->hf->texture_method;
    if (method < ground_method_software || method > ground_method_framebuffer) {
        log_printf("Something went wrong setting up terrain texture rendering!\n");
        method = ground_method_software;
    }
    if (method == ground_method_framebuffer && !framebuffer_possible(&s->fbo))
        method = ground_method_software;
    int want = ropts.ground_texture_dim;
    want = want < ground_dim_min ? ground_dim_min : (want > ground_dim_max ? ground_dim_max : want);
    int dim = floor_power_of_two(want);
    if (method != ground_method_framebuffer && dim > ground_dim_cap)
        dim = ground_dim_cap;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (max_size >= ground_dim_min && dim > max_size)
        dim = floor_power_of_two(max_size);
    if (method == ground_method_copy) {
        // The copy reads the texture back from the drawable: it must fit.
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        int room = viewport[2] < viewport[3] ? viewport[2] : viewport[3];
        int fit = room > 0 ? floor_power_of_two(room) : 0;
        if (fit < dim) {
            if (fit >= ground_dim_min) {
                log_printf("Ground textures of %dx%d do not fit the %dx%d view: using %dx%d\n", dim, dim,
                           viewport[2], viewport[3], fit, fit);
                dim = fit;
            } else {
                log_printf("Ground textures do not fit the %dx%d view\n", viewport[2], viewport[3]);
                method = ground_method_software;
            }
        }
    }
    if (s->fbo && method != ground_method_framebuffer && gldrv.ext.DeleteFramebuffersEXT) {
        GLuint f = s->fbo;
        gldrv.ext.DeleteFramebuffersEXT(1, &f);
        s->fbo = 0;
    }
    s->method = method;
    s->ops = method == ground_method_software ? &software_ground_ops
             : method == ground_method_copy   ? &copy_ground_ops
                                              : &framebuffer_ground_ops;
    s->dim = dim;
    log_printf("%s", s->ops->log_line);
}

// Block textures cover the whole field: on large fields they share a fixed
// memory budget, so their side may be smaller than the detail textures'.
static int block_side(const terrain_render_state* s)
{
    int64_t blocks = int64_t(1) << (2 * (s->hf->level_count - ground_block_level));
    int64_t sets = s->shader_path ? 3 : 1;
    int side = s->dim;
    while (side > ground_dim_min) {
        int64_t bytes = blocks * sets * side * side * 3;
        if (s->mipmaps)
            bytes = bytes * 4 / 3;
        if (bytes <= block_memory_budget)
            break;
        side /= 2;
    }
    return side;
}

// ---------------------------------------------------------------- sources

static uint32_t companion_texture(const char* name, const char* a, const char* b)
{
    char candidate[path_max];
    for (const char* suffix : {a, b})
        if (text_replace_extension(name, suffix, candidate, sizeof candidate)) {
            texture_id id = texture(candidate);
            if (id)
                return id;
        }
    return 0;
}

// Decals read before the packed normal map existed have no normal and
// specular maps yet.
static void decal_companions(height_field* hf)
{
    decal_list* list = hf->decals;
    for (int i = 0; list && i < list->count; i++) {
        decal& d = list->items[i];
        if (!d.texture_name)
            continue;
        if (!d.normal_map)
            d.normal_map = companion_texture(d.texture_name, "_tnorm.png", "_tnorm.ppm");
        if (!d.specular_map)
            d.specular_map = companion_texture(d.texture_name, "_tspec.png", "_tspec.ppm");
    }
}

static void own(terrain_render_state* s, uint8_t* chain)
{
    s->owned = static_cast<uint8_t**>(xrealloc(s->owned, sizeof(uint8_t*) * size_t(s->owned_count + 1)));
    s->owned[s->owned_count++] = chain;
}

// A decal's image as an RGBA chain with power-of-two sides: the PNG itself
// when it is one (the texture manager's decoded images have no alpha), else
// the decoded RGB image made opaque.
static bool decal_image(terrain_render_state* s, const decal& d, compose_image* out)
{
    image img{};
    int w = 0, h = 0, channels = 0;
    const uint8_t* px = nullptr;
    size_t len = d.texture_name ? strlen(d.texture_name) : 0;
    if (len > 4 && strcmp(d.texture_name + len - 4, ".png") == 0 && png_read(d.texture_name, &img)) {
        px = img.pixels;
        w = img.width;
        h = img.height;
        channels = image_pixel_size(img.format);
    } else {
        px = d.image.pixels;
        w = d.image.width;
        h = d.image.height;
        if (!px && d.texture_name)
            px = texture_image(d.texture_name, &w, &h);
        channels = 3;
    }
    if (!px || w < 1 || h < 1 || (channels != 3 && channels != 4)) {
        image_free(&img);
        return false;
    }
    size_t count = size_t(w) * size_t(h);
    uint8_t* rgba = static_cast<uint8_t*>(xmalloc(count * 4));
    for (size_t i = 0; i < count; i++) {
        memcpy(rgba + i * 4, px + i * size_t(channels), 3);
        rgba[i * 4 + 3] = channels == 4 ? px[i * 4 + 3] : 255;
    }
    image_free(&img);
    int pw = next_power_of_two(w), ph = next_power_of_two(h);
    if (pw != w || ph != h) {
        uint8_t* resized = resample_nearest(rgba, w, h, 4, pw, ph);
        free(rgba);
        rgba = resized;
    }
    uint8_t* chain = mip_chain_build(rgba, pw, ph, 4, false);
    free(rgba);
    own(s, chain);
    *out = compose_image{chain, pw, ph, 4};
    return true;
}

// The software method's images, its own copies: the tiles' decoded images
// (fetched by the textures' names when the track was loaded for another
// method) and the decals with alpha.
static void software_sources(terrain_render_state* s)
{
    height_field& hf = *s->hf;
    s->tile_images = static_cast<compose_image*>(xcalloc(size_t(hf.tile_count > 0 ? hf.tile_count : 1), sizeof(compose_image)));
    for (int i = 0; i < hf.tile_count; i++) {
        tile_image im = hf.tiles[i].image;
        if (!im.pixels && hf.tiles[i].texture) {
            const char* name = texture_name(hf.tiles[i].texture);
            if (name)
                im.pixels = texture_image(name, &im.width, &im.height);
        }
        if (!im.pixels || im.width < 1 || im.height < 1)
            continue;
        // A copy: the manager's decoded images go with a texture purge,
        // and the track may outlive one.
        size_t bytes = mip_chain_size(im.width, im.height, 3);
        uint8_t* chain = static_cast<uint8_t*>(xmalloc(bytes));
        memcpy(chain, im.pixels, bytes);
        own(s, chain);
        s->tile_images[i] = compose_image{chain, im.width, im.height, 3};
    }
    const decal_list* list = hf.decals;
    int count = list ? list->count : 0;
    s->decals = static_cast<compose_decal*>(xcalloc(size_t(count > 0 ? count : 1), sizeof(compose_decal)));
    for (int i = 0; i < count; i++) {
        const decal& d = list->items[i];
        compose_decal c{d.x, d.z, d.sin_a, d.cos_a, d.width, d.aspect, {}};
        if (decal_image(s, d, &c.image))
            s->decals[s->decal_count++] = c;
    }
}

// ---------------------------------------------------------------- set-up

static void free_state(terrain_render_state* s)
{
    ground_textures_release(s);
    skirt_release(s);
    lod_free(&s->lod);
    ground_cache_free(&s->cache);
    for (int i = 0; i < s->owned_count; i++)
        free(s->owned[i]);
    free(s->owned);
    free(s->tile_images);
    free(s->decals);
    free(s->batch);
    free(s);
}

void terrain_render_release()
{
    if (!rs)
        return;
    if (rs->hf->render == rs)
        rs->hf->render = nullptr;
    free_state(rs);
    rs = nullptr;
}

// The state, when the field it was made for is still loaded; a field
// released or reloaded under it is noticed here and the state freed.
static terrain_render_state* live()
{
    if (rs && (rs->hf->render != rs || !rs->hf->heights))
        terrain_render_release();
    return rs;
}

bool terrain_render_init()
{
    terrain_render_release();
    height_field* hf = &track.ground;
    if (!hf->heights) {
        log_printf("Terrain rendering: no track is loaded\n");
        return false;
    }
    if (hf->level_count < lod_min_levels || hf->level_count > lod_max_levels) {
        log_printf("Terrain rendering needs a height field of %d to %d levels, not %d\n", lod_min_levels,
                   lod_max_levels, hf->level_count);
        return false;
    }
    if (!gldrv.caps.probed) {
        log_printf("Terrain rendering: no GL context\n");
        return false;
    }
    terrain_render_state* s = static_cast<terrain_render_state*>(xcalloc(1, sizeof(terrain_render_state)));
    s->hf = hf;
    choose_method(s);
    hf->texture_method = s->method;
    s->shader_path = gldrv.caps.terrain_shader && track.lighting.dynamic_lighting && s->method != ground_method_software &&
                     program_handle(program_terrain) && program_handle(program_terrain_normals) && gldrv.ext.ActiveTextureARB;
    s->mipmaps = ropts.ground_mipmaps &&
                 (s->method != ground_method_copy || gldrv.caps.has_generate_mipmap);
    s->auto_mipmaps = s->mipmaps && s->method == ground_method_copy;
    s->block_dim = block_side(s);
    if (s->block_dim < s->dim && terrain_verbosity >= 1)
        log_printf("Block ground textures of %dx%d\n", s->block_dim, s->block_dim);
    if (s->shader_path && !hf->normal_map) {
        refresh_normal_map(hf, 0, 0, hf->size - 1, hf->size - 1);
        decal_companions(hf);
    }
    if (s->method == ground_method_software)
        software_sources(s);
    float scale = ropts.terrain_detail;
    if (!std::isfinite(scale) || !(scale > 0))
        scale = default_terrain_detail;
    int offset = ropts.ground_texture_level < 0 ? 0 : ropts.ground_texture_level;
    if (!lod_create(&s->lod, *hf, scale)) {
        free_state(s);
        return false;
    }
    ground_cache_init(&s->cache, hf->level_count, offset > ground_detail_levels ? ground_detail_levels : offset);
    if (!ground_textures_create(s)) {
        log_printf("Terrain rendering: the ground textures could not be made\n");
        free_state(s);
        return false;
    }
    rs = s;
    hf->render = s;
    terrain_full_update();
    return true;
}

int terrain_render_method() { return live() ? rs->method : 0; }

// ---------------------------------------------------------------- updates

bool terrain_error_update(long budget) { return live() ? lod_error_update(&rs->lod, *rs->hf, budget) : true; }

void shading_texture_update(int count)
{
    if (live())
        shading_blocks_update(rs, count);
}

void terrain_render_invalidate(int col0, int row0, int col1, int row1)
{
    if (live())
        shading_blocks_dirty(rs, col0, row0, col1, row1);
}

void terrain_full_update()
{
    if (!live())
        return;
    while (!lod_error_update(&rs->lod, *rs->hf, lod_unlimited)) {
    }
    shading_blocks_update(rs, rs->shade_side * rs->shade_side);
    rs->cache.placed = false;   // every detail texture again
}

void terrain_render_frame(const camera_view& v)
{
    if (!live())
        return;
    if (!renderer_checked) {
        renderer_checked = true;
        if (strstr(gldrv.info.renderer, x1270_renderer)) {
            log_printf("Working around ATI Radeon X1270 bug\n");
            decal_workaround = true;
        }
    }
    rs->decal_pieces = decal_workaround;
    shading_blocks_update(rs, 1);
    const height_field& hf = *rs->hf;
    int cx = camera_cell(v.position.x, hf.spacing, hf.size), cz = camera_cell(v.position.z, hf.spacing, hf.size);
    ground_cache_frame(&rs->cache, cx, cz, ground_render_job, rs);
    lod_error_update(&rs->lod, hf, frame_error_budget);
}

// ---------------------------------------------------------------- drawing

struct draw_pass {
    terrain_render_state* s;
    bool arrays;        // vertex arrays, else immediate mode
    int polygons;
};

static void flush(draw_pass* p)
{
    terrain_render_state* s = p->s;
    if (s->batch_vertices == 0)
        return;
    glVertexPointer(3, GL_FLOAT, batch_floats * sizeof(float), s->batch);
    glTexCoordPointer(2, GL_FLOAT, batch_floats * sizeof(float), s->batch + 3);
    glDrawArrays(GL_TRIANGLES, 0, s->batch_vertices);
    s->batch_vertices = 0;
}

static void bind_ground(terrain_render_state* s, const ground_textures& t)
{
    bind_texture(t.colour);
    if (s->shader_path) {
        gldrv.ext.ActiveTextureARB(GL_TEXTURE1_ARB);
        bind_texture(t.normal);
        gldrv.ext.ActiveTextureARB(GL_TEXTURE2_ARB);
        bind_texture(t.specular);
        gldrv.ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    s->bound = t;
    s->any_bound = true;
}

// The finest ready detail texture whose window holds the node, else its
// block texture; *level is the texture's level (6 for blocks).
static ground_textures texture_of(terrain_render_state* s, const lod_fan& f, int* level)
{
    int n = s->lod.n;
    for (int d = s->cache.offset; d < ground_detail_levels; d++) {
        int shift = f.level - (n - d);
        if (shift < 0)
            continue;   // the node is larger than a cell of this level
        ground_slot* slot = ground_cache_slot(&s->cache, d, f.x >> shift, f.z >> shift);
        if (slot && slot->ready) {
            *level = d;
            return slot->tex;
        }
    }
    int shift = f.level - (n - ground_block_level);
    ground_block* b = ground_cache_block(&s->cache, f.x >> shift, f.z >> shift);
    *level = ground_block_level;
    return b ? b->tex : ground_textures{};
}

static bool same(const ground_textures& a, const ground_textures& b)
{
    return a.colour == b.colour && a.normal == b.normal && a.specular == b.specular;
}

static void append(terrain_render_state* s, const height_field& hf, int col, int row, float ox, float oz, float inv)
{
    if (s->batch_vertices == s->batch_capacity) {
        s->batch_capacity = s->batch_capacity ? s->batch_capacity * 2 : 1024;
        s->batch = static_cast<float*>(xrealloc(s->batch, sizeof(float) * batch_floats * size_t(s->batch_capacity)));
    }
    float* v = s->batch + size_t(s->batch_vertices++) * batch_floats;
    v[0] = float(col) * hf.spacing;
    v[1] = hf.heights[size_t(row) * size_t(hf.size) + size_t(col)];
    v[2] = float(row) * hf.spacing;
    v[3] = (float(col) - ox) * inv;
    v[4] = (float(row) - oz) * inv;
}

static void immediate(const height_field& hf, int col, int row, float ox, float oz, float inv)
{
    glTexCoord2f((float(col) - ox) * inv, (float(row) - oz) * inv);
    glVertex3f(float(col) * hf.spacing, hf.heights[size_t(row) * size_t(hf.size) + size_t(col)], float(row) * hf.spacing);
}

static void on_fan(void* ctx, const lod_fan& f)
{
    draw_pass* p = static_cast<draw_pass*>(ctx);
    terrain_render_state* s = p->s;
    const height_field& hf = *s->hf;
    int level = 0;
    ground_textures t = texture_of(s, f, &level);
    if (!s->any_bound || !same(t, s->bound)) {
        flush(p);
        bind_ground(s, t);
    }
    int cell = 2 << level, first_col = f.x << (s->lod.n + 1 - f.level), first_row = f.z << (s->lod.n + 1 - f.level);
    float ox = float(first_col / cell * cell), oz = float(first_row / cell * cell), inv = 1.0f / float(cell);
    p->polygons += f.count - 1;
    if (!p->arrays) {
        glBegin(GL_TRIANGLE_FAN);
        immediate(hf, f.centre_col, f.centre_row, ox, oz, inv);
        for (int k = 0; k < f.count; k++)
            immediate(hf, f.cols[k], f.rows[k], ox, oz, inv);
        glEnd();
        return;
    }
    if (s->batch_vertices >= batch_flush)
        flush(p);
    for (int k = 0; k + 1 < f.count; k++) {
        append(s, hf, f.centre_col, f.centre_row, ox, oz, inv);
        append(s, hf, f.cols[k], f.rows[k], ox, oz, inv);
        append(s, hf, f.cols[k + 1], f.rows[k + 1], ox, oz, inv);
    }
}

void draw_terrain(const camera_view& v)
{
    if (!live())
        return;
    terrain_render_state* s = rs;
    const height_field& hf = *s->hf;
    vec3 view = vec3_scale(mat3_column(v.rotation, 2), -1.0f);
    lod_mark(&s->lod, hf, v.position, nullptr);
    draw_skirt(s, v.position, v.far_plane);   // beyond the grid, under what follows

    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    if (gldrv.ext.ActiveTextureARB)
        gldrv.ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    if (gldrv.ext.ClientActiveTextureARB)
        gldrv.ext.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);   // painter's order; later objects test against the ground
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    if (s->shader_path)
        use_program(program_terrain);
    else
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);   // the textures hold the light

    draw_pass p{s, !ropts.no_vertex_arrays, 0};
    if (p.arrays) {
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    s->any_bound = false;
    s->batch_vertices = 0;
    lod_walk(s->lod, hf, v.position, view, lod_sink{on_fan, &p});
    flush(&p);
    rstats.terrain.ground_polygons += p.polygons;

    use_program(program_fixed);
    glPopClientAttrib();
    glPopAttrib();
    ground_cache_advance(&s->cache);
}
