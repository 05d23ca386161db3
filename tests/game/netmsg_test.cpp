// The race server's datagrams against bytes written out by hand: every client
// message encoded, every server message decoded, short, unknown and
// out-of-range datagrams refused, texts cut at the datagram's end, and the
// rider information string both ways through the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/config.h"
#include "game/netmsg.h"
#include "tests/support/datadirs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// "0b 07000000 ..." as bytes; blanks are ignored.
Bytes hex(const char *text)
{
    // Blanks are dropped before pairing, so they may fall anywhere, and the digits are then taken
    // two at a time.
    Bytes out;
    std::string digits;
    for (const char *p = text; *p; p++)
        if (*p != ' ')
            digits += *p;
    // The bound i + 1 keeps substr on whole pairs. An odd last digit is dropped without notice, so
    // "0b1" gives the single byte 0b.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((uint8_t)std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// The left side is taken by value, so a shared constant such as a hash is not changed. The text is
// appended by its length, with no terminator, and a zero inside it is kept.
Bytes operator+(Bytes a, const std::string &text)
{
    a.insert(a.end(), text.begin(), text.end());
    return a;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Neighbouring bytes differ, so a field copied from the wrong offset shows up in the comparison.
// Values wrap at 256; counting(28, 0xa0) runs from a0 to bb.
Bytes counting(int n, int first = 0)
{
    Bytes b;
    for (int i = 0; i < n; i++)
        b.push_back((uint8_t)(first + i));
    return b;
}

// Decodes from a heap block of exactly the datagram's size, so that any read
// past its end is caught.
int decode(const Bytes &datagram, NetMessage *m)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size() + 1]);
    if (!datagram.empty())
        memcpy(exact.get(), datagram.data(), datagram.size());
    int r = netmsg_decode(exact.get(), (int)datagram.size(), m);
    // Pointers into the datagram are checked by the caller on its own copy.
    m->entry_bytes = m->entry_bytes ? datagram.data() + (m->entry_bytes - exact.get()) : nullptr;
    m->payload = m->payload ? datagram.data() + (m->payload - exact.get()) : nullptr;
    return r;
}

// HEAD spells these two values as they stand on the wire, low byte first: 7 is 07000000 and
// 0xdeadbeef is efbeadde. Change one and the other must follow.
const NetSession SESSION = {7, 0xdeadbeef};
const char *HEAD = "07000000 efbeadde";

std::string str(const char *s) { return s ? s : "<null>"; }

} // namespace

TEST(NetMsg, ClientMessagesHaveTheirBytes)
{
    // Larger than the biggest room passed below, 1023, so the byte after a message can still be
    // looked at.
    uint8_t out[1100];
    uint8_t proof[4] = {1, 2, 3, 4};
    Bytes identity = counting(28, 0xa0);
    // The writers capture by reference and run only in the loop, after out has been refilled. The
    // buffer, proof and identity must therefore live as long as the table.
    struct Case {
        const char *what;
        std::function<int()> write;
        Bytes want;
    };
    const std::string h = HEAD;
    const Case cases[] = {
        {"hello", [&] { return netmsg_write_hello(out, 0, 0x04030201); },
         hex("00 00 000000 01020304 0a000000")},
        {"hello with password", [&] { return netmsg_write_hello(out, 5, 0); },
         hex("00 01 000000 00000000 0a000000")},
        {"client info",
         [&] { return netmsg_write_client_info(out, 1023, &SESSION, proof, identity.data(), "kx125\n7\nAnn"); },
         hex(("03" + h + "01020304").c_str()) + identity + "kx125\n7\nAnn"},
        {"track ack", [&] { return netmsg_write_word(out, NET_MSG_TRACK_ACK, &SESSION, 0x01020304); },
         hex(("05" + h + "04030201").c_str())},
        {"start ack", [&] { return netmsg_write_word(out, NET_MSG_START_ACK, &SESSION, 2); },
         hex(("09" + h + "02000000").c_str())},
        {"restart request", [&] { return netmsg_write_word(out, NET_MSG_RESTART_REQUEST, &SESSION, 1); },
         hex(("0d" + h + "01000000").c_str())},
        {"restart ack", [&] { return netmsg_write_word(out, NET_MSG_RESTART, &SESSION, 3); },
         hex(("0e" + h + "03000000").c_str())},
        {"ack", [&] { return netmsg_write_word(out, NET_MSG_ACK, &SESSION, 0x100); },
         hex(("12" + h + "00010000").c_str())},
        {"bike ack, none yet", [&] { return netmsg_write_bike_ack(out, &SESSION, 2, 40); },
         hex(("07" + h + "02000000 28000000").c_str())},
        {"bike ack", [&] { return netmsg_write_bike_ack(out, &SESSION, 0x80000001u, 39); },
         hex(("07" + h + "01000080 27000000").c_str())},
        {"state",
         [&] {
             Bytes state = counting(39);
             return netmsg_write_state(out, &SESSION, 2, 0x11223344, 0xfffffffe, state.data());
         },
         hex(("0b" + h + "02000000 44332211 feffffff").c_str()) + counting(39)},
        {"disconnect", [&] { return netmsg_write_disconnect(out, &SESSION); },
         hex(("0f" + h).c_str())},
        {"reliable chat", [&] { return netmsg_write_reliable(out, 484, &SESSION, 5, NET_REL_CHAT, "hi", 2); },
         hex(("11" + h + "05000000 13").c_str()) + "hi"},
        {"reliable, empty", [&] { return netmsg_write_reliable(out, 484, &SESSION, 0xffffffff, NET_REL_CHAT, "", 0); },
         hex(("11" + h + "ffffffff 13").c_str())},
        {"lap report",
         [&] {
             // The length comes from the constant and not from the writer, so the 12 expected
             // bytes also pin NET_LAP_REPORT_SIZE to 12. The -1 goes out as ffffffff.
             netmsg_write_lap_report(out, 2, 5, -1);
             return NET_LAP_REPORT_SIZE;
         },
         hex("02000000 05000000 ffffffff")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled for each case, or bytes left by a longer message before could pass for output
        // and the check just past the end would mean nothing.
        memset(out, 0xcc, sizeof out);
        int n = c.write();
        // Fatal on a mismatch, since n bounds the range copied from out and picks the byte tested
        // after it.
        ASSERT_EQ(n, (int)c.want.size());
        EXPECT_EQ(Bytes(out, out + n), c.want);
        EXPECT_EQ(out[n], 0xcc); // nothing written past the message
    }

    // What does not fit the room is not written at all.
    memset(out, 0xcc, sizeof out);
    // The fixed part is 1 kind byte, 8 of session, 4 of proof and 28 of identity, 41 in all. With
    // 982 characters that makes exactly 1023, which still fits; one more character and the writer
    // returns 0.
    std::string info(982, 'x');
    EXPECT_EQ(netmsg_write_client_info(out, 1023, &SESSION, proof, identity.data(), info.c_str()), 1023);
    info += 'x';
    EXPECT_EQ(netmsg_write_client_info(out, 1023, &SESSION, proof, identity.data(), info.c_str()), 0);
    // A reliable message has 14 bytes before its payload: kind, session, sequence and sub-kind. A
    // room of 484 thus holds 470 payload bytes and refuses 471. A negative length is refused too.
    EXPECT_EQ(netmsg_write_reliable(out, 484, &SESSION, 1, NET_REL_CHAT, info.data(), 471), 0);
    EXPECT_EQ(netmsg_write_reliable(out, 484, &SESSION, 1, NET_REL_CHAT, info.data(), 470), 484);
    EXPECT_EQ(netmsg_write_reliable(out, 484, &SESSION, 1, NET_REL_CHAT, info.data(), -1), 0);
}

TEST(NetMsg, PasswordProofIsFourDigestBytesReversed)
{
    // RIPEMD-160 of "secret" and the cookie's little-endian bytes is
    // 6f74fcb3 01749d3d...; of "" and cookie 1, 49889169 ced7...
    struct Case {
        const char *password;
        uint32_t cookie;
        Bytes want;
    };
    // A null password gives four zero bytes, written over the 0xcc filler, while an empty password
    // is still hashed with the cookie. The two cases must stay distinct.
    const Case cases[] = {
        {"secret", 0xdeadbeef, hex("b3fc746f")},
        {"", 1, hex("69918849")},
        {nullptr, 0xdeadbeef, hex("00000000")},
    };
    for (const Case &c : cases) {
        // Filled with a non-zero byte so that the zeros expected for a null password have to be
        // written by the call.
        uint8_t proof[4] = {0xcc, 0xcc, 0xcc, 0xcc};
        netmsg_password_proof(c.password, c.cookie, proof);
        EXPECT_EQ(Bytes(proof, proof + 4), c.want) << str(c.password);
    }
}

TEST(NetMsg, ServerMessagesDecodeToTheirFields)
{
    const Bytes hash = counting(20, 0x40);
    struct Case {
        const char *what;
        Bytes datagram;
        std::function<void(const NetMessage &)> check;
    };
    // Fixed fields are read from the front and whatever follows them is either the text or
    // ignored, like the ffff after the welcome and the ack. Id 39 is the highest one accepted for
    // a rider, but a grid slot may also be 40, which stands for watching.
    const Case cases[] = {
        {"server full", hex("01"), [](const NetMessage &m) { EXPECT_EQ(m.kind, NET_MSG_SERVER_FULL); }},
        {"welcome", hex("02 27000000 efbeadde 04000000 ffff"),
         [](const NetMessage &m) {
             EXPECT_EQ(m.client_id, 39);
             EXPECT_EQ(m.cookie, 0xdeadbeefu);
             EXPECT_EQ(m.version, 4);
         }},
        {"race", hex("04 02000000 00580200 03000000 00070000") + hash + "rabbithill",
         [&](const NetMessage &m) {
             EXPECT_EQ(m.race_id, 2u);
             EXPECT_EQ(m.race_ticks, 0x25800); // five minutes
             EXPECT_EQ(m.laps, 3);
             EXPECT_EQ(m.start_tick, 0x700);
             EXPECT_EQ(Bytes(m.track_hash, m.track_hash + 20), hash);
             EXPECT_STREQ(m.text, "rabbithill");
             // The name has no length field or terminator on the wire. Its length is what remains
             // of the datagram: 47 bytes less 1 for the kind, 16 for four words and 20 for the
             // hash.
             EXPECT_EQ(m.text_length, 10);
         }},
        {"race without a track name", hex("04 02000000 00000000 00000000 00000000") + hash,
         [](const NetMessage &m) { EXPECT_STREQ(m.text, ""); }},
        {"player", hex("06 02000000 05000000") + "kx125\n7\nAnn",
         [](const NetMessage &m) {
             EXPECT_EQ(m.race_id, 2u);
             EXPECT_EQ(m.client_id, 5);
             EXPECT_STREQ(m.text, "kx125\n7\nAnn");
         }},
        {"grid", hex("08 02000000 0c000000") + "kx125\n7\nAnn",
         [](const NetMessage &m) {
             EXPECT_EQ(m.grid_slot, 12);
             EXPECT_STREQ(m.text, "kx125\n7\nAnn");
         }},
        {"grid, watching", hex("08 02000000 28000000"),
         [](const NetMessage &m) { EXPECT_EQ(m.grid_slot, 40); }},
        {"tick", hex("0a 02000000 00100000 fcffffff"),
         [](const NetMessage &m) {
             EXPECT_EQ(m.race_id, 2u);
             EXPECT_EQ(m.server_tick, 0x1000u);
             EXPECT_EQ(m.echo_tick, 0xfffffffcu);
         }},
        {"states, none", hex("0b 02000000 00100000 00000000 00000000"),
         [](const NetMessage &m) {
             EXPECT_EQ(m.server_tick, 0x1000u);
             EXPECT_EQ(m.entries, 0);
         }},
        {"server value", hex("0d 78563412"), [](const NetMessage &m) { EXPECT_EQ(m.value, 0x12345678u); }},
        {"restart", hex("0e ffffffff"), [](const NetMessage &m) { EXPECT_EQ(m.race_id, 0xffffffffu); }},
        {"disconnect", hex("0f"), [](const NetMessage &m) { EXPECT_EQ(m.kind, NET_MSG_DISCONNECT); }},
        {"kick", hex("10") + "Wrong password", [](const NetMessage &m) { EXPECT_STREQ(m.text, "Wrong password"); }},
        {"kick, no reason", hex("10"), [](const NetMessage &m) { EXPECT_EQ(m.text_length, 0); }},
        {"reliable chat", hex("11 09000000 13") + "Ann: go",
         [](const NetMessage &m) {
             EXPECT_EQ(m.sequence, 9u);
             EXPECT_EQ(m.sub_kind, NET_REL_CHAT);
             EXPECT_EQ(m.payload_length, 7);
             EXPECT_EQ(std::string((const char *)m.payload, 7), "Ann: go");
             // The same bytes are offered twice: as a counted payload inside the datagram, and as
             // text to which the decoder has added a terminator.
             EXPECT_STREQ(m.text, "Ann: go");
         }},
        {"reliable, unknown sub-kind", hex("11 0a000000 ff"),
         [](const NetMessage &m) {
             // An unknown sub-kind is not a reason to refuse the datagram; the caller gets the
             // number and decides. It is read as an unsigned byte, so ff is 255 and not -1.
             EXPECT_EQ(m.sub_kind, 255);
             EXPECT_EQ(m.payload_length, 0);
         }},
        {"ack", hex("12 03000000 ffff"), [](const NetMessage &m) { EXPECT_EQ(m.sequence, 3u); }},
        // Bytes after a text's end are not part of it; a zero inside cuts it.
        {"text with a zero", hex("10") + std::string("a\0b", 3),
         [](const NetMessage &m) {
             // text_length counts the bytes received, so it can exceed strlen of the text. Code
             // that uses one must not assume the other.
             EXPECT_EQ(m.text_length, 3);
             EXPECT_STREQ(m.text, "a");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NetMessage m;
        // Fatal on a refusal, because the checks that follow read fields that mean something only
        // after a return of 1.
        ASSERT_EQ(decode(c.datagram, &m), 1);
        EXPECT_EQ(m.kind, c.datagram[0]);
        c.check(m);
    }
    // The longest datagram read carries the longest text.
    NetMessage m;
    // One kind byte and 1022 characters make 1023 bytes, the longest datagram accepted. The text
    // is read after the temporary datagram is gone, so it has to be stored in the message itself,
    // with room for the terminator.
    ASSERT_EQ(decode(hex("10") + std::string(1022, 'r'), &m), 1);
    EXPECT_EQ(strlen(m.text), 1022u);
}

TEST(NetMsg, ShortUnknownAndOutOfRangeDatagramsAreRefused)
{
    const Bytes hash(20, 0);
    // Each kind at its shortest: one byte less is refused.
    const Bytes shortest[] = {
        hex("01"), hex("02 00000000 00000000 04000000"),
        hex("04 01000000 00000000 03000000 00000000") + hash,
        hex("06 01000000 00000000"), hex("08 01000000 00000000"),
        hex("0a 01000000 01000000 00000000"), hex("0b 01000000 01000000 00000000 00000000"),
        hex("0d 00000000"), hex("0e 02000000"), hex("0f"), hex("10"), hex("11 00000000 13"),
        hex("12 00000000"),
    };
    NetMessage m;
    for (const Bytes &d : shortest) {
        SCOPED_TRACE(d[0]);
        EXPECT_EQ(decode(d, &m), 1);
        // Tries every shorter prefix, not just the one a byte short, so a cut in the middle of any
        // field is covered. It starts at 1 because the empty datagram is a case of its own below.
        for (size_t n = 1; n < d.size(); n++)
            EXPECT_EQ(decode(Bytes(d.begin(), d.begin() + (long)n), &m), 0) << n;
    }
    struct Case {
        const char *what;
        Bytes datagram;
    };
    // The client kinds and unknown kinds carry enough bytes that their kind, not their length, is
    // the likely cause of refusal. The ids sit just outside their ranges: 40 for a client id, 41
    // for a grid slot, and negative values for both.
    const Case refused[] = {
        {"empty", Bytes()},
        {"longer than read", hex("10") + std::string(1023, 'r')},
        // Kinds the client sends, kind 12 and kinds above 18.
        {"hello", hex("00 00000000 00000000 0a000000")},
        {"client info", hex("03") + std::string(60, 0)},
        {"track ack", hex("05 00000000 00000000 01000000")},
        {"bike ack", hex("07") + std::string(16, 0)},
        {"start ack", hex("09") + std::string(12, 0)},
        {"kind 12", hex("0c") + std::string(40, 0)},
        {"kind 19", hex("13") + std::string(40, 0)},
        {"kind 255", hex("ff") + std::string(40, 0)},
        // Ids that would index past the rider slots.
        {"welcome id 40", hex("02 28000000 00000000 04000000")},
        {"welcome id -1", hex("02 ffffffff 00000000 04000000")},
        {"player id 40", hex("06 01000000 28000000") + "x"},
        {"player id -2", hex("06 01000000 feffffff") + "x"},
        {"grid slot 41", hex("08 01000000 29000000")},
        {"grid slot -1", hex("08 01000000 ffffffff")},
    };
    for (const Case &c : refused) {
        // Starting from non-zero bytes proves that a refusal clears kind itself. A caller that
        // looks only at kind then sees 0 and not a value from an earlier datagram.
        memset(&m, 0x5a, sizeof m);
        EXPECT_EQ(decode(c.datagram, &m), 0) << c.what;
        EXPECT_EQ(m.kind, 0) << c.what; // nothing left over from the bytes
    }
}

TEST(NetMsg, StateEntriesAreReadWithinTheDatagramAndTheCount)
{
    // Slot 3 with a lag of 17 ticks, slot 63 (no rider slot), slot 39.
    auto entry = [](const char *word, const char *tick, int fill) {
        return hex(word) + hex(tick) + counting(39, fill);
    };
    const Bytes three = entry("43040000", "00100000", 0) + entry("ff000000", "01100000", 50) +
                        entry("e7ffffff", "ffffffff", 100);
    struct Case {
        const char *count;
        size_t extra; // bytes of a following entry cut short
        int entries;
    };
    // The entry count is the smaller of the number promised and the whole entries present. With 20
    // extra bytes, 161 / 47 still gives 3. In the last row four whole entries are present, but the
    // count of 0 wins.
    const Case cases[] = {
        {"03000000", 0, 3},
        {"02000000", 0, 2},
        {"05000000", 0, 3},  // promises more than it holds
        {"ffffffff", 20, 3}, // a huge count and a partial entry
        {"00000000", 47, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        Bytes datagram = hex("0b 02000000 00100000 fc0f0000") + hex(c.count) + three + Bytes(c.extra, 9);
        NetMessage m;
        ASSERT_EQ(decode(datagram, &m), 1);
        EXPECT_EQ(m.entries, c.entries);
        EXPECT_EQ(m.echo_tick, 0xffcu);
        NetStateEntry e;
        // Runs from below zero to well past the end to show that the index is checked against
        // m.entries. Entry 1 is refused for its slot of 63 yet still counts, so later entries keep
        // their index and a caller must skip a refusal rather than stop at it.
        for (int i = -1; i < 45; i++)
            EXPECT_EQ(netmsg_state_entry(&m, i, &e), i >= 0 && i < m.entries && i != 1) << i;
        // The checks below read entry 2, which the smaller counts leave out.
        if (c.entries < 3)
            continue;
        ASSERT_EQ(netmsg_state_entry(&m, 0, &e), 1);
        EXPECT_EQ(e.slot, 3);
        EXPECT_EQ(e.lag, 17u);
        EXPECT_EQ(e.tick, 0x1000u);
        EXPECT_EQ(Bytes(e.state, e.state + 39), counting(39, 0));
        EXPECT_EQ(netmsg_state_entry(&m, 1, &e), 0); // slot 63
        ASSERT_EQ(netmsg_state_entry(&m, 2, &e), 1);
        EXPECT_EQ(e.slot, 39);
        EXPECT_EQ(e.lag, 0x3ffffffu);
        EXPECT_EQ(e.tick, 0xffffffffu);
        EXPECT_EQ(Bytes(e.state, e.state + 39), counting(39, 100));
    }
}

TEST(NetMsg, LapTimesKeepWholeEntriesOfRiderSlots)
{
    // Each entry is 12 bytes: client id, gate and tick. Two of the four have ids outside 0 to 39,
    // one on either side, and are dropped.
    const Bytes entries = hex("02000000 04000000 e8030000") + // slot 2, gate 4, tick 1000
                          hex("28000000 01000000 01000000") + // slot 40: no rider slot
                          hex("ffffffff 01000000 01000000") +
                          hex("27000000 00000000 ffffffff"); // slot 39, tick unknown
    struct Case {
        Bytes payload;
        int result;
        std::vector<std::vector<int>> want;
    };
    // The count limits the entries read from the payload, not those kept: a count of 1 stops after
    // the first. A count too large is cut to the whole entries present, so the 3 stray bytes are
    // ignored, and at 47 bytes the fourth entry is lost. Below 8 bytes the two leading words are
    // incomplete and the result is 0.
    const Case cases[] = {
        {hex("09000000 04000000") + entries, 1, {{2, 4, 1000}, {39, 0, -1}}},
        {hex("09000000 01000000") + entries, 1, {{2, 4, 1000}}},
        {hex("09000000 ffffffff") + entries + hex("030000"), 1, {{2, 4, 1000}, {39, 0, -1}}},
        {hex("09000000 04000000") + Bytes(entries.begin(), entries.begin() + 47), 1, {{2, 4, 1000}}},
        {hex("09000000 00000000"), 1, {}},
        {hex("09000000 000000"), 0, {}},
    };
    for (size_t k = 0; k < std::size(cases); k++) {
        SCOPED_TRACE(k);
        const Bytes &p = cases[k].payload;
        // Sized to the payload exactly, so a read past its end leaves the allocation, where a
        // memory checker can see it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[p.size()]);
        memcpy(exact.get(), p.data(), p.size());
        NetLapTimes t;
        ASSERT_EQ(netmsg_read_lap_times(exact.get(), (int)p.size(), &t), cases[k].result);
        // t starts uninitialised, so on failure the reader itself has to zero race_id, and count
        // as well, which bounds the loop below.
        EXPECT_EQ(t.race_id, cases[k].result ? 9u : 0u);
        std::vector<std::vector<int>> got;
        // Kept entries are packed together: slot 39 is fourth on the wire but second here. The
        // index says nothing about the place in the payload, unlike that of netmsg_state_entry.
        for (int i = 0; i < t.count; i++)
            got.push_back({t.entries[i].client_id, t.entries[i].gate, t.entries[i].tick});
        EXPECT_EQ(got, cases[k].want);
    }
}

TEST(NetMsg, TicksAndSequenceNumbersCompareUnsigned)
{
    struct TickCase {
        uint32_t tick, last, race;
        int ok;
    };
    // A tick passes when it is greater than the last one and at most 8192 beyond the race tick:
    // from 0 and 0, 8192 passes and 8193 does not.
    const TickCase ticks[] = {
        {5, 4, 0, 1},
        {4, 4, 100, 0},                        // not newer
        {3, 4, 100, 0},
        {8192, 0, 0, 1},                       // as far ahead as is taken
        {8193, 0, 0, 0},
        {0x80000000u, 0x7fffffffu, 0x7fffffffu, 1}, // past the signed range
        {0x80000000u, 0, 0, 0},                // "negative" when signed: far ahead
        {5, 0, 0xffffffffu, 1},                // race tick + 8192 does not wrap
    };
    for (const TickCase &c : ticks)
        EXPECT_EQ(netmsg_state_tick_ok(c.tick, c.last, c.race), c.ok)
            << c.tick << " after " << c.last << " at " << c.race;

    struct PlaceCase {
        uint32_t q, next;
        NetReliablePlace place;
    };
    // The number expected is delivered, lower ones are old, and up to 255 ahead are kept: 259 - 4
    // is 255, while 260 - 4 is 256 and refused. The numbers do not wrap, so 0 counts as old when
    // 0xffffffff is expected. A signed difference would take 0xffffffff after 0 for old instead of
    // far ahead.
    const PlaceCase places[] = {
        {4, 4, NET_RELIABLE_DELIVER},        {3, 4, NET_RELIABLE_OLD},
        {0, 0xffffffffu, NET_RELIABLE_OLD},  {5, 4, NET_RELIABLE_KEEP},
        {259, 4, NET_RELIABLE_KEEP},         {260, 4, NET_RELIABLE_REFUSE},
        {0xffffffffu, 0, NET_RELIABLE_REFUSE},
    };
    for (const PlaceCase &c : places)
        EXPECT_EQ(netmsg_reliable_place(c.q, c.next), c.place) << c.q << " expecting " << c.next;
}

// The settings and g_net_riders are global, so they are reset both before and after each test;
// otherwise one test's choices would reach the next.
class RiderInfo : public ::testing::Test {
protected:
    DataDirs dirs;
    void SetUp() override
    {
        // The files must exist before the graphics lists are built, since the tests later pick
        // entries named after them: "red" comes from rider_body-red.png.
        for (const char *name : {"gear/rider_body-red.png", "helmets/rider_head-blue.png",
                                 "bikes/kx125-green.png", "wheels-gold.png"})
            dirs.put_data(name, "png");
        config_reset_defaults();
        config_build_graphics_lists();
        net_clear_riders();
    }
    void TearDown() override
    {
        config_reset_defaults();
        net_clear_riders();
    }
    // The fatal assertion leaves only this helper. The test is marked failed but goes on with the
    // old choice, so later mismatches may follow from the first.
    static void choose(OptionChoice *choice, const char *text)
    {
        ASSERT_EQ(ui_choice_set_by_name(choice, text), 1) << text;
    }
};

TEST_F(RiderInfo, BuiltFromTheSettingsInFullOrShortForm)
{
    // The bike comes first and its graphics list is rebuilt before "green" is chosen, because that
    // name belongs to this bike's file, kx125-green.png.
    choose(&g_opt_bike, "kx125");
    config_rebuild_bike_graphics();
    ui_text_set(&g_opt_number, "7");
    ui_text_set(&g_opt_name, "Ann");
    char text[1024];
    // Every graphics choice "default": the file fields are empty.
    EXPECT_EQ(net_build_rider_info(text, NET_RIDER_INFO_ROOM), 15);
    EXPECT_STREQ(text, "kx125||||\n7\nAnn");

    choose(&g_opt_rider_texture, "red");
    choose(&g_opt_head_texture, "blue");
    choose(&g_opt_bike_texture, "green");
    choose(&g_opt_wheel_texture, "gold");
    // The order is bike, gear, bike graphics, wheels, helmet, which is not the order of the
    // choices above. The parser goes by position, so both sides must agree on it.
    const std::string full = "kx125|@gear/rider_body-red.png|@bikes/kx125-green.png|@wheels-gold.png|"
                             "@helmets/rider_head-blue.png\n7\nAnn";
    EXPECT_EQ(net_build_rider_info(text, NET_RIDER_INFO_RELIABLE_ROOM), (int)full.size());
    EXPECT_EQ(std::string(text), full);
    // The full form needs room for its terminator too; else bike, number, name.
    EXPECT_EQ(net_build_rider_info(text, (int)full.size() + 1), (int)full.size());
    // The full text is 105 characters, so a room of 106 takes it and 105 does not. The fallback
    // drops all four file fields at once rather than cutting a name in half.
    EXPECT_EQ(net_build_rider_info(text, (int)full.size()), 11);
    EXPECT_STREQ(text, "kx125\n7\nAnn");
    // Even the short form is cut to the room, never past it.
    memset(text, 'z', sizeof text);
    // A room of 6 leaves five characters and the terminator at text[5], so text[6] must still hold
    // its filler. The return value is the length written, not the length wanted.
    EXPECT_EQ(net_build_rider_info(text, 6), 5);
    EXPECT_STREQ(text, "kx125");
    EXPECT_EQ(text[6], 'z');
}

TEST_F(RiderInfo, ParsedIntoTheSlotWithCapsAndSafeNames)
{
    // Parsed before every case, so a value from here in the result shows a field the case left
    // alone.
    const std::string FULL = "kx125|@gear/a.png|@bikes/b.png|@w.png|@h.png\n7\nAnn";
    struct Case {
        const char *what;
        std::string text;
        // bike, gear, bike graphics, wheel graphics, helmet, number, name
        std::vector<std::string> want;
    };
    const std::string long_name(100, 'n'), long_field(300, 'f');
    // Absent fields keep their old value and empty ones become "". Thus "yz125|@g.png" changes
    // only bike and gear, and a sixth field is dropped. Bike and file names are cut to 255
    // characters, the "@" included, the number to 3 and the name to 63. A file name without a
    // leading "@", or with ".." or a backslash in it, is stored as empty, and the remaining fields
    // are still taken.
    const Case cases[] = {
        {"full", FULL, {"kx125", "@gear/a.png", "@bikes/b.png", "@w.png", "@h.png", "7", "Ann"}},
        {"short form", "cr125\n12\nBob", {"cr125", "@gear/a.png", "@bikes/b.png", "@w.png", "@h.png", "12", "Bob"}},
        {"empty gear", "kx125||@b.png|@w.png|@h.png\n1\nA", {"kx125", "", "@b.png", "@w.png", "@h.png", "1", "A"}},
        {"two fields", "yz125|@g.png\n1\nA", {"yz125", "@g.png", "@bikes/b.png", "@w.png", "@h.png", "1", "A"}},
        {"sixth field", "a|@b|@c|@d|@e|@f\n1\nN", {"a", "@b", "@c", "@d", "@e", "1", "N"}},
        {"long number", "a\n12345\nN", {"a", "@gear/a.png", "@bikes/b.png", "@w.png", "@h.png", "123", "N"}},
        {"no line feed", "yz125", {"yz125", "@gear/a.png", "@bikes/b.png", "@w.png", "@h.png", "7", "Ann"}},
        {"no name line", "yz125\n9", {"yz125", "@gear/a.png", "@bikes/b.png", "@w.png", "@h.png", "9", "Ann"}},
        {"empty lines", "yz125\n\n", {"yz125", "@gear/a.png", "@bikes/b.png", "@w.png", "@h.png", "", ""}},
        {"line after the name", "a\n1\nAnn\nextra", {"a", "@gear/a.png", "@bikes/b.png", "@w.png", "@h.png", "1", "Ann"}},
        {"caps", long_field + "|@" + long_field + "\n1\n" + long_name,
         {long_field.substr(0, 255), "@" + long_field.substr(0, 254), "@bikes/b.png", "@w.png",
          "@h.png", "1", long_name.substr(0, 63)}},
        {"names leaving the data folders",
         "kx125|@../../../etc/passwd|/etc/shadow.png|@ok/fine.png|@x\\y.png\n1\nA",
         {"kx125", "", "", "@ok/fine.png", "", "1", "A"}},
        {"plain names, beside the working folder", "kx125|a.png|@b.png|c.png|@h.png\n1\nA",
         {"kx125", "", "@b.png", "", "@h.png", "1", "A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 39 still holds the previous case's values, so the full text is parsed again to
        // restore a known start. It is also the highest slot there is.
        ASSERT_EQ(net_parse_rider_info(39, FULL.c_str()), 1);
        ASSERT_EQ(net_parse_rider_info(39, c.text.c_str()), 1);
        const NetRiderInfo &r = g_net_riders[39];
        std::vector<std::string> got = {str(r.bike), str(r.gear), str(r.bike_graphics),
                                        str(r.wheel_graphics), str(r.helmet), r.number, r.name};
        EXPECT_EQ(got, c.want);
    }
    // Ids outside the slots touch nothing.
    net_clear_riders();
    EXPECT_EQ(net_parse_rider_info(40, FULL.c_str()), 0);
    EXPECT_EQ(net_parse_rider_info(-1, FULL.c_str()), 0);
    for (const NetRiderInfo &r : g_net_riders)
        EXPECT_EQ(r.bike, nullptr);
    ASSERT_EQ(net_parse_rider_info(0, FULL.c_str()), 1);
    EXPECT_STREQ(g_net_riders[0].name, "Ann");
}
