// The window record, shared by the window, input and device code of the
// platform layer only; the rest of the game holds a KoraWindow pointer.
#pragma once
#include "platform/dinput.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/mutex.h"
#include "platform/vector.h"
#include "platform/window.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct HostWindow;

struct KoraGlContext {
    int colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits;
    int pixel_format;
    void *context;
};

// Messages posted to the opening thread (ready, done).
struct KoraThreadMailbox {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<int> codes;
};

struct KoraWindow {
    HostWindow *host;
    KoraFrame frame;
    int width, height;  // client size asked for or last reported
    int colour_bits;
    int fullscreen_width, fullscreen_height;
    const char *title;
    std::thread::id opening_thread, window_thread;
    KoraMutex *mutex;
    InputDevice *devices;
    KoraVector axis_building;
    const char **axis_names;
    KoraMutex *event_mutex;
    EventQueue events;
    int options;
    std::atomic<int> closing;
    std::atomic<int> busy;
    std::atomic<int> flags;
    KoraGlContext *gl;
    // Stand-in parts: the message thread, the opening thread's mailbox, the
    // format asked for the window's visual, and device changes seen by the
    // message handling for the game thread's next poll.
    std::thread thread;
    KoraThreadMailbox mailbox;
    KoraGlContext format;
    std::atomic<int> devices_changed;
    int keys_down[512];
    int alt_down, ctrl_down;  // left 1, right 2
    int last_press_seconds, last_press_microseconds;
};

// Posts a private message to the window (handled where its messages are).
void kora_window_post(KoraWindow *window, int code, int param);

// Opens the window record (with its message thread when "[threaded:yes]"),
// the system window and its input devices; the GL context is the caller's.
// NULL on failure, everything undone.
KoraWindow *kora_window_open(const char *title, int width, int height, int flags,
                             const KoraGlContext *format);
// Closes the window and frees the record (g_window is cleared when it is the
// one).
void kora_window_close(KoraWindow *window);
