// Joysticks as input devices, with SDL's software joysticks standing in for
// hardware: the roll call at window open, names and codes of buttons and
// axes, button events from polling, and devices that come and go. Joysticks
// report only to the window with the focus, so this takes it (xdotool).
#include "platform/clock.h"
#include "platform/host/host_joystick.h"
#include "platform/host/host_video.h"
#include "platform/input.h"
#include "platform/window.h"
#include "tests/support/gl_window.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>

// Pumps and polls until an event with that code comes (5 s at most).
static bool wait_event(KoraWindow *w, int want_code, int want_pressed)
{
    int64_t give_up = kora_time_ms() + 5000;
    while (kora_time_ms() < give_up) {
        int code, pressed;
        if (kora_input_next_event(w, &code, &pressed)) {
            if (code == want_code && pressed == want_pressed)
                return true;
            continue;
        }
        kora_time_sleep(0, 5000);
    }
    return false;
}

static bool has_axis_name(KoraWindow *w, const char *name)
{
    for (const char *const *n = kora_input_axis_names(w); *n; n++)
        if (strcmp(*n, name) == 0)
            return true;
    return false;
}

TEST(InputDevices, JoystickButtonsAxesAndHotplug)
{
    ASSERT_TRUE(host_video_init(1));
    int index = host_joystick_add_virtual("Virtual Pad.X", 2, 4);
    ASSERT_GE(index, 0);
    HostJoystick *pad = host_joystick_open(index);
    ASSERT_NE(pad, nullptr);
    KoraWindow *w = gl_test_window(160, 120);
    ASSERT_NE(w, nullptr);
    std::string focus = "xdotool windowfocus --sync " + std::to_string(kora_window_hwnd(w));
    ASSERT_EQ(system(focus.c_str()), 0);

    // The roll call named it without blanks and dots and listed its axes.
    EXPECT_TRUE(has_axis_name(w, "VirtualPadX axis 0"));
    EXPECT_TRUE(has_axis_name(w, "VirtualPadX axis 1"));
    EXPECT_FALSE(has_axis_name(w, "VirtualPadX axis 2"));

    int a = 0, b = 0;
    ASSERT_TRUE(kora_input_key_code(w, &a, "VirtualPadX.key[3]"));
    ASSERT_TRUE(kora_input_key_code(w, &b, "VirtualPadX button 3"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a & 0x7FFF0000, 0);
    EXPECT_EQ(a & 0xFFFF, 3);
    EXPECT_STREQ(kora_input_key_name(w, a), "VirtualPadX button 3");
    const char *none[] = {"VirtualPadX.key[4]", "VirtualPadX.key[256]", "VirtualPadX.key[-1]",
                          "NoSuchPad.key[0]", "VirtualPadX.key[1"};
    for (const char *name : none)
        EXPECT_FALSE(kora_input_key_code(w, &b, name)) << name;

    // Bound by name, the device is polled: a held button is an event.
    host_joystick_set_virtual(pad, -1, 0, 3, 1);
    EXPECT_TRUE(wait_event(w, a, 1));

    AxisHandle *axis = kora_input_open_axis(w, "VirtualPadX.axis[1]");
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(kora_input_open_axis(w, "VirtualPadX.axis[2]"), nullptr);
    host_joystick_set_virtual(pad, 1, -32768, -1, 0);
    kora_window_pump_messages(w);
    EXPECT_EQ(kora_input_read_axis(axis), -0x7FFF);
    host_joystick_set_virtual(pad, 1, 12345, -1, 0);
    kora_window_pump_messages(w);
    EXPECT_EQ(kora_input_read_axis(axis), 12345);
    kora_input_close_axis(axis);

    // A second pad of the same name, plugged in later, gets its own name.
    int second = host_joystick_add_virtual("Virtual Pad.X", 1, 1);
    ASSERT_GE(second, 0);
    int c = 0;
    int64_t give_up = kora_time_ms() + 5000;
    while (!kora_input_key_code(w, &c, "VirtualPadX#2.key[0]") && kora_time_ms() < give_up) {
        int code, pressed;
        kora_input_next_event(w, &code, &pressed);
        kora_time_sleep(0, 5000);
    }
    EXPECT_TRUE(kora_input_key_code(w, &c, "VirtualPadX#2 button 0"));
    EXPECT_NE(c & 0x7FFF0000, a & 0x7FFF0000);
    // Its axis is listed beside the first pad's, so a binding can take it.
    EXPECT_TRUE(has_axis_name(w, "VirtualPadX#2 axis 0"));
    EXPECT_TRUE(has_axis_name(w, "VirtualPadX axis 1"));
    EXPECT_FALSE(has_axis_name(w, "VirtualPadX#2 axis 1"));

    // Unplugged while its button is held: the button is let go.
    int instance = host_joystick_instance(pad);
    host_joystick_close(pad);
    host_joystick_remove_virtual(instance);
    EXPECT_TRUE(wait_event(w, a, 0));
}
