// Ground upkeep without GL: which low-detail shading textures a change of
// shading marks for upload again.
#include <gtest/gtest.h>

#include <vector>

#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

// Order 8: 513 vertices a side in 2 x 2 low-detail tiles whose cores meet at 448.
struct LowDetail : ::testing::Test {
    TmpDir tmp;
    Terrain *t = g_terrain;
    void SetUp() override
    {
        TrackFixture f;
        f.order = 8;
        f.samples.assign(513 * 513, 0);
        f.tilemap.assign(256 * 256, 0);
        ASSERT_TRUE(terrain_fixture_write(tmp.at("trk"), f));
        ASSERT_TRUE(terrain_load(t, tmp.at("trk").c_str(), TERRAIN_RENDER_COPY));
        ASSERT_EQ(t->low_detail_count, 2);
    }
    void TearDown() override { terrain_free(t); }
    std::vector<int> dirty() const
    {
        std::vector<int> out;
        for (int i = 0; i < 4; i++)
            if (t->low_detail_dirty[0] >> i & 1)
                out.push_back(i);
        return out;
    }
};

TEST_F(LowDetail, MarksEveryTileThatShowsTheVertices)
{
    struct Case {
        int x0, z0, x1, z1;
        std::vector<int> tiles; // tz * 2 + tx
    } cases[] = {
        {0, 0, 0, 0, {0}},
        {447, 10, 447, 10, {0}},
        {448, 10, 448, 10, {0, 1}}, // the first core's far edge is drawn from tile 0 too
        {449, 10, 460, 10, {1}},
        {10, 448, 10, 448, {0, 2}},
        {-50, -50, 900, 900, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        t->low_detail_dirty[0] = 0;
        ground_mark_low_detail(t, c.x0, c.z0, c.x1, c.z1);
        EXPECT_EQ(dirty(), c.tiles) << c.x0 << "," << c.z0 << " " << c.x1 << "," << c.z1;
    }
    // A rut tints its vertices and marks the textures that show them.
    t->low_detail_dirty[0] = 0;
    terrain_deform(t, 1000.0f, 100.0f, -0.5f);
    EXPECT_EQ(dirty(), std::vector<int>{1});
}

} // namespace
