// rider_head.cpp -- the helmet: shell, chin bar, peak visor and goggles.
//
// Owns rider_head_model and rider_head_uv (see rider.h).  Needs
// rider_loft.h.  The model is rigid (version 1) and lies in the head
// frame the pose code hands the drawing: origin at the head point, x to
// the right, y up, z the head's rearward axis.  The face therefore looks
// toward -z: the chin bar and the peak stick out toward -z, the back of
// the shell is at +z.  The head point is the top of the neck, so the shell
// reaches 0.12 ft below it (the neck goes up into it) and 0.75 ft above.
#include <cmath>
#include <vector>

#include "rider.h"
#include "rider_loft.h"

constexpr float shell_centre_z = -0.03f;     // ft: the skull sits a little ahead of the neck
constexpr float goggle_height = 0.31f;       // ft above the head point, the eyes' line
constexpr float goggle_radius_x = 0.405f;    // ft: their path round the face, across
constexpr float goggle_radius_z = 0.495f;    // ft: ... and ahead of the shell's centre
constexpr float pi_f = 3.14159265358979f;

constexpr float shell_shininess = 40.0f, shell_specular = 0.6f;
constexpr float lens_shininess = 64.0f, lens_specular = 0.9f;

// Texture layout, pixels of the 256 x 256 helmet skin.
static const rider_region shell_px = {0, 0, 256, 128};
static const rider_region chin_px = {0, 128, 128, 192};
static const rider_region visor_px = {128, 128, 256, 192};
static const rider_region goggles_px = {0, 192, 256, 256};

static jm_uv_rect region_uv(rider_region r, bool first_on_top)
{
    const float size = static_cast<float>(rider_head_skin_size);
    float s0 = r.x0 / size, s1 = r.x1 / size, top = 1.0f - r.y0 / size, bottom = 1.0f - r.y1 / size;
    return first_on_top ? jm_uv_rect{s0, top, s1, bottom} : jm_uv_rect{s0, bottom, s1, top};
}

struct head_part {
    std::vector<loft_station> st;
    loft_form form;   // stations pointer set by form_of
};

static loft_form form_of(const head_part& p)
{
    loft_form s = p.form;
    s.stations = p.st.data();
    s.count = static_cast<int>(p.st.size());
    return s;
}

// Shell rows, top to bottom: height, half extents back, front and across.
struct shell_row {
    float y, back, front, half_width;
};
static const shell_row shell_rows[] = {
    {0.745f, 0, 0, 0},        {0.73f, 0.13f, 0.14f, 0.12f}, {0.68f, 0.28f, 0.3f, 0.26f},
    {0.6f, 0.38f, 0.41f, 0.35f}, {0.48f, 0.45f, 0.465f, 0.4f}, {0.31f, 0.47f, 0.465f, 0.415f},
    {0.18f, 0.46f, 0.43f, 0.41f}, {0.06f, 0.42f, 0.37f, 0.385f}, {-0.05f, 0.36f, 0.3f, 0.34f},
    {-0.11f, 0.3f, 0.24f, 0.29f}, {-0.12f, 0.22f, 0.17f, 0.21f}, {-0.12f, 0, 0, 0},
};
constexpr int shell_strap_station = 5, shell_rim_station = 9;

// Down -y from the crown: axis 1 is +z (the back's extent on its positive
// side), axis 2 (path x axis 1) is -x, so s runs back, left, front, right.
static head_part shell_part()
{
    head_part p;
    for (const shell_row& r : shell_rows)
        p.st.push_back({{0.0f, r.y, shell_centre_z}, r.back, r.front, r.half_width, 1});
    p.form = {nullptr, 0, {0.0f, 0.0f, 1.0f}, 2.2f, 0.0f, 24, 0.0f, region_uv(shell_px, true), nullptr};
    return p;
}

// Forward rows of the chin bar and the peak: z, centre height, half
// extents up, down and across.
struct front_row {
    float z, y, top, bottom, half_width;
};

static head_part front_part(const front_row* rows, int count, float exponent, float bend, int segments,
                            rider_region px)
{
    head_part p;
    for (int i = 0; i < count; i++)
        p.st.push_back({{0.0f, rows[i].y, rows[i].z}, rows[i].top, rows[i].bottom, rows[i].half_width, 1});
    p.form = {nullptr, 0, {0.0f, 1.0f, 0.0f}, exponent, bend, segments, 0.5f, region_uv(px, true), nullptr};
    return p;
}

// The chin bar: the beak below the goggles, tapering to a rounded point.
static const front_row chin_rows[] = {
    {-0.18f, 0.1f, 0, 0, 0},           {-0.22f, 0.1f, 0.13f, 0.16f, 0.3f},  {-0.34f, 0.085f, 0.12f, 0.15f, 0.3f},
    {-0.46f, 0.06f, 0.1f, 0.12f, 0.24f}, {-0.55f, 0.035f, 0.075f, 0.09f, 0.16f}, {-0.61f, 0.01f, 0.045f, 0.05f, 0.09f},
    {-0.635f, 0.0f, 0, 0, 0},
};

// The peak: a thin arched blade over the goggles, its sides lower.
static const front_row visor_rows[] = {
    {-0.3f, 0.56f, 0, 0, 0},           {-0.34f, 0.56f, 0.014f, 0.014f, 0.3f}, {-0.5f, 0.585f, 0.014f, 0.014f, 0.32f},
    {-0.64f, 0.61f, 0.013f, 0.013f, 0.29f}, {-0.73f, 0.63f, 0.012f, 0.012f, 0.21f}, {-0.76f, 0.64f, 0, 0, 0},
};
constexpr float visor_arch = 1.2f;   // 1/ft: the peak's sides drop 1.2 x^2

// The goggles: a band round the face from one cheek to the other at eye
// height, standing a little proud of the shell.  The path runs toward +x,
// so axis 2 (path x up) faces the rear and the lens faces the -axis 2 side.
static head_part goggles_part()
{
    static const float angle[] = {-80, -70, -45, -20, 0, 20, 45, 70, 80};   // degrees round from the front
    static const float half_height[] = {0, 0.055f, 0.075f, 0.085f, 0.085f, 0.085f, 0.075f, 0.055f, 0};
    head_part p;
    for (int i = 0; i < 9; i++) {
        float a = angle[i] * pi_f / 180.0f;
        float h = half_height[i], depth = h > 0.0f ? 0.035f : 0.0f;
        vec3 c = {goggle_radius_x * std::sin(a), goggle_height, shell_centre_z - goggle_radius_z * std::cos(a)};
        p.st.push_back({c, h, h, depth, 1});
    }
    p.form = {nullptr, 0, {0.0f, 1.0f, 0.0f}, 3.0f, 0.0f, 10, 0.0f, region_uv(goggles_px, true), nullptr};
    return p;
}

#define COUNT(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

static head_part chin_part() { return front_part(chin_rows, COUNT(chin_rows), 2.4f, 0.0f, 14, chin_px); }
static head_part visor_part() { return front_part(visor_rows, COUNT(visor_rows), 2.0f, visor_arch, 12, visor_px); }

static jm_mesh material(float shininess, float specular)
{
    jm_mesh m;
    m.shininess = shininess;
    m.r = m.g = m.b = specular;
    return m;
}

jm_model rider_head_model()
{
    jm_mesh shell = material(shell_shininess, shell_specular);
    loft_add(shell, form_of(shell_part()), 0);
    loft_add(shell, form_of(chin_part()), 0);
    loft_add(shell, form_of(visor_part()), 0);
    jm_mesh lens = material(lens_shininess, lens_specular);
    loft_add(lens, form_of(goggles_part()), 0);
    jm_model m;
    m.version = 1;
    m.meshes.push_back(shell);
    m.meshes.push_back(lens);
    return m;
}

rider_head_layout rider_head_uv()
{
    rider_head_layout l;
    l.shell = shell_px, l.chin = chin_px, l.visor = visor_px, l.goggles = goggles_px;
    head_part part = shell_part();
    loft_form shell = form_of(part);
    const float size = static_cast<float>(rider_head_skin_size);
    l.shell_strap = (1.0f - loft_station_t(shell, shell_strap_station)) * size;
    l.shell_rim = (1.0f - loft_station_t(shell, shell_rim_station)) * size;
    return l;
}
