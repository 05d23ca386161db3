/*
 * Each message goes whole to the log and, cut to fit, into a ring of lines. msg_printf formats its
 * text and hands it to msg_add_line, which restarts the hide timer. msg_age compares that timer
 * with the clock moved by msg_advance_clock and lowers the shown count.
 */
#include "assets/msg.h"

#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

char g_msg_lines[MSG_LINES][MSG_LINE_SIZE];
int g_msg_next;
int g_msg_visible;
double g_msg_hide_time;
double g_game_time;
int g_verbose;

void msg_set_verbose(int level)
{
    g_verbose = level;
}

void msg_add_line(const char *text)
{
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        kora_log("%s", text);
    else
        kora_log("%s\n", text);

    char *line = g_msg_lines[g_msg_next];
    g_msg_next = (g_msg_next + 1) % MSG_LINES;
    size_t keep = n < MSG_LINE_SIZE - 1 ? n : MSG_LINE_SIZE - 1;
    memcpy(line, text, keep);
    line[keep] = '\0';

    if (g_msg_visible < MSG_MAX_VISIBLE)
        g_msg_visible++;
    g_msg_hide_time = g_game_time + MSG_SHOW_TIME;
}

void msg_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = kora_vformat(format, ap);
    va_end(ap);
    msg_add_line(text.c_str());
}

void msg_reset()
{
    memset(g_msg_lines, 0, sizeof g_msg_lines);
    g_msg_next = g_msg_visible = 0;
    g_msg_hide_time = 0;
}

void msg_advance_clock(double seconds)
{
    g_game_time += seconds;
}

void msg_age()
{
    // Only the count drops; the text stays in the ring. A line added at 10.0 starts hiding once
    // the clock passes 12.0.
    if (g_game_time > g_msg_hide_time && g_msg_visible > 0) {
        g_msg_visible--;
        g_msg_hide_time = g_game_time + MSG_HIDE_STEP;
    }
}
