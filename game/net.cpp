// The race-server client. A connection walks through a fixed handshake
// (hello, client info, track, bikes, start) paced at one message a second,
// then races: its own state goes out every fourth tick and the others'
// states come in. Everything from the server is checked before it is used:
// the sender's address, the message's length and ids (game/netmsg.cpp), the
// state, race and client it belongs to, and every tick, sequence number and
// gate against the bounds of this client.
#include "game/net.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "assets/mem.h"
#include "assets/msg.h"
#include "game/bike_setup.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/console.h"
#include "game/frame.h"
#include "game/menu.h"
#include "game/race.h"
#include "game/race_setup.h"
#include "game/snapshot.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/riderstate.h"
#include "terrain/gates.h"

int g_net_socket = -1;
const char *g_net_server;
NetState g_net_state = NET_STATE_HELLO;
int g_net_client_id = NET_NONE;
int g_net_grid_slot = NET_NONE;
int g_net_server_tick;
int g_net_rider_tick[NET_SLOTS];
int g_net_rider_lag[NET_SLOTS];
uint32_t g_net_race_id;
int g_net_race_ticks;
int g_net_race_laps;
int g_net_start_delay;
const char *g_net_track_name;
int g_net_participants[NET_SLOTS];
uint32_t g_net_server_value;
int g_net_info_dirty;
int g_net_no_arcade;

// A reliable message: the outbox keeps its sub-kind and payload (the head is
// written afresh at each send, so a message queued before the welcome goes
// out with the id and cookie the welcome gave); the inbox keeps the datagram
// as it came, decoded again on delivery.
struct NetReliableNode {
    double send_time; // outbox: game time of the next send, 0 = at once
    NetReliableNode *next;
    uint32_t sequence;
    int sub_kind;
    int length;
    uint8_t bytes[NET_RELIABLE_MAX];
};

// A datagram held back by the simulated lag.
struct NetDelayedDatagram {
    double arrival;
    uint8_t bytes[NET_DATAGRAM_MAX + 1];
    int length;
    UdpAddress sender;
};
constexpr int NET_DELAYED_MAX = 1024;

// The handshake's messages go out once a second; reliable ones are resent
// every half second until acknowledged.
constexpr double HANDSHAKE_INTERVAL = 1.0;
constexpr double RELIABLE_RESEND = 0.5;
// "Send in this very step": further back than any game time.
constexpr double SEND_NOW = -1.0e30;
// States go out every fourth tick.
constexpr int STATE_INTERVAL = 4;

static char s_server_text[1024];
static std::string s_password; // never logged, shown or saved
static UdpAddress s_server_addr;
static uint32_t s_cookie;
static uint32_t s_last_server_tick; // newest server tick received, 0 = none
static uint8_t s_track_hash[20];     // the announced race's digest
static int s_last_player = NET_NONE; // highest player id announced
static double s_last_send;
static uint32_t s_out_seq, s_in_seq;
static NetReliableNode *s_outbox, *s_inbox; // oldest / lowest first
static int s_lap_gates_sent;
static int s_disconnect_tries;
static NetDelayedDatagram s_delayed[NET_DELAYED_MAX];
static int s_delayed_first, s_delayed_count;
static std::minstd_rand s_loss_random;

// ---- Identity ----

// The hello's identity word and the client info's identity block: random,
// made once per run, telling nothing about the machine.
static uint32_t s_identity_word;
static uint8_t s_identity_block[NET_IDENTITY_BLOCK_SIZE];

static void make_identity()
{
    static int made;
    if (made)
        return;
    made = 1;
    try {
        std::random_device device;
        s_identity_word = device();
        for (uint8_t &b : s_identity_block)
            b = (uint8_t)device();
    } catch (...) {
        // Zeros will do: the server only tells clients apart by them.
    }
}

// ---- Sending ----

static NetSession session()
{
    return {g_net_client_id, s_cookie};
}

// One datagram to the server; a failure with an error name is shown.
static int send_datagram(const uint8_t *bytes, int n)
{
    if (g_net_socket < 0 || n <= 0)
        return 0;
    if (udp_send(g_net_socket, bytes, n, &s_server_addr) == n)
        return 1;
    if (const char *name = udp_error_name())
        msg_printf("sendto error (%.100s)", name);
    return 0;
}

static void send_with_line(const uint8_t *bytes, int n, const char *line)
{
    if (send_datagram(bytes, n) && line)
        msg_add_line(line);
}

static void send_word(int kind, uint32_t word, const char *line)
{
    uint8_t b[NET_WORD_MESSAGE_SIZE];
    NetSession s = session();
    send_with_line(b, netmsg_write_word(b, kind, &s, word), line);
}

static void send_hello()
{
    uint8_t b[NET_HELLO_SIZE];
    make_identity();
    send_with_line(b, netmsg_write_hello(b, !s_password.empty(), s_identity_word),
                   "Contacting server\n");
}

static int send_disconnect()
{
    uint8_t b[NET_DISCONNECT_SIZE];
    NetSession s = session();
    if (!send_datagram(b, netmsg_write_disconnect(b, &s)))
        return 0;
    msg_add_line("Disconnecting\n");
    return 1;
}

void net_send_client_info()
{
    static uint8_t datagram[NET_DATAGRAM_MAX];
    char info[NET_RIDER_INFO_ROOM];
    uint8_t proof[NET_PASSWORD_PROOF_SIZE];
    net_build_rider_info(info, sizeof info);
    netmsg_password_proof(s_password.empty() ? nullptr : s_password.c_str(), s_cookie, proof);
    make_identity();
    NetSession s = session();
    int n = netmsg_write_client_info(datagram, sizeof datagram, &s, proof, s_identity_block, info);
    send_with_line(datagram, n, "Sending client info\n");
    g_net_info_dirty = 0;
}

static Bike *own_bike()
{
    return g_net_client_id < NET_NONE ? g_race.riders[g_net_client_id] : nullptr;
}

void net_send_state()
{
    Bike *b = own_bike();
    if (g_net_grid_slot >= NET_NONE || !b || g_race.tick % STATE_INTERVAL)
        return;
    uint8_t state[RIDERSTATE_SIZE], datagram[NET_STATE_SIZE];
    riderstate_pack(b, state);
    NetSession s = session();
    send_datagram(datagram, netmsg_write_state(datagram, &s, g_net_race_id, s_last_server_tick,
                                               (uint32_t)g_race.tick, state));
}

// ---- The reliable channel ----

static void free_list(NetReliableNode **list)
{
    while (NetReliableNode *n = *list) {
        *list = n->next;
        free(n);
    }
}

static void queue_reliable(int sub_kind, const void *payload, int n)
{
    n = std::clamp(n, 0, NET_RELIABLE_MAX - NET_RELIABLE_HEAD);
    NetReliableNode *node = (NetReliableNode *)mem_alloc(sizeof *node);
    memset(node, 0, sizeof *node);
    node->sequence = s_out_seq++;
    node->sub_kind = sub_kind;
    node->length = n;
    memcpy(node->bytes, payload, (size_t)n);
    NetReliableNode **tail = &s_outbox;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
}

// The head goes out when its time has come, and again every half second
// until acknowledged; nothing goes before the welcome gave an id.
static void resend_reliable()
{
    NetReliableNode *head = s_outbox;
    if (!head || g_net_client_id >= NET_NONE || !(head->send_time < g_game_time))
        return;
    head->send_time = g_game_time + RELIABLE_RESEND;
    uint8_t datagram[NET_RELIABLE_MAX];
    NetSession s = session();
    send_datagram(datagram, netmsg_write_reliable(datagram, sizeof datagram, &s, head->sequence,
                                                  head->sub_kind, head->bytes, head->length));
}

static void take_ack(uint32_t sequence)
{
    NetReliableNode *head = s_outbox;
    if (head && head->sequence == sequence) {
        s_outbox = head->next;
        free(head);
    }
}

static void forbid_arcade()
{
    g_net_no_arcade = 1;
    if (g_opt_arcade.index)
        msg_add_line("Arcade physics disabled");
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (g_race.riders[slot] && g_race.driver[slot] == DRIVER_LOCAL)
            bike_set_arcade(g_race.riders[slot], 0);
}

static void deliver(const NetMessage *m)
{
    switch (m->sub_kind) {
    case NET_REL_CHAT:
        console_show_chat(m->text, m->text_length);
        break;
    case NET_REL_LAP_TIMES:
        net_apply_lap_times(m->payload, m->payload_length);
        break;
    case NET_REL_OPTION:
        if (!strcmp(m->text, "no_arcade"))
            forbid_arcade();
        break;
    default: // consumed: its number counts
        break;
    }
}

static int in_inbox(uint32_t sequence)
{
    for (const NetReliableNode *n = s_inbox; n; n = n->next)
        if (n->sequence == sequence)
            return 1;
    return 0;
}

// A copy of at most the first NET_RELIABLE_MAX bytes, after every kept
// message numbered below it.
static void keep_reliable(uint32_t sequence, const uint8_t *raw, int n)
{
    NetReliableNode *node = (NetReliableNode *)mem_alloc(sizeof *node);
    memset(node, 0, sizeof *node);
    node->sequence = sequence;
    node->length = std::min(n, NET_RELIABLE_MAX);
    memcpy(node->bytes, raw, (size_t)node->length);
    NetReliableNode **at = &s_inbox;
    while (*at && (*at)->sequence <= sequence)
        at = &(*at)->next;
    node->next = *at;
    *at = node;
}

// The kept messages that are now next, in order.
static void deliver_kept()
{
    static NetMessage kept;
    while (NetReliableNode *head = s_inbox) {
        if (head->sequence > s_in_seq)
            return;
        s_inbox = head->next;
        if (head->sequence == s_in_seq) {
            s_in_seq++;
            if (netmsg_decode(head->bytes, head->length, &kept))
                deliver(&kept);
        }
        free(head);
    }
}

static void take_reliable(const NetMessage *m, const uint8_t *raw, int n)
{
    NetReliablePlace place = netmsg_reliable_place(m->sequence, s_in_seq);
    // Too far ahead to keep: left for the server to send again.
    if (place == NET_RELIABLE_REFUSE)
        return;
    send_word(NET_MSG_ACK, m->sequence, nullptr);
    if (place == NET_RELIABLE_KEEP) {
        if (!in_inbox(m->sequence))
            keep_reliable(m->sequence, raw, n);
    } else if (place == NET_RELIABLE_DELIVER) {
        s_in_seq++;
        deliver(m);
        deliver_kept();
    }
}

// ---- Lap times ----

// A gate a rider of this race can cross: within the course's first lap and
// as many normal laps as a race may have, and the one after.
static int gate_in_course(int gate)
{
    int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    if (first <= 0 || per_lap < 0 || gate < 0)
        return 0;
    int64_t bound = first + (int64_t)per_lap * (RACE_LAPS_MAX + 1);
    return gate < std::min<int64_t>(bound, RACE_GATE_MAX);
}

void net_apply_lap_times(const uint8_t *payload, int length)
{
    static NetLapTimes times;
    if (!netmsg_read_lap_times(payload, length, &times) || times.race_id != g_net_race_id)
        return;
    for (int i = 0; i < times.count; i++) {
        const NetLapTime &t = times.entries[i];
        Bike *b = t.client_id != g_net_client_id ? g_race.riders[t.client_id] : nullptr;
        if (!b || !gate_in_course(t.gate))
            continue;
        if (race_record_gate(b, t.gate, t.tick))
            race_rewind_gates(b, t.gate + 1);
    }
    race_update_standings();
}

// ---- Received messages ----

// A change of state made by the server: its first message goes out in this
// very step.
static void set_state(NetState state)
{
    if (state == NET_STATE_DISCONNECTING && g_net_state != NET_STATE_DISCONNECTING)
        s_disconnect_tries = 0;
    g_net_state = state;
    s_last_send = SEND_NOW;
}

static int in_state(NetState a, NetState b)
{
    return g_net_state == a || g_net_state == b;
}

static int own_race(const NetMessage *m)
{
    return g_net_client_id != NET_NONE && m->race_id == g_net_race_id;
}

static void set_own_lag(uint32_t echo)
{
    if (!echo)
        return;
    int64_t lag = (int64_t)g_race.tick - echo;
    g_net_rider_lag[g_net_client_id] = (int)std::clamp<int64_t>(lag, INT32_MIN, INT32_MAX);
}

static void show_race_format()
{
    int minutes = (int)std::lround(g_net_race_ticks * SIM_STEP / 60);
    if (g_net_race_ticks < 1)
        msg_printf("%d laps", g_net_race_laps);
    else if (g_net_race_laps < 1)
        msg_printf("%d minutes", minutes);
    else
        msg_printf("%d minutes + %d laps", minutes, g_net_race_laps);
}

static void clock_update(uint32_t server_tick, uint32_t echo)
{
    set_own_lag(echo);
    if (s_last_server_tick == 0)
        race_set_tick((int)server_tick);
    if (server_tick > s_last_server_tick) {
        s_last_server_tick = server_tick;
        g_net_server_tick = (int)server_tick;
    }
    if (g_net_state != NET_STATE_RACING) {
        show_race_format();
        g_net_state = NET_STATE_RACING;
    }
}

// Each rider's newest state: onto its bike at once when this client rides,
// and into its snapshot ring. 0 when the datagram promised more entries than
// it holds (the rest of it is dropped).
static int take_states(const NetMessage *m)
{
    for (int i = 0; i < m->entries; i++) {
        NetStateEntry e;
        if (netmsg_state_entry(m, i, &e)) {
            int slot = e.slot;
            Bike *b = g_race.riders[slot];
            uint32_t last = (uint32_t)g_net_rider_tick[slot];
            int take = b && g_race.driver[slot] == DRIVER_REMOTE &&
                       netmsg_state_tick_ok(e.tick, last, (uint32_t)g_race.tick);
            // A state that does not decode moves nothing and is not kept.
            if (take && g_net_grid_slot != NET_NONE)
                take = riderstate_unpack(b, e.state, RIDERSTATE_SIZE, RIDERSTATE_VERSION,
                                         (int64_t)e.tick - (int64_t)last);
            if (take) {
                g_net_rider_lag[slot] = (int)e.lag;
                g_net_rider_tick[slot] = (int)e.tick;
                net_history_push(slot, (int)e.tick, e.state);
            }
        }
        set_own_lag(m->echo_tick);
    }
    if (m->entry_count > (uint32_t)m->entries) {
        msg_add_line("State packet too small");
        return 0;
    }
    return 1;
}

static void take_race(const NetMessage *m)
{
    if (g_net_client_id == NET_NONE ||
        !in_state(NET_STATE_CLIENT_INFO, NET_STATE_RESTART_ACK) ||
        (g_net_race_id != 0 && g_net_race_id != m->race_id))
        return;
    g_net_race_id = m->race_id;
    g_net_race_ticks = m->race_ticks;
    g_net_race_laps = m->laps;
    g_net_start_delay = std::clamp<int>(m->start_tick, 0, (int)NET_SERVER_TICK_MAX);
    memcpy(s_track_hash, m->track_hash, sizeof s_track_hash);
    const char *track = track_list_find(m->text);
    if (!track) {
        msg_printf("Can't find track '%.150s'\n", m->text);
        set_state(NET_STATE_DISCONNECTING);
        return;
    }
    g_net_track_name = track;
    set_state(NET_STATE_TRACK_ACK);
    for (int i = 0; i < NET_SLOTS; i++)
        g_net_participants[i] = GRID_EMPTY;
    net_clear_riders();
    memset(g_net_rider_tick, 0, sizeof g_net_rider_tick);
    memset(g_net_rider_lag, 0, sizeof g_net_rider_lag);
    g_net_grid_slot = NET_NONE;
    s_last_player = NET_NONE;
    s_last_server_tick = 0;
    g_net_server_tick = 0;
    s_lap_gates_sent = 0;
    net_history_reset();
}

static void take_player(const NetMessage *m)
{
    if (!own_race(m) || !in_state(NET_STATE_TRACK_ACK, NET_STATE_BIKE_ACK) ||
        m->client_id == g_net_client_id ||
        (s_last_player != NET_NONE && m->client_id <= s_last_player))
        return;
    net_parse_rider_info(m->client_id, m->text);
    g_net_participants[m->client_id] = GRID_NETWORK;
    s_last_player = m->client_id;
    set_state(NET_STATE_BIKE_ACK);
}

static void take_grid(const NetMessage *m)
{
    if (!own_race(m) || !in_state(NET_STATE_TRACK_ACK, NET_STATE_BIKE_ACK))
        return;
    g_net_participants[g_net_client_id] = GRID_HUMAN;
    net_parse_rider_info(g_net_client_id, m->text);
    g_net_grid_slot = m->grid_slot;
    // A track that does not load leaves nothing to race on.
    if (!race_setup(g_net_participants, 0, g_opt_record.index, g_net_race_ticks, g_net_race_laps,
                    0)) {
        set_state(NET_STATE_DISCONNECTING);
        return;
    }
    set_state(NET_STATE_START_ACK);
    if (memcmp(g_track_hash, s_track_hash, sizeof s_track_hash)) {
        msg_printf("Client track modified - does not match server's track (%.100s)\n",
                   g_net_track_name);
        set_state(NET_STATE_DISCONNECTING);
    }
}

static void take_clock(const NetMessage *m)
{
    if (!own_race(m) || !in_state(NET_STATE_START_ACK, NET_STATE_RACING) ||
        m->server_tick > NET_SERVER_TICK_MAX)
        return;
    if (m->kind == NET_MSG_STATE && !take_states(m))
        return;
    clock_update(m->server_tick, m->echo_tick);
}

static void handle(const NetMessage *m, const uint8_t *raw, int n)
{
    int started = g_net_client_id != NET_NONE && in_state(NET_STATE_START_ACK, NET_STATE_RACING);
    switch (m->kind) {
    case NET_MSG_SERVER_FULL:
        msg_add_line("Server is full\n");
        break;
    case NET_MSG_WELCOME:
        if (g_net_state != NET_STATE_HELLO)
            break;
        g_net_client_id = m->client_id;
        s_cookie = m->cookie;
        if (m->version != NET_SERVER_VERSION) {
            msg_add_line("Server version does not match client version\n");
            set_state(NET_STATE_DISCONNECTING);
        } else {
            set_state(NET_STATE_CLIENT_INFO);
        }
        break;
    case NET_MSG_RACE:
        take_race(m);
        break;
    case NET_MSG_PLAYER:
        take_player(m);
        break;
    case NET_MSG_GRID:
        take_grid(m);
        break;
    case NET_MSG_TICK:
    case NET_MSG_STATE:
        take_clock(m);
        break;
    case NET_MSG_SERVER_VALUE:
        if (started)
            g_net_server_value = m->value;
        break;
    case NET_MSG_RESTART:
        if (started && m->race_id > g_net_race_id) {
            g_net_race_id = m->race_id;
            g_net_state = NET_STATE_RESTART_ACK;
        }
        break;
    case NET_MSG_DISCONNECT:
        msg_add_line("Disconnected\n");
        net_reset();
        break;
    case NET_MSG_KICK:
        msg_add_line(m->text);
        set_state(NET_STATE_DISCONNECTING);
        break;
    case NET_MSG_RELIABLE:
        take_reliable(m, raw, n);
        break;
    case NET_MSG_ACK:
        take_ack(m->sequence);
        break;
    }
}

// ---- Receiving ----

static int fake_trouble()
{
    return g_net_fake_lag != 0 || g_net_fake_loss != 0;
}

// With a loss of L percent, L in every hundred datagrams are thrown away:
// all of them at 100.
static int fake_loss()
{
    return g_net_fake_loss > 0 && (int)(s_loss_random() % 100) < g_net_fake_loss;
}

int net_recv(int socket, void *buffer, int size, UdpAddress *sender)
{
    if (!fake_trouble())
        return udp_receive(socket, buffer, size, sender);
    while (s_delayed_count < NET_DELAYED_MAX) {
        NetDelayedDatagram *d = &s_delayed[(s_delayed_first + s_delayed_count) % NET_DELAYED_MAX];
        int n = udp_receive(socket, d->bytes, NET_DATAGRAM_MAX, &d->sender);
        if (n < 0)
            break;
        if (fake_loss())
            continue;
        d->arrival = g_game_time;
        d->length = n;
        s_delayed_count++;
    }
    if (!s_delayed_count)
        return -1;
    NetDelayedDatagram *d = &s_delayed[s_delayed_first];
    if (g_game_time - d->arrival < g_net_fake_lag)
        return -1;
    int n = std::min(d->length, size);
    memcpy(buffer, d->bytes, (size_t)std::max(n, 0));
    *sender = d->sender;
    s_delayed_first = (s_delayed_first + 1) % NET_DELAYED_MAX;
    s_delayed_count--;
    return n;
}

void net_receive_all()
{
    static uint8_t buffer[NET_DATAGRAM_MAX + 1];
    static NetMessage m;
    while (g_net_socket >= 0) {
        UdpAddress from;
        int n = net_recv(g_net_socket, buffer, NET_DATAGRAM_MAX, &from);
        if (n < 0) {
            if (const char *name = udp_error_name())
                msg_add_line(name);
            return;
        }
        if (udp_address_equal(&from, &s_server_addr) && netmsg_decode(buffer, n, &m))
            handle(&m, buffer, n);
    }
}

// ---- The step ----

// Racing: the newest own gate crossing, the own state and a changed rider
// description.
static void racing_sends()
{
    Bike *b = own_bike();
    if (b && g_net_grid_slot != NET_NONE) {
        int n = race_gates_passed(b);
        if (n != s_lap_gates_sent) {
            s_lap_gates_sent = n;
            if (n > 0) {
                uint8_t report[NET_LAP_REPORT_SIZE];
                netmsg_write_lap_report(report, g_net_race_id, n - 1, race_gate_tick(b, n - 1));
                queue_reliable(NET_REL_LAP_TIMES, report, sizeof report);
            }
        }
    }
    net_send_state();
    if (g_net_info_dirty && g_menu_screen != SCREEN_BIKE_SETUP && g_menu_screen != SCREEN_CHOOSER) {
        char info[NET_RIDER_INFO_RELIABLE_ROOM];
        int n = net_build_rider_info(info, sizeof info);
        queue_reliable(NET_REL_RIDER_INFO, info, n);
        g_net_info_dirty = 0;
    }
}

static void act_by_state()
{
    switch (g_net_state) {
    case NET_STATE_HELLO:
        send_hello();
        break;
    case NET_STATE_CLIENT_INFO:
        net_send_client_info();
        break;
    case NET_STATE_TRACK_ACK:
        send_word(NET_MSG_TRACK_ACK, g_net_race_id, "Sending track acknowledgment\n");
        break;
    case NET_STATE_BIKE_ACK: {
        uint8_t b[NET_BIKE_ACK_SIZE];
        NetSession s = session();
        if (send_datagram(b, netmsg_write_bike_ack(b, &s, g_net_race_id, s_last_player)))
            msg_printf("Sending bike acknowledgment %d\n", s_last_player);
        break;
    }
    case NET_STATE_START_ACK:
        send_word(NET_MSG_START_ACK, g_net_race_id, nullptr);
        break;
    case NET_STATE_RACING:
        racing_sends();
        break;
    case NET_STATE_RESTART_ACK:
        send_word(NET_MSG_RESTART, g_net_race_id, "Sending restart\n");
        break;
    case NET_STATE_DISCONNECTING:
        // A server that never answers is left all the same.
        if (s_disconnect_tries >= NET_DISCONNECT_TRIES) {
            msg_add_line("Disconnected\n");
            net_reset();
            break;
        }
        s_disconnect_tries++;
        send_disconnect();
        break;
    }
}

// Resolves the server's address (a name on a lookup of its own: until it
// is known this returns 0 each step) and opens the socket. 0 while there is
// nothing to talk to.
static int open_connection()
{
    int r = udp_resolve(&s_server_addr, g_net_server, NET_DEFAULT_PORT);
    if (r == UDP_RESOLVE_PENDING)
        return 0;
    if (r != UDP_RESOLVE_DONE) {
        msg_add_line("Can't resolve address\n");
        g_net_server = nullptr;
        return 0;
    }
    int s = udp_open();
    if (s < 0) {
        msg_add_line("Can't create socket\n");
        g_net_server = nullptr;
        return 0;
    }
    g_net_socket = s;
    g_net_state = NET_STATE_HELLO;
    s_last_send = g_game_time;
    send_hello();
    return 1;
}

void net_tick()
{
    if (!g_net_server)
        return;
    if (g_net_socket < 0 && !open_connection())
        return;
    if (g_net_server_tick > 0 && g_net_server_tick < INT32_MAX)
        g_net_server_tick++;
    Bike *own = own_bike();
    if (g_net_grid_slot < NET_NONE && own && g_race.tick >= 0) {
        uint8_t state[RIDERSTATE_SIZE];
        riderstate_pack(own, state);
        net_history_push(g_net_client_id, g_race.tick, state);
    }
    net_receive_all();
    if (g_net_socket < 0)
        return;
    resend_reliable();
    if (g_net_state != NET_STATE_RACING && g_game_time - s_last_send < HANDSHAKE_INTERVAL)
        return;
    s_last_send = g_game_time;
    act_by_state();
}

// ---- Connecting and leaving ----

void net_connect(const char *server)
{
    if (g_net_socket >= 0 || g_net_server)
        net_leave();
    snprintf(s_server_text, sizeof s_server_text, "%s", server ? server : "");
    g_net_server = s_server_text;
}

void net_set_password(const char *password)
{
    if (!s_password.empty())
        explicit_bzero(s_password.data(), s_password.size());
    s_password = password ? password : "";
}

void net_reset()
{
    udp_close(g_net_socket);
    g_net_socket = -1;
    g_net_server = nullptr;
    g_net_state = NET_STATE_HELLO;
    g_net_client_id = g_net_grid_slot = NET_NONE;
    s_cookie = 0;
    g_net_race_id = 0;
    g_net_race_ticks = g_net_race_laps = g_net_start_delay = 0;
    s_last_server_tick = 0;
    g_net_server_tick = 0;
    s_out_seq = s_in_seq = 0;
    s_last_send = 0;
    s_lap_gates_sent = 0;
    s_last_player = NET_NONE;
    s_disconnect_tries = 0;
    g_net_info_dirty = 0;
    g_net_no_arcade = 0;
    free_list(&s_outbox);
    free_list(&s_inbox);
    s_delayed_first = s_delayed_count = 0;
}

void net_leave()
{
    if (g_net_socket >= 0)
        send_disconnect();
    net_reset();
}

void net_disconnect()
{
    if (g_net_socket >= 0 && g_net_state != NET_STATE_HELLO) {
        if (g_net_state != NET_STATE_DISCONNECTING)
            set_state(NET_STATE_DISCONNECTING);
        return;
    }
    msg_add_line("Disconnected\n");
    net_reset();
}

// ---- Messages of the menus and the console ----

int net_request_restart()
{
    if (g_net_socket < 0 || g_net_state != NET_STATE_RACING)
        return 0;
    uint8_t b[NET_WORD_MESSAGE_SIZE];
    NetSession s = session();
    if (!send_datagram(b, netmsg_write_word(b, NET_MSG_RESTART_REQUEST, &s, 1)))
        return 0;
    msg_add_line("Requesting restart\n");
    return 1;
}

int net_queue_chat(const char *line)
{
    if (g_net_socket < 0)
        return 0;
    size_t n = line ? strnlen(line, NET_CHAT_MAX) : 0;
    queue_reliable(NET_REL_CHAT, line, (int)n);
    return 1;
}

void net_mark_info_dirty()
{
    g_net_info_dirty = 1;
}

// ---- The frame loop ----

double net_stretch_advance(double dt)
{
    float v = (float)(SIM_STEP * (double)((int64_t)g_net_server_tick - g_race.tick - 1));
    if (v < 0)
        return dt * (0.5 + 0.5 * std::clamp(v + 1.0f, 0.0f, 1.0f));
    if (g_race.tick < g_race.start_tick)
        return dt * (1 + 3 * std::clamp(v, 0.0f, 1.0f));
    return dt * (1 + 0.125 * std::clamp(8 * v, 0.0f, 1.0f));
}
