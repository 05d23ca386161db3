// Foot targets of the rider pose and the free feet of a crashed rider.
#include "sim/rider_feet.h"

#include <cfloat>
#include <cmath>

#include "assets/scalar.h"
#include "assets/vec3.h"
#include "sim/bike.h"
#include "sim/rider_pose.h"
#include "sim/bike_step.h"
#include "sim/world.h"
#include "terrain/terrain.h"

namespace {

constexpr float GRAVITY = 32;
constexpr float FOOT_LIFT = 0.25f;     // a free foot rests this far above the ground
constexpr float DAB_LIFT = 0.125f;     // a dabbed foot's sole above the ground
constexpr float FOOT_DRAG = 0.9375f;   // a free foot's velocity kept per tick

// (1 - s) a + s b: exactly a at 0 and exactly b at 1.
void blend_toward(float out[3], const float a[3], const float b[3], float s)
{
    // out may be the same array as a, as the foot targets pass it: each component is read before
    // it is written.
    for (int k = 0; k < 3; k++)
        out[k] = (1 - s) * a[k] + s * b[k];
}

void body_velocity_at(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    out[0] = (float)v[0], out[1] = (float)v[1], out[2] = (float)v[2];
}

// V's component along unit u replaced by the body's velocity there.
void take_velocity_along(dBodyID body, const float at[3], const float u[3], float velocity[3])
{
    // Only the part along u changes, so u must have length 1: with the foot at 3 along u and the
    // body at 1, the foot gets 1 there and keeps its sideways motion.
    float bv[3];
    body_velocity_at(body, at, bv);
    vec3_madd(velocity, velocity, vec3_dot(bv, u) - vec3_dot(velocity, u), u);
}

// The ground point under p a dabbed foot goes to; 0 without ground.
int dab_point(const float p[3], float out[3])
{
    float h = bike_ground_height(g_terrain, p[0], p[2]);
    // -FLT_MAX is the height query's answer for no ground; the foot then stays on its peg with
    // blend 0.
    if (h == -FLT_MAX)
        return 0;
    out[0] = p[0], out[1] = h + DAB_LIFT, out[2] = p[2];
    return 1;
}

void free_foot_step(dBodyID rider, const float hip[3], float leg,
                    const float plane_point[3], const float down[3], float pos[3], float vel[3])
{
    // Gravity takes 32 * SIM_STEP off, then the drag scales the rest, so a long fall settles at a
    // steady speed instead of growing.
    vel[1] -= GRAVITY * (float)SIM_STEP;
    // Without ground the sum stays hugely negative, so the test below fails and the foot falls on.
    float ground = bike_ground_height(g_terrain, pos[0], pos[2]) + FOOT_LIFT;
    if (pos[1] < ground) {
        pos[1] = ground;
        vel[0] = vel[1] = vel[2] = 0;
    }
    vec3_scale(vel, vel, FOOT_DRAG);
    // The plane comes last and so holds exactly; its push can leave the foot a little beyond the
    // leg's length until the next tick.
    rider_foot_keep_distance(rider, hip, leg, pos, vel);
    rider_foot_keep_side(rider, plane_point, down, pos, vel);
}

} // namespace

void rider_foot_targets(const Bike *b, float left[3], float *left_blend, float right[3],
                        float *right_blend)
{
    RiderPlacement own;
    rider_placement_of(b, &own);
    rider_foot_targets_at(b, &own, left, left_blend, right, right_blend);
}

void rider_foot_targets_at(const Bike *b, const RiderPlacement *rider, float left[3],
                           float *left_blend, float right[3], float *right_blend)
{
    const BikeModel *m = &b->model;
    dBodyID frame = b->bodies[BODY_FRAME];
    int t = b->crash_timer;
    float lp[3], rp[3];
    vec3_copy(lp, m->left_peg);
    vec3_copy(rp, m->right_peg);
    // At timer 64, c is 0.5: the pegs' points are raised the full 1.75, moved 2/3 along z and not
    // yet spread sideways.
    if (t > 0) {
        // Crashed: the feet spread out, up and back.
        float c = clampf((float)t, 1, 128) / 128;
        float s1 = clampf((c - 0.5f) * 2, 0, 1) * 0.5f, s2 = clampf(2 * c, 0, 1);
        float s3 = clampf(c * 4 / 3, 0, 1);
        lp[0] -= s1, lp[1] += 1.75f * s2, lp[2] += s3;
        rp[0] += s1, rp[1] += 1.75f * s2, rp[2] += s3;
    }
    bike_body_point(frame, lp, left);
    bike_body_point(frame, rp, right);
    float bl = 0, br = 0;

    float f = b->foot_off_peg;
    // From timer 128 the free feet have full weight below and would overwrite a dab.
    if (f != 0 && t < 128) {
        float lh[3], rh[3], across[3], fwd[3], o[3];
        rider_placement_point(rider, m->left_hip, lh);
        rider_placement_point(rider, m->right_hip, rh);
        vec3_sub(across, rh, lh);
        const float ahead[3] = {0, 0, -1};
        bike_body_vector(frame, ahead, fwd);
        const dReal *v = dBodyGetLinearVel(frame);
        float vf[3] = {(float)v[0], (float)v[1], (float)v[2]};
        // k is the forward speed as a share of g_slow_speed, 0 when rolling backward. At full lean
        // (e = 1) the offset runs from 0.625 behind at rest to 2.5 ahead at k = 1, crossing zero
        // at k = 0.2.
        float k = clampf(vec3_dot(fwd, vf) / g_slow_speed, 0, 1);
        float lean = bike_body_lean(frame);
        float e = clampf(std::fabs(lean) * 1.2732395f, 0, 1);
        vec3_scale(o, fwd, (k * 1.25f - 0.25f) * e * 2.5f);
        float p[3], ground[3];
        // Between -0.1 and 0.1 both feet go down; beyond that, just one. Upright, the foot lands
        // half a hip width outside its hip; at e = 1 it is level with the hip.
        if (lean > -0.1f) {
            vec3_madd(p, lh, e * 0.5f - 0.5f, across);
            vec3_add(p, p, o);
            if (dab_point(p, ground)) {
                bl = f;
                blend_toward(left, left, ground, bl);
            }
        }
        if (lean < 0.1f) {
            vec3_madd(p, rh, 0.5f - e * 0.5f, across);
            vec3_add(p, p, o);
            if (dab_point(p, ground)) {
                br = f;
                blend_toward(right, right, ground, br);
            }
        }
    }
    if (t > 0) {
        // The free feet take over in the second half: weight 1/128 up to timer 64, 0.5 at 96 and 1
        // from 128. The reported blends are 1 throughout the crash.
        float c = clampf(2.0f * t - 128, 1, 128) / 128;
        blend_toward(left, left, b->left_foot_pos, c);
        blend_toward(right, right, b->right_foot_pos, c);
        bl = br = 1;
    }
    if (left_blend)
        *left_blend = bl;
    if (right_blend)
        *right_blend = br;
}

void rider_feet_step(Bike *b)
{
    // This runs before the crash test, so the blend also falls while crashed.
    b->foot_off_peg = std::fmax(b->foot_off_peg - 4 * (float)SIM_STEP, 0.0f);
    if (b->crash_timer <= 0)
        return;
    const BikeModel *m = &b->model;
    dBodyID rider = b->bodies[BODY_RIDER];
    // Positions advance with the last tick's velocities; the steps below then correct both.
    vec3_madd(b->left_foot_pos, b->left_foot_pos, (float)SIM_STEP, b->left_foot_vel);
    vec3_madd(b->right_foot_pos, b->right_foot_pos, (float)SIM_STEP, b->right_foot_vel);
    float lh[3], rh[3], down[3], plane[3];
    bike_body_point(rider, m->left_hip, lh);
    bike_body_point(rider, m->right_hip, rh);
    const float below[3] = {0, -1, 0};
    bike_body_vector(rider, below, down);
    // One plane serves both feet: 1 ft from the left hip along the body's down direction, which
    // keeps the feet from folding up past the hips.
    vec3_add(plane, lh, down);
    float leg = m->thigh + m->shin;
    free_foot_step(rider, lh, leg, plane, down, b->left_foot_pos, b->left_foot_vel);
    free_foot_step(rider, rh, leg, plane, down, b->right_foot_pos, b->right_foot_vel);
}

void rider_foot_keep_distance(dBodyID body, const float anchor[3], float length, float foot[3],
                              float velocity[3])
{
    float d[3];
    vec3_sub(d, foot, anchor);
    float dist = vec3_length(d);
    // The negated tests also return on a NaN distance, leaving foot and velocity as they were.
    if (!(dist >= length) || !(dist > 0))
        return; // within reach, or on the anchor itself with no direction
    float u[3];
    vec3_scale(u, d, 1 / dist);
    vec3_madd(foot, anchor, length, u);
    take_velocity_along(body, anchor, u, velocity);
}

void rider_foot_keep_side(dBodyID body, const float plane_point[3], const float normal[3],
                          float foot[3], float velocity[3])
{
    float d[3];
    vec3_sub(d, foot, plane_point);
    float s = vec3_dot(d, normal);
    if (!(s < 0))
        return;
    // s is negative here, so a foot 0.2 behind the plane moves 0.2 along the normal, which must
    // have unit length. The body's velocity is then taken at the corrected point.
    vec3_madd(foot, foot, -s, normal);
    take_velocity_along(body, foot, normal, velocity);
}
