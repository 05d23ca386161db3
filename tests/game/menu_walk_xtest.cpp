// Walks through the menus with real X input: xdotool types into the game's
// window, the frame loop takes the events as it does in play, and each
// screen reached is drawn and its texts read back from the frame (GL's
// feedback of the same drawing) and compared exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/menu.h"
#include "game/series.h"
#include "game/track.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/window.h"
#include "sim/world.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_text.h"
#include "tests/support/gl_window.h"

namespace {

constexpr int W = 800, H = 600;
// How long input may take to come through a busy machine's X server before
// a test gives up on it.
constexpr int64_t PATIENCE_MS = 60000;

// The close request sent after the input marks its end (the X server
// delivers it behind everything before it); it is taken here, not quit on.
int s_marker;

int walk_next_event(double until, int *code, int *pressed)
{
    while (g_frame_system_host.next_event(until, code, pressed)) {
        if (*code != KEY_CODE_CLOSE)
            return 1;
        s_marker = 1;
    }
    return 0;
}

const FrameHost WALK_HOST = {g_frame_system_host.now, g_frame_system_host.sleep,
                             walk_next_event};

int xdo(const std::string &args)
{
    return system(("xdotool " + args).c_str());
}

std::string wid()
{
    return std::to_string(kora_window_hwnd(g_window));
}

class Walk : public testing::Test {
protected:
    static DataDirs *dirs;

    static void SetUpTestSuite()
    {
        dirs = new DataDirs(VD_TEST_DATA_DIR);
        config_reset_defaults();
        config_build_graphics_lists();
        track_list_build();
        config_set_choice_list(&g_opt_track, g_track_names, g_track_count);
        series_load_all();
        EXPECT_TRUE(world_create());
    }
    static void TearDownTestSuite()
    {
        series_free_all();
        world_destroy();
        delete dirs;
    }
    void SetUp() override
    {
        if (!gl_text_window(W, H, 0, 0, 0))
            GTEST_SKIP() << "no display";
        kora_window_set_main(gl_test_window(W, H));
        static bool bound = false;
        if (!bound)
            frame_bind_inputs();
        bound = true;
        g_quit = 0;
        frame_start(&g_frame, &WALK_HOST);
        menu_open(SCREEN_MAIN);
    }
    void TearDown() override
    {
        menu_open(SCREEN_NONE);
        if (g_binding_capture)
            frame_capture_end();
    }

    // Sends the input (xdotool arguments) to the window and runs passes of
    // the loop until all of it has been taken; then draws once more.
    static void send(const std::string &args)
    {
        xdo("windowraise " + wid() + " windowfocus --sync " + wid());
        s_marker = 0;
        ASSERT_EQ(xdo(args), 0) << args;
        ASSERT_TRUE(gl_test_send_close(kora_window_hwnd(g_window)));
        int64_t give_up = kora_time_ms() + PATIENCE_MS;
        while (!s_marker && kora_time_ms() < give_up)
            ASSERT_TRUE(frame_pass(&g_frame));
        ASSERT_TRUE(s_marker) << "the input never arrived: " << args;
        ASSERT_TRUE(frame_pass(&g_frame));
    }
    static void keys(const std::string &names)
    {
        send("key --delay 20 " + names);
    }
    // The texts the open screen draws.
    static std::vector<GlTextRun> screen()
    {
        glViewport(0, 0, W, H);
        return gl_text_runs([] { menu_draw(); });
    }
    static void expect_texts(const std::vector<std::string> &want)
    {
        std::vector<GlTextRun> runs = screen();
        for (const std::string &t : want)
            EXPECT_NE(gl_text_find(runs, t), nullptr) << t << " not among:\n" << gl_text_dump(runs);
    }
    // Moves the pointer and runs passes until the loop has read it there
    // (the position is not an event: it is read once a frame). The
    // display's pointer position reads one motion late, so a motion there
    // and back follows.
    static void pointer_to(int x, int y)
    {
        send("mousemove --window " + wid() + " " + std::to_string(x) + " " + std::to_string(y));
        send("mousemove_relative 1 0");
        send("mousemove_relative -- -1 0");
        int64_t give_up = kora_time_ms() + PATIENCE_MS;
        while ((g_mouse_x != x || g_mouse_y != y) && kora_time_ms() < give_up)
            ASSERT_TRUE(frame_pass(&g_frame));
        ASSERT_EQ(g_mouse_x, x);
        ASSERT_EQ(g_mouse_y, y);
    }
    static void pointer_to(const UiRect &r)
    {
        pointer_to((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};
DataDirs *Walk::dirs;

TEST_F(Walk, EveryMainMenuEntryShowsItsScreen)
{
    struct Case {
        const char *keys;
        int screen;
        std::vector<std::string> texts;
    } cases[] = {
        {"Return", SCREEN_NEW_RACE, {"New Race", "Start", "Track", "Rabbit Hill", "Gate 40"}},
        {"Down Return", SCREEN_PLAYBACK, {"Playback Race", "Playback Mode", "Playback Only"}},
        {"Down Down Return", SCREEN_SERIES_LIST,
         {"Points Series", "Rabbit Hill Championship", "Two-Stroke Trophy"}},
        {"Down Down Down Return", SCREEN_TIME_TRIAL,
         {"Time Trial", "Ghost Fade Distance", "Backing Up Aborts Attempt"}},
        {"Down Down Down Down Return", SCREEN_MULTIPLAYER,
         {"Multiplayer", "Connect", "Request Restart", "Server"}},
        {"Down Down Down Down Down Return", SCREEN_BIKE_SETUP,
         {"Bike Setup", "Name", "Dunrider", "Number", "999"}},
        {"Down Down Down Down Down Down Return", SCREEN_GRAPHICS,
         {"Graphics/Sound Setup", "Current Settings: Custom", "Use High FPS Settings"}},
        {"Down Down Down Down Down Down Down Return", SCREEN_CONTROLS,
         {"Customize Controls", "Throttle", "Screenshot"}},
    };
    for (const Case &c : cases) {
        menu_open(SCREEN_MAIN);
        keys(c.keys);
        EXPECT_EQ(g_menu_screen, c.screen) << c.keys;
        expect_texts(c.texts);
        // Esc closes the menu, Esc again opens the main menu at its top.
        keys("Escape");
        EXPECT_EQ(g_menu_screen, SCREEN_NONE);
        keys("Escape");
        EXPECT_EQ(g_menu_screen, SCREEN_MAIN);
        EXPECT_EQ(g_menu_item, 0);
    }
}

TEST_F(Walk, ScreensBehindTheFirstOnesShowTheirTexts)
{
    ASSERT_GE(g_series_count, 1);
    const SeriesRecord &first = g_series_list[0];
    struct Case {
        std::vector<std::string> sends; // each in a frame of its own
        int screen;
        std::vector<std::string> texts;
    } cases[] = {
        {{"Return", "Down Down Return"},
         SCREEN_CHOOSER,
         {"Choose Track", "Cancel", "Prev Page", "Rabbit Hill", "Next Page"}},
        {{"Down Down Down Down Down Return", "Down Return"},
         SCREEN_SUSPENSION,
         {"Suspension and Gearing", "Back to Bike Setup Menu", "Fork Spring Rate"}},
        {{"Down Down Down Down Down Return", "Down Down Return"},
         SCREEN_STABILITY,
         {"Advanced Stability Setup", "Leveling", "Landing Damping Factor"}},
        {{"Down Down Down Down Down Down Return", "Down Return"},
         SCREEN_ADVANCED_GRAPHICS,
         {"Advanced Graphics Setup", "Back to Graphics/Sound Menu", "Roost Density"}},
        {{"Down Down Return", "Down Return"},
         SCREEN_SERIES,
         {first.title, "Back to Points Series List", "Enter Next Event", "Practice Next Event",
          "Reset Points", std::string("Next Event: ") + first.events[0].name}},
    };
    for (const Case &c : cases) {
        menu_open(SCREEN_MAIN);
        for (const std::string &k : c.sends)
            keys(k);
        EXPECT_EQ(g_menu_screen, c.screen) << c.sends.back();
        expect_texts(c.texts);
    }
    // The chooser's Track row sets the choice and returns to New Race.
    menu_open(SCREEN_MAIN);
    keys("Return");
    keys("Down Down Return");
    keys("Down Down Return");
    EXPECT_EQ(g_menu_screen, SCREEN_NEW_RACE);
    EXPECT_STREQ(ui_choice_text(&g_opt_track), "Rabbit Hill");
}

TEST_F(Walk, QuitScreenWaitsForAKeyOfItsOwn)
{
    keys("Up Up");
    EXPECT_EQ(g_menu_item, 0) << "up from the first item stays there";
    const std::string to_quit = "Down Down Down Down Down Down Down Down Down Down Return";
    keys("Down Down Down Down Down Down Down Down Down Down");
    EXPECT_EQ(g_menu_item, 8);
    keys("Return");
    ASSERT_EQ(g_menu_screen, SCREEN_QUIT);
    EXPECT_FALSE(g_quit) << "the Return that chose Quit does not quit";
    expect_texts({"Vendril", "Press any key to exit or ESC to keep playing"});
    // Esc keeps playing.
    keys("Escape");
    EXPECT_EQ(g_menu_screen, SCREEN_NONE);
    EXPECT_FALSE(g_quit);
    keys("Escape");
    keys(to_quit);
    ASSERT_EQ(g_menu_screen, SCREEN_QUIT);
    keys("q");
    EXPECT_TRUE(g_quit);
}

TEST_F(Walk, NameFieldTakesBackspaceAndIgnoresTab)
{
    keys("Down Down Down Down Down Return");
    ASSERT_EQ(g_menu_screen, SCREEN_BIKE_SETUP);
    // Name is item 4; its cursor starts at its end, where Right keeps it.
    keys("Down Down Down Down Right Right Right Right Right Right Right Right "
         "BackSpace BackSpace Tab");
    send("type --delay 20 ve");
    EXPECT_STREQ(g_opt_name.buffer, "Dunridve");
    expect_texts({"Dunridve"});
    EXPECT_EQ(g_menu_screen, SCREEN_BIKE_SETUP);
}

TEST_F(Walk, BindingCaptureTakesTheNextKey)
{
    keys("Down Down Down Down Down Down Down Return");
    ASSERT_EQ(g_menu_screen, SCREEN_CONTROLS);
    // Throttle: Return starts the capture, and its typed character does not
    // end it.
    keys("Down Return");
    ASSERT_EQ(g_binding_capture, &g_key_bindings[BIND_THROTTLE]);
    expect_texts({"<<PRESS A KEY>>"});
    keys("t");
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_STREQ(g_key_bindings[BIND_THROTTLE].key_name, "T");
    expect_texts({"Throttle", "T"});
    EXPECT_EQ(g_menu_screen, SCREEN_CONTROLS);
}

TEST_F(Walk, PointerSelectsClicksAndDragsTheSlider)
{
    // Drawn once, the buttons have their rectangles; the pointer over
    // "Points Series" selects it and a click opens it.
    ASSERT_TRUE(frame_pass(&g_frame));
    pointer_to(g_menu_buttons[BUTTON_MAIN_SERIES].rect);
    EXPECT_EQ(g_menu_item, 2);
    send("click 1");
    EXPECT_EQ(g_menu_screen, SCREEN_SERIES_LIST);
    expect_texts({"Points Series"});

    // Field Of View on Graphics/Sound Setup: pressed at its bar's middle,
    // then dragged to the bar's left end.
    keys("Escape");
    keys("Escape");
    keys("Down Down Down Down Down Down Return");
    ASSERT_EQ(g_menu_screen, SCREEN_GRAPHICS);
    ASSERT_TRUE(frame_pass(&g_frame));
    const OptionNumber *fov = &g_opt_fov;
    ASSERT_GT(fov->bar_right, fov->bar_left);
    int y = (fov->rect.top + fov->rect.bottom) / 2;
    pointer_to((fov->bar_left + fov->bar_right) / 2, y);
    EXPECT_EQ(menu_hit_list(SCREEN_GRAPHICS)[g_menu_item], &fov->rect);
    send("mousedown 1");
    EXPECT_NEAR(fov->value, (fov->min + fov->max) / 2, 2 * fov->step);
    pointer_to(fov->bar_left + 1, y);
    send("mouseup 1");
    EXPECT_NEAR(fov->value, fov->min, fov->step);
    EXPECT_FALSE(g_quit);
}

} // namespace
