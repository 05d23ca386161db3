// A track's "timing_gates": the input is read onto a small ground (start
// gates become statues). Lap entries index the checkpoints; written out and
// read again the course is the same size.
#include <cmath>
#include <cstdlib>

#include "assets/file.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_ground.h"
#include "tests/fuzz/fuzz_support.h"

// Reads the input as a gate file, checks the bounds of the result, then writes it out and reads it
// back to compare the counts. Both passes go through read_file, which fills the shared g_gates and
// g_statues, so the second pass replaces what the first one produced. The ground made in
// LLVMFuzzerInitialize has to be there before an input runs. A broken rule ends in abort(), which
// the fuzzer reports as a crash.
static std::vector<std::string> seeds()
{
    return {
        fuzz_read_file(fuzz_generated_data() + "/rabbithill/timing_gates"),
        "checkpoints:\n10 [1 2 3] [0 0 1]\n5 [4 5 6] [1 0 0]\nfirstlap:\n0 1 100001 -4\n"
        "normallap:\n1 0 9999999\n",
        "startinggate:\n[1 2 3] 1e9\n[4 5 6] -7\ncheckpoints:\n1 [0 0 0] [0 0 0]\nfirstlap:\n"
        "100000\nnormallap:\n",
        "startinggate: [0 0 0] 0 checkpoints: normallap: 1 2 3",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init_on_ground(argc, argv, seeds);
    return 0;
}

static void read_file(const char *name)
{
    DataStream *s = fuzz_open(name);
    // The statue table is set up before the gates are read, since the checks expect start gate i
    // to own statue i.
    statue_init();
    gates_read(s);
    file_close(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@timing_gates", data, size))
        return 0;
    read_file("@timing_gates");
    const TimingGates &g = g_gates;
    if (g.start_count < 0 || g.start_count > START_GATE_MAX || g.checkpoint_count < 0 ||
        g.checkpoint_count > CHECKPOINT_MAX || g_statues.count != g.start_count)
        abort();
    // The negated comparison also catches NaN, for which <= is false.
    for (int i = 0; i < g.start_count; i++)
        if (!(std::fabs(g.start_heading[i]) <= 3.1416f) || g.start_statue[i] != i)
            abort();
    int entries = g.first_lap_count + g.normal_lap_count;
    if (g.checkpoint_count > 0) {
        if (g.first_lap_count < 1 || g.normal_lap_count < 1 || entries > 2 * LAP_ENTRY_MAX)
            abort();
        for (int i = 0; i < entries; i++) {
            // The remainder drops any multiple of GATE_NO_SEGMENT from the entry and leaves the
            // checkpoint index. A negative entry is caught by the test of the raw value.
            int e = g.lap_gates[i] % GATE_NO_SEGMENT;
            if (g.lap_gates[i] < 0 || e >= g.checkpoint_count)
                abort();
        }
    }
    // g refers to g_gates, which the second read overwrites, so the counts are copied first.
    int starts = g.start_count, checkpoints = g.checkpoint_count;
    DataStream *out = file_open_atomic("@written", "w");
    if (!out || !gates_write(out) || !file_close(out))
        abort();
    read_file("@written");
    if (g_gates.start_count != starts || g_gates.checkpoint_count != checkpoints ||
        g_gates.first_lap_count + g_gates.normal_lap_count != entries)
        abort();
    gates_free();
    statue_free();
    return 0;
}
