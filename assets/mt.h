// The MT19937 random-number generator; g_mt is the game's one generator.
#pragma once
#include <cstdint>

constexpr int MT_WORDS = 624;

struct MtState {
    int index; // next word; above 623 wraps to 0
    uint32_t words[MT_WORDS];
};

extern MtState g_mt;

void mt_seed(uint32_t seed);
// The next output; draws before any seeding act as seed 5489.
uint32_t mt_next();
