// The rider state codec on real bikes in ODE: bikes posed by their own joint
// motors, then packed, unpacked into another bike and packed again; the
// drive byte and crash codes, version-4 records, crash transitions, the
// velocities of applied states and the records that must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/engine.h"
#include "sim/riderstate.h"
#include "tests/support/bike_fixture.h"

namespace {

// Checks that a bike's state survives being written to a short byte record and read back, and that
// refused bytes leave the bike as it was. Poses are built in two moves: pose_joints sets the joint
// readings, then move_whole carries the bodies rigidly to their place, which keeps those readings.
// The expect helpers then compare raw record fields or the ODE bodies themselves. Tests of
// velocities set the shared world clock above zero first, because at tick 0 unpacking leaves
// velocities alone. Unpacking also depends on what the bike held before, so the order of records
// matters in the crash and velocity tests.
typedef std::vector<uint8_t> Record;

// The codec writes through a bare pointer, so the buffer must have its full RIDERSTATE_SIZE bytes
// before the call.
Record pack(const Bike *b)
{
    Record r(RIDERSTATE_SIZE);
    riderstate_pack(b, r.data());
    return r;
}

// The length passed is the record's own, so a version 4 record needs its version given too or it
// is refused. The gap counts ticks since the state applied before; the result is nonzero when the
// record was taken.
int unpack(Bike *b, const Record &r, int version = 5, int64_t gap = 1)
{
    return riderstate_unpack(b, r.data(), (int)r.size(), version, gap);
}

// Brings an angle difference into -pi to pi, so a motor takes the short way round. From -2.9 to
// 2.8 the plain difference is 5.7, which wraps to about -0.58.
double wrap(double a)
{
    return std::remainder(a, 2 * M_PI);
}

// Drives the five joints to the given readings with their own motors, the
// frame and rider held still in the air; then the bodies are stopped.
void pose_joints(Bike *b, double steer, double swingarm, double fork, double front, double rear)
{
    // The stand lives until the function returns, so it covers every step below and the readings
    // checked at the end.
    BikeStand stand(b, 3);
    for (int i = 0; i < 600; i++) {
        // Built anew on each pass, because the readings in it must be those after the last step.
        const struct {
            int joint;
            double want, now;
            int slider;
        } drives[] = {
            {JOINT_STEERING, steer, dJointGetHingeAngle(b->joints[JOINT_STEERING]), 0},
            {JOINT_SWINGARM, swingarm, dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), 0},
            {JOINT_FORK, fork, dJointGetSliderPosition(b->joints[JOINT_FORK]), 1},
            {JOINT_FRONT_AXLE, front, dJointGetHingeAngle(b->joints[JOINT_FRONT_AXLE]), 0},
            {JOINT_REAR_AXLE, rear, dJointGetHingeAngle(b->joints[JOINT_REAR_AXLE]), 0},
        };
        for (const auto &d : drives) {
            // The speed is proportional to the error left, so a joint slows as it nears its
            // target. At 128 steps a second each step takes off about 20 / 128, or 16 percent, of
            // the error. The fork's error is in feet and passes through wrap unchanged while it is
            // below pi.
            double v = 20 * wrap(d.want - d.now);
            if (d.slider) {
                dJointSetSliderParam(b->joints[d.joint], dParamVel, v);
                // An ODE joint motor does nothing while its maximum force is zero, so the speed
                // needs this limit beside it.
                dJointSetSliderParam(b->joints[d.joint], dParamFMax, 20000);
            } else {
                dJointSetHingeParam(b->joints[d.joint], dParamVel, v);
                dJointSetHingeParam(b->joints[d.joint], dParamFMax, 20000);
            }
        }
        // This steps ODE alone. dWorldStep finds no collisions itself, so no new ground contacts
        // disturb the pose.
        dWorldStep(g_world, SIM_STEP);
    }
    for (dBodyID body : b->bodies) {
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    // A pose the motors failed to reach would make the later comparisons meaningless, so the
    // steering and fork are checked here.
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_STEERING]), steer, 0.002);
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[JOINT_FORK]), fork, 0.002);
}

// Turns every body of the bike about the world origin, then moves it.
void move_whole(Bike *b, double ax, double ay, double az, double angle, double dx, double dy,
                double dz)
{
    // One rotation is applied to every body, so their places relative to each other, and with them
    // the joint readings, do not change. An angle of 0 gives a plain shift.
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (dBodyID body : b->bodies) {
        dVector3 p;
        dMatrix3 turned;
        // The results go to locals because ODE's multiply functions must not write over their own
        // inputs, and the getters return pointers into the body. The new turn stands on the left,
        // which makes it a turn about world axes.
        dMultiply0_331(p, r, dBodyGetPosition(body));
        dMultiply0_333(turned, r, dBodyGetRotation(body));
        dBodySetRotation(body, turned);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Each field of two records compared in its own stored units, within one.
void expect_fields_within_one(const Record &a, const Record &b)
{
    // One step of slack allows for rounding when an unpacked value is packed again. Orientations
    // are compared component by component, so a quaternion that came back with its sign flipped
    // would fail although it means the same turn.
    const struct {
        const char *name;
        int offset, bytes, count;
    } fields[] = {
        {"frame position", RIDERSTATE_FRAME_POS, 3, 3},
        {"frame orientation", RIDERSTATE_FRAME_QUAT, 2, 4},
        {"steering", RIDERSTATE_STEER, 1, 1},
        {"swingarm", RIDERSTATE_SWINGARM, 1, 1},
        {"fork", RIDERSTATE_FORK, 1, 1},
        {"rider offset", RIDERSTATE_RIDER_OFFSET, 2, 3},
        {"rider orientation", RIDERSTATE_RIDER_QUAT, 2, 4},
        {"front wheel", RIDERSTATE_FRONT_WHEEL, 1, 1},
        {"rear wheel", RIDERSTATE_REAR_WHEEL, 1, 1},
        {"engine", RIDERSTATE_ENGINE, 2, 1},
    };
    for (const auto &f : fields)
        for (int i = 0; i < f.count; i++) {
            // The components of a field lie back to back: the third of the frame orientation
            // starts 4 bytes after the first.
            int at = f.offset + i * f.bytes;
            // Doubles let the difference go below zero before fabs is taken.
            double x = riderstate_field(a.data(), at, f.bytes);
            double y = riderstate_field(b.data(), at, f.bytes);
            EXPECT_LE(std::fabs(x - y), 1) << f.name << " " << i;
        }
    // The drive byte holds several packed bit fields, where a difference of one could mean another
    // gear, so it must match exactly.
    EXPECT_EQ(a[RIDERSTATE_DRIVE], b[RIDERSTATE_DRIVE]);
}

// Compares the first so many bodies in index order. Passing BODY_RIDER as the count stops just
// before the rider, for cases where the rider is expected elsewhere.
void expect_same_pose(const Bike *a, const Bike *b, double tolerance, int bodies)
{
    for (int i = 0; i < bodies; i++) {
        const dReal *pa = dBodyGetPosition(a->bodies[i]), *pb = dBodyGetPosition(b->bodies[i]);
        const dReal *ra = dBodyGetRotation(a->bodies[i]), *rb = dBodyGetRotation(b->bodies[i]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(pa[k], pb[k], tolerance) << "body " << i << " axis " << k;
        // ODE stores a rotation as three rows of four numbers, hence the stride of 4; the fourth
        // in each row is padding.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(ra[4 * r + c], rb[4 * r + c], 0.03) << "body " << i << " " << r << c;
    }
}

// Detaching is read off the joint itself: ODE gives 0 as the body of a joint that is attached to
// nothing, which cannot equal the rider.
int rider_attached(const Bike *b)
{
    return dJointGetBody(b->joints[JOINT_RIDER], 0) == b->bodies[BODY_RIDER];
}

struct RiderStateTest : WorldBikesTest {
    void SetUp() override
    {
        WorldBikesTest::SetUp();
        // Positions are packed as a share of the terrain's size, so a terrain of no size would
        // leave the fields without a range.
        ASSERT_GT(g_terrain->size, 0);
    }
    Bike *make(const char *model = "kx250f(2009)") { return WorldBikesTest::make(model, 2, "7"); }
    // The middle of the terrain keeps a bike well inside the packed range of 0 to size, where
    // nothing is held to an edge.
    float mid() const { return g_terrain->size / 2; }
};

TEST_F(RiderStateTest, RoundTripsWithinOneStepInManyPoses)
{
    // The suspension is given as shares of the model's travel, the joint and wheel angles in
    // radians. The wheel angles stay between -pi and pi, the range ODE reports for a hinge.
    const struct {
        const char *name;
        double steer, swingarm_share, fork_share, front, rear;
        double axis[3], angle; // whole-bike turn
        double lift;
        int crashed;
    } poses[] = {
        {"upright at rest", 0, 0, 0, 0, 0, {0, 1, 0}, 0, 1, 0},
        {"leaning into a turn", 0.35, 0.4, 0.4, 1.2, -2.1, {0.3, 0.2, -1}, 0.7, 2, 0},
        {"airborne nose up", -0.5, 0, 0, 2.8, -2.9, {1, 0.1, 0}, 0.45, 40, 0},
        {"landing compressed", 0.05, 0.9, 0.95, -0.4, 0.9, {0, 1, 0}, 2.5, 1, 0},
        {"crashed on its side", 0.7, 0.15, 0.1, 0.3, 0.2, {0, 0.1, 1}, 1.45, 1, 1},
    };
    for (const auto &p : poses) {
        SCOPED_TRACE(p.name);
        Bike *a = make();
        const BikeModel &m = a->model;
        // Compression reads as negative on both joints, so a share of 0.9 becomes -0.9 times the
        // travel.
        pose_joints(a, p.steer, -p.swingarm_share * m.swingarm_travel,
                    -p.fork_share * m.fork_travel, p.front, p.rear);
        move_whole(a, p.axis[0], p.axis[1], p.axis[2], p.angle, mid(), p.lift, mid() + 20);
        a->engine_speed = 937.5f;
        a->gear = 3;
        a->throttle = 0.6f;
        a->foot_off_peg = 0.25f;
        if (p.crashed) {
            // Thrown off beyond the reach of the offset field on x.
            bike_detach_rider(a);
            const dReal *f = dBodyGetPosition(a->bodies[BODY_FRAME]);
            dBodySetPosition(a->bodies[BODY_RIDER], f[0] + 21, f[1] + 1.5, f[2] - 4);
            a->crash_timer = 300;
        }
        Record first = pack(a);

        // A second bike, fresh from its model, so anything the record fails to carry shows up as a
        // difference.
        Bike *b = make();
        ASSERT_TRUE(unpack(b, first));
        Record again = pack(b);
        expect_fields_within_one(first, again);
        // The thrown rider is left out, since its offset does not fit the field and comes back at
        // another place.
        expect_same_pose(a, b, 0.02, p.crashed ? BODY_RIDER : BIKE_BODY_COUNT);

        // The allowance is one step of the 16-bit engine field: 32768 / 65535 is about half a
        // revolution per minute, divided down to radians per second.
        EXPECT_NEAR(b->engine_speed, 937.5f, 32768 / 65535.0 / RPM_PER_RAD_S);
        if (p.crashed) {
            EXPECT_FALSE(rider_attached(b));
            EXPECT_EQ(b->crash_timer, 128); // 300 packs as the top nibble
            EXPECT_EQ(b->throttle, 0);
            const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
            const dReal *r = dBodyGetPosition(b->bodies[BODY_RIDER]);
            // An offset of 21 feet is held to the field's edge at 16, while the -4 on z lies
            // within it and comes back as it was.
            EXPECT_NEAR(r[0] - f[0], 16, 0.001);
            EXPECT_NEAR(r[2] - f[2], -4, 0.001);
        } else {
            EXPECT_TRUE(rider_attached(b));
            EXPECT_EQ(b->gear, 3);
            // The throttle has fifteen steps, and 0.6 falls exactly on the ninth.
            EXPECT_FLOAT_EQ(b->throttle, 9.0f / 15);
            // The record has a single bit for the foot, so the 0.25 itself is lost and just being
            // off the peg is checked.
            EXPECT_GT(b->foot_off_peg, 0);
        }
    }
}

TEST_F(RiderStateTest, PositionsOutsideTheRangeComeBackAtItsEdges)
{
    Bike *a = make();
    double s = g_terrain->size, h0 = g_terrain->min_height;
    const double where[][3] = {{-40, h0 + s + 500, s + 30}, {s * 3, h0 - 80, -1}};
    for (const auto &w : where) {
        // bike_translate adds to where the bike stands, so without the reset the second case would
        // start from the first one's place.
        bike_reset(a);
        bike_translate(a, w[0], w[1], w[2]);
        Bike *b = make();
        ASSERT_TRUE(unpack(b, pack(a)));
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++) {
            // The height range is as long as the horizontal ones but starts at the terrain's
            // lowest point: with a lowest point of 10 and a size of 1000 it would run from 10 to
            // 1010.
            double lo = k == 1 ? h0 : 0, hi = lo + s;
            double want = w[k] + a->model.frame_pos[k];
            EXPECT_NEAR(p[k], want < lo ? lo : want > hi ? hi : want, 1e-4) << k;
        }
    }
}

TEST_F(RiderStateTest, DriveByteAndCrashTimer)
{
    Bike *a = make();
    // The high four bits hold the throttle in fifteenths, bit 3 the foot, and the low three bits
    // the gear. So 0xfc is full throttle, foot off, gear 4. A low part of 7 marks a crash, and the
    // high four bits then carry the timer.
    const struct {
        int crash_timer, gear;
        float throttle, foot;
        uint8_t drive;
    } cases[] = {
        {0, 0, 0, 0, 0x00},
        {0, 2, 0.5f, 0, 0x72},       // 7.5 fifteenths truncated
        {0, 4, 1, 0.01f, 0xfc},      // foot off its peg
        {0, 9, 2, 0, 0xf6},          // gear and throttle held to their fields
        {-3, 1, 0.2f, 0, 0x31},      // a timer below 0 rides
        {512, 3, 0, 0, 0xf7},        // crash start: top nibble
        {128, 3, 0, 0.5f, 0xf7},     // (1920 - 15) / 127 = 15; the foot bit stays clear
        {64, 3, 0, 0, 0x77},
        {1, 3, 0, 0, 0x07},
    };
    for (const auto &c : cases) {
        a->crash_timer = c.crash_timer;
        a->gear = c.gear;
        a->throttle = c.throttle;
        a->foot_off_peg = c.foot;
        EXPECT_EQ(pack(a)[RIDERSTATE_DRIVE], c.drive) << c.crash_timer << " " << c.gear;
    }

    // Crashed nibbles come back as positive timers, 0 as 1.
    const int nibble_timer[][2] = {{15, 128}, {7, 60}, {1, 9}, {0, 1}};
    // The last case left a crash timer of 1, so it is cleared to start the base record from a
    // riding bike. The loops below replace just its drive byte.
    a->crash_timer = 0;
    Record r = pack(a);
    for (const auto &nt : nibble_timer) {
        Bike *b = make();
        r[RIDERSTATE_DRIVE] = (uint8_t)(nt[0] << 4 | RIDERSTATE_CRASH_CODE);
        ASSERT_TRUE(unpack(b, r));
        // The expected timers follow 1 + nibble * 127 / 15, truncated: 7 gives 60.27 and so 60, 1
        // gives 9.47 and so 9. Starting from 1 keeps a crashed bike's timer positive, since 0
        // means riding.
        EXPECT_EQ(b->crash_timer, nt[1]) << nt[0];
    }

    // Gear bits of 6 give the highest gear the model has, at most the sixth.
    for (int k = 0; k < BIKE_MODEL_COUNT; k++) {
        Bike *b = make(g_bike_models[k]->name);
        r[RIDERSTATE_DRIVE] = 0x06;
        ASSERT_TRUE(unpack(b, r));
        // Index 5 is the sixth gear. The search walks down past ratios that are not positive, so a
        // model with five usable ratios expects 4. It relies on every model having at least one
        // positive ratio to stop at.
        int want = 5;
        while (!(b->model.gear_ratios[want] > 0))
            want--;
        EXPECT_EQ(b->gear, want) << g_bike_models[k]->name;
    }
}

TEST_F(RiderStateTest, CrashTransitions)
{
    Bike *a = make();
    bike_translate(a, mid(), 2, mid());
    a->gear = 2;
    a->throttle = 1;
    Record riding = pack(a);
    // The same pose with another drive byte, so whatever changes in the bike comes from the crash
    // and not from movement.
    Record crashed = riding;
    crashed[RIDERSTATE_DRIVE] = 0xf7;

    Bike *b = make();
    ASSERT_TRUE(unpack(b, riding)); // race not started: no velocities
    EXPECT_TRUE(rider_attached(b));
    EXPECT_EQ(b->throttle, 1);

    // The crash starts: the rider cut loose, the free feet placed where the
    // pose had them (on the pegs, at rest: the first feet step keeps them).
    world_set_clock(50, 0, 0);
    float pegs[2][3];
    bike_body_point(b->bodies[BODY_FRAME], b->model.left_peg, pegs[0]);
    bike_body_point(b->bodies[BODY_FRAME], b->model.right_peg, pegs[1]);
    ASSERT_TRUE(unpack(b, crashed));
    EXPECT_FALSE(rider_attached(b));
    EXPECT_EQ(b->crash_timer, 128);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->gear, 2); // a crashed record carries no gear
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(b->left_foot_pos[k], pegs[0][k], 1e-4) << k;
        EXPECT_NEAR(b->right_foot_pos[k], pegs[1][k], 1e-4) << k;
    }
    EXPECT_FLOAT_EQ(b->foot_off_peg, 1.0f / 16);

    // Later crashed states only count the timer down.
    crashed[RIDERSTATE_DRIVE] = 0x37;
    ASSERT_TRUE(unpack(b, crashed));
    // 1 + 3 * 127 / 15 is 26.4, truncated to 26. The timer is taken from the record rather than
    // counted down from the 128 before.
    EXPECT_EQ(b->crash_timer, 26);
    EXPECT_FALSE(rider_attached(b));

    // Back on the bike half a foot to the right of the seat: the rider stays
    // where the record puts it, and the joint, rebuilt from the seat, pulls
    // it back there.
    Record riding_off = riding;
    // The offset field spans 32 feet, -16 to 16, in 65536 values, so 1024 steps are half a foot.
    riderstate_set_field(riding_off.data(), RIDERSTATE_RIDER_OFFSET, 2,
                         riderstate_field(riding.data(), RIDERSTATE_RIDER_OFFSET, 2) + 1024);
    ASSERT_TRUE(unpack(b, riding_off));
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_TRUE(rider_attached(b));
    EXPECT_EQ(b->gear, 2);
    EXPECT_EQ(b->throttle, 1);
    // The seat is the rider's model position carried along with the frame. Comparing x alone is
    // enough because this bike was shifted but not turned, so its sideways axis is the world's x.
    auto off_seat = [&] {
        const BikeModel &m = b->model;
        dVector3 seat;
        dBodyGetRelPointPos(b->bodies[BODY_FRAME], m.rider_pos[0] - m.frame_pos[0],
                            m.rider_pos[1] - m.frame_pos[1], m.rider_pos[2] - m.frame_pos[2],
                            seat);
        return dBodyGetPosition(b->bodies[BODY_RIDER])[0] - seat[0];
    };
    EXPECT_NEAR(off_seat(), 0.5, 0.002);
    // Half a foot within a gap of one tick amounts to 64 feet a second. Left in place, that speed
    // would hide the pull of the joint that is measured next.
    for (dBodyID body : b->bodies) {
        dBodySetLinearVel(body, 0, 0, 0); // the jump back from the crash
        dBodySetAngularVel(body, 0, 0, 0);
    }
    // Sixteen steps are an eighth of a second, in which the joint must close at least half of the
    // half foot.
    for (int i = 0; i < 16; i++)
        dWorldStep(g_world, SIM_STEP);
    EXPECT_LT(std::fabs(off_seat()), 0.25);
}

TEST_F(RiderStateTest, VersionFourPutsTheRiderOnItsTravelLine)
{
    Bike *a = make();
    // The bike is tilted so that a travel offset applied along the world's axes instead of the
    // frame's would be noticed.
    move_whole(a, 0, 0, 1, 0.5, mid(), 3, mid());
    Record v5 = pack(a);
    // Bytes 0-19, the travel blend, then wheels, drive byte and engine.
    for (int blend : {0, 255, 102}) {
        for (uint8_t drive : {(uint8_t)0x43, (uint8_t)0xf7}) {
            // Version 4 shares the first 20 bytes with version 5. One blend byte then stands in
            // place of the 14 bytes of rider offset and orientation, and the last 5 bytes follow:
            // 20 + 1 + 5 = 26.
            Record v4(v5.begin(), v5.begin() + 20);
            v4.push_back((uint8_t)blend);
            v4.insert(v4.end(), v5.begin() + RIDERSTATE_FRONT_WHEEL, v5.end());
            // The drive byte is third from the end because the two engine bytes follow it. 0x43
            // rides in gear 3 at 4 / 15 throttle; 0xf7 is a crash.
            v4[RIDERSTATE_V4_SIZE - 3] = drive;
            ASSERT_EQ(v4.size(), (size_t)RIDERSTATE_V4_SIZE);

            Bike *b = make();
            ASSERT_TRUE(unpack(b, v4, 4));
            const BikeModel &m = b->model;
            const float *axis = m.rider_travel_axis;
            // The axis need not have unit length, so it is divided by its length; t is then a
            // distance in feet along it.
            double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            double t = m.rider_travel_range[0] +
                       blend / 255.0 * (m.rider_travel_range[1] - m.rider_travel_range[0]);
            dVector3 want;
            dBodyGetRelPointPos(b->bodies[BODY_FRAME],
                                m.rider_pos[0] + t * axis[0] / len - m.frame_pos[0],
                                m.rider_pos[1] + t * axis[1] / len - m.frame_pos[1],
                                m.rider_pos[2] + t * axis[2] / len - m.frame_pos[2], want);
            const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(p[k], want[k], 1e-4) << blend << " " << k;
            const dReal *rf = dBodyGetRotation(b->bodies[BODY_FRAME]);
            const dReal *rr = dBodyGetRotation(b->bodies[BODY_RIDER]);
            // Version 4 carries no rider orientation, so the rider must take the frame's.
            for (int k = 0; k < 12; k++)
                EXPECT_NEAR(rf[k], rr[k], 1e-6);
            // The rider is left out because the first bike's sits in its own place, not at the
            // blended one.
            expect_same_pose(a, b, 0.02, BODY_RIDER);
            if (drive == 0xf7) {
                EXPECT_FALSE(rider_attached(b));
                EXPECT_EQ(b->crash_timer, 128);
            } else {
                EXPECT_TRUE(rider_attached(b));
                EXPECT_EQ(b->gear, 3);
                EXPECT_FLOAT_EQ(b->throttle, 4.0f / 15);
            }
        }
    }
}

TEST_F(RiderStateTest, VelocitiesFollowTheMotionOverTheGap)
{
    Bike *a = make();
    move_whole(a, 0, 1, 0, 0.3, mid(), 2, mid());
    Record first = pack(a);
    move_whole(a, 0, 1, 0, 0, 1, 0, -0.5); // 1 ft along x, half back along z
    Record moved = pack(a);
    // Turned 0.05 rad about the vertical through the frame.
    const dReal *f = dBodyGetPosition(a->bodies[BODY_FRAME]);
    // Copied out because f points into the body, and the next move would change the values under
    // it.
    double fx = f[0], fy = f[1], fz = f[2];
    // move_whole turns about the world origin, so the frame is brought there first; the next call
    // turns the bike and carries it back.
    move_whole(a, 0, 1, 0, 0, -fx, -fy, -fz);
    move_whole(a, 0, 1, 0, 0.05, fx, fy, fz);
    Record turned = pack(a);

    Bike *b = make();
    world_set_clock(300, 0, 0);
    ASSERT_TRUE(unpack(b, first));
    // Four ticks are 1 / 32 second, so 1 foot along x must give 32 feet a second and the half foot
    // back along z gives -16. The speed left by the first record does not matter, since this one
    // replaces it.
    ASSERT_TRUE(unpack(b, moved, 5, 4)); // four ticks later
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *v = dBodyGetLinearVel(b->bodies[i]), *w = dBodyGetAngularVel(b->bodies[i]);
        EXPECT_NEAR(v[0], 32, 0.05) << i;
        EXPECT_NEAR(v[1], 0, 0.05) << i;
        EXPECT_NEAR(v[2], -16, 0.05) << i;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(w[k], 0, 0.02) << i;
    }
    ASSERT_TRUE(unpack(b, turned, 5, 2));
    const dReal *w = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
    EXPECT_NEAR(w[0], 0, 0.01);
    // 0.05 rad over two ticks of 1 / 128 second is 3.2 rad a second about the vertical.
    EXPECT_NEAR(w[1], 0.05 / (2 * SIM_STEP), 0.01);
    EXPECT_NEAR(w[2], 0, 0.01);

    // The same record again: nothing moved, nothing moves.
    ASSERT_TRUE(unpack(b, turned, 5, 1));
    for (dBodyID body : b->bodies) {
        const dReal *v = dBodyGetLinearVel(body), *aw = dBodyGetAngularVel(body);
        // Exact zeros are expected: both states come from the same bytes, so their difference has
        // no rounding in it.
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(v[k], 0);
            EXPECT_EQ(aw[k], 0);
        }
    }

    // No gap, a gap before the last state, or the race not started: the
    // velocities are left alone. A gap past 32 bits stays finite.
    const struct {
        int tick;
        int64_t gap;
        int changes;
    } gaps[] = {{300, 0, 0}, {300, -7, 0}, {0, 4, 0}, {300, (int64_t)1 << 40, 1}};
    for (const auto &g : gaps) {
        // Recognisable values that unpacking must either leave in place or overwrite. They are set
        // again for each case because the case before may have changed them.
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, 5, 6, 7);
        world_set_clock(g.tick, 0, 0);
        ASSERT_TRUE(unpack(b, first, 5, g.gap));
        const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
        if (g.changes) {
            EXPECT_NEAR(v[0], 0, 1e-6);
            EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
        } else {
            EXPECT_EQ(v[0], 5) << g.gap;
        }
    }
}

// A state that sets the bike moving fast (here 64 ft/s) leaves the rider's
// velocity ring as if it had moved so all along: ridden on from there, the
// bike's first live tick sees no shake and no crash starts.
TEST_F(RiderStateTest, UnpackedMotionIsNoShakeOnTheNextLiveTick)
{
    Bike *a = make();
    move_whole(a, 0, 1, 0, 0, mid(), 3, mid());
    Record first = pack(a);
    // Half a foot in the default gap of one tick makes the 64 feet a second.
    move_whole(a, 0, 1, 0, 0, 0, 0, -0.5);
    Record moved = pack(a);
    move_whole(a, 0, 1, 0, 0, 20, 0, 0); // out of the way

    // Its suspension hangs fully extended on its stops.
    EXPECT_EQ(first[RIDERSTATE_SWINGARM], 255);
    EXPECT_EQ(first[RIDERSTATE_FORK], 255);

    Bike *b = make();
    world_set_clock(300, 0, 0);
    ASSERT_TRUE(unpack(b, first));
    ASSERT_TRUE(unpack(b, moved));
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
    ASSERT_NEAR(v[2], -64, 0.1);
    // Every slot must hold the new velocity exactly. A slot left from before would look like a
    // sudden change of speed once the bike is ticked.
    for (const float *slot : b->rider_vel_ring)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(slot[k], (float)v[k]);
    for (int i = 0; i < 4; i++) {
        bike_fixture_tick({b});
        EXPECT_EQ(b->crash_timer, 0) << "tick " << i;
    }
}

TEST_F(RiderStateTest, RefusesRecordsOfTheWrongSizeVersionOrValues)
{
    EXPECT_EQ(riderstate_record_size(4), 26);
    EXPECT_EQ(riderstate_record_size(5), 39);
    for (int v : {-1, 0, 3, 6, 255})
        EXPECT_EQ(riderstate_record_size(v), 0) << v;

    Bike *a = make();
    move_whole(a, 1, 0, 0, 0.2, mid(), 5, mid());
    Record good = pack(a);
    // 32767 is the middle of a 16-bit field, where a component reads as nearly zero, so the four
    // together have next to no length to normalise by.
    auto zero_quat = [](Record r, int offset) {
        for (int i = 0; i < 4; i++)
            riderstate_set_field(r.data(), offset + 2 * i, 2, 32767);
        return r;
    };
    // Four components at the top of their range make a quaternion twice as long as one such
    // component alone.
    auto long_quat = [](Record r, int offset) {
        for (int i = 0; i < 4; i++)
            riderstate_set_field(r.data(), offset + 2 * i, 2, 65535);
        return r;
    };
    Record crash_foot = good;
    // 0x5f has the crash code 7 in its low bits together with bit 3, the foot bit, a pair that
    // packing does not produce.
    crash_foot[RIDERSTATE_DRIVE] = 0x5f;
    // Merely the first 26 bytes of a version 5 record. That is enough here, as its cases are to be
    // refused for the length, the version or the frame orientation at the front.
    Record v4(good.begin(), good.begin() + RIDERSTATE_V4_SIZE);
    // The length is given apart from the record, so a case can claim fewer bytes than the buffer
    // holds, down to none.
    const struct {
        const char *name;
        Record record;
        int length, version;
    } bad[] = {
        {"short", good, 38, 5},
        {"long", Record(40, 0x80), 40, 5},
        {"empty", good, 0, 5},
        {"version 4 length", good, 39, 4},
        {"version 5 length", v4, 26, 5},
        {"version 6", good, 39, 6},
        {"version 3", v4, 26, 3},
        {"frame orientation of no length", zero_quat(good, RIDERSTATE_FRAME_QUAT), 39, 5},
        {"frame orientation too long", long_quat(good, RIDERSTATE_FRAME_QUAT), 39, 5},
        {"rider orientation of no length", zero_quat(good, RIDERSTATE_RIDER_QUAT), 39, 5},
        {"crashed with the foot bit", crash_foot, 39, 5},
        {"version 4 frame orientation", zero_quat(v4, RIDERSTATE_FRAME_QUAT), 26, 4},
    };
    Bike *b = make();
    bike_translate(b, 10, 3, 10);
    b->gear = 4;
    // A refused record must change nothing, not even the fields that come before the bad one, so
    // the whole packed state is compared after each case.
    Record before = pack(b);
    for (const auto &c : bad) {
        EXPECT_EQ(riderstate_unpack(b, c.record.data(), c.length, c.version, 1), 0) << c.name;
        EXPECT_EQ(pack(b), before) << c.name;
        EXPECT_EQ(b->gear, 4) << c.name;
    }
    EXPECT_EQ(riderstate_unpack(b, nullptr, 39, 5, 1), 0);
    // A good record is still taken after all the refusals, which shows that the cases above failed
    // for their own faults and not because of the bike.
    EXPECT_EQ(unpack(b, good), 1);
}

TEST(RiderStateMath, QuaternionsAndRotationsBetweenThem)
{
    // The matrix is ODE's own for the same quaternion.
    const float qs[][4] = {{1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.1f, -0.7f, 0.2f, 0.6782f}};
    for (const auto &q : qs) {
        float m[3][3];
        riderstate_quat_to_matrix(q, m);
        dQuaternion dq = {q[0], q[1], q[2], q[3]};
        // ODE's conversion expects a unit quaternion, and the third one is rounded to four places.
        // The tolerance below leaves room for that.
        dNormalize4(dq);
        dMatrix3 r;
        dQtoR(dq, r);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(m[i][j], r[i * 4 + j], 2e-3) << i << j;
    }

    // The turns include a very small one and one of 2.9 rad, close to the half turn beyond which
    // the shorter way round would be the opposite one.
    const struct {
        double start[3], start_angle; // the first orientation
        double axis[3], angle;        // the turn between them
    } turns[] = {
        {{0, 1, 0}, 0, {1, 0, 0}, 0.01},
        {{0, 1, 0}, 0.4, {0, 1, 0}, -0.3},
        {{1, 1, 0}, 2.0, {0, 0, 1}, 1.2},
        {{0.2, -1, 0.5}, -1.0, {0.3, 0.4, -0.5}, 2.9},
        {{1, 0, 0}, 0.7, {-1, 2, 0.5}, 0.0004},
    };
    for (const auto &t : turns) {
        dQuaternion q0, turn, q1;
        dQFromAxisAndAngle(q0, t.start[0], t.start[1], t.start[2], t.start_angle);
        dQFromAxisAndAngle(turn, t.axis[0], t.axis[1], t.axis[2], t.angle);
        dQMultiply0(q1, turn, q0); // world-axis turn after the first orientation
        float f0[4], f1[4], w[3];
        for (int i = 0; i < 4; i++)
            f0[i] = (float)q0[i], f1[i] = (float)q1[i];
        riderstate_rotation_between(f0, f1, w);
        double len = std::sqrt(t.axis[0] * t.axis[0] + t.axis[1] * t.axis[1] + t.axis[2] * t.axis[2]);
        // The result is a rate over one tick, so multiplying by the step gives back the axis times
        // the angle. The tolerance grows with the angle, and its fixed part of 2e-5 carries the
        // 0.0004 turn, where float rounding weighs most.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(w[k] * SIM_STEP, t.axis[k] / len * t.angle, 2e-3 * std::fabs(t.angle) + 2e-5)
                << t.angle << " " << k;
    }
    // The 9s would survive if the function returned without writing. Equal orientations have no
    // axis of turn, and the answer must be plain zeros rather than a division by zero.
    float q[4] = {0.3f, 0.1f, -0.9f, 0.3f}, w[3] = {9, 9, 9};
    riderstate_rotation_between(q, q, w);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
}

TEST_F(RiderStateTest, SnapshotRoundTripsAndRefusesBadValues)
{
    Bike *a = make();
    pose_joints(a, 0.2, -0.05, -0.1, 1, 2);
    move_whole(a, 0.2, 1, 0.1, 0.8, mid(), 4, mid());
    a->throttle = 0.375f;
    a->engine_speed = 600;
    std::vector<uint8_t> snap(RIDERSNAPSHOT_SIZE);
    riderstate_snapshot_save(a, snap.data());

    Bike *b = make();
    ASSERT_TRUE(riderstate_snapshot_load(b, snap.data(), (int)snap.size()));
    // The tolerance is 1e-4 against the record's 0.02, because a snapshot holds floats instead of
    // fields of one to three bytes.
    expect_same_pose(a, b, 1e-4, BIKE_BODY_COUNT);
    EXPECT_EQ(b->throttle, 0.375f);
    EXPECT_NEAR(b->engine_speed, 600, 1e-3);

    // Replaces one float of a good snapshot, counted from 0. Its bits are copied into an integer
    // and written by the codec's own field setter, so the byte order agrees with the rest.
    auto with_float = [&](int index, float v) {
        std::vector<uint8_t> s = snap;
        uint32_t u;
        memcpy(&u, &v, 4);
        riderstate_set_field(s.data(), 4 * index, 4, u);
        return s;
    };
    // The third value is finite but far too large for a bike's state. In the last, the turn of 0.8
    // rad has a first component of about 0.92, and without it the length drops to about 0.39.
    const std::vector<uint8_t> bad[] = {
        with_float(0, NAN), with_float(8, INFINITY), with_float(5, 3e20f),
        with_float(3, 0), // frame quaternion (0, x, y, z) loses its length
    };
    Bike *c = make();
    for (const auto &s : bad)
        EXPECT_EQ(riderstate_snapshot_load(c, s.data(), (int)s.size()), 0);
    EXPECT_EQ(riderstate_snapshot_load(c, snap.data(), RIDERSNAPSHOT_SIZE - 1), 0);
    // The refused loads must not have moved the bike, so the frame is still exactly where its
    // model puts it.
    const dReal *p = dBodyGetPosition(c->bodies[BODY_FRAME]);
    EXPECT_EQ(p[0], c->model.frame_pos[0]);
}

} // namespace
