// A track's "statues": the input is read onto a small ground with models,
// textures and shapes named from the generated data set. Every statue read
// stands at a finite place; written out and read again it gives as many.
#include <cmath>
#include <cstdlib>

#include "assets/file.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_ground.h"
#include "tests/fuzz/fuzz_support.h"

static std::vector<std::string> seeds()
{
    return {
        fuzz_generated_lines("rabbithill/statues", 12),
        "[10 0 20] 3.5 @tree.zm @tree.ppm @tree.shp\n[1e30 -5 nan] 0 null null null\n",
        "[ 0 0 0 ] -7 !@haybale.zm !@haybale.ppm @haybale.shp [5 5 5] 0 ../x.zm null /abs.shp\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init_on_ground(argc, argv, seeds);
    return 0;
}

static int read_file(const char *name)
{
    DataStream *s = fuzz_open(name);
    statue_init();
    int n = statue_read(s);
    file_close(s);
    if (n != g_statues.count)
        abort();
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@statues", data, size))
        return 0;
    int n = read_file("@statues");
    for (int i = 0; i < n; i++) {
        const Statue *st = (const Statue *)mem_array_at(&g_statues, i);
        for (float p : st->pos)
            if (!std::isfinite(p))
                abort();
        for (float r : st->rotation)
            if (std::isnan(r))
                abort();
    }
    statue_grid_rebuild();
    GrowArray found;
    mem_array_init(&found, sizeof(int));
    statue_grid_query(100.0f, 900.0f, 400.0f, &found);
    for (int i = 0; i < found.count; i++)
        if (*(int *)mem_array_at(&found, i) >= n)
            abort();
    mem_array_free(&found);
    DataStream *out = file_open_atomic("@written", "w");
    if (!out || !statue_write(out) || !file_close(out))
        abort();
    if (read_file("@written") != n)
        abort();
    statue_free();
    return 0;
}
