// Input events and devices: the window's time-stamped event queue, input
// devices (the pointer and the joysticks) and analogue axes opened by name.
// Key names and aliases are in platform/keys.h.
#pragma once
#include <cstdint>

struct KoraWindow;

// Event codes. A typed character is its code 0..255 (presses only).
constexpr int KEY_CODE_SCAN_BASE = 0x1000;  // + 9-bit scan code, 0x100 = extended
constexpr int KEY_CODE_MOUSE_LEFT = 0x2000;
constexpr int KEY_CODE_MOUSE_MIDDLE = 0x2001;
constexpr int KEY_CODE_MOUSE_RIGHT = 0x2002;
constexpr int KEY_CODE_CLOSE = 0xDEAD;
// A device button: the device's code base (bits 16..30) or the index 0..255.

struct InputEvent {
    int code;
    int pressed;
    int seconds, microseconds;
};

// Presses and characters are taken while fewer than this many events wait;
// releases always find room, so no key or button stays held down.
constexpr int EVENT_QUEUE_LIMIT = 256;
constexpr int EVENT_QUEUE_ROOM = 2 * EVENT_QUEUE_LIMIT;

// First in, first out, whatever the time stamps.
struct EventQueue {
    int oldest;
    int count;
    uint32_t code[EVENT_QUEUE_ROOM];  // bit 31 set for a release
    int seconds[EVENT_QUEUE_ROOM];
    int microseconds[EVENT_QUEUE_ROOM];
};

// The queue itself (callers hold the event mutex). Push returns 0 when the
// event was dropped; pops return 1 and the event, or 0 when none qualifies.
int kora_event_queue_push_at(EventQueue *queue, int code, int pressed, int seconds,
                             int microseconds);
int kora_event_queue_push(EventQueue *queue, int code, int pressed);
int kora_event_queue_pop_timed(EventQueue *queue, int *code, int *pressed, int *seconds,
                               int *microseconds);
int kora_event_queue_pop(EventQueue *queue, int *code, int *pressed);
// Pops only when the oldest event is stamped no later than the given time.
int kora_event_queue_pop_until(EventQueue *queue, int *code, int *pressed, int seconds,
                               int microseconds);

// Pushes under the window's event mutex (stamped now, or at the given time).
int kora_window_push_event(KoraWindow *window, int code, int pressed);
int kora_window_push_event_at(KoraWindow *window, int code, int pressed, int seconds,
                              int microseconds);

// Takes the next event: pumps the window's messages, pops under the event
// mutex, and when nothing qualifies polls the devices once and tries again.
int kora_input_next_event(KoraWindow *window, int *code, int *pressed);
int kora_input_next_event_timed(KoraWindow *window, int *code, int *pressed, int *seconds,
                                int *microseconds);
int kora_input_next_event_until(KoraWindow *window, int *code, int *pressed, int seconds,
                                int microseconds);

// An input device: the pointer ("cursor") or a joystick.
struct InputDevice {
    InputDevice *next;
    KoraWindow *window;
    const char *name;
    int code_base;
    int open_axes;
    int polling;
    int buttons;
    int axes;
    int (*enable_polling)(InputDevice *device);
    int (*open)(InputDevice *device);
    void (*close)(InputDevice *device);
    int (*read_axis)(InputDevice *device, int index);
    void (*poll)(InputDevice *device);
    void (*destroy)(InputDevice *device);
    void *host;  // the device's own part (joystick handle and state)
};

struct AxisHandle {
    InputDevice *device;
    int index;
};

// 1 and the code of a key name, alias or device button name ("Pad.key[3]",
// "Pad button 3"), else 0.
int kora_input_key_code(KoraWindow *window, int *code, const char *name);
// The interned name of a code; NULL when it has none (typed characters).
const char *kora_input_key_name(KoraWindow *window, int code);
// "<device> button <index>", interned.
const char *kora_input_button_name(InputDevice *device, int index);

// Opens an axis by name ("Pad.axis[0]", "Pad axis 0" or an alias); NULL when
// there is no such axis or the device cannot be opened.
AxisHandle *kora_input_open_axis(KoraWindow *window, const char *name);
void kora_input_close_axis(AxisHandle *axis);
// Absolute joystick axes -0x7FFF..0x7FFF; the cursor axes pixels; relative
// axes the motion since the last read.
int kora_input_read_axis(AxisHandle *axis);
// The NULL-terminated names of the absolute joystick axes found at window
// open ("<device> axis <index>").
const char *const *kora_input_axis_names(KoraWindow *window);
// Adds an interned axis name to the list being built, unless present.
void kora_window_add_axis_name(KoraWindow *window, const char *name);

// Device numbering: a code base (bits 16..30) from the name, unique among the
// window's devices; 0 when none is free.
int kora_input_device_id(KoraWindow *window, const char *name);
void kora_input_add_device(KoraWindow *window, InputDevice *device);
void kora_input_poll_devices(InputDevice *list);
void kora_input_close_devices(KoraWindow *window);
InputDevice *kora_window_devices(KoraWindow *window);
InputDevice *kora_input_find_device(KoraWindow *window, const char *name);

// The pointer as the "cursor" device: two axes in client pixels.
int kora_cursor_add_device(KoraWindow *window);
