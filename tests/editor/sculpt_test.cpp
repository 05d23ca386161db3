// The height brushes, Snap and the gradient tools driven as the frame loop
// drives them (edit button, pointer, editor_update) on the editor's fixture
// track: falloff and the write-only-further rule, SubMode in every mode, the
// gradient paint approach, the smoothing kernel and its cap, Smudge's
// anchor, Snap's cells, level heights far outside the grid, profiles, Set
// From Terrain, gradient placement and profile editing, and the objects
// standing on the ground after each change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "editor/gradient.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

EditorWidgets &W = g_editor_widgets;

// The fixture's scale: at Zoom 1 the 512-pixel window spans 128 ft, a
// pixel a quarter foot; the window's middle is the view centre (128, 128),
// grid point (64, 64). The brush of 64 pixels is 16 ft, its focus 8 ft.
constexpr int MID_X = FIX_WIDTH / 2, MID_Y = FIX_HEIGHT / 2;
constexpr int PX_PER_FT = 4;

struct Sculpt : EditorTrack {
    void SetUp() override
    {
        EditorTrack::SetUp();
        point_at(MID_X, MID_Y);
    }
    // The pointer on a map point near the view centre.
    static void point_at_map(float x, float z)
    {
        point_at(MID_X + (int)std::lround((x - 128) * PX_PER_FT),
                 MID_Y + (int)std::lround((z - 128) * PX_PER_FT));
    }
    static void press() { editor_input(K_EDIT, 1); }
    static void release() { editor_input(K_EDIT, 0); }
    static void steps(int n)
    {
        for (int k = 0; k < n; k++)
            editor_update();
    }
    // A stroke of one application at the pointer.
    static void dab()
    {
        press();
        steps(1);
        release();
    }
    // Heights written as a tool writes them, then snapshot: the working
    // heights become the new ground.
    void set_ground(const std::function<float(int, int)> &h)
    {
        for (int j = 0; j < side(); j++)
            for (int i = 0; i < side(); i++)
                editor_height_write(g_terrain, i, j, h(i, j));
        editor_heights_changed(g_terrain, 0, 0, side() - 1, side() - 1);
        key('u');
        ASSERT_FALSE(g_editor.modified);
    }
    // A gradient made and selected with these points (distance, height, type).
    static Gradient *gradient(float x0, float z0, float x1, float z1,
                              const std::vector<std::tuple<float, float, uint8_t>> &points)
    {
        editor_new_gradient();
        Gradient *g = editor_selected_gradient();
        g->x0 = x0;
        g->z0 = z0;
        g->x1 = x1;
        g->z1 = z1;
        g->points.count = g->types.count = 0;
        for (auto [d, h, type] : points)
            EXPECT_TRUE(editor_profile_append(g, d, h, type));
        return g;
    }
    float rise(int i, int j) const { return height(i, j) - FIX_GROUND; }
};

// An uneven ground: no two neighbours alike, no plane anywhere.
float uneven(int i, int j)
{
    return FIX_GROUND + (float)((i * i * 7 + j * 13 + i * j) % 17) * 0.5f;
}

// ---- Falloff and the write-only-further rule ----

TEST_F(Sculpt, RaiseAndLowerFallOffAndOnlyMoveFurtherWithinAStroke)
{
    struct Row {
        int i, j;
        float f; // of Strength
    };
    // Full inside 8 ft, 2t^3 - 3t^2 + 1 on to 16 ft.
    const Row first[] = {
        {64, 64, 1},       {68, 64, 1},       {69, 64, 0.84375f}, {68, 67, 0.84375f},
        {64, 70, 0.5f},    {71, 64, 0.15625f}, {72, 64, 0},       {56, 64, 0},
        {70, 70, 0},
    };
    // The same stroke 2 ft on: points only move further from their base.
    const Row moved[] = {
        {65, 64, 1},          // was full, is full
        {72, 64, 0.15625f},   // reached now
        {73, 64, 0},          // still outside
        {57, 64, 0.15625f},   // left behind, not lowered
        {58, 64, 0.5f},       // nearer the rim now, keeps its height
        {70, 64, 0.84375f},   // nearer the middle, rises more
    };
    for (int mode : {EDITOR_RAISE, EDITOR_LOWER}) {
        float sign = mode == EDITOR_RAISE ? 1 : -1;
        editor_set_mode(mode);
        std::vector<float> flat = heights();
        point_at(MID_X, MID_Y);
        press();
        steps(1);
        for (const Row &r : first)
            EXPECT_FLOAT_EQ(rise(r.i, r.j), sign * 8 * r.f) << mode << ": " << r.i << "," << r.j;
        steps(32);
        for (const Row &r : first)
            EXPECT_FLOAT_EQ(rise(r.i, r.j), sign * 8 * r.f) << "held: " << r.i << "," << r.j;
        point_at(MID_X + 2 * PX_PER_FT, MID_Y);
        steps(31);
        EXPECT_FLOAT_EQ(rise(72, 64), 0) << "every 32 steps";
        steps(1);
        for (const Row &r : moved)
            EXPECT_FLOAT_EQ(rise(r.i, r.j), sign * 8 * r.f) << "moved: " << r.i << "," << r.j;
        release();
        // The next stroke starts from this one.
        dab();
        EXPECT_FLOAT_EQ(rise(65, 64), sign * 16);
        EXPECT_STREQ(g_editor.status, "OK");
        key(K_BACKSPACE);
        key(K_BACKSPACE);
        EXPECT_EQ(heights(), flat);
    }

    // A frozen ground keeps its heights but hears of the change.
    editor_set_mode(EDITOR_RAISE);
    std::vector<float> before = heights();
    g_terrain->frozen = 1;
    press();
    steps(1);
    EXPECT_EQ(heights(), before);
    EXPECT_STREQ(g_editor.status, "Update needed!");
    release();
    g_terrain->frozen = 0;
}

// ---- SubMode in every mode, the gradient paint approach ----

TEST_F(Sculpt, SubModeLimitsEveryModeToItsSide)
{
    struct Row {
        int mode;
        float profile;    // the gradient's height everywhere
        float change[3];  // at the middle: Assign, Raise Only, Lower Only
    } rows[] = {
        {EDITOR_RAISE, 0, {8, 8, 0}},
        {EDITOR_LOWER, 0, {-8, 0, -8}},
        {EDITOR_GRADIENT_LINEAR_PAINT, 4, {-6, 0, -6}},
        {EDITOR_GRADIENT_LINEAR_PAINT, 13, {3, 3, 0}},
        {EDITOR_GRADIENT_LINEAR_ADD, 2, {2, 2, 0}},
        {EDITOR_GRADIENT_LINEAR_ADD, -2, {-2, 0, -2}},
        {EDITOR_GRADIENT_RADIAL_PAINT, 13, {3, 3, 0}},
        {EDITOR_GRADIENT_RADIAL_ADD, -2, {-2, 0, -2}},
    };
    std::vector<float> flat = heights();
    for (const Row &r : rows) {
        gradient(100, 128, 150, 128, {{0, r.profile, SEGMENT_LINE}, {50, r.profile, SEGMENT_LINE}});
        editor_set_mode(r.mode);
        for (int sub = 0; sub < 3; sub++) {
            W.submode.index = sub;
            point_at(MID_X, MID_Y);
            dab();
            EXPECT_FLOAT_EQ(rise(64, 64), r.change[sub]) << r.mode << " " << r.profile << " " << sub;
            // Half way out the change is half.
            EXPECT_FLOAT_EQ(rise(70, 64), r.change[sub] * 0.5f) << r.mode << " " << sub;
            key(K_BACKSPACE);
            ASSERT_EQ(heights(), flat) << r.mode << " " << sub;
        }
    }
}

TEST_F(Sculpt, GradientPaintApproachesItsProfileByStrength)
{
    struct Row {
        float strength;
        int applications;
        float middle, half_way; // rises: the profile is 8 ft above the ground
    } rows[] = {
        {0.25f, 1, 2, 1}, {0.25f, 2, 4, 2}, {0.25f, 4, 8, 4}, {0.25f, 6, 8, 4},
        {0.5f, 1, 4, 2},  {1, 1, 8, 4},     {8, 1, 8, 4},
    };
    gradient(100, 128, 150, 128, {{0, 18, SEGMENT_LINE}, {50, 18, SEGMENT_LINE}});
    editor_set_mode(EDITOR_GRADIENT_LINEAR_PAINT);
    std::vector<float> flat = heights();
    for (const Row &r : rows) {
        W.strength.value = r.strength;
        point_at(MID_X, MID_Y);
        press();
        steps(1 + 32 * (r.applications - 1));
        release();
        EXPECT_FLOAT_EQ(rise(64, 64), r.middle) << r.strength << " x" << r.applications;
        EXPECT_FLOAT_EQ(rise(70, 64), r.half_way) << r.strength << " x" << r.applications;
        // No snapshot on the press: a lower profile next stroke leaves the
        // ground that is further from the base.
        gradient(100, 128, 150, 128, {{0, 11, SEGMENT_LINE}, {50, 11, SEGMENT_LINE}});
        dab();
        EXPECT_FLOAT_EQ(rise(64, 64), r.middle) << r.strength;
        g_editor.selected_gradient = 0;
        key(K_BACKSPACE);
        ASSERT_EQ(heights(), flat);
    }
}

// ---- Smooth ----

// The mean of the kernel of radius K around (i, j) over the loaded ground,
// indices clamped: rows |dy| < K, each of half width round(sqrt(K^2 - dy^2)).
double kernel_mean(const std::vector<float> &h, int side, int K, int i, int j)
{
    double sum = 0;
    int n = 0;
    auto at = [&](int x, int y) {
        x = x < 0 ? 0 : x >= side ? side - 1 : x;
        y = y < 0 ? 0 : y >= side ? side - 1 : y;
        return h[(size_t)y * side + x];
    };
    for (int dy = 1 - K; dy < K; dy++) {
        int w = (int)std::lround(std::sqrt((double)(K * K - dy * dy)));
        for (int dx = -w; dx <= w; dx++, n++)
            sum += at(i + dx, j + dy);
    }
    return sum / n;
}

TEST_F(Sculpt, SmoothTakesTheKernelMeanCappedAt64)
{
    set_ground(uneven);
    std::vector<float> ground = heights();
    // Full strength within 3 ft: the middle and its eight neighbours, three
    // to a row, so the sum slides along each row.
    W.focus.value = 1;
    W.radius.value = 3 * PX_PER_FT;
    editor_set_mode(EDITOR_SMOOTH);
    struct Row {
        float strength;
        int K;
    } rows[] = {
        {0.2f, 1},  // the point and its two x neighbours
        {2, 2},     // three rows of five
        {5, 5},
        {40, 40},   // far over the edge of the field
        {64.4f, 64},
        {1000, 64}, // capped: never stalls
    };
    for (const Row &r : rows) {
        W.strength.value = r.strength;
        point_at(MID_X, MID_Y);
        dab();
        for (int j = 63; j <= 65; j++)
            for (int i = 63; i <= 65; i++) {
                float b = ground[(size_t)j * side() + i];
                float want = b + ((float)kernel_mean(ground, side(), r.K, i, j) - b);
                EXPECT_NEAR(height(i, j), want, 1e-4) << r.strength << " at " << i << "," << j;
            }
        EXPECT_EQ(height(66, 64), ground[64 * side() + 66]) << "outside the brush";
        key(K_BACKSPACE);
        ASSERT_EQ(heights(), ground);
    }
    if (HasFailure())
        return;
    // Three along x, spelled out.
    W.strength.value = 0.2f;
    dab();
    EXPECT_FLOAT_EQ(height(64, 64), (ground[64 * 129 + 63] + ground[64 * 129 + 64] +
                                     ground[64 * 129 + 65]) / 3);
}

// ---- Smudge ----

TEST_F(Sculpt, SmudgeDrawsTheGroundAfterThePointerFromWhereThePressBegan)
{
    // A ramp up along x, a quarter foot per foot.
    set_ground([](int i, int) { return FIX_GROUND + 0.5f * (float)i; });
    std::vector<float> ramp = heights();
    W.focus.value = 1;
    W.radius.value = 4 * PX_PER_FT;
    W.strength.value = 2; // samples 0, 1, 2 and 3 ft behind the point
    editor_set_mode(EDITOR_SMUDGE);
    // A stroke elsewhere left its anchor far off ahead.
    g_editor.smudge_x = 250;
    g_editor.smudge_z = 128;
    point_at(MID_X, MID_Y);
    press();
    steps(1);
    EXPECT_EQ(heights(), ramp) << "the anchor starts on the pointer; a pointer at rest smudges nothing";
    // 3 ft on along +x: the anchor trails 1 ft behind, the ground behind is
    // drawn forward: every point within 4 ft of (131, 128) drops 1.5 ft of
    // ramp.
    point_at_map(131, 128);
    steps(32);
    EXPECT_FLOAT_EQ(g_editor.smudge_x, 130);
    EXPECT_FLOAT_EQ(g_editor.smudge_z, 128);
    struct Row {
        int i, j;
        float drop;
    } rows[] = {{64, 64, 0.375f}, {65, 64, 0.375f}, {67, 64, 0.375f}, {66, 63, 0.375f},
                {64, 65, 0.375f}, {68, 64, 0},      {63, 64, 0},      {65, 66, 0}};
    for (const Row &r : rows)
        EXPECT_NEAR(ramp[(size_t)r.j * side() + r.i] - height(r.i, r.j), r.drop, 1e-4)
            << r.i << "," << r.j;
    release();
    // Strength 0 takes no sample and changes nothing.
    std::vector<float> now = heights();
    W.strength.value = 0;
    press();
    point_at_map(120, 128);
    steps(33);
    release();
    EXPECT_EQ(heights(), now);
}

// ---- Snap ----

TEST_F(Sculpt, SnapLaysTheCellUnderThePointerOnItsLevel)
{
    set_ground(uneven);
    std::vector<float> ground = heights();
    editor_set_mode(EDITOR_SNAP);
    const Terrain *t = g_terrain;
    int n = t->order;
    struct Row {
        float strength, x, z; // map feet
        int k, i0, j0;        // the cell: 2^k points a side from (i0, j0)
    } rows[] = {
        {1, 129, 129, 0, 64, 64},   // no larger than a cell: changes nothing
        {3, 129, 129, 1, 64, 64},
        {8, 129, 129, 2, 64, 64},
        {9, 131, 125, 3, 64, 56},
        {256, 129, 129, 7, 0, 0},   // the whole field in one cell
        {1e6f, 129, 129, 7, 0, 0},  // and no coarser
        {3, -30, -30, 1, 0, 0},     // off the field: the nearest cell
        {3, 300, 129, 1, 128, 64},
    };
    for (const Row &r : rows) {
        int step = 1 << r.k, i1 = std::min(r.i0 + step, 128), j1 = std::min(r.j0 + step, 128);
        std::vector<float> want = ground;
        for (int j = r.j0; j <= j1; j++)
            for (int i = r.i0; i <= i1; i++)
                want[(size_t)j * side() + i] = editor_level_height_at(t, n - r.k, i, j);
        // Planar on the cell's two triangles as the terrain reads them.
        std::vector<std::pair<float, float>> spots;
        std::vector<float> level;
        for (float fz = 0.05f; fz < 1; fz += 0.19f)
            for (float fx = 0.03f; fx < 1; fx += 0.23f) {
                float x = ((float)r.i0 + fx * (float)(i1 - r.i0)) * t->cell_size;
                float z = ((float)r.j0 + fz * (float)(j1 - r.j0)) * t->cell_size;
                spots.push_back({x, z});
                level.push_back(editor_level_height(t, n - r.k, x, z));
            }
        g_editor.view_x = r.x;
        g_editor.view_z = r.z;
        W.strength.value = r.strength;
        point_at(MID_X, MID_Y);
        dab();
        EXPECT_EQ(heights(), want) << "strength " << r.strength << " at " << r.x << "," << r.z;
        for (size_t s = 0; s < spots.size(); s++)
            EXPECT_NEAR(terrain_height(t, spots[s].first, spots[s].second), level[s], 1e-3)
                << "strength " << r.strength << " at " << spots[s].first << "," << spots[s].second;
        key(K_BACKSPACE);
        ASSERT_EQ(heights(), ground) << r.strength;
    }

    // Every 16 steps: a cell the pointer reaches in between waits.
    g_editor.view_x = g_editor.view_z = 128;
    W.strength.value = 3;
    point_at(MID_X, MID_Y);
    press();
    steps(1);
    point_at_map(140, 128);
    steps(15);
    EXPECT_EQ(height(71, 65), ground[65 * side() + 71]);
    steps(1);
    EXPECT_EQ(height(71, 65), editor_level_height_at(t, n - 1, 71, 65));
    release();
}

// ---- Level heights far off ----

TEST_F(Sculpt, LevelHeightsOfAnyLevelAndPlaceReadTheBorder)
{
    set_ground(uneven);
    const Terrain *t = g_terrain;
    int n = t->order;
    struct Row {
        int level, i, j;
        int same_level, si, sj; // reads as this level at this point
    } rows[] = {
        {n + 5, 30, 41, n, 30, 41},     // finer than the grid: the grid
        {99, 30, 41, n, 30, 41},
        {-7, 30, 41, -1, 30, 41},       // coarser than the field: the field
        {-1000000, 30, 41, -1, 30, 41},
        {n, -100000, 41, n, 0, 41},
        {n, 2147483647, -2147483647 - 1, n, 128, 0},
        {n - 3, 2000000000, 7, n - 3, 128, 7},
        {-1, -2147483647 - 1, 64, -1, 0, 64},
    };
    for (const Row &r : rows) {
        float v = editor_level_height_at(t, r.level, r.i, r.j);
        EXPECT_FLOAT_EQ(v, editor_level_height_at(t, r.same_level, r.si, r.sj))
            << r.level << " at " << r.i << "," << r.j;
    }
    const float far = 1e30f;
    EXPECT_FLOAT_EQ(editor_level_height(t, n, -far, far), height(0, 128));
    EXPECT_FLOAT_EQ(editor_level_height(t, n - 2, far, -far), height(128, 0));
    EXPECT_TRUE(std::isfinite(editor_level_height(t, 3, NAN, 5)));
}

// ---- Profiles ----

TEST_F(Sculpt, ProfilesSkipEqualDistancesAndStayFinite)
{
    struct Row {
        std::vector<std::tuple<float, float, uint8_t>> points;
        std::vector<std::pair<float, float>> eval; // distance, height
        std::vector<float> slopes;                 // the tangent at each point
    } rows[] = {
        // Two points at one distance: an axis of no length reset.
        {{{0, 3, SEGMENT_CURVE}, {0, 7, SEGMENT_CURVE}}, {{-1, 3}, {0, 7}, {1, 7}}, {0, 0}},
        // A step inside the profile: the empty segment is passed over.
        {{{0, 2, SEGMENT_LINE}, {10, 4, SEGMENT_CURVE}, {10, 9, SEGMENT_LINE}, {20, 9, SEGMENT_LINE}},
         {{5, 3}, {10, 9}, {15, 9}, {25, 9}},
         {0.2f, 0.2f, 0, 0}},
        // A Curve leaves a Line with its slope; between Curves the tangent
        // is the mean of theirs.
        {{{0, 0, SEGMENT_LINE}, {10, 5, SEGMENT_CURVE}, {20, 5, SEGMENT_CURVE}, {30, 0, SEGMENT_LINE}},
         {{5, 2.5f}, {10, 5}, {15, 5.9375f}, {20, 5}, {30, 0}},
         {0.5f, 0.5f, -0.25f, -0.5f}},
    };
    for (const Row &r : rows) {
        gradient(100, 128, 150, 128, r.points);
        for (auto [d, h] : r.eval)
            EXPECT_FLOAT_EQ(editor_profile_eval(d), h) << r.points.size() << " points at " << d;
        for (size_t k = 0; k < r.slopes.size(); k++)
            EXPECT_FLOAT_EQ(editor_profile_slope((int)k), r.slopes[k]) << r.points.size() << " " << k;
        for (float d = -2; d < 32; d += 0.37f)
            ASSERT_TRUE(std::isfinite(editor_profile_eval(d))) << d;
    }
}

TEST_F(Sculpt, SetFromTerrainKeepsTheShapeWithFewPoints)
{
    using Points = std::vector<std::tuple<float, float, uint8_t>>;
    struct Row {
        const char *name;
        std::function<float(float)> ground; // of map x
        Points want;
    } rows[] = {
        {"flat", [](float) { return 10.0f; }, {{0, 10, SEGMENT_LINE}, {50, 10, SEGMENT_CURVE}}},
        {"ramp", [](float x) { return 10 + 0.25f * x; },
         {{0, 35, SEGMENT_LINE}, {50, 47.5f, SEGMENT_CURVE}}},
        {"tent", [](float x) { return 10 + std::max(0.0f, 14 - std::fabs(x - 128) * 0.5f); },
         {{0, 10, SEGMENT_LINE}, {28, 24, SEGMENT_LINE}, {50, 13, SEGMENT_CURVE}}},
    };
    for (const Row &r : rows) {
        set_ground([&](int i, int) { return r.ground((float)i * 2); });
        gradient(100, 128, 150, 128, {{0, 0, SEGMENT_LINE}});
        g_editor.selected_point = 0;
        editor_gradient_from_terrain();
        EXPECT_EQ(g_editor.selected_point, -1);
        ASSERT_EQ(editor_profile_count(), (int)r.want.size()) << r.name;
        for (size_t k = 0; k < r.want.size(); k++) {
            auto [d, h, type] = r.want[k];
            EXPECT_FLOAT_EQ(editor_profile_point((int)k)->distance, d) << r.name << " " << k;
            EXPECT_FLOAT_EQ(editor_profile_point((int)k)->height, h) << r.name << " " << k;
            EXPECT_EQ(editor_profile_type((int)k), type) << r.name << " " << k;
        }
    }
    // A round hill keeps Curve points and follows the ground.
    set_ground([](int i, int) { return 10 + 6 * std::cos(((float)i * 2 - 125) * 0.06f); });
    gradient(100, 128, 150, 128, {{0, 0, SEGMENT_LINE}});
    editor_gradient_from_terrain();
    EXPECT_GT(editor_profile_count(), 3);
    EXPECT_LT(editor_profile_count(), 26);
    for (float s = 0; s <= 50; s += 0.5f)
        EXPECT_NEAR(editor_profile_eval(s), terrain_height(g_terrain, 100 + s, 128), 0.08) << s;
}

// ---- Gradient placement and profile editing ----

TEST_F(Sculpt, PlacementMovesTurnsAndPicksGradients)
{
    editor_set_mode(EDITOR_GRADIENT_PLACEMENT);
    editor_new_gradient(); // (128, 128) to (178, 128)
    Gradient *g = editor_selected_gradient();
    // A flat gradient's start moves alone; its points span the new axis.
    point_at_map(128, 128);
    press();
    point_at_map(138, 133);
    steps(1);
    release();
    EXPECT_FLOAT_EQ(g->x0, 138);
    EXPECT_FLOAT_EQ(g->z0, 133);
    EXPECT_FLOAT_EQ(g->x1, 178);
    EXPECT_FLOAT_EQ(editor_profile_point(1)->distance, std::hypot(40.0f, 5.0f));

    // With a shape it moves whole...
    g->points.count = g->types.count = 0;
    editor_profile_append(g, 0, 0, SEGMENT_LINE);
    editor_profile_append(g, 20, 5, SEGMENT_LINE);
    editor_profile_append(g, 30, 0, SEGMENT_LINE);
    press();
    point_at_map(128, 128);
    steps(3);
    release();
    EXPECT_FLOAT_EQ(g->x0, 128);
    EXPECT_FLOAT_EQ(g->z0, 128);
    EXPECT_FLOAT_EQ(g->x1, 168);
    EXPECT_FLOAT_EQ(g->z1, 123);
    // ...and its end turns toward the pointer at the profile's length.
    point_at_map(168, 123);
    press();
    EXPECT_EQ(g_editor.drag_part, 2);
    point_at_map(128, 148);
    steps(1);
    EXPECT_FLOAT_EQ(g->x1, 128);
    EXPECT_FLOAT_EQ(g->z1, 158);
    point_at_map(128, 128); // on the start: no direction
    steps(1);
    release();
    EXPECT_FLOAT_EQ(g->x1, 128);
    EXPECT_FLOAT_EQ(g->z1, 158);
    EXPECT_EQ(editor_profile_count(), 3) << "a shaped profile stays";

    // A press on another gradient's end selects it.
    editor_gradient_copy(); // 10 ft to its side: (138, 128) to (138, 158)
    ASSERT_EQ(g_editor.selected_gradient, 1);
    g_editor.selected_point = 1;
    point_at_map(128, 158);
    press();
    EXPECT_EQ(g_editor.drag_part, 0);
    EXPECT_EQ(g_editor.selected_gradient, 0);
    EXPECT_EQ(g_editor.selected_point, -1);
    release();
    point_at_map(100, 100);
    press();
    release();
    EXPECT_EQ(g_editor.selected_gradient, 0) << "a press on nothing keeps the selection";
}

TEST_F(Sculpt, ProfileEditGrabsInsertsRoundsAndDropsPoints)
{
    editor_set_mode(EDITOR_GRADIENT_EDIT);
    // The graph stands on the start (128, 128): distance along +x, height
    // along -z.
    Gradient *g = gradient(128, 128, 168, 128,
                           {{0, 0, SEGMENT_CURVE}, {20, 0, SEGMENT_LINE}, {40, 0, SEGMENT_LINE}});
    auto point = [](int k) {
        const ProfilePoint *p = editor_profile_point(k);
        return p ? std::make_pair(p->distance, p->height) : std::make_pair(-1.0f, -1.0f);
    };
    point_at_map(148, 128);
    press();
    EXPECT_EQ(g_editor.selected_point, 1);
    EXPECT_EQ(W.segment_type.index, SEGMENT_LINE);
    point_at_map(150.25f, 124.75f);
    steps(1);
    EXPECT_EQ(point(1), std::make_pair(22.25f, 3.25f));
    W.granularity.value = 0.5;
    steps(1);
    EXPECT_EQ(point(1), std::make_pair(22.5f, 3.5f));
    // Past its neighbour it goes.
    point_at_map(170, 120);
    steps(1);
    EXPECT_EQ(editor_profile_count(), 2);
    EXPECT_EQ(g_editor.selected_point, -1);
    EXPECT_EQ(g_editor.drag_part, 0);
    steps(1);
    release();
    EXPECT_EQ(point(1), std::make_pair(40.0f, 0.0f));

    // The end points take heights only.
    point_at_map(128, 128);
    press();
    point_at_map(133, 124);
    steps(1);
    release();
    EXPECT_EQ(point(0), std::make_pair(0.0f, 4.0f));

    // Between two points a press inserts one of the segment's type.
    W.granularity.value = 0;
    point_at_map(138, 126);
    press();
    ASSERT_EQ(editor_profile_count(), 3);
    EXPECT_EQ(point(1), std::make_pair(10.0f, 2.0f));
    EXPECT_EQ(editor_profile_type(1), SEGMENT_CURVE);
    EXPECT_EQ(W.segment_type.index, SEGMENT_CURVE);
    EXPECT_EQ(g_editor.selected_point, 1);
    point_at_map(140, 120);
    steps(1);
    release();
    EXPECT_EQ(point(1), std::make_pair(12.0f, 8.0f));
    // Beyond the last point nothing is inserted.
    point_at_map(175, 126);
    press();
    release();
    EXPECT_EQ(editor_profile_count(), 3);
    EXPECT_EQ(g->points.count, g->types.count);
}

TEST_F(Sculpt, AnAxisOfNoLengthIsNoGradient)
{
    editor_set_mode(EDITOR_GRADIENT_PLACEMENT);
    editor_new_gradient();
    Gradient *g = editor_selected_gradient();
    // The end dragged onto the start.
    point_at_map(178, 128);
    press();
    point_at_map(128, 128);
    steps(1);
    release();
    ASSERT_FLOAT_EQ(g->x1, g->x0);
    ASSERT_FLOAT_EQ(g->z1, g->z0);
    for (int k = 0; k < g->points.count; k++)
        ((ProfilePoint *)g->points.items)[k].height = 5;
    for (float x : {100.0f, 128.0f, 140.5f}) {
        EXPECT_EQ(editor_gradient_linear(x, 130), 0) << x;
        EXPECT_EQ(editor_gradient_radial(x, 130), 0) << x;
    }
    Gradient keep = *g;
    g->x0 = g->z0 = g->z1 = 0;
    g->x1 = 5e-7f;
    EXPECT_EQ(editor_gradient_linear(0.25f, 0), 0);
    EXPECT_EQ(editor_gradient_radial(0.25f, 0), 0);
    *g = keep;

    // Painting it: the ground goes to 0, every height finite.
    editor_set_mode(EDITOR_GRADIENT_RADIAL_PAINT);
    dab();
    EXPECT_FLOAT_EQ(height(64, 64), 0);
    for (float h : heights())
        ASSERT_TRUE(std::isfinite(h));

    // Its copy goes 10 ft along x; Set From Terrain leaves it.
    editor_gradient_copy();
    const Gradient *copy = editor_selected_gradient();
    EXPECT_FLOAT_EQ(copy->x0, 138);
    EXPECT_FLOAT_EQ(copy->z0, 128);
    editor_gradient_from_terrain();
    EXPECT_EQ(editor_profile_count(), 2);
    point_at(MID_X, MID_Y);
    key('s');
    ASSERT_STREQ(g_editor.status, "Saved!");
    std::string edinfo = tmp_read_file(dir + "/edinfo");
    EXPECT_NE(edinfo.find("add_gradient 138.000000 128.000000 138.000000 128.000000\n"),
              std::string::npos)
        << edinfo;
    EXPECT_EQ(edinfo.find("nan"), std::string::npos) << edinfo;
    EXPECT_EQ(edinfo.find("inf"), std::string::npos) << edinfo;
}

// ---- Objects on the ground ----

TEST_F(Sculpt, ObjectsStandOnTheGroundAfterBrushSnapAndUndo)
{
    int gate = statue_add(126, 0, 128, 0, NULL, NULL, NULL);
    statue_mark_file_start();
    int post = statue_add(140, 1.5f, 128, 0.3f, NULL, NULL, NULL);
    int far = statue_add(200, 0, 200, 0, NULL, NULL, NULL);
    int sign = billboard_add(128, 2, 132, 4, 1, NULL);
    auto statue = [](int k) { return (Statue *)mem_array_at(&g_statues, k); };
    auto board = [](int k) { return (Billboard *)mem_array_at(&g_billboards, k); };
    // A gate swung part way down; a roost sprite in flight over the brush.
    statue_tilt(statue(gate), 0.5f);
    float tilt[9];
    memcpy(tilt, statue(gate)->rotation, sizeof tilt);
    board(0)->pos[0] = board(0)->pos[2] = 128;
    board(0)->pos[1] = 50;

    auto on_ground = [&](const char *when) {
        const Statue *p = statue(post);
        EXPECT_FLOAT_EQ(p->pos[1], terrain_height(g_terrain, 140, 128) + 1.5f) << when;
        float want[9];
        terrain_orient_object(want, 140, 128, 0.3f);
        for (int k = 0; k < 9; k++)
            EXPECT_FLOAT_EQ(p->rotation[k], want[k]) << when << " " << k;
        EXPECT_FLOAT_EQ(statue(gate)->pos[1], terrain_height(g_terrain, 126, 128)) << when;
        EXPECT_EQ(memcmp(statue(gate)->rotation, tilt, sizeof tilt), 0) << when << ": the tilt stays";
        EXPECT_FLOAT_EQ(board(sign)->pos[1], terrain_height(g_terrain, 128, 132) + 2) << when;
        EXPECT_FLOAT_EQ(board(0)->pos[1], 50) << when << ": the roost's own";
        EXPECT_FLOAT_EQ(statue(far)->pos[1], FIX_GROUND) << when;
    };
    point_at(MID_X, MID_Y);
    dab();
    ASSERT_GT(statue(post)->pos[1], FIX_GROUND + 2) << "on the rim's slope";
    float level[9];
    terrain_orient_object(level, 0, 0, 0.3f);
    ASSERT_NE(statue(post)->rotation[1], level[1]) << "leaning with the slope";
    on_ground("raised");
    key(K_BACKSPACE);
    ASSERT_STREQ(g_editor.status, "Undo!");
    on_ground("undone");
    EXPECT_FLOAT_EQ(statue(post)->pos[1], FIX_GROUND + 1.5f);
    dab();
    editor_set_mode(EDITOR_SNAP);
    W.strength.value = 40; // a cell of 64 ft from (128, 128)
    dab();
    ASSERT_LT(height(70, 64), FIX_GROUND + 8);
    on_ground("snapped");
}

} // namespace
