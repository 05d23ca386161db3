// A small track in a temporary per-user folder with the editor started on it,
// as track load would: the terrain, the object lists, the track directory.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "assets/msg.h"
#include "editor/editor.h"
#include "editor/heights.h"
#include "editor/view.h"
#include "game/widget/ui.h"
#include "platform/input.h"
#include "terrain/billboard.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"
#include "tests/support/datadirs.h"
#include "tests/support/menu_keys.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/tmpdir.h"

// Key codes as the platform makes them.
constexpr int K_UP = 0x1148, K_DOWN = 0x1150, K_LEFT = 0x114b, K_RIGHT = 0x114d,
              K_ENTER = 0x101c, K_EDIT = KEY_CODE_MOUSE_LEFT, K_PAN = KEY_CODE_MOUSE_RIGHT;
constexpr int K_BACKSPACE = 8;

constexpr int FIX_WIDTH = 800, FIX_HEIGHT = 512;
// The fixture's flat ground, and one post on it so the saved range is wide.
constexpr float FIX_GROUND = 10, FIX_POST = 20;

// Order 6: 129 x 129 points 2 ft apart, 256 ft a side. Samples: the ground
// everywhere but a post at (5, 5).
inline TrackFixture editor_track_fixture(int order = 6)
{
    TrackFixture f;
    f.order = order;
    f.min = FIX_GROUND;
    f.max = FIX_POST;
    int side = terrain_fixture_side(f);
    f.samples.assign((size_t)side * side, 0);
    f.samples[5 * side + 5] = 65535;
    return f;
}

// Every entry of a folder by name with its bytes ("<dir>" for a folder).
inline std::vector<std::pair<std::string, std::string>> editor_folder(const std::string &dir)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        out.push_back({e.path().filename().string(),
                       e.is_regular_file() ? tmp_read_file(e.path().string()) : "<dir>"});
    std::sort(out.begin(), out.end());
    return out;
}

struct EditorTrack : ::testing::Test {
    // data_folder: VD_HOME, e.g. the generated set; empty: an empty one.
    explicit EditorTrack(const std::string &data_folder = std::string()) : dirs(data_folder) {}
    DataDirs dirs;
    int msg_from = 0;
    std::string dir; // the per-user track folder
    TrackFixture fixture = editor_track_fixture();
    int method = TERRAIN_RENDER_SOFTWARE;
    EditorWidgets saved_widgets = g_editor_widgets;

    void SetUp() override
    {
        dir = dirs.home + "fix";
        ASSERT_TRUE(terrain_fixture_write(dir, fixture));
        write_extra_files();
        start();
    }
    // Files beyond the terrain's, for a case to add before the load.
    virtual void write_extra_files() {}

    void start()
    {
        test_bind_menu_keys({{MENU_KEY_UP, K_UP},
                             {MENU_KEY_DOWN, K_DOWN},
                             {MENU_KEY_LEFT, K_LEFT},
                             {MENU_KEY_RIGHT, K_RIGHT},
                             {MENU_KEY_ENTER, K_ENTER},
                             {MENU_KEY_CURSOR_LEFT, K_EDIT},
                             {MENU_KEY_CURSOR_RIGHT, K_PAN}});
        ui_set_screen_size(FIX_WIDTH, FIX_HEIGHT);
        track_files_set_dir("fix");
        ASSERT_TRUE(terrain_load(g_terrain, "@fix", method));
        billboard_init();
        statue_init();
        gates_load("@fix/timing_gates");
        for (int i = 0; i < BILLBOARD_ROOST_COUNT; i++)
            billboard_add(0, 0, 0, 1, 1, NULL);
        statue_mark_file_start();
        billboard_mark_file_start();
        msg_from = g_msg_next;
        ASSERT_TRUE(editor_init(g_terrain));
        // The panel's rectangles, as the first drawn frame leaves them.
        point_at(600, 300);
        editor_draw();
    }
    void TearDown() override
    {
        editor_free();
        gates_free();
        statue_free();
        billboard_free();
        terrain_free(g_terrain);
        track_files_set_dir(NULL);
        editor_set_memory_limit((size_t)3 << 29);
        g_editor_widgets = saved_widgets;
    }

    std::vector<std::string> messages() const { return terrain_fixture_msgs_since(msg_from); }
    int side() const { return g_terrain->side; }
    float height(int i, int j) const { return g_terrain->heights[(size_t)j * side() + i]; }
    std::vector<float> heights() const
    {
        return {g_terrain->heights, g_terrain->heights + (size_t)side() * side()};
    }
    std::vector<unsigned char> shading() const
    {
        return {g_terrain->shading, g_terrain->shading + (size_t)side() * side() * 3};
    }

    static void point_at(int x, int y) { ui_set_pointer(x, y); }
    // The pointer on the middle of a widget.
    static void point_at_widget(int id)
    {
        const UiRect &r = *g_editor_hit_list[id];
        point_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static int key(int code) { return editor_input(code, 1); }
    static void click(int code = K_EDIT)
    {
        editor_input(code, 1);
        editor_input(code, 0);
    }

    // One stroke of the Raise brush (the mode must be "Raise"): the press
    // (a snapshot of the stroke before), one application from the working
    // heights, the release (a snapshot of this one). Full strength within
    // 3.5 ft of (ci, cj): the point and its eight neighbours rise by `by`.
    void stroke(int ci, int cj, float by)
    {
        EditorWidgets keep = g_editor_widgets;
        float view_x = g_editor.view_x, view_z = g_editor.view_z;
        float cell = g_terrain->cell_size;
        g_editor.view_x = (float)ci * cell;
        g_editor.view_z = (float)cj * cell;
        point_at(FIX_WIDTH / 2, FIX_HEIGHT / 2);
        g_editor_widgets.strength.value = by;
        g_editor_widgets.focus.value = 1;
        g_editor_widgets.radius.value = 1.75 * cell / editor_feet_per_pixel();
        editor_input(K_EDIT, 1);
        editor_update();
        editor_input(K_EDIT, 0);
        g_editor_widgets = keep;
        g_editor.view_x = view_x;
        g_editor.view_z = view_z;
        point_at(600, 300);
    }
};
