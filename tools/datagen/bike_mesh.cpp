// bike_mesh.cpp -- mesh helpers of the bike art.
//
// Owns the geometry helpers declared in bike_art.h (grids, tubes, hexahedra,
// rings, plates, side pieces) and the move of a finished model into its
// body frame.  Needs jm_writer.h for quads and extrusions.  Everything is
// plain float arithmetic in a fixed order.
#include <algorithm>
#include <cmath>
#include <utility>

#include "bike_art.h"

constexpr float pi_f = 3.14159265358979f;
// These steps are used only by snap in bike_to_body; a position of 1.23456 ft is written as
// 1.2346, a normal component of 0.70712 as 0.707.
constexpr float position_step = 1e-4f;   // ft, rounding of written positions
constexpr float normal_step = 1e-3f;     // rounding of written normal components
constexpr float uv_step = 1e-4f;         // rounding of written texture coordinates

// Passes +y to vec3_normalize_or as the fallback direction for a vector it cannot normalize.
static vec3 unit(vec3 v) { return vec3_normalize_or(v, {0.0f, 1.0f, 0.0f}); }
static vec3 add(vec3 a, vec3 b) { return vec3_add(a, b); }
static vec3 sub(vec3 a, vec3 b) { return vec3_sub(a, b); }
static vec3 scale(vec3 a, float s) { return vec3_scale(a, s); }

// Normalizes the normal on the way in, so callers such as bike_add_grid can pass raw cross
// products. Returns the index of the new vertex, which the triangle calls then use.
static int push_vertex(jm_mesh& m, vec3 pos, vec3 normal, float s, float t)
{
    m.vertices.push_back({pos, unit(normal), s, t});
    return static_cast<int>(m.vertices.size()) - 1;
}

// Triangles are kept as a flat index list, three ints per triangle.
static void push_triangle(jm_mesh& m, int a, int b, int c) { m.triangles.insert(m.triangles.end(), {a, b, c}); }

// Two unit vectors making (e1, e2, dir) right-handed.
static void perpendiculars(vec3 dir, vec3* e1, vec3* e2)
{
    // When dir is nearly along y (|y| at least 0.9), crossing with y would give a near-zero
    // vector, so x is used instead. For a unit dir, e2 = dir × e1 is already unit length, and e1 ×
    // e2 comes back to dir.
    vec3 helper = std::fabs(dir.y) < 0.9f ? vec3{0.0f, 1.0f, 0.0f} : vec3{1.0f, 0.0f, 0.0f};
    *e1 = unit(vec3_cross(helper, dir));
    *e2 = vec3_cross(dir, *e1);
}

// Takes pts row-major, rows × cols, and returns the index of its first new vertex. With a wrong
// count, or fewer than two rows or columns, it adds nothing and returns the current vertex count.
int bike_add_grid(jm_mesh& m, const std::vector<vec3>& pts, int rows, int cols, bool wrap, jm_uv_rect uv)
{
    int first = static_cast<int>(m.vertices.size());
    if (rows < 2 || cols < 2 || pts.size() != static_cast<size_t>(rows) * cols)
        return first;
    auto at = [&](int i, int j) { return pts[static_cast<size_t>(i) * cols + j]; };
    // A wrapped grid repeats column 0 as an extra last column so s can reach s1 at the seam; an
    // 8-sided tube gives 9 columns with s at 0, 1/8, …, 1 across uv.
    int out_cols = wrap ? cols + 1 : cols;
    // Arc length down the middle column sets t, so stretched spans get more texture.
    std::vector<float> run(rows, 0.0f);
    // With cols = 5 the arc length is measured down column 2.
    for (int i = 1; i < rows; i++)
        run[i] = run[i - 1] + vec3_length(sub(at(i, cols / 2), at(i - 1, cols / 2)));
    // If every row coincides, total falls back to 1 so t stays at t0 instead of dividing by zero.
    float total = run[rows - 1] > 0.0f ? run[rows - 1] : 1.0f;
    for (int i = 0; i < rows; i++)
        for (int jj = 0; jj < out_cols; jj++) {
            int j = jj % cols;
            // Neighbours for the normal use central differences: wrapped across the seam on closed
            // grids, clamped to one-sided at open edges and at the first and last rows.
            int jl = wrap ? (j + cols - 1) % cols : std::max(j - 1, 0);
            int jr = wrap ? (j + 1) % cols : std::min(j + 1, cols - 1);
            vec3 dj = sub(at(i, jr), at(i, jl));
            vec3 di = sub(at(std::min(i + 1, rows - 1), j), at(std::max(i - 1, 0), j));
            vec3 n = vec3_cross(dj, di);
            float s = uv.s0 + (uv.s1 - uv.s0) * static_cast<float>(jj) / static_cast<float>(out_cols - 1);
            float t = uv.t0 + (uv.t1 - uv.t0) * run[i] / total;
            push_vertex(m, at(i, j), n, s, t);
        }
    for (int i = 0; i + 1 < rows; i++)
        for (int j = 0; j + 1 < out_cols; j++) {
            // a is (i, j), b is (i, j+1), c is (i+1, j+1) and d is (i+1, j); the quad is split
            // into a-b-c and a-c-d, the same winding the normal dj × di assumes.
            int a = first + i * out_cols + j, b = a + 1, c = a + out_cols + 1, d = a + out_cols;
            push_triangle(m, a, b, c);
            push_triangle(m, a, c, d);
        }
    return first;
}

// Catmull-Rom through the keys: each of the n−1 spans gives `steps` points starting at its first
// key, then the last key is added, so 4 keys at 8 steps give 25 points. End spans reuse the end
// key as their missing neighbour. Fewer than 3 keys, or steps below 2, return the keys unchanged.
std::vector<vec3> bike_smooth_path(const std::vector<vec3>& k, int steps)
{
    std::vector<vec3> out;
    int n = static_cast<int>(k.size());
    if (n < 3 || steps < 2)
        return k;
    for (int i = 0; i + 1 < n; i++) {
        vec3 p0 = k[std::max(i - 1, 0)], p1 = k[i], p2 = k[i + 1], p3 = k[std::min(i + 2, n - 1)];
        for (int s = 0; s < steps; s++) {
            float t = static_cast<float>(s) / static_cast<float>(steps), t2 = t * t, t3 = t2 * t;
            // 0.5 × (2p1 + (p2−p0)t + (2p0−5p1+4p2−p3)t² + (−p0+3p1−3p2+p3)t³), which gives p1 at
            // t = 0.
            vec3 p = scale(add(add(scale(p1, 2.0f), scale(sub(p2, p0), t)),
                               add(scale(add(sub(scale(p0, 2.0f), scale(p1, 5.0f)), sub(scale(p2, 4.0f), p3)), t2),
                                   scale(add(sub(scale(p1, 3.0f), p0), sub(p3, scale(p2, 3.0f))), t3))),
                           0.5f);
            out.push_back(p);
        }
    }
    out.push_back(k[n - 1]);
    return out;
}

// Section point j of `sides`: a circle pushed toward a rounded rectangle.
static void section_point(int j, int sides, float squareness, float* cx, float* cy)
{
    // The half-step offset keeps points off the axes, so a 4-sided section has its corners at 45°,
    // 135° and so on. With squareness 1 the exponent is 0.4, and at 45° each coordinate becomes
    // 0.707^0.4 ≈ 0.87 instead of 0.707; squareness 0 leaves a circle.
    float a = 2.0f * pi_f * static_cast<float>(j) / static_cast<float>(sides) + pi_f / static_cast<float>(sides);
    float c = std::cos(a), s = std::sin(a);
    float e = 1.0f - 0.6f * squareness;   // exponent < 1 flattens the sides
    *cx = std::copysign(std::pow(std::fabs(c), e), c);
    *cy = std::copysign(std::pow(std::fabs(s), e), s);
}

// Duplicates the ring points with the cap's own flat normal, so the cap keeps a hard edge against
// the tube's smooth normals. Every cap vertex takes the centre of uv, one texel's colour. reverse
// flips the fan's winding for a cap facing back along the path.
static void add_cap(jm_mesh& m, vec3 centre, vec3 normal, const std::vector<vec3>& ring, bool reverse, jm_uv_rect uv)
{
    float ms = 0.5f * (uv.s0 + uv.s1), mt = 0.5f * (uv.t0 + uv.t1);
    int c = push_vertex(m, centre, normal, ms, mt);
    int n = static_cast<int>(ring.size());
    for (const vec3& p : ring)
        push_vertex(m, p, normal, ms, mt);
    for (int j = 0; j < n; j++) {
        int a = c + 1 + j, b = c + 1 + (j + 1) % n;
        if (reverse)
            push_triangle(m, c, b, a);
        else
            push_triangle(m, c, a, b);
    }
}

// width and height give half-extents per path row; a shorter vector repeats its last value, so a
// single entry gives a constant section. The return value is the first vertex of the tube's grid,
// and any caps follow it.
int bike_add_tube(jm_mesh& m, const std::vector<vec3>& path, const std::vector<float>& width,
                  const std::vector<float>& height, const tube_style& st, jm_uv_rect uv)
{
    int first = static_cast<int>(m.vertices.size());
    int rows = static_cast<int>(path.size());
    if (rows < 2 || st.sides < 3 || width.empty() || height.empty())
        return first;
    auto pick = [](const std::vector<float>& v, int i) { return v[std::min(static_cast<size_t>(i), v.size() - 1)]; };
    std::vector<vec3> pts;
    std::vector<std::vector<vec3>> rings(rows);
    // normal lives outside the loop because the transported frame of each row starts from the
    // previous row's normal.
    vec3 normal{};
    for (int i = 0; i < rows; i++) {
        // Central-difference tangent, one-sided at the two ends.
        vec3 t = unit(sub(path[std::min(i + 1, rows - 1)], path[std::max(i - 1, 0)]));
        if (st.across) {
            // A fixed across direction, with its part along the tangent removed, keeps the section
            // from twisting, so a squared tube's flat faces keep facing the same way.
            vec3 a = *st.across;
            normal = unit(sub(a, scale(t, vec3_dot(a, t))));
        } else if (i == 0) {
            vec3 e2;
            perpendiculars(t, &normal, &e2);
        } else {   // parallel transport: keep the previous normal, less its part along the new tangent
            normal = unit(sub(normal, scale(t, vec3_dot(normal, t))));
        }
        // Width is laid along normal and height along b = t × normal.
        vec3 b = vec3_cross(t, normal);
        float w = pick(width, i), h = pick(height, i);
        for (int j = 0; j < st.sides; j++) {
            float cx, cy;
            section_point(j, st.sides, st.squareness, &cx, &cy);
            vec3 p = add(path[i], add(scale(normal, w * cx), scale(b, h * cy)));
            pts.push_back(p);
            rings[i].push_back(p);
        }
    }
    // Wrapped, so each ring closes with its seam column; the returned index is not needed because
    // first was taken before.
    bike_add_grid(m, pts, rows, st.sides, true, uv);
    if (st.caps) {
        // Cap normals come from the end segments alone, pointing out of the tube at each end.
        vec3 t0 = unit(sub(path[1], path[0])), t1 = unit(sub(path[rows - 1], path[rows - 2]));
        add_cap(m, path[0], scale(t0, -1.0f), rings[0], true, uv);
        add_cap(m, path[rows - 1], t1, rings[rows - 1], false, uv);
    }
    return first;
}

// Corner c[i + 2j + 4k] sits on the low or high side of each of three directions by bits i, j and
// k, as bike_add_beam builds them. Faces 0 and 1 are i = 0 and i = 1, faces 2 and 3 are j = 0 and
// j = 1, faces 4 and 5 are k = 0 and k = 1. Bit f of skip_faces drops face f, so 1 << 4 leaves a
// beam open at a.
int bike_add_hexa(jm_mesh& m, const vec3 c[8], jm_uv_rect uv, int skip_faces)
{
    int first = static_cast<int>(m.vertices.size());
    // The corner order of jm_add_box's faces, by corner index.
    static const int faces[6][4] = {{0, 4, 6, 2}, {5, 1, 3, 7}, {5, 4, 0, 1}, {6, 7, 3, 2}, {1, 0, 2, 3}, {4, 5, 7, 6}};
    for (int i = 0; i < 6; i++)
        if (!(skip_faces & (1 << i)))
            jm_add_quad(m, c[faces[i][0]], c[faces[i][1]], c[faces[i][2]], c[faces[i][3]], uv);
    return first;
}

// w and h are half-sizes at a, w1 and h1 at b, so the beam can taper. x is across with its part
// along the axis removed, and y = z × x.
int bike_add_beam(jm_mesh& m, vec3 a, vec3 b, vec3 across, float w, float h, float w1, float h1, jm_uv_rect uv)
{
    vec3 z = unit(sub(b, a));
    vec3 x = unit(sub(across, scale(z, vec3_dot(across, z))));
    vec3 y = vec3_cross(z, x);
    vec3 c[8];
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++) {
                vec3 o = k ? b : a;
                float hw = k ? w1 : w, hh = k ? h1 : h;
                c[i + 2 * j + 4 * k] = add(o, add(scale(x, i ? hw : -hw), scale(y, j ? hh : -hh)));
            }
    return bike_add_hexa(m, c, uv);
}

// Builds two flat faces, thickness apart along the axis, with no rim between them. Even columns
// reach r_out and odd ones r_tooth, giving teeth; t runs from t0 at r_in to t1 at the outer edge.
int bike_add_ring(jm_mesh& m, vec3 centre, vec3 axis, float r_in, float r_out, float r_tooth, int segments,
                  float thickness, jm_uv_rect uv)
{
    int first = static_cast<int>(m.vertices.size());
    axis = unit(axis);
    vec3 e1, e2;
    perpendiculars(axis, &e1, &e2);
    for (int side = 0; side < 2; side++) {
        vec3 n = side ? scale(axis, -1.0f) : axis;
        vec3 c = add(centre, scale(n, 0.5f * thickness));
        int base = static_cast<int>(m.vertices.size());
        // segments + 1 columns: the last repeats column 0's angle with s at s1, so the texture
        // closes at the seam.
        for (int j = 0; j <= segments; j++) {
            float a = 2.0f * pi_f * static_cast<float>(j % segments) / static_cast<float>(segments);
            vec3 radial = add(scale(e1, std::cos(a)), scale(e2, std::sin(a)));
            float s = uv.s0 + (uv.s1 - uv.s0) * static_cast<float>(j) / static_cast<float>(segments);
            float r = (j % 2) ? r_tooth : r_out;
            push_vertex(m, add(c, scale(radial, r_in)), n, s, uv.t0);
            push_vertex(m, add(c, scale(radial, r)), n, s, uv.t1);
        }
        for (int j = 0; j < segments; j++) {
            // Each column holds two vertices, inner then outer.
            int in0 = base + 2 * j, out0 = in0 + 1, in1 = in0 + 2, out1 = in0 + 3;
            if (side == 0) {
                push_triangle(m, in0, out0, out1);
                push_triangle(m, in0, out1, in1);
            } else {
                push_triangle(m, in0, out1, out0);
                push_triangle(m, in0, in1, out1);
            }
        }
    }
    return first;
}

// outline holds points pairs of (u, v), a convex polygon. The face sits at thickness along n = u ×
// v and gets s, t from the outline's bounding box; the back lies in the origin plane and the edges
// use back, one texel colour.
int bike_add_plate(jm_mesh& m, vec3 origin, vec3 u, vec3 v, const float* outline, int points, float thickness,
                   jm_uv_rect face, jm_uv_rect back)
{
    int first = static_cast<int>(m.vertices.size());
    if (points < 3)
        return first;
    vec3 n = unit(vec3_cross(u, v));
    float lo[2] = {outline[0], outline[1]}, hi[2] = {outline[0], outline[1]};
    for (int i = 1; i < points; i++)
        for (int k = 0; k < 2; k++) {
            lo[k] = std::fmin(lo[k], outline[2 * i + k]);
            hi[k] = std::fmax(hi[k], outline[2 * i + k]);
        }
    auto place = [&](int i, float lift) {
        return add(origin, add(add(scale(u, outline[2 * i]), scale(v, outline[2 * i + 1])), scale(n, lift)));
    };
    // Face (a fan: the outline is convex).
    int f = static_cast<int>(m.vertices.size());
    for (int i = 0; i < points; i++) {
        float s = face.s0 + (face.s1 - face.s0) * (outline[2 * i] - lo[0]) / (hi[0] - lo[0]);
        float t = face.t0 + (face.t1 - face.t0) * (outline[2 * i + 1] - lo[1]) / (hi[1] - lo[1]);
        push_vertex(m, place(i, thickness), n, s, t);
    }
    for (int i = 1; i + 1 < points; i++)
        push_triangle(m, f, f + i, f + i + 1);
    // Back, wound the other way.
    float ms = 0.5f * (back.s0 + back.s1), mt = 0.5f * (back.t0 + back.t1);
    int b = static_cast<int>(m.vertices.size());
    for (int i = 0; i < points; i++)
        push_vertex(m, place(i, 0.0f), scale(n, -1.0f), ms, mt);
    for (int i = 1; i + 1 < points; i++)
        push_triangle(m, b, b + i + 1, b + i);
    // Edges.
    for (int i = 0; i < points; i++) {
        int j = (i + 1) % points;
        jm_add_quad(m, place(i, 0.0f), place(j, 0.0f), place(j, thickness), place(i, thickness), back);
    }
    return first;
}

void panel_frame(const panel_outline& o, int side, float offset, vec3* origin, vec3* u, vec3* v, vec3* n)
{
    // z_rear is the largest outline z, the rearmost point, where u starts.
    float z_rear = o.zy[0];
    for (size_t i = 0; i < o.zy.size(); i += 2)
        z_rear = std::fmax(z_rear, o.zy[i]);
    // Right: u toward the front, leaning out; left: u toward the rear, mirrored.
    *u = side > 0 ? unit({o.toe, 0.0f, -1.0f}) : unit({o.toe, 0.0f, 1.0f});
    *v = {0.0f, 1.0f, 0.0f};
    *n = unit(vec3_cross(*u, *v));
    *origin = add(vec3{static_cast<float>(side) * o.x_rear, 0.0f, z_rear}, scale(*n, offset));
}

// Outline point i of a panel in its plane's (u, v) coordinates.
static void panel_uv_point(const panel_outline& o, int side, float z_rear, vec3 u, size_t i, float* pu, float* pv)
{
    // u moves |u.z| in z per foot. With toe 0.1, |u.z| ≈ 0.995, so a point 1 ft ahead of the rear
    // lies 1.005 ft along u. Left-side u points rearward, so its coordinate is negated.
    float along = (z_rear - o.zy[i]) / std::fabs(u.z);   // ft along u to reach that z
    *pu = side > 0 ? along : -along;
    *pv = o.zy[i + 1];
}

// The outline is measured from the rearmost point in the panel's own plane, and o.thickness is
// passed on as the extrusion depth. Because the left side negates u, the same zy outline comes out
// with opposite windings on the two sides.
int bike_add_side_piece(jm_mesh& m, const panel_outline& o, int side, jm_uv_rect face, jm_uv_rect edge)
{
    vec3 origin, u, v, n;
    panel_frame(o, side, 0.0f, &origin, &u, &v, &n);
    std::vector<float> uvp;
    for (size_t i = 0; i < o.zy.size(); i += 2) {
        float pu, pv;
        panel_uv_point(o, side, origin.z, u, i, &pu, &pv);
        uvp.push_back(pu);
        uvp.push_back(pv);
    }
    // The extrusion wants the outline counter-clockwise in (u, v).
    float area = 0.0f;
    int count = static_cast<int>(uvp.size() / 2);
    for (int i = 0; i < count; i++) {
        int j = (i + 1) % count;
        area += uvp[2 * i] * uvp[2 * j + 1] - uvp[2 * j] * uvp[2 * i + 1];
    }
    // Reversing the point order keeps the same polygon but flips its winding.
    if (area < 0.0f)
        for (int i = 0, j = count - 1; i < j; i++, j--) {
            std::swap(uvp[2 * i], uvp[2 * j]);
            std::swap(uvp[2 * i + 1], uvp[2 * j + 1]);
        }
    return jm_add_extrusion(m, origin, u, v, uvp.data(), count, o.thickness, face, edge);
}

// A flat part extruded across x from x0 to x1 with an outline in (z, y).
void bike_add_slab_x(jm_mesh& m, const std::vector<float>& zy, float x0, float x1, jm_uv_rect face, jm_uv_rect edge)
{
    // u = -z, v = y, so the extrusion runs toward +x.
    std::vector<float> uv;
    // The same winding check as bike_add_side_piece follows, because negating z mirrors the
    // outline.
    for (size_t i = 0; i < zy.size(); i += 2) {
        uv.push_back(-zy[i]);
        uv.push_back(zy[i + 1]);
    }
    int n = static_cast<int>(uv.size() / 2);
    float area = 0.0f;
    for (int i = 0; i < n; i++) {
        int j = (i + 1) % n;
        area += uv[2 * i] * uv[2 * j + 1] - uv[2 * j] * uv[2 * i + 1];
    }
    if (area < 0.0f)
        for (int i = 0, j = n - 1; i < j; i++, j--) {
            std::swap(uv[2 * i], uv[2 * j]);
            std::swap(uv[2 * i + 1], uv[2 * j + 1]);
        }
    jm_add_extrusion(m, vec3{x0, 0.0f, 0.0f}, vec3{0.0f, 0.0f, -1.0f}, vec3{0.0f, 1.0f, 0.0f}, uv.data(), n, x1 - x0, face, edge);
}

// A thin curved sheet (fenders): rows along a centre line, arched across
// x, the top mapped onto `top` and the underside onto `under`.
void bike_add_sheet(jm_mesh& m, const std::vector<vec3>& centre, const std::vector<float>& half_width, float drop,
                      float thickness, jm_uv_rect top, jm_uv_rect under)
{
    // Five columns arch the sheet across x: with drop 0.1 the outer columns sit 0.1 below the
    // centre column. half_width needs an entry for every row of centre.
    const int cols = 5;
    int rows = static_cast<int>(centre.size());
    std::vector<vec3> upper, lower;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            float f = 1.0f - 2.0f * static_cast<float>(j) / (cols - 1);   // +1 .. -1: columns run toward -x
            vec3 p = add(centre[i], vec3{f * half_width[i], -drop * f * f, 0.0f});
            upper.push_back(p);
            // The underside mirrors x, so its columns run the other way and its grid's winding and
            // normals face down; it lies thickness below the top.
            vec3 q = add(centre[i], vec3{-f * half_width[i], -drop * f * f - thickness, 0.0f});
            lower.push_back(q);
        }
    bike_add_grid(m, upper, rows, cols, false, top);
    bike_add_grid(m, lower, rows, cols, false, under);
}

// Specular strength is stored as an equal grey in r, g and b.
jm_mesh bike_material(float shininess, float specular)
{
    jm_mesh m;
    m.shininess = shininess;
    m.r = m.g = m.b = specular;
    return m;
}

jm_mesh bike_env_material(float strength)
{
    jm_mesh m;
    // jm_env_mapped in shininess marks the mesh as environment-mapped, and strength sets how
    // strong that is.
    m.shininess = jm_env_mapped;
    m.strength = strength;
    return m;
}

static float snap(float v, float step)
{
    // −0.0 compares equal to 0.0, so this test turns a negative zero into +0; −0.00004 at step
    // 1e-4 rounds to −0 and is written as 0.
    float r = std::round(v / step) * step;
    return r == 0.0f ? 0.0f : r;   // no negative zero
}

// Moves every vertex so centre becomes the origin, then rounds positions, normals and texture
// coordinates to their steps. Rounded normals may no longer be exactly unit length.
void bike_to_body(jm_model& model, vec3 centre)
{
    for (jm_mesh& mesh : model.meshes)
        for (jm_vertex& v : mesh.vertices) {
            vec3 p = sub(v.pos, centre);
            v.pos = {snap(p.x, position_step), snap(p.y, position_step), snap(p.z, position_step)};
            v.normal = {snap(v.normal.x, normal_step), snap(v.normal.y, normal_step), snap(v.normal.z, normal_step)};
            v.s = snap(v.s, uv_step);
            v.t = snap(v.t, uv_step);
        }
}
