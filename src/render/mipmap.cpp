// mipmap.cpp -- mip chains, resampling, custom levels, border colours.
//
// Pure CPU work on 8-bit texel arrays (see mipmap.h for the layout and
// the rules).  Sizes arrive checked by the image readers (at most
// image_max_side per side), so every byte count here fits in size_t.
#include "render/mipmap.h"

#include <cstring>

#include "base/xmalloc.h"

constexpr int border_bins = 8;          // bins per channel of the border histogram
constexpr int border_bin_top = 7;       // v * 7 / 255 gives bins 0..7
constexpr int mip_block_max = 4;        // texels averaged into one

// Clearing the lowest set bit leaves zero only when a single bit is set: 8 & 7 is 0, but 12 & 11
// is 8. Zero and negative values fail the first test.
bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

int next_power_of_two(int v)
{
    int p = 1;
    // The cap keeps the doubling from overflowing int, so any v above 2^30 gets 2^30.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

int mip_level_count(int w, int h)
{
    int longest = w > h ? w : h;
    int count = 1;
    // Counts the halvings of the longer side down to 1, plus one. For 300 x 100 the sides go 300,
    // 150, 75, 37, 18, 9, 4, 2, 1, which gives 9 levels.
    while (longest > 1) {
        longest >>= 1;
        count++;
    }
    return count;
}

void mip_level_size(int w, int h, int level, int* lw, int* lh)
{
    // Levels of 31 or more are never shifted, and their sides clamp to 1. A side that has already
    // reached 0 also becomes 1, so 8 x 2 at level 2 gives 2 x 1.
    int x = level < 31 ? w >> level : 0;
    int y = level < 31 ? h >> level : 0;
    *lw = x > 0 ? x : 1;
    *lh = y > 0 ? y : 1;
}

size_t mip_level_offset(int w, int h, int channels, int level)
{
    size_t offset = 0;
    // Levels are packed largest first with no gaps, so a level's offset is the sum of all earlier
    // levels. For 4 x 4 RGBA, level 2 starts at 64 + 16 = 80 bytes.
    for (int i = 0; i < level; i++) {
        int lw, lh;
        mip_level_size(w, h, i, &lw, &lh);
        offset += size_t(lw) * size_t(lh) * size_t(channels);
    }
    return offset;
}

size_t mip_chain_size(int w, int h, int channels)
{
    // The offset one past the last level is the size of the whole chain: 84 bytes for 4 x 4 RGBA.
    return mip_level_offset(w, h, channels, mip_level_count(w, h));
}

// One texel of a level from n texels (a 2 x 2 block or a pair) above it.
static void combine(const uint8_t* const* src, int n, int channels, bool max_alpha, uint8_t* out)
{
    // n is only 4 or 2, so this shift divides the sum by n.
    int shift = n == 4 ? 2 : 1;
    if (channels != 4) {
        for (int c = 0; c < channels; c++) {
            int sum = 0;
            for (int i = 0; i < n; i++)
                sum += src[i][c];
            out[c] = uint8_t(sum >> shift);
        }
        return;
    }
    int alpha_sum = 0, alpha_max = 0;
    for (int i = 0; i < n; i++) {
        alpha_sum += src[i][3];
        alpha_max = src[i][3] > alpha_max ? src[i][3] : alpha_max;
    }
    // When every texel is fully transparent or fully opaque, the weights are equal and the plain
    // average is used. This also keeps the division below from seeing an alpha_sum of 0.
    bool plain = alpha_sum == 0 || alpha_sum == 255 * n;
    for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int i = 0; i < n; i++)
            sum += plain ? src[i][c] : src[i][c] * src[i][3];
        // Weighted example: a pair with red 200 at alpha 255 and red 0 at alpha 0 gives 51000 /
        // 255 = 200, not 100. The largest sum, 4 * 255 * 255, fits in int.
        out[c] = uint8_t(plain ? sum >> shift : sum / alpha_sum);
    }
    out[3] = uint8_t(max_alpha ? alpha_max : alpha_sum >> shift);
}

// Level (lw x lh) from the level above (pw x ph).
static void make_level(const uint8_t* above, int pw, int ph, uint8_t* level, int lw, int lh, int channels,
                       bool max_alpha)
{
    size_t stride = size_t(pw) * size_t(channels);
    for (int y = 0; y < lh; y++) {
        for (int x = 0; x < lw; x++) {
            const uint8_t* src[mip_block_max];
            int n = 0;
            // With both sides above 1 the source is a 2 x 2 block. With only the width above 1 it
            // is a horizontal pair in row 0, because lh is then 1. Otherwise it is a vertical pair
            // in column 0.
            if (pw > 1 && ph > 1) {
                const uint8_t* p = above + size_t(2 * y) * stride + size_t(2 * x) * size_t(channels);
                src[n++] = p;
                src[n++] = p + channels;
                src[n++] = p + stride;
                src[n++] = p + stride + channels;
            } else if (pw > 1) {
                const uint8_t* p = above + size_t(2 * x) * size_t(channels);
                src[n++] = p;
                src[n++] = p + channels;
            } else {
                const uint8_t* p = above + size_t(2 * y) * stride;
                src[n++] = p;
                src[n++] = p + stride;
            }
            // The output texel is written row-major into the level.
            combine(src, n, channels, max_alpha, level + (size_t(y) * size_t(lw) + size_t(x)) * size_t(channels));
        }
    }
}

void mip_chain_fill(uint8_t* chain, int w, int h, int channels, bool max_alpha)
{
    int levels = mip_level_count(w, h);
    // Each level is written straight after the one above it, at pw * ph * channels bytes, which
    // matches mip_level_offset. Level 0 must already be filled.
    uint8_t* above = chain;
    int pw = w, ph = h;
    for (int i = 1; i < levels; i++) {
        int lw, lh;
        mip_level_size(w, h, i, &lw, &lh);
        uint8_t* level = above + size_t(pw) * size_t(ph) * size_t(channels);
        make_level(above, pw, ph, level, lw, lh, channels, max_alpha);
        above = level;
        pw = lw;
        ph = lh;
    }
}

uint8_t* mip_chain_build(const uint8_t* base, int w, int h, int channels, bool max_alpha)
{
    uint8_t* chain = static_cast<uint8_t*>(xmalloc(mip_chain_size(w, h, channels)));
    // Level 0 sits at offset 0 of the chain, so the base is copied there before the smaller levels
    // are made from it.
    memcpy(chain, base, size_t(w) * size_t(h) * size_t(channels));
    mip_chain_fill(chain, w, h, channels, max_alpha);
    return chain;
}

uint8_t* resample_nearest(const uint8_t* pixels, int w, int h, int channels, int nw, int nh)
{
    uint8_t* out = static_cast<uint8_t*>(xmalloc(size_t(nw) * size_t(nh) * size_t(channels)));
    for (int y = 0; y < nh; y++) {
        // The index is computed in 64 bits, so y * h cannot overflow. Scaling 3 rows to 4 reads
        // rows 0, 0, 1, 2.
        size_t row = size_t(int64_t(y) * h / nh);
        for (int x = 0; x < nw; x++) {
            size_t col = size_t(int64_t(x) * w / nw);
            memcpy(out + (size_t(y) * size_t(nw) + size_t(x)) * size_t(channels),
                   pixels + (row * size_t(w) + col) * size_t(channels), size_t(channels));
        }
    }
    return out;
}

// Copies a lw x lh block at (x, y) of the sheet into a level.
static void copy_block(const uint8_t* sheet, int w, int channels, int x, int y, int lw, int lh, uint8_t* level)
{
    // A block row is contiguous in both the sheet and the level, so each row takes one memcpy of
    // lw * channels bytes.
    size_t row = size_t(lw) * size_t(channels);
    for (int r = 0; r < lh; r++)
        memcpy(level + size_t(r) * row, sheet + ((size_t(y) + size_t(r)) * size_t(w) + size_t(x)) * size_t(channels), row);
}

uint8_t* mip_custom_extract(const uint8_t* pixels, int w, int h, int channels, int* base_h)
{
    // The base must be two thirds of the sheet, so the height must divide by 3. For example, h =
    // 384 gives a base of 256.
    if (h % 3 != 0 || h < 3)
        return nullptr;
    int bh = h / 3 * 2;
    int levels = mip_level_count(w, bh);
    // Place every level first, so a sheet whose levels would not fit is
    // refused before anything is copied.
    int xs[32], ys[32];
    int px = 0, py = 0, pw = w, ph = bh;
    for (int i = 0; i < levels; i++) {
        int lw, lh;
        mip_level_size(w, bh, i, &lw, &lh);
        int x = 0, y = 0;
        // For a 256 x 384 sheet, level 1 (128 x 128) sits at (0, 256), level 2 at (128, 256) and
        // level 3 at (192, 256). Each later level goes to the right of the one before it.
        if (i == 1) {
            y = bh;
        } else if (i > 1) {
            x = px + pw;
            y = py;
            if (x + lw > w) {
                x = px;
                y = py + ph;
            }
        }
        // Any level that runs past an edge refuses the whole sheet before memory is allocated.
        if (x + lw > w || y + lh > h)
            return nullptr;
        xs[i] = x;
        ys[i] = y;
        px = x;
        py = y;
        pw = lw;
        ph = lh;
    }
    uint8_t* chain = static_cast<uint8_t*>(xmalloc(mip_chain_size(w, bh, channels)));
    for (int i = 0; i < levels; i++) {
        int lw, lh;
        mip_level_size(w, bh, i, &lw, &lh);
        copy_block(pixels, w, channels, xs[i], ys[i], lw, lh, chain + mip_level_offset(w, bh, channels, i));
    }
    *base_h = bh;
    return chain;
}

int mip_levels_to_drop(int w, int h, int drop)
{
    int dropped = 0;
    // Example: 1024 x 256 with drop 3 skips level 0. It stops at level 1 (512 x 128), because 128
    // does not exceed mip_drop_min_side, so it returns 1.
    while (dropped < drop) {
        int lw, lh;
        mip_level_size(w, h, dropped, &lw, &lh);
        if (lw <= mip_drop_min_side || lh <= mip_drop_min_side)
            break;
        dropped++;
    }
    return dropped;
}

static void count_texel(const uint8_t* p, int* bins)
{
    // Each channel is scaled to 0..7, so 128 gives 896 / 255 = 3. The index packs red highest: (r
    // * 8 + g) * 8 + b.
    int r = p[0] * border_bin_top / 255, g = p[1] * border_bin_top / 255, b = p[2] * border_bin_top / 255;
    bins[(r * border_bins + g) * border_bins + b]++;
}

void mip_border_colour(const uint8_t* pixels, int w, int h, int channels, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    // Only RGB images are counted, and any other channel count keeps the zeros set above.
    if (channels != 3)
        return;
    int bins[border_bins * border_bins * border_bins] = {};
    size_t stride = size_t(w) * 3;
    // The top and bottom rows are counted here, and the loop below adds the left and right columns
    // of rows 1..h-2. Each corner is therefore counted once, and the h > 1 and w > 1 tests keep a
    // single row or column from being counted twice.
    for (int x = 0; x < w; x++) {
        count_texel(pixels + size_t(x) * 3, bins);
        if (h > 1)
            count_texel(pixels + size_t(h - 1) * stride + size_t(x) * 3, bins);
    }
    for (int y = 1; y < h - 1; y++) {
        count_texel(pixels + size_t(y) * stride, bins);
        if (w > 1)
            count_texel(pixels + size_t(y) * stride + size_t(w - 1) * 3, bins);
    }
    int best = 0;
    for (int i = 1; i < border_bins * border_bins * border_bins; i++)
        if (bins[i] > bins[best])
            best = i;
    // Unpacks the index back into bins. For example, 455 = 7 * 64 + 0 * 8 + 7 gives (7, 0, 7), and
    // so a colour of (1, 0, 1).
    out[0] = float(best / (border_bins * border_bins)) / border_bin_top;
    out[1] = float(best / border_bins % border_bins) / border_bin_top;
    out[2] = float(best % border_bins) / border_bin_top;
    out[3] = 1.0f;
}
