// terrain_skirt.cpp -- the skirt of ground around the height field: its
// quads from the edge samples, and their drawing with the border tiles.
#include "render/terrain_skirt.h"

#include <cmath>
#include <cstdlib>

#include "base/xmalloc.h"
#include "render/gl.h"
#include "render/mipmap.h"
#include "render/shaders.h"
#include "render/terrain_state.h"
#include "render/texture.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"

constexpr uint8_t skirt_flat_shade = 128;   // "x2" shading of a field without a shading layer: x 1.0
constexpr float skirt_light_scale = 2.0f;   // the shading's "x2" scale, applied by the texture stage

// One grid edge: its first sample, the step along it and the outward direction.
struct skirt_edge {
    int col0, row0;   // first sample, in units of the last index (0 or 1)
    int dcol, drow;   // along the edge
    int ox, oz;       // outwards
};
static const skirt_edge skirt_edges[4] = {
    {0, 0, 1, 0, 0, -1},   // north, row 0
    {0, 1, 1, 0, 0, 1},    // south, last row
    {0, 0, 0, 1, -1, 0},   // west, column 0
    {1, 0, 0, 1, 1, 0},    // east, last column
};

static vec3 sample_point(const height_field& hf, int col, int row)
{
    return {float(col) * hf.spacing, hf.heights[size_t(row) * size_t(hf.size) + size_t(col)], float(row) * hf.spacing};
}

static void sample_shade(const height_field& hf, int col, int row, uint8_t out[3])
{
    for (int c = 0; c < 3; c++)
        out[c] = hf.shading ? hf.shading[(size_t(row) * size_t(hf.size) + size_t(col)) * 3 + size_t(c)] : skirt_flat_shade;
}

static int quad_tile(const height_field& hf, vec3 a, vec3 b)
{
    if (!hf.tilemap || hf.tiles_per_side < 1)
        return 0;
    return tile_at(hf, (a.x + b.x) * 0.5f, (a.z + b.z) * 0.5f);
}

static float ring_alpha(float offset, float half) { return offset <= half ? 1.0f : 0.0f; }

int skirt_build(const height_field& hf, float reach, skirt_quad* out)
{
    if (!hf.heights || hf.size < 2 || !(reach > 0) || !std::isfinite(reach))
        return 0;
    int last = hf.size - 1;
    int segments = last < skirt_segments ? last : skirt_segments;
    const float half = reach * 0.5f, offsets[3] = {0, half, reach};
    int count = 0;
    for (const skirt_edge& e : skirt_edges) {
        for (int i = 0; i < segments; i++) {
            // Integer steps that end on the last sample whatever the size.
            int s0 = int(long(i) * last / segments), s1 = int(long(i + 1) * last / segments);
            int c0 = e.col0 * last + e.dcol * s0, r0 = e.row0 * last + e.drow * s0;
            int c1 = e.col0 * last + e.dcol * s1, r1 = e.row0 * last + e.drow * s1;
            vec3 a = sample_point(hf, c0, r0), b = sample_point(hf, c1, r1);
            for (int ring = 0; ring < 2; ring++) {
                float o0 = offsets[ring], o1 = offsets[ring + 1];
                vec3 d0 = {float(e.ox) * o0, 0, float(e.oz) * o0}, d1 = {float(e.ox) * o1, 0, float(e.oz) * o1};
                skirt_quad& q = out[count++];
                q.p[0] = vec3_add(a, d0);
                q.p[1] = vec3_add(b, d0);
                q.p[2] = vec3_add(b, d1);
                q.p[3] = vec3_add(a, d1);
                q.alpha[0] = q.alpha[1] = ring_alpha(o0, half);
                q.alpha[2] = q.alpha[3] = ring_alpha(o1, half);
                sample_shade(hf, c0, r0, q.shade[0]);
                sample_shade(hf, c1, r1, q.shade[1]);
                sample_shade(hf, c1, r1, q.shade[2]);
                sample_shade(hf, c0, r0, q.shade[3]);
                q.tile = quad_tile(hf, a, b);
            }
        }
    }
    // Beyond each corner, at the corner sample's height: 2 x 2 squares, the
    // outer ones fading like the rings beside them.
    static const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const int square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};   // corner order within a square
    for (const auto& k : corners) {
        int col = k[0] * last, row = k[1] * last;
        float sx = k[0] ? 1.0f : -1.0f, sz = k[1] ? 1.0f : -1.0f;
        vec3 c = sample_point(hf, col, row);
        for (int part = 0; part < 4; part++) {
            int ix = part & 1, iz = part >> 1;
            skirt_quad& q = out[count++];
            for (int v = 0; v < 4; v++) {
                float ox = offsets[ix + square[v][0]], oz = offsets[iz + square[v][1]];
                q.p[v] = {c.x + sx * ox, c.y, c.z + sz * oz};
                q.alpha[v] = ring_alpha(ox, half) * ring_alpha(oz, half);
                sample_shade(hf, col, row, q.shade[v]);
            }
            q.tile = quad_tile(hf, c, c);
        }
    }
    return count;
}

float skirt_reach(const height_field& hf, vec3 camera, float far_plane)
{
    // The farthest skirt corner lies (reach + ax, reach + az) away
    // horizontally and dy vertically; solve 2 r^2 + 2 r (ax + az) +
    // ax^2 + az^2 + dy^2 = limit^2 for r.
    float w = hf.world_size;
    float ax = std::fabs(camera.x - w * 0.5f) + w * 0.5f, az = std::fabs(camera.z - w * 0.5f) + w * 0.5f;
    float dy = camera.y - hf.min_height;
    float limit = skirt_far_share * far_plane;
    float sum = ax + az, rest = ax * ax + az * az + dy * dy - limit * limit;
    float disc = sum * sum - 2.0f * rest;
    float r = disc > 0 ? (std::sqrt(disc) - sum) * 0.5f : 0.0f;
    return std::isfinite(r) && r > skirt_reach_min ? r : skirt_reach_min;
}

// ---------------------------------------------------------------- drawing

// The GL texture of a tile kind: its own with the hardware methods, one
// made here from its decoded image with the software method; 0 = none.
static uint32_t tile_texture_of(terrain_render_state* rs, int kind)
{
    const height_field& hf = *rs->hf;
    if (kind < 0 || kind >= hf.tile_count)
        return 0;
    if (hf.tiles[kind].texture)
        return hf.tiles[kind].texture;
    if (!rs->tile_images)
        return 0;
    if (!rs->skirt_textures)
        rs->skirt_textures = static_cast<uint32_t*>(xcalloc(size_t(hf.tile_count), sizeof(uint32_t)));
    uint32_t& t = rs->skirt_textures[kind];
    const compose_image& im = rs->tile_images[kind];
    if (!t && im.pixels && is_power_of_two(im.width) && is_power_of_two(im.height))
        t = upload_texture(im.pixels, im.width, im.height, 3, texture_flag_repeat_s | texture_flag_repeat_t);
    return t;
}

void skirt_release(terrain_render_state* rs)
{
    if (!rs || !rs->skirt_textures)
        return;
    for (int i = 0; i < rs->hf->tile_count; i++)
        if (rs->skirt_textures[i])
            delete_texture(rs->skirt_textures[i]);
    free(rs->skirt_textures);
    rs->skirt_textures = nullptr;
}

// Binds a tile texture repeating over the skirt; the wrap modes it had go
// to saved, to be put back by restore_wrap.
static void bind_repeating(uint32_t t, GLint saved[2])
{
    bind_texture(t);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &saved[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &saved[1]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

static void restore_wrap(const GLint saved[2])
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, saved[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, saved[1]);
}

void draw_skirt(terrain_render_state* rs, vec3 camera, float far_plane)
{
    const height_field& hf = *rs->hf;
    float reach = skirt_reach(hf, camera, far_plane);
    skirt_quad quads[skirt_quad_max];
    int count = skirt_build(hf, reach, quads);
    if (count == 0)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    use_program(program_fixed);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);   // painter's order: the grid's ground comes after
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);   // the outer ring fades into the sky's haze
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    // Texture times twice the shading, as in the ground textures.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, skirt_light_scale);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);   // the fade alone
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
    float inv_tile = hf.tile_size > 0 ? 1.0f / hf.tile_size : 1.0f;
    GLint saved[2] = {GL_REPEAT, GL_REPEAT};
    uint32_t bound = 0;
    bool open = false;
    uint32_t textures[skirt_quad_max];   // looked up (and made) before any glBegin
    for (int i = 0; i < count; i++)
        textures[i] = tile_texture_of(rs, quads[i].tile);
    for (int i = 0; i < count; i++) {
        const skirt_quad& q = quads[i];
        uint32_t t = textures[i];
        if (i == 0 || t != bound) {
            if (open)
                glEnd();
            if (bound)
                restore_wrap(saved);
            bound = t;
            if (t) {
                glEnable(GL_TEXTURE_2D);
                bind_repeating(t, saved);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            glBegin(GL_QUADS);
            open = true;
        }
        for (int k = 0; k < 4; k++) {
            const float light = skirt_light_scale / 255.0f;   // untextured: the shading alone
            const float s = t ? 1.0f / 255.0f : light;
            glColor4f(q.shade[k][0] * s, q.shade[k][1] * s, q.shade[k][2] * s, q.alpha[k]);
            glTexCoord2f(q.p[k].x * inv_tile, q.p[k].z * inv_tile);
            glVertex3f(q.p[k].x, q.p[k].y, q.p[k].z);
        }
    }
    if (open)
        glEnd();
    if (bound)
        restore_wrap(saved);
    glPopAttrib();
}
