// bike_wheels.cpp -- the wheel models and the wheel textures.
//
// Owns "front_wheel.jm" and "rear_wheel.jm" (knobby tyre, rim, spokes, hub,
// brake disc, and the rear sprocket) and the pictures of "wheels.png",
// "wheels-alt1.png" and "wheels-alt2.png" (256 x 256, laid out as
// wheel_regions says).  Needs a wheel_spec (the tyre's outer radius is
// ring radius plus section radius, its width follows the section radius)
// and the helpers of bike_art.h.  Promises: the model in the wheel body's
// frame (the axle along x through the origin); the brake discs on the left
// (front) and right (rear), the sprocket on the left in the chain line.
#include <cmath>

#include "bike_art.h"

constexpr float pi_f = 3.14159265358979f;
constexpr float tyre_height = 0.3f;        // ft from the rim's bead seat to the tread
constexpr float knob_height = 0.045f;      // ft the knobs stand above the carcass
constexpr float front_width_share = 0.6f;  // tyre half width per section radius
constexpr float rear_width_share = 0.66f;
constexpr int tyre_segments = 18;
constexpr int knobs_around = 16;           // per row; two rows (centre and alternate shoulders)
constexpr int spokes_per_side = 12;
constexpr float spoke_radius = 0.011f;
constexpr float hub_flange_x = 0.14f, hub_flange_radius = 0.18f;
constexpr float sprocket_x = -0.26f;
constexpr float rubber_shine = 4.0f, rubber_specular = 0.06f;
constexpr float metal_shine = 40.0f, metal_specular = 0.55f;

static vec3 v3(float x, float y, float z) { return {x, y, z}; }
static vec3 add(vec3 a, vec3 b) { return vec3_add(a, b); }
static vec3 scale(vec3 a, float s) { return vec3_scale(a, s); }
static vec3 radial(float a) { return v3(0, std::cos(a), std::sin(a)); }

// One knob: a block on the carcass at angle a and lateral x.
static void add_knob(jm_mesh& m, float a, float x, float base, float half_x, float half_len)
{
    vec3 r = radial(a), t = v3(0, -std::sin(a), std::cos(a));   // (x, r, t) is right-handed
    vec3 c[8];
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++) {
                float top = j ? base + knob_height + 0.012f : base - 0.012f;
                c[i + 2 * j + 4 * k] = add(add(v3(x + (i ? half_x : -half_x), 0, 0), scale(r, top)),
                                           scale(t, (k ? half_len : -half_len) * (j ? 0.85f : 1.0f)));
            }
    bike_add_hexa(m, c, wheel_uv(wheel_knob), 1 << 2);   // the face on the carcass is never seen
}

jm_model bike_wheel_model(const wheel_spec& w, bool rear)
{
    float outer = w.ring_radius + w.section_radius;
    float carcass = outer - knob_height;
    float rim = outer - tyre_height;
    float hw = w.section_radius * (rear ? rear_width_share : front_width_share);
    float th = carcass - rim;
    jm_mesh rubber = bike_material(rubber_shine, rubber_specular);
    jm_mesh metal = bike_material(metal_shine, metal_specular);
    // Tyre: bead to bead over the crown.
    const jm_profile_point tyre[] = {
        {rim - 0.01f, -0.6f * hw},          {rim + 0.35f * th, -0.97f * hw}, {rim + 0.65f * th, -hw},
        {carcass - 0.06f, -0.85f * hw},     {carcass, 0.0f},                 {carcass - 0.06f, 0.85f * hw},
        {rim + 0.65f * th, hw},             {rim + 0.35f * th, 0.97f * hw},  {rim - 0.01f, 0.6f * hw},
    };
    jm_add_lathe(rubber, v3(0, 0, 0), v3(1, 0, 0), tyre, 9, tyre_segments, wheel_uv(wheel_tyre));
    for (int i = 0; i < knobs_around; i++) {
        float a = 2.0f * pi_f * static_cast<float>(i) / knobs_around;
        add_knob(rubber, a, 0.0f, carcass - 0.005f, 0.28f * hw, 0.075f);
        float side = (i % 2) ? 1.0f : -1.0f;
        add_knob(rubber, a + pi_f / knobs_around, side * 0.72f * hw, carcass - 0.04f, 0.2f * hw, 0.065f);
    }
    // Rim: a channel from the right flange round its well to the left flange.
    const jm_profile_point channel[] = {{rim + 0.005f, 0.13f}, {rim - 0.07f, 0.1f}, {rim - 0.07f, -0.1f},
                                        {rim + 0.005f, -0.13f}};
    jm_add_lathe(metal, v3(0, 0, 0), v3(1, 0, 0), channel, 4, tyre_segments, wheel_uv(wheel_rim));
    // Hub with its two spoke flanges.
    float hx = rear ? 0.28f : 0.26f;
    const jm_profile_point hub[] = {{0.05f, -hx},  {0.11f, -hx},   {0.19f, -0.15f}, {0.19f, -0.12f}, {0.12f, -0.1f},
                                    {0.12f, 0.1f}, {0.19f, 0.12f}, {0.19f, 0.15f},  {0.11f, hx},     {0.05f, hx}};
    jm_add_lathe(metal, v3(0, 0, 0), v3(1, 0, 0), hub, 10, 8, wheel_uv(wheel_hub));
    // Spokes, laced tangentially so that neighbours cross.
    tube_style spoke;
    spoke.sides = 3;
    for (int side = 0; side < 2; side++) {
        float sx = side ? -1.0f : 1.0f;
        for (int k = 0; k < spokes_per_side; k++) {
            float a = 2.0f * pi_f * (static_cast<float>(k) + 0.5f * static_cast<float>(side)) / spokes_per_side;
            float lace = (k % 2) ? 0.5f : -0.5f;
            vec3 from = add(v3(sx * hub_flange_x, 0, 0), scale(radial(a), hub_flange_radius));
            vec3 to = add(v3(sx * 0.035f, 0, 0), scale(radial(a + lace), rim - 0.07f));
            bike_add_tube(metal, {from, to}, {spoke_radius}, {spoke_radius}, spoke, wheel_uv(wheel_spoke));
        }
    }
    // Brake disc (petal edge) and, at the back, the sprocket.
    if (rear) {
        bike_add_ring(metal, v3(0.2f, 0, 0), v3(1, 0, 0), 0.12f, 0.36f, 0.34f, 18, 0.02f, wheel_uv(wheel_disc));
        bike_add_ring(metal, v3(sprocket_x, 0, 0), v3(-1, 0, 0), 0.14f, 0.38f, 0.35f, 24, 0.025f,
                      wheel_uv(wheel_sprocket));
    } else {
        bike_add_ring(metal, v3(-0.2f, 0, 0), v3(-1, 0, 0), 0.12f, 0.45f, 0.43f, 20, 0.02f, wheel_uv(wheel_disc));
    }
    jm_model model;
    model.meshes = {rubber, metal};
    bike_to_body(model, v3(0, 0, 0));
    return model;
}

// ---- textures

struct wheel_colours {
    paint_colour rim, hub, sprocket;
};

static wheel_colours wheel_variant(int variant)
{
    switch (variant) {
    case 1: return {paint_rgb(214, 166, 52), paint_rgb(24, 24, 26), paint_rgb(214, 166, 52)};   // gold rims
    case 2: return {paint_rgb(204, 206, 210), paint_rgb(28, 78, 200), paint_rgb(196, 30, 28)};  // silver and blue
    default: return {paint_rgb(26, 26, 28), paint_rgb(180, 182, 186), paint_rgb(190, 192, 196)}; // black rims
    }
}

static void fill(canvas& c, const pixel_rect& r, paint_colour col)
{
    paint_rect(c, static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
               static_cast<float>(r.y1), col);
}

// Horizontal bands across a region, each a colour at a fraction of its height (top down).
static void band(canvas& c, const pixel_rect& r, float f0, float f1, paint_colour col)
{
    float h = static_cast<float>(r.y1 - r.y0);
    paint_rect(c, static_cast<float>(r.x0), r.y0 + f0 * h, static_cast<float>(r.x1), r.y0 + f1 * h, col);
}

canvas bike_wheel_canvas(int variant)
{
    wheel_colours wc = wheel_variant(variant);
    canvas c = canvas_make(wheel_tex_size, wheel_tex_size, paint_rgb(40, 40, 42));
    // Tyre: sidewalls at the top and bottom of the region, the crown between.
    const pixel_rect& tyre = wheel_regions[wheel_tyre];
    fill(c, tyre, paint_rgb(44, 43, 42));
    band(c, tyre, 0.3f, 0.7f, paint_rgb(26, 25, 24));
    for (float f : {0.12f, 0.86f})
        band(c, tyre, f, f + 0.025f, paint_rgb(92, 90, 88));   // the moulded rim line
    for (int x = tyre.x0; x < tyre.x1; x += 8)   // sipes across the crown
        paint_rect(c, static_cast<float>(x), tyre.y0 + 0.34f * 128, x + 2.0f, tyre.y0 + 0.66f * 128,
                   paint_rgb(18, 18, 18));
    const pixel_rect& knob = wheel_regions[wheel_knob];
    fill(c, knob, paint_rgb(30, 29, 28));
    band(c, knob, 0.0f, 0.35f, paint_rgb(48, 47, 45));
    // Rim: bright machined flanges at both ends, the anodised channel between.
    const pixel_rect& rim = wheel_regions[wheel_rim];
    fill(c, rim, wc.rim);
    band(c, rim, 0.0f, 0.12f, paint_mix(wc.rim, paint_rgb(235, 235, 235), 0.6f));
    band(c, rim, 0.88f, 1.0f, paint_mix(wc.rim, paint_rgb(235, 235, 235), 0.6f));
    band(c, rim, 0.4f, 0.6f, paint_mix(wc.rim, paint_rgb(0, 0, 0), 0.3f));
    const pixel_rect& hub = wheel_regions[wheel_hub];
    fill(c, hub, wc.hub);
    band(c, hub, 0.45f, 0.55f, paint_mix(wc.hub, paint_rgb(255, 255, 255), 0.3f));
    fill(c, wheel_regions[wheel_spoke], paint_rgb(196, 198, 202));
    // Disc: dark carrier inside, polished track with drilled holes outside.
    const pixel_rect& disc = wheel_regions[wheel_disc];
    fill(c, disc, paint_rgb(150, 152, 156));
    band(c, disc, 0.55f, 1.0f, paint_rgb(70, 70, 74));
    for (int x = disc.x0 + 4; x < disc.x1; x += 8)
        paint_ellipse(c, x + 0.5f, disc.y0 + 0.3f * 64, 2.0f, 2.5f, paint_rgb(30, 30, 32));
    const pixel_rect& sprocket = wheel_regions[wheel_sprocket];
    fill(c, sprocket, wc.sprocket);
    band(c, sprocket, 0.0f, 0.25f, paint_mix(wc.sprocket, paint_rgb(255, 255, 255), 0.35f));
    return c;
}
