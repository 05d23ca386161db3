/*
 * Feeds known texts to the RIPEMD-160 code and compares the results as hex. Each hash follows one
 * order on a single Ripemd160State: init, then updates with successive pieces of the text, then
 * final, after which the digest is read from the same state. The remaining tests look at the
 * state's running byte count and at the comparison of a digest with a hex string.
 */
#include "assets/ripemd160.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

static std::string hex(const uint8_t digest[20])
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 20; i++) {
        s += digits[digest[i] >> 4];
        s += digits[digest[i] & 15];
    }
    return s;
}

// Hashes the text in pieces of chunk bytes, the last one shorter if need be. The chunk must not be
// 0, or the loop would never advance. An empty text makes no update call at all, so final then
// works on a freshly initialised state.
static std::string digest_of(const std::string &text, size_t chunk)
{
    Ripemd160State st;
    ripemd160_init(&st);
    for (size_t at = 0; at < text.size(); at += chunk)
        ripemd160_update(&st, text.data() + at, std::min(chunk, text.size() - at));
    ripemd160_final(&st);
    return hex(st.digest);
}

// The published test vectors; the 56-byte text needs the extra padding block.
TEST(Ripemd160, PublishedVectors)
{
    const struct {
        std::string text;
        const char *digest;
    } cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    // The size plus one passes the whole text in one call and still gives a chunk of 1 for the
    // empty text, where the bare size would be 0.
    for (auto &c : cases) {
        // Whole, byte by byte, and in chunks that straddle the blocks.
        for (size_t chunk : {c.text.size() + 1, (size_t)1, (size_t)63, (size_t)65, (size_t)256})
            EXPECT_EQ(digest_of(c.text, chunk), c.digest) << c.text.size() << " by " << chunk;
    }
}

TEST(Ripemd160, ByteCountCarriesIntoHighWord)
{
    Ripemd160State st;
    ripemd160_init(&st);
    // Starts the low word 16 bytes short of wrapping: 0xfffffff0 + 32 = 0x100000010, so 1 carries
    // into the high word and 0x10 stays. The 32 bytes are less than a 64-byte block and stay
    // buffered.
    st.count_lo = 0xfffffff0u;
    uint8_t bytes[32] = {};
    ripemd160_update(&st, bytes, sizeof bytes);
    EXPECT_EQ(st.count_hi, 1u);
    EXPECT_EQ(st.count_lo, 0x10u);
    EXPECT_EQ(st.fill, 32);
}

// Upper, lower and mixed case must match, while a wrong digit, a short text, a non-hex letter or a
// leading space must not.
TEST(Ripemd160, EqualsHex)
{
    Ripemd160State st;
    ripemd160_init(&st);
    ripemd160_update(&st, "abc", 3);
    ripemd160_final(&st);
    const struct {
        const char *text;
        int equal;
    } cases[] = {
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 1},
        {"8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", 1},
        {"8eB208f7E05d987a9b044a8e98c6b087f15a0bFc", 1},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", 0}, // last digit
        {"9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0}, // first digit
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},  // one short
        {"8eb208f7e05d987a", 0},
        {"", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfg", 0},
        {" 8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},
    };
    for (auto &c : cases) {
        // A heap copy of exactly the text, so a read past its end shows.
        std::string s = c.text;
        char *copy = strdup(s.c_str());
        EXPECT_EQ(ripemd160_equals_hex(copy, st.digest), c.equal) << c.text;
        free(copy);
    }
}

} // namespace
