// Joysticks (game pads, wheels) and the system mouse as polled devices,
// over SDL2. Joysticks are numbered by SDL's device index when opened and
// known by their instance id after.
#pragma once

struct HostJoystick;

// The number of attached joysticks; 0 when joysticks are not running.
int host_joystick_count();
// The instance id of the joystick at a device index; -1 when there is none.
int host_joystick_instance_at(int index);
HostJoystick *host_joystick_open(int index);
void host_joystick_close(HostJoystick *joystick);
int host_joystick_instance(HostJoystick *joystick);
int host_joystick_attached(HostJoystick *joystick);
// The name of the joystick at a device index, before it is opened.
const char *host_joystick_name_at(int index);
// The device's name and a product text (vendor and product numbers).
const char *host_joystick_name(HostJoystick *joystick);
void host_joystick_product(HostJoystick *joystick, char *text, int size);
int host_joystick_axes(HostJoystick *joystick);
int host_joystick_buttons(HostJoystick *joystick);
// -32768..32767; 0 for a detached joystick.
int host_joystick_axis(HostJoystick *joystick, int index);
// 1 while held.
int host_joystick_button(HostJoystick *joystick, int index);

// The system pointer on the screen and its buttons (bit 0 left, 1 right,
// 2 middle: the order of the mouse's own buttons).
void host_mouse_state(int *x, int *y, int *buttons);

// A software joystick that SDL treats as attached hardware (for tests and
// for machines without one): its device index, or -1.
int host_joystick_add_virtual(const char *name, int axes, int buttons);
// Sets an axis or a button of a virtual joystick opened by its index.
void host_joystick_set_virtual(HostJoystick *joystick, int axis, int axis_value, int button,
                               int held);
// Unplugs the virtual joystick with that instance id.
void host_joystick_remove_virtual(int instance);
