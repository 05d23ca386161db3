// The widget kit: immediate-mode 2D widgets for the menus, the console and
// the track editor. A frame measures in text lines; items are drawn at a pen
// and leave their pixel rectangles in their records for mouse hits; the key
// functions edit each record kind. Nothing else is kept between frames.
#pragma once
#include "game/widget/option.h"

struct KoraWindow;

// ---- What the frame loop fills for the kit ----

// The menu keys, looked up by name at start-up; -1 when a name is unknown.
// "cursor-left" and "cursor-right" are the pointer's buttons.
enum MenuKey {
    MENU_KEY_UP, MENU_KEY_DOWN, MENU_KEY_LEFT, MENU_KEY_RIGHT, MENU_KEY_ENTER,
    MENU_KEY_KEYPAD_ENTER, MENU_KEY_ESC, MENU_KEY_PAUSE, MENU_KEY_CURSOR_LEFT,
    MENU_KEY_CURSOR_RIGHT, MENU_KEY_PAGE_UP, MENU_KEY_PAGE_DOWN, MENU_KEY_COUNT
};
extern const char *const g_menu_key_names[MENU_KEY_COUNT];
extern int g_menu_keys[MENU_KEY_COUNT];

// The pseudo key the open menu gets when the pointer moves with its left
// button held.
constexpr int KEY_CODE_MENU_DRAG = 16;

// The frame size of the last drawn frame, which the frames lay out in.
extern int g_screen_width, g_screen_height;
// The pointer in window pixels (x right, y down), read once per frame.
extern int g_mouse_x, g_mouse_y;

// Looks every menu key up by name in the window's key names.
void ui_bind_menu_keys(KoraWindow *window);
void ui_set_screen_size(int width, int height);
void ui_set_pointer(int x, int y);

// ---- Geometry ----

struct UiColour {
    float r, g, b, a;
};

// A position in units (x right, y up) from the window's top-left corner.
struct UiPen {
    float x, y;
};

// Window pixels per unit: x right, y down (so y is negative).
struct UiFactors {
    float x, y;
};

// A button, or a list row (label NULL: an empty row).
struct MenuButton {
    const char *label;
    UiRect rect;
};

// One screen's item rectangles in item order, ending with NULL.
typedef const UiRect *const *MenuHitList;

constexpr float UI_BORDER = 0.125f;

constexpr UiColour UI_ITEM_BOX = {0.5f, 0.5f, 0.5f, 0.25f};
constexpr UiColour UI_ITEM_TEXT = {0.9f, 0.9f, 0.9f, 0.8f};
constexpr UiColour UI_SELECTED_BOX = {0.9f, 0.9f, 0.9f, 0.8f};
constexpr UiColour UI_SELECTED_TEXT = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr UiColour UI_LABEL_BOX = {0.0f, 0.0f, 0.0f, 0.25f};
constexpr UiColour UI_LABEL_TEXT = {0.9f, 0.9f, 0.9f, 1.0f};
constexpr UiColour UI_ROW_BOX = {0.3f, 0.3f, 0.3f, 0.25f};
constexpr UiColour UI_ROW_DARK_BOX = {0.2f, 0.2f, 0.2f, 0.25f};
constexpr UiColour UI_CURSOR = {0.5f, 0.5f, 0.5f, 1.0f};

// The pixel rectangle of an item `width` units wide at the pen, each edge
// truncated toward zero.
UiRect ui_item_rect(UiPen pen, UiFactors factors, float width);

// ---- Frames ----

// A frame in which the window's centred 4:3 area is `lines` units high (and
// 4/3 of that wide), its origin at the area's top-left corner moved by
// (x0, y0). Returns the pen at that origin and the factors. Saves the GL
// matrices and state; ui_end_frame restores them.
UiPen ui_begin_menu_frame(float lines, float x0, float y0, UiFactors *factors);
// A frame in which `lines` units fill the window height, its origin at the
// window's left edge one unit below the top.
void ui_begin_text_frame(float lines);
void ui_end_frame();
// Moves the GL origin and the pen together.
void ui_pen_translate(UiPen *pen, float dx, float dy);

// ---- Drawing, at the current origin ----

// A filled quad, texturing off, alpha blended.
void ui_fill_rect(UiColour colour, float x0, float y0, float x1, float y1);
// A one-unit-high box max(width, text width) wide with a stronger border of
// UI_BORDER around it, and the text placed by alignment (0 left, 0.5 centred,
// 1 right). Returns the box width.
float ui_draw_label(const char *text, UiColour text_colour, UiColour box_colour, float width,
                    float alignment);
void ui_draw_item_coloured(MenuButton *item, UiPen pen, UiFactors factors, float width,
                           float alignment, UiColour text_colour, UiColour box_colour);
void ui_draw_button(MenuButton *button, int selected, UiPen pen, UiFactors factors, float width,
                    float alignment);
// Bit 0 of flags gives the darker shade unless the row is selected.
void ui_draw_list_row(MenuButton *row, int selected, UiPen pen, UiFactors factors, float width,
                      float alignment, int flags);
// The label part (split of the width, its text at the left) in label
// colours, the value part in item colours with its text placed by alignment;
// used by choices and binding rows; a text field places its text the same
// way. A slider's value is right-aligned in its box (alignment unused).
void ui_draw_split_item(const char *label, const char *value, UiRect *rect, int selected,
                        UiPen pen, UiFactors factors, float width, float alignment, float split);
void ui_draw_choice(OptionChoice *choice, int selected, UiPen pen, UiFactors factors, float width,
                    float alignment, float split);
void ui_draw_slider(OptionNumber *number, int selected, UiPen pen, UiFactors factors, float width,
                    float alignment, float split);
void ui_draw_text_field(OptionText *text, int selected, UiPen pen, UiFactors factors,
                        float width, float alignment, float split);
// The block cursor under the character at position (a blank's width at the
// end), drawn where the text starts; nothing beyond the text.
void ui_draw_text_cursor(const OptionText *text, UiColour colour, int position);

// ---- Hit tests ----

void ui_rect_clear(UiRect *rect);
// The pointer strictly inside.
int ui_mouse_in_rect(const UiRect *rect);
// Index of the first rectangle holding the pointer, or -1.
int ui_hit_test_list(MenuHitList list);
// Enter, keypad enter, the space character, or the left button inside.
int ui_button_activated(const MenuButton *button, int key);
// The same for any item's rectangle (a choice that opens a list).
int ui_rect_activated(const UiRect *rect, int key);

// ---- Editing ----

// Next choice on enter, keypad enter, space, right or a click inside; the
// previous on left; both wrap. 1 when the index changed.
int ui_choice_key(OptionChoice *choice, int key);
// Left and right step; a click or drag within 15 pixels of the bar sets the
// value from the pointer. 1 when the key was one of these.
int ui_slider_key(OptionNumber *number, int key);
// Cursor keys, backspace (8), delete (127), and the characters 0x20..0x7E
// typed at the cursor. 1 when the text or cursor changed.
int ui_text_key(OptionText *text, int key);
