// A race server of the tests' own on loopback, for the game's race-server
// client. It is written from the message layouts alone and shares no code
// with the game: it admits clients with a welcome and cookie, announces the
// race, sends players and the grid, keeps a server tick that the test
// advances, relays every rider's state (its own scripted riders' and the
// clients'), runs a reliable channel each way with acknowledgments, relays
// chat and lap times, restarts, kicks and disconnects. Everything it took is
// recorded for the test to look at. No threads: the test calls
// race_server_poll and race_server_tick.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

constexpr int RS_SLOTS = 40;
constexpr int RS_WATCHING = 40;    // the grid slot of a client without a place
constexpr int RS_STATE_BYTES = 39; // a packed rider state, opaque here
constexpr int RS_RESEND_TICKS = 64;  // reliable messages, until acknowledged
constexpr int RS_RESTART_TICKS = 128; // restart messages, until acknowledged

enum RsRiderKind { RS_EMPTY, RS_CLIENT, RS_BOT };

// How far a client has come, as the server saw it.
enum RsPhase {
    RS_WELCOMED,    // hello answered
    RS_INFO,        // client info taken, race sent
    RS_TRACK_ACKED, // players and grid sent
    RS_STARTED,     // start acknowledged: states go out
    RS_RESTARTING,  // restart sent, waiting for its acknowledgment
};

// One crossing in a lap-times message to a client.
struct RsLapTime {
    int32_t client_id;
    int32_t gate;
    int32_t tick;
};

// A client's own report of a crossing.
struct RsLapReport {
    uint32_t race_id;
    int32_t gate;
    int32_t tick;
};

struct RsRider {
    int kind = RS_EMPTY;
    // A client's address, host order.
    uint32_t address = 0;
    int port = 0;
    uint32_t cookie = 0;
    int phase = RS_WELCOMED;
    int hello_password = 0;     // byte 1 of its hello
    uint32_t client_version = 0;
    uint32_t identity = 0;      // hello bytes 5..8
    std::string info;           // rider information string
    int grid_slot = RS_WATCHING;
    int32_t last_player_acked = -1; // bike acknowledgment's word
    // The newest state: a bot's as set by the test, a client's as received.
    int has_state = 0;
    uint32_t state_tick = 0;    // a client's race tick of it
    uint32_t lag = 0;           // server tick at arrival - the state's tick
    uint32_t echo_server_tick = 0; // newest server tick the client said it had
    uint8_t state[RS_STATE_BYTES] = {};
    // Reliable, server to client: only the head is in flight.
    uint32_t out_sequence = 0;
    std::deque<std::vector<uint8_t>> outbox;
    uint32_t resend_tick = 0;
    // Reliable, client to server.
    uint32_t in_sequence = 0;
    std::map<uint32_t, std::vector<uint8_t>> inbox;
    std::vector<std::string> chats;     // delivered chat texts
    std::vector<RsLapReport> lap_reports;
    std::vector<std::string> infos;     // delivered rider information updates
    std::vector<int> reliable_kinds;    // sub-kinds in delivery order
    uint32_t restart_tick = 0;          // next resend of a pending restart
    int received[256] = {};             // datagrams taken, by kind
};

struct RsConfig {
    int port = 0; // the server's; 0: the system picks one
    std::string track = "rabbithill";
    uint8_t track_hash[20] = {};
    uint32_t race_id = 1;
    int32_t race_ticks = 0;
    int32_t laps = 3;
    int32_t start_tick = 13 * 128;
    uint32_t first_tick = 1;   // the server tick at open
    int32_t version = 4;       // sent in the welcome
    int max_clients = RS_SLOTS;
    uint32_t cookie = 0;       // nonzero: every client's cookie, else one per slot
    int require_password = 0;  // then the client info must carry this proof
    uint8_t password_proof[4] = {};
    int watch_only = 0;        // every client gets grid slot 40
    int state_interval = 4;    // server ticks between states messages
    int restart_on_request = 0;
    int answer_disconnect = 1; // 0: disconnects are counted, never answered
    int keep_datagrams = 0;    // every datagram taken kept in `datagrams`
};

struct RaceServer {
    RsConfig config;
    int socket = -1;
    int impostor = -1; // a second socket on another port: spoofed datagrams
    int port = 0;
    uint32_t tick = 0;
    uint32_t race_id = 0;
    RsRider riders[RS_SLOTS];
    int ignored = 0;          // datagrams dropped: length, id, cookie, sender, kind
    int restart_requests = 0;
    int disconnects = 0;      // disconnect messages taken
    std::vector<std::vector<uint8_t>> datagrams; // with keep_datagrams, as they came
    RaceServer() = default;
    RaceServer(const RaceServer &) = delete;
    RaceServer &operator=(const RaceServer &) = delete;
    ~RaceServer();
};

// Opens both sockets on 127.0.0.1, the server's at the configured port (the
// impostor's always where the system picks); the server's port, or 0.
int race_server_open(RaceServer *server, const RsConfig &config);
void race_server_close(RaceServer *server);
// Handles every pending datagram; the number taken (not ignored).
int race_server_poll(RaceServer *server);
// One server tick: a states (or, without entries, tick) message to every
// started client each state_interval ticks; reliable and restart resends.
void race_server_tick(RaceServer *server);

// A rider the server runs itself, with its rider information string; 0 when
// the slot is taken.
int race_server_add_bot(RaceServer *server, int slot, const std::string &info);
// A rider's newest state as the server will relay it (lag in ticks).
void race_server_set_state(RaceServer *server, int slot, uint32_t tick,
                           const uint8_t state[RS_STATE_BYTES], uint32_t lag = 0);
// The slot of the first client (lowest slot), -1 when none.
int race_server_first_client(const RaceServer *server);

// Sends the bytes as they are to the client in the slot, from the server's
// socket or from the impostor's.
int race_server_send_raw(RaceServer *server, int slot, const void *bytes, size_t n,
                         int from_impostor = 0);
// Queues a reliable message for the client (sent at once when nothing is in
// flight, then again every RS_RESEND_TICKS until acknowledged).
void race_server_reliable(RaceServer *server, int slot, int sub_kind, const std::string &payload);
void race_server_chat(RaceServer *server, int slot, const std::string &text);
void race_server_option(RaceServer *server, int slot, const std::string &text);
// A lap-times message with these crossings of the current race (relayed
// reports of the other clients go out the same way).
void race_server_lap_times(RaceServer *server, int slot, const std::vector<RsLapTime> &times);
void race_server_value(RaceServer *server, int slot, uint32_t value);
void race_server_kick(RaceServer *server, int slot, const std::string &reason);
// The server's disconnect; the client is forgotten.
void race_server_disconnect(RaceServer *server, int slot);
// A new race (race id + 1): every client is sent the restart until it
// acknowledges, then the race, players and grid again.
void race_server_restart(RaceServer *server);

// The 20 bytes of a digest from its 40 hexadecimal digits.
void race_server_hash_from_hex(uint8_t out[20], const char *hex);
// Bytes as lower-case hexadecimal digits, and back: 0 unless the text is
// exactly 2 n digits.
std::string race_server_hex(const uint8_t *bytes, size_t n);
int race_server_read_hex(const std::string &hex, uint8_t *out, size_t n);
