/*
 * Wraps SDL2's joystick calls behind an opaque handle and reads the system mouse. Before opening,
 * a device is reached by its index, which can shift as devices come and go; after that, by handle
 * or instance id. The axis and button calls return the state SDL holds, which it refreshes as
 * events are pumped. Virtual joysticks are opened and read through the same calls as real ones.
 */
#include "platform/host/host_joystick.h"
#include "platform/host/host_video.h"

#include <SDL2/SDL.h>
#include <cstdio>

// The handle is SDL's own pointer under another type, so there is no wrapper to free.
static SDL_Joystick *sdl(HostJoystick *joystick)
{
    return (SDL_Joystick *)joystick;
}

int host_joystick_count()
{
    if (!SDL_WasInit(SDL_INIT_JOYSTICK))
        return 0;
    // SDL gives a negative number on error, which callers see as no joysticks.
    int n = SDL_NumJoysticks();
    return n > 0 ? n : 0;
}

int host_joystick_instance_at(int index)
{
    return SDL_JoystickGetDeviceInstanceID(index);
}

HostJoystick *host_joystick_open(int index)
{
    return (HostJoystick *)SDL_JoystickOpen(index);
}

void host_joystick_close(HostJoystick *joystick)
{
    if (joystick)
        SDL_JoystickClose(sdl(joystick));
}

int host_joystick_instance(HostJoystick *joystick)
{
    return SDL_JoystickInstanceID(sdl(joystick));
}

int host_joystick_attached(HostJoystick *joystick)
{
    return SDL_JoystickGetAttached(sdl(joystick)) == SDL_TRUE;
}

const char *host_joystick_name_at(int index)
{
    const char *name = SDL_JoystickNameForIndex(index);
    return name ? name : "Joystick";
}

const char *host_joystick_name(HostJoystick *joystick)
{
    const char *name = SDL_JoystickName(sdl(joystick));
    return name ? name : "Joystick";
}

void host_joystick_product(HostJoystick *joystick, char *text, int size)
{
    // Four hex digits each: vendor 0x12 and product 0x3ab give "0012:03ab", 10 bytes with the
    // terminator.
    snprintf(text, (size_t)size, "%04x:%04x", SDL_JoystickGetVendor(sdl(joystick)),
             SDL_JoystickGetProduct(sdl(joystick)));
}

int host_joystick_axes(HostJoystick *joystick)
{
    int n = SDL_JoystickNumAxes(sdl(joystick));
    return n > 0 ? n : 0;
}

int host_joystick_buttons(HostJoystick *joystick)
{
    int n = SDL_JoystickNumButtons(sdl(joystick));
    return n > 0 ? n : 0;
}

int host_joystick_axis(HostJoystick *joystick, int index)
{
    return SDL_JoystickGetAxis(sdl(joystick), index);
}

int host_joystick_button(HostJoystick *joystick, int index)
{
    return SDL_JoystickGetButton(sdl(joystick), index) != 0;
}

void host_mouse_state(int *x, int *y, int *buttons)
{
    // SDL orders its masks left, middle, right, so the bits are moved one by one: its right
    // button, 4, becomes 2 and its middle button, 2, becomes 4.
    Uint32 b = SDL_GetGlobalMouseState(nullptr, nullptr);
    host_pointer_screen(x, y);
    *buttons = ((b & SDL_BUTTON_LMASK) ? 1 : 0) | ((b & SDL_BUTTON_RMASK) ? 2 : 0) |
               ((b & SDL_BUTTON_MMASK) ? 4 : 0);
}

int host_joystick_add_virtual(const char *name, int axes, int buttons)
{
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

void host_joystick_set_virtual(HostJoystick *joystick, int axis, int axis_value, int button,
                               int held)
{
    // A negative axis or button is skipped, so one call can set either or both.
    if (axis >= 0)
        SDL_JoystickSetVirtualAxis(sdl(joystick), axis, (Sint16)axis_value);
    if (button >= 0)
        SDL_JoystickSetVirtualButton(sdl(joystick), button, held ? 1 : 0);
}

void host_joystick_remove_virtual(int instance)
{
    // Detaching takes a device index, so the instance id is searched for among the present ones.
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == instance)
            SDL_JoystickDetachVirtual(i);
}
