// A track's "lighting" file: the input is read over the defaults; the sun
// comes out finite and every flare within its element table.
#include <cmath>
#include <cstdlib>

#include "terrain/lighting.h"
#include "tests/fuzz/fuzz_support.h"

// Loads the input as a lighting file and checks the shared g_lighting and g_flares that
// lighting_load fills. The seeds mix a real file with zero vectors, infinities, NaN, unclosed
// brackets and unknown keys, so the loader meets both good and broken lines. lighting_free ends
// each checked run, so that the flares of one input are released before the next.
static std::vector<std::string> seeds()
{
    return {
        fuzz_read_file(fuzz_generated_data() + "/rabbithill/lighting"),
        "sun_vector [ 0 0 0 ]\nsky_n @sky-n.ppm\nsky_env ../secret.ppm\r\n"
        "flare_element [ 0.1 0.2 ] [ 1 0.5 0.5 ] 0.3 @roost.png\nflare_point [ 100 50 20 ]\n"
        "flare_element [0 0] [1 1 1] 1 @roost.png\nflare_vector [ 1 1 inf ]\nfog [1 1 1] nan\n",
        "sun_color [ 1e39 2\nambient\n\n   global_ambient [ -1 -2 -3 ]\nunknown_key value\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@lighting", data, size))
        return 0;
    lighting_load("@lighting");
    const Lighting &l = g_lighting;
    // A number in the text can overflow a float: the seed's 1e39 is above the float maximum of
    // about 3.4e38, and must not arrive here as infinity.
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(l.sun_vector[i]) || !std::isfinite(l.sun_color[i]) ||
            !std::isfinite(l.ambient[i]) || !std::isfinite(l.global_ambient[i]) ||
            !std::isfinite(l.fog_color[i]))
            abort();
    if (!std::isfinite(l.fog_density))
        abort();
    // With no flares the loop does nothing.
    for (int i = 0; i < g_flares.count; i++) {
        const Flare *f = (const Flare *)mem_array_at(&g_flares, i);
        if (f->element_count < 0 || f->element_count > FLARE_ELEMENT_MAX)
            abort();
    }
    lighting_free();
    return 0;
}
