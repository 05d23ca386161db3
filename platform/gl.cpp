/*
 * Ties an OpenGL context to a window's lifetime and brackets each frame with the window mutex.
 * kora_gl_open_window hangs the context on the window as its last step, and the frame functions
 * take a null gl as no context. A successful kora_gl_begin_frame returns with the mutex held, so
 * it must be followed by kora_gl_end_frame, or by kora_gl_mutex_unlock to leave out the swap.
 */
#include "platform/gl.h"

#include <new>

#include "platform/host/host_video.h"
#include "platform/log.h"
#include "platform/window_record.h"

KoraWindow *kora_gl_open_window(const char *title, int width, int height, int flags,
                                int alpha_bits, int depth_bits, int stencil_bits,
                                int accum_bits)
{
    KoraGlContext format = {};
    // The low byte of flags is the colour depth. 32 becomes 24, as alpha bits are asked for
    // separately; 16 stays 16.
    format.colour_bits = (flags & 0xFF) == 32 ? 24 : flags & 0xFF;
    format.alpha_bits = alpha_bits;
    format.depth_bits = depth_bits;
    format.stencil_bits = stencil_bits;
    format.accum_bits = accum_bits;
    KoraWindow *window = kora_window_open(title, width, height, flags & ~WINDOW_FLAG_NO_GL,
                                          &format);
    if (!window)
        return nullptr;
    // `format` ends with this call, so a heap copy stays with the window.
    KoraGlContext *gl = new (std::nothrow) KoraGlContext(format);
    if (!gl) {
        kora_window_close(window);
        return nullptr;
    }
    // The visual was chosen with the window, from the same description.
    kora_log("Choosing pixel format\n");
    gl->pixel_format = 1;
    kora_log("Setting pixel format %d\n", gl->pixel_format);
    kora_log("Creating OpenGL context\n");
    gl->context = host_gl_create_context(window->host);
    if (!gl->context) {
        kora_log("Couldn't create OpenGL context\n");
        // window->gl is still null here, so the record is deleted by hand before the window
        // closes.
        delete gl;
        kora_window_close(window);
        return nullptr;
    }
    window->gl = gl;
    return window;
}

void kora_gl_close_window(KoraWindow *window)
{
    if (!window)
        return;
    if (window->gl) {
        kora_log("Deleting OpenGL context\n");
        // The context is detached from the thread before it is deleted, and deleted while the host
        // window it was made for still exists.
        host_gl_make_current(window->host, nullptr);
        host_gl_delete_context(window->gl->context);
        delete window->gl;
        window->gl = nullptr;
    }
    kora_window_close(window);
}

KoraFrame *kora_gl_begin_frame(KoraWindow *window)
{
    if (!window || !window->gl || !host_window_drawable(window->host))
        return nullptr;
    if (!kora_mutex_lock(window->mutex))
        return nullptr;
    // busy is read under the mutex. This path must unlock, because NULL tells the caller that it
    // holds nothing.
    if (window->busy) {
        kora_mutex_unlock(window->mutex);
        return nullptr;
    }
    // The frame lives inside the window: the next call overwrites it, and the caller must not free
    // it.
    KoraFrame *frame = &window->frame;
    frame->pixels = nullptr;
    if (!host_window_size(window->host, &frame->width, &frame->height)) {
        frame->width = window->width;
        frame->height = window->height;
    }
    frame->pitch = 0;
    frame->reserved = 0;
    return frame;
}

// Returns 1 once the swap has been issued. The mutex is released even without a context, so call
// this only after kora_gl_begin_frame gave out a frame.
int kora_gl_end_frame(KoraWindow *window)
{
    int ok = 0;
    if (window && window->gl) {
        host_gl_swap(window->host);
        ok = 1;
    }
    kora_gl_mutex_unlock(window);
    return ok;
}

void kora_gl_mutex_unlock(KoraWindow *window)
{
    if (window)
        kora_mutex_unlock(window->mutex);
}

void *kora_gl_get_proc_address(const char *name)
{
    return host_gl_proc(name);
}
