// rider.h -- the rider's models and skins, for the generator and its tests.
//
// Owns the names of the nine bones and the texture layouts shared by the
// model builders (rider_body.cpp, rider_head.cpp) and the skin painters
// (rider_skins.cpp); rider.cpp writes the files.
//
// Body frame (feet, the bind pose the game's pose code starts from): x to
// the rider's right, y up, z rearward (the chest faces -z).  Arms straight
// out along x (left arm toward -x), palms down, thumbs forward, each hand's
// fist closed round a bar along z at the end of its forearm; legs straight
// down, boot soles at the ends of the shins, toes toward -z.  Each bone's
// joint is its bind point in bike/catalogue.h's bike_rider_bind_pose.
//
// Head frame (the helmet): origin at the head point (the top of the neck,
// where the pose code places the head), x right, y up, z rearward: the
// head frame's z axis is the head's rearward axis, so the face looks
// toward -z.
#pragma once

#include "jm_writer.h"
#include "paint.h"

// Bones in the order of the pose code's joints.
enum rider_bone {
    bone_forearm_l = 0, bone_forearm_r,     // joints at the elbows
    bone_upper_arm_l, bone_upper_arm_r,     // at the shoulders
    bone_shin_l, bone_shin_r,               // at the knees
    bone_thigh_l, bone_thigh_r,             // at the hips
    bone_torso,                             // at the pelvis
    rider_bone_count
};
constexpr const char* rider_skeleton = "rider";   // skeleton name in the version 2 files

constexpr int rider_scheme_count = 4;       // default skin and "-alt1" .. "-alt3"
constexpr int rider_body_skin_size = 512;   // pixels, square
constexpr int rider_head_skin_size = 256;   // pixels, square

// A texture region in pixels, top-left origin, as the painters see it.
struct rider_region {
    int x0, y0, x1, y1;
};

// The skinned body: the full rider, or (first_person) only arms, hands,
// legs and hips, nothing near a camera at the head.
jm_model rider_body_model(bool first_person);
// The back number plate, bound to the torso, mapped with the whole number texture.
jm_model rider_plate_model();
// The helmet with visor and goggles, rigid, in the head frame.
jm_model rider_head_model();

// Where the body's parts lie on the body skin, and rows (pixels from the
// top) of features the painters line up with the geometry.
struct rider_body_layout {
    rider_region torso, sleeve, pants, glove, thumb, boot, foot, neck, pad;
    rider_region waist;                            // the first-person body's hips
    float torso_belt, torso_chest, torso_collar;   // torso rows
    float waist_belt;                              // waist row
    float sleeve_shoulder, sleeve_elbow;           // sleeve rows
    float pants_knee, pants_boot;                  // pants rows: knee, the boot's top
    float boot_top, boot_ankle;                    // boot shaft rows
};
rider_body_layout rider_body_uv();

struct rider_head_layout {
    rider_region shell, chin, visor, goggles;
    float shell_strap;   // shell row at the goggles' height
    float shell_rim;     // shell row of the bottom rim
};
rider_head_layout rider_head_uv();

// Skins: scheme 0 is the default, 1 .. 3 the alternatives.
canvas rider_body_skin(int scheme);
canvas rider_head_skin(int design);
