#include "platform/host/host_events.h"

#include "platform/clock.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>

// USB keyboard usage -> set-1 scan code (0x100 = the extended prefix).
static constexpr std::array<uint16_t, 0xE8> USB_TO_SET1 = [] {
    std::array<uint16_t, 0xE8> t{};
    const uint16_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; i++)
        t[0x04 + i] = letters[i];
    for (int i = 0; i < 10; i++)  // 1..9, 0
        t[0x1E + i] = (uint16_t)(0x02 + i);
    const uint16_t row[] = {
        0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B,  // 0x28 Enter .. 0x31 backslash
        0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35, 0x3A,              // 0x32 non-US # .. 0x39 Caps Lock
        0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,  // 0x3A F1 .. F10
        0x57, 0x58,                                                  // F11, F12
        0x137, 0x46, 0x45,                                           // Print Screen, Scroll Lock, Pause
        0x152, 0x147, 0x149, 0x153, 0x14F, 0x151,                    // Insert .. Page Down
        0x14D, 0x14B, 0x150, 0x148,                                  // Right, Left, Down, Up
        0x145, 0x135, 0x37, 0x4A, 0x4E, 0x11C,                       // Num Lock .. Keypad Enter
        0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52,  // Keypad 1..9, 0
        0x53, 0x56, 0x15D, 0x15E, 0x59,                              // Keypad ., non-US \, Menu, Power, Keypad =
        0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D,  // 0x68 F13 .. F22
        0x6E, 0x76,                                                  // F23, F24
    };
    for (size_t i = 0; i < sizeof row / sizeof row[0]; i++)
        t[0x28 + i] = row[i];
    t[0x7F] = 0x120;  // Mute
    t[0x80] = 0x130;  // Volume Up
    t[0x81] = 0x12E;  // Volume Down
    t[0x85] = 0x7E;   // Keypad , (Brazilian)
    t[0x87] = 0x73;   // International 1 (Ro)
    t[0x88] = 0x70;   // International 2 (Katakana/Hiragana)
    t[0x89] = 0x7D;   // International 3 (Yen)
    t[0x8A] = 0x79;   // International 4 (Henkan)
    t[0x8B] = 0x7B;   // International 5 (Muhenkan)
    const uint16_t mods[8] = {0x1D, 0x2A, 0x38, 0x15B, 0x11D, 0x36, 0x138, 0x15C};
    for (int i = 0; i < 8; i++)
        t[0xE0 + i] = mods[i];
    return t;
}();

int host_key_scan_from_usb(int usage)
{
    if (usage < 0 || usage >= (int)USB_TO_SET1.size())
        return 0;
    return USB_TO_SET1[usage];
}

const char *host_key_name(int scan)
{
    for (size_t u = 0; u < USB_TO_SET1.size(); u++)
        if (USB_TO_SET1[u] == scan && scan)
            return SDL_GetScancodeName((SDL_Scancode)u);
    return "";
}

int64_t host_clock_map(HostClockMap *map, uint32_t server_ms, int64_t local_ms)
{
    int64_t d = (int32_t)((uint32_t)local_ms - server_ms);
    // A delay of over a minute means the server's clock moved: start again.
    if (!map->have || d < map->offset || d - map->offset > 60000) {
        map->have = 1;
        map->offset = d;
    }
    return local_ms - (d - map->offset);
}

static int64_t clock_us(clockid_t id)
{
    timespec ts;
    if (clock_gettime(id, &ts) != 0)
        return -1;
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// The local time of an X server time stamp. X servers on Linux stamp with the
// monotonic clock in milliseconds, so the offset to the local clock is known
// to the microsecond; any other server clock is mapped by its smallest delay.
static int64_t host_server_time(uint32_t server_ms)
{
    static HostClockMap map;
    int64_t local = kora_time_ms();
    int64_t mono = clock_us(CLOCK_MONOTONIC);
    int64_t boot = clock_us(CLOCK_BOOTTIME);
    if (boot < 0)
        boot = mono;
    int32_t delay = (int32_t)((uint32_t)(mono / 1000) - server_ms);
    if (mono >= 0 && delay >= 0 && delay <= 60000) {
        // Rounded up: the stamp is never before the moment it names.
        int64_t at_us = ((int64_t)(mono / 1000) - delay) * 1000 + (boot - mono);
        int64_t at = (at_us + 999) / 1000;
        return at < local ? at : local;
    }
    return host_clock_map(&map, server_ms, local);
}

static Uint32 s_post_type = (Uint32)-1;
static std::atomic<int> s_wheel_total;

int host_mouse_wheel_total()
{
    return s_wheel_total;
}

static Uint32 host_post_type()
{
    static Uint32 type = SDL_RegisterEvents(1);
    return type;
}

int host_events_post(unsigned window_id, int code, int param)
{
    SDL_Event e = {};
    s_post_type = host_post_type();
    if (s_post_type == (Uint32)-1)
        return 0;
    e.type = s_post_type;
    e.user.windowID = window_id;
    e.user.code = code;
    e.user.data1 = (void *)(intptr_t)param;
    return SDL_PushEvent(&e) == 1;
}

// Server times of the raw X key and button events that SDL reports before
// the key and button events made from them.
struct PendingTime {
    int have;
    int64_t at;
};
static PendingTime s_key_time, s_button_time;

static int64_t take_time(PendingTime *p)
{
    int64_t now = kora_time_ms();
    if (!p->have)
        return now;
    p->have = 0;
    return p->at <= now ? p->at : now;
}

// Notes the server times of keys and buttons; a destroyed window is an event
// of its own (SDL reports none), 1 when `out` holds it.
static int host_note_raw(const SDL_SysWMmsg *msg, HostEvent *out)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!msg || msg->subsystem != SDL_SYSWM_X11)
        return 0;
    const XEvent &x = msg->msg.x11.event;
    if (x.type == KeyPress || x.type == KeyRelease) {
        s_key_time = {1, host_server_time((uint32_t)x.xkey.time)};
    } else if (x.type == ButtonPress || x.type == ButtonRelease) {
        s_button_time = {1, host_server_time((uint32_t)x.xbutton.time)};
    } else if (x.type == DestroyNotify && x.xdestroywindow.event == x.xdestroywindow.window) {
        out->kind = HOST_EVENT_DESTROY;
        out->native = (unsigned long)x.xdestroywindow.window;
        out->time_ms = kora_time_ms();
        return 1;
    }
#else
    (void)msg;
    (void)out;
#endif
    return 0;
}

static void host_quiet_events()
{
    static int done;
    if (done)
        return;
    done = 1;
    // The pointer is read by its position: its motion would only fill the
    // queue. Joystick events stay on, since SDL stops updating the joysticks'
    // state when they are ignored; they are read by polling and dropped here.
    const Uint32 ignored[] = {SDL_MOUSEMOTION, SDL_FINGERMOTION};
    for (Uint32 t : ignored)
        SDL_EventState(t, SDL_IGNORE);
}

// One SDL event turned into a host event; 0 when it is of no interest.
static int host_translate(const SDL_Event &e, HostEvent *out)
{
    *out = HostEvent{};
    switch (e.type) {
    case SDL_SYSWMEVENT:
        return host_note_raw(e.syswm.msg, out);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->kind = HOST_EVENT_KEY;
        out->window_id = e.key.windowID;
        out->scan = host_key_scan_from_usb(e.key.keysym.scancode);
        out->pressed = e.type == SDL_KEYDOWN;
        out->repeat = e.key.repeat;
        out->time_ms = take_time(&s_key_time);
        return out->scan != 0;
    case SDL_TEXTINPUT:
        out->kind = HOST_EVENT_TEXT;
        out->window_id = e.text.windowID;
        snprintf(out->text, sizeof out->text, "%s", e.text.text);
        out->time_ms = kora_time_ms();
        return 1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = e.button.button;
        out->kind = HOST_EVENT_BUTTON;
        out->window_id = e.button.windowID;
        out->button = b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_MIDDLE ? 1 : b == SDL_BUTTON_RIGHT ? 2 : -1;
        out->pressed = e.type == SDL_MOUSEBUTTONDOWN;
        out->time_ms = take_time(&s_button_time);
        return out->button >= 0;
    }
    case SDL_MOUSEWHEEL:
        out->kind = HOST_EVENT_WHEEL;
        out->window_id = e.wheel.windowID;
        out->width = e.wheel.y;
        s_wheel_total += e.wheel.y;
        out->time_ms = kora_time_ms();
        return 1;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        out->kind = HOST_EVENT_DEVICE;
        out->pressed = e.type == SDL_JOYDEVICEADDED;
        out->time_ms = kora_time_ms();
        return 1;
    case SDL_WINDOWEVENT:
        out->window_id = e.window.windowID;
        out->time_ms = kora_time_ms();
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out->kind = HOST_EVENT_CLOSE;
            return 1;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out->kind = HOST_EVENT_SIZE;
            out->width = e.window.data1;
            out->height = e.window.data2;
            return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out->kind = HOST_EVENT_FOCUS;
            out->pressed = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            return 1;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            out->kind = HOST_EVENT_SHOWN;
            out->pressed = e.window.event == SDL_WINDOWEVENT_SHOWN ||
                           e.window.event == SDL_WINDOWEVENT_RESTORED;
            return 1;
        }
        return 0;
    default:
        if (s_post_type != (Uint32)-1 && e.type == s_post_type) {
            out->kind = HOST_EVENT_POST;
            out->window_id = e.user.windowID;
            out->code = e.user.code;
            out->param = (int)(intptr_t)e.user.data1;
            out->time_ms = kora_time_ms();
            return 1;
        }
        return 0;
    }
}

int host_events_next(HostEvent *event, int timeout_ms)
{
    host_quiet_events();
    s_post_type = host_post_type();
    SDL_Event e;
    for (;;) {
        int got = timeout_ms > 0 ? SDL_WaitEventTimeout(&e, timeout_ms) : SDL_PollEvent(&e);
        if (!got)
            return 0;
        if (host_translate(e, event))
            return 1;
    }
}
