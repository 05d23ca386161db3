// The game's message encoders and decoder over the socket layer against the
// tests' own race server on loopback: the handshake to a race, states relayed
// between riders, the reliable channel both ways, restarts, passwords, full
// servers, disconnects, and datagrams from an impostor told apart by sender.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/netmsg.h"
#include "game/udp.h"
#include "tests/support/race_server.h"

namespace {

const char *TRACK_HEX = "00112233445566778899aabbccddeeff01234567";

// A hand-driven client: the handshake steps are the test's.
struct Client {
    RaceServer *server;
    int socket = -1;
    UdpAddress address;
    NetSession session = {40, 0};
    uint32_t race_id = 0;
    UdpAddress last_sender;

    explicit Client(RaceServer *s) : server(s)
    {
        socket = udp_open();
        EXPECT_GE(socket, 0);
        std::string text = "127.0.0.1:" + std::to_string(s->port);
        EXPECT_EQ(udp_resolve(&address, text.c_str(), NET_DEFAULT_PORT), UDP_RESOLVE_DONE);
    }
    ~Client() { udp_close(socket); }

    void send(const uint8_t *bytes, int n) { EXPECT_EQ(udp_send(socket, bytes, n, &address), n); }
    void send_word(int kind, uint32_t word)
    {
        uint8_t b[NET_WORD_MESSAGE_SIZE];
        send(b, netmsg_write_word(b, kind, &session, word));
    }
    void send_reliable(uint32_t sequence, int sub_kind, const std::string &payload)
    {
        uint8_t b[NET_RELIABLE_MAX];
        send(b, netmsg_write_reliable(b, sizeof b, &session, sequence, sub_kind, payload.data(),
                                      (int)payload.size()));
    }

    // The next datagram that decodes, with the server handling what came in
    // meanwhile; 0 when none comes. `raw` keeps the datagram's bytes.
    int next(NetMessage *m, std::vector<uint8_t> *raw = nullptr)
    {
        static uint8_t buffer[NET_DATAGRAM_MAX];
        for (int i = 0; i < 500; i++) {
            race_server_poll(server);
            int n = udp_receive(socket, buffer, sizeof buffer, &last_sender);
            if (n >= 0 && netmsg_decode(buffer, n, m)) {
                if (raw)
                    raw->assign(buffer, buffer + n);
                return 1;
            }
            if (n < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }
    static int is_clock(int kind) { return kind == NET_MSG_TICK || kind == NET_MSG_STATE; }
    // The next datagram, which must be of this kind; the clock's tick and
    // states messages in between are passed over unless one is asked for.
    NetMessage expect(int kind)
    {
        NetMessage m;
        int got;
        while ((got = next(&m)) && is_clock(m.kind) && !is_clock(kind)) {
        }
        EXPECT_EQ(got, 1) << "waiting for kind " << kind;
        EXPECT_EQ(m.kind, kind);
        return m;
    }
    // Nothing but the clock arrives while the server handles what is pending.
    void expect_quiet()
    {
        race_server_poll(server);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        race_server_poll(server);
        uint8_t buffer[NET_DATAGRAM_MAX];
        NetMessage m;
        for (int n; (n = udp_receive(socket, buffer, sizeof buffer, &last_sender)) >= 0;)
            EXPECT_TRUE(netmsg_decode(buffer, n, &m) && is_clock(m.kind)) << (int)buffer[0];
    }

    // hello -> welcome -> client info -> race -> track ack -> players, grid ->
    // start ack. Returns the player ids announced.
    std::vector<int> join(const char *info, const char *password = nullptr)
    {
        uint8_t b[NET_DATAGRAM_MAX];
        send(b, netmsg_write_hello(b, password != nullptr, 0x1234));
        NetMessage w = expect(NET_MSG_WELCOME);
        session = {w.client_id, w.cookie};
        uint8_t proof[4], identity[NET_IDENTITY_BLOCK_SIZE] = {};
        netmsg_password_proof(password, session.cookie, proof);
        send(b, netmsg_write_client_info(b, sizeof b, &session, proof, identity, info));
        NetMessage race;
        if (!next(&race) || race.kind != NET_MSG_RACE)
            return {-1};
        race_id = race.race_id;
        return acknowledge_track();
    }
    std::vector<int> acknowledge_track()
    {
        send_word(NET_MSG_TRACK_ACK, race_id);
        std::vector<int> players;
        NetMessage m;
        while (next(&m) && m.kind == NET_MSG_PLAYER)
            players.push_back(m.client_id);
        EXPECT_EQ(m.kind, NET_MSG_GRID);
        send_word(NET_MSG_START_ACK, race_id);
        race_server_poll(server);
        return players;
    }
};

void run_ticks(RaceServer *s, int n)
{
    for (int i = 0; i < n; i++)
        race_server_tick(s);
}

std::vector<uint8_t> state_bytes(int first)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < NET_STATE_BYTES; i++)
        b.push_back((uint8_t)(first + i));
    return b;
}

class RaceServerTest : public ::testing::Test {
protected:
    RaceServer server;
    RsConfig config;
    void SetUp() override
    {
        config.race_id = 5;
        config.laps = 3;
        config.start_tick = 1792;
        race_server_hash_from_hex(config.track_hash, TRACK_HEX);
    }
    void open()
    {
        ASSERT_NE(race_server_open(&server, config), 0);
        ASSERT_EQ(race_server_add_bot(&server, 0, "kx125\n12\nBot"), 1);
    }
};

} // namespace

TEST_F(RaceServerTest, HandshakeToARaceAndStatesRelayedBetweenRiders)
{
    open();
    race_server_set_state(&server, 0, 100, state_bytes(0).data(), 3);
    Client ann(&server), bob(&server);

    // Step by step for the first client, checking each answer's fields.
    uint8_t b[NET_DATAGRAM_MAX];
    ann.send(b, netmsg_write_hello(b, 0, 0x1234));
    NetMessage m = ann.expect(NET_MSG_WELCOME);
    EXPECT_EQ(m.client_id, 1); // slot 0 is the server's own rider
    EXPECT_EQ(m.version, NET_SERVER_VERSION);
    EXPECT_TRUE(udp_address_equal(&ann.last_sender, &ann.address));
    ann.session = {m.client_id, m.cookie};
    EXPECT_EQ(server.riders[1].identity, 0x1234u);
    EXPECT_EQ(server.riders[1].client_version, (uint32_t)NET_CLIENT_VERSION);

    uint8_t proof[4] = {}, identity[NET_IDENTITY_BLOCK_SIZE] = {};
    ann.send(b, netmsg_write_client_info(b, sizeof b, &ann.session, proof, identity, "cr125\n7\nAnn"));
    m = ann.expect(NET_MSG_RACE);
    EXPECT_EQ(m.race_id, 5u);
    EXPECT_EQ(m.laps, 3);
    EXPECT_EQ(m.start_tick, 1792);
    EXPECT_EQ(memcmp(m.track_hash, config.track_hash, 20), 0);
    EXPECT_STREQ(m.text, "rabbithill");
    EXPECT_EQ(server.riders[1].info, "cr125\n7\nAnn");
    ann.race_id = m.race_id;

    ann.send_word(NET_MSG_TRACK_ACK, 5);
    m = ann.expect(NET_MSG_PLAYER);
    EXPECT_EQ(m.client_id, 0);
    EXPECT_STREQ(m.text, "kx125\n12\nBot");
    ASSERT_EQ(net_parse_rider_info(m.client_id, m.text), 1);
    EXPECT_STREQ(g_net_riders[0].name, "Bot");
    m = ann.expect(NET_MSG_GRID);
    EXPECT_EQ(m.grid_slot, 1);
    EXPECT_STREQ(m.text, "cr125\n7\nAnn");
    // A bike acknowledgment past the last player brings the grid alone again.
    uint8_t ack[NET_BIKE_ACK_SIZE];
    ann.send(ack, netmsg_write_bike_ack(ack, &ann.session, 5, 0));
    ann.expect(NET_MSG_GRID);
    ann.send_word(NET_MSG_START_ACK, 5);
    race_server_poll(&server);
    EXPECT_EQ(server.riders[1].phase, RS_STARTED);

    // Without a state of its own, the echo is 0; the bot's entry comes along.
    run_ticks(&server, 4 - server.tick % 4);
    m = ann.expect(NET_MSG_STATE);
    EXPECT_EQ(m.server_tick, server.tick);
    EXPECT_EQ(m.echo_tick, 0u);
    ASSERT_EQ(m.entries, 1);
    NetStateEntry e;
    ASSERT_EQ(netmsg_state_entry(&m, 0, &e), 1);
    EXPECT_EQ(e.slot, 0);
    EXPECT_EQ(e.lag, 3u);
    EXPECT_EQ(e.tick, 100u);
    EXPECT_EQ(std::vector<uint8_t>(e.state, e.state + NET_STATE_BYTES), state_bytes(0));

    // The second client hears of both; the first one's state reaches it.
    EXPECT_EQ(bob.join("yz125\n8\nBob"), (std::vector<int>{0, 1}));
    EXPECT_EQ(bob.session.client_id, 2);
    uint8_t st[NET_STATE_SIZE];
    ann.send(st, netmsg_write_state(st, &ann.session, 5, m.server_tick, 240, state_bytes(60).data()));
    race_server_poll(&server);
    EXPECT_EQ(server.riders[1].state_tick, 240u);
    run_ticks(&server, 4);
    m = bob.expect(NET_MSG_STATE);
    ASSERT_EQ(m.entries, 2);
    ASSERT_EQ(netmsg_state_entry(&m, 1, &e), 1);
    EXPECT_EQ(e.slot, 1);
    EXPECT_EQ(e.tick, 240u);
    EXPECT_EQ(std::vector<uint8_t>(e.state, e.state + NET_STATE_BYTES), state_bytes(60));
    // Ann's own echo is her race tick; Bob has no state yet, so only the bot.
    m = ann.expect(NET_MSG_STATE);
    EXPECT_EQ(m.echo_tick, 240u);
    EXPECT_EQ(m.entries, 1);

    // A state of another race is not taken.
    ann.send(st, netmsg_write_state(st, &ann.session, 4, 0, 999, state_bytes(1).data()));
    race_server_poll(&server);
    EXPECT_EQ(server.riders[1].state_tick, 240u);
}

TEST_F(RaceServerTest, ReliableMessagesBothWaysWithAcknowledgments)
{
    open();
    Client ann(&server), bob(&server);
    ann.join("cr125\n7\nAnn");
    bob.join("yz125\n8\nBob");

    // Client to server: out of order and twice, each acknowledged at once,
    // delivered once and in order.
    ann.send_reliable(1, NET_REL_CHAT, "second");
    EXPECT_EQ(ann.expect(NET_MSG_ACK).sequence, 1u);
    ann.send_reliable(0, NET_REL_CHAT, "first");
    EXPECT_EQ(ann.expect(NET_MSG_ACK).sequence, 0u);
    ann.send_reliable(1, NET_REL_CHAT, "second");
    EXPECT_EQ(ann.expect(NET_MSG_ACK).sequence, 1u);
    uint8_t report[NET_LAP_REPORT_SIZE];
    netmsg_write_lap_report(report, 5, 3, 2900);
    ann.send_reliable(2, NET_REL_LAP_TIMES, std::string((const char *)report, sizeof report));
    EXPECT_EQ(ann.expect(NET_MSG_ACK).sequence, 2u);
    EXPECT_EQ(server.riders[1].chats, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(server.riders[1].lap_reports.size(), 1u);
    EXPECT_EQ(server.riders[1].lap_reports[0].gate, 3);
    EXPECT_EQ(server.riders[1].lap_reports[0].tick, 2900);

    // Relayed to the other client as the server's own reliable messages, one
    // in flight at a time: each comes only once the one before is acknowledged.
    std::vector<uint8_t> raw;
    NetMessage m;
    ASSERT_EQ(bob.next(&m, &raw), 1);
    ASSERT_EQ(m.kind, NET_MSG_RELIABLE);
    EXPECT_EQ(m.sequence, 0u);
    EXPECT_EQ(m.sub_kind, NET_REL_CHAT);
    EXPECT_STREQ(m.text, "Ann: first");
    bob.expect_quiet();
    // Unacknowledged, it comes again after the resend time.
    run_ticks(&server, RS_RESEND_TICKS);
    m = bob.expect(NET_MSG_RELIABLE);
    EXPECT_EQ(m.sequence, 0u);
    bob.send_word(NET_MSG_ACK, 0);
    m = bob.expect(NET_MSG_RELIABLE);
    EXPECT_EQ(m.sequence, 1u);
    EXPECT_STREQ(m.text, "Ann: second");
    bob.send_word(NET_MSG_ACK, 1);
    ASSERT_EQ(bob.next(&m, &raw), 1);
    EXPECT_EQ(m.sub_kind, NET_REL_LAP_TIMES);
    NetLapTimes times;
    ASSERT_EQ(netmsg_read_lap_times(m.payload, m.payload_length, &times), 1);
    EXPECT_EQ(times.race_id, 5u);
    ASSERT_EQ(times.count, 1);
    EXPECT_EQ(times.entries[0].client_id, 1);
    EXPECT_EQ(times.entries[0].gate, 3);
    EXPECT_EQ(times.entries[0].tick, 2900);
    // An acknowledgment of another number leaves the head in flight.
    bob.send_word(NET_MSG_ACK, 7);
    race_server_poll(&server);
    EXPECT_EQ(server.riders[2].outbox.size(), 1u);
    bob.send_word(NET_MSG_ACK, 2);
    race_server_poll(&server);
    EXPECT_TRUE(server.riders[2].outbox.empty());
    run_ticks(&server, RS_RESEND_TICKS * 2);
    bob.expect_quiet(); // nothing is resent

    // A rider information update replaces what the grid sends next.
    ann.send_reliable(3, NET_REL_RIDER_INFO, "kx125\n9\nAnn");
    ann.expect(NET_MSG_ACK);
    EXPECT_EQ(server.riders[1].info, "kx125\n9\nAnn");
    // Options, lap times and values the test makes the server send.
    race_server_option(&server, 1, "no_arcade");
    m = ann.expect(NET_MSG_RELIABLE);
    EXPECT_EQ(m.sub_kind, NET_REL_OPTION);
    EXPECT_STREQ(m.text, "no_arcade");
    race_server_value(&server, 1, 77);
    EXPECT_EQ(ann.expect(NET_MSG_SERVER_VALUE).value, 77u);
}

TEST_F(RaceServerTest, RestartsRepeatUntilAcknowledgedThenTheHandshakeRunsAgain)
{
    open();
    Client ann(&server);
    ann.join("cr125\n7\nAnn");
    race_server_restart(&server);
    NetMessage m = ann.expect(NET_MSG_RESTART);
    EXPECT_EQ(m.race_id, 6u);
    run_ticks(&server, RS_RESTART_TICKS);
    for (;;) { // states stop; the restart comes again
        ASSERT_EQ(ann.next(&m), 1);
        if (m.kind == NET_MSG_RESTART)
            break;
        EXPECT_NE(m.kind, NET_MSG_STATE);
    }
    ann.send_word(NET_MSG_RESTART, 5); // the old race's id: not an answer
    ann.expect_quiet();
    ann.send_word(NET_MSG_RESTART, 6);
    m = ann.expect(NET_MSG_RACE);
    EXPECT_EQ(m.race_id, 6u);
    ann.race_id = 6;
    EXPECT_EQ(ann.acknowledge_track(), std::vector<int>{0});
    EXPECT_EQ(server.riders[1].phase, RS_STARTED);

    // A restart request is counted; this server restarts on it when asked to.
    ann.send_word(NET_MSG_RESTART_REQUEST, 1);
    race_server_poll(&server);
    EXPECT_EQ(server.restart_requests, 1);
    EXPECT_EQ(server.race_id, 6u);
}

TEST_F(RaceServerTest, PasswordFullServerKickAndDisconnect)
{
    config.require_password = 1;
    config.cookie = 0xdeadbeef; // RIPEMD-160("secret" + cookie) gives b3fc746f
    memcpy(config.password_proof, "\xb3\xfc\x74\x6f", 4);
    config.max_clients = 2;
    open();
    Client ann(&server), bob(&server), cid(&server);
    EXPECT_EQ(ann.join("cr125\n7\nAnn", "secret"), std::vector<int>{0});

    // A wrong password is kicked with a reason; its disconnect is answered.
    EXPECT_EQ(bob.join("yz125\n8\nBob", "guess"), std::vector<int>{-1}); // kicked
    EXPECT_EQ(server.riders[2].kind, RS_EMPTY);
    uint8_t b[NET_DATAGRAM_MAX];
    bob.send(b, netmsg_write_hello(b, 1, 0));
    NetMessage m = bob.expect(NET_MSG_WELCOME);
    bob.session = {m.client_id, m.cookie};
    uint8_t proof[4] = {}, identity[NET_IDENTITY_BLOCK_SIZE] = {};
    bob.send(b, netmsg_write_client_info(b, sizeof b, &bob.session, proof, identity, "x"));
    EXPECT_STREQ(bob.expect(NET_MSG_KICK).text, "Wrong password");
    bob.send(b, netmsg_write_disconnect(b, &bob.session));
    bob.expect(NET_MSG_DISCONNECT);

    // Two clients at most: a third is told the server is full.
    bob.join("yz125\n8\nBob", "secret");
    cid.send(b, netmsg_write_hello(b, 1, 0));
    cid.expect(NET_MSG_SERVER_FULL);

    // Leaving: answered and the slot freed; a message with the wrong cookie
    // or from another address for that id is ignored.
    int ignored = server.ignored;
    NetSession forged = {ann.session.client_id, ann.session.cookie + 1};
    cid.send(b, netmsg_write_disconnect(b, &ann.session)); // right cookie, wrong sender
    cid.expect(NET_MSG_DISCONNECT);
    EXPECT_EQ(server.riders[ann.session.client_id].kind, RS_CLIENT);
    ann.send(b, netmsg_write_word(b, NET_MSG_START_ACK, &forged, 5));
    race_server_poll(&server);
    EXPECT_EQ(server.ignored, ignored + 1);
    ann.send(b, netmsg_write_disconnect(b, &ann.session));
    ann.expect(NET_MSG_DISCONNECT);
    EXPECT_EQ(server.riders[ann.session.client_id].kind, RS_EMPTY);

    // The server leaves first: its disconnect and its kick.
    race_server_disconnect(&server, bob.session.client_id);
    bob.expect(NET_MSG_DISCONNECT);
    EXPECT_EQ(race_server_first_client(&server), -1);
}

TEST_F(RaceServerTest, ImpostorDatagramsAreToldApartBySender)
{
    open();
    Client ann(&server);
    ann.join("cr125\n7\nAnn");
    const uint8_t welcome[] = {NET_MSG_WELCOME, 3, 0, 0, 0, 1, 2, 3, 4, 4, 0, 0, 0};
    race_server_send_raw(&server, 1, welcome, sizeof welcome, 1);
    NetMessage m = ann.expect(NET_MSG_WELCOME);
    EXPECT_FALSE(udp_address_equal(&ann.last_sender, &ann.address));
    race_server_send_raw(&server, 1, welcome, sizeof welcome, 0);
    m = ann.expect(NET_MSG_WELCOME);
    EXPECT_TRUE(udp_address_equal(&ann.last_sender, &ann.address));

    // The server, for its part, drops short and unknown datagrams.
    int ignored = server.ignored;
    const uint8_t junk[][3] = {{NET_MSG_TRACK_ACK, 1, 0}, {12, 0, 0}, {NET_MSG_STATE, 1, 0}};
    for (const auto &j : junk)
        ann.send(j, sizeof j);
    ann.send(welcome, 0);
    race_server_poll(&server);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    race_server_poll(&server);
    EXPECT_EQ(server.ignored, ignored + 4);
}
