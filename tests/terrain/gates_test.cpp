// The "timing_gates" file: reading, validation of the course, and saving
// back byte for byte through the per-user folder.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "assets/file.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "terrain/track_files.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

// The fixture gives each test a loaded ground, a statue list and a track directory, because the
// gates place statues at ground height and the save path is built from the directory. The field's
// heights vary, so a statue placed without regard to the ground would be noticed.
struct Gates : ::testing::Test {
    DataDirs dirs;
    void SetUp() override
    {
        ASSERT_TRUE(terrain_fixture_field(g_terrain, 6, 2.0f, [](int c, int) { return c * 0.25f; }));
        statue_init();
        g_track_dir = "fix";
    }
    void TearDown() override
    {
        gates_free();
        statue_free();
        terrain_free(g_terrain);
        g_track_dir = NULL;
    }
    // A failed write returns from this helper only, so gates_load is skipped but the calling test
    // goes on.
    void load(const std::string &text)
    {
        ASSERT_TRUE(dirs.put_data("fix/timing_gates", text));
        gates_load("@fix/timing_gates");
    }
    // The input was written to the data folder and this reads the home folder, so a match can't
    // come from reading the input back. EXPECT is used because ASSERT can't return from a function
    // that yields a string.
    std::string saved()
    {
        EXPECT_EQ(gates_save(), 1);
        return tmp_read_file(dirs.home + "fix/timing_gates");
    }
};

// As the saver writes it: every number "%f", entries "%d " per line.
const char FULL[] = "startinggate:\n"
                    "[10.000000 0.000000 20.000000] 1.500000\n"
                    "[14.000000 0.500000 20.000000] -3.000000\n"
                    "checkpoints:\n"
                    "12.000000 [30.000000 1.000000 40.000000] [1.000000 0.000000 0.000000]\n"
                    "12.000000 [60.000000 2.000000 40.000000] [0.000000 0.000000 1.000000]\n"
                    "20.000000 [60.000000 2.000000 90.000000] [-1.000000 0.000000 0.000000]\n"
                    "firstlap:\n"
                    "1 100002 0 \n"
                    "normallap:\n"
                    "100001 2 0 \n";

TEST_F(Gates, FullFileReadsAndSavesBackByteForByte)
{
    load(FULL);
    EXPECT_EQ(g_gates.start_count, 2);
    EXPECT_EQ(g_gates.checkpoint_count, 3);
    EXPECT_EQ(g_gates.first_lap_count, 3);
    EXPECT_EQ(g_gates.normal_lap_count, 3);
    // Entries of 100000 and up carry a flag and add no segment: 1 100002 0 gives two, 100001 2 0
    // gives two, four in all.
    EXPECT_EQ(g_gates.first_lap_segments, 2);
    EXPECT_EQ(g_gates.normal_lap_segments, 2);
    EXPECT_EQ(gates_line_segment_count(), 4);
    // The flag stays in the stored entry. Both laps share this array, the first lap's entries
    // ahead of the normal lap's.
    EXPECT_EQ(g_gates.lap_gates[1], 100002);
    EXPECT_FLOAT_EQ(g_gates.checkpoints[2].width, 20.0f);
    EXPECT_FLOAT_EQ(g_gates.checkpoints[2].dir[0], -1.0f);
    // Each start gate has its statue 3 ft ahead of it, its y the height above ground.
    ASSERT_EQ(g_statues.count, 2);
    const Statue *s = (const Statue *)mem_array_at(&g_statues, g_gates.start_statue[1]);
    // Ahead is minus sine in x and minus cosine in z: heading -3 puts the statue near (14.42,
    // 22.97). The ground height is taken there, not at the gate.
    float h = -3.0f;
    EXPECT_NEAR(s->pos[0], 14.0f - 3.0f * std::sin(h), 1e-4);
    EXPECT_NEAR(s->pos[2], 20.0f - 3.0f * std::cos(h), 1e-4);
    EXPECT_NEAR(s->pos[1], terrain_height(g_terrain, s->pos[0], s->pos[2]) + 0.5f, 1e-4);
    EXPECT_STREQ(s->model_name, "@startgate.zm");
    EXPECT_STREQ(s->shape_name, "@startgate.shp");
    EXPECT_EQ(saved(), FULL);
}

struct Case {
    const char *what;
    std::string text;
    // Zero checkpoints stands for a course that was turned down; starts is also the number of
    // statues expected.
    int starts, checkpoints, segments;
};

TEST_F(Gates, ValidationOfTheCourse)
{
    std::string gate41 = "startinggate:\n";
    // The reader takes 40 start gates, so the 41st stands where a keyword is due and the course is
    // lost while the 40 stay.
    for (int i = 0; i < 41; i++)
        gate41 += "[1 0 1] 0\n";
    const std::string course = "checkpoints:\n5 [1 0 1] [1 0 0]\n";
    const Case cases[] = {
        {"start gates only", "startinggate: [1 0 1] 0 [2 0 1] 0", 2, 0, 0},
        {"every first-lap entry flagged", course + "firstlap: 100000 normallap: 0", 0, 0, 0},
        {"no normal lap", course + "firstlap: 0", 0, 0, 0},
        {"no checkpoint records", "checkpoints: firstlap: 0 normallap: 0", 0, 0, 0},
        {"one segment start in each list", course + "firstlap: 0 normallap: 0 100000", 0, 1, 2},
        {"forty-one start gates: the last is no keyword", gate41 + course + "firstlap: 0 normallap: 0",
         40, 0, 0},
        {"a non-finite number stops the reading: no course",
         "checkpoints: 5 [1 0 1] [1 0 0] 5 [nan 0 1] [1 0 0] firstlap: 0 normallap: 0", 0, 0, 0},
        {"keyword missing: start gates stay", "startinggate: [1 0 1] 0 gates: 5 [1 0 1] [1 0 0]", 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The statue count below must be this case's alone. The gates are not freed between cases,
        // so each load also has to replace what the one before left, such as an accepted course
        // ahead of a rejected one.
        statue_init();
        load(c.text);
        EXPECT_EQ(g_gates.start_count, c.starts);
        EXPECT_EQ(g_statues.count, c.starts);
        EXPECT_EQ(g_gates.checkpoint_count, c.checkpoints);
        EXPECT_EQ(gates_line_segment_count(), c.segments);
        if (!c.checkpoints) {
            EXPECT_EQ(g_gates.checkpoints, nullptr);
            EXPECT_EQ(g_gates.first_lap_count, 0);
        }
    }
}

TEST_F(Gates, EntriesAndHeadingsAreBroughtIntoRange)
{
    std::string text = "startinggate: [1 0 1] 4 [1 0 1] -10\ncheckpoints:\n";
    for (int i = 0; i < 5; i++)
        text += "5 [1 0 1] [1 0 0]\n";
    load(text + "firstlap: 7 100007 -3 4 normallap: 200001 0");
    ASSERT_EQ(g_gates.checkpoint_count, 5);
    // With five checkpoints the highest index is 4: 7 becomes 4, 100007 becomes 100004 with its
    // flag kept, and -3 becomes 0. 200001 keeps its remainder 1 and a single flag.
    const int expect[] = {4, 100004, 0, 4, 100001, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(g_gates.lap_gates[i], expect[i]) << i;
    const double pi = 3.14159265358979323846;
    // Headings are brought within half a turn of zero: 4 loses one turn and becomes about -2.28,
    // while -10 needs two, since one leaves -3.72, and ends at about 2.57.
    EXPECT_NEAR(g_gates.start_heading[0], 4 - 2 * pi, 1e-5);
    EXPECT_NEAR(g_gates.start_heading[1], -10 + 4 * pi, 1e-5);
}

// The only first-lap entry is flagged, so no segment starts and the course is dropped. The 7,
// beyond the single checkpoint, must still come back as 7, not brought into range.
TEST_F(Gates, RejectedCourseIsSavedAsRead)
{
    const char text[] = "startinggate:\n"
                        "[10.000000 0.000000 20.000000] 1.500000\n"
                        "checkpoints:\n"
                        "12.000000 [30.000000 1.000000 40.000000] [1.000000 0.000000 0.000000]\n"
                        "firstlap:\n"
                        "100000 \n"
                        "normallap:\n"
                        "7 \n";
    load(text);
    EXPECT_EQ(g_gates.checkpoint_count, 0);
    EXPECT_EQ(saved(), text);
}

TEST_F(Gates, MissingFileAndFailedSave)
{
    gates_load("@fix/timing_gates");
    EXPECT_EQ(g_gates.checkpoint_count, 0);
    EXPECT_EQ(g_gates.start_count, 0);
    // Gates are loaded first, so the failed save below is not due to having nothing to write.
    load(FULL);
    ASSERT_TRUE(dirs.put_home("fix/timing_gates", "old"));
    // Without a track directory nothing is opened and the old file stays.
    g_track_dir = NULL;
    EXPECT_EQ(gates_save(), 0);
    EXPECT_EQ(tmp_read_file(dirs.home + "fix/timing_gates"), "old");
}

} // namespace
