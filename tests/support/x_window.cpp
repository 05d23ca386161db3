/*
 * Finds, measures, reads and drives another process's X11 window. The three query functions each
 * look up the Xlib calls through load, open their own connection to the default display and close
 * it before returning, so a caller holds just a window id. find walks the window tree to get that
 * id, while x_window_send leaves the work to the xdotool program.
 */
#include "tests/support/x_window.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

// libX11 comes in with libGL; looked up so the tests need not link it.
namespace {
struct X {
    Display *(*open)(const char *);
    int (*close)(Display *);
    Atom (*atom)(Display *, const char *, Bool);
    Status (*tree)(Display *, Window, Window *, Window *, Window **, unsigned *);
    int (*property)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *,
                    unsigned long *, unsigned long *, unsigned char **);
    int (*xfree)(void *);
    XImage *(*image)(Display *, Drawable, int, int, unsigned, unsigned, unsigned long, int);
    Status (*attributes)(Display *, Window, XWindowAttributes *);
    int (*handler)(Display *, XErrorEvent *);
    // True only when every entry point was found; otherwise some pointers may be null and none may
    // be called.
    bool ok;
};

// Xlib's default handler ends the process on an error; with this one the failing call returns its
// failure value instead.
int ignore_errors(Display *, XErrorEvent *)
{
    return 0;
}

X load()
{
    X x = {};
    x.open = (Display * (*)(const char *)) dlsym(RTLD_DEFAULT, "XOpenDisplay");
    x.close = (int (*)(Display *))dlsym(RTLD_DEFAULT, "XCloseDisplay");
    x.atom = (Atom(*)(Display *, const char *, Bool))dlsym(RTLD_DEFAULT, "XInternAtom");
    x.tree = (Status(*)(Display *, Window, Window *, Window *, Window **,
                        unsigned *))dlsym(RTLD_DEFAULT, "XQueryTree");
    x.property = (int (*)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *,
                          unsigned long *, unsigned long *,
                          unsigned char **))dlsym(RTLD_DEFAULT, "XGetWindowProperty");
    x.xfree = (int (*)(void *))dlsym(RTLD_DEFAULT, "XFree");
    x.image = (XImage * (*)(Display *, Drawable, int, int, unsigned, unsigned, unsigned long,
                            int)) dlsym(RTLD_DEFAULT, "XGetImage");
    x.attributes = (Status(*)(Display *, Window, XWindowAttributes *))dlsym(
        RTLD_DEFAULT, "XGetWindowAttributes");
    auto set_handler = (XErrorHandler(*)(XErrorHandler))dlsym(RTLD_DEFAULT, "XSetErrorHandler");
    x.ok = x.open && x.close && x.atom && x.tree && x.property && x.xfree && x.image &&
           x.attributes && set_handler;
    // A window may go away between the query and the read.
    if (x.ok)
        set_handler(ignore_errors);
    return x;
}

long window_pid(const X &x, Display *d, Window w, Atom pid_atom)
{
    Atom type;
    int format;
    unsigned long n, rest;
    unsigned char *data = nullptr;
    long pid = -1;
    // Xlib delivers format 32 items as C longs, 8 bytes each on 64-bit Linux, so the value is read
    // as an unsigned long. A window without the property keeps -1, which is no process id.
    if (x.property(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &rest,
                   &data) == Success &&
        data && n == 1 && format == 32)
        pid = (long)*(unsigned long *)data;
    if (data)
        x.xfree(data);
    return pid;
}

// Searches depth first from w and returns the first viewable window with this pid, or 0. A match
// that is not viewable does not end the search: its children are still tried. The root is depth 0,
// and windows at depth 3 are the last looked at.
Window find(const X &x, Display *d, Window w, Atom pid_atom, int pid, int depth)
{
    if (window_pid(x, d, w, pid_atom) == pid) {
        XWindowAttributes a;
        if (x.attributes(d, w, &a) && a.map_state == IsViewable)
            return w;
    }
    Window root, parent, *kids = nullptr, found = 0;
    unsigned count = 0;
    if (depth < 3 && x.tree(d, w, &root, &parent, &kids, &count))
        for (unsigned i = 0; i < count && !found; i++)
            found = find(x, d, kids[i], pid_atom, pid, depth + 1);
    if (kids)
        x.xfree(kids);
    return found;
}
} // namespace

unsigned long x_window_of_pid(int pid)
{
    X x = load();
    Display *d = x.ok ? x.open(nullptr) : nullptr;
    if (!d)
        return 0;
    Window w = find(x, d, DefaultRootWindow(d), x.atom(d, "_NET_WM_PID", False), pid, 0);
    x.close(d);
    return w;
}

long x_window_pixel(unsigned long window, int px, int py)
{
    X x = load();
    Display *d = x.ok ? x.open(nullptr) : nullptr;
    if (!d)
        return -1;
    // Stays -1 when XGetImage returns null, as it does for a pixel outside the window.
    long rgb = -1;
    if (XImage *img = x.image(d, window, px, py, 1, 1, AllPlanes, ZPixmap)) {
        unsigned long p = img->f.get_pixel(img, 0, 0);
        // Moves the mask down to bit 0 and stretches the field to 0..255: for mask 0xF800 the
        // shift is 11 and the mask ends as 31, so a field of 16 gives 16 * 255 / 31 = 131. An
        // empty mask gives 0.
        auto channel = [&](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                shift++;
            }
            return mask ? (long)(((p >> shift) & mask) * 255 / mask) : 0L;
        };
        rgb = channel(img->red_mask) << 16 | channel(img->green_mask) << 8 |
              channel(img->blue_mask);
        img->f.destroy_image(img);
    }
    x.close(d);
    return rgb;
}

int x_window_size(unsigned long window, int *width, int *height)
{
    X x = load();
    Display *d = x.ok ? x.open(nullptr) : nullptr;
    if (!d)
        return 0;
    XWindowAttributes a;
    // On failure width and height are left as they were.
    int ok = x.attributes(d, window, &a) != 0;
    if (ok) {
        *width = a.width;
        *height = a.height;
    }
    x.close(d);
    return ok;
}

int x_window_send(unsigned long window, const char *commands)
{
    // With --sync xdotool waits for the focus before it goes on to the commands. A shell runs the
    // line, so commands must already be quoted for one.
    std::string w = std::to_string(window);
    std::string cmd = "xdotool windowraise " + w + " windowfocus --sync " + w + " " + commands;
    return system(cmd.c_str()) == 0;
}
