// The system's event queue over SDL2: keys as set-1 scan codes, typed text,
// mouse buttons, the close box, size, focus and device changes, and private
// messages posted to the window, each with its time of origin.
#pragma once
#include <cstdint>

enum HostEventKind {
    HOST_EVENT_NONE,
    HOST_EVENT_KEY,     // scan, pressed, repeat
    HOST_EVENT_TEXT,    // text (UTF-8)
    HOST_EVENT_BUTTON,  // button 0 left, 1 middle, 2 right; pressed
    HOST_EVENT_CLOSE,   // the close box
    HOST_EVENT_SIZE,    // width, height
    HOST_EVENT_FOCUS,   // pressed = gained
    HOST_EVENT_SHOWN,   // pressed = shown or restored, 0 = hidden or minimised
    HOST_EVENT_DEVICE,  // a joystick came or went
    HOST_EVENT_POST,    // code, param
    HOST_EVENT_WHEEL,   // width = steps
    HOST_EVENT_DESTROY, // native: the system window that is gone
};

struct HostEvent {
    int kind;
    unsigned window_id;
    int scan;
    int pressed;
    int repeat;
    int button;
    int width, height;
    int code, param;
    char text[32];
    unsigned long native;
    // When it happened, on the clock of kora_time_ms: the X server's time of
    // keys and buttons where it is known, else the time it was read.
    int64_t time_ms;
};

// Takes the next event, waiting up to timeout_ms (0: only what is pending);
// 1 when one was taken.
int host_events_next(HostEvent *event, int timeout_ms);
// Posts a private message; safe from any thread. 1 on success.
int host_events_post(unsigned window_id, int code, int param);

// The wheel steps turned so far (read by the mouse device).
int host_mouse_wheel_total();

// The Windows set-1 scan code (0x100 = extended) of a USB keyboard usage
// (the numbering of SDL's scancodes); 0 when the key has none.
int host_key_scan_from_usb(int usage);
// The host's name for a set-1 scan code, "" when it has none.
const char *host_key_name(int scan);

// Maps a 32-bit server time in milliseconds to the local clock, given the
// local time it was read at: the smallest delay seen so far is taken as the
// offset, so a stamp is never later than its reading and two events keep
// their server-side spacing. The state is the caller's (0 = none yet).
struct HostClockMap {
    int have;
    int64_t offset;
};
int64_t host_clock_map(HostClockMap *map, uint32_t server_ms, int64_t local_ms);
