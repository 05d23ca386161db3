// The game window: its record's life, the message thread, video mode
// switches and the message box. Its OpenGL frames are in platform/gl.h, the
// display modes in platform/display.h.
#pragma once

struct KoraWindow;

// Open flags; the low byte holds the colour bits.
constexpr int WINDOW_FLAG_NO_GL = 0x100;
constexpr int WINDOW_FLAG_FULLSCREEN = 0x200;

// Record flags.
constexpr int KORA_WINDOW_GL = 2;
constexpr int KORA_WINDOW_THREADED = 4;
constexpr int KORA_WINDOW_FULLSCREEN = 8;

// The window opened at start-up; NULL before and after. Here, not with the
// game, because the out-of-memory exit closes it.
extern KoraWindow *g_window;
// Start-up names its window; closing that window clears it again.
void kora_window_set_main(KoraWindow *window);

// Asks for fullscreen (flags with WINDOW_FLAG_FULLSCREEN; 0 x 0 = the desktop
// size) or a window of that client size; the switch happens in the window's
// message handling. Returns 1.
int kora_window_set_video_mode(KoraWindow *window, int width, int height, int flags);
// Client size to outer window size. The window manager draws the frame here,
// so both are the same.
void kora_window_outer_size(int *width, int *height, int style);

// Dispatches pending messages of the calling thread.
void kora_window_pump_messages(KoraWindow *window);
// The native window handle (the X window id), 0 when there is none.
unsigned long kora_window_hwnd(KoraWindow *window);
// The window's flags (KORA_WINDOW_*), its client size as last stored, and its
// title.
int kora_window_flags(KoraWindow *window);
void kora_window_client_size(KoraWindow *window, int *width, int *height);
const char *kora_window_title(KoraWindow *window);

// Formats at most 1023 characters, writes title and text to standard error and
// shows a modal box with one OK button when a display is there and the option
// "[messagebox:no]" is not given.
void kora_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
