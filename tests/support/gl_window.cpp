/*
 * Keeps one OpenGL window for the whole test process, reads its pixels back, and acts on it from
 * outside as a separate X client. Destroying and close requests each use their own short-lived
 * display connection, with the Xlib functions looked up at run time.
 */
#include "tests/support/gl_window.h"

#include "platform/gl.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <dlfcn.h>

static KoraWindow *s_window;

static void gl_test_close()
{
    kora_gl_close_window(s_window);
    s_window = nullptr;
}

KoraWindow *gl_test_window(int width, int height)
{
    // Later calls get the first window at its first size; their width and height are ignored.
    if (s_window)
        return s_window;
    const char *display = getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    s_window = kora_gl_open_window("Vendril", width, height, 24, 8, 24, 8, 0);
    // Registered only on success, so a failed open can be retried by the next call.
    if (s_window)
        atexit(gl_test_close);
    return s_window;
}

void gl_test_read_rgb(int x, int y, int w, int h, unsigned char *out)
{
    // Rows are packed without padding: w = 3 takes 9 bytes, not the 12 of the default alignment,
    // so out needs w * h * 3 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, out);
}

// libX11 is loaded through libGL; the calls are looked up so that the tests
// need not link it.
static Display *x_open()
{
    auto open = (Display * (*)(const char *)) dlsym(RTLD_DEFAULT, "XOpenDisplay");
    return open ? open(nullptr) : nullptr;
}

static void x_close(Display *d)
{
    auto sync = (int (*)(Display *, Bool))dlsym(RTLD_DEFAULT, "XSync");
    auto close = (int (*)(Display *))dlsym(RTLD_DEFAULT, "XCloseDisplay");
    // Waits until the server has processed the requests, so their effect is in place before the
    // caller goes on.
    if (sync)
        sync(d, False);
    if (close)
        close(d);
}

int gl_test_destroy_window(unsigned long x_window)
{
    auto destroy = (int (*)(Display *, Window))dlsym(RTLD_DEFAULT, "XDestroyWindow");
    Display *d = destroy && x_window ? x_open() : nullptr;
    if (!d)
        return 0;
    destroy(d, x_window);
    x_close(d);
    return 1;
}

int gl_test_send_close(unsigned long x_window)
{
    auto atom = (Atom(*)(Display *, const char *, Bool))dlsym(RTLD_DEFAULT, "XInternAtom");
    auto send = (Status(*)(Display *, Window, Bool, long, XEvent *))dlsym(RTLD_DEFAULT,
                                                                          "XSendEvent");
    if (!atom || !send || !x_window)
        return 0;
    Display *d = x_open();
    if (!d)
        return 0;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = x_window;
    e.xclient.message_type = atom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)atom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window, which decides
    // itself whether to close.
    Status ok = send(d, x_window, False, NoEventMask, &e);
    x_close(d);
    return ok != 0;
}
