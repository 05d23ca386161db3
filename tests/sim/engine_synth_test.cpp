// Engine sound synthesis through the read-back driver: the firing rate for an
// engine speed, the stream's rate, volume and pan for the listener, silence,
// grains at the end of their cell, a sweep over the whole rev range with the
// generated engine sounds, and the recorded sound's fundamental found in its
// spectrum.
#include "sim/engine_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/camera.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "tests/support/datadirs.h"
#include "tests/support/pcm_fixture.h"

namespace {

// What "--record-audio" records: 690 stereo frames per step at 88320 Hz.
constexpr int OUT_RATE = 88320;
constexpr int BLOCK = 690;

const CameraState CAMERA_AT_ORIGIN = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

// The read-back device as g_audio for one test.
struct Readback {
    Readback()
    {
        g_audio = kora_audio_open_readback(nullptr, OUT_RATE, BLOCK);
        EXPECT_NE(g_audio, nullptr);
    }
    ~Readback()
    {
        kora_audio_close(g_audio);
        g_audio = nullptr;
    }
};

// A synthesiser whose stream goes before the device does.
struct Synth {
    std::unique_ptr<EngineSynth> s = std::make_unique<EngineSynth>();
    Synth(const char *engine_class, const char *name = nullptr)
    {
        engine_synth_start(s.get(), engine_class, name);
    }
    ~Synth() { engine_synth_free(s.get()); }
    EngineSynth *operator->() { return s.get(); }
    EngineSynth *get() { return s.get(); }
};

EngineInput steady(float rpm, float torque)
{
    return {rpm, torque, {0, 0, 0}, {0, 0, 0}};
}

// One frame: the synthesiser's update, then one recorded block (its left side).
std::vector<uint8_t> frame(Synth &synth, const EngineInput &in, float volume = 1.0f)
{
    engine_synth_run(synth.get(), &in, volume);
    const uint8_t *block = kora_audio_read_back(g_audio);
    std::vector<uint8_t> left(BLOCK);
    for (int i = 0; i < BLOCK; i++)
        left[i] = block[2 * i];
    return left;
}

class EngineSynthTest : public ::testing::Test {
protected:
    void SetUp() override { g_camera = CAMERA_AT_ORIGIN; }
    void TearDown() override
    {
        g_camera = CAMERA_AT_ORIGIN;
        engine_sound_free_tables();
    }
};

// ---- Firing rate ----

TEST_F(EngineSynthTest, FiringRateFollowsEngineSpeed)
{
    struct Case {
        const char *engine_class;
        const char *braap; // "@x.braap" for the bike named "@x.png", or none
        float rpm;
        float hz;
    };
    const Case cases[] = {
        {"250f", nullptr, 6000, 50},
        {"125", nullptr, 6000, 100},
        {"50", nullptr, 6000, 100},
        {"250f", nullptr, 12000, 100},
        {"500", nullptr, 3000, 25},               // another class: a four-stroke
        {"250f", nullptr, 600, 1000 * 0.5f / 60}, // below the minimum RPM
        {"125", "minrpm 0\n", 100, 5},            // no slower than 5 Hz
        {"125", nullptr, 3e6f, 22050},            // no faster than 22050 Hz
        {"125", nullptr, NAN, 1000 / 60.0f},      // an unknown speed keeps the last
        {"125", "scale 2\nbias 100\n", 3000, 6200 / 60.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.engine_class) + " at " + std::to_string(c.rpm));
        DataDirs dirs;
        if (c.braap)
            dirs.put_data("x.braap", c.braap);
        // No audio device: the synthesis runs all the same.
        Synth synth(c.engine_class, "@x.png");
        EXPECT_EQ(synth->stream, nullptr);
        EngineInput in = steady(c.rpm, 0);
        engine_synth_run(synth.get(), &in, 1.0f); // from the starting 1000 RPM to c.rpm
        // Then until a firing comes at the steady speed.
        uint32_t fired = synth->cycle_counter;
        for (int i = 0; i < 4 && synth->cycle_counter == fired; i++)
            engine_synth_run(synth.get(), &in, 1.0f);
        EXPECT_GT(synth->cycle_counter, fired);
        EXPECT_NEAR(synth->grain_rate, c.hz, c.hz * 1e-5f);
        engine_sound_free_tables();
    }
}

TEST_F(EngineSynthTest, BiasAlternatesCycleByCycle)
{
    DataDirs dirs;
    dirs.put_data("x.braap", "bias 10 -10\n");
    Readback device;
    Synth synth("125", "@x.png");
    EngineInput in = steady(6000, 0);
    for (int i = 0; i < 40; i++)
        frame(synth, in);
    // 345 new samples a frame, a firing every 441: one at most per frame.
    int seen = 0;
    for (int i = 0; i < 60; i++) {
        uint32_t before = synth->cycle_counter;
        frame(synth, in);
        uint32_t c = synth->cycle_counter;
        ASSERT_LE(c - before, 1u);
        if (c == before)
            continue;
        // The cycle counted from 0 takes bias entry (c - 1) mod 2.
        EXPECT_NEAR(synth->grain_rate, (c % 2 ? 6010 : 5990) / 60.0f, 1e-3) << c;
        seen++;
    }
    EXPECT_GT(seen, 40);
}

// ---- Listener ----

TEST_F(EngineSynthTest, RateVolumeAndPanFollowTheListener)
{
    DataDirs dirs;
    struct Case {
        const char *what;
        CameraState camera;
        float position[3], velocity[3];
        float volume, playback_gain;
        int rate, level, pan;
    };
    const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Looking along -x: its right is -z.
    const float TURNED[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    auto cam = [](const float rot[9], float vz) {
        CameraState c = {{0, 0, 0}, {}, {0, 0, vz}};
        memcpy(c.rotation, rot, sizeof c.rotation);
        return c;
    };
    const float c = g_speed_of_sound;
    const Case cases[] = {
        {"at the listener", cam(I, 0), {0, 0, 0}, {0, 0, 0}, 1, 1, 44100, 32767, 0},
        {"the volume setting", cam(I, 0), {0, 0, 0}, {0, 0, 0}, 0.5f, 1, 44100, 16384, 0},
        {"within a foot: full volume", cam(I, 0), {0.5f, 0, 0}, {0, 0, 0}, 1, 1, 44100, 32767,
         32767},
        {"49 ft ahead: half volume", cam(I, 0), {0, 0, -49}, {0, 0, 0}, 1, 1, 44100, 16384, 0},
        {"97 ft ahead: a third", cam(I, 0), {0, 0, -97}, {0, 0, 0}, 1, 1, 44100, 10922, 0},
        {"on the right", cam(I, 0), {10, 0, 0}, {0, 0, 0}, 1, 1, 44100, 27593, 32767},
        {"on the left", cam(I, 0), {-10, 0, 0}, {0, 0, 0}, 1, 1, 44100, 27593, -32767},
        {"ahead on the right", cam(I, 0), {10, 0, -10}, {0, 0, 0}, 1, 1, 44100, 25724, 23170},
        {"on the right of a turned camera", cam(TURNED, 0), {0, 0, -10}, {0, 0, 0}, 1, 1, 44100,
         27593, 32767},
        {"a source closing in", cam(I, 0), {0, 0, -100}, {0, 0, 100}, 1, 1, 48338, 10699, 0},
        {"a listener closing in", cam(I, -100), {0, 0, -100}, {0, 0, 0}, 1, 1, 47966, 10699, 0},
        {"a listener going away", cam(I, 100), {0, 0, -100}, {0, 0, 0}, 1, 1, 40234, 10699, 0},
        {"a source going away fast", cam(I, 0), {0, 0, -100}, {0, 0, -2000}, 1, 1, 16016, 10699, 0},
        {"a source at nearly the speed of sound", cam(I, 0), {0, 0, -100}, {0, 0, 1100}, 1, 1, 5513,
         10699, 0},
        {"a source at the speed of sound, the listener faster away", cam(I, 2000), {0, 0, -100},
         {0, 0, c}, 1, 1, 5513, 10699, 0},
        {"a demo rider without frames", cam(I, 0), {0, 0, 0}, {0, 0, 0}, 1, 0, 44100, 0, 0},
    };
    Readback device;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Synth synth("250f");
        engine_synth_set_playback_gain(synth.get(), k.playback_gain);
        g_camera = k.camera;
        EngineInput in = {6000, 0, {k.position[0], k.position[1], k.position[2]},
                          {k.velocity[0], k.velocity[1], k.velocity[2]}};
        engine_synth_run(synth.get(), &in, k.volume);
        const MixSound *m = (const MixSound *)synth->stream;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->playback_rate, k.rate);
        EXPECT_EQ(m->volume, k.level);
        EXPECT_EQ(m->pan, k.pan);
    }
}

TEST_F(EngineSynthTest, PlaybackGainZeroIsSilentWhileTheStreamRuns)
{
    DataDirs dirs;
    Readback device;
    Synth synth("250f");
    EngineInput in = steady(8000, 10);
    engine_synth_set_playback_gain(synth.get(), 0);
    int last_position = -1;
    for (int i = 0; i < 60; i++) {
        for (uint8_t b : frame(synth, in))
            ASSERT_EQ(b, 128) << "frame " << i;
        int position = kora_audio_get_position(synth->stream);
        EXPECT_NE(position, last_position);
        last_position = position;
    }
    engine_synth_set_playback_gain(synth.get(), 1);
    int loud = 0;
    for (int i = 0; i < 10; i++)
        for (uint8_t b : frame(synth, in))
            loud += b < 120 || b > 136;
    EXPECT_GT(loud, 100);
}

TEST_F(EngineSynthTest, MakesOnlyWhatPlaybackNeeds)
{
    DataDirs dirs;
    Readback device;
    Synth synth("125");
    EngineInput in = steady(7000, 10);
    engine_synth_run(synth.get(), &in, 1);
    EXPECT_EQ(synth->write_position, 11025 + ENGINE_FILL_MAX) << "at most 8820 at once";
    for (int i = 0; i < 20; i++)
        frame(synth, in);
    // A stream that has not moved since the last update needs nothing new.
    engine_synth_run(synth.get(), &in, 1);
    int w = synth->write_position;
    std::vector<float> ring(synth->ring, synth->ring + ENGINE_RING);
    uint32_t cycles = synth->cycle_counter;
    engine_synth_run(synth.get(), &in, 1);
    EXPECT_EQ(synth->write_position, w);
    EXPECT_EQ(synth->cycle_counter, cycles);
    EXPECT_EQ(memcmp(ring.data(), synth->ring, sizeof synth->ring), 0);
    // Playback moves on: the ring is kept 4410 samples ahead of it.
    kora_audio_read_back(g_audio);
    engine_synth_run(synth.get(), &in, 1);
    int ahead = (synth->write_position - kora_audio_get_position(synth->stream)) & ENGINE_RING_MASK;
    EXPECT_EQ(ahead, ENGINE_LEAD);
}

// ---- Cells ----


TEST_F(EngineSynthTest, ASingleCellPlaysAloneAndHoldsItsLastSample)
{
    // Three samples of two cycles: the second cycle starts on the last sample,
    // and a grain of it must not run on past it.
    DataDirs dirs;
    dirs.put_data("three.raw", pcm_fixture_bytes({8192, 16384, 24576}));
    dirs.put_data("t.tab", "SOUNDTABLE 1 1\n0\n0\n-1 2 three.raw\n");
    dirs.put_data("x.braap", "soundtable t.tab\nminrpm 0\n");
    Synth synth("125", "@x.png");
    ASSERT_STREQ(synth->sound.table->name, "@t.tab");
    EngineInput in = steady(240000, 0); // 4000 firings a second
    for (int i = 0; i < 3; i++)
        engine_synth_run(synth.get(), &in, 1);
    EXPECT_GT(synth->cycle_counter, 1000u);
    for (int v = 0; v < 3; v++)
        EXPECT_EQ(synth->voices[v].gain, 0.0f) << v;
    EXPECT_EQ(synth->voices[3].gain, 1.0f);
    int held = 0;
    for (float x : synth->ring) {
        ASSERT_TRUE(x == 0 || x == 0.25f || x == 0.5f || x == 0.75f) << x;
        held += x == 0.75f;
    }
    EXPECT_GT(held, 1000);
}

// ---- The generated engine sounds ----

struct ClassSound {
    const char *engine_class;
    const char *table;
    float firings;
    float pulling; // a torque heard as full load
    float closed;  // and one heard as the closed throttle
};

const ClassSound CLASS_SOUNDS[] = {
    {"250f", "@sounds/250f.tab", 0.5f, 15, -10},
    {"125", "@sounds/125.tab", 1, 12, -8},
    {"50", "@sounds/50.tab", 1, 3, -2},
};

TEST_F(EngineSynthTest, SweepOverTheRevRange)
{
    DataDirs dirs(VD_TEST_DATA_DIR);
    Readback device;
    for (const ClassSound &k : CLASS_SOUNDS) {
        SCOPED_TRACE(k.engine_class);
        Synth synth(k.engine_class);
        ASSERT_STREQ(synth->sound.table->name, k.table) << "the class's own sound";
        const int frames = 800;
        double expected_firings = 0;
        long clipped = 0, loud = 0;
        for (int i = 0; i < frames; i++) {
            // 1000 up to 14000 RPM and back, the throttle opening and closing,
            // the bike riding past the listener.
            float t = (float)i / frames;
            float rpm = 1000 + 13000 * (t < 0.5f ? 2 * t : 2 - 2 * t);
            float torque = (i / 48) % 2 ? k.closed : k.pulling;
            EngineInput in = {rpm, torque, {10, 0, -60 + 120 * t}, {0, 0, 15}};
            float from = synth->previous_rpm;
            int w = synth->write_position;
            for (uint8_t b : frame(synth, in)) {
                clipped += b == 0 || b == 255;
                loud += b < 122 || b > 134;
            }
            int made = (synth->write_position - w) & ENGINE_RING_MASK;
            expected_firings += made * (from + rpm) / 2 * k.firings / 60 / ENGINE_SYNTH_RATE;
            for (float x : synth->ring)
                ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 16) << x;
        }
        EXPECT_NEAR(synth->cycle_counter, expected_firings, expected_firings * 0.01);
        EXPECT_LT(clipped, (long)frames * BLOCK / 1000) << "hardly any clipping";
        EXPECT_GT(loud, (long)frames * BLOCK / 20) << "clearly heard";
    }
}

void fft(std::vector<std::complex<double>> &a)
{
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> step = std::polar(1.0, -2 * M_PI / (double)len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; k++, w *= step) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct Peak {
    double hz, magnitude;
};

// The spectral peaks of 20..2000 Hz at least a quarter as strong as the
// strongest, lowest first, each placed between bins by a parabola.
std::vector<Peak> strong_peaks(const std::vector<uint8_t> &samples)
{
    size_t n = samples.size();
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++)
        a[i] = (samples[i] - 128.0) * (0.5 - 0.5 * std::cos(2 * M_PI * (double)i / (double)n));
    fft(a);
    double bin = (double)OUT_RATE / (double)n;
    size_t lo = (size_t)(20 / bin), hi = (size_t)(2000 / bin);
    std::vector<double> m(hi + 2);
    double top = 0;
    for (size_t k = lo - 1; k <= hi + 1; k++)
        top = std::fmax(top, m[k] = std::abs(a[k]));
    std::vector<Peak> peaks;
    for (size_t k = lo; k <= hi; k++)
        if (m[k] >= 0.25 * top && m[k] > m[k - 1] && m[k] >= m[k + 1]) {
            double shift = 0.5 * (m[k - 1] - m[k + 1]) / (m[k - 1] - 2 * m[k] + m[k + 1]);
            peaks.push_back({(k + shift) * bin, m[k]});
        }
    return peaks;
}

TEST_F(EngineSynthTest, RecordedFundamentalMatchesTheEngineSpeed)
{
    struct Case {
        int sound; // of CLASS_SOUNDS
        float rpm;
    };
    // Row keys and speeds between rows (whose cycles are stretched).
    const Case cases[] = {{0, 6000}, {0, 10000}, {0, 4000}, {1, 6000}, {1, 9000}, {2, 7000}};
    DataDirs dirs(VD_TEST_DATA_DIR);
    Readback device;
    for (const Case &c : cases) {
        const ClassSound &k = CLASS_SOUNDS[c.sound];
        double f0 = c.rpm * k.firings / 60;
        SCOPED_TRACE(std::string(k.engine_class) + " at " + std::to_string((int)c.rpm) +
                     " RPM: " + std::to_string(f0) + " Hz");
        Synth synth(k.engine_class);
        EngineInput in = steady(c.rpm, k.pulling);
        for (int i = 0; i < 30; i++)
            frame(synth, in);
        std::vector<uint8_t> recorded;
        while (recorded.size() < (1u << 17)) {
            std::vector<uint8_t> block = frame(synth, in);
            recorded.insert(recorded.end(), block.begin(), block.end());
        }
        recorded.resize(1u << 17);
        std::vector<Peak> peaks = strong_peaks(recorded);
        ASSERT_FALSE(peaks.empty());
        EXPECT_NEAR(peaks[0].hz, f0, 1.0) << "the lowest strong peak is the firing rate";
        for (const Peak &p : peaks) {
            double harmonic = std::round(p.hz / f0);
            EXPECT_NEAR(p.hz, harmonic * f0, 1.5) << "every strong peak is a harmonic";
        }
    }
}

} // namespace
