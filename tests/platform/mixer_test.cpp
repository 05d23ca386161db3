// The mixer on targets the read-back driver never makes (mono, 16-bit, small
// budgets) and its ring writes and shared data. Expected values by hand from
// the level tables (see audio_readback_test.cpp):
//   sample:  192   64  255    0  160   96
//   L15:     +29  -29  +59  -59  +14  -14
//   L31:     +61  -61 +122 -123  +30  -30
#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Target {
    std::vector<int32_t> left, right;
    std::vector<int16_t> out16;
    Bytes out8;
    MixTarget t{};

    Target(int frames, int stereo, int budget, int bits16 = 0)
        : left(frames), right(frames), out16(2 * frames), out8(2 * frames)
    {
        t.output = bits16 ? (void *)out16.data() : (void *)out8.data();
        t.left = left.data();
        t.right = stereo ? right.data() : nullptr;
        t.budget = budget;
        t.stereo = stereo;
        t.rate = 8000;
        t.frames = frames;
        t.bits16 = bits16;
    }
    Bytes mix()
    {
        kora_mixer_mix_block(&t);
        return Bytes(out8.begin(), out8.begin() + (t.stereo ? 2 : 1) * t.frames);
    }
    MixSound *looping(const Bytes &samples)
    {
        MixSound *s = kora_mixer_create_sound(&t, (int)samples.size(), samples.data(), 0);
        EXPECT_NE(s, nullptr);
        kora_mixer_set_loop(s, 1);
        return s;
    }
};

TEST(Mixer, MonoTargetIgnoresPanAndPlaysAtFullLevel)
{
    Target m(4, 0, 16);
    MixSound *s = m.looping({192, 64, 255, 0});
    kora_mixer_set_pan(s, 0x7fff); // would be the right side
    kora_mixer_play(s);
    EXPECT_EQ(m.mix(), (Bytes{189, 67, 250, 5}));
    kora_mixer_free_sound(s);
}

TEST(Mixer, SixteenBitOutputScalesAndClips)
{
    Target m(2, 0, 16, 1);
    MixSound *a = m.looping({255, 192});
    MixSound *b = m.looping({255, 0});
    kora_mixer_play(a);
    kora_mixer_play(b);
    kora_mixer_mix_block(&m.t);
    // 122 + 122 clips to 127 x 256; 61 - 123 = -62
    EXPECT_EQ(m.out16[0], 127 * 256);
    EXPECT_EQ(m.out16[1], -62 * 256);
    kora_mixer_free_sound(a);
    kora_mixer_free_sound(b);
}

TEST(Mixer, RingWrites)
{
    struct Case {
        const char *name;
        Bytes src;
        int position;
        Bytes heard; // the 4 samples at L31 on a mono target
    };
    const Case cases[] = {
        // more than the sound holds: the last 4 land where the full write
        // would leave them (3 0 1 2 3 0 <- a b c d e f)
        {"longer than the sound", {129, 129, 192, 64, 255, 0}, 3, {5, 189, 67, 250}},
        {"across the end", {160, 96}, 3, {98, 128, 128, 158}},
        {"negative position", {160, 96}, -1, {98, 128, 128, 158}},
        {"position beyond the length", {160}, 9, {128, 158, 128, 128}},
    };
    for (const Case &c : cases) {
        Target m(4, 0, 16);
        MixSound *s = m.looping({128, 128, 128, 128});
        EXPECT_EQ(kora_mixer_write_sound(s, (int)c.src.size(), c.src.data(), c.position), 1);
        kora_mixer_play(s);
        EXPECT_EQ(m.mix(), c.heard) << c.name;
        kora_mixer_free_sound(s);
    }
    Target m(4, 0, 16);
    MixSound *s = m.looping({128});
    EXPECT_EQ(kora_mixer_write_sound(s, 0, nullptr, 0), 1);
    EXPECT_EQ(kora_mixer_write_sound(s, 1, nullptr, 0), 0);
    EXPECT_EQ(kora_mixer_write_sound(s, -1, "x", 0), 0);
    kora_mixer_free_sound(s);
}

TEST(Mixer, CloneSharesDataAndOutlivesTheOriginal)
{
    Target m(2, 0, 16);
    MixSound *s = m.looping({128, 128});
    MixSound *clone = kora_mixer_clone_sound(s);
    ASSERT_NE(clone, nullptr);
    const uint8_t bytes[] = {192, 64};
    kora_mixer_write_sound(s, 2, bytes, 0);
    kora_mixer_free_sound(s);
    kora_mixer_play(clone);
    EXPECT_EQ(m.mix(), (Bytes{189, 67}));
    kora_mixer_free_sound(clone);
}

TEST(Mixer, PositionIsZeroUntilTheFirstBlockThenMoves)
{
    Target m(3, 1, 16);
    MixSound *s = m.looping(Bytes(8, 192));
    kora_mixer_play(s);
    EXPECT_EQ(kora_mixer_get_position(s), 0);
    m.mix();
    EXPECT_EQ(kora_mixer_get_position(s), 3);
    m.mix();
    EXPECT_EQ(kora_mixer_get_position(s), 6);
    kora_mixer_play(s); // restart pending
    EXPECT_EQ(kora_mixer_get_position(s), 0);
    kora_mixer_free_sound(s);
}

// Loudest first, left and right voices in turn, newest first within a level.
TEST(Mixer, BudgetGoesToTheLoudestVoicesInTurn)
{
    Target m(2, 1, 3);
    MixSound *a = m.looping({192, 192}); // fully left: L31, right level 0
    MixSound *b = m.looping({255, 255}); // centre L15
    MixSound *c = m.looping({160, 160}); // centre L15, played last
    kora_mixer_set_pan(a, -0x8000);
    for (MixSound *s : {a, b, c})
        kora_mixer_play(s);
    // a left (budget 2), c left (1), c right (0); b is silent
    EXPECT_EQ(m.mix(), (Bytes{203, 142, 203, 142}));
    // b moves up without a ramp (it was last mixed silent)
    kora_mixer_free_sound(c);
    EXPECT_EQ(m.mix(), (Bytes{248, 187, 248, 187}));
    kora_mixer_free_sound(a);
    kora_mixer_free_sound(b);
}

TEST(Mixer, CreateRejectsWhatWouldDivideByZero)
{
    Target m(2, 1, 16);
    const uint8_t byte = 200;
    EXPECT_EQ(kora_mixer_create_sound(&m.t, 1, &byte, 8001), nullptr); // no samples left
    EXPECT_EQ(kora_mixer_create_sound(&m.t, 0, &byte, 0), nullptr);
    m.t.rate = 0;
    EXPECT_EQ(kora_mixer_create_sound(&m.t, 1, &byte, 0), nullptr);
    m.t.rate = 8000;
    // no data: silence
    MixSound *s = kora_mixer_create_sound(&m.t, 2, nullptr, 0);
    ASSERT_NE(s, nullptr);
    kora_mixer_play(s);
    EXPECT_EQ(m.mix(), Bytes(4, 128));
    kora_mixer_free_sound(s);
}

} // namespace
