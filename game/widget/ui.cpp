/*
 * Draws menu items with fixed-function OpenGL and turns key codes into edits of the option
 * records. A frame call sets up pixel coordinates and a unit scale, and the draw calls then lay
 * out items one unit high and store each item's pixel rectangle in its record. The key handlers
 * test the pointer against those rectangles, so an item has to be laid out before a click can
 * reach it. Screen size must be set before a frame begins, and the menu keys bound before any
 * handler can match them. Drawing must sit between a frame's begin and ui_end_frame, which
 * restores the GL state.
 */
#include "game/widget/ui.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "platform/input.h"

// Indexed by MenuKey, so the order has to follow that enum: the code found for name i is stored in
// g_menu_keys[i].
const char *const g_menu_key_names[MENU_KEY_COUNT] = {
    "up",  "down",  "left",        "right",        "enter",   "keypad enter",
    "esc", "pause", "cursor-left", "cursor-right", "page up", "page down"};
// -1 marks an unbound key. A new key needs its own -1 here, since a missing initialiser would be
// 0, which is_key takes for a bound code.
int g_menu_keys[MENU_KEY_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int g_screen_width, g_screen_height;
// Window pixels with y growing downwards, the same system as the stored rectangles.
int g_mouse_x, g_mouse_y;

// A NULL window, or a name that gives no code, resets the slot to -1, so no code from an earlier
// binding survives.
void ui_bind_menu_keys(KoraWindow *window)
{
    for (int i = 0; i < MENU_KEY_COUNT; i++)
        if (!window || !kora_input_key_code(window, &g_menu_keys[i], g_menu_key_names[i]))
            g_menu_keys[i] = -1;
}

void ui_set_screen_size(int width, int height)
{
    g_screen_width = width;
    g_screen_height = height;
}

void ui_set_pointer(int x, int y)
{
    g_mouse_x = x;
    g_mouse_y = y;
}

// How near the bar's ends a click still sets a slider, in pixels.
constexpr int SLIDER_REACH = 15;

// Whether the frame being laid out draws: without a GL context the items
// still leave their rectangles, and nothing touches GL.
static int s_draw;

// Moves only the GL origin, not a pen; callers that shift for part of an item must shift back by
// the same amount.
static void translate(float dx, float dy)
{
    if (s_draw)
        glTranslatef(dx, dy, 0);
}

static int is_key(int key, MenuKey which)
{
    return g_menu_keys[which] >= 0 && key == g_menu_keys[which];
}

// The pen is the item's lower left corner in units, y up; the negative factors.y flips it to
// pixels counted downwards. With factors (20, -20), pen (2, -3) and width 10 the result is left
// 40, top 40, right 240, bottom 60.
UiRect ui_item_rect(UiPen pen, UiFactors factors, float width)
{
    return {(int32_t)(pen.x * factors.x), (int32_t)((pen.y + 1) * factors.y),
            (int32_t)((pen.x + width) * factors.x), (int32_t)(pen.y * factors.y)};
}

// ---- Frames ----

// Pixel coordinates with y up from the window's top edge (so the window is
// y 0 down to -height), then the origin and the unit scale.
static void push_frame(float origin_x, float origin_y, float unit)
{
    // Decided once per frame, so that the pushes here and the pops in ui_end_frame stay paired.
    s_draw = glcaps_have_context();
    if (!s_draw)
        return;
    // glOrtho rejects an empty range, so a window without size counts as one pixel.
    int w = g_screen_width > 0 ? g_screen_width : 1;
    int h = g_screen_height > 0 ? g_screen_height : 1;
    // The attribute stack does not hold the matrices themselves, which is why both are pushed
    // separately below.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT |
                 GL_VIEWPORT_BIT | GL_TRANSFORM_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, -h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The origin is in pixels, so it has to be applied before the scale.
    glTranslatef(origin_x, origin_y, 0);
    glScalef(unit, unit, 1);
}

// For a 1920 x 1080 window and 27 lines, the area is 1440 wide, left is 240 and the unit is 40
// pixels; the pen starts at (6 + x0, y0) and the factors are (40, -40).
UiPen ui_begin_menu_frame(float lines, float x0, float y0, UiFactors *factors)
{
    float w = (float)g_screen_width, h = (float)g_screen_height;
    // The centred 4:3 area: full height on a wide window, else full width.
    float area_w = w, area_h = h, left = 0, top = 0;
    if (w * 3 > h * 4) {
        area_w = h * 4 / 3;
        left = (w - area_w) / 2;
    } else {
        area_h = w * 3 / 4;
        top = (h - area_h) / 2;
    }
    float unit = lines > 0 ? area_h / lines : 1;
    // Catches a window of no height or width as well as NaN, before the divisions below.
    if (!(unit > 0))
        unit = 1;
    // The pen counts from the window's corner, not the area's, so the factors alone turn it into
    // window pixels.
    UiPen pen = {left / unit + x0, -top / unit + y0};
    push_frame(pen.x * unit, pen.y * unit, unit);
    if (factors)
        *factors = {unit, -unit};
    return pen;
}

// Uses the whole window height. The origin lies one unit down, so a line drawn from y 0 to 1
// touches the top edge: 600 pixels and 30 lines give a unit of 20 and an origin at -20.
void ui_begin_text_frame(float lines)
{
    float unit = lines > 0 ? (float)g_screen_height / lines : 1;
    if (!(unit > 0))
        unit = 1;
    push_frame(0, -unit, unit);
}

void ui_end_frame()
{
    if (!s_draw)
        return;
    // Drawing after the frame, or a second end call, now does nothing.
    s_draw = 0;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Popped last, because it also restores the matrix mode that the two matrix pops change.
    glPopAttrib();
}

// Moves the GL origin and the pen together; moving just one would part the drawn items from their
// click rectangles.
void ui_pen_translate(UiPen *pen, float dx, float dy)
{
    translate(dx, dy);
    pen->x += dx;
    pen->y += dy;
}

// ---- Drawing ----

void ui_fill_rect(UiColour c, float x0, float y0, float x1, float y1)
{
    if (!s_draw)
        return;
    // A texture left enabled would tint the fill. These state changes stay in force until
    // ui_end_frame.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(c.r, c.g, c.b, c.a);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

// Text wider than width widens the box, and the width used is returned. Alignment shares out the
// spare room: width 10, text 4 and alignment 0.5 start the text at 3.
float ui_draw_label(const char *text, UiColour text_colour, UiColour box_colour, float width,
                    float alignment)
{
    float tw = font_text_width(text);
    float w = tw > width ? tw : width;
    const float b = UI_BORDER;
    // The border strips, then the whole area once more: the border shows
    // twice as strong as the inside.
    ui_fill_rect(box_colour, -b, -b, w + b, 0);
    ui_fill_rect(box_colour, -b, 1, w + b, 1 + b);
    ui_fill_rect(box_colour, -b, 0, 0, 1);
    ui_fill_rect(box_colour, w, 0, w + b, 1);
    ui_fill_rect(box_colour, -b, -b, w + b, 1 + b);
    float x = (w - tw) * alignment;
    translate(x, 0);
    if (s_draw)
        font_draw_text(text_colour.r, text_colour.g, text_colour.b, text_colour.a, text);
    translate(-x, 0);
    return w;
}

void ui_draw_item_coloured(MenuButton *item, UiPen pen, UiFactors factors, float width,
                           float alignment, UiColour text_colour, UiColour box_colour)
{
    item->rect = ui_item_rect(pen, factors, width);
    ui_draw_label(item->label ? item->label : "", text_colour, box_colour, width, alignment);
}

void ui_draw_button(MenuButton *button, int selected, UiPen pen, UiFactors factors, float width,
                    float alignment)
{
    ui_draw_item_coloured(button, pen, factors, width, alignment,
                          selected ? UI_SELECTED_TEXT : UI_ITEM_TEXT,
                          selected ? UI_SELECTED_BOX : UI_ITEM_BOX);
}

void ui_draw_list_row(MenuButton *row, int selected, UiPen pen, UiFactors factors, float width,
                      float alignment, int flags)
{
    // Only bit 0 of flags counts, and selection overrides it.
    UiColour box = selected ? UI_SELECTED_BOX : (flags & 1) ? UI_ROW_DARK_BOX : UI_ROW_BOX;
    ui_draw_item_coloured(row, pen, factors, width, alignment,
                          selected ? UI_SELECTED_TEXT : UI_ITEM_TEXT, box);
}

void ui_draw_split_item(const char *label, const char *value, UiRect *rect, int selected,
                        UiPen pen, UiFactors factors, float width, float alignment, float split)
{
    *rect = ui_item_rect(pen, factors, width);
    // The label stops one border short of the split and the value starts one border after it, so
    // their border strips meet exactly at the split.
    float label_w = split * width - UI_BORDER;
    ui_draw_label(label ? label : "", UI_LABEL_TEXT, UI_LABEL_BOX, label_w, 0);
    float dx = split * width + UI_BORDER;
    translate(dx, 0);
    ui_draw_label(value, selected ? UI_SELECTED_TEXT : UI_ITEM_TEXT,
                  selected ? UI_SELECTED_BOX : UI_ITEM_BOX, (1 - split) * width - UI_BORDER,
                  alignment);
    translate(-dx, 0);
}

void ui_draw_choice(OptionChoice *choice, int selected, UiPen pen, UiFactors factors, float width,
                    float alignment, float split)
{
    ui_draw_split_item(choice->label, ui_choice_text(choice), &choice->rect, selected, pen,
                       factors, width, alignment, split);
}

void ui_draw_slider(OptionNumber *number, int selected, UiPen pen, UiFactors factors, float width,
                    [[maybe_unused]] float alignment, float split)
{
    number->rect = ui_item_rect(pen, factors, width);
    char value[64], widest[64];
    snprintf(value, sizeof value, "%.2f", number->value);
    // The value column fits the larger of max and 1000, so sliders with a max up to 1000 get
    // equally wide columns and line up.
    snprintf(widest, sizeof widest, "%.2f", number->max > 1000 ? number->max : 1000.0);
    float value_w = font_text_width(widest);
    const float b = UI_BORDER;
    // Three borders: two between label and value, one between the value and the split.
    float label_w = split * width - value_w - 3 * b;
    UiColour box = selected ? UI_SELECTED_BOX : UI_ITEM_BOX;
    UiColour text = selected ? UI_SELECTED_TEXT : UI_ITEM_TEXT;
    ui_draw_label(number->label ? number->label : "", UI_LABEL_TEXT, UI_LABEL_BOX, label_w, 0);
    float value_x = label_w + 2 * b;
    translate(value_x, 0);
    ui_draw_label(value, text, box, value_w, 1);
    translate(-value_x, 0);

    float bar_x0 = split * width + b, bar_x1 = width;
    // Kept in pixels for slider_value_at, which turns a pointer position back into a value.
    number->bar_left = (int32_t)((pen.x + bar_x0) * factors.x);
    number->bar_right = (int32_t)((pen.x + bar_x1) * factors.x);
    double range = number->max - number->min;
    // An empty range shows an empty bar instead of dividing by zero.
    double f = range > 0 ? (number->value - number->min) / range : 0;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    // The frame, the empty bar, then the filled part.
    ui_fill_rect(box, bar_x0 - b, -b, bar_x1 + b, 1 + b);
    ui_fill_rect(box, bar_x0, 0, bar_x1, 1);
    ui_fill_rect(text, bar_x0, 0, bar_x0 + (float)(f * (bar_x1 - bar_x0)), 1);
}

void ui_draw_text_cursor(const OptionText *text, UiColour colour, int position)
{
    int length = (int)strnlen(text->buffer, (size_t)text->max_length);
    if (position < 0 || position > length)
        return;
    char before[1024];
    // The text before the cursor is copied to get a terminated string to measure; beyond 1023
    // characters the measure stops growing.
    int n = position < (int)sizeof before ? position : (int)sizeof before - 1;
    memcpy(before, text->buffer, (size_t)n);
    before[n] = 0;
    float x = font_text_width(before);
    // Past the last character the cursor is as wide as a blank. The unsigned cast keeps characters
    // above 127 from giving a negative index.
    unsigned char c = position < length ? (unsigned char)text->buffer[position] : ' ';
    float w = g_font_text.advances[c];
    ui_fill_rect(colour, x, 0, x + w, 1);
}

void ui_draw_text_field(OptionText *text, int selected, UiPen pen, UiFactors factors,
                        float width, float alignment, float split)
{
    text->rect = ui_item_rect(pen, factors, width);
    float label_w = split * width - UI_BORDER;
    ui_draw_label(text->label ? text->label : "", UI_LABEL_TEXT, UI_LABEL_BOX, label_w, 0);
    float dx = split * width + UI_BORDER;
    translate(dx, 0);
    float box_w = (1 - split) * width - UI_BORDER;
    UiColour box = selected ? UI_SELECTED_BOX : UI_ITEM_BOX;
    UiColour colour = selected ? UI_SELECTED_TEXT : UI_ITEM_TEXT;
    float tw = font_text_width(text->buffer);
    // The same widening and alignment as in ui_draw_label, worked out here because the cursor
    // needs the text's start and must be drawn before the text.
    float w = tw > box_w ? tw : box_w;
    float x = (w - tw) * alignment;
    // The box first, the cursor over it, the text on top.
    ui_draw_label("", colour, box, w, 0);
    translate(x, 0);
    if (selected)
        ui_draw_text_cursor(text, UI_CURSOR, text->cursor);
    if (s_draw)
        font_draw_text(colour.r, colour.g, colour.b, colour.a, text->buffer);
    translate(-x - dx, 0);
}

// ---- Hit tests ----

void ui_rect_clear(UiRect *rect)
{
    *rect = UI_RECT_EMPTY;
}

// The edges themselves do not count, so UI_RECT_EMPTY can never be hit.
int ui_mouse_in_rect(const UiRect *r)
{
    return r->left < g_mouse_x && g_mouse_x < r->right && r->top < g_mouse_y &&
           g_mouse_y < r->bottom;
}

// The list ends with a NULL entry; where rectangles overlap, the first one wins.
int ui_hit_test_list(MenuHitList list)
{
    for (int i = 0; list && list[i]; i++)
        if (ui_mouse_in_rect(list[i]))
            return i;
    return -1;
}

static int is_click_in(int key, const UiRect *rect)
{
    return is_key(key, MENU_KEY_CURSOR_LEFT) && ui_mouse_in_rect(rect);
}

static int is_activation(int key)
{
    return key == ' ' || is_key(key, MENU_KEY_ENTER) || is_key(key, MENU_KEY_KEYPAD_ENTER);
}

// Space and the enter keys activate wherever the pointer is, so the caller has to pass them only
// for the selected item.
int ui_rect_activated(const UiRect *rect, int key)
{
    return is_activation(key) || is_click_in(key, rect);
}

int ui_button_activated(const MenuButton *button, int key)
{
    return ui_rect_activated(&button->rect, key);
}

// ---- Editing ----

int ui_choice_key(OptionChoice *choice, int key)
{
    int n = choice->count;
    if (n <= 0 || !choice->choices)
        return 0;
    // An index outside the list counts as 0. Both directions wrap: with three choices, left from 0
    // gives (0 + 3 - 1) % 3 = 2.
    int i = choice->index < 0 || choice->index >= n ? 0 : choice->index;
    if (is_activation(key) || is_key(key, MENU_KEY_RIGHT) || is_click_in(key, &choice->rect))
        i = (i + 1) % n;
    else if (is_key(key, MENU_KEY_LEFT))
        i = (i + n - 1) % n;
    else
        return 0;
    int changed = i != choice->index;
    choice->index = i;
    return changed;
}

// The value under the pointer: min + step x round(fraction x range / step),
// halves rounding up.
static double slider_value_at(const OptionNumber *n, int x)
{
    // Callers must rule out a bar of no width. With range 0 to 10, step 0.5 and a bar from 100 to
    // 300, x 213 gives 5.65 / 0.5 = 11.3, rounded to 11 steps, so 5.5.
    double fraction = (double)(x - n->bar_left) / (double)(n->bar_right - n->bar_left);
    double range = n->max - n->min;
    if (!(n->step > 0))
        return n->min + fraction * range;
    return n->min + n->step * std::floor(fraction * range / n->step + 0.5);
}

int ui_slider_key(OptionNumber *number, int key)
{
    if (is_key(key, MENU_KEY_LEFT) || is_key(key, MENU_KEY_RIGHT)) {
        double step = is_key(key, MENU_KEY_LEFT) ? -number->step : number->step;
        // Returns 1 even when clamping leaves the value as it was: the result says the key was
        // used, not that the value changed.
        ui_number_set(number, number->value + step);
        return 1;
    }
    if (key != KEY_CODE_MENU_DRAG && !is_key(key, MENU_KEY_CURSOR_LEFT))
        return 0;
    // A bar of no width has no position to take.
    if (number->bar_right <= number->bar_left || !ui_mouse_in_rect(&number->rect))
        return 0;
    // Clicks on the label are ignored. One just left of the bar gives a negative fraction, which
    // ui_number_set clamps to min.
    if (g_mouse_x < number->bar_left - SLIDER_REACH || g_mouse_x > number->bar_right + SLIDER_REACH)
        return 0;
    ui_number_set(number, slider_value_at(number, g_mouse_x));
    return 1;
}

int ui_text_key(OptionText *text, int key)
{
    char *buf = text->buffer;
    int max = text->max_length;
    if (!buf || max < 0)
        return 0;
    int length = (int)strnlen(buf, (size_t)max);
    // The buffer has max + 1 bytes, so a text that fills it unterminated can still be closed here.
    buf[length] = 0;
    int cursor = text->cursor < 0 ? 0 : text->cursor > length ? length : text->cursor;
    text->cursor = cursor;
    if (is_key(key, MENU_KEY_LEFT)) {
        text->cursor = cursor > 0 ? cursor - 1 : 0;
        return text->cursor != cursor;
    }
    if (is_key(key, MENU_KEY_RIGHT)) {
        text->cursor = cursor < length ? cursor + 1 : length;
        return text->cursor != cursor;
    }
    if (key == 8) {
        if (cursor == 0)
            return 0;
        // The count includes the terminator: in "abcd" with the cursor at 2, three bytes move
        // left, giving "acd" and cursor 1.
        memmove(buf + cursor - 1, buf + cursor, (size_t)(length - cursor + 1));
        text->cursor = cursor - 1;
        return 1;
    }
    if (key == 127) {
        if (cursor == length)
            return 0;
        memmove(buf + cursor, buf + cursor + 1, (size_t)(length - cursor));
        return 1;
    }
    // Accepts printable ASCII only. At cursor max the next byte is the terminator's, so typing
    // stops there.
    if (key < 0x20 || key > 0x7e || cursor >= max)
        return 0;
    if (text->insert_mode == 1) {
        // The rest moves right by one; what passes the end is lost.
        int kept = length < max ? length : max - 1;
        // With max 4, "abcd" and cursor 1, typing x keeps three characters, moves "bc" right and
        // gives "axbc".
        memmove(buf + cursor + 1, buf + cursor, (size_t)(kept - cursor));
        buf[kept + 1] = 0;
    } else if (cursor == length) {
        buf[length + 1] = 0; // overwriting at the end appends
    }
    buf[cursor] = (char)key;
    text->cursor = cursor + 1;
    return 1;
}
