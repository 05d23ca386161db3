/*
 * Plays the server side of a UDP race protocol on loopback, driven entirely by the test's calls.
 * Polling reads datagrams, checks sender and cookie, and moves the client's slot through its
 * phases: hello, client info, track acknowledgment, start. Replies go out while a datagram is
 * handled, whereas states and resends wait for the tick call. The slot array holds clients and
 * bots alike, and the race id ties messages to the current race, so leftovers of an earlier one
 * are dropped. Open the server before polling or ticking it.
 */
#include "tests/support/race_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Message kinds as the wire has them.
enum {
    // Kind 13 has two meanings by direction: a value when the server sends it, a restart request
    // when a client does.
    K_HELLO = 0, K_FULL = 1, K_WELCOME = 2, K_CLIENT_INFO = 3, K_RACE = 4, K_TRACK_ACK = 5,
    K_PLAYER = 6, K_BIKE_ACK = 7, K_GRID = 8, K_START_ACK = 9, K_TICK = 10, K_STATE = 11,
    K_VALUE = 13, K_RESTART_REQUEST = 13, K_RESTART = 14, K_DISCONNECT = 15, K_KICK = 16,
    K_RELIABLE = 17, K_ACK = 18,
};
enum { R_RIDER_INFO = 3, R_CHAT = 19, R_LAP_TIMES = 21, R_OPTION = 24 };
// An entry is two words and the packed state, 8 + 39 = 47 bytes. The 17 bytes taken off below are
// the kind byte and four header words, so (1023 - 17) / 47 gives 21 entries, a datagram of 1004
// bytes.
constexpr int ENTRY_SIZE = 8 + RS_STATE_BYTES;
constexpr int ENTRIES_PER_DATAGRAM = (1023 - 17) / ENTRY_SIZE;

using Bytes = std::vector<uint8_t>;

// Words go out low byte first whatever the host's byte order; word() reads them back the same way.
void put(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

void put(Bytes &b, const void *bytes, size_t n)
{
    b.insert(b.end(), (const uint8_t *)bytes, (const uint8_t *)bytes + n);
}

uint32_t word(const uint8_t *p)
{
    // The top byte is widened to unsigned before the shift, since a value of 128 or more would not
    // fit a signed int there.
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// *port in: the port wanted, 0 for any; out: the port bound.
int open_loopback(int *port)
{
    // Non-blocking, so that the receive loop in race_server_poll ends when nothing is waiting.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)*port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof sa;
    // With port 0 the system picks the port at bind, so the real number has to be asked for
    // afterwards.
    if (bind(s, (sockaddr *)&sa, sizeof sa) < 0 || getsockname(s, (sockaddr *)&sa, &size) < 0) {
        close(s);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return s;
}

void send_bytes(int socket, uint32_t address, int port, const Bytes &b)
{
    // Address and port arrive in host order, as RsRider keeps them, and are turned to network
    // order here.
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(address);
    sendto(socket, b.data(), b.size(), 0, (sockaddr *)&sa, sizeof sa);
}

void send_to(RaceServer *s, int slot, const Bytes &b)
{
    // Bots and empty slots have no address, so a message for them is dropped quietly and callers
    // need not check the kind.
    const RsRider &r = s->riders[slot];
    if (r.kind == RS_CLIENT)
        send_bytes(s->socket, r.address, r.port, b);
}

// The third line of a rider information string.
std::string rider_name(const std::string &info)
{
    size_t a = info.find('\n');
    size_t b = a == std::string::npos ? a : info.find('\n', a + 1);
    // With fewer than three lines the first line serves as the name. When the third line is also
    // the last, the length below is huge and substr stops at the end of the text.
    if (b == std::string::npos)
        return info.substr(0, info.find('\n'));
    return info.substr(b + 1, info.find('\n', b + 1) - b - 1);
}

int client_count(const RaceServer *s)
{
    int n = 0;
    for (const RsRider &r : s->riders)
        n += r.kind == RS_CLIENT;
    return n;
}

uint32_t cookie_for(const RaceServer *s, int slot)
{
    // A configured cookie of 0 means one per slot. Multiplying slot + 1 by an odd number in 32
    // bits keeps the results different, so no two slots share a cookie.
    return s->config.cookie ? s->config.cookie : 0x5a17c0deu ^ ((uint32_t)slot + 1) * 2654435761u;
}

void send_welcome(RaceServer *s, int slot)
{
    Bytes b = {K_WELCOME};
    put(b, (uint32_t)slot);
    put(b, s->riders[slot].cookie);
    put(b, (uint32_t)s->config.version);
    send_to(s, slot, b);
}

void send_race(RaceServer *s, int slot)
{
    Bytes b = {K_RACE};
    put(b, s->race_id);
    put(b, (uint32_t)s->config.race_ticks);
    put(b, (uint32_t)s->config.laps);
    put(b, (uint32_t)s->config.start_tick);
    // The hash has a fixed 20 bytes and no length before it. The track name comes last without a
    // terminator, so the datagram's end marks where it stops.
    put(b, s->config.track_hash, 20);
    put(b, s->config.track.data(), s->config.track.size());
    send_to(s, slot, b);
}

// Every other rider above `after` as a player, then the client's grid.
void send_players_and_grid(RaceServer *s, int slot, int after)
{
    // Starting above `after` lets a client that acknowledged up to slot 5 get just slots 6 and up.
    // A client that has not yet sent its info is left out, as it has no rider string to show.
    for (int j = after + 1; j < RS_SLOTS; j++) {
        const RsRider &r = s->riders[j];
        if (j == slot || r.kind == RS_EMPTY || (r.kind == RS_CLIENT && r.phase < RS_INFO))
            continue;
        Bytes b = {K_PLAYER};
        put(b, s->race_id);
        put(b, (uint32_t)j);
        put(b, r.info.data(), r.info.size());
        send_to(s, slot, b);
    }
    // The grid message follows the players even when there were none to send.
    Bytes b = {K_GRID};
    put(b, s->race_id);
    put(b, (uint32_t)s->riders[slot].grid_slot);
    put(b, s->riders[slot].info.data(), s->riders[slot].info.size());
    send_to(s, slot, b);
}

// Grid places in slot order among every rider present.
int grid_slot_for(const RaceServer *s, int slot)
{
    if (s->config.watch_only)
        return RS_WATCHING;
    // Counts the occupied slots below this one: with riders in slots 0, 2 and 5, the one in slot 5
    // gets place 2.
    int place = 0;
    for (int j = 0; j < slot; j++)
        place += s->riders[j].kind != RS_EMPTY;
    return place;
}

void send_head_of_outbox(RaceServer *s, int slot)
{
    RsRider &r = s->riders[slot];
    if (r.outbox.empty())
        return;
    // The message stays at the head until its acknowledgment removes it; here it is just sent and
    // its next resend set.
    send_to(s, slot, r.outbox.front());
    r.resend_tick = s->tick + RS_RESEND_TICKS;
}

void send_restart(RaceServer *s, int slot)
{
    Bytes b = {K_RESTART};
    put(b, s->race_id);
    send_to(s, slot, b);
    s->riders[slot].restart_tick = s->tick + RS_RESTART_TICKS;
}

void forget(RaceServer *s, int slot)
{
    // A fresh RsRider empties the slot and also discards its queued messages and its records, so a
    // test must read those before the client goes.
    s->riders[slot] = RsRider();
}

// A reliable message from a client, in order.
void deliver(RaceServer *s, int slot, int sub_kind, const uint8_t *payload, size_t n)
{
    RsRider &r = s->riders[slot];
    std::string text((const char *)payload, n);
    // Recorded before the sub-kind is looked at, so unknown ones show up here too.
    r.reliable_kinds.push_back(sub_kind);
    if (sub_kind == R_RIDER_INFO) {
        r.info = text;
        r.infos.push_back(text);
    } else if (sub_kind == R_CHAT) {
        r.chats.push_back(text);
        // Chat reaches the other clients with the sender's name in front, through their own
        // reliable queues.
        std::string line = rider_name(r.info) + ": " + text;
        for (int j = 0; j < RS_SLOTS; j++)
            if (j != slot && s->riders[j].kind == RS_CLIENT)
                race_server_chat(s, j, line);
    } else if (sub_kind == R_LAP_TIMES && n >= 12) {
        RsLapReport report = {word(payload), (int32_t)word(payload + 4), (int32_t)word(payload + 8)};
        r.lap_reports.push_back(report);
        // A report from another race is still recorded for the test, but not relayed.
        if (report.race_id != s->race_id)
            return;
        for (int j = 0; j < RS_SLOTS; j++)
            if (j != slot && s->riders[j].kind == RS_CLIENT && s->riders[j].phase == RS_STARTED)
                race_server_lap_times(s, j, {{slot, report.gate, report.tick}});
    }
}

void take_reliable(RaceServer *s, int slot, const uint8_t *data, size_t n)
{
    RsRider &r = s->riders[slot];
    // A reliable message holds the kind, slot and cookie in bytes 0 to 8, the sequence at 9, the
    // sub-kind at 13 and the payload from 14. client_length has already required 14 bytes, so n -
    // 14 cannot wrap.
    uint32_t sequence = word(data + 9);
    Bytes ack = {K_ACK};
    put(ack, sequence);
    // Acknowledged before the order is checked, because a repeat usually means that the earlier
    // acknowledgment was lost; without a new one the client would keep sending.
    send_to(s, slot, ack);
    if (sequence < r.in_sequence)
        return;
    if (sequence > r.in_sequence) {
        // Early messages wait here, whole, keyed by sequence. If 3 is expected and 5 then 4
        // arrive, both are kept; when 3 comes, the loop below delivers 4 and 5 and leaves 6
        // expected.
        r.inbox[sequence] = Bytes(data, data + n);
        return;
    }
    deliver(s, slot, data[13], data + 14, n - 14);
    for (r.in_sequence++; !r.inbox.empty() && r.inbox.begin()->first == r.in_sequence;
         r.in_sequence++) {
        Bytes kept = std::move(r.inbox.begin()->second);
        r.inbox.erase(r.inbox.begin());
        deliver(s, slot, kept[13], kept.data() + 14, kept.size() - 14);
    }
}

void take_hello(RaceServer *s, const uint8_t *data, size_t n, uint32_t address, int port)
{
    if (n < 13) {
        s->ignored++;
        return;
    }
    // A hello from an address and port already seated finds its old slot, so a repeated hello gets
    // the same cookie and another welcome instead of a second place.
    int slot = -1;
    for (int i = 0; i < RS_SLOTS && slot < 0; i++)
        if (s->riders[i].kind == RS_CLIENT && s->riders[i].address == address &&
            s->riders[i].port == port)
            slot = i;
    if (slot < 0) {
        for (int i = 0; i < RS_SLOTS && slot < 0; i++)
            if (s->riders[i].kind == RS_EMPTY)
                slot = i;
        // Both limits apply: a free slot must exist, as bots take slots too, and the number of
        // clients must be below max_clients.
        if (slot < 0 || client_count(s) >= s->config.max_clients) {
            send_bytes(s->socket, address, port, Bytes{K_FULL});
            return;
        }
        RsRider &r = s->riders[slot];
        r = RsRider();
        r.kind = RS_CLIENT;
        r.address = address;
        r.port = port;
        r.cookie = cookie_for(s, slot);
    }
    RsRider &r = s->riders[slot];
    r.received[K_HELLO]++;
    r.hello_password = data[1];
    r.identity = word(data + 5);
    r.client_version = word(data + 9);
    send_welcome(s, slot);
}

// The minimum length of each client message after the hello.
size_t client_length(int kind)
{
    // The lengths count the 9 byte header of kind, slot and cookie. A single word makes 13, and a
    // state makes 21 + 39 = 60. The 0 for other kinds tells take() to ignore the datagram.
    switch (kind) {
    case K_CLIENT_INFO: return 41;
    case K_TRACK_ACK:
    case K_START_ACK:
    case K_RESTART_REQUEST:
    case K_RESTART:
    case K_ACK: return 13;
    case K_BIKE_ACK: return 17;
    case K_STATE: return 60;
    case K_RELIABLE: return 14;
    default: return 0;
    }
}

void take(RaceServer *s, const uint8_t *data, size_t n, uint32_t address, int port)
{
    if (n < 1) {
        s->ignored++;
        return;
    }
    int kind = data[0];
    if (kind == K_HELLO) {
        take_hello(s, data, n, address, port);
        return;
    }
    // A datagram too short for the header gets the id RS_SLOTS, which fails the range test below
    // before the slot or the cookie is read.
    uint32_t id = n >= 9 ? word(data + 1) : RS_SLOTS;
    int known = id < RS_SLOTS && s->riders[id].kind == RS_CLIENT &&
                s->riders[id].cookie == word(data + 5) && s->riders[id].address == address &&
                s->riders[id].port == port;
    if (kind == K_DISCONNECT && n >= 9) {
        // Answered even for a client already forgotten, so it can stop asking.
        if (s->config.answer_disconnect)
            send_bytes(s->socket, address, port, Bytes{K_DISCONNECT});
        s->disconnects++;
        if (known)
            forget(s, (int)id);
        return;
    }
    size_t need = client_length(kind);
    // An unknown sender, an unexpected kind and a short message all end here, so the cases below
    // may read their fixed fields without checking n.
    if (!known || !need || n < need) {
        s->ignored++;
        return;
    }
    int slot = (int)id;
    RsRider &r = s->riders[slot];
    r.received[kind]++;
    uint32_t w = word(data + 9);
    switch (kind) {
    case K_CLIENT_INFO:
        // A password needs both the flag in the hello and the matching 4 proof bytes. The kick
        // empties the slot, so nothing may be stored in it afterwards.
        if (s->config.require_password &&
            (!r.hello_password || memcmp(data + 9, s->config.password_proof, 4))) {
            race_server_kick(s, slot, "Wrong password");
            return;
        }
        r.info.assign((const char *)data + 41, n - 41);
        // The phase is only raised, so a repeated client info does not set a further advanced
        // client back, though it does get the race again.
        if (r.phase < RS_INFO)
            r.phase = RS_INFO;
        send_race(s, slot);
        break;
    case K_TRACK_ACK:
        // A client being restarted has to acknowledge the restart first; its track acknowledgment
        // does not count until then.
        if (w != s->race_id || r.phase == RS_RESTARTING)
            break;
        r.phase = RS_TRACK_ACKED;
        r.grid_slot = grid_slot_for(s, slot);
        send_players_and_grid(s, slot, -1);
        break;
    case K_BIKE_ACK:
        if (w != s->race_id || r.phase != RS_TRACK_ACKED)
            break;
        r.last_player_acked = (int32_t)word(data + 13);
        // The word names the last player slot the client has, and sending resumes above it. A
        // value of 40 or more starts the whole list again.
        send_players_and_grid(s, slot, r.last_player_acked >= RS_SLOTS ? -1 : r.last_player_acked);
        break;
    case K_START_ACK:
        if (w == s->race_id && r.phase == RS_TRACK_ACKED)
            r.phase = RS_STARTED;
        break;
    case K_STATE:
        if (w != s->race_id)
            break;
        r.has_state = 1;
        r.echo_server_tick = word(data + 13);
        r.state_tick = word(data + 17);
        // Lag is held at 0 when the client's tick is ahead, as the unsigned difference would wrap.
        // At server tick 100 a state of tick 92 has lag 8.
        r.lag = s->tick > r.state_tick ? s->tick - r.state_tick : 0;
        memcpy(r.state, data + 21, RS_STATE_BYTES);
        break;
    case K_RESTART_REQUEST:
        s->restart_requests++;
        if (s->config.restart_on_request)
            race_server_restart(s);
        break;
    case K_RESTART:
        // RS_INFO is accepted as well, so a client that repeats its acknowledgment because the
        // race message was lost is sent the race again.
        if (w != s->race_id || (r.phase != RS_RESTARTING && r.phase != RS_INFO))
            break;
        r.phase = RS_INFO;
        send_race(s, slot);
        break;
    case K_RELIABLE:
        take_reliable(s, slot, data, n);
        break;
    case K_ACK:
        // Only the acknowledgment of the head removes it; a late one for an earlier message
        // changes nothing. The sequence sits just after the kind byte. The next message then goes
        // out at once.
        if (!r.outbox.empty() && word(r.outbox.front().data() + 1) == w) {
            r.outbox.pop_front();
            send_head_of_outbox(s, slot);
        }
        break;
    }
}

void send_states(RaceServer *s, int slot)
{
    const RsRider &to = s->riders[slot];
    std::vector<int> from;
    // Riders without a state yet are skipped, so a bot appears here only after
    // race_server_set_state.
    for (int j = 0; j < RS_SLOTS; j++)
        if (j != slot && s->riders[j].kind != RS_EMPTY && s->riders[j].has_state)
            from.push_back(j);
    // Gives the client back the tick of its own newest state received here, or 0 before the first.
    uint32_t echo = to.has_state ? to.state_tick : 0;
    if (from.empty()) {
        Bytes b = {K_TICK};
        put(b, s->race_id);
        put(b, s->tick);
        put(b, echo);
        send_to(s, slot, b);
        return;
    }
    // At most 39 other riders have states, which makes two datagrams of 21 and 18 entries, each
    // with the full header.
    for (size_t first = 0; first < from.size(); first += ENTRIES_PER_DATAGRAM) {
        size_t count = std::min(from.size() - first, (size_t)ENTRIES_PER_DATAGRAM);
        Bytes b = {K_STATE};
        put(b, s->race_id);
        put(b, s->tick);
        put(b, echo);
        put(b, (uint32_t)count);
        for (size_t i = first; i < first + count; i++) {
            const RsRider &r = s->riders[from[i]];
            // The slot takes the low 6 bits, enough for 40 slots, and the lag the bits above: slot
            // 5 with lag 3 gives 5 + 3 * 64 = 197.
            put(b, (uint32_t)from[i] | r.lag << 6);
            put(b, r.state_tick);
            put(b, r.state, RS_STATE_BYTES);
        }
        send_to(s, slot, b);
    }
}

} // namespace

RaceServer::~RaceServer()
{
    race_server_close(this);
}

int race_server_open(RaceServer *server, const RsConfig &config)
{
    // Closing first lets a test open the same server object again without leaking its sockets.
    race_server_close(server);
    server->config = config;
    server->tick = config.first_tick;
    server->race_id = config.race_id;
    for (RsRider &r : server->riders)
        r = RsRider();
    server->ignored = server->restart_requests = server->disconnects = 0;
    server->datagrams.clear();
    int impostor_port = 0;
    server->port = config.port;
    server->socket = open_loopback(&server->port);
    server->impostor = open_loopback(&impostor_port);
    // If either socket fails, the other is closed too, so a failed open leaves nothing behind.
    if (server->socket < 0 || server->impostor < 0) {
        race_server_close(server);
        return 0;
    }
    return server->port;
}

void race_server_close(RaceServer *server)
{
    if (server->socket >= 0)
        close(server->socket);
    if (server->impostor >= 0)
        close(server->impostor);
    // Resetting to -1 makes another close harmless, such as the destructor's after an explicit
    // one.
    server->socket = server->impostor = -1;
    server->port = 0;
}

int race_server_poll(RaceServer *server)
{
    int taken = 0;
    uint8_t buffer[2048];
    for (;;) {
        sockaddr_in from = {};
        socklen_t size = sizeof from;
        ssize_t n = recvfrom(server->socket, buffer, sizeof buffer, 0, (sockaddr *)&from, &size);
        // A negative result ends the loop, normally because the queue is empty. An empty datagram
        // returns 0 and goes on to take(), which counts it as ignored.
        if (n < 0)
            return taken;
        if (server->config.keep_datagrams)
            server->datagrams.emplace_back(buffer, buffer + n);
        int ignored = server->ignored;
        take(server, buffer, (size_t)n, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        // take() returns nothing, so an unchanged ignored count is what marks a datagram as taken.
        // A hello answered with "full" counts as taken.
        taken += server->ignored == ignored;
    }
}

void race_server_tick(RaceServer *server)
{
    server->tick++;
    // Intervals below 1 act as 1, which also avoids a division by zero. With interval 4, states go
    // out at ticks 4, 8, 12 and so on.
    int interval = server->config.state_interval > 0 ? server->config.state_interval : 1;
    for (int slot = 0; slot < RS_SLOTS; slot++) {
        RsRider &r = server->riders[slot];
        if (r.kind != RS_CLIENT)
            continue;
        if (r.phase == RS_STARTED && server->tick % interval == 0)
            send_states(server, slot);
        if (!r.outbox.empty() && server->tick >= r.resend_tick)
            send_head_of_outbox(server, slot);
        if (r.phase == RS_RESTARTING && server->tick >= r.restart_tick)
            send_restart(server, slot);
    }
}

int race_server_add_bot(RaceServer *server, int slot, const std::string &info)
{
    if (slot < 0 || slot >= RS_SLOTS || server->riders[slot].kind != RS_EMPTY)
        return 0;
    RsRider &r = server->riders[slot];
    // Starts from a clean slot. A bot added after a client had its players sent is not announced
    // to that client here.
    r = RsRider();
    r.kind = RS_BOT;
    r.info = info;
    return 1;
}

void race_server_set_state(RaceServer *server, int slot, uint32_t tick,
                           const uint8_t state[RS_STATE_BYTES], uint32_t lag)
{
    RsRider &r = server->riders[slot];
    r.has_state = 1;
    r.state_tick = tick;
    r.lag = lag;
    memcpy(r.state, state, RS_STATE_BYTES);
}

int race_server_first_client(const RaceServer *server)
{
    for (int i = 0; i < RS_SLOTS; i++)
        if (server->riders[i].kind == RS_CLIENT)
            return i;
    return -1;
}

int race_server_send_raw(RaceServer *server, int slot, const void *bytes, size_t n,
                         int from_impostor)
{
    const RsRider &r = server->riders[slot];
    if (r.kind != RS_CLIENT)
        return 0;
    // The impostor socket reaches the same client from a different port, so a test can see how it
    // treats a datagram from the wrong sender.
    send_bytes(from_impostor ? server->impostor : server->socket, r.address, r.port,
               Bytes((const uint8_t *)bytes, (const uint8_t *)bytes + n));
    return 1;
}

void race_server_reliable(RaceServer *server, int slot, int sub_kind, const std::string &payload)
{
    RsRider &r = server->riders[slot];
    if (r.kind != RS_CLIENT)
        return;
    Bytes b = {K_RELIABLE};
    // The sequence is fixed when the message is queued, starting from 0, so the numbers follow the
    // order of the calls.
    put(b, r.out_sequence++);
    b.push_back((uint8_t)sub_kind);
    put(b, payload.data(), payload.size());
    r.outbox.push_back(std::move(b));
    // A queue length of 1 means nothing was in flight. Otherwise the message waits until those
    // before it are acknowledged.
    if (r.outbox.size() == 1)
        send_head_of_outbox(server, slot);
}

void race_server_chat(RaceServer *server, int slot, const std::string &text)
{
    race_server_reliable(server, slot, R_CHAT, text);
}

void race_server_option(RaceServer *server, int slot, const std::string &text)
{
    race_server_reliable(server, slot, R_OPTION, text);
}

void race_server_lap_times(RaceServer *server, int slot, const std::vector<RsLapTime> &times)
{
    Bytes b;
    put(b, server->race_id);
    // The count tells the reader how many 12 byte crossings follow; two make a payload of 4 + 4 +
    // 24 = 32 bytes.
    put(b, (uint32_t)times.size());
    for (const RsLapTime &t : times) {
        put(b, (uint32_t)t.client_id);
        put(b, (uint32_t)t.gate);
        put(b, (uint32_t)t.tick);
    }
    race_server_reliable(server, slot, R_LAP_TIMES, std::string(b.begin(), b.end()));
}

void race_server_value(RaceServer *server, int slot, uint32_t value)
{
    // Sent once, outside the reliable queue, so it is not repeated if lost.
    Bytes b = {K_VALUE};
    put(b, value);
    send_to(server, slot, b);
}

void race_server_kick(RaceServer *server, int slot, const std::string &reason)
{
    Bytes b = {K_KICK};
    put(b, reason.data(), reason.size());
    // Must come before forget, which clears the address that the message needs.
    send_to(server, slot, b);
    forget(server, slot);
}

void race_server_disconnect(RaceServer *server, int slot)
{
    send_to(server, slot, Bytes{K_DISCONNECT});
    forget(server, slot);
}

void race_server_restart(RaceServer *server)
{
    // Raised before anything is sent, so the restart carries the new id and late messages about
    // the old race no longer match.
    server->race_id++;
    for (int slot = 0; slot < RS_SLOTS; slot++) {
        RsRider &r = server->riders[slot];
        // Clears bots as well: their states stop being relayed until the test sets new ones.
        // Queued reliable messages are kept across the restart.
        r.has_state = 0;
        r.grid_slot = RS_WATCHING;
        r.last_player_acked = -1;
        if (r.kind == RS_CLIENT) {
            r.phase = RS_RESTARTING;
            send_restart(server, slot);
        }
    }
}

void race_server_hash_from_hex(uint8_t out[20], const char *hex)
{
    // Text of the wrong length or with a bad digit gives 20 zero bytes, wiping whatever was
    // decoded before the error.
    if (!race_server_read_hex(hex, out, 20))
        memset(out, 0, 20);
}

std::string race_server_hex(const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

int race_server_read_hex(const std::string &hex, uint8_t *out, size_t n)
{
    if (hex.size() != 2 * n)
        return 0;
    for (size_t i = 0; i < 2 * n; i++) {
        char c = hex[i];
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0)
            return 0;
        // The first digit of a pair sets the high half and the second is joined to it: "a5" gives
        // 0xa0, then 0xa5. On a bad digit the bytes before it have already been written.
        out[i / 2] = (uint8_t)(i % 2 ? out[i / 2] | v : v << 4);
    }
    return 1;
}
