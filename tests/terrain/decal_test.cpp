// The decal grid: which cells list a decal, what a query returns, and what
// entering or leaving the grid marks for composition again; decals read from
// a file with values beyond reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "terrain/decal.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

// Order 6, cell 2: a 256 ft field, grid cells of 32 ft.
struct DecalGrid : ::testing::Test {
    Terrain *t = g_terrain;
    int reduction = g_ground_texture_reduction;
    void SetUp() override
    {
        ASSERT_TRUE(terrain_fixture_field(t, 6, 2.0f, [](int, int) { return 0.0f; }));
        decal_init(t);
        t->camera_cell_x = t->camera_cell_z = 64;
        clear_marks();
    }
    void TearDown() override
    {
        terrain_set_ground_texture_reduction(reduction);
        terrain_free(t);
    }
    int add(float x, float z, float size, float angle = 0.0f, float aspect = 1.0f)
    {
        Decal d = {};
        d.x = x, d.z = z, d.size = size, d.angle = angle, d.aspect = aspect;
        d.sin_angle = std::sin(angle), d.cos_angle = std::cos(angle);
        mem_array_push(&t->decals, &d);
        decal_grid_add(t, t->decals.count - 1);
        return t->decals.count - 1;
    }
    std::vector<int> cell(int column, int row) const { return list(&t->decal_grid[row][column]); }
    static std::vector<int> list(const GrowArray *a)
    {
        const int *p = (const int *)a->items;
        return {p, p + a->count};
    }
    void clear_marks()
    {
        memset(t->level6_dirty, 0, 1);
        memset(t->ring_stale, 0, sizeof t->ring_stale);
    }
    int stale_entries() const
    {
        int n = 0;
        for (auto &level : t->ring_stale)
            for (auto &row : level)
                for (int s : row)
                    n += s != 0;
        return n;
    }
};

TEST_F(DecalGrid, CellsAndQueries)
{
    int corner = add(10, 10, 4);
    int middle = add(128, 128, 10);            // straddles the centre
    int right = add(150, 100, 4);              // cell (4, 3)
    int edge = add(256, 20, 1);                // on the far edge: column 7
    int turned = add(40, 200, 20, 0.6f, 3.0f); // 30 ft wide, turned: cells 0..2 across
    const std::vector<int> centre = {middle};
    EXPECT_EQ(cell(3, 3), centre);
    EXPECT_EQ(cell(4, 4), centre);
    EXPECT_EQ(cell(3, 4), centre);
    EXPECT_EQ(cell(4, 3), (std::vector<int>{middle, right}));
    EXPECT_EQ(cell(7, 0), std::vector<int>{edge});
    EXPECT_EQ(cell(0, 5), std::vector<int>{turned});
    EXPECT_EQ(cell(2, 6), std::vector<int>{turned});
    EXPECT_EQ(cell(3, 6), std::vector<int>{});
    // Over several cells each decal once, ascending; inside one cell the
    // cell's own list.
    EXPECT_EQ(list(decal_query(t, 0, 0, 150, 150)), (std::vector<int>{corner, middle, right}));
    EXPECT_EQ(list(decal_query(t, 100, 120, 120, 140)), centre);
    EXPECT_EQ(decal_query(t, 130, 100, 155, 120), &t->decal_grid[3][4]);
    EXPECT_EQ(list(decal_query(t, -1e9f, -1e9f, 1e9f, 1e9f)),
              (std::vector<int>{corner, middle, right, edge, turned}));
    EXPECT_EQ(list(decal_query(t, NAN, NAN, NAN, NAN)), std::vector<int>{corner});
}

TEST_F(DecalGrid, RemoveAndAddBackKeepsCellsAscending)
{
    int a = add(100, 100, 4), b = add(101, 101, 4), c = add(102, 102, 4);
    decal_grid_remove(t, b);
    EXPECT_EQ(cell(3, 3), (std::vector<int>{a, c}));
    decal_grid_add(t, b);
    EXPECT_EQ(cell(3, 3), (std::vector<int>{a, b, c}));
    decal_grid_rebuild(t);
    EXPECT_EQ(cell(3, 3), (std::vector<int>{a, b, c}));
    // Removing one that is not listed changes no cell but still marks its area.
    decal_grid_remove(t, b);
    clear_marks();
    decal_grid_remove(t, b);
    EXPECT_EQ(cell(3, 3), (std::vector<int>{a, c}));
    EXPECT_EQ(t->level6_dirty[0], 1);
    EXPECT_GT(stale_entries(), 0);
}

TEST_F(DecalGrid, EnteringMarksTheGroundUnderIt)
{
    // The camera's windows start at the field's corner; a decal at (20, 20)
    // lies in block 1 of ring level 2 (16 ft blocks) and in block 0 of level 5.
    t->camera_cell_x = t->camera_cell_z = 0;
    terrain_set_ground_texture_reduction(0);
    add(20, 20, 2);
    EXPECT_EQ(t->level6_dirty[0], 1);
    EXPECT_EQ(t->ring_stale[2][1][1], t->frame_count);
    EXPECT_EQ(t->ring_stale[2][1][2], 0);
    EXPECT_EQ(t->ring_stale[5][0][0], t->frame_count);
    EXPECT_GT(t->frame_count, 0); // a mark made before the first frame is not lost
    // An entry already stale keeps its older mark.
    t->frame_count = 9;
    add(21, 21, 2);
    EXPECT_EQ(t->ring_stale[2][1][1], 1);
    // Every ring level dropped: the level-6 texture is still marked.
    clear_marks();
    terrain_set_ground_texture_reduction(6);
    add(20, 20, 2);
    EXPECT_EQ(t->level6_dirty[0], 1);
    EXPECT_EQ(stale_entries(), 0);
}

TEST(DecalFile, ValuesBeyondReachAreHeldToTheField)
{
    TmpDir tmp;
    TrackFixture f;
    std::string dir = tmp.at("trk");
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    ASSERT_TRUE(tmp_write_text(dir + "/decals", "[ 1e30 -1e30 ] 0.5 1e30 -1e30 @a.png\n"
                                                "[ 10 20 ] 1e30 3e38 2 @b.png\n"
                                                "[ nan 20 ] 0 1 1 @c.png\n"
                                                "[ 30 30 ] 0 1 1 @d.png\n"));
    Terrain *t = g_terrain;
    ASSERT_TRUE(terrain_load(t, dir.c_str(), TERRAIN_RENDER_SOFTWARE));
    ASSERT_EQ(t->decals.count, 2); // reading stops at the one that is not a number
    const Decal *a = (const Decal *)mem_array_at(&t->decals, 0);
    EXPECT_FLOAT_EQ(a->x, 2 * t->size);
    EXPECT_FLOAT_EQ(a->z, -t->size);
    EXPECT_FLOAT_EQ(a->size, 2 * t->size);
    EXPECT_FLOAT_EQ(a->aspect, -64.0f);
    const Decal *b = (const Decal *)mem_array_at(&t->decals, 1);
    EXPECT_FLOAT_EQ(b->size, 2 * t->size);
    EXPECT_TRUE(std::isfinite(b->sin_angle) && std::isfinite(b->cos_angle));
    // Both reach across the whole grid.
    EXPECT_EQ(t->decal_grid[0][0].count, 2);
    EXPECT_EQ(t->decal_grid[7][7].count, 2);
    EXPECT_EQ(ground_decal_pieces(b->size), 2);
    terrain_free(t);
}

TEST(DecalPieces, SplitOnlyPastTheLimit)
{
    struct Case {
        float size;
        int pieces;
    } cases[] = {{256, 1}, {257, 2},  {300, 2},    {512, 2},
                 {600, 4}, {-600, 1}, {1e30f, 64}, {NAN, 1}};
    for (Case c : cases)
        EXPECT_EQ(ground_decal_pieces(c.size), c.pieces) << c.size;
}

} // namespace
