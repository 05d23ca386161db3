// The earth-mover driven over a flat field in the physics world: its blade
// cuts, fills and smooths the ground where it passes and nowhere else; its
// dirt slide and tile painting on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/dozer.h"
#include "terrain/terrain.h"
#include "tests/support/bike_fixture.h"

namespace {

constexpr float GROUND = 4;
constexpr int GRASS = 1, DIRT = 0;

// Tiles: 0 pure dirt, 1 pure grass, then dirt-grass transitions for some
// corner masks, dirt on the set corners (the code's bits 8..15).
void tile_table(Terrain *t)
{
    const int masks[] = {0, 0, 4 | 1, 8 | 2, 2 | 1, 8 | 4, 1, 2, 4, 8};
    t->tile_count = 10;
    for (int k = 0; k < t->tile_count; k++) {
        int set = k == GRASS ? GRASS : DIRT, unset = k == DIRT ? DIRT : GRASS;
        t->tile_transition[k] = unset << 16 | set << 8 | masks[k];
    }
    int n = (t->side - 1) / 2;
    std::fill(t->tilemap, t->tilemap + n * n, (unsigned char)GRASS);
}

struct DozerDrive : ::testing::Test {
    SimWorld world{GROUND};
    Dozer *d = nullptr;
    std::vector<float> before;

    void SetUp() override
    {
        ASSERT_TRUE(world.ok);
        tile_table(g_terrain);
        d = dozer_create();
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override { dozer_destroy(d); }

    float size() const { return (g_terrain->side - 1) * g_terrain->cell_size; }
    float h(int i, int j) const { return g_terrain->heights[(size_t)j * g_terrain->side + i]; }
    float was(int i, int j) const { return before[(size_t)j * g_terrain->side + i]; }

    // One step with the blade held by its driver so its axis stays `axis` ft
    // over the flat ground (the chassis rises and falls with what it works).
    void step(float axis)
    {
        float e0[3], e1[3];
        dozer_blade_segment(d, e0, e1);
        float want = d->blade_height + (GROUND + axis - (e0[1] + e1[1]) / 2) / 1.5f;
        want = std::clamp(want, -1.0f, 1.0f);
        dozer_set_blade_target(d, want);
        dozer_set_blade_rate(d, (want - d->blade_height) * 32);
        dozer_tool_step(d);
        dozer_blade_step(d);
        world.step();
    }
    // Settles on the ground at the field's centre line in `mode`, the ground
    // kept as it was; then the blade goes to its height standing.
    void start(float axis, int mode)
    {
        dozer_move(d, size() / 2, GROUND, 40);
        for (int n = 0; n < 256; n++)
            step(2);
        before.assign(g_terrain->heights,
                      g_terrain->heights + (size_t)g_terrain->side * g_terrain->side);
        dozer_set_mode(d, mode);
        for (int n = 0; n < 128; n++)
            step(axis);
    }
    // Straight ahead (+z) for `seconds`, at `speed` rad/s of the wheels.
    void drive(float speed, float seconds, float axis)
    {
        dozer_set_speed(d, speed);
        for (int n = 0; n < (int)(seconds * 128); n++)
            step(axis);
        dozer_set_speed(d, 0);
    }
    float chassis_z() const { return (float)dBodyGetPosition(dozer_body(d))[2]; }
};

// Grid points the blade swept (between the two chassis positions, a margin
// inside its ends) and those it cannot have touched (well beyond them).
struct Band {
    int swept_i0, swept_i1, swept_j0, swept_j1;
    int near_i0, near_i1, near_j0, near_j1;
};

Band band(float x, float z0, float z1, float cell)
{
    float blade = 7;
    Band b;
    b.swept_i0 = (int)std::ceil((x - 4) / cell), b.swept_i1 = (int)std::floor((x + 4) / cell);
    b.swept_j0 = (int)std::ceil((z0 + blade + 2) / cell);
    b.swept_j1 = (int)std::floor((z1 + blade - 2) / cell);
    // Wider than the blade with its cylinder, and the dirt pushed or
    // slid ahead of it.
    b.near_i0 = (int)std::floor((x - 8) / cell), b.near_i1 = (int)std::ceil((x + 8) / cell);
    b.near_j0 = (int)std::floor((z0 + blade - 2) / cell);
    b.near_j1 = (int)std::ceil((z1 + blade + 6) / cell);
    return b;
}

TEST_F(DozerDrive, StandsOnItsWheelsAndDrivesStraight)
{
    start(2, DOZER_CUT);
    float z0 = chassis_z();
    drive(4, 4, 2);
    const dReal *p = dBodyGetPosition(dozer_body(d));
    EXPECT_GT(p[2] - z0, 8.0) << "4 rad/s on wheels of 1 ft for 4 s";
    EXPECT_NEAR(p[0], size() / 2, 0.5) << "no differential, no turn";
    EXPECT_NEAR(p[1], GROUND + 2, 0.2) << "resting on its wheels";
    // With a differential it turns: the right side faster turns it left (+x to -x ahead).
    dozer_set_steer(d, 2);
    const dReal *r0 = dBodyGetRotation(dozer_body(d));
    float heading0 = std::atan2((float)r0[2], (float)r0[10]);
    drive(2, 2, 2);
    const dReal *r1 = dBodyGetRotation(dozer_body(d));
    float heading1 = std::atan2((float)r1[2], (float)r1[10]);
    EXPECT_GT(std::fabs(heading1 - heading0), 0.1f);
}

// Each tool over a drive: what the swept points must show, the rest of the
// field left bit for bit.
TEST_F(DozerDrive, ToolsWorkWhereTheBladePassesAndNowhereElse)
{
    struct Case {
        const char *name;
        int mode;
        float axis; // the blade's axis over the ground, its cylinder 0.5 ft round
    };
    const Case cases[] = {{"cut", DOZER_CUT, -0.25f}, {"fill", DOZER_FILL, 0.75f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh field and vehicle for each case.
        std::fill(g_terrain->heights, g_terrain->heights + (size_t)g_terrain->side * g_terrain->side,
                  GROUND);
        tile_table(g_terrain);
        dozer_reset_pose(d);
        start(c.axis, c.mode);
        float z0 = chassis_z();
        drive(3, 5, c.axis);
        float z1 = chassis_z();
        ASSERT_GT(z1 - z0, 10.0f);
        Band b = band(size() / 2, z0, z1, g_terrain->cell_size);
        int changed_outside = 0, swept_wrong = 0, swept = 0;
        for (int j = 0; j < g_terrain->side; j++)
            for (int i = 0; i < g_terrain->side; i++) {
                bool in = i >= b.swept_i0 && i <= b.swept_i1 && j >= b.swept_j0 && j <= b.swept_j1;
                bool near = i >= b.near_i0 && i <= b.near_i1 && j >= b.near_j0 && j <= b.near_j1;
                if (in) {
                    swept++;
                    // The blade's bottom: 0.75 ft deep, 0.25 ft over.
                    float want = c.mode == DOZER_FILL ? GROUND + 0.25f : GROUND - 0.75f;
                    bool ok = std::fabs(h(i, j) - want) < 0.15f;
                    swept_wrong += !ok;
                } else if (!near && h(i, j) != was(i, j)) {
                    changed_outside++;
                }
            }
        EXPECT_GT(swept, 20);
        EXPECT_EQ(swept_wrong, 0);
        EXPECT_EQ(changed_outside, 0);
        // Worked ground is painted dirt; the field's far corner stays grass.
        int n = (g_terrain->side - 1) / 2;
        int ci = (b.swept_i0 + b.swept_i1) / 4, cj = (b.swept_j0 + b.swept_j1) / 4;
        EXPECT_EQ(g_terrain->tilemap[cj * n + ci], DIRT);
        EXPECT_EQ(g_terrain->tilemap[0], GRASS);
        EXPECT_TRUE(g_terrain->modified);
    }
}

TEST_F(DozerDrive, PushedDirtGoesAheadAndNoneIsLost)
{
    start(-0.25f, DOZER_CUT_PUSH);
    float z0 = chassis_z();
    drive(3, 5, -0.25f);
    float z1 = chassis_z();
    Band b = band(size() / 2, z0, z1, g_terrain->cell_size);
    double moved = 0, total = 0;
    int raised_ahead = 0;
    for (int j = 0; j < g_terrain->side; j++)
        for (int i = 0; i < g_terrain->side; i++) {
            double change = h(i, j) - was(i, j);
            moved += change, total += std::fabs(change);
            if (i < b.near_i0 || i > b.near_i1 || j < b.near_j0) {
                ASSERT_EQ(change, 0) << "beside or behind the blade: " << i << "," << j;
            }
            if (j > b.swept_j1 && change > 0)
                raised_ahead++;
            if (i >= b.swept_i0 && i <= b.swept_i1 && j >= b.swept_j0 && j <= b.swept_j1) {
                ASSERT_NEAR(h(i, j), GROUND - 0.75f, 0.15f) << i << "," << j;
            }
        }
    EXPECT_GT(total, 30.0) << "height moved, summed over the points";
    EXPECT_NEAR(moved, 0, 1e-3 * total) << "what was cut lies ahead";
    EXPECT_GT(raised_ahead, 5);
}

TEST_F(DozerDrive, SmoothingLevelsTheBumpsUnderTheBlade)
{
    // Bumps of 0.3 ft on a 4-point period.
    for (int j = 0; j < g_terrain->side; j++)
        for (int i = 0; i < g_terrain->side; i++)
            g_terrain->heights[(size_t)j * g_terrain->side + i] =
                GROUND + 0.3f * (float)std::sin(i * 1.5707963) * (float)std::sin(j * 1.5707963);
    start(0.5f, DOZER_SMOOTH);
    float z0 = chassis_z();
    drive(3, 5, 0.5f);
    Band b = band(size() / 2, z0, chassis_z(), g_terrain->cell_size);
    float worst = 0;
    for (int j = b.swept_j0; j <= b.swept_j1; j++)
        for (int i = b.swept_i0; i <= b.swept_i1; i++)
            worst = std::max(worst, std::fabs(h(i, j) - GROUND));
    EXPECT_LT(worst, 0.05f) << "the 21 x 21 means of the bumps are nearly the ground";
    for (int j = 0; j < g_terrain->side; j++)
        for (int i = 0; i < g_terrain->side; i++)
            if (i < b.near_i0 || i > b.near_i1 || j < b.near_j0 || j > b.near_j1) {
                ASSERT_EQ(h(i, j), was(i, j)) << i << "," << j;
            }
    // At the grid's edge the blade and its blocks are held to the grid.
    dozer_reset_pose(d);
    dozer_move(d, 2 - size() / 2, 0, 0);
    start(0.5f, DOZER_SMOOTH);
    float edge_z0 = chassis_z();
    drive(3, 3, 0.5f);
    Band e = band(2, edge_z0, chassis_z(), g_terrain->cell_size);
    for (int j = e.swept_j0; j <= e.swept_j1; j++)
        EXPECT_NEAR(h(0, j), GROUND, 0.05f) << j;
}

TEST_F(DozerDrive, FrozenGroundIsNeverWorked)
{
    terrain_set_frozen(g_terrain, 1);
    start(-1, DOZER_CUT_PUSH);
    drive(3, 3, -1);
    for (int j = 0; j < g_terrain->side; j++)
        for (int i = 0; i < g_terrain->side; i++)
            ASSERT_EQ(h(i, j), GROUND);
    EXPECT_FALSE(g_terrain->modified);
}

TEST(DozerBlade, LiftFollowsTargetWithSpeedAndRateToItsEnds)
{
    SimWorld world;
    ASSERT_TRUE(world.ok);
    Dozer *d = dozer_create();
    ASSERT_NE(d, nullptr);
    // At rest nothing moves the blade but its rate.
    dozer_set_blade_target(d, -1);
    dozer_blade_step(d);
    EXPECT_EQ(d->blade_height, 0.5f);
    dozer_set_blade_rate(d, 64);
    dozer_blade_step(d);
    EXPECT_EQ(d->blade_height, 1.0f) << "held to -1..1";
    dozer_set_blade_rate(d, -1000);
    dozer_blade_step(d);
    EXPECT_EQ(d->blade_height, -1.0f);
    // Moving, the lift goes toward the target and stops there.
    dozer_set_blade_rate(d, 0);
    dozer_set_blade_target(d, 0.8f);
    dBodySetLinearVel(dozer_body(d), 0, 0, 2000);
    float last = d->blade_height;
    for (int n = 0; n < 2000; n++) {
        dozer_blade_step(d);
        ASSERT_GE(d->blade_height, last);
        ASSERT_LE(d->blade_height, 0.8f);
        last = d->blade_height;
    }
    EXPECT_EQ(d->blade_height, 0.8f);
    dozer_reset_pose(d);
    EXPECT_EQ(d->blade_height, 0.5f);
    EXPECT_EQ(d->mode, 0);
    EXPECT_EQ(dBodyGetPosition(dozer_body(d))[1], 2.0);
    dozer_destroy(d);
}

TEST(DozerGround, DirtSlidesDownInHalfCellSteps)
{
    SimWorld world(0);
    ASSERT_TRUE(world.ok);
    Terrain *t = g_terrain;
    int side = t->side, mid = side / 2;
    auto at = [&](int i, int j) -> float & { return t->heights[(size_t)j * side + i]; };
    const float ahead[3] = {0, 0, 1};
    // 3 ft on flat ground of 2 ft cells: 1 ft steps, then the rest settles.
    EXPECT_FLOAT_EQ(dozer_dirt_slide(t, mid, mid, ahead, 3, 1), 3);
    EXPECT_FLOAT_EQ(at(mid, mid), 1);
    EXPECT_FLOAT_EQ(at(mid, mid + 1), 1);
    EXPECT_FLOAT_EQ(at(mid, mid + 2), 1);
    EXPECT_FLOAT_EQ(at(mid, mid + 3), 0);
    EXPECT_FLOAT_EQ(at(mid + 1, mid), 0) << "only in the direction's sense";
    // Without `first` the start keeps nothing.
    EXPECT_FLOAT_EQ(dozer_dirt_slide(t, mid + 4, mid, ahead, 0.5f, 0), 0.5f);
    EXPECT_FLOAT_EQ(at(mid + 4, mid), 0);
    EXPECT_FLOAT_EQ(at(mid + 4, mid + 1), 0.5f);
    // Down a diagonal direction it takes the lower of the two neighbours.
    at(mid - 10, mid - 9) = -3;
    const float diagonal[3] = {1, 0, 1};
    dozer_dirt_slide(t, mid - 10, mid - 10, diagonal, 0.5f, 1);
    EXPECT_FLOAT_EQ(at(mid - 10, mid - 9), -2.5f);
    EXPECT_FLOAT_EQ(at(mid - 9, mid - 10), 0);
    // At the edge of the grid what is left stays on the last point.
    EXPECT_FLOAT_EQ(dozer_dirt_slide(t, mid, side - 2, ahead, 5, 1), 5);
    EXPECT_FLOAT_EQ(at(mid, side - 1), 4);
    // Bad amounts and points off the grid do nothing.
    EXPECT_EQ(dozer_dirt_slide(t, -1, 0, ahead, 1, 1), 0);
    EXPECT_EQ(dozer_dirt_slide(t, 0, side, ahead, 1, 1), 0);
    EXPECT_EQ(dozer_dirt_slide(t, 0, 0, ahead, NAN, 1), 0);
    EXPECT_EQ(dozer_dirt_slide(t, 0, 0, ahead, -1, 1), 0);
    terrain_set_frozen(t, 1);
    EXPECT_EQ(dozer_dirt_slide(t, 0, 0, ahead, 1, 1), 0);
}

TEST(DozerGround, PaintedTileRepaintsItsNeighboursCorners)
{
    SimWorld world(0);
    ASSERT_TRUE(world.ok);
    Terrain *t = g_terrain;
    tile_table(t);
    int n = (t->side - 1) / 2;
    auto cell = [&](int x, int z) { return (int)t->tilemap[z * n + x]; };
    const int want[4] = {DIRT, GRASS, DIRT, GRASS};
    EXPECT_EQ(dozer_tile_match(t, want), 3) << "dirt on the low-x corners (mask 8 | 2)";
    const int none[4] = {DIRT, GRASS, GRASS, DIRT};
    EXPECT_EQ(dozer_tile_match(t, none), -1);
    dozer_tile_paint(t, 10, 10, DIRT);
    EXPECT_EQ(cell(10, 10), DIRT);
    EXPECT_EQ(cell(11, 10), 3) << "right neighbour: its low-x corners";
    EXPECT_EQ(cell(9, 10), 2) << "left neighbour: its high-x corners";
    EXPECT_EQ(cell(10, 11), 5) << "neighbour above: its low-z corners";
    EXPECT_EQ(cell(10, 9), 4);
    EXPECT_EQ(cell(11, 11), 9) << "corner (low x, low z)";
    EXPECT_EQ(cell(9, 9), 6) << "corner (high x, high z)";
    EXPECT_EQ(cell(12, 10), GRASS);
    // At the map's edge only the cells inside change; a tile with a negative
    // code is never picked or painted.
    dozer_tile_paint(t, 0, 0, DIRT);
    EXPECT_EQ(cell(0, 0), DIRT);
    dozer_tile_paint(t, n, 0, DIRT);
    t->tile_transition[DIRT] = -1;
    dozer_tile_paint(t, 20, 20, DIRT);
    EXPECT_EQ(cell(20, 20), GRASS);
}

} // namespace
