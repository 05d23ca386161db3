// The game window with its OpenGL context, display modes, the message thread,
// the window's mutexes and the message box.
#pragma once

struct KoraWindow;
struct KoraMutex;

// What kora_gl_begin_frame hands out: OpenGL windows have no pixel pointer.
struct KoraFrame {
    void *pixels;
    int width, height;
    int pitch;
    int reserved;
};

// One display mode; a list ends with an all-zero entry.
struct DisplayMode {
    int width, height, bits;
};

// A mode as the system reports it, refresh rate included.
struct DisplayModeInfo {
    int width, height, bits, refresh;
};

// Open flags; the low byte holds the colour bits.
constexpr int WINDOW_FLAG_NO_GL = 0x100;
constexpr int WINDOW_FLAG_FULLSCREEN = 0x200;

// Record flags.
constexpr int KORA_WINDOW_GL = 2;
constexpr int KORA_WINDOW_THREADED = 4;
constexpr int KORA_WINDOW_FULLSCREEN = 8;

// The window opened at start-up; NULL before and after.
extern KoraWindow *g_window;

// Opens the window and makes an OpenGL compatibility context current on the
// calling thread; NULL on failure (the reason is in the log).
KoraWindow *kora_gl_open_window(const char *title, int width, int height, int flags,
                                int alpha_bits, int depth_bits, int stencil_bits,
                                int accum_bits);
// Deletes the context and closes the window; NULL is ignored.
void kora_gl_close_window(KoraWindow *window);
// The frame with the window mutex held, or NULL when no frame can be drawn now
// (no context, hidden or minimised, or busy switching, sizing or activating).
KoraFrame *kora_gl_begin_frame(KoraWindow *window);
// Swaps the buffers and releases the window mutex; the swap's result.
int kora_gl_end_frame(KoraWindow *window);
// Releases the window mutex taken by kora_gl_begin_frame.
void kora_gl_mutex_unlock(KoraWindow *window);
// An OpenGL entry point (core or extension) of the current context; NULL when
// there is none.
void *kora_gl_get_proc_address(const char *name);

// Asks for fullscreen (flags with WINDOW_FLAG_FULLSCREEN; 0 x 0 = the desktop
// size) or a window of that client size; the switch happens in the window's
// message handling. Returns 1.
int kora_window_set_video_mode(KoraWindow *window, int width, int height, int flags);
// The display modes, built on first use and kept for the run.
const DisplayMode *kora_display_modes();
// Builds a mode list from what the system reports: the registry (current) mode
// first, then each listed mode once per width, height and bits, only 8, 15,
// 16, 24 and 32 bits; ends with an all-zero entry. `out` has room for
// count + 2 entries. Returns the number of modes listed.
int kora_display_modes_from(const DisplayModeInfo *registry, const DisplayModeInfo *modes,
                            int count, DisplayMode *out);
// The fullscreen size for a request: the listed mode at least as large in both
// sides with the smallest overshoot (first wins a tie), else the desktop size;
// 0 x 0 asks for the desktop size.
void kora_display_pick_mode(const DisplayMode *modes, int desktop_width, int desktop_height,
                            int width, int height, int *out_width, int *out_height);
// The current display mode's size; 640 x 480 and 0 when it cannot be read.
int kora_desktop_size(int *width, int *height);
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

// Recursive mutexes, like the system's.
KoraMutex *kora_mutex_create();
int kora_mutex_lock(KoraMutex *mutex);
void kora_mutex_unlock(KoraMutex *mutex);
void kora_handle_close(KoraMutex *mutex);

// A growable array: items, capacity, count, element size.
struct KoraVector {
    void *items;
    int capacity, count, size;
};
// Appends a copy of the element (zeroes when NULL), doubling when full;
// 0 when the growth fails (nothing added), else 1.
int kora_vector_append(KoraVector *vector, const void *element);
