// Statues: the "statues" file round trip, names kept for saving, the grid's
// cells and area queries, and facing the viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "assets/file.h"
#include "assets/model.h"
#include "terrain/shape.h"
#include "terrain/statue.h"
#include "terrain/track_files.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

// Runs the statue code on a sloping field: records are read into g_statues and saved again,
// statues are entered in a grid of cells and queried by area, and single statues are reseated or
// turned to a viewer. The statues, the terrain and the track directory are globals, so SetUp
// builds the terrain before statue_init and TearDown clears them all for the next test. The grid
// holds indices into g_statues and has to be rebuilt after statues are added and before it is
// queried.
struct Statues : ::testing::Test {
    DataDirs dirs;
    void SetUp() override
    {
        // Order 6, cell 2: a 256 ft field with a slope along x.
        ASSERT_TRUE(terrain_fixture_field(g_terrain, 6, 2.0f, [](int c, int) { return c * 0.5f; }));
        statue_init();
        g_track_dir = "fix";
    }
    void TearDown() override
    {
        statue_free();
        terrain_free(g_terrain);
        g_track_dir = NULL;
    }
    // Returns the number of records accepted. They are appended, so statues already in g_statues
    // keep their indices.
    int read_file(const std::string &text)
    {
        EXPECT_TRUE(dirs.put_data("fix/statues", text));
        DataStream *s = file_open("@fix/statues", "rb");
        EXPECT_NE(s, nullptr);
        int n = statue_read(s);
        file_close(s);
        return n;
    }
    const Statue *at(int i) { return (const Statue *)mem_array_at(&g_statues, i); }
};

TEST_F(Statues, FileRoundTripKeepsEveryName)
{
    // Neither model nor shape exists here: the names are written back as read.
    const std::string text = "[10.000000 0.500000 20.000000] 1.000000 @gone.zm @gone.png @gone.shp\n"
                             "[30.000000 0.000000 40.000000] 4.000000 null null null\n"
                             "[50.000000 -1.000000 60.000000] -7.000000 @tree.zm null null\n";
    // This statue takes index 0 and lies before the mark, so the three records of the file become
    // 1 to 3.
    statue_add(5, 0, 5, 0, "@startgate.zm", "@startgate.ppm", "@startgate.shp");
    statue_mark_file_start();
    EXPECT_EQ(read_file(text), 3);
    ASSERT_EQ(g_statues.count, 4);
    EXPECT_EQ(at(1)->model, nullptr);
    EXPECT_EQ(at(1)->shape, nullptr);
    EXPECT_STREQ(at(1)->shape_name, "@gone.shp");
    EXPECT_EQ(at(2)->model_name, nullptr);
    // The second number in the brackets is a height above the ground, not an absolute one. Saving
    // has to take the ground height off again, or the text would not match.
    EXPECT_NEAR(at(1)->pos[1], terrain_height(g_terrain, 10, 20) + 0.5f, 1e-5);
    // A fourth number of 4 gives a range of 2^4 = 16 ft.
    EXPECT_FLOAT_EQ(at(2)->face_range, 16.0f);
    EXPECT_EQ(statue_save(), 1);
    // The start gate before g_first_file_statue is not saved.
    EXPECT_EQ(tmp_read_file(dirs.home + "fix/statues"), text);
}

TEST_F(Statues, ReadingStopsAtABadRecordAndRefusesUnsafeNames)
{
    // The infinite coordinate ends the reading, so the valid third record is not counted either.
    EXPECT_EQ(read_file("[1 0 1] 0 null null null\n[2 0 inf] 0 null null null\n[3 0 3] 0 null null null\n"), 1);
    // A refused shape name does not reject its record: the statue is added without a shape and
    // keeps the name for saving.
    EXPECT_EQ(read_file("[1 0 1] 0 null null ../../etc/x.shp\n"), 1);
    EXPECT_EQ(at(1)->shape, nullptr);
    EXPECT_STREQ(at(1)->shape_name, "../../etc/x.shp");
}

TEST_F(Statues, ReseatFollowsTheGround)
{
    int i = statue_add(20, 1, 20, 0.3f, NULL, NULL, NULL);
    Statue *s = (Statue *)mem_array_at(&g_statues, i);
    // The ground is higher at x = 100 than at x = 20, so both the height and the rotation have to
    // be worked out anew; the 1 ft offset and the 0.3 angle are kept.
    s->pos[0] = 100;
    statue_reseat(s);
    EXPECT_NEAR(s->pos[1], terrain_height(g_terrain, 100, 20) + 1, 1e-5);
    float expect[9];
    terrain_orient_object(expect, 100, 20, 0.3f);
    for (int k = 0; k < 9; k++)
        EXPECT_FLOAT_EQ(s->rotation[k], expect[k]);
}

// A shape of one sphere of radius r at the origin.
void put_shape(const DataDirs &d, const std::string &name, float r)
{
    char text[128];
    snprintf(text, sizeof text, "1\n0 0 0 %f 1 1000 10\n", r);
    ASSERT_TRUE(d.put_data(name, text));
}

TEST_F(Statues, GridCellsCoverThePositionPlusRadius)
{
    // Cell (p) = floor(8 (p / 256 - 1/8) 4/3): cells 24 ft wide from 32 ft on,
    // so below 56 ft -> 0 and from 200 ft -> 7.
    const struct {
        float p;
        int cell;
    } cells[] = {{0, 0}, {55.9f, 0}, {56, 1}, {128, 4}, {127.9f, 3}, {199.9f, 6}, {200, 7}, {500, 7}, {-9, 0}};
    // Positions off the field are clamped to the edge cells: -9 gives 0 and 500 gives 7. Inside,
    // 127.9 gives (127.9 - 32) / 24 = 3.996, so cell 3.
    for (auto c : cells)
        EXPECT_EQ(statue_grid_cell(c.p), c.cell) << c.p;

    put_shape(dirs, "big.shp", 20);
    put_shape(dirs, "small.shp", 1);
    statue_add(128, 0, 128, 0, NULL, NULL, "@big.shp"); // spans the centre
    statue_add(0, 0, 0, 0, NULL, NULL, "@small.shp");
    statue_add(200, 0, 40, 0, NULL, NULL, NULL);       // no shape: never entered
    statue_grid_rebuild();
    for (int row = 0; row < STATUE_GRID; row++)
        for (int col = 0; col < STATUE_GRID; col++) {
            std::set<int> got;
            const GrowArray *cell = &g_statue_grid[row][col];
            for (int k = 0; k < cell->count; k++)
                got.insert(*(int *)mem_array_at(cell, k));
            // The big sphere spans 108 to 148 ft on both axes: (108 - 32) / 24 = 3.2 and (148 -
            // 32) / 24 = 4.8, hence cells 3 and 4. The small one spans -1 to 1 and stays in cell
            // 0.
            std::set<int> want;
            if (row >= 3 && row <= 4 && col >= 3 && col <= 4)
                want.insert(0);
            if (row == 0 && col == 0)
                want.insert(1);
            EXPECT_EQ(got, want) << row << "," << col;
        }
}

TEST_F(Statues, AreaQueriesFindEveryStatueWhoseCellsMeetTheArea)
{
    put_shape(dirs, "s.shp", 2);
    // A lattice of statues over the whole field and beyond its edges.
    for (int z = -20; z <= 280; z += 23)
        for (int x = -20; x <= 280; x += 19)
            statue_add((float)x, 0, (float)z, 0, NULL, NULL, "@s.shp");
    statue_grid_rebuild();
    GrowArray out;
    mem_array_init(&out, sizeof(int));
    // Each query is x, z and radius. They include a corner, an area hanging over the edge, a bare
    // point and one larger than the field.
    const float queries[][3] = {{128, 128, 6}, {0, 0, 6}, {250, 10, 30}, {100, 180, 0}, {128, 128, 500}};
    for (const auto &q : queries) {
        // The same array serves every query, so the call has to replace the earlier result, not
        // add to it.
        statue_grid_query(q[0], q[1], q[2], &out);
        std::set<int> want;
        for (int i = 0; i < g_statues.count; i++) {
            const Statue *s = at(i);
            // Whole cells are compared, so a statue may be found without touching the area: for
            // the point (100, 180) the one at (94, 187) counts, as both lie in column 2, row 6.
            float r = shape_get_radius(s->shape);
            // Cell rectangles of the statue and of the area overlap.
            if (statue_grid_cell(s->pos[0] - r) <= statue_grid_cell(q[0] + q[2]) &&
                statue_grid_cell(s->pos[0] + r) >= statue_grid_cell(q[0] - q[2]) &&
                statue_grid_cell(s->pos[2] - r) <= statue_grid_cell(q[1] + q[2]) &&
                statue_grid_cell(s->pos[2] + r) >= statue_grid_cell(q[1] - q[2]))
                want.insert(i);
        }
        std::set<int> got;
        for (int k = 0; k < out.count; k++) {
            int v = *(int *)mem_array_at(&out, k);
            // A statue entered in several cells must still be reported once, which strictly rising
            // indices prove.
            if (k > 0) {
                EXPECT_LT(*(int *)mem_array_at(&out, k - 1), v) << "ascending, no repeats";
            }
            got.insert(v);
        }
        EXPECT_EQ(got, want) << q[0] << " " << q[1] << " " << q[2];
        // Every statue whose bounding square reaches into the area is among them.
        for (int i = 0; i < g_statues.count; i++) {
            const Statue *s = at(i);
            float r = shape_get_radius(s->shape);
            // This test does without statue_grid_cell, so an error there, which the expected set
            // above would share, can still show.
            if (std::fabs(s->pos[0] - q[0]) <= r + q[2] && std::fabs(s->pos[2] - q[1]) <= r + q[2]) {
                EXPECT_TRUE(got.count(i)) << i;
            }
        }
    }
    mem_array_free(&out);
}

TEST_F(Statues, FacingStatueTurnsTowardTheViewerAndNeverTurnsNaN)
{
    g_lod_bias = 0;
    g_lod_scale = 1;
    int i = statue_add(100, 0, 100, 4, NULL, NULL, NULL);
    Statue *s = (Statue *)mem_array_at(&g_statues, i);
    // Indices 0, 4 and 8 are the diagonal: a facing statue starts with the identity, even on this
    // slope.
    for (int k = 0; k < 9; k++)
        EXPECT_FLOAT_EQ(s->rotation[k], k % 4 == 0 ? 1.0f : 0.0f);
    // Within 16 ft (2^4) nothing turns.
    const float near[3] = {110, s->pos[1], 100};
    EXPECT_EQ(statue_face_viewer(s, near), 0);
    // The viewer is 30 ft away along x and 5 ft higher. The height must not tilt the statue, so
    // the y axis stays upright.
    const float far[3] = {130, s->pos[1] + 5, 100};
    EXPECT_EQ(statue_face_viewer(s, far), 1);
    // z axis (third column) points horizontally at the viewer: +x here.
    EXPECT_NEAR(s->rotation[2], 1, 1e-6);
    EXPECT_NEAR(s->rotation[5], 0, 1e-6);
    EXPECT_NEAR(s->rotation[8], 0, 1e-6);
    EXPECT_NEAR(s->rotation[4], 1, 1e-6);
    float kept[9];
    memcpy(kept, s->rotation, sizeof kept);
    // Straight above, the horizontal direction has zero length and cannot be normalised. The call
    // must report no turn and leave the last rotation exactly as it was.
    const float above[3] = {s->pos[0], s->pos[1] + 100, s->pos[2]};
    EXPECT_EQ(statue_face_viewer(s, above), 0);
    for (int k = 0; k < 9; k++) {
        EXPECT_TRUE(std::isfinite(s->rotation[k]));
        EXPECT_EQ(s->rotation[k], kept[k]);
    }
}

} // namespace
