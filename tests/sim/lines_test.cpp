// The line library: segments and slots, expected times and the victim rule,
// offers and robot statistics, pruning, and the "ct03" lines files on disk
// (round trip, what is never written, rescaled statistics, malformed files).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "sim/lines.h"
#include "tests/support/course_fixture.h"
#include "tests/support/terrain_fixture.h"

namespace {

// Six checkpoints; the first lap starts segments at 0, 2 and 4 of its six
// entries (SF = 3), the normal lap at 0 and 3 (SP = 2).
std::string course_3_2()
{
    std::vector<CourseGate> gates;
    for (int i = 0; i < 6; i++)
        gates.push_back({0, 100.0f * i, 0, 1, 20});
    int n = GATE_NO_SEGMENT;
    return course_text(gates, {0, 1 + n, 2, 3 + n, 4, 5 + n}, {0, 1 + n, 2 + n, 3, 4 + n, 5 + n});
}

struct Library : ::testing::Test {
    CourseFixture course{course_3_2()};
    RobotLine *seg(int index) { return lines_segment(index); }
    int lines_in(int index)
    {
        int n = 0;
        for (int i = 0; i < LINE_SLOTS; i++)
            n += seg(index)[i].point_count > 0;
        return n;
    }
    // Every slot of segment index holding a short line, each starting 10 ft
    // from the last, recorded two-segment time 1000 + slot.
    void fill(int index, int count = LINE_SLOTS)
    {
        for (int i = 0; i < count; i++)
            line_store(index, i, line_points(10.0f * i, 0, 0, 5, 4), 1000 + i);
    }
};

TEST_F(Library, MadeForTheCourseWithEverySlotEmpty)
{
    ASSERT_EQ(g_line_segments, 5);
    EXPECT_EQ(g_line_first_lap_segments, 3);
    EXPECT_EQ(g_line_id_counter, 0);
    for (int i = 0; i < 5 * LINE_SLOTS; i++) {
        const RobotLine &l = g_line_library[i];
        EXPECT_EQ(l.points, nullptr);
        EXPECT_EQ(l.point_count | l.tests | l.failures | l.sum_ticks | l.sum_ticks2 | l.id, 0);
        EXPECT_EQ(l.recorded_ticks, LINE_NO_TIME);
        EXPECT_EQ(l.recorded_ticks2, LINE_NO_TIME);
        EXPECT_EQ(l.best_ticks, LINE_NO_TIME);
        EXPECT_EQ(l.best_ticks2, LINE_NO_TIME);
    }
    for (int i = 0; i < 3 * 5; i++)
        EXPECT_EQ(g_lap_plans[i], 0);
    EXPECT_EQ(lines_segment(-1), nullptr);
    EXPECT_EQ(lines_segment(5), nullptr);
}

TEST_F(Library, LaterLapsFoldOntoTheNormalLap)
{
    const int want[][2] = {{0, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 3}, {6, 4}, {9, 3}, {1002, 4}};
    for (auto [segment, index] : want)
        EXPECT_EQ(lines_library_segment(segment), index) << segment;
}

TEST(LibraryWithoutCourse, NoLibraryWhenTheLapListsStartNoSegment)
{
    CourseFixture course(course_straight(3, {0, 1, 2}));
    EXPECT_EQ(g_line_library, nullptr);
    EXPECT_EQ(g_line_segments, 0);
    EXPECT_EQ(lines_segment(0), nullptr);
    EXPECT_EQ(lines_offer(0, line_points(0, 0, 0, 1, 3).data(), 3, 10, 20), LINE_NOT_OFFERED);
}

TEST(LineTimes, ExpectedTime)
{
    struct Case {
        int tests, failures, sum2, recorded2, want;
    } cases[] = {
        {0, 0, 0, LINE_NO_TIME, 1250000}, // an empty slot
        {0, 0, 0, 800, 1000},
        {0, 2, 0, 800, 1000 + LINE_FAIL_TICKS},
        {4, 0, 4000, 800, 1000},
        {4, 4, 4000, 800, 1000 + 4 * 640 / 8},
        {3, 1, 1000, 800, 333 + 640 / 4},
        {0, 0, 0, INT_MAX, INT_MAX}, // no overflow from a file's time
    };
    for (const Case &c : cases) {
        RobotLine l = {};
        l.tests = c.tests;
        l.failures = c.failures;
        l.sum_ticks2 = c.sum2;
        l.recorded_ticks2 = c.recorded2;
        EXPECT_EQ(robot_line_expected_time(&l), c.want) << c.tests << " " << c.failures;
    }
}

TEST_F(Library, VictimIsTheSlowestLineNotSpared)
{
    // All start apart (each counts 3/4 of its time): the slowest goes.
    fill(0);
    EXPECT_EQ(robot_line_victim(seg(0)), 44);
    // Two lines starting side by side lose the discount; the slower of them goes.
    seg(0)[7].points[0].x = seg(0)[8].points[0].x + 1.5f;
    EXPECT_EQ(robot_line_victim(seg(0)), 8);
    // Ties go to the first slot.
    seg(0)[8].recorded_ticks2 = seg(0)[7].recorded_ticks2;
    EXPECT_EQ(robot_line_victim(seg(0)), 7);
    EXPECT_EQ(robot_line_victim(seg(1)), -1);
}

TEST_F(Library, SparedLinesAreProtectedWhileAtMostHalfAreSpared)
{
    // 22 slow lines that work (tests > failures) and 23 fast ones that don't.
    fill(0);
    for (int i = 0; i < LINE_SLOTS; i++) {
        RobotLine &l = seg(0)[i];
        int spared = i < 22;
        l.tests = spared ? 5 : 1;
        l.failures = spared ? 0 : 3;
        l.sum_ticks2 = (spared ? 9000 : 100) * l.tests;
    }
    EXPECT_EQ(robot_line_victim(seg(0)), 22);
    // The 23rd spared line lifts the protection: the slowest of all goes.
    seg(0)[22].tests = 5;
    seg(0)[22].failures = 0;
    seg(0)[22].sum_ticks2 = 9000 * 5;
    seg(0)[3].sum_ticks2 = 9999 * 5;
    EXPECT_EQ(robot_line_victim(seg(0)), 3);
}

TEST_F(Library, Offers)
{
    std::vector<LinePoint> a = line_points(0, 0, 0, 4, 6);

    // An empty slot always accepts, even the slowest recording.
    EXPECT_EQ(lines_offer(1, a.data(), 6, 90000, 2000000), LINE_ACCEPTED);
    const RobotLine &first = seg(1)[0];
    EXPECT_EQ(first.point_count, 6);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.recorded_ticks, 90000);
    EXPECT_EQ(first.recorded_ticks2, 2000000);
    EXPECT_EQ(first.points[5].z, 20.0f);

    // Within 1/16 ft/s and 1/16 ft of every point it is the same line.
    std::vector<LinePoint> near = a;
    for (LinePoint &p : near) {
        p.speed += 0.0625f;
        p.x += 0.0624f;
    }
    EXPECT_EQ(lines_offer(1, near.data(), 6, 10, 20), LINE_DUPLICATE);
    near[3].speed += 0.01f;
    EXPECT_EQ(lines_offer(1, near.data(), 6, 10, 20), LINE_ACCEPTED);
    EXPECT_EQ(seg(1)[1].id, 2);
    EXPECT_EQ(lines_offer(1, a.data(), 5, 10, 20), LINE_ACCEPTED) << "another point count";
}

TEST_F(Library, FullSegmentTakesOnlyWhatBeatsItsVictim)
{
    fill(2);
    // The victim, slot 44, expects 1044 x 5/4 = 1305 ticks.
    RobotLine &victim = seg(2)[44];
    victim.best_ticks = 5;
    int old = victim.id;
    std::vector<LinePoint> a = line_points(500, 0, 1, 0, 3);
    EXPECT_EQ(lines_offer(2, a.data(), 3, 100, 1045), LINE_TOO_SLOW); // 1306
    EXPECT_EQ(victim.id, old);
    EXPECT_EQ(lines_offer(2, a.data(), 3, 100, 1044), LINE_ACCEPTED);
    EXPECT_NE(victim.id, old);
    EXPECT_EQ(victim.best_ticks, LINE_NO_TIME);
    EXPECT_EQ(victim.recorded_ticks, 100);
    EXPECT_EQ(victim.recorded_ticks2, 1044);
    EXPECT_EQ(victim.point_count, 3);
    EXPECT_EQ(victim.points[2].x, 502.0f);
    EXPECT_EQ(lines_in(2), LINE_SLOTS);
}

TEST_F(Library, CreditAndChargeFindTheLineById)
{
    RobotLine *l = line_store(3, 5, line_points(0, 0, 0, 1, 3));
    lines_credit(3, l->id, 500, 1200);
    lines_credit(3, l->id, 400, 1300);
    lines_credit(3, l->id + 1, 1, 1); // no such line
    lines_credit(3, 0, 1, 1);
    lines_charge(3, l->id);
    lines_charge(4, l->id); // another segment
    EXPECT_EQ(l->tests, 2);
    EXPECT_EQ(l->best_ticks, 400);
    EXPECT_EQ(l->best_ticks2, 1200);
    EXPECT_EQ(l->sum_ticks, 900);
    EXPECT_EQ(l->sum_ticks2, 2500);
    EXPECT_EQ(l->failures, 1);
}

TEST(LinePaths, CrossingSides)
{
    struct Case {
        float c[3], d[3];
        int want;
    } cases[] = {
        {{1, 0, -1}, {1, 0, 1}, 1},
        {{1, 0, 1}, {1, 0, -1}, 1},
        {{1, 0, 1}, {2, 0, 3}, 0},
        {{1, 0, 0}, {1, 0, 1}, 0}, // on the line is on neither side
        {{1, 9, -1}, {1, -9, -1}, 0}, // height does not count
    };
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
    for (const Case &c : cases)
        EXPECT_EQ(lines_paths_cross(a, b, c.c, c.d), c.want) << c.c[2] << " " << c.d[2];
}

TEST_F(Library, PruneTakesTheMostCrossedLineAndTheVictim)
{
    // 44 parallel lines along z, 10 ft apart; slot 44 runs across the first two.
    fill(0, 44);
    line_store(0, 44, line_points(-5, 12, 10, 0, 3), 1);
    fill(3, 44);
    line_store(3, 44, line_points(-5, 12, 10, 0, 3), 1);
    // 43 lines are too few to prune.
    fill(1, 43);
    lines_prune();
    EXPECT_EQ(seg(0)[44].point_count, 0);
    EXPECT_EQ(seg(0)[43].point_count, 0) << "the victim, the slowest";
    EXPECT_EQ(lines_in(0), 43);
    EXPECT_EQ(lines_in(1), 43);
    EXPECT_EQ(lines_in(3), 45) << "normal-lap segments are not pruned";
}

TEST_F(Library, PruneChoosesAmongEquallyCrossedLines)
{
    // Slots 0 and 1 cross each other once, no other lines cross; slot 44 is
    // the slowest and so the victim after.
    struct Case {
        int tests0, mean0, recorded0, tests1, mean1, recorded1, gone;
    } cases[] = {
        {0, 0, 2000, 0, 0, 1500, 1}, // untested: the smaller recorded time
        {0, 0, 1500, 0, 0, 2000, 0},
        {0, 0, 1500, 3, 900, 2000, 1}, // a tested line before an untested one
        {3, 900, 2000, 0, 0, 1500, 0},
        {3, 700, 2000, 3, 800, 1500, 0}, // tested: the smaller mean
        {3, 800, 2000, 3, 700, 1500, 1},
    };
    for (const Case &c : cases) {
        fill(0);
        line_store(0, 0, line_points(1000, 0, 0, 5, 4), c.recorded0);
        line_store(0, 1, line_points(997, 7, 5, 0, 3), c.recorded1);
        line_store(0, 44, line_points(440, 0, 0, 5, 4), 9000);
        seg(0)[0].tests = c.tests0;
        seg(0)[0].sum_ticks2 = c.mean0 * c.tests0;
        seg(0)[1].tests = c.tests1;
        seg(0)[1].sum_ticks2 = c.mean1 * c.tests1;
        lines_prune();
        EXPECT_EQ(seg(0)[c.gone].point_count, 0) << c.gone;
        EXPECT_NE(seg(0)[1 - c.gone].point_count, 0) << c.gone;
        EXPECT_EQ(seg(0)[44].point_count, 0);
        EXPECT_EQ(lines_in(0), 43);
    }
}

// ---------------------------------------------------------------------------
// Lines files

struct LinesFile : Library {
    std::string written(const char *name = "lines_novice")
    {
        EXPECT_EQ(lines_write(name), 1);
        return tmp_read_file(course.home_file(name));
    }
};

TEST_F(LinesFile, WriteReadWriteIsByteIdentical)
{
    std::vector<LinePoint> air = line_points(-123.456f, 7.25f, 0.3f, -1.7f, 9, -41.5f);
    air[2].speed = -0.0f; // in the air at rest
    air[4].lean_angle = -0.7853982f;
    RobotLine *l = line_store(0, 3, air, 1234);
    l->tests = 7;
    l->failures = 2;
    l->best_ticks = 300;
    l->best_ticks2 = 700;
    l->sum_ticks = 2200;
    l->sum_ticks2 = 5100;
    l->last_picked_tick = 999;
    line_store(0, 40, line_points(3000.125f, 0.001f, 1, 1, 1, 64.0f));
    line_store(4, 0, line_points(0.000001f, 123456.7f, 0, 0, 2, 1e-7f));
    std::string first = written();
    ASSERT_EQ(first.substr(0, 8), "ct03 5\n2");

    lines_library_reset();
    lines_read("lines_novice");
    EXPECT_EQ(written(), first);
    // Slots fill from the front; ids are new, pick ticks not stored.
    const RobotLine &r = seg(0)[0];
    EXPECT_EQ(r.point_count, 9);
    EXPECT_EQ(r.recorded_ticks2, 1234);
    EXPECT_EQ(r.tests, 7);
    EXPECT_EQ(r.failures, 2);
    EXPECT_EQ(r.sum_ticks2, 5100);
    EXPECT_EQ(r.last_picked_tick, LINE_NEVER_PICKED);
    EXPECT_TRUE(std::signbit(r.points[2].speed));
    EXPECT_FLOAT_EQ(r.points[8].z, air[8].z);
    EXPECT_EQ(seg(0)[1].point_count, 1);
    EXPECT_EQ(seg(4)[0].point_count, 2);
    EXPECT_EQ(g_line_id_counter, 6);
}

TEST_F(LinesFile, NothingIsWrittenWithoutLinesToKeep)
{
    const char *good = "ct03 5\n0\n0\n0\n0\n1\n2 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n[1 2 4] 4 5\n";
    ASSERT_TRUE(tmp_write_text(course.home_file("lines_expert"), good));
    EXPECT_EQ(lines_write("lines_expert"), 1) << "empty library";
    line_store(0, 0, line_points(0, 0, 0, 1, 3));
    lines_set_learning(0);
    EXPECT_EQ(lines_write("lines_expert"), 1) << "--nolearn";
    lines_set_learning(1);
    lines_library_free();
    EXPECT_EQ(lines_write("lines_expert"), 1) << "no library";
    EXPECT_EQ(tmp_read_file(course.home_file("lines_expert")), good);
}

TEST_F(LinesFile, ReadIntoTheSkillsFileOfTheTrack)
{
    ASSERT_TRUE(course.dirs.put_data("course/lines_amateur",
                                     "ct03 5 0 1 2 10 20 0 1000000 1000000 0 0 0 [5 0 5] 30 0 "
                                     "[5 0 9] 31 0 0 0 0"));
    lines_read("lines_amateur"); // found in the data folder, as a seed file is
    EXPECT_EQ(lines_in(1), 1);
    EXPECT_EQ(seg(1)[0].recorded_ticks, 10);
    lines_library_reset();
    lines_read("lines_novice"); // missing: nothing
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(lines_in(i), 0);
}

TEST_F(LinesFile, BigStatisticsAreHalvedKeepingTheMean)
{
    struct Case {
        const char *numbers;
        int tests, failures, sum, sum2;
    } cases[] = {
        {"140000 1000000 1000000 42000000 98000000 70000", 35000, 17500, 10500000, 24500000},
        // One test cannot be halved: the sum is then cut to its bound.
        {"2 1000000 1000000 400 300000000 5", 1, 0, 200, LINE_SUM_MAX},
        // Too many failures halve the tests too.
        {"5 1000000 1000000 500 1000 70000", 2, 35000, 200, 400},
        {"-4 1000000 1000000 -400 -1 -3", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::string text = std::string("ct03 5 1 1 100 200 ") + c.numbers + " [1 2 3] 4 5 0 0 0 0";
        ASSERT_TRUE(tmp_write_text(course.home_file("lines_novice"), text));
        lines_library_reset();
        lines_read("lines_novice");
        const RobotLine &l = seg(0)[0];
        EXPECT_EQ(l.tests, c.tests) << c.numbers;
        EXPECT_EQ(l.failures, c.failures) << c.numbers;
        EXPECT_EQ(l.sum_ticks, c.sum) << c.numbers;
        EXPECT_EQ(l.sum_ticks2, c.sum2) << c.numbers;
    }
}

TEST_F(LinesFile, MalformedFilesKeepWhatCameBeforeTheFault)
{
    const std::string line = "1 10 20 0 1000000 1000000 0 0 0 [1 2 3] 4 5\n";
    struct Case {
        std::string text;
        int kept;    // lines read into the library
        int message; // a message line says the file is bad
    } cases[] = {
        {"", 0, 1},
        {"ct03", 0, 1},
        {"ct04 5\n1\n" + line, 0, 1},
        {"ct03 4\n1\n" + line, 0, 0}, // another course: ignored
        {"ct03 5\n2\n" + line, 1, 1}, // cut short
        {"ct03 5\n1\n" + line, 1, 1},
        {"ct03 5\n-1\n" + line, 0, 1},
        {"ct03 5\n1\n" + line + "x", 1, 1},
        {"ct03 5\n2\n" + line + "2 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n1\n" + line, 1, 1}, // short line
        {"ct03 5\n2\n" + line + "-3 1 1 0 1 1 0 0 0\n1\n" + line, 1, 1},
        {"ct03 5\n2\n" + line + "5000 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 1, 1},
        {"ct03 5\n1\n1 1 1 0 1 1 0 0 0\n[1 2 nan] 4 5\n", 0, 1},
        {"ct03 5\n1\n1 1 1 0 1 1 0 0 0\n[1 2 1e39] 4 5\n", 0, 1},
        {"ct03 5\n1\n1 1 1 0 1 1 0 0 0\n[1 2 2e6] 4 5\n", 0, 1},
        {"ct03 5\n1\n1 1 1 0 1 1 0 0\n[1 2 3] 4 5\n", 0, 1},
        {"ct03 5\n2147483647\n" + line, 1, 1}, // a count the file does not hold
        {"ct03 5\n1\n2147483647 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(tmp_write_text(course.home_file("lines_novice"), c.text));
        lines_library_reset();
        int from = g_msg_next;
        lines_read("lines_novice");
        int kept = 0;
        for (int i = 0; i < 5; i++)
            kept += lines_in(i);
        EXPECT_EQ(kept, c.kept) << c.text;
        EXPECT_EQ((int)terrain_fixture_msgs_since(from).size(), c.message) << c.text;
    }
}

TEST_F(LinesFile, LinesPastTheLastSlotAreReadAndDropped)
{
    std::string text = "ct03 5\n47\n";
    for (int i = 0; i < 47; i++)
        text += "2 " + std::to_string(i) + " 20 0 1 1 0 0 0\n[" + std::to_string(i) + " 0 0] 1 0\n[" +
                std::to_string(i) + " 0 1] 1 0\n";
    text += "1\n1 77 1 0 1 1 0 0 0\n[1 2 3] 4 5\n0\n0\n0\n";
    ASSERT_TRUE(tmp_write_text(course.home_file("lines_novice"), text));
    lines_read("lines_novice");
    EXPECT_EQ(lines_in(0), LINE_SLOTS);
    EXPECT_EQ(seg(0)[44].recorded_ticks, 44);
    EXPECT_EQ(seg(1)[0].recorded_ticks, 77);
}

} // namespace
