// The option records: the four kinds of setting the widget kit draws and
// edits (a choice, a number, a text, a key binding), with the rectangles its
// drawing leaves behind for mouse hits, and the setters every way of changing
// a setting goes through. The game's settings store (game/config.h) and the
// editor's widgets are records of these kinds.
#pragma once
#include <cstdint>

struct AxisHandle;

// A pixel rectangle left behind by drawing, for mouse hits; four -1 = empty.
struct UiRect {
    int32_t left, top, right, bottom;
};
constexpr UiRect UI_RECT_EMPTY = {-1, -1, -1, -1};

// A setting with a fixed list of texts; index is the value.
struct OptionChoice {
    const char *label;
    const char *const *choices;
    int32_t count;
    int32_t index; // 0..count-1
    UiRect rect;
};

// A number edited as a slider; every way of setting it clamps to min..max.
struct OptionNumber {
    const char *label;
    double value;
    double step; // one left/right key press
    double min, max;
    UiRect rect;
    int32_t bar_left, bar_right; // pixel x of the bar's ends
};

// A text of at most max_length characters; buffer holds max_length + 1 bytes.
struct OptionText {
    const char *label;
    int32_t max_length;
    char *buffer;
    int32_t cursor;      // 0..current length
    int32_t insert_mode; // 1 inserts typed characters, else overwrites
    UiRect rect;
};

// The input bound to one control: a key name or an axis name, never both.
// Names are kept here; start-up turns them into a key code or axis handle.
struct KeyBinding {
    const char *label;
    const char *key_name;  // interned, or NULL
    int32_t key_code;
    const char *axis_name; // interned, or NULL
    AxisHandle *axis;      // NULL until opened
    float range_min, range_max; // part of the axis travel; max < 0: negative side
    UiRect rect;
};

// Reads a number as "%f" does into a float (C locale, leading blanks, a sign;
// the rest of the text is not looked at). 1 read, 0 nothing read, -1 read but
// not finite. end, when given, receives the first character after a number.
int ui_parse_float(const char *text, float *out, const char **end);

// The text of the current choice; "" when the list is empty.
const char *ui_choice_text(const OptionChoice *choice);
// Selects the first choice equal to the text (case-sensitive); 0 when none.
int ui_choice_set_by_name(OptionChoice *choice, const char *text);
// Stores the value clamped to min..max, compared and kept in single
// precision; 0 and no change when it is not finite.
int ui_number_set(OptionNumber *number, double value);
// Stores the parsed number through ui_number_set (not snapped to the step);
// 0 and no change when it does not parse.
int ui_number_set_from_text(OptionNumber *number, const char *text);
// Copies at most max_length characters; the cursor is kept within the text.
int ui_text_set(OptionText *text, const char *value);
