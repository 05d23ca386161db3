// A track's "flaggers": the input is read onto a small ground with sprites
// named from the generated data set; each flagger's billboard is one of the
// billboards and its checkpoints are none or real ones.
#include <cstdlib>

#include "assets/file.h"
#include "game/track.h"
#include "terrain/billboard.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_ground.h"
#include "tests/fuzz/fuzz_support.h"

static std::vector<std::string> seeds()
{
    return {
        fuzz_generated_lines("rabbithill/flaggers", 8),
        "[0 0 0] [10 0 10] 6 0.5 2\n!@flagger.png b c d e\n[1 1 1] 6 0.5\na b c d\n"
        "[5 0 5] 6 0.5 -7 300 0 -1\n@flagger.png @flagger-warn.png\n",
        "[0 0 0] [1 1 1] 1 1 inf\na b c d e\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init_on_ground(argc, argv, seeds);
    // A course of three checkpoints for the flaggers to watch.
    fuzz_write_file(fuzz_home() + "gates", "checkpoints:\n1 [0 0 0] [1 0 0]\n1 [9 0 0] [1 0 0]\n"
                                           "1 [9 0 9] [1 0 0]\nfirstlap:\n0 1 2\nnormallap:\n0 1 2\n");
    gates_load("@gates");
    if (g_gates.checkpoint_count != 3)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@flaggers", data, size))
        return 0;
    DataStream *s = fuzz_open("@flaggers");
    billboard_init();
    mem_array_init(&g_flaggers, sizeof(Flagger));
    flaggers_read(s);
    file_close(s);
    int boards = g_billboards.count;
    if (g_start_flagger.billboard < -1 || g_start_flagger.billboard >= boards ||
        g_finish_flagger.billboard < -1 || g_finish_flagger.billboard >= boards)
        abort();
    for (int i = 0; i < g_flaggers.count; i++) {
        const Flagger *f = (const Flagger *)mem_array_at(&g_flaggers, i);
        if (f->billboard < 0 || f->billboard >= boards)
            abort();
        for (int c : f->checkpoints)
            if (c < -1 || c >= g_gates.checkpoint_count)
                abort();
    }
    mem_array_free(&g_flaggers);
    billboard_free();
    return 0;
}
