// Demo files on the generated "rabbithill": a race of scripted riders
// recorded through the tick and played back (the file's frames are the
// states the race packed, the replay shows them tick for tick and keeps the
// results file), seeking, version-4 files, headers from outside refused or
// cleaned, recordings that fail on a full disk, renamed recordings, the
// Playback list showing this run's recordings and the online recording's
// delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/file.h"
#include "assets/msg.h"
#include "game/bike_setup.h"
#include "game/cmdline.h"
#include "game/app.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/menu.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/snapshot.h"
#include "game/tick.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/riderstate.h"
#include "sim/robot_gate.h"
#include "sim/roost.h"
#include "terrain/gates.h"
#include "tests/support/course_rider.h"
#include "tests/support/datadirs.h"
#include "tests/support/filesize_limit.h"
#include "tests/support/race_fixture.h"

namespace {

using Frame = std::vector<std::string>; // one packed state per rider

// A race recorded once for the suite: three scripted riders from the grid
// round a lap of the course and on a little past the results, every tick's
// packed states as the race had them, each rider's gate crossings, the
// final classification and the file it left.
struct Recording {
    std::vector<Frame> states; // by tick from 0
    std::vector<std::vector<int>> crossings;
    std::vector<int> results; // slot, gates passed and total ticks per place
    std::vector<float> lap_times; // each rider's first lap, in seconds
    // Each rider's front wheel x, z at the end of every tick from tick 1,
    // and per crossing how near the line it stood in the state that crossed
    // or the one before.
    std::vector<std::pair<float, float>> wheels;
    std::vector<std::vector<float>> near_line;
    std::string file;
    int start_tick = 0;
    int ticks = 0;
};

std::vector<int> crossings_of(const Bike *b)
{
    std::vector<int> out;
    for (int g = 0; g < race_gates_passed(b); g++)
        out.push_back(race_gate_tick(b, g));
    return out;
}

// How far past the line of the gate of crossing n a front wheel at x, z
// stands, in feet along the gate's direction.
float past_line(int n, float x, float z)
{
    const Checkpoint &cp = g_gates.checkpoints[robot_gate_entry(n) % GATE_NO_SEGMENT];
    float along = std::hypot(cp.dir[0], cp.dir[2]);
    return ((x - cp.pos[0]) * cp.dir[0] + (z - cp.pos[2]) * cp.dir[2]) / along;
}

// Slot, gates passed and total ticks per place.
std::vector<int> results_now()
{
    std::vector<int> out;
    for (int i = 0; i < g_race_results_count; i++)
        out.insert(out.end(),
                   {g_race_results[i].slot, g_race_results[i].gates, g_race_results[i].tick});
    return out;
}

// A wheel posed from a packed state stands about a thousandth of a foot off
// the live one, so a crossing whose live wheel stood nearer the line than
// this may be found a tick off.
constexpr float PACKED_WHEEL_SLACK = 0.01f;

// The crossings of a replayed rider: the recorded ones at the ticks they
// were made, or a tick off where the live wheel stood within the slack of
// the line (`near`: the recording's distances).
::testing::AssertionResult same_crossings(const std::vector<int> &got,
                                          const std::vector<int> &want,
                                          const std::vector<float> &near)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << got.size() << " gates passed, not " << want.size();
    for (size_t g = 0; g < got.size(); g++) {
        int off = std::abs(got[g] - want[g]);
        if (want[g] < 0 || off > 1 || (off && !(near[g] < PACKED_WHEEL_SLACK)))
            return ::testing::AssertionFailure()
                   << "gate " << g << " crossed at " << got[g] << ", not " << want[g];
    }
    return ::testing::AssertionSuccess();
}

std::string packed(int slot)
{
    uint8_t r[RIDERSTATE_SIZE];
    riderstate_pack(g_race.riders[slot], r);
    return std::string((const char *)r, RIDERSTATE_SIZE);
}

Frame packed_now(int riders)
{
    Frame f;
    for (int slot = 0; slot < riders; slot++)
        f.push_back(packed(slot));
    return f;
}

struct Demo : ::testing::Test {
    static DataDirs *dirs;
    static Recording *recording;
    static constexpr int RIDERS = 3;
    // A time trial starts 300 s in; three laps fit in as long again.
    static constexpr int TIME_TRIAL_TICKS = 38400 * 2;

    static void SetUpTestSuite() { dirs = race_open_generated_data(); }
    static void TearDownTestSuite()
    {
        demo_reset();
        delete recording;
        race_close_generated_data(dirs);
    }
    void SetUp() override
    {
        demo_reset();
        cmdline_reset();
        std::remove((dirs->home + "demos/default.vddemo").c_str());
    }
    void TearDown() override
    {
        demo_reset();
        cmdline_reset();
    }

    static std::string home(const std::string &name) { return dirs->home + name; }
    static std::string said_since(int first)
    {
        std::string out;
        for (int i = first; i != g_msg_next; i = (i + 1) % MSG_LINES)
            out += g_msg_lines[i];
        return out;
    }
    static int grid_of(std::initializer_list<std::pair<int, int>> codes, int *grid)
    {
        for (int i = 0; i < RACE_SLOTS; i++)
            grid[i] = GRID_EMPTY;
        for (auto [slot, code] : codes)
            grid[slot] = code;
        return 1;
    }

    // Rides the recorded race once; later calls give the same one.
    static const Recording &recorded()
    {
        if (recording)
            return *recording;
        recording = new Recording;
        int grid[RACE_SLOTS];
        grid_of({{0, GRID_ROBOT}, {1, GRID_ROBOT}, {2, GRID_ROBOT}}, grid);
        EXPECT_EQ(race_setup(grid, 0, 1, 0, 1, 0), 1);
        EXPECT_NE(g_demo_record_file, nullptr);
        // The script rides them: no robot drives.
        for (int i = 0; i < RIDERS; i++)
            g_race.riders[i]->robot.personality = 0;
        config_apply_stability(100);
        CourseLine line;
        line.load_crossings(0, 2 * g_gates.first_lap_count);
        const float throttle[RIDERS] = {0.4f, 0.37f, 0.34f};
        CourseRider riders[RIDERS];
        for (int i = 0; i < RIDERS; i++) {
            riders[i] = {g_race.riders[i], 0};
            bike_apply_settings(riders[i].bike);
        }
        recording->start_tick = g_race.start_tick;
        recording->states.push_back(packed_now(RIDERS));
        int end = g_race.start_tick + 128 * 240;
        while (g_race.tick < end) {
            for (int i = 0; i < RIDERS; i++) {
                int go = g_race.tick > g_race.start_tick;
                riders[i].drive(line, go ? throttle[i] : 0, 25);
                bike_set_front_brake(riders[i].bike, go ? 0 : 1);
            }
            sim_tick();
            recording->states.push_back(packed_now(RIDERS));
            for (int i = 0; i < RIDERS; i++) {
                const dReal *w = dBodyGetPosition(g_race.riders[i]->bodies[BODY_FRONT_WHEEL]);
                recording->wheels.push_back({(float)w[0], (float)w[2]});
            }
            if (g_race_results_final && end > g_race.tick + 128)
                end = g_race.tick + 128;
        }
        EXPECT_TRUE(g_race_results_final);
        recording->ticks = g_race.tick;
        for (int i = 0; i < RIDERS; i++) {
            recording->crossings.push_back(crossings_of(g_race.riders[i]));
            std::vector<float> &near = recording->near_line.emplace_back();
            for (int g = 0; g < (int)recording->crossings[i].size(); g++) {
                // wheels[t]: the state the gate step dated t saw.
                int t = recording->crossings[i][g];
                auto [x1, z1] = recording->wheels[t * RIDERS + i];
                auto [x0, z0] = recording->wheels[(t - 1) * RIDERS + i];
                near.push_back(std::fmin(std::fabs(past_line(g, x1, z1)),
                                         std::fabs(past_line(g, x0, z0))));
            }
            recording->lap_times.push_back(race_lap_time(g_race.riders[i], 1));
        }
        recording->results = results_now();
        demo_record_stop();
        config_reset_defaults();
        recording->file = tmp_read_file(home("demos/default.vddemo"));
        return *recording;
    }

    // Sets up the playback of the recorded race.
    static void play_recording(int record = 0)
    {
        const Recording &r = recorded();
        ASSERT_TRUE(dirs->put_home("demos/default.vddemo", r.file));
        int grid[RACE_SLOTS];
        grid_of({}, grid);
        ASSERT_EQ(race_setup(grid, 1, record, 0, 10, 0), 1);
        ASSERT_NE(g_demo_play_file, nullptr);
    }
};
DataDirs *Demo::dirs;
Recording *Demo::recording;

// Each field of a record within one step of its quantisation of another
// (a state applied and packed again may round a step lower); `upto` bytes
// of it (the frame's pose and joints are the first 20 in both versions).
::testing::AssertionResult same_state(const std::string &got, const std::string &want,
                                      int upto = RIDERSTATE_SIZE)
{
    static const struct {
        int offset, bytes;
    } fields[] = {{0, 3},  {3, 3},  {6, 3},  {9, 2},  {11, 2}, {13, 2}, {15, 2}, {17, 1},
                  {18, 1}, {19, 1}, {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2},
                  {32, 2}, {34, 1}, {35, 1}, {36, 1}, {37, 2}};
    for (auto f : fields) {
        if (f.offset >= upto)
            break;
        long a = riderstate_field((const uint8_t *)got.data(), f.offset, f.bytes);
        long b = riderstate_field((const uint8_t *)want.data(), f.offset, f.bytes);
        // The drive byte: the gear (or the crash) and the throttle exactly;
        // the foot blend lags its flag by design, and a crash timer comes
        // back in steps of its own, so those may differ by a step.
        int off = 0;
        // Wheel angles go round: 255 and 0 are neighbours.
        if (f.offset == RIDERSTATE_FRONT_WHEEL || f.offset == RIDERSTATE_REAR_WHEEL) {
            long d = std::labs(a - b);
            off = std::min(d, 256 - d) > 1;
        } else if (f.offset == RIDERSTATE_DRIVE) {
            off = (a & 7) != (b & 7) || (!riderstate_drive_crashed((uint8_t)b) && (a >> 4) != (b >> 4)) ||
                  std::labs((a >> 4) - (b >> 4)) > 1;
        } else {
            off = std::labs(a - b) > 1;
        }
        if (off)
            return ::testing::AssertionFailure()
                   << "byte " << f.offset << ": " << a << " where the recording has " << b;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(Demo, RecordedRacePlaysBackItsStatesAndStandings)
{
    const Recording &r = recorded();
    ASSERT_EQ((int)r.states.size(), r.ticks + 1);
    // Every rider rode the lap through every gate.
    ASSERT_EQ(r.results.size(), 3u * RIDERS);
    for (int i = 0; i < RIDERS; i++) {
        EXPECT_EQ((int)r.crossings[i].size(), r.results[1]) << "rider " << i;
        for (int t : r.crossings[i])
            EXPECT_GT(t, r.start_tick) << "rider " << i;
    }

    // The header names the race and its riders; then one frame per tick from
    // set-up, each the states the race packed.
    DataStream *s = file_open("@demos/default.vddemo", "rb");
    ASSERT_NE(s, nullptr);
    char line[1024];
    char first[64];
    snprintf(first, sizeof first, "VD05 3 0 1 %d\n", r.start_tick);
    EXPECT_STREQ(file_gets(s, line, sizeof line), first);
    EXPECT_STREQ(file_gets(s, line, sizeof line), "rabbithill\n");
    for (int i = 0; i < RIDERS; i++) {
        file_gets(s, line, sizeof line);
        EXPECT_EQ(std::string(line).rfind(bike_get_model_name(g_race.riders[i]), 0), 0u) << line;
        EXPECT_EQ(std::string(file_gets(s, line, sizeof line)),
                  std::string(bike_get_number(g_race.riders[i])) + "\n");
    }
    int header = s->position;
    file_close(s);
    ASSERT_EQ(r.file.size(), header + r.states.size() * RIDERS * RIDERSTATE_SIZE);
    for (size_t t = 0; t < r.states.size(); t++)
        for (int i = 0; i < RIDERS; i++)
            ASSERT_EQ(r.file.substr(header + (t * RIDERS + i) * RIDERSTATE_SIZE, RIDERSTATE_SIZE),
                      r.states[t][i])
                << "tick " << t << " rider " << i;

    // Played back: the same riders in the same slots, the race's format,
    // tick by tick the recorded states, and the same crossings and results.
    ASSERT_TRUE(dirs->put_home("results.txt", "the recorded race's results"));
    play_recording();
    EXPECT_EQ(g_race.start_tick, r.start_tick);
    EXPECT_EQ(g_race.laps, 1);
    EXPECT_EQ(g_race.time_limit, 0);
    for (int i = 0; i < RIDERS; i++) {
        ASSERT_NE(g_race.riders[i], nullptr);
        EXPECT_EQ(g_race.driver[i], DRIVER_REMOTE);
    }
    EXPECT_EQ(g_race.riders[RIDERS], nullptr);
    EXPECT_TRUE(demo_is_replay());
    for (int t = 0; t <= r.ticks; t++) {
        if (t)
            sim_tick();
        ASSERT_EQ(g_race.tick, t);
        Frame now = packed_now(RIDERS);
        for (int i = 0; i < RIDERS; i++)
            ASSERT_TRUE(same_state(now[i], r.states[t][i])) << "tick " << t << " rider " << i;
    }
    // The lap reads the time it was raced in.
    for (int i = 0; i < RIDERS; i++) {
        EXPECT_TRUE(same_crossings(crossings_of(g_race.riders[i]), r.crossings[i], r.near_line[i]))
            << i;
        EXPECT_GT(r.lap_times[i], 0) << i;
        bool near = r.near_line[i][g_gates.first_lap_count - 1] < PACKED_WHEEL_SLACK;
        EXPECT_NEAR(race_lap_time(g_race.riders[i], 1), r.lap_times[i], near ? 1.5 * SIM_STEP : 0)
            << i;
    }
    EXPECT_TRUE(g_race_results_final);
    EXPECT_EQ(results_now(), r.results);
    EXPECT_EQ(tmp_read_file(home("results.txt")), "the recorded race's results");
}

// Where the playback stands: its tick, and every rider's state against the
// recording's at that tick.
::testing::AssertionResult shows_tick(const Recording &r, int tick)
{
    if (g_race.tick != tick)
        return ::testing::AssertionFailure() << "at tick " << g_race.tick << ", not " << tick;
    Frame now = packed_now(Demo::RIDERS);
    for (int i = 0; i < Demo::RIDERS; i++)
        if (auto same = same_state(now[i], r.states[tick][i]); !same)
            return same << " (rider " << i << ")";
    return ::testing::AssertionSuccess();
}

// The stream's place: the start of the frame after the one shown.
long long frame_place(int frame)
{
    return g_demo_data_offset + (long long)frame * Demo::RIDERS * RIDERSTATE_SIZE;
}

TEST_F(Demo, RewindAndSkipLandOnTheAskedTick)
{
    const Recording &r = recorded();
    play_recording();
    while (g_race.tick < 1000)
        sim_tick();
    // Back a second: tick 872 shows its own frame, the next tick the next.
    demo_seek(-1.0);
    EXPECT_TRUE(shows_tick(r, 872));
    EXPECT_EQ(g_demo_play_file->position, frame_place(873));
    sim_tick();
    EXPECT_TRUE(shows_tick(r, 873));
    // On a second, and again; a skip of a fraction of a tick stays put.
    demo_seek(1.0);
    EXPECT_TRUE(shows_tick(r, 1001));
    demo_seek(1.0);
    EXPECT_TRUE(shows_tick(r, 1129));
    demo_seek(0.004);
    EXPECT_TRUE(shows_tick(r, 1129));
    sim_tick();
    EXPECT_TRUE(shows_tick(r, 1130));

    // Back past the start: the start gates stand again; forward past it they
    // are down as the clock has them.
    race_set_tick(r.start_tick + 60);
    demo_seek(-1.0);
    ASSERT_TRUE(shows_tick(r, r.start_tick - 68));
    for (int g = 0; g < g_gates.start_count; g++)
        EXPECT_EQ(g_start_gate_drop[g], 1.0f) << g;
    demo_seek(1.0);
    EXPECT_TRUE(shows_tick(r, r.start_tick + 60));
    for (int g = 0; g < g_gates.start_count; g++)
        EXPECT_EQ(g_start_gate_drop[g], 0.0f) << g;
    // A rewind from near the start stops at the first tick that has a frame
    // before it.
    race_set_tick(40);
    demo_seek(-1.0);
    EXPECT_TRUE(shows_tick(r, 1));
    // A skip past the end of the file changes nothing.
    race_set_tick(r.ticks - 50);
    demo_seek(-1.0);
    int tick = g_race.tick;
    demo_seek(1.0);
    EXPECT_TRUE(shows_tick(r, tick + 128));
    demo_seek(1.0);
    EXPECT_TRUE(shows_tick(r, tick + 128));
    sim_tick();
    EXPECT_TRUE(shows_tick(r, tick + 129));
}

TEST_F(Demo, SkippedGatesAreCrossedWhenTheyWereAndRewoundGatesAgain)
{
    const Recording &r = recorded();
    ASSERT_TRUE(dirs->put_home("results.txt", "the recorded race's results"));
    play_recording();
    // A second at a time from the grid to the end: every gate is crossed
    // when it was, nothing is cut, the race ends as it did.
    while (g_race.tick + 128 <= r.ticks)
        demo_seek(1.0);
    for (int i = 0; i < RIDERS; i++) {
        EXPECT_TRUE(same_crossings(crossings_of(g_race.riders[i]), r.crossings[i], r.near_line[i]))
            << i;
        EXPECT_EQ(race_cut_penalty(g_race.riders[i]), 0) << i;
    }
    EXPECT_TRUE(g_race_results_final);
    EXPECT_EQ(results_now(), r.results);

    // Back into the lap onto a crossing's tick: the standings open again,
    // the crossings from that tick on (made in the frames after it) are taken
    // back, and riding on finds them again.
    const int back = r.crossings[0][r.crossings[0].size() / 2];
    race_set_tick(back + 128);
    demo_seek(-1.0);
    ASSERT_EQ(g_race.tick, back);
    EXPECT_FALSE(g_race_results_final);
    for (int i = 0; i < RIDERS; i++) {
        const std::vector<int> &all = r.crossings[i];
        std::vector<int> before(all.begin(), std::lower_bound(all.begin(), all.end(), back));
        EXPECT_TRUE(same_crossings(crossings_of(g_race.riders[i]), before, r.near_line[i])) << i;
    }
    while (g_race.tick < r.ticks)
        sim_tick();
    for (int i = 0; i < RIDERS; i++)
        EXPECT_TRUE(same_crossings(crossings_of(g_race.riders[i]), r.crossings[i], r.near_line[i]))
            << i;
    EXPECT_EQ(results_now(), r.results);
    EXPECT_EQ(tmp_read_file(home("results.txt")), "the recorded race's results");
}

TEST_F(Demo, TimeTrialGhostRidesTheFastestLap)
{
    std::remove(home("rabbithill/fastlap.vddemo").c_str());
    std::remove(home("rabbithill/lastlap.vddemo").c_str());
    config_apply_stability(100);
    ASSERT_EQ(race_setup(nullptr, 0, 0, 0, 1000, 0), 1);
    Bike *player = g_race.riders[0];
    bike_apply_settings(player);
    const int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    CourseLine line;
    line.load_crossings(first - 2, 4 * per_lap);
    CourseRider rider{player, 0};
    // The run-up over the line, a lap, then a slower one: the ghost of the
    // first rides the second as it was ridden.
    std::vector<int> changes;
    std::vector<std::string> lap, ghost;
    int gates = race_gates_passed(player);
    // The lap's crossings from the lap line on, in ticks after it: as
    // raced, and as its ghost crossed them.
    std::vector<int> raced, replayed;
    auto lap_crossings = [&](const Bike *b, int from_tick, int upto) {
        std::vector<int> out;
        for (int g = first - 1; g < upto; g++)
            out.push_back(race_gate_tick(b, g) - from_tick);
        return out;
    };
    while (changes.size() < 3 && g_race.tick < TIME_TRIAL_TICKS) {
        rider.drive(line, changes.size() < 2 ? 0.4f : 0.33f);
        sim_tick();
        int now = race_gates_passed(player);
        if ((gates < first && now >= first) || now < gates) {
            changes.push_back(g_race.tick);
            // The crossing that ended the lap went with the lap change.
            if (changes.size() == 2)
                raced.push_back(g_time_trial_last);
        }
        gates = now;
        if (changes.size() == 1) {
            lap.push_back(packed(0));
            raced = lap_crossings(player, changes[0], now);
        }
        Bike *shown = g_race.riders[1];
        if (changes.size() == 2 && shown) {
            ghost.push_back(packed(1));
            if (replayed.empty() && race_gates_passed(shown) >= first + per_lap)
                replayed = lap_crossings(shown, changes[1], first + per_lap);
        }
    }
    ASSERT_EQ(changes.size(), 3u) << "by tick " << g_race.tick;
    // The first lap was kept (there was none), and timed.
    ASSERT_EQ(raced.size(), per_lap + 1u);
    EXPECT_EQ(raced[0], 0);
    EXPECT_GT(raced.back(), 0);
    EXPECT_EQ(g_time_trial_best, raced.back());
    EXPECT_NEAR(raced.back(), changes[1] - changes[0], 2);
    // Its ghost, played from the file, crossed every gate of the lap as many
    // ticks after the lap started as the player did, and the lap line again
    // in the lap time.
    EXPECT_EQ(replayed, raced);
    std::string fast = tmp_read_file(home("rabbithill/fastlap.vddemo"));
    ASSERT_FALSE(fast.empty());
    // The ghost showed the first lap's frames tick for tick from the lap
    // line on (made at the lap change, it takes its first frame the tick
    // after, as the lap's recording did), until they ran out.
    ASSERT_GT(ghost.size(), 100u);
    for (size_t k = 1; k < lap.size() && k < ghost.size(); k++)
        ASSERT_TRUE(same_state(ghost[k], lap[k])) << k << " ticks into the lap";
    // The slower lap ended behind the ghost: the fastest lap stays, and its
    // ghost is back at the line for the next.
    EXPECT_GT(changes[2] - changes[1], changes[1] - changes[0]);
    EXPECT_EQ(tmp_read_file(home("rabbithill/fastlap.vddemo")), fast);
    ASSERT_NE(g_race.riders[1], nullptr);
    sim_tick();
    EXPECT_TRUE(same_state(packed(1), lap[1]));
    config_reset_defaults();
}

TEST_F(Demo, TimeTrialLapWhoseRecordingFailedIsNotKept)
{
    std::remove(home("rabbithill/fastlap.vddemo").c_str());
    ASSERT_TRUE(dirs->put_home("rabbithill/lastlap.vddemo", "an older lap"));
    ASSERT_EQ(race_setup(nullptr, 0, 0, 0, 1000, 0), 1);
    Bike *player = g_race.riders[0];
    const int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    // Over the line: the lap's recording starts.
    race_cross(player, first - 1);
    sim_time_trial_next_lap();
    ASSERT_NE(g_demo_record_file, nullptr);
    // A whole lap, while the disk is full.
    race_cross(player, first - 1);
    for (int g = first; g < first + per_lap; g++) {
        race_set_tick(g_race.tick + 64);
        race_cross(player, g);
        FileSizeLimit full(64);
        demo_record_frame();
    }
    EXPECT_EQ(g_demo_record_file, nullptr);
    sim_time_trial_next_lap();
    // Timed, but with no demo of its own it is not the fastest lap: the
    // older lap's file is not taken for it.
    EXPECT_EQ(g_time_trial_last, 64 * per_lap);
    EXPECT_FALSE(tmp_file_exists(home("rabbithill/fastlap.vddemo")));
    EXPECT_EQ(g_race.riders[1], nullptr);
}

// Later laps replace the fastest only when the player is over the line
// before the ghost, however long they took.
TEST_F(Demo, TimeTrialLapReplacesTheFastestOnlyAheadOfTheGhost)
{
    std::remove(home("rabbithill/fastlap.vddemo").c_str());
    ASSERT_EQ(race_setup(nullptr, 0, 0, 0, 1000, 0), 1);
    Bike *player = g_race.riders[0];
    const int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    const std::string fast = home("rabbithill/fastlap.vddemo");
    // A whole lap of the player, `gap` ticks and `frames` frames per gate;
    // the ghost over the line first when asked.
    auto ride_lap = [&](int gap, int frames, bool ghost_first) {
        race_cross(player, first - 1);
        Bike *ghost = g_race.riders[1];
        for (int g = first; g < first + per_lap; g++) {
            race_set_tick(g_race.tick + gap);
            if (ghost_first && ghost)
                race_cross(ghost, g);
            race_cross(player, g);
            for (int k = 0; k < frames; k++)
                demo_record_frame();
        }
        sim_time_trial_next_lap();
        return tmp_read_file(fast);
    };
    race_cross(player, first - 1);
    sim_time_trial_next_lap();
    // None stored: the first lap is kept.
    const std::string one = ride_lap(64, 1, false);
    ASSERT_FALSE(one.empty());
    ASSERT_NE(g_race.riders[1], nullptr);
    // Faster, but the ghost was over the line as soon: kept as it was.
    EXPECT_EQ(ride_lap(32, 2, true), one);
    EXPECT_EQ(g_time_trial_best, 32 * per_lap);
    // Slower, the ghost still behind: this lap is the fastest now.
    const std::string three = ride_lap(96, 3, false);
    EXPECT_NE(three, one);
    EXPECT_EQ(three.size(), one.size() + 2 * per_lap * RIDERSTATE_SIZE);
    EXPECT_EQ(g_time_trial_last, 96 * per_lap);
}

// No particle thrown since roost_reset: none flying, the free list still in
// the pool's order.
bool roost_untouched()
{
    int i = 0;
    for (const RoostParticle *p = g_roost_free; p; p = p->next, i++)
        if (p != &g_roost_pool[i])
            return false;
    return !g_roost_active && i == ROOST_POOL_SIZE;
}

TEST_F(Demo, AccurateSkipSimulatesToTheAskedTick)
{
    const Recording &r = recorded();
    const char *argv[] = {"vendril", "--accurate-skip"};
    ASSERT_EQ(cmdline_parse(2, (char **)argv, stderr), CMDLINE_CONTINUE);
    play_recording();
    while (g_race.tick < r.start_tick + 1280)
        sim_tick();
    // Ten seconds with the riders under way: simulated, without roost.
    roost_reset();
    int roost = g_roost_frequency;
    int at = g_race.tick;
    demo_seek(10.0);
    EXPECT_TRUE(shows_tick(r, at + 1280));
    EXPECT_EQ(g_roost_frequency, roost);
    EXPECT_TRUE(roost_untouched());
    // Backward it jumps as without the option; ridden again, the same ten
    // seconds throw roost.
    demo_seek(-10.0);
    EXPECT_TRUE(shows_tick(r, at));
    roost_reset();
    while (g_race.tick < at + 1280)
        sim_tick();
    EXPECT_FALSE(roost_untouched());
}

TEST_F(Demo, SeekingOnlyInPurePlayback)
{
    const Recording &r = recorded();
    // Racing against the demo: the player's own bike holds the clock.
    ASSERT_TRUE(dirs->put_home("demos/default.vddemo", r.file));
    int grid[RACE_SLOTS];
    grid_of({{0, GRID_HUMAN}}, grid);
    ASSERT_EQ(race_setup(grid, 1, 0, 0, 10, 0), 1);
    ASSERT_NE(g_demo_play_file, nullptr);
    ASSERT_EQ(g_race.driver[0], DRIVER_LOCAL);
    for (int i = 1; i <= RIDERS; i++)
        EXPECT_EQ(g_race.driver[i], DRIVER_REMOTE) << i;
    EXPECT_FALSE(demo_is_replay());
    for (int t = 0; t < 300; t++)
        sim_tick();
    demo_seek(-1.0);
    EXPECT_EQ(g_race.tick, 300);
    demo_seek(1.0);
    EXPECT_EQ(g_race.tick, 300);
    // Recording while playing: no seeking either.
    play_recording(1);
    ASSERT_NE(g_demo_record_file, nullptr);
    for (int t = 0; t < 300; t++)
        sim_tick();
    demo_seek(-1.0);
    EXPECT_EQ(g_race.tick, 300);
}

// A version-4 file: the recording's first frames with the rider's offset
// and orientation dropped for the travel blend.
std::string version_four_demo(const Recording &r, int frames)
{
    std::string out = "VD04 3 0 3\nrabbithill\nkx125|||\n1\ncr125|||\n2\nyz125|||\n3\n";
    for (int t = 0; t < frames; t++)
        for (int i = 0; i < Demo::RIDERS; i++) {
            const std::string &v5 = r.states[t][i];
            out += v5.substr(0, 20) + '\x80' + v5.substr(RIDERSTATE_FRONT_WHEEL, 5);
        }
    return out;
}

TEST_F(Demo, VersionFourFileStaysAlignedWithFewerSlotsAndSeeks)
{
    const Recording &r = recorded();
    ASSERT_TRUE(dirs->put_home("demos/old.vddemo", version_four_demo(r, 400)));
    demo_set_play_name("@demos/old.vddemo");
    int grid[RACE_SLOTS];
    grid_of({}, grid);
    ASSERT_EQ(race_setup(grid, 1, 0, 0, 10, 0), 1);
    ASSERT_NE(g_demo_play_file, nullptr);
    EXPECT_EQ(g_demo_version, 4);
    EXPECT_EQ(g_race.laps, 3);
    EXPECT_EQ(g_race.start_tick, DEMO_DEFAULT_START_TICK);
    ASSERT_NE(g_race.riders[2], nullptr);
    EXPECT_STREQ(bike_get_number(g_race.riders[2]), "3");
    // The second recorded rider's slot goes: the third rider's records now
    // go to the slot after it, the last records of each frame are skipped.
    race_free_rider(1);
    auto expect_frame = [&](int t) {
        ASSERT_EQ(g_race.tick, t);
        EXPECT_TRUE(same_state(packed(0), r.states[t][0], 20)) << "tick " << t;
        EXPECT_TRUE(same_state(packed(2), r.states[t][1], 20)) << "tick " << t;
    };
    for (int t = 1; t <= 300; t++)
        sim_tick();
    expect_frame(300);
    demo_seek(-1.0);
    expect_frame(172);
    EXPECT_EQ(g_demo_play_file->position, g_demo_data_offset + 173 * 3 * RIDERSTATE_V4_SIZE);
    demo_seek(1.0);
    expect_frame(300);
}

TEST_F(Demo, HeadersFromOutsideAreRefusedWhole)
{
    const std::string rider = "kx125|||\n1\n";
    const std::string long_line(2000, 'a'), long_name(DEMO_NAME_MAX + 1, 'k');
    const struct {
        const char *why;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not a demo", "XX05 1 0 3 0\nrabbithill\n" + rider},
        {"two numbers", "VD05 1\nrabbithill\n" + rider},
        {"version 6", "VD06 1 0 3 0\nrabbithill\n" + rider},
        {"41 riders", "VD05 41 0 3 0\nrabbithill\n" + rider},
        {"negative riders", "VD05 -1 0 3 0\nrabbithill\n"},
        {"time limit too big", "VD05 1 99999999999 3 0\nrabbithill\n" + rider},
        {"negative start", "VD05 1 0 3 -5\nrabbithill\n" + rider},
        {"laps beyond the bound", "VD05 1 0 1001 0\nrabbithill\n" + rider},
        {"unknown track", "VD05 1 0 3 0\nnowhere\n" + rider},
        {"track outside", "VD05 1 0 3 0\n../rabbithill\n" + rider},
        {"NUL in the track", std::string("VD05 1 0 3 0\nrabbit\0hill\n", 25) + rider},
        {"rider missing", "VD05 2 0 3 0\nrabbithill\n" + rider},
        {"number missing", "VD05 1 0 3 0\nrabbithill\nkx125\n"},
        {"no line feed", "VD05 1 0 3 0\nrabbithill\nkx125\n1"},
        {"line too long", "VD05 1 0 3 0\nrabbithill\n" + long_line + "\n1\n"},
        {"name too long", "VD05 1 0 3 0\nrabbithill\n" + long_name + "|||\n1\n"},
        {"control character", "VD05 1 0 3 0\nrabbithill\nkx\x01" "125\n1\n"},
    };
    demo_set_play_name("@demos/in.vddemo");
    for (const auto &c : cases) {
        ASSERT_TRUE(dirs->put_home("demos/in.vddemo", c.text));
        race_set_format(777, 7, 555);
        int said = g_msg_next;
        EXPECT_EQ(demo_play_open(), 0) << c.why;
        EXPECT_EQ(g_demo_play_file, nullptr) << c.why;
        EXPECT_EQ(g_demo_rider_count, 0) << c.why;
        EXPECT_EQ(g_demo_track, nullptr) << c.why;
        EXPECT_EQ(g_demo_riders[0].bike, nullptr) << c.why;
        EXPECT_EQ(g_race.time_limit, 777) << c.why;
        EXPECT_EQ(g_race.laps, 7) << c.why;
        EXPECT_EQ(g_race.start_tick, 555) << c.why;
        EXPECT_NE(said_since(said).find("Bad demo 'demos/in.vddemo'"), std::string::npos)
            << c.why << ": " << said_since(said);
    }
    // A named demo that is not there is said so; the default just is not played.
    demo_set_play_name("@demos/none.vddemo");
    int said = g_msg_next;
    EXPECT_EQ(demo_play_open(), 0);
    EXPECT_NE(said_since(said).find("Can't open demo 'demos/none.vddemo'"), std::string::npos);
    demo_set_play_name(nullptr);
    said = g_msg_next;
    EXPECT_EQ(demo_play_open(), 0);
    EXPECT_EQ(said_since(said), "");
}

TEST_F(Demo, RiderNamesAreCutToWhatTheBikeMayUse)
{
    // Three numbers: no laps, the default start; a fifth '|' ends the names;
    // skins outside the data folders or not in the data are dropped.
    ASSERT_TRUE(dirs->put_home(
        "demos/in.vddemo",
        "VD05 2 0\r\nrabbithill\r\n"
        "kx125|@../../secret.png|/etc/passwd|@wheels-alt1.png|@rider_head-alt2.png|@x.png|y\n"
        "1234\nkx125|||@nothere.png\n7\n"));
    demo_set_play_name("@demos/in.vddemo");
    ASSERT_EQ(demo_play_open(), 1);
    EXPECT_EQ(g_demo_version, 5);
    EXPECT_EQ(g_demo_rider_count, 2);
    EXPECT_STREQ(g_demo_track, "rabbithill");
    EXPECT_EQ(g_race.time_limit, 0);
    EXPECT_EQ(g_race.laps, 0);
    EXPECT_EQ(g_race.start_tick, DEMO_DEFAULT_START_TICK);
    const DemoRider &a = g_demo_riders[0], &b = g_demo_riders[1];
    EXPECT_STREQ(a.bike, "kx125");
    EXPECT_EQ(a.gear, nullptr);
    EXPECT_EQ(a.bike_graphics, nullptr);
    EXPECT_STREQ(a.wheel_graphics, "@wheels-alt1.png");
    EXPECT_STREQ(a.helmet, "@rider_head-alt2.png");
    EXPECT_STREQ(a.number, "123");
    EXPECT_STREQ(b.bike, "kx125");
    EXPECT_EQ(b.gear, nullptr);
    EXPECT_EQ(b.helmet, nullptr);
    EXPECT_STREQ(b.number, "7");
    // The riders race set-up makes of them.
    int grid[RACE_SLOTS];
    grid_of({}, grid);
    ASSERT_EQ(race_setup(grid, 1, 0, 0, 10, 0), 1);
    ASSERT_NE(g_race.riders[1], nullptr);
    EXPECT_EQ(g_race.riders[2], nullptr);
    EXPECT_STREQ(bike_get_number(g_race.riders[0]), "123");
    EXPECT_STREQ(bike_get_wheel_texture(g_race.riders[0]), "@wheels-alt1.png");
}

TEST_F(Demo, RecordingThatCannotBeWrittenIsSaidAndKeepsTheOldFile)
{
    ASSERT_TRUE(dirs->put_home("demos/default.vddemo", "the last race"));
    int grid[RACE_SLOTS];
    grid_of({{0, GRID_ROBOT}, {1, GRID_ROBOT}, {2, GRID_ROBOT}}, grid);
    ASSERT_EQ(race_setup(grid, 0, 1, 0, 1, 0), 1);
    ASSERT_NE(g_demo_record_file, nullptr);
    int said = g_msg_next;
    {
        // The disk fills a few frames in.
        FileSizeLimit full(4096);
        for (int t = 0; t < 100; t++)
            sim_tick();
    }
    EXPECT_EQ(g_demo_record_file, nullptr);
    EXPECT_NE(said_since(said).find("Can't write demo 'demos/default.vddemo': not saved"),
              std::string::npos)
        << said_since(said);
    EXPECT_EQ(tmp_read_file(home("demos/default.vddemo")), "the last race");
    EXPECT_FALSE(tmp_file_exists(home("demos/default.vddemo") + FILE_TEMP_SUFFIX));
    // The race goes on unrecorded.
    sim_tick();
    EXPECT_EQ(g_race.tick, 101);
}

TEST_F(Demo, NamedRecordingIsRenamedWhenItStops)
{
    for (const char *bad : {"", "../x.vddemo", "a/b.vddemo", "/x.vddemo"})
        EXPECT_EQ(demo_set_new_name(bad), 0) << bad;
    EXPECT_EQ(demo_set_new_name(std::string(1020, 'n').c_str()), 0);
    EXPECT_STREQ(g_demo_new_name, "");

    int grid[RACE_SLOTS];
    grid_of({{0, GRID_ROBOT}}, grid);
    ASSERT_EQ(race_setup(grid, 0, 1, 0, 1, 0), 1);
    ASSERT_EQ(demo_set_new_name("mine.vddemo"), 1);
    for (int t = 0; t < 10; t++)
        sim_tick();
    demo_record_stop();
    EXPECT_STREQ(g_demo_new_name, "");
    EXPECT_FALSE(tmp_file_exists(home("demos/default.vddemo")));
    std::string mine = tmp_read_file(home("demos/mine.vddemo"));
    EXPECT_EQ(mine.rfind("VD05 1 ", 0), 0u);

    // A name already taken is not replaced; the recording stays the default.
    ASSERT_EQ(race_setup(grid, 0, 1, 0, 1, 0), 1);
    ASSERT_EQ(demo_set_new_name("mine.vddemo"), 1);
    int said = g_msg_next;
    demo_record_stop();
    EXPECT_NE(said_since(said).find("Can't rename demo to 'demos/mine.vddemo'"), std::string::npos);
    EXPECT_EQ(tmp_read_file(home("demos/mine.vddemo")), mine);
    EXPECT_TRUE(tmp_file_exists(home("demos/default.vddemo")));
}

// The Playback Race list as the screen shows it when opened.
std::vector<std::string> playback_list()
{
    menu_open(SCREEN_PLAYBACK);
    std::vector<std::string> rows;
    for (const MenuButton &row : g_playback_rows)
        if (row.label)
            rows.push_back(row.label);
    menu_open(SCREEN_NONE);
    return rows;
}

// Races recorded in this run are listed without a restart: the one being
// recorded under the name it will have, once in name order, and a renamed
// one under its new name only.
TEST_F(Demo, RecordingsOfThisRunAreInThePlaybackList)
{
    std::filesystem::remove_all(home("demos"));
    ASSERT_TRUE(dirs->put_home("demos/zeta.vddemo", "VD05 0 0 0 0\nrabbithill\n"));
    app_build_demo_list();
    menu_playback_set_page(0);
    using List = std::vector<std::string>;
    EXPECT_EQ(playback_list(), (List{"zeta"}));

    int grid[RACE_SLOTS];
    grid_of({{0, GRID_ROBOT}}, grid);
    ASSERT_EQ(race_setup(grid, 0, 1, 0, 1, 0), 1);
    for (int t = 0; t < 10; t++)
        sim_tick();
    EXPECT_EQ(playback_list(), (List{"default", "zeta"})) << "while it records";
    ASSERT_EQ(demo_record_stop(), 1);
    EXPECT_EQ(playback_list(), (List{"default", "zeta"}));
    EXPECT_STREQ(g_demo_paths[0], "demos/default.vddemo");

    // Named while recording: the old default stays until the stop moves the
    // new one onto the name.
    ASSERT_EQ(race_setup(grid, 0, 1, 0, 1, 0), 1);
    ASSERT_EQ(demo_set_new_name("alpha.vddemo"), 1);
    sim_tick();
    EXPECT_EQ(playback_list(), (List{"alpha", "default", "zeta"}));
    demo_record_stop();
    EXPECT_EQ(playback_list(), (List{"alpha", "zeta"}));

    // The listed demo plays what was recorded.
    menu_open(SCREEN_PLAYBACK);
    demo_set_play_name((std::string("@") + g_demo_paths[0]).c_str());
    menu_open(SCREEN_NONE);
    grid_of({}, grid);
    ASSERT_EQ(race_setup(grid, 1, 0, 0, 10, 0), 1);
    EXPECT_NE(g_demo_play_file, nullptr);
    EXPECT_EQ(g_demo_rider_count, 1);
    std::filesystem::remove_all(home("demos"));
}

TEST_F(Demo, OnlineRecordingShowsTheRidersASecondLate)
{
    int grid[RACE_SLOTS];
    grid_of({{0, GRID_ROBOT}, {1, GRID_ROBOT}}, grid);
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 1, 0), 1);
    race_set_rider(0, g_race.riders[0], DRIVER_LOCAL);
    race_set_rider(2, bike_create("cr125", 2, "7", nullptr, nullptr, nullptr, nullptr),
                   DRIVER_REMOTE);
    // Connected, watching: the own rider is not recorded, the others are,
    // with what the server said of them and from their history.
    g_net_socket = 99;
    g_net_client_id = 0;
    g_net_grid_slot = NET_NONE;
    ASSERT_EQ(net_parse_rider_info(1, "kx125|@rider_body-alt1.png|||@rider_head.png\n42\nAl"), 1);
    ASSERT_EQ(net_parse_rider_info(2, "cr125\n7\nBo"), 1);
    net_history_reset();
    uint8_t a[2][RIDERSTATE_SIZE], b[2][RIDERSTATE_SIZE];
    for (int k = 0; k < 2; k++) {
        Bike *bike = g_race.riders[1 + k];
        riderstate_pack(bike, a[k]);
        net_history_push(1 + k, 0, a[k]);
        bike_translate(bike, 3, 0, 2);
        riderstate_pack(bike, b[k]);
        net_history_push(1 + k, 8, b[k]);
    }
    demo_record_start();
    for (int t = 0; t <= 127 + 8; t++) {
        race_set_tick(t);
        demo_record_frame();
    }
    demo_record_stop();
    g_net_socket = -1;
    g_net_client_id = NET_NONE;
    net_clear_riders();

    std::string file = tmp_read_file(home("demos/default.vddemo"));
    const std::string head = "rabbithill\nkx125|@rider_body-alt1.png|||@rider_head.png\n42\n"
                             "cr125||||\n7\n";
    size_t at = file.find(head);
    ASSERT_EQ(file.rfind("VD05 2 0 1 ", 0), 0u) << file;
    ASSERT_NE(at, std::string::npos) << file;
    std::string frames = file.substr(at + head.size());
    // Nothing in the first 127 ticks, then the states from tick 0 on.
    ASSERT_EQ(frames.size(), 9u * 2 * RIDERSTATE_SIZE);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(frames.substr(k * RIDERSTATE_SIZE, RIDERSTATE_SIZE),
                  std::string((const char *)a[k], RIDERSTATE_SIZE));
        EXPECT_EQ(frames.substr((16 + k) * RIDERSTATE_SIZE, RIDERSTATE_SIZE),
                  std::string((const char *)b[k], RIDERSTATE_SIZE));
    }
}

} // namespace
