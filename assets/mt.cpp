#include "assets/mt.h"

constexpr int MT_SHIFT = 397;
constexpr uint32_t MT_MATRIX = 0x9908b0dfu;
constexpr uint32_t MT_UPPER = 0x80000000u;
constexpr uint32_t MT_LOWER = 0x7fffffffu;
constexpr int MT_UNSEEDED = MT_WORDS + 1;

MtState g_mt = {MT_UNSEEDED, {}};

void mt_seed(uint32_t seed)
{
    g_mt.words[0] = seed;
    for (int i = 1; i < MT_WORDS; i++) {
        uint32_t prev = g_mt.words[i - 1];
        g_mt.words[i] = 1812433253u * (prev ^ (prev >> 30)) + (uint32_t)i;
    }
    g_mt.index = MT_WORDS;
}

// Twists one word per draw; taken in order this equals twisting the whole
// table at once, since each word reads its followers as they stand.
uint32_t mt_next()
{
    if (g_mt.index == MT_UNSEEDED)
        mt_seed(5489);
    if (g_mt.index < 0 || g_mt.index >= MT_WORDS)
        g_mt.index = 0;
    int i = g_mt.index;
    uint32_t *w = g_mt.words;
    uint32_t y = (w[i] & MT_UPPER) | (w[(i + 1) % MT_WORDS] & MT_LOWER);
    w[i] = w[(i + MT_SHIFT) % MT_WORDS] ^ (y >> 1) ^ ((y & 1) ? MT_MATRIX : 0);
    g_mt.index = i + 1;

    y = w[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
