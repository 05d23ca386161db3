// The race server's datagrams. Every integer is written and read byte by
// byte, little-endian, so nothing depends on the host's byte order or on
// alignment. Decoding checks lengths and ids before anything is read from
// them; whatever does not fit is reported as "ignore it".
#include "game/netmsg.h"

#include <cstdio>
#include <cstring>

#include "assets/mem.h"
#include "assets/path.h"
#include "assets/ripemd160.h"
#include "game/config.h"
#include "platform/log.h"

// Packs the client's messages into byte buffers ready to send, unpacks the server's, and does the
// same for the text that describes a rider. The writers fill a buffer the caller owns at fixed
// offsets and return the length to send, or 0 when a variable part does not fit. Received bytes go
// through netmsg_decode first; its result then feeds netmsg_state_entry, or netmsg_read_lap_times
// for a reliable payload. netmsg_state_tick_ok and netmsg_reliable_place only judge order and
// leave remembering the last number to the caller. The one thing kept between calls is this table,
// filled by net_parse_rider_info and emptied by net_clear_riders.
NetRiderInfo g_net_riders[NET_SLOTS];

static void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get_u32(const uint8_t *p)
{
    // Each byte is widened before its shift: a plain uint8_t promotes to int, and a top byte of
    // 0x80 or more shifted by 24 would not fit there.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Kind, client id and cookie: the first 9 bytes of every message after the hello.
static void put_head(uint8_t *out, int kind, const NetSession *session)
{
    out[0] = (uint8_t)kind;
    put_u32(out + 1, (uint32_t)session->client_id);
    put_u32(out + 5, session->cookie);
}

// ---- Client to server ----

int netmsg_write_hello(uint8_t out[NET_HELLO_SIZE], int has_password, uint32_t identity)
{
    out[0] = NET_MSG_HELLO;
    // Bytes 1 to 4 form one little-endian integer, so the flag sits in the lowest byte and the
    // next three are zero. Any nonzero has_password goes out as 1.
    out[1] = has_password ? 1 : 0;
    out[2] = out[3] = out[4] = 0;
    put_u32(out + 5, identity);
    put_u32(out + 9, NET_CLIENT_VERSION);
    return NET_HELLO_SIZE;
}

int netmsg_write_client_info(uint8_t *out, int room, const NetSession *session,
                             const uint8_t proof[NET_PASSWORD_PROOF_SIZE],
                             const uint8_t identity[NET_IDENTITY_BLOCK_SIZE], const char *info)
{
    size_t n = strlen(info);
    // The test on room must come first: with room 40 the difference is -1, which as size_t would
    // be huge and let any string through. With room 1023 the text may have up to 982 characters.
    if (room < NET_CLIENT_INFO_HEAD || n > (size_t)(room - NET_CLIENT_INFO_HEAD))
        return 0;
    put_head(out, NET_MSG_CLIENT_INFO, session);
    // The proof fills bytes 9 to 12 and the identity block 13 to 40, so the text starts at 41,
    // which is NET_CLIENT_INFO_HEAD. Changing either size moves that constant too.
    memcpy(out + 9, proof, NET_PASSWORD_PROOF_SIZE);
    memcpy(out + 13, identity, NET_IDENTITY_BLOCK_SIZE);
    memcpy(out + NET_CLIENT_INFO_HEAD, info, n);
    return NET_CLIENT_INFO_HEAD + (int)n;
}

int netmsg_write_word(uint8_t out[NET_WORD_MESSAGE_SIZE], int kind, const NetSession *session,
                      uint32_t word)
{
    put_head(out, kind, session);
    put_u32(out + 9, word);
    return NET_WORD_MESSAGE_SIZE;
}

int netmsg_write_bike_ack(uint8_t out[NET_BIKE_ACK_SIZE], const NetSession *session,
                          uint32_t race_id, int32_t last_player)
{
    put_head(out, NET_MSG_BIKE_ACK, session);
    put_u32(out + 9, race_id);
    put_u32(out + 13, (uint32_t)last_player);
    return NET_BIKE_ACK_SIZE;
}

int netmsg_write_state(uint8_t out[NET_STATE_SIZE], const NetSession *session, uint32_t race_id,
                       uint32_t server_tick, uint32_t race_tick,
                       const uint8_t state[NET_STATE_BYTES])
{
    put_head(out, NET_MSG_STATE, session);
    put_u32(out + 9, race_id);
    put_u32(out + 13, server_tick);
    put_u32(out + 17, race_tick);
    memcpy(out + 21, state, NET_STATE_BYTES);
    return NET_STATE_SIZE;
}

int netmsg_write_disconnect(uint8_t out[NET_DISCONNECT_SIZE], const NetSession *session)
{
    put_head(out, NET_MSG_DISCONNECT, session);
    return NET_DISCONNECT_SIZE;
}

int netmsg_write_reliable(uint8_t *out, int room, const NetSession *session, uint32_t sequence,
                          int sub_kind, const void *payload, int n)
{
    // Subtracting the head from room, already known to be large enough, cannot overflow, whereas
    // adding it to a huge n could.
    if (n < 0 || room < NET_RELIABLE_HEAD || n > room - NET_RELIABLE_HEAD)
        return 0;
    put_head(out, NET_MSG_RELIABLE, session);
    put_u32(out + 9, sequence);
    out[13] = (uint8_t)sub_kind;
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n)
        memcpy(out + NET_RELIABLE_HEAD, payload, (size_t)n);
    return NET_RELIABLE_HEAD + n;
}

// Fills only the payload; netmsg_write_reliable puts the head, sequence number and sub-kind in
// front of it. An unknown tick of -1 travels as four 0xFF bytes.
void netmsg_write_lap_report(uint8_t out[NET_LAP_REPORT_SIZE], uint32_t race_id, int32_t gate,
                             int32_t tick)
{
    put_u32(out, race_id);
    put_u32(out + 4, (uint32_t)gate);
    put_u32(out + 8, (uint32_t)tick);
}

void netmsg_password_proof(const char *password, uint32_t cookie,
                           uint8_t out[NET_PASSWORD_PROOF_SIZE])
{
    memset(out, 0, NET_PASSWORD_PROOF_SIZE);
    if (!password)
        return;
    Ripemd160State state;
    uint8_t cookie_bytes[4];
    put_u32(cookie_bytes, cookie);
    ripemd160_init(&state);
    ripemd160_update(&state, password, strlen(password));
    // The cookie is hashed after the password, which ties the proof to this session's welcome.
    ripemd160_update(&state, cookie_bytes, sizeof cookie_bytes);
    ripemd160_final(&state);
    for (int i = 0; i < NET_PASSWORD_PROOF_SIZE; i++)
        out[i] = state.digest[3 - i];
    // The block buffer held the password's bytes.
    explicit_bzero(&state, sizeof state);
}

// ---- Server to client ----

// The shortest datagram of each kind the client reads; 0 = not a server message.
static int min_length(int kind)
{
    // Server messages carry no cookie, so their fields start at byte 1. A race needs 1 + 4 * 4 +
    // 20 = 37 bytes: the kind, four integers and the track hash. Where a text follows, the minimum
    // stops before it, so an empty text is accepted. A new server kind needs an entry here as well
    // as a case in netmsg_decode.
    switch (kind) {
    case NET_MSG_SERVER_FULL: return 1;
    case NET_MSG_WELCOME: return 13;
    case NET_MSG_RACE: return 37;
    case NET_MSG_PLAYER: return 9;
    case NET_MSG_GRID: return 9;
    case NET_MSG_TICK: return 13;
    case NET_MSG_STATE: return 17;
    case NET_MSG_SERVER_VALUE: return 5;
    case NET_MSG_RESTART: return 5;
    case NET_MSG_DISCONNECT: return 1;
    case NET_MSG_KICK: return 1;
    case NET_MSG_RELIABLE: return 6;
    case NET_MSG_ACK: return 5;
    default: return 0;
    }
}

// The text from offset to the datagram's end, terminated.
static void take_text(NetMessage *out, const uint8_t *data, int length, int offset)
{
    // The minimum length checked by netmsg_decode keeps this from going negative, and its upper
    // limit of 1023 leaves room for the terminator in text.
    out->text_length = length - offset;
    memcpy(out->text, data + offset, (size_t)out->text_length);
    out->text[out->text_length] = 0;
}

int netmsg_decode(const uint8_t *data, int length, NetMessage *out)
{
    memset(out, 0, sizeof *out);
    if (!data || length < 1 || length > NET_DATAGRAM_MAX)
        return 0;
    int kind = data[0];
    int need = min_length(kind);
    if (!need || length < need)
        return 0;
    switch (kind) {
    case NET_MSG_WELCOME:
        // Compared unsigned, an id that would be negative as int32_t is refused by the same test.
        // Every id check here precedes the first field written, so a refused datagram leaves the
        // whole struct zero.
        if (get_u32(data + 1) >= (uint32_t)NET_SLOTS)
            return 0;
        out->client_id = (int32_t)get_u32(data + 1);
        out->cookie = get_u32(data + 5);
        out->version = (int32_t)get_u32(data + 9);
        break;
    case NET_MSG_RACE:
        out->race_id = get_u32(data + 1);
        out->race_ticks = (int32_t)get_u32(data + 5);
        out->laps = (int32_t)get_u32(data + 9);
        out->start_tick = (int32_t)get_u32(data + 13);
        memcpy(out->track_hash, data + 17, sizeof out->track_hash);
        take_text(out, data, length, 37);
        break;
    case NET_MSG_PLAYER:
        if (get_u32(data + 5) >= (uint32_t)NET_SLOTS)
            return 0;
        out->race_id = get_u32(data + 1);
        out->client_id = (int32_t)get_u32(data + 5);
        take_text(out, data, length, 9);
        break;
    case NET_MSG_GRID:
        // Unlike the player id, 40 itself is allowed, because it means watching.
        if (get_u32(data + 5) > (uint32_t)NET_SLOTS)
            return 0;
        out->race_id = get_u32(data + 1);
        out->grid_slot = (int32_t)get_u32(data + 5);
        take_text(out, data, length, 9);
        break;
    case NET_MSG_STATE:
        out->entry_count = get_u32(data + 13);
        out->entry_bytes = data + 17;
        // Division drops a partial entry at the end: a datagram of 200 bytes has 183 after the
        // head, which is 3 entries of 47 bytes with 42 left over. If the message claims only 2,
        // the next test lowers the count to 2.
        out->entries = (length - 17) / NET_STATE_ENTRY_SIZE;
        if ((uint32_t)out->entries > out->entry_count)
            out->entries = (int32_t)out->entry_count;
        // States begin with the same race id, server tick and echo tick as a plain tick message,
        // so that case reads them for both.
        [[fallthrough]];
    case NET_MSG_TICK:
        out->race_id = get_u32(data + 1);
        out->server_tick = get_u32(data + 5);
        out->echo_tick = get_u32(data + 9);
        break;
    case NET_MSG_SERVER_VALUE:
        out->value = get_u32(data + 1);
        break;
    case NET_MSG_RESTART:
        out->race_id = get_u32(data + 1);
        break;
    case NET_MSG_KICK:
        take_text(out, data, length, 1);
        break;
    case NET_MSG_RELIABLE:
        out->sequence = get_u32(data + 1);
        out->sub_kind = data[5];
        out->payload = data + 6;
        out->payload_length = length - 6;
        // The payload is offered twice: as raw bytes with a length for binary kinds, which may
        // contain zeros, and as a terminated copy for text kinds.
        take_text(out, data, length, 6);
        break;
    case NET_MSG_ACK:
        out->sequence = get_u32(data + 1);
        break;
    default: // server full, disconnect: the kind is all
        break;
    }
    out->kind = kind; // last: a refused datagram leaves no kind behind
    return 1;
}

int netmsg_state_entry(const NetMessage *m, int i, NetStateEntry *out)
{
    if (m->kind != NET_MSG_STATE || i < 0 || i >= m->entries)
        return 0;
    const uint8_t *e = m->entry_bytes + (size_t)i * NET_STATE_ENTRY_SIZE;
    uint32_t word = get_u32(e);
    // One word holds both numbers: 197 gives slot 197 & 63 = 5 and lag 197 >> 6 = 3. Six bits
    // reach 63, so the return value still has to rule out slots 40 to 63; out is filled in even
    // then.
    out->slot = (int32_t)(word & 63);
    out->lag = word >> 6;
    out->tick = get_u32(e + 4);
    out->state = e + 8;
    return out->slot < NET_SLOTS;
}

int netmsg_state_tick_ok(uint32_t tick, uint32_t last_tick, uint32_t race_tick)
{
    // The sum is taken in 64 bits so that a race tick near the top of the range does not wrap and
    // refuse good states. At race tick 1000, ticks up to 9192 pass; a repeat of the last tick does
    // not.
    return tick > last_tick && (uint64_t)tick <= (uint64_t)race_tick + NET_TICK_AHEAD_MAX;
}

NetReliablePlace netmsg_reliable_place(uint32_t q, uint32_t next_expected)
{
    if (q == next_expected)
        return NET_RELIABLE_DELIVER;
    if (q < next_expected)
        return NET_RELIABLE_OLD;
    // Here q is above next_expected, so the difference cannot wrap. With 10 expected, 11 to 265
    // are kept and 266 is refused.
    return q - next_expected < NET_INBOX_WINDOW ? NET_RELIABLE_KEEP : NET_RELIABLE_REFUSE;
}

int netmsg_read_lap_times(const uint8_t *payload, int length, NetLapTimes *out)
{
    // Cleared before the length check, so a caller that ignores a 0 result still sees an empty
    // list.
    out->race_id = 0;
    out->count = 0;
    if (!payload || length < 8)
        return 0;
    out->race_id = get_u32(payload);
    uint32_t promised = get_u32(payload + 4);
    uint32_t whole = (uint32_t)(length - 8) / 12;
    // The smaller of the claimed and the present count wins: 50 bytes hold (50 - 8) / 12 = 3
    // entries, even if 5 are promised.
    uint32_t n = promised < whole ? promised : whole;
    // The cap counts kept entries, so those skipped for a bad client id use up no room in the
    // array.
    for (uint32_t i = 0; i < n && out->count < NET_LAP_TIMES_MAX; i++) {
        const uint8_t *e = payload + 8 + i * 12;
        if (get_u32(e) >= (uint32_t)NET_SLOTS)
            continue;
        NetLapTime *t = &out->entries[out->count++];
        t->client_id = (int32_t)get_u32(e);
        t->gate = (int32_t)get_u32(e + 4);
        t->tick = (int32_t)get_u32(e + 8);
    }
    return 1;
}

// ---- The rider information string ----

// The data-file name of a graphics choice: "" for "default" (entry 0, NULL).
static const char *choice_file(const OptionChoice *choice, const GrowArray *files)
{
    const char *const *file = (const char *const *)mem_array_at(files, choice->index);
    // Both a null lookup result and a NULL entry become "", so the caller can pass the result
    // straight to strlen and snprintf.
    return file && *file ? *file : "";
}

int net_build_rider_info(char *buffer, int room)
{
    if (room <= 0)
        return 0;
    const char *bike = ui_choice_text(&g_opt_bike);
    const char *gear = choice_file(&g_opt_rider_texture, &g_rider_texture_files);
    const char *bike_graphics = choice_file(&g_opt_bike_texture, &g_bike_texture_files);
    const char *wheel_graphics = choice_file(&g_opt_wheel_texture, &g_wheel_texture_files);
    const char *helmet = choice_file(&g_opt_head_texture, &g_head_texture_files);
    const char *number = g_opt_number.buffer;
    const char *name = g_opt_name.buffer;
    // The 6 stands for the separators, four bars and two line feeds. The comparison below is
    // strict to leave a byte for the terminator.
    size_t full = strlen(bike) + strlen(gear) + strlen(bike_graphics) + strlen(wheel_graphics) +
                  strlen(helmet) + strlen(number) + strlen(name) + 6;
    int n;
    if (full < (size_t)room)
        n = snprintf(buffer, (size_t)room, "%s|%s|%s|%s|%s\n%s\n%s", bike, gear, bike_graphics,
                     wheel_graphics, helmet, number, name);
    else
        n = snprintf(buffer, (size_t)room, "%s\n%s\n%s", bike, number, name);
    // snprintf returns the length it wanted, not what it wrote; when even the short form is cut,
    // the text really in the buffer is room - 1 long.
    return n < 0 ? 0 : n < room ? n : room - 1;
}

// Copies [begin, end) cut at cap characters, terminated.
static void copy_cut(char *out, int cap, const char *begin, const char *end)
{
    // The cap leaves out the terminator, so out must have cap + 1 bytes.
    size_t n = (size_t)(end - begin);
    if (n > (size_t)cap)
        n = (size_t)cap;
    memcpy(out, begin, n);
    out[n] = 0;
}

// The interned field; a file name (file set) that fails the confinement
// check becomes "", the bike's own look.
static const char *intern_field(const char *begin, const char *end, int file)
{
    char field[NET_FIELD_MAX + 1];
    // The cut comes before the path check, so the name checked is exactly the name stored.
    copy_cut(field, NET_FIELD_MAX, begin, end);
    if (file && field[0] && !path_name_is_safe(field)) {
        kora_log("Ignoring a rider graphics name from the server that leaves the data folders\n");
        field[0] = 0;
    }
    // The buffer is local, so the record has to point at the interned copy.
    return mem_intern(field);
}

// The end of the line starting at text: its line feed or terminator.
static const char *line_end(const char *text)
{
    const char *lf = strchr(text, '\n');
    return lf ? lf : text + strlen(text);
}

int net_parse_rider_info(int client_id, const char *text)
{
    if (client_id < 0 || client_id >= NET_SLOTS || !text)
        return 0;
    NetRiderInfo *rider = &g_net_riders[client_id];
    // The order of the fields on the wire, which differs from their order in NetRiderInfo. The
    // first is the bike's name, not a file, and so skips the path check.
    const char **fields[5] = {&rider->bike, &rider->gear, &rider->bike_graphics,
                              &rider->wheel_graphics, &rider->helmet};
    const char *end = line_end(text);
    const char *p = text;
    for (int f = 0; f < 5; f++) {
        // The search stops at the end of the first line, so a bar in the rider's number or name
        // separates nothing.
        const char *bar = (const char *)memchr(p, '|', (size_t)(end - p));
        *fields[f] = intern_field(p, bar ? bar : end, f > 0);
        // From "A|b\n1234\nSam" the bike becomes A and the gear b, the other three keep their
        // values, the number is cut to 123 and the name is Sam. The short form of
        // net_build_rider_info likewise leaves all four graphics untouched.
        if (!bar)
            break;
        p = bar + 1;
    }
    // end rests on either a line feed or the terminator; at the terminator there is no next line,
    // and end + 1 would lie beyond the string.
    if (!*end)
        return 1;
    const char *number = end + 1;
    end = line_end(number);
    copy_cut(rider->number, NET_NUMBER_MAX, number, end);
    if (!*end)
        return 1;
    const char *name = end + 1;
    copy_cut(rider->name, NET_NAME_MAX, name, line_end(name));
    return 1;
}

void net_clear_riders()
{
    // The text pointers become NULL, not "", until net_parse_rider_info sets them, so code reading
    // a record must expect both.
    memset(g_net_riders, 0, sizeof g_net_riders);
}
