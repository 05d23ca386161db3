// Bike assembly in ODE: the model fallback, masses and inertias of the seven
// bodies, the joint layout, the rest pose and the reset, whole-bike moves,
// dead reckoning and the rider's re-seat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/datadirs.h"

namespace {

// Builds bikes as ODE bodies and joints and reads them back through ODE's own getters, comparing
// them with numbers worked out from the model data or written out by hand. Most tests go through
// the fixture's make, which returns a bike standing in its rest pose; they then disturb it and
// check what the bike function under test leaves behind. The plain tests near the end own a
// SimWorld instead, and must free their bikes themselves while that world still lives. Lengths are
// in feet, y is up, the bike faces -z, and a second is 128 ticks.
struct BikeTest : WorldBikesTest {
    // Every bike of this fixture gets slot 3 and number "17"; the rest pose test checks both
    // values, so change them together.
    Bike *make(const char *model) { return WorldBikesTest::make(model, 3, "17"); }
};

dMass mass_of(dBodyID body)
{
    dMass m;
    dBodyGetMass(body, &m);
    return m;
}

// I' = R I R^T for a rotation by a about x.
void rotate_inertia_x(double in[3][3], double a, double out[3][3])
{
    // Column 1 is where the y axis goes, (0, cos a, sin a), and column 2 is where z goes, (0, -sin
    // a, cos a). The callers derive their angles from these two columns.
    double r[3][3] = {{1, 0, 0}, {0, cos(a), -sin(a)}, {0, sin(a), cos(a)}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // The second factor is indexed r[j][l], which is the transpose in R I R^T. For a
            // diagonal input (A, B, C) this gives out[1][1] = B cos² + C sin² and out[1][2] = (B -
            // C) sin cos, while A stays as it was. The input is still read after the first output
            // is written, so in and out must be different arrays.
            double s = 0;
            for (int k = 0; k < 3; k++)
                for (int l = 0; l < 3; l++)
                    s += r[i][k] * in[k][l] * r[j][l];
            out[i][j] = s;
        }
}

// The wanted inertia is about the body's own axes. These match the world axes in the rest pose,
// where no body is turned, so tilted parts such as the forks must be passed in already rotated.
void expect_inertia(dBodyID body, double mass, double want[3][3], const std::string &what)
{
    dMass m = mass_of(body);
    // The bike computes in single precision.
    EXPECT_NEAR(m.mass, mass, 1e-6 * mass) << what;
    // ODE takes a body's position to be its centre of mass, so the mass has to be centred exactly
    // and no tolerance is given.
    EXPECT_EQ(m.c[0], 0) << what;
    EXPECT_EQ(m.c[1], 0) << what;
    EXPECT_EQ(m.c[2], 0) << what;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m.I[i * 4 + j], want[i][j], 1e-5 * mass) << what << " I" << i << j;
}

TEST_F(BikeTest, MassesAndInertiasOfEveryModel)
{
    for (int k = 0; k < BIKE_MODEL_COUNT; k++) {
        const BikeModel *model = g_bike_models[k];
        Bike *b = make(model->name);
        SCOPED_TRACE(model->name);
        // The expected values come from the bike's own model data, so this checks how the bodies
        // are assembled from the data and not the data itself.
        const BikeModel &m = b->model;
        double rider = m.rider_mass;

        // Frame: a box with two thirds of the rider; rider: a 1 ft sphere with a third.
        double fm = m.frame_mass + rider * 2 / 3, sx = m.frame_size[0], sy = m.frame_size[1],
               sz = m.frame_size[2];
        // A box resists turning about an axis through the two sides across that axis: mass times
        // the sum of their squares, over 12.
        double frame[3][3] = {{fm * (sy * sy + sz * sz) / 12, 0, 0},
                              {0, fm * (sx * sx + sz * sz) / 12, 0},
                              {0, 0, fm * (sx * sx + sy * sy) / 12}};
        expect_inertia(b->bodies[BODY_FRAME], fm, frame, "frame");
        // A solid sphere has 2/5 m r² about any axis, and the radius is 1. A rider mass of 4.5
        // would put 1.5 here with an inertia of 0.6, and the other 3 into the frame.
        double rm = rider / 3, ri = 0.4 * rm;
        double rider_i[3][3] = {{ri, 0, 0}, {0, ri, 0}, {0, 0, ri}};
        expect_inertia(b->bodies[BODY_RIDER], rm, rider_i, "rider");

        // Wheels: hub sphere and 16 tube spheres on the torus circle in the y-z plane.
        const WheelGeometry *wheels[2] = {&m.front_wheel, &m.rear_wheel};
        for (int w = 0; w < 2; w++) {
            const WheelGeometry &g = *wheels[w];
            double hub = 0.4 * g.hub_mass * g.hub_radius * g.hub_radius;
            double tube = 0.4 * g.ring_mass * g.tube_radius * g.tube_radius;
            // Each tube sphere sits torus_radius from the axle, so about x the ring counts in
            // full. About y or z the squared distances of 16 evenly spaced points add up to 8 R²,
            // which is why those entries take half. The number of spheres drops out of the result.
            double ring = g.ring_mass * g.torus_radius * g.torus_radius;
            double wi[3][3] = {{hub + tube + ring, 0, 0}, {0, hub + tube + ring / 2, 0},
                               {0, 0, hub + tube + ring / 2}};
            expect_inertia(b->bodies[w ? BODY_REAR_WHEEL : BODY_FRONT_WHEEL],
                           g.hub_mass + g.ring_mass, wi, w ? "rear wheel" : "front wheel");
        }

        // Forks: two legs along y at +-spacing/2, turned to the steering axis.
        double half = m.fork_mass / 2, r = m.fork_leg_spacing / 8, len = m.fork_leg_length * 2 / 3;
        double off = m.fork_leg_spacing / 2;
        // Both legs together, as solid cylinders turned about an axis across their length: m (3 r²
        // + len²) / 12 for each.
        double across = 2 * half * (3 * r * r + len * len) / 12;
        // The legs are set off sideways along x, so moving them out adds mass times off² about y
        // and z but nothing about x.
        double legs[3][3] = {{across, 0, 0},
                             {0, 2 * half * r * r / 2 + m.fork_mass * off * off, 0},
                             {0, 0, across + m.fork_mass * off * off}};
        double fork[3][3];
        double dy = m.fork_lower_pos[1] - m.fork_upper_pos[1], dz = m.fork_lower_pos[2] - m.fork_upper_pos[2];
        // Turning by a takes y to (0, cos a, sin a), so tan a = dz / dy. With dy 1.13 and dz 0.57
        // that is about 26.8 degrees. Both differences change sign together if the ends are
        // swapped, so the quotient does not depend on the direction.
        rotate_inertia_x(legs, atan(dz / dy), fork);
        expect_inertia(b->bodies[BODY_FORK_UPPER], m.fork_mass, fork, "fork upper");
        expect_inertia(b->bodies[BODY_FORK_LOWER], m.fork_mass, fork, "fork lower");

        // Swingarm: two side boxes, each of the model's swingarm mass.
        double w = m.frame_size[0], sa = m.swingarm_mass;
        double ay = m.rear_wheel.pos[1] - m.swingarm_pivot[1], az = m.rear_wheel.pos[2] - m.swingarm_pivot[2];
        // Each side is a box of e by e by L lying along z, and the two stand w / 2 either side of
        // the middle. That offset adds 2 * sa * (w / 2)² about y and z.
        double L = sqrt(ay * ay + az * az), e = w / 4;
        double boxes[3][3] = {{2 * sa * (e * e + L * L) / 12, 0, 0},
                              {0, 2 * sa * (e * e + L * L) / 12 + 2 * sa * w * w / 4, 0},
                              {0, 0, 2 * sa * (e * e + e * e) / 12 + 2 * sa * w * w / 4}};
        double arm[3][3];
        // The arm lies along z, which a turn by a takes to (0, -sin a, cos a), hence the minus
        // sign. With an axle 0.54 below and 1.83 behind the pivot, ay / az is negative and the
        // angle comes out at about +16.4 degrees.
        rotate_inertia_x(boxes, -atan(ay / az), arm);
        expect_inertia(b->bodies[BODY_SWINGARM], 2 * sa, arm, "swingarm");

        // The swingarm mass counts twice because the model gives it for each side, and fm + rm is
        // the frame plus the whole rider.
        double total = fm + rm + m.front_wheel.hub_mass + m.front_wheel.ring_mass +
                       m.rear_wheel.hub_mass + m.rear_wheel.ring_mass + 2 * m.fork_mass + 2 * sa;
        EXPECT_NEAR(b->total_mass, total, 1e-4);
    }
    // A 250 with its rider weighs what a real one does: about 250 lb of bike
    // and 150 lb of rider (a slug is 32.2 lb at 32 ft/s^2 here).
    Bike *b = bikes[0];
    // The tolerance lets the total mass lie between about 11.6 and 13.4 slugs.
    EXPECT_NEAR(b->total_mass * 32, 400, 30);
}

// One expected joint, given as indices into the bike's joint and body arrays. The order of body1
// and body2 matters: ODE measures slider positions and hinge angles of one body relative to the
// other, so swapping them would flip the signs the stops rely on.
struct JointCase {
    int joint, type, body1, body2;
};

TEST_F(BikeTest, JointLayout)
{
    Bike *b = make("crf250(2009)");
    const BikeModel &m = b->model;
    const JointCase cases[] = {
        {JOINT_FRONT_AXLE, dJointTypeHinge, BODY_FORK_LOWER, BODY_FRONT_WHEEL},
        {JOINT_REAR_AXLE, dJointTypeHinge, BODY_SWINGARM, BODY_REAR_WHEEL},
        {JOINT_STEERING, dJointTypeHinge, BODY_FORK_UPPER, BODY_FRAME},
        {JOINT_FORK, dJointTypeSlider, BODY_FORK_UPPER, BODY_FORK_LOWER},
        {JOINT_SWINGARM, dJointTypeHinge, BODY_SWINGARM, BODY_FRAME},
        {JOINT_RIDER, dJointTypeHinge2, BODY_RIDER, BODY_FRAME},
    };
    for (const JointCase &c : cases) {
        dJointID j = b->joints[c.joint];
        EXPECT_EQ(dJointGetType(j), c.type) << c.joint;
        EXPECT_EQ(dJointGetBody(j, 0), b->bodies[c.body1]) << c.joint;
        EXPECT_EQ(dJointGetBody(j, 1), b->bodies[c.body2]) << c.joint;
        // ODE writes a joint's forces through this pointer during the world step, so each joint
        // must point at its own entry in the bike.
        EXPECT_EQ(dJointGetFeedback(j), &b->feedback[c.joint]) << c.joint;
    }
    auto expect_vec = [](const dVector3 v, double x, double y, double z, const char *what) {
        EXPECT_NEAR(v[0], x, 1e-6) << what;
        EXPECT_NEAR(v[1], y, 1e-6) << what;
        EXPECT_NEAR(v[2], z, 1e-6) << what;
    };
    dVector3 v;
    dJointGetHingeAnchor(b->joints[JOINT_FRONT_AXLE], v);
    expect_vec(v, 0, 1.09, 1.11, "front axle");
    dJointGetHingeAxis(b->joints[JOINT_FRONT_AXLE], v);
    expect_vec(v, 1, 0, 0, "front axle axis");
    dJointGetHingeAnchor(b->joints[JOINT_REAR_AXLE], v);
    expect_vec(v, 0, 1.04, 6, "rear axle");
    dJointGetHingeAnchor(b->joints[JOINT_STEERING], v);
    expect_vec(v, 0, 2.9, 2.16, "steering head");
    // ODE returns axes at unit length, so the expected direction is divided by its length of about
    // 1.266, giving (0, 0.893, 0.450).
    double sl = sqrt(1.13 * 1.13 + 0.57 * 0.57);
    dJointGetHingeAxis(b->joints[JOINT_STEERING], v);
    expect_vec(v, 0, 1.13 / sl, 0.57 / sl, "steering axis");
    dJointGetSliderAxis(b->joints[JOINT_FORK], v);
    expect_vec(v, 0, 1.13 / sl, 0.57 / sl, "fork axis");
    dJointGetHingeAnchor(b->joints[JOINT_SWINGARM], v);
    expect_vec(v, 0, 1.58, 4.17, "swingarm pivot");
    dJointGetHinge2Anchor(b->joints[JOINT_RIDER], v);
    // The anchor lies 50 ft ahead of the bike at 4.5 ft up. Over so long an arm, a small swing
    // about it is almost a straight line at the seat.
    expect_vec(v, 0, 4.5, -50, "rider anchor");
    dJointGetHinge2Axis1(b->joints[JOINT_RIDER], v);
    expect_vec(v, 0, sqrt(0.5), sqrt(0.5), "rider axis 1");
    dJointGetHinge2Axis2(b->joints[JOINT_RIDER], v);
    expect_vec(v, 1, 0, 0, "rider axis 2");

    EXPECT_NEAR(dJointGetHingeParam(b->joints[JOINT_STEERING], dParamLoStop), -M_PI / 4, 1e-9);
    EXPECT_NEAR(dJointGetHingeParam(b->joints[JOINT_STEERING], dParamHiStop), M_PI / 4, 1e-9);
    // Compression counts as negative, so the fork works between -fork_travel and just under 0. The
    // swingarm angle below follows the same convention.
    EXPECT_NEAR(dJointGetSliderParam(b->joints[JOINT_FORK], dParamLoStop), -m.fork_travel, 1e-9);
    // The top-out stops lie a hair inside the rest pose, never on it.
    EXPECT_LT(dJointGetSliderParam(b->joints[JOINT_FORK], dParamHiStop), 0);
    EXPECT_GT(dJointGetSliderParam(b->joints[JOINT_FORK], dParamHiStop), -1e-6);
    EXPECT_EQ(dJointGetSliderParam(b->joints[JOINT_FORK], dParamBounce), 0);
    EXPECT_NEAR(dJointGetHingeParam(b->joints[JOINT_SWINGARM], dParamLoStop), -m.swingarm_travel, 1e-6);
    EXPECT_LT(dJointGetHingeParam(b->joints[JOINT_SWINGARM], dParamHiStop), 0);
    EXPECT_GT(dJointGetHingeParam(b->joints[JOINT_SWINGARM], dParamHiStop), -1e-6);
    // Equal stops at 0 leave no turn about axis 1, the one leaning 45 degrees up and back.
    EXPECT_EQ(dJointGetHinge2Param(b->joints[JOINT_RIDER], dParamLoStop), 0);
    EXPECT_EQ(dJointGetHinge2Param(b->joints[JOINT_RIDER], dParamHiStop), 0);
    // Every joint reads 0 in the rest pose.
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_STEERING]), 0, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[JOINT_FORK]), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), 0, 1e-9);

    // The wheel contacts know their wheels.
    EXPECT_EQ(b->front_contact.body, b->bodies[BODY_FRONT_WHEEL]);
    EXPECT_EQ(b->rear_contact.body, b->bodies[BODY_REAR_WHEEL]);
    EXPECT_EQ(b->front_contact.axle[0], 1);
    EXPECT_FLOAT_EQ(b->front_contact.torus_radius, 5.0f / 6);
    EXPECT_FLOAT_EQ(b->rear_contact.torus_radius, 0.75f);
    EXPECT_FLOAT_EQ(b->rear_contact.tube_radius, 1.0f / 3);
    // Only the wheels turn in finite steps.
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[i]),
                  i == BODY_FRONT_WHEEL || i == BODY_REAR_WHEEL)
            << i;
}

TEST_F(BikeTest, NewBikeStandsInItsRestPoseWithTheDefaults)
{
    Bike *b = make("kx125");
    const BikeModel &m = b->model;
    // The entries must stand in the order of the BODY_ constants, because the loop uses one index
    // for both the bodies and this table.
    const float *rest[BIKE_BODY_COUNT] = {m.frame_pos,      m.front_wheel.pos, m.rear_wheel.pos,
                                          m.fork_upper_pos, m.fork_lower_pos,  m.swingarm_pos,
                                          m.rider_pos};
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(b->bodies[i]), *r = dBodyGetRotation(b->bodies[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ((float)p[k], rest[i][k]) << i;
            EXPECT_FLOAT_EQ(b->saved_pos[i][k], rest[i][k]) << i;
            EXPECT_EQ(dBodyGetLinearVel(b->bodies[i])[k], 0);
            // ODE stores a rotation as three rows of four, so row k, column c is at k * 4 + c; the
            // fourth number of each row is padding.
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(r[k * 4 + c], k == c ? 1 : 0) << i;
        }
    }
    EXPECT_EQ(b->slot, 3);
    EXPECT_STREQ(b->number, "17");
    // Bits 0, 2 and 3 are set and bit 1 is clear.
    EXPECT_EQ(b->assists, 0x0du);
    EXPECT_FLOAT_EQ(b->final_drive, 51.0f / 13);
    EXPECT_FLOAT_EQ(b->engine_inertia, m.engine_inertia);
    // The default is the midpoint of the two values, about 604.77; the shock preload below is
    // halfway between 0 and 0.0275.
    EXPECT_FLOAT_EQ(b->fork_spring, (510.6964f + 698.8477f) / 2);
    EXPECT_FLOAT_EQ(b->fork_oil_level, 5.0f / 12);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.0275f / 2);
    EXPECT_FLOAT_EQ(b->fork_compression, 60);
    EXPECT_FLOAT_EQ(b->shock_rebound, 600);
    EXPECT_FLOAT_EQ(b->rider_z_damping, 0.5f);
    EXPECT_FLOAT_EQ(b->roll_damping, 60);
    EXPECT_FLOAT_EQ(b->roll_limit_angle, (float)(M_PI / 4));
    EXPECT_FLOAT_EQ(b->max_steering_force, 400);
    EXPECT_FLOAT_EQ(b->land_damping_falloff, 0.25f);
    EXPECT_FLOAT_EQ(b->auto_clutch_rpms, 5000);
    EXPECT_FLOAT_EQ(b->max_dab_speed, 30);
    EXPECT_EQ(b->last_pair_tick, -1);
    EXPECT_EQ(b->land_damping, 1);
    EXPECT_EQ(b->robot.speed_limit_tick, -1000000);
    EXPECT_EQ(b->crossing_ticks.capacity, 16);
    EXPECT_EQ(b->robot.own_line.capacity, 16);
    EXPECT_EQ(b->robot.own_line.elem_size, (int)sizeof(LinePoint));
}

TEST_F(BikeTest, UnknownModelsFallBackToALikeModel)
{
    const struct {
        const char *asked, *got;
    } cases[] = {
        {"kx250f(2010)", "kx250f(2009)"}, // first name holding "250f"
        {"crf250(2010)", "kx250f(2009)"}, // neither pattern: "250f"
        {"rm125x", "cr125"},
        {"CR125", "cr125"},
        {"", "kx250f(2009)"},
    };
    for (const auto &c : cases) {
        // The mark is taken before the bike is made, so only the messages of this one make are
        // counted.
        int from = g_msg_next;
        Bike *b = make(c.asked);
        // Two rows show how strict the lookup is. "crf250(2010)" does not take the crf250 of
        // another year, and "CR125" ends up at cr125 but still posts the message, so an exact name
        // is matched with its case.
        EXPECT_STREQ(b->model.name, c.got) << c.asked;
        std::vector<std::string> lines = terrain_fixture_msgs_since(from);
        ASSERT_EQ(lines.size(), 1u) << c.asked;
        EXPECT_EQ(lines[0], std::string("bike info for '") + c.asked + "' not found using '" +
                                c.got + "' instead");
    }
    int from = g_msg_next;
    EXPECT_STREQ(make("rs50rm")->model.name, "rs50rm");
    // A known name posts nothing at all.
    EXPECT_EQ(g_msg_next, from);
    // A name longer than 20 characters is cut in the message.
    make("a-very-long-bike-name-of-thirty");
    EXPECT_EQ(terrain_fixture_msgs_since(from).back(),
              "bike info for 'a-very-long-bike-nam' not found using 'kx250f(2009)' instead");
}

TEST_F(BikeTest, ResetPutsEverythingBack)
{
    Bike *b = make("yz250f(2009)");
    // Everything is dirtied first, since a freshly made bike would pass most of the checks below
    // without any reset.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodySetPosition(b->bodies[i], 10 + i, 20, 30);
        dBodySetLinearVel(b->bodies[i], 1, 2, 3);
        // ODE keeps an added force until the next world step, so a reset that left it would give
        // the bike a push on its first tick.
        dBodyAddForce(b->bodies[i], 5, 5, 5);
    }
    bike_detach_rider(b);
    b->gear = 3, b->shift_request = 1, b->engine_speed = 900, b->crank_angle = 1;
    b->throttle = b->clutch = b->dab = b->foot_off_peg = 1, b->steer = -1, b->lean = 0.5f;
    b->crash_timer = 300, b->down_flag = 2, b->finished = 1, b->contact_counter = 100;
    b->next_crossing = 5, b->last_pair_tick = 77, b->land_damping = 2;
    int tick = 9;
    mem_array_push(&b->crossing_ticks, &tick);
    LinePoint p = {};
    mem_array_push(&b->robot.own_line, &p);
    b->robot.personality = 2, b->robot.line_cursor = 4, b->robot.line_ring[2] = 8;
    b->rider_vel_ring[1][0] = 4;
    b->feedback[JOINT_FORK].f1[0] = 99;

    bike_reset(b);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(b->bodies[i]);
        EXPECT_FLOAT_EQ((float)p[0], b->saved_pos[i][0]);
        EXPECT_EQ(dBodyGetLinearVel(b->bodies[i])[1], 0);
        EXPECT_EQ(dBodyGetForce(b->bodies[i])[0], 0);
    }
    // The loop above only compares the bodies with saved_pos. This pins the saved pose itself to
    // the rest pose, so the two cannot agree on a wrong place.
    EXPECT_FLOAT_EQ(b->saved_pos[BODY_RIDER][1], 4.5f);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), b->bodies[BODY_RIDER]);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->shift_request, 0);
    EXPECT_EQ(b->engine_speed, 0);
    EXPECT_EQ(b->crank_angle, 0);
    EXPECT_EQ(b->throttle + b->clutch + b->dab + b->foot_off_peg + b->steer + b->lean, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->down_flag + b->finished + b->next_crossing, 0);
    EXPECT_EQ(b->contact_counter, 0);
    EXPECT_EQ(b->last_pair_tick, -1);
    EXPECT_EQ(b->land_damping, 1);
    EXPECT_EQ(b->crossing_ticks.count, 0);
    EXPECT_EQ(b->robot.own_line.count, 0);
    EXPECT_EQ(b->robot.personality + b->robot.line_cursor + b->robot.line_ring[2], 0);
    EXPECT_EQ(b->robot.speed_limit_tick, -1000000);
    EXPECT_EQ(b->rider_vel_ring[1][0], 0);
    EXPECT_EQ(b->feedback[JOINT_FORK].f1[0], 0);
}

// Distance of the rider body from its seat on the frame.
double seat_offset(const Bike *b)
{
    const BikeModel &m = b->model;
    dVector3 seat;
    // The seat is the rest distance from frame to rider. It can be used as a point in the frame's
    // own axes because the frame is not turned at rest, and ODE then carries it along with the
    // frame's present place and turn.
    dBodyGetRelPointPos(b->bodies[BODY_FRAME], m.rider_pos[0] - m.frame_pos[0],
                        m.rider_pos[1] - m.frame_pos[1], m.rider_pos[2] - m.frame_pos[2], seat);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
    return sqrt((p[0] - seat[0]) * (p[0] - seat[0]) + (p[1] - seat[1]) * (p[1] - seat[1]) +
                (p[2] - seat[2]) * (p[2] - seat[2]));
}

TEST_F(BikeTest, ReseatAfterACrashHoldsTheRiderAtItsSeat)
{
    Bike *b = make("crf250(2009)");
    // Turn and move the bike, throw the rider off and away.
    bike_rotate(b, 0, 1, 0, 1.0f);
    // The move comes after the turn because bike_rotate turns about the world origin; the other
    // way round, the bike would be swung to a different place.
    bike_translate(b, 100, 10, 100);
    bike_detach_rider(b);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), nullptr);
    dBodySetPosition(b->bodies[BODY_RIDER], 120, 2, 95);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, 2.0);
    dBodySetRotation(b->bodies[BODY_RIDER], r);
    // A force left over from before the crash, which the re-seat has to clear.
    b->feedback[JOINT_RIDER].f1[1] = 500;

    bike_reseat_rider(b);
    EXPECT_LT(seat_offset(b), 1e-9);
    EXPECT_EQ(b->feedback[JOINT_RIDER].f1[1], 0);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), b->bodies[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 1), b->bodies[BODY_FRAME]);
    // The joint holds the rider where it was seated: with the frame held and
    // the rider pushed about, it comes back to the seat, not to the spot it
    // was thrown to.
    dJointID hold = dJointCreateFixed(g_world, 0);
    dJointAttach(hold, b->bodies[BODY_FRAME], 0);
    // This records the frame's present pose as the one to hold, so it must follow the attach.
    dJointSetFixed(hold);
    // ERP 0.2 corrects a fifth of the seat's error per step, and CFM 1e-5 leaves the joint a
    // little give.
    dJointSetHinge2Param(b->joints[JOINT_RIDER], dParamSuspensionERP, 0.2);
    dJointSetHinge2Param(b->joints[JOINT_RIDER], dParamSuspensionCFM, 1e-5);
    for (int i = 0; i < 128; i++) {
        // Cancels the weight of the rider body, which holds a third of the rider's mass. ODE
        // clears forces after each step, so it is added again every time.
        dBodyAddForce(b->bodies[BODY_RIDER], 0, b->model.rider_mass / 3 * 32, 0); // carried
        world.step();
    }
    EXPECT_LT(seat_offset(b), 0.05);
    dJointDestroy(hold);
}

TEST_F(BikeTest, RotateTurnsTheRestPoseAboutTheOriginAndTranslateMovesIt)
{
    Bike *b = make("cr125");
    bike_rotate(b, 0, 1, 0, (float)(M_PI / 2));
    bike_translate(b, 50, 3, 60);
    const BikeModel &m = b->model;
    // A quarter turn about y takes (x, y, z) to (z, y, -x).
    const dReal *p = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]);
    // A rear wheel at rest at (0, 1.04, 6) would be turned to (6, 1.04, 0) and end at (56, 4.04,
    // 60).
    EXPECT_NEAR(p[0], m.rear_wheel.pos[2] + 50, 1e-5);
    EXPECT_NEAR(p[1], m.rear_wheel.pos[1] + 3, 1e-5);
    EXPECT_NEAR(p[2], -m.rear_wheel.pos[0] + 60, 1e-5);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *r = dBodyGetRotation(b->bodies[i]);
        EXPECT_NEAR(r[2], 1, 1e-6) << i; // x axis goes to -z: row 0 = (0, 0, 1)
        // Element 8 is row 2, column 0. Column 0 is where the x axis went, so it reads (0, 0, -1).
        EXPECT_NEAR(r[8], -1, 1e-6) << i;
    }
    // A zero axis or a NaN angle changes nothing.
    dReal before = dBodyGetPosition(b->bodies[BODY_FRAME])[0];
    bike_rotate(b, 0, 0, 0, 1);
    bike_rotate(b, 0, 1, 0, NAN);
    // A NaN that reached the position would fail here too, since NaN equals nothing.
    EXPECT_EQ(dBodyGetPosition(b->bodies[BODY_FRAME])[0], before);
}

TEST_F(BikeTest, VelocitiesSavedAndRestoredAndBodiesDisabled)
{
    Bike *b = make("rs50yz");
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        // Each body gets its own index as speed, so values restored to the wrong body would show.
        dBodySetLinearVel(b->bodies[i], i, 2, 3);
        dBodySetAngularVel(b->bodies[i], 0, i, 0);
    }
    bike_save_velocities(b);
    // Zeroing in between makes sure that what is read later came from the saved copy.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodySetLinearVel(b->bodies[i], 0, 0, 0);
        dBodySetAngularVel(b->bodies[i], 0, 0, 0);
    }
    bike_restore_velocities(b);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        EXPECT_EQ(dBodyGetLinearVel(b->bodies[i])[0], i);
        EXPECT_EQ(dBodyGetAngularVel(b->bodies[i])[1], i);
    }
    bike_disable(b);
    for (dBodyID body : b->bodies)
        EXPECT_FALSE(dBodyIsEnabled(body));
    bike_enable(b);
    for (dBodyID body : b->bodies)
        EXPECT_TRUE(dBodyIsEnabled(body));
}

TEST(BikeExtrapolate, MovesOnFromTheSavedPoseAndKeepsTheTyreOutOfTheGround)
{
    SimWorld world(1.0f); // flat ground at 1 ft
    ASSERT_TRUE(world.ok);
    Bike *b = bike_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // bike_extrapolate starts from saved_pos, so after the move the loop below copies the bodies'
    // new places into it.
    bike_translate(b, 100, 2, 100);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        for (int k = 0; k < 3; k++)
            b->saved_pos[i][k] = (float)dBodyGetPosition(b->bodies[i])[k];
    // 16 ticks at 64 ft/s ahead and 16 ft/s down: 8 ft on, 2 ft down.
    dBodySetLinearVel(b->bodies[BODY_FRAME], 0, -16, -64);
    // Only the frame was given a velocity, yet the front wheel is expected to move 8 ft as well:
    // the whole bike is carried along by the frame's motion.
    bike_extrapolate(b, 16);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    EXPECT_NEAR(p[2], b->saved_pos[BODY_FRONT_WHEEL][2] - 8, 1e-4);
    // The rear tyre's lowest point would be at 2 + 1.04 - 0.75 - 2 = 0.29, under
    // the ground at 1: the whole bike is lifted onto it.
    const dReal *rear = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]);
    // 0.75 is the rear wheel's torus radius without the tube, so the wheel centre ends at 1.75,
    // after a lift of 0.71 ft.
    EXPECT_NEAR(rear[1] - 0.75, 1.0, 1e-4);
    // Both wheels keep their height difference, so the lift is applied to the bike as a whole and
    // not to the wheel that touched.
    EXPECT_NEAR(p[1] - rear[1], b->saved_pos[BODY_FRONT_WHEEL][1] - b->saved_pos[BODY_REAR_WHEEL][1], 1e-4);
    // Velocities stay; more than 64 ticks counts as 64.
    EXPECT_EQ(dBodyGetLinearVel(b->bodies[BODY_FRAME])[2], -64);
    dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, -64);
    bike_extrapolate(b, 1000000);
    // The count is cut to 64 ticks, half a second, which is 32 ft at 64 ft/s. It is 32 and not 40
    // because each call starts again from the saved pose and not from where the last one left the
    // bike.
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BODY_FRAME])[2], b->saved_pos[BODY_FRAME][2] - 32, 1e-4);
    bike_free(b);
}

TEST(BikeFree, ReleasesBikesWhoseArraysNeverGrew)
{
    // Run under the leak checker: nothing of either bike may be left.
    SimWorld world;
    ASSERT_TRUE(world.ok);
    Bike *fresh = bike_create("yz125", 1, "5", nullptr, nullptr, nullptr, nullptr);
    // This bike's array starts with room for 16 entries and is pushed to 100, so it has to grow,
    // while the other one is freed as it was made.
    Bike *used = bike_create("yz125", 2, "6", nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 100; i++)
        mem_array_push(&used->crossing_ticks, &i);
    bike_free(fresh);
    bike_free(used);
    // Freeing a null bike is allowed and does nothing.
    bike_free(nullptr);
}

TEST(BikeResources, HeadlessBikesKeepTheirShapesAndSkinNames)
{
    // The data folders are set up before the bike, which reads its part shapes from them.
    DataDirs dirs(VD_TEST_DATA_DIR);
    SimWorld world;
    ASSERT_TRUE(world.ok);
    Bike *b = bike_create("kx250f(2008)", 0, "123456789", "@rider_body-blue.png", nullptr,
                          "../kx250f-black.png", "@no-such-wheels.png");
    Shape *shapes[7] = {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
                        b->rider_shape, b->front_wheel_shape, b->rear_wheel_shape};
    for (Shape *s : shapes)
        EXPECT_NE(s, nullptr);
    EXPECT_EQ(b->frame_model, nullptr); // no GL context: nothing to draw with
    EXPECT_EQ(b->plate_texture, 0u);
    // The number keeps at most seven characters; the rest of "123456789" is dropped.
    EXPECT_STREQ(b->number, "1234567");
    EXPECT_STREQ(bike_get_rider_texture(b), "@rider_body-blue.png");
    // No head texture was asked for, so the default name is reported.
    EXPECT_STREQ(bike_get_head_texture(b), "@rider_head.png");
    EXPECT_STREQ(bike_get_bike_texture(b), "@kx250f.png"); // refused: the model's own
    EXPECT_STREQ(bike_get_wheel_texture(b), "@wheels.png"); // not in the catalogue
    bike_free(b);
}

} // namespace
