// bike_frame.cpp -- the frame body's model, "<stem>_frame.jm".
//
// Owns the shapes that ride on the frame: twin aluminium spars (round steel
// tubes for the orange make) with the downtube, cradle and subframe, head
// tube, footpegs and shock; the engine (crankcase with covers, cylinder and
// head, intake boot, radiators, countershaft sprocket); the exhaust (a
// header pipe for four-strokes, an expansion chamber for two-strokes, and
// the silencer); and the plastics (shrouds, tank, seat, side panels, rear
// fender, airbox).  Needs the stem (catalogue geometry and styling) and the
// helpers of bike_art.h.  Promises: meshes in the order plastics, seat,
// frame metal, engine, exhaust, then the exhaust pipe again as an
// environment-mapped mesh (the lit pass stops at the first of those).
//
// Points come from the catalogue where it has them (steering head and
// fork axis, swingarm pivot, axles, footpegs, frame width); the rest are
// the typical layout of a full-size motocross bike, in bike space (x right,
// y up, z rearward, feet), matched to the generic collision shapes.
#include <algorithm>
#include <cmath>

#include "bike_art.h"

// Frame tubes.
constexpr float head_tube_radius = 0.085f;
constexpr float spar_half_width = 0.045f;     // twin spars, across
constexpr float steel_tube_radius = 0.05f;    // the orange make's round tubes
constexpr float cradle_half_width = 0.045f;
constexpr float cradle_half_height = 0.055f;
constexpr float subframe_radius = 0.033f;
// Engine: crankcase outline about its centre at z 3.3 on its base at y 1.03.
constexpr float crank_z = 3.3f, crank_base_y = 1.03f;
constexpr float crankcase_half_width = 0.22f;
constexpr float cylinder_tilt = 0.2443f;       // rad, forward lean of the cylinder (14 degrees)
// Exhaust.
constexpr float header_radius = 0.062f;
constexpr float silencer_radius_four = 0.19f, silencer_radius_two = 0.15f;
constexpr float pipe_env_strength = 0.35f;
// Materials: specular exponent and grey specular level.
constexpr float plastic_shine = 20.0f, plastic_specular = 0.3f;
constexpr float seat_shine = 3.0f, seat_specular = 0.05f;
constexpr float metal_shine = 40.0f, metal_specular = 0.5f;
constexpr float engine_shine = 16.0f, engine_specular = 0.3f;
constexpr float pipe_shine = 60.0f, pipe_specular = 0.7f;

static vec3 v3(float x, float y, float z) { return {x, y, z}; }
static vec3 add(vec3 a, vec3 b) { return vec3_add(a, b); }
static vec3 sub(vec3 a, vec3 b) { return vec3_sub(a, b); }
static vec3 scale(vec3 a, float s) { return vec3_scale(a, s); }
static vec3 lerp(vec3 a, vec3 b, float t) { return add(a, scale(sub(b, a), t)); }
static vec3 with_x(vec3 p, float x) { return {x, p.y, p.z}; }

// Steering axis (up along the fork) of a record.
static vec3 steer_axis(const bike_model& m)
{
    return vec3_normalize_or(sub(m.steering_head_position, m.fork_lower_position), {0, 1, 0});
}

// ---- plastics

static void add_plastics(jm_mesh& m, const bike_stem& s)
{
    panel_outline shroud = bike_shroud_outline(s), panel = bike_side_panel_outline(s);
    for (int side : {1, -1}) {
        bike_add_side_piece(m, shroud, side, paint_uv(side > 0 ? region_shroud_right : region_shroud_left),
                            paint_uv(region_plain_base));
        bike_add_side_piece(m, panel, side, paint_uv(side > 0 ? region_panel_right : region_panel_left),
                            paint_uv(region_plain_panel));
    }
    // Tank between the shrouds, under the front of the seat.
    tube_style tank;
    vec3 across = v3(1, 0, 0);
    tank.sides = 10, tank.squareness = 0.3f, tank.across = &across, tank.caps = true;
    std::vector<vec3> tank_path = {v3(0, 2.85f, 2.4f), v3(0, 2.89f, 2.75f), v3(0, 2.9f, 3.2f), v3(0, 2.91f, 3.65f)};
    bike_add_tube(m, tank_path, {0.2f, 0.3f, 0.32f, 0.27f}, {0.13f, 0.23f, 0.26f, 0.21f}, tank,
                  paint_uv(region_plain_base));
    // Rear fender, from under the seat to its raised tail.
    std::vector<vec3> fender = {v3(0, 2.97f, 5.2f), v3(0, 2.99f, 5.6f), v3(0, 3.03f, 6.0f), v3(0, 3.08f, 6.35f),
                                v3(0, 3.14f, 6.65f)};
    bike_add_sheet(m, fender, {0.3f, 0.31f, 0.29f, 0.25f, 0.19f}, 0.08f, 0.02f, paint_uv(region_rear_fender),
              paint_uv(region_rear_fender));
    // The airbox fills the space between the side panels.
    const jm_uv_rect black = paint_uv(swatch_black);
    const jm_uv_rect faces[6] = {black, black, black, black, black, black};
    jm_add_box(m, v3(-0.3f, 2.3f, 4.1f), v3(0.3f, 2.98f, 5.4f), faces);
}

static void add_seat(jm_mesh& m)
{
    tube_style seat;
    vec3 across = v3(1, 0, 0);
    seat.sides = 10, seat.squareness = 0.55f, seat.across = &across, seat.caps = true;
    std::vector<vec3> path = {v3(0, 3.09f, 3.38f), v3(0, 3.06f, 3.7f),  v3(0, 3.055f, 4.2f), v3(0, 3.055f, 5.0f),
                              v3(0, 3.06f, 5.7f),  v3(0, 3.07f, 6.0f), v3(0, 3.07f, 6.12f)};
    bike_add_tube(m, path, {0.12f, 0.2f, 0.29f, 0.3f, 0.25f, 0.17f, 0.08f},
                  {0.07f, 0.1f, 0.11f, 0.11f, 0.11f, 0.09f, 0.05f}, seat, paint_uv(region_seat));
}

// ---- frame metal

static void add_frame_tubes(jm_mesh& m, const bike_stem& s)
{
    const bike_model& b = *s.model;
    vec3 head = b.steering_head_position, a = steer_axis(b);
    jm_uv_rect frame = paint_uv(swatch_frame);
    bool steel = s.make == make_orange;
    jm_add_cylinder(m, sub(head, scale(a, 0.32f)), a, head_tube_radius, 0.46f, 8, frame, true, frame);
    vec3 across = v3(1, 0, 0);
    tube_style spar;
    spar.sides = 8, spar.squareness = steel ? 0.0f : 0.7f, spar.across = &across, spar.caps = true;
    tube_style cradle = spar;
    cradle.sides = 6;
    tube_style round;   // subframe: both ends buried in other parts
    round.sides = 6, round.across = &across;
    vec3 pivot = b.swingarm_pivot;
    for (float sx : {1.0f, -1.0f}) {
        std::vector<vec3> k = {add(sub(head, scale(a, 0.06f)), v3(sx * 0.09f, 0, 0.06f)), v3(sx * 0.27f, 2.68f, 2.75f),
                               v3(sx * 0.33f, 2.5f, 3.45f),  v3(sx * 0.34f, 2.12f, 3.92f),
                               v3(sx * 0.33f, pivot.y + 0.04f, pivot.z + 0.03f), v3(sx * 0.31f, 1.2f, pivot.z - 0.05f)};
        std::vector<vec3> path = k;
        std::vector<float> h, w;
        for (size_t i = 0; i < path.size(); i++) {
            float f = static_cast<float>(i) / static_cast<float>(path.size() - 1);
            // Deepest round the pivot, where the swingarm hangs.
            float deep = 0.1f + 0.04f * std::exp(-std::pow((f - 0.8f) / 0.12f, 2.0f));
            h.push_back(steel ? steel_tube_radius : deep);
            w.push_back(steel ? steel_tube_radius : spar_half_width);
        }
        bike_add_tube(m, path, w, h, spar, frame);
        // Downtube splitting into the cradle under the engine.
        std::vector<vec3> d = {add(sub(head, scale(a, 0.28f)), v3(0, 0, 0.03f)), v3(sx * 0.03f, 2.0f, 2.38f),
                               v3(sx * 0.13f, 1.45f, 2.47f), v3(sx * 0.19f, 1.1f, 2.68f),
                               v3(sx * 0.2f, 0.98f, 3.2f),   v3(sx * 0.21f, 1.0f, 3.9f),
                               v3(sx * 0.29f, 1.18f, pivot.z - 0.05f)};
        bike_add_tube(m, d, {steel ? steel_tube_radius : cradle_half_width},
                      {steel ? steel_tube_radius : cradle_half_height}, cradle, frame);
        // Subframe: upper rails and lower struts to the seat's tail.
        bike_add_tube(m, {v3(sx * 0.31f, 2.52f, 3.8f), v3(sx * 0.22f, 2.92f, 5.95f)}, {subframe_radius},
                      {subframe_radius}, round, frame);
        bike_add_tube(m, {v3(sx * 0.31f, 1.85f, 4.1f), v3(sx * 0.22f, 2.8f, 5.35f)}, {subframe_radius},
                      {subframe_radius}, round, frame);
    }
    // Footpegs at the catalogue's peg points (frame axes).
    for (int p : {rider_peg_left, rider_peg_right}) {
        vec3 peg = add(b.frame_position, b.rider_points[p]);
        float sx = peg.x < 0.0f ? -1.0f : 1.0f;
        bike_add_beam(m, with_x(peg, sx * 0.28f), with_x(peg, peg.x + sx * 0.14f), v3(0, 0, 1), 0.07f, 0.03f, 0.07f,
                      0.03f, paint_uv(swatch_chrome));
    }
    // Skid plate under the cradle.
    bike_add_beam(m, v3(0, 0.95f, 2.62f), v3(0, 0.97f, 3.98f), across, 0.2f, 0.02f, 0.2f, 0.02f,
                  paint_uv(swatch_alloy));
    // Shock: body and reservoir, spring, shaft, lower eye.
    vec3 top = v3(0, 2.6f, 4.32f), bottom = v3(0, pivot.y - 0.22f, 4.55f);
    vec3 dir = vec3_normalize_or(sub(bottom, top), {0, -1, 0});
    float len = vec3_length(sub(bottom, top));
    jm_uv_rect alloy = paint_uv(swatch_alloy), chrome = paint_uv(swatch_chrome);
    jm_add_cylinder(m, top, dir, 0.07f, 0.55f * len, 8, alloy, true, alloy);
    jm_add_cylinder(m, add(top, v3(0.13f, 0, 0)), dir, 0.055f, 0.4f * len, 8, alloy, true, alloy);
    jm_add_cylinder(m, lerp(top, bottom, 0.12f), dir, 0.115f, 0.66f * len, 10, paint_uv(swatch_spring), false,
                    alloy);
    jm_add_cylinder(m, lerp(top, bottom, 0.55f), dir, 0.03f, 0.45f * len, 6, chrome, false, chrome);
    jm_add_cylinder(m, add(bottom, v3(-0.06f, 0, 0)), v3(1, 0, 0), 0.05f, 0.12f, 8, alloy, true, alloy);
}

// ---- engine

struct engine_points {
    vec3 base;      // cylinder base centre
    vec3 up;        // cylinder axis
    vec3 forward;   // perpendicular to it, forward and a little down
    vec3 port;      // exhaust port
};

static engine_points engine_layout(const bike_stem& s)
{
    float e = s.engine_scale;
    engine_points p;
    p.base = v3(0, crank_base_y + 0.95f * e, crank_z - 0.05f);
    p.up = v3(0, std::cos(cylinder_tilt), -std::sin(cylinder_tilt));
    p.forward = v3(0, -std::sin(cylinder_tilt), -std::cos(cylinder_tilt));
    if (s.two_stroke)   // through the cylinder's front, low down
        p.port = add(p.base, add(scale(p.up, 0.18f * e), scale(p.forward, 0.17f * e)));
    else   // the front of the head
        p.port = add(p.base, add(scale(p.up, 0.47f * e), scale(p.forward, 0.21f * e)));
    return p;
}

static void add_engine(jm_mesh& m, const bike_stem& s)
{
    const bike_model& b = *s.model;
    float e = s.engine_scale;
    jm_uv_rect eng = paint_uv(swatch_engine), cover = paint_uv(swatch_cover), black = paint_uv(swatch_black);
    static const float crankcase[] = {2.55f, 1.15f, 2.52f, 1.5f, 2.68f, 1.82f, 2.95f, 2.0f, 3.55f, 1.98f,
                                      3.95f, 1.8f,  4.05f, 1.45f, 3.92f, 1.13f, 3.45f, 1.03f, 2.85f, 1.03f};
    std::vector<float> zy;
    for (size_t i = 0; i < sizeof crankcase / sizeof crankcase[0]; i += 2) {
        zy.push_back(crank_z + (crankcase[i] - crank_z) * e);
        zy.push_back(crank_base_y + (crankcase[i + 1] - crank_base_y) * e);
    }
    float hw = crankcase_half_width * e;
    bike_add_slab_x(m, zy, -hw, hw, eng, eng);
    // Clutch cover on the right, ignition cover on the left.
    jm_add_cylinder(m, v3(hw - 0.01f, crank_base_y + 0.42f * e, crank_z + 0.05f), v3(1, 0, 0), 0.3f * e, 0.07f, 12,
                    cover, true, cover);
    jm_add_cylinder(m, v3(-hw + 0.01f, crank_base_y + 0.47f * e, crank_z - 0.3f * e), v3(-1, 0, 0), 0.24f * e, 0.06f,
                    10, cover, true, cover);
    engine_points p = engine_layout(s);
    vec3 across = v3(1, 0, 0);
    float cyl = s.two_stroke ? 0.4f * e : 0.36f * e;
    vec3 top = add(p.base, scale(p.up, cyl));
    bike_add_beam(m, p.base, top, across, 0.14f * e, 0.17f * e, 0.13f * e, 0.16f * e, eng);
    if (s.two_stroke) {   // a low head with its dome
        vec3 head = add(top, scale(p.up, 0.12f * e));
        bike_add_beam(m, top, head, across, 0.15f * e, 0.18f * e, 0.13f * e, 0.15f * e, cover);
        jm_add_cylinder(m, head, p.up, 0.07f * e, 0.05f, 8, cover, true, cover);
    } else {   // a tall head and its valve cover
        vec3 head = add(top, scale(p.up, 0.22f * e));
        bike_add_beam(m, top, head, across, 0.17f * e, 0.21f * e, 0.17f * e, 0.21f * e, eng);
        bike_add_beam(m, head, add(head, scale(p.up, 0.05f * e)), across, 0.13f * e, 0.16f * e, 0.12f * e, 0.15f * e,
                      black);
    }
    // Intake boot from the back of the cylinder to the airbox.
    vec3 intake = add(add(p.base, scale(p.up, 0.3f * e)), scale(p.forward, -0.17f * e));
    bike_add_tube(m, {intake, v3(0, 2.5f, 4.12f)}, {0.08f}, {0.08f}, tube_style{}, black);
    // Radiators each side of the downtube, leaning with the fork.
    vec3 a = steer_axis(b);
    vec3 depth = vec3_cross(v3(1, 0, 0), a);   // rearward, square to the fork
    for (float sx : {1.0f, -1.0f}) {
        vec3 c0 = v3(sx * 0.255f, 2.28f, 2.55f), c[8];
        for (int k = 0; k < 2; k++)
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 2; i++)
                    c[i + 2 * j + 4 * k] =
                        add(c0, add(add(v3(i ? 0.04f : -0.04f, 0, 0), scale(a, j ? 0.35f : -0.35f)),
                                    scale(depth, k ? 0.2f : -0.2f)));
        bike_add_hexa(m, c, paint_uv(swatch_radiator));
    }
    // Countershaft sprocket on the left, just ahead of the pivot.
    bike_add_ring(m, v3(-0.27f, b.swingarm_pivot.y - 0.13f, b.swingarm_pivot.z - 0.25f), v3(1, 0, 0), 0.03f, 0.12f,
                  0.105f, 14, 0.03f, paint_uv(swatch_chain));
}

// ---- exhaust

// The pipe from the port to the silencer: centre line and radius.
static void exhaust_pipe(const bike_stem& s, std::vector<vec3>* path, std::vector<float>* radius)
{
    engine_points p = engine_layout(s);
    vec3 inlet = v3(0.42f, 2.0f, 4.72f);
    std::vector<vec3> k;
    std::vector<float> r;
    if (s.two_stroke) {   // the chamber swells under the front of the engine and narrows to the stinger
        float g = s.engine_scale / 0.88f;
        k = {p.port, add(p.port, scale(p.forward, 0.12f)), v3(0.06f, 1.7f, 2.6f), v3(0.26f, 1.42f, 2.55f),
             v3(0.44f, 1.3f, 2.95f), v3(0.47f, 1.42f, 3.5f), v3(0.47f, 1.72f, 3.98f), v3(0.44f, 1.92f, 4.4f), inlet};
        r = {0.065f, 0.075f, 0.11f * g, 0.15f * g, 0.17f * g, 0.16f * g, 0.11f * g, 0.06f, 0.04f};
    } else {   // the header runs down past the radiators and back along the right side
        k = {p.port, add(p.port, scale(p.forward, 0.1f)), v3(0.08f, 1.95f, 2.55f), v3(0.28f, 1.72f, 2.6f),
             v3(0.39f, 1.75f, 2.95f), v3(0.41f, 1.84f, 3.6f), v3(0.42f, 1.93f, 4.25f), inlet};
        r.assign(k.size(), header_radius);
    }
    *path = bike_smooth_path(k, 2);
    // Radii follow the knots: each knot's value over its span.
    radius->clear();
    for (size_t i = 0; i < path->size(); i++) {
        float f = static_cast<float>(i) / 2.0f;
        size_t lo = static_cast<size_t>(f), hi = std::min(lo + 1, r.size() - 1);
        radius->push_back(r[lo] + (r[hi] - r[lo]) * (f - static_cast<float>(lo)));
    }
}

static void add_exhaust(jm_mesh& m, const bike_stem& s, const std::vector<vec3>& path, const std::vector<float>& r)
{
    tube_style pipe;
    pipe.sides = s.two_stroke ? 8 : 6;
    bike_add_tube(m, path, r, r, pipe, paint_uv(swatch_header));
    // Silencer: a canister with a cone at the front and a capped end.
    vec3 inlet = path.back();
    vec3 outlet = s.two_stroke ? v3(0.45f, 2.38f, 5.95f) : v3(0.45f, 2.44f, 6.3f);
    vec3 dir = vec3_normalize_or(sub(outlet, inlet), {0, 0, 1});
    float len = vec3_length(sub(outlet, inlet));
    float rad = s.two_stroke ? silencer_radius_two : silencer_radius_four;
    const jm_profile_point can[] = {{0.05f, -0.02f},        {0.6f * rad, 0.1f},     {0.95f * rad, 0.26f},
                                    {rad, 0.4f},            {rad, len - 0.12f},     {0.9f * rad, len - 0.03f},
                                    {0.6f * rad, len, 0, 1}, {0.25f * rad, len, 0, 1}};
    jm_add_lathe(m, inlet, dir, can, 8, 10, paint_uv(swatch_silencer));
    jm_add_cylinder(m, add(inlet, scale(dir, len - 0.01f)), dir, 0.25f * rad, 0.08f, 6, paint_uv(swatch_chrome),
                    false, paint_uv(swatch_chrome));
}

jm_model bike_frame_model(const bike_stem& s)
{
    jm_model model;
    jm_mesh plastics = bike_material(plastic_shine, plastic_specular);
    add_plastics(plastics, s);
    jm_mesh seat = bike_material(seat_shine, seat_specular);
    add_seat(seat);
    jm_mesh metal = bike_material(metal_shine, metal_specular);
    add_frame_tubes(metal, s);
    jm_mesh engine = bike_material(engine_shine, engine_specular);
    add_engine(engine, s);
    std::vector<vec3> pipe;
    std::vector<float> radius;
    exhaust_pipe(s, &pipe, &radius);
    jm_mesh exhaust = bike_material(pipe_shine, pipe_specular);
    add_exhaust(exhaust, s, pipe, radius);
    // The pipe's reflection, drawn over the lit pipe in the environment pass.
    jm_mesh shine = bike_env_material(pipe_env_strength);
    tube_style st;
    st.sides = s.two_stroke ? 8 : 6;
    bike_add_tube(shine, pipe, radius, radius, st, paint_uv(swatch_header));
    model.meshes = {plastics, seat, metal, engine, exhaust, shine};
    bike_to_body(model, s.model->frame_position);
    return model;
}
