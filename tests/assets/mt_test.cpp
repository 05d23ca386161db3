#include "assets/mt.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// First in the file: draws before any seeding act as the default seed.
TEST(Mt, UnseededDrawsAsDefaultSeed)
{
    EXPECT_EQ(mt_next(), 3499211612u);
    EXPECT_EQ(mt_next(), 581869302u);
}

// The published outputs for seed 5489, among them the 10000th.
TEST(Mt, PublishedOutputsForSeed5489)
{
    const uint32_t first[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u,
                              4161255391u, 3922919429u, 949333985u, 2715962298u, 1323567403u};
    mt_seed(5489);
    for (uint32_t want : first)
        EXPECT_EQ(mt_next(), want);
    uint32_t v = 0;
    for (int i = 10; i < 10000; i++)
        v = mt_next();
    EXPECT_EQ(v, 4123659995u);
}

// Twisting one word per draw gives the reference sequence across many table
// turns and for any seed.
TEST(Mt, MatchesReferenceForOtherSeeds)
{
    for (uint32_t seed : {0u, 1u, 42u, 0xffffffffu, 123456789u}) {
        std::mt19937 ref(seed);
        mt_seed(seed);
        for (int i = 0; i < 3 * MT_WORDS + 7; i++)
            ASSERT_EQ(mt_next(), ref()) << "seed " << seed << " draw " << i;
    }
}

TEST(Mt, ReseedingRestartsTheSequence)
{
    mt_seed(99);
    uint32_t a = mt_next(), b = mt_next();
    for (int i = 0; i < 1000; i++)
        mt_next();
    mt_seed(99);
    EXPECT_EQ(mt_next(), a);
    EXPECT_EQ(mt_next(), b);
}

} // namespace
