// Low-speed support and the aim point, on a small course read from a
// "timing_gates" file: the segments of the crossings, the aim along library
// lines, across segments and back to the checkpoint; the foot blend; the
// support's speed and lean conditions; the pivot toward the aim.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/bike_controls.h"
#include "sim/bike_dab.h"
#include "sim/bike_step.h"
#include "sim/lines.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/course_rider.h"
#include "tests/support/datadirs.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Three checkpoints; every first-lap entry starts a segment, the normal lap
// has one flagged entry: SF = 3, SP = 2, five library segments.
const char COURSE[] = "checkpoints:\n"
                      "10 [0 0 -100] [0 0 -1]\n"
                      "10 [100 0 -100] [1 0 0]\n"
                      "10 [100 0 0] [0 0 1]\n"
                      "firstlap:\n0 1 2\n"
                      "normallap:\n0 100001 2\n";

struct Course : WorldBikeTest {
    DataDirs dirs;
    void SetUp() override
    {
        WorldBikeTest::SetUp();
        statue_init();
    }
    void TearDown() override
    {
        lines_library_free();
        gates_free();
        statue_free();
        WorldBikeTest::TearDown();
    }
    void load(const char *text)
    {
        ASSERT_TRUE(dirs.put_data("fix/timing_gates", text));
        gates_load("@fix/timing_gates");
        lines_library_create();
    }
    // A line of n points along x at z, one every 10 ft from x0.
    static std::vector<LinePoint> line(int n, float x0, float z)
    {
        std::vector<LinePoint> points;
        for (int i = 0; i < n; i++)
            points.push_back({x0 + 10.0f * i, 0, z, 20, 0});
        return points;
    }
    void store(int segment, int slot, const std::vector<LinePoint> &points, int ticks)
    {
        lines_store_line(segment, slot, points.data(), (int)points.size(), ticks);
    }
    void put_frame(float x, float z)
    {
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        bike_translate(b, x - (float)p[0], 0, z - (float)p[2]);
    }
    // The aim point, each coordinate to a thousandth of a foot.
    std::vector<float> aim()
    {
        float out[3];
        bike_aim_point(b, out, 0);
        return {std::round(out[0] * 1000) / 1000, std::round(out[1] * 1000) / 1000,
                std::round(out[2] * 1000) / 1000};
    }
};

TEST_F(Course, SegmentsOfTheCrossingsRepeatTheNormalLap)
{
    load(COURSE);
    ASSERT_EQ(gates_line_segment_count(), 5);
    // Crossing c: the segment starts among the crossings before it.
    const int segment[] = {0, 1, 2, 3, 4, 4, 5, 6, 6, 7};
    const int library[] = {0, 1, 2, 3, 4, 4, 3, 4, 4, 3};
    for (int c = 0; c < 10; c++) {
        EXPECT_EQ(robot_segment_of_crossing(c), segment[c]) << c;
        EXPECT_EQ(lines_library_segment(segment[c]), library[c]) << c;
    }
    EXPECT_EQ(robot_segment_of_crossing(-5), 0);
}

TEST_F(Course, AimFollowsTheQuickestLineThenTheNextSegmentThenTheCheckpoint)
{
    load(COURSE);
    make("cr125");
    const std::vector<float> checkpoint1 = {100, 0, -100};
    b->next_crossing = 1; // riding segment 1, toward checkpoint 1

    // No lines: the next checkpoint's centre.
    put_frame(12, -50);
    EXPECT_EQ(aim(), checkpoint1);

    // The quickest recorded line of the segment wins, 4 points past the
    // nearest one.
    store(1, 0, line(10, 0, -50), 900);
    store(1, 7, line(10, 0, -40), 500);
    store(1, 9, line(10, 0, -30), 500); // a tie keeps the lower slot
    EXPECT_EQ(aim(), (std::vector<float>{50, 0, -40})); // nearest point 1

    // Near its end the aim runs on into the next segment's best line ...
    store(2, 3, line(5, 200, -40), 700);
    put_frame(72, -40); // nearest point 7: 4 on is 11, point 1 of the next line
    EXPECT_EQ(aim(), (std::vector<float>{210, 0, -40}));
    // ... and past the last point it aims along the next segment's line as
    // if riding there.
    put_frame(150, -40);
    EXPECT_EQ(aim(), (std::vector<float>{240, 0, -40})); // next line: nearest 0, point 4

    // With the next segment empty, the nearest point itself ...
    lines_library_create();
    store(1, 7, line(10, 0, -40), 500);
    put_frame(72, -40);
    EXPECT_EQ(aim(), (std::vector<float>{70, 0, -40}));
    // ... and at the end of the line with no usable line two segments on,
    // the checkpoint.
    put_frame(150, -40);
    EXPECT_EQ(aim(), checkpoint1);

    // A later lap reads the library's normal-lap segment ...
    lines_library_create();
    store(4, 0, line(10, 0, 60), 500);
    b->next_crossing = 7; // segment 6 of the race, library segment 4
    put_frame(12, 60);
    EXPECT_EQ(aim(), (std::vector<float>{50, 0, 60}));
    // ... and its checkpoint comes from the normal-lap list, flag taken off.
    lines_library_create();
    b->next_crossing = 4; // entry 100001
    EXPECT_EQ(aim(), checkpoint1);
}

TEST_F(Course, RobotAimsAtItsOwnLineCursorUntilItRunsOut)
{
    load(COURSE);
    make("cr125");
    b->robot.personality = 1;
    for (const LinePoint &p : line(6, 0, 5))
        mem_array_push(&b->robot.own_line, &p);
    b->robot.line_cursor = 3;
    store(0, 0, line(10, 0, -40), 500); // a library line does not matter to it
    EXPECT_EQ(aim(), (std::vector<float>{30, 0, 5}));
    b->robot.line_cursor = 6;
    EXPECT_EQ(aim(), (std::vector<float>{0, 0, -100}));
}

TEST_F(Course, NoCourseAimsWhereTheBikeIs)
{
    make("cr125");
    put_frame(12, 34);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    EXPECT_EQ(aim(), (std::vector<float>{12, std::round((float)p[1] * 1000) / 1000, 34}));
}

// A standing bike with a foot down, leaning `lean` to its left and turned
// `yaw` about the vertical, 20 ft above the ground (out of a leg's reach),
// with the contact records saying which wheels touch; no gravity, so only
// the support moves it.
struct Dab : Course {
    void stand(float lean, int front, int rear, float yaw = 0)
    {
        make("kx250f(2009)");
        dWorldSetGravity(g_world, 0, 0, 0);
        course_turn_bike(b, 0, 0, 1, lean);
        course_turn_bike(b, 0, 1, 0, yaw);
        bike_translate(b, 0, 20, 0);
        touch(front, rear);
        bike_set_dab(b, 1);
    }
    void touch(int front, int rear)
    {
        b->front_contact.depth = front ? 0.01f : 0;
        b->rear_contact.depth = rear ? 0.01f : 0;
    }
    void set_speed(float v)
    {
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, 0, 0, -v);
    }
    dJointID motor()
    {
        dBodyID frame = b->bodies[BODY_FRAME];
        for (int i = 0; i < dBodyGetNumJoints(frame); i++)
            if (dJointGetType(dBodyGetJoint(frame, i)) == dJointTypeAMotor)
                return dBodyGetJoint(frame, i);
        return nullptr;
    }
    double force_y(int body) { return dBodyGetForce(b->bodies[body])[1]; }
    double side_force() { return dBodyGetForce(b->bodies[BODY_FRAME])[0]; }
};

TEST_F(Dab, CrashedRiderGetsFeetOffThePegsInSixteenTicks)
{
    make("cr125");
    b->crash_timer = BIKE_CRASH_TICKS;
    for (int i = 0; i < 15; i++)
        bike_dab_support(b);
    EXPECT_EQ(b->foot_off_peg, 15.0f / 16);
    bike_dab_support(b);
    bike_dab_support(b);
    EXPECT_EQ(b->foot_off_peg, 1);
    EXPECT_EQ(side_force(), 0);
}

TEST_F(Dab, FootDownHoldsUpOnlyWhereTheRiderCouldReach)
{
    // At 20 ft/s, with a dab speed of 29.33 ft/s, both wheels must be down
    // and the bike leaned at least 33.75 degrees.
    const struct {
        float speed, dab, lean;
        int front, rear, supports;
    } cases[] = {
        {0, 0, 0.3f, 1, 1, 0},      // no foot down: nothing
        {0, 1, 0.3f, 1, 1, 1},
        {20, 1, 0.60f, 1, 1, 1},    // 34.4 degrees
        {20, 1, 0.58f, 1, 1, 0},    // 33.2 degrees
        {20, 1, 0.60f, 0, 1, 0},    // front wheel up (and no ground near the rider)
        {30, 1, 0.60f, 1, 1, 0},    // too fast
    };
    for (const auto &c : cases) {
        stand(c.lean, c.front, c.rear);
        b->max_dab_speed = 29.333334f;
        bike_set_dab(b, c.dab);
        set_speed(c.speed);
        bike_dab_support(b);
        EXPECT_EQ(b->foot_off_peg > 0, c.supports) << c.speed << " " << c.lean;
        // Standing, the lean is held by a push to the right high on the frame.
        if (c.speed == 0) {
            EXPECT_EQ(side_force() > 0, c.supports) << c.lean;
        }
    }
}

TEST_F(Dab, StoppedBikePivotsTowardTheAimWithItsWheelsLifted)
{
    load(COURSE);
    // Checkpoint 1 lies at (100, -100), behind a bike at x = 200 facing +x,
    // 40 ft to its left (side 1) or right (side -1).
    for (float side : {1.0f, -1.0f}) {
        stand(0.6f, 1, 1, (float)(-PI / 2));
        b->assists |= BIKE_AUTO_DAB;
        b->next_crossing = 1;
        bike_translate(b, 200, 0, -100 + side * 40);
        bike_dab_support(b);
        dJointID j = motor();
        ASSERT_NE(j, nullptr);
        EXPECT_NEAR(std::fabs(dJointGetAMotorParam(j, dParamVel)), PI / 2, 1e-6);
        EXPECT_FLOAT_EQ(dJointGetAMotorParam(j, dParamFMax), b->total_mass * 320);
        EXPECT_FLOAT_EQ(force_y(BODY_FRONT_WHEEL), b->total_mass * 32);
        EXPECT_FLOAT_EQ(force_y(BODY_REAR_WHEEL), b->total_mass * 32);
        EXPECT_EQ(side_force(), 0); // the upright support does not run
        // The turn takes the short way round to the aim.
        world.step();
        double yaw_rate = dBodyGetAngularVel(b->bodies[BODY_FRAME])[1];
        EXPECT_GT(yaw_rate * side, 0) << side;
    }
}

TEST_F(Dab, WithoutGatesOnlyTheUprightSupportRuns)
{
    stand(0.6f, 1, 1);
    b->assists |= BIKE_AUTO_DAB;
    b->next_crossing = 1;
    bike_dab_support(b);
    EXPECT_EQ(motor(), nullptr);
    EXPECT_GT(side_force(), 0);
    EXPECT_EQ(force_y(BODY_FRONT_WHEEL), 0);
}

} // namespace
