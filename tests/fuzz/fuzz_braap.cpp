// Engine sound descriptions: the input holds a ".braap" file, a sound table
// and a sample file, split at lines "===", written as "@in.braap", "@in.tab"
// and "@in.raw" beside the generated data set. Whatever is read, the
// description stays within its bounds, and a moment of synthesis from it
// stays finite and inside its cells.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/engine_synth.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/pcm_fixture.h"

// Cuts each input into three files, starts g_synth on them, has check_description test the
// description that start left in it, then runs the synthesizer and bounds its ring. A broken rule
// calls abort, which libFuzzer reports as a crash. The separator holds both newlines, so "==="
// counts only as a whole line after another; seed text already ending in a newline appends SPLIT +
// 1.
static const char SPLIT[] = "\n===\n";


static std::vector<std::string> seeds()
{
    // Includes both ends of the signed 16-bit range.
    const std::string raw = pcm_fixture_bytes({0, 12000, 32767, -32768, -9000, 4, 5, 6});
    return {
        "soundtable in.tab\npipe 3 1 -0.5 4 4\nbias 10 -10\n" + std::string(SPLIT + 1) +
            "SOUNDTABLE 1 2\n0\n0 1\n1 -1 2 in.raw\n-1 1 in.raw\n" + SPLIT + raw,
        fuzz_generated_lines("default250f.braap", 10),
        "  minrpm 0 # slow\nlowtorque 5\nhightorque 1\nscale 0 1e30 -1\npipe nan\n"
        "soundtable @in.tab\n" + std::string(SPLIT + 1) +
            "SOUNDTABLE 2 2\n100 9000\n0 0.5\n7 3 -1 3 in.raw\n-1 8 in.raw\n"
            "-1 1 sounds/125_1500_0.raw\n0 -1 4 in.raw\n" + SPLIT + raw,
        "soundtable in.tab\nbias\n" + std::string(SPLIT + 1) +
            "SOUNDTABLE 1 1\n0\n0\n-2 -1 0 in.raw\n" + SPLIT + raw,
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    return 0;
}

// Comparisons written as !(a < b) and !(a <= b) also abort on NaN, which a plain a >= b would let
// through.
static void check_description(const EngineSound &d)
{
    if (!d.table || d.bias_count < 1 || d.bias_count > ENGINE_CYCLE_VALUES || d.scale_count < 1 ||
        d.scale_count > ENGINE_CYCLE_VALUES || !(d.low_torque < d.high_torque) ||
        !std::isfinite(d.min_rpm))
        abort();
    for (int t = 0; t < ENGINE_PIPE_TAPS; t++)
        if (d.tap_delay[t] < 0 || d.tap_delay[t] > 0x8000 || !(std::fabs(d.tap_gain[t]) <= 1))
            abort();
    const SoundTable &t = *d.table;
    if (t.rows < 1 || t.rows > SOUND_TABLE_SIZE_MAX || t.columns < 1 ||
        t.columns > SOUND_TABLE_SIZE_MAX)
        abort();
    for (int i = 0; i < t.rows * t.columns; i++) {
        const SoundCell &c = t.cells[i];
        // With period at most count, and each offset below period, an offset always indexes a
        // sample the cell has.
        if (!c.samples || c.count < 1 || c.count > SAMPLE_FILE_MAX || c.period < 1 ||
            c.period > c.count || (c.offset_count > 0) != (c.offsets != nullptr))
            abort();
        for (int k = 0; k < c.offset_count; k++)
            if (c.offsets[k] < 0 || c.offsets[k] >= c.period)
                abort();
    }
}

static EngineSynth g_synth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input((const char *)data, size);
    std::string parts[3];
    // "a\n===\nb" gives "a", then "b", then an empty third part: with no separator left, substr
    // takes the whole rest. A third separator stays inside the last part.
    for (int i = 0; i < 2; i++) {
        size_t at = input.find(SPLIT);
        parts[i] = input.substr(0, at);
        input = at == std::string::npos ? "" : input.substr(at + strlen(SPLIT));
    }
    parts[2] = input;
    const char *names[3] = {"@in.braap", "@in.tab", "@in.raw"};
    // Empty parts are written too, so no file from an earlier input stands in for them.
    for (int i = 0; i < 3; i++)
        if (!fuzz_write_input(names[i], (const uint8_t *)parts[i].data(), parts[i].size()))
            return 0;

    engine_synth_start(&g_synth, "125", "@in.png");
    check_description(g_synth.sound);
    // From the starting 1000 RPM up to 14000 across 8820 samples.
    const EngineInput in = {14000, 5, {3, 0, 4}, {0, 0, 900}};
    engine_synth_run(&g_synth, &in, 1.0f);
    for (float x : g_synth.ring)
        if (!(std::fabs(x) <= 16))
            abort();
    // Comes last because check_description follows the table pointer in g_synth.sound.
    engine_sound_free_tables();
    return 0;
}
