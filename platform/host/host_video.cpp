/*
 * Wraps SDL2's windows, OpenGL contexts, display modes and pointer in plain functions. A
 * HostWindow is an SDL_Window seen through a cast, so callers hold SDL's own object and hand it
 * back to host_window_destroy. Creating a window or asking about display modes first goes through
 * host_video_init, which starts SDL under a lock and records success in static flags. X errors
 * that name a vanished window travel separately, from Xlib's error handling to the callback
 * registered here.
 */
#include "platform/host/host_video.h"

#include "platform/display.h"
#include "platform/log.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

static std::mutex s_init_lock;
static int s_video_up;
static int s_joysticks_up;

// The message thread owns the window while the game thread swaps the buffers
// and reads the pointer, so Xlib must lock its display. libX11 is already
// loaded through libGL; SDL opens its own display later.
static void host_x_threads()
{
    using InitThreads = int (*)();
    if (auto fn = (InitThreads)dlsym(RTLD_DEFAULT, "XInitThreads"))
        fn();
}

// A window destroyed by another program shows first as an error of the next
// request that names it, often before its destroy notice is read.
static void (*s_window_lost)(unsigned long native);

// One callback is kept: a later call replaces it, and null turns the notice off because
// host_x_error tests for it.
void host_video_on_lost_window(void (*lost)(unsigned long native))
{
    s_window_lost = lost;
}

#if defined(SDL_VIDEO_DRIVER_X11)
using XErrorFn = int (*)(Display *, XErrorEvent *);
static XErrorFn s_x_previous_handler;

// Runs inside Xlib's error handling, where no new request may be sent on the display, and that
// holds for the callback too. Whatever the error, it then goes on to the handler that was there
// before.
static int host_x_error(Display *display, XErrorEvent *error)
{
    if (s_window_lost && (error->error_code == BadWindow || error->error_code == BadDrawable))
        s_window_lost((unsigned long)error->resourceid);
    return s_x_previous_handler ? s_x_previous_handler(display, error) : 0;
}
#endif

// After SDL's own handler, which it chains to.
static void host_x_error_handler()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    using SetHandler = XErrorFn (*)(XErrorFn);
    // Setting a handler returns the one it displaces. This must happen once only: a second call
    // would get host_x_error back as the previous handler, and the chain would call itself without
    // end.
    if (auto set = (SetHandler)dlsym(RTLD_DEFAULT, "XSetErrorHandler"))
        s_x_previous_handler = set(host_x_error);
#endif
}

int host_video_init(int with_joysticks)
{
    std::lock_guard<std::mutex> hold(s_init_lock);
    if (!s_video_up) {
        host_x_threads();
        // The game reads the close box itself and handles focus loss in
        // fullscreen the way the window procedure says.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Without the ping protocol the window manager can't take a long pause between event reads
        // for a hang.
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_PING, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            kora_log("Can't start video: %s\n", SDL_GetError());
            return 0;
        }
        // The raw X events carry the server's time of each key and button.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        host_x_error_handler();
        // Set only after a successful start, so a failed one is tried again on the next call.
        s_video_up = 1;
    }
    // A joystick failure is logged but the result stays 1, since video runs; the next call that
    // asks for joysticks tries again.
    if (with_joysticks && !s_joysticks_up) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0)
            s_joysticks_up = 1;
        else
            kora_log("Can't start joysticks: %s\n", SDL_GetError());
    }
    return 1;
}

int host_display_available()
{
    const char *d = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

static SDL_Window *sdl(HostWindow *window)
{
    return (SDL_Window *)window;
}

HostWindow *host_window_create(const char *title, int width, int height,
                               const HostGlFormat *format)
{
    if (!host_video_init(0))
        return nullptr;
    int bits = format->colour_bits;
    // Bits per colour channel, which SDL takes as a minimum: 32 gives 8, 16 gives 5, 8 gives 4,
    // and 0 falls back to 8.
    int channel = bits >= 24 ? 8 : bits >= 15 ? 5 : bits > 0 ? 4 : 8;
    // SDL keeps these attributes globally, so values from an earlier window are cleared first.
    // They must be set before SDL_CreateWindow, which picks the visual from them.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format->alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format->depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format->stencil_bits);
    int accum = format->accum_bits / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The game draws in immediate mode: never a core profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

    SDL_Window *w = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     width, height,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!w)
        kora_log("SDL_CreateWindow: %s\n", SDL_GetError());
    return (HostWindow *)w;
}

void host_window_destroy(HostWindow *window)
{
    if (window)
        SDL_DestroyWindow(sdl(window));
}

unsigned long host_window_native(HostWindow *window)
{
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the structure, so it has to be set first.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(sdl(window), &info))
        return 0;
    if (info.subsystem == SDL_SYSWM_X11)
        return (unsigned long)info.info.x11.window;
    return 0;
}

unsigned host_window_id(HostWindow *window)
{
    return window ? SDL_GetWindowID(sdl(window)) : 0;
}

int host_window_drawable(HostWindow *window)
{
    Uint32 f = SDL_GetWindowFlags(sdl(window));
    return (f & SDL_WINDOW_SHOWN) && !(f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

int host_window_size(HostWindow *window, int *width, int *height)
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl(window), &w, &h);
    if (w <= 0 || h <= 0)
        return 0;
    *width = w;
    *height = h;
    return 1;
}

int host_window_set_fullscreen(HostWindow *window, int width, int height)
{
    SDL_Window *w = sdl(window);
    SDL_DisplayMode desk;
    int display = SDL_GetWindowDisplayIndex(w);
    if (display < 0)
        display = 0;
    // At the desktop's own size no mode switch is needed: 1920 x 1080 on a 1920 x 1080 desktop
    // takes the borderless kind of fullscreen.
    if (SDL_GetDesktopDisplayMode(display, &desk) == 0 && desk.w == width && desk.h == height)
        return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode want = {};
    want.w = width;
    want.h = height;
    SDL_DisplayMode got;
    if (!SDL_GetClosestDisplayMode(display, &want, &got))
        got = want;
    SDL_SetWindowDisplayMode(w, &got);
    return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
}

int host_window_set_windowed(HostWindow *window, int width, int height)
{
    SDL_Window *w = sdl(window);
    int ok = SDL_SetWindowFullscreen(w, 0) == 0;
    // One missing dimension replaces both: 800 x 0 becomes the full desktop size, or 640 x 480
    // when that can't be read.
    if (width <= 0 || height <= 0) {
        SDL_DisplayMode desk;
        int display = SDL_GetWindowDisplayIndex(w);
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desk) == 0) {
            width = desk.w;
            height = desk.h;
        } else {
            width = 640;
            height = 480;
        }
    }
    // A minimised or maximised window goes back to normal before it is sized and placed. These
    // steps run even when leaving fullscreen failed; the result tells only of that first step.
    SDL_RestoreWindow(w);
    SDL_SetWindowSize(w, width, height);
    SDL_SetWindowPosition(w, 0, 0);
    SDL_ShowWindow(w);
    return ok;
}

void host_window_minimize(HostWindow *window)
{
    SDL_MinimizeWindow(sdl(window));
}

void host_window_raise(HostWindow *window)
{
    SDL_RaiseWindow(sdl(window));
}

void host_pointer_screen(int *x, int *y)
{
    SDL_GetGlobalMouseState(x, y);
    // SDL reads the global pointer again only when XInput2 raw motion says it
    // moved, and absolute motion made through XTest (remote desktops, input
    // sharing, xdotool) brings none: over one of our windows the position SDL
    // keeps from that window's own motion events is the live one.
    SDL_Window *over = SDL_GetMouseFocus();
    if (!over)
        return;
    int lx = 0, ly = 0, wx = 0, wy = 0;
    SDL_GetMouseState(&lx, &ly);
    // Window origin plus position inside: a window at 100,50 with the pointer at 20,30 gives
    // 120,80.
    SDL_GetWindowPosition(over, &wx, &wy);
    *x = wx + lx;
    *y = wy + ly;
}

void host_pointer_position(HostWindow *window, int *x, int *y)
{
    int gx = 0, gy = 0, wx = 0, wy = 0;
    host_pointer_screen(&gx, &gy);
    SDL_GetWindowPosition(sdl(window), &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
}

static void host_mode_info(const SDL_DisplayMode &m, DisplayModeInfo *out)
{
    out->width = m.w;
    out->height = m.h;
    out->bits = SDL_BITSPERPIXEL(m.format);
    // SDL counts 24 colour bits in a 32-bit pixel as 24; the system reports 32.
    if (SDL_BYTESPERPIXEL(m.format) == 4)
        out->bits = 32;
    out->refresh = m.refresh_rate;
}

int host_display_current(DisplayModeInfo *mode)
{
    // The desktop mode is read, which SDL keeps apart from the mode a fullscreen window has
    // switched to.
    SDL_DisplayMode m;
    if (!host_video_init(0) || SDL_GetDesktopDisplayMode(0, &m) != 0)
        return 0;
    host_mode_info(m, mode);
    return 1;
}

int host_display_modes(DisplayModeInfo *modes, int max)
{
    if (!host_video_init(0))
        return 0;
    int n = SDL_GetNumDisplayModes(0);
    if (n < 0)
        return 0;
    for (int i = 0; i < n && i < max; i++) {
        SDL_DisplayMode m;
        // An entry that can't be read is zeroed rather than skipped, so the array index stays
        // SDL's mode index.
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            host_mode_info(m, &modes[i]);
        else
            modes[i] = DisplayModeInfo{};
    }
    // The full count, which may exceed what was stored: with 40 modes and max 32, 32 entries are
    // filled and 40 is returned.
    return n;
}

void *host_gl_create_context(HostWindow *window)
{
    // SDL takes the profile from the attributes that the last host_window_create left set.
    SDL_GLContext c = SDL_GL_CreateContext(sdl(window));
    if (!c)
        kora_log("SDL_GL_CreateContext: %s\n", SDL_GetError());
    return c;
}

int host_gl_make_current(HostWindow *window, void *context)
{
    return SDL_GL_MakeCurrent(sdl(window), (SDL_GLContext)context) == 0;
}

void host_gl_delete_context(void *context)
{
    if (context)
        SDL_GL_DeleteContext((SDL_GLContext)context);
}

void host_gl_swap(HostWindow *window)
{
    SDL_GL_SwapWindow(sdl(window));
}

void *host_gl_proc(const char *name)
{
    if (!s_video_up)
        return nullptr;
    return SDL_GL_GetProcAddress(name);
}

// Needs no host_video_init: SDL can show this box before video is started, so a failed start can
// be reported too.
int host_message_box(const char *title, const char *text)
{
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr) == 0;
}
