/*
 * Runs the console screen: keys edit or recall a line, enter either looks it up in a command table
 * or queues it as chat, and the drawing code shows a window of the message ring above the input
 * field. The input buffer, the history array and its index are shared state: the line being shown
 * lives in the buffer and is copied back to its history slot when the user walks away from it.
 * Commands answer through the message ring, so their output appears in the view. Also here are the
 * writer of the track info file and the filter for incoming chat.
 */
#include "game/console.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/file.h"
#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/msg.h"
#include "game/camera.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/frame.h"
#include "game/hud.h"
#include "game/menu.h"
#include "game/net.h"
#include "game/race.h"
#include "game/tick.h"
#include "game/track.h"
#include "game/widget/ui.h"
#include "platform/log.h"
#include "sim/bike_controls.h"
#include "sim/engine_sound.h"
#include "sim/engine_synth.h"
#include "terrain/gates.h"

static char s_input[CONSOLE_LINE_SIZE];
OptionText g_console_input = {"> ", CONSOLE_INPUT_MAX, s_input, 0, 1, UI_RECT_EMPTY};
char g_console_history[CONSOLE_HISTORY][CONSOLE_LINE_SIZE];
int g_console_history_count = 1;
int g_console_history_index;
int g_console_scroll;
// No chat sent yet: the first line goes whatever the clock says.
double g_chat_last_time = -1e30;

void console_reset()
{
    memset(g_console_history, 0, sizeof g_console_history);
    s_input[0] = 0;
    g_console_input.cursor = 0;
    g_console_history_count = 1;
    g_console_history_index = 0;
    g_console_scroll = 0;
    g_chat_last_time = -1e30;
}

void console_open()
{
    g_menu_screen = SCREEN_CONSOLE;
    g_menu_item = 0;
}

// ---- The watched rider ----

static int watched_slot_valid()
{
    // The slot indexes both the riders and the engine synths, so it must lie inside both arrays.
    return g_watched_slot >= 0 && g_watched_slot < RACE_SLOTS && g_watched_slot < ENGINE_SLOTS;
}

static Bike *watched_bike()
{
    return watched_slot_valid() ? g_race.riders[g_watched_slot] : nullptr;
}

// ---- Commands ----

static void cmd_savetrackinfo(const char *)
{
    if (console_write_trackinfo())
        msg_printf("Track info saved to %.900s.trackinfo", g_track_dir);
}

// Sets the flag rather than toggling it; running the command again only clears the figures
// gathered so far.
static void cmd_renderstats(const char *)
{
    g_render_stats = 1;
    hud_clear_render_stats();
}

static void cmd_togglespy(const char *)
{
    config_set_spy(!g_spy);
    msg_add_line(g_spy ? "Spy mode ON" : "Spy mode OFF");
}

static void cmd_bbopt(const char *args)
{
    int n;
    // Without a readable number the setting stays as it is and the command just reports it. The
    // report reads the stored value back, so "bbopt 100" shows the number after the limit of 64,
    // not the one typed.
    if (config_parse_int(args, &n))
        config_set_billboard_lookahead(n);
    msg_printf("Billboard optimization window is now %d", g_billboard_optimize_lookahead);
}

static void cmd_pipe(const char *args)
{
    // The table marks this command as needing a bike, and that check also proves the slot valid;
    // without it neither the bike nor the synth index below could be relied on.
    Bike *b = watched_bike();
    if (engine_sound_pipe_command(&g_engine_synths[g_watched_slot].sound,
                                  bike_get_engine_class(b), args))
        msg_add_line("Pipe updated");
    else
        msg_add_line("Usage: pipe <length> <second length> <gain> <first tap> <last tap>");
}

// A plain file name for the per-user "demos" folder: letters, digits, '_',
// '.' and '-', not starting with '.'.
static int demo_name_is_plain(const char *name, size_t n)
{
    if (n < 1 || n > DEMO_NAME_CHARS || name[0] == '.')
        return 0;
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '.' || c == '-'))
            return 0;
    }
    return 1;
}

static void cmd_namedemo(const char *args)
{
    // A time trial records to its own last-lap file, and demo_record_stop applies the new name
    // only to the default demo, so a name given then would have no effect on the recording.
    if (!g_demo_record_file || g_time_trial) {
        msg_add_line("Not currently recording a demo");
        return;
    }
    while (*args == ' ' || *args == '\t')
        args++;
    // The name ends at the first blank; whatever follows is ignored.
    size_t n = strcspn(args, " \t");
    // Room for the seven characters of the extension and the terminator.
    if (n + 8 > DEMO_LINE_SIZE) {
        msg_add_line("Name too long");
        return;
    }
    std::string name(args, n);
    constexpr const char *EXT = ".vddemo";
    // The extension is added only when the name does not already end in it: "lap1" becomes
    // "lap1.vddemo", while "lap1.vddemo" stays.
    if (name.size() < strlen(EXT) || name.compare(name.size() - strlen(EXT), strlen(EXT), EXT))
        name += EXT;
    // The character and length rules apply to the name as typed, before an extension is added;
    // demo_set_new_name then checks the full name and stores it for the rename when recording
    // stops.
    if (!demo_name_is_plain(args, n) || !demo_set_new_name(name.c_str())) {
        msg_add_line("Bad demo name");
        return;
    }
    msg_add_line("Demo name updated");
}

int console_parse_angles(const char *args, float *yaw, float *pitch)
{
    constexpr float DEG = 0.017453292f, PI = 3.14159265f;
    float y, p;
    const char *rest;
    if (ui_parse_float(args, &y, &rest) != 1 || ui_parse_float(rest, &p, nullptr) != 1)
        return 0;
    // The remainder is taken to the nearest whole turn, so the yaw takes the short way round: 270
    // degrees becomes -90, about -1.571. The pitch is held instead of wrapped, so 120 degrees
    // becomes 90. Both outputs are written only after both numbers have been read.
    y = std::remainder(y * DEG, 2 * PI);
    p *= DEG;
    *yaw = y;
    *pitch = p < -PI / 2 ? -PI / 2 : p > PI / 2 ? PI / 2 : p;
    return 1;
}

static void cmd_camangle(const char *args)
{
    float yaw, pitch;
    if (!console_parse_angles(args, &yaw, &pitch)) {
        msg_add_line("Usage: camangle <yaw> <pitch>");
        return;
    }
    camera_trackside_aim(yaw, pitch);
    msg_add_line("Camera aimed");
}

static void cmd_fov(const char *args)
{
    if (ui_number_set_from_text(&g_opt_fov, args))
        msg_add_line("fov set");
    else
        msg_add_line("Usage: fov <degrees>");
}

static void cmd_fpshist(const char *)
{
    char line[MSG_LINE_SIZE];
    int at = 0;
    // snprintf returns the length it wanted, so the position can pass the end of the line; the
    // loop test then stops before the remaining size goes negative. The labels halve from bucket
    // to bucket: 128, 64, 32 and so on.
    for (int i = 0; i < FRAME_HIST_BUCKETS && at < (int)sizeof line; i++)
        at += snprintf(line + at, sizeof line - at, "%d=%d ", 128 >> i, g_frame_hist[i]);
    msg_add_line(line);
    frame_clear_hist();
}

struct ConsoleCommand {
    const char *word;
    int exact;      // the whole text, else a prefix with arguments after it
    int needs_bike; // the watched rider's
    void (*run)(const char *args);
};

// The first match wins. No word here begins with another; a new word that extends a prefix command
// must stand before it, or the shorter one would take its text.
static const ConsoleCommand COMMANDS[] = {
    {"savetrackinfo", 1, 0, cmd_savetrackinfo},
    {"renderstats", 1, 0, cmd_renderstats},
    {"togglespy", 1, 0, cmd_togglespy},
    {"bbopt", 0, 0, cmd_bbopt},
    {"pipe", 0, 1, cmd_pipe},
    {"namedemo", 0, 0, cmd_namedemo},
    {"camangle", 0, 1, cmd_camangle},
    {"fov", 0, 0, cmd_fov},
    {"fpshist", 0, 0, cmd_fpshist},
};

// Runs the command the text names; 0 when none matches or it needs a bike
// the watched slot lacks.
static int run_command(const char *text)
{
    for (const ConsoleCommand &c : COMMANDS) {
        size_t n = strlen(c.word);
        if (c.exact ? strcmp(text, c.word) != 0 : strncmp(text, c.word, n) != 0)
            continue;
        if (c.needs_bike && !watched_bike())
            return 0;
        // The arguments follow one separator character; a bare word has none.
        const char *args = text + n;
        if (*args)
            args++;
        // The result is 1 even when the command prints its usage, so a mistyped argument still
        // enters the history and can be recalled and corrected. For "fov 90" the handler receives
        // "90".
        c.run(args);
        return 1;
    }
    return 0;
}

// Chat to the race server; 0 when refused as spam.
static int send_chat(const char *line)
{
    // The gap must be longer than the interval: after a line at 10.0 the next one goes only once
    // the clock is past 12.0.
    if (!(g_game_time > g_chat_last_time + CHAT_INTERVAL)) {
        msg_add_line("No one likes a spammer");
        return 0;
    }
    // The time is taken before the queue is tried, so a line typed while not connected also starts
    // the wait, and it enters the history like a sent one.
    g_chat_last_time = g_game_time;
    if (!net_queue_chat(line))
        msg_add_line("Not connected to server");
    return 1;
}

// ---- History ----

static void load_input(const char *text)
{
    ui_text_set(&g_console_input, text);
    g_console_input.cursor = (int)strlen(s_input);
}

static void enter_history(const char *line)
{
    char copy[CONSOLE_LINE_SIZE];
    // The line passed in is the input buffer itself, which is emptied at the end of this function.
    snprintf(copy, sizeof copy, "%s", line);
    int count = g_console_history_count < CONSOLE_HISTORY ? g_console_history_count + 1
                                                          : CONSOLE_HISTORY;
    memmove(g_console_history[2], g_console_history[1],
            (size_t)(count - 2) * CONSOLE_LINE_SIZE);
    memcpy(g_console_history[1], copy, sizeof copy);
    g_console_history[0][0] = 0;
    g_console_history_count = count;
    g_console_history_index = 0;
    load_input("");
}

static void walk_history(int step)
{
    snprintf(g_console_history[g_console_history_index], CONSOLE_LINE_SIZE, "%s", s_input);
    int i = g_console_history_index + step;
    i = i < 0 ? 0 : i > g_console_history_count - 1 ? g_console_history_count - 1 : i;
    g_console_history_index = i;
    load_input(g_console_history[i]);
}

static void run_line()
{
    const char *line = s_input;
    // An empty line counts as chat. When either call returns 0 the text stays in the input for
    // another try.
    int ran = line[0] == '/' || line[0] == '\\' ? run_command(line + 1) : send_chat(line);
    if (ran)
        enter_history(line);
}

static int is_menu_key(int key, MenuKey which)
{
    // A negative entry never matches, whatever key code arrives.
    return g_menu_keys[which] >= 0 && key == g_menu_keys[which];
}

void console_handle_key(int key)
{
    if (is_menu_key(key, MENU_KEY_UP))
        walk_history(1);
    else if (is_menu_key(key, MENU_KEY_DOWN))
        walk_history(-1);
    else if (is_menu_key(key, MENU_KEY_PAGE_UP))
        g_console_scroll = g_console_scroll < CONSOLE_SCROLL_MAX ? g_console_scroll + 1
                                                                 : CONSOLE_SCROLL_MAX;
    else if (is_menu_key(key, MENU_KEY_PAGE_DOWN))
        g_console_scroll = g_console_scroll > 0 ? g_console_scroll - 1 : 0;
    else if (is_menu_key(key, MENU_KEY_ENTER) || is_menu_key(key, MENU_KEY_KEYPAD_ENTER))
        run_line();
    else
        ui_text_key(&g_console_input, key);
}

// ---- Drawing ----

int console_view_line(int row)
{
    // At scroll 0 the bottom row, 49, is the line just before g_msg_next, and each scroll step
    // moves the window one line back. The C++ remainder keeps the sign of a negative sum, hence
    // the wrap below: next 10, row 0, scroll 0 gives -40, which becomes MSG_LINES - 40.
    int i = (g_msg_next + row - g_console_scroll - CONSOLE_VIEW_LINES) % MSG_LINES;
    return i < 0 ? i + MSG_LINES : i;
}

void console_draw()
{
    if (!glcaps_have_context() || g_screen_height <= 0)
        return;
    constexpr float SCREEN_LINES = 32;
    ui_begin_text_frame(SCREEN_LINES);
    // The frame is 32 units high, so the width follows from the aspect ratio; the height check
    // above keeps this from dividing by zero.
    float w = g_screen_width * SCREEN_LINES / (float)g_screen_height;
    ui_fill_rect({0, 0, 0, 0.75f}, 0, 1, w, 1 - SCREEN_LINES);
    ui_end_frame();

    // The text uses a finer grid than the backdrop; 70.67 is 53 * 4 / 3, the width of a 4:3 screen
    // in these lines.
    constexpr float LINES = 53, WIDTH = 70.67f;
    UiFactors factors;
    UiPen pen = ui_begin_menu_frame(LINES, 0.67f, -1, &factors);
    for (int row = 0; row < CONSOLE_VIEW_LINES; row++) {
        ui_pen_translate(&pen, 0, -1);
        // While scrolled back, the bottom row gives up its message for a row of carets, a sign
        // that newer lines lie below.
        if (row == CONSOLE_VIEW_LINES - 1 && g_console_scroll > 0)
            font_draw_text_centred_shadow(0.75f, 0.75f, 0.75f, 1, 0, WIDTH,
                                          "^    ^    ^    ^    ^");
        else
            font_draw_text_shadow(0.75f, 0.75f, 0.75f, 1, g_msg_lines[console_view_line(row)]);
    }
    ui_pen_translate(&pen, 0, -1.25f);
    ui_draw_text_field(&g_console_input, 1, pen, factors, WIDTH, 0, 0.0095f);
    ui_end_frame();
}

// ---- ".trackinfo" ----

static const char *long_name_of(const char *dir)
{
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs[i] && !strcmp(g_track_dirs[i], dir))
            return g_track_names[i] ? g_track_names[i] : dir;
    return dir;
}

int console_write_trackinfo()
{
    if (!g_track_dir)
        return 0;
    std::string text = std::string("dir=") + g_track_dir + "\nlongname=" +
                       long_name_of(g_track_dir) + "\nfirstlap=" +
                       std::to_string(g_gates.first_lap_count) + "\nnormallap=" +
                       std::to_string(g_gates.normal_lap_count) + "\nhash=";
    for (uint8_t byte : g_track_hash) {
        char hex[3];
        // Two digits for each byte, leading zero included, so 10 is written as "0a" and the hash
        // has a fixed length.
        snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    text += "\n";
    std::string name = std::string("@") + g_track_dir + ".trackinfo";
    if (!file_save(name.c_str(), "wb", text.data(), (int)text.size())) {
        kora_log("Can't write '%.900s'\n", name.c_str());
        return 0;
    }
    return 1;
}

// ---- Chat from the server ----

void console_show_chat(const char *text, int length)
{
    // Missing text or a length of zero or less gives an empty line, which is still added.
    std::string line(text && length > 0 ? text : "", text && length > 0 ? (size_t)length : 0);
    for (char &c : line) {
        // Plain char may be signed, so bytes from 0x80 up would compare as negative and be
        // replaced wholesale. As unsigned, 0xe9 passes and 0x85 becomes '?'. A NUL inside the text
        // is replaced too, so it cannot cut the line short at c_str below.
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            c = '?';
    }
    msg_add_line(line.c_str());
}
