// The race server's datagrams, byte by byte, and the rider information string
// that describes a rider to the server and the other clients. Encoding and
// decoding only: no sockets, no client state besides the riders' records.
//
// On the wire every integer is 32 bits, little-endian; byte 0 is the kind.
// Texts are not terminated: a text runs to the datagram's end. Every client
// message after the hello carries the client id and cookie of the welcome.
#pragma once
#include <cstdint>

constexpr int NET_DEFAULT_PORT = 19800;
constexpr int NET_CLIENT_VERSION = 10;
constexpr int NET_SERVER_VERSION = 4;
constexpr int NET_DATAGRAM_MAX = 1023; // longest datagram the client reads
constexpr int NET_RELIABLE_MAX = 484;  // a whole reliable datagram as queued
constexpr int NET_SLOTS = 40;          // client ids and rider slots 0..39; 40 = none

// A rider's packed state travels opaque here; it must equal the rider-state
// codec's RIDERSTATE_SIZE.
constexpr int NET_STATE_BYTES = 39;
constexpr int NET_STATE_ENTRY_SIZE = 8 + NET_STATE_BYTES;

// Fixed message lengths and heads of the client's messages.
constexpr int NET_HELLO_SIZE = 13;
constexpr int NET_WORD_MESSAGE_SIZE = 13; // kind, id, cookie, one word
constexpr int NET_BIKE_ACK_SIZE = 17;
constexpr int NET_STATE_SIZE = 21 + NET_STATE_BYTES;
constexpr int NET_DISCONNECT_SIZE = 9;
constexpr int NET_CLIENT_INFO_HEAD = 41;
constexpr int NET_RELIABLE_HEAD = 14;
constexpr int NET_LAP_REPORT_SIZE = 12;
constexpr int NET_PASSWORD_PROOF_SIZE = 4;
constexpr int NET_IDENTITY_BLOCK_SIZE = 28;

// Room given to net_build_rider_info for the client info (41 + 982 = 1023,
// the terminating zero included)
// and for the reliable rider information message; the chat text's cut.
constexpr int NET_RIDER_INFO_ROOM = NET_DATAGRAM_MAX - NET_CLIENT_INFO_HEAD;
constexpr int NET_RIDER_INFO_RELIABLE_ROOM = 465;
constexpr int NET_CHAT_MAX = 466;

// Caps of the received rider information fields.
constexpr int NET_NAME_MAX = 63;
constexpr int NET_NUMBER_MAX = 3;
constexpr int NET_FIELD_MAX = 255;

enum NetMessageKind {
    NET_MSG_HELLO = 0,
    NET_MSG_SERVER_FULL = 1,
    NET_MSG_WELCOME = 2,
    NET_MSG_CLIENT_INFO = 3,
    NET_MSG_RACE = 4,
    NET_MSG_TRACK_ACK = 5,
    NET_MSG_PLAYER = 6,
    NET_MSG_BIKE_ACK = 7,
    NET_MSG_GRID = 8,
    NET_MSG_START_ACK = 9,
    NET_MSG_TICK = 10,
    NET_MSG_STATE = 11,
    NET_MSG_RESTART_REQUEST = 13, // from the server, kind 13 is the server value
    NET_MSG_SERVER_VALUE = 13,
    NET_MSG_RESTART = 14,
    NET_MSG_DISCONNECT = 15,
    NET_MSG_KICK = 16,
    NET_MSG_RELIABLE = 17,
    NET_MSG_ACK = 18,
};

enum NetReliableKind {
    NET_REL_RIDER_INFO = 3,
    NET_REL_CHAT = 19,
    NET_REL_LAP_TIMES = 21,
    NET_REL_OPTION = 24,
};

// The welcome's id and cookie, carried by every later client message.
struct NetSession {
    int32_t client_id;
    uint32_t cookie;
};

// ---- Client to server: each writes the whole datagram, returns its length ----

// has_password: 1 when a server password was given; identity: opaque.
int netmsg_write_hello(uint8_t out[NET_HELLO_SIZE], int has_password, uint32_t identity);
// 41 + the rider information string's length, or 0 when that exceeds room.
int netmsg_write_client_info(uint8_t *out, int room, const NetSession *session,
                             const uint8_t proof[NET_PASSWORD_PROOF_SIZE],
                             const uint8_t identity[NET_IDENTITY_BLOCK_SIZE], const char *info);
// The 13-byte messages of one word after id and cookie: track, start and
// restart acknowledgments (race id), restart request (1), acknowledgment
// (the server's sequence number).
int netmsg_write_word(uint8_t out[NET_WORD_MESSAGE_SIZE], int kind, const NetSession *session,
                      uint32_t word);
// last_player: highest player id received so far, 40 = none.
int netmsg_write_bike_ack(uint8_t out[NET_BIKE_ACK_SIZE], const NetSession *session,
                          uint32_t race_id, int32_t last_player);
int netmsg_write_state(uint8_t out[NET_STATE_SIZE], const NetSession *session, uint32_t race_id,
                       uint32_t server_tick, uint32_t race_tick,
                       const uint8_t state[NET_STATE_BYTES]);
int netmsg_write_disconnect(uint8_t out[NET_DISCONNECT_SIZE], const NetSession *session);
// 14 + n, or 0 when that exceeds room (or n is negative).
int netmsg_write_reliable(uint8_t *out, int room, const NetSession *session, uint32_t sequence,
                          int sub_kind, const void *payload, int n);
// The payload of the client's NET_REL_LAP_TIMES: the gate just passed and
// the race tick of that crossing (-1 when unknown).
void netmsg_write_lap_report(uint8_t out[NET_LAP_REPORT_SIZE], uint32_t race_id, int32_t gate,
                             int32_t tick);
// Bytes 9..12 of the client info: RIPEMD-160 of the password's bytes and the
// cookie's four little-endian bytes, digest bytes 3, 2, 1, 0; zeros without a
// password (NULL). The password itself goes nowhere else.
void netmsg_password_proof(const char *password, uint32_t cookie,
                           uint8_t out[NET_PASSWORD_PROOF_SIZE]);

// ---- Server to client ----

// One received datagram, decoded. The fields of its kind are set; the others
// are 0. Pointers point into the decoded datagram, which must outlive this.
struct NetMessage {
    int32_t kind;
    uint32_t race_id;     // race, player, grid, tick, states; restart: the new id
    int32_t client_id;    // welcome: this client's id; player: that player's (0..39)
    uint32_t cookie;      // welcome
    int32_t version;      // welcome
    int32_t grid_slot;    // grid: 0..39, or 40 = watching
    int32_t race_ticks;   // race: duration, 0 = laps only
    int32_t laps;         // race: 0 = time only
    int32_t start_tick;   // race
    uint8_t track_hash[20];
    uint32_t server_tick; // tick, states
    uint32_t echo_tick;   // tick, states: a race tick this client sent, 0 = none
    uint32_t entry_count; // states: as the message says
    int32_t entries;      // states: entries wholly inside the datagram, at most entry_count
    const uint8_t *entry_bytes;
    uint32_t value;       // server value
    uint32_t sequence;    // reliable, acknowledgment
    int32_t sub_kind;     // reliable
    const uint8_t *payload; // reliable
    int32_t payload_length;
    // The text of race (track directory), player and grid (rider information),
    // kick (reason) and reliable (payload): cut at the datagram's end and
    // terminated here.
    int32_t text_length;
    char text[NET_DATAGRAM_MAX + 1];
};

// 1 when the bytes are a server message of a known kind, at least as long as
// its layout, whose ids are in range (welcome 0..39, player 0..39, grid slot
// 0..40); else 0, and the datagram is to be ignored.
int netmsg_decode(const uint8_t *data, int length, NetMessage *out);

// A rider's entry of a states message.
struct NetStateEntry {
    int32_t slot;  // 0..39
    uint32_t lag;  // ticks, as the server measured it
    uint32_t tick; // race tick of the state
    const uint8_t *state; // NET_STATE_BYTES
};
// Entry i of a decoded states message: 1 when i is below m->entries and the
// entry's slot is a rider slot (0..39), else 0 (skip it).
int netmsg_state_entry(const NetMessage *m, int i, NetStateEntry *out);

// A state's tick is taken when it is newer than the slot's last one and not
// beyond the race tick + 8192, compared as unsigned numbers.
constexpr uint32_t NET_TICK_AHEAD_MAX = 8192;
int netmsg_state_tick_ok(uint32_t tick, uint32_t last_tick, uint32_t race_tick);

// Where a received reliable message with sequence number q goes, given the
// next expected number: delivered now, kept for later (within 256 ahead),
// already delivered (acknowledge again, nothing more), or refused (too far
// ahead to keep: neither kept nor acknowledged, so the server sends it again).
enum NetReliablePlace {
    NET_RELIABLE_DELIVER,
    NET_RELIABLE_KEEP,
    NET_RELIABLE_OLD,
    NET_RELIABLE_REFUSE,
};
constexpr uint32_t NET_INBOX_WINDOW = 256;
NetReliablePlace netmsg_reliable_place(uint32_t q, uint32_t next_expected);

// One crossing of a NET_REL_LAP_TIMES payload from the server.
struct NetLapTime {
    int32_t client_id; // 0..39
    int32_t gate;
    int32_t tick;
};
constexpr int NET_LAP_TIMES_MAX = (NET_DATAGRAM_MAX - 6 - 8) / 12;
struct NetLapTimes {
    uint32_t race_id;
    int32_t count;
    NetLapTime entries[NET_LAP_TIMES_MAX];
};
// Reads the payload: race id, entry count, 12-byte entries. Only entries
// wholly inside the payload and within the count are read, and of those only
// the ones whose client id is below 40 kept. 0 when the payload is shorter
// than its head.
int netmsg_read_lap_times(const uint8_t *payload, int length, NetLapTimes *out);

// ---- The rider information string ----

// What the client knows of each rider slot's rider; texts interned, the
// four file names "@" + data-file name or "" for the bike's own look.
struct NetRiderInfo {
    const char *bike;
    char number[NET_NUMBER_MAX + 1];
    char name[NET_NAME_MAX + 1];
    const char *gear;
    const char *helmet;
    const char *bike_graphics;
    const char *wheel_graphics;
};
extern NetRiderInfo g_net_riders[NET_SLOTS];

// Writes the local player's string from the settings ("Bike", the four
// graphics choices, "Number", "Name"): "bike|gear|bike graphics|wheel
// graphics|helmet\nnumber\nname", or "bike\nnumber\nname" when the full form
// would not fit the room with its terminator. Returns the length.
int net_build_rider_info(char *buffer, int room);
// Stores a received string into g_net_riders[client_id]: the first line's "|"
// fields (bike, gear, bike graphics, wheel graphics, helmet), then the number
// line (3 characters kept) and the name line; a field that is not there stays
// as it was. Fields are cut at their caps; a file name that fails the
// confinement check becomes "". 0 and nothing stored for an id outside 0..39.
int net_parse_rider_info(int client_id, const char *text);
// Empties every record (a new race).
void net_clear_riders();
