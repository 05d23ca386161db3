// "tileinfo" and "texturelist": the input is read by both parsers into the
// terrain record's tile tables, tile images named from the generated data
// set. Every tile the file defines has a material and a transition code whose
// materials are tiles. (Every tile name is interned for good, and interning
// searches all names so far: the runs are kept few.)
#include <cstdlib>

#include "assets/file.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_support.h"

static void check_tiles(const Terrain *t)
{
    if (t->tile_count < 1 || t->tile_count > TERRAIN_TILE_MAX)
        abort();
    for (int i = 0; i < t->tile_count; i++) {
        int code = t->tile_transition[i];
        if (code == -256)
            continue;
        int a = code >> 16, b = code >> 8 & 255, mask = code & 255;
        if (code < 0 || a >= t->tile_count || b >= t->tile_count || mask > 15 || !t->tile_names[i])
            abort();
    }
}

static std::vector<std::string> seeds()
{
    return {
        fuzz_generated_lines("rabbithill/tileinfo", 40),
        "texture @rabbithill/grass.png\nfriction 0.8 1\nfriction 0.5 0.25\nroll_resist 7 20 1\n"
        "roost \"texture=@roost.png\" splash=1 fade_a=-300 a=1e10 slow_angle=x\naddtile\n"
        "texture rabbithill/dirt.png\naddtile\ntexture @grass-dirt-0110.png\naddtile\n",
        "1 5 15 rabbithill/grass.png\n0.5 2 3 rabbithill/dirt.png\n\n  grass-dirt-1000.png\r\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@tiles", data, size))
        return 0;
    Terrain *t = g_terrain;
    // "tileinfo" with images (software method), "texturelist" with textures.
    for (int k = 0; k < 2; k++) {
        DataStream *s = fuzz_open("@tiles");
        t->render_method = k == 0 ? TERRAIN_RENDER_SOFTWARE : TERRAIN_RENDER_COPY;
        if (k == 0)
            tileinfo_parse(t, s);
        else
            tileinfo_parse_texturelist(t, s);
        file_close(s);
        check_tiles(t);
    }
    return 0;
}
