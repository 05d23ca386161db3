// The DirectSound driver over OpenAL Soft's null back end, and its OpenAL layer
// rendered through a loopback output, so no sound hardware is touched.
#include "platform/audio.h"
#include "platform/host/host_openal.h"
#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const int g_env = (setenv("ALSOFT_DRIVERS", "null", 1), unsetenv("KORA_OPTIONS"), 0);

TEST(DsoundAttenuation, TableAndInterpolation)
{
    struct Case {
        int level, hundredths;
    };
    // entry i = (int)(2000 log10(i / 1024)), entry 0 = -10000
    const Case cases[] = {
        {-1, -10000},
        {0, -10000},
        {31, -6145},    // -10000 + (-6020 + 10000) * 31 / 32
        {0x2000, -1204}, // entry 256
        {0x4000, -602},  // entry 512: half the level, 6 dB down
        {0x7fff, 0},     // entry 1023 (-0.85 -> 0) and 1024
        {0x8000, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kora_dsound_attenuation(c.level), c.hundredths) << c.level;
}

TEST(DsoundDriver, SoundsThroughTheFrontEnd)
{
    AudioDevice *device = kora_audio_open(nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(g_kora_audio_driver, &g_kora_dsound_driver);
    EXPECT_EQ(kora_audio_read_back(device), nullptr);

    std::vector<uint8_t> data(256, 128);
    KoraSound *stream = kora_audio_create_sound(device, 256, data.data(), 0);
    KoraSound *fixed = kora_audio_create_sound(device, 256, data.data(), 11025);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(kora_audio_create_sound(device, 256, data.data(), 50), nullptr);
    EXPECT_EQ(kora_audio_create_sound(device, 0, data.data(), 0), nullptr);

    // only a sound made at the output rate can change its rate
    EXPECT_EQ(kora_audio_set_rate(stream, 44100), 1);
    EXPECT_EQ(kora_audio_set_rate(stream, 1000000), 0);
    EXPECT_EQ(kora_audio_set_rate(fixed, 22050), 0);

    EXPECT_EQ(kora_audio_set_loop(stream, 1), 1);
    EXPECT_EQ(kora_audio_set_volume(stream, 0), 1);
    EXPECT_EQ(kora_audio_set_pan(stream, -0x8000), 1);
    EXPECT_EQ(kora_audio_play(stream), 1);
    const uint8_t ring[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(kora_audio_write_sound(stream, 6, ring, 253), 1); // across the end
    EXPECT_EQ(kora_audio_write_sound(stream, 300, std::vector<uint8_t>(300).data(), -7), 1);
    EXPECT_EQ(kora_audio_write_sound(stream, 1, nullptr, 0), 0);

    KoraSound *clone = kora_audio_clone_sound(stream);
    ASSERT_NE(clone, nullptr);
    kora_audio_free_sound(stream); // the clone keeps the shared buffer
    EXPECT_EQ(kora_audio_play(clone), 1);
    EXPECT_EQ(kora_audio_write_sound(clone, 6, ring, 0), 1);
    EXPECT_EQ(kora_audio_stop(clone), 1);
    EXPECT_EQ(kora_audio_get_position(clone), 0);
    kora_audio_free_sound(clone);
    kora_audio_free_sound(fixed);
    kora_audio_close(device);
    EXPECT_EQ(g_kora_audio_driver, nullptr);
}

// The mean of each side over the last half of a rendered stretch.
struct Sides {
    float left, right;
};

Sides render_tail(int frames)
{
    std::vector<float> out(2 * frames);
    EXPECT_TRUE(host_al_render(out.data(), frames));
    Sides s{0, 0};
    for (int k = frames / 2; k < frames; k++) {
        s.left += out[2 * k] / (frames / 2);
        s.right += out[2 * k + 1] / (frames / 2);
    }
    return s;
}

// A loopback output at 8000 Hz playing one looping silent 64-byte buffer.
class OpenAlLayer : public ::testing::Test {
protected:
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 128);
    HostAlBuffer *buffer = nullptr;
    unsigned source = 0;

    void SetUp() override
    {
        ASSERT_TRUE(host_al_open(8000));
        ASSERT_TRUE(host_al_has_ring());
        buffer = host_al_buffer_new(bytes.data(), 64, 8000);
        ASSERT_NE(buffer, nullptr);
        source = host_al_source_new(buffer);
        ASSERT_NE(source, 0u);
        ASSERT_TRUE(host_al_play(source, 1));
    }
    void TearDown() override
    {
        host_al_source_free(source);
        host_al_buffer_free(buffer);
        host_al_close();
    }
};

TEST_F(OpenAlLayer, WritesIntoAPlayingBufferAreHeard)
{
    Sides s = render_tail(512);
    EXPECT_NEAR(s.left, 0.0f, 1e-4f);
    EXPECT_NEAR(s.right, 0.0f, 1e-4f);

    // 224 is +0.75 of full scale; centred, both sides get a good part of it
    bytes.assign(64, 224);
    ASSERT_TRUE(host_al_buffer_write(buffer, bytes.data(), 0, 64));
    s = render_tail(512);
    EXPECT_GT(s.left, 0.2f);
    EXPECT_NEAR(s.left, s.right, 0.02f);

    // all on the left
    ASSERT_TRUE(host_al_set_gains(source, 1.0f, 0.0f));
    s = render_tail(512);
    EXPECT_GT(s.left, 0.2f);
    EXPECT_LT(std::fabs(s.right), s.left / 4);

    bytes.assign(64, 128);
    ASSERT_TRUE(host_al_buffer_write(buffer, bytes.data(), 0, 64));
    s = render_tail(512);
    EXPECT_NEAR(s.left, 0.0f, 1e-4f);
}

// The engine-sound ring: a write across the end of a playing buffer puts its
// first bytes at the end and the rest at the start, as the driver splits it.
// At equal rates the loopback output holds the samples frame for frame.
TEST_F(OpenAlLayer, RingWriteAcrossTheEndLandsAtBothEnds)
{
    // 8 bytes at 60: 60..63, then 0..3
    const std::vector<uint8_t> loud(8, 224);
    RingPiece pieces[2];
    ASSERT_EQ(ring_pieces(64, 8, 60, pieces), 2);
    for (const RingPiece &p : pieces)
        ASSERT_TRUE(host_al_buffer_write(buffer, loud.data() + p.from, p.at, p.count));

    std::vector<float> out(2 * 64);
    ASSERT_TRUE(host_al_render(out.data(), 64));
    for (int k = 0; k < 64; k++) {
        const bool written = k < 4 || k >= 60;
        if (written)
            EXPECT_GT(out[2 * k], 0.2f) << "frame " << k;
        else
            EXPECT_NEAR(out[2 * k], 0.0f, 1e-3f) << "frame " << k;
    }
}

} // namespace
