// Robots on real bikes in the physics world: who counts as the rider ahead
// of a robot and what it slows to behind one, picks that never take an empty
// slot and that spread two robots over two lines, the start held to the
// personality's reaction, driving that stays finite standing still, on a
// line of coincident points and at the very end of its own line, a bike
// near upright over whoops, and recovery that picks a fallen bike up at
// once and restarts from where the bike is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/bike.h"
#include "sim/lines.h"
#include "sim/robot.h"
#include "sim/robot_drive.h"
#include "sim/seam/standings.h"
#include "sim/world.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/course_fixture.h"
#include "tests/support/course_rider.h"

void race_update_standings() {}

namespace {

// Bikes on the flat field, upright on their wheels, facing -z.
struct Robots : WorldBikesTest {
    Bike *place(float x, float z, float speed, float heading = 0)
    {
        Bike *b = make("cr125", (int)bikes.size());
        const float pos[3] = {x, 0, z}, dir[3] = {std::sin(heading), 0, -std::cos(heading)};
        course_place_bike(b, pos, dir, 0.05f);
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, dir[0] * speed, 0, dir[2] * speed);
        return b;
    }
    void standings()
    {
        std::vector<const Bike *> order(bikes.begin(), bikes.end());
        world_set_standings(order.data(), (int)order.size(), SIM_LAP_UNDECIDED);
    }
    const Bike *ahead_of(const Bike *b)
    {
        RobotBasis q;
        robot_travel_basis(b, &q);
        return robot_bike_ahead(b, &q);
    }
    void TearDown() override
    {
        world_set_standings(nullptr, 0, SIM_LAP_UNDECIDED);
        WorldBikesTest::TearDown();
    }
};

// The own line, in place of what picks made of it.
void own_line(Bike *b, const std::vector<LinePoint> &points, int cursor)
{
    b->robot.own_line.count = 0;
    for (const LinePoint &p : points)
        ASSERT_TRUE(mem_array_push(&b->robot.own_line, &p));
    b->robot.line_cursor = cursor;
    b->robot.cursor_tick = g_sim_clock.tick;
}

// Two bikes riding the same way: the rear one finds the front one when
// their look-ahead boxes share ground, never the other way round, and no one
// finds a bike coming toward it or one riding clear beside it.
TEST_F(Robots, TheBikeAheadOnTheSameWayIsFoundNotTheOneBehind)
{
    struct Case {
        const char *what;
        float side, ahead, heading; // the other bike from the robot, both at 30 ft/s
        bool found;
    } cases[] = {
        {"15 ft ahead", 0, 15, 0, true},
        {"15 ft ahead, 3 ft aside", 3, 15, 0, true},
        {"alongside, 10 ft apart", 10, 0, 0, false},
        {"60 ft ahead, past the boxes", 0, 60, 0, false},
        {"15 ft ahead, coming the other way", 0, 15, (float)M_PI, false},
    };
    for (const Case &c : cases) {
        Bike *robot = place(100, 150, 30);
        Bike *other = place(100 + c.side, 150 - c.ahead, 30, c.heading);
        standings();
        EXPECT_EQ(ahead_of(robot), c.found ? other : nullptr) << c.what;
        if (c.heading == 0) {
            EXPECT_EQ(ahead_of(other), nullptr) << c.what << ": the robot behind counts as ahead";
        }
        TearDown();
    }
}

TEST_F(Robots, BehindASlowerRiderTheTargetDropsToItsSpeed)
{
    struct Case {
        float since_start, gap, other_speed, want;
        bool ring_cleared;
    } cases[] = {
        {0, 10, 20, 20, false},   // within 12 ft at the start: its speed
        {10, 15, 20, 15, false},  // within 20 ft later: a quarter less
        {0, 30, 20, 20, true},    // closing fast from 30 ft: slowed, the runs forgotten
        {0, 200, 20, 40, false},  // far enough to brake later
        {0, 30, 45, 40, false},   // the other is faster
    };
    for (const Case &c : cases) {
        world_set_clock((int)(c.since_start * 128), 0, 0);
        Bike *robot = place(100, 200, 40);
        Bike *other = place(100, 200 - c.gap, c.other_speed);
        robot->robot.line_ring[1] = 7;
        RobotBasis q;
        robot_travel_basis(robot, &q);
        float t = robot_speed_behind_rider(robot, 100000, &q, 40, 40, other);
        EXPECT_NEAR(t, c.want, 0.05f) << "gap " << c.gap << " at " << c.since_start << " s";
        EXPECT_EQ(robot->robot.line_ring[1] == 0, c.ring_cleared) << "gap " << c.gap;
        TearDown();
    }
}

TEST_F(Robots, PersonalitiesByName)
{
    Bike *b = place(100, 100, 0);
    for (int row = 1; row < ROBOT_PERSONALITY_COUNT; row++) {
        robot_set_personality(b, g_robot_personalities[row].name);
        EXPECT_EQ(b->robot.personality, row) << g_robot_personalities[row].name;
    }
    for (const char *name : {"empty", "nobody", ""}) {
        robot_set_personality(b, name);
        EXPECT_EQ(b->robot.personality, 1) << name;
    }
    // A bike that is no robot is left to its rider.
    b->robot.personality = 0;
    bike_set_throttle(b, 0.5f);
    robot_step(b);
    EXPECT_EQ(b->throttle, 0.5f);
    EXPECT_EQ(b->assists, 0x0du);
}

bool inputs_finite(const Bike *b)
{
    for (float v : {b->throttle, b->clutch, b->front_brake, b->rear_brake, b->steer, b->dab})
        if (!std::isfinite(v))
            return false;
    return true;
}

// Standing still bolt upright, on a line whose points all lie where the bike
// is; and at speed with the cursor at the last point of a two-point line
// (every look-ahead index past its end, read under the sanitizers).
TEST_F(Robots, DrivingStaysFiniteStandingStillAndAtTheEndOfItsLine)
{
    world_set_clock(10 * 128, 0, 0);
    Bike *still = place(100, 100, 0);
    ASSERT_EQ(bike_body_lean(still->bodies[BODY_FRAME]), 0.0f);
    const dReal *p = dBodyGetPosition(still->bodies[BODY_FRAME]);
    LinePoint here = {(float)p[0], (float)p[1], (float)p[2], 0, 0};
    own_line(still, std::vector<LinePoint>(8, here), 4);
    robot_set_personality(still, "pelk");

    Bike *moving = place(140, 100, 30);
    own_line(moving, line_points(140, 80, 0, -8, 2, 30), 2);
    robot_set_personality(moving, "pelk");
    standings();

    RobotBasis q;
    robot_travel_basis(still, &q);
    EXPECT_EQ(q.d[2], 1.0f);
    float r = robot_turn_radius(still, q.p, &q, 0);
    EXPECT_TRUE(std::isfinite(r));
    for (Bike *b : bikes) {
        for (int t = 0; t < 64; t++) {
            robot_drive(b);
            ASSERT_TRUE(inputs_finite(b)) << "slot " << b->slot << " tick " << t;
            bike_fixture_tick(bikes);
        }
    }
}

// The cursor runs on ahead of a robot riding, and of one crawling upright,
// but not of one dragging itself along on its side: recovery's push waits
// for the cursor to stop.
TEST_F(Robots, TheCursorHoldsWhileTheBikeLiesOnItsSide)
{
    world_set_clock(20 * 128, 10 * 128, 5 * 128);
    struct Case {
        float lean, speed;
        bool advances;
    } cases[] = {{0, 5, true}, {1.2f, 30, true}, {1.2f, 5, false}, {-1.2f, 0, false}};
    for (const Case &c : cases) {
        Bike *b = make("cr125");
        course_turn_bike(b, 0, 0, 1, c.lean);
        const float pos[3] = {100, 0, 100}, dir[3] = {0, 0, -1};
        course_place_bike(b, pos, dir, 0.05f);
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, 0, 0, -c.speed);
        ASSERT_NEAR(std::fabs(bike_body_lean(b->bodies[BODY_FRAME])), std::fabs(c.lean), 0.01f);
        robot_set_personality(b, "pelk");
        own_line(b, line_points(100, 90, 0, -2, 30, 20), 3);
        b->robot.recovery_count = 3;
        robot_step(b);
        EXPECT_EQ(b->robot.line_cursor, c.advances ? 4 : 3) << "lean " << c.lean << " at " << c.speed;
        TearDown();
    }
}

// Recovery's restart after 40 s without an advance takes the own line's
// point nearest the bike, never one back along the line (the tick here
// would name point 2).
TEST_F(Robots, RecoveryRestartsFromTheLinesPointNearestTheBike)
{
    const int tick = 100 * 128 + 2;
    world_set_clock(tick, 10 * 128, 5 * 128);
    Bike *b = place(100, 100, 0);
    robot_set_personality(b, "pelk");
    own_line(b, line_points(100, 180, 0, -8, 40), 30);
    b->robot.recovery_count = 3;
    b->robot.cursor_tick = tick - 41 * 128;
    standings();
    robot_step(b);
    EXPECT_EQ(b->robot.line_cursor, 10) << "the point at z = 100";
    EXPECT_EQ(b->robot.cursor_tick, tick);
    EXPECT_EQ(b->robot.recovery_count, 3);
}

// A robot whose bike lies on its side (its rider on it) hands over to
// recovery at once and is pushed back up within seconds, not after the 19 s
// a stuck robot waits.
TEST_F(Robots, ARobotDownOnItsSideIsPickedUpAtOnce)
{
    world_set_clock(20 * 128, 10 * 128, 5 * 128);
    Bike *b = make("cr125");
    course_turn_bike(b, 0, 0, 1, 1.3f);
    const float pos[3] = {100, 0, 100}, dir[3] = {0, 0, -1};
    course_place_bike(b, pos, dir, 0.05f);
    robot_set_personality(b, "pelk");
    own_line(b, line_points(100, 60, 0, -8, 30), 2);
    standings();
    robot_step(b);
    EXPECT_EQ(b->robot.recovery_count, 3);
    // The push: feet down, no throttle (riding on toward the point would
    // be full throttle from standing).
    robot_step(b);
    EXPECT_EQ(b->dab, 1);
    EXPECT_EQ(b->throttle, 0);
    int upright = -1;
    for (int t = 0; t < 8 * 128 && upright < 0; t++) {
        robot_step(b);
        bike_fixture_tick(bikes);
        if (std::fabs(bike_body_lean(b->bodies[BODY_FRAME])) < 0.5f)
            upright = t;
    }
    ASSERT_GE(upright, 0) << "still down after 8 s";
    EXPECT_TRUE(inputs_finite(b));
}

// Riding at 30 ft/s on a line that bends at a 40 ft radius: on smooth ground
// the robot leans into it; where the line's points are in the air every
// other one (whoops) it stays near upright and leans slowly.
TEST_F(Robots, OverWhoopsTheRobotStaysNearUpright)
{
    for (bool whoops : {false, true}) {
        world_set_clock(20 * 128, 10 * 128, 5 * 128);
        Bike *b = place(100, 120, 30);
        robot_set_personality(b, "pelk");
        std::vector<LinePoint> bend;
        for (int i = 0; i < 40; i++) {
            float a = i * 7.5f / 40; // 7.5 ft apart
            LinePoint p = {100 - 40 + 40 * std::cos(a), 1, 120 - 40 * std::sin(a), 30, 0};
            if (whoops && i % 2)
                p.speed = -p.speed;
            bend.push_back(p);
        }
        own_line(b, bend, 2);
        b->next_crossing = 1;
        standings();
        float most = 0;
        for (int t = 0; t < 128; t++) {
            robot_step(b);
            bike_fixture_tick(bikes);
            most = std::fmax(most, std::fabs(bike_body_lean(b->bodies[BODY_FRAME])));
        }
        if (whoops)
            EXPECT_LT(most, 0.45f) << "leaned over the whoops";
        else
            EXPECT_GT(most, 0.5f) << "never leaned into the smooth bend";
        TearDown();
    }
}

// A course along -z on the flat field: checkpoints every 60 ft from z = 220.
struct RobotPicks : Robots {
    CourseFixture course{course_text({{100, 220, 0, -1, 20}, {100, 160, 0, -1, 20}, {100, 100, 0, -1, 20}},
                                     {0, 1, 2}, {0, 1, 2})};
    void SetUp() override
    {
        Robots::SetUp();
        world_set_clock(0, 10 * 128, 5 * 128);
        lines_clear_picks();
    }
    // A line of segment 0 from the grid, x = 100 + dx, in steps of 8 ft.
    RobotLine *line(int slot, float dx)
    {
        return line_store(0, slot, line_points(100 + dx, 236, 0, -8, 10, 30), 600);
    }
    Bike *robot_on_grid(float dx, float dz = 0)
    {
        Bike *b = place(100 + dx, 240 + dz, 0);
        robot_set_personality(b, "pelk");
        return b;
    }
};

TEST_F(RobotPicks, AnEmptySlotNeverWins)
{
    // Slot 0 is empty and the one line was just taken: no score is above 0.
    RobotLine *only = line(5, 0);
    only->last_picked_tick = g_sim_clock.tick;
    Bike *b = robot_on_grid(0);
    // Far from the line's start: it matches nothing either.
    bike_translate(b, 0, 0, 150);
    standings();
    robot_step(b);
    EXPECT_EQ(b->robot.line_ring[0], only->id);
    EXPECT_EQ(b->robot.pick_segment, 1);
    EXPECT_EQ(b->robot.own_line.count, 5 + only->point_count);
}

// Both robots stand nearer line a than line c, the second one a little
// nearer still than without the first's pick it would need to take c.
TEST_F(RobotPicks, TwoRobotsPickingTogetherTakeTwoLines)
{
    RobotLine *a = line(0, -4), *c = line(1, 4);
    Bike *first = robot_on_grid(-4), *second = robot_on_grid(-4, 8);
    standings();
    robot_step(first);
    robot_step(second);
    EXPECT_EQ(first->robot.line_ring[0], a->id);
    EXPECT_EQ(second->robot.line_ring[0], c->id);
    // Three seconds on, a is as good as new again.
    Bike *third = robot_on_grid(-4, 16);
    world_set_clock(3 * 128, 10 * 128, 5 * 128);
    robot_step(third);
    EXPECT_EQ(third->robot.line_ring[0], a->id);

    // The first pick of a race: the cursor at the first point more than
    // 10 ft along the line, and time to wait for the start.
    const GrowArray &own = first->robot.own_line;
    const LinePoint *pts = (const LinePoint *)own.items;
    auto from_start = [&](int i) {
        return std::hypot(pts[i].x - pts[0].x, pts[i].y - pts[0].y, pts[i].z - pts[0].z);
    };
    int cursor = first->robot.line_cursor;
    ASSERT_GT(cursor, 1);
    ASSERT_LT(cursor, own.count);
    EXPECT_GT(from_start(cursor), 10);
    EXPECT_LE(from_start(cursor - 1), 10);
    EXPECT_EQ(first->robot.cursor_tick, 30 * 128);
}

// On the grid: brakes on and second gear until the start; the brakes let go
// within the personality's reaction after it, the clutch coming in over a
// quarter second.
TEST_F(RobotPicks, TheStartWaitsForTheReactionTimeThenLaunches)
{
    line(0, 0);
    Bike *b = robot_on_grid(0);
    robot_set_personality(b, "dorn"); // reacts 0 .. 0.1 s after the start
    standings();
    int released = -1, clutch_in = -1;
    for (int tick = 0; tick < 12 * 128 && clutch_in < 0; tick++) {
        world_set_clock(tick, 10 * 128, 5 * 128);
        robot_step(b);
        if (tick < 10 * 128) {
            ASSERT_EQ(b->front_brake, 1) << tick;
            ASSERT_EQ(b->clutch, 0) << tick;
            ASSERT_EQ(b->gear, 1) << tick;
        } else if (released < 0 && b->front_brake == 0) {
            released = tick;
            EXPECT_EQ(b->throttle, 1);
        } else if (released >= 0 && b->clutch == 1) {
            clutch_in = tick;
        }
    }
    ASSERT_GE(released, 10 * 128);
    EXPECT_LE(released, 10 * 128 + 13);
    EXPECT_NEAR((clutch_in - released) * SIM_STEP, 0.25, 2 * SIM_STEP);
}

} // namespace
