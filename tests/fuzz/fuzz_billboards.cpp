// A track's "billboards": the input is read onto a small ground with sprites
// named from the generated data set; every billboard read stands at a finite
// place.
#include <cmath>
#include <cstdlib>

#include "assets/file.h"
#include "terrain/billboard.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_ground.h"
#include "tests/fuzz/fuzz_support.h"

static std::vector<std::string> seeds()
{
    return {
        fuzz_generated_lines("rabbithill/billboards", 12),
        "[1 2 3] 4 1.3 #ff8000#@bush.png\n[1 2 3] 4 1.3 #ff80#@bush.png\n"
        "[0 0 0] 1 1 !@roost.png\n[9 9 9] 1 1 #00000g#x\n[1 1 1] 1 1 ../../x.png\n",
        "[ -1e38 0 1e38 ] 1e38 -1e38 #12345678\n[inf 0 0] 1 1 @bush.png\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init_on_ground(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@billboards", data, size))
        return 0;
    DataStream *s = fuzz_open("@billboards");
    billboard_init();
    int n = billboard_read(s);
    file_close(s);
    if (n != g_billboards.count || g_billboard_order.count != 2 * n)
        abort();
    for (int i = 0; i < n; i++) {
        const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, i);
        for (float p : b->pos)
            if (!std::isfinite(p))
                abort();
        if (!b->name)
            abort(); // kept for saving
    }
    billboard_free();
    return 0;
}
