// The generated default track: the same bytes on every run, loading without
// a warning, and saving unedited without a change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/tmpdir.h"

namespace {

const std::string DATA = VD_TEST_DATA_DIR;
const std::string TRACK = DATA + "/rabbithill";

// The log of this test program, chosen before anything is logged.
TmpDir s_log_dir;
const std::string s_log = s_log_dir.at("log.txt");
const int s_log_set = setenv("KORA_LOGFILE", s_log.c_str(), 1);

// The files mkdata writes in a folder; the build's set holds mkseeds' robot
// lines besides (tested with it).
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("lines_", 0) != 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TrackData, TwoGeneratorRunsGiveTheSameBytes)
{
    TmpDir out;
    std::string cmd = std::string("env -u KORA_LOGFILE '") + VD_TEST_BIN_DIR + "/tools/mkdata' '" + out.path + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::vector<std::string> names = names_in(TRACK);
    ASSERT_EQ(names_in(out.at("rabbithill")), names);
    for (const std::string &n : names)
        EXPECT_EQ(tmp_read_file(out.at("rabbithill/" + n)), tmp_read_file(TRACK + "/" + n)) << n;
}

struct GeneratedTrack : ::testing::Test {
    DataDirs dirs{DATA};
    Terrain *t = g_terrain;
    void TearDown() override
    {
        terrain_free(t);
        lighting_free();
    }
};

TEST_F(GeneratedTrack, LoadsWithoutAWarning)
{
    ASSERT_EQ(s_log_set, 0);
    EXPECT_EQ(tmp_read_file(TRACK + "/desc").substr(0, 12), "Rabbit Hill\n");
    ASSERT_TRUE(terrain_load(t, "@rabbithill", TERRAIN_RENDER_SOFTWARE));
    lighting_load("@rabbithill/lighting");
    std::string log = tmp_read_file(s_log);
    for (const char *bad : {"arning", "rror", "Can't", "refusing", "Bad "})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << " in:\n" << log;

    EXPECT_GE(t->order, 8);
    EXPECT_EQ(t->tile_count, 16);
    for (int i = 0; i < t->tile_count; i++)
        EXPECT_NE(t->tile_pixels[i], nullptr) << t->tile_names[i];
    // grass, dirt, then grass-to-dirt transitions by corner mask.
    EXPECT_EQ(t->tile_transition[0], 0);
    EXPECT_EQ(t->tile_transition[1], 1 << 16 | 1 << 8);
    for (int i = 2; i < 16; i++)
        EXPECT_EQ(t->tile_transition[i], 0 << 16 | 1 << 8 | (i - 1)) << t->tile_names[i];
    EXPECT_GT(g_lighting.sun_vector[1], 0.8f);
    EXPECT_GT(g_lighting.fog_density, 0.0f);

    // A course, not a flat square: dirt and its edge tiles for about a
    // kilometre of 24 ft track (4 x 4 ft cells), and real relief.
    int n = 1 << t->order, dirt = 0;
    for (int i = 0; i < n * n; i++)
        dirt += t->tilemap[i] != 0;
    EXPECT_GT(dirt, 4000);
    EXPECT_LT(dirt, 9000);
    EXPECT_GT(t->max_height - t->min_height, 20.0f);
}

TEST_F(GeneratedTrack, SavingItUneditedChangesNothing)
{
    ASSERT_TRUE(terrain_load(t, "@rabbithill", TERRAIN_RENDER_SOFTWARE));
    ASSERT_TRUE(terrain_save(t)); // into the per-user copy of the track
    for (const char *n : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap"})
        EXPECT_EQ(tmp_read_file(dirs.home + "rabbithill/" + n), tmp_read_file(TRACK + "/" + n)) << n;
    EXPECT_FALSE(tmp_file_exists(dirs.home + "rabbithill/decals"));
}

} // namespace
