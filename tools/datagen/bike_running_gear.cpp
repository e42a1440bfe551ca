// bike_running_gear.cpp -- fork, swingarm and number plate models.
//
// Owns "<stem>_fork_upper.jm" (triple clamps, outer fork tubes, risers,
// handlebar with grips at the catalogue's grip points, levers, front
// fender), "<stem>_fork_lower.jm" (chromed stanchions, axle lugs, fork
// guards, axle, front brake caliper), "<stem>_swingarm.jm" (two arms,
// pivot tube, brace, axle blocks, axle, chain slider and guide, chain
// runs, rear caliper), "<stem>_front_plate.jm" (the plate ahead of the
// handlebar, in the fork upper's frame) and "<stem>_side_plates.jm" (the
// two side plates on the rear panels, in the frame's frame).  Needs the
// stem and the helpers of bike_art.h.  Promises: each model in its body's
// frame; the plates' faces map the whole number texture, read from the
// outside; chromed stanchions come again as an environment-mapped mesh
// after the lit ones.
//
// The fork legs run parallel to the steering axis through the front axle,
// a little ahead of the steering axis (the clamps' offset).
#include <algorithm>
#include <cmath>

#include "bike_art.h"

constexpr float top_clamp_lo = 0.06f, top_clamp_hi = 0.14f;         // ft along the axis from the steering head
constexpr float bottom_clamp_lo = -0.51f, bottom_clamp_hi = -0.39f;
constexpr float outer_tube_bottom = -0.95f, outer_tube_top = 0.22f;  // ft along the axis from the head level
constexpr float outer_tube_radius = 0.092f;
constexpr float stanchion_radius = 0.07f;
constexpr float stanchion_hidden = 0.7f;    // ft the stanchion's top stays below the head level (inside its outer tube)
constexpr float lug_top = 0.16f;            // ft above the axle along the fork
constexpr float guard_radius = 0.1f;
constexpr float riser_length = 0.5f;
constexpr float bar_radius = 0.046f;
constexpr float grip_radius = 0.068f;
constexpr float grip_inner = 0.88f, bar_end = 1.36f;   // ft from the centre plane
constexpr float swingarm_half_width = 0.045f;
constexpr float chain_x = -0.26f;           // chain line, left of the centre plane
constexpr float front_sprocket_radius = 0.12f;
constexpr float rear_sprocket_radius = 0.38f;
constexpr float front_disc_pad_radius = 0.39f, rear_disc_pad_radius = 0.3f;
constexpr float plate_thickness = 0.02f;
constexpr float stanchion_env_strength = 0.45f;
constexpr float plastic_shine = 20.0f, plastic_specular = 0.3f;
constexpr float metal_shine = 40.0f, metal_specular = 0.5f;
constexpr float chrome_shine = 80.0f, chrome_specular = 0.9f;
constexpr float rubber_shine = 2.0f, rubber_specular = 0.03f;
constexpr float plate_shine = 10.0f, plate_specular = 0.15f;

static vec3 v3(float x, float y, float z) { return {x, y, z}; }
static vec3 add(vec3 a, vec3 b) { return vec3_add(a, b); }
static vec3 sub(vec3 a, vec3 b) { return vec3_sub(a, b); }
static vec3 scale(vec3 a, float s) { return vec3_scale(a, s); }
static vec3 lerp(vec3 a, vec3 b, float t) { return add(a, scale(sub(b, a), t)); }
static vec3 with_x(vec3 p, float x) { return {x, p.y, p.z}; }

// The same texture rectangle on all six faces.
struct six_faces {
    jm_uv_rect f[6];
};
static six_faces all_faces(jm_uv_rect uv) { return {{uv, uv, uv, uv, uv, uv}}; }

static void add_box(jm_mesh& m, vec3 centre, vec3 half, jm_uv_rect uv)
{
    six_faces f = all_faces(uv);
    jm_add_box(m, sub(centre, half), add(centre, half), f.f);
}

// ---- fork layout

struct fork_layout {
    vec3 head;       // steering head (centre of the fork upper body)
    vec3 axis;       // up along the fork
    vec3 forward;    // square to the axis in the y-z plane, toward the front
    vec3 axle;       // front axle
    float leg_x;     // each leg's distance from the centre plane
    float head_t;    // ft along a leg from the axle to the steering head's level
    float offset;    // ft the legs lie ahead of the steering axis
};

static fork_layout fork_of(const bike_model& m)
{
    fork_layout f;
    f.head = m.steering_head_position;
    f.axis = vec3_normalize_or(sub(m.steering_head_position, m.fork_lower_position), {0, 1, 0});
    f.forward = v3(0, f.axis.z, -f.axis.y);
    f.axle = m.front_wheel.axle_position;
    f.leg_x = 0.5f * m.fork_spacing;
    f.head_t = vec3_dot(sub(f.head, f.axle), f.axis);
    f.offset = vec3_dot(sub(add(f.axle, scale(f.axis, f.head_t)), f.head), f.forward);
    return f;
}

// A point on leg sx (+1 right, -1 left), d ft along the axis from the head level.
static vec3 leg(const fork_layout& f, float sx, float d)
{
    return with_x(add(f.axle, scale(f.axis, f.head_t + d)), sx * f.leg_x);
}

// A point on the steering axis, d ft along it from the steering head.
static vec3 stem(const fork_layout& f, float d) { return add(f.head, scale(f.axis, d)); }

// ---- fork upper

static void add_clamp(jm_mesh& m, const fork_layout& f, float lo, float hi)
{
    float o = f.offset, w = f.leg_x + 0.11f;
    // Round the two tube bosses and back to the stem, in (x, along forward).
    const float outline[] = {-w,     o - 0.08f, -0.3f, -0.1f,     0.3f,  -0.1f,     w,     o - 0.08f,
                             w,      o + 0.09f, 0.3f,  o + 0.11f, -0.3f, o + 0.11f, -w,    o + 0.09f};
    jm_uv_rect uv = paint_uv(swatch_clamp);
    jm_add_extrusion(m, stem(f, lo), v3(1, 0, 0), f.forward, outline, 8, hi - lo, uv, uv);
}

// The bar from end to end: a flat middle on the risers, bends rising to
// the grips, and straight grip sections out to the ends.
static std::vector<vec3> handlebar_path(vec3 centre, vec3 grip)
{
    float gx = std::fabs(grip.x);
    vec3 rise = vec3_sub(grip, centre);
    std::vector<vec3> half = {
        v3(0.28f, centre.y + 0.02f, centre.z + 0.02f),
        v3(0.45f, centre.y + 0.22f * rise.y, centre.z + 0.18f * rise.z),
        v3(0.58f, centre.y + 0.6f * rise.y, centre.z + 0.55f * rise.z),
        v3(gx - 0.36f, grip.y - 0.03f, grip.z - 0.03f),
        v3(grip_inner, grip.y, grip.z),
        v3(bar_end, grip.y, grip.z),
    };
    std::vector<vec3> k;
    for (size_t i = half.size(); i-- > 0;)
        k.push_back(with_x(half[i], -half[i].x));
    k.push_back(centre);
    for (const vec3& p : half)
        k.push_back(p);
    return k;
}

jm_model bike_fork_upper_model(const bike_stem& s)
{
    const bike_model& b = *s.model;
    fork_layout f = fork_of(b);
    jm_mesh plastic = bike_material(plastic_shine, plastic_specular);
    jm_mesh metal = bike_material(metal_shine, metal_specular);
    jm_mesh rubber = bike_material(rubber_shine, rubber_specular);
    jm_uv_rect fork = paint_uv(swatch_fork), alloy = paint_uv(swatch_alloy), clamp = paint_uv(swatch_clamp);
    add_clamp(metal, f, top_clamp_lo, top_clamp_hi);
    add_clamp(metal, f, bottom_clamp_lo, bottom_clamp_hi);
    for (float sx : {1.0f, -1.0f}) {
        jm_add_cylinder(metal, leg(f, sx, outer_tube_bottom), f.axis, outer_tube_radius,
                        outer_tube_top - outer_tube_bottom, 10, fork, true, fork);
        jm_add_cylinder(metal, leg(f, sx, outer_tube_bottom - 0.02f), f.axis, outer_tube_radius + 0.01f, 0.1f, 10,
                        alloy, true, alloy);
        jm_add_cylinder(metal, leg(f, sx, outer_tube_top), f.axis, 0.06f, 0.04f, 8, alloy, true, alloy);
    }
    // Risers on the top clamp and the bar clamps on them.
    vec3 riser_base = sub(stem(f, top_clamp_hi), scale(f.forward, 0.02f));
    vec3 riser_top = add(riser_base, scale(f.axis, riser_length));
    for (float sx : {0.17f, -0.17f}) {
        jm_add_cylinder(metal, with_x(riser_base, sx), f.axis, 0.045f, riser_length, 8, clamp, false, clamp);
        bike_add_beam(metal, with_x(riser_top, sx - 0.05f), with_x(riser_top, sx + 0.05f), v3(0, 1, 0), 0.07f, 0.06f,
                      0.07f, 0.06f, clamp);
    }
    // Handlebar through the catalogue's grip points (fork-upper axes).
    vec3 centre = add(riser_top, v3(0, 0.04f, 0));
    vec3 grip_r = add(f.head, b.rider_points[rider_grip_right]);
    vec3 grip_l = add(f.head, b.rider_points[rider_grip_left]);
    tube_style bar;
    bar.sides = 6, bar.caps = true;
    std::vector<vec3> path = handlebar_path(centre, grip_r);
    bike_add_tube(metal, path, {bar_radius}, {bar_radius}, bar, paint_uv(swatch_black));
    jm_add_rounded_drum(plastic, v3(-0.28f, centre.y + 0.02f, centre.z), v3(1, 0, 0), 0.085f, 0.56f, 0.03f, 10, 1,
                        paint_uv(swatch_pad), paint_uv(swatch_pad));
    for (vec3 g : {grip_r, grip_l}) {
        float sx = g.x < 0.0f ? -1.0f : 1.0f;
        jm_add_cylinder(rubber, with_x(g, sx * (grip_inner - 0.01f)), v3(sx, 0, 0), grip_radius,
                        bar_end - grip_inner - 0.03f, 10, paint_uv(swatch_rubber), true, paint_uv(swatch_rubber));
        add_box(metal, with_x(g, sx * 0.83f), v3(0.035f, 0.05f, 0.05f), paint_uv(swatch_black));   // perch
        bike_add_beam(metal, add(with_x(g, sx * 0.85f), v3(0, -0.01f, -0.07f)),
                      add(with_x(g, sx * 1.25f), v3(0, -0.05f, -0.2f)), v3(0, 1, 0), 0.02f, 0.012f, 0.018f, 0.01f,
                      alloy);
    }
    add_box(metal, add(with_x(grip_r, 0.72f), v3(0, 0.05f, -0.02f)), v3(0.06f, 0.035f, 0.045f),
            paint_uv(swatch_black));   // brake master cylinder
    // Front fender under the bottom clamp, arched over the tyre.
    const wheel_spec& w = b.front_wheel;
    float top = w.axle_position.y + w.ring_radius + w.section_radius;   // tyre's top
    std::vector<vec3> fender = {
        v3(0, top + 0.15f, w.axle_position.z - 0.86f), v3(0, top + 0.19f, w.axle_position.z - 0.61f),
        v3(0, top + 0.25f, w.axle_position.z - 0.26f), v3(0, top + 0.27f, w.axle_position.z + 0.14f),
        v3(0, top + 0.24f, w.axle_position.z + 0.54f), v3(0, top + 0.16f, w.axle_position.z + 0.87f)};
    bike_add_sheet(plastic, fender, {0.2f, 0.25f, 0.28f, 0.29f, 0.27f, 0.22f}, 0.07f, 0.02f,
                   paint_uv(region_front_fender), paint_uv(region_front_fender));
    jm_model model;
    model.meshes = {plastic, metal, rubber};
    bike_to_body(model, f.head);
    return model;
}

// ---- fork lower

jm_model bike_fork_lower_model(const bike_stem& s)
{
    const bike_model& b = *s.model;
    fork_layout f = fork_of(b);
    jm_mesh plastic = bike_material(plastic_shine, plastic_specular);
    jm_mesh metal = bike_material(metal_shine, metal_specular);
    jm_mesh chrome = bike_material(chrome_shine, chrome_specular);
    jm_mesh shine = bike_env_material(stanchion_env_strength);
    float stanchion_top = f.head_t - stanchion_hidden;   // ft from the axle
    jm_uv_rect chrome_uv = paint_uv(swatch_chrome), alloy = paint_uv(swatch_alloy);
    vec3 across = v3(1, 0, 0);
    for (float sx : {1.0f, -1.0f}) {
        vec3 foot = with_x(f.axle, sx * f.leg_x);
        for (jm_mesh* m : {&chrome, &shine})
            jm_add_cylinder(*m, add(foot, scale(f.axis, lug_top - 0.02f)), f.axis, stanchion_radius,
                            stanchion_top - lug_top, 12, chrome_uv, false, chrome_uv);
        bike_add_beam(metal, add(foot, scale(f.axis, -0.12f)), add(foot, scale(f.axis, lug_top)), across, 0.075f,
                      0.11f, 0.08f, 0.1f, alloy);
        // Guard: a half shell over the front of the stanchion, outside and inside.
        const int cols = 7;
        std::vector<vec3> outer, inner;
        for (float t : {0.1f, 0.5f, 0.95f})
            for (int side = 0; side < 2; side++)
                for (int j = 0; j < cols; j++) {
                    float k = static_cast<float>(side ? cols - 1 - j : j) / (cols - 1);
                    float a = -1.75f + 3.5f * k;   // rad round the leg from straight ahead
                    float r = guard_radius - (side ? 0.012f : 0.0f);
                    vec3 p = add(add(foot, scale(f.axis, t)),
                                 add(scale(f.forward, r * std::cos(a)), scale(v3(-1, 0, 0), r * std::sin(a))));
                    (side ? inner : outer).push_back(p);
                }
        // Columns sweep from +x round the front to -x, so (column x row)
        // faces forward on the outer shell; the inner one runs back.
        bike_add_grid(plastic, outer, 3, cols, false, paint_uv(region_guard));
        bike_add_grid(plastic, inner, 3, cols, false, paint_uv(region_guard));
    }
    jm_add_cylinder(metal, v3(-f.leg_x - 0.1f, f.axle.y, f.axle.z), across, 0.045f, 2.0f * f.leg_x + 0.2f, 8,
                    chrome_uv, true, chrome_uv);
    // Caliper on the left disc, behind the leg, with its bracket.
    vec3 radial = vec3_normalize_or(v3(0, 0.1f, 0.38f), {0, 0, 1});
    vec3 tangent = v3(0, radial.z, -radial.y);
    vec3 caliper = add(v3(-0.2f, f.axle.y, f.axle.z), scale(radial, front_disc_pad_radius));
    bike_add_beam(metal, sub(caliper, scale(tangent, 0.11f)), add(caliper, scale(tangent, 0.11f)), across, 0.07f,
                  0.06f, 0.07f, 0.06f, paint_uv(swatch_cover));
    bike_add_beam(metal, add(with_x(f.axle, -f.leg_x), scale(f.axis, 0.05f)), with_x(caliper, -0.25f), across, 0.02f,
                  0.04f, 0.02f, 0.04f, paint_uv(swatch_cover));
    jm_model model;
    model.meshes = {plastic, metal, chrome, shine};
    bike_to_body(model, b.fork_lower_position);
    return model;
}

// ---- swingarm

jm_model bike_swingarm_model(const bike_stem& s)
{
    const bike_model& b = *s.model;
    vec3 pivot = b.swingarm_pivot, axle = b.rear_wheel.axle_position;
    vec3 dir = vec3_normalize_or(sub(axle, pivot), {0, 0, 1});
    vec3 up = v3(0, dir.z, -dir.y);   // square to the arm, upward
    auto along = [&](float t) { return lerp(pivot, axle, t); };
    jm_mesh metal = bike_material(metal_shine, metal_specular);
    jm_mesh rubber = bike_material(rubber_shine, rubber_specular);
    jm_uv_rect alloy = paint_uv(swatch_alloy), chrome = paint_uv(swatch_chrome), black = paint_uv(swatch_black);
    vec3 across = v3(1, 0, 0);
    tube_style arm;
    arm.sides = 8, arm.squareness = 0.6f, arm.across = &across, arm.caps = true;
    for (float sx : {1.0f, -1.0f}) {
        std::vector<vec3> k = {with_x(pivot, sx * 0.235f), with_x(along(0.25f), sx * 0.33f),
                               with_x(along(0.6f), sx * 0.37f), with_x(axle, sx * 0.38f),
                               with_x(add(axle, scale(dir, 0.16f)), sx * 0.38f)};
        bike_add_tube(metal, k, {swingarm_half_width, swingarm_half_width, 0.042f, 0.04f, 0.04f},
                      {0.11f, 0.1f, 0.085f, 0.07f, 0.06f}, arm, alloy);
        add_box(metal, with_x(axle, sx * 0.38f), v3(0.045f, 0.075f, 0.11f), paint_uv(swatch_clamp));
    }
    jm_add_cylinder(metal, with_x(pivot, -0.3f), across, 0.07f, 0.6f, 10, alloy, true, alloy);
    bike_add_beam(metal, with_x(along(0.18f), -0.3f), with_x(along(0.18f), 0.3f), dir, 0.09f, 0.06f, 0.09f, 0.06f,
                  alloy);
    jm_add_cylinder(metal, with_x(axle, -0.46f), across, 0.045f, 0.92f, 8, chrome, true, chrome);
    add_box(metal, add(along(0.35f), scale(up, -0.15f)), v3(0.08f, 0.06f, 0.1f), black);   // linkage mount
    // Chain runs from the countershaft sprocket to the rear sprocket, on the left.
    vec3 front = v3(chain_x, pivot.y - 0.13f, pivot.z - 0.25f);
    for (float side : {1.0f, -1.0f})
        bike_add_beam(metal, add(front, v3(0, side * front_sprocket_radius, 0)),
                      add(with_x(axle, chain_x), v3(0, side * rear_sprocket_radius, 0)), across, 0.02f, 0.02f, 0.02f,
                      0.02f, paint_uv(swatch_chain));
    // Chain slider on the left arm, guide under it near the sprocket.
    bike_add_beam(rubber, add(with_x(along(0.02f), -0.27f), scale(up, 0.1f)),
                  add(with_x(along(0.42f), -0.345f), scale(up, 0.08f)), across, 0.05f, 0.03f, 0.05f, 0.03f, black);
    vec3 q = along(0.72f);
    bike_add_slab_x(rubber,
                    {q.z - 0.22f, q.y - 0.04f, q.z + 0.18f, q.y - 0.07f, q.z + 0.1f, q.y - 0.44f, q.z - 0.12f,
                     q.y - 0.42f},
                    chain_x - 0.025f, chain_x + 0.025f, black, black);
    // Rear caliper on the right disc, ahead of the axle, with its bracket.
    vec3 radial = vec3_normalize_or(v3(0, -0.12f, -0.28f), {0, 0, -1});
    vec3 caliper = add(with_x(axle, 0.2f), scale(radial, rear_disc_pad_radius));
    vec3 tangent = v3(0, radial.z, -radial.y);
    bike_add_beam(metal, sub(caliper, scale(tangent, 0.09f)), add(caliper, scale(tangent, 0.09f)), across, 0.06f,
                  0.05f, 0.06f, 0.05f, paint_uv(swatch_cover));
    bike_add_beam(metal, with_x(axle, 0.36f), with_x(caliper, 0.26f), across, 0.02f, 0.04f, 0.02f, 0.04f,
                  paint_uv(swatch_cover));
    jm_model model;
    model.meshes = {metal, rubber};
    bike_to_body(model, b.swingarm_position);
    return model;
}

// ---- number plates

// The back and edges of a plate take the number texture's corner, which is
// the plate's background colour.
static const jm_uv_rect plate_back = {0.01f, 0.01f, 0.03f, 0.03f};

jm_model bike_front_plate_model(const bike_stem& s)
{
    fork_layout f = fork_of(*s.model);
    jm_mesh plate = bike_material(plate_shine, plate_specular);
    // A shield ahead of the clamps, read from the front: s grows toward -x.
    vec3 centre = add(stem(f, 0.25f), scale(f.forward, 0.36f));
    const float outline[] = {-0.36f, -0.4f, 0.36f, -0.4f, 0.46f, 0.25f, 0.4f, 0.4f, -0.4f, 0.4f, -0.46f, 0.25f};
    bike_add_plate(plate, centre, v3(-1, 0, 0), f.axis, outline, 6, plate_thickness, jm_uv_full, plate_back);
    jm_model model;
    model.meshes = {plate};
    bike_to_body(model, f.head);
    return model;
}

jm_model bike_side_plates_model(const bike_stem& s)
{
    panel_outline panel = bike_side_panel_outline(s);
    float zy[8];
    bike_side_plate_corners(s, zy);
    jm_mesh plate = bike_material(plate_shine, plate_specular);
    for (int side : {1, -1}) {
        vec3 origin, u, v, n;
        panel_frame(panel, side, panel.thickness + 0.006f, &origin, &u, &v, &n);
        float outline[8];
        for (int i = 0; i < 4; i++) {
            float along = (origin.z - zy[2 * i]) / std::fabs(u.z);
            outline[2 * i] = side > 0 ? along : -along;
            outline[2 * i + 1] = zy[2 * i + 1];
        }
        // Counter-clockwise in (u, v): the corners run front-to-back on one side.
        float area = 0.0f;
        for (int i = 0; i < 4; i++) {
            int j = (i + 1) % 4;
            area += outline[2 * i] * outline[2 * j + 1] - outline[2 * j] * outline[2 * i + 1];
        }
        if (area < 0.0f)
            for (int i = 0, j = 3; i < j; i++, j--) {
                std::swap(outline[2 * i], outline[2 * j]);
                std::swap(outline[2 * i + 1], outline[2 * j + 1]);
            }
        bike_add_plate(plate, origin, u, v, outline, 4, plate_thickness, jm_uv_full, plate_back);
    }
    jm_model model;
    model.meshes = {plate};
    bike_to_body(model, s.model->frame_position);
    return model;
}
