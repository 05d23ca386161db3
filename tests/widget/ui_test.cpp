// The widget kit without a window: frame and item rectangles, the pointer's
// hit tests, and the keys that edit each record kind. Links only the kit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "game/widget/ui.h"
#include "tests/support/menu_keys.h"
#include "tests/support/datadirs.h"

namespace {

// Key codes as the platform makes them: scan codes and the pointer buttons.
constexpr int K_LEFT = 0x114b, K_RIGHT = 0x114d, K_ENTER = 0x101c, K_KEYPAD_ENTER = 0x111c;
constexpr int K_MOUSE = 0x2000, K_OTHER = 0x1010;

class Kit : public testing::Test {
protected:
    void SetUp() override
    {
        test_bind_menu_keys({{MENU_KEY_LEFT, K_LEFT},
                             {MENU_KEY_RIGHT, K_RIGHT},
                             {MENU_KEY_ENTER, K_ENTER},
                             {MENU_KEY_KEYPAD_ENTER, K_KEYPAD_ENTER},
                             {MENU_KEY_CURSOR_LEFT, K_MOUSE}});
        ui_set_pointer(0, 0);
    }
};

TEST_F(Kit, MenuFramePutsTheFourByThreeAreaAndItsItems)
{
    struct Case {
        int w, h;
        float lines, x0, y0;
        UiPen pen;   // the frame's origin from the window's top-left, in units
        float unit;  // pixels per unit
        UiRect item; // an item 10 wide one unit right and two down from it
    } cases[] = {
        // Wider than 4:3: the full height, centred across.
        {1280, 720, 32, 0, 0, {160 / 22.5f, 0}, 22.5f, {182, 22, 407, 45}},
        // Taller: the full width, centred down.
        {640, 800, 30, 0, 0, {0, -10}, 16, {16, 176, 176, 192}},
        // Exactly 4:3 with an offset origin.
        {800, 600, 25, 16.5f, -10, {16.5f, -10}, 24, {420, 264, 660, 288}},
    };
    for (const Case &c : cases) {
        ui_set_screen_size(c.w, c.h);
        UiFactors f;
        UiPen pen = ui_begin_menu_frame(c.lines, c.x0, c.y0, &f);
        EXPECT_NEAR(pen.x, c.pen.x, 1e-4) << c.w << "x" << c.h;
        EXPECT_NEAR(pen.y, c.pen.y, 1e-4) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(f.x, c.unit);
        EXPECT_FLOAT_EQ(f.y, -c.unit);
        ui_pen_translate(&pen, 1, -2);
        UiRect r = ui_item_rect(pen, f, 10);
        EXPECT_EQ(r.left, c.item.left) << c.w << "x" << c.h;
        EXPECT_EQ(r.top, c.item.top);
        EXPECT_EQ(r.right, c.item.right);
        EXPECT_EQ(r.bottom, c.item.bottom);
        ui_end_frame();
    }
    // Edges are truncated toward zero, also left of the window.
    UiRect r = ui_item_rect({-0.55f, -0.2f}, {10, -10}, 1);
    EXPECT_EQ(r.left, -5);
    EXPECT_EQ(r.top, -8);
    EXPECT_EQ(r.right, 4);
    EXPECT_EQ(r.bottom, 2);
}

TEST_F(Kit, PointerHitsOnlyStrictlyInside)
{
    UiRect r = {10, 20, 30, 40};
    struct {
        int x, y, inside;
    } points[] = {{11, 21, 1}, {29, 39, 1}, {10, 30, 0}, {30, 30, 0},
                  {20, 20, 0}, {20, 40, 0}, {5, 30, 0}, {20, 45, 0}};
    for (auto p : points) {
        ui_set_pointer(p.x, p.y);
        EXPECT_EQ(ui_mouse_in_rect(&r), p.inside) << p.x << "," << p.y;
    }

    // The first rectangle holding the pointer; a cleared one never does,
    // even with the pointer at -1, -1.
    UiRect cleared = {1, 1, 1, 1}, overlap = {15, 25, 50, 50};
    ui_rect_clear(&cleared);
    const UiRect *list[] = {&cleared, &r, &overlap, nullptr};
    ui_set_pointer(-1, -1);
    EXPECT_EQ(ui_hit_test_list(list), -1);
    ui_set_pointer(20, 30);
    EXPECT_EQ(ui_hit_test_list(list), 1);
    ui_set_pointer(40, g_mouse_y);
    EXPECT_EQ(ui_hit_test_list(list), 2);
    EXPECT_EQ(ui_hit_test_list(nullptr), -1);
}

TEST_F(Kit, ButtonsAndChoicesTakeTheirKeys)
{
    MenuButton button = {"Start", {10, 10, 50, 30}};
    ui_set_pointer(20, 20);
    for (int key : {K_ENTER, K_KEYPAD_ENTER, (int)' ', K_MOUSE})
        EXPECT_TRUE(ui_button_activated(&button, key)) << key;
    for (int key : {K_LEFT, K_RIGHT, K_OTHER, 13, (int)'a'})
        EXPECT_FALSE(ui_button_activated(&button, key)) << key;
    ui_set_pointer(60, g_mouse_y);
    EXPECT_FALSE(ui_button_activated(&button, K_MOUSE)) << "a click outside";

    static const char *const texts[] = {"a", "b", "c"};
    OptionChoice c = {"C", texts, 3, 2, {10, 10, 50, 30}};
    struct {
        int key, mouse_x, index_after, changed;
    } steps[] = {
        {K_ENTER, 0, 0, 1},        // from the last back to the first
        {K_LEFT, 0, 2, 1},         // and from the first to the last
        {K_RIGHT, 0, 0, 1},
        {' ', 0, 1, 1},
        {K_KEYPAD_ENTER, 0, 2, 1},
        {K_MOUSE, 20, 0, 1},       // a click inside steps on
        {K_MOUSE, 60, 0, 0},       // one outside does nothing
        {K_OTHER, 20, 0, 0},
    };
    for (auto s : steps) {
        ui_set_pointer(s.mouse_x, g_mouse_y);
        EXPECT_EQ(ui_choice_key(&c, s.key), s.changed) << s.key;
        EXPECT_EQ(c.index, s.index_after) << s.key;
    }
    OptionChoice empty = {"E", nullptr, 0, 0, UI_RECT_EMPTY};
    EXPECT_EQ(ui_choice_key(&empty, K_ENTER), 0);
    EXPECT_EQ(empty.index, 0);
}

// A slider whose bar runs from pixel 1000 to 2000, inside its item.
OptionNumber bar_slider(double min, double max, double step, double value)
{
    return {"S", value, step, min, max, {0, 0, 2000, 20}, 1000, 2000};
}

TEST_F(Kit, SliderTakesThePointerNearItsBar)
{
    ui_set_pointer(g_mouse_x, 10);
    struct Case {
        double min, max, step;
        int mouse_x, key;
        double value_after; // from 50
        int used;
    } cases[] = {
        {0, 100, 1, 1374, K_MOUSE, 37, 1},           // 37.4 % of the bar
        {0, 100, 1, 1374, KEY_CODE_MENU_DRAG, 37, 1}, // dragging likewise
        {0, 100, 1, 990, K_MOUSE, 0, 1},             // 10 px left of the bar: the minimum
        {0, 100, 1, 980, K_MOUSE, 50, 0},            // 20 px left: nothing
        {0, 100, 1, 1999, K_MOUSE, 100, 1},
        {0, 100, 1, 2000, K_MOUSE, 50, 0},           // the item's right edge: outside
        {0, 10, 1, 1250, K_MOUSE, 3, 1},             // 2.5 steps round up
        {0, 10, 1, 1050, K_MOUSE, 1, 1},             // 0.5 steps round up
        {0, 10, 1, 1249, K_MOUSE, 2, 1},
        {-2, 2, 1, 1375, K_MOUSE, 0, 1},             // 1.5 steps above -2
        {0, 100, 1, 1374, K_OTHER, 50, 0},
    };
    for (const Case &c : cases) {
        OptionNumber n = bar_slider(c.min, c.max, c.step, 50);
        ui_set_pointer(c.mouse_x, g_mouse_y);
        EXPECT_EQ(ui_slider_key(&n, c.key), c.used) << c.mouse_x;
        EXPECT_EQ(n.value, c.value_after) << c.mouse_x;
    }

    // A bar of no width has no position to take (no division by zero).
    OptionNumber flat = bar_slider(0, 100, 1, 50);
    flat.bar_left = flat.bar_right = 1500;
    ui_set_pointer(1500, g_mouse_y);
    EXPECT_EQ(ui_slider_key(&flat, K_MOUSE), 0);
    EXPECT_EQ(flat.value, 50);
}

TEST_F(Kit, SliderStepsAreClampedAndSinglePrecision)
{
    OptionNumber n = bar_slider(0, 100, 1, 0);
    ui_slider_key(&n, K_LEFT);
    EXPECT_EQ(n.value, 0);
    n.value = 99.5;
    ui_slider_key(&n, K_RIGHT);
    EXPECT_EQ(n.value, 100);

    OptionNumber mass = bar_slider(0.33, 0.5, 0.01, 0.33);
    ui_slider_key(&mass, K_RIGHT);
    EXPECT_EQ(mass.value, (double)(float)(0.33 + 0.01));
    EXPECT_NE(mass.value, 0.33 + 0.01) << "the double sum is not what is kept";
    ui_set_pointer(1500, 10);
    ui_slider_key(&mass, K_MOUSE);
    // Half the bar: 0.5 x 0.17 / 0.01 is just below 8.5 in doubles.
    EXPECT_EQ(mass.value, (double)0.41f);
    EXPECT_NE(mass.value, 0.41);
}

TEST_F(Kit, TextKeysStayInsideTheBuffer)
{
    struct Case {
        const char *text;
        int max, insert, cursor, key;
        const char *after;
        int cursor_after;
    } cases[] = {
        {"abc", 3, 1, 1, 'x', "axb", 2},   // full, insert: the last one is lost
        {"abc", 3, 1, 3, 'x', "abc", 3},   // full at the end: nothing typed
        {"ab", 3, 1, 2, 'c', "abc", 3},
        {"ab", 3, 1, 0, 'c', "cab", 1},
        {"999", 3, 0, 0, '7', "799", 1},   // overwrite
        {"99", 3, 0, 2, '7', "997", 3},    // overwrite at the end appends
        {"999", 3, 0, 3, '7', "999", 3},
        {"", 0, 1, 0, 'x', "", 0},         // no room at all
        {"abc", 3, 1, 0, 8, "abc", 0},     // backspace at the start
        {"abc", 3, 1, 2, 8, "ac", 1},
        {"abc", 3, 1, 1, 127, "ac", 1},    // delete at the cursor
        {"abc", 3, 1, 3, 127, "abc", 3},
        {"abc", 3, 1, 0, K_LEFT, "abc", 0},
        {"abc", 3, 1, 3, K_RIGHT, "abc", 3},
        {"abc", 3, 1, 1, K_RIGHT, "abc", 2},
        {"abc", 9, 1, 7, 'x', "abcx", 4},  // a cursor past the end is taken back first
        {"ab", 9, 1, 2, ' ', "ab ", 3},
        {"ab", 9, 1, 2, '~', "ab~", 3},
    };
    for (const Case &c : cases) {
        // Exactly max + 1 bytes, so a write past them is caught.
        std::vector<char> buffer(c.max + 1);
        memcpy(buffer.data(), c.text, strlen(c.text) + 1);
        OptionText t = {"T", c.max, buffer.data(), c.cursor, c.insert, UI_RECT_EMPTY};
        ui_text_key(&t, c.key);
        EXPECT_STREQ(buffer.data(), c.after) << c.text << " key " << c.key;
        EXPECT_EQ(t.cursor, c.cursor_after) << c.text << " key " << c.key;
    }
    // Only 0x20..0x7E are typed: control characters, Latin-1 and key codes
    // change nothing.
    for (int key : {9, 13, 27, 31, 0x7f + 1, 0xa9, 0xff, 0x100, K_OTHER}) {
        std::vector<char> buffer(8);
        strcpy(buffer.data(), "ab");
        OptionText t = {"T", 7, buffer.data(), 1, 1, UI_RECT_EMPTY};
        EXPECT_EQ(ui_text_key(&t, key), 0) << key;
        EXPECT_STREQ(buffer.data(), "ab") << key;
        EXPECT_EQ(t.cursor, 1);
    }
}

// With the data set's font glyphs (no window needed): a label grows to its
// text, and a slider's bar ends are stored for the pointer.
TEST_F(Kit, LabelsGrowToTheirTextAndSlidersStoreTheirBar)
{
    DataDirs dirs(VD_TEST_DATA_DIR);
    std::string charset;
    for (int c = '!'; c <= '~'; c++)
        charset += (char)c;
    ASSERT_TRUE(font_build_glyphs(&g_font_text, "@font.png", charset.c_str()));
    const char *text = "A label wider than its box";
    float tw = font_text_width(text);
    ASSERT_GT(tw, 5);
    EXPECT_FLOAT_EQ(ui_draw_label(text, UI_LABEL_TEXT, UI_LABEL_BOX, 5, 0), tw);
    EXPECT_FLOAT_EQ(ui_draw_label(text, UI_LABEL_TEXT, UI_LABEL_BOX, tw + 3, 0), tw + 3);

    OptionNumber n = {"Laps", 5, 1, 0, 50, UI_RECT_EMPTY, 0, 0};
    ui_draw_slider(&n, 0, {2, -3}, {10, -10}, 42, 0, 0.5f);
    EXPECT_EQ(n.rect.left, 20);
    EXPECT_EQ(n.rect.top, 20);
    EXPECT_EQ(n.rect.right, 440);
    EXPECT_EQ(n.rect.bottom, 30);
    EXPECT_EQ(n.bar_left, 231);
    EXPECT_EQ(n.bar_right, n.rect.right) << "the bar ends at the item's right edge";
    free(g_font_text.pixels);
    g_font_text = Font{};
}

} // namespace
