// The engine sound of real bikes: every built-in model finds its class's
// generated sound, and each update hears the bike's engine speed, torque and
// frame body.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "assets/camera.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "sim/bike_controls.h"
#include "sim/engine.h"
#include "sim/engine_synth.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/datadirs.h"

namespace {

// Takes real bikes through engine_sound_load and engine_sound_update and checks which sound table
// was picked, then what the grain rate, voice gains and mixer stream are set to. The inputs are
// the bike b from the world fixture and the global g_camera, which stands for the listener.
// TearDown frees the synth before the tables, because synth->sound.table points at one of them,
// and puts the camera back so that a moved listener does not reach the next test.
struct EngineSoundBike : WorldBikeTest {
    DataDirs dirs{VD_TEST_DATA_DIR};
    std::unique_ptr<EngineSynth> synth = std::make_unique<EngineSynth>();

    void TearDown() override
    {
        engine_synth_free(synth.get());
        engine_sound_free_tables();
        g_camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
        WorldBikeTest::TearDown();
    }
};

TEST_F(EngineSoundBike, EveryModelIsHeardWithItsClassSound)
{
    for (int k = 0; k < BIKE_MODEL_COUNT; k++) {
        const char *model = g_bike_models[k]->name;
        ASSERT_NE(make(model), nullptr) << model;
        engine_sound_load(synth.get(), b, nullptr);
        std::string engine_class = bike_get_engine_class(b);
        EXPECT_EQ(synth->sound.table->name, "@sounds/" + engine_class + ".tab") << model;
        EXPECT_EQ(synth->sound.firings, engine_class == "250f" ? 0.5f : 1.0f) << model;
    }
}

TEST_F(EngineSoundBike, UpdateHearsTheEngineAndTheFrame)
{
    g_audio = kora_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(g_audio, nullptr);
    make("crf250(2009)");
    engine_sound_load(synth.get(), b, nullptr);
    // engine_speed is in radians per second, so 6000 RPM is stored as about 628.3. That is 100
    // turns a second, and at half a firing per turn the grain rate below is 50.
    b->engine_speed = (float)(6000 / RPM_PER_RAD_S);
    struct Case {
        float throttle;
        int heard_column; // the load column the voices play
    };
    for (Case c : {Case{1, 1}, Case{0, 0}}) {
        bike_set_throttle(b, c.throttle);
        // The frame body 49 ft ahead of the listener, closing in at 100 ft/s.
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        g_camera.position[0] = (float)p[0];
        g_camera.position[1] = (float)p[1];
        // The listener looks along -z, so standing 49 ft further along +z puts the bike dead ahead
        // (pan 0), and its velocity of +100 in z closes the gap.
        g_camera.position[2] = (float)p[2] + 49;
        dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, 100);
        for (int i = 0; i < 3; i++) {
            engine_sound_update(b, synth.get(), 0, 1.0f);
            kora_audio_read_back(g_audio);
        }
        EXPECT_NEAR(synth->grain_rate, 50, 1e-3) << "6000 RPM, one firing in two turns";
        // Voices 0 and 1 play the load-0 column, 2 and 3 the load-1 column.
        const GrainVoice *v = synth->voices;
        float heard[2] = {v[0].gain + v[1].gain, v[2].gain + v[3].gain};
        EXPECT_FLOAT_EQ(heard[c.heard_column], 1) << "throttle " << c.throttle;
        EXPECT_FLOAT_EQ(heard[1 - c.heard_column], 0) << "throttle " << c.throttle;
        const MixSound *m = (const MixSound *)synth->stream;
        EXPECT_EQ(m->volume, 16384);
        // For a closing source the divisor is below 1 and the pitch rises: at 1100 ft/s it would
        // be 44100 / (1 - 1/11) = 48510.
        EXPECT_EQ(m->playback_rate, (int)std::lround(44100 / (1 - 100 / g_speed_of_sound)));
        EXPECT_EQ(m->pan, 0);
    }
    // TearDown frees the synth again, so engine_synth_free has to accept one that is already
    // freed.
    engine_synth_free(synth.get());
    kora_audio_close(g_audio);
    g_audio = nullptr;
}

} // namespace
