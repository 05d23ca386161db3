#include "game/widget/option.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

// scanf's "%f" takes "nan", "inf" and values beyond the float range; the
// caller learns of those (-1) so that they never reach a setting.
int ui_parse_float(const char *text, float *out, const char **end)
{
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    char *stop;
    float value = strtof_l(text, &stop, c_locale);
    if (stop == text)
        return 0;
    if (end)
        *end = stop;
    if (!std::isfinite(value))
        return -1;
    *out = value;
    return 1;
}

const char *ui_choice_text(const OptionChoice *choice)
{
    if (!choice->choices || choice->index < 0 || choice->index >= choice->count)
        return "";
    const char *text = choice->choices[choice->index];
    return text ? text : "";
}

int ui_choice_set_by_name(OptionChoice *choice, const char *text)
{
    if (!choice->choices)
        return 0;
    for (int i = 0; i < choice->count; i++) {
        if (choice->choices[i] && !strcmp(choice->choices[i], text)) {
            choice->index = i;
            return 1;
        }
    }
    return 0;
}

int ui_number_set(OptionNumber *number, double value)
{
    if (!std::isfinite(value))
        return 0;
    float v = (float)value;
    float lo = (float)number->min, hi = (float)number->max;
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    number->value = v;
    return 1;
}

int ui_number_set_from_text(OptionNumber *number, const char *text)
{
    float v;
    if (!text || ui_parse_float(text, &v, nullptr) != 1)
        return 0;
    return ui_number_set(number, v);
}

int ui_text_set(OptionText *text, const char *value)
{
    size_t n = strnlen(value, (size_t)text->max_length);
    memcpy(text->buffer, value, n);
    text->buffer[n] = 0;
    // The editing keys work at the cursor; it must not be left past the end.
    if (text->cursor > (int)n)
        text->cursor = (int)n;
    if (text->cursor < 0)
        text->cursor = 0;
    return 1;
}
