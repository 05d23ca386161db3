// The read-back driver's mixed bytes for a table of mixes, and the front end's
// handling of devices and NULL sounds.
//
// Every expected byte below is worked out by hand from the level tables:
// for level L a sample 128 + j (j >= 1) gives floor((j - 1) L / 32), 128 - j
// the negative of that, sample 0 gives -floor(127 L / 32); the output byte is
// the clipped sum + 128. The values used:
//   sample:   192   64  255    0  160   96  129
//   L15:      +29  -29  +59  -59  +14  -14    0   (centre, full volume)
//   L31:      +61  -61 +122 -123  +30  -30        (fully to one side)
//   L7:       +13  -13  +27  -27                  (pan 0x4000: left)
//   L23:      +45  -45  +90  -91                  (pan 0x4000: right)
//   L2:                  +7                       (volume 5120, centre)
//   L1:                  +3                       (volume 2049, centre)
// Levels: left = (0x7fff - pan) * volume >> 26, right = volume * (pan + 0x8000) >> 26.
#include "platform/audio.h"
#include "tests/support/child.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Sounds = std::vector<KoraSound *>;

// The options are read once per process: none here, so the budget is 16.
const int g_no_options = (unsetenv("KORA_OPTIONS"), 0);

constexpr int RATE = 8000;

// Interleaves the same values on both sides.
Bytes both(const Bytes &mono)
{
    Bytes out;
    for (uint8_t v : mono) {
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

KoraSound *sound(AudioDevice *d, const Bytes &samples, int loop, int rate = 0)
{
    KoraSound *s = kora_audio_create_sound(d, (int)samples.size(), samples.data(), rate);
    EXPECT_NE(s, nullptr);
    kora_audio_set_loop(s, loop);
    return s;
}

struct MixCase {
    const char *name;
    int frames;
    // Creates and plays the sounds.
    std::function<Sounds(AudioDevice *)> start;
    // Runs after each block but the last (block index given).
    std::function<void(const Sounds &, int)> after;
    std::vector<Bytes> blocks; // interleaved left, right
};

void PrintTo(const MixCase &c, std::ostream *os)
{
    *os << c.name;
}

const Bytes WAVE = {192, 192, 64, 64, 192, 192, 64, 64};

const MixCase MIX_CASES[] = {
    {"one sound ending mid-block plays on both sides, then silence", 8,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, {192, 64, 255, 0, 160}, 0);
         kora_audio_play(s);
         return Sounds{s};
     },
     nullptr,
     {both({157, 99, 187, 69, 142, 128, 128, 128}), both(Bytes(8, 128))}},

    {"a looping sound carries on across blocks", 4,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, {192, 64, 255}, 1);
         kora_audio_play(s);
         return Sounds{s};
     },
     [](const Sounds &s, int) { EXPECT_EQ(kora_audio_get_position(s[0]), 1); },
     {both({157, 99, 187, 157}), both({99, 187, 157, 99})}},

    {"volume and pan give each side its level", 4,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, {192, 64, 255, 0}, 1);
         kora_audio_set_volume(s, 0x7fff);
         kora_audio_set_pan(s, 0x4000); // left L7, right L23
         kora_audio_play(s);
         return Sounds{s};
     },
     nullptr,
     {{141, 173, 115, 83, 155, 218, 101, 37}}},

    {"overlapping sounds add and clip", 4,
     [](AudioDevice *d) {
         KoraSound *a = sound(d, {255, 255, 0, 0}, 0);
         KoraSound *b = sound(d, {255, 0, 255, 0}, 0);
         KoraSound *c = sound(d, {192, 192, 192, 192}, 0);
         kora_audio_set_pan(a, -0x8000); // left L31 only
         kora_audio_set_pan(b, -0x8000);
         for (KoraSound *s : {a, b, c})
             kora_audio_play(s);
         return Sounds{a, b, c};
     },
     nullptr,
     // left: 122+122+29 -> 255; 122-123+29 = 28; 28; -123-123+29 -> 0; right: c alone
     {{255, 157, 156, 157, 156, 157, 0, 157}}},

    {"a pan change waits for the next zero crossing", 5,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, WAVE, 1);
         kora_audio_play(s);
         return Sounds{s};
     },
     [](const Sounds &s, int) { kora_audio_set_pan(s[0], -0x8000); },
     // block 2: sample 5 (192) ends its half-wave at L15 on both sides, then
     // the left plays on at L31 (64 64 192 192), the right falls silent
     {both({157, 157, 99, 99, 157}), {157, 157, 67, 128, 67, 128, 189, 128, 189, 128}}},

    {"stop lets the half-wave finish at the old level", 5,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, WAVE, 1);
         kora_audio_play(s);
         return Sounds{s};
     },
     [](const Sounds &s, int block) {
         if (block == 0) {
             kora_audio_stop(s[0]);
         } else {
             EXPECT_EQ(kora_audio_get_position(s[0]), 0);
         }
     },
     {both({157, 157, 99, 99, 157}), both({157, 128, 128, 128, 128}), both(Bytes(5, 128))}},

    {"play while playing restarts after the half-wave", 2,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, {192, 64, 255, 0}, 1);
         kora_audio_play(s);
         return Sounds{s};
     },
     [](const Sounds &s, int) { kora_audio_play(s[0]); },
     // block 2: sample 2 (255) ends its half-wave, then sample 0 again
     {both({157, 99}), both({187, 157})}},

    {"data at half the output rate is stretched twice", 5,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, {192, 64}, 0, RATE / 2);
         kora_audio_play(s);
         return Sounds{s};
     },
     nullptr,
     {both({157, 157, 99, 99, 128})}},

    {"a playback rate of 1.5 steps through a fraction", 6,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, {192, 64, 255, 0, 160, 96, 129, 192}, 1);
         kora_audio_set_rate(s, RATE * 3 / 2);
         kora_audio_play(s);
         return Sounds{s};
     },
     nullptr,
     // samples 0 1 3 4 6 7
     {both({157, 99, 69, 142, 128, 157})}},

    {"the quietest level is heard alone", 2,
     [](AudioDevice *d) {
         KoraSound *s = sound(d, {255, 255}, 1);
         kora_audio_set_volume(s, 2049); // L1
         kora_audio_play(s);
         return Sounds{s};
     },
     nullptr,
     {both({131, 131})}},

    {"a seventeenth voice is over the budget but keeps moving", 4,
     [](AudioDevice *d) {
         Sounds sounds;
         for (int i = 0; i < 9; i++) {
             KoraSound *s = sound(d, Bytes(6, 255), 1);
             kora_audio_set_volume(s, i < 8 ? 5120 : 2049); // eight at L2, the last at L1
             kora_audio_play(s);
             sounds.push_back(s);
         }
         return sounds;
     },
     [](const Sounds &s, int) { EXPECT_EQ(kora_audio_get_position(s[8]), 4); },
     // 8 x 7 = 56 on each side; the L1 sound would add 3
     {both({184, 184, 184, 184}), both({184, 184, 184, 184})}},
};

class ReadbackMix : public ::testing::TestWithParam<MixCase> {};

TEST_P(ReadbackMix, Bytes)
{
    const MixCase &c = GetParam();
    AudioDevice *device = kora_audio_open_readback(nullptr, RATE, c.frames);
    ASSERT_NE(device, nullptr);
    Sounds sounds = c.start(device);
    for (size_t b = 0; b < c.blocks.size(); b++) {
        const uint8_t *block = kora_audio_read_back(device);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Bytes(block, block + 2 * c.frames), c.blocks[b]) << "block " << b;
        if (c.after && b + 1 < c.blocks.size())
            c.after(sounds, (int)b);
    }
    for (KoraSound *s : sounds)
        kora_audio_free_sound(s);
    kora_audio_close(device);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadbackMix, ::testing::ValuesIn(MIX_CASES),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(AudioFrontEnd, EveryCallIsSafeWithoutDeviceOrSound)
{
    ASSERT_EQ(g_kora_audio_driver, nullptr);
    uint8_t byte = 128;
    EXPECT_EQ(kora_audio_update(nullptr), 0);
    EXPECT_EQ(kora_audio_read_back(nullptr), nullptr);
    EXPECT_EQ(kora_audio_create_sound(nullptr, 1, &byte, 0), nullptr);
    kora_audio_close(nullptr);

    AudioDevice *device = kora_audio_open_readback(nullptr, RATE, 4);
    ASSERT_NE(device, nullptr);
    for (int pass = 0; pass < 2; pass++) { // with the device open, then closed
        EXPECT_EQ(kora_audio_clone_sound(nullptr), nullptr);
        kora_audio_free_sound(nullptr);
        EXPECT_EQ(kora_audio_play(nullptr), 0);
        EXPECT_EQ(kora_audio_stop(nullptr), 0);
        EXPECT_EQ(kora_audio_set_rate(nullptr, 1), 0);
        EXPECT_EQ(kora_audio_set_volume(nullptr, 1), 0);
        EXPECT_EQ(kora_audio_set_pan(nullptr, 1), 0);
        EXPECT_EQ(kora_audio_set_loop(nullptr, 1), 0);
        EXPECT_EQ(kora_audio_get_position(nullptr), 0);
        EXPECT_EQ(kora_audio_write_sound(nullptr, 1, &byte, 0), 0);
        kora_audio_close(device);
    }
    EXPECT_EQ(g_kora_audio_driver, nullptr);
}

TEST(AudioFrontEnd, OneDeviceAtATime)
{
    g_audio = kora_audio_open_readback(nullptr, RATE, 4);
    ASSERT_NE(g_audio, nullptr);
    EXPECT_EQ(kora_audio_open_readback(nullptr, RATE, 4), nullptr);
    EXPECT_EQ(kora_audio_open(nullptr), nullptr);
    EXPECT_EQ(g_kora_audio_driver, &g_kora_readback_driver);
    EXPECT_EQ(kora_audio_update(g_audio), 1);
    ASSERT_NE(kora_audio_read_back(g_audio), nullptr); // the open one still works
    kora_audio_close(g_audio);
    EXPECT_EQ(g_audio, nullptr);
    EXPECT_EQ(g_kora_audio_driver, nullptr);
}

TEST(AudioFrontEnd, ReadbackRejectsEmptyBlocksAndEmptySounds)
{
    EXPECT_EQ(kora_audio_open_readback(nullptr, RATE, 0), nullptr);
    EXPECT_EQ(kora_audio_open_readback(nullptr, 0, 4), nullptr);
    AudioDevice *device = kora_audio_open_readback(nullptr, RATE, 4);
    ASSERT_NE(device, nullptr);
    uint8_t byte = 200;
    EXPECT_EQ(kora_audio_create_sound(device, 0, &byte, 0), nullptr);
    // 1 byte at 4x the output rate rounds down to no samples
    EXPECT_EQ(kora_audio_create_sound(device, 1, &byte, RATE * 4), nullptr);
    EXPECT_EQ(kora_audio_create_sound(device, 1, &byte, -1), nullptr);
    kora_audio_close(device);
}

// A channel budget below one would mix every sound silently: such a setting
// is refused and the default budget heard. Options are read once per
// process, so each setting runs in a fresh child.
const char *const BAD_BUDGETS[] = {"[sound-channels:0]", "[sound-channels:-3x]"};

int budget_child(int index, const char *)
{
    setenv("KORA_OPTIONS", BAD_BUDGETS[index], 1); // this file unsets it for every process
    AudioDevice *device = kora_audio_open_readback(nullptr, RATE, 4);
    if (!device)
        return 2;
    KoraSound *s = kora_audio_create_sound(device, 3, Bytes{192, 64, 255}.data(), 0);
    if (!s || !kora_audio_play(s))
        return 3;
    const uint8_t *block = kora_audio_read_back(device);
    Bytes got(block, block + 8);
    kora_audio_close(device);
    return got == both({157, 99, 187, 128}) ? 0 : 4;
}

ChildMain budget_child_main("bad_budget", budget_child);

TEST(AudioFrontEnd, BudgetBelowOneIsRefusedAndTheDefaultHeard)
{
    for (int i = 0; i < (int)std::size(BAD_BUDGETS); i++) {
        const char *options = BAD_BUDGETS[i];
        TmpDir tmp;
        const std::string log = tmp.at("log.txt");
        EXPECT_EQ(child_run("bad_budget", i, tmp.path, {{"KORA_LOGFILE", log.c_str()}}), 0)
            << options;
        EXPECT_NE(tmp_read_file(log).find("unrecognized setting for sound-channels\n"),
                  std::string::npos)
            << options;
    }
}

} // namespace
