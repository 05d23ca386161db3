// The "lighting" file: defaults, vectors, flares, fog and the stop at an
// unknown keyword.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "terrain/lighting.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

// Writes a lighting file into a data folder, loads it by its @ name and checks what the load left
// in the globals g_lighting and g_flares. The cases share those globals, so lighting_free() runs
// after each one. The reference from flare() points into the storage of g_flares itself, so it
// goes with the current load.
struct LightingFile : ::testing::Test {
    DataDirs dirs;
    void TearDown() override { lighting_free(); }
    void load(const std::string &text)
    {
        dirs.put_data("trk/lighting", text);
        lighting_load("@trk/lighting");
    }
    const Flare &flare(int i) { return *(const Flare *)mem_array_at(&g_flares, i); }
};

TEST_F(LightingFile, FogAloneKeepsTheDefaults)
{
    load("fog [ 0.5 0.6 0.7 ] 0.002\n");
    // The default sun vector is 1 on each axis and gets normalised after the file is read, which
    // gives 1/sqrt(3), about 0.577.
    const float s = 1.0f / std::sqrt(3.0f);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(g_lighting.sun_vector[i], s);
        EXPECT_FLOAT_EQ(g_lighting.sun_color[i], 1.0f);
        EXPECT_FLOAT_EQ(g_lighting.ambient[i], 0.5f);
        EXPECT_FLOAT_EQ(g_lighting.global_ambient[i], 0.2f);
    }
    EXPECT_FLOAT_EQ(g_lighting.fog_color[0], 0.5f);
    EXPECT_FLOAT_EQ(g_lighting.fog_color[2], 0.7f);
    EXPECT_FLOAT_EQ(g_lighting.fog_color[3], 1.0f);
    EXPECT_FLOAT_EQ(g_lighting.fog_density, 0.002f);
    EXPECT_EQ(g_flares.count, 0);
}

TEST_F(LightingFile, VectorsTakeWhatScans)
{
    load("  sun_vector [ 0 3 4 ]\n"
         "\tsun_color [ 0.9 0.8 ]\n"
         "\n"
         "ambient [ 0.1 0.2 0.3 ]\r\n"
         "global_ambient [ 1e99 0.4 0.5 ]\n"
         "fog [ 1 1 1 ]\n");
    // 0 3 4 has length 5, so normalising gives 0, 0.6, 0.8. The sun_color line has only two
    // numbers; the third keeps its default of 1.
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[0], 0.0f);
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[1], 0.6f);
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[2], 0.8f);
    EXPECT_FLOAT_EQ(g_lighting.sun_color[1], 0.8f);
    EXPECT_FLOAT_EQ(g_lighting.sun_color[2], 1.0f);
    EXPECT_FLOAT_EQ(g_lighting.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(g_lighting.global_ambient[0], 0.2f); // not finite: default kept
    EXPECT_FLOAT_EQ(g_lighting.global_ambient[1], 0.4f);
    EXPECT_FLOAT_EQ(g_lighting.fog_density, 0.0f);       // fog needs all four
}

TEST_F(LightingFile, FlaresGatherTheirElements)
{
    std::string text;
    // Nine elements are written but a flare holds eight. Place 7 reading 7.0 below shows that the
    // first eight stay and the ninth is dropped.
    for (int i = 0; i < 9; i++)
        text += "flare_element [ " + std::to_string(i) + " 0.5 ] [ 1 0.5 0.25 ] 2 @flare.png\n";
    text += "flare_element [ 1 2 ] [ 1 1 ] 2 @flare.png\n"; // incomplete: ignored
    text += "flare_point [ 10 20 30 ]\n";
    text += "flare_vector [ 0 1 0 ]\n";
    load(text);
    ASSERT_EQ(g_flares.count, 2);
    const Flare &a = flare(0);
    EXPECT_EQ(a.element_count, 8);
    EXPECT_EQ(a.is_vector, 0);
    EXPECT_FLOAT_EQ(a.where[2], 30.0f);
    EXPECT_FLOAT_EQ(a.element_place[7][0], 7.0f);
    EXPECT_FLOAT_EQ(a.element_color[3][2], 0.25f);
    EXPECT_FLOAT_EQ(a.element_size[0], 2.0f);
    // The point took the elements gathered before it, so the vector that follows starts with none
    // and its unused slots read 1.
    const Flare &b = flare(1);
    EXPECT_EQ(b.element_count, 0);
    EXPECT_EQ(b.is_vector, 1);
    EXPECT_FLOAT_EQ(b.where[1], 1.0f);
    EXPECT_FLOAT_EQ(b.element_size[0], 1.0f);
    EXPECT_FLOAT_EQ(b.element_color[0][1], 1.0f);
}

TEST_F(LightingFile, AnUnknownKeywordEndsTheReading)
{
    // Taken before the load, so that it indexes the first line the load prints.
    int from = g_msg_next;
    load("sun_vector [ 0 2 0 ]\n"
         "sun_colour [ 0 0 0 ]\n"
         "ambient [ 0 0 0 ]\n");
    EXPECT_STREQ(g_msg_lines[from], "Error reading lighting: Unknown identifier 'sun_colour'\n");
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[1], 1.0f); // still normalised
    EXPECT_FLOAT_EQ(g_lighting.ambient[0], 0.5f);
}

TEST_F(LightingFile, NoFileAndZeroSun)
{
    // With no file to read the default is left at 1 an axis, unlike the 0.577 that a file without
    // a sun_vector line gives.
    lighting_load("@trk/none");
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[0], 1.0f); // unnormalised
    EXPECT_EQ(g_lighting.sky_textures[0], 0u);
    EXPECT_NE(g_flares.items, nullptr);
    load("sun_vector [ 0 0 0 ]\n");
    // Compared exactly: dividing by the zero length would give NaN, which equals nothing and would
    // fail here.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(g_lighting.sun_vector[i], 0.0f);
}

TEST_F(LightingFile, NamesLeavingTheDataFoldersAreRefused)
{
    int from = g_msg_next;
    load("sky_n @../../etc/passwd\n"
         "flare_element [ 1 2 ] [ 1 1 1 ] 2 /etc/passwd\n"
         "flare_point [ 1 2 3 ]\n"
         "ambient [ 0.1 0.1 0.1 ]\n");
    std::vector<std::string> said = terrain_fixture_msgs_since(from);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("@../../etc/passwd"), std::string::npos);
    EXPECT_NE(said[1].find("/etc/passwd"), std::string::npos);
    // Reading went on past both.
    ASSERT_EQ(g_flares.count, 1);
    EXPECT_EQ(flare(0).element_texture[0], 0u);
    EXPECT_FLOAT_EQ(g_lighting.ambient[0], 0.1f);
}

} // namespace
