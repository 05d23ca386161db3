// The physics step's own formulas: the lean of a body in every orientation
// (nose straight up and down included), a remote bike's step, and a bike
// stepped through every orientation and input in the air without a NaN ever
// reaching ODE.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/course_rider.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Yaw about y, then pitch about x (nose up for positive), then roll about
// the backward z axis (positive tilts the top to the left), as one rotation.
// A pitch of exactly +-pi/2 is made exact, so the nose points straight up or
// down with no horizontal part at all.
void rotation(dMatrix3 r, double yaw, double pitch, double roll)
{
    dMatrix3 ry, rx, rz, t;
    dRFromAxisAndAngle(ry, 0, 1, 0, yaw);
    dRFromAxisAndAngle(rx, 1, 0, 0, pitch);
    if (std::fabs(pitch) == PI / 2) {
        double s = pitch > 0 ? 1 : -1;
        rx[5] = rx[10] = 0;
        rx[6] = -s, rx[9] = s;
    }
    dRFromAxisAndAngle(rz, 0, 0, 1, roll);
    dMultiply0_333(t, ry, rx);
    dMultiply0_333(r, t, rz);
}

void orient(dBodyID body, double yaw, double pitch, double roll)
{
    dMatrix3 r;
    rotation(r, yaw, pitch, roll);
    dBodySetRotation(body, r);
}

int body_is_finite(dBodyID body)
{
    const dReal *v[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                         dBodyGetAngularVel(body)};
    for (const dReal *p : v)
        for (int i = 0; i < 3; i++)
            if (!std::isfinite(p[i]))
                return 0;
    return 1;
}

using Step = WorldBikeTest;

TEST_F(Step, LeanIsTheRollAcrossTheHeadingWithItsSide)
{
    dBodyID body = dBodyCreate(g_world);
    const struct {
        double yaw, pitch, roll, lean;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 0, 0.5, 0.5},           // top tilted left: positive
        {0, 0, -0.3, -0.3},
        {2.0, 0, 0.4, 0.4},         // the heading does not matter
        {-2.5, 0.6, -0.7, -0.7},    // nor the pitch
        {1.0, 0, PI / 2, PI / 2},   // lying on its left side
        {0, 0, 2.5, PI / 2 - (2.5 - PI / 2)}, // past the side, up toward upside down
    };
    for (const auto &c : cases) {
        orient(body, c.yaw, c.pitch, c.roll);
        EXPECT_NEAR(bike_body_lean(body), c.lean, 1e-5) << c.yaw << " " << c.pitch << " " << c.roll;
    }
    dBodyDestroy(body);
}

TEST_F(Step, LeanWithTheNoseStraightUpOrDownIsZero)
{
    dBodyID body = dBodyCreate(g_world);
    // Exactly vertical leaves no heading to lean across: 0, whatever the roll.
    for (double pitch : {PI / 2, -PI / 2})
        for (double roll : {0.0, 0.3, -0.3}) {
            orient(body, 0.7, pitch, roll);
            float lean = bike_body_lean(body);
            EXPECT_TRUE(std::isfinite(lean));
            EXPECT_NEAR(lean, 0, 1e-5) << pitch << " " << roll;
        }
    // A hair off vertical the heading is there again and the roll reads whole.
    orient(body, 0.7, PI / 2 - 1e-3, 0.3);
    EXPECT_NEAR(bike_body_lean(body), 0.3, 1e-3);
    dBodyDestroy(body);
}

TEST_F(Step, RemoteBikeOnlyLosesItsForces)
{
    make("cr125");
    bike_set_throttle(b, 1);
    bike_set_steer(b, 0.5f);
    for (dBodyID body : b->bodies) {
        dBodyAddForce(body, 10, 20, 30);
        dBodyAddTorque(body, 1, 2, 3);
    }
    float counter = b->contact_counter = 300;
    bike_step(b, 0);
    for (dBodyID body : b->bodies)
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(dBodyGetForce(body)[i], 0);
            EXPECT_EQ(dBodyGetTorque(body)[i], 0);
        }
    EXPECT_EQ(b->contact_counter, counter);
    EXPECT_EQ(b->engine_speed, 0);
}

TEST_F(Step, AutomaticDabBrakesAStandingBikeForTheStepOnly)
{
    make("cr125");
    b->assists |= BIKE_AUTO_DAB;
    b->front_contact.depth = b->rear_contact.depth = 0.01f; // standing on both wheels
    bike_set_clutch(b, 1);
    bike_step(b, 1);
    EXPECT_EQ(dJointGetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamFMax), b->front_brake_torque);
    EXPECT_EQ(dJointGetHingeParam(b->joints[JOINT_REAR_AXLE], dParamFMax), b->rear_brake_torque);
    EXPECT_EQ(b->front_brake, 0); // the player's levers stay as they were
    EXPECT_EQ(b->rear_brake, 0);
    EXPECT_EQ(b->dab, 0);
    EXPECT_GT(b->foot_off_peg, 0); // but the foot went down
    // Throttle open: no brakes.
    bike_set_throttle(b, 0.5f);
    bike_step(b, 1);
    EXPECT_EQ(dJointGetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamFMax), 0);
}

// Every orientation the bike can tumble into, nose straight up and down
// among them, with every steering path and full inputs: the step never
// hands ODE a NaN (ODE aborts on one), so the bodies stay finite.
TEST_F(Step, NoOrientationOrInputGivesANaN)
{
    const struct {
        unsigned assists;
        float direct_steering;
    } paths[] = {
        {BIKE_ARCADE | BIKE_AUTO_DAB, 0}, // the default at Stability 100
        {BIKE_AIR_STEERING | BIKE_AUTO_DAB, 0},
        {BIKE_AIR_STEERING, 1},
    };
    const double angles[] = {-PI, -PI / 2, -0.4, 0, 0.4, PI / 2, PI};
    make("yz250f");
    for (const auto &path : paths)
        for (double pitch : angles)
            for (double roll : angles) {
                bike_reset(b);
                b->assists = path.assists;
                b->direct_steering = path.direct_steering;
                dMatrix3 r;
                rotation(r, 0.3, pitch, roll);
                course_turn_bike_by(b, r);
                bike_translate(b, 0, 40, 0);
                bike_set_throttle(b, 1);
                bike_set_clutch(b, 1);
                bike_set_steer(b, roll > 0 ? 1.0f : -1.0f);
                bike_set_dab(b, 1);
                bike_set_lean(b, pitch > 0 ? 1.0f : -1.0f);
                // Pretend both tyres touch, so the rolling paths run too.
                b->front_contact.depth = b->rear_contact.depth = 0.01f;
                dBodySetAngularVel(b->bodies[BODY_FRONT_WHEEL], -40, 0, 0);
                for (int t = 0; t < 8; t++) {
                    bike_step(b, 1);
                    world.step();
                }
                for (dBodyID body : b->bodies)
                    ASSERT_TRUE(body_is_finite(body)) << path.assists << " " << pitch << " " << roll;
            }
}

} // namespace
