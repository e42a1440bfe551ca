// billboards.cpp -- depth keys, the radix sort, texture batching and the
// quads of the track's billboards.
#include "render/billboards.h"

#include <cmath>
#include <cstring>

#include "base/xmalloc.h"
#include "render/camera.h"
#include "render/gl.h"
#include "render/render_options.h"
#include "render/texture.h"
#include "terrain/track.h"

constexpr int radix_bits = 8;
constexpr int radix_buckets = 1 << radix_bits;
constexpr int radix_passes = 4;
constexpr double key_span = 4294967296.0;   // 2^32

// One frame's lists, grown to the most billboards seen.
struct billboard_scratch {
    uint32_t* keys;
    uint32_t* key_tmp;
    int* items;
    int* item_tmp;
    billboard_entry* entries;
    int room;
};
static billboard_scratch scratch;

// ---------------------------------------------------------------- keys

double billboard_depth_key(double depth) { return std::floor(depth * billboard_key_scale + billboard_key_offset); }

// The key is measured back from the camera's: a billboard 10 key units in front gives 2^32 - 10,
// so nearer ones get larger keys and an ascending sort puts the farthest first. Anything 2^32 or
// more units away (or NaN) gets 0, and all of those tie as farthest.
uint32_t billboard_sort_key(double key, double camera_key)
{
    double k = key - camera_key + key_span;
    if (!(k > 0))   // also NaN
        return 0;
    if (k >= key_span - 1)
        return uint32_t(key_span - 1);
    return uint32_t(k);
}

// ---------------------------------------------------------------- sort

void radix_sort_keys(uint32_t* keys, int* items, uint32_t* key_scratch, int* item_scratch, int count)
{
    // With fewer than two entries the list is already sorted, and the skip test below reads
    // from_k[0].
    if (count < 2)
        return;
    uint32_t* from_k = keys;
    int* from_i = items;
    uint32_t* to_k = key_scratch;
    int* to_i = item_scratch;
    // Least significant byte first. Each scatter is stable, so the order set by the lower bytes
    // survives the passes on the higher bytes.
    for (int pass = 0; pass < radix_passes; pass++) {
        int shift = pass * radix_bits;
        int counts[radix_buckets] = {};
        for (int i = 0; i < count; i++)
            counts[(from_k[i] >> shift) & (radix_buckets - 1)]++;
        // A byte shared by every key would copy the list unchanged.
        if (counts[(from_k[0] >> shift) & (radix_buckets - 1)] == count)
            continue;
        // Turns the per-bucket counts into each bucket's first output slot. For example, counts
        // {2, 0, 3} give starts {0, 2, 2}.
        int start = 0;
        for (int b = 0; b < radix_buckets; b++) {
            int n = counts[b];
            counts[b] = start;
            start += n;
        }
        for (int i = 0; i < count; i++) {
            int at = counts[(from_k[i] >> shift) & (radix_buckets - 1)]++;
            to_k[at] = from_k[i];
            to_i[at] = from_i[i];
        }
        // The buffers swap roles, so the next pass reads what this pass wrote.
        uint32_t* tk = from_k;
        int* ti = from_i;
        from_k = to_k, from_i = to_i;
        to_k = tk, to_i = ti;
    }
    // Skipped passes do not swap, so the result can end up in either buffer. It is copied back
    // only when it lies in the scratch pair.
    if (from_k != keys) {
        memcpy(keys, from_k, size_t(count) * sizeof(uint32_t));
        memcpy(items, from_i, size_t(count) * sizeof(int));
    }
}

// ---------------------------------------------------------------- batching

// Positive when b lies to the right of a as seen from the eye (both in
// front of it, camera looking along -z).
static float cross2(const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; }

// Two entries that are not both safely in front count as overlapping, which keeps their
// far-to-near order. Otherwise they overlap unless one lies wholly to the right of the other as
// the eye sees them.
bool billboard_extents_overlap(const billboard_entry& a, const billboard_entry& b)
{
    if (!a.in_front || !b.in_front)
        return true;
    bool b_right_of_a = cross2(a.right, b.left) > 0;
    bool a_right_of_b = cross2(b.right, a.left) > 0;
    return !(b_right_of_a || a_right_of_b);
}

billboard_entry billboard_entry_make(int index, uint32_t texture, vec3 p, vec3 r, vec3 eye,
                                     const float rotation[9])
{
    billboard_entry e{};
    e.index = index;
    e.texture = texture;
    vec3 ends[2] = {vec3_sub(vec3_sub(p, r), eye), vec3_sub(vec3_add(p, r), eye)};
    float cam[2][2];
    for (int i = 0; i < 2; i++) {
        const vec3& d = ends[i];
        // The ends are projected onto the view's right axis (column 0) and backward axis (column
        // 2), which gives a top-down 2D view in camera space.
        cam[i][0] = rotation[0] * d.x + rotation[3] * d.y + rotation[6] * d.z;   // right axis
        cam[i][1] = rotation[2] * d.x + rotation[5] * d.y + rotation[8] * d.z;   // backward axis
    }
    // Both ends must lie at least billboard_edge_min_depth ahead of the eye, where the backward
    // coordinate is negative, and must be finite.
    e.in_front = cam[0][1] < -billboard_edge_min_depth && cam[1][1] < -billboard_edge_min_depth &&
                 std::isfinite(cam[0][0]) && std::isfinite(cam[1][0]);
    // A rolled camera may see p + r on the left: order by what the eye sees.
    int l = cross2(cam[0], cam[1]) >= 0 ? 0 : 1;
    memcpy(e.left, cam[l], sizeof e.left);
    memcpy(e.right, cam[1 - l], sizeof e.right);
    return e;
}

// Moves list[j] up to position i + 1 when it overlaps none of i + 1 .. j - 1.
static void pull_up(billboard_entry* list, int i, int j)
{
    for (int k = i + 1; k < j; k++)
        if (billboard_extents_overlap(list[k], list[j]))
            return;
    // Entries i + 1 .. j - 1 shift down one slot and list[j] takes slot i + 1. This is done only
    // when none of them overlaps it, so drawing it before those farther entries changes nothing on
    // screen.
    billboard_entry moving = list[j];
    memmove(&list[i + 2], &list[i + 1], size_t(j - i - 1) * sizeof(billboard_entry));
    list[i + 1] = moving;
}

// Regroups the far-to-near list so that equal textures sit side by side, letting draw_billboards
// make fewer texture binds.
void billboard_batch(billboard_entry* list, int count, int lookahead)
{
    if (lookahead <= 1)
        return;
    for (int i = 0; i + 1 < count; i++) {
        // The window is lookahead entries, starting at i. With lookahead 4 and i = 0, j tries
        // 1..3.
        int end = count - i > lookahead ? i + lookahead : count;
        for (int j = i + 1; j < end; j++) {
            if (list[j].texture != list[i].texture)
                continue;
            // Only the first entry with the same texture is tried. If it overlaps something in
            // between it stays put and the search still stops.
            if (j > i + 1)
                pull_up(list, i, j);
            break;
        }
    }
}

// ---------------------------------------------------------------- drawing

static void scratch_reserve(int n)
{
    // Capacity only grows; all five arrays share the same room.
    if (n <= scratch.room)
        return;
    size_t count = size_t(n);
    scratch.keys = static_cast<uint32_t*>(xrealloc(scratch.keys, count * sizeof(uint32_t)));
    scratch.key_tmp = static_cast<uint32_t*>(xrealloc(scratch.key_tmp, count * sizeof(uint32_t)));
    scratch.items = static_cast<int*>(xrealloc(scratch.items, count * sizeof(int)));
    scratch.item_tmp = static_cast<int*>(xrealloc(scratch.item_tmp, count * sizeof(int)));
    scratch.entries = static_cast<billboard_entry*>(xrealloc(scratch.entries, count * sizeof(billboard_entry)));
    scratch.room = n;
}

static bool is_roost(int index)
{
    // A negative roost_first means the track has no roost particles.
    return track.roost_first >= 0 && index >= track.roost_first && index < track.roost_first + roost_particle_count;
}

// The horizontal half-width direction of every quad: the camera's right
// axis kept level.  Looking straight up or down it has no horizontal
// part; the right axis itself then serves.
static vec3 quad_right(const camera_view& v)
{
    vec3 back = mat3_column(v.rotation, 2);
    // A level vector at right angles to the view direction's horizontal part, so quads stand
    // upright. When the view is vertical this vector is zero and the zero fallback comes back.
    vec3 r = vec3_normalize_or({back.z, 0, -back.x}, {0, 0, 0});
    if (r.x == 0 && r.z == 0)
        r = vec3_normalize_or(mat3_column(v.rotation, 0), {1, 0, 0});
    return r;
}

// The kept billboards in far-to-near order, as (key, index) pairs; the count.
static int collect(const camera_view& v)
{
    int total = track.billboards.count;
    scratch_reserve(total);
    vec3 back = mat3_column(v.rotation, 2);
    // The camera's own depth along the backward axis; billboards in front of it have smaller keys.
    double camera_key = billboard_depth_key(double(vec3_dot(back, v.position)));
    int n = 0;
    for (int i = 0; i < total; i++) {
        const billboard& b = track.billboards.items[i];
        if (!b.texture || !b.a)
            continue;
        double depth = double(vec3_dot(back, b.position));
        // A roost particle counts as nearer by its width (aspect times size), so it sorts later
        // and is drawn over what lies just behind it.
        if (is_roost(i))
            depth += double(b.aspect) * double(b.size);
        double key = billboard_depth_key(depth);
        // Also drops entries whose depth is exactly at the eye.
        if (!(key < camera_key))   // behind the eye (or not a number)
            continue;
        scratch.keys[n] = billboard_sort_key(key, camera_key);
        scratch.items[n] = i;
        n++;
    }
    radix_sort_keys(scratch.keys, scratch.items, scratch.key_tmp, scratch.item_tmp, n);
    return n;
}

static void emit_quad(const billboard& b, vec3 right)
{
    // Half the quad's width along the level right vector. For example, size 2 with aspect 1.5
    // gives 1.5 each side, a quad 3 wide and 2 tall standing on position.
    vec3 r = vec3_scale(right, b.aspect * b.size * 0.5f);
    vec3 p = b.position;
    glColor4ub(b.r, b.g, b.b, b.a);
    glTexCoord2f(0, 1);
    glVertex3f(p.x - r.x, p.y, p.z - r.z);
    glTexCoord2f(1, 1);
    glVertex3f(p.x + r.x, p.y, p.z + r.z);
    glTexCoord2f(1, 0);
    glVertex3f(p.x + r.x, p.y + b.size, p.z + r.z);
    glTexCoord2f(0, 0);
    glVertex3f(p.x - r.x, p.y + b.size, p.z - r.z);
}

int draw_billboards(const camera_view& v)
{
    if (!track.billboards.count)
        return 0;
    int n = collect(v);
    if (!n)
        return 0;
    vec3 right = quad_right(v);
    const float* rot = &v.rotation.m[0][0];
    for (int k = 0; k < n; k++) {
        const billboard& b = track.billboards.items[scratch.items[k]];
        // The same half-width emit_quad uses, so the overlap test sees the quad's real ends.
        vec3 r = vec3_scale(right, b.aspect * b.size * 0.5f);
        scratch.entries[k] = billboard_entry_make(scratch.items[k], b.texture, b.position, r, v.position, rot);
    }
    billboard_batch(scratch.entries, n, ropts.billboard_lookahead);

    // Culling is off so the quads show from either face. Depth writes are off so blended quads do
    // not hide the ones drawn after them; the far-to-near order handles that instead.
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    uint32_t bound = 0;
    bool open = false;
    for (int k = 0; k < n; k++) {
        const billboard& b = track.billboards.items[scratch.entries[k].index];
        // A new GL_QUADS run starts only when the texture changes; bound starts at 0, and collect
        // kept no zero texture, so the first entry always binds.
        if (b.texture != bound || !open) {
            if (open)
                glEnd();
            if (b.texture != bound)
                bind_texture(b.texture);
            bound = b.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        emit_quad(b, right);
    }
    if (open)
        glEnd();
    // Restores depth writes, culling and a white colour for later drawing. The count returned is
    // the number of quads drawn.
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    return n;
}
