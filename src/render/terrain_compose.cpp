// terrain_compose.cpp -- composing a ground texture on the CPU.
//
// Three passes over one RGB buffer: the tiles (an axis-aligned grid, so
// each texel row is a few spans of one image each), the decals (each row's
// span inside the rotated rectangle, texture coordinates stepped in 16.16),
// and the shading multiply.  Sampling follows GL: texel centres at
// (i + 0.5) / size, clamp to edge, 8-bit bilinear weights.  No intrinsics:
// the arithmetic runs in fixed-size 16-bit lanes the compiler vectorises.
#include "render/terrain_compose.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/xmalloc.h"
#include "render/mipmap.h"
#include "terrain/decals.h"

constexpr float tile_inset = 0.0625f;          // the outer sixteenth of a tile image is not used
constexpr float tile_span = 1.0f - 2 * tile_inset;
constexpr int fixed_one = 1 << 16;              // 16.16
static const uint8_t no_texel[3] = {255, 255, 255};   // a tile without an image: white, as GL draws it

int compose_mip_level(float rho, int levels)
{
    if (!(rho > 1.0f))
        return 0;   // magnified (or NaN): the base level
    float lambda = std::log2(rho);
    int d = lambda <= 0.5f ? 0 : int(std::ceil(lambda + 0.5f)) - 1;
    return d < levels - 1 ? d : levels - 1;
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One mip level of an image.
struct level_view {
    const uint8_t* pixels;
    int w, h, channels;
};

static level_view level_of(const compose_image& im, float rho)
{
    int level = compose_mip_level(rho, mip_level_count(im.width, im.height));
    level_view v;
    mip_level_size(im.width, im.height, level, &v.w, &v.h);
    v.pixels = im.pixels + mip_level_offset(im.width, im.height, im.channels, level);
    v.channels = im.channels;
    return v;
}

// A row pair and its 8-bit weight for texture coordinate t (0..1).
static void rows_for(const level_view& v, float t, const uint8_t** r0, const uint8_t** r1, int* f)
{
    int y = int(std::floor((t * float(v.h) - 0.5f) * 256.0f));
    int j = y >> 8;
    *f = y & 255;
    size_t stride = size_t(v.w) * size_t(v.channels);
    *r0 = v.pixels + size_t(clampi(j, 0, v.h - 1)) * stride;
    *r1 = v.pixels + size_t(clampi(j + 1, 0, v.h - 1)) * stride;
}

// ---------------------------------------------------------------- lanes
//
// Each span is done in chunks of `lanes` texels: a scalar gather of the
// texels each lane reads into planar arrays, then the arithmetic over the
// whole chunk in 16-bit lanes with a constant trip count, which the
// compiler turns into vector code even at -O2, then one copy of the
// chunk's bytes.  Lanes past the end of a span repeat its last texel.

constexpr int lanes = 16;

// 8-bit bilinear weights: fu, fv in 0..255 of the way to b (and to c, d).
static void bilinear_lanes(const uint16_t* a, const uint16_t* b, const uint16_t* c, const uint16_t* d,
                           const uint16_t* fu, const uint16_t* fv, uint16_t* out)
{
    uint16_t r[lanes];   // a local result: no aliasing for the vectoriser to fear
    for (int k = 0; k < lanes; k++) {
        uint16_t top = uint16_t((a[k] * (256 - fu[k]) + b[k] * fu[k]) >> 8);
        uint16_t bottom = uint16_t((c[k] * (256 - fu[k]) + d[k] * fu[k]) >> 8);
        r[k] = uint16_t((top * (256 - fv[k]) + bottom * fv[k] + 128) >> 8);
    }
    memcpy(out, r, sizeof r);
}

// over * alpha + under * (255 - alpha), divided by 255 with rounding.
static void blend_lanes(const uint16_t* under, const uint16_t* over, const uint16_t* alpha, uint16_t* out)
{
    uint16_t r[lanes];
    for (int k = 0; k < lanes; k++) {
        uint16_t x = uint16_t(under[k] * (255 - alpha[k]) + over[k] * alpha[k] + 127);
        r[k] = uint16_t((x + 1 + (x >> 8)) >> 8);
    }
    memcpy(out, r, sizeof r);
}

// Twice the shading in its "x2" scale: colour * shade / 128, at most 255.
static void shade_lanes(const uint16_t* colour, const uint16_t* shade, uint16_t* out)
{
    uint16_t r[lanes];
    for (int k = 0; k < lanes; k++) {
        uint16_t v = uint16_t((colour[k] * shade[k] + 64) >> 7);
        r[k] = v < 255 ? v : 255;
    }
    memcpy(out, r, sizeof r);
}

// The first n lanes of three planes, interleaved into out.
static void store_rgb(uint8_t* out, int n, uint16_t planes[3][lanes])
{
    uint8_t packed[lanes * 3];
    for (int k = 0; k < lanes; k++)
        for (int c = 0; c < 3; c++)
            packed[k * 3 + c] = uint8_t(planes[c][k]);
    memcpy(out, packed, size_t(n) * 3);
}

// Three planes from n interleaved texels (the rest repeat the last).
static void load_rgb(const uint8_t* in, int n, uint16_t planes[3][lanes])
{
    for (int k = 0; k < lanes; k++)
        for (int c = 0; c < 3; c++)
            planes[c][k] = in[(k < n ? k : n - 1) * 3 + c];
}

// ---------------------------------------------------------------- tiles

// Texels [0, count) of a row from one 3-channel level: s16[k] is the
// coordinate of texel k in 16.16 of the level's texels, already less half a
// texel; r0 and r1 are the rows above and below, fv the weight of r1.
static void span_rgb(uint8_t* out, int count, const int32_t* s16, const uint8_t* r0, const uint8_t* r1, int fv, int w)
{
    uint16_t corner[4][3][lanes], fu[lanes], wv[lanes], result[3][lanes];
    for (int k0 = 0; k0 < count; k0 += lanes) {
        int n = count - k0 < lanes ? count - k0 : lanes;
        for (int k = 0; k < lanes; k++) {
            int x = s16[k0 + (k < n ? k : n - 1)];
            int i = x >> 16;
            int i0 = clampi(i, 0, w - 1) * 3, i1 = clampi(i + 1, 0, w - 1) * 3;
            fu[k] = uint16_t((x >> 8) & 255);
            wv[k] = uint16_t(fv);
            for (int c = 0; c < 3; c++) {
                corner[0][c][k] = r0[i0 + c];
                corner[1][c][k] = r0[i1 + c];
                corner[2][c][k] = r1[i0 + c];
                corner[3][c][k] = r1[i1 + c];
            }
        }
        for (int c = 0; c < 3; c++)
            bilinear_lanes(corner[0][c], corner[1][c], corner[2][c], corner[3][c], fu, wv, result[c]);
        store_rgb(out + k0 * 3, n, result);
    }
}

static void fill_blank(uint8_t* out, int count)
{
    for (int k = 0; k < count; k++)
        for (int c = 0; c < 3; c++)
            out[k * 3 + c] = no_texel[c];
}

// The tile (column or row, from the square's first) under each texel centre
// and the centre's texture coordinate across that tile's used part.
static void texel_tiles(int tiles, int dim, int* tile, float* across)
{
    for (int i = 0; i < dim; i++) {
        int64_t pos = int64_t(2 * i + 1) * tiles;   // texel centre, in tiles * 2 * dim
        tile[i] = int(pos / (2 * dim));
        float f = float(pos - int64_t(tile[i]) * 2 * dim) / float(2 * dim);
        across[i] = tile_inset + tile_span * f;
    }
}

static int compose_tiles(const compose_ground& g, int tile_x, int tile_z, int tiles, int dim, uint8_t* out)
{
    int* tile = static_cast<int*>(xmalloc(sizeof(int) * size_t(dim)));
    float* across = static_cast<float*>(xmalloc(sizeof(float) * size_t(dim)));
    int32_t* s16 = static_cast<int32_t*>(xmalloc(sizeof(int32_t) * size_t(dim)));
    texel_tiles(tiles, dim, tile, across);
    float texels_per_tile = float(dim) / float(tiles);
    for (int j = 0; j < dim; j++) {
        uint8_t* row = out + size_t(j) * size_t(dim) * 3;
        int tj = tile[j];
        float t = across[j];
        for (int i = 0; i < dim;) {
            int ti = tile[i], end = i;
            while (end < dim && tile[end] == ti)
                end++;
            int number = g.tilemap[size_t(tile_z + tj) * size_t(g.tiles_per_side) + size_t(tile_x + ti)];
            const compose_image* im = number < g.tile_count ? &g.tiles[number] : nullptr;
            if (!im || !im->pixels || im->channels != 3) {
                fill_blank(row + i * 3, end - i);
            } else {
                int longer = im->width > im->height ? im->width : im->height;
                level_view v = level_of(*im, tile_span * float(longer) / texels_per_tile);
                const uint8_t *r0, *r1;
                int fv;
                rows_for(v, t, &r0, &r1, &fv);
                for (int k = i; k < end; k++)
                    s16[k - i] = int32_t(std::floor((across[k] * float(v.w) - 0.5f) * float(fixed_one)));
                span_rgb(row + i * 3, end - i, s16, r0, r1, fv, v.w);
            }
            i = end;
        }
    }
    free(tile);
    free(across);
    free(s16);
    return tiles * tiles;
}

// ---------------------------------------------------------------- decals

// Alpha-blends texels [0, count) of a row from one 4-channel level, the
// coordinates stepping by (ds, dt) per texel in 16.16 level texels.
static void span_decal(uint8_t* out, int count, int32_t s, int32_t t, int32_t ds, int32_t dt, const level_view& v)
{
    size_t stride = size_t(v.w) * 4;
    uint16_t corner[4][4][lanes], fu[lanes], fv[lanes], texel[4][lanes], under[3][lanes], result[3][lanes];
    for (int k0 = 0; k0 < count; k0 += lanes) {
        int n = count - k0 < lanes ? count - k0 : lanes;
        for (int k = 0; k < lanes; k++) {
            int step = k0 + (k < n ? k : n - 1);
            int32_t x = s + ds * step, y = t + dt * step;
            int i = x >> 16, j = y >> 16;
            fu[k] = uint16_t((x >> 8) & 255);
            fv[k] = uint16_t((y >> 8) & 255);
            int i0 = clampi(i, 0, v.w - 1) * 4, i1 = clampi(i + 1, 0, v.w - 1) * 4;
            const uint8_t* r0 = v.pixels + size_t(clampi(j, 0, v.h - 1)) * stride;
            const uint8_t* r1 = v.pixels + size_t(clampi(j + 1, 0, v.h - 1)) * stride;
            for (int c = 0; c < 4; c++) {
                corner[0][c][k] = r0[i0 + c];
                corner[1][c][k] = r0[i1 + c];
                corner[2][c][k] = r1[i0 + c];
                corner[3][c][k] = r1[i1 + c];
            }
        }
        for (int c = 0; c < 4; c++)
            bilinear_lanes(corner[0][c], corner[1][c], corner[2][c], corner[3][c], fu, fv, texel[c]);
        load_rgb(out + k0 * 3, n, under);
        for (int c = 0; c < 3; c++)
            blend_lanes(under[c], texel[c], texel[3], result[c]);
        store_rgb(out + k0 * 3, n, result);
    }
}

// The texels i in [*lo, *hi] where f0 + df * i lies in [0, 1].
static void clip_linear(float f0, float df, float* lo, float* hi)
{
    if (df == 0) {
        if (f0 < 0 || f0 > 1)
            *lo = 1, *hi = 0;
        return;
    }
    float a = (0 - f0) / df, b = (1 - f0) / df;
    if (a > b) {
        float t = a;
        a = b;
        b = t;
    }
    *lo = a > *lo ? a : *lo;
    *hi = b < *hi ? b : *hi;
}

static bool compose_decal_one(const compose_ground& g, const compose_decal& d, int tile_x, int tile_z, int tiles,
                              int dim, uint8_t* out)
{
    if (!d.image.pixels || d.image.channels != 4 || !(d.width > 0) || !(d.aspect > 0))
        return false;
    float length = d.aspect * d.width;
    float x0 = float(tile_x) * 2 * g.spacing, z0 = float(tile_z) * 2 * g.spacing;
    float square = float(tiles) * 2 * g.spacing, texel = square / float(dim);
    float ex, ez;
    decal_extents(d.sin_a, d.cos_a, d.width, d.aspect, &ex, &ez);
    if (d.x + ex < x0 || d.x - ex > x0 + square || d.z + ez < z0 || d.z - ez > z0 + square)
        return false;
    // s runs along the width axis (sin, cos), t along the length axis (cos, -sin).
    float ds = texel * d.sin_a / d.width, dt = texel * d.cos_a / length;   // steps per texel along x
    level_view v = level_of(d.image, std::fmax(float(d.image.width) * texel / d.width,
                                                float(d.image.height) * texel / length));
    for (int j = 0; j < dim; j++) {
        float wz = z0 + (float(j) + 0.5f) * texel - d.z, wx = x0 + 0.5f * texel - d.x;
        float s0 = (wx * d.sin_a + wz * d.cos_a) / d.width + 0.5f;
        float t0 = (wx * d.cos_a - wz * d.sin_a) / length + 0.5f;
        float lo = 0, hi = float(dim - 1);
        clip_linear(s0, ds, &lo, &hi);
        clip_linear(t0, dt, &lo, &hi);
        int i0 = int(std::ceil(lo)), i1 = int(std::floor(hi));
        if (i0 > i1)
            continue;
        float s = s0 + ds * float(i0), t = t0 + dt * float(i0);
        float w = float(v.w), h = float(v.h);
        span_decal(out + (size_t(j) * size_t(dim) + size_t(i0)) * 3, i1 - i0 + 1,
                   int32_t(std::floor((s * w - 0.5f) * float(fixed_one))),
                   int32_t(std::floor((t * h - 0.5f) * float(fixed_one))), int32_t(std::lround(ds * w * float(fixed_one))),
                   int32_t(std::lround(dt * h * float(fixed_one))), v);
    }
    return true;
}

// ---------------------------------------------------------------- shading

// Sample pair and 8-bit weight of each texel centre along one axis.
static void texel_samples(int first_sample, int samples, int dim, int last, int* s0, int* s1, int* f)
{
    for (int i = 0; i < dim; i++) {
        int64_t pos = int64_t(2 * i + 1) * samples * 256 / (2 * dim);   // texel centre in 1/256 samples
        int s = first_sample + int(pos >> 8);
        s0[i] = clampi(s, 0, last);
        s1[i] = clampi(s + 1, 0, last);
        f[i] = int(pos & 255);
    }
}

static void compose_shading(const compose_ground& g, int tile_x, int tile_z, int tiles, int dim, uint8_t* out)
{
    int* buf = static_cast<int*>(xmalloc(sizeof(int) * size_t(dim) * 6));
    int *c0 = buf, *c1 = buf + dim, *fx = buf + 2 * dim, *r0 = buf + 3 * dim, *r1 = buf + 4 * dim, *fz = buf + 5 * dim;
    texel_samples(tile_x * 2, tiles * 2, dim, g.size - 1, c0, c1, fx);
    texel_samples(tile_z * 2, tiles * 2, dim, g.size - 1, r0, r1, fz);
    size_t stride = size_t(g.size) * 3;
    uint16_t corner[4][3][lanes], fu[lanes], fv[lanes], shade[3][lanes], colour[3][lanes], result[3][lanes];
    for (int j = 0; j < dim; j++) {
        const uint8_t* top = g.shading + size_t(r0[j]) * stride;
        const uint8_t* bottom = g.shading + size_t(r1[j]) * stride;
        uint8_t* row = out + size_t(j) * size_t(dim) * 3;
        for (int k0 = 0; k0 < dim; k0 += lanes) {
            int n = dim - k0 < lanes ? dim - k0 : lanes;
            for (int k = 0; k < lanes; k++) {
                int i = k0 + (k < n ? k : n - 1);
                int a = c0[i] * 3, b = c1[i] * 3;
                fu[k] = uint16_t(fx[i]);
                fv[k] = uint16_t(fz[j]);
                for (int c = 0; c < 3; c++) {
                    corner[0][c][k] = top[a + c];
                    corner[1][c][k] = top[b + c];
                    corner[2][c][k] = bottom[a + c];
                    corner[3][c][k] = bottom[b + c];
                }
            }
            load_rgb(row + k0 * 3, n, colour);
            for (int c = 0; c < 3; c++) {
                bilinear_lanes(corner[0][c], corner[1][c], corner[2][c], corner[3][c], fu, fv, shade[c]);
                shade_lanes(colour[c], shade[c], result[c]);
            }
            store_rgb(row + k0 * 3, n, result);
        }
    }
    free(buf);
}

int compose_ground_texture(const compose_ground& g, int tile_x, int tile_z, int tiles, int dim, uint8_t* out)
{
    int quads = compose_tiles(g, tile_x, tile_z, tiles, dim, out);
    for (int k = 0; k < g.decal_count; k++)
        quads += compose_decal_one(g, g.decals[k], tile_x, tile_z, tiles, dim, out);
    if (g.shading)
        compose_shading(g, tile_x, tile_z, tiles, dim, out);
    return quads;
}
