// Robots racing the default track through the game's own race set-up and
// tick: eight robots from each skill's seed lines round three laps near the
// pace the lines were recorded at, a robot knocked down riding again, one
// wedged against the hay bales outside a turn freed, nothing non-finite
// ever reaching the bikes' inputs or bodies over the whole run (the
// sanitizer build makes it the soak), and a practice run that changes the
// lines files on disk and leaves the next race no slower.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "game/cmdline.h"
#include "game/race.h"
#include "game/race_setup.h"
#include "game/tick.h"
#include "sim/bike.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/lines.h"
#include "sim/robot_gate.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "tests/support/course_rider.h"
#include "tests/support/race_fixture.h"
#include "tests/support/seed_lap.h"
#include "tests/support/tmpdir.h"

namespace {

constexpr int ROBOTS = 8;
constexpr int LAPS = 3;
constexpr int SKILL = 0; // "lines_novice", unless a case says otherwise
// The robot knocked down in the first race, and when (seconds after the start).
constexpr int DOWNED_SLOT = ROBOTS - 1;
constexpr float DOWNED_AT = 25;

DataDirs *s_dirs;

// What a race left behind.
struct RaceRun {
    int finished = 0;
    std::vector<float> best_laps; // per robot, seconds; 0 without one
    int non_finite_tick = -1;     // the first tick with a bad input or body
    int downed_tick = -1;         // when the downed robot's crash began
    int riding_again_tick = -1;   // ... and when it rode on after it
    float seed_lap = 0;           // the lines' own lap as the race began
    bool ran = false;
};

bool finite_bike(const Bike *b)
{
    for (float v : {b->throttle, b->clutch, b->front_brake, b->rear_brake, b->steer, b->dab})
        if (!std::isfinite(v) || v < -1 || v > 1)
            return false;
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body);
        for (int i = 0; i < 3; i++)
            if (!std::isfinite(p[i]) || !std::isfinite(v[i]))
                return false;
    }
    return true;
}

// Sets up a race of robots and runs it until every robot has finished (or
// five minutes a lap have gone); with `knock` the downed robot is thrown
// off its bike at speed.
RaceRun run_race(int laps, bool knock, int robots = ROBOTS, int skill = SKILL)
{
    RaceRun run;
    int grid[RACE_SLOTS] = {};
    for (int i = 0; i < robots; i++)
        grid[i] = GRID_ROBOT;
    EXPECT_EQ(race_setup(grid, 0, 0, 0, laps, skill), 1);
    run.seed_lap = seed_lap_seconds();
    const int limit = g_race.start_tick + laps * 300 * 128;
    const int knock_tick = g_race.start_tick + (int)(DOWNED_AT * 128);
    while (g_race.tick < limit) {
        sim_tick();
        run.finished = 0;
        for (int slot = 0; slot < robots; slot++) {
            Bike *b = g_race.riders[slot];
            if (!b)
                continue;
            run.finished += b->finished != 0;
            if (run.non_finite_tick < 0 && !finite_bike(b))
                run.non_finite_tick = g_race.tick;
        }
        if (Bike *b = knock ? g_race.riders[DOWNED_SLOT] : nullptr) {
            if (g_race.tick == knock_tick) {
                EXPECT_GT(bike_frame_speed(b), 20) << "the robot to knock down is not riding";
                EXPECT_EQ(bike_crash_start(b), 1);
                // And a shove sideways, so the bike goes down with its rider.
                const dReal *r = dBodyGetRotation(b->bodies[BODY_FRAME]);
                dBodyAddForce(b->bodies[BODY_FRAME], r[0] * 60000, 0, r[8] * 60000);
            }
            if (b->crash_timer > 0 && run.downed_tick < 0 && g_race.tick >= knock_tick)
                run.downed_tick = g_race.tick;
            if (run.downed_tick >= 0 && run.riding_again_tick < 0 && b->crash_timer == 0 &&
                bike_frame_speed(b) > 15 && std::fabs(bike_body_lean(b->bodies[BODY_FRAME])) < 0.6f)
                run.riding_again_tick = g_race.tick;
        }
        if (run.finished == robots)
            break;
    }
    for (int slot = 0; slot < robots; slot++) {
        Bike *b = g_race.riders[slot];
        int lap = b ? race_best_lap(b) : 0;
        run.best_laps.push_back(lap ? race_lap_time(b, lap) : 0);
    }
    run.ran = true;
    return run;
}

float mean(const std::vector<float> &v)
{
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0f) / (float)v.size();
}

struct RobotRace : ::testing::Test {
    static void SetUpTestSuite()
    {
        s_dirs = race_open_generated_data();
        for (int i = 0; i < g_track_count; i++)
            if (!strcmp(g_track_dirs[i], "rabbithill"))
                g_opt_track.index = i;
    }
    static void TearDownTestSuite()
    {
        g_practice_robots = 0;
        race_close_generated_data(s_dirs);
        s_dirs = nullptr;
    }
};

// One race per skill's seed lines, read three ways: the pace, the
// knocked-down robot (novice), the soak.
TEST_F(RobotRace, EightRobotsRaceThreeLapsFromTheSeedLines)
{
    const struct Case {
        int skill;
        bool knock;
    } cases[] = {{0, true}, {1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(g_lines_file_names[c.skill]);
        const RaceRun run = run_race(LAPS, c.knock, ROBOTS, c.skill);
        ASSERT_GT(run.seed_lap, 30);
        std::string laps;
        for (float t : run.best_laps)
            laps += " " + std::to_string(t);
        SCOPED_TRACE("best laps:" + laps);
        EXPECT_EQ(run.finished, ROBOTS);
        for (int slot = 0; slot < ROBOTS; slot++) {
            EXPECT_GT(run.best_laps[slot], 0) << "slot " << slot;
            EXPECT_LE(run.best_laps[slot], 1.3f * run.seed_lap)
                << "slot " << slot << ": the seed lines ride a lap in " << run.seed_lap << " s";
        }
        EXPECT_EQ(run.non_finite_tick, -1) << "a bad input or body";
        if (!c.knock)
            continue;
        ASSERT_GE(run.downed_tick, 0) << "the knocked robot did not crash";
        ASSERT_GE(run.riding_again_tick, 0) << "the knocked robot never rode again";
        EXPECT_LE((run.riding_again_tick - run.downed_tick) * SIM_STEP, 40);
    }
}

// The gates a rider has passed once through the course's checkpoint `gate`
// the first time; 0 when it is not on the course.
int passed_through(int gate)
{
    for (int c = 0; c < g_gates.first_lap_count + g_gates.normal_lap_count; c++)
        if (robot_gate_entry(c) % GATE_NO_SEGMENT == gate)
            return c + 1;
    return 0;
}

// A robot that runs wide at the hairpin ends up behind the row of hay bales
// on its outside, facing them with its line on their far side: it gets back
// over them and on round the course.
TEST_F(RobotRace, ARobotWedgedAgainstHayBalesIsFreed)
{
    // The hairpin's checkpoints on "rabbithill"; the bales outside the
    // second run from (374, 514) to (380, 555), a little higher than a
    // wheel: the pushed bike comes up over them.
    constexpr int BEFORE = 11, AFTER = 13;
    const float behind[2] = {366, 520};
    int grid[RACE_SLOTS] = {GRID_ROBOT};
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 2, SKILL), 1);
    Bike *b = g_race.riders[0];
    ASSERT_TRUE(b);
    const int before = passed_through(BEFORE), after = passed_through(AFTER);
    ASSERT_GT(before, 0);
    ASSERT_GT(after, before);
    const int limit = g_race.start_tick + 600 * 128;
    while (g_race.tick < limit && race_gates_passed(b) < before)
        sim_tick();
    ASSERT_GE(race_gates_passed(b), before) << "the robot never reached the hairpin";

    // Stood still behind the bales, turned to face them (+x).
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const dReal *r = dBodyGetRotation(b->bodies[BODY_FRAME]);
    float fx = -(float)r[2], fz = -(float)r[10];
    float from[3] = {(float)p[0], (float)p[1], (float)p[2]};
    bike_translate(b, -from[0], -from[1], -from[2]);
    course_turn_bike(b, 0, 1, 0, std::atan2(fz, fx));
    float ground = terrain_height(g_terrain, behind[0], behind[1]);
    bike_translate(b, behind[0], ground + 3, behind[1]);
    for (dBodyID body : b->bodies) {
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    const int wedged = g_race.tick;
    while (g_race.tick < wedged + 90 * 128 && race_gates_passed(b) < after)
        sim_tick();
    EXPECT_GE(race_gates_passed(b), after) << "still behind the bales after 90 s";
}

// Four robots race, practise a lap, and race again on what they learnt. A
// race's crashes spread its laps by a second or two, so "no slower" allows
// 3 percent.
TEST_F(RobotRace, PracticeChangesTheLinesFilesAndTheNextRaceIsNoSlower)
{
    constexpr int FEW = 4;
    const RaceRun before = run_race(LAPS, false, FEW);
    std::string seed = tmp_read_file(std::string(VD_TEST_DATA_DIR "/rabbithill/") +
                                     g_lines_file_names[SKILL]);
    ASSERT_FALSE(seed.empty());

    // The "tester" robots ride the least-tested lines first; the next set-up
    // writes what they and the race before learnt.
    g_practice_robots = 1;
    RaceRun practice = run_race(1, false, FEW);
    g_practice_robots = 0;
    EXPECT_EQ(practice.finished, FEW);
    EXPECT_EQ(practice.non_finite_tick, -1);

    int grid[RACE_SLOTS] = {};
    for (int i = 0; i < FEW; i++)
        grid[i] = GRID_ROBOT;
    ASSERT_EQ(race_setup(grid, 0, 0, 0, LAPS, SKILL), 1);
    std::string learnt = tmp_read_file(s_dirs->home + "rabbithill/" + g_lines_file_names[SKILL]);
    ASSERT_FALSE(learnt.empty()) << "no lines file written";
    EXPECT_NE(learnt, seed);
    int tested = 0;
    for (int index = 0; index < g_line_segments; index++)
        for (int i = 0; i < LINE_SLOTS; i++)
            tested += lines_segment(index)[i].tests;
    EXPECT_GT(tested, 0) << "the lines read back carry no robot runs";

    RaceRun after = run_race(LAPS, false, FEW);
    EXPECT_EQ(after.finished, FEW);
    EXPECT_EQ(after.non_finite_tick, -1);
    EXPECT_LE(mean(after.best_laps), 1.03f * mean(before.best_laps))
        << "before: " << mean(before.best_laps) << " s a lap";
}

} // namespace
