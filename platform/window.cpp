/*
 * Opens, serves and closes windows on top of the host layer. Host events are matched to their
 * record through a small table of open windows, then become time-stamped key and character events,
 * stored sizes or display mode switches. A window is served either by the thread that pumps
 * messages or, with the threaded option, by a thread of its own that creates it, loops until the
 * closing flag is set and destroys it. Requests reach the window as posted messages, while the
 * message thread answers the opener through a mailbox: ready or done. Sizes and the busy flag
 * change under the record's mutex.
 */
#include "platform/window.h"

#include "platform/display.h"
#include "platform/host/host_events.h"
#include "platform/host/host_video.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/option.h"
#include "platform/window_record.h"

#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

KoraWindow *g_window = nullptr;

// Private window and thread messages.
constexpr int MSG_READY = 0x8000;
// This code and those for the handshake, fullscreen and windowed arrive as host events in
// kora_window_handle_post; ready, done and the handshake reply go through the mailbox instead.
constexpr int MSG_CLOSE = 0x8001;
constexpr int MSG_DONE = 0x8002;
constexpr int MSG_HANDSHAKE = 0x8003;
constexpr int MSG_HANDSHAKE_REPLY = 0x8004;
constexpr int MSG_FULLSCREEN = 0x8006;
constexpr int MSG_WINDOWED = 0x8007;

// g_kora_window_options: bit 1 read, bit 2 fullscreen, bit 4 threaded.
constexpr int OPT_READ = 1, OPT_FULLSCREEN = 2, OPT_THREADED = 4;
// Stays 0 until the first open reads the options; the read bit then makes later opens reuse the
// same answers.
static int g_kora_window_options;

// Open windows, for finding the record of an event.
constexpr int MAX_WINDOWS = 4;
// Free slots are null, and the table does not own the records. With all four slots taken nothing
// is stored, which the lookup at the end of kora_window_create turns into a failed open.
static KoraWindow *s_windows[MAX_WINDOWS];
static std::mutex s_windows_lock;

// ---------------------------------------------------------------------------
// Sizes

void kora_window_outer_size(int *width, int *height, int style)
{
    (void)width;
    (void)height;
    (void)style;
}

// Chooses the fullscreen size for a request, remembers it and switches.
static int kora_display_set_fullscreen_mode(KoraWindow *window, int width, int height)
{
    // The request goes through the list of modes, so the size used can differ from the one asked
    // for. The chosen size is stored so that kora_window_handle_focus can ask for it again when
    // the window becomes active.
    int dw, dh, fw, fh;
    kora_desktop_size(&dw, &dh);
    kora_display_pick_mode(kora_display_modes(), dw, dh, width, height, &fw, &fh);
    window->fullscreen_width = fw;
    window->fullscreen_height = fh;
    return host_window_set_fullscreen(window->host, fw, fh);
}

// ---------------------------------------------------------------------------
// Busy flag and the window's own message handling

static void kora_window_set_busy(KoraWindow *window, int busy)
{
    // The flag is atomic by itself; taking the mutex also keeps it from changing while another
    // thread is inside a section locked by the same mutex.
    kora_mutex_lock(window->mutex);
    window->busy = busy;
    kora_mutex_unlock(window->mutex);
}

// Does nothing for a window without GL, flag included. The fullscreen flag is down during the
// switch and goes up after the raise, so another thread reading the flags meanwhile sees a
// windowed window.
static void kora_window_enter_fullscreen(KoraWindow *window, int width, int height)
{
    if (!(window->flags & KORA_WINDOW_GL))
        return;
    window->flags &= ~KORA_WINDOW_FULLSCREEN;
    kora_display_set_fullscreen_mode(window, width, height);
    host_window_raise(window->host);
    window->flags |= KORA_WINDOW_FULLSCREEN;
}

// The flag is cleared for any window, but the host is asked to resize just when the window has GL.
static void kora_window_leave_fullscreen(KoraWindow *window, int width, int height)
{
    window->flags &= ~KORA_WINDOW_FULLSCREEN;
    if (window->flags & KORA_WINDOW_GL)
        host_window_set_windowed(window->host, width, height);
}

// The code is queued before the wake-up, so a message posted before anybody waits is kept and
// found by the next mailbox_wait.
static void mailbox_post(KoraThreadMailbox *box, int code)
{
    std::lock_guard<std::mutex> hold(box->lock);
    box->codes.push_back(code);
    box->wake.notify_all();
}

// Waits on the opening thread for one of two thread messages.
static int mailbox_wait(KoraThreadMailbox *box, int a, int b)
{
    // Takes the oldest code that matches and leaves the others queued for a later wait. Sleeping
    // releases the lock so that mailbox_post can get in, and the full rescan after each wake copes
    // with wake-ups that brought no matching code. Both codes may be the same, as in
    // kora_window_close.
    std::unique_lock<std::mutex> hold(box->lock);
    for (;;) {
        for (auto it = box->codes.begin(); it != box->codes.end(); ++it) {
            int code = *it;
            if (code == a || code == b) {
                box->codes.erase(it);
                return code;
            }
        }
        box->wake.wait(hold);
    }
}

// Holds or lets go of one side (left 1, right 2) of a modifier pair.
static int modifier_update(int held, int scan, int pressed)
{
    // Bit 0x100 of the scan code marks the right-hand key. With the left one held (1), pressing
    // scan 0x11D gives 1 | 2 = 3; letting go of the left one then gives 3 & ~1 = 2, so the
    // modifier still counts as held.
    int side = scan & 0x100 ? 2 : 1;
    return pressed ? held | side : held & ~side;
}

// Keys pressed with Alt are system keys, as on Windows: no events and no
// characters, unless Ctrl is held too (Ctrl+Alt; Windows' AltGr is Ctrl+Alt,
// while an X AltGr is a right Alt alone and stays a system key).
static int kora_window_system_keys(const KoraWindow *window)
{
    return window->alt_down && !window->ctrl_down;
}

// The modifier state is updated before the system key test, so a plain Alt press already counts as
// a system key and sends nothing. On its release Alt is up again and the test is false; the
// separate Alt check is what keeps that release silent too, unless its press was sent because Ctrl
// was held.
static void kora_window_push_key(KoraWindow *window, const HostEvent &e, int seconds,
                                 int micro)
{
    // Nine bits keep the index inside the 512 entries of keys_down.
    int scan = e.scan & 0x1FF;
    int is_alt = scan == 0x38 || scan == 0x138;
    if (is_alt)
        window->alt_down = modifier_update(window->alt_down, scan, e.pressed);
    if (scan == 0x1D || scan == 0x11D)
        window->ctrl_down = modifier_update(window->ctrl_down, scan, e.pressed);
    int system = kora_window_system_keys(window);
    if (e.pressed) {
        if (system)
            return;
        // Remembers that this press was sent, so its release will follow. The time is kept for
        // kora_window_push_text, whose events carry no stamp of their own.
        window->keys_down[scan] = 1;
        window->last_press_seconds = seconds;
        window->last_press_microseconds = micro;
        kora_window_push_event_at(window, KEY_CODE_SCAN_BASE + scan, 1, seconds, micro);
        // Keys that stand for a control character send it as a second event with the same stamp.
        // Typed text cannot supply these, since kora_window_push_text drops codes below 32.
        if (int c = kora_key_control_char(scan))
            kora_window_push_event_at(window, c, 1, seconds, micro);
        return;
    }
    // A key whose press went out is always released, system key or not.
    if (window->keys_down[scan] || (!is_alt && !system)) {
        // Press a letter, then Alt, then release the letter: Alt makes it a system key by now, but
        // its entry is still 1, so the release goes out and the key does not hang. With Alt down
        // and no recorded press the release is dropped.
        window->keys_down[scan] = 0;
        kora_window_push_event_at(window, KEY_CODE_SCAN_BASE + scan, 0, seconds, micro);
    }
}

// Typed text: each character 0..255, stamped like the key press that made it.
static void kora_window_push_text(KoraWindow *window, const char *text)
{
    if (kora_window_system_keys(window))
        return;
    // Decodes UTF-8. Unsigned bytes matter here, because with a signed char the bytes from 0x80 up
    // would be negative and pass the first test. The bytes C3 A9 give 0x03 << 6 | 0x29 = 0xE9,
    // which is 233 and is sent; E2 82 AC gives 0x20AC, which is above 255 and is dropped.
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        unsigned cp;
        int n;
        if (*p < 0x80) {
            cp = *p;
            n = 1;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            n = 2;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            n = 3;
        } else {
            cp = *p & 0x07;
            n = 4;
        }
        int i = 1;
        // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // string stops the loop there instead of reading past it.
        for (; i < n && (p[i] & 0xC0) == 0x80; i++)
            cp = (cp << 6) | (p[i] & 0x3F);
        // Here i is at least 1, so the scan moves on even after a broken sequence, and 0x100 fails
        // the range test below. The byte that broke the sequence is read again as the start of the
        // next character.
        if (i < n)  // cut short: drop the broken sequence
            n = i, cp = 0x100;
        p += n;
        if (cp >= 32 && cp <= 255 && cp != 127)
            kora_window_push_event_at(window, (int)cp, 1, window->last_press_seconds,
                                      window->last_press_microseconds);
    }
}

// Runs on the thread that dispatches the window's events. The size in param is packed by
// kora_window_set_video_mode, width in the high 16 bits and height in the low ones.
static void kora_window_handle_post(KoraWindow *window, int code, int param)
{
    switch (code) {
    case MSG_CLOSE:
        window->closing = 1;
        break;
    case MSG_HANDSHAKE:
        // The reply 0x8005 is never posted by anyone: nothing to wait for.
        mailbox_post(&window->mailbox, MSG_HANDSHAKE_REPLY);
        break;
    case MSG_FULLSCREEN:
        kora_window_set_busy(window, 1);
        kora_window_enter_fullscreen(window, (param >> 16) & 0xFFFF, param & 0xFFFF);
        kora_window_set_busy(window, 0);
        break;
    case MSG_WINDOWED:
        kora_window_set_busy(window, 1);
        kora_window_leave_fullscreen(window, (param >> 16) & 0xFFFF, param & 0xFFFF);
        kora_window_set_busy(window, 0);
        break;
    }
}

static void kora_window_handle_focus(KoraWindow *window, int active)
{
    // Losing focus leaves the fullscreen flag set although the window goes back to its windowed
    // size and is minimized. That flag is what lets the next activation pass this test and restore
    // the stored mode.
    if (!(window->flags & KORA_WINDOW_FULLSCREEN))
        return;
    kora_window_set_busy(window, 1);
    if (active) {
        kora_window_enter_fullscreen(window, window->fullscreen_width,
                                     window->fullscreen_height);
    } else {
        // Leaving fullscreen gives the display its desktop mode back.
        host_window_set_windowed(window->host, window->width, window->height);
        host_window_minimize(window->host);
    }
    kora_window_set_busy(window, 0);
}

static void kora_window_proc(KoraWindow *window, const HostEvent &e)
{
    // The record is null when the event matched no open window. Once closing is set, events still
    // in the queue are dropped.
    if (!window || window->closing)
        return;
    // Splits milliseconds into seconds and microseconds: 12345 ms becomes 12 s and 345000 us.
    int s = (int)(e.time_ms / 1000), us = (int)(e.time_ms % 1000) * 1000;
    switch (e.kind) {
    case HOST_EVENT_KEY:
        kora_window_push_key(window, e, s, us);
        break;
    case HOST_EVENT_TEXT:
        kora_window_push_text(window, e.text);
        break;
    case HOST_EVENT_BUTTON: {
        int code = KEY_CODE_MOUSE_LEFT + e.button;
        kora_window_push_event_at(window, code, e.pressed, s, us);
        break;
    }
    case HOST_EVENT_CLOSE:
        kora_window_push_event_at(window, KEY_CODE_CLOSE, 1, s, us);
        break;
    case HOST_EVENT_SIZE:
        // Width and height change together under the lock, so kora_window_client_size cannot
        // return one old and one new value.
        kora_mutex_lock(window->mutex);
        window->width = e.width;
        window->height = e.height;
        kora_mutex_unlock(window->mutex);
        kora_log("WM_SIZE message %dx%d\n", e.width, e.height);
        break;
    case HOST_EVENT_FOCUS:
        kora_window_handle_focus(window, e.pressed);
        break;
    case HOST_EVENT_DEVICE:
        window->devices_changed = 1;
        break;
    case HOST_EVENT_POST:
        kora_window_handle_post(window, e.code, e.param);
        break;
    case HOST_EVENT_DESTROY:
        // Only our own destroy is expected, and it comes after the closing
        // flag. Nothing waits on this thread's exit handlers: leave at once.
        kora_log("Unexpected destroy message!\n");
        // _exit does not flush the C streams, so without this buffered output, such as the line
        // just logged, could be lost.
        fflush(nullptr);
        _exit(1);
    }
}

// Id 0 matches the first open window, for events that name none. The table lock is released on
// return, so handlers run without it.
static KoraWindow *kora_window_of(unsigned id)
{
    std::lock_guard<std::mutex> hold(s_windows_lock);
    for (KoraWindow *w : s_windows)
        if (w && w->host && (id == 0 || host_window_id(w->host) == id))
            return w;
    return nullptr;
}

// Unlike id 0 above, a native handle of 0 matches nothing.
static KoraWindow *kora_window_of_native(unsigned long native)
{
    std::lock_guard<std::mutex> hold(s_windows_lock);
    for (KoraWindow *w : s_windows)
        if (w && w->host && native && host_window_native(w->host) == native)
            return w;
    return nullptr;
}

// An X request found the window gone before its destroy notice came.
static void kora_window_lost(unsigned long native)
{
    // Goes through the same path as a real destroy notice: it ends the process for a registered
    // window that is not closing and is ignored otherwise.
    HostEvent e = {};
    e.kind = HOST_EVENT_DESTROY;
    e.native = native;
    kora_window_proc(kora_window_of_native(native), e);
}

static void kora_window_dispatch(const HostEvent &e)
{
    // Destroy notices are matched by native handle, the other events below by host id.
    if (e.kind == HOST_EVENT_DESTROY) {
        kora_window_proc(kora_window_of_native(e.native), e);
        return;
    }
    // These belong to no single window, so each open one is marked. A wheel event takes this path
    // too but ORs in 0, which changes nothing.
    if (e.kind == HOST_EVENT_DEVICE || e.kind == HOST_EVENT_WHEEL) {
        std::lock_guard<std::mutex> hold(s_windows_lock);
        for (KoraWindow *w : s_windows)
            if (w)
                w->devices_changed |= e.kind == HOST_EVENT_DEVICE;
        return;
    }
    kora_window_proc(kora_window_of(e.window_id), e);
}

void kora_window_pump_messages(KoraWindow *window)
{
    // With a message thread the window's messages are handled there; the
    // game thread has none of its own.
    if (window && (window->flags & KORA_WINDOW_THREADED))
        return;
    HostEvent e;
    while (host_events_next(&e, 0))
        kora_window_dispatch(e);
}

// The message comes back as a HOST_EVENT_POST with this window's id. The caller does not wait for
// it to be handled.
void kora_window_post(KoraWindow *window, int code, int param)
{
    host_events_post(host_window_id(window->host), code, param);
}

// ---------------------------------------------------------------------------
// The window's life

static void kora_window_register(KoraWindow *window, int add)
{
    // Adding takes the first free slot and stops. Removing checks all slots and does nothing for a
    // record that was not added, which kora_window_destroy relies on after a failed create.
    std::lock_guard<std::mutex> hold(s_windows_lock);
    for (KoraWindow *&w : s_windows) {
        if (add && !w) {
            w = window;
            return;
        }
        if (!add && w == window)
            w = nullptr;
    }
}

// Runs on the thread that will own the window. A failure returns with the parts made so far still
// in the record; the caller must then run kora_window_destroy.
static int kora_window_create(KoraWindow *window)
{
    window->window_thread = std::this_thread::get_id();
    host_video_on_lost_window(kora_window_lost);
    if (!host_video_init(kora_opt_bool("dinput", 1))) {
        kora_error("Can't register window class\n");
        return 0;
    }
    // One zero is enough to take the desktop size for both: 800 x 0 does not keep the 800.
    int w = window->width, h = window->height;
    if (w == 0 || h == 0)
        kora_desktop_size(&w, &h);
    kora_log("Creating window\n");
    HostGlFormat format = {window->format.colour_bits, window->format.alpha_bits,
                           window->format.depth_bits, window->format.stencil_bits,
                           window->format.accum_bits};
    window->host = host_window_create(window->title, w, h, &format);
    if (!window->host) {
        kora_error("Can't create window!\n");
        return 0;
    }
    window->width = w;
    window->height = h;
    window->mutex = kora_mutex_create();
    window->event_mutex = kora_mutex_create();
    if (!window->mutex || !window->event_mutex) {
        kora_error("Can't create window!\n");
        return 0;
    }
    if (window->flags & KORA_WINDOW_FULLSCREEN) {
        window->flags &= ~KORA_WINDOW_FULLSCREEN;
        kora_display_set_fullscreen_mode(window, window->width, window->height);
        window->flags |= KORA_WINDOW_FULLSCREEN;
    }
    // Registered after both mutexes exist, because the size and busy handling lock one of them as
    // soon as events can find the window.
    kora_window_register(window, 1);
    // Looking the window up by its own id shows that it got a slot and that its events will reach
    // this record.
    if (kora_window_of(host_window_id(window->host)) != window) {
        kora_error("Can't set window user data\n");
        return 0;
    }
    host_window_raise(window->host);
    return 1;
}

// Also clears up a half-made record. Unregistering comes first: from then on lookups miss the
// window, so the notice of its own destruction does not reach the process exit in
// kora_window_proc.
static void kora_window_destroy(KoraWindow *window)
{
    kora_window_register(window, 0);
    free(window->axis_building.items);
    window->axis_building = KoraVector{};
    free(window->axis_names);
    window->axis_names = nullptr;
    if (window->devices) {
        kora_log("Closing input devices\n");
        kora_input_close_devices(window);
    }
    if (window->host) {
        kora_log("Destroying window\n");
        // Destroying a fullscreen window gives the display its mode back.
        host_window_destroy(window->host);
        window->host = nullptr;
    }
    kora_handle_close(window->mutex);
    kora_handle_close(window->event_mutex);
    window->mutex = window->event_mutex = nullptr;
    kora_log("Window shutdown complete\n");
}

static void kora_window_thread(KoraWindow *window)
{
    // Ready is posted after a successful create, done in both cases as the last step. An opener
    // that receives done first therefore knows that the create failed and that the clean-up has
    // already run.
    if (kora_window_create(window)) {
        mailbox_post(&window->mailbox, MSG_READY);
        HostEvent e;
        while (!window->closing) {
            if (host_events_next(&e, 100))
                kora_window_dispatch(e);
        }
    }
    kora_window_destroy(window);
    mailbox_post(&window->mailbox, MSG_DONE);
}

static void kora_window_free(KoraWindow *window)
{
    // The join must come before the delete: the thread may still be inside mailbox_post when its
    // done message is received, and destroying a joinable std::thread ends the program. The title
    // is not freed here; the callers do that.
    if (window->thread.joinable())
        window->thread.join();
    delete window;
}

static void kora_window_read_options()
{
    if (g_kora_window_options & OPT_READ)
        return;
    int options = OPT_READ;
    // This option is recorded in the options word; the record's fullscreen flag comes from the
    // flags given to kora_window_open.
    if (kora_opt_bool("fullscreen", 0))
        options |= OPT_FULLSCREEN;
    if (kora_opt_bool("threaded", 0))
        options |= OPT_THREADED;
    g_kora_window_options = options;
    kora_log("Options:\n");
    kora_log("%10s [%s]\n", "threaded:", options & OPT_THREADED ? "on" : "off");
}

static void kora_window_build_axis_list(KoraWindow *window)
{
    kora_dinput_init(window);
    kora_cursor_add_device(window);
    KoraVector *v = &window->axis_building;
    v->size = sizeof(const char *);
    // A NULL element appends zeroes, here a null pointer that ends the list of names.
    kora_vector_append(v, nullptr);
    // Trims the block to the used length; three names and the terminator make 4 pointers. If
    // realloc fails the old block is still valid and is used as it is. The vector is emptied
    // afterwards because axis_names now owns the block, and kora_window_destroy frees both.
    window->axis_names = (const char **)realloc(v->items, (size_t)v->count * v->size);
    if (!window->axis_names)
        window->axis_names = (const char **)v->items;
    *v = KoraVector{};
}

KoraWindow *kora_window_open(const char *title, int width, int height, int flags,
                                    const KoraGlContext *format)
{
    kora_display_modes();
    kora_window_read_options();
    KoraWindow *window = new (std::nothrow) KoraWindow{};
    if (!window)
        return nullptr;
    // The record keeps its own copy, so the caller's string need not outlive this call. A null
    // title becomes an empty one.
    char *copy = strdup(title ? title : "");
    if (!copy) {
        delete window;
        return nullptr;
    }
    window->title = copy;
    window->width = width;
    window->height = height;
    // Flags of 0x220 mean 32 colour bits and fullscreen; GL is on because 0x100 is absent.
    window->colour_bits = flags & 0xFF;
    window->options = g_kora_window_options;
    window->format = *format;
    window->axis_building.size = sizeof(const char *);
    int f = 0;
    if (!(flags & WINDOW_FLAG_NO_GL))
        f |= KORA_WINDOW_GL;
    if (g_kora_window_options & OPT_THREADED)
        f |= KORA_WINDOW_THREADED;
    if (flags & WINDOW_FLAG_FULLSCREEN)
        f |= KORA_WINDOW_FULLSCREEN;
    window->flags = f;
    window->opening_thread = std::this_thread::get_id();

    if (f & KORA_WINDOW_THREADED) {
        kora_log("Starting message processing thread\n");
        try {
            // The title, size, format and flags must be in place before this line, since the new
            // thread reads them at once in kora_window_create.
            window->thread = std::thread(kora_window_thread, window);
        } catch (...) {
            kora_error("Can't create thread!\n");
            free(copy);
            delete window;
            return nullptr;
        }
        // On failure the thread has already destroyed the window parts, so joining it and freeing
        // the record and title is enough. The unthreaded branch has to call kora_window_destroy
        // itself.
        if (mailbox_wait(&window->mailbox, MSG_READY, MSG_DONE) == MSG_DONE) {
            kora_window_free(window);
            free(copy);
            return nullptr;
        }
    } else if (!kora_window_create(window)) {
        kora_window_destroy(window);
        kora_window_free(window);
        free(copy);
        return nullptr;
    }
    kora_window_build_axis_list(window);
    kora_alias_add("cursor-left", "Mouse Left");
    kora_alias_add("cursor-middle", "Mouse Middle");
    kora_alias_add("cursor-right", "Mouse Right");
    return window;
}

void kora_window_set_main(KoraWindow *window)
{
    g_window = window;
}

void kora_window_close(KoraWindow *window)
{
    if (g_window == window)
        g_window = nullptr;
    if (window->flags & KORA_WINDOW_THREADED) {
        kora_log("Setting close flag\n");
        window->closing = 1;
        kora_window_post(window, MSG_CLOSE, 0);
        // Done comes after the thread has destroyed the window; kora_window_free then joins it.
        mailbox_wait(&window->mailbox, MSG_DONE, MSG_DONE);
        kora_log("Message processing thread done\n");
    } else {
        window->closing = 1;
        kora_window_destroy(window);
    }
    // Saved first because the record holding the pointer is deleted before the string is freed.
    char *title = (char *)window->title;
    kora_window_free(window);
    free(title);
}

int kora_window_set_video_mode(KoraWindow *window, int width, int height, int flags)
{
    // 1024 x 768 packs to 0x04000300. The unsigned casts keep the shift defined for large widths;
    // each side keeps 16 bits.
    int param = (int)(((unsigned)width & 0xFFFF) << 16 | ((unsigned)height & 0xFFFF));
    kora_window_post(window, flags & WINDOW_FLAG_FULLSCREEN ? MSG_FULLSCREEN : MSG_WINDOWED,
                     param);
    return 1;
}

unsigned long kora_window_hwnd(KoraWindow *window)
{
    return window ? host_window_native(window->host) : 0;
}

int kora_window_flags(KoraWindow *window)
{
    return window->flags;
}

void kora_window_client_size(KoraWindow *window, int *width, int *height)
{
    kora_mutex_lock(window->mutex);
    *width = window->width;
    *height = window->height;
    kora_mutex_unlock(window->mutex);
}

const char *kora_window_title(KoraWindow *window)
{
    return window->title;
}

// ---------------------------------------------------------------------------
// Message box

void kora_message_box(const char *title, const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The length test guards text[n - 1] for an empty message, which still gets its line break.
    size_t n = strlen(text);
    fprintf(stderr, "%s: %s%s", title, text, n && text[n - 1] == '\n' ? "" : "\n");
    fflush(stderr);
    // Unattended runs say "[messagebox:no]"; without a display there is no
    // one to press OK.
    if (!kora_opt_bool("messagebox", 1) || !host_display_available())
        return;
    host_message_box(title, text);
}
