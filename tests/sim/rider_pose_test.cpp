// The rider's pose on real bikes: limbs of their own lengths reaching the
// grips and feet, bones as rotations, elbows and knees bent the right way,
// the throttle hand's elbow, and where the head looks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "sim/bike.h"
#include "sim/rider_feet.h"
#include "sim/rider_pose.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/rotation_check.h"

namespace {

double dist(const float a[3], const float b[3])
{
    double d = 0;
    for (int k = 0; k < 3; k++)
        d += ((double)a[k] - b[k]) * ((double)a[k] - b[k]);
    return std::sqrt(d);
}

// Row r of a bone's rotation against a direction.
double row_dot(const RiderPose &p, int bone, int r, const float a[3], const float b[3])
{
    double d[3], len = 0, dot = 0;
    for (int k = 0; k < 3; k++) {
        d[k] = (double)a[k] - b[k];
        len += d[k] * d[k];
    }
    for (int k = 0; k < 3; k++)
        dot += p.rotations[bone][3 * r + k] * d[k];
    return dot / std::sqrt(len);
}

TEST(RiderIk, JointsKeepTheirBoneLengthsAndBendTowardThePole)
{
    const struct {
        const char *name;
        float root[3], a, target[3], b, pole[3];
    } cases[] = {
        {"within reach", {0, 0, 0}, 1.2f, {1.5f, -0.5f, 0}, 1.1f, {0, 0, 3}},
        {"beyond reach", {1, 2, 3}, 1, {1, 2, 9}, 1, {1, 5, 3}},
        {"pole behind the root", {0, 0, 0}, 0.9f, {0, -1.4f, 0}, 0.8f, {-2, 1, 0}},
    };
    for (const auto &c : cases) {
        float joint[3];
        rider_ik_two_bone(joint, c.root, c.a, c.target, c.b, c.pole);
        // Where the target is taken: on the same line, at most 0.95 of the reach.
        double d = dist(c.root, c.target), reach = std::fmin(d, 0.95 * (c.a + c.b));
        float end[3];
        for (int k = 0; k < 3; k++)
            end[k] = c.root[k] + (float)((c.target[k] - c.root[k]) * reach / d);
        EXPECT_NEAR(dist(joint, c.root), c.a, 1e-4) << c.name;
        EXPECT_NEAR(dist(joint, end), c.b, 1e-4) << c.name;
        // Bent toward the pole's side of the line.
        double u[3], w[3], along = 0, side = 0;
        for (int k = 0; k < 3; k++) {
            u[k] = (c.target[k] - c.root[k]) / d;
            w[k] = c.pole[k] - c.root[k];
            along += w[k] * u[k];
        }
        for (int k = 0; k < 3; k++)
            side += (joint[k] - c.root[k]) * (w[k] - along * u[k]);
        EXPECT_GT(side, 0) << c.name;
    }

    // Degenerate limbs stay finite: a target on the root, one too close for
    // the bones to meet, a pole on the line.
    const float root[3] = {0, 0, 0}, on_line[3] = {0, -2, 0}, near[3] = {0, -0.1f, 0};
    float joint[3];
    rider_ik_two_bone(joint, root, 1, root, 1, on_line);
    EXPECT_NEAR(dist(joint, root), 1, 1e-5);
    rider_ik_two_bone(joint, root, 2, near, 0.5f, on_line);
    rider_ik_two_bone(joint, root, 1, on_line, 1, on_line);
    for (float v : joint)
        EXPECT_TRUE(std::isfinite(v));
}

struct RiderPoseTest : WorldBikeTest {};

RiderPlacement own(const Bike *b)
{
    RiderPlacement at;
    rider_placement_of(b, &at);
    return at;
}

TEST_F(RiderPoseTest, ArmsReachTheGripsAndTheThrottleElbowDrops)
{
    for (int k = 0; k < BIKE_MODEL_COUNT; k += 7) {
        Bike *b = make(g_bike_models[k]->name);
        SCOPED_TRACE(b->model.name);
        const BikeModel &m = b->model;
        bike_rotate(b, 0.3f, 1, 0.2f, 0.9f); // any orientation
        bike_translate(b, 40, 3, 60);
        float ls[3], rs[3], lg[3], rg[3];
        bike_body_point(b->bodies[BODY_RIDER], m.left_shoulder, ls);
        bike_body_point(b->bodies[BODY_RIDER], m.right_shoulder, rs);
        bike_body_point(b->bodies[BODY_FORK_UPPER], m.left_grip, lg);
        bike_body_point(b->bodies[BODY_FORK_UPPER], m.right_grip, rg);
        ASSERT_LT(dist(ls, lg), 0.95 * (m.upper_arm + m.forearm)); // grips within reach

        RiderPose p;
        b->throttle = 0;
        RiderPlacement at = own(b);
        rider_pose_arms(b, &at, &p);
        const float *le = p.positions[RIDER_BONE_LEFT_FOREARM];
        const float *re = p.positions[RIDER_BONE_RIGHT_FOREARM];
        EXPECT_NEAR(dist(p.positions[RIDER_BONE_LEFT_UPPER_ARM], ls), 0, 1e-5);
        EXPECT_NEAR(dist(p.positions[RIDER_BONE_RIGHT_UPPER_ARM], rs), 0, 1e-5);
        EXPECT_NEAR(dist(le, ls), m.upper_arm, 1e-4);
        EXPECT_NEAR(dist(le, lg), m.forearm, 1e-4);
        EXPECT_NEAR(dist(re, rs), m.upper_arm, 1e-4);
        EXPECT_NEAR(dist(re, rg), m.forearm, 1e-4);
        for (int bone = 0; bone < 4; bone++)
            expect_rotation(p.rotations[bone], "bone " + std::to_string(bone));
        // Row 0 runs along each bone: from the elbow to the shoulder on the
        // left upper arm, shoulder to elbow on the right, and so on.
        EXPECT_NEAR(row_dot(p, RIDER_BONE_LEFT_UPPER_ARM, 0, ls, le), 1, 1e-4);
        EXPECT_NEAR(row_dot(p, RIDER_BONE_RIGHT_UPPER_ARM, 0, re, rs), 1, 1e-4);
        EXPECT_NEAR(row_dot(p, RIDER_BONE_LEFT_FOREARM, 0, le, lg), 1, 1e-4);
        EXPECT_NEAR(row_dot(p, RIDER_BONE_RIGHT_FOREARM, 0, rg, re), 1, 1e-4);
        // Elbows out to their own sides of the bike.
        float lx[3], rx[3];
        const float across[3] = {1, 0, 0};
        bike_body_vector(b->bodies[BODY_RIDER], across, lx);
        double mid_l = 0, mid_r = 0;
        for (int i = 0; i < 3; i++) {
            mid_l += (le[i] - (ls[i] + lg[i]) / 2) * lx[i];
            mid_r += (re[i] - (rs[i] + rg[i]) / 2) * lx[i];
            rx[i] = re[i];
        }
        EXPECT_LT(mid_l, 0);
        EXPECT_GT(mid_r, 0);

        // The throttle opened: the right elbow lower, the left unchanged.
        b->throttle = 1;
        RiderPose open;
        rider_pose_arms(b, &at, &open);
        float up[3];
        const float y[3] = {0, 1, 0};
        bike_body_vector(b->bodies[BODY_RIDER], y, up);
        double drop = 0;
        for (int i = 0; i < 3; i++)
            drop += (open.positions[RIDER_BONE_RIGHT_FOREARM][i] - rx[i]) * up[i];
        EXPECT_LT(drop, -0.001);
        EXPECT_NEAR(dist(open.positions[RIDER_BONE_LEFT_FOREARM], le), 0, 1e-6);
    }
}

TEST_F(RiderPoseTest, LegsReachTheFeetWithKneesForward)
{
    Bike *b = make("cr125");
    const BikeModel &m = b->model;
    bike_translate(b, 30, 2, 30);
    float lh[3], rh[3];
    bike_body_point(b->bodies[BODY_RIDER], m.left_hip, lh);
    bike_body_point(b->bodies[BODY_RIDER], m.right_hip, rh);
    float pegs[2][3], ground[2][3];
    bike_body_point(b->bodies[BODY_FRAME], m.left_peg, pegs[0]);
    bike_body_point(b->bodies[BODY_FRAME], m.right_peg, pegs[1]);
    for (int s = 0; s < 2; s++) {
        ground[s][0] = pegs[s][0] + (s ? 0.6f : -0.6f);
        ground[s][1] = 2.1f;
        ground[s][2] = pegs[s][2] - 0.4f;
    }
    const struct {
        const float *left, *right;
        float lb, rb;
    } feet[] = {{pegs[0], pegs[1], 0, 0}, {ground[0], pegs[1], 1, 0}, {ground[0], ground[1], 0.5f, 1}};
    for (const auto &f : feet) {
        RiderPose p;
        RiderPlacement at = own(b);
        rider_pose_legs(b, &at, f.left, f.lb, f.right, f.rb, &p);
        const float *hips[2] = {lh, rh}, *targets[2] = {f.left, f.right};
        for (int s = 0; s < 2; s++) {
            const float *knee = p.positions[s ? RIDER_BONE_RIGHT_SHIN : RIDER_BONE_LEFT_SHIN];
            const float *hip = p.positions[s ? RIDER_BONE_RIGHT_THIGH : RIDER_BONE_LEFT_THIGH];
            EXPECT_NEAR(dist(hip, hips[s]), 0, 1e-5) << s;
            EXPECT_NEAR(dist(knee, hip), m.thigh, 1e-4) << s;
            if (dist(hip, targets[s]) < 0.95 * (m.thigh + m.shin)) {
                EXPECT_NEAR(dist(knee, targets[s]), m.shin, 1e-4) << s;
            }
            EXPECT_LT(knee[2], hip[2]) << s; // forward is -z
            // Row 1 runs up each bone.
            EXPECT_NEAR(row_dot(p, s ? RIDER_BONE_RIGHT_THIGH : RIDER_BONE_LEFT_THIGH, 1, hip, knee), 1,
                        1e-4);
        }
        for (int bone = RIDER_BONE_LEFT_SHIN; bone <= RIDER_BONE_RIGHT_THIGH; bone++)
            expect_rotation(p.rotations[bone], "bone " + std::to_string(bone));
    }

    RiderPose p;
    RiderPlacement at = own(b);
    rider_pose_torso(b, &at, &p);
    expect_rotation(p.rotations[RIDER_BONE_TORSO], "torso");
    float hip_centre[3] = {0, m.left_hip[1], m.left_hip[2]}, hw[3];
    bike_body_point(b->bodies[BODY_RIDER], hip_centre, hw);
    EXPECT_NEAR(dist(p.positions[RIDER_BONE_TORSO], hw), 0, 1e-5);
    EXPECT_NEAR(p.rotations[RIDER_BONE_TORSO][0], 1, 1e-6); // the body's x axis, unturned
}

// The head's axes as columns: x, y and z (z pointing back from the face).
struct Head {
    float pos[3], rot[9];
    float axis(int column, int k) const { return rot[3 * k + column]; }
};

Head head_of(const Bike *b)
{
    Head h;
    RiderPlacement at = own(b);
    rider_head_pose(b, &at, h.pos, h.rot);
    float t[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[3 * i + j] = h.rot[3 * j + i];
    expect_rotation(t, "head");
    return h;
}

TEST_F(RiderPoseTest, HeadLooksWhereTheBikeGoes)
{
    Bike *b = make("kx250f(2009)");
    bike_translate(b, 30, 2, 30);
    dBodyID rider = b->bodies[BODY_RIDER];

    // At rest on a level bike: straight ahead and down, in the bike's plane.
    Head rest = head_of(b);
    float hp[3];
    bike_body_point(rider, b->model.head_point, hp);
    EXPECT_NEAR(dist(rest.pos, hp), 0, 1e-5);
    EXPECT_NEAR(rest.axis(2, 0), 0, 1e-5);
    EXPECT_GT(rest.axis(2, 2), 0.5);  // facing forward (-z)
    EXPECT_GT(rest.axis(2, 1), 0.2);  // and down
    EXPECT_NEAR(rest.axis(0, 0), 1, 1e-5);

    // At speed straight ahead the head comes up toward the horizon.
    dBodySetLinearVel(rider, 0, 0, -60);
    Head fast = head_of(b);
    EXPECT_NEAR(fast.axis(2, 0), 0, 1e-5);
    EXPECT_LT(fast.axis(2, 1), rest.axis(2, 1));

    // Sliding to the right, the head turns right, within its cone.
    dBodySetLinearVel(rider, 30, 0, -5);
    Head right = head_of(b);
    EXPECT_LT(right.axis(2, 0), -0.1);
    EXPECT_GT(right.axis(2, 2), 0.3);
    dBodySetLinearVel(rider, -30, 0, -5);
    EXPECT_NEAR(head_of(b).axis(2, 0), -right.axis(2, 0), 1e-5);

    // Backward along the body's own axis changes nothing.
    dBodySetLinearVel(rider, 0, 0, 10);
    Head back = head_of(b);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(back.rot[i], rest.rot[i], 1e-5);

    // Leaning over, the head's up axis stays nearer the world's than the
    // rider's own.
    dBodySetLinearVel(rider, 0, 0, 0);
    bike_reset(b);
    bike_rotate(b, 0, 0, 1, 0.6f);
    Head lean = head_of(b);
    float y[3], rider_up[3] = {0, 1, 0};
    bike_body_vector(rider, rider_up, y);
    EXPECT_GT(lean.axis(1, 1), y[1] + 0.005);
}

// Posing at a placement is posing the rider body standing there: nothing
// of the pose reads the body's own place.
TEST_F(RiderPoseTest, PoseAtAPlacementIsThePoseOfTheBodyThere)
{
    Bike *b = make("cr125");
    bike_translate(b, 30, 2, 30);
    b->foot_off_peg = 0.7f; // the feet go toward the ground from the hips
    b->throttle = 0.5f;
    dBodyID rider = b->bodies[BODY_RIDER];
    dBodySetLinearVel(rider, 4, 0, -20);
    RiderPlacement moved = own(b);
    moved.position[0] += 0.3f, moved.position[1] -= 0.2f, moved.position[2] += 0.4f;
    const float c = std::cos(0.3f), s = std::sin(0.3f); // tipped back about x
    const float tip[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    float r[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[3 * i + j] = moved.rotation[3 * i] * tip[j] + moved.rotation[3 * i + 1] * tip[3 + j] +
                           moved.rotation[3 * i + 2] * tip[6 + j];
    memcpy(moved.rotation, r, sizeof r);

    auto pose_at = [&](const RiderPlacement *at, RiderPose *p, float head[12]) {
        float left[3], right[3], lb, rb;
        rider_pose_arms(b, at, p);
        rider_foot_targets_at(b, at, left, &lb, right, &rb);
        rider_pose_legs(b, at, left, lb, right, rb, p);
        rider_pose_torso(b, at, p);
        rider_head_pose(b, at, head, head + 3);
    };
    RiderPose given, there;
    float head_given[12], head_there[12];
    pose_at(&moved, &given, head_given);
    const dMatrix3 m = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0};
    dBodySetPosition(rider, moved.position[0], moved.position[1], moved.position[2]);
    dBodySetRotation(rider, m);
    RiderPlacement body = own(b);
    pose_at(&body, &there, head_there);
    for (int bone = 0; bone < RIDER_BONE_COUNT; bone++) {
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(given.positions[bone][k], there.positions[bone][k], 1e-4) << bone;
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(given.rotations[bone][k], there.rotations[bone][k], 1e-4) << bone;
    }
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(head_given[k], head_there[k], 1e-4) << k;
}

} // namespace
