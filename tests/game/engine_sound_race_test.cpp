// The engines heard in a running race: the real program plays a demo of
// three bikes on rabbithill's grid, one of each engine class, each held at
// an engine speed of its own, and records its sound with "--record-audio".
// The recording's spectrum has every engine's firing rate as a peak, and it
// falls silent once the demo's frames run out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "game/capture.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/race_setup.h"
#include "game/widget/option.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/engine.h"
#include "sim/riderstate.h"
#include "sim/world.h"
#include "tests/support/game_run.h"
#include "tests/support/race_fixture.h"

namespace {

constexpr int STEPS_PER_SECOND = 128;
constexpr int BLOCK_BYTES = RECORD_AUDIO_FRAMES * 2;
// The demo's frames: five seconds; the recording runs a second longer.
constexpr int DEMO_FRAMES = 5 * STEPS_PER_SECOND;
constexpr int RECORDED_STEPS = DEMO_FRAMES + STEPS_PER_SECOND;
// Heard from half a second in (the streams start with a quarter second of
// silence) for four seconds.
constexpr int HEARD_FROM = STEPS_PER_SECOND / 2;
constexpr int HEARD_STEPS = 4 * STEPS_PER_SECOND;
// Frames averaged into one sample of the analysed signal: the fundamentals
// lie far below its 2760 Hz.
constexpr int DECIMATION = 16;

// A rider of the demo and the engine speed it holds, at full throttle.
// Every engine plays cells of eight recorded cycles, so besides its
// fundamental it has weaker lines at every eighth of it: the speeds keep
// each fundamental at least 4% from every line of the others and 16% from
// their harmonics.
struct Engine {
    int grid_code;
    const char *engine_class;
    float rpm;
    // Crank turns per firing: 2 for a four-stroke, 1 for a two-stroke.
    int turns_per_firing;
};

const Engine ENGINES[] = {
    {GRID_ROBOT_FOUR_STROKE, "250f", 11100, 2}, // 92.5 Hz
    {GRID_ROBOT_TWO_STROKE, "125", 6660, 1},    // 111 Hz
    {GRID_HUMAN, "50", 7980, 1},                // 133 Hz
};
constexpr int RIDERS = (int)std::size(ENGINES);

// Records the demo the program plays: the riders as race set-up puts them
// on the grid, held still at their engine speeds; returns the engine speeds
// as a demo frame carries them (to half an RPM).
std::vector<float> record_demo()
{
    int grid[RACE_SLOTS];
    for (int &code : grid)
        code = GRID_EMPTY;
    for (int i = 0; i < RIDERS; i++)
        grid[i] = ENGINES[i].grid_code;
    ui_choice_set_by_name(&g_opt_bike, "rs50cr");
    EXPECT_EQ(race_setup(grid, 0, 1, 0, 1, 0), 1);
    EXPECT_NE(g_demo_record_file, nullptr);
    std::vector<float> rpm;
    for (int i = 0; i < RIDERS; i++) {
        Bike *b = g_race.riders[i];
        EXPECT_STREQ(bike_get_engine_class(b), ENGINES[i].engine_class) << bike_get_model_name(b);
        bike_set_throttle(b, 1);
        b->engine_speed = (float)(ENGINES[i].rpm / RPM_PER_RAD_S);
        uint8_t r[RIDERSTATE_SIZE];
        riderstate_pack(b, r);
        EXPECT_TRUE(riderstate_unpack(b, r, RIDERSTATE_SIZE, RIDERSTATE_VERSION, 0));
        rpm.push_back(bike_get_rpm(b));
    }
    for (int f = 0; f < DEMO_FRAMES; f++)
        demo_record_frame();
    EXPECT_TRUE(demo_record_stop());
    config_reset_defaults();
    race_free_all_riders();
    return rpm;
}

// Steps [first, first + count) of the recording: both channels summed about
// the silence level, DECIMATION frames averaged into each sample.
std::vector<double> heard(const std::string &pcm, int first, int count)
{
    std::vector<double> out;
    size_t from = (size_t)first * BLOCK_BYTES, to = from + (size_t)count * BLOCK_BYTES;
    for (size_t i = from; i + DECIMATION * 2 <= to; i += DECIMATION * 2) {
        double sum = 0;
        for (int k = 0; k < DECIMATION * 2; k++)
            sum += (unsigned char)pcm[i + k] - 128;
        out.push_back(sum / DECIMATION);
    }
    return out;
}

// |Fourier transform| of the Hann-windowed signal at f Hz.
double magnitude(const std::vector<double> &x, double rate, double f)
{
    const size_t n = x.size();
    const std::complex<double> turn = std::polar(1.0, -2 * M_PI * f / rate);
    std::complex<double> w = 1, sum = 0;
    for (size_t i = 0; i < n; i++, w *= turn)
        sum += x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1))) * w;
    return std::abs(sum);
}

struct Peak {
    double hz;
    double dominance; // its magnitude over the strongest beyond its main lobe
};

// The strongest frequency of lo..hi Hz, searched in 0.05 Hz steps.
Peak strongest(const std::vector<double> &x, double rate, double lo, double hi)
{
    std::vector<std::pair<double, double>> m; // Hz, magnitude
    for (double f = lo; f <= hi; f += 0.05)
        m.push_back({f, magnitude(x, rate, f)});
    auto top = *std::max_element(m.begin(), m.end(),
                                 [](auto a, auto b) { return a.second < b.second; });
    double rival = 0;
    for (auto [f, v] : m)
        if (std::fabs(f - top.first) > 1)
            rival = std::max(rival, v);
    return {top.first, rival > 0 ? top.second / rival : INFINITY};
}

off_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(EngineSoundRace, EveryBikeIsHeardAtItsFiringRateUntilItsDemoEnds)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the test display";
    std::unique_ptr<DataDirs> dirs(race_open_generated_data());
    std::vector<float> rpm = record_demo();
    ASSERT_EQ(rpm.size(), (size_t)RIDERS);
    race_close_generated_data(nullptr);
    ASSERT_TRUE(dirs->put_home("config", "video_mode=Windowed\nxres=64\nyres=48\n"));

    // A locked frame rate gives the game eight steps a frame however slowly
    // it draws, well inside the engine streams' lead over playback.
    const std::string audio = dirs->root.at("race.raw");
    Game g = start_game(*dirs, {"--record-audio", audio, "--lock-fps", "16",
                                dirs->home + "demos/default.vddemo"});
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (file_size(audio) < (off_t)RECORDED_STEPS * BLOCK_BYTES &&
           std::chrono::steady_clock::now() < deadline && waitpid(g.pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(g.pid, SIGTERM);
    EXPECT_EQ(wait_game(g), 0) << tmp_read_file(g.err);
    const std::string pcm = tmp_read_file(audio);
    ASSERT_GE(pcm.size(), (size_t)RECORDED_STEPS * BLOCK_BYTES)
        << tmp_read_file(dirs->home + "lastlog.txt");

    const double rate = (double)RECORD_AUDIO_RATE / DECIMATION;
    std::vector<double> x = heard(pcm, HEARD_FROM, HEARD_STEPS);
    for (int i = 0; i < RIDERS; i++) {
        double want = rpm[i] / 60.0 / ENGINES[i].turns_per_firing;
        Peak p = strongest(x, rate, want * 0.94, want * 1.06);
        EXPECT_NEAR(p.hz, want, want * 0.01) << ENGINES[i].engine_class << " at " << rpm[i];
        EXPECT_GT(p.dominance, 4) << ENGINES[i].engine_class << " peak at " << p.hz;
    }

    // Half a second after the last frame every engine is silent.
    double loudest = 0;
    for (double v : heard(pcm, DEMO_FRAMES + STEPS_PER_SECOND / 2, STEPS_PER_SECOND / 2))
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_EQ(loudest, 0);
}

} // namespace
