// Line links, costs per mode, chain costs and the lap plans, on small
// libraries whose best chains are known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/lap_plan.h"
#include "sim/lines.h"
#include "tests/support/course_fixture.h"

namespace {

TEST(LinePlan, CostPerMode)
{
    struct Case {
        int mode, tests, failures, sum, want;
    } cases[] = {
        {0, 4, 0, 400, LINE_NO_TIME}, {0, 5, 0, 500, 100}, {0, 5, 5, 500, 420},
        {1, 4, 0, 400, LINE_NO_TIME}, {1, 5, 5, 500, 465},
        {2, 0, 0, 0, LINE_NO_TIME},   {2, 1, 0, 100, 100}, {2, 1, 1, 100, 740},
        {3, 0, 0, 0, 0},              {3, 1, 0, 90, 5000}, {3, 2, 0, 90, 6000},
        {3, 3, 1, 90, 7000},          {3, 2, 4, 90, 9000}, {3, 1, 5, 90, 100000},
    };
    for (const Case &c : cases) {
        RobotLine l = {};
        l.tests = c.tests;
        l.failures = c.failures;
        l.sum_ticks = c.sum;
        EXPECT_EQ(robot_line_cost(&l, c.mode), c.want)
            << "mode " << c.mode << " tests " << c.tests << " failures " << c.failures;
    }
}

TEST(LinePlan, CircleCentre)
{
    const float a[3] = {8, 4, -2}, b[3] = {3, 1, 3}, c[3] = {-2, 7, -2};
    float z[3];
    robot_circle_center(z, a, b, c);
    EXPECT_NEAR(z[0], 3, 1e-5);
    EXPECT_EQ(z[1], 4);
    EXPECT_NEAR(z[2], -2, 1e-5);
    // In a line: a million steps off to the side.
    const float p[3] = {0, 0, 0}, q[3] = {0, 0, 2}, r[3] = {0, 0, 4};
    robot_circle_center(z, p, q, r);
    EXPECT_EQ(z[0], 2000000.0f);
    EXPECT_EQ(z[2], 1.0f);
}

// Points on the circle of radius 50 about the origin, from angle a0 in steps.
std::vector<LinePoint> arc(double a0, double step, int n, float speed = 30, float radius = 50)
{
    std::vector<LinePoint> out;
    for (int i = 0; i < n; i++)
        out.push_back({(float)(radius * std::cos(a0 + step * i)), 0,
                       (float)(radius * std::sin(a0 + step * i)), speed, 0});
    return out;
}

TEST(LinePlan, LinkContinuesTheCircleALineEndsOn)
{
    struct Case {
        std::vector<LinePoint> i, j;
        int want;
    } cases[] = {
        {arc(0, 0.1, 5), arc(0.5, 0.1, 3), 1},
        {arc(0, 0.1, 5), arc(0.9, 0.1, 3), 1},                   // further round
        {arc(0, 0.1, 5), arc(0.5, 0.1, 3, 30, 52.4f), 1},        // 2.4 ft outside
        {arc(0, 0.1, 5), arc(0.5, 0.1, 3, 30, 52.6f), 0},        // 2.6 ft outside
        {arc(0, 0.1, 5), line_points(47, 20, -3, 0, 3), 0},      // first step across
        {arc(0, 0.1, 5, 46), arc(0.5, 0.1, 3, 30), 0},           // 16 ft/s slower
        {arc(0, 0.1, 5, -45), arc(0.5, 0.1, 3, -30), 1},         // in the air
        {arc(0, 0.1, 2), arc(0.2, 0.1, 3), 0},                   // too short to end
        {arc(0, 0.1, 5), arc(0.5, 0.1, 1), 0},                   // too short to start
        {line_points(0, 0, 0, 5, 4), line_points(1, 100, 0, 5, 2), 1}, // along a straight
        {line_points(0, 0, 0, 5, 4), line_points(3, 100, 0, 5, 2), 0},
    };
    for (const Case &c : cases) {
        RobotLine i = {}, j = {};
        i.points = const_cast<LinePoint *>(c.i.data());
        i.point_count = (int)c.i.size();
        j.points = const_cast<LinePoint *>(c.j.data());
        j.point_count = (int)c.j.size();
        EXPECT_EQ(robot_lines_link(&i, &j), c.want) << &c - cases;
    }
}

// Lanes along +x, 10 ft apart: a lane line of segment s runs from
// x = 100 s in ten 10 ft steps; a straight line links to any line starting
// in its lane.
std::vector<LinePoint> lane(int segment, int lane)
{
    return line_points(100.0f * segment, 10.0f * lane, 10, 0, 10);
}

// From lane a to lane b within the segment, heading along x at both ends.
std::vector<LinePoint> lane_change(int segment, int a, int b)
{
    std::vector<LinePoint> p = lane(segment, a);
    for (int i = 3; i < 10; i++)
        p[i].z = 10.0f * b + (i < 5 ? (10.0f * a - 10.0f * b) * (5 - i) / 3 : 0);
    return p;
}

struct Plans : ::testing::Test {
    // Two first-lap and two normal-lap segments (library 0, 1 | 2, 3).
    CourseFixture course{course_text({{0, 0, 0, 1, 10}, {0, 100, 0, 1, 10}, {0, 200, 0, 1, 10},
                                      {0, 300, 0, 1, 10}},
                                     {0, 1}, {2, 3})};
    int ids[4][LINE_SLOTS] = {};

    void put(int segment, int slot, const std::vector<LinePoint> &points, int tests, int cost,
             int failures = 0)
    {
        RobotLine *l = line_store(segment, slot, points);
        l->tests = tests;
        l->failures = failures;
        l->sum_ticks = cost * tests;
        ids[segment][slot] = l->id;
    }
    // Normal lap: lane 0 costs 100 + 100, lane 1 50 + 300, lane 2 10 + 150
    // (its untested twin in slot 2 costs a million). First lap into lane 2:
    // lane 0 then the change to lane 2 (10 + 40) beats lane 1 then its
    // change (20 + 100) and lane 2 throughout (500 + 10).
    void SetUp() override
    {
        put(0, 0, lane(0, 0), 5, 10);
        put(0, 1, lane(0, 1), 5, 20);
        put(0, 2, lane(0, 2), 5, 500);
        put(1, 0, lane(1, 0), 5, 10);
        put(1, 1, lane(1, 1), 5, 10);
        put(1, 2, lane_change(1, 0, 2), 5, 40);
        put(1, 3, lane_change(1, 1, 2), 5, 100);
        put(1, 4, lane(1, 2), 5, 10);
        put(2, 0, lane(2, 0), 5, 100);
        put(2, 1, lane(2, 1), 5, 50);
        put(2, 2, lane(2, 2), 5, 10);
        put(3, 0, lane(3, 0), 5, 100);
        put(3, 1, lane(3, 1), 5, 300);
        put(3, 2, lane(3, 2), 0, 0);
        put(3, 3, lane(3, 2), 5, 150);
    }
    std::vector<int> plan(int mode)
    {
        robot_build_lap_plans();
        const int *p = g_lap_plans + mode * g_line_segments;
        return std::vector<int>(p, p + g_line_segments);
    }
};

TEST_F(Plans, EveryModeTakesTheCheapestChains)
{
    std::vector<int> want = {ids[0][0], ids[1][2], ids[2][2], ids[3][3]};
    for (int mode = 0; mode < LINE_PLAN_MODES; mode++)
        EXPECT_EQ(plan(mode), want) << "mode " << mode;
}

TEST_F(Plans, ChainCostsOverTheFirstLap)
{
    LineChainCosts q;
    LineBackPointers back[1];
    robot_line_links(back, q, 0, 2, 0);
    EXPECT_EQ(q[0][2], 50);
    EXPECT_EQ(back[0][0][2], 2);
    EXPECT_EQ(q[1][2], 120);
    EXPECT_EQ(back[0][1][2], 3);
    EXPECT_EQ(q[2][2], 510);
    EXPECT_EQ(q[0][0], 20);
    EXPECT_EQ(q[0][1], LINE_NO_CHAIN) << "lane 0 never reaches lane 1";
    EXPECT_EQ(back[0][0][1], LINE_NO_SLOT);
    EXPECT_EQ(q[3][0], LINE_NO_CHAIN) << "empty slot";
}

TEST_F(Plans, FailuresWeighDifferentlyPerMode)
{
    // One failure in 31 runs costs lane 2 of segment 2 20 ticks in mode 0,
    // 23 in mode 1 and 82 in mode 2: only there does lane 0 become cheaper.
    put(2, 2, lane(2, 2), 30, 10, 1);
    std::vector<int> lane2 = {ids[0][0], ids[1][2], ids[2][2], ids[3][3]};
    std::vector<int> lane0 = {ids[0][0], ids[1][0], ids[2][0], ids[3][0]};
    EXPECT_EQ(plan(0), lane2);
    EXPECT_EQ(plan(1), lane2);
    EXPECT_EQ(plan(2), lane0);
}

TEST_F(Plans, LinesWithFewTestsArePlannedOnlyInModeTwoAndGetNoEntry)
{
    put(3, 3, lane(3, 2), 2, 150);
    EXPECT_EQ(plan(0), (std::vector<int>{ids[0][0], ids[1][0], ids[2][0], ids[3][0]}));
    EXPECT_EQ(plan(2), (std::vector<int>{ids[0][0], ids[1][2], ids[2][2], 0}));
}

TEST_F(Plans, NoChainGivesNoEntry)
{
    // Without segment 3 the normal lap has no chain: it is left unplanned,
    // and the first lap goes into whichever line is cheapest to reach.
    for (int slot = 0; slot < 4; slot++)
        lines_empty_slot(&lines_segment(3)[slot]);
    EXPECT_EQ(plan(0), (std::vector<int>{ids[0][0], ids[1][0], 0, 0}));
    // Nor a first-lap chain when segment 1 is empty too.
    for (int slot = 0; slot < 5; slot++)
        lines_empty_slot(&lines_segment(1)[slot]);
    EXPECT_EQ(plan(1), (std::vector<int>{0, 0, 0, 0}));
}

TEST(LinePlanRuns, LongChainsStayRealAndMissingOnesStayMissing)
{
    // 120 segments round a two-segment normal lap of untested lines
    // (a million each): lane 0 is a real chain past the "none" cost, lane 1
    // is broken in segment 2.
    CourseFixture course(course_text({{0, 0, 0, 1, 10}, {0, 100, 0, 1, 10}}, {0}, {0, 1}));
    line_store(1, 0, lane(1, 0));
    line_store(2, 0, lane(2, 0));
    line_store(1, 1, lane(1, 1));
    line_store(2, 1, lane(2, 3));
    LineChainCosts q;
    robot_line_links(NULL, q, 1, 120, 0);
    EXPECT_EQ(q[0][0], LINE_NO_CHAIN - 1);
    EXPECT_EQ(q[1][1], LINE_NO_CHAIN);
    robot_line_links(NULL, q, 1, 2, 0);
    EXPECT_EQ(q[0][0], 2 * LINE_NO_TIME);
}

TEST(LinePlanRuns, OneSegmentStartPerLap)
{
    // The normal lap is the cheapest line of segment 1 that links to itself;
    // the first lap the cheapest line of segment 0 that links into it.
    CourseFixture course(course_text({{0, 0, 0, 1, 10}, {0, 100, 0, 1, 10}}, {0}, {1}));
    auto put = [](int segment, int slot, int lane_index, int cost) {
        RobotLine *l = line_store(segment, slot, lane(segment, lane_index));
        l->tests = 5;
        l->sum_ticks = 5 * cost;
        return l->id;
    };
    put(1, 0, 0, 50);
    int normal = put(1, 1, 1, 30);
    put(0, 0, 0, 1);
    int first = put(0, 1, 1, 100);
    robot_build_lap_plans();
    EXPECT_EQ(g_lap_plans[0], first);
    EXPECT_EQ(g_lap_plans[1], normal);
}

} // namespace
