// The editor view drawn in a real GL context under Xvfb: the ground seen from
// above where the map projection puts it, the panel's shade, the brush
// circles on the pointer, the gate overlay and the zoom.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <vector>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/image.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/gl_window.h"

namespace {

EditorWidgets &W = g_editor_widgets;

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
    bool white() const { return r >= 240 && g >= 240 && b >= 240; }
};

struct EditorView : EditorTrack {
    std::vector<unsigned char> pixels;

    EditorView() : EditorTrack(VD_TEST_DATA_DIR)
    {
        method = TERRAIN_RENDER_FBO;
        // The default track's grass all over, so the ground shows evenly.
        fixture.tileinfo = "texture @rabbithill/grass.png\naddtile\n";
        fixture.tilemap.assign((size_t)1 << (2 * fixture.order), 0);
    }
    void SetUp() override
    {
        if (!gl_test_window(FIX_WIDTH, FIX_HEIGHT))
            GTEST_SKIP() << "no display";
        glcaps_probe();
        font_load_all();
        EditorTrack::SetUp();
    }
    // One gate across the track at (150, 128), 20 ft to each side.
    void write_extra_files() override
    {
        ASSERT_TRUE(tmp_write_text(dir + "/timing_gates",
                                   "checkpoints:\n20 [150 10 128] [1 0 0]\n"
                                   "firstlap:\n0\nnormallap:\n0\n"));
    }

    void draw()
    {
        editor_draw();
        pixels.assign((size_t)FIX_WIDTH * FIX_HEIGHT * 3, 0);
        gl_test_read_rgb(0, 0, FIX_WIDTH, FIX_HEIGHT, pixels.data());
        if (const char *dump = getenv("EDITOR_DUMP"))
            image_write_png_rgb_flipped(dump, pixels.data(), FIX_WIDTH, FIX_HEIGHT);
    }
    // The pixel at window (x, y), y down.
    Rgb at(int x, int y) const
    {
        const unsigned char *p = &pixels[((size_t)(FIX_HEIGHT - 1 - y) * FIX_WIDTH + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Whether a pixel within `reach` of (x, y) passes the test.
    template <class F> bool near(float x, float y, int reach, F test) const
    {
        for (int dy = -reach; dy <= reach; dy++)
            for (int dx = -reach; dx <= reach; dx++) {
                int px = (int)std::lround(x) + dx, py = (int)std::lround(y) + dy;
                if (px >= 0 && py >= 0 && px < FIX_WIDTH && py < FIX_HEIGHT && test(at(px, py)))
                    return true;
            }
        return false;
    }
    bool white_near(float x, float y, int reach = 2) const
    {
        return near(x, y, reach, [](Rgb c) { return c.white(); });
    }
    // The window pixel of a map point.
    static void to_screen(float x, float z, float *sx, float *sy)
    {
        float px = FIX_HEIGHT / editor_view_height();
        *sx = FIX_WIDTH / 2 + (x - g_editor.view_x) * px;
        *sy = FIX_HEIGHT / 2 + (z - g_editor.view_z) * px;
    }
};

TEST_F(EditorView, ThePanelShadesTheMap)
{
    point_at(600, 300);
    draw();
    // Below the widgets both sides show the ground.
    for (int y : {420, 470, 500}) {
        Rgb panel = at(80, y), map = at(400, y);
        EXPECT_GT(map.sum(), 90) << "the ground shows at " << y;
        EXPECT_GT(panel.sum(), 0) << "seen through the shade";
        EXPECT_LT(panel.sum() * 10, map.sum() * 6) << "at " << y;
    }
    // The shade ends just right of the widgets, fading from 21 to 21.25
    // units (168 to 170 pixels).
    EXPECT_LT(at(166, 470).sum() * 10, at(400, 470).sum() * 6);
    EXPECT_GT(at(172, 470).sum() * 10, at(400, 470).sum() * 9);
}

TEST_F(EditorView, BrushCirclesFollowThePointer)
{
    // Radius 64 pixels, Focus 0.5: circles of 64 and 32 pixels.
    for (const auto &p : {std::pair{500, 256}, std::pair{330, 150}}) {
        point_at(p.first, p.second);
        draw();
        for (int k = 0; k < 8; k++) {
            float a = k * 3.14159265f / 4, c = std::cos(a), s = std::sin(a);
            EXPECT_TRUE(white_near(p.first + 64 * c, p.second + 64 * s)) << k;
            EXPECT_TRUE(white_near(p.first + 32 * c, p.second + 32 * s)) << k;
            EXPECT_FALSE(white_near(p.first + 48 * c, p.second + 48 * s, 1)) << k;
        }
    }
    W.focus.value = 0;
    draw();
    EXPECT_FALSE(white_near(330 + 32, 150, 1)) << "no inner circle without focus";
    EXPECT_TRUE(white_near(330 + 64, 150));
}

TEST_F(EditorView, TheGateLiesWhereTheMapProjectionPutsIt)
{
    g_editor.mode = EDITOR_TIMING_GATE;
    g_editor.selected_gate = 0;
    point_at(600, 450);
    for (int zoom = 0; zoom < 2; zoom++) {
        draw();
        // The selected gate's half circle in white: its far point and the
        // lower end of the arc (the number stands above the centre).
        float sx, sy;
        to_screen(170, 128, &sx, &sy);
        EXPECT_TRUE(white_near(sx, sy)) << "zoom " << W.zoom.value;
        float m[2];
        ASSERT_TRUE(editor_screen_to_map(m, sx, sy));
        EXPECT_NEAR(m[0], 170, 1e-3);
        EXPECT_NEAR(m[1], 128, 1e-3);
        to_screen(150, 148, &sx, &sy);
        EXPECT_TRUE(white_near(sx, sy)) << "zoom " << W.zoom.value;
        to_screen(160, 128, &sx, &sy);
        EXPECT_FALSE(white_near(sx, sy, 1)) << "inside the arc";
        point_at(600, 450);
        key('=');
    }
    // Not selected: the arc is black.
    g_editor.selected_gate = -1;
    draw();
    float sx, sy;
    to_screen(170, 128, &sx, &sy);
    EXPECT_FALSE(white_near(sx, sy));
    EXPECT_TRUE(near(sx, sy, 2, [](Rgb c) { return c.sum() < 30; }));
}

} // namespace
