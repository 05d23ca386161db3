// The seed robot lines of the generated default track: one lines file per
// skill, lines in every segment of the library that continue each other
// round the lap, ridden on the ground at the skill's pace, and the same
// files from a second run of the seed generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "game/track.h"
#include "sim/lap_plan.h"
#include "sim/lines.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/tmpdir.h"

namespace {

// Checks the generated seed lines against a loaded track, then checks that the generator
// reproduces them. The fixture points the global track list at a single folder and loads it, so
// both the line library and the terrain heights come from that track. The first test walks the
// library skill by skill, judging single points, then whole chains of segments. The generator test
// needs no loaded track and compares files only.
struct SeedLines : ::testing::Test {
    DataDirs dirs{VD_TEST_DATA_DIR};
    // A member rather than a local, because g_track_dirs keeps pointing at this array until
    // TearDown clears it.
    const char *list[1] = {"rabbithill"};

    void SetUp() override
    {
        g_track_dirs = list;
        g_track_count = 1;
        g_track_dir = list[0];
        ASSERT_EQ(track_load(), 1);
        // A fatal failure here skips the test body, but TearDown still runs and resets the
        // globals.
        ASSERT_GT(g_line_segments, 2);
    }
    void TearDown() override
    {
        lines_set_skill(-1);
        track_free();
        g_track_dir = NULL;
        g_track_dirs = NULL;
        g_track_count = 0;
    }
};

TEST_F(SeedLines, EverySkillRidesEverySegmentOnTheGround)
{
    double mean_speed[LINE_SKILLS];
    for (int skill = 0; skill < LINE_SKILLS; skill++) {
        lines_library_reset();
        lines_load(skill);
        const char *name = g_lines_file_names[skill];
        double speeds = 0;
        int points = 0;
        for (int index = 0; index < g_line_segments; index++) {
            const RobotLine *seg = lines_segment(index);
            int lines = 0;
            for (int i = 0; i < LINE_SLOTS; i++) {
                const RobotLine &l = seg[i];
                // Slots without points are skipped, not taken as the end, so used slots may have
                // gaps between them.
                if (!l.point_count)
                    continue;
                lines++;
                EXPECT_GE(l.point_count, 3) << name << " " << index;
                EXPECT_GT(l.recorded_ticks, 0) << name << " " << index;
                EXPECT_GT(l.recorded_ticks2, l.recorded_ticks) << name << " " << index;
                EXPECT_EQ(l.tests, 0);
                for (int k = 0; k < l.point_count; k++) {
                    const LinePoint &p = l.points[k];
                    float above = p.y - terrain_height(g_terrain, p.x, p.z);
                    EXPECT_GT(above, 0) << name << " " << index << " " << k;
                    EXPECT_LT(above, 12) << name << " " << index << " " << k;
                    EXPECT_LT(std::fabs(p.speed), 70) << name << " " << index << " " << k;
                    speeds += std::fabs(p.speed);
                    points++;
                }
            }
            EXPECT_GE(lines, 1) << name << " segment " << index;
        }
        // With no points at all this is 0.0 / 0, a NaN, and the speed comparisons after the loop
        // then fail.
        mean_speed[skill] = speeds / points;

        // Each line runs on into a line of the next segment, round the lap.
        LineChainCosts q;
        robot_line_links(NULL, q, g_line_first_lap_segments, g_line_segments - g_line_first_lap_segments, 3);
        int best = LINE_NO_CHAIN;
        for (int m = 0; m < LINE_SLOTS; m++)
            best = std::min(best, q[m][m]);
        EXPECT_LT(best, LINE_NO_CHAIN) << name << ": no chain round the normal lap";
        robot_line_links(NULL, q, 0, g_line_first_lap_segments, 3);
        best = LINE_NO_CHAIN;
        for (int m = 0; m < LINE_SLOTS; m++)
            for (int k = 0; k < LINE_SLOTS; k++)
                best = std::min(best, q[m][k]);
        EXPECT_LT(best, LINE_NO_CHAIN) << name << ": no chain through the first lap";
    }
    // Skills must be ordered from slowest to fastest by mean point speed.
    EXPECT_LT(mean_speed[0], mean_speed[1]);
    EXPECT_LT(mean_speed[1], mean_speed[2]);
}

TEST(SeedLinesGenerator, ASecondRunWritesTheSameFiles)
{
    TmpDir out;
    std::string cmd = std::string("env -u KORA_LOGFILE '") + VD_TEST_BIN_DIR + "/tools/mkseeds' '" +
                      VD_TEST_DATA_DIR + "' '" + out.path + "' > /dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    for (const char *name : g_lines_file_names) {
        std::string made = tmp_read_file(out.at(std::string("rabbithill/") + name));
        // Two empty strings would compare equal below, so emptiness is ruled out first.
        EXPECT_FALSE(made.empty()) << name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files whole.
        EXPECT_TRUE(made == tmp_read_file(std::string(VD_TEST_DATA_DIR "/rabbithill/") + name)) << name;
    }
}

} // namespace
