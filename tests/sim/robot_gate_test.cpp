// The gate step on a real bike in the physics world, moved through a course
// of gates along +z: crossings, skipped and returned-to gates, the finish,
// the standings call, path recording and offers, going down, and a robot's
// runs credited and charged.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/bike.h"
#include "sim/lines.h"
#include "sim/robot_gate.h"
#include "sim/seam/standings.h"
#include "sim/world.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/course_fixture.h"

namespace {
int g_standings_calls;
}

void race_update_standings()
{
    g_standings_calls++;
}

namespace {

// Gates every 100 ft along +z (driving through them along +z), 20 ft reach.
struct GateStep : ::testing::Test {
    SimWorld world;
    CourseFixture course{course_straight(6)};
    Bike *b = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(world.ok);
        b = bike_create("cr125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_rotate(b, 0, 1, 0, (float)M_PI); // facing +z
        moving(40);
        b->front_contact.depth = 0.1f;
        g_standings_calls = 0;
        standings(SIM_LAP_UNDECIDED, 0);
    }
    void TearDown() override
    {
        world_set_standings(nullptr, 0, SIM_LAP_UNDECIDED);
        bike_free(b);
    }

    // The race's final lap, and a leader of the live standings who has
    // passed that many gates.
    Bike leader{};
    void standings(int final_lap, int leader_gates)
    {
        leader.next_crossing = leader_gates;
        const Bike *order[1] = {&leader};
        world_set_standings(order, 1, final_lap);
    }

    void moving(float speed) { dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, speed); }
    // The front wheel put at (x, z), the frame with it.
    void place(float z, float x = 0)
    {
        const dReal *w = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
        bike_translate(b, x - (float)w[0], 0, z - (float)w[2]);
    }
    // One gate step at the tick with the front wheel at z.
    void step_at(int tick, float z, float x = 0)
    {
        place(z, x);
        world_set_clock(tick, 0, 0);
        robot_gate_step(b);
    }
    std::vector<int> ticks() const
    {
        const int *t = (const int *)b->crossing_ticks.items;
        return std::vector<int>(t, t + b->crossing_ticks.count);
    }
    int lines_in(int index)
    {
        int n = 0;
        for (int i = 0; i < LINE_SLOTS; i++)
            n += lines_segment(index)[i].point_count > 0;
        return n;
    }
};

TEST(GateSegments, SegmentOfCrossing)
{
    // First lap: 4 entries starting segments at 0, 2, 3; normal lap: 3
    // entries starting them at 1 and 2.
    int n = GATE_NO_SEGMENT;
    CourseFixture course(course_text({{0, 0, 0, 1, 10}, {0, 100, 0, 1, 10}, {0, 200, 0, 1, 10}},
                                     {0, 1 + n, 2, 1}, {0 + n, 1, 2}));
    const int want[][2] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3},
                           {5, 3}, {6, 4}, {7, 5}, {8, 5}, {9, 6}, {10, 7}};
    for (auto [crossing, segment] : want)
        EXPECT_EQ(robot_segment_of_crossing(crossing), segment) << crossing;
    EXPECT_EQ(robot_gate_entry(1), 1 + n);
    EXPECT_EQ(robot_gate_entry(4), n);
    EXPECT_EQ(robot_gate_entry(9), 2);
}

TEST_F(GateStep, CrossingsSkipsAndReturns)
{
    struct Step {
        int tick;
        float z, x;
        int next, calls;
    } steps[] = {
        {10, -5, 0, 0, 0},   // before the start line
        {11, 1, 25, 0, 0},   // past it but beside the gate
        {12, 1, 0, 1, 1},    // crossing 0
        {13, 2, 0, 1, 1},    // still there: no second crossing
        {14, 201, 0, 3, 2},  // gate 1 skipped, crossing 2
        {15, 101, 0, 2, 3},  // back to the missed gate
        {16, 201, 0, 3, 4},  // and on again
        {17, 401, 0, 5, 5},  // 3 skipped
        {18, 1, 0, 5, 5},    // the next lap's gate 0, past the uncrossed finish
        {19, 499, 0, 5, 5},  // short of the finish
        {20, 501, 0, 6, 6},  // the finish
    };
    for (const Step &s : steps) {
        step_at(s.tick, s.z, s.x);
        EXPECT_EQ(b->next_crossing, s.next) << "tick " << s.tick;
        EXPECT_EQ(g_standings_calls, s.calls) << "tick " << s.tick;
    }
    EXPECT_EQ(ticks(), (std::vector<int>{12, 15, 16, -1, 17, 20}));
}

TEST_F(GateStep, FinishAtTheFinalLapOrAfterTheLeader)
{
    // Lap 1 ends at crossing 5, lap 2 at crossing 11.
    struct Case {
        int final_lap, leader_gates, laps, finished;
    } cases[] = {
        {1, 0, 1, 1},  {2, 11, 1, 0},
        {2, 12, 1, 1}, // the leader is past the end of lap 2
        {2, 6, 2, 1},  {1000000, 40, 1, 0}, {0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, (float)M_PI);
        moving(40);
        standings(c.final_lap, c.leader_gates);
        int tick = 1;
        for (int lap = 0; lap < c.laps; lap++)
            for (int g = 0; g < 6; g++)
                step_at(tick++, 100.0f * g + 1);
        EXPECT_EQ(b->finished, c.finished) << c.final_lap << " " << c.leader_gates << " " << c.laps;
        EXPECT_EQ(b->next_crossing, 6 * c.laps);
    }
    // A finished bike is left alone.
    int calls = g_standings_calls;
    step_at(200, 1);
    EXPECT_EQ(g_standings_calls, calls);
}

TEST_F(GateStep, HumansRecordEvery32TicksAndOfferEachSegmentAtTheNextStart)
{
    // Crossing 0 at tick 100, 1 at 228, 2 at 420: segment 0 (grid to gate 0)
    // is offered at crossing 1, segment 1 at crossing 2.
    for (int tick = 64; tick <= 420; tick++) {
        float z = tick < 100 ? -1.0f : tick < 228 ? 1 + (tick - 100) * 0.5f : 101 + (tick - 228) * 0.5f;
        if (tick == 420)
            z = 201;
        b->front_contact.depth = tick == 160 ? 0 : 0.1f;
        step_at(tick, z);
    }
    EXPECT_EQ(ticks(), (std::vector<int>{100, 228, 420}));
    const RobotLine &first = lines_segment(0)[0];
    ASSERT_EQ(first.point_count, 2); // ticks 64 and 96
    EXPECT_EQ(first.recorded_ticks, 100);
    EXPECT_EQ(first.recorded_ticks2, 228);
    const RobotLine &second = lines_segment(1)[0];
    ASSERT_EQ(second.point_count, 4); // ticks 128, 160, 192, 224
    EXPECT_EQ(second.recorded_ticks, 128);
    EXPECT_EQ(second.recorded_ticks2, 320);
    EXPECT_GT(second.points[0].speed, 39.9f);
    EXPECT_TRUE(std::signbit(second.points[1].speed)) << "in the air";
    EXPECT_NEAR(second.points[2].z - second.points[0].z, 32.0f, 1e-3);
    EXPECT_NEAR(second.points[0].lean_angle, 0, 1e-6);
    // The recording of segment 2 goes on (ticks 256 to 416).
    EXPECT_EQ(b->robot.record_buffers[0].count, 6);
    EXPECT_EQ(b->robot.record_buffers[1].count, 0);
    EXPECT_EQ(lines_in(2), 0);
}

TEST_F(GateStep, NoOfferFromSegmentsWithAFallOrAMissedGate)
{
    // Through gates 0, 1 and 2 with a stop (going down) in segment 1: its
    // recording is cancelled; then gate 3 skipped: the segments round it
    // offer nothing.
    struct Step {
        int tick;
        float z, speed;
    } steps[] = {{288, -10, 40}, {320, 1, 40},   {352, 50, 40},  {384, 60, 2},
                 {416, 101, 40}, {448, 150, 40}, {480, 201, 40}, {512, 250, 40},
                 {544, 401, 40}, {576, 450, 40}, {608, 501, 40}};
    for (const Step &s : steps) {
        moving(s.speed);
        step_at(s.tick, s.z);
    }
    EXPECT_EQ(ticks(), (std::vector<int>{320, 416, 480, -1, 544, 608}));
    EXPECT_EQ(lines_in(0), 1) << "grid to gate 0";
    EXPECT_EQ(lines_in(1), 0) << "went down";
    for (int index = 2; index < 6; index++)
        EXPECT_EQ(lines_in(index), 0) << index;
    EXPECT_EQ(b->down_flag, 0);
}

struct RobotGate : GateStep {
    int ids[3];
    void SetUp() override
    {
        GateStep::SetUp();
        for (int s = 0; s < 3; s++)
            ids[s] = line_store(s, 0, line_points(0, 100.0f * s - 100, 0, 10, 11))->id;
        own_line(40);
    }
    // A robot riding the lines of segments 0 to 2, its own line straight
    // along its path (x = 0, y = 1), a point every 5 ft from z = -200.
    void own_line(float speed)
    {
        b->robot.personality = 1;
        for (int s = 0; s < 3; s++)
            b->robot.line_ring[s] = ids[s];
        b->robot.own_line.count = 0;
        for (LinePoint &p : line_points(0, -200, 0, 5, 200, speed))
            mem_array_push(&b->robot.own_line, &p);
        b->robot.line_cursor = 199;
    }
    // The frame put on the own line's line (x = 0, y = 1) at its place now.
    void on_line()
    {
        const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
        bike_translate(b, -(float)f[0], 1 - (float)f[1], 0);
    }
    void cross(int tick, float z, float speed)
    {
        moving(speed);
        place(z);
        on_line();
        world_set_clock(tick, 0, 0);
        robot_gate_step(b);
    }
    const RobotLine &line(int s) { return lines_segment(s)[0]; }
};

TEST_F(RobotGate, RunsOnTheLineCreditTheLineBefore)
{
    cross(100, 1, 40);
    cross(200, 101, 40);
    cross(350, 201, 40);
    // At gate 1 the line of segment 0 is credited with segment 0 (from the
    // grid) and segments 0 and 1; at gate 2 that of segment 1.
    EXPECT_EQ(line(0).tests, 1);
    EXPECT_EQ(line(0).sum_ticks, 100);
    EXPECT_EQ(line(0).sum_ticks2, 200);
    EXPECT_EQ(line(1).tests, 1);
    EXPECT_EQ(line(1).best_ticks, 100);
    EXPECT_EQ(line(1).best_ticks2, 250);
    EXPECT_EQ(line(2).tests, 0);
    EXPECT_EQ(line(0).failures + line(1).failures + line(2).failures, 0);
    EXPECT_EQ(b->robot.line_ring[1], ids[1]);
}

TEST_F(RobotGate, RunsOffTheLineOrTooSlowChargeTheLineInUse)
{
    // Within 4 ft of the own line and at 15/16 of its speed the run is good.
    struct Case {
        float x, line_speed;
        int charged;
    } cases[] = {{3.9f, 40, 0}, {4.1f, 40, 1}, {0, 37.6f, 0}, {0, 37.4f, 1}};
    for (const Case &c : cases) {
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, (float)M_PI);
        own_line(c.line_speed);
        for (int s = 0; s < 3; s++)
            lines_segment(s)[0].failures = 0;
        cross(100, 1, 40);
        moving(40);
        place(101);
        on_line();
        bike_translate(b, c.x, 0, 0);
        world_set_clock(200, 0, 0);
        robot_gate_step(b);
        EXPECT_EQ(line(1).failures, c.charged) << c.x << " " << c.line_speed;
        EXPECT_EQ(b->robot.line_ring[1], c.charged ? 0 : ids[1]);
    }
}

TEST_F(RobotGate, GoingDownChargesTheLinesInUse)
{
    struct Case {
        int next_crossing, last_tick, charged0, charged1;
    } cases[] = {
        {0, -1, 1, 0},   // before the first crossing: no crossing before it is read
        {1, 900, 1, 1},  // the crossing 0.78 s ago: both
        {1, 800, 0, 1},  // 1.56 s ago: the one in use
    };
    for (const Case &c : cases) {
        for (int s = 0; s < 3; s++) {
            lines_segment(s)[0].failures = 0;
            b->robot.line_ring[s] = ids[s];
        }
        b->crossing_ticks.count = 0;
        if (c.next_crossing)
            robot_gate_record(b, 0, c.last_tick);
        b->next_crossing = c.next_crossing;
        b->down_flag = 0;
        moving(1);
        step_at(1000, -50);
        EXPECT_EQ(b->down_flag, 2);
        EXPECT_EQ(line(0).failures, c.charged0) << c.last_tick;
        EXPECT_EQ(line(1).failures, c.charged1) << c.last_tick;
        EXPECT_EQ(b->robot.line_ring[0] | b->robot.line_ring[1] | b->robot.line_ring[2], 0);
    }
    // Not before 2 s after the start.
    b->down_flag = 0;
    step_at(256, -50);
    EXPECT_EQ(b->down_flag, 0);
}

TEST_F(RobotGate, AFinishedRobotEasesOff)
{
    standings(1, 0);
    b->robot.line_cursor = 101; // points 0..100 lie behind z = 300
    int tick = 1;
    for (int g = 0; g < 6; g++)
        cross(tick++, 100.0f * g + 1, 40);
    EXPECT_TRUE(b->finished);
    const LinePoint *own = (const LinePoint *)b->robot.own_line.items;
    float m = robot_line_progress(b);
    int from = (int)std::floor(m + 0.5f);
    EXPECT_EQ(own[from - 1].speed, 40.0f);
    EXPECT_FLOAT_EQ(own[from].speed, 40.0f);
    EXPECT_FLOAT_EQ(own[199].speed, 40.0f * (1.0f / (200 - from) * 0.75f + 0.25f));
}

TEST_F(RobotGate, ProgressAlongTheOwnLine)
{
    // Own-line points every 5 ft from z = -200 along +z; the frame at x = 0.
    struct Case {
        float z;
        int cursor;
        float want;
    } cases[] = {{-2.5f, 199, 40.5f}, {2.5f, 199, 41.5f}, {0, 0, 0}, {0, 20, 20}, {-300, 199, 0}};
    for (const Case &c : cases) {
        const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
        bike_translate(b, -(float)f[0], 1 - (float)f[1], c.z - (float)f[2]);
        b->robot.line_cursor = c.cursor;
        EXPECT_NEAR(robot_line_progress(b), c.want, 1e-3) << c.z << " " << c.cursor;
    }
}

} // namespace
