/*
 * Turns host joysticks, and on request the system mouse, into InputDevice records of a window. The
 * roll call and later rescans both go through dinput_add_joystick, which first tries to revive a
 * record whose joystick went and otherwise builds a new one. Reading runs through the function
 * pointers set in dinput_new_device: poll turns button changes into window events, read_axis
 * returns a position or a motion. A record outlives its joystick with a null joystick pointer, and
 * reattachment looks for that state.
 */
#include "platform/dinput.h"

#include "platform/host/host_events.h"
#include "platform/host/host_joystick.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/option.h"
#include "platform/window_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int MAX_AXES = 100;
// Also the size of DinputPart's down array, so counts must pass dinput_limit_counts before they
// reach a device, or dinput_poll would run past its end.
constexpr int MAX_BUTTONS = 500;
constexpr int MAX_BUTTON_EVENTS = 256;  // button codes hold an index 0..255

// The device's own part: the joystick (or the mouse) and what was last read.
struct DinputPart {
    HostJoystick *joystick;  // NULL for the mouse and a joystick that went
    int mouse;
    // The host's id for the open joystick, -1 while there is none; dinput_known matches on it.
    int instance;
    int relative;
    int last[3];  // the mouse's position and wheel at the last read of each axis
    unsigned char down[MAX_BUTTONS];
};

// `taken` decides what counts as used: name_taken for new records, name_attached for returning
// joysticks. "Game Pad 2.0" becomes "GamePad20", then "GamePad20#2" if that is used.
void kora_dinput_device_name(const char *system_name, int (*taken)(const char *, void *),
                             void *ctx, char out[64])
{
    char base[64];
    int n = 0;
    for (const char *p = system_name; *p && n < 63; p++)
        if (*p != ' ' && *p != '.')
            base[n++] = *p;
    base[n] = 0;
    snprintf(out, 64, "%s", base);
    for (int k = 2; taken(out, ctx) && k < 100000; k++) {
        char suffix[16];
        int s = snprintf(suffix, sizeof suffix, "#%d", k);
        // The base gives way to the suffix: with a 63-character base and "#2", s is 2 and 61
        // characters of the base stay, so the number is not cut off.
        snprintf(out, 64, "%.*s%s", 63 - s, base, suffix);
    }
}

static int name_taken(const char *name, void *ctx)
{
    return kora_input_find_device((KoraWindow *)ctx, name) != nullptr;
}

static DinputPart *part(InputDevice *device)
{
    return (DinputPart *)device->host;
}

static int dinput_acquire(InputDevice *)
{
    return 1;
}

static void dinput_unacquire(InputDevice *)
{
}

// A joystick axis reads as a position, a mouse axis as a difference. A joystick that went reads 0.
static int dinput_read_axis(InputDevice *device, int index)
{
    DinputPart *p = part(device);
    if (!p->mouse) {
        if (!p->joystick)
            return 0;
        int v = host_joystick_axis(p->joystick, index);
        // A reading of -0x8000 becomes -0x7FFF, so the low end mirrors a high end of 0x7FFF.
        return v < -0x7FFF ? -0x7FFF : v;
    }
    // The mouse: motion since the last read of this axis.
    int x, y, buttons;
    host_mouse_state(&x, &y, &buttons);
    int now = index == 0 ? x : index == 1 ? y : host_mouse_wheel_total();
    // Each axis keeps its own last value, so reading x does not swallow motion of y. With last at
    // 100 and now at 130 the read returns 30, and a second read without motion returns 0.
    int moved = now - p->last[index];
    p->last[index] = now;
    return moved;
}

// Every button that changed since the last read pushes an event stamped now.
static void dinput_poll(InputDevice *device)
{
    DinputPart *p = part(device);
    int mouse_buttons = 0, x, y;
    if (p->mouse)
        host_mouse_state(&x, &y, &mouse_buttons);
    // A joystick no longer attached counts as having no button held, so the loop sends releases
    // for what was down. kora_dinput_rescan relies on this.
    int attached = p->mouse || (p->joystick && host_joystick_attached(p->joystick));
    for (int i = 0; i < device->buttons; i++) {
        int held = 0;
        if (attached)
            held = p->joystick ? host_joystick_button(p->joystick, i) : (mouse_buttons >> i) & 1;
        if (held == p->down[i])
            continue;
        // Stored before the event limit is tested: buttons from 256 up are tracked but push
        // nothing, as their index would run into the bits of code_base.
        p->down[i] = (unsigned char)held;
        if (i < MAX_BUTTON_EVENTS)
            kora_window_push_event(device->window, device->code_base | i, held);
    }
}

// Frees the part and the record together. The name came from kora_intern and is not freed here.
static void dinput_destroy(InputDevice *device)
{
    DinputPart *p = part(device);
    kora_log("Killing %s\n", device->name);
    host_joystick_close(p->joystick);
    free(p);
    free(device);
}

// Builds a record without linking it into the window: the caller sets the joystick or mouse
// fields, then calls kora_input_add_device. calloc leaves the joystick null and the buttons up. On
// failure both blocks are freed, so the caller has just its own joystick to close.
static InputDevice *dinput_new_device(KoraWindow *window, const char *system_name, int axes,
                                      int buttons)
{
    InputDevice *d = (InputDevice *)calloc(1, sizeof *d);
    DinputPart *p = (DinputPart *)calloc(1, sizeof *p);
    if (!d || !p) {
        free(d);
        free(p);
        kora_log("Out of memory\n");
        return nullptr;
    }
    char name[64];
    kora_dinput_device_name(system_name, name_taken, window, name);
    // `name` lives on this stack frame, so the device must hold the interned string instead.
    d->name = kora_intern(name);
    d->code_base = kora_input_device_id(window, name);
    d->axes = axes;
    d->buttons = buttons;
    d->enable_polling = dinput_acquire;
    d->open = dinput_acquire;
    d->close = dinput_unacquire;
    d->read_axis = dinput_read_axis;
    d->poll = dinput_poll;
    d->destroy = dinput_destroy;
    d->host = p;
    p->instance = -1;
    if (!d->name) {
        free(p);
        free(d);
        kora_log("Out of memory\n");
        return nullptr;
    }
    return d;
}

// Counts above the limits are logged and cut.
static void dinput_limit_counts(int *axes, int *buttons)
{
    // Indexes start at 0: with axes 0 to 99 kept, the first one dropped is "Axis 100".
    if (*axes > MAX_AXES) {
        char first[32];
        snprintf(first, sizeof first, "Axis %d", MAX_AXES);
        kora_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n",
                 first);
        *axes = MAX_AXES;
    }
    if (*buttons > MAX_BUTTONS) {
        char first[32];
        snprintf(first, sizeof first, "Button %d", MAX_BUTTONS);
        kora_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called "
                 "\"%s\"\n",
                 first);
        *buttons = MAX_BUTTONS;
    }
}

// A joystick's record, attached or kept for its return.
static int is_joystick(InputDevice *device)
{
    // The poll pointer marks a device as made here. It must be tested first, since host is not
    // known to point to a DinputPart before that.
    return device->poll == dinput_poll && !part(device)->mouse;
}

// Treats the name of a joystick that went as free, so the search in dinput_reattach stops at its
// record. With "Pad" attached and "Pad#2" gone, a returning "Pad" gets "Pad#2".
static int name_attached(const char *name, void *ctx)
{
    InputDevice *d = kora_input_find_device((KoraWindow *)ctx, name);
    return d && (!is_joystick(d) || part(d)->joystick);
}

// A joystick that comes back takes its old record, so its bindings hold.
static int dinput_reattach(KoraWindow *window, HostJoystick *joy)
{
    char name[64];
    kora_dinput_device_name(host_joystick_name(joy), name_attached, window, name);
    InputDevice *d = kora_input_find_device(window, name);
    // No record means the name is new. On 0 the caller still owns joy; on 1 the record does.
    if (!d || !is_joystick(d) || part(d)->joystick)
        return 0;
    int axes = host_joystick_axes(joy), buttons = host_joystick_buttons(joy);
    dinput_limit_counts(&axes, &buttons);
    part(d)->joystick = joy;
    part(d)->instance = host_joystick_instance(joy);
    // kora_dinput_rescan zeroed both counts when the joystick went, so they are read afresh.
    d->axes = axes;
    d->buttons = buttons;
    // Start with all buttons up, so one held during the return shows as a press at the next poll.
    memset(part(d)->down, 0, sizeof part(d)->down);
    kora_log("%s is back\n", d->name);
    return 1;
}

// One joystick of the roll call; 0 only when memory ran out.
static int dinput_add_joystick(KoraWindow *window, int index)
{
    HostJoystick *joy = host_joystick_open(index);
    if (!joy) {
        kora_log("Can't create \"%s\"\n", host_joystick_name_at(index));
        // A joystick that can't be opened is skipped rather than fatal, so the loops go on to the
        // next.
        return 1;
    }
    // Must come before a new record is made: dinput_new_device would see the old name as taken and
    // build a "#2" record, leaving the bindings on the old one.
    if (dinput_reattach(window, joy))
        return 1;
    char product[32];
    host_joystick_product(joy, product, sizeof product);
    const char *system_name = host_joystick_name(joy);
    kora_log("%s (%s)\n", system_name, product);
    int axes = host_joystick_axes(joy), buttons = host_joystick_buttons(joy);
    if (axes == 0 && buttons == 0) {
        kora_log("Ignoring Dunsel device\n");
        host_joystick_close(joy);
        return 1;
    }
    kora_log("%d axes, %d keys\n", axes, buttons);
    dinput_limit_counts(&axes, &buttons);
    InputDevice *d = dinput_new_device(window, system_name, axes, buttons);
    if (!d) {
        host_joystick_close(joy);
        return 0;
    }
    part(d)->joystick = joy;
    part(d)->instance = host_joystick_instance(joy);
    // Runs for new records alone; a reattached joystick keeps the axis names registered the first
    // time.
    for (int i = 0; i < axes; i++) {
        kora_log("axis %d is %s\n", i, "absolute");
        char axis[300];
        snprintf(axis, sizeof axis, "%.200s axis %d", d->name, i);
        kora_log("Adding axis \"%s\"\n", axis);
        kora_window_add_axis_name(window, axis);
    }
    kora_input_add_device(window, d);
    return 1;
}

// The system mouse: three relative axes (x, y, wheel) and three buttons.
static int dinput_add_mouse(KoraWindow *window)
{
    kora_log("%s (%s)\n", "Mouse", "Mouse");
    kora_log("%d axes, %d keys\n", 3, 3);
    InputDevice *d = dinput_new_device(window, "Mouse", 3, 3);
    if (!d)
        return 0;
    DinputPart *p = part(d);
    p->mouse = 1;
    p->relative = 1;
    for (int i = 0; i < 3; i++)
        kora_log("axis %d is %s\n", i, "relative");
    int buttons;
    // Seeds the last values, so the first read reports motion from now on and not the whole
    // pointer position.
    host_mouse_state(&p->last[0], &p->last[1], &buttons);
    p->last[2] = host_mouse_wheel_total();
    kora_input_add_device(window, d);
    return 1;
}

static int dinput_known(KoraWindow *window, int instance)
{
    // Records without a joystick are passed over, so a returning one is not mistaken for known.
    for (InputDevice *d = window->devices; d; d = d->next)
        if (is_joystick(d) && part(d)->joystick && part(d)->instance == instance)
            return 1;
    return 0;
}

int kora_dinput_init(KoraWindow *window)
{
    if (!kora_opt_bool("dinput", 1)) {
        kora_log("DirectInput disabled\n");
        return 0;
    }
    int sticks_only = kora_opt_bool("dinputsticksonly", 1);
    kora_log("DirectInput roll call...\n");
    int added = 0, ok = 1;
    // Off by default, as dinputsticksonly defaults to 1. Running out of memory here also stops the
    // joystick loop through ok.
    if (!sticks_only)
        ok = dinput_add_mouse(window), added += ok;
    int n = host_joystick_count();
    for (int i = 0; i < n && ok; i++) {
        InputDevice *before = window->devices;
        ok = dinput_add_joystick(window, i);
        // dinput_add_joystick returns 1 for skipped joysticks too, so a changed list head is what
        // counts as an addition.
        added += window->devices != before;
    }
    kora_log("End of DirectInput roll call\n");
    // The aliases are set whether or not a matching device was found, but not when dinput is off.
    kora_alias_add("mouse-x", "Mouse.axis[0]");
    kora_alias_add("mouse-y", "Mouse.axis[1]");
    kora_alias_add("mouse-left", "Mouse.key[0]");
    kora_alias_add("mouse-right", "Mouse.key[1]");
    kora_alias_add("mouse-middle", "Mouse.key[2]");
    kora_alias_add("joystick-a-x", "Joystick1.axis[0]");
    kora_alias_add("joystick-a-y", "Joystick1.axis[1]");
    kora_alias_add("joystick-a-1", "Joystick1.key[0]");
    kora_alias_add("joystick-a-2", "Joystick1.key[1]");
    kora_alias_add("joystick-b-x", "Joystick2.axis[0]");
    kora_alias_add("joystick-b-y", "Joystick2.axis[1]");
    kora_alias_add("joystick-b-1", "Joystick2.key[0]");
    kora_alias_add("joystick-b-2", "Joystick2.key[1]");
    return added;
}

void kora_dinput_rescan(KoraWindow *window)
{
    if (!kora_opt_bool("dinput", 1))
        return;
    // Joysticks that went: their held buttons are let go.
    for (InputDevice *d = window->devices; d; d = d->next) {
        if (!is_joystick(d) || !part(d)->joystick)
            continue;
        if (!host_joystick_attached(part(d)->joystick)) {
            // The poll needs the old button count to send the releases, so it runs before the
            // counts are zeroed; the handle is closed before its pointer is cleared.
            dinput_poll(d);
            host_joystick_close(part(d)->joystick);
            part(d)->joystick = nullptr;
            part(d)->instance = -1;
            d->axes = 0;
            d->buttons = 0;
        }
    }
    // Runs after the departures are settled, so a joystick unplugged and plugged in again between
    // two rescans finds its old record free.
    int n = host_joystick_count();
    for (int i = 0; i < n; i++) {
        int instance = host_joystick_instance_at(i);
        // Without the dinput_known test, a rescan would open a joystick already in the list again
        // and add a "#2" record for it.
        if (instance < 0 || dinput_known(window, instance))
            continue;
        if (!dinput_add_joystick(window, i))
            return;
    }
}
