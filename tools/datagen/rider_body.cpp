// rider_body.cpp -- the skinned rider body, its first-person cut and the back plate.
//
// Owns rider_body_model, rider_plate_model and rider_body_uv (see rider.h).
// Needs bike/catalogue.h for the bind pose the game's pose code turns, and
// rider_loft.h for the surfaces.  Every part is a loft fitted round the
// bind pose: the torso and neck whole, the right arm, glove, shoulder cup,
// pants leg and boot built once and mirrored into the left ones.
//
// Weights are smooth functions of the rest position, so neighbouring parts
// that overlap at a joint (sleeve in the torso, pants leg in the seat)
// bend alike: the shoulder blends torso into upper arm over about 0.4 ft,
// the elbow and knee hand over within 0.18 / 0.17 ft of the joint, and the
// seat's front and bottom follow the thighs while the buttocks stay with
// the torso.  Hands and boots belong wholly to forearms and shins.
#include <cmath>
#include <vector>

#include "bike/catalogue.h"
#include "rider.h"
#include "rider_loft.h"

// Joints of the bind pose (right side; the left mirrors it).
static const vec3 elbow_r = bike_rider_bind_pose[bone_forearm_r];
static const vec3 shoulder_r = bike_rider_bind_pose[bone_upper_arm_r];
static const vec3 knee_r = bike_rider_bind_pose[bone_shin_r];
static const vec3 hip_r = bike_rider_bind_pose[bone_thigh_r];
static const vec3 pelvis = bike_rider_bind_pose[bone_torso];
static const float forearm_length = bike_models[0].rider_limb_lengths[1];   // elbow to the grip, ft
static const float shin_length = bike_models[0].rider_limb_lengths[3];      // knee to the sole, ft
static const float hand_x = elbow_r.x + forearm_length;   // the grip the fist closes round
static const float foot_y = knee_r.y - shin_length;       // the peg under the sole

constexpr float shoulder_blend_in = 0.16f;    // ft inside the shoulder where the upper arm starts to pull
constexpr float shoulder_blend_out = 0.24f;   // ft outside it where the sleeve is all upper arm
constexpr float elbow_blend = 0.18f;          // ft either side of the elbow
constexpr float knee_blend = 0.17f;           // ft either side of the knee
constexpr float seat_split = 0.22f;           // ft either side of the middle where the seat changes thigh
constexpr float sole_drop = 0.02f;            // ft from the foot point down to the sole

// Material of the fabric and of the hard gear (boots, shoulder cups).
constexpr float cloth_shininess = 6.0f, cloth_specular = 0.12f;
constexpr float gear_shininess = 22.0f, gear_specular = 0.4f;
constexpr float plate_shininess = 16.0f, plate_specular = 0.3f;

static const int mirror_bones[rider_bone_count] = {
    bone_forearm_r, bone_forearm_l, bone_upper_arm_r, bone_upper_arm_l, bone_shin_r,
    bone_shin_l,    bone_thigh_r,   bone_thigh_l,     bone_torso,
};

// ---- weights

static float ramp(float e0, float e1, float x)
{
    float t = (x - e0) / (e1 - e0);
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return t * t * (3.0f - 2.0f * t);
}

// Share of the thighs in the seat and upper legs: none above the hips'
// top, all below the crotch, less at the buttocks (which stay with the
// torso when the legs swing forward) down to the top of the thighs.
static float hip_share(vec3 p)
{
    float down = ramp(hip_r.y + 0.16f, hip_r.y - 0.22f, p.y);
    float near_hip = ramp(hip_r.y - 0.52f, hip_r.y - 0.17f, p.y);
    float back = 0.75f * ramp(0.08f, 0.38f, p.z - hip_r.z);
    return down * (1.0f - back * near_hip);
}

static float shoulder_share(float x)
{
    return ramp(shoulder_r.x - shoulder_blend_in, shoulder_r.x + shoulder_blend_out, x);
}

static void weigh_torso(vec3 p, float* w)
{
    float arm = shoulder_share(std::fabs(p.x)) * ramp(shoulder_r.y - 0.52f, shoulder_r.y - 0.18f, p.y);
    float leg = hip_share(p);
    float right = ramp(-seat_split, seat_split, p.x);
    w[bone_torso] = 1.0f - arm - leg;
    w[p.x >= 0.0f ? bone_upper_arm_r : bone_upper_arm_l] += arm;
    w[bone_thigh_r] += leg * right;
    w[bone_thigh_l] += leg * (1.0f - right);
}

static void weigh_arm_r(vec3 p, float* w)
{
    float arm = shoulder_share(p.x);
    float fore = ramp(elbow_r.x - elbow_blend, elbow_r.x + elbow_blend, p.x);
    w[bone_torso] = 1.0f - arm;
    w[bone_upper_arm_r] = arm * (1.0f - fore);
    w[bone_forearm_r] = arm * fore;
}

static void weigh_leg_r(vec3 p, float* w)
{
    float leg = hip_share(p);
    float shin = ramp(knee_r.y + knee_blend, knee_r.y - knee_blend, p.y);
    w[bone_torso] = 1.0f - leg;
    w[bone_thigh_r] = leg * (1.0f - shin);
    w[bone_shin_r] = leg * shin;
}

// ---- texture layout (pixels of the 512 x 512 body skin)

static const rider_region torso_px = {0, 0, 256, 256};
static const rider_region sleeve_px = {256, 0, 384, 256};
static const rider_region pants_px = {384, 0, 512, 256};
static const rider_region glove_px = {0, 256, 128, 384};
static const rider_region thumb_px = {128, 256, 160, 288};
static const rider_region boot_px = {160, 256, 288, 384};
static const rider_region foot_px = {288, 256, 416, 384};
static const rider_region neck_px = {416, 256, 512, 320};
static const rider_region pad_px = {416, 320, 512, 384};
static const rider_region waist_px = {0, 384, 256, 512};

// The region as texture coordinates; the loft's first station lands on
// the region's top row when first_on_top, else on its bottom row.
static jm_uv_rect region_uv(rider_region r, int size, bool first_on_top)
{
    float s0 = static_cast<float>(r.x0) / size, s1 = static_cast<float>(r.x1) / size;
    float top = 1.0f - static_cast<float>(r.y0) / size, bottom = 1.0f - static_cast<float>(r.y1) / size;
    return first_on_top ? jm_uv_rect{s0, top, s1, bottom} : jm_uv_rect{s0, bottom, s1, top};
}

static float row_of(float t, int size) { return (1.0f - t) * static_cast<float>(size); }

// ---- parts

struct part {
    std::vector<loft_station> st;
    vec3 up;
    float exponent;
    int segments;
    float seam;
    jm_uv_rect uv;
    loft_weigher weigher;
};

static loft_form form_of(const part& p)
{
    return {p.st.data(), static_cast<int>(p.st.size()), p.up, p.exponent, 0.0f, p.segments, p.seam, p.uv, p.weigher};
}

// Torso rows: height, back and front depth, half width, rows to the next.
struct torso_row {
    float y, back, front, half_width;
    int rows;
};

// Pelvis to collar, the seat's bottom closing at the crotch.  The waist
// belt is station belt_station, the chest protector's fullest row
// chest_station, the collar collar_station.
static const torso_row torso_rows[] = {
    {-1.17f, 0.0f, 0.0f, 0.0f, 2},     {-1.15f, 0.2f, 0.16f, 0.22f, 1},  {-1.09f, 0.33f, 0.26f, 0.38f, 1},
    {-0.97f, 0.41f, 0.31f, 0.5f, 1},   {-0.78f, 0.42f, 0.32f, 0.545f, 2}, {-0.52f, 0.36f, 0.31f, 0.525f, 1},
    {-0.32f, 0.32f, 0.31f, 0.495f, 1}, {-0.08f, 0.32f, 0.34f, 0.505f, 1}, {0.22f, 0.34f, 0.42f, 0.56f, 1},
    {0.5f, 0.36f, 0.45f, 0.6f, 1},     {0.72f, 0.36f, 0.42f, 0.6f, 1},    {0.9f, 0.33f, 0.34f, 0.52f, 1},
    {1.0f, 0.28f, 0.27f, 0.4f, 1},     {1.06f, 0.22f, 0.21f, 0.26f, 1},   {1.08f, 0.0f, 0.0f, 0.0f, 1},
};
constexpr int belt_station = 6, chest_station = 8, collar_station = 12;
// The first-person cut: the same hips and seat, closed by a lid just above the belt.
constexpr int waist_rows = 8;   // torso rows it keeps, up to and including -0.08
static const torso_row waist_lid[] = {
    {-0.02f, 0.26f, 0.27f, 0.42f, 1}, {0.03f, 0.12f, 0.12f, 0.2f, 1}, {0.045f, 0.0f, 0.0f, 0.0f, 1},
};

static part torso_part(bool first_person)
{
    part p{{}, {0.0f, 0.0f, 1.0f}, 2.3f, 24, 0.0f, {}, weigh_torso};
    auto add = [&](const torso_row& r) { p.st.push_back({{0.0f, r.y, pelvis.z}, r.back, r.front, r.half_width, r.rows}); };
    int count = first_person ? waist_rows : static_cast<int>(sizeof torso_rows / sizeof torso_rows[0]);
    for (int i = 0; i < count; i++)
        add(torso_rows[i]);
    if (first_person)
        for (const torso_row& r : waist_lid)
            add(r);
    p.uv = region_uv(first_person ? waist_px : torso_px, rider_body_skin_size, false);
    return p;
}

static part neck_part()
{
    static const torso_row rows[] = {
        {0.92f, 0.16f, 0.16f, 0.16f, 2}, {1.1f, 0.155f, 0.15f, 0.15f, 1}, {1.22f, 0.14f, 0.14f, 0.14f, 1},
        {1.27f, 0.1f, 0.1f, 0.1f, 1},    {1.3f, 0.0f, 0.0f, 0.0f, 1},
    };
    part p{{}, {0.0f, 0.0f, 1.0f}, 2.0f, 12, 0.0f, region_uv(neck_px, rider_body_skin_size, false), weigh_torso};
    for (const torso_row& r : rows)
        p.st.push_back({{0.0f, r.y, 0.0f}, r.back, r.front, r.half_width, r.rows});
    return p;
}

// Arm rows (right arm, along +x): where (from which joint), centre offset
// up and back, half extents up, down and fore-aft.
enum arm_joint { at_shoulder, at_elbow, at_hand };
struct arm_row {
    arm_joint from;
    float dx, dy, dz, top, bottom, depth;
    int rows;
};

static float arm_x(arm_joint j, float dx)
{
    return (j == at_shoulder ? shoulder_r.x : j == at_elbow ? elbow_r.x : hand_x) + dx;
}

static part arm_part(const arm_row* rows, int count, rider_region px, float exponent, int segments)
{
    part p{{}, {0.0f, 1.0f, 0.0f}, exponent, segments, 0.5f, region_uv(px, rider_body_skin_size, true), weigh_arm_r};
    for (int i = 0; i < count; i++) {
        const arm_row& r = rows[i];
        p.st.push_back({{arm_x(r.from, r.dx), shoulder_r.y + r.dy, shoulder_r.z + r.dz}, r.top, r.bottom, r.depth,
                        r.rows});
    }
    return p;
}

// The jersey sleeve, shoulder (inside the torso) to wrist, an elbow guard
// swelling its back (which faces outward on the bike).
static const arm_row sleeve_rows[] = {
    {at_shoulder, -0.276f, 0, 0, 0, 0, 0, 1},
    {at_shoulder, -0.256f, 0, 0, 0.17f, 0.17f, 0.18f, 1},
    {at_shoulder, -0.136f, 0, 0, 0.215f, 0.21f, 0.225f, 1},
    {at_shoulder, 0.064f, 0, 0, 0.225f, 0.2f, 0.215f, 2},
    {at_shoulder, 0.344f, -0.005f, 0, 0.19f, 0.18f, 0.18f, 1},
    {at_elbow, -0.276f, -0.01f, 0, 0.165f, 0.16f, 0.165f, 1},
    {at_elbow, -0.116f, -0.01f, 0.005f, 0.155f, 0.155f, 0.16f, 1},
    {at_elbow, 0.0f, -0.01f, 0.02f, 0.155f, 0.15f, 0.175f, 1},
    {at_elbow, 0.124f, -0.01f, 0.01f, 0.16f, 0.155f, 0.17f, 1},
    {at_elbow, 0.344f, -0.01f, 0, 0.155f, 0.15f, 0.16f, 1},
    {at_hand, -0.506f, -0.01f, 0, 0.13f, 0.13f, 0.14f, 1},
    {at_hand, -0.266f, -0.01f, 0, 0.11f, 0.11f, 0.12f, 1},
    {at_hand, -0.206f, -0.01f, 0, 0.07f, 0.07f, 0.08f, 1},
    {at_hand, -0.186f, -0.01f, 0, 0, 0, 0, 1},
};
constexpr int sleeve_shoulder_station = 3, sleeve_elbow_station = 7;

// The glove: gauntlet cuff over the sleeve's end, then the fist closed
// round the grip (centred on the hand point), knuckles on top.
static const arm_row glove_rows[] = {
    {at_hand, -0.366f, 0, 0, 0, 0, 0, 1},
    {at_hand, -0.336f, 0, 0, 0.125f, 0.125f, 0.135f, 1},
    {at_hand, -0.206f, 0, 0, 0.135f, 0.13f, 0.145f, 1},
    {at_hand, -0.136f, 0.005f, -0.01f, 0.14f, 0.14f, 0.165f, 1},
    {at_hand, -0.006f, 0, -0.005f, 0.15f, 0.16f, 0.175f, 1},
    {at_hand, 0.114f, -0.01f, 0, 0.14f, 0.16f, 0.17f, 1},
    {at_hand, 0.194f, -0.03f, 0, 0.1f, 0.12f, 0.15f, 1},
    {at_hand, 0.234f, -0.04f, 0, 0.05f, 0.06f, 0.09f, 1},
    {at_hand, 0.249f, -0.04f, 0, 0, 0, 0, 1},
};

// The thumb, wrapped under the front of the grip.
static const arm_row thumb_rows[] = {
    {at_hand, -0.156f, -0.055f, -0.11f, 0, 0, 0, 1},
    {at_hand, -0.106f, -0.075f, -0.14f, 0.05f, 0.05f, 0.05f, 1},
    {at_hand, -0.026f, -0.095f, -0.17f, 0.048f, 0.048f, 0.048f, 1},
    {at_hand, 0.044f, -0.11f, -0.185f, 0.042f, 0.042f, 0.042f, 1},
    {at_hand, 0.074f, -0.115f, -0.19f, 0, 0, 0, 1},
};

// The chest protector's shoulder cup, over the top of the shoulder.
static const arm_row pad_rows[] = {
    {at_shoulder, -0.196f, 0.1f, 0, 0, 0, 0, 1},
    {at_shoulder, -0.136f, 0.1f, 0, 0.13f, 0.05f, 0.2f, 1},
    {at_shoulder, 0.004f, 0.1f, 0, 0.17f, 0.06f, 0.27f, 1},
    {at_shoulder, 0.164f, 0.1f, 0, 0.14f, 0.05f, 0.25f, 1},
    {at_shoulder, 0.244f, 0.1f, 0, 0.08f, 0.03f, 0.16f, 1},
    {at_shoulder, 0.274f, 0.1f, 0, 0, 0, 0, 1},
};

// Leg rows (right leg, down -y): where, centre offset out and back, half
// extents back, front and across.
enum leg_joint { at_hip, at_knee, at_foot };
struct leg_row {
    leg_joint from;
    float dy, dx, dz, back, front, width;
    int rows;
};

static float leg_y(leg_joint j, float dy) { return (j == at_hip ? hip_r.y : j == at_knee ? knee_r.y : foot_y) + dy; }

static part leg_part(const leg_row* rows, int count, rider_region px, float exponent, int segments)
{
    part p{{}, {0.0f, 0.0f, 1.0f}, exponent, segments, 0.25f, region_uv(px, rider_body_skin_size, true), weigh_leg_r};
    for (int i = 0; i < count; i++) {
        const leg_row& r = rows[i];
        p.st.push_back({{hip_r.x + r.dx, leg_y(r.from, r.dy), hip_r.z + r.dz}, r.back, r.front, r.width, r.rows});
    }
    return p;
}

// Pants, from inside the seat to inside the boot, knee guard under the
// fabric at the front of the knee.
static const leg_row pants_rows[] = {
    {at_hip, 0.28f, 0, 0, 0, 0, 0, 1},
    {at_hip, 0.24f, 0, 0, 0.14f, 0.14f, 0.13f, 1},
    {at_hip, 0.1f, 0, 0, 0.25f, 0.23f, 0.21f, 1},
    {at_hip, -0.12f, 0.005f, 0, 0.28f, 0.26f, 0.235f, 2},
    {at_hip, -0.47f, 0.01f, -0.01f, 0.25f, 0.24f, 0.215f, 1},
    {at_knee, 0.508f, 0.01f, -0.01f, 0.22f, 0.21f, 0.195f, 1},
    {at_knee, 0.228f, 0, -0.02f, 0.19f, 0.2f, 0.18f, 1},
    {at_knee, 0.108f, 0, -0.03f, 0.18f, 0.21f, 0.18f, 1},
    {at_knee, 0.0f, 0, -0.035f, 0.175f, 0.215f, 0.18f, 1},
    {at_knee, -0.112f, 0, -0.03f, 0.17f, 0.2f, 0.17f, 1},
    {at_knee, -0.242f, 0, -0.02f, 0.16f, 0.18f, 0.16f, 1},
    {at_knee, -0.412f, 0, 0, 0.14f, 0.15f, 0.14f, 1},
    {at_knee, -0.472f, 0, 0, 0, 0, 0, 1},
};
constexpr int pants_knee_station = 8, pants_boot_station = 10;

// The boot's shaft, from its rim below the knee to the ankle.
static const leg_row shaft_rows[] = {
    {at_knee, -0.192f, 0, 0, 0, 0, 0, 1},
    {at_knee, -0.212f, 0, 0, 0.175f, 0.19f, 0.175f, 1},
    {at_knee, -0.292f, 0, 0, 0.185f, 0.2f, 0.185f, 1},
    {at_knee, -0.592f, 0, -0.005f, 0.17f, 0.19f, 0.17f, 1},
    {at_foot, 0.759f, 0, 0, 0.16f, 0.17f, 0.16f, 1},
    {at_foot, 0.459f, 0, 0.01f, 0.16f, 0.16f, 0.155f, 1},
    {at_foot, 0.289f, 0, 0.01f, 0.12f, 0.12f, 0.12f, 1},
    {at_foot, 0.249f, 0, 0.01f, 0, 0, 0, 1},
};
constexpr int boot_top_station = 1, boot_ankle_station = 5;

// The boot's foot, heel to toe along -z: z, centre height above the sole,
// half extents up, down and across.  Its sole is flat, just under the
// foot point, the footpeg under the arch.
struct foot_row {
    float z, y, top, bottom, width;
    int rows;
};
static const foot_row foot_rows[] = {
    {0.36f, 0.14f, 0, 0, 0, 1},          {0.33f, 0.15f, 0.13f, 0.14f, 0.11f, 1},
    {0.22f, 0.21f, 0.26f, 0.2f, 0.145f, 1}, {0.02f, 0.21f, 0.24f, 0.21f, 0.16f, 1},
    {-0.2f, 0.15f, 0.15f, 0.15f, 0.16f, 1}, {-0.42f, 0.11f, 0.1f, 0.11f, 0.15f, 1},
    {-0.56f, 0.085f, 0.07f, 0.085f, 0.12f, 1}, {-0.63f, 0.05f, 0.035f, 0.05f, 0.07f, 1},
    {-0.655f, 0.04f, 0, 0, 0, 1},
};

static part foot_part()
{
    part p{{}, {0.0f, 1.0f, 0.0f}, 3.0f, 14, 0.5f, region_uv(foot_px, rider_body_skin_size, true), weigh_leg_r};
    float sole = foot_y - sole_drop;
    for (const foot_row& r : foot_rows)
        p.st.push_back({{hip_r.x, sole + r.y, hip_r.z + r.z}, r.top, r.bottom, r.width, r.rows});
    return p;
}

#define COUNT(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

static part sleeve_part() { return arm_part(sleeve_rows, COUNT(sleeve_rows), sleeve_px, 2.2f, 12); }
static part glove_part() { return arm_part(glove_rows, COUNT(glove_rows), glove_px, 2.6f, 12); }
static part thumb_part() { return arm_part(thumb_rows, COUNT(thumb_rows), thumb_px, 2.0f, 8); }
static part pad_part() { return arm_part(pad_rows, COUNT(pad_rows), pad_px, 2.2f, 12); }
static part pants_part() { return leg_part(pants_rows, COUNT(pants_rows), pants_px, 2.2f, 14); }
static part shaft_part() { return leg_part(shaft_rows, COUNT(shaft_rows), boot_px, 2.4f, 14); }

// Adds a part, and its mirror image when it is one of a pair.
static void add_part(jm_mesh& mesh, const part& p, bool paired)
{
    size_t first_index = mesh.triangles.size();
    int first = loft_add(mesh, form_of(p), rider_bone_count);
    if (paired)
        loft_mirror_x(mesh, first, first_index, mirror_bones, rider_bone_count);
}

static jm_mesh material(float shininess, float specular)
{
    jm_mesh m;
    m.shininess = shininess;
    m.r = m.g = m.b = specular;
    return m;
}

static jm_model skinned()
{
    jm_model m;
    m.version = 2;
    m.bone_count = rider_bone_count;
    m.skeleton_name = rider_skeleton;
    return m;
}

jm_model rider_body_model(bool first_person)
{
    jm_mesh cloth = material(cloth_shininess, cloth_specular);
    add_part(cloth, torso_part(first_person), false);
    if (!first_person)
        add_part(cloth, neck_part(), false);
    add_part(cloth, sleeve_part(), true);
    add_part(cloth, glove_part(), true);
    add_part(cloth, thumb_part(), true);
    add_part(cloth, pants_part(), true);
    jm_mesh gear = material(gear_shininess, gear_specular);
    add_part(gear, shaft_part(), true);
    add_part(gear, foot_part(), true);
    if (!first_person)
        add_part(gear, pad_part(), true);
    jm_model m = skinned();
    m.meshes.push_back(cloth);
    m.meshes.push_back(gear);
    return m;
}

rider_body_layout rider_body_uv()
{
    const int n = rider_body_skin_size;
    rider_body_layout l;
    l.torso = torso_px, l.sleeve = sleeve_px, l.pants = pants_px, l.glove = glove_px, l.thumb = thumb_px;
    l.boot = boot_px, l.foot = foot_px, l.neck = neck_px, l.pad = pad_px, l.waist = waist_px;
    part torso = torso_part(false), waist = torso_part(true), sleeve = sleeve_part(), pants = pants_part(),
         shaft = shaft_part();
    l.torso_belt = row_of(loft_station_t(form_of(torso), belt_station), n);
    l.torso_chest = row_of(loft_station_t(form_of(torso), chest_station), n);
    l.torso_collar = row_of(loft_station_t(form_of(torso), collar_station), n);
    l.waist_belt = row_of(loft_station_t(form_of(waist), belt_station), n);
    l.sleeve_shoulder = row_of(loft_station_t(form_of(sleeve), sleeve_shoulder_station), n);
    l.sleeve_elbow = row_of(loft_station_t(form_of(sleeve), sleeve_elbow_station), n);
    l.pants_knee = row_of(loft_station_t(form_of(pants), pants_knee_station), n);
    l.pants_boot = row_of(loft_station_t(form_of(pants), pants_boot_station), n);
    l.boot_top = row_of(loft_station_t(form_of(shaft), boot_top_station), n);
    l.boot_ankle = row_of(loft_station_t(form_of(shaft), boot_ankle_station), n);
    return l;
}

// ---- the back plate

constexpr float plate_half_width = 0.34f;        // ft
constexpr float plate_bottom = 0.14f, plate_top = 0.8f;   // ft, heights in the body frame
constexpr float plate_back = 0.4f;               // ft behind the pelvis joint at the middle
constexpr float plate_curve = 0.4f;              // 1/ft: z drops plate_curve x^2 toward the sides
constexpr float plate_thickness = 0.02f;         // ft
constexpr int plate_steps = 6;                   // quads across and up each face
constexpr float plate_rim_st = 0.03125f;         // s and t of the rim: the number texture's margin

static vec3 plate_point(float x, float y, float back)
{
    return {x, y, pelvis.z + plate_back - plate_curve * x * x - back};
}

// One face of the plate: the outer one (facing +z, the whole texture
// upright for a viewer behind) or the inner one against the back.
static void plate_face(jm_mesh& m, bool outer)
{
    int first = static_cast<int>(m.vertices.size());
    float depth = outer ? 0.0f : plate_thickness;
    for (int j = 0; j <= plate_steps; j++)
        for (int i = 0; i <= plate_steps; i++) {
            float s = static_cast<float>(i) / plate_steps, t = static_cast<float>(j) / plate_steps;
            float x = -plate_half_width + 2.0f * plate_half_width * s;
            float y = plate_bottom + (plate_top - plate_bottom) * t;
            vec3 n = vec3_normalize_or({2.0f * plate_curve * x, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
            if (!outer)
                n = vec3_scale(n, -1.0f);
            m.vertices.push_back({plate_point(x, y, depth), n, s, t});
        }
    for (int j = 0; j < plate_steps; j++)
        for (int i = 0; i < plate_steps; i++) {
            int a = first + j * (plate_steps + 1) + i, b = a + 1, d = a + plate_steps + 1, c = d + 1;
            if (outer)
                m.triangles.insert(m.triangles.end(), {a, b, c, a, c, d});
            else
                m.triangles.insert(m.triangles.end(), {a, c, b, a, d, c});
        }
}

// The rim between the faces, walked counter-clockwise as seen from behind.
static void plate_rim(jm_mesh& m)
{
    std::vector<vec3> loop;   // x, y of the outline
    for (int i = 0; i < plate_steps; i++) {
        float f = static_cast<float>(i) / plate_steps, w = 2.0f * plate_half_width;
        loop.push_back({-plate_half_width + w * f, plate_bottom, 0.0f});
    }
    for (int i = 0; i < plate_steps; i++)
        loop.push_back({plate_half_width, plate_bottom + (plate_top - plate_bottom) * i / plate_steps, 0.0f});
    for (int i = 0; i < plate_steps; i++)
        loop.push_back({plate_half_width - 2.0f * plate_half_width * i / plate_steps, plate_top, 0.0f});
    for (int i = 0; i < plate_steps; i++)
        loop.push_back({-plate_half_width, plate_top - (plate_top - plate_bottom) * i / plate_steps, 0.0f});
    size_t n = loop.size();
    for (size_t k = 0; k < n; k++) {
        vec3 p = loop[k], q = loop[(k + 1) % n];
        vec3 a = plate_point(p.x, p.y, 0.0f), b = plate_point(q.x, q.y, 0.0f);
        vec3 c = plate_point(q.x, q.y, plate_thickness), d = plate_point(p.x, p.y, plate_thickness);
        // Outward: along the outline, then the depth behind the outer face.
        vec3 normal = vec3_cross(vec3_sub(d, a), vec3_sub(b, a));
        int first = static_cast<int>(m.vertices.size());
        for (vec3 v : {a, d, c, b})
            m.vertices.push_back({v, vec3_normalize_or(normal, {0.0f, 1.0f, 0.0f}), plate_rim_st, plate_rim_st});
        m.triangles.insert(m.triangles.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
}

jm_model rider_plate_model()
{
    jm_mesh m = material(plate_shininess, plate_specular);
    plate_face(m, true);
    plate_face(m, false);
    plate_rim(m);
    m.weights.assign(m.vertices.size() * rider_bone_count, 0.0f);
    for (size_t i = 0; i < m.vertices.size(); i++)
        m.weights[i * rider_bone_count + bone_torso] = 1.0f;
    jm_model model = skinned();
    model.meshes.push_back(m);
    return model;
}
