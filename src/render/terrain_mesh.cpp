// terrain_mesh.cpp -- the ground quadtree: split radii, marks and fans.
//
// Owns the arrays of a terrain_lod (terrain_lod.h).  The radius of a node is
// its largest deviation from the two-triangle plane of its square, scaled by
// the detail setting, plus half its diagonal, then widened so that it
// encloses the radii of the finer nodes next to its children: whenever a
// neighbour of a child is split, the node is split too, which keeps
// neighbouring leaves within one level.  The recomputation after the ground
// changes is spread over frames at row granularity and writes into the
// second buffer, so the mesh keeps the old radii until the new set is
// complete.  Needs the height field and the camera cell rule; no GL.
#include "render/terrain_lod.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/xmalloc.h"
#include "render/camera.h"
#include "terrain/height_field.h"

constexpr float half_diagonal = 0.70710677f;       // half the diagonal of a unit square
constexpr float neighbour_centres = 3.1622777f;    // 2 * distance, in child sides, parent centre to a neighbour child
constexpr float enclosure_margin = 0.5004883f;     // half, and a little more
constexpr int always_split_depth = 6;              // levels n-6 and coarser are always split

// Ring positions around a node centre in half sides, counter-clockwise seen
// from above: edge midpoints at even indices, corners at odd ones.
static const int ring_dx[lod_ring] = {0, -1, -1, -1, 0, 1, 1, 1};
static const int ring_dz[lod_ring] = {-1, -1, 0, 1, 1, 1, 0, -1};
// Sector s spans ring positions 2s..2s+2 and is this child's quadrant
// (children: 0 = (0,0), 1 = (1,0), 2 = (0,1), 3 = (1,1)).
static const int sector_child[4] = {0, 2, 3, 1};
static const int child_sector[4] = {0, 3, 1, 2};
// Children far to near by the camera's quadrant (bit 0: camera x >= centre
// x, bit 1: camera z >= centre z): the child on the camera's side last.
static const int draw_order[4][4] = {{3, 2, 1, 0}, {2, 0, 3, 1}, {1, 3, 0, 2}, {0, 1, 2, 3}};
// The 8 finer nodes beside a node's four children, in child coordinates.
static const int beside_dx[8] = {0, 1, 2, 2, 1, 0, -1, -1};
static const int beside_dz[8] = {-1, -1, 0, 1, 2, 2, 1, 0};

// ---------------------------------------------------------------- helpers

static int node_index(int level, int x, int z) { return lod_offset(level) + (z << level) + x; }

static bool inside(int level, int x, int z)
{
    int per = 1 << level;
    return x >= 0 && z >= 0 && x < per && z < per;
}

static bool bit(const uint32_t* marks, int i) { return (marks[i >> 5] >> (i & 31)) & 1u; }
static void set_bit(uint32_t* marks, int i) { marks[i >> 5] |= 1u << (i & 31); }

bool lod_marked(const terrain_lod& lod, int level, int x, int z)
{
    return level >= 0 && level <= lod.n && inside(level, x, z) && bit(lod.marks, node_index(level, x, z));
}

int lod_window_start(int n, int d, int cell)
{
    if (d >= n - 1)
        return 0;   // at most 2 cells per side: the window is the whole axis
    int last = (1 << (n - d)) - lod_window_cells;
    if (last <= 0)
        return 0;
    int v = ((cell - (1 << d)) >> (d + 1)) - 1;
    return v < 0 ? 0 : (v > last ? last : v);
}

// ---------------------------------------------------------------- radii

struct node_square {
    int x, z;        // node coordinates
    int x0, z0;      // first sample
    int side;        // samples
    int parity;      // 0: diagonal (0,0)-(s,s); 1: (s,0)-(0,s)
};

static node_square square_of(int n, int level, int node)
{
    node_square q;
    q.x = node & ((1 << level) - 1);
    q.z = node >> level;
    q.side = 1 << (n + 1 - level);
    q.x0 = q.x * q.side;
    q.z0 = q.z * q.side;
    q.parity = (q.x + q.z) & 1;
    return q;
}

// The plane a + b*u + c*v of one triangle of the square (u, v local
// samples) and the first and last u of row v inside it.
struct half_plane {
    float a, b, c;
    int u0, u1;
};

static half_plane plane_of(const height_field& hf, const node_square& q, int half, int v)
{
    const float* h = hf.heights;
    int s = q.side;
    float h00 = h[q.z0 * hf.size + q.x0], h10 = h[q.z0 * hf.size + q.x0 + s];
    float h01 = h[(q.z0 + s) * hf.size + q.x0], h11 = h[(q.z0 + s) * hf.size + q.x0 + s];
    float inv = 1.0f / float(s);   // a power of two: exact
    half_plane p;
    if (q.parity == 0) {
        if (half == 0) {   // (0,0), (s,0), (s,s)
            p = {h00, (h10 - h00) * inv, (h11 - h10) * inv, v, s};
        } else {           // (0,0), (0,s), (s,s)
            p = {h00, (h11 - h01) * inv, (h01 - h00) * inv, 0, v};
        }
    } else {
        if (half == 0) {   // (0,0), (s,0), (0,s)
            p = {h00, (h10 - h00) * inv, (h01 - h00) * inv, 0, s - v};
        } else {           // (s,s), (0,s), (s,0)
            p = {h01 + h10 - h11, (h11 - h01) * inv, (h11 - h10) * inv, s - v, s};
        }
    }
    return p;
}

// Largest |row[u] - (base + slope * u)| for u in [u0, u1].
static float row_deviation(const float* row, int u0, int u1, float base, float slope)
{
    float m = 0;
    for (int u = u0; u <= u1; u++) {
        float d = std::fabs(row[u] - (base + slope * float(u)));
        m = d > m ? d : m;
    }
    return m;
}

// The squared radius of a node whose deviation is e; finer levels of the
// pass are already in lod->next.
static float node_radius(const terrain_lod& lod, const height_field& hf, int level, const node_square& q, float e)
{
    float side_world = hf.world_size / float(1 << level);
    float r = e / lod.lod_scale + side_world * half_diagonal;
    float v = r * r;
    if (level == lod.n)
        return v;
    int fine = level + 1, bx = q.x * 2, bz = q.z * 2;
    float m = 0;
    for (int k = 0; k < 8; k++) {
        int nx = bx + beside_dx[k], nz = bz + beside_dz[k];
        if (inside(fine, nx, nz)) {
            float w = lod.next[node_index(fine, nx, nz)];
            m = w > m ? w : m;
        }
    }
    float child_side = hf.world_size / float(1 << fine);
    float t = std::sqrt(m) + child_side * neighbour_centres * enclosure_margin;
    v = t * t > v ? t * t : v;
    for (int c = 0; c < 4; c++) {
        float w = lod.next[node_index(fine, bx + (c & 1), bz + (c >> 1))];
        v = w > v ? w : v;
    }
    return v;
}

bool lod_error_update(terrain_lod* lod, const height_field& hf, long budget)
{
    lod_pass& p = lod->pass;
    if (!p.running) {
        if (lod->version == hf.version)
            return true;
        p = lod_pass{true, lod->n, 0, 0, 0, 0.0f, hf.version};
    }
    while (budget > 0) {
        node_square q = square_of(lod->n, p.level, p.node);
        if (p.half < 2) {
            half_plane pl = plane_of(hf, q, p.half, p.row);
            const float* row = hf.heights + size_t(q.z0 + p.row) * size_t(hf.size) + q.x0;
            budget -= pl.u1 - pl.u0 + 1;
            float m = row_deviation(row, pl.u0, pl.u1, pl.a + pl.c * float(p.row), pl.b);
            p.max = m > p.max ? m : p.max;
            if (++p.row > q.side) {
                p.half++;
                p.row = 0;
            }
            continue;
        }
        lod->next[lod_offset(p.level) + p.node] = node_radius(*lod, hf, p.level, q, p.max);
        budget -= lod_node_cost;
        p.half = 0;
        p.row = 0;
        p.max = 0;
        if (++p.node < (1 << (2 * p.level)))
            continue;
        p.node = 0;
        if (--p.level >= 0)
            continue;
        float* t = lod->errors;
        lod->errors = lod->next;
        lod->next = t;
        lod->version = p.version;
        p.running = false;
        return lod->version == hf.version;
    }
    return false;
}

bool lod_create(terrain_lod* lod, const height_field& hf, float lod_scale)
{
    *lod = terrain_lod{};
    int n = hf.level_count;
    if (n < lod_min_levels || n > lod_max_levels || !hf.heights || hf.size != (1 << (n + 1)) + 1)
        return false;
    lod->n = n;
    lod->node_count = lod_offset(n + 1);
    lod->errors = static_cast<float*>(xcalloc(size_t(lod->node_count), sizeof(float)));
    lod->next = static_cast<float*>(xcalloc(size_t(lod->node_count), sizeof(float)));
    lod->marks = static_cast<uint32_t*>(xcalloc(size_t(lod->node_count / 32 + 1), sizeof(uint32_t)));
    lod->lod_scale = lod_scale;
    lod->pass = lod_pass{true, n, 0, 0, 0, 0.0f, hf.version};
    lod_error_update(lod, hf, lod_unlimited);
    return true;
}

void lod_free(terrain_lod* lod)
{
    free(lod->errors);
    free(lod->next);
    free(lod->marks);
    *lod = terrain_lod{};
}

// ---------------------------------------------------------------- marking

static void mark_window(terrain_lod* lod, int level, const lod_window& w)
{
    for (int z = w.z0; z < w.z1; z++)
        for (int x = w.x0; x < w.x1; x++)
            set_bit(lod->marks, node_index(level, x, z));
}

// The marked window of one axis at a level: the texture window, widened to
// hold the parents of the finer window's nodes and of their neighbours.
static void window_axis(int n, int level, int cell, bool has_finer, int fine0, int fine1, int* a0, int* a1)
{
    int cells = 1 << level;
    int s = lod_window_start(n, n - level, cell);
    int e = s + lod_window_cells < cells ? s + lod_window_cells : cells;
    if (has_finer) {
        int need0 = (fine0 - 1) >> 1, need1 = (fine1 >> 1) + 1;
        s = need0 < s ? need0 : s;
        e = need1 > e ? need1 : e;
    }
    *a0 = s < 0 ? 0 : s;
    *a1 = e > cells ? cells : e;
}

static void mark_children(terrain_lod* lod, const height_field& hf, float cam_x, float cam_z, int level, int x, int z)
{
    int fine = level + 1;
    float side = hf.world_size / float(1 << fine);
    for (int c = 0; c < 4; c++) {
        int cx = 2 * x + (c & 1), cz = 2 * z + (c >> 1);
        int i = node_index(fine, cx, cz);
        if (!bit(lod->marks, i)) {
            float dx = (float(cx) + 0.5f) * side - cam_x, dz = (float(cz) + 0.5f) * side - cam_z;
            if (dx * dx + dz * dz < lod->errors[i])
                set_bit(lod->marks, i);
        }
        if (fine < lod->n && bit(lod->marks, i))
            mark_children(lod, hf, cam_x, cam_z, fine, cx, cz);
    }
}

void lod_mark(terrain_lod* lod, const height_field& hf, vec3 camera, lod_window* windows)
{
    int n = lod->n;
    memset(lod->marks, 0, sizeof(uint32_t) * size_t(lod->node_count / 32 + 1));
    int always = n - always_split_depth;
    for (int i = 0; i < lod_offset(always + 1); i++)
        set_bit(lod->marks, i);
    int cx = camera_cell(camera.x, hf.spacing, hf.size), cz = camera_cell(camera.z, hf.spacing, hf.size);
    lod_window fine{};
    for (int level = n; level >= 1; level--) {
        lod_window w;
        window_axis(n, level, cx, level < n, fine.x0, fine.x1, &w.x0, &w.x1);
        window_axis(n, level, cz, level < n, fine.z0, fine.z1, &w.z0, &w.z1);
        mark_window(lod, level, w);
        if (windows)
            windows[level] = w;
        fine = w;
    }
    if (windows)
        windows[0] = lod_window{0, 1, 0, 1};
    set_bit(lod->marks, 0);
    mark_children(lod, hf, camera.x, camera.z, 0, 0, 0);
}

// ---------------------------------------------------------------- walk

struct walker {
    const terrain_lod& lod;
    const height_field& hf;
    vec3 camera, view;
    const lod_sink& sink;
};

static bool behind(const walker& w, int level, int x, int z)
{
    float side = w.hf.world_size / float(1 << level);
    vec3 corner = {(w.view.x >= 0 ? float(x + 1) : float(x)) * side,
                   w.view.y >= 0 ? w.hf.max_height : w.hf.min_height,
                   (w.view.z >= 0 ? float(z + 1) : float(z)) * side};
    return vec3_dot(vec3_sub(corner, w.camera), w.view) < 0;
}

// Ring positions of the node that are emitted: corners always, an edge
// midpoint when the node across that edge is split or outside the field.
static void ring_emitted(const terrain_lod& lod, int level, int x, int z, bool out[lod_ring])
{
    for (int k = 0; k < lod_ring; k++) {
        if (k & 1) {
            out[k] = true;
            continue;
        }
        int nx = x + ring_dx[k], nz = z + ring_dz[k];
        out[k] = !inside(level, nx, nz) || bit(lod.marks, node_index(level, nx, nz));
    }
}

static void send_fan(const walker& w, int level, int x, int z, const int* ring, int count)
{
    if (count < 2)
        return;
    lod_fan f;
    int side = 1 << (w.lod.n + 1 - level), half = side / 2;
    f.level = level;
    f.x = x;
    f.z = z;
    f.centre_col = x * side + half;
    f.centre_row = z * side + half;
    f.count = count;
    for (int i = 0; i < count; i++) {
        f.cols[i] = f.centre_col + ring_dx[ring[i]] * half;
        f.rows[i] = f.centre_row + ring_dz[ring[i]] * half;
    }
    w.sink.fan(w.sink.ctx, f);
}

static void leaf_fan(const walker& w, int level, int x, int z)
{
    bool emitted[lod_ring];
    ring_emitted(w.lod, level, x, z, emitted);
    int ring[lod_ring + 1], count = 0;
    for (int k = 0; k < lod_ring; k++)
        if (emitted[k])
            ring[count++] = k;
    ring[count] = ring[0];   // close the fan
    send_fan(w, level, x, z, ring, count + 1);
}

static int rank_in(const int* order, int child)
{
    for (int i = 0; i < 4; i++)
        if (order[i] == child)
            return i;
    return 4;
}

// The fan of one unmarked quadrant of a partly split node.  A triangle that
// spans two unmarked quadrants (their shared midpoint not emitted) belongs
// to the one drawn first.
static void sector_fan(const walker& w, int level, int x, int z, int sector, const bool emitted[lod_ring],
                       const int* order)
{
    int mine = rank_in(order, sector_child[sector]);
    int before = rank_in(order, sector_child[(sector + 3) & 3]);
    int after = rank_in(order, sector_child[(sector + 1) & 3]);
    int ring[4], count = 0;
    int first = 2 * sector, corner = first + 1, last = (first + 2) & 7;
    if (emitted[first])
        ring[count++] = first;
    else if (mine < before)
        ring[count++] = (first + 7) & 7;   // the previous corner
    ring[count++] = corner;
    if (emitted[last])
        ring[count++] = last;
    else if (mine < after)
        ring[count++] = (corner + 2) & 7;  // the next corner
    send_fan(w, level, x, z, ring, count);
}

static void walk(const walker& w, int level, int x, int z)
{
    if (behind(w, level, x, z))
        return;
    if (level == w.lod.n) {
        leaf_fan(w, level, x, z);
        return;
    }
    bool child[4];
    int marked = 0;
    for (int c = 0; c < 4; c++) {
        child[c] = bit(w.lod.marks, node_index(level + 1, 2 * x + (c & 1), 2 * z + (c >> 1)));
        marked += child[c];
    }
    if (marked == 0) {
        leaf_fan(w, level, x, z);
        return;
    }
    float side = w.hf.world_size / float(1 << level);
    int quadrant = (w.camera.x >= (float(x) + 0.5f) * side ? 1 : 0) | (w.camera.z >= (float(z) + 0.5f) * side ? 2 : 0);
    const int* order = draw_order[quadrant];
    bool emitted[lod_ring];
    if (marked < 4) {
        ring_emitted(w.lod, level, x, z, emitted);
        // A midpoint beside a split quadrant is a corner of that child.
        for (int s = 0; s < 4; s++)
            if (child[sector_child[s]] || child[sector_child[(s + 3) & 3]])
                emitted[2 * s] = true;
    }
    for (int i = 0; i < 4; i++) {
        int c = order[i];
        if (child[c])
            walk(w, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
        else
            sector_fan(w, level, x, z, child_sector[c], emitted, order);
    }
}

void lod_walk(const terrain_lod& lod, const height_field& hf, vec3 camera, vec3 view, const lod_sink& sink)
{
    if (!lod.errors || !bit(lod.marks, 0))
        return;
    walker w{lod, hf, camera, view, sink};
    walk(w, 0, 0, 0);
}
