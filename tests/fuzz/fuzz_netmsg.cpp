// A datagram from the race server: decoded, its state entries walked, a
// reliable lap-times payload read and a rider information string stored the
// way the client does; every id, count, length and text stays in bounds.
#include <cstdlib>
#include <cstring>

#include "assets/path.h"
#include "game/netmsg.h"
#include "tests/fuzz/fuzz_support.h"

// Decodes the input as one datagram and checks the decoded NetMessage according to its kind. Rider
// strings go through net_parse_rider_info into the shared g_net_riders and are checked there by
// check_rider, while lap times are parsed and checked by check_lap_times. The seeds are put
// together from bytes and word, which lay out single bytes and 32-bit values. Datagrams that
// netmsg_decode refuses end the run early, after the lap-times reader has seen them.
static std::string bytes(std::initializer_list<int> head, const std::string &rest = "")
{
    std::string out;
    for (int b : head)
        out += (char)b;
    return out + rest;
}

// Lowest byte first: 1792 is 0x700 and becomes 00 07 00 00.
static std::string word(uint32_t v)
{
    return bytes({(int)(v & 255), (int)(v >> 8 & 255), (int)(v >> 16 & 255), (int)(v >> 24)});
}

static std::vector<std::string> seeds()
{
    std::string state(39, '\x11');
    return {
        bytes({1}),
        bytes({2}) + word(3) + word(0xdeadbeef) + word(4),
        bytes({4}) + word(2) + word(0) + word(3) + word(1792) + std::string(20, 'h') + "rabbithill",
        bytes({6}) + word(2) + word(5) + "kx125|@gear/a.png|@b.png|@w.png|@h.png\n7\nAnn",
        bytes({8}) + word(2) + word(40) + "cr125\n12\nBob",
        bytes({10}) + word(2) + word(4096) + word(4000),
        bytes({11}) + word(2) + word(4096) + word(0) + word(2) + word(3 | 17 << 6) + word(4000) +
            state + word(39) + word(4001) + state,
        bytes({13}) + word(77),
        bytes({14}) + word(3),
        bytes({15}),
        bytes({16}) + "Wrong password",
        bytes({17}) + word(0) + bytes({19}) + "Ann: go",
        bytes({17}) + word(1) + bytes({21}) + word(2) + word(2) + word(1) + word(4) + word(1000) +
            word(40) + word(0) + word(0xffffffff),
        bytes({17}) + word(2) + bytes({24}) + "no_arcade",
        bytes({18}) + word(5),
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    return 0;
}

static void check_rider(const NetRiderInfo &r)
{
    if (strlen(r.number) > NET_NUMBER_MAX || strlen(r.name) > NET_NAME_MAX)
        abort();
    if (r.bike && strlen(r.bike) > NET_FIELD_MAX)
        abort();
    // Unset and empty names pass; any other must be within the length limit and accepted by
    // path_name_is_safe.
    for (const char *file : {r.gear, r.helmet, r.bike_graphics, r.wheel_graphics})
        if (file && (strlen(file) > NET_FIELD_MAX || (file[0] && !path_name_is_safe(file))))
            abort();
}

static void check_lap_times(const uint8_t *payload, int length)
{
    NetLapTimes t;
    netmsg_read_lap_times(payload, length, &t);
    // After 8 bytes of header each entry takes 12, so a payload of 32 bytes can hold at most (32 -
    // 8) / 12 = 2 entries. Below 8 bytes only the general limit is tested.
    if (t.count < 0 || t.count > NET_LAP_TIMES_MAX || (length >= 8 && t.count > (length - 8) / 12))
        abort();
    for (int i = 0; i < t.count; i++)
        if (t.entries[i].client_id < 0 || t.entries[i].client_id >= NET_SLOTS)
            abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The raw input also goes straight to the lap-times reader, so it is exercised without a valid
    // message around it.
    check_lap_times(data, (int)size);
    NetMessage m;
    if (!netmsg_decode(data, (int)size, &m))
        return 0;
    // The text must fit behind the first byte and end in a zero, since it is used as a C string
    // below.
    if (m.text_length < 0 || (size_t)m.text_length > size - 1 || m.text[m.text_length] != 0)
        abort();
    switch (m.kind) {
    case NET_MSG_WELCOME:
        if (m.client_id < 0 || m.client_id >= NET_SLOTS)
            abort();
        break;
    case NET_MSG_PLAYER:
    case NET_MSG_GRID:
        // The client id is tested before it indexes g_net_riders. A grid slot may equal NET_SLOTS,
        // a client id may not.
        if (m.client_id < 0 || m.client_id >= NET_SLOTS || m.grid_slot < 0 || m.grid_slot > NET_SLOTS)
            abort();
        net_parse_rider_info(m.client_id, m.text);
        check_rider(g_net_riders[m.client_id]);
        break;
    case NET_MSG_STATE: {
        // The entries start after 17 bytes, the kind byte and four 32-bit words. Fewer entries may
        // be present than the message declares, but not more.
        if (m.entries < 0 || (uint32_t)m.entries > m.entry_count ||
            17 + (size_t)m.entries * NET_STATE_ENTRY_SIZE > size)
            abort();
        NetStateEntry e;
        // The walk goes one past the last entry on purpose: netmsg_state_entry has to refuse that
        // index, and success there aborts.
        for (int i = 0; i <= m.entries; i++) {
            if (!netmsg_state_entry(&m, i, &e))
                continue;
            // The state pointer must point into the datagram itself, with the full record before
            // its end.
            if (i == m.entries || e.slot < 0 || e.slot >= NET_SLOTS || e.state < data ||
                e.state + NET_STATE_BYTES > data + size)
                abort();
        }
        break;
    }
    case NET_MSG_RELIABLE:
        // The payload follows 6 bytes: the kind, a 32-bit word and the sub-kind.
        if (m.payload != data + 6 || m.payload_length != (int)size - 6)
            abort();
        if (m.sub_kind == NET_REL_LAP_TIMES)
            check_lap_times(m.payload, m.payload_length);
        if (m.sub_kind == NET_REL_RIDER_INFO) {
            net_parse_rider_info(0, m.text);
            check_rider(g_net_riders[0]);
        }
        break;
    }
    return 0;
}
