// Where the rider's bones, head and limbs are, for drawing: the head looks
// where the bike is going, the arms reach from the shoulders to the grips,
// the legs from the hips to the feet, each limb by a two-bone inverse
// kinematics. Reads the bike; never changes the simulation. The rider body
// is taken at a placement the caller gives: its own, or the drawing's
// tilted one, which the simulation never sees.
#pragma once
#include "sim/bike_model.h"

struct Bike;

// Bones of the rider mesh, each matched with its bind point of the same index.
enum RiderBone {
    RIDER_BONE_LEFT_FOREARM,
    RIDER_BONE_RIGHT_FOREARM,
    RIDER_BONE_LEFT_UPPER_ARM,
    RIDER_BONE_RIGHT_UPPER_ARM,
    RIDER_BONE_LEFT_SHIN,
    RIDER_BONE_RIGHT_SHIN,
    RIDER_BONE_LEFT_THIGH,
    RIDER_BONE_RIGHT_THIGH,
    RIDER_BONE_TORSO,
};
static_assert(RIDER_BONE_TORSO + 1 == RIDER_BONE_COUNT);

// Per bone a world position (its joint) and a world rotation whose three
// rows are the bone's axes, row-major: the arrays model_draw_skinned takes.
struct RiderPose {
    float positions[RIDER_BONE_COUNT][3];
    float rotations[RIDER_BONE_COUNT][9];
};

// Where the rider body is posed: its origin and rotation (row-major, the
// columns its axes in the world).
struct RiderPlacement {
    float position[3];
    float rotation[9];
};
// The rider body's own placement in the simulation.
void rider_placement_of(const Bike *bike, RiderPlacement *out);
// A point or a direction of the rider body's own coordinates in the world.
void rider_placement_point(const RiderPlacement *at, const float local[3], float out[3]);
void rider_placement_vector(const RiderPlacement *at, const float local[3], float out[3]);

// The head model's placement: position and a rotation (row-major) whose
// columns are the head's axes. Like every body the head faces along its -z:
// where the bike travels, pitched down, within a cone round the rider body's
// forward-down direction, its up axis near the world's.
void rider_head_pose(const Bike *bike, const RiderPlacement *at, float position[3],
                     float rotation[9]);

// The middle joint of a limb from root (bone length a) to target (bone
// length b), bent toward the pole point. A target beyond 0.95 of the full
// reach is taken at 0.95 on the same line.
void rider_ik_two_bone(float joint[3], const float root[3], float a, const float target[3],
                       float b, const float pole[3]);

// Bones 0 to 3: elbows bent outward and down, the throttle hand's elbow
// lower as the throttle opens.
void rider_pose_arms(const Bike *bike, const RiderPlacement *at, RiderPose *pose);
// Bones 4 to 7, to the given foot targets (world points) with their ground
// blends 0..1 (0 on the peg): the drawing takes them from rider_foot_targets.
void rider_pose_legs(const Bike *bike, const RiderPlacement *at, const float left_foot[3],
                     float left_blend, const float right_foot[3], float right_blend,
                     RiderPose *pose);
// Bone 8 at the hip centre: row 0 the rider body's x axis, row 1 toward the
// shoulder centre, row 2 their cross product.
void rider_pose_torso(const Bike *bike, const RiderPlacement *at, RiderPose *pose);
