// screens_sky.cpp -- the sky box faces and the environment map.
//
// Owns "sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm" and
// "sky-env.ppm" (binary PPM, sky_side x sky_side), every pixel taken from
// one direction function, sky_colour, so neighbouring faces agree along
// their shared edges and the environment map shows the same sky.
//
// Face orientation (world: y up, north -z, east +x), seen from inside the
// box; a, b run -1..1 across a face, a to the right, b downward, and the
// first pixel row is the top of the face:
//   north (a, -b, -1)   east (1, -b, a)   south (-a, -b, 1)   west (-1, -b, -a)
//   up    (a, 1, -b)    -- as seen looking up while facing north: its
//                          bottom row meets the north face's top row.
// The box is drawn with texture coordinates 1/128 .. 127/128 on each face,
// so the image covers a little more than its face: texture coordinate t
// maps to a = 2 (t - 1/128) / (126/128) - 1, which puts the face's edge,
// as drawn, exactly on the direction where its neighbour begins.
//
// Environment map: angular, centred on straight up; the texel at (s, t)
// (s along the row, t down the rows, both 0..1) shows the direction r with
// normalise(r.xz) * acos(r.y) / (2 pi) + 0.5 = (s, t): the horizon is the
// circle of radius 1/4, straight down the border circle and the corners.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "data/image.h"
#include "paint.h"
#include "screens.h"

constexpr int sky_side = 256;                    // pixels per face and of the environment map
constexpr int sky_sub = 2;                       // samples per pixel along each axis
constexpr float face_inset = 1.0f / 128.0f;      // texture coordinate where the drawn face begins
constexpr uint32_t seed_clouds = 0xc10d5;
constexpr uint32_t seed_hills = 0x4111e5;
constexpr float pi = 3.14159265358979f;

// The afternoon: horizon matched to the tracks' fog so distant ground
// melts into it; the sun where the outdoor track's light comes from.
constexpr sky_rgb horizon = {0.72f, 0.78f, 0.86f};
constexpr sky_rgb zenith = {0.23f, 0.45f, 0.80f};
constexpr sky_rgb sun_tint = {1.0f, 0.92f, 0.78f};
constexpr float sun_dir[3] = {-0.55f, 0.60f, 0.50f};   // toward the sun, not normalised
constexpr sky_rgb cloud_lit = {0.99f, 0.99f, 0.98f};
constexpr sky_rgb cloud_shade = {0.74f, 0.77f, 0.84f};
constexpr sky_rgb far_hills = {0.50f, 0.58f, 0.68f};
constexpr sky_rgb near_hills = {0.38f, 0.47f, 0.40f};
constexpr sky_rgb fields = {0.36f, 0.43f, 0.30f};
constexpr sky_rgb dirt_near = {0.45f, 0.35f, 0.25f};
constexpr sky_rgb dirt_far = {0.30f, 0.23f, 0.17f};
constexpr float cloud_dome = 0.22f;    // flattening of the cloud layer toward the horizon
constexpr float cloud_scale = 2.4f;    // noise cells per unit of the cloud layer
constexpr float cloud_lo = 0.50f, cloud_hi = 0.70f;   // noise values from clear to solid cloud

// ---- the direction function

struct hill_wave {
    float amplitude;   // radians of elevation
    int frequency;     // whole waves per turn, so the silhouette closes on itself
    float phase;       // radians
};

struct sky_model {
    paint_noise clouds;
    hill_wave far[7], near[9];
    float far_base, near_base;   // radians
    vec3 sun;                    // unit, toward the sun
};

static sky_model make_sky()
{
    sky_model m;
    m.clouds = paint_noise_make(seed_clouds);
    paint_random r = paint_random_make(seed_hills);
    const int far_f[7] = {1, 2, 3, 5, 8, 13, 21};
    const float far_a[7] = {0.018f, 0.012f, 0.008f, 0.005f, 0.003f, 0.0015f, 0.0008f};
    for (int i = 0; i < 7; i++)
        m.far[i] = {far_a[i], far_f[i], paint_random_range(r, 0.0f, 2.0f * pi)};
    // The near ridge ends in a ragged tree line: high waves, small, folded.
    const int near_f[9] = {2, 4, 7, 11, 17, 31, 47, 71, 97};
    const float near_a[9] = {0.008f, 0.006f, 0.004f, 0.002f, 0.0015f, 0.0010f, 0.0008f, 0.0006f, 0.0005f};
    for (int i = 0; i < 9; i++)
        m.near[i] = {near_a[i], near_f[i], paint_random_range(r, 0.0f, 2.0f * pi)};
    m.far_base = 0.040f;
    m.near_base = 0.016f;
    m.sun = vec3_normalize_or({sun_dir[0], sun_dir[1], sun_dir[2]}, {0, 1, 0});
    return m;
}

static const sky_model& sky()
{
    static const sky_model m = make_sky();
    return m;
}

static sky_rgb mix(sky_rgb a, sky_rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

static float smoothstep(float lo, float hi, float x)
{
    float t = std::fmin(std::fmax((x - lo) / (hi - lo), 0.0f), 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

static float ridge(const hill_wave* w, int n, float base, float azimuth, bool folded)
{
    float h = base;
    for (int i = 0; i < n; i++) {
        float s = std::sin(static_cast<float>(w[i].frequency) * azimuth + w[i].phase);
        h += w[i].amplitude * (folded && w[i].frequency > 20 ? std::fabs(s) : s);
    }
    return std::fmax(h, 0.004f);
}

static sky_rgb clouds_over(const sky_model& m, sky_rgb base, vec3 d)
{
    float fade = smoothstep(0.02f, 0.28f, d.y);
    if (fade <= 0.0f)
        return base;
    float k = cloud_scale / (d.y + cloud_dome);
    float u = d.x * k, v = d.z * k;
    float density = paint_fbm(m.clouds, u + 7.3f, v + 3.1f, 32, 5);
    float cover = smoothstep(cloud_lo, cloud_hi, density) * fade;
    if (cover <= 0.0f)
        return base;
    // Thicker cloud toward the sun means this side is in its shadow.
    float toward = paint_fbm(m.clouds, u + 7.3f + m.sun.x * 0.35f, v + 3.1f + m.sun.z * 0.35f, 32, 5);
    sky_rgb cloud = mix(cloud_lit, cloud_shade, smoothstep(-0.04f, 0.06f, toward - density));
    return mix(base, cloud, 0.93f * cover);
}

sky_rgb sky_colour(vec3 dir, bool dirt)
{
    const sky_model& m = sky();
    vec3 d = vec3_normalize_or(dir, {0, 1, 0});
    float elevation = std::asin(std::fmax(-1.0f, std::fmin(1.0f, d.y)));
    float azimuth = std::atan2(d.x, -d.z);   // 0 north, east at +pi/2
    if (elevation < 0.0f) {
        float depth = smoothstep(0.0f, 0.5f, -elevation);
        return dirt ? mix(dirt_near, dirt_far, depth) : mix(mix(near_hills, fields, 0.5f), fields, depth);
    }
    float near_h = ridge(m.near, 9, m.near_base, azimuth, true);
    if (elevation < near_h)   // the near ridge, hazier toward its foot
        return mix(near_hills, horizon, 0.25f * (1.0f - elevation / near_h));
    float far_h = ridge(m.far, 7, m.far_base, azimuth, false);
    if (elevation < far_h)
        return mix(far_hills, horizon, 0.45f * (1.0f - elevation / far_h));
    sky_rgb c = mix(horizon, zenith, std::sqrt(elevation / (0.5f * pi)));
    float g = std::fmax(vec3_dot(d, m.sun), 0.0f);
    float glow = 0.16f * std::pow(g, 8.0f) + 0.30f * std::pow(g, 90.0f) + 0.45f * std::pow(g, 1400.0f);
    c = {c.r + sun_tint.r * glow, c.g + sun_tint.g * glow, c.b + sun_tint.b * glow};
    return clouds_over(m, c, d);
}

// ---- images

enum sky_face { face_n, face_e, face_s, face_w, face_u, face_count };

static const char* const face_names[face_count] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};

static vec3 face_direction(int face, float a, float b)
{
    switch (face) {
    case face_n: return {a, -b, -1.0f};
    case face_e: return {1.0f, -b, a};
    case face_s: return {-a, -b, 1.0f};
    case face_w: return {-1.0f, -b, -a};
    default: return {a, 1.0f, -b};
    }
}

// Face coordinate (-1..1 over the drawn face) of a texture coordinate.
static float face_coordinate(float t) { return 2.0f * (t - face_inset) / (1.0f - 2.0f * face_inset) - 1.0f; }

static vec3 env_direction(float s, float t)
{
    float dx = s - 0.5f, dz = t - 0.5f, rho = std::sqrt(dx * dx + dz * dz);
    if (rho <= 0.0f)
        return {0, 1, 0};
    float theta = std::fmin(2.0f * pi * rho, pi);
    float k = std::sin(theta) / rho;
    return {dx * k, std::cos(theta), dz * k};
}

static uint8_t to_byte(float v)
{
    return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

// Renders sky_side x sky_side pixels, each the mean of sky_sub^2 samples;
// `direction(s, t)` maps a texture coordinate to a direction.
template <typename F>
static void render(image* img, bool dirt, F direction)
{
    image_alloc(img, sky_side, sky_side, image_rgb8);
    const float n = static_cast<float>(sky_side), w = 1.0f / (sky_sub * sky_sub);
    for (int y = 0; y < sky_side; y++)
        for (int x = 0; x < sky_side; x++) {
            sky_rgb sum = {0, 0, 0};
            for (int sy = 0; sy < sky_sub; sy++)
                for (int sx = 0; sx < sky_sub; sx++) {
                    float s = (static_cast<float>(x) + (sx + 0.5f) / sky_sub) / n;
                    float t = (static_cast<float>(y) + (sy + 0.5f) / sky_sub) / n;
                    sky_rgb c = sky_colour(direction(s, t), dirt);
                    sum = {sum.r + c.r * w, sum.g + c.g * w, sum.b + c.b * w};
                }
            uint8_t* p = img->pixels + (static_cast<size_t>(y) * sky_side + x) * 3;
            p[0] = to_byte(sum.r), p[1] = to_byte(sum.g), p[2] = to_byte(sum.b);
        }
}

static bool write_ppm(const std::string& dir, const char* name, const image& img)
{
    std::string path = dir + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ppm_write(path.c_str(), img)) {
        fprintf(stderr, "datagen: can't write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool screens_sky(const std::string& dir)
{
    bool ok = true;
    for (int f = 0; ok && f < face_count; f++) {
        image img{};
        render(&img, false, [f](float s, float t) { return face_direction(f, face_coordinate(s), face_coordinate(t)); });
        ok = write_ppm(dir, face_names[f], img);
        image_free(&img);
    }
    if (!ok)
        return false;
    image env{};
    render(&env, true, env_direction);
    ok = write_ppm(dir, "sky-env.ppm", env);
    image_free(&env);
    return ok;
}
