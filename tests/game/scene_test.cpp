// The scene's rules without a picture: the projection's extents, billboard
// depth keys with their stable radix order and the texture batching, the
// ghost fade, lens flare visibility with its edge fade through a frame read
// the test controls, and the flaggers' boards and hazard flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/config.h"
#include "game/race.h"
#include "game/scene.h"
#include "game/track.h"
#include "sim/bike.h"
#include "terrain/billboard.h"
#include "terrain/gates.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(SceneProjection, WideWindowsKeepTheHeightOfFourByThreeNarrowOnesItsWidth)
{
    const float t = std::tan(55 * (float)M_PI / 180); // half of "fov" 110
    const struct {
        int w, h;
        float half_width, half_height;
    } cases[] = {
        {640, 480, t, t * 0.75f},
        {1920, 1080, t * 0.75f * 16 / 9, t * 0.75f}, // the height of 4:3
        {1280, 1024, t, t * 0.8f},                   // the width of 4:3
        {480, 640, t, t * 4 / 3},
    };
    for (const auto &c : cases) {
        float hw = 0, hh = 0;
        ASSERT_TRUE(scene_projection_extents(c.w, c.h, 110, &hw, &hh)) << c.w;
        EXPECT_NEAR(hw, c.half_width, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(hh, c.half_height, 1e-5) << c.w << "x" << c.h;
    }
    // A picture without area has no projection (and no division by zero).
    for (auto [w, h] : {std::pair{0, 480}, {640, 0}, {-4, 3}}) {
        float hw = 7, hh = 7;
        EXPECT_FALSE(scene_projection_extents(w, h, 110, &hw, &hh));
        EXPECT_EQ(hw, 7);
        EXPECT_EQ(hh, 7);
    }
    // The flare test's linear depth: 0 at the near plane, 1 at the far one,
    // the distance's share between them from a depth buffer value.
    EXPECT_NEAR(scene_depth_to_distance(0), 0, 1e-6);
    EXPECT_NEAR(scene_depth_to_distance(1), 1, 1e-3);
    for (float z : {10.0f, 500.0f, 2886.0f}) {
        float d = SCENE_FAR / (SCENE_FAR - SCENE_NEAR) * (1 - SCENE_NEAR / z);
        EXPECT_NEAR(scene_depth_to_distance(d), (z - SCENE_NEAR) / (SCENE_FAR - SCENE_NEAR), 2e-4)
            << z;
    }
}

// ---- Billboards ----

Billboard sprite(float x, float z, unsigned texture, float size = 1, float width = 1)
{
    Billboard b = {};
    b.pos[0] = x, b.pos[2] = z;
    b.size = size, b.width = width;
    b.texture = texture;
    b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
    return b;
}

TEST(SceneBillboards, KeysAreClampedToTheUnsignedRange)
{
    EXPECT_EQ(scene_depth_key(0), 16777216u);
    EXPECT_EQ(scene_depth_key(-0.0005f), 16777215u) << "floor, not truncation";
    EXPECT_EQ(scene_depth_key(-10), 16777216u - 10240);
    EXPECT_EQ(scene_depth_key(-1e30f), 0u);
    EXPECT_EQ(scene_depth_key(1e30f), 4294967295u);
    EXPECT_EQ(scene_depth_key(INFINITY), 4294967295u);
    EXPECT_EQ(scene_depth_key(NAN), 4294967295u) << "never in front of an eye";
}

// Looking along -z from the origin: the shown billboards in front of the eye
// come farthest first, equal keys in list order, whatever bytes the keys
// differ in; roost sprites are keyed by their far edge.
TEST(SceneBillboards, ShownOnesInFrontComeFarthestFirstInAStableOrder)
{
    std::vector<Billboard> list(BILLBOARD_ROOST_COUNT + 9);
    const int roost = 7, file = BILLBOARD_ROOST_COUNT;
    list[roost] = sprite(3, -10.5f, 1, 0.5f, 2); // far edge at -9.5
    list[file + 0] = sprite(0, -20, 2);
    list[file + 1] = sprite(0, -10, 2);
    list[file + 2] = sprite(5, -20, 3);  // the same key as file + 0
    list[file + 3] = sprite(0, -4000, 2); // keys far apart in every byte
    list[file + 4] = sprite(0, -0.0001f, 2);
    list[file + 5] = sprite(0, 0, 2);    // at the eye's key: not drawn
    list[file + 6] = sprite(0, 5, 2);    // behind
    list[file + 7] = sprite(0, -30, 0);  // hidden: no texture
    list[file + 8] = sprite(0, -30, 2);
    list[file + 8].tint[3] = 0;          // hidden: no alpha
    std::vector<int> order(list.size()), scratch(list.size());
    const float axis[3] = {0, 0, 1}, eye[3] = {0, 0, 0};
    int n = scene_sort_billboards(list.data(), (int)list.size(), axis, eye, order.data(),
                                  scratch.data());
    const std::vector<int> expect = {file + 3, file + 0, file + 2, file + 1, roost, file + 4};
    ASSERT_EQ(n, (int)expect.size());
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + n), expect);
    EXPECT_EQ(list[roost].sort_key, scene_depth_key(-9.5f));
    EXPECT_EQ(list[file + 0].sort_key, list[file + 2].sort_key);

    // A moved eye: its own key is the limit.
    const float ahead[3] = {0, 0, -15};
    n = scene_sort_billboards(list.data(), (int)list.size(), axis, ahead, order.data(),
                              scratch.data());
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + n),
              (std::vector<int>{file + 3, file + 0, file + 2}));
}

TEST(SceneBillboards, BatchingMovesATexturesNextUseUpUnlessSomethingBetweenOverlapsIt)
{
    const float side[3] = {1, 0, 0}, eye[3] = {0, 0, 0};
    // Texture 1 at the front of each case, another 1 two places on; the
    // billboard between (texture 2) stands far to the side or right behind.
    const struct {
        const char *name;
        Billboard between;
        int lookahead;
        std::vector<int> order;
    } cases[] = {
        {"side by side", sprite(30, -20, 2), 8, {0, 2, 1}},
        {"in line, behind", sprite(0, -20, 2), 8, {0, 1, 2}},
        {"in line, before", sprite(0.5f, -5, 2), 8, {0, 1, 2}},
        {"looking no farther than the next", sprite(30, -20, 2), 2, {0, 1, 2}},
        {"batching off", sprite(30, -20, 2), 1, {0, 1, 2}},
        {"a negative lookahead", sprite(30, -20, 2), -5, {0, 1, 2}},
    };
    for (const auto &c : cases) {
        std::vector<Billboard> list = {sprite(-3, -30, 1), c.between, sprite(0, -10, 1)};
        std::vector<int> order = {0, 1, 2};
        scene_batch_billboards(list.data(), order.data(), 3, c.lookahead, side, eye);
        EXPECT_EQ(order, c.order) << c.name;
    }
    // Overlap as the eye sees it, either way round.
    Billboard a = sprite(0, -10, 1), behind = sprite(0, -20, 2), aside = sprite(30, -20, 2);
    EXPECT_TRUE(scene_billboards_overlap(&a, &behind, side, eye));
    EXPECT_TRUE(scene_billboards_overlap(&behind, &a, side, eye));
    EXPECT_FALSE(scene_billboards_overlap(&a, &aside, side, eye));

    // The window is held to 64 entries: a texture's next use 64 places on is
    // out of it, 63 places on within it; the search stops at the list's end.
    for (int gap : {63, 64}) {
        std::vector<Billboard> list;
        for (int i = 0; i <= gap; i++)
            list.push_back(sprite(40.0f * i, -10, i == 0 || i == gap ? 1 : 2 + i));
        std::vector<int> order(list.size());
        for (int i = 0; i <= gap; i++)
            order[i] = i;
        scene_batch_billboards(list.data(), order.data(), (int)order.size(), 1000, side, eye);
        EXPECT_EQ(order[1], gap == 63 ? gap : 1) << gap;
    }
    // The camera's side direction, also looking straight down.
    float s[3];
    scene_billboard_side(IDENTITY, s);
    EXPECT_FLOAT_EQ(s[0], 1);
    EXPECT_FLOAT_EQ(s[2], 0);
    const float down[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0}; // view z axis straight up
    scene_billboard_side(down, s);
    EXPECT_FLOAT_EQ(s[0], 1);
    EXPECT_TRUE(std::isfinite(s[2]));
}

TEST(SceneRiders, GhostFadeFromHalfTheDistanceToTheWhole)
{
    const struct {
        float d, D, fade;
    } cases[] = {
        {0, 10, 0},   {5, 10, 0},  {7.5f, 10, 0.5f}, {10, 10, 1}, {40, 10, 1},
        {0, 0, 1},    {3, 0, 1},   {3, -4, 1},        {NAN, 10, 0},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(scene_ghost_fade(c.d, c.D), c.fade) << c.d << " of " << c.D;
}

// ---- Lens flares ----

// The frame as the flare test reads it: one colour and depth everywhere.
unsigned char s_rgb[3];
float s_depth;
int s_reads, s_depth_reads;

int fake_read(int, int, unsigned char rgb[3], float *depth)
{
    memcpy(rgb, s_rgb, 3);
    s_reads++;
    if (depth) {
        *depth = s_depth;
        s_depth_reads++;
    }
    return 1;
}

// The depth buffer value of a surface z ft in front of the eye.
float depth_at(float z)
{
    return SCENE_FAR / (SCENE_FAR - SCENE_NEAR) * (1 - SCENE_NEAR / z);
}

TEST(SceneFlares, VisibleOnANearWhitePixelNotHiddenByTheGroundAndFadedAtTheEdges)
{
    const float wh = 1, hh = 0.75f, m = 0.75f / 32, eye[3] = {0, 0, 0};
    auto flare = [](float x, float y, float z, int vector) {
        Flare f = {};
        f.where[0] = x, f.where[1] = y, f.where[2] = z;
        f.is_vector = vector;
        return f;
    };
    const struct {
        const char *name;
        Flare flare;
        unsigned char grey;
        float depth;
        float visibility;
        int depth_read;
    } cases[] = {
        {"the sun ahead in the sky", flare(0, 0, -1, 1), 255, 1, 1, 1},
        {"the sun over the sky box", flare(0, 0, -1, 1), 230, depth_at(2886), 1, 1},
        {"the sun behind a hill", flare(0, 0, -1, 1), 255, depth_at(1500), 0, 1},
        {"not near white", flare(0, 0, -1, 1), 223, 1, 0, 0},
        {"behind the eye", flare(0, 0, 1, 1), 255, 1, 0, 0},
        {"outside the side planes", flare(1.2f, 0, -1, 1), 255, 1, 0, 0},
        {"half way into the edge", flare(-wh + m / 2, 0, -1, 1), 255, 1, 0.5f, 1},
        {"on the top edge", flare(0, hh, -1, 1), 255, 1, 0, 0},
        {"a point nearer than the ground", flare(0, 0, -100, 0), 255, depth_at(200), 1, 1},
        {"a point beyond the ground", flare(0, 0, -100, 0), 255, depth_at(50), 0, 1},
    };
    for (const auto &c : cases) {
        s_rgb[0] = s_rgb[1] = s_rgb[2] = c.grey;
        s_depth = c.depth;
        s_reads = s_depth_reads = 0;
        float v = scene_flare_visibility(&c.flare, eye, IDENTITY, 64, 48, wh, hh, fake_read);
        EXPECT_NEAR(v, c.visibility, 1e-4) << c.name;
        EXPECT_EQ(s_depth_reads, c.depth_read) << c.name << ": the depth only under white";
    }
    // The eye turned and moved: the flare is placed in the view's own axes.
    const float east[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0}; // looking along +x
    const float at[3] = {100, 5, 7};
    Flare p = flare(400, 5, 7, 0);
    float v[3], s[2];
    ASSERT_TRUE(scene_flare_screen(&p, at, east, wh, hh, v, s));
    EXPECT_NEAR(v[2], -300, 1e-3);
    EXPECT_NEAR(s[0], 0, 1e-6);
    EXPECT_NEAR(s[1], 0, 1e-6);

    // The edge fade alone: 0 at each edge, 1 a 32nd of the smaller half
    // extent inside, the smaller of the two directions.
    const struct {
        float x, y, fade;
    } fades[] = {{0, 0, 1},         {-wh, 0, 0},          {wh - m, 0, 1},    {wh - m / 4, 0, 0.25f},
                 {0, -hh + m, 1},   {0, hh - m / 2, 0.5f}, {-wh + m / 4, hh - m / 2, 0.25f}};
    for (const auto &f : fades) {
        const float at_s[2] = {f.x, f.y};
        EXPECT_NEAR(scene_flare_edge_fade(at_s, wh, hh), f.fade, 1e-4) << f.x << ", " << f.y;
    }
}

// ---- Flaggers and hazards ----

struct SceneFlaggers : ::testing::Test {
    DataDirs dirs;
    Bike rider = {};
    RaceState saved = g_race;

    void SetUp() override
    {
        ASSERT_TRUE(terrain_fixture_field(g_terrain, 6, 2, [](int, int) { return 3.0f; }));
        // First lap 0 1 2, laps of 3 4 5 6; entries flagged as starting no
        // line segment still name their checkpoint.
        std::string course = "checkpoints:\n";
        for (int i = 0; i < 7; i++)
            course += "10 [" + std::to_string(20 + 10 * i) + " 0 50] [1 0 0]\n";
        course += "firstlap: 0 1 100002\nnormallap: 3 100004 5 6\n";
        ASSERT_TRUE(dirs.put_data("course/timing_gates", course));
        gates_load("@course/timing_gates");
        ASSERT_EQ(g_gates.normal_lap_count, 4);
        billboard_init();
        for (int i = 0; i < 4; i++)
            billboard_add(0, 0, 0, 6, 0.5f, nullptr);
        g_start_flagger = {0, {11, 12, 13, 14, 15}, {10, 1, 10}, {20, 1, 30}, 2};
        g_finish_flagger = {1, {21, 22, 23, 24}};
        mem_array_free(&g_flaggers);
        mem_array_init(&g_flaggers, sizeof(Flagger));
        const Flagger watching_4 = {2, 31, 32, {-1, 4, -1, -1}}, watching_1 = {3, 41, 42, {1, 6, 0, 2}};
        mem_array_push(&g_flaggers, &watching_4);
        mem_array_push(&g_flaggers, &watching_1);
        g_race.ready_tick = RACE_READY_TICK; // 5 s
        g_race.final_lap = 5;
        g_race.halfway_lap = 3;
        g_race.riders[0] = &rider;
        g_race.order_count = 1;
        g_race.order[0] = {0, 0, 0};
    }
    void TearDown() override
    {
        g_race = saved;
        mem_array_free(&g_flaggers);
        billboard_free();
        gates_free();
        terrain_free(g_terrain);
    }
    const Billboard &board(int i) { return *(const Billboard *)mem_array_at(&g_billboards, i); }
};

TEST_F(SceneFlaggers, StartFlaggerWalksAndTurnsItsBoards)
{
    const struct {
        float t;
        unsigned board;
        float walked;
    } steps[] = {{0, 11, 0},     {5.09f, 11, 0}, {5.1f, 12, 0},   {5.5f, 13, 0},
                 {6, 14, 0},     {6.5f, 14, 0.25f}, {7.96875f, 14, 0.984375f}, {8, 15, 1},
                 {100, 15, 1}};
    for (const auto &s : steps) {
        g_race.tick = (int)std::lround(s.t * 128);
        scene_update_flaggers();
        const Billboard &b = board(0);
        EXPECT_EQ(b.texture, s.board) << s.t;
        EXPECT_NEAR(b.pos[0], 10 + 10 * s.walked, 1e-4) << s.t;
        EXPECT_NEAR(b.pos[2], 10 + 20 * s.walked, 1e-4) << s.t;
        EXPECT_NEAR(b.pos[1], 1 + 3, 1e-4) << "its height over the ground";
    }
}

TEST_F(SceneFlaggers, FinishFlaggerShowsTheLeadersLap)
{
    // Laps completed from the gates: F = 3 first-lap gates, P = 4 a lap.
    const struct {
        int gates;
        unsigned card;
    } cases[] = {{0, 21}, {1, 21}, {2, 21} /* lap 1 */, {10, 22} /* halfway, 3 */,
                 {14, 23} /* 4: the last but one */, {18, 24}, {40, 24}};
    for (const auto &c : cases) {
        g_race.order[0].gates = c.gates;
        scene_update_flaggers();
        EXPECT_EQ(board(1).texture, c.card) << c.gates;
    }
    g_race.order_count = 0; // nobody in the standings yet
    scene_update_flaggers();
    EXPECT_EQ(board(1).texture, 21u);
}

TEST_F(SceneFlaggers, AFallenRiderFlagsTheCheckpointItPassesNextByTheLapRule)
{
    const struct {
        int gates, down;
        int flagged;            // checkpoint, -1 none
        unsigned first, second; // the course flaggers' boards
    } cases[] = {
        {1, 1, 1, 31, 42},
        {1, 0, -1, 31, 41},
        {8, 1, 4, 32, 41},              // lap entry 100004: checkpoint 4
        {2, 1, 2, 31, 42},              // first-lap entry 100002
        {RACE_GATE_MAX, 1, 4, 32, 41},  // far into the race, never past the lists
    };
    for (const auto &c : cases) {
        rider.down_flag = c.down;
        g_race.order[0].gates = c.gates;
        scene_update_flaggers();
        for (int i = 0; i < g_gates.checkpoint_count; i++)
            EXPECT_EQ(g_gates.checkpoints[i].hazard != 0, i == c.flagged) << c.gates << " " << i;
        EXPECT_EQ(board(2).texture, c.first) << c.gates;
        EXPECT_EQ(board(3).texture, c.second) << c.gates;
    }
    // A finished rider is not down.
    rider.down_flag = 1;
    rider.finished = 1;
    g_race.order[0].gates = 1;
    scene_update_flaggers();
    EXPECT_EQ(g_gates.checkpoints[1].hazard, 0);
}

} // namespace
