/*
 * Carries input events to the game through a ring per window, and lets the game reach device
 * buttons and axes by name. A read through next_event pumps the window's messages, then pops, and
 * polls the devices only when nothing suitable waits. The window's event mutex guards the ring,
 * but the queue functions leave locking to their callers. A device is a list entry with function
 * pointers, and its button codes are its code base with the index in the low byte.
 */
#include "platform/input.h"

#include "platform/clock.h"
#include "platform/host/host_video.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/window_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr uint32_t RELEASE_BIT = 0x80000000u;

// ---------------------------------------------------------------------------
// The queue

int kora_event_queue_push_at(EventQueue *queue, int code, int pressed, int seconds,
                             int microseconds)
{
    // A release is taken even when the queue is full for everything else, so
    // a key or button never stays held down for the game.
    int limit = pressed ? EVENT_QUEUE_LIMIT : EVENT_QUEUE_ROOM;
    // With 300 events waiting a press is refused while a release still goes in. The bound for
    // releases is the array size, so count never passes 512.
    if (queue->count >= limit)
        return 0;
    // First free slot behind the newest event, wrapping round: oldest 510 and count 5 give 515 %
    // 512 = 3.
    int at = (queue->oldest + queue->count) % EVENT_QUEUE_ROOM;
    queue->code[at] = (uint32_t)code | (pressed ? 0 : RELEASE_BIT);
    queue->seconds[at] = seconds;
    queue->microseconds[at] = microseconds;
    queue->count++;
    return 1;
}

int kora_event_queue_push(EventQueue *queue, int code, int pressed)
{
    int s, us;
    kora_time_now(&s, &us);
    return kora_event_queue_push_at(queue, code, pressed, s, us);
}

int kora_event_queue_pop_timed(EventQueue *queue, int *code, int *pressed, int *seconds,
                               int *microseconds)
{
    if (queue->count == 0)
        return 0;
    int at = queue->oldest;
    uint32_t c = queue->code[at];
    *code = (int)(c & ~RELEASE_BIT);
    *pressed = !(c & RELEASE_BIT);
    if (seconds)
        *seconds = queue->seconds[at];
    if (microseconds)
        *microseconds = queue->microseconds[at];
    queue->oldest = (at + 1) % EVENT_QUEUE_ROOM;
    queue->count--;
    return 1;
}

int kora_event_queue_pop(EventQueue *queue, int *code, int *pressed)
{
    return kora_event_queue_pop_timed(queue, code, pressed, nullptr, nullptr);
}

int kora_event_queue_pop_until(EventQueue *queue, int *code, int *pressed, int seconds,
                               int microseconds)
{
    if (queue->count == 0)
        return 0;
    int at = queue->oldest;
    int s = queue->seconds[at], us = queue->microseconds[at];
    // Against a limit of 10 s 500 us, a stamp of 10 s 500 us passes and 10 s 501 us stays. An
    // oldest event with a late stamp holds back those behind it. This look and the pop are
    // separate steps, so the mutex must cover both.
    if (s > seconds || (s == seconds && us > microseconds))
        return 0;
    return kora_event_queue_pop(queue, code, pressed);
}

int kora_window_push_event_at(KoraWindow *window, int code, int pressed, int seconds,
                              int microseconds)
{
    kora_mutex_lock(window->event_mutex);
    int ok = kora_event_queue_push_at(&window->events, code, pressed, seconds, microseconds);
    kora_mutex_unlock(window->event_mutex);
    return ok;
}

int kora_window_push_event(KoraWindow *window, int code, int pressed)
{
    int s, us;
    // Stamped before waiting for the mutex, so the wait doesn't shift the time; two threads may
    // therefore queue in another order than their stamps.
    kora_time_now(&s, &us);
    return kora_window_push_event_at(window, code, pressed, s, us);
}

// ---------------------------------------------------------------------------
// Taking events

// until: 0 = any event, else only those stamped no later than (s, us).
static int next_event(KoraWindow *window, int *code, int *pressed, int *seconds,
                      int *microseconds, int until, int s, int us)
{
    // Pumping and polling happen without the event mutex held, because kora_window_push_event_at
    // locks it itself.
    kora_window_pump_messages(window);
    for (int attempt = 0; attempt < 2; attempt++) {
        kora_mutex_lock(window->event_mutex);
        int got;
        if (until) {
            got = kora_event_queue_pop_until(&window->events, code, pressed, s, us);
        } else {
            got = kora_event_queue_pop_timed(&window->events, code, pressed, seconds,
                                             microseconds);
        }
        kora_mutex_unlock(window->event_mutex);
        if (got || attempt)
            return got;
        // The exchange reads and clears the flag in one step, so a change reported during the
        // rescan is kept for a later call. The poll after it reads the list head afresh.
        if (window->devices_changed.exchange(0))
            kora_dinput_rescan(window);
        kora_input_poll_devices(window->devices);
    }
    return 0;
}

int kora_input_next_event(KoraWindow *window, int *code, int *pressed)
{
    return next_event(window, code, pressed, nullptr, nullptr, 0, 0, 0);
}

int kora_input_next_event_timed(KoraWindow *window, int *code, int *pressed, int *seconds,
                                int *microseconds)
{
    return next_event(window, code, pressed, seconds, microseconds, 0, 0, 0);
}

int kora_input_next_event_until(KoraWindow *window, int *code, int *pressed, int seconds,
                                int microseconds)
{
    return next_event(window, code, pressed, nullptr, nullptr, 1, seconds, microseconds);
}

// ---------------------------------------------------------------------------
// Devices

InputDevice *kora_window_devices(KoraWindow *window)
{
    return window->devices;
}

InputDevice *kora_input_find_device(KoraWindow *window, const char *name)
{
    for (InputDevice *d = window->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0)
            return d;
    return nullptr;
}

static InputDevice *device_with_base(KoraWindow *window, int base)
{
    for (InputDevice *d = window->devices; d; d = d->next)
        if (d->code_base == base)
            return d;
    return nullptr;
}

int kora_input_device_id(KoraWindow *window, const char *name)
{
    unsigned s = 0, t = 0;
    for (int i = 0; name[i]; i++) {
        if (i % 2 == 0)
            s = (s + (unsigned char)name[i]) & 0xFFFF;
        else
            t = (t + (unsigned char)name[i]) & 0xFF;
    }
    // Characters at even places add up in s, those at odd places in t. For "cursor" s is 324 and t
    // is 346 & 0xFF = 90, so 324 + 256 * 90 = 23364 = 0x5B44 and the id is 0x5B440000. Fifteen
    // bits keep bit 31 free for the release mark.
    int id = (int)(((s + 256 * t) & 0x7FFF) << 16);
    for (int tries = 0; tries < 65535; tries++) {
        // A name whose base is taken moves on to another one, so a device's number can depend on
        // those added before it. 0 is skipped because it means no device.
        if (id != 0 && !device_with_base(window, id))
            return id;
        id = (id + 0x10000) & 0x7FFF0000;
    }
    return 0;
}

void kora_input_add_device(KoraWindow *window, InputDevice *device)
{
    // From here the window owns the device, and kora_input_close_devices ends it through its
    // destroy. New devices go to the front, so a search finds the newest of two equal names.
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

void kora_input_poll_devices(InputDevice *list)
{
    for (InputDevice *d = list; d; d = d->next)
        if (d->polling && d->poll)
            d->poll(d);
}

void kora_input_close_devices(KoraWindow *window)
{
    // Devices with open axes are closed before the first one is destroyed. Axis handles still held
    // point at devices that are gone afterwards, so they must not be used any more.
    for (InputDevice *d = window->devices; d; d = d->next)
        if (d->open_axes > 0 && d->close)
            d->close(d);
    while (InputDevice *d = window->devices) {
        window->devices = d->next;
        d->destroy(d);
    }
}

const char *kora_input_button_name(InputDevice *device, int index)
{
    char text[1100];
    // The name is cut at 1000 characters so that the button number always fits.
    snprintf(text, sizeof text, "%.1000s button %d", device->name, index);
    return kora_intern(text);
}

// "<device>.<kind>[<n>]" or "<device> <word> <n>"; the device name at most
// 63 characters.
static int parse_device_name(const char *name, const char *kind, const char *word,
                             char *device, int *index)
{
    char format[64];
    char tail;
    // For kind "key" this builds %63[^.].key[%d%c, and "Pad.key[3]" yields Pad, 3 and ]. The last
    // character is read into tail because the count from sscanf wouldn't show that a closing
    // bracket was missing.
    snprintf(format, sizeof format, "%%63[^.].%s[%%d%%c", kind);
    if (sscanf(name, format, device, index, &tail) == 3 && tail == ']')
        return 1;
    snprintf(format, sizeof format, "%%63s %s %%d", word);
    return sscanf(name, format, device, index) == 2;
}

int kora_input_key_code(KoraWindow *window, int *code, const char *name)
{
    if (!name)
        return 0;
    name = kora_alias_lookup(name);
    if (kora_key_code_from_name(code, name))
        return 1;
    if (!window)
        return 0;
    char device_name[64];
    int index;
    // The index must fit the low byte, from which kora_input_key_name reads it back: base
    // 0x5B440000 and button 3 make 0x5B440003.
    if (!parse_device_name(name, "key", "button", device_name, &index) || index < 0 ||
        index > 255)
        return 0;
    InputDevice *d = kora_input_find_device(window, device_name);
    if (!d || index >= d->buttons)
        return 0;
    // Looking a button up also asks for the device to be polled. The name still resolves when the
    // device declines.
    d->polling = d->enable_polling ? d->enable_polling(d) : 0;
    *code = d->code_base | index;
    return 1;
}

const char *kora_input_key_name(KoraWindow *window, int code)
{
    if (const char *name = kora_key_name(code))
        return name;
    if (!window || (code >= KEY_CODE_SCAN_BASE && code <= KEY_CODE_SCAN_BASE + 0x1FF))
        return nullptr;
    InputDevice *d = device_with_base(window, code & 0x7FFF0000);
    // Without the test for base 0, a device left with that base would claim typed characters.
    if (!d || (code & 0x7FFF0000) == 0)
        return nullptr;
    return kora_input_button_name(d, code & 0xFF);
}

AxisHandle *kora_input_open_axis(KoraWindow *window, const char *name)
{
    if (!window || !name)
        return nullptr;
    name = kora_alias_lookup(name);
    char device_name[64];
    int index;
    if (!parse_device_name(name, "axis", "axis", device_name, &index) || index < 0)
        return nullptr;
    InputDevice *d = kora_input_find_device(window, device_name);
    if (!d || index >= d->axes)
        return nullptr;
    AxisHandle *axis = (AxisHandle *)malloc(sizeof *axis);
    if (!axis)
        return nullptr;
    // The first handle opens the device, later ones only count. The handle is allocated before
    // this, so a failed malloc leaves nothing to close, and a failed open leaves the count at 0.
    if (d->open_axes == 0 && d->open && !d->open(d)) {
        free(axis);
        return nullptr;
    }
    d->open_axes++;
    axis->device = d;
    axis->index = index;
    return axis;
}

void kora_input_close_axis(AxisHandle *axis)
{
    if (!axis)
        return;
    InputDevice *d = axis->device;
    if (--d->open_axes == 0 && d->close)
        d->close(d);
    free(axis);
}

int kora_input_read_axis(AxisHandle *axis)
{
    if (!axis || !axis->device->read_axis)
        return 0;
    return axis->device->read_axis(axis->device, axis->index);
}

const char *const *kora_input_axis_names(KoraWindow *window)
{
    static const char *const none[1] = {nullptr};
    return window && window->axis_names ? window->axis_names : none;
}

void kora_window_add_axis_name(KoraWindow *window, const char *name)
{
    // Interned texts are equal exactly when their pointers are, so both loops below compare
    // addresses.
    const char *kept = kora_intern(name);
    if (!kept)
        return;
    if (window->axis_names) {
        // A joystick plugged in after the window opened: its axes join the
        // published list, so they can be bound too.
        int n = 0;
        for (; window->axis_names[n]; n++)
            if (window->axis_names[n] == kept)
                return;
        // Room for the new name and the terminator: 3 names need 5 entries. The list may move, so
        // a pointer from kora_input_axis_names must be fetched again after this.
        auto grown = (const char **)realloc(window->axis_names, sizeof(const char *) * (size_t)(n + 2));
        if (!grown)
            return;
        grown[n] = kept;
        grown[n + 1] = nullptr;
        window->axis_names = grown;
        return;
    }
    KoraVector *v = &window->axis_building;
    v->size = sizeof(const char *);
    const char **items = (const char **)v->items;
    for (int i = 0; i < v->count; i++)
        if (items[i] == kept)
            return;
    kora_vector_append(v, &kept);
}

// ---------------------------------------------------------------------------
// The pointer

static int cursor_yes(InputDevice *)
{
    return 1;
}

static void cursor_nothing(InputDevice *)
{
}

static int cursor_read_axis(InputDevice *device, int index)
{
    int x = 0, y = 0;
    if (device->window->host)
        host_pointer_position(device->window->host, &x, &y);
    return index == 0 ? x : y;
}

static void cursor_destroy(InputDevice *device)
{
    free(device);
}

int kora_cursor_add_device(KoraWindow *window)
{
    InputDevice *d = (InputDevice *)calloc(1, sizeof *d);
    if (!d)
        return 0;
    d->name = kora_intern("cursor");
    d->code_base = kora_input_device_id(window, "cursor");
    d->axes = 2;
    d->enable_polling = cursor_yes;
    d->open = cursor_yes;
    d->close = cursor_nothing;
    d->read_axis = cursor_read_axis;
    d->poll = cursor_nothing;
    d->destroy = cursor_destroy;
    kora_input_add_device(window, d);
    // Aliases are shared by all windows. A second window's calls are refused and logged, and the
    // first ones serve it too, as they name the device and not a window.
    kora_alias_add("cursor-x", "cursor.axis[0]");
    kora_alias_add("cursor-y", "cursor.axis[1]");
    return 1;
}
