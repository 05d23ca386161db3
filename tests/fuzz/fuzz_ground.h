// Set-up shared by the track-object targets: names resolve in the generated
// data set, and the objects stand on a small ground made for the run.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_support.h"

inline void fuzz_init_on_ground(int *argc, char ***argv, FuzzSeeds seeds)
{
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    if (!terrain_create(g_terrain, 6, 16.0f, "@trk"))
        abort();
}
