// Height, normal and orientation queries on fields made in code, the vertex
// light, and deformation with its rut tint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "terrain/ground.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "tests/support/terrain_fixture.h"

namespace {

constexpr float CELL = 2.0f;

// h = 0.5 x + 0.25 z in world feet: vertex (c, r) = c + r / 2.
struct SlopeField : ::testing::Test {
    Terrain *t = g_terrain;
    void SetUp() override
    {
        ASSERT_TRUE(terrain_fixture_field(t, 7, CELL, [](int c, int r) { return c + 0.5f * r; }));
    }
    void TearDown() override { terrain_free(t); }
};

// Flat at 0 with vertex (10, 12) raised to 4.
struct BumpField : ::testing::Test {
    Terrain *t = g_terrain;
    void SetUp() override
    {
        ASSERT_TRUE(terrain_fixture_field(t, 7, CELL,
                                          [](int c, int r) { return c == 10 && r == 12 ? 4.0f : 0.0f; }));
    }
    void TearDown() override { terrain_free(t); }
};

TEST_F(SlopeField, EveryPointLiesOnThePlaneWithOneNormal)
{
    // Points in cells of both diagonal parities, on both sides of each
    // diagonal, on the diagonal itself and at vertices.
    const float points[][2] = {
        {20.5f, 24.25f}, {20.25f, 24.5f}, {22.5f, 24.25f}, {23.5f, 25.5f}, {21.0f, 25.0f},
        {22.0f, 24.0f},  {0.0f, 0.0f},    {255.5f, 3.75f}, {100.0f, 100.0f}, {1.5f, 0.5f},
    };
    for (auto &p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
        EXPECT_FLOAT_EQ(terrain_height(t, p[0], p[1]), 0.5f * p[0] + 0.25f * p[1]);
        float n[3];
        terrain_normal(t, p[0], p[1], n);
        EXPECT_FLOAT_EQ(n[0], -2.0f);
        EXPECT_FLOAT_EQ(n[1], CELL * CELL);
        EXPECT_FLOAT_EQ(n[2], -1.0f);
    }
}

TEST_F(SlopeField, PointsOutsideTakeTheBorderVertices)
{
    // Left of the field: column 0; beyond the far edge: row 256.
    EXPECT_FLOAT_EQ(terrain_height(t, -10.0f, 8.0f), 2.0f);
    EXPECT_FLOAT_EQ(terrain_height(t, 4.0f, 1000.0f), 2.0f + 128.0f);
    EXPECT_FLOAT_EQ(terrain_height(t, -1e30f, -1e30f), 0.0f);
    EXPECT_FLOAT_EQ(terrain_height(t, NAN, 8.0f), 2.0f);
}

TEST_F(BumpField, HeightsAndNormalsFollowTheAlternatingDiagonals)
{
    struct Case {
        float gx, gz;  // grid coordinates
        float height;
        float normal[3];
    } cases[] = {
        // Cell (10, 12), even: diagonal (10,12)-(11,13).
        {10.5f, 12.25f, 2.0f, {8.0f, 4.0f, 0.0f}},
        {10.25f, 12.5f, 2.0f, {0.0f, 4.0f, 8.0f}},
        {10.5f, 12.5f, 2.0f, {8.0f, 4.0f, 0.0f}}, // on the diagonal: both sides agree
        // Cell (9, 12), odd: diagonal (10,12)-(9,13).
        {9.5f, 12.25f, 2.0f, {-8.0f, 4.0f, 0.0f}},
        {9.75f, 12.75f, 1.0f, {0.0f, 4.0f, 8.0f}},
        // Cell (9, 11), even: diagonal (9,11)-(10,12).
        {9.75f, 11.25f, 1.0f, {0.0f, 4.0f, -8.0f}},
        {9.25f, 11.75f, 1.0f, {-8.0f, 4.0f, 0.0f}},
        {9.75f, 11.75f, 3.0f, {0.0f, 4.0f, -8.0f}},
        // Cell (10, 11), odd: diagonal (11,11)-(10,12).
        {10.25f, 11.5f, 2.0f, {0.0f, 4.0f, -8.0f}},
        {10.0f, 12.0f, 4.0f, {8.0f, 4.0f, 0.0f}},
        {30.0f, 30.0f, 0.0f, {0.0f, 4.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.gx << "," << c.gz);
        float x = c.gx * CELL, z = c.gz * CELL;
        EXPECT_FLOAT_EQ(terrain_height(t, x, z), c.height);
        float n[3];
        terrain_normal(t, x, z, n);
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(n[i], c.normal[i]) << i;
    }
    // The two triangles of a cell meet at its centre.
    EXPECT_FLOAT_EQ(terrain_height(t, 10.5f * CELL, 12.5f * CELL - 1e-4f),
                    terrain_height(t, 10.5f * CELL - 1e-4f, 12.5f * CELL));
}

static void expect_rotation(const float m[9])
{
    // Orthonormal rows, determinant +1.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            float d = m[i * 3] * m[j * 3] + m[i * 3 + 1] * m[j * 3 + 1] + m[i * 3 + 2] * m[j * 3 + 2];
            EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1.0f, 1e-5f);
}

TEST_F(SlopeField, ObjectsStandOnTheSlopeUnlessUprightOrFacing)
{
    float m[9];
    terrain_orient_object(m, 40.0f, 60.0f, 0.0f);
    float len = std::sqrt(0.25f + 1.0f + 0.0625f);
    EXPECT_NEAR(m[1], -0.5f / len, 1e-6f);
    EXPECT_NEAR(m[4], 1.0f / len, 1e-6f);
    EXPECT_NEAR(m[7], -0.25f / len, 1e-6f);
    expect_rotation(m);

    terrain_orient_object(m, 40.0f, 60.0f, 3.25f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m[i], identity[i]);

    terrain_orient_object(m, 40.0f, 60.0f, -7.0f);
    float c = std::cos(-7.0f), s = std::sin(-7.0f);
    const float about_y[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m[i], about_y[i], 1e-6f) << i;

    terrain_orient_object(m, 40.0f, 60.0f, 1.0f);
    expect_rotation(m);
    // Turning keeps the up axis the ground's.
    EXPECT_NEAR(m[4], 1.0f / len, 1e-5f);
}

TEST_F(BumpField, FlatGroundOrientsToTheIdentity)
{
    float m[9];
    terrain_orient_object(m, 150.0f, 150.0f, 0.0f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m[i], identity[i], 1e-7f);
}

// No ground to stand on (NaN, or so far out that x + 1 is x): the identity,
// never a NaN or all-zero matrix.
TEST_F(SlopeField, OrientationWithoutGroundIsTheIdentity)
{
    const float inf = INFINITY, nan = NAN;
    const struct {
        float x, z, heading;
    } cases[] = {
        {nan, 60, 0}, {40, nan, 0},  {40, 60, nan},  {1e30f, 60, 0},
        {40, -1e30f, 1}, {inf, 60, 0}, {40, 60, -inf}, {-inf, inf, 0},
    };
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const auto &c : cases) {
        float m[9];
        terrain_orient_object(m, c.x, c.z, c.heading);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(m[i], identity[i]) << c.x << " " << c.z << " " << c.heading << " [" << i << "]";
    }
}

using Sun = TerrainFixtureSun;

TEST_F(BumpField, VertexLightFromSunAmbientAndShadow)
{
    Sun sun;
    int l[3];
    ground_vertex_light(t, 40, 40, l);
    EXPECT_EQ(l[0], 191);
    EXPECT_EQ(l[2], 191);
    t->shadows[40 * t->side + 40] = 255;
    ground_vertex_light(t, 40, 40, l);
    EXPECT_EQ(l[1], 63);
    // The bump's top faces the sun; its flank less so; corners clamp.
    int top[3], flank[3], corner[3];
    ground_vertex_light(t, 10, 12, top);
    ground_vertex_light(t, 11, 12, flank);
    ground_vertex_light(t, -5, 1000, corner);
    EXPECT_EQ(top[0], 191);
    EXPECT_LT(flank[0], 191);
    EXPECT_GT(flank[0], 63);
    EXPECT_EQ(corner[0], 191);
    // A zero sun lights with the ambient term only, and so does a NaN one.
    memset(g_lighting.sun_vector, 0, sizeof g_lighting.sun_vector);
    ground_vertex_light(t, 11, 12, flank);
    EXPECT_EQ(flank[0], 63);
    g_lighting.sun_vector[1] = NAN;
    ground_vertex_light(t, 40, 40, l);
    EXPECT_EQ(l[0], 63);
}

static double height_sum(const Terrain *t)
{
    double s = 0;
    for (int i = 0; i < t->side * t->side; i++)
        s += t->heights[i];
    return s;
}

TEST_F(BumpField, DeformMovesExactlyTheAmountAndMarksTheField)
{
    Sun sun;
    ground_relight(t, 0, 0, t->side - 1, t->side - 1);
    double before = height_sum(t);
    terrain_deform(t, 50.3f, 61.7f, 0.75f);
    EXPECT_NEAR(height_sum(t) - before, 0.75, 1e-5);
    EXPECT_EQ(t->modified, 1);
    terrain_deform(t, 50.3f, 61.7f, -2.0f);
    EXPECT_NEAR(height_sum(t) - before, -1.25, 1e-5);
    terrain_deform(t, 20.0f, 24.0f, 3.0f); // onto the bump
    float lo = t->heights[0], hi = t->heights[0];
    for (int i = 0; i < t->side * t->side; i++)
        lo = std::fmin(lo, t->heights[i]), hi = std::fmax(hi, t->heights[i]);
    EXPECT_LT(lo, 0.0f);
    EXPECT_GT(hi, 4.0f);
    EXPECT_EQ(t->min_height, lo);
    EXPECT_EQ(t->max_height, hi);
}

TEST_F(BumpField, RelitNeighboursKeepTheirTint)
{
    Sun sun;
    ground_relight(t, 0, 0, t->side - 1, t->side - 1);
    // (28, 30) is a neighbour of the 16 vertices around grid point (30.5, 30.5),
    // relit but not itself darkened.
    unsigned char *s = t->shading + (30 * t->side + 28) * 3;
    s[0] -= 20;
    s[1] -= 20;
    s[2] += 30;
    terrain_deform(t, 30.5f * CELL, 30.5f * CELL, 60.0f);
    int light[3];
    ground_vertex_light(t, 28, 30, light);
    EXPECT_LT(light[0], 191); // the slope turned it from the sun
    EXPECT_EQ(s[0], light[0] - 20);
    EXPECT_EQ(s[1], light[1] - 20);
    EXPECT_EQ(s[2], light[2] + 30);
}

TEST_F(BumpField, FrozenGroundKeepsItsHeightsButShowsTheRut)
{
    Sun sun;
    ground_relight(t, 0, 0, t->side - 1, t->side - 1);
    std::vector<float> heights(t->heights, t->heights + t->side * t->side);
    t->frozen = 1;
    float max = t->max_height;
    for (int i = 0; i < 20; i++)
        terrain_deform(t, 60.0f, 60.0f, 1.0f);
    EXPECT_EQ(0, memcmp(heights.data(), t->heights, heights.size() * sizeof(float)));
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(t->max_height, max);
    const unsigned char *s = t->shading + (30 * t->side + 30) * 3;
    EXPECT_LT(s[0], 191);
    EXPECT_LT(s[1], s[0]); // the rut is browner than grey
}

TEST_F(BumpField, DeformOutsideChangesNoHeight)
{
    Sun sun;
    ground_relight(t, 0, 0, t->side - 1, t->side - 1);
    double before = height_sum(t);
    terrain_deform(t, -40.0f, 100.0f, 5.0f);
    terrain_deform(t, 1e9f, 1e9f, 5.0f);
    terrain_deform(t, NAN, 10.0f, 5.0f);
    EXPECT_EQ(height_sum(t), before);
    EXPECT_EQ(t->modified, 0);
}

TEST_F(BumpField, TintReachesWholeTargetsAndDithersFractions)
{
    Sun sun;
    ground_relight(t, 0, 0, t->side - 1, t->side - 1);
    const int target[3] = {-10, 5, 100};
    for (int tick : {0, 1, 77, 123456}) {
        terrain_set_tick(tick);
        terrain_tint_vertex(t, 3, 4, 1.0f, target);
        const unsigned char *s = t->shading + (4 * t->side + 3) * 3;
        EXPECT_EQ(s[0], 181);
        EXPECT_EQ(s[1], 196);
        EXPECT_EQ(s[2], 255); // clamped
    }
    // Half a step rounds up for about half the ticks, the same way each time.
    const int one[3] = {1, 1, 1};
    int ups = 0;
    for (int tick = 0; tick < 1000; tick++) {
        terrain_set_tick(tick);
        ground_relight(t, 5, 5, 5, 5);
        terrain_tint_vertex(t, 5, 5, 0.5f, one);
        int up = t->shading[(5 * t->side + 5) * 3] - 191;
        ASSERT_TRUE(up == 0 || up == 1);
        ups += up;
        ground_relight(t, 5, 5, 5, 5);
        terrain_tint_vertex(t, 5, 5, 0.5f, one);
        EXPECT_EQ(t->shading[(5 * t->side + 5) * 3] - 191, up);
    }
    EXPECT_GT(ups, 400);
    EXPECT_LT(ups, 600);
    terrain_set_tick(0);
}

} // namespace
