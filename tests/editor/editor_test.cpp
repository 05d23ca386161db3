// The editor core without a window: the undo ring, the level heights, the
// modes and their keys, the widget panel's layout, "edinfo", the checked
// selections, saving on disk with its failures, backups and the recovery of
// unsaved edits, and the refusal of a track too large.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/file.h"
#include "assets/image.h"
#include "editor/edinfo.h"
#include "editor/gradient.h"
#include "editor/save.h"
#include "editor/undo.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/tmpdir.h"

namespace fs = std::filesystem;

namespace {

// A reference to the live global, not a copy: what a test writes through it reaches the editor at
// once, and TearDown puts the values from before the test back out of saved_widgets.
EditorWidgets &W = g_editor_widgets;

// The 16-bit sample of the saved "terrain.png" at a grid point.
int saved_sample(const std::string &dir, int i, int j)
{
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    // An unreadable picture gives -1, as does a point outside it below. Real samples run from 0 to
    // 65535, so no valid sample can be mistaken for a failure.
    if (!image_read_png_gray16((dir + "/terrain.png").c_str(), &samples, &w, &h))
        return -1;
    int s = i < w && j < h ? samples[(size_t)j * w + i] : -1;
    // The reader hands over a buffer that belongs to the caller, so it is released here once the
    // sample has been copied out.
    free(samples);
    return s;
}

// ---- The undo ring ----

using Undo = EditorTrack;

TEST_F(Undo, RightAfterLoadThereIsNothingToUndo)
{
    std::vector<float> h = heights();
    std::vector<unsigned char> s = shading();
    // The ring already holds one state after start, the loaded track. That state is the floor:
    // Backspace can return to it but never past it.
    EXPECT_EQ(g_editor.undo_count, 1);
    key(K_BACKSPACE);
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
    EXPECT_EQ(heights(), h);
    EXPECT_EQ(shading(), s);
    EXPECT_EQ(g_terrain->lod_request, 1) << "no height change announced";
    EXPECT_FALSE(g_editor.unsaved);
}

// The stroke's press finds nothing changed since load and adds no state, so the ring holds just
// the loaded track and the stroke. The first undo therefore gives back the load exactly, and the
// second has nothing left.
TEST_F(Undo, AStrokeUndoneRestoresHeightsAndShading)
{
    std::vector<float> h = heights();
    std::vector<unsigned char> s = shading();
    stroke(64, 64, 3);
    ASSERT_NE(heights(), h);
    ASSERT_NE(shading(), s) << "the stroke relights its box";
    EXPECT_STREQ(g_editor.status, "OK") << "the release's snapshot";
    key(K_BACKSPACE);
    EXPECT_STREQ(g_editor.status, "Undo!");
    EXPECT_EQ(heights(), h);
    EXPECT_EQ(shading(), s);
    // A brush applies from the working heights, so they have to go back together with the
    // terrain's. If they kept the undone stroke, the next one would start from it and bring it
    // back.
    EXPECT_EQ(std::vector<float>(g_editor.working, g_editor.working + h.size()), h);
    key(K_BACKSPACE);
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
    EXPECT_EQ(heights(), h);
}

// Each stroke raises the middle by 1 ft from the state before it. The ring
// keeps the last eight states, so eight undos after nine strokes get back to
// the second stroke: the eighth finds no more levels. The save then holds
// that state.
TEST_F(Undo, NineStrokesEightUndosThenASave)
{
    // The middle passes through ten states, 10 ft at load and then 11 to 19. A ring of eight keeps
    // 12 to 19, so seven undos walk from 19 down to 12 and the eighth stays there.
    for (int k = 0; k < 9; k++)
        stroke(64, 64, 1);
    EXPECT_FLOAT_EQ(height(64, 64), FIX_GROUND + 9);
    for (int k = 0; k < 7; k++) {
        key(K_BACKSPACE);
        EXPECT_STREQ(g_editor.status, "Undo!") << k;
    }
    key(K_BACKSPACE);
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
    EXPECT_FLOAT_EQ(height(64, 64), FIX_GROUND + 2);
    // The brush has full strength within 3.5 ft, and points are 2 ft apart. The diagonal neighbour
    // is about 2.8 ft away and rises with the middle; the point two columns away is at 4 ft and
    // stays on the ground.
    EXPECT_FLOAT_EQ(height(63, 65), FIX_GROUND + 2);
    EXPECT_FLOAT_EQ(height(62, 64), FIX_GROUND);

    // Keys typed over the panel go to the hovered widget, so the pointer has to be on the map for
    // 's' to save.
    point_at(600, 300);
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    // The order, the spacing of the points, and the lowest and highest height. The untouched post
    // at 20 ft keeps the range at 10 to 20, which the samples below depend on.
    EXPECT_EQ(tmp_read_file(dir + "/terrain.hf"), "6 2.000000 10.000000 20.000000\n");
    // (12 - 10) / (20 - 10) of the range, rounded.
    EXPECT_EQ(saved_sample(dir, 64, 64), 13107);
    EXPECT_EQ(saved_sample(dir, 5, 5), 65535);
    EXPECT_EQ(saved_sample(dir, 0, 0), 0);
}

// The software ground method composes in memory; an undo marks for
// composition again only what the undo changed, and saving marks nothing.
struct UndoSoftware : EditorTrack {
    // Set in the constructor, because SetUp writes and loads the track from this field. Order 7
    // gives a two by two grid of level 6 textures, so a small stroke can leave some of them alone.
    UndoSoftware() { fixture = editor_track_fixture(7); }
};

TEST_F(UndoSoftware, UndoAndSaveLeaveTheRestOfTheGroundComposed)
{
    ASSERT_EQ(g_terrain->render_method, TERRAIN_RENDER_SOFTWARE);
    ASSERT_EQ(terrain_level6_side(g_terrain), 2);
    // Point (20, 20) and the brush around it lie well inside the first of the four textures.
    stroke(20, 20, 2);
    // The stroke has marked textures itself. Clearing the one byte that holds the four marks means
    // that any bit found afterwards comes from the undo.
    memset(g_terrain->level6_dirty, 0, 1);
    key(K_BACKSPACE);
    ASSERT_STREQ(g_editor.status, "Undo!");
    unsigned char after_undo = g_terrain->level6_dirty[0];
    EXPECT_EQ(after_undo, 0x01) << "only the texture under the stroke";
    key('s');
    ASSERT_STREQ(g_editor.status, "Saved!");
    // Compared with the value after the undo, not with zero: nothing has composed the texture
    // since, so its mark must still be there and no other may have joined it.
    EXPECT_EQ(g_terrain->level6_dirty[0], after_undo);
}

// ---- Level heights ----

struct Levels : EditorTrack {
    // A field that is not planar anywhere, so every diagonal shows.
    void write_extra_files() override
    {
        // SetUp calls this after writing the flat track and before loading, so the second write
        // replaces the flat samples with these.
        TrackFixture f = editor_track_fixture();
        int side = terrain_fixture_side(f);
        for (int r = 0; r < side; r++)
            for (int c = 0; c < side; c++)
                f.samples[(size_t)r * side + c] = (uint16_t)((c * c + 7 * r + (r * r) / 3) % 65536);
        // Chosen so that the range over 65535 steps is 65535 / 256 ft, which makes one sample step
        // exactly 1/256 ft.
        f.max = FIX_GROUND + 65535.0f / 256;
        ASSERT_TRUE(terrain_fixture_write(dir, f));
    }
};

// At the finest level a grid point must return its stored height, and a point between them must
// agree with terrain_height, which means that both split each cell along the same diagonal.
TEST_F(Levels, TheFullLevelIsTheTerrainsOwnTriangleRule)
{
    const Terrain *t = g_terrain;
    int n = t->order;
    for (int j = 0; j < 12; j++)
        for (int i = 0; i < 12; i++)
            EXPECT_FLOAT_EQ(editor_level_height_at(t, n, i, j), height(i, j)) << i << "," << j;
    // The steps are no multiples of the 2 ft cell, so the samples fall at changing places in their
    // cells and on both sides of the diagonals.
    for (float z = 0.3f; z < 20; z += 1.37f)
        for (float x = 0.1f; x < 20; x += 0.91f)
            EXPECT_NEAR(editor_level_height(t, n, x, z), terrain_height(t, x, z), 1e-3)
                << x << "," << z;
}

// At a cell's centre the terms of the shared corner cancel. For point (1, 1) the expected sum
// comes to the mean of H(0, 0) and H(2, 2); for (3, 1), in the neighbouring cell, to the mean of
// H(4, 0) and H(2, 2). The split thus turns from one cell to the next, and a wrong parity shows in
// these cases.
TEST_F(Levels, CoarserLevelsInterpolateTheirCellCorners)
{
    const Terrain *t = g_terrain;
    int n = t->order;
    auto H = [&](int i, int j) { return height(i, j); };
    struct Case {
        // The point is given in full-resolution grid steps, whatever the level. A cell of level L
        // is 2^(n - L) steps wide: with n = 6, level 5 has cells of 2, level 4 of 4, and level -1
        // one cell of 128.
        int level, i, j;
        float want;
    } cases[] = {
        // Cell side 2, cell (0, 0) of even parity: the diagonal from (2, 0).
        {n - 1, 1, 0, (H(0, 0) + H(2, 0)) / 2},
        {n - 1, 1, 1, H(2, 0) + (H(0, 0) - H(2, 0)) / 2 + (H(2, 2) - H(2, 0)) / 2},
        // Past the diagonal the far corner (0, 2) takes over.
        {n - 1, 0, 1, (H(0, 0) + H(0, 2)) / 2},
        // Cell (1, 0) of odd parity: the diagonal from (2, 0) to (4, 2).
        {n - 1, 3, 1, H(2, 0) + (H(4, 0) - H(2, 0)) / 2 + (H(2, 2) - H(2, 0)) / 2},
        {n - 1, 3, 0, (H(2, 0) + H(4, 0)) / 2},
        // Cell (0, 1) of odd parity: the diagonal from (0, 2).
        {n - 1, 1, 2, H(0, 2) + (H(2, 2) - H(0, 2)) / 2},
        // Cell side 4: a corner gives itself, a midpoint its corners' mean.
        {n - 2, 4, 4, H(4, 4)},
        {n - 2, 2, 0, (H(0, 0) + H(4, 0)) / 2},
        // The whole field in one cell of even parity, its diagonal from
        // (128, 0) to (0, 128).
        {-1, 64, 64, H(128, 0) + (H(0, 0) - H(128, 0)) / 2 + (H(128, 128) - H(128, 0)) / 2},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(editor_level_height_at(t, c.level, c.i, c.j), c.want, 1e-3)
            << "level " << c.level << " at " << c.i << "," << c.j;
}

TEST_F(Levels, TheyReadTheStateOfTheLastSnapshot)
{
    const Terrain *t = g_terrain;
    float before = editor_level_height_at(t, t->order, 30, 30);
    point_at(600, 300);
    editor_input(K_EDIT, 1);
    // The height is written directly and editor_update is not called, so the brush adds nothing of
    // its own and the difference is exactly 5 ft.
    editor_height_write(g_terrain, 30, 30, before + 5);
    editor_heights_changed(g_terrain, 30, 30, 30, 30);
    EXPECT_FLOAT_EQ(editor_level_height_at(t, t->order, 30, 30), before) << "mid-stroke";
    // The release ends the stroke and takes the snapshot, and only then do the levels see the new
    // height.
    editor_input(K_EDIT, 0);
    EXPECT_FLOAT_EQ(editor_level_height_at(t, t->order, 30, 30), before + 5);
}

// ---- Modes, keys and widgets ----

using Modes = EditorTrack;

TEST_F(Modes, NumberKeysSelectTheirModesAndSnapshotTheChange)
{
    const struct {
        int key, mode;
    } cases[] = {
        {'1', EDITOR_SMOOTH},           {'2', EDITOR_SNAP},
        {'3', EDITOR_GRADIENT_LINEAR_PAINT}, {'4', EDITOR_GRADIENT_LINEAR_ADD},
        {'5', EDITOR_GRADIENT_RADIAL_PAINT}, {'6', EDITOR_GRADIENT_RADIAL_ADD},
        {'7', EDITOR_GRADIENT_PLACEMENT},    {'8', EDITOR_GRADIENT_EDIT},
        {'9', EDITOR_TIMING_GATE},
    };
    point_at(600, 300);
    // Each case asks for a mode other than the one before it, so every key press is a real change
    // of mode.
    for (const auto &c : cases) {
        // Heights changed and not yet snapshot: the change of mode takes one.
        editor_height_write(g_terrain, 10, 10, height(10, 10) + 1);
        editor_heights_changed(g_terrain, 10, 10, 10, 10);
        int count = g_editor.undo_count;
        EXPECT_EQ(key(c.key), 1);
        EXPECT_EQ(g_editor.mode, c.mode) << (char)c.key;
        EXPECT_STREQ(g_editor.status, "OK");
        // The count starts at 1 and grows with each change until the ring is full. With eight
        // levels the seventh change fills it, and the last two push out the oldest state while the
        // count stays.
        EXPECT_EQ(g_editor.undo_count, count < UNDO_LEVELS ? count + 1 : count) << (char)c.key;
        EXPECT_FALSE(g_editor.modified);
    }
    // The same mode again takes no snapshot.
    editor_height_write(g_terrain, 10, 10, height(10, 10) + 1);
    editor_heights_changed(g_terrain, 10, 10, 10, 10);
    // The mode is already the timing gate one, so the pending change stays without a snapshot and
    // the status falls back to naming the key.
    key('9');
    EXPECT_TRUE(g_editor.modified);
    EXPECT_STREQ(g_editor.status, "Pressed 0x39 ('9')");
}

TEST_F(Modes, EveryModeButtonSelectsItsMode)
{
    for (int m = EDITOR_MODE_COUNT - 1; m >= 0; m--) {
        // point_at_widget reads the rectangles of the last layout, so the panel is drawn again
        // after each change of mode and before the next click.
        editor_draw();
        point_at_widget(EDW_MODE + m);
        click();
        EXPECT_EQ(g_editor.mode, m) << g_editor_modes[m].label;
        EXPECT_STREQ(W.modes[m].label, g_editor_modes[m].label);
    }
}

// Slot i spans -(1.5 i + 1) .. -1.5 i of 64 units down the window, x 0.5 ..
// 20.5; a mode's own widgets come after the "Actual Radius" label and the
// others have no rectangle.
TEST_F(Modes, ThePanelLaysOutEachModesWidgets)
{
    // At 512 pixels a unit is 8 pixels. Slot 23 therefore starts at 34.5 units, pixel 276, and
    // ends at pixel 284, and every widget runs from x 4 to 164.
    const float unit = FIX_HEIGHT / 64.0f;
    auto slot_rect = [&](float top_units) {
        return UiRect{(int32_t)(0.5f * unit), (int32_t)(top_units * unit),
                      (int32_t)(20.5f * unit), (int32_t)((top_units + 1) * unit)};
    };
    const struct {
        int mode;
        // Widgets of a mode that are missing from this list are expected to have no rectangle. The
        // extra 0.75 in some tops is a gap of 6 pixels above that group.
        std::vector<std::pair<int, float>> shown; // widget id, top in units
    } cases[] = {
        {EDITOR_RAISE, {}},
        {EDITOR_BILLBOARDS, {{EDW_BILLBOARD_SPACING, 1.5f * 23}, {EDW_HEIGHT, 1.5f * 24}}},
        {EDITOR_GRADIENT_PLACEMENT,
         {{EDW_NEW_GRADIENT, 1.5f * 23}, {EDW_COPY_GRADIENT, 1.5f * 24}}},
        {EDITOR_GRADIENT_EDIT,
         {{EDW_SEGMENT_TYPE, 1.5f * 23},
          {EDW_GRANULARITY, 1.5f * 24},
          {EDW_FROM_TERRAIN, 1.5f * 25 + 0.75f},
          {EDW_FLATTEN, 1.5f * 26 + 0.75f}}},
        {EDITOR_TILEMAP, {{EDW_TILE, 1.5f * 23}}},
        {EDITOR_DECALS,
         {{EDW_DECAL_SPACING, 1.5f * 23},
          {EDW_ORIENTATION, 1.5f * 24},
          {EDW_HIDE_DIFFERENT, 1.5f * 25}}},
    };
    for (const auto &c : cases) {
        g_editor.mode = c.mode;
        editor_draw();
        // The widgets up to the radius are common to all modes and must not move when the mode
        // changes.
        for (int id = 0; id <= EDW_RADIUS; id++) {
            UiRect want = slot_rect(1.5f * id), got = *g_editor_hit_list[id];
            EXPECT_EQ(got.left, want.left) << id;
            EXPECT_EQ(got.top, want.top) << id;
            EXPECT_EQ(got.right, want.right) << id;
            EXPECT_EQ(got.bottom, want.bottom) << id;
        }
        for (int id = EDW_BILLBOARD_SPACING; id < EDW_DUMMY; id++) {
            const UiRect &got = *g_editor_hit_list[id];
            // Real tops are positive, so -1 can stand for a widget this mode does not show.
            float top = -1;
            for (const auto &s : c.shown)
                if (s.first == id)
                    top = s.second;
            if (top < 0) {
                // A left edge of -1 marks a rectangle without area, so a widget hidden in this
                // mode cannot take a click meant for another.
                EXPECT_EQ(got.left, -1) << "mode " << c.mode << " widget " << id;
                continue;
            }
            UiRect want = slot_rect(top);
            EXPECT_EQ(got.top, want.top) << "mode " << c.mode << " widget " << id;
            EXPECT_EQ(got.bottom, want.bottom) << "mode " << c.mode << " widget " << id;
        }
        // The last entry stands for the panel's background. It covers the full height but ends at
        // pixel 160, a little short of the widgets' right edge at 164.
        const UiRect &panel = *g_editor_hit_list[EDW_DUMMY];
        EXPECT_EQ(panel.right, (int32_t)(20 * unit));
        EXPECT_EQ(panel.bottom, FIX_HEIGHT);
    }
}

// The view opened with the pointer resting on the panel: the first hover
// test came before the panel was laid out. The click after the panel is
// drawn still takes the button under the pointer, not the map below.
TEST_F(Modes, AButtonDrawnUnderARestingPointerTakesTheClick)
{
    editor_draw();
    // A copy, because the loop below empties the very rectangle it was read from.
    const UiRect button = W.modes[EDITOR_BILLBOARDS].rect;
    // Puts the hit list back to its state before the first drawn frame, when no widget can be hit.
    for (int id = 0; id < EDW_COUNT; id++)
        *(UiRect *)g_editor_hit_list[id] = UI_RECT_EMPTY;
    point_at((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    editor_update();
    EXPECT_EQ(g_editor.hovered, -1);
    std::vector<float> before = heights();
    // This draw lays the panel out again while the pointer rests. The click has to look up the
    // widget anew: with the old hover of -1 it would count as a press on the map and raise the
    // ground.
    editor_draw();
    click();
    EXPECT_EQ(g_editor.mode, EDITOR_BILLBOARDS);
    EXPECT_EQ(heights(), before);
}

TEST_F(Modes, APressOnThePanelBackgroundNeverReachesTheMap)
{
    // Five pixels above the window's bottom edge, far below the last widget but still within the
    // panel's width.
    point_at(5, FIX_HEIGHT - 5);
    editor_input(K_EDIT, 1);
    EXPECT_EQ(g_editor.hovered, EDW_DUMMY);
    // A drag that began on the panel holds the widget's number together with a flag, which tells
    // it from a drag on the map until the release sets it back to 0.
    EXPECT_EQ(g_editor.drag, EDW_DUMMY | EDITOR_DRAG_WIDGET);
    editor_input(K_EDIT, 0);
    EXPECT_EQ(g_editor.drag, 0);
    EXPECT_EQ(g_editor.undo_count, 1);
    // A typed key over the panel goes to the hovered widget, not the map.
    key('s');
    EXPECT_STREQ(g_editor.status, "Pressed 0x73 ('s')");
    EXPECT_FALSE(tmp_file_exists(dir + "/edinfo"));
}

TEST_F(Modes, ZoomStrengthAndPanKeys)
{
    point_at(600, 300);
    // More presses than the range has steps, here and below, so both ends of the zoom are shown to
    // hold.
    for (int i = 0; i < 20; i++)
        key('=');
    EXPECT_EQ(W.zoom.value, 8);
    for (int i = 0; i < 30; i++)
        key('-');
    EXPECT_EQ(W.zoom.value, -3);
    W.zoom.value = 1;
    for (int i = 0; i < 10; i++)
        key(']');
    // The keys go beyond the slider's own range; the limit is the width of the track, 256 ft for
    // this fixture.
    EXPECT_EQ(W.strength.value, g_terrain->size) << "past the slider, up to the track size";
    W.strength.value = 0.25;
    key('[');
    EXPECT_EQ(W.strength.value, 0.125);

    // A quarter of the visible height: 256 / 2 / 4 ft.
    float x = g_editor.view_x, z = g_editor.view_z;
    // At zoom 1 the window shows 128 ft from top to bottom, so an arrow key moves the view by 32
    // ft. Up lowers z, since z grows down the window.
    EXPECT_EQ(key(K_LEFT), 1);
    EXPECT_EQ(key(K_UP), 1);
    EXPECT_FLOAT_EQ(g_editor.view_x, x - 32);
    EXPECT_FLOAT_EQ(g_editor.view_z, z - 32);
    EXPECT_EQ(editor_input(K_LEFT, 0), 0) << "releases go on";
    EXPECT_EQ(key(9), 0) << "Tab is the frame loop's";
    EXPECT_EQ(key(0x1010), 0);

    // The pan button drags the map under the pointer.
    editor_input(K_PAN, 1);
    point_at(500, 250);
    editor_update();
    // The pointer went 100 pixels left and 50 up at 128 / 512 = 0.25 ft a pixel. The view moves
    // the opposite way, 25 ft right and 12.5 ft down, so that the ground stays under the pointer.
    EXPECT_FLOAT_EQ(g_editor.view_x, x - 32 + 100 * 128.0f / FIX_HEIGHT);
    EXPECT_FLOAT_EQ(g_editor.view_z, z - 32 + 50 * 128.0f / FIX_HEIGHT);
    editor_input(K_PAN, 0);
}

// The scale between feet and pixels divides by the window's height, so a height of 0 has to be
// caught before any mapping. The size needs no restoring, as start() sets it for each test.
TEST_F(Modes, AWindowWithoutHeightMapsAndEditsNothing)
{
    ui_set_screen_size(FIX_WIDTH, 0);
    // Values the test can recognise: a refused mapping must leave the output as it was.
    float m[2] = {-1, -1};
    EXPECT_EQ(editor_screen_to_map(m, 400, 0), 0);
    EXPECT_EQ(m[0], -1);
    float outer, inner;
    editor_brush_radii(&outer, &inner);
    EXPECT_EQ(outer, 0);
    float x = g_editor.view_x;
    editor_input(K_PAN, 1);
    point_at(100, 0);
    editor_update();
    EXPECT_EQ(g_editor.view_x, x);
    editor_input(K_PAN, 0);
    int count = g_editor.undo_count;
    // A pending change makes the next check meaningful: a press accepted on the map would take a
    // snapshot of it and raise the count.
    editor_height_write(g_terrain, 10, 10, 50);
    editor_heights_changed(g_terrain, 10, 10, 10, 10);
    click();
    EXPECT_EQ(g_editor.undo_count, count) << "no press on the map, no snapshot";
    EXPECT_EQ(g_editor.drag, 0);
    editor_draw();
}

// ---- Selections ----

using Selections = EditorTrack;

TEST_F(Selections, GradientCommandsNeedAGradient)
{
    g_editor.mode = EDITOR_GRADIENT_PLACEMENT;
    editor_draw();
    for (int id : {EDW_COPY_GRADIENT}) {
        point_at_widget(id);
        click();
        EXPECT_STREQ(g_editor.status, "No gradient selected") << id;
    }
    g_editor.mode = EDITOR_GRADIENT_EDIT;
    editor_draw();
    for (int id : {EDW_FROM_TERRAIN, EDW_FLATTEN}) {
        point_at_widget(id);
        click();
        EXPECT_STREQ(g_editor.status, "No gradient selected") << id;
    }
    point_at(600, 300);
    key('f');
    EXPECT_STREQ(g_editor.status, "No gradient selected");
    // A stale selection is no selection.
    g_editor.selected_gradient = 3;
    key('f');
    EXPECT_STREQ(g_editor.status, "No gradient selected");
    EXPECT_EQ(g_editor.gradients.count, 0);

    // The segment type goes to the selected point only.
    editor_new_gradient();
    editor_draw();
    point_at_widget(EDW_SEGMENT_TYPE);
    click();
    EXPECT_EQ(W.segment_type.index, 1);
    EXPECT_EQ(editor_profile_type(0), SEGMENT_LINE) << "no point selected";
    g_editor.selected_point = 0;
    // The widget stood at Curve after the first click, so these two go to Line and back to Curve,
    // and now each one also sets the type of point 0.
    click();
    click();
    EXPECT_EQ(editor_profile_type(0), SEGMENT_CURVE);
    // The profile has two points, so 7 is out of range: the click may turn the widget but must
    // neither write past the types nor add a point.
    g_editor.selected_point = 7;
    click();
    EXPECT_EQ(editor_profile_count(), 2);
}

TEST_F(Selections, BillboardHeightNeedsABillboard)
{
    g_editor.mode = EDITOR_BILLBOARDS;
    g_editor.selected_billboard = g_billboards.count; // one past the end
    editor_draw();
    point_at_widget(EDW_HEIGHT);
    key(K_RIGHT);
    // The slider itself moves by its step of 0.25 even with nothing to apply it to; just the track
    // stays as it was.
    EXPECT_EQ(W.height.value, 0.25);
    EXPECT_FALSE(g_editor.unsaved);

    int b = billboard_add(40, 0, 40, 4, 1, NULL);
    g_editor.selected_billboard = b;
    key(K_RIGHT);
    const Billboard *bb = (const Billboard *)mem_array_at(&g_billboards, b);
    // The second press takes the slider from 0.25 to 0.5. The billboard gets the slider's value,
    // not the last step, and stands that far above the ground at 10 ft.
    EXPECT_FLOAT_EQ(bb->height_offset, 0.5f);
    EXPECT_FLOAT_EQ(bb->pos[1], FIX_GROUND + 0.5f);
    EXPECT_TRUE(g_editor.unsaved);
    W.height.value = 0;
}

// ---- Profiles ----

TEST_F(Selections, SlopeLabelsOfEveryPoint)
{
    struct Case {
        std::vector<ProfilePoint> points;
        // A point's type belongs to the segment that leaves it for the next point, so the last
        // point's type shapes nothing. In the four-point case the segments slope 0.5, -0.5 and 1:
        // point 1 gets the mean 0, and point 2, which starts a Line, gets 1.
        std::vector<uint8_t> types;
        std::vector<float> slopes;
    } cases[] = {
        {{{0, 3}}, {SEGMENT_LINE}, {0}},
        {{{0, 0}, {10, 5}}, {SEGMENT_LINE, SEGMENT_LINE}, {0.5f, 0.5f}},
        // Line points take the following segment; the last the preceding.
        {{{0, 0}, {10, 5}, {20, 0}},
         {SEGMENT_LINE, SEGMENT_LINE, SEGMENT_LINE},
         {0.5f, -0.5f, -0.5f}},
        // A Curve point between Curves takes the mean; after a Line, the
        // Line's slope; a Curve before a Line meets it with its slope.
        {{{0, 0}, {10, 5}, {20, 0}, {30, 10}},
         {SEGMENT_CURVE, SEGMENT_CURVE, SEGMENT_LINE, SEGMENT_CURVE},
         {0.5f, 0, 1, 1}},
        {{{0, 0}, {10, 5}, {20, 0}},
         {SEGMENT_LINE, SEGMENT_CURVE, SEGMENT_CURVE},
         {0.5f, 0.5f, -0.5f}},
    };
    for (const Case &c : cases) {
        editor_new_gradient();
        Gradient *g = editor_selected_gradient();
        // Drops the two points a new gradient starts with. Points and types are parallel arrays,
        // so both counts are reset together or their indices would no longer match.
        g->points.count = g->types.count = 0;
        for (size_t k = 0; k < c.points.size(); k++)
            ASSERT_TRUE(editor_profile_append(g, c.points[k].distance, c.points[k].height,
                                              c.types[k]));
        for (size_t k = 0; k < c.slopes.size(); k++)
            EXPECT_FLOAT_EQ(editor_profile_point_slope((int)k), c.slopes[k])
                << c.points.size() << " points, point " << k;
    }
}

TEST_F(Selections, ProfilesEvaluateLinesAndCurves)
{
    editor_new_gradient();
    Gradient *g = editor_selected_gradient();
    g->points.count = g->types.count = 0;
    editor_profile_append(g, 0, 0, SEGMENT_LINE);
    editor_profile_append(g, 10, 5, SEGMENT_CURVE);
    editor_profile_append(g, 20, 5, SEGMENT_LINE);
    EXPECT_FLOAT_EQ(editor_profile_eval(-4), 0) << "the first height before the first point";
    EXPECT_FLOAT_EQ(editor_profile_eval(4), 2);
    EXPECT_FLOAT_EQ(editor_profile_eval(25), 5) << "the last height beyond";
    // The Curve from (10, 5) to (20, 5) leaves with the Line's slope 0.5 and
    // arrives level: 5 + 0.5 L (t - 2 t^2 + t^3) with L = 10.
    EXPECT_NEAR(editor_profile_eval(15), 5 + 5 * (0.5f - 0.5f + 0.125f), 1e-5);
    EXPECT_NEAR(editor_profile_hermite(1, 0), 5, 1e-6);
    EXPECT_NEAR(editor_profile_hermite(1, 1), 5, 1e-6);
    // Linear along the axis (x0 .. x0 + 50), radial behind the start.
    float x0 = g->x0, z0 = g->z0;
    // Only the distance along the axis counts here: 4 ft at a slope of 0.5 is 2 ft high, and the
    // 30 ft to the side change nothing.
    EXPECT_FLOAT_EQ(editor_gradient_linear(x0 + 4, z0 + 30), 2);
    // Both radial points lie 4 ft off the axis line and read the profile at 4, one of them 100 ft
    // behind the start. A distance measured from the start point itself would read past the last
    // point and give 5.
    EXPECT_FLOAT_EQ(editor_gradient_radial(x0 - 100, z0 + 4), 2);
    EXPECT_FLOAT_EQ(editor_gradient_radial(x0, z0 + 4), 2);
}

TEST_F(Selections, CopyAndSetFromTerrain)
{
    editor_new_gradient();
    // Held by value, so the comparison does not depend on where the first gradient lies after the
    // list has grown. Only its coordinates are used.
    Gradient src = *editor_selected_gradient();
    editor_gradient_copy();
    ASSERT_EQ(g_editor.gradients.count, 2);
    EXPECT_EQ(g_editor.selected_gradient, 1);
    const Gradient *copy = editor_selected_gradient();
    EXPECT_FLOAT_EQ(copy->x0, src.x0);
    EXPECT_FLOAT_EQ(copy->z0, src.z0 - 10) << "10 ft to the side";
    EXPECT_EQ(copy->points.count, 2);

    // Flat ground: two points joined by a Line.
    editor_gradient_from_terrain();
    ASSERT_EQ(editor_profile_count(), 2);
    EXPECT_EQ(editor_profile_type(0), SEGMENT_LINE);
    EXPECT_FLOAT_EQ(editor_profile_point(0)->height, FIX_GROUND);
    EXPECT_FLOAT_EQ(editor_profile_point(1)->distance, 50);
}

// ---- "edinfo" ----

struct Edinfo : EditorTrack {
    std::string text;
    void write_extra_files() override { ASSERT_TRUE(tmp_write_text(dir + "/edinfo", text)); }
    // Starts the editor again on the terrain already loaded, since "edinfo" is read by
    // editor_init. The old session ends first, before the new text is in place.
    void load(const std::string &t)
    {
        editor_free();
        text = t;
        write_extra_files();
        editor_init(g_terrain);
    }
    const Gradient *gradient(int i) const
    {
        return (const Gradient *)mem_array_at(&g_editor.gradients, i);
    }
    std::vector<float> points(int i) const
    {
        std::vector<float> out;
        const Gradient *g = gradient(i);
        // Without a gradient the list stays empty, which is what the case with no gradients
        // expects when it asks for index -1.
        for (int k = 0; g && k < g->points.count; k++) {
            const ProfilePoint *p = (const ProfilePoint *)mem_array_at(&g->points, k);
            out.push_back(p->distance);
            out.push_back(p->height);
            out.push_back(*(const uint8_t *)mem_array_at(&g->types, k));
        }
        return out;
    }
};

TEST_F(Edinfo, ReaderCases)
{
    // Long enough that a reader with a short line buffer would take the line in pieces. The
    // add_point behind the blanks still belongs to that line and must not count as a line of its
    // own.
    const std::string long_tail(1500, ' ');
    const struct {
        const char *name;
        std::string text;
        int gradients;
        std::vector<float> last; // distance, height, type of each point of the last
    } cases[] = {
        {"axis only", "add_gradient 0 0 50 0\n", 1, {}},
        {"two points", "add_gradient 0 0 50 0\nadd_point 0 0 1\nadd_point 1 50 2\n", 1,
         {0, 1, 0, 50, 2, 1}},
        {"type 2 is a Line", "add_gradient 1 2 3 4\nadd_point 2 5 6\n", 1, {5, 6, 0}},
        {"blanks and CR LF", "  \tadd_gradient\t1 2 3 4\r\n   add_point 1 5 6\r\n", 1, {5, 6, 1}},
        {"points before a gradient", "add_point 1 5 6\nadd_gradient 1 2 3 4\n", 1, {}},
        {"not a keyword", "add_gradientx 1 2 3 4\nadd_gradient 1 2 3\n", 0, {}},
        {"not finite", "add_gradient nan 0 50 0\nadd_gradient 0 0 50 0\nadd_point 0 inf 1\n"
                       "add_point 0 1 -inf\nadd_point 0 2 3\n",
         1, {2, 3, 0}},
        {"distance must grow", "add_gradient 0 0 50 0\nadd_point 0 5 1\nadd_point 0 5 2\n"
                               "add_point 0 4 3\nadd_point 0 6 4\n",
         1, {5, 1, 0, 6, 4, 0}},
        {"the rest of a long line", "add_gradient 0 0 50 0\nadd_point 0 1 1" + long_tail +
                                        "add_point 0 9 9\nadd_point 0 2 2\n",
         1, {1, 1, 0, 2, 2, 0}},
        {"second gradient selected", "add_gradient 0 0 1 0\nadd_gradient 5 5 6 6\n", 2, {}},
    };
    // A line that cannot be used is passed over without ending the read or changing the status. So
    // a point at distance 5 or 4 after one at 5 is dropped, while the next at 6 is still taken.
    for (const auto &c : cases) {
        load(c.text);
        EXPECT_EQ(g_editor.gradients.count, c.gradients) << c.name;
        // The last gradient read becomes the selected one, and an empty list leaves -1, no
        // selection.
        EXPECT_EQ(g_editor.selected_gradient, c.gradients - 1) << c.name;
        EXPECT_EQ(points(c.gradients - 1), c.last) << c.name;
        EXPECT_STREQ(g_editor.status, "OK");
    }
}

TEST_F(Edinfo, WrittenAsReadByteForByte)
{
    // The text is already in the writer's own form, with six decimals and the type before the
    // distance. Its numbers are exact in binary, so no rounding can change a digit. The second
    // gradient has no points and must still be kept.
    const std::string text = "add_gradient 10.500000 20.250000 60.500000 20.250000\n"
                             "add_point 0 0.000000 0.000000\n"
                             "add_point 1 12.125000 -3.500000\n"
                             "add_point 0 50.000000 4.000000\n"
                             "add_gradient 0.000000 0.000000 0.000000 50.000000\n";
    load(text);
    ASSERT_EQ(g_editor.gradients.count, 2);
    ASSERT_TRUE(editor_write_edinfo());
    EXPECT_EQ(tmp_read_file(dir + "/edinfo"), text);
    load(tmp_read_file(dir + "/edinfo"));
    ASSERT_TRUE(editor_write_edinfo());
    EXPECT_EQ(tmp_read_file(dir + "/edinfo"), text);
}

// ---- Saving ----

using Save = EditorTrack;

TEST_F(Save, EveryFileInPlaceWithBackupsOnTheFirstSave)
{
    editor_new_gradient();
    stroke(64, 64, 2);
    point_at(600, 300);
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_FALSE(g_editor.unsaved);
    for (const char *name : {"billboards", "timing_gates", "terrain.hf", "terrain.png",
                             "shading.ppm", "shadingx2.ppm", "tilemap", "statues", "edinfo"})
        EXPECT_TRUE(tmp_file_exists(dir + "/" + name)) << name;
    // The per-user files the first save replaced, kept once.
    EXPECT_EQ(tmp_read_file(dir + "/terrain.hf.~1~").substr(0, 2), "6 ");
    EXPECT_TRUE(tmp_file_exists(dir + "/tilemap.~1~"));
    EXPECT_FALSE(tmp_file_exists(dir + "/edinfo.~1~")) << "there was none";
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_FALSE(tmp_file_exists(dir + "/terrain.hf.~2~")) << "later saves keep none";
    EXPECT_FALSE(tmp_file_exists(dir + "/edinfo.~1~"));
    // No file with ".old" in its name may be left once the new files are in place.
    for (const auto &f : editor_folder(dir))
        EXPECT_EQ(f.first.find(".old"), std::string::npos) << f.first;
    // The saved track loads as it was edited.
    float edited = height(64, 64);
    terrain_free(g_terrain);
    ASSERT_TRUE(terrain_load(g_terrain, "@fix", TERRAIN_RENDER_SOFTWARE));
    // The saved range is 10 to 20 ft in 65535 steps, about 0.00015 ft each, so rounding stays well
    // within the tolerance.
    EXPECT_NEAR(height(64, 64), edited, 1e-3);
}

TEST_F(Save, AFolderInPlaceOfTheHeightsChangesNothing)
{
    stroke(64, 64, 2);
    fs::remove(dir + "/terrain.hf");
    // A folder cannot be opened for writing whatever the user's rights, so the failure also comes
    // when the tests run as root.
    fs::create_directory(dir + "/terrain.hf");
    // Taken after the swap, with every file's bytes, so the later comparison also finds a file
    // that was rewritten in place.
    auto before = editor_folder(dir);
    point_at(600, 300);
    key('s');
    EXPECT_STREQ(g_editor.status, "Can't open 'terrain.hf'");
    std::vector<std::string> m = messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), "Can't open 'terrain.hf'");
    EXPECT_EQ(editor_folder(dir), before) << "no file written, kept or left behind";
    // The edits are still only in memory, so the flag must stay set for a later save or for the
    // recovery on closing.
    EXPECT_TRUE(g_editor.unsaved);
}

TEST_F(Save, UnsavedEditsAreKeptInARecoveryTrack)
{
    ASSERT_TRUE(tmp_write_text(dir + "/desc", "Fixture Hill\n"));
    stroke(64, 64, 4);
    float edited = height(64, 64);
    // Race set-up may have named the next track already.
    track_files_set_dir("next");
    editor_free();
    std::vector<std::string> m = messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), "Unsaved edits kept in 'fix/recovery'");
    EXPECT_EQ(tmp_read_file(dir + "/recovery/desc"), "Fixture Hill (recovered)\n");
    EXPECT_EQ(tmp_read_file(dir + "/recovery/tileinfo"), tmp_read_file(dir + "/tileinfo"));
    EXPECT_FLOAT_EQ(height(64, 64), edited) << "the track itself untouched";
    EXPECT_EQ(tmp_read_file(dir + "/terrain.hf").substr(0, 1), "6");
    // The recovery folder is a track of its own.
    terrain_free(g_terrain);
    // Loading it like any other track shows that the folder is complete and does not lean on files
    // of its parent.
    ASSERT_TRUE(terrain_load(g_terrain, "@fix/recovery", TERRAIN_RENDER_SOFTWARE));
    EXPECT_NEAR(height(64, 64), edited, 1e-3);
}

TEST_F(Save, PovKeyExportsTheTrack)
{
    point_at(600, 300);
    key('p');
    EXPECT_STREQ(g_editor.status, "Pov!");
    EXPECT_NE(tmp_read_file(dir + "/track.pov").find("#declare ground"), std::string::npos);
    fs::remove(dir + "/track.pov");
    // A folder of that name makes the export fail, and the key is then reported like one that did
    // nothing.
    fs::create_directory(dir + "/track.pov");
    key('p');
    EXPECT_STREQ(g_editor.status, "Pressed 0x70 ('p')") << "no export, no \"Pov!\"";
}

TEST_F(Save, SavedOrUntouchedEditsNeedNoRecovery)
{
    editor_free();
    EXPECT_FALSE(fs::exists(dir + "/recovery")) << "nothing edited";
    // The same terrain is opened again, now to check the other way to need no recovery: edits that
    // were made and then saved.
    ASSERT_TRUE(editor_init(g_terrain));
    stroke(64, 64, 1);
    point_at(600, 300);
    key('s');
    editor_free();
    EXPECT_FALSE(fs::exists(dir + "/recovery"));
}

// ---- Start ----

using Start = EditorTrack;

TEST_F(Start, ATrackTooLargeIsRefusedWithAMessage)
{
    editor_free();
    size_t need = editor_undo_bytes(side());
    // For each point, eight undo levels of a 4-byte height and 3 bytes of shading, plus one 4-byte
    // working height. For 129 x 129 points that is 998460 bytes, less than one megabyte, hence the
    // 0 in the message.
    EXPECT_EQ(need, (size_t)side() * side() * (8 * 7 + 4));
    editor_set_memory_limit(need - 1);
    EXPECT_EQ(editor_init(g_terrain), 0);
    EXPECT_FALSE(editor_active());
    std::vector<std::string> m = messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), "Track too large for the editor (0 MB needed)");
    // With the editor refused, input is passed on as not taken, and update and draw must return
    // without touching the state that was never set up.
    EXPECT_EQ(editor_input('s', 1), 0);
    editor_update();
    editor_draw();
    // A limit equal to the need is enough, so with the refusal one byte lower the bound is shown
    // to be exact.
    editor_set_memory_limit(need);
    EXPECT_EQ(editor_init(g_terrain), 1);
}

TEST_F(Start, PureTilesBoundTheTileWidget)
{
    // The fixture's three tiles are plain materials.
    EXPECT_EQ(W.tile.max, 2);
    g_terrain->tile_transition[1] = 0 << 16 | 1 << 8 | 5; // a transition
    // The bound is worked out when the editor starts, so the changed table is seen only after a
    // restart.
    editor_free();
    editor_init(g_terrain);
    // Tile 2 is still plain, yet the bound falls to 0: the widget offers just the plain tiles
    // before the first transition, so its range has no gap.
    EXPECT_EQ(W.tile.max, 0);
}

} // namespace
