// The message line: the one way to tell the player something. Every message is
// also logged; the HUD shows the newest g_msg_visible lines of the ring. Also
// the game clock and how much the log gets besides (g_verbose).
#pragma once

constexpr int MSG_LINES = 1000;
constexpr int MSG_LINE_SIZE = 128;   // 127 characters and the terminating zero
constexpr int MSG_MAX_VISIBLE = 5;
constexpr double MSG_SHOW_TIME = 2.0; // a new line stays this long
constexpr double MSG_HIDE_STEP = 5.0; // then the shown lines go one per step

extern char g_msg_lines[MSG_LINES][MSG_LINE_SIZE];
extern int g_msg_next;         // 0..999, the next line to write
extern int g_msg_visible;      // 0..5
extern double g_msg_hide_time; // on the g_game_time clock
// Game time in seconds, advanced once per frame by the frame loop.
extern double g_game_time;
// How much goes to the log: 0; 1 "--debug", 2 "--super-debug".
extern int g_verbose;
void msg_set_verbose(int level);

// Logs the text whole and stores it, cut to 127 characters, in the ring.
void msg_add_line(const char *text);
// msg_add_line of the formatted text.
void msg_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Empties the ring: no lines, none shown.
void msg_reset();
// Moves g_game_time on by the frame's advance.
void msg_advance_clock(double seconds);
// Once its time has passed the oldest shown line hides, and the next one
// MSG_HIDE_STEP later.
void msg_age();
