// The rider's pose for drawing: head, arms, legs and torso.
#include "sim/rider_pose.h"

#include <cmath>
#include <cstring>

#include "assets/vec3.h"
#include "sim/bike.h"

namespace {

// A rider body point at the placement.
void rider_point(const RiderPlacement *at, float x, float y, float z, float out[3])
{
    const float local[3] = {x, y, z};
    rider_placement_point(at, local, out);
}

// The placed body's axis i (0 x, 1 y, 2 z) in the world.
void body_axis(const RiderPlacement *at, int i, float out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = at->rotation[3 * k + i];
}

void store(RiderPose *pose, int bone, const float position[3], const float r0[3],
           const float r1[3], const float r2[3])
{
    vec3_copy(pose->positions[bone], position);
    float *m = pose->rotations[bone];
    for (int k = 0; k < 3; k++) {
        m[k] = r0[k];
        m[3 + k] = r1[k];
        m[6 + k] = r2[k];
    }
}

// A bone's rotation from one row given exactly (`primary`) and another as a
// hint (`hint`, made perpendicular to it); the third row completes a
// right-handed frame.
void bone_rows(RiderPose *pose, int bone, const float at[3], int primary_row,
               const float primary[3], int hint_row, const float hint[3])
{
    float r[3][3];
    int third = 3 - primary_row - hint_row;
    vec3_copy(r[primary_row], primary);
    vec3_copy(r[hint_row], hint);
    vec3_cross(r[third], r[(third + 1) % 3], r[(third + 2) % 3]);
    vec3_normalize(r[primary_row]);
    vec3_normalize(r[third]);
    vec3_cross(r[hint_row], r[(hint_row + 1) % 3], r[(hint_row + 2) % 3]);
    store(pose, bone, at, r[0], r[1], r[2]);
}

// One leg: the knee toward the pole, the thigh and shin bones; the shin's
// side turns from across the hips to the leg's own bend as the foot goes
// down to the ground.
void pose_leg(RiderPose *pose, int thigh, int shin, const float hip[3], const float foot[3],
              float blend, const float pole[3], const float across[3], float thigh_len,
              float shin_len)
{
    float knee[3], up[3], down[3], n[3], side[3];
    rider_ik_two_bone(knee, hip, thigh_len, foot, shin_len, pole);
    vec3_sub(up, hip, knee);
    bone_rows(pose, thigh, hip, 1, up, 0, across);
    vec3_sub(down, foot, knee);
    vec3_cross(n, up, down);
    if (vec3_dot(n, n) >= 0.001f) {
        float d[3];
        vec3_sub(d, n, across);
        vec3_madd(side, across, blend, d);
    } else {
        vec3_copy(side, across);
    }
    float along[3];
    vec3_sub(along, knee, foot);
    bone_rows(pose, shin, knee, 1, along, 0, side);
}

// p moved onto the sphere of radius r round c when farther than r from it.
void limit_to_sphere(float p[3], const float c[3], float r)
{
    float d[3];
    vec3_sub(d, p, c);
    float len = vec3_length(d);
    if (len > r)
        vec3_madd(p, c, r / len, d);
}

} // namespace

void rider_placement_of(const Bike *b, RiderPlacement *out)
{
    dBodyID rider = b->bodies[BODY_RIDER];
    const dReal *r = dBodyGetRotation(rider), *p = dBodyGetPosition(rider);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            out->rotation[3 * i + j] = (float)r[4 * i + j];
        out->position[i] = (float)p[i];
    }
}

void rider_placement_vector(const RiderPlacement *at, const float local[3], float out[3])
{
    const float *r = at->rotation;
    float v[3];
    for (int i = 0; i < 3; i++)
        v[i] = r[3 * i] * local[0] + r[3 * i + 1] * local[1] + r[3 * i + 2] * local[2];
    vec3_copy(out, v);
}

void rider_placement_point(const RiderPlacement *at, const float local[3], float out[3])
{
    rider_placement_vector(at, local, out);
    vec3_add(out, out, at->position);
}

void rider_ik_two_bone(float joint[3], const float root[3], float a, const float target[3],
                       float b, const float pole[3])
{
    float u[3], w[3];
    vec3_sub(u, target, root);
    float d = vec3_length(u);
    vec3_sub(w, pole, root);
    if (!(d > 1e-6f)) {
        // Target on the root: the joint goes toward the pole.
        vec3_normalize(w);
        vec3_madd(joint, root, a, w);
        return;
    }
    for (float &c : u)
        c /= d;
    if (d > 0.95f * (a + b))
        d = 0.95f * (a + b);
    float g = (a * a + d * d - b * b) / (2 * d);
    float h2 = a * a - g * g;
    float h = h2 > 0 ? std::sqrt(h2) : 0; // a target too close folds the limb flat
    vec3_madd(w, w, -vec3_dot(w, u), u);
    if (!vec3_normalize(w))
        w[0] = w[1] = w[2] = 0;
    for (int k = 0; k < 3; k++)
        joint[k] = root[k] + u[k] * g + w[k] * h;
}

void rider_pose_arms(const Bike *b, const RiderPlacement *at, RiderPose *pose)
{
    const BikeModel *m = &b->model;
    dBodyID fork = b->bodies[BODY_FORK_UPPER];
    const float *ls = m->left_shoulder, *rs = m->right_shoulder;
    const float spine[3] = {0, ls[1] - m->left_hip[1], ls[2] - m->left_hip[2]};
    float s[3], lsw[3], rsw[3], lg[3], rg[3], ds[3], dg[3];
    rider_placement_vector(at, spine, s);
    rider_point(at, ls[0], ls[1], ls[2], lsw);
    rider_point(at, rs[0], rs[1], rs[2], rsw);
    bike_body_point(fork, m->left_grip, lg);
    bike_body_point(fork, m->right_grip, rg);
    vec3_sub(ds, rsw, lsw);
    vec3_sub(dg, rg, lg);

    float pole[3], elbow[3], along[3], side[3];
    rider_point(at, ls[0] - 0.5f, ls[1] - (std::fmax(ds[1], 0.0f) * 1.5f + 1), ls[2] + 2, pole);
    vec3_sub(pole, pole, dg);
    rider_ik_two_bone(elbow, lsw, m->upper_arm, lg, m->forearm, pole);
    vec3_sub(along, lsw, elbow);
    bone_rows(pose, RIDER_BONE_LEFT_UPPER_ARM, lsw, 0, along, 1, s);
    vec3_sub(along, elbow, lg);
    for (int k = 0; k < 3; k++)
        side[k] = -dg[k];
    bone_rows(pose, RIDER_BONE_LEFT_FOREARM, elbow, 0, along, 2, side);

    float drop = b->throttle * 0.125f + std::fmax(-ds[1], 0.0f) * 1.5f + 0.9f;
    rider_point(at, rs[0] + 0.5f, rs[1] - drop, rs[2] + 2, pole);
    vec3_add(pole, pole, dg);
    rider_ik_two_bone(elbow, rsw, m->upper_arm, rg, m->forearm, pole);
    vec3_sub(along, elbow, rsw);
    bone_rows(pose, RIDER_BONE_RIGHT_UPPER_ARM, rsw, 0, along, 1, s);
    vec3_sub(along, rg, elbow);
    bone_rows(pose, RIDER_BONE_RIGHT_FOREARM, elbow, 0, along, 2, dg);
}

void rider_pose_legs(const Bike *b, const RiderPlacement *at, const float left_foot[3],
                     float left_blend, const float right_foot[3], float right_blend,
                     RiderPose *pose)
{
    const BikeModel *m = &b->model;
    const float *lh = m->left_hip, *rh = m->right_hip;
    float lhw[3], rhw[3], across[3], pole[3];
    rider_point(at, lh[0], lh[1], lh[2], lhw);
    rider_point(at, rh[0], rh[1], rh[2], rhw);
    vec3_sub(across, rhw, lhw);
    rider_point(at, lh[0] - 0.5f, lh[1], lh[2] - 2, pole);
    pose_leg(pose, RIDER_BONE_LEFT_THIGH, RIDER_BONE_LEFT_SHIN, lhw, left_foot, left_blend, pole,
             across, m->thigh, m->shin);
    rider_point(at, rh[0] + 0.5f, rh[1], rh[2] - 2, pole);
    pose_leg(pose, RIDER_BONE_RIGHT_THIGH, RIDER_BONE_RIGHT_SHIN, rhw, right_foot, right_blend,
             pole, across, m->thigh, m->shin);
}

void rider_pose_torso(const Bike *b, const RiderPlacement *at, RiderPose *pose)
{
    const BikeModel *m = &b->model;
    float hip[3], shoulder[3], r0[3], r1[3], r2[3];
    rider_point(at, 0, m->left_hip[1], m->left_hip[2], hip);
    rider_point(at, 0, m->left_shoulder[1], m->left_shoulder[2], shoulder);
    body_axis(at, 0, r0);
    vec3_sub(r1, shoulder, hip);
    vec3_normalize(r1);
    vec3_cross(r2, r0, r1);
    store(pose, RIDER_BONE_TORSO, hip, r0, r1, r2);
}

void rider_head_pose(const Bike *b, const RiderPlacement *at, float position[3],
                     float rotation[9])
{
    const float *hp = b->model.head_point;
    rider_point(at, hp[0], hp[1], hp[2], position);

    float x[3], y[3], z[3], v[3];
    body_axis(at, 0, x);
    body_axis(at, 1, y);
    body_axis(at, 2, z);
    // A tilted placement moves with the body it stands in for.
    const dReal *lv = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
    for (int k = 0; k < 3; k++)
        v[k] = std::isfinite(lv[k]) ? (float)lv[k] : 0;
    // Moving backward along the body's own z does not turn the head round.
    float back = vec3_dot(v, z);
    if (back >= 0)
        vec3_madd(v, v, -back, z);

    // Slow: the look swings toward the body's own forward direction.
    float u[3];
    vec3_sub(u, z, v);
    float len2 = vec3_dot(u, u);
    if (len2 < 1024) {
        float f = std::sqrt(len2) / 32;
        u[0] = z[0] + (u[0] - z[0]) * f;
        u[2] = z[2] + (u[2] - z[2]) * f;
    }
    float h = std::sqrt(u[0] * u[0] + u[2] * u[2]);
    float look[3] = {u[0], std::fmax((60 - h) * h * 0.0058333334f, 0.0f) + h * 0.25f, u[2]};

    // The cone round the body's forward-down direction, and the up near the
    // world's.
    float a[3], c[3];
    for (int k = 0; k < 3; k++) {
        a[k] = 1.5f * y[k] - z[k];
        c[k] = 1.5f * y[k] + z[k];
    }
    vec3_normalize(a);
    vec3_normalize(c);
    if (!vec3_normalize(look))
        vec3_copy(look, c);
    float up[3] = {0, 1, 0};
    limit_to_sphere(up, a, 0.5f);
    vec3_madd(look, look, 2 * vec3_dot(look, a), a);
    limit_to_sphere(look, c, 0.75f);
    vec3_madd(look, look, -2.0f / 3 * vec3_dot(look, a), a);

    float hx[3], hy[3], hz[3];
    vec3_cross(hx, up, look);
    if (!vec3_normalize(hx))
        vec3_copy(hx, x);
    vec3_cross(hy, look, hx);
    vec3_normalize(hy);
    vec3_copy(hz, look);
    if (!vec3_normalize(hz))
        vec3_copy(hz, z);
    for (int k = 0; k < 3; k++) {
        rotation[3 * k] = hx[k];
        rotation[3 * k + 1] = hy[k];
        rotation[3 * k + 2] = hz[k];
    }
}
