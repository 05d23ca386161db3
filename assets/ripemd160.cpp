/*
 * Computes RIPEMD-160 digests piece by piece and compares a digest with its hex text. A state goes
 * through init, then updates of any size, then final, which leaves the result in its digest field.
 * Updates gather bytes in the state's 64-byte block; a full block becomes sixteen words and is
 * mixed into the five chaining words h. Final mixes in the padding too, so a state needs a new
 * init before it hashes another message.
 */
#include "assets/ripemd160.h"

#include <cstring>

// Message word order and rotations of the left and right lines, 80 steps each.
static constexpr unsigned char R_LEFT[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
static constexpr unsigned char R_RIGHT[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
static constexpr unsigned char S_LEFT[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
static constexpr unsigned char S_RIGHT[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
static constexpr uint32_t K_LEFT[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc,
                                       0xa953fd4e};
static constexpr uint32_t K_RIGHT[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9,
                                        0x00000000};

// n must be 1 to 31, since a 32-bit shift by 32 is undefined; the tables hold 5 to 15 and the
// other rotation is 10.
static inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The five boolean functions; the right line takes them in reverse order.
static inline uint32_t round_f(int round, uint32_t x, uint32_t y, uint32_t z)
{
    switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

void ripemd160_init(Ripemd160State *state)
{
    // Also zeroes fill and the byte count, which update adds to.
    memset(state, 0, sizeof *state);
    state->h[0] = 0x67452301;
    state->h[1] = 0xefcdab89;
    state->h[2] = 0x98badcfe;
    state->h[3] = 0x10325476;
    state->h[4] = 0xc3d2e1f0;
}

void ripemd160_transform(Ripemd160State *state, const uint32_t x[16])
{
    uint32_t *h = state->h;
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    // Unrolled, every table entry and round choice is a constant: several
    // times faster, and the track digest hashes a few hundred kilobytes.
#pragma GCC unroll 80
    for (int j = 0; j < 80; j++) {
        int round = j / 16;
        uint32_t t = rol(al + round_f(round, bl, cl, dl) + x[R_LEFT[j]] + K_LEFT[round],
                         S_LEFT[j]) + el;
        // Each register takes its neighbour's old value, so the order matters; t waits until bl
        // has been copied to cl.
        al = el;
        el = dl;
        dl = rol(cl, 10);
        cl = bl;
        bl = t;
        t = rol(ar + round_f(4 - round, br, cr, dr) + x[R_RIGHT[j]] + K_RIGHT[round],
                S_RIGHT[j]) + er;
        ar = er;
        er = dr;
        dr = rol(cr, 10);
        cr = br;
        br = t;
    }
    // Each new word joins an old one with a register from both lines. t holds the new h[0] back
    // because h[4] still needs the old one.
    uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + er;
    h[2] = h[3] + el + ar;
    h[3] = h[4] + al + br;
    h[4] = h[0] + bl + cr;
    h[0] = t;
}

static void ripemd160_block(Ripemd160State *state, const uint8_t *block)
{
    uint32_t x[16];
    // Built byte by byte, so words are little-endian on any host and the block needs no alignment.
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 |
               (uint32_t)block[4 * i + 2] << 16 | (uint32_t)block[4 * i + 3] << 24;
    ripemd160_transform(state, x);
}

void ripemd160_update(Ripemd160State *state, const void *bytes, size_t n)
{
    const uint8_t *p = (const uint8_t *)bytes;
    // Counts bytes, joined to 64 bits so that a carry reaches the high half.
    uint64_t count = ((uint64_t)state->count_hi << 32 | state->count_lo) + n;
    state->count_lo = (uint32_t)count;
    state->count_hi = (uint32_t)(count >> 32);
    while (n > 0) {
        // With fill 60 and n 10, the first pass takes 4 bytes and hashes the block, the second
        // stores 6. On return fill is 0 to 63.
        size_t take = 64 - (size_t)state->fill;
        if (take > n)
            take = n;
        memcpy(state->block + state->fill, p, take);
        state->fill += (int)take;
        p += take;
        n -= take;
        if (state->fill == 64) {
            ripemd160_block(state, state->block);
            state->fill = 0;
        }
    }
}

void ripemd160_final(Ripemd160State *state)
{
    uint64_t bits = ((uint64_t)state->count_hi << 32 | state->count_lo) << 3;
    uint8_t *b = state->block;
    b[state->fill++] = 0x80;
    // The last 8 bytes hold the length. A fill of 55 becomes 56 and still fits; 56 becomes 57, so
    // this block is zero-filled and hashed, and the length goes into another.
    if (state->fill > 56) {
        memset(b + state->fill, 0, 64 - state->fill);
        ripemd160_block(state, b);
        state->fill = 0;
    }
    memset(b + state->fill, 0, 56 - state->fill);
    for (int i = 0; i < 8; i++)
        b[56 + i] = (uint8_t)(bits >> (8 * i));
    ripemd160_block(state, b);
    state->fill = 0;
    // Low byte first: a word 0x67452301 would come out as 01 23 45 67.
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++)
            state->digest[4 * i + k] = (uint8_t)(state->h[i] >> (8 * k));
}

// The terminating zero also gives -1, which is what stops the comparison at the end of a short
// text.
static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Accepts either letter case and looks at the first 40 characters only.
int ripemd160_equals_hex(const char *hex, const uint8_t digest[20])
{
    // A short text or a stray character is a mismatch, never a read past its end.
    for (int i = 0; i < 20; i++) {
        int hi = hex_digit(hex[2 * i]);
        if (hi < 0)
            return 0;
        int lo = hex_digit(hex[2 * i + 1]);
        if (lo < 0 || (uint8_t)(hi << 4 | lo) != digest[i])
            return 0;
    }
    return 1;
}
