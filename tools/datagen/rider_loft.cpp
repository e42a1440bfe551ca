// rider_loft.cpp -- swept super-ellipse surfaces (see rider_loft.h).
//
// A loft is a grid: rows along the path (station parameter v, station i at
// v = i), columns around (u in turns from the seam, the seam column doubled
// for the texture).  Positions come from one smooth function of (u, v), and
// normals from its central differences, so neighbouring rows and the seam
// share normals exactly.
#include "rider_loft.h"

#include <cmath>
#include <vector>

constexpr float two_pi = 6.28318530717959f;
constexpr float diff_step = 1e-3f;        // parameter step of the normal's differences
constexpr float pole_nudge = 0.02f;       // station parameter step off a pole for its normal
constexpr float pole_extent = 1e-6f;      // ft: a section this small is a pole
constexpr float min_area2 = 1e-14f;       // squared doubled area below which a triangle is dropped
constexpr int max_influences = 4;         // bones a vertex may follow (the loader keeps four)
constexpr float min_weight = 1e-3f;       // smaller shares are dropped
constexpr int weight_steps = 10000;       // weights are multiples of 1/weight_steps

// A section interpolated between stations, and the path direction there.
struct section {
    vec3 c;
    float r1p, r1n, r2;
    vec3 dc;   // d(centre)/dv
};

static float catmull(float p0, float p1, float p2, float p3, float t)
{
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

static float catmull_slope(float p0, float p1, float p2, float p3, float t)
{
    return 0.5f * ((p2 - p0) + 2.0f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t +
                   3.0f * (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t);
}

static section section_at(const loft_form& form, float v)
{
    const loft_station* s = form.stations;
    int n = form.count;
    int i = static_cast<int>(std::floor(v));
    if (i > n - 2)
        i = n - 2;
    if (i < 0)
        i = 0;
    float t = v - static_cast<float>(i);
    const loft_station &a = s[i > 0 ? i - 1 : 0], &b = s[i], &c = s[i + 1], &d = s[i + 2 < n ? i + 2 : n - 1];
    section out;
    if (t <= 0.0f || t >= 1.0f) {   // exactly on a station: its own values (poles stay poles)
        const loft_station& at = t <= 0.0f ? b : c;
        out.c = at.c, out.r1p = at.r1p, out.r1n = at.r1n, out.r2 = at.r2;
    } else {
        out.c = {catmull(a.c.x, b.c.x, c.c.x, d.c.x, t), catmull(a.c.y, b.c.y, c.c.y, d.c.y, t),
                 catmull(a.c.z, b.c.z, c.c.z, d.c.z, t)};
        out.r1p = std::fmax(0.0f, catmull(a.r1p, b.r1p, c.r1p, d.r1p, t));
        out.r1n = std::fmax(0.0f, catmull(a.r1n, b.r1n, c.r1n, d.r1n, t));
        out.r2 = std::fmax(0.0f, catmull(a.r2, b.r2, c.r2, d.r2, t));
    }
    out.dc = {catmull_slope(a.c.x, b.c.x, c.c.x, d.c.x, t), catmull_slope(a.c.y, b.c.y, c.c.y, d.c.y, t),
              catmull_slope(a.c.z, b.c.z, c.c.z, d.c.z, t)};
    return out;
}

// Section axes at v: path direction T, axis 1 = up made perpendicular to
// T, axis 2 = T x axis 1 (so axis 1 x axis 2 = T).
static void section_axes(const loft_form& form, const section& s, vec3* e1, vec3* e2)
{
    vec3 whole = vec3_sub(form.stations[form.count - 1].c, form.stations[0].c);
    vec3 t = vec3_normalize_or(s.dc, vec3_normalize_or(whole, {0.0f, 0.0f, -1.0f}));
    vec3 up = vec3_sub(form.up, vec3_scale(t, vec3_dot(form.up, t)));
    *e1 = vec3_normalize_or(up, {0.0f, 1.0f, 0.0f});
    *e2 = vec3_cross(t, *e1);
}

static float super(float x, float exponent)
{
    return std::copysign(std::pow(std::fabs(x), 2.0f / exponent), x);
}

// The surface point at turn `angle` (from axis 1 toward axis 2) and v.
static vec3 point_at(const loft_form& form, float angle, float v)
{
    section s = section_at(form, v);
    vec3 e1, e2;
    section_axes(form, s, &e1, &e2);
    float c = std::cos(two_pi * angle), sn = std::sin(two_pi * angle);
    float a1 = super(c, form.exponent) * (c >= 0.0f ? s.r1p : s.r1n);
    float a2 = super(sn, form.exponent) * s.r2;
    return vec3_add(s.c, vec3_add(vec3_scale(e1, a1 - form.bend * a2 * a2), vec3_scale(e2, a2)));
}

static bool is_pole(const loft_form& form, float v)
{
    section s = section_at(form, v);
    return s.r1p < pole_extent && s.r1n < pole_extent && s.r2 < pole_extent;
}

// d/du x d/dv: outward, since d/du runs from axis 1 toward axis 2 and
// axis 2 x path = axis 1.
static vec3 raw_normal(const loft_form& form, float angle, float v)
{
    float last = static_cast<float>(form.count - 1);
    float v0 = std::fmax(0.0f, v - diff_step), v1 = std::fmin(last, v + diff_step);
    vec3 du = vec3_sub(point_at(form, angle + diff_step, v), point_at(form, angle - diff_step, v));
    vec3 dv = vec3_sub(point_at(form, angle, v1), point_at(form, angle, v0));
    return vec3_cross(du, dv);
}

// A pole's normal: the mean of the normals just off it, all around.
static vec3 pole_normal(const loft_form& form, float v)
{
    float off = v < 0.5f ? v + pole_nudge : v - pole_nudge;
    vec3 sum = {0.0f, 0.0f, 0.0f};
    for (int j = 0; j < form.segments; j++)
        sum = vec3_add(sum, vec3_normalize_or(raw_normal(form, static_cast<float>(j) / form.segments, off),
                                              {0.0f, 0.0f, 0.0f}));
    return vec3_normalize_or(sum, {0.0f, 1.0f, 0.0f});
}

// Station parameter of every row, and the row of every station.
static void rows_of(const loft_form& form, std::vector<float>* v_of_row, std::vector<int>* station_row)
{
    for (int i = 0; i + 1 < form.count; i++) {
        station_row->push_back(static_cast<int>(v_of_row->size()));
        int rows = form.stations[i].rows > 0 ? form.stations[i].rows : 1;
        for (int k = 0; k < rows; k++)
            v_of_row->push_back(static_cast<float>(i) + static_cast<float>(k) / static_cast<float>(rows));
    }
    station_row->push_back(static_cast<int>(v_of_row->size()));
    v_of_row->push_back(static_cast<float>(form.count - 1));
}

// Texture t of every row: arc length along the axis-2 side line.
static std::vector<float> row_t(const loft_form& form, const std::vector<float>& v_of_row)
{
    std::vector<float> t(v_of_row.size(), 0.0f);
    float total = 0.0f;
    for (size_t i = 1; i < v_of_row.size(); i++) {
        total += vec3_length(vec3_sub(point_at(form, 0.25f, v_of_row[i]), point_at(form, 0.25f, v_of_row[i - 1])));
        t[i] = total;
    }
    for (float& x : t)
        x = form.uv.t0 + (form.uv.t1 - form.uv.t0) * (total > 0.0f ? x / total : 0.0f);
    return t;
}

float loft_station_t(const loft_form& form, int station)
{
    std::vector<float> v_of_row;
    std::vector<int> station_row;
    rows_of(form, &v_of_row, &station_row);
    if (station < 0 || station >= form.count)
        return form.uv.t0;
    return row_t(form, v_of_row)[static_cast<size_t>(station_row[static_cast<size_t>(station)])];
}

void loft_clean_weights(float* weights, int bones, int fallback_bone)
{
    // The four largest, earlier bones winning ties.
    if (bones > loft_max_bones)
        bones = loft_max_bones;
    bool keep[loft_max_bones] = {};
    for (int k = 0; k < max_influences && k < bones; k++) {
        int best = -1;
        for (int b = 0; b < bones; b++)
            if (!keep[b] && weights[b] > 0.0f && (best < 0 || weights[b] > weights[best]))
                best = b;
        if (best >= 0)
            keep[best] = true;
    }
    float sum = 0.0f;
    for (int b = 0; b < bones; b++) {
        if (!keep[b])
            weights[b] = 0.0f;
        sum += weights[b];
    }
    for (int b = 0; b < bones; b++)
        if (sum > 0.0f && weights[b] < min_weight * sum)
            weights[b] = 0.0f;
    sum = 0.0f;
    for (int b = 0; b < bones; b++)
        sum += weights[b];
    if (!(sum > 0.0f)) {
        for (int b = 0; b < bones; b++)
            weights[b] = b == fallback_bone ? 1.0f : 0.0f;
        return;
    }
    int steps[loft_max_bones] = {}, total = 0, largest = 0;
    for (int b = 0; b < bones; b++) {
        steps[b] = static_cast<int>(std::lround(weights[b] / sum * weight_steps));
        total += steps[b];
        if (weights[b] > weights[largest])
            largest = b;
    }
    steps[largest] += weight_steps - total;
    for (int b = 0; b < bones; b++)
        weights[b] = static_cast<float>(steps[b]) / weight_steps;
}

int loft_add(jm_mesh& mesh, const loft_form& form, int bones)
{
    std::vector<float> v_of_row;
    std::vector<int> station_row;
    rows_of(form, &v_of_row, &station_row);
    std::vector<float> t = row_t(form, v_of_row);
    int first = static_cast<int>(mesh.vertices.size());
    int columns = form.segments + 1;
    float weights[loft_max_bones];
    if (bones > loft_max_bones)
        bones = loft_max_bones;   // more than the callers ever ask; the model then fails validation
    for (size_t i = 0; i < v_of_row.size(); i++) {
        float v = v_of_row[i];
        bool pole = is_pole(form, v);
        vec3 pn = pole ? pole_normal(form, v) : vec3{0.0f, 0.0f, 0.0f};
        for (int j = 0; j < columns; j++) {
            float u = static_cast<float>(j % form.segments) / form.segments;   // the seam column repeats column 0
            float angle = form.seam + u;
            vec3 p = point_at(form, angle, v);
            vec3 n = pole ? pn : vec3_normalize_or(raw_normal(form, angle, v), pn);
            float s = form.uv.s0 + (form.uv.s1 - form.uv.s0) * static_cast<float>(j) / form.segments;
            mesh.vertices.push_back({p, n, s, t[i]});
            if (bones > 0 && form.weigher) {
                for (int b = 0; b < bones; b++)
                    weights[b] = 0.0f;
                form.weigher(p, weights);
                loft_clean_weights(weights, bones, 0);
                mesh.weights.insert(mesh.weights.end(), weights, weights + bones);
            }
        }
    }
    auto add = [&](int a, int b, int c) {
        vec3 pa = mesh.vertices[a].pos, pb = mesh.vertices[b].pos, pc = mesh.vertices[c].pos;
        vec3 n = vec3_cross(vec3_sub(pb, pa), vec3_sub(pc, pa));
        if (vec3_dot(n, n) < min_area2)
            return;
        mesh.triangles.insert(mesh.triangles.end(), {a, b, c});
    };
    for (size_t i = 0; i + 1 < v_of_row.size(); i++)
        for (int j = 0; j < form.segments; j++) {
            int a = first + static_cast<int>(i) * columns + j, b = a + 1;
            int d = a + columns, c = d + 1;
            add(a, b, c);
            add(a, c, d);
        }
    return first;
}

void loft_mirror_x(jm_mesh& mesh, int first_vertex, size_t first_index, const int* bone_map, int bones)
{
    if (bones > loft_max_bones)
        return;
    int end = static_cast<int>(mesh.vertices.size());
    int offset = end - first_vertex;
    for (int i = first_vertex; i < end; i++) {
        jm_vertex v = mesh.vertices[static_cast<size_t>(i)];
        v.pos.x = -v.pos.x;
        v.normal.x = -v.normal.x;
        mesh.vertices.push_back(v);
        if (bones > 0) {
            float w[loft_max_bones] = {};
            for (int b = 0; b < bones; b++)
                w[bone_map[b]] = mesh.weights[static_cast<size_t>(i) * bones + b];
            mesh.weights.insert(mesh.weights.end(), w, w + bones);
        }
    }
    size_t end_index = mesh.triangles.size();
    for (size_t k = first_index; k + 2 < end_index; k += 3) {
        int a = mesh.triangles[k], b = mesh.triangles[k + 1], c = mesh.triangles[k + 2];
        mesh.triangles.insert(mesh.triangles.end(), {a + offset, c + offset, b + offset});
    }
}
