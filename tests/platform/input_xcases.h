// Input sent to the real window with xdotool, shared by the programs that run
// it with and without the message thread. Included by one test file each.
// Each run has an X display of its own (tests/support/xvfb_display.sh): the
// window is the only one there, so the focus stays with it and every event
// the server makes is for it.
#pragma once
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/window.h"
#include "tests/support/gl_window.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct Ev {
    int code, pressed;
    int64_t ms;
};

static KoraWindow *s_win;

static int xdo(const std::string &args)
{
    std::string cmd = "xdotool " + args;
    return system(cmd.c_str());
}

static std::string wid()
{
    return std::to_string(kora_window_hwnd(s_win));
}

static int64_t stamp_ms(int s, int us)
{
    return (int64_t)s * 1000 + us / 1000;
}

static bool any_event(const Ev &)
{
    return true;
}

static bool mouse_event(const Ev &e)
{
    return e.code >= KEY_CODE_MOUSE_LEFT && e.code <= KEY_CODE_MOUSE_RIGHT;
}

// Takes events until `count` have come; gives up after 5 s so a lost event
// fails the test instead of hanging it. Only events that `keep` accepts are
// counted and returned.
static std::vector<Ev> take_events(size_t count, bool (*keep)(const Ev &) = any_event)
{
    std::vector<Ev> got;
    int64_t give_up = kora_time_ms() + 5000;
    while (got.size() < count && kora_time_ms() < give_up) {
        int code, pressed, s, us;
        if (kora_input_next_event_timed(s_win, &code, &pressed, &s, &us)) {
            Ev e = {code, pressed, stamp_ms(s, us)};
            if (keep(e))
                got.push_back(e);
        }
        else
            kora_time_sleep(0, 2000);
    }
    return got;
}

// A close request sent from a connection of its own once the input is sent:
// the X server delivers it behind every event it made before, so when it
// comes out of the queue, all the input meant for the window is in. Waiting
// for it replaces waiting out the time for events that went elsewhere.
static bool send_marker()
{
    return gl_test_send_close(kora_window_hwnd(s_win)) != 0;
}

// Takes events up to the marker (5 s at most): the first `count` kept ones.
static std::vector<Ev> take_to_marker(size_t count, bool (*keep)(const Ev &))
{
    std::vector<Ev> got;
    int64_t give_up = kora_time_ms() + 5000;
    while (kora_time_ms() < give_up) {
        int code, pressed, s, us;
        if (!kora_input_next_event_timed(s_win, &code, &pressed, &s, &us)) {
            kora_time_sleep(0, 2000);
            continue;
        }
        Ev e = {code, pressed, stamp_ms(s, us)};
        if (code == KEY_CODE_CLOSE)
            break;
        if (got.size() < count && keep(e))
            got.push_back(e);
    }
    return got;
}

// Empties the queue of everything the X server has made for the window.
static void drain()
{
    if (send_marker())
        take_to_marker(0, any_event);
}

// Sends the input and takes the first `count` events that `keep` accepts;
// `t0` is when the sending started.
static std::vector<Ev> send_and_take(const std::string &args, size_t count, int64_t *t0,
                                     bool (*keep)(const Ev &) = any_event)
{
    *t0 = kora_time_ms();
    if (xdo(args) != 0 || !send_marker())
        return {};
    return take_to_marker(count, keep);
}

// Pumps until the condition holds (5 s at most); returns whether it did.
template <class F> static bool wait_for(F cond)
{
    int64_t give_up = kora_time_ms() + 5000;
    while (!cond()) {
        if (kora_time_ms() > give_up)
            return false;
        kora_window_pump_messages(s_win);
        kora_time_sleep(0, 5000);
    }
    return true;
}

// Begins a frame and ends it at once (a frame left open keeps the window's
// lock from the message thread): whether there was one, and its size.
static bool frame_size(int *width, int *height)
{
    KoraFrame *f = kora_gl_begin_frame(s_win);
    if (!f)
        return false;
    *width = f->width;
    *height = f->height;
    kora_gl_end_frame(s_win);
    return true;
}

static std::string show(const std::vector<Ev> &evs)
{
    std::string s;
    char buf[48];
    for (const Ev &e : evs) {
        snprintf(buf, sizeof buf, "%#x%s ", e.code, e.pressed ? "" : "^");
        s += buf;
    }
    return s;
}

class XInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_win = gl_test_window(320, 240);
        ASSERT_NE(s_win, nullptr);
    }
    void SetUp() override
    {
        ASSERT_NE(s_win, nullptr);
        // Without a window manager the shown window has the focus already;
        // taken anyway, and checked, so that a display shared after all
        // fails here rather than as missing keys. The move goes without
        // "--sync", with which xdotool waits for the pointer to leave where
        // it was: all of its 15 s when the last test left it there. The
        // drain waits for the motion itself.
        ASSERT_EQ(xdo("windowfocus --sync " + wid()), 0);
        ASSERT_EQ(xdo("getwindowfocus | grep -qx " + wid()), 0)
            << "the keyboard focus is elsewhere: is another program's window on this display?";
        ASSERT_EQ(xdo("mousemove --window " + wid() + " 40 30"), 0);
        drain();
    }
};

// Every key of a typed line: press, the typed character (also the control
// characters made from Tab, Backspace, Enter, Escape and Delete) with the
// press's stamp, release; in order and inside the time it took.
TEST_F(XInput, KeysArriveInOrderWithCodesCharactersAndStamps)
{
    const char *keys = "key --delay 15 Tab BackSpace Return Escape Delete a m n shift+b KP_Enter";
    struct Want {
        int code, pressed;
    } want[] = {
        {0x100F, 1}, {9, 1},      {0x100F, 0}, {0x100E, 1}, {8, 1},      {0x100E, 0},
        {0x101C, 1}, {13, 1},     {0x101C, 0}, {0x1001, 1}, {27, 1},     {0x1001, 0},
        {0x1153, 1}, {127, 1},    {0x1153, 0}, {0x101E, 1}, {'a', 1},    {0x101E, 0},
        {0x1032, 1}, {'m', 1},    {0x1032, 0}, {0x1031, 1}, {'n', 1},    {0x1031, 0},
        {0x102A, 1}, {0x1030, 1}, {'B', 1},    {0x102A, 0}, {0x1030, 0}, {0x111C, 1},
        {13, 1},     {0x111C, 0},
    };
    const size_t n = sizeof want / sizeof want[0];
    int64_t t0;
    std::vector<Ev> got = send_and_take(keys, n, &t0);
    int64_t t1 = kora_time_ms();
    ASSERT_EQ(got.size(), n) << show(got);
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(got[i].code, want[i].code) << i << ": " << show(got);
        EXPECT_EQ(got[i].pressed, want[i].pressed) << i;
        EXPECT_GE(got[i].ms, t0) << i;
        EXPECT_LE(got[i].ms, t1) << i;
        if (i) {
            EXPECT_GE(got[i].ms, got[i - 1].ms) << i;
        }
        // A typed character carries the stamp of the press that made it.
        if (got[i].code < 256 && i) {
            EXPECT_EQ(got[i].ms, got[i - 1].ms) << i;
        }
    }
    EXPECT_STREQ(kora_input_key_name(s_win, got[0].code), "Tab");
    EXPECT_STREQ(kora_input_key_name(s_win, got[18].code), "M");
    EXPECT_STREQ(kora_input_key_name(s_win, got[21].code), "N");
    EXPECT_EQ(kora_input_key_name(s_win, got[1].code), nullptr);
}

// Two taps a few milliseconds apart read in one go keep their own stamps:
// the stamp is when the key went down, not when the queue was read.
TEST_F(XInput, TwoQuickTapsKeepDistinctStamps)
{
    int64_t t0;
    std::vector<Ev> got = send_and_take("key --delay 20 space space", 6, &t0);  // press, ' ', release, twice
    ASSERT_EQ(got.size(), 6u) << show(got);
    ASSERT_EQ(got[0].code, 0x1039);
    ASSERT_EQ(got[3].code, 0x1039);
    ASSERT_TRUE(got[0].pressed && got[3].pressed) << show(got);
    EXPECT_GE(got[3].ms - got[0].ms, 15) << "the second press is 20 ms after the first";
    EXPECT_GT(got[2].ms, got[0].ms) << "the release comes 10 ms after the press";
}

// Alt and what is pressed with it give nothing (no key, no character); a key
// held before Alt still has its release delivered.
TEST_F(XInput, AltCombinationsGiveNoEventsButReleasesStillCome)
{
    int64_t t0;
    std::vector<Ev> got = send_and_take(
        "keydown alt key a keyup alt keydown shift keydown alt keyup shift keyup alt key c", 5, &t0);
    ASSERT_EQ(got.size(), 5u) << show(got);
    EXPECT_EQ(got[0].code, 0x102A);
    EXPECT_EQ(got[0].pressed, 1);
    EXPECT_EQ(got[1].code, 0x102A);
    EXPECT_EQ(got[1].pressed, 0) << "the shift released under Alt";
    EXPECT_EQ(got[2].code, 0x102E);
    EXPECT_EQ(got[3].code, 'c');
    EXPECT_EQ(got[4].code, 0x102E);
    drain();
}

// With Ctrl held too (Ctrl+Alt, and AltGr where it types), keys are keys
// again, Alt included.
TEST_F(XInput, CtrlAltCombinationsAreKeys)
{
    int64_t t0;
    std::vector<Ev> got =
        send_and_take("keydown ctrl keydown alt key a keyup alt keyup ctrl key c", 9, &t0);
    ASSERT_EQ(got.size(), 9u) << show(got);
    const int want[9][2] = {{0x101D, 1}, {0x1038, 1}, {0x101E, 1}, {0x101E, 0}, {0x1038, 0},
                            {0x101D, 0}, {0x102E, 1}, {'c', 1},    {0x102E, 0}};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(got[i].code, want[i][0]) << i << ": " << show(got);
        EXPECT_EQ(got[i].pressed, want[i][1]) << i;
    }
}

TEST_F(XInput, MouseButtonsAndPointer)
{
    int64_t t0;
    std::vector<Ev> got =
        send_and_take("mousemove --window " + wid() + " 70 50 click 1 click 3 click 2", 6, &t0,
                      mouse_event);
    int64_t t1 = kora_time_ms();
    ASSERT_EQ(got.size(), 6u) << show(got);
    const int want[6][2] = {{KEY_CODE_MOUSE_LEFT, 1},  {KEY_CODE_MOUSE_LEFT, 0},
                            {KEY_CODE_MOUSE_RIGHT, 1}, {KEY_CODE_MOUSE_RIGHT, 0},
                            {KEY_CODE_MOUSE_MIDDLE, 1}, {KEY_CODE_MOUSE_MIDDLE, 0}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(got[i].code, want[i][0]) << i;
        EXPECT_EQ(got[i].pressed, want[i][1]) << i;
        EXPECT_GE(got[i].ms, t0);
        EXPECT_LE(got[i].ms, t1);
    }
    int code = 0;
    ASSERT_TRUE(kora_input_key_code(s_win, &code, "cursor-right"));
    EXPECT_EQ(code, KEY_CODE_MOUSE_RIGHT);

    AxisHandle *x = kora_input_open_axis(s_win, "cursor-x");
    AxisHandle *y = kora_input_open_axis(s_win, "cursor y");
    EXPECT_EQ(kora_input_open_axis(s_win, "cursor.axis[2]"), nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(y, nullptr) << "the spaced form needs the word axis";
    y = kora_input_open_axis(s_win, "cursor axis 1");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(kora_input_read_axis(x), 70);
    EXPECT_EQ(kora_input_read_axis(y), 50);
    kora_input_close_axis(x);
    kora_input_close_axis(y);
}

// A plain move, with no button pressed on the way, is read where it went: the
// pointer that menus and the editor follow.
TEST_F(XInput, PointerFollowsAMoveWithoutAClick)
{
    AxisHandle *x = kora_input_open_axis(s_win, "cursor-x");
    AxisHandle *y = kora_input_open_axis(s_win, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    const int at[][2] = {{120, 90}, {200, 150}, {15, 210}};
    for (const auto &p : at) {
        std::string move = std::to_string(p[0]) + " " + std::to_string(p[1]);
        ASSERT_EQ(xdo("mousemove --window " + wid() + " " + move), 0);
        drain();
        EXPECT_EQ(kora_input_read_axis(x), p[0]) << move;
        EXPECT_EQ(kora_input_read_axis(y), p[1]) << move;
    }
    kora_input_close_axis(x);
    kora_input_close_axis(y);
}

// The close box gives a Close press and leaves the window open.
TEST_F(XInput, CloseRequestIsAnEventAndTheWindowStays)
{
    int64_t t0 = kora_time_ms();
    ASSERT_TRUE(gl_test_send_close(kora_window_hwnd(s_win)));
    std::vector<Ev> got = take_events(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, KEY_CODE_CLOSE);
    EXPECT_EQ(got[0].pressed, 1);
    EXPECT_GE(got[0].ms, t0);
    EXPECT_STREQ(kora_input_key_name(s_win, got[0].code), "Close");
    KoraFrame *f = kora_gl_begin_frame(s_win);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kora_gl_end_frame(s_win), 1);
}

// Size changes reach the frame; a hidden window gives no frame.
TEST_F(XInput, FramesFollowSizeAndVisibility)
{
    ASSERT_EQ(xdo("windowsize --sync " + wid() + " 400 300"), 0);
    ASSERT_TRUE(wait_for([] {
        int w, h;
        kora_window_client_size(s_win, &w, &h);
        return w == 400 && h == 300;
    }));
    int fw = 0, fh = 0;
    ASSERT_TRUE(frame_size(&fw, &fh));
    EXPECT_EQ(fw, 400);
    EXPECT_EQ(fh, 300);

    ASSERT_EQ(xdo("windowunmap --sync " + wid()), 0);
    EXPECT_TRUE(wait_for([&] { return !frame_size(&fw, &fh); }));
    ASSERT_EQ(xdo("windowmap --sync " + wid()), 0);
    ASSERT_TRUE(wait_for([&] { return frame_size(&fw, &fh); }));
    xdo("windowsize --sync " + wid() + " 320 240");
}

// The video menu's switch: fullscreen at the desktop size, then back to a
// window of the asked size.
TEST_F(XInput, SwitchesToFullscreenAndBack)
{
    int dw, dh;
    ASSERT_TRUE(kora_desktop_size(&dw, &dh));
    ASSERT_EQ(kora_window_set_video_mode(s_win, 0, 0, WINDOW_FLAG_FULLSCREEN), 1);
    ASSERT_TRUE(wait_for([] { return (kora_window_flags(s_win) & KORA_WINDOW_FULLSCREEN) != 0; }));
    int fw, fh;
    EXPECT_TRUE(wait_for([&] { return frame_size(&fw, &fh) && fw == dw && fh == dh; }))
        << "fullscreen frame is the desktop size";

    ASSERT_EQ(kora_window_set_video_mode(s_win, 320, 240, 0), 1);
    ASSERT_TRUE(wait_for([] { return (kora_window_flags(s_win) & KORA_WINDOW_FULLSCREEN) == 0; }));
    EXPECT_TRUE(wait_for([&] { return frame_size(&fw, &fh) && fw == 320 && fh == 240; }));
}
