// The OpenGL window: opening it with its compatibility context, the frames
// drawn into it, and the GL entry points of the current context.
#pragma once

struct KoraWindow;

// What kora_gl_begin_frame hands out: OpenGL windows have no pixel pointer.
struct KoraFrame {
    void *pixels;
    int width, height;
    int pitch;
    int reserved;
};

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
