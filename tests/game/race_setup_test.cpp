// Race set-up of each kind of race on the generated "rabbithill": the grid
// and who rides it, the robot draw, the clock and lap targets, places on the
// ground behind the start gates, the time trial's start, network races, a
// track that does not load, and the "--warp" restart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "assets/file.h"
#include "assets/msg.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/tick.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/race_fixture.h"

namespace {

struct Setup : ::testing::Test {
    static DataDirs *dirs;

    static void SetUpTestSuite()
    {
        // A track whose height field does not read, beside the real one.
        dirs = race_open_generated_data([](DataDirs &d) {
            ASSERT_TRUE(d.put_home("broken/terrain.hf", "not a height field"));
        });
        ASSERT_EQ(g_track_count, 2);
    }
    static void TearDownTestSuite() { race_close_generated_data(dirs); }
    void SetUp() override { choose_track("rabbithill"); }

    static void choose_track(const char *dir)
    {
        for (int i = 0; i < g_track_count; i++)
            if (!strcmp(g_track_dirs[i], dir))
                g_opt_track.index = i;
    }
    static void grid_of(int codes[RACE_SLOTS], std::initializer_list<std::pair<int, int>> set)
    {
        for (int i = 0; i < RACE_SLOTS; i++)
            codes[i] = GRID_EMPTY;
        for (auto [slot, code] : set)
            codes[slot] = code;
    }
    static const dReal *frame_at(int slot)
    {
        return dBodyGetPosition(bike_get_frame_body(g_race.riders[slot]));
    }
    // Where the bike was put down: the frame's place less its rest offset,
    // turned with the frame.
    static void placed_at(int slot, double *x, double *z)
    {
        const Bike *b = g_race.riders[slot];
        const dReal *p = frame_at(slot), *r = dBodyGetRotation(bike_get_frame_body(b));
        const float *o = b->model.frame_pos;
        *x = p[0] - (r[0] * o[0] + r[1] * o[1] + r[2] * o[2]);
        *z = p[2] - (r[8] * o[0] + r[9] * o[1] + r[10] * o[2]);
    }
    static std::string numbers()
    {
        std::string out;
        for (Bike *b : g_race.riders)
            out += b ? std::string(bike_get_number(b)) + " " : "- ";
        return out;
    }
};
DataDirs *Setup::dirs;

TEST_F(Setup, NewRaceLaysOutItsGrid)
{
    int grid[RACE_SLOTS];
    grid_of(grid, {{0, GRID_HUMAN}, {16, GRID_HUMAN}});
    for (int i = 1; i < 16; i++)
        grid[i] = GRID_ROBOT;
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 3, 0), 1);

    EXPECT_EQ(g_race.tick, 0);
    EXPECT_EQ(g_race.ready_tick, 640);
    EXPECT_GE(g_race.start_tick, 13 * 128);
    EXPECT_LT(g_race.start_tick, 15 * 128);
    EXPECT_EQ(g_race.laps, 3);
    EXPECT_EQ(g_race.final_lap, 3);
    EXPECT_EQ(g_race.halfway_lap, 2);
    EXPECT_FALSE(g_time_trial);
    EXPECT_FALSE(g_terrain->frozen);
    EXPECT_EQ(g_sim_clock.start_tick, g_race.start_tick);

    // One player (the second human's slot stays empty), fifteen robots.
    EXPECT_EQ(g_race.driver[0], DRIVER_LOCAL);
    EXPECT_EQ(g_watched_slot, 0);
    EXPECT_STREQ(bike_get_model_name(g_race.riders[0]), ui_choice_text(&g_opt_bike));
    EXPECT_STREQ(bike_get_number(g_race.riders[0]), g_opt_number.buffer);
    std::set<std::string> plates;
    for (int i = 1; i < 16; i++) {
        ASSERT_NE(g_race.riders[i], nullptr) << i;
        EXPECT_EQ(g_race.driver[i], DRIVER_ROBOT) << i;
        plates.insert(bike_get_number(g_race.riders[i]));
    }
    EXPECT_EQ(plates.size(), 15u) << "every robot drawn once";
    for (int i = 16; i < RACE_SLOTS; i++) {
        EXPECT_EQ(g_race.riders[i], nullptr) << i;
        EXPECT_EQ(g_race.driver[i], DRIVER_REMOTE) << i;
    }
    EXPECT_EQ(g_race.order_count, 16);

    // A gate for every slot: each rider stands just behind its own gate.
    ASSERT_EQ(g_gates.start_count, START_GATE_MAX);
    for (int p = 0; p < 16; p++) {
        double x, z;
        placed_at(p, &x, &z);
        float h = g_gates.start_heading[p];
        double dx = x - g_gates.start_pos[p][0], dz = z - g_gates.start_pos[p][2];
        EXPECT_NEAR(dx * std::sin(h) + dz * std::cos(h), 0.625, 1e-3) << p;
        EXPECT_NEAR(dx * std::cos(h) - dz * std::sin(h), 0, 1e-3) << p;
    }
    for (int i = 0; i < 16; i++) {
        const Bike *b = g_race.riders[i];
        for (const WheelContact *w : {&b->front_contact, &b->rear_contact}) {
            const dReal *c = dBodyGetPosition(w->body);
            float ground = terrain_height(g_terrain, (float)c[0], (float)c[2]);
            EXPECT_GE(c[1] - w->torus_radius - w->tube_radius, ground - 1e-4) << i;
            EXPECT_LT(c[1] - w->torus_radius - w->tube_radius, ground + 8) << i;
        }
    }
    // The player's grid spot, the start gates up.
    const dReal *own = frame_at(0);
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(g_start_position[k], (float)own[k]);
    for (int g = 0; g < g_gates.start_count; g++)
        EXPECT_EQ(g_start_gate_drop[g], 1.0f);

    // Sixteen riders behind eight gates (the track's first eight): two rows,
    // the second 10 ft further back along each gate's heading.
    g_gates.start_count = 8;
    int rows = race_setup(grid, 0, 0, 0, 3, 0);
    for (int p = 0; rows && p < 8; p++) {
        const dReal *front = frame_at(p), *back = frame_at(p + 8);
        float h = g_gates.start_heading[p];
        double along = (back[0] - front[0]) * std::sin(h) + (back[2] - front[2]) * std::cos(h);
        double across = (back[0] - front[0]) * std::cos(h) - (back[2] - front[2]) * std::sin(h);
        EXPECT_NEAR(along, 10, 1e-3) << p;
        EXPECT_NEAR(across, 0, 1e-3) << p;
    }
    g_gates.start_count = START_GATE_MAX;
    EXPECT_EQ(rows, 1);
}

TEST_F(Setup, TimedRaceStartsWithItsLapsUndecided)
{
    int grid[RACE_SLOTS];
    grid_of(grid, {{0, GRID_ROBOT}, {1, GRID_ROBOT}});
    ASSERT_EQ(race_setup(grid, 0, 0, 600 * 128, 2, 1), 1);
    EXPECT_EQ(g_race.time_limit, 600 * 128);
    EXPECT_EQ(g_race.halfway_lap, RACE_LAP_UNDECIDED);
    EXPECT_EQ(g_race.final_lap, RACE_LAP_UNDECIDED);
}

TEST_F(Setup, EmptyGridGetsOneRobotButNotInPlayback)
{
    int grid[RACE_SLOTS];
    grid_of(grid, {});
    frame_watch_slot(7);
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 1000, 0), 1);
    EXPECT_EQ(g_race.driver[0], DRIVER_ROBOT);
    EXPECT_EQ(g_race.order_count, 1);
    EXPECT_EQ(g_watched_slot, 0) << "the watched slot without a bike follows the leader";

    // Playing back with no demo to play: nobody rides, and nothing is
    // touched that is not there.
    ASSERT_EQ(race_setup(grid, 1, 0, 0, 10, 0), 1);
    EXPECT_EQ(g_race.order_count, 0);
    for (Bike *b : g_race.riders)
        EXPECT_EQ(b, nullptr);
    EXPECT_EQ(g_watched_slot, 0);
}

TEST_F(Setup, RobotsByNumberAndByEngine)
{
    int grid[RACE_SLOTS];
    grid_of(grid, {{0, GRID_ROBOT_NUMBER + 59},
                   {1, GRID_ROBOT_NUMBER + 59},
                   {2, GRID_ROBOT_TWO_STROKE},
                   {3, GRID_ROBOT_FOUR_STROKE},
                   {4, GRID_ROBOT_NUMBER + 7}, // no such plate: the next drawn
                   {5, 6},                    // a code nothing makes: empty
                   {6, GRID_ROBOT_NUMBER + 0}}); // plate 0, a series may name it
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 2, 0), 1);
    EXPECT_STREQ(bike_get_number(g_race.riders[0]), "59");
    EXPECT_STREQ(bike_get_model_name(g_race.riders[0]), "yz250f_se(2006)");
    EXPECT_STRNE(bike_get_number(g_race.riders[1]), "59") << "asked twice: once";
    EXPECT_NE(strstr(bike_get_model_name(g_race.riders[2]), "125"), nullptr);
    EXPECT_NE(strstr(bike_get_model_name(g_race.riders[3]), "250"), nullptr);
    EXPECT_NE(g_race.riders[4], nullptr);
    EXPECT_EQ(g_race.riders[5], nullptr);
    EXPECT_NE(g_race.riders[6], nullptr);

    // The roster's plates and bikes, and the alias table before bike_create.
    EXPECT_STREQ(g_robot_roster[0].number, "20");
    EXPECT_STREQ(g_robot_roster[79].number, "99");
    EXPECT_STREQ(g_robot_roster[39].bike, "yz250f_se(2006)");
    EXPECT_STREQ(race_bike_alias("crf250"), "crf250(2008)");
    EXPECT_STREQ(race_bike_alias("crf250(2009)"), "crf250(2009)");
    // Every look the roster names is in the data set.
    for (const RobotEntry &r : g_robot_roster)
        for (const char *name : {r.rider_texture, r.head_texture, r.bike_texture, r.wheel_texture}) {
            DataStream *f = name ? file_open(name, "rb") : nullptr;
            EXPECT_TRUE(!name || f) << r.number << " " << name;
            file_close(f);
        }
    for (const RobotEntry &r : g_robot_roster) {
        if (!strcmp(race_bike_alias(r.bike), r.bike)) {
            EXPECT_TRUE(strstr(r.bike, "125") || !strcmp(r.bike, "yz250f_se(2006)")) << r.number;
        }
    }
}

TEST_F(Setup, SameReplacedTickSameDraw)
{
    int grid[RACE_SLOTS];
    grid_of(grid, {});
    for (int i = 0; i < 12; i++)
        grid[i] = GRID_ROBOT;
    race_set_tick(777);
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 2, 0), 1);
    std::string first = numbers();
    int start = g_race.start_tick;
    race_set_tick(777);
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 2, 0), 1);
    EXPECT_EQ(numbers(), first);
    EXPECT_EQ(g_race.start_tick, start);
    race_set_tick(778);
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 2, 0), 1);
    EXPECT_NE(numbers(), first);
}

TEST_F(Setup, TimeTrialStartsBeforeTheLapLine)
{
    ASSERT_EQ(race_setup(nullptr, 0, 0, 0, 1000, 0), 1);
    EXPECT_TRUE(g_time_trial);
    EXPECT_EQ(g_time_trial_best, 0);
    EXPECT_EQ(g_time_trial_last, 0);
    EXPECT_EQ(g_race.tick, 300 * 128);
    EXPECT_EQ(g_race.order_count, 1);
    EXPECT_EQ(g_race.driver[0], DRIVER_LOCAL);
    EXPECT_EQ(g_watched_slot, 0);

    // At the checkpoint of the gate before the lap line, facing along it.
    int g = g_gates.first_lap_count - 2;
    ASSERT_GE(g, 0);
    EXPECT_EQ(race_gates_passed(g_race.riders[0]), g);
    int entry = g_gates.lap_gates[g] % GATE_NO_SEGMENT;
    const Checkpoint *c = &g_gates.checkpoints[entry];
    double x, z;
    placed_at(0, &x, &z);
    EXPECT_NEAR(x, c->pos[0], 1e-3);
    EXPECT_NEAR(z, c->pos[2], 1e-3);
    const dReal *r = dBodyGetRotation(bike_get_frame_body(g_race.riders[0]));
    // The body's forward axis is -z: its world direction is minus the third
    // column.
    float fx = (float)-r[2], fz = (float)-r[10], dl = std::hypot(c->dir[0], c->dir[2]);
    EXPECT_NEAR(fx * c->dir[0] / dl + fz * c->dir[2] / dl, 1.0, 1e-3);

    // A new attempt: back to the same place, no last lap.
    bike_translate(g_race.riders[0], 50, 0, 50);
    g_race.riders[0]->next_crossing = g + 5;
    race_time_trial_reset();
    EXPECT_EQ(race_gates_passed(g_race.riders[0]), g);
    placed_at(0, &x, &z);
    EXPECT_NEAR(x, c->pos[0], 1e-3);
    EXPECT_NEAR(z, c->pos[2], 1e-3);
}

TEST_F(Setup, NetworkRaceFreezesTheGroundAndPlacesPeersApart)
{
    for (int i = 0; i < NET_SLOTS; i++) {
        g_net_participants[i] = GRID_EMPTY;
        g_net_riders[i] = {};
    }
    g_net_participants[3] = GRID_HUMAN;
    g_net_participants[0] = g_net_participants[7] = GRID_NETWORK;
    for (int slot : {0, 3, 7})
        g_net_riders[slot].bike = "kx125";
    strcpy(g_net_riders[7].number, "77");
    g_net_client_id = 3;
    g_net_grid_slot = 5;
    g_net_start_delay = 2000;
    g_net_track_name = track_list_find("rabbithill");
    ASSERT_EQ(race_setup(g_net_participants, 0, 0, 0, 3, 0), 1);
    EXPECT_TRUE(g_terrain->frozen);
    EXPECT_EQ(g_race.start_tick, 2000);
    EXPECT_EQ(g_race.driver[3], DRIVER_LOCAL);
    EXPECT_EQ(g_watched_slot, 3);
    EXPECT_STREQ(bike_get_number(g_race.riders[7]), "77");
    for (int slot : {0, 7}) {
        EXPECT_EQ(g_race.driver[slot], DRIVER_REMOTE);
        EXPECT_FALSE(dBodyIsEnabled(bike_get_frame_body(g_race.riders[slot])));
        EXPECT_NEAR(frame_at(slot)[0] - frame_at(0)[0], 25.0 * slot, 1e-3);
    }
    EXPECT_TRUE(dBodyIsEnabled(bike_get_frame_body(g_race.riders[3])));
    // The own rider stands at its grid slot's gate.
    float h = g_gates.start_heading[5];
    double x, z;
    placed_at(3, &x, &z);
    EXPECT_NEAR(x, g_gates.start_pos[5][0] + std::sin(h) * 0.625, 1e-3);
    EXPECT_NEAR(z, g_gates.start_pos[5][2] + std::cos(h) * 0.625, 1e-3);

    g_net_client_id = g_net_grid_slot = NET_NONE;
    g_net_track_name = nullptr;
    // An offline race after it thaws the ground again.
    int grid[RACE_SLOTS];
    grid_of(grid, {{0, GRID_ROBOT}});
    ASSERT_EQ(race_setup(grid, 0, 0, 0, 3, 0), 1);
    EXPECT_FALSE(g_terrain->frozen);
}

TEST_F(Setup, TrackThatDoesNotLoadLeavesNoRaceAndSaysSo)
{
    int grid[RACE_SLOTS];
    grid_of(grid, {{0, GRID_ROBOT}});
    choose_track("broken");
    int first = g_msg_next;
    EXPECT_EQ(race_setup(grid, 0, 0, 0, 3, 0), 0);
    EXPECT_EQ(g_track_dir, nullptr);
    for (Bike *b : g_race.riders)
        EXPECT_EQ(b, nullptr);
    EXPECT_EQ(g_race.order_count, 0);
    std::string said;
    for (int i = first; i != g_msg_next; i = (i + 1) % MSG_LINES)
        said += g_msg_lines[i];
    EXPECT_NE(said.find("Can't load track 'broken'"), std::string::npos) << said;

    choose_track("rabbithill");
    EXPECT_EQ(race_setup(grid, 0, 0, 0, 3, 0), 1);
    EXPECT_STREQ(g_track_dir, "rabbithill");
}

TEST_F(Setup, WarpRestartsOnceTheLeaderIsThroughTheFinalLap)
{
    int grid[RACE_SLOTS];
    grid_of(grid, {{0, GRID_ROBOT}, {1, GRID_ROBOT}});
    race_set_grid(grid);
    ASSERT_EQ(race_setup(g_grid, 0, 0, 0, 1, 0), 1);
    FrameState f;
    frame_start(&f, &g_frame_system_host);
    g_warp = 1;
    ui_number_set(&g_opt_laps, 4);
    // One gate short of the lap: nothing yet.
    for (int gate = 0; gate < g_gates.first_lap_count - 1; gate++)
        race_cross(g_race.riders[1], gate);
    frame_end_pass(&f);
    EXPECT_EQ(g_race.laps, 1);
    race_cross(g_race.riders[1], g_gates.first_lap_count - 1);
    frame_end_pass(&f);
    g_warp = 0;
    // The next race, the grid moved one slot on.
    EXPECT_EQ(g_race.laps, 4);
    EXPECT_EQ(g_grid[0], GRID_EMPTY);
    EXPECT_EQ(g_grid[1], GRID_ROBOT);
    EXPECT_EQ(g_grid[2], GRID_ROBOT);
    EXPECT_EQ(g_race.riders[0], nullptr);
    EXPECT_NE(g_race.riders[2], nullptr);
    EXPECT_EQ(race_gates_passed(g_race.riders[1]), 0);
    config_reset_defaults();
}

} // namespace
