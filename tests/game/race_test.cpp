// The race rules on scripted gate crossings: the live order, lap decisions of
// timed races, finishes, cut-track penalties and the final classification,
// "@results.txt" byte for byte, and the lap-timing functions on gate logs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "game/race.h"
#include "game/race_setup.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/datadirs.h"
#include "tests/support/race_fixture.h"

namespace {

struct Crossing {
    int slot, gate, tick;
};

struct Race : ::testing::Test {
    DataDirs dirs;
    SimWorld world;

    void SetUp() override { ASSERT_TRUE(world.ok); }
    void TearDown() override
    {
        race_free_all_riders();
        gates_free();
        race_start_format(0, 0, 0);
        track_files_set_dir(nullptr);
    }
    Bike *add(int slot, const char *model = "crf250(2009)", const char *number = "1")
    {
        Bike *b = bike_create(model, slot, number, nullptr, nullptr, nullptr, nullptr);
        race_set_rider(slot, b, DRIVER_ROBOT);
        return b;
    }
    // Crossings in the order given, each at its own tick.
    void ride(const std::vector<Crossing> &crossings)
    {
        for (const Crossing &c : crossings) {
            race_set_tick(c.tick);
            race_cross(g_race.riders[c.slot], c.gate);
        }
    }
    // Crossings of a gate log (-1 = gate skipped) merged in time order.
    static std::vector<Crossing> merge(const std::vector<std::vector<int>> &logs)
    {
        std::vector<Crossing> out;
        for (int slot = 0; slot < (int)logs.size(); slot++)
            for (int gate = 0; gate < (int)logs[slot].size(); gate++)
                if (logs[slot][gate] >= 0)
                    out.push_back({slot, gate, logs[slot][gate]});
        std::stable_sort(out.begin(), out.end(),
                         [](const Crossing &a, const Crossing &b) { return a.tick < b.tick; });
        return out;
    }
    std::string results() const { return tmp_read_file(dirs.home + "results.txt"); }
};

// ---- Standings, finishes and penalties ----

struct StandingsCase {
    const char *name;
    int first, per_lap, laps;
    std::vector<Crossing> crossings;
    std::vector<int> live;                 // slots of the live order at the end
    std::vector<RaceOrderEntry> results;   // the final classification; none = not final
};

void PrintTo(const StandingsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Three clean riders' logs of a first lap of 2 gates and laps of 3 or 4.
const std::vector<int> A3 = {300, 600, 900, 1200, 1500};
const std::vector<int> B3 = {310, 610, 910, 1210, 1510};
const std::vector<int> A4 = {100, 200, 300, 1000, 2000, 2860};
const std::vector<int> B4 = {110, 210, 310, 1010, 2010, 2870};

const StandingsCase STANDINGS[] = {
    {"EarlierCrossingLeadsEqualTicksByLowerSlot", 2, 3, 5,
     Race::merge({{100}, {90}, {100}}), {1, 0, 2}, {}},
    {"MoreGatesLeadWhateverTheirTime", 2, 3, 5,
     Race::merge({{100, 200, 300, 400, 500, 600, 700, 800}, {50, 100, 150, 200, 250}}),
     {0, 1}, {}},
    {"LappedRiderFinishesAtItsNextLapEnd", 2, 3, 2,
     Race::merge({{100, 200, 300, 400, 500}, {150, 600}}), {0, 1}, {{0, 5, 500}, {1, 2, 600}}},
    // Gate 3 skipped: the others need 600 for 2 -> 4, the cutter 395; short
    // by 333 with the allowance.
    {"CutTrackIsPenalisedByItsShortfall", 2, 3, 2,
     Race::merge({A3, B3, {305, 605, 905, -1, 1300}}), {2, 0, 1},
     {{0, 5, 1500}, {1, 5, 1510}, {2, 5, 1633}}},
    // Two gates skipped of a section the others need 20 s for, done in 15 s:
    // 6 s.
    {"TwoSkippedGatesOfATwentySecondSectionInFifteen", 2, 4, 2,
     Race::merge({A4, B4, {105, 205, 305, -1, -1, 2225}}), {2, 0, 1},
     {{0, 6, 2860}, {1, 6, 2870}, {2, 6, 2225 + 768}}},
    // Gate 3 skipped, then ridden back for: nothing missed in the end.
    {"GoingBackForAMissedGateClearsTheCut", 2, 4, 2,
     [] {
         std::vector<Crossing> c = Race::merge({A4});
         std::vector<Crossing> back = {{1, 0, 105}, {1, 1, 205}, {1, 2, 305}, {1, 4, 600},
                                       {1, 3, 700}, {1, 4, 800}, {1, 5, 2900}};
         c.insert(c.end(), back.begin(), back.end());
         std::stable_sort(c.begin(), c.end(),
                          [](const Crossing &a, const Crossing &b) { return a.tick < b.tick; });
         return c;
     }(),
     {0, 1}, {{0, 6, 2860}, {1, 6, 2900}}},
    // A cut of gate 3 short by 2028 against a best lap of 1300: one lap
    // lost and 728 ticks on.
    {"PenaltyLongerThanTheBestLapCostsALap", 2, 3, 3,
     Race::merge({{100, 200, 300, 1300, 2300, 2400, 3400, 4400},
                  {103, 203, 303, 1303, 2303, 2403, 3403, 4403},
                  {101, 201, 1401, -1, 1501, 1601, 2601, 3601}}),
     {2, 0, 1}, {{0, 8, 4400}, {1, 8, 4403}, {2, 5, 3601 + 728}}},
    // Alone on the track: the skipped section's average is a minute, 7608
    // ticks short; its one lap of 300 goes and 7308 stay.
    {"NobodyElseRodeTheSection", 2, 3, 2, Race::merge({{100, 200, 300, -1, 500}}), {0},
     {{0, 2, 500 + 7308}}},
    // No lap completed is no finish, even past a leader who has only left
    // the grid: a race of no laps ends as each rider completes a lap.
    {"ZeroLapRaceEndsAsEachRiderCompletesALap", 2, 3, 0,
     Race::merge({{100, 200}, {150, 250}}), {0, 1}, {{0, 2, 200}, {1, 2, 250}}},
};

class Standings : public Race, public ::testing::WithParamInterface<StandingsCase> {};

TEST_P(Standings, FromTheCrossings)
{
    const StandingsCase &c = GetParam();
    race_load_course(dirs, c.first, c.per_lap);
    race_start_format(0, c.laps, 0);
    int riders = 0;
    for (const Crossing &x : c.crossings)
        riders = std::max(riders, x.slot + 1);
    for (int slot = 0; slot < riders; slot++)
        add(slot);
    ride(c.crossings);

    std::vector<int> live;
    for (int i = 0; i < g_race.order_count; i++)
        live.push_back(g_race.order[i].slot);
    EXPECT_EQ(live, c.live);
    ASSERT_EQ(g_race_results_final, !c.results.empty());
    ASSERT_EQ(g_race_results_count, (int)c.results.size());
    for (int i = 0; i < g_race_results_count; i++) {
        EXPECT_EQ(g_race_results[i].slot, c.results[i].slot) << i;
        EXPECT_EQ(g_race_results[i].gates, c.results[i].gates) << i;
        EXPECT_EQ(g_race_results[i].tick, c.results[i].tick) << i;
    }
    // The results are written exactly when the race is over.
    EXPECT_EQ(!results().empty(), !c.results.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Standings, ::testing::ValuesIn(STANDINGS),
                         [](const auto &info) { return info.param.name; });

TEST_F(Race, FinalClassificationFreezesTheStandingsUntilReopened)
{
    race_load_course(dirs, 2, 3);
    race_start_format(0, 1, 0);
    Bike *a = add(0);
    ride({{0, 0, 100}, {0, 1, 200}});
    ASSERT_TRUE(g_race_results_final);
    race_rewind_gates(a, 0);
    race_update_standings();
    EXPECT_EQ(g_race.order[0].gates, 2) << "frozen";
    race_reopen_results();
    race_update_standings();
    EXPECT_EQ(g_race.order[0].gates, 0);
}

TEST_F(Race, TimedRaceDecidesHalfwayAndFinalLaps)
{
    // 600 s and 2 laps; the leader's laps at each look.
    race_load_course(dirs, 2, 3);
    race_start_format(600 * 128, 2, 0);
    Bike *leader = add(0);
    add(1);
    struct {
        int seconds, leader_gates, halfway, final;
    } looks[] = {
        {0, 0, RACE_LAP_UNDECIDED, RACE_LAP_UNDECIDED},
        {299, 8, RACE_LAP_UNDECIDED, RACE_LAP_UNDECIDED},
        {300, 8, 4, RACE_LAP_UNDECIDED},      // in lap 4
        {599, 20, 4, RACE_LAP_UNDECIDED},
        {600, 20, 4, 10},                     // 7 laps done
        {700, 23, 4, 10},
    };
    for (const auto &l : looks) {
        race_set_tick(l.seconds * 128);
        for (int g = race_gates_passed(leader); g < l.leader_gates; g++)
            ASSERT_TRUE(race_record_gate(leader, g, g_race.tick - 1));
        leader->next_crossing = l.leader_gates;
        race_update_standings();
        EXPECT_EQ(g_race.halfway_lap, l.halfway) << l.seconds;
        EXPECT_EQ(g_race.final_lap, l.final) << l.seconds;
        EXPECT_EQ(g_sim_standings.final_lap, l.final) << "the simulation's copy";
    }
}

TEST_F(Race, TimedRaceFinalLapGrowsWhenItsLineWasCrossedInTime)
{
    // The final lap set at the time limit once; a rider had crossed the line
    // of the lap before it within the time: the race runs one lap further.
    race_load_course(dirs, 2, 3);
    race_start_format(1000, 1, 0);
    Bike *a = add(0), *b = add(1);
    race_set_tick(1000);
    race_update_standings();
    ASSERT_EQ(g_race.final_lap, 2); // no laps yet: lap 1 in progress, then 1 more
    // Gate 1 ends lap 1: crossed at tick 900, before the limit.
    ASSERT_TRUE(race_record_gate(b, 1, 900));
    b->next_crossing = 2;
    race_set_tick(1100);
    race_update_standings();
    EXPECT_EQ(g_race.final_lap, 3);
    (void)a;
}

TEST_F(Race, StandingsReachTheSimulationAndLeaveWithAFreedBike)
{
    race_load_course(dirs, 2, 3);
    race_start_format(0, 3, 0);
    add(0);
    Bike *b = add(1);
    ride({{1, 0, 100}});
    ASSERT_EQ(g_sim_standings.count, 2);
    EXPECT_EQ(g_sim_standings.order[0], b);
    race_free_rider(1);
    EXPECT_EQ(g_race.order_count, 1);
    ASSERT_EQ(g_sim_standings.count, 1);
    EXPECT_NE(g_sim_standings.order[0], b);
    // A new bike in a taken slot replaces the old one, which is freed and
    // leaves the standings.
    add(0);
    EXPECT_EQ(g_race.order_count, 0);
    EXPECT_EQ(g_sim_standings.count, 0);
}

// ---- The results file ----

// Two riders over a first lap of 2 gates and laps of 3; the second cut gate
// 2 and is 128 ticks short of the 512 the first took from gate 1 to 3.
struct ResultsRace : Race {
    void SetUp() override
    {
        Race::SetUp();
        race_load_course(dirs, 2, 3);
        track_files_set_dir("fixtrack");
        race_start_format(0, 2, 1792);
        add(0, "crf250(2009)", "7");
        add(1, "kx125", "12");
    }
    void run()
    {
        ride(merge({{2048, 2560, 2816, 3072, 3328}, {2112, 2688, -1, 3200, 3520}}));
    }
};

const char RESULTS[] =
    "Time=0.00|Laps=2|Track=fixtrack|Date=1234567890\r\n"
    " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
    "   7 | crf250(2009) |    2 |   0:12.000 |    2 |   0:06.000\r\n"
    "  12 |        kx125 |    2 |   0:14.500 |    2 |   0:06.500\r\n"
    "\r\n"
    "5\r\n"
    "   2.000    6.000\r\n"
    "   8.000   10.000   12.000\r\n"
    "\r\n"
    "5\r\n"
    "   2.500    7.000\r\n"
    "      -1   11.000   13.500\r\n";

TEST_F(ResultsRace, FileHoldsTheClassificationAndGateTimes)
{
    long before = (long)time(nullptr);
    run();
    long after = (long)time(nullptr);
    ASSERT_TRUE(g_race_results_final);
    // Written by the race's end with the date of the moment.
    std::string got = results();
    size_t at = got.find("Date=") + 5, end = got.find("\r\n");
    ASSERT_NE(end, std::string::npos);
    long date = std::stol(got.substr(at, end - at));
    EXPECT_GE(date, before);
    EXPECT_LE(date, after);
    std::string expected = RESULTS;
    expected.replace(expected.find("1234567890"), 10, got.substr(at, end - at));
    EXPECT_EQ(got, expected);
    // And again with a date of our own, byte for byte.
    ASSERT_TRUE(race_write_results("@results.txt", 1234567890));
    EXPECT_EQ(results(), RESULTS);
}

TEST_F(ResultsRace, UnwritableFileIsReportedAndKeepsWhatIsThere)
{
    std::filesystem::create_directories(dirs.home + "results.txt");
    int first = g_msg_next;
    run();
    EXPECT_TRUE(g_race_results_final) << "the classification is final all the same";
    EXPECT_TRUE(std::filesystem::is_directory(dirs.home + "results.txt"));
    std::string said;
    for (int i = first; i != g_msg_next; i = (i + 1) % MSG_LINES)
        said += g_msg_lines[i];
    EXPECT_NE(said.find("Can't write 'results.txt'"), std::string::npos) << said;
    // No temporary left behind.
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dirs.home))
        files += entry.path().filename().string().find("results") != std::string::npos;
    EXPECT_EQ(files, 1);
}

TEST_F(Race, TimesBeforeTheStartPrintAsNothingNotNegative)
{
    // Crossings logged before the start tick (a server's clock): a negative
    // total never prints.
    race_load_course(dirs, 2, 3);
    race_start_format(0, 1, 3000);
    add(0, "kx125", "5");
    ride({{0, 0, 100}, {0, 1, 200}});
    ASSERT_TRUE(g_race_results_final);
    std::string got = results();
    EXPECT_NE(got.find("   5 |        kx125 |    1 |   0:00.000 |    0 |   0:00.000\r\n"),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find("-0:"), std::string::npos);
}

// ---- Lap timing ----

TEST_F(Race, GateLogGrowsWithMissedGatesAndRewinds)
{
    race_load_course(dirs, 2, 3);
    Bike *b = add(0);
    EXPECT_EQ(race_gate_tick(b, 0), -1) << "empty log";
    ASSERT_TRUE(race_record_gate(b, 5, 700));
    EXPECT_EQ(b->crossing_ticks.count, 6);
    for (int g = 0; g < 5; g++)
        EXPECT_EQ(race_gate_tick(b, g), -1) << g;
    EXPECT_EQ(race_gate_tick(b, 5), 700);
    EXPECT_EQ(race_gate_tick(b, 6), -1);
    EXPECT_EQ(race_gate_tick(b, -1), -1);

    // Gates from outside stay within bounds.
    EXPECT_FALSE(race_record_gate(b, -1, 5));
    EXPECT_FALSE(race_record_gate(b, RACE_GATE_MAX, 5));
    EXPECT_EQ(b->crossing_ticks.count, 6);

    b->next_crossing = 6;
    b->finished = 1;
    b->down_flag = 2;
    race_rewind_gates(b, 6);
    EXPECT_EQ(b->finished, 1) << "not moved back";
    EXPECT_EQ(b->down_flag, 0);
    race_rewind_gates(b, 3);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(race_gates_passed(b), 3);
    EXPECT_EQ(b->crossing_ticks.count, 3);
    race_rewind_gates(b, -4);
    EXPECT_EQ(race_gates_passed(b), 0);
}

TEST_F(Race, LapTimesFromTheLog)
{
    race_load_course(dirs, 2, 3);
    race_start_format(0, 5, 1000);
    Bike *b = add(0);
    // Lap 1 ends at gate 1, lap 2 at 4, lap 3 at 7 (gate 6 missed), lap 4
    // at 10 with a backward clock.
    const int log[] = {1100, 1256, 1300, 1400, 1512, 1600, -1, 1640, 1700, 1800, 1600};
    for (int g = 0; g < 11; g++) {
        if (log[g] >= 0) {
            ASSERT_TRUE(race_record_gate(b, g, log[g]));
        }
    }
    b->next_crossing = 11;
    struct {
        int lap;
        int ticks;
    } laps[] = {{1, 256}, {2, 256}, {3, 128}, {4, -40}, {-1, -40}, {0, 0}, {5, 0}, {INT_MAX, 0}};
    for (const auto &l : laps) {
        EXPECT_EQ(race_lap_ticks(b, l.lap), l.ticks) << l.lap;
        EXPECT_FLOAT_EQ(race_lap_time(b, l.lap), l.ticks / 128.0f) << l.lap;
    }
    EXPECT_EQ(race_lap_progress(b), 4);
    // The smallest positive lap of 2 .. 4: lap 3.
    EXPECT_EQ(race_best_lap(b), 3);

    // Lap 3 as long as lap 2: the earlier one.
    *(int *)mem_array_at(&b->crossing_ticks, 7) = 1768;
    EXPECT_EQ(race_lap_ticks(b, 3), 256);
    EXPECT_EQ(race_best_lap(b), 2) << "the earlier lap on a tie";

    gates_free();
    EXPECT_EQ(race_lap_progress(b), 0) << "no course";
    EXPECT_EQ(race_lap_ticks(b, 1), 0);
    EXPECT_EQ(race_best_lap(b), 0);
}

TEST_F(Race, SectionAverages)
{
    race_load_course(dirs, 2, 3);
    race_start_format(0, 5, 0);
    Bike *a = add(0), *b = add(1);
    // a: three laps; b: gate 3 missed in lap 2.
    const int la[] = {100, 200, 300, 400, 520, 600, 700, 760, 900, 1000, 1200};
    const int lb[] = {110, 230, 330, -1, 600, 700, 800, 900};
    for (int g = 0; g < 11; g++)
        race_record_gate(a, g, la[g]);
    for (int g = 0; g < 8; g++)
        if (lb[g] >= 0)
            race_record_gate(b, g, lb[g]);
    a->next_crossing = 11;
    b->next_crossing = 8;
    race_update_standings();
    EXPECT_EQ(race_section_average(-1, 0), (100 + 110) / 2) << "from tick 0";
    EXPECT_EQ(race_section_average(0, 1), (100 + 120) / 2);
    // Normal-lap sections count in every lap the rider passed, each rider
    // with the integer mean of its own; b's laps with gate 3 missing do not.
    EXPECT_EQ(race_section_average(2, 3), (100 + 100) / 2);
    EXPECT_EQ(race_section_average(5, 6), (100 + 100) / 2) << "the same section a lap on";
    EXPECT_EQ(race_section_average(3, 4), ((120 + 60 + 200) / 3 + 100) / 2);
    EXPECT_EQ(race_section_average(2, 4), ((220 + 160 + 300) / 3 + 200) / 2);
    // Nobody rode it cleanly: a minute.
    EXPECT_EQ(race_section_average(0, 50), RACE_SECTION_DEFAULT);
}

// ---- Standing a bike on the ground ----

// The lowest tyre point above the ground, of both wheels the lower.
float tyre_clearance(const Bike *b)
{
    float low = 1e30f;
    for (const WheelContact *w : {&b->front_contact, &b->rear_contact}) {
        const dReal *c = dBodyGetPosition(w->body);
        float gap = (float)c[1] - w->torus_radius - w->tube_radius -
                    terrain_height(g_terrain, (float)c[0], (float)c[2]);
        low = std::min(low, gap);
    }
    return low;
}

TEST_F(Race, BikeIsLiftedClearOfTheGroundWithinItsBound)
{
    Bike *b = add(0);
    // Flat ground 7 ft up: lifted from that height until clear.
    terrain_free(g_terrain);
    ASSERT_TRUE(terrain_fixture_field(g_terrain, 7, 2.0f, [](int, int) { return 7.0f; }));
    race_place_bike(b, 100, 120, 1.0f);
    EXPECT_GE(tyre_clearance(b), 0);
    EXPECT_LT(tyre_clearance(b), 0.25f);

    // A vertex 1000 ft down under the spot, its neighbours at 0: the lift
    // gives up after its bound, under the ground but never stuck.
    terrain_free(g_terrain);
    ASSERT_TRUE(terrain_fixture_field(g_terrain, 7, 2.0f, [](int c, int r) {
        return c == 50 && r == 50 ? -1000.0f : 0.0f;
    }));
    race_place_bike(b, 100, 100, 0);
    const dReal *frame = dBodyGetPosition(bike_get_frame_body(b));
    EXPECT_NEAR(frame[1] - b->model.frame_pos[1], -1000 + (RACE_LIFT_TRIES - 1) * 0.25, 1e-3);

    // A place that is not a number: the middle of the ground, facing -z.
    race_place_bike(b, NAN, 5, 0);
    frame = dBodyGetPosition(bike_get_frame_body(b));
    EXPECT_NEAR(frame[0] - b->model.frame_pos[0], g_terrain->size / 2, 1e-3);
    EXPECT_NEAR(frame[2] - b->model.frame_pos[2], g_terrain->size / 2, 1e-3);
    EXPECT_GE(tyre_clearance(b), 0);
}

TEST_F(Race, FormatFromOutsideIsBounded)
{
    race_set_format(-5, INT_MAX, 640);
    EXPECT_EQ(g_race.time_limit, 0);
    EXPECT_EQ(g_race.laps, RACE_LAPS_MAX);
    race_set_format(INT_MAX, -1, 640);
    EXPECT_EQ(g_race.time_limit, RACE_TIME_LIMIT_MAX);
    EXPECT_EQ(g_race.laps, 0);
    EXPECT_EQ(g_race.start_tick, 640);
    EXPECT_EQ(g_sim_clock.start_tick, 640) << "the simulation's clock follows";
}

} // namespace
