// The system window, its OpenGL context and the display, over SDL2.
// The only video code that names SDL; the window module builds on it.
#pragma once
#include "platform/display.h"

struct HostWindow;

// What the OpenGL context is asked for (sizes in bits; 0 = none).
struct HostGlFormat {
    int colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits;
};

// Starts the video (and, when asked, the joystick) part of the host once per
// run; 1 when it runs. Safe to call again.
int host_video_init(int with_joysticks);
// 1 when a display can be reached (X server named in the environment).
int host_display_available();
// Who is told of a system window found gone when an X request names it
// (before the error goes its usual way, which ends the program).
void host_video_on_lost_window(void (*lost)(unsigned long native));

// A visible, resizable window with an OpenGL-capable visual of that format;
// NULL on failure (the reason is logged).
HostWindow *host_window_create(const char *title, int width, int height,
                               const HostGlFormat *format);
void host_window_destroy(HostWindow *window);
// The X window id; the id SDL gives the window's events.
unsigned long host_window_native(HostWindow *window);
unsigned host_window_id(HostWindow *window);
// 1 when shown and not minimised.
int host_window_drawable(HostWindow *window);
// The client (drawable) size; 1 when it could be read.
int host_window_size(HostWindow *window, int *width, int *height);
// Fullscreen at that size (the display mode switched when it differs from
// the desktop's); 1 on success.
int host_window_set_fullscreen(HostWindow *window, int width, int height);
// Back to a window: the desktop mode restored, the client size set (0 x 0 =
// the desktop size), placed at 0,0 and shown.
int host_window_set_windowed(HostWindow *window, int width, int height);
void host_window_minimize(HostWindow *window);
void host_window_raise(HostWindow *window);
// The pointer on the screen, and in the window's client pixels.
void host_pointer_screen(int *x, int *y);
void host_pointer_position(HostWindow *window, int *x, int *y);

// The current mode of the first display; 0 when it cannot be read.
int host_display_current(DisplayModeInfo *mode);
// The modes of the first display; at most `max` stored, the count returned.
int host_display_modes(DisplayModeInfo *modes, int max);

// A compatibility-profile context for the window, made current on the
// calling thread; NULL on failure.
void *host_gl_create_context(HostWindow *window);
int host_gl_make_current(HostWindow *window, void *context);
void host_gl_delete_context(void *context);
void host_gl_swap(HostWindow *window);
void *host_gl_proc(const char *name);

// A modal box with one OK button; 1 when it was shown.
int host_message_box(const char *title, const char *text);
