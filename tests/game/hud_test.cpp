// The HUD's texts and figures on scripted gate crossings, without a picture:
// the race-length banner, the gap on the pit board, the riders about to lap
// the watched one, and the results board's rows and penalty lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/hud.h"
#include "game/race.h"
#include "sim/bike.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/race_fixture.h"

namespace {

struct Crossing {
    int slot, gate, tick;
};

struct Hud : ::testing::Test {
    DataDirs dirs;
    SimWorld world;

    void SetUp() override { ASSERT_TRUE(world.ok); }
    void TearDown() override
    {
        race_free_all_riders();
        gates_free();
        race_start_format(0, 0, 0);
    }
    // Riders numbered by slot + 1, and their crossings in time order.
    void race(int first, int per_lap, int laps, int riders, const std::vector<Crossing> &ride)
    {
        race_load_course(dirs, first, per_lap);
        race_start_format(0, laps, 0);
        for (int slot = 0; slot < riders; slot++) {
            std::string number = std::to_string(slot + 1);
            Bike *b = bike_create("crf250(2009)", slot, number.c_str(), nullptr, nullptr,
                                  nullptr, nullptr);
            race_set_rider(slot, b, DRIVER_ROBOT);
        }
        for (const Crossing &c : ride) {
            race_set_tick(c.tick);
            race_cross(g_race.riders[c.slot], c.gate);
        }
    }
    // The crossings of one rider's gate log (-1: skipped), merged into ride.
    static void log(std::vector<Crossing> &ride, int slot, const std::vector<int> &ticks)
    {
        for (int gate = 0; gate < (int)ticks.size(); gate++)
            if (ticks[gate] >= 0)
                ride.push_back({slot, gate, ticks[gate]});
        std::stable_sort(ride.begin(), ride.end(),
                         [](const Crossing &a, const Crossing &b) { return a.tick < b.tick; });
    }
    static std::string lapping(int slot)
    {
        char text[1024];
        int n = hud_lapping_text(slot, text, sizeof text);
        EXPECT_EQ(n, (int)strlen(text));
        return text;
    }
};

TEST_F(Hud, RaceLengthBanner)
{
    const struct {
        int time_limit, laps;
        const char *text;
    } cases[] = {
        {0, 5, "5 laps"},
        {0, 1, "1 laps"}, // the banner's own words, also for one
        {600 * 128, 2, "10 minutes + 2 laps"},
        {600 * 128, 0, "10 minutes"},
        {89 * 128, 0, "1 minutes"},  // rounded to the nearest minute
        {90 * 128, 0, "2 minutes"},
    };
    for (const auto &c : cases) {
        g_race.time_limit = c.time_limit;
        g_race.laps = c.laps;
        char text[64];
        hud_format_race_length(text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // A short buffer is never overrun.
    char small[4] = "xyz";
    hud_format_race_length(small, sizeof small);
    EXPECT_STREQ(small, "2 m");
}

TEST_F(Hud, GapWithTheRiderBeforeOrAfterAtTheLastGateBothPassed)
{
    // First lap of 2 gates, laps of 3. Rider 1 is two gates up; riders 2 and
    // 3 have passed as many gates.
    std::vector<Crossing> ride;
    log(ride, 0, {100, 200, 300, 400, 500});
    log(ride, 1, {110, 220, 330});
    log(ride, 2, {120, 240, 350});
    race(2, 3, 5, 3, ride);
    ASSERT_EQ(g_race.order_count, 3);
    ASSERT_EQ(g_race.order[0].slot, 0);
    ASSERT_EQ(g_race.order[1].slot, 1);
    ASSERT_EQ(g_race.order[2].slot, 2);
    EXPECT_EQ(hud_gap_ticks(0), 330 - 300) << "the leader over the next, at gate 2";
    EXPECT_EQ(hud_gap_ticks(1), 300 - 330) << "behind the leader, at gate 2";
    // Level on gates: their standings ticks.
    EXPECT_EQ(hud_gap_ticks(2), 330 - 350);
    EXPECT_EQ(hud_gap_ticks(3), 0) << "no such entry";
    EXPECT_EQ(hud_gap_ticks(-1), 0);
}

TEST_F(Hud, GapNeedsTwoEntriesAndTicksAtTheCommonGate)
{
    std::vector<Crossing> ride;
    log(ride, 0, {100, 200, -1, 400, 500});
    log(ride, 1, {110, 220, 330});
    race(2, 3, 5, 2, ride);
    ASSERT_EQ(g_race.order[0].slot, 0);
    EXPECT_EQ(hud_gap_ticks(0), 0) << "the leader has no tick at gate 2";
    EXPECT_EQ(hud_gap_ticks(1), 0);

    race_free_all_riders();
    ride.clear();
    log(ride, 0, {100, 200});
    race(2, 3, 5, 1, ride);
    EXPECT_EQ(hud_gap_ticks(0), 0) << "alone";
}

TEST_F(Hud, RidersAboutToLapTheWatchedOneShowInTheBanner)
{
    // The watched rider (1) has passed gates 0..4, the last at 5000; rider 2
    // is a lap of 3 gates ahead and reaches the same gate `behind` ticks
    // later; rider 3 is just ahead on the same lap.
    const struct {
        int behind;
        const char *banner;
    } cases[] = {
        {256, " 2 (2.0) "},       // 2 s behind on the track: shown
        {384, " 2 (3.0) "},       // 3 s: still shown
        {385, ""},                // just over 3 s
        {512, ""},                // 4 s: not shown
    };
    for (const auto &c : cases) {
        std::vector<Crossing> ride;
        log(ride, 0, {1000, 2000, 3000, 4000, 5000});
        log(ride, 1, {300, 600, 900, 1200, 1500, 1800, 2100, 5000 + c.behind});
        log(ride, 2, {1001, 2001, 3001, 4001, 5001, 5002});
        race(2, 3, 50, 3, ride);
        ASSERT_EQ(g_race.order[0].slot, 1);
        ASSERT_EQ(g_race.order[2].slot, 0);
        EXPECT_EQ(lapping(0), c.banner) << c.behind;
        EXPECT_EQ(lapping(1), "") << "nobody ahead of the leader";
        // Without gates a lap there is nothing to compare (no division by 0).
        gates_free();
        EXPECT_EQ(lapping(0), "");
        race_free_all_riders();
    }
    // Nobody laps a rider still on the first lap's gates.
    std::vector<Crossing> ride;
    log(ride, 0, {1000});
    log(ride, 1, {300, 600, 900, 1200, 1300});
    race(2, 3, 50, 2, ride);
    EXPECT_EQ(lapping(0), "");
}

TEST_F(Hud, ResultRowsAndPenaltyLines)
{
    // Laps of 3 after a first lap of 2; rider 3 skips gate 3, short by 333
    // ticks with the allowance; 2 laps.
    std::vector<Crossing> ride;
    log(ride, 0, {300, 600, 900, 1200, 1500});
    log(ride, 1, {310, 610, 910, 1210, 1510});
    log(ride, 2, {305, 605, 905, -1, 1300});
    race(2, 3, 2, 3, ride);
    ASSERT_TRUE(g_race_results_final);
    ASSERT_EQ(g_race_results_count, 3);
    const struct {
        const char *number, *laps, *gap, *best, *best_lap, *penalty;
    } rows[] = {
        {"  1", "L2", "  0.000", "0:07.031", "(2)", ""},
        {"  2", "L2", "  0.078", "0:07.031", "(2)", ""},
        {"  3", "L2", "  0.961", "0:05.429", "(2)",
         "  3 penalized 2.60 seconds for cutting track"},
    };
    for (int i = 0; i < 3; i++) {
        HudResultRow r;
        hud_result_row(&g_race_results[i], i ? &g_race_results[i - 1] : nullptr, &r);
        EXPECT_STREQ(r.number, rows[i].number) << i;
        EXPECT_STREQ(r.laps, rows[i].laps) << i;
        EXPECT_STREQ(r.gap, rows[i].gap) << i;
        EXPECT_STREQ(r.best, rows[i].best) << i;
        EXPECT_STREQ(r.best_lap, rows[i].best_lap) << i;
        char line[160];
        EXPECT_EQ(hud_penalty_text(&g_race_results[i], line, sizeof line), rows[i].penalty[0] != 0);
        EXPECT_STREQ(line, rows[i].penalty) << i;
    }
}

TEST_F(Hud, APenaltyLongerThanTheBestLapTakesALap)
{
    std::vector<Crossing> ride;
    log(ride, 0, {100, 200, 300, 1300, 2300, 2400, 3400, 4400});
    log(ride, 1, {103, 203, 303, 1303, 2303, 2403, 3403, 4403});
    log(ride, 2, {101, 201, 1401, -1, 1501, 1601, 2601, 3601});
    race(2, 3, 3, 3, ride);
    ASSERT_TRUE(g_race_results_final);
    ASSERT_EQ(g_race_results[2].slot, 2);
    char line[160];
    ASSERT_TRUE(hud_penalty_text(&g_race_results[2], line, sizeof line));
    EXPECT_STREQ(line, "  3 penalized 1 lap 5.69 seconds for cutting track");
    HudResultRow r;
    hud_result_row(&g_race_results[2], &g_race_results[1], &r);
    EXPECT_STREQ(r.laps, "L2") << "the laps left after the penalty";
    // Cut short, never overrun.
    char small[20];
    ASSERT_TRUE(hud_penalty_text(&g_race_results[2], small, sizeof small));
    EXPECT_EQ(std::string(small), std::string(line).substr(0, sizeof small - 1));
}

} // namespace
