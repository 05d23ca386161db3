// The widget kit drawing into a real frame under Xvfb: the box colours with
// their stronger border, the selected item's colours and the text cursor,
// read back from the frame; and the texts of a frame read through GL's
// feedback mode.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "game/widget/ui.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_text.h"
#include "tests/support/gl_window.h"

namespace {

// 160 x 120 is 4:3, so a 10-line menu frame has 12-pixel units from (0, 0).
constexpr int W = 160, H = 120;
constexpr int UNIT = 12;

class KitDraw : public testing::Test {
protected:
    DataDirs dirs{VD_TEST_DATA_DIR};

    void SetUp() override
    {
        if (!gl_text_window(W, H, 0, 0, 0))
            GTEST_SKIP() << "no display";
    }
    // Red of the pixel at (x, y) from the top left.
    int red(int x, int y)
    {
        unsigned char px[3];
        gl_test_read_rgb(x, H - 1 - y, 1, 1, px);
        return px[0];
    }
};

TEST_F(KitDraw, BoxesShowTheirBorderStrongerAndTheCursorOpaque)
{
    UiFactors f;
    UiPen pen = ui_begin_menu_frame(10, 0, 0, &f);
    ASSERT_FLOAT_EQ(f.x, UNIT);
    ui_pen_translate(&pen, 1, -2); // the item's band: rows 12..24, columns 12.. on
    MenuButton blank = {"", UI_RECT_EMPTY};
    ui_draw_button(&blank, 1, pen, f, 5, 0.5f);
    ui_pen_translate(&pen, 0, -3); // rows 48..60
    char buffer[8] = "";
    OptionText t = {"", 7, buffer, 0, 1, UI_RECT_EMPTY};
    ui_draw_text_field(&t, 1, pen, f, 10, 0, 0);
    ui_end_frame();

    EXPECT_EQ(blank.rect.left, 12);
    EXPECT_EQ(blank.rect.top, 12);
    EXPECT_EQ(blank.rect.right, 72);
    EXPECT_EQ(blank.rect.bottom, 24);
    // Selected box 0.9 x 0.8 over black inside, once more on the border
    // (0.125 units, 1.5 pixels).
    EXPECT_NEAR(red(40, 18), 0.72 * 255, 2);
    EXPECT_NEAR(red(11, 18), (0.72 + 0.2 * 0.72) * 255, 2);
    EXPECT_NEAR(red(40, 11), (0.72 + 0.2 * 0.72) * 255, 2);
    EXPECT_EQ(red(8, 18), 0) << "nothing beyond the border";
    // The cursor under the blank at the end: opaque 0.5 grey, a blank wide,
    // where the text field's text starts (just right of the 0-wide label).
    int x0 = (int)std::ceil(UNIT * 2 * UI_BORDER) + UNIT;
    EXPECT_NEAR(red(x0 + 1, 54), 128, 2);
    int blank_px = (int)(g_font_text.advances[(unsigned char)' '] * UNIT);
    ASSERT_GT(blank_px, 3);
    EXPECT_NEAR(red(x0 + blank_px + 2, 54), 0.72 * 255, 2) << "the box after the cursor";
}

TEST_F(KitDraw, ItemsDrawTheirLabelsAndValues)
{
    static const char *const choices[] = {"Novice", "Amateur", "Expert"};
    OptionChoice skill = {"Robot Skill", choices, 3, 1, UI_RECT_EMPTY};
    OptionNumber laps = {"Laps", 5, 1, 0, 50, UI_RECT_EMPTY, 0, 0};
    char name[64] = "Dunrider";
    OptionText text = {"Name", 63, name, 0, 1, UI_RECT_EMPTY};
    std::vector<GlTextRun> runs = gl_text_runs([&] {
        UiFactors f;
        UiPen pen = ui_begin_menu_frame(40, 0, 0, &f);
        ui_pen_translate(&pen, 0, -1.25f);
        ui_draw_choice(&skill, 0, pen, f, 42, 0.5f, 0.5f);
        ui_pen_translate(&pen, 0, -1.25f);
        ui_draw_slider(&laps, 1, pen, f, 42, 0, 0.5f);
        ui_pen_translate(&pen, 0, -1.25f);
        ui_draw_text_field(&text, 0, pen, f, 42, 0, 1.0f / 3);
        ui_end_frame();
    });
    for (const char *t : {"Robot Skill", "Amateur", "Laps", "5.00", "Name", "Dunrider"})
        EXPECT_NE(gl_text_find(runs, t), nullptr) << t << " in\n" << gl_text_dump(runs);
    // The selected slider's value is black on the light box.
    const GlTextRun *value = gl_text_find(runs, "5.00");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->colour[0], 0);
    EXPECT_EQ(value->colour[3], 1);
    EXPECT_NEAR(gl_text_find(runs, "Amateur")->colour[3], 0.8f, 1e-6);
}

} // namespace
