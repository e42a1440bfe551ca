// rider_skins.cpp -- the riding-gear and helmet textures.
//
// Owns rider_body_skin and rider_head_skin (see rider.h): four colour
// schemes of jersey, pants, gloves and boots on the body's layout, and
// four helmet designs on the helmet's.  Needs paint.h and the layouts of
// rider_body.cpp / rider_head.cpp, whose rows it lines features up with.
// Each region is painted as its part wraps: s around the part from its
// seam, t along it (see the part tables for where each side lands).
#include <cmath>
#include <cstdio>

#include "rider.h"

constexpr uint32_t seed_fabric = 0x6ea12;
constexpr uint32_t seed_shell = 0x4e1e7;
constexpr float fabric_grain = 0.07f;    // brightness swing of the weave
constexpr float shell_grain = 0.025f;    // of the helmet's paint

struct gear_scheme {
    paint_colour jersey, accent, trim;   // jersey body, panels, collar and cuffs
    paint_colour pants, pants_accent;
    paint_colour glove, glove_accent;
    paint_colour boot, boot_accent;      // shaft and shin plate / buckles' straps
    paint_colour pad;                    // chest protector plastic
};

static gear_scheme scheme_of(int i)
{
    static const gear_scheme schemes[rider_scheme_count] = {
        {paint_rgb(196, 28, 34), paint_rgb(242, 242, 240), paint_rgb(26, 26, 30), paint_rgb(34, 34, 38),
         paint_rgb(196, 28, 34), paint_rgb(190, 30, 36), paint_rgb(30, 30, 34), paint_rgb(236, 236, 232),
         paint_rgb(196, 28, 34), paint_rgb(28, 28, 30)},
        {paint_rgb(28, 78, 186), paint_rgb(246, 204, 30), paint_rgb(20, 30, 70), paint_rgb(232, 232, 228),
         paint_rgb(28, 78, 186), paint_rgb(28, 78, 186), paint_rgb(246, 204, 30), paint_rgb(28, 70, 170),
         paint_rgb(236, 236, 232), paint_rgb(236, 236, 232)},
        {paint_rgb(58, 168, 52), paint_rgb(22, 24, 24), paint_rgb(22, 24, 24), paint_rgb(24, 26, 26),
         paint_rgb(58, 168, 52), paint_rgb(22, 24, 24), paint_rgb(58, 168, 52), paint_rgb(30, 30, 32),
         paint_rgb(58, 168, 52), paint_rgb(30, 30, 32)},
        {paint_rgb(236, 112, 18), paint_rgb(24, 34, 82), paint_rgb(24, 34, 82), paint_rgb(24, 34, 82),
         paint_rgb(236, 112, 18), paint_rgb(24, 34, 82), paint_rgb(236, 112, 18), paint_rgb(238, 238, 234),
         paint_rgb(236, 112, 18), paint_rgb(238, 238, 234)},
    };
    return schemes[i >= 0 && i < rider_scheme_count ? i : 0];
}

static paint_colour shade(paint_colour c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

// A rectangle given relative to a region's top-left corner.
static void region_rect(canvas& c, rider_region r, float x0, float y0, float x1, float y1, paint_colour colour)
{
    paint_rect(c, r.x0 + x0, r.y0 + y0, r.x0 + x1, r.y0 + y1, colour);
}

static void fill_region(canvas& c, rider_region r, paint_colour colour)
{
    paint_rect(c, r.x0, r.y0, r.x1, r.y1, colour);
}

// Woven-fabric (or moulded-plastic) brightness noise over a region.
static void grain(canvas& c, rider_region r, const paint_noise& n, float amount, float scale)
{
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) {
            float v = paint_fbm(n, x / scale, y / scale, 64, 3) - 0.5f;
            paint_colour p = paint_get(c, x, y);
            paint_set(c, x, y, shade(p, 1.0f + 2.0f * amount * v));
        }
}

// ---- body

// The torso (or the first-person waist): pants below the belt row, the
// jersey above with side panels, a shoulder yoke and the chest logo.
// Columns: 0 back centre, 1/4 right side, 1/2 front centre, 3/4 left side.
static void paint_torso(canvas& c, rider_region r, const gear_scheme& g, float belt, float chest, float collar)
{
    float w = static_cast<float>(r.x1 - r.x0), h = static_cast<float>(r.y1 - r.y0);
    float belt_y = belt - r.y0;
    fill_region(c, r, g.jersey);
    region_rect(c, r, 0, belt_y, w, h, g.pants);
    region_rect(c, r, 0, belt_y - 3.0f, w, belt_y + 3.0f, shade(g.trim, 0.8f));   // the hem over the waistband
    for (float side : {0.25f, 0.75f}) {                                            // pants hip stripes
        float x = side * w;
        region_rect(c, r, x - 5.0f, belt_y + 3.0f, x + 5.0f, h, g.pants_accent);
    }
    for (float side : {0.25f, 0.75f}) {   // jersey side panels, tapering toward the hem
        float x = r.x0 + side * w, top = std::fmax(static_cast<float>(r.y0), chest - 30.0f);
        const float panel[8] = {x - 20.0f, top, x + 20.0f, top, x + 9.0f, belt - 3.0f, x - 9.0f, belt - 3.0f};
        paint_polygon(c, panel, 4, g.accent);
    }
    if (collar > r.y0) {   // the full torso: yoke, collar and logo
        float collar_y = collar - r.y0;
        region_rect(c, r, 0, 0, w, collar_y + 18.0f, g.accent);
        region_rect(c, r, 0, collar_y + 18.0f, w, collar_y + 22.0f, g.trim);
        region_rect(c, r, 0, 0, w, collar_y, g.trim);
        const char* logo = "VORTRAK";
        float scale = 3.0f, tw = paint_text_width(logo, scale);
        paint_text(c, logo, r.x0 + 0.5f * (w - tw), chest - 0.5f * paint_text_rows * scale, scale, g.accent);
        paint_rect(c, r.x0 + 0.5f * w - 18.0f, chest + 16.0f, r.x0 + 0.5f * w + 18.0f, chest + 19.0f, g.trim);
    }
}

// Columns of a sleeve or glove: 0 underside, 1/4 front (thumb side), 1/2
// top, 3/4 back (outward on the bike).  Rows: shoulder at the top, wrist
// at the bottom.
static void paint_sleeve(canvas& c, rider_region r, const gear_scheme& g, float shoulder, float elbow)
{
    float w = static_cast<float>(r.x1 - r.x0), h = static_cast<float>(r.y1 - r.y0);
    fill_region(c, r, g.jersey);
    region_rect(c, r, 0, 0, w, shoulder - r.y0, g.accent);                         // yoke over the shoulder
    region_rect(c, r, 0.5f * w - 9.0f, shoulder - r.y0, 0.5f * w + 9.0f, h * 0.8f, g.accent);   // top stripe
    region_rect(c, r, 0.5f * w - 3.0f, shoulder - r.y0, 0.5f * w + 3.0f, h * 0.8f, g.trim);
    float e = elbow - r.y0;   // elbow guard patch on the back
    paint_ellipse(c, r.x0 + 0.75f * w, r.y0 + e, 0.12f * w, 18.0f, shade(g.trim, 1.4f));
    region_rect(c, r, 0, h - 22.0f, w, h, g.trim);   // cuff
}

// Columns of a leg or boot shaft: 0 inner side, 1/4 front, 1/2 outer
// side, 3/4 back.  Rows: top of the part at the top.
static void paint_pants(canvas& c, rider_region r, const gear_scheme& g, float knee, float boot)
{
    float w = static_cast<float>(r.x1 - r.x0);
    float k = knee - r.y0, b = boot - r.y0;
    fill_region(c, r, g.pants);
    region_rect(c, r, 0.5f * w - 7.0f, 0, 0.5f * w + 7.0f, b, g.pants_accent);   // outer stripe
    region_rect(c, r, 0, 0, w, 14.0f, shade(g.pants_accent, 0.9f));             // hip yoke
    paint_colour leather = paint_rgb(58, 56, 54);
    region_rect(c, r, 0, k - 34.0f, 0.12f * w, k + 30.0f, leather);   // inner knee leather, both sides of the seam
    region_rect(c, r, 0.88f * w, k - 34.0f, w, k + 30.0f, leather);
    paint_ellipse(c, r.x0 + 0.25f * w, r.y0 + k, 0.15f * w, 30.0f, shade(g.pants_accent, 0.85f));   // knee panel
    for (float dy : {-18.0f, 0.0f, 18.0f})
        region_rect(c, r, 0.25f * w - 0.13f * w, k + dy - 1.0f, 0.25f * w + 0.13f * w, k + dy + 1.0f, shade(g.pants, 0.6f));
}

static void paint_glove(canvas& c, rider_region r, rider_region thumb, const gear_scheme& g)
{
    float w = static_cast<float>(r.x1 - r.x0), h = static_cast<float>(r.y1 - r.y0);
    fill_region(c, r, g.glove);
    region_rect(c, r, 0, 0, w, 0.3f * h, g.glove_accent);                       // gauntlet cuff
    region_rect(c, r, 0, 0.3f * h, w, 0.3f * h + 3.0f, shade(g.glove, 0.5f));
    paint_colour palm = paint_rgb(200, 196, 186);
    region_rect(c, r, 0, 0.35f * h, 0.16f * w, h, palm);                        // palm, both sides of the seam
    region_rect(c, r, 0.84f * w, 0.35f * h, w, h, palm);
    region_rect(c, r, 0.36f * w, 0.5f * h, 0.64f * w, 0.72f * h, g.glove_accent);   // knuckle guard
    for (float f : {0.12f, 0.22f, 0.32f})   // finger seams where the fist curls under
        region_rect(c, r, (0.5f - f) * w - 1.0f, 0.75f * h, (0.5f - f) * w + 1.0f, h, shade(g.glove, 0.55f));
    fill_region(c, thumb, g.glove);
}

// Boot shaft columns as the pants; foot columns: 0 sole, 1/4 inner side,
// 1/2 top, 3/4 outer side; heel at the top, toe at the bottom.
static void paint_boot(canvas& c, rider_region shaft, rider_region foot, const gear_scheme& g, float top, float ankle)
{
    float w = static_cast<float>(shaft.x1 - shaft.x0), h = static_cast<float>(shaft.y1 - shaft.y0);
    paint_colour black = paint_rgb(26, 26, 28), metal = paint_rgb(190, 192, 198);
    fill_region(c, shaft, g.boot);
    region_rect(c, shaft, 0.1f * w, top - shaft.y0 + 8.0f, 0.4f * w, ankle - shaft.y0, g.boot_accent);   // shin plate
    region_rect(c, shaft, 0, 0, w, top - shaft.y0 + 6.0f, black);                                        // rim
    region_rect(c, shaft, 0, 0, 0.09f * w, h, black);   // inner heat guard, both sides of the seam
    region_rect(c, shaft, 0.91f * w, 0, w, h, black);
    for (int i = 0; i < 3; i++) {   // straps round the outer side, buckles on them
        float y = top - shaft.y0 + 22.0f + i * 0.25f * (ankle - top);
        region_rect(c, shaft, 0.38f * w, y, 0.72f * w, y + 7.0f, shade(g.boot_accent, 0.55f));
        region_rect(c, shaft, 0.5f * w, y - 2.0f, 0.6f * w, y + 9.0f, metal);
    }
    float fw = static_cast<float>(foot.x1 - foot.x0), fh = static_cast<float>(foot.y1 - foot.y0);
    fill_region(c, foot, g.boot);
    region_rect(c, foot, 0, 0, 0.17f * fw, fh, black);   // sole, both sides of the seam
    region_rect(c, foot, 0.83f * fw, 0, fw, fh, black);
    region_rect(c, foot, 0, 0.7f * fh, fw, fh, shade(black, 1.6f));   // toe box
    region_rect(c, foot, 0.25f * fw, 0.4f * fh, 0.75f * fw, 0.4f * fh + 8.0f, shade(g.boot_accent, 0.55f));   // instep strap
    region_rect(c, foot, 0.45f * fw, 0.4f * fh - 2.0f, 0.55f * fw, 0.4f * fh + 10.0f, metal);
}

canvas rider_body_skin(int scheme)
{
    const int n = rider_body_skin_size;
    gear_scheme g = scheme_of(scheme);
    rider_body_layout l = rider_body_uv();
    canvas c = canvas_make(n, n, g.jersey);
    paint_torso(c, l.torso, g, l.torso_belt, l.torso_chest, l.torso_collar);
    paint_torso(c, l.waist, g, l.waist_belt, l.waist.y0, l.waist.y0);
    paint_sleeve(c, l.sleeve, g, l.sleeve_shoulder, l.sleeve_elbow);
    paint_pants(c, l.pants, g, l.pants_knee, l.pants_boot);
    paint_glove(c, l.glove, l.thumb, g);
    paint_boot(c, l.boot, l.foot, g, l.boot_top, l.boot_ankle);
    fill_region(c, l.neck, g.trim);   // the collar's neck roll
    region_rect(c, l.neck, 0, 0, static_cast<float>(l.neck.x1 - l.neck.x0), 24.0f, paint_rgb(40, 40, 44));
    fill_region(c, l.pad, g.pad);
    paint_noise noise = paint_noise_make(seed_fabric + static_cast<uint32_t>(scheme));
    for (rider_region r : {l.torso, l.waist, l.sleeve, l.pants, l.glove, l.thumb, l.neck})
        grain(c, r, noise, fabric_grain, 2.0f);
    for (rider_region r : {l.boot, l.foot, l.pad})
        grain(c, r, noise, 0.03f, 6.0f);
    return c;
}

// ---- helmet

struct helmet_design {
    paint_colour base, stripe, second;   // shell paint and its two graphic colours
    paint_colour lens;                   // goggle lens tint
    paint_colour frame;                  // goggle frame and strap
};

static helmet_design design_of(int i)
{
    static const helmet_design designs[rider_scheme_count] = {
        {paint_rgb(240, 240, 236), paint_rgb(200, 24, 30), paint_rgb(24, 24, 28), paint_rgb(60, 70, 90),
         paint_rgb(24, 24, 28)},
        {paint_rgb(28, 70, 180), paint_rgb(248, 206, 32), paint_rgb(240, 240, 236), paint_rgb(40, 120, 200),
         paint_rgb(248, 206, 32)},
        {paint_rgb(22, 24, 26), paint_rgb(70, 190, 60), paint_rgb(200, 200, 196), paint_rgb(30, 160, 80),
         paint_rgb(70, 190, 60)},
        {paint_rgb(240, 118, 20), paint_rgb(24, 34, 84), paint_rgb(244, 244, 240), paint_rgb(220, 120, 40),
         paint_rgb(24, 34, 84)},
    };
    return designs[i >= 0 && i < rider_scheme_count ? i : 0];
}

// Shell columns: 0 back, 1/4 left side, 1/2 front, 3/4 right side; the
// crown at the top row, the rim near the bottom.
static void paint_shell(canvas& c, rider_region r, const helmet_design& d, int design, float strap, float rim)
{
    float w = static_cast<float>(r.x1 - r.x0), h = static_cast<float>(r.y1 - r.y0);
    float sy = strap - r.y0, ry = rim - r.y0;
    fill_region(c, r, d.base);
    switch (design) {
    case 0:   // twin racing stripes over the crown, front to back
        for (float x : {0.0f, 0.5f * w, w}) {
            region_rect(c, r, x - 14.0f, 0, x + 14.0f, ry, d.stripe);
            region_rect(c, r, x - 4.0f, 0, x + 4.0f, ry, d.second);
        }
        break;
    case 1:   // zigzag bolts down each side
        for (float side : {0.25f, 0.75f}) {
            float x = r.x0 + side * w;
            const float bolt[12] = {x - 18, r.y0 + 8.0f, x + 10, r.y0 + 8.0f, x - 2, r.y0 + 0.45f * h,
                                    x + 16, r.y0 + 0.45f * h, x - 14, r.y0 + ry, x + 2, r.y0 + 0.5f * h};
            paint_polygon(c, bolt, 6, d.stripe);
        }
        region_rect(c, r, 0, 0, w, 6.0f, d.second);
        break;
    case 2:   // chevrons pointing forward on both sides
        for (float side : {0.25f, 0.75f})
            for (int k = 0; k < 3; k++) {
                float x = r.x0 + side * w + (side < 0.5f ? 1.0f : -1.0f) * (k * 14.0f - 14.0f), y = r.y0 + 0.3f * h;
                float dir = side < 0.5f ? 1.0f : -1.0f;   // toward the front column
                paint_line(c, x - dir * 10.0f, y - 16.0f, x + dir * 6.0f, y, 6.0f, k == 1 ? d.second : d.stripe);
                paint_line(c, x + dir * 6.0f, y, x - dir * 10.0f, y + 16.0f, 6.0f, k == 1 ? d.second : d.stripe);
            }
        break;
    default:   // a chequered band round the crown
        for (int col = 0; col < 32; col++)
            for (int row = 0; row < 2; row++)
                region_rect(c, r, col * w / 32.0f, 14.0f + row * 8.0f, (col + 1) * w / 32.0f, 22.0f + row * 8.0f,
                            (col + row) % 2 ? d.stripe : d.second);
        break;
    }
    // The face opening round the goggles, the goggle strap and the rim trim.
    paint_ellipse(c, r.x0 + 0.5f * w, r.y0 + sy + 2.0f, 0.2f * w, 17.0f, paint_rgb(18, 18, 20));
    region_rect(c, r, 0, sy - 7.0f, 0.3f * w, sy + 7.0f, d.frame);
    region_rect(c, r, 0.7f * w, sy - 7.0f, w, sy + 7.0f, d.frame);
    const char* word = "VORTRAK";
    float tw = paint_text_width(word, 1.0f);
    for (float x : {0.0f, 0.14f * w, 0.86f * w})
        paint_text(c, word, r.x0 + x - 0.5f * tw, r.y0 + sy - 3.5f, 1.0f, d.base);
    paint_text(c, word, r.x0 + w - 0.5f * tw, r.y0 + sy - 3.5f, 1.0f, d.base);
    region_rect(c, r, 0, ry - 3.0f, w, h, paint_rgb(28, 28, 30));
}

canvas rider_head_skin(int design)
{
    const int n = rider_head_skin_size;
    helmet_design d = design_of(design);
    rider_head_layout l = rider_head_uv();
    canvas c = canvas_make(n, n, d.base);
    paint_shell(c, l.shell, d, design, l.shell_strap, l.shell_rim);
    // Chin bar: columns 0 underside, 1/4 left, 1/2 top, 3/4 right; the tip at the bottom.
    float cw = static_cast<float>(l.chin.x1 - l.chin.x0), ch = static_cast<float>(l.chin.y1 - l.chin.y0);
    fill_region(c, l.chin, d.base);
    region_rect(c, l.chin, 0.4f * cw, 0, 0.6f * cw, ch, d.stripe);
    for (int k = 0; k < 3; k++)   // mouth vents under the tip
        region_rect(c, l.chin, 0.06f * cw + k * 7.0f, 0.55f * ch, 0.06f * cw + k * 7.0f + 4.0f, 0.9f * ch,
                    paint_rgb(20, 20, 22));
    // Peak: its upper and lower faces in the stripe colour, a logo along it.
    fill_region(c, l.visor, d.stripe);
    float vw = static_cast<float>(l.visor.x1 - l.visor.x0);
    region_rect(c, l.visor, 0.45f * vw, 0, 0.55f * vw, static_cast<float>(l.visor.y1 - l.visor.y0), d.second);
    // Goggles: columns 0 top of the frame, 1/4 its back, 1/2 bottom, 3/4 the
    // lens; the left end at the top row.
    float gw = static_cast<float>(l.goggles.x1 - l.goggles.x0), gh = static_cast<float>(l.goggles.y1 - l.goggles.y0);
    fill_region(c, l.goggles, d.frame);
    for (int x = 0; x < static_cast<int>(0.16f * gw); x++) {   // mirrored lens, light at the top
        float f = static_cast<float>(x) / (0.16f * gw);
        paint_colour col = paint_mix(paint_mix(d.lens, paint_rgb(250, 250, 255), 0.55f), shade(d.lens, 0.5f), f);
        region_rect(c, l.goggles, 0.67f * gw + x, 0.1f * gh, 0.67f * gw + x + 1.0f, 0.9f * gh, col);
    }
    paint_noise noise = paint_noise_make(seed_shell + static_cast<uint32_t>(design));
    for (rider_region r : {l.shell, l.chin, l.visor})
        grain(c, r, noise, shell_grain, 8.0f);
    return c;
}
