// Set-up shared by the track-object targets: names resolve in the generated
// data set, and the objects stand on a small ground made for the run.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_support.h"

inline void fuzz_init_on_ground(int *argc, char ***argv, std::vector<std::string> (*seeds)())
{
    FuzzSetup setup;
    setup.data_folder = fuzz_generated_data();
    setup.seeds = seeds;
    fuzz_init(argc, argv, setup);
    if (!terrain_create(g_terrain, 6, 16.0f, "@trk"))
        abort();
}
