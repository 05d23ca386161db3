// The object, tile and decal tools without a window: timing gates with the
// course lists, billboards, statues, tile painting with corner matching over
// the tile table, and decals, each edit checked in the records and, where it
// is saved, in the saved file's text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "editor/billboards.h"
#include "editor/decals.h"
#include "editor/gates.h"
#include "editor/save.h"
#include "editor/statues.h"
#include "editor/tiles.h"
#include "terrain/decal.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

EditorWidgets &W = g_editor_widgets;
constexpr float PI = 3.14159265358979f;
constexpr int K_DELETE = 127;

// The pointer on a map point: at Zoom 1 a pixel of the 512-pixel window is
// a quarter foot, and the view's centre (128, 128) is the window's.
void point_map(float x, float z)
{
    ui_set_pointer((int)std::lround(FIX_WIDTH / 2 + (x - 128) * 4),
                   (int)std::lround(FIX_HEIGHT / 2 + (z - 128) * 4));
}

// A press and release of the edit button at a map point, with `steps`
// editor_update calls while held; the pointer moves to `to` first if given.
void press_at(float x, float z, int steps = 0, const float *to = nullptr)
{
    point_map(x, z);
    editor_input(K_EDIT, 1);
    if (to)
        point_map(to[0], to[1]);
    for (int i = 0; i < steps; i++)
        editor_update();
    editor_input(K_EDIT, 0);
}

// The text of a track file after a save.
std::string saved_file(const std::string &dir, const char *name)
{
    EXPECT_TRUE(editor_save()) << g_editor.status;
    return tmp_read_file(dir + "/" + name);
}

// The view shows map x 68..228 (the panel covers the rest) and z 64..192.
struct Objects : EditorTrack {
    void write_extra_files() override
    {
        ASSERT_TRUE(tmp_write_text(dir + "/timing_gates",
                                   "startinggate:\n[120 0 80] 0\n"
                                   "checkpoints:\n"
                                   "10 [100 0 100] [0 0 1]\n"
                                   "10 [150 0 100] [0 0 1]\n"
                                   "10 [150 0 150] [1 0 0]\n"
                                   "firstlap:\n1 100002 0\nnormallap:\n1 100002 0\n"));
    }
    std::string saved(const char *name) { return saved_file(dir, name); }
    static Billboard *billboard(int i) { return (Billboard *)mem_array_at(&g_billboards, i); }
    static const Statue *statue(int i) { return (const Statue *)mem_array_at(&g_statues, i); }
};

const std::string START_GATE = "startinggate:\n[120.000000 0.000000 80.000000] 0.000000\n";

// ---- Timing gates ----

TEST_F(Objects, GateMovedTurnedAndWidenedByItsHandles)
{
    key('9');
    ASSERT_EQ(g_editor.mode, EDITOR_TIMING_GATE);
    const float moved[2] = {110, 90};
    press_at(150, 100, 2, moved);
    EXPECT_EQ(g_editor.selected_gate, 1);
    // The end handle of gate 2 sits 10 ft along +x; dragged to 6 ft along -z.
    const float end[2] = {150, 144};
    press_at(160, 150, 2, end);
    EXPECT_EQ(g_editor.selected_gate, 2);
    EXPECT_EQ(g_editor.drag_part, 2);
    // Dragged onto its centre the end gives no direction: nothing changes.
    const float centre[2] = {150, 150};
    press_at(150, 144, 2, centre);
    EXPECT_EQ(g_editor.drag_part, 2);
    press_at(200, 180); // empty ground
    EXPECT_EQ(g_editor.selected_gate, -1);
    EXPECT_EQ(g_editor.drag_part, 0);
    EXPECT_EQ(saved("timing_gates"),
              START_GATE + "checkpoints:\n"
                           "10.000000 [100.000000 0.000000 100.000000] [0.000000 0.000000 1.000000]\n"
                           "10.000000 [110.000000 0.000000 90.000000] [0.000000 0.000000 1.000000]\n"
                           "6.000000 [150.000000 0.000000 150.000000] [0.000000 0.000000 -6.000000]\n"
                           "firstlap:\n1 100002 0 \nnormallap:\n1 100002 0 \n");
}

TEST_F(Objects, GatesAddedAndDeletedKeepTheCourseLists)
{
    key('9');
    press_at(150, 100); // gate 1 selected
    point_map(200, 100);
    key('a'); // after gate 1: index 2, the old 2 becomes 3
    EXPECT_EQ(g_editor.selected_gate, 2);
    point_map(100, 100);
    key('x'); // gate 0: the others move down
    EXPECT_EQ(g_editor.selected_gate, 1);
    EXPECT_EQ(saved("timing_gates"),
              START_GATE + "checkpoints:\n"
                           "10.000000 [150.000000 0.000000 100.000000] [0.000000 0.000000 1.000000]\n"
                           "10.000000 [200.000000 0.000000 100.000000] [0.000000 0.000000 1.000000]\n"
                           "10.000000 [150.000000 0.000000 150.000000] [1.000000 0.000000 0.000000]\n"
                           "firstlap:\n0 100001 100002 \nnormallap:\n0 100001 100002 \n");
    // Down to no course (each lap keeps a segment start), then a new one.
    point_map(150, 100);
    key(K_DELETE);
    EXPECT_EQ(g_gates.lap_gates[0], 0);
    EXPECT_EQ(g_gates.first_lap_segments, 1);
    for (float x : {200.0f, 150.0f}) {
        point_map(x, x == 200 ? 100 : 150);
        key('x');
    }
    EXPECT_EQ(g_gates.checkpoint_count, 0);
    EXPECT_EQ(g_editor.selected_gate, -1);
    point_map(90, 70);
    key('a');
    EXPECT_EQ(saved("timing_gates"),
              START_GATE + "checkpoints:\n"
                           "16.000000 [90.000000 0.000000 70.000000] [0.000000 0.000000 1.000000]\n"
                           "firstlap:\n0 \nnormallap:\n0 \n");
    EXPECT_EQ(gates_line_segment_count(), 2);
}

TEST_F(Objects, FrozenTerrainKeepsGatesStatuesAndTiles)
{
    terrain_set_frozen(g_terrain, 1);
    key('9');
    const float to[2] = {90, 120};
    press_at(100, 100, 2, to);
    point_map(100, 100);
    key('x');
    key('a');
    EXPECT_EQ(g_gates.checkpoint_count, 3);
    EXPECT_EQ(g_gates.checkpoints[0].pos[0], 100);
    int s = statue_add(90, 0, 120, 0, nullptr, nullptr, nullptr);
    editor_set_mode(EDITOR_STATUES);
    const float away[2] = {95, 125};
    press_at(90, 120, 2, away);
    EXPECT_EQ(statue(s)->pos[0], 90);
    key('d');
    point_map(90, 120);
    key('x');
    EXPECT_EQ(g_statues.count, s + 1);
    unsigned char before = g_terrain->tilemap[0];
    editor_tile_paint(g_terrain, 2, 2, 1, 1);
    EXPECT_EQ(g_terrain->tilemap[0], before);
    EXPECT_FALSE(g_editor.unsaved);
    terrain_set_frozen(g_terrain, 0);
}

// ---- Billboards ----

TEST_F(Objects, BillboardCopiedPaintedAndDeleted)
{
    int flagger = billboard_add(80, 0, 80, 2, 1, "@flag.png"); // before the file's
    billboard_mark_file_start();
    int file = billboard_add(100, 1.5f, 100, 4, 0.5f, "#ff8000#@tree.png");
    int bare = billboard_add(120, 0, 120, 4, 1, nullptr);
    billboard(5)->pos[0] = 150; // a roost sprite in view
    billboard(5)->pos[2] = 80;
    editor_set_mode(EDITOR_BILLBOARDS);
    EXPECT_EQ(g_editor.selected_billboard, -1) << "none at the start";
    press_at(200, 180);
    EXPECT_EQ(g_billboards.count, bare + 1) << "no selection, no copy";
    press_at(150, 80);
    EXPECT_EQ(g_editor.selected_billboard, -1) << "roost sprites are not picked";

    // A texture-less billboard is picked but not copied.
    press_at(120, 120);
    EXPECT_EQ(g_editor.selected_billboard, bare);
    press_at(200, 180);
    EXPECT_EQ(g_billboards.count, bare + 1);

    press_at(100, 100);
    EXPECT_EQ(g_editor.selected_billboard, file);
    EXPECT_EQ(W.height.value, 1.5);
    EXPECT_EQ(g_editor.last_billboard, -1);
    // A click on empty ground places a copy; dragging 40 ft on paints one
    // each r = Spacing x width x size = 2 ft, never within r of another.
    point_map(160, 180);
    editor_input(K_EDIT, 1);
    int first_copy = bare + 1;
    ASSERT_EQ(g_billboards.count, first_copy + 1);
    for (int k = 1; k <= 160; k++) {
        point_map(160 + k * 0.25f, 180);
        editor_update();
    }
    editor_input(K_EDIT, 0);
    int copies = g_billboards.count - first_copy;
    EXPECT_EQ(copies, 21);
    for (int i = first_copy; i < g_billboards.count; i++) {
        const Billboard *b = billboard(i);
        EXPECT_EQ(b->size, 4);
        EXPECT_EQ(b->width, 0.5f);
        EXPECT_EQ(b->pos[1], FIX_GROUND + 1.5f);
        EXPECT_STREQ(billboard_name(b), "@tree.png");
        EXPECT_EQ(b->tint[0] << 16 | b->tint[1] << 8 | b->tint[2], 0xff8000);
        for (int j = first_copy; j < i; j++)
            EXPECT_GE(std::hypot(b->pos[0] - billboard(j)->pos[0], b->pos[2] - billboard(j)->pos[2]),
                      2.0f);
    }
    EXPECT_EQ(g_editor.selected_billboard, file) << "the selection stays";
    EXPECT_EQ(g_editor.last_billboard, g_billboards.count - 1);

    // Delete over the flagger removes nothing; over a file billboard it
    // removes it with its sort entries, and the selections follow.
    point_map(80, 80);
    key('x');
    EXPECT_EQ(billboard(flagger)->pos[0], 80);
    int count = g_billboards.count, last = g_editor.last_billboard;
    point_map(120, 120);
    key(K_DELETE);
    EXPECT_EQ(g_billboards.count, count - 1);
    EXPECT_EQ(g_billboard_order.count, 2 * g_billboards.count);
    EXPECT_EQ(g_editor.selected_billboard, file);
    EXPECT_EQ(g_editor.last_billboard, last - 1);
    point_map(100, 100);
    key('x');
    EXPECT_EQ(g_editor.selected_billboard, -1);
    EXPECT_EQ(g_editor.last_billboard, last - 2);
    std::string want;
    for (int k = 0; k <= 20; k++)
        want += "[" + std::to_string(160 + 2 * k) +
                ".000000 1.500000 180.000000] 4.000000 0.500000 #ff8000#@tree.png\n";
    EXPECT_EQ(saved("billboards"), want);
}

// ---- Statues ----

TEST_F(Objects, StatuesMovedTurnedDuplicatedAndDeleted)
{
    int a = statue_add(100, 0.5f, 100, 0, "@post.zm", "@post.png", nullptr);
    int b = statue_add(150, 0, 150, -7, "@tree.zm", nullptr, nullptr);
    int facing = statue_add(80, 0, 180, 4, nullptr, nullptr, nullptr);
    editor_set_mode(EDITOR_STATUES);
    // The start gate's statue stands at (120, 77): it cannot be picked.
    press_at(120, 77);
    EXPECT_EQ(g_editor.selected_statue, -1);
    EXPECT_EQ(g_editor.drag_part, 0);
    point_map(90, 70);
    key('d');
    EXPECT_EQ(g_statues.count, facing + 1) << "nothing selected";

    const float moved[2] = {90, 80};
    press_at(100, 100, 2, moved);
    EXPECT_EQ(g_editor.selected_statue, a);
    EXPECT_EQ(statue(a)->pos[1], FIX_GROUND + 0.5f);
    // Each arrow's tip lies 4 pick sizes against the heading: dragged, the
    // statue turns away from the pointer; an upright one (at or below
    // -2 pi) stays 4 pi below, a facing one keeps its heading.
    float p4 = editor_pick_size() * 4;
    auto tip = [&](const Statue *s, int i) {
        return i ? s->pos[2] - std::cos(s->heading) * p4 : s->pos[0] - std::sin(s->heading) * p4;
    };
    const float east[2] = {160, 150};
    press_at(tip(statue(b), 0), tip(statue(b), 1), 2, east);
    EXPECT_EQ(g_editor.selected_statue, b);
    EXPECT_EQ(g_editor.drag_part, 2);
    EXPECT_FLOAT_EQ(statue(b)->heading, -PI / 2 - 4 * PI);
    const float west[2] = {70, 180};
    press_at(tip(statue(facing), 0), tip(statue(facing), 1), 2, west);
    EXPECT_EQ(g_editor.selected_statue, facing);
    EXPECT_EQ(statue(facing)->heading, 4);
    // The pointer on the statue itself turns nothing.
    const float onto[2] = {150, 150};
    press_at(tip(statue(b), 0), tip(statue(b), 1), 2, onto);
    EXPECT_FLOAT_EQ(statue(b)->heading, -PI / 2 - 4 * PI);

    press_at(90, 80);
    point_map(130, 170);
    key('d');
    EXPECT_EQ(g_statues.count, facing + 2);
    EXPECT_EQ(g_editor.selected_statue, a) << "the copy is not selected";
    press_at(130, 170);
    int copy = facing + 1;
    EXPECT_EQ(g_editor.selected_statue, copy);
    // Each statue deleted before the selection moves it down.
    point_map(80, 180);
    key('x');
    point_map(150, 150);
    key(K_DELETE);
    point_map(90, 80);
    key('x');
    EXPECT_EQ(g_editor.selected_statue, copy - 3);
    EXPECT_EQ(g_statues.count, g_first_file_statue + 1);
    EXPECT_EQ(saved("statues"), "[130.000000 0.500000 170.000000] 0.000000 @post.zm @post.png null\n");
    point_map(130, 170);
    key('x');
    EXPECT_EQ(g_editor.selected_statue, -1);
    EXPECT_EQ(g_statues.count, g_first_file_statue);
}

// ---- Tiles ----

// grass and dirt, transitions with dirt at the named corners, a second look
// of grass, and a tile whose second material is unknown.
struct Tiles : EditorTrack {
    Tiles()
    {
        fixture.tileinfo.clear();
        for (const char *name :
             {"grass.png", "dirt.png", "grass-dirt-0001.png", "grass-dirt-0011.png",
              "grass-dirt-0010.png", "grass-dirt-0101.png", "grass-dirt-1010.png",
              "grass-dirt-0100.png", "grass-dirt-1000.png", "grass-alt1.png",
              "grass-rock-0001.png"})
            fixture.tileinfo += std::string("texture ") + name + "\naddtile\n";
        fixture.tilemap.assign(64 * 64, 0);
    }
    static unsigned char tile(int x, int z) { return g_terrain->tilemap[z * 64 + x]; }
    static void set(int x, int z, int v) { g_terrain->tilemap[z * 64 + x] = (unsigned char)v; }
    static std::vector<unsigned char> tilemap()
    {
        return {g_terrain->tilemap, g_terrain->tilemap + 64 * 64};
    }
};
enum { GRASS, DIRT, D0001, D0011, D0010, D0101, D1010, D0100, D1000, GRASS_ALT, ROCKISH };

TEST_F(Tiles, CornerMatchingOverTheTileTable)
{
    ASSERT_EQ(g_terrain->tile_transition[ROCKISH], -256);
    EXPECT_EQ(W.tile.max, 1) << "two pure tiles";
    struct Case {
        int from, material, corners, want;
    } cases[] = {
        {GRASS, DIRT, 1, D0001},     {GRASS, DIRT, 3, D0011}, {D0001, DIRT, 2, D0011},
        {D0011, GRASS, 3, GRASS},    {D0101, DIRT, 10, DIRT}, {DIRT, DIRT, 1, DIRT},
        {GRASS, DIRT, 12, GRASS}, // no grass-dirt-1100: the tile stays
        {GRASS_ALT, DIRT, 8, D1000}, {ROCKISH, GRASS, 1, ROCKISH},
    };
    for (const Case &c : cases) {
        set(10, 10, c.from);
        editor_tile_set_corners(g_terrain, 10, 10, c.material, c.corners);
        EXPECT_EQ(tile(10, 10), c.want) << c.from << " " << c.material << " " << c.corners;
    }
}

TEST_F(Tiles, PaintedCellsMatchTheirNeighboursUpToTheLastRowAndColumn)
{
    // One cell's centre (grid point (21, 21)) within the brush: dirt there,
    // its neighbours dirt on the corners touching it where a tile has them.
    editor_tile_paint(g_terrain, 42, 42, 0.5f, DIRT);
    const int want[3][3] = {{D0001, D0011, D0010}, {D0101, DIRT, D1010}, {D0100, GRASS, D1000}};
    for (int dz = -1; dz <= 1; dz++)
        for (int dx = -1; dx <= 1; dx++)
            EXPECT_EQ(tile(10 + dx, 10 + dz), want[dz + 1][dx + 1]) << dx << " " << dz;
    EXPECT_EQ(tile(12, 10), GRASS);
    EXPECT_TRUE(g_editor.unsaved);
    EXPECT_TRUE(g_terrain->modified);

    // The far corner's cell: its centre is the last odd grid point, 127.
    editor_tile_paint(g_terrain, 254, 254, 0.5f, DIRT);
    EXPECT_EQ(tile(63, 63), DIRT);
    EXPECT_EQ(tile(62, 62), D0001);
    EXPECT_EQ(tile(63, 62), D0011);
    editor_tile_paint(g_terrain, 2, 2, 0.5f, DIRT);
    EXPECT_EQ(tile(0, 0), DIRT);

    // A material with no usable corner record paints nothing.
    std::vector<unsigned char> before = tilemap();
    editor_tile_paint(g_terrain, 100, 100, 8, ROCKISH);
    EXPECT_EQ(tilemap(), before);

    std::string saved = saved_file(dir, "tilemap");
    EXPECT_EQ(std::vector<unsigned char>(saved.begin(), saved.end()), before);
}

TEST_F(Tiles, EqualCornerRecordsAreDrawnAtRandomAndTheDragPacesItself)
{
    std::set<int> seen;
    for (unsigned seed = 1; seed <= 16; seed++) {
        srand(seed);
        set(20, 20, DIRT);
        editor_tile_paint(g_terrain, 82, 82, 0.5f, GRASS);
        seen.insert(tile(20, 20));
    }
    EXPECT_EQ(seen, (std::set<int>{GRASS, GRASS_ALT}));

    // Through the mode at 1 pixel of radius: applied on the press's first
    // step and every 32nd after.
    editor_set_mode(EDITOR_TILEMAP);
    W.radius.value = 1;
    W.tile.value = 1;
    point_map(122, 122);
    editor_input(K_EDIT, 1);
    editor_update();
    EXPECT_EQ(tile(30, 30), DIRT);
    set(30, 30, GRASS);
    for (int i = 1; i < 32; i++)
        editor_update();
    EXPECT_EQ(tile(30, 30), GRASS);
    editor_update();
    EXPECT_EQ(tile(30, 30), DIRT);
    editor_input(K_EDIT, 0);
}

// ---- Decals ----

struct Decals : EditorTrack {
    std::string decals = "[100 100] 0 8 1 @mark.png\n[200 100] 0 8 1 @other.png\n"
                         "[100 180] 0 8 1 @mark.png\n";
    void write_extra_files() override { ASSERT_TRUE(tmp_write_text(dir + "/decals", decals)); }
    static const Decal *decal(int i) { return (const Decal *)mem_array_at(&g_terrain->decals, i); }
    static int count() { return g_terrain->decals.count; }
    // Whether the grid lists decal i.
    static int listed(int i)
    {
        const GrowArray *l = decal_query(g_terrain, 0, 0, 256, 256);
        for (int k = 0; k < l->count; k++)
            if (*(const int *)mem_array_at(l, k) == i)
                return 1;
        return 0;
    }
};

TEST_F(Decals, AddedFlowedMovedTurnedAndDeleted)
{
    editor_set_mode(EDITOR_DECALS);
    ASSERT_EQ(count(), 3);
    // Empty ground: a copy of decal 0 there, pointing back at it ("Flow").
    press_at(100, 120);
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(g_editor.selected_decal, 3);
    EXPECT_TRUE(listed(3));
    // Dragging on: a decal each Spacing x size = 6 ft, each pointing back.
    point_map(100, 140);
    editor_input(K_EDIT, 1); // another copy at (100, 140)
    for (int k = 1; k <= 60; k++) {
        point_map(100, 140 + k * 0.25f);
        editor_update();
    }
    editor_input(K_EDIT, 0);
    ASSERT_EQ(count(), 7);
    for (int i = 5; i < 7; i++) {
        EXPECT_FLOAT_EQ(decal(i)->z, 140 + 6 * (i - 4));
        EXPECT_FLOAT_EQ(decal(i)->angle, PI);
        EXPECT_FLOAT_EQ(decal(i)->cos_angle, -1);
        EXPECT_TRUE(listed(i));
    }
    // 'd' with the pointer on the selected decal: on along its own way.
    point_map(100, 152);
    key('d');
    EXPECT_FLOAT_EQ(decal(7)->z, 158);
    EXPECT_FLOAT_EQ(decal(7)->angle, PI) << "flowed onto itself: its own direction";

    // Moved by its centre, turned by its arrow's tip.
    const float to[2] = {80, 80};
    press_at(200, 100, 2, to);
    EXPECT_EQ(g_editor.selected_decal, 1);
    EXPECT_EQ(decal(1)->x, 80);
    float p = editor_pick_size();
    const float east[2] = {90, 80};
    press_at(80, 80 - 4 * p, 2, east);
    EXPECT_EQ(g_editor.drag_part, 2);
    EXPECT_FLOAT_EQ(decal(1)->angle, -PI / 2);
    const float onto[2] = {80, 80};
    press_at(80 + 4 * p, 80, 2, onto);
    EXPECT_FLOAT_EQ(decal(1)->angle, -PI / 2) << "the pointer on the decal turns nothing";

    // Delete the one before the selection, then the selected one: the
    // selection moves down, then to the last decal of its kind.
    press_at(100, 152);
    EXPECT_EQ(g_editor.selected_decal, 6);
    point_map(100, 100);
    key('x');
    EXPECT_EQ(g_editor.selected_decal, 5);
    EXPECT_FALSE(listed(7));
    point_map(100, 152);
    key(K_DELETE);
    EXPECT_EQ(count(), 6);
    EXPECT_EQ(g_editor.selected_decal, 5);
    EXPECT_EQ(saved_file(dir, "decals"),
              "[80.000000 80.000000] -1.570796 8.000000 1.000000 @other.png\n"
              "[100.000000 180.000000] 0.000000 8.000000 1.000000 @mark.png\n"
              "[100.000000 120.000000] 3.141593 8.000000 1.000000 @mark.png\n"
              "[100.000000 140.000000] 3.141593 8.000000 1.000000 @mark.png\n"
              "[100.000000 146.000000] 3.141593 8.000000 1.000000 @mark.png\n"
              "[100.000000 158.000000] 3.141593 8.000000 1.000000 @mark.png\n");
}

TEST_F(Decals, HideDifferentFiltersPickingAndDeletingAndSurvivesAnEmptyList)
{
    editor_set_mode(EDITOR_DECALS);
    W.hide_different.index = 1;
    // Decal 1 is of another image: a press on it lays a copy of decal 0.
    press_at(200, 100);
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(decal(3)->name, decal(0)->name);
    // 'X' takes the decals of the selected kind within 50 ft: the copy
    // only; the selection goes to the last of its kind.
    point_map(200, 110);
    key('X');
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(g_editor.selected_decal, 2);
    EXPECT_TRUE(listed(1));
    EXPECT_FALSE(listed(3));
    W.hide_different.index = 0;
    press_at(200, 100);
    EXPECT_EQ(g_editor.selected_decal, 1);
    point_map(200, 100);
    key('x');
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(g_editor.selected_decal, 1) << "the last decal, none of its kind left";

    for (float z : {100.0f, 180.0f}) {
        point_map(100, z);
        key('x');
    }
    ASSERT_EQ(count(), 0);
    EXPECT_EQ(g_editor.selected_decal, 0);
    W.hide_different.index = 1;
    const float to[2] = {120, 120};
    press_at(100, 100, 3, to);
    for (int k : {(int)'d', (int)'x', (int)'X', K_DELETE})
        key(k);
    editor_draw();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(saved_file(dir, "decals"), "");
}

TEST_F(Objects, OnATrackWithoutDecalsNoneCanBeAdded)
{
    ASSERT_EQ(g_terrain->decals.items, nullptr);
    editor_set_mode(EDITOR_DECALS);
    press_at(100, 120, 3);
    key('d');
    key('X');
    EXPECT_EQ(g_terrain->decals.items, nullptr);
    EXPECT_FALSE(g_editor.unsaved);
    editor_save();
    EXPECT_FALSE(tmp_file_exists(dir + "/decals"));
}

} // namespace

namespace {

// Each copy's source lies in the list the copy grows: with the list full,
// adding moves it, so the source must be read first (the sanitiser sees a
// late read).
TEST_F(Decals, CopiesReadTheirSourceBeforeTheListGrows)
{
    while (g_billboards.count < g_billboards.capacity)
        billboard_add(100, 1, 100, 4, 1, "#102030#@tree.png");
    g_editor.selected_billboard = g_billboards.count - 1;
    ASSERT_GE(editor_billboard_copy(120, 120), 0);
    const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, g_billboards.count - 1);
    EXPECT_EQ(b->tint[0] << 16 | b->tint[1] << 8 | b->tint[2], 0x102030);
    EXPECT_EQ(b->height_offset, 1);

    while (g_statues.count < g_statues.capacity)
        statue_add(100, 2, 100, 1, "@post.zm", "@post.png", "@post.shp");
    g_editor.selected_statue = g_statues.count - 1;
    ASSERT_GE(editor_statue_duplicate(120, 120), 0);
    const Statue *s = (const Statue *)mem_array_at(&g_statues, g_statues.count - 1);
    EXPECT_EQ(s->height_offset, 2);
    EXPECT_STREQ(s->shape_name, "@post.shp");

    editor_set_mode(EDITOR_DECALS);
    g_editor.selected_decal = 0;
    point_map(100, 150);
    while (count() < g_terrain->decals.capacity)
        ASSERT_GE(editor_decal_add(0), 0);
    g_editor.selected_decal = 0;
    press_at(120, 120);
    EXPECT_EQ(decal(count() - 1)->name, decal(0)->name);
    EXPECT_EQ(decal(count() - 1)->size, 8);
}

} // namespace
