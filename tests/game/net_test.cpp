// The race-server client against the tests' own race server on loopback,
// with races set up on the generated "rabbithill": the handshake to a race
// and through a restart, the ways a server can say no, the password, remote
// riders moved by relayed states (racing and watching), the reliable channel
// both ways, lap times into the standings, datagrams that must change
// nothing, simulated loss and lag, leaving, and the time warp.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/msg.h"
#include "game/bike_setup.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/menu.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/snapshot.h"
#include "game/tick.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/riderstate.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "tests/support/race_fixture.h"
#include "tests/support/race_server.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

void put(Bytes &b, const std::string &text)
{
    b.insert(b.end(), text.begin(), text.end());
}

const char *BOT_ZERO = "kx125\n12\nBot Twelve";
const char *BOT_TWO = "crf250|@rider_body-alt1.png|||@rider_head-alt2.png\n44\nBot Four";

struct Net : ::testing::Test {
    static DataDirs *dirs;
    static uint8_t rabbithill_hash[20];
    RaceServer server;
    RsConfig config;

    static void SetUpTestSuite()
    {
        dirs = race_open_generated_data();
        // Loaded once for its digest; the network races reuse it.
        ASSERT_TRUE(track_set_dir("rabbithill"));
        ASSERT_TRUE(track_load());
        memcpy(rabbithill_hash, g_track_hash, sizeof rabbithill_hash);
    }
    static void TearDownTestSuite() { race_close_generated_data(dirs); }

    void SetUp() override
    {
        msg_reset();
        net_reset();
        net_set_password(nullptr);
        g_menu_screen = SCREEN_NONE;
        memcpy(config.track_hash, rabbithill_hash, sizeof config.track_hash);
        config.race_id = 7;
        config.first_tick = 1000;
        config.start_tick = 13 * 128;
    }
    void TearDown() override
    {
        net_reset();
        net_set_password(nullptr);
        g_net_fake_lag = 0;
        g_net_fake_loss = 0;
        g_menu_screen = SCREEN_NONE;
    }

    void open(std::initializer_list<std::pair<int, const char *>> bots = {{0, BOT_ZERO},
                                                                           {2, BOT_TWO}})
    {
        ASSERT_NE(race_server_open(&server, config), 0);
        for (auto [slot, info] : bots)
            ASSERT_EQ(race_server_add_bot(&server, slot, info), 1);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(server.port); }
    void connect() { net_connect(address().c_str()); }

    // One step of both ends: the server takes what came and ticks, then the
    // client's step, and the race's while the client has a server clock.
    void step()
    {
        race_server_poll(&server);
        race_server_tick(&server);
        net_tick();
        if (g_track_dir && g_net_socket >= 0 && g_net_server_tick > 0)
            sim_tick();
        msg_advance_clock(SIM_STEP);
    }
    int steps_until(const std::function<bool()> &done, int max = 10 * 128)
    {
        for (int i = 0; i < max; i++) {
            if (done())
                return 1;
            step();
        }
        return done();
    }
    void run(int n)
    {
        for (int i = 0; i < n; i++)
            step();
    }
    void race_to_start()
    {
        open();
        connect();
        ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_RACING; }));
    }
    int client() const { return race_server_first_client(&server); }
    void send_raw(const Bytes &b, int from_impostor = 0)
    {
        ASSERT_EQ(race_server_send_raw(&server, client(), b.data(), b.size(), from_impostor), 1);
    }
    void reliable_raw(uint32_t sequence, int sub_kind, const std::string &payload)
    {
        Bytes b = {NET_MSG_RELIABLE};
        put(b, sequence);
        b.push_back((uint8_t)sub_kind);
        put(b, payload);
        send_raw(b);
    }

    static int seen(const std::string &line)
    {
        for (const char *l : g_msg_lines)
            if (!strncmp(l, line.c_str(), line.size()))
                return 1;
        return 0;
    }
    static int count_seen(const std::string &line)
    {
        int n = 0;
        for (const char *l : g_msg_lines)
            n += !strncmp(l, line.c_str(), line.size());
        return n;
    }
    static const dReal *frame_at(int slot)
    {
        return dBodyGetPosition(bike_get_frame_body(g_race.riders[slot]));
    }
};
DataDirs *Net::dirs;
uint8_t Net::rabbithill_hash[20];

// The packed states of a kx125 standing at x positions along a line across
// the middle of the track, and where its frame was in each.
std::vector<RiderState> states_along(const std::vector<float> &xs, float z,
                                     std::vector<double> *frame_x = nullptr)
{
    std::vector<RiderState> out;
    Bike *b = bike_create("kx125", 39, "1", nullptr, nullptr, nullptr, nullptr);
    for (float x : xs) {
        race_place_bike(b, x, z, 0);
        RiderState s;
        riderstate_pack(b, s.bytes);
        out.push_back(s);
        if (frame_x)
            frame_x->push_back(dBodyGetPosition(bike_get_frame_body(b))[0]);
    }
    bike_free(b);
    return out;
}

} // namespace

TEST_F(Net, HandshakeToARaceAndThroughARestart)
{
    open();
    connect();
    int steps = 0;
    ASSERT_TRUE(steps_until([&] { return ++steps, g_net_state == NET_STATE_RACING; }));
    // Each answer's next message goes out in the step that took it.
    EXPECT_LT(steps, 16);

    // The server saw the whole handshake from slot 1, between its riders.
    ASSERT_EQ(client(), 1);
    const RsRider &me = server.riders[1];
    char info[NET_RIDER_INFO_ROOM];
    net_build_rider_info(info, sizeof info);
    EXPECT_EQ(me.info, info);
    EXPECT_EQ(me.hello_password, 0);
    EXPECT_EQ(me.client_version, (uint32_t)NET_CLIENT_VERSION);
    EXPECT_EQ(me.phase, RS_STARTED);
    for (const char *line :
         {"Contacting server\n", "Sending client info\n", "Sending track acknowledgment\n",
          "3 laps"})
        EXPECT_TRUE(seen(line)) << line;

    // The race the grid message set up: the server's track frozen, its start,
    // its riders remote and this player local in its own slot.
    EXPECT_EQ(g_net_client_id, 1);
    EXPECT_EQ(g_net_grid_slot, 1);
    EXPECT_EQ(g_net_race_id, 7u);
    EXPECT_STREQ(g_track_dir, "rabbithill");
    EXPECT_TRUE(g_terrain->frozen);
    EXPECT_EQ(g_race.start_tick, 13 * 128);
    EXPECT_EQ(g_race.laps, 3);
    for (int slot : {0, 2}) {
        ASSERT_NE(g_race.riders[slot], nullptr) << slot;
        EXPECT_EQ(g_race.driver[slot], DRIVER_REMOTE) << slot;
        EXPECT_EQ(g_net_participants[slot], GRID_NETWORK) << slot;
    }
    EXPECT_STREQ(bike_get_model_name(g_race.riders[0]), "kx125");
    EXPECT_STREQ(bike_get_number(g_race.riders[0]), "12");
    EXPECT_STREQ(bike_get_model_name(g_race.riders[2]), "crf250(2008)");
    EXPECT_STREQ(g_net_riders[2].gear, "@rider_body-alt1.png");
    EXPECT_STREQ(g_net_riders[2].helmet, "@rider_head-alt2.png");
    ASSERT_NE(g_race.riders[1], nullptr);
    EXPECT_EQ(g_race.driver[1], DRIVER_LOCAL);
    EXPECT_EQ(g_watched_slot, 1);
    EXPECT_STREQ(bike_get_number(g_race.riders[1]), g_opt_number.buffer);
    // The first server tick moved the race clock to the server's.
    EXPECT_GE(g_race.tick, 1000);
    EXPECT_LE(std::abs(g_net_server_tick - g_race.tick), 8);

    // Racing: the own state every fourth tick, echoed back as the round trip.
    int states = me.received[NET_MSG_STATE];
    run(64);
    EXPECT_EQ(me.received[NET_MSG_STATE] - states, 16);
    EXPECT_EQ(me.state_tick % 4, 0u);
    EXPECT_NEAR((double)me.state_tick, g_race.tick, 8);
    EXPECT_GE(g_net_rider_lag[1], 0);
    EXPECT_LE(g_net_rider_lag[1], 8);
    EXPECT_EQ(net_history_newest_tick(1), g_race.tick - 1);

    // A restart: acknowledged, then the new race's handshake and set-up.
    race_server_restart(&server);
    ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_RESTART_ACK; }));
    EXPECT_EQ(g_net_race_id, 8u);
    ASSERT_TRUE(steps_until(
        [] { return g_net_state == NET_STATE_RACING && g_net_grid_slot != NET_NONE; }, 5 * 128));
    EXPECT_TRUE(seen("Sending restart\n"));
    EXPECT_EQ(me.phase, RS_STARTED);
    EXPECT_EQ(g_net_race_id, 8u);
    EXPECT_EQ(g_race.driver[1], DRIVER_LOCAL);
    EXPECT_EQ(g_race.driver[0], DRIVER_REMOTE);

    // Leaving says so once and goes offline.
    net_leave();
    race_server_poll(&server);
    EXPECT_EQ(server.disconnects, 1);
    EXPECT_EQ(client(), -1);
    EXPECT_EQ(g_net_socket, -1);
    EXPECT_EQ(g_net_server, nullptr);
    EXPECT_EQ(g_net_client_id, NET_NONE);
    EXPECT_EQ(g_net_state, NET_STATE_HELLO);
}

// A player message naming this client itself is no other player: it would
// stand in for the riders announced after it.
TEST_F(Net, APlayerMessageForTheClientsOwnIdIsIgnored)
{
    open();
    connect();
    for (int i = 0; i < 128 && g_net_state != NET_STATE_TRACK_ACK; i++) {
        race_server_poll(&server);
        race_server_tick(&server);
        net_tick();
        msg_advance_clock(SIM_STEP);
    }
    // The track acknowledgment is out; ahead of the server's answer:
    ASSERT_EQ(g_net_state, NET_STATE_TRACK_ACK);
    Bytes b = {NET_MSG_PLAYER};
    put(b, 7);
    put(b, (uint32_t)g_net_client_id);
    put(b, "kx125\n1\nMe again");
    send_raw(b);
    ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_RACING; }));
    EXPECT_EQ(g_net_participants[0], GRID_NETWORK);
    ASSERT_NE(g_race.riders[0], nullptr);
    EXPECT_STREQ(bike_get_number(g_race.riders[0]), "12");
    EXPECT_EQ(g_race.driver[1], DRIVER_LOCAL);
}

struct RefusalCase {
    const char *name;
    std::function<void(RsConfig &)> change;
    const char *password; // the client's
    std::string line;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

struct NetRefusal : Net, ::testing::WithParamInterface<RefusalCase> {};

// Each way the handshake can end: the reason on the message line, the
// disconnect said and answered, the client offline.
TEST_P(NetRefusal, EndsOfflineWithItsReason)
{
    GetParam().change(config);
    net_set_password(GetParam().password);
    open();
    connect();
    ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_DISCONNECTING; }));
    EXPECT_TRUE(seen(GetParam().line)) << GetParam().line;
    // The disconnect went out in the step that made the decision.
    race_server_poll(&server);
    EXPECT_EQ(server.disconnects, 1);
    ASSERT_TRUE(steps_until([] { return g_net_server == nullptr; }, 4));
    EXPECT_TRUE(seen("Disconnected\n"));
    EXPECT_EQ(g_net_socket, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NetRefusal,
    ::testing::Values(
        RefusalCase{"OtherServerVersion", [](RsConfig &c) { c.version = 3; }, nullptr,
                    "Server version does not match client version\n"},
        RefusalCase{"TrackNotInstalled", [](RsConfig &c) { c.track = "nosuchtrack"; }, nullptr,
                    "Can't find track 'nosuchtrack'\n"},
        // The track name cut at 150 characters; the ring keeps 127 of the line.
        RefusalCase{"LongTrackName", [](RsConfig &c) { c.track = std::string(300, 'x'); },
                    nullptr, "Can't find track '" + std::string(109, 'x')},
        RefusalCase{"TrackModified", [](RsConfig &c) { c.track_hash[7] ^= 1; }, nullptr,
                    "Client track modified - does not match server's track (rabbithill)\n"},
        RefusalCase{"WrongPassword",
                    [](RsConfig &c) {
                        c.cookie = 0x12345678;
                        c.require_password = 1;
                        netmsg_password_proof("secret", c.cookie, c.password_proof);
                    },
                    "guess", "Wrong password"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

TEST_F(Net, PasswordTravelsOnlyAsItsProofAndAFullServerKeepsBeingAsked)
{
    config.cookie = 0x12345678;
    config.require_password = 1;
    config.keep_datagrams = 1;
    netmsg_password_proof("s3cret-word", config.cookie, config.password_proof);
    net_set_password("s3cret-word");
    race_to_start();
    EXPECT_EQ(server.riders[client()].hello_password, 1);
    for (const Bytes &d : server.datagrams)
        EXPECT_EQ(std::string(d.begin(), d.end()).find("s3cret"), std::string::npos);
    for (const char *line : g_msg_lines)
        EXPECT_EQ(strstr(line, "s3cret"), nullptr) << line;
    net_reset();
    race_server_close(&server);

    // A full server: said each time, the hellos go on.
    config = RsConfig();
    config.max_clients = 0;
    open({});
    connect();
    run(3 * 128 + 8);
    EXPECT_EQ(g_net_state, NET_STATE_HELLO);
    EXPECT_GE(count_seen("Server is full\n"), 3);
    EXPECT_GE(count_seen("Contacting server\n"), 4);
}

TEST_F(Net, RemoteRidersMoveFromRelayedStates)
{
    race_to_start();
    float mid = g_terrain->size * 0.5f;
    std::vector<float> xs;
    for (int k = 0; k < 8; k++)
        xs.push_back(mid + 2.0f * k);
    std::vector<double> frame_x;
    std::vector<RiderState> states = states_along(xs, mid, &frame_x);

    // A racing client puts each newer state on the bike at once and moves it
    // on from there until the next (half a foot a tick here).
    uint32_t tick = (uint32_t)g_race.tick;
    for (int k = 0; k < 8; k++) {
        race_server_set_state(&server, 0, tick + 4 * k, states[k].bytes, 5);
        ASSERT_TRUE(steps_until([&] { return g_net_rider_tick[0] == (int)(tick + 4 * k); }, 4))
            << k;
        double moved = frame_at(0)[0] - frame_x[k];
        EXPECT_GE(moved, -0.01) << k;
        EXPECT_LE(moved, 0.5 * (g_race.tick - (tick + 4 * k)) + 0.01) << k;
    }
    EXPECT_EQ(g_net_rider_lag[0], 5);
    EXPECT_EQ(net_history_newest_tick(0), (int)(tick + 28));
    // A state no newer than the last one is not taken again: the bike goes
    // on from the newest.
    race_server_set_state(&server, 0, tick, states[0].bytes, 5);
    run(8);
    EXPECT_EQ(g_net_rider_tick[0], (int)(tick + 28));
    EXPECT_GT(frame_at(0)[0], frame_x[7]);
}

TEST_F(Net, AWatchingClientShowsTheOthersASecondBehind)
{
    config.watch_only = 1;
    race_to_start();
    ASSERT_EQ(g_net_grid_slot, NET_NONE);
    EXPECT_EQ(g_race.driver[1], DRIVER_LOCAL);
    float mid = g_terrain->size * 0.5f;
    std::vector<float> xs;
    for (int k = 0; k < 64; k++)
        xs.push_back(mid + 0.5f * k);
    std::vector<RiderState> states = states_along(xs, mid);
    const float offset = g_race.riders[0]->model.frame_pos[0];

    // A state every fourth tick, 64 of them; the bike follows 127 ticks late.
    uint32_t first = (uint32_t)g_race.tick;
    for (int k = 0; k < 64; k++) {
        race_server_set_state(&server, 0, first + 4 * k, states[k].bytes);
        run(4);
    }
    EXPECT_EQ(g_net_rider_tick[0], (int)(first + 252));
    // The last tick posed the bike from the state of tick - 1 - 127, half
    // way between two stored ones when that falls between them.
    double wanted = g_race.tick - 1 - NET_HISTORY_DELAY - (double)first;
    ASSERT_GT(wanted, 0);
    EXPECT_NEAR(frame_at(0)[0], mid + 0.5 * wanted / 4 + offset, 0.05);
    // It collides with nobody: its own rider keeps to itself.
    EXPECT_EQ(net_history_newest_tick(1), SNAPSHOT_EMPTY);
}

TEST_F(Net, ChatAndRiderDetailsBothWaysInOrderOnce)
{
    config.first_tick = 1000;
    open();
    connect();
    net_tick(); // the socket opens and the hello goes out
    // Queued before the welcome, sent with the id and cookie it gave.
    ASSERT_EQ(net_queue_chat("first words"), 1);
    ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_RACING; }));
    const RsRider &me = server.riders[client()];
    ASSERT_TRUE(steps_until([&] { return me.chats.size() == 1; }));
    EXPECT_EQ(me.chats[0], "first words");
    ASSERT_EQ(net_queue_chat(std::string(500, 'c').c_str()), 1);
    ASSERT_EQ(net_queue_chat(""), 1);
    ASSERT_TRUE(steps_until([&] { return me.chats.size() == 3; }));
    EXPECT_EQ(me.chats[1], std::string(466, 'c'));
    EXPECT_EQ(me.chats[2], "");

    // Changed details wait for the Bike Setup screen to close.
    g_menu_screen = SCREEN_BIKE_SETUP;
    net_mark_info_dirty();
    run(128);
    EXPECT_TRUE(me.infos.empty());
    g_menu_screen = SCREEN_NONE;
    ASSERT_TRUE(steps_until([&] { return me.infos.size() == 1; }));
    char info[NET_RIDER_INFO_RELIABLE_ROOM];
    net_build_rider_info(info, sizeof info);
    EXPECT_EQ(me.infos[0], info);
    EXPECT_FALSE(g_net_info_dirty);

    // The server's chat, then messages 1, 3, 2, 3 again (and one far ahead)
    // hand-made: each acknowledged, each delivered once and in order.
    race_server_chat(&server, client(), "Bot Twelve: hi");
    ASSERT_TRUE(steps_until([] { return seen("Bot Twelve: hi"); }));
    run(2);
    int acks = me.received[NET_MSG_ACK];
    reliable_raw(1, NET_REL_CHAT, "one");
    reliable_raw(3, NET_REL_CHAT, "three");
    reliable_raw(1000, NET_REL_CHAT, "far ahead");
    run(2);
    EXPECT_TRUE(seen("one"));
    EXPECT_FALSE(seen("three"));
    reliable_raw(3, NET_REL_CHAT, "three");
    reliable_raw(2, NET_REL_CHAT, "two");
    run(2);
    EXPECT_EQ(me.received[NET_MSG_ACK] - acks, 4) << "the one far ahead is not acknowledged";
    EXPECT_FALSE(seen("far ahead"));
    int at = -1;
    for (const char *want : {"one", "two", "three"}) {
        int found = -1;
        for (int i = 0; i < MSG_LINES; i++)
            if (!strcmp(g_msg_lines[i], want))
                found = found < 0 ? i : -2;
        EXPECT_GT(found, at) << want << ": once, after the one before";
        at = found;
    }
    // An old one is acknowledged again and not shown again.
    reliable_raw(2, NET_REL_CHAT, "two again");
    run(2);
    EXPECT_EQ(me.received[NET_MSG_ACK] - acks, 5);
    EXPECT_FALSE(seen("two again"));

    // The server's options and value.
    g_opt_arcade.index = 1;
    bike_set_arcade(g_race.riders[client()], 1);
    reliable_raw(4, NET_REL_OPTION, "no_arcade");
    race_server_value(&server, client(), 0xfeedu);
    run(4);
    EXPECT_TRUE(g_net_no_arcade);
    EXPECT_TRUE(seen("Arcade physics disabled"));
    EXPECT_FALSE(bike_get_arcade(g_race.riders[client()]));
    EXPECT_EQ(g_net_server_value, 0xfeedu);
    g_opt_arcade.index = 0;
}

TEST_F(Net, LapTimesReachTheStandings)
{
    race_to_start();
    const int own = g_net_client_id;
    ASSERT_GT(g_gates.first_lap_count, 0);
    ASSERT_GT(g_gates.normal_lap_count, 0);
    const int course_end =
        g_gates.first_lap_count + g_gates.normal_lap_count * (RACE_LAPS_MAX + 1);
    auto lap_times = [&](uint32_t race_id, std::vector<std::array<uint32_t, 3>> entries,
                         uint32_t count) {
        Bytes p;
        put(p, race_id);
        put(p, count);
        for (auto &e : entries)
            for (uint32_t v : e)
                put(p, v);
        return std::string(p.begin(), p.end());
    };

    // The bot in slot 2 crosses gates 0 and 1: logged, its next gate moved
    // on, and it leads.
    race_server_lap_times(&server, own, {{2, 0, 1500}, {2, 1, 1700}});
    run(2);
    Bike *bot = g_race.riders[2];
    EXPECT_EQ(race_gates_passed(bot), 2);
    EXPECT_EQ(race_gate_tick(bot, 1), 1700);
    EXPECT_EQ(g_race.order[0].slot, 2);

    // What changes nothing: another race, this client's own id, an empty
    // slot, gates outside the course, an id beyond the slots, a count that
    // promises more than there is.
    uint32_t seq = server.riders[own].out_sequence;
    struct Ignored {
        const char *what;
        std::string payload;
    } ignored[] = {
        {"other race", lap_times(8, {{0, 5, 1800}}, 1)},
        {"own id", lap_times(7, {{(uint32_t)own, 5, 1800}}, 1)},
        {"empty slot", lap_times(7, {{30, 5, 1800}}, 1)},
        {"gate -1", lap_times(7, {{0, 0xffffffffu, 1800}}, 1)},
        {"gate past the course", lap_times(7, {{0, (uint32_t)course_end, 1800}}, 1)},
        {"id 40", lap_times(7, {{40, 5, 1800}}, 1)},
        {"id 2^32 - 1", lap_times(7, {{0xffffffffu, 5, 1800}}, 1)},
        {"promised, not there", lap_times(7, {}, 5)},
        {"shorter than its head", std::string("\x07\0\0", 3)},
    };
    for (const Ignored &c : ignored) {
        reliable_raw(seq++, NET_REL_LAP_TIMES, c.payload);
        run(1);
        EXPECT_EQ(race_gates_passed(g_race.riders[0]), 0) << c.what;
        EXPECT_EQ(race_gates_passed(bot), 2) << c.what;
    }
    EXPECT_EQ(g_race.order[0].slot, 2);

    // A lap-times message cut to the reliable room on arriving out of order:
    // only the crossings in its first 484 bytes count.
    std::vector<std::array<uint32_t, 3>> many;
    for (uint32_t g = 0; g < NET_LAP_TIMES_MAX; g++)
        many.push_back({0, g, 1500 + g});
    std::string big = lap_times(7, many, (uint32_t)many.size());
    ASSERT_LE(6 + big.size(), (size_t)NET_DATAGRAM_MAX);
    reliable_raw(seq + 1, NET_REL_LAP_TIMES, big);
    reliable_raw(seq, NET_REL_CHAT, "before it");
    run(2);
    EXPECT_EQ(race_gates_passed(g_race.riders[0]), (NET_RELIABLE_MAX - 6 - 8) / 12);

    // This rider's own crossings go to the server as they happen.
    race_cross(g_race.riders[own], 0);
    ASSERT_TRUE(steps_until([&] { return !server.riders[own].lap_reports.empty(); }, 128));
    const RsLapReport &r = server.riders[own].lap_reports[0];
    EXPECT_EQ(r.race_id, 7u);
    EXPECT_EQ(r.gate, 0);
    EXPECT_EQ(r.tick, race_gate_tick(g_race.riders[own], 0));
}

namespace {

struct Entry {
    uint32_t word; // slot | lag << 6
    uint32_t tick;
    const uint8_t *state;
};

Bytes states_message(uint32_t race_id, uint32_t server_tick, uint32_t echo, uint32_t count,
                     const std::vector<Entry> &entries)
{
    Bytes b = {NET_MSG_STATE};
    put(b, race_id);
    put(b, server_tick);
    put(b, echo);
    put(b, count);
    for (const Entry &e : entries) {
        put(b, e.word);
        put(b, e.tick);
        b.insert(b.end(), e.state, e.state + RIDERSTATE_SIZE);
    }
    return b;
}

} // namespace

TEST_F(Net, StatesAreTakenOnlyWhenNewerAndNotFarAhead)
{
    race_to_start();
    float mid = g_terrain->size * 0.5f;
    std::vector<RiderState> s = states_along({mid, mid + 10, mid + 20, mid + 30}, mid);
    const float offset = g_race.riders[0]->model.frame_pos[0];
    uint32_t server_tick = server.tick;
    auto x0 = [&] { return frame_at(0)[0] - offset; };

    // Ticks from the race tick at arrival.
    struct Case {
        const char *what;
        int64_t ahead;
        int state;
        int taken;
    } cases[] = {
        {"a newer state", 1, 1, 1},
        {"one beyond the race tick + 8192", 8193, 2, 0},
        {"a tick that is negative as a signed number", -(int64_t)g_race.tick - 16, 2, 0},
        {"the race tick + 8192", 8192, 2, 1},
        {"an older one after it", 8000, 3, 0},
    };
    for (const Case &c : cases) {
        uint32_t tick = (uint32_t)(g_race.tick + c.ahead);
        send_raw(states_message(7, server_tick, 0, 1, {{0, tick, s[c.state].bytes}}));
        step();
        EXPECT_EQ(g_net_rider_tick[0] == (int)tick, c.taken) << c.what;
        if (c.taken) {
            EXPECT_NEAR(x0(), mid + 10 * c.state, 0.5) << c.what;
        }
    }
    EXPECT_NEAR(x0(), mid + 20, 0.5);
    uint32_t now = (uint32_t)g_race.tick;

    // Entries for this client's own slot or beyond the slots move nothing.
    const dReal own_x = frame_at(1)[0];
    send_raw(states_message(7, server_tick, 0, 2,
                            {{1, now + 9000, s[3].bytes}, {63, now + 9000, s[3].bytes}}));
    step();
    EXPECT_NEAR(frame_at(1)[0], own_x, 0.5);
    EXPECT_EQ(g_net_rider_tick[1], 0);

    // A count promising more entries than came: the whole ones are taken, the
    // rest of the datagram (its clock too) dropped.
    int before = g_net_server_tick;
    send_raw(states_message(7, (uint32_t)before + 5000, 0, 3, {{2, now + 100, s[0].bytes}}));
    step();
    EXPECT_TRUE(seen("State packet too small"));
    EXPECT_EQ(g_net_rider_tick[2], (int)now + 100);
    EXPECT_LT(g_net_server_tick, before + 100);
}

TEST_F(Net, GarbageShortSpoofedAndReplayedDatagramsChangeNothing)
{
    race_to_start();
    Bike *const riders[3] = {g_race.riders[0], g_race.riders[1], g_race.riders[2]};
    const dReal x0 = frame_at(0)[0];
    const uint32_t race_id = g_net_race_id;
    const int lines = g_msg_next;
    float mid = g_terrain->size * 0.5f;
    RiderState s = states_along({mid + 50}, mid)[0];
    uint32_t ahead = (uint32_t)g_race.tick + 10;

    // Whole messages of every kind the server sends, each of which would
    // change something when taken.
    auto hash = std::string((const char *)rabbithill_hash, 20);
    auto make = [&](std::initializer_list<uint32_t> words, const std::string &tail, uint8_t kind) {
        Bytes b = {kind};
        for (uint32_t w : words)
            put(b, w);
        put(b, tail);
        return b;
    };
    std::vector<Bytes> whole = {
        make({5, 99, 4}, "", NET_MSG_WELCOME),
        make({7, 0, 3, 100}, hash + "rabbithill", NET_MSG_RACE),
        make({7, 3}, "kx125\n1\nX", NET_MSG_PLAYER),
        make({7, 3}, "kx125\n1\nX", NET_MSG_GRID),
        make({7, 900000, 5}, "", NET_MSG_TICK),
        states_message(7, 900000, 5, 1, {{0, ahead, s.bytes}}),
        make({0xabc}, "", NET_MSG_SERVER_VALUE),
        make({race_id + 1}, "", NET_MSG_RESTART),
        make({0}, std::string(1, (char)NET_REL_CHAT) + "taken", NET_MSG_RELIABLE),
        make({0}, "", NET_MSG_ACK),
    };
    std::vector<Bytes> datagrams;
    // Each cut short of its layout.
    const int layout[] = {13, 37, 9, 9, 13, 17 + NET_STATE_ENTRY_SIZE, 5, 5, 6, 5};
    for (size_t k = 0; k < whole.size(); k++)
        for (int n = 1; n < layout[k]; n++)
            datagrams.emplace_back(whole[k].begin(), whole[k].begin() + n);
    // Ids out of range: a player or welcome id of 40 or more, a grid slot
    // above 40, a states entry for slot 40 or 63.
    datagrams.push_back(make({40, 1, 4}, "", NET_MSG_WELCOME));
    datagrams.push_back(make({7, 45}, "kx125\n1\nX", NET_MSG_PLAYER));
    datagrams.push_back(make({7, 41}, "kx125\n1\nX", NET_MSG_GRID));
    datagrams.push_back(
        states_message(7, server.tick, 0, 2, {{40, ahead, s.bytes}, {63, ahead, s.bytes}}));
    // Replays that the state, race or clock rules out: the handshake's
    // messages again, a server tick beyond the bound.
    datagrams.push_back(make({7, 1, 4}, "", NET_MSG_WELCOME));
    datagrams.push_back(make({7, 0, 3, 100}, hash + "rabbithill", NET_MSG_RACE));
    datagrams.push_back(make({7, 1}, BOT_ZERO, NET_MSG_GRID));
    datagrams.push_back(make({7, 0}, BOT_ZERO, NET_MSG_PLAYER));
    datagrams.push_back(make({7, NET_SERVER_TICK_MAX + 1, 0}, "", NET_MSG_TICK));
    datagrams.push_back(make({race_id}, "", NET_MSG_RESTART));
    datagrams.push_back(states_message(race_id + 1, server.tick, 0, 1, {{0, ahead, s.bytes}}));
    datagrams.push_back(make({12}, "", 12));
    datagrams.push_back(make({12}, "", 19));
    // Noise of every kind but the three that need no more than their kind
    // byte (disconnect, kick, restart) and the server value.
    std::mt19937 random(20240611);
    for (int i = 0; i < 400; i++) {
        Bytes b(1 + random() % NET_DATAGRAM_MAX);
        for (uint8_t &c : b)
            c = (uint8_t)random();
        if (b[0] == NET_MSG_DISCONNECT || b[0] == NET_MSG_KICK || b[0] == NET_MSG_RESTART ||
            b[0] == NET_MSG_SERVER_VALUE)
            b[0] = 200;
        datagrams.push_back(b);
    }
    for (const Bytes &d : datagrams) {
        send_raw(d);
        if (datagrams.size() % 16 == 0)
            step();
    }
    // From anyone but the server, not even a disconnect counts.
    for (const Bytes &d : {make({}, "", NET_MSG_DISCONNECT), make({}, "bye", NET_MSG_KICK),
                           whole[5], whole[7], whole[8]})
        send_raw(d, 1);
    run(8);

    EXPECT_EQ(g_net_state, NET_STATE_RACING);
    EXPECT_EQ(g_net_client_id, 1);
    EXPECT_EQ(g_net_grid_slot, 1);
    EXPECT_EQ(g_net_race_id, race_id);
    EXPECT_NE(g_net_server_value, 0xabcu);
    EXPECT_LE(g_net_server_tick, (int)server.tick + 8);
    for (int slot = 0; slot < 3; slot++)
        EXPECT_EQ(g_race.riders[slot], riders[slot]) << "no second set-up";
    for (int slot = 0; slot < NET_SLOTS; slot++)
        EXPECT_EQ(g_net_rider_tick[slot], 0) << slot;
    EXPECT_NEAR(frame_at(0)[0], x0, 0.5);
    for (int i = lines; i != g_msg_next; i = (i + 1) % MSG_LINES)
        EXPECT_TRUE(!strcmp(g_msg_lines[i], "State packet too small") ||
                    !strcmp(g_msg_lines[i], "Server is full\n"))
            << g_msg_lines[i];
}

TEST_F(Net, SimulatedLossAndLag)
{
    // All lost means all: not one of thousands of messages gets through.
    race_to_start();
    g_net_fake_loss = 100;
    g_net_server_value = 0;
    for (int batch = 0; batch < 40; batch++) {
        for (uint32_t i = 1; i <= 100; i++)
            race_server_value(&server, client(), i);
        step();
    }
    EXPECT_EQ(g_net_server_value, 0u);
    net_reset();
    race_server_close(&server);

    // A fifth of a second of lag: the welcome is taken no sooner.
    g_net_fake_loss = 0;
    g_net_fake_lag = 0.2;
    open();
    connect();
    net_tick();
    double sent = g_game_time;
    ASSERT_TRUE(steps_until([] { return g_net_state != NET_STATE_HELLO; }));
    EXPECT_GE(g_game_time - sent, 0.2 - 1e-9);
    EXPECT_LT(g_game_time - sent, 0.2 + 2 * SIM_STEP);
    ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_RACING; }));
    net_reset();
    race_server_close(&server);

    // Half lost and a little late: the race is joined all the same and the
    // reliable channel gets through.
    g_net_fake_loss = 50;
    g_net_fake_lag = 0.05;
    open();
    connect();
    ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_RACING; }, 30 * 128));
    ASSERT_EQ(net_queue_chat("through the noise"), 1);
    const RsRider &me = server.riders[client()];
    ASSERT_TRUE(steps_until([&] { return me.chats.size() == 1; }, 30 * 128));
    EXPECT_EQ(me.chats[0], "through the noise");
}

TEST_F(Net, LeavingAndBeingLeft)
{
    // Disconnect from the menu: said until answered.
    race_to_start();
    net_disconnect();
    EXPECT_EQ(g_net_state, NET_STATE_DISCONNECTING);
    ASSERT_TRUE(steps_until([] { return g_net_server == nullptr; }, 8));
    EXPECT_EQ(server.disconnects, 1);
    EXPECT_TRUE(seen("Disconnected\n"));
    race_server_close(&server);

    // A server that never answers is asked five times, a second apart.
    msg_reset();
    config.answer_disconnect = 0;
    race_to_start();
    net_disconnect();
    ASSERT_TRUE(steps_until([] { return g_net_server == nullptr; }, 8 * 128));
    race_server_poll(&server);
    EXPECT_EQ(server.disconnects, NET_DISCONNECT_TRIES);
    EXPECT_EQ(count_seen("Disconnecting\n"), NET_DISCONNECT_TRIES);
    EXPECT_TRUE(seen("Disconnected\n"));
    EXPECT_EQ(g_net_socket, -1);
    race_server_close(&server);

    // The server's own disconnect, and a kick with its reason.
    config.answer_disconnect = 1;
    race_to_start();
    race_server_disconnect(&server, client());
    ASSERT_TRUE(steps_until([] { return g_net_server == nullptr; }, 2));
    race_server_close(&server);
    msg_reset();
    race_to_start();
    race_server_kick(&server, client(), "Too slow for this server");
    ASSERT_TRUE(steps_until([] { return g_net_server == nullptr; }, 4));
    EXPECT_TRUE(seen("Too slow for this server"));
    EXPECT_EQ(server.disconnects, 1);
    race_server_close(&server);

    // Before the welcome, Disconnect is offline at once.
    config.max_clients = 0;
    open({});
    connect();
    run(4);
    msg_reset();
    net_disconnect();
    EXPECT_EQ(g_net_server, nullptr);
    EXPECT_EQ(g_net_socket, -1);
    EXPECT_TRUE(seen("Disconnected\n"));
}

TEST_F(Net, ServerAddressesResolveWithoutWaiting)
{
    open();
    // A name is looked up beside the loop; a port of 0 or no host is refused.
    net_connect(("localhost:" + std::to_string(server.port)).c_str());
    net_tick();
    EXPECT_EQ(g_net_socket, -1) << "still looking the name up";
    for (int i = 0; i < 5000 && g_net_socket < 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        step();
    }
    ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_RACING; }));
    net_reset();
    for (const char *bad : {"127.0.0.1:0", "", ":4000"}) {
        msg_reset();
        net_connect(bad);
        ASSERT_TRUE(steps_until([] { return g_net_server == nullptr; }, 4)) << bad;
        EXPECT_TRUE(seen("Can't resolve address\n")) << bad;
        EXPECT_EQ(g_net_socket, -1) << bad;
    }
}

TEST(NetClock, TheFrameAdvanceIsDrawnTowardTheServersClock)
{
    struct Case {
        int behind;    // server tick - race tick - 1
        int started;   // the race tick past the start
        double factor; // of the frame advance
    } cases[] = {
        {0, 0, 1.0},       {0, 1, 1.0},
        {128, 0, 4.0},     {1280, 0, 4.0},    // at most four times faster before the start
        {8, 0, 1.1875},    {8, 1, 1.0625},    // an eighth faster at most once racing
        {16, 1, 1.125},    {1280, 1, 1.125},
        {-64, 1, 0.75},    {-64, 0, 0.75},    // ahead: slower, at most by half
        {-12800, 1, 0.5},
    };
    for (const Case &c : cases) {
        race_set_format(0, 3, 2000);
        race_set_tick(c.started ? 3000 : 1000);
        g_net_server_tick = g_race.tick + 1 + c.behind;
        EXPECT_NEAR(net_stretch_advance(0.01), 0.01 * c.factor, 1e-9)
            << c.behind << " " << c.started;
    }
    g_net_server_tick = 0;
    race_set_tick(0);
}
