// The simulation tick on races set up on the generated "rabbithill": the
// clock, start gates that swing down after the start unless a bike leans on
// them, the false-start rule of network races, the speed order of the
// contact pass, the time trial's lap change and its fastest lap, and whole
// races from the start gates to "@results.txt": scripted crossings at set
// paces, and scripted riders riding the course through the physics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "assets/sort.h"
#include "game/bike_setup.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/tick.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/lines.h"
#include "sim/robot_gate.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/support/course_rider.h"
#include "tests/support/datadirs.h"
#include "tests/support/race_fixture.h"

namespace {

struct Tick : ::testing::Test {
    static DataDirs *dirs;

    static void SetUpTestSuite()
    {
        dirs = race_open_generated_data();
        ASSERT_EQ(g_track_count, 1);
    }
    static void TearDownTestSuite() { race_close_generated_data(dirs); }
    static void setup(std::initializer_list<std::pair<int, int>> codes, int laps = 3)
    {
        int grid[RACE_SLOTS] = {};
        for (auto [slot, code] : codes)
            grid[slot] = code;
        ASSERT_EQ(race_setup(grid, 0, 0, 0, laps, 0), 1);
    }
    // The grid's robots handed to a script: no robot drives them.
    static void script_riders()
    {
        for (Bike *b : g_race.riders)
            if (b)
                b->robot.personality = 0;
    }
    static std::string said_since(int first)
    {
        std::string out;
        for (int i = first; i != g_msg_next; i = (i + 1) % MSG_LINES)
            out += g_msg_lines[i];
        return out;
    }
};
DataDirs *Tick::dirs;

TEST_F(Tick, ClockAdvancesForRaceSimulationAndTerrain)
{
    setup({{0, GRID_ROBOT}});
    for (int i = 0; i < 5; i++)
        sim_tick();
    EXPECT_EQ(g_race.tick, 5);
    EXPECT_EQ(g_sim_clock.tick, 5);
    EXPECT_EQ(g_terrain_dither_tick, 5);
}

// The orientation a start gate takes with its drop value.
void expect_gate_at(const Statue *s, float drop, int gate)
{
    float t[9];
    terrain_orient_object(t, s->pos[0], s->pos[2], s->heading);
    float a = drop * (float)(3 * M_PI / 16);
    float x[9] = {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            float want = t[r * 3] * x[c] + t[r * 3 + 1] * x[3 + c] + t[r * 3 + 2] * x[6 + c];
            EXPECT_NEAR(s->rotation[r * 3 + c], want, 1e-6) << "gate " << gate;
        }
}

TEST_F(Tick, DefaultNewRaceHoldsEveryRiderAtItsGateUntilTheDrop)
{
    // The New Race grid as it comes: the player on Gate 20 among robots.
    int grid[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++)
        grid[i] = g_opt_slot[i].index;
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 3, 0), 1);
    ASSERT_EQ(g_race.driver[19], DRIVER_LOCAL);
    Bike *player = g_race.riders[19];
    std::vector<int> riders;
    float spot[RACE_SLOTS][3];
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (g_race.riders[slot]) {
            riders.push_back(slot);
            const dReal *p = dBodyGetPosition(bike_get_frame_body(g_race.riders[slot]));
            for (int k = 0; k < 3; k++)
                spot[slot][k] = (float)p[k];
        }
    ASSERT_EQ(riders.size(), 6u);
    auto moved = [&](int slot) {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(g_race.riders[slot]));
        return std::hypot(p[0] - spot[slot][0], p[2] - spot[slot][2]);
    };
    // Eight seconds revving against the gate before it drops. (Full throttle
    // climbs the raised plate; a wheel left on it keeps it up.)
    race_set_tick(g_race.start_tick - 8 * 128);
    while (g_race.tick <= g_race.start_tick) {
        bike_set_front_brake(player, 0);
        bike_set_rear_brake(player, 0);
        bike_set_clutch(player, 1);
        bike_set_throttle(player, 0.3f);
        sim_tick();
    }
    for (int slot : riders)
        EXPECT_LT(moved(slot), 3.0) << "slot " << slot << " left its gate before the drop";
    // Then the robots get away.
    bike_set_throttle(player, 0);
    while (g_race.tick < g_race.start_tick + 4 * 128)
        sim_tick();
    for (int slot : riders) {
        if (slot != 19) {
            EXPECT_GT(moved(slot), 10.0) << "slot " << slot << " did not start";
        }
    }
}

TEST_F(Tick, StartGatesFallAfterTheStartUnlessLeanedOn)
{
    setup({{0, GRID_ROBOT}});
    ASSERT_EQ(g_gates.start_count, START_GATE_MAX); // a gate for every slot
    Statue *leaned = (Statue *)mem_array_at(&g_statues, g_gates.start_statue[3]);
    race_set_tick(g_race.start_tick - 1);
    sim_tick(); // the start tick itself: still up
    sim_tick(); // tick start: up
    for (int g = 0; g < g_gates.start_count; g++) {
        EXPECT_EQ(g_start_gate_drop[g], 1.0f) << g;
        expect_gate_at((Statue *)mem_array_at(&g_statues, g_gates.start_statue[g]), 1, g);
    }
    // From the tick after the start, eight times its height a second; gate
    // 3 has a bike against it for 4 ticks (the contact pass marks the tick).
    for (int i = 0; i < 16; i++) {
        if (i >= 2 && i < 6)
            leaned->contact_tick = g_race.tick;
        sim_tick();
    }
    for (int g = 0; g < g_gates.start_count; g++) {
        const Statue *s = (Statue *)mem_array_at(&g_statues, g_gates.start_statue[g]);
        float expected = g == 3 ? 0.25f : 0.0f;
        EXPECT_FLOAT_EQ(g_start_gate_drop[g], expected) << g;
        expect_gate_at(s, expected, g);
    }
    for (int i = 0; i < 4; i++)
        sim_tick();
    EXPECT_EQ(g_start_gate_drop[3], 0.0f);
    expect_gate_at(leaned, 0, 3);

    // Ten seconds after the start the gates are left alone.
    sim_raise_start_gates();
    race_set_tick(g_race.start_tick + 10 * 128 + 1);
    sim_tick();
    EXPECT_EQ(g_start_gate_drop[0], 1.0f);
}

TEST_F(Tick, FalseStartHoldsTheRiderUntilFifteenSecondsAfterTheStart)
{
    setup({{0, GRID_HUMAN}});
    Bike *b = g_race.riders[0];
    bike_disable(b); // stays where it is put
    g_net_socket = 99;
    g_net_client_id = g_net_grid_slot = 0;
    race_set_tick(100);
    int first = g_msg_next;
    bike_translate(b, 2.9f, 0, 0);
    sim_tick();
    EXPECT_EQ(g_false_start_hold, 0) << "2.9 ft off the spot";
    bike_translate(b, 0.1f, 0, 0);
    sim_tick();
    EXPECT_EQ(g_false_start_hold, 1920 + g_race.start_tick - 101);
    EXPECT_NE(said_since(first).find("15 second false start penalty"), std::string::npos);
    int held = g_false_start_hold;
    bike_set_throttle(b, 1);
    bike_set_front_brake(b, 0);
    sim_tick();
    EXPECT_EQ(g_false_start_hold, held - 1);
    EXPECT_EQ(bike_get_throttle(b), 0.0f);
    EXPECT_EQ(b->front_brake, 1.0f);
    EXPECT_EQ(b->rear_brake, 1.0f);
    EXPECT_EQ(b->dab, 1.0f);
    EXPECT_EQ(bike_get_clutch(b), 0.0f);
    // Held through the tick 15 s after the start, free from the next.
    while (g_false_start_hold > 0)
        sim_tick();
    EXPECT_EQ(g_race.tick, g_race.start_tick + 1920 + 1);
    // Offline there is no such rule.
    g_net_socket = -1;
    g_net_client_id = g_net_grid_slot = NET_NONE;
    race_set_tick(100);
    sim_tick();
    EXPECT_EQ(g_false_start_hold, 0);
}

TEST_F(Tick, ContactPassTakesTheFasterBikeFirst)
{
    setup({{0, GRID_ROBOT}, {1, GRID_ROBOT}, {2, GRID_ROBOT}, {3, GRID_ROBOT}});
    const float v[4][3] = {{3, 4, 0}, {0, 0, -7}, {0, 5, 0}, {1, 0, 0}};
    for (int i = 0; i < 4; i++)
        dBodySetLinearVel(bike_get_frame_body(g_race.riders[i]), v[i][0], v[i][1], v[i][2]);
    Bike *list[4] = {g_race.riders[0], g_race.riders[1], g_race.riders[2], g_race.riders[3]};
    sort_heap(list, 4, sizeof(Bike *), sim_compare_speed);
    EXPECT_EQ(list[0], g_race.riders[1]);
    EXPECT_EQ(list[3], g_race.riders[3]);
    EXPECT_EQ(sim_compare_speed(&g_race.riders[0], &g_race.riders[2]), 0) << "5 ft/s both";
    EXPECT_LT(sim_compare_speed(&g_race.riders[1], &g_race.riders[0]), 0);
    EXPECT_GT(sim_compare_speed(&g_race.riders[3], &g_race.riders[0]), 0);
}

TEST_F(Tick, TimeTrialKeepsOnlyWholeLapsAsTheFastest)
{
    ASSERT_EQ(race_setup(nullptr, 0, 0, 0, 1000, 0), 1);
    Bike *player = g_race.riders[0];
    const int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    const std::string fast = dirs->home + "rabbithill/fastlap.vddemo";
    ASSERT_TRUE(dirs->put_home("rabbithill/lastlap.vddemo", "run-up"));
    // A ghost rides along, and goes at every lap change.
    race_set_rider(1, bike_create("kx125", 1, "9", nullptr, nullptr, nullptr, nullptr),
                   DRIVER_REMOTE);

    // The run-up over the lap line: no lap yet, nothing kept.
    race_cross(player, first - 2);
    race_set_tick(g_race.tick + 100);
    race_cross(player, first - 1);
    sim_time_trial_next_lap();
    EXPECT_EQ(g_race.riders[1], nullptr);
    EXPECT_EQ(g_time_trial_last, 0);
    EXPECT_EQ(g_time_trial_best, 0);
    EXPECT_FALSE(tmp_file_exists(fast)) << "the run-up is no lap";
    EXPECT_EQ(race_gates_passed(player), first - 1);

    // The gate step takes the line again at once; a whole lap follows.
    race_cross(player, first - 1);
    int line = g_race.tick;
    for (int g = first; g < first + per_lap; g++) {
        race_set_tick(g_race.tick + 64);
        race_cross(player, g);
    }
    // The lap is recorded since the run-up's lap change: three frames.
    for (int i = 0; i < 3; i++)
        demo_record_frame();
    sim_time_trial_next_lap();
    EXPECT_EQ(g_time_trial_last, g_race.tick - line);
    EXPECT_EQ(g_time_trial_best, g_race.tick - line);
    const std::string lap_one = tmp_read_file(fast);
    EXPECT_EQ(lap_one, tmp_read_file(dirs->home + "rabbithill/lastlap.vddemo"));
    EXPECT_EQ(lap_one.rfind("VD05 1 ", 0), 0u) << lap_one;
    EXPECT_EQ(race_gates_passed(player), first - 1);
    // Its rider comes back as the ghost, on the player's bike, at the line.
    ASSERT_NE(g_race.riders[1], nullptr);
    EXPECT_EQ(g_race.driver[1], DRIVER_REMOTE);
    EXPECT_STREQ(bike_get_model_name(g_race.riders[1]), bike_get_model_name(player));
    EXPECT_EQ(race_gates_passed(g_race.riders[1]), first - 1);

    // A lap with a gate missed is no lap: the fastest stays.
    race_cross(player, first - 1);
    race_set_tick(g_race.tick + 64);
    race_cross(player, first + per_lap - 1);
    for (int i = 0; i < 5; i++)
        demo_record_frame();
    int best = g_time_trial_best;
    sim_time_trial_next_lap();
    EXPECT_EQ(g_time_trial_last, 0);
    EXPECT_EQ(g_time_trial_best, best);
    EXPECT_EQ(tmp_read_file(fast), lap_one);
    EXPECT_NE(tmp_read_file(dirs->home + "rabbithill/lastlap.vddemo"), lap_one);

    // Backing up to start again: the player back before the line.
    race_time_trial_reset();
    EXPECT_EQ(race_gates_passed(player), first - 2);
}

TEST_F(Tick, RaceRunsFromTheStartGatesToItsResults)
{
    // Three robots over two laps of the real course. Their crossings are
    // scripted at a pace of their own, each taken where the gate step takes
    // it: inside the tick's run, in tick order.
    setup({{0, GRID_ROBOT}, {1, GRID_ROBOT}, {2, GRID_ROBOT}}, 2);
    script_riders();
    // Stood 20 ft behind their gates: a front wheel resting past the finish
    // line would make the lap's last crossing for the script.
    for (int slot = 0; slot < 3; slot++) {
        float h = g_gates.start_heading[slot];
        race_place_bike(g_race.riders[slot], g_gates.start_pos[slot][0] + std::sin(h) * 20,
                        g_gates.start_pos[slot][2] + std::cos(h) * 20, h);
    }
    const int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    const int gates = first + per_lap;
    const int pace[3] = {200, 190, 210}; // ticks per gate
    std::remove((dirs->home + "results.txt").c_str());
    int ticks = 0;
    while (!g_race_results_final && ticks < 100000) {
        sim_tick();
        ticks++;
        int since = g_race.tick - g_race.start_tick;
        for (int slot = 0; slot < 3; slot++) {
            Bike *b = g_race.riders[slot];
            int next = race_gates_passed(b);
            if (next < gates && since > 0 && since >= (next + 1) * pace[slot])
                race_cross(b, next);
        }
    }
    ASSERT_TRUE(g_race_results_final);
    EXPECT_EQ(g_race.tick, g_race.start_tick + gates * 210);
    // Slot 1 rode fastest, then 0, then 2.
    ASSERT_EQ(g_race_results_count, 3);
    EXPECT_EQ(g_race_results[0].slot, 1);
    EXPECT_EQ(g_race_results[1].slot, 0);
    EXPECT_EQ(g_race_results[2].slot, 2);

    std::string results = tmp_read_file(dirs->home + "results.txt");
    ASSERT_EQ(results.rfind("Time=0.00|Laps=2|Track=rabbithill|Date=", 0), 0u) << results;
    for (int i = 0; i < 3; i++) {
        const Bike *b = g_race.riders[g_race_results[i].slot];
        char row[128];
        long long ms = (long long)gates * pace[g_race_results[i].slot] * 1000 / 128;
        snprintf(row, sizeof row, "%4s | %12s |    2 | %3d:%02d.%03d |    2 | ", bike_get_number(b),
                 bike_get_model_name(b), (int)(ms / 60000), (int)(ms / 1000 % 60),
                 (int)(ms % 1000));
        EXPECT_NE(results.find(row), std::string::npos) << row << "\n" << results;
    }
    // Every crossing of each rider, one line per lap.
    size_t lines = 0;
    for (char c : results)
        lines += c == '\n';
    EXPECT_EQ(lines, 2u + 3 + 3 * (2 + 2));
}

TEST_F(Tick, ScriptedRidersRideALapFromTheStartGatesToTheResults)
{
    // Three bikes on the grid, each ridden through the physics by a scripted
    // rider: a steady throttle of its own along the line through the
    // course's gates, held on the brakes until the gates drop.
    setup({{0, GRID_ROBOT}, {3, GRID_ROBOT}, {6, GRID_ROBOT}}, 1);
    script_riders();
    lines_library_reset(); // no seed lines for the low-speed support to aim along
    std::remove((dirs->home + "results.txt").c_str());
    config_apply_stability(100);
    CourseLine line;
    line.load_crossings(0, 2 * g_gates.first_lap_count);
    const int slots[3] = {0, 3, 6};
    const float throttle[3] = {0.4f, 0.37f, 0.34f};
    CourseRider riders[3];
    for (int i = 0; i < 3; i++) {
        riders[i] = {g_race.riders[slots[i]], 0};
        bike_apply_settings(riders[i].bike);
    }
    while (!g_race_results_final && g_race.tick < g_race.start_tick + 128 * 240) {
        for (int i = 0; i < 3; i++) {
            int go = g_race.tick > g_race.start_tick;
            riders[i].drive(line, go ? throttle[i] : 0, 25);
            bike_set_front_brake(riders[i].bike, go ? 0 : 1);
        }
        sim_tick();
    }
    ASSERT_TRUE(g_race_results_final) << "by tick " << g_race.tick;
    ASSERT_EQ(g_race_results_count, 3);
    for (int i = 0; i < 3; i++) {
        const Bike *b = g_race.riders[g_race_results[i].slot];
        EXPECT_EQ(race_lap_progress(b), 1);
        EXPECT_EQ(race_cut_penalty(b), 0);
    }
    std::string results = tmp_read_file(dirs->home + "results.txt");
    EXPECT_EQ(results.rfind("Time=0.00|Laps=1|Track=rabbithill|Date=", 0), 0u) << results;
    for (int slot : slots)
        EXPECT_NE(results.find(std::string(bike_get_number(g_race.riders[slot])) + " | "),
                  std::string::npos)
            << results;
    config_reset_defaults();
}

} // namespace
