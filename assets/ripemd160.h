// The RIPEMD-160 digest.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ripemd160State {
    uint32_t h[5];         // chaining words
    uint8_t digest[20];    // filled by ripemd160_final
    uint32_t count_lo;     // bytes taken so far, low and high words
    uint32_t count_hi;
    uint8_t block[64];
    int fill;              // bytes pending in block, 0..63
};

void ripemd160_init(Ripemd160State *state);
void ripemd160_update(Ripemd160State *state, const void *bytes, size_t n);
// Pads, compresses and writes the 20 digest bytes into state->digest.
void ripemd160_final(Ripemd160State *state);
// The compression function over one block of sixteen little-endian words.
void ripemd160_transform(Ripemd160State *state, const uint32_t words[16]);
// 1 when the text is the 40 hexadecimal digits (either case) of the digest.
int ripemd160_equals_hex(const char *hex, const uint8_t digest[20]);
