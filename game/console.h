// The console: the menu screen over the view that shows the message ring's
// history with one input line. A line starting with "/" or "\" is a command
// ("savetrackinfo", "renderstats", "togglespy", "bbopt", "pipe", "namedemo",
// "camangle", "fov", "fpshist"); any other line is chat for the race server.
// Also the ".trackinfo" file, and the race server's chat lines on their way
// to the message line.
#pragma once
#include "game/widget/option.h"

constexpr int CONSOLE_INPUT_MAX = 119;  // characters of the input line
constexpr int CONSOLE_HISTORY = 100;    // lines, the one being edited included
constexpr int CONSOLE_LINE_SIZE = CONSOLE_INPUT_MAX + 1;
constexpr int CONSOLE_VIEW_LINES = 50;  // message lines shown
constexpr int CONSOLE_SCROLL_MAX = 950;
constexpr double CHAT_INTERVAL = 2.0;   // seconds between chat lines
constexpr int DEMO_NAME_CHARS = 64;     // longest name "namedemo" takes

// The input line ("> ", insert mode), edited with ui_text_key.
extern OptionText g_console_input;
// Line 0 is the line being edited, 1 the newest line entered, and so on;
// g_console_history_count (1..100) are in use, g_console_history_index is the
// one shown in the input.
extern char g_console_history[CONSOLE_HISTORY][CONSOLE_LINE_SIZE];
extern int g_console_history_count;
extern int g_console_history_index;
// Message lines the view is scrolled back, 0..950.
extern int g_console_scroll;
// Game time of the last chat line sent.
extern double g_chat_last_time;

// Empty input and history, no scroll, no chat sent yet.
void console_reset();
// The Chat binding: the console screen with its first item.
void console_open();
// A key press while the console screen is open: up and down walk the
// history, page up and down scroll, enter runs the line, other keys edit it.
void console_handle_key(int key);
// The console screen over the view (nothing without a GL context).
void console_draw();

// The message ring line shown on view row 0..49 at the current scroll.
int console_view_line(int row);

// "camangle"'s two numbers in degrees as radians, the yaw wrapped into
// -pi..pi and the pitch held to -pi/2..pi/2; 0 unless both are finite.
int console_parse_angles(const char *args, float *yaw, float *pitch);

// Writes "@" + the track directory + ".trackinfo" for the loaded track.
// 1 when written; 0 without a track or when the file cannot be written.
int console_write_trackinfo();

// A chat line from the race server (length bytes, not terminated) onto the
// message line, every control character replaced.
void console_show_chat(const char *text, int length);
