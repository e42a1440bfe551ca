// pose.h -- where the drawn rider's joints are: hands on the grips, feet on
// the pegs, put down while dabbing or following the simulated feet of a
// fallen rider, elbows and knees placed by a two-segment reach, the torso
// along the rider mass, the head turned with the motion, and the torso
// tilted back when it is pressed against the handlebar.
//
// Owns: the pose computations and the draw-time torso tilt (the block of
// the `bike` record marked pose.cpp).  Needs: the bike's ODE bodies, its
// copy of the catalogue's rider_points, limb lengths and bind pose, the
// crash state and feet, dab_extension and throttle, the frame's lean angle,
// and the ground under bike_env (the build pose's ground plane y = 0 when
// there is none).  Promises: nothing here changes the simulation -- the
// ODE bodies are only read, the torso tilt included; every position and
// axis returned is finite when the bodies are, and every bone frame is
// orthonormal and right-handed whatever the bodies' placement (degenerate
// cross products fall back to stable axes).
//
// Frames and the bind pose.  All outputs are world coordinates.  The
// rider model's rest pose (`rider_bind_pose`, nine joints) is in the
// model's own frame, not the rider mass's: an upright T-pose with x to the
// rider's right, y up, z rearward, arms along x (left arm toward -x), legs
// and torso along -y.  The two frames share the lateral offsets (shoulders
// +-0.556, hips +-0.269) and the torso length (shoulder to hip 1.755 ft in
// the bind pose, 1.7554 on the rider mass), but on the rider mass the torso
// leans about 49 degrees forward (shoulders at z -0.65, hips at z +0.67),
// so the bind pose is not the rider-mass body frame turned or shifted.
// Bone b carries the model into the world by itself: a vertex v goes to
// R_b (v - c_b) + t_b, with c_b the bind joint b, t_b the posed joint b and
// R_b the matrix whose columns are bone frame b's axes (rider_bones).  The
// rider model is therefore drawn with identity placement; the rider mass's
// transform is already folded into the bones.
#pragma once

#include "base/vec.h"
#include "bike/catalogue.h"

struct bike;

constexpr int rider_bone_count = 9;
constexpr float reach_limit = 0.95f;              // of a limb's full length: a limb never straightens
constexpr float reach_fold_margin = 1e-3f;        // of a limb's full length beyond |first - second|
constexpr float dab_foot_clearance = 0.125f;      // ft above the ground a dabbing foot stands
constexpr float torso_tilt_reach = 1.25f;         // ft shoulder centre to bar centre where tilting starts
constexpr float torso_tilt_share = 0.375f;        // of the rear axis added to the up axis at full tilt

// Joints and bones, in the bind pose's order.
enum rider_bone {
    bone_forearm_left = 0,     // joint: left elbow
    bone_forearm_right,        // joint: right elbow
    bone_upper_arm_left,       // joint: left shoulder
    bone_upper_arm_right,      // joint: right shoulder
    bone_shin_left,            // joint: left knee
    bone_shin_right,           // joint: right knee
    bone_thigh_left,           // joint: left hip
    bone_thigh_right,          // joint: right hip
    bone_torso,                // joint: pelvis
};

// Three unit axes, world coordinates; right-handed (x cross y = z).
struct bone_frame {
    vec3 x, y, z;
};

// Where the feet are drawn ("left" is the rider's -x side).
struct foot_placement {
    vec3 position[2];          // ft, world: left, right
    float foot_weight[2];      // 0 .. 1, how far each foot is planted; 1 for both while crashed
};

// The drawn skeleton.
struct rider_skeleton {
    vec3 joints[rider_bone_count];           // ft, world, rider_bone order
    bone_frame frames[rider_bone_count];     // world axes of each bone
};

struct head_placement {
    vec3 position;             // ft, world: the head point of rider_points
    bone_frame frame;          // x right, y up, z rearward of the head
};

// Skinning bones for the rider model: vertex v goes to R_b (v - c_b) + t_b.
struct rider_bones {
    int count;                                // rider_bone_count
    vec3 centre[rider_bone_count];            // c: bind joint, rider model frame
    vec3 translation[rider_bone_count];       // t: posed joint, world
    float rotation[rider_bone_count][9];      // R: row-major 3x3, columns = the bone frame's x, y, z
};

// The middle joint of a two-segment limb from root toward target with
// segments first and second, bent toward hint.  The target is not moved;
// its distance is taken as clamped to [|first - second| + margin, 0.95 of
// the full length], so a far target leaves the limb slightly bent and a
// near one (or one on the root) folds it without a negative root; a hint
// on the limb's line gives a fixed perpendicular bend.  Segment lengths
// are taken as magnitudes; both zero gives the root.
vec3 two_bone_reach(vec3 root, vec3 target, float first, float second, vec3 hint);

// Feet on the pegs (curled outward, up and back while crashed), put down
// toward the ground while dabbing, blended toward the simulated feet of a
// fallen rider.  Also where a crash starts the simulated feet.
foot_placement foot_positions(const bike* b);

// The nine joints and bone frames of the drawn rider.
rider_skeleton rider_pose(const bike* b);

// Head position and frame, turned with the rider's motion and held within
// fixed limits around the rider mass's own axes.
head_placement head_transform(const bike* b);

// Bones for skinning the rider model from a skeleton of this bike.
void pose_to_bones(const bike* b, const rider_skeleton& pose, rider_bones* out);

// ---- torso tilt for drawing ----------------------------------------------
// How far the torso tilts back now (0 .. 1): 1.25 ft less the distance
// from the shoulder centre to the bar centre, clamped.
float torso_tilt_amount(const bike* b);
// Tilts the drawn rider mass back by that amount: its up axis moves toward
// its rear axis, its lateral axis stays, and it is shifted so the hips stay
// put.  Only the drawn placement changes (rider_draw_placement and every
// pose function above read it); the ODE body is left exactly as it was,
// since ODE's setters renormalise and would nudge the simulation.  Returns
// the amount (0: nothing was changed).  Calling it again recomputes from
// the body.
float apply_torso_tilt(bike* b);
// Drops the tilt: the drawn rider mass is the ODE body again.
void restore_torso_tilt(bike* b);
// The rider mass as drawn: the tilted placement while applied, else the
// body's own.  rotation's columns are its axes in the world.
void rider_draw_placement(const bike* b, vec3* position, mat3* rotation);
