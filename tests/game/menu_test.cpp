// The menu screens' keys and actions on the generated data set, without a
// window: key sequences as the frame loop hands them over, and what they
// leave in the settings, the grid, the race and the series standings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "assets/msg.h"
#include "game/app.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/frame.h"
#include "game/menu.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/series.h"
#include "game/tick.h"
#include "game/track.h"
#include "platform/input.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/roost.h"
#include "terrain/gates.h"
#include "tests/support/menu_keys.h"
#include "tests/support/race_fixture.h"

namespace {

// Key codes as the platform makes them.
constexpr int K_UP = KEY_CODE_SCAN_BASE + 0x148, K_DOWN = KEY_CODE_SCAN_BASE + 0x150;
constexpr int K_LEFT = KEY_CODE_SCAN_BASE + 0x14B, K_RIGHT = KEY_CODE_SCAN_BASE + 0x14D;
constexpr int K_ENTER = KEY_CODE_SCAN_BASE + 0x1C, K_ESC = KEY_CODE_SCAN_BASE + 0x01;
constexpr int K_PGUP = KEY_CODE_SCAN_BASE + 0x149, K_PGDN = KEY_CODE_SCAN_BASE + 0x151;
constexpr int K_MOUSE = KEY_CODE_MOUSE_LEFT;

struct Menu : testing::Test {
    static DataDirs *dirs;

    static void SetUpTestSuite() { dirs = race_open_generated_data(); }
    static void TearDownTestSuite()
    {
        series_free_all();
        race_close_generated_data(dirs);
    }
    void SetUp() override
    {
        config_reset_defaults();
        config_build_graphics_lists();
        config_set_choice_list(&g_opt_track, g_track_names, g_track_count);
        cmdline_reset();
        test_bind_menu_keys({{MENU_KEY_UP, K_UP},
                             {MENU_KEY_DOWN, K_DOWN},
                             {MENU_KEY_LEFT, K_LEFT},
                             {MENU_KEY_RIGHT, K_RIGHT},
                             {MENU_KEY_ENTER, K_ENTER},
                             {MENU_KEY_ESC, K_ESC},
                             {MENU_KEY_PAGE_UP, K_PGUP},
                             {MENU_KEY_PAGE_DOWN, K_PGDN},
                             {MENU_KEY_CURSOR_LEFT, K_MOUSE}});
        ui_set_pointer(-100, -100);
        g_quit = 0;
        g_net_info_dirty = 0;
        menu_open(SCREEN_MAIN);
    }
    void TearDown() override
    {
        menu_open(SCREEN_NONE);
        net_reset();
        g_quit = 0;
    }
    // One key as its own frame's press (the latch of the last one gone).
    static void press(int key)
    {
        g_menu_latch = 0;
        menu_handle_key(key);
    }
    static void keys(std::initializer_list<int> list)
    {
        for (int k : list)
            press(k);
    }
    static void go(int item)
    {
        for (int i = 0; i < 60; i++)
            press(K_UP);
        for (int i = 0; i < item; i++)
            press(K_DOWN);
        ASSERT_EQ(g_menu_item, item);
    }
    static void type(const char *text)
    {
        for (const char *c = text; *c; c++)
            press((unsigned char)*c);
    }
    // The generated "Two-Stroke Trophy" loaded with no points yet; -1 when
    // it is not there.
    static int trophy_from_scratch()
    {
        series_load_all();
        for (int i = 0; i < g_series_count; i++)
            if (!strcmp(g_series_list[i].title, "Two-Stroke Trophy")) {
                series_reset_points(i);
                return i;
            }
        return -1;
    }
    static int human_gate()
    {
        for (int i = 0; i < GRID_SLOTS; i++)
            if (g_opt_slot[i].index == GRID_HUMAN)
                return i + 1;
        return 0;
    }
};
DataDirs *Menu::dirs;

TEST_F(Menu, SelectionStopsAtBothEndsOfEveryScreen)
{
    const int screens[] = {SCREEN_MAIN, SCREEN_NEW_RACE, SCREEN_TIME_TRIAL, SCREEN_BIKE_SETUP,
                           SCREEN_SUSPENSION, SCREEN_STABILITY, SCREEN_CONTROLS, SCREEN_GRAPHICS,
                           SCREEN_ADVANCED_GRAPHICS, SCREEN_MULTIPLAYER};
    const int counts[] = {9, 47, 5, 24, 17, 13, 21, 14, 11, 4};
    for (size_t i = 0; i < std::size(screens); i++) {
        menu_open(screens[i]);
        EXPECT_EQ(menu_item_count(screens[i]), counts[i]) << screens[i];
        press(K_UP);
        EXPECT_EQ(g_menu_item, 0) << screens[i];
        for (int k = 0; k < counts[i] + 3; k++)
            press(K_DOWN);
        EXPECT_EQ(g_menu_item, counts[i] - 1) << screens[i];
    }
}

TEST_F(Menu, MainMenuButtonsOpenTheirScreensAndQuitWaitsForAKeyPress)
{
    const int opens[] = {SCREEN_NEW_RACE,   SCREEN_PLAYBACK,   SCREEN_SERIES_LIST,
                         SCREEN_TIME_TRIAL, SCREEN_MULTIPLAYER, SCREEN_BIKE_SETUP,
                         SCREEN_GRAPHICS,   SCREEN_CONTROLS,    SCREEN_QUIT};
    for (int i = 0; i < 9; i++) {
        menu_open(SCREEN_MAIN);
        go(i);
        press(K_ENTER);
        EXPECT_EQ(g_menu_screen, opens[i]) << i;
        EXPECT_EQ(g_menu_item, 0);
    }
    // The Enter that chose Quit latched the menu: its typed character, in
    // the same frame, does not quit.
    menu_open(SCREEN_MAIN);
    go(8);
    menu_handle_key(K_ENTER);
    menu_handle_key('\r');
    EXPECT_FALSE(g_quit);
    // Moving the pointer with the button held does not quit either.
    press(KEY_CODE_MENU_DRAG);
    EXPECT_FALSE(g_quit);
    press('x');
    EXPECT_TRUE(g_quit);
}

TEST_F(Menu, ChooserPagesOverFortyFiveChoicesAndSkipsEmptyRows)
{
    static const char *names[45];
    static char text[45][16];
    for (int i = 0; i < 45; i++) {
        snprintf(text[i], sizeof text[i], "c%02d", i);
        names[i] = text[i];
    }
    OptionChoice c = {"Many", names, 45, 3, UI_RECT_EMPTY};
    menu_open(SCREEN_TIME_TRIAL);
    menu_chooser_open("Choose Many", &c);
    EXPECT_EQ(g_chooser_caller, SCREEN_TIME_TRIAL);
    EXPECT_EQ(menu_chooser_page_count(), 3);
    // Next Page (item 22) twice, and once more at the last page.
    go(22);
    keys({K_ENTER, K_ENTER, K_ENTER});
    EXPECT_EQ(g_chooser_page, 2);
    // Up from Next Page lands on the last filled row (row 4, item 6).
    press(K_UP);
    EXPECT_EQ(g_menu_item, 6);
    press(K_DOWN);
    EXPECT_EQ(g_menu_item, 22);
    press(K_UP);
    press(K_ENTER);
    EXPECT_EQ(c.index, 44);
    EXPECT_EQ(g_menu_screen, SCREEN_TIME_TRIAL);

    // A row filled for a longer list does nothing once the list is shorter.
    menu_chooser_open("Choose Many", &c);
    c.count = 10;
    go(12);
    press(K_ENTER);
    EXPECT_EQ(c.index, 44);
    menu_chooser_set_page(0);
    EXPECT_EQ(g_chooser_rows[10].label, nullptr);
    go(1);
    press(K_DOWN); // onto row 0
    press(K_ENTER);
    EXPECT_EQ(c.index, 0);
    // Cancel leaves the choice alone.
    menu_chooser_open("Choose Many", &c);
    go(2);
    press(K_DOWN);
    go(0);
    press(K_ENTER);
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(g_menu_screen, SCREEN_TIME_TRIAL);
}

TEST_F(Menu, GraphicsChoicesOpenTheChooserAndMarkTheRiderChanged)
{
    ASSERT_GE(g_opt_rider_texture.count, 2);
    menu_open(SCREEN_BIKE_SETUP);
    go(6); // Riding Gear
    press(' ');
    EXPECT_EQ(g_menu_screen, SCREEN_CHOOSER);
    EXPECT_STREQ(g_chooser_title, "Choose Riding Gear");
    EXPECT_EQ(g_net_info_dirty, 1);
    go(3); // row 1
    press(K_ENTER);
    EXPECT_EQ(g_menu_screen, SCREEN_BIKE_SETUP);
    EXPECT_EQ(g_opt_rider_texture.index, 1);
    // Other keys step the choice where it stands.
    go(6);
    press(K_LEFT);
    EXPECT_EQ(g_opt_rider_texture.index, 0);
    EXPECT_EQ(g_menu_screen, SCREEN_BIKE_SETUP);

    // Track: the chooser "Choose Track".
    menu_open(SCREEN_NEW_RACE);
    go(2);
    press(K_ENTER);
    EXPECT_STREQ(g_chooser_title, "Choose Track");
    EXPECT_EQ(g_chooser_caller, SCREEN_NEW_RACE);
}

TEST_F(Menu, NameAndNumberEditsAndTheBikeChoice)
{
    menu_open(SCREEN_BIKE_SETUP);
    go(4); // Name "Dunrider", cursor at its end, where Right keeps it
    for (int i = 0; i < 8; i++)
        press(K_RIGHT);
    // Backspace deletes, Tab is no character of a name.
    keys({8, 8, 9});
    type("ve");
    EXPECT_STREQ(g_opt_name.buffer, "Dunridve");
    EXPECT_EQ(g_net_info_dirty, 1);
    // Number: three characters, overwritten from the cursor.
    go(5);
    type("4217");
    EXPECT_STREQ(g_opt_number.buffer, "421");

    // A different bike gets its own graphics list, at "default".
    g_opt_bike_texture.index = 1;
    g_net_info_dirty = 0;
    go(3);
    press(K_RIGHT);
    EXPECT_EQ(g_opt_bike.index, 1);
    EXPECT_EQ(g_opt_bike_texture.index, 0);
    EXPECT_STREQ(ui_choice_text(&g_opt_bike_texture), "default");
    EXPECT_EQ(g_net_info_dirty, 1);
    // "*" on Stability opens the advanced screen.
    go(10);
    press('*');
    EXPECT_EQ(g_menu_screen, SCREEN_STABILITY);
}

TEST_F(Menu, PresetsAndTheSettingsAfterThem)
{
    menu_open(SCREEN_GRAPHICS);
    go(3); // "Use High FPS Settings" (the preset line is no item)
    press(K_ENTER);
    EXPECT_STREQ(menu_preset_label(), "Current Settings: High FPS");
    EXPECT_EQ(g_opt_roost_density.value, 0);
    EXPECT_EQ(g_opt_render_texture.index, 2);
    go(1);
    press(K_ENTER);
    EXPECT_EQ(g_menu_screen, SCREEN_ADVANCED_GRAPHICS);
    go(9); // Roost Density
    press(K_RIGHT);
    EXPECT_EQ(g_roost_frequency, (int)g_opt_roost_density.value);
    EXPECT_GT(g_opt_roost_density.value, 0);
    EXPECT_STREQ(menu_preset_label(), "Current Settings: Custom");
    go(0);
    press(K_ENTER);
    EXPECT_EQ(g_menu_screen, SCREEN_GRAPHICS);
}

TEST_F(Menu, NewRaceRotatesTheLineupAfterEachStart)
{
    struct Case {
        const char *arg;
        int first, second; // the Human's gate after one start and after two
    } cases[] = {{"1", 21, 22}, {"-1", 19, 18}, {"0", 20, 20}};
    for (const Case &c : cases) {
        config_reset_defaults();
        config_set_choice_list(&g_opt_track, g_track_names, g_track_count);
        ui_number_set(&g_opt_laps, 1);
        const char *argv[] = {"vendril", "--rotate-lineup", c.arg};
        ASSERT_EQ(cmdline_parse(3, (char **)argv, stderr), CMDLINE_CONTINUE);
        ASSERT_EQ(human_gate(), 20);
        menu_open(SCREEN_NEW_RACE);
        go(1);
        press(K_ENTER);
        EXPECT_EQ(g_menu_screen, SCREEN_NONE);
        ASSERT_NE(g_race.riders[19], nullptr) << "the race stood the player on Gate 20";
        EXPECT_EQ(g_race.driver[19], DRIVER_LOCAL);
        EXPECT_EQ(human_gate(), c.first) << c.arg;
        menu_open(SCREEN_NEW_RACE);
        go(1);
        press(K_ENTER);
        EXPECT_EQ(human_gate(), c.second) << c.arg;
        EXPECT_EQ(g_grid[c.second - 1], GRID_HUMAN);
    }
    cmdline_reset();
}

TEST_F(Menu, TimeTrialStartsAloneAndAFailedStartSaysSo)
{
    menu_open(SCREEN_TIME_TRIAL);
    go(1);
    press(K_ENTER);
    EXPECT_EQ(g_menu_screen, SCREEN_NONE);
    EXPECT_EQ(g_race.laps, 1000);
    ASSERT_NE(g_race.riders[0], nullptr);
    EXPECT_EQ(g_race.riders[1], nullptr);

    // A track that is not there: the message line says the race did not start.
    static const char *const missing[] = {"Nowhere"};
    static const char *const missing_dirs[] = {"nowhere"};
    const char *const *names = g_track_names;
    const char *const *tdirs = g_track_dirs;
    int count = g_track_count;
    g_track_names = (const char **)missing;
    g_track_dirs = (const char **)missing_dirs;
    g_track_count = 1;
    g_opt_track.index = 0;
    menu_open(SCREEN_TIME_TRIAL);
    go(1);
    press(K_ENTER);
    g_track_names = (const char **)names;
    g_track_dirs = (const char **)tdirs;
    g_track_count = count;
    std::string last = g_msg_lines[(g_msg_next + MSG_LINES - 1) % MSG_LINES];
    EXPECT_EQ(last, "The race could not be started\n");
}

TEST_F(Menu, PlaybackRowsPlayTheirDemoAndActOnlyForDemosThatAreThere)
{
    // A New Race recorded for a second.
    g_opt_record.index = 1;
    ui_number_set(&g_opt_laps, 1);
    menu_open(SCREEN_NEW_RACE);
    go(1);
    press(K_ENTER);
    ASSERT_NE(g_demo_record_file, nullptr);
    int riders = 0;
    for (Bike *b : g_race.riders)
        riders += b != nullptr;
    for (int i = 0; i < 128; i++)
        sim_tick();

    // Two demos saved beside the race being recorded, which is listed as
    // "default" already.
    ASSERT_TRUE(dirs->put_home("demos/one.vddemo", "VD05 0 0 0 0\nnowhere\n"));
    ASSERT_TRUE(dirs->put_home("demos/three.vddemo", "VD05 0 0 0 0\nnowhere\n"));
    menu_open(SCREEN_PLAYBACK);
    ASSERT_EQ(g_demo_count, 3);
    EXPECT_STREQ(g_playback_rows[0].label, "default");
    int listed = g_demo_count;
    g_demo_count = 1; // the list shrank under rows filled for three
    go(5); // row 2
    press(K_ENTER);
    EXPECT_EQ(g_menu_screen, SCREEN_PLAYBACK);
    g_demo_count = listed;

    // "default" played back (its recording ended first): its riders on its
    // track, the name let go.
    go(3); // row 0
    press(K_ENTER);
    EXPECT_EQ(g_menu_screen, SCREEN_NONE);
    ASSERT_NE(g_demo_play_file, nullptr);
    EXPECT_STREQ(g_demo_track, "rabbithill");
    EXPECT_EQ(g_demo_rider_count, riders);
    EXPECT_EQ(g_demo_play_name, nullptr);
    EXPECT_EQ(g_demo_record_file, nullptr) << "Playback Only records nothing";

    // Race Against the default demo with recording on: not into the file
    // being played. No Human gate: the player rides from Gate 1.
    g_opt_playback_mode.index = 1;
    for (OptionChoice &gate : g_opt_slot)
        gate.index = GRID_EMPTY;
    menu_open(SCREEN_PLAYBACK);
    go(3);
    press(K_ENTER);
    EXPECT_EQ(g_menu_screen, SCREEN_NONE);
    bool said = false;
    for (const char *line : g_msg_lines)
        said |= !strcmp(line, "Can't record and play from same file - recording disabled\n");
    EXPECT_TRUE(said);
    EXPECT_EQ(g_demo_record_file, nullptr);
    EXPECT_EQ(g_race.driver[0], DRIVER_LOCAL);
    EXPECT_NE(g_demo_play_file, nullptr);
    for (const char *name : {"demos/one.vddemo", "demos/three.vddemo"})
        std::remove((dirs->home + name).c_str());
}

TEST_F(Menu, ServerFieldWalksTheHistoryAndConnectKeepsTheWholeAddress)
{
    std::string longest(SERVER_NAME_MAX, 'a');
    longest.replace(0, 9, "longhost:");
    menu_open(SCREEN_MULTIPLAYER);
    go(3);
    // The cursor stands behind the default address: backspaced away first.
    for (size_t n = strlen(g_opt_server_name.buffer); n > 0; n--)
        press(8);
    for (char ch : longest)
        press((unsigned char)ch);
    ASSERT_EQ(std::string(g_opt_server_name.buffer), longest);
    go(1);
    press(K_ENTER);
    EXPECT_EQ(g_menu_screen, SCREEN_NONE);
    ASSERT_NE(g_net_server, nullptr);
    EXPECT_EQ(std::string(g_net_server), longest);
    EXPECT_EQ(std::string(g_net_server_history[0]), longest);
    net_reset();

    // The same address again is not a second entry; others push it down.
    for (const char *address : {"b.example", "c.example", "c.example"}) {
        ui_text_set(&g_opt_server_name, address);
        menu_open(SCREEN_MULTIPLAYER);
        go(1);
        press(K_ENTER);
        net_reset();
    }
    EXPECT_STREQ(g_net_server_history[0], "c.example");
    EXPECT_STREQ(g_net_server_history[1], "b.example");
    EXPECT_EQ(std::string(g_net_server_history[2]), longest);
    EXPECT_STREQ(g_net_server_history[3], "");

    // Page up skips entry 0 (the field holds it), stops at the last entry.
    menu_open(SCREEN_MULTIPLAYER);
    go(3);
    g_opt_server_name.cursor = 2;
    press(K_PGUP);
    EXPECT_STREQ(g_opt_server_name.buffer, "b.example");
    EXPECT_EQ(g_opt_server_name.cursor, 2);
    keys({K_PGUP, K_PGUP});
    EXPECT_EQ(std::string(g_opt_server_name.buffer), longest);
    EXPECT_EQ(g_server_history_index, 2);
    keys({K_PGDN, K_PGDN});
    EXPECT_STREQ(g_opt_server_name.buffer, "c.example");
    press(K_PGDN);
    EXPECT_EQ(g_server_history_index, -1);
    EXPECT_STREQ(g_opt_server_name.buffer, "c.example");

    // An empty field still names a server (which then does not resolve).
    ui_text_set(&g_opt_server_name, "");
    go(1);
    press(K_ENTER);
    ASSERT_NE(g_net_server, nullptr);
    EXPECT_STREQ(g_net_server, "");
    EXPECT_STREQ(g_net_server_history[0], "c.example");
}

TEST_F(Menu, AdvancedStabilityAndAssistsReachTheWatchedBike)
{
    menu_open(SCREEN_TIME_TRIAL);
    go(1);
    press(K_ENTER);
    Bike *b = g_race.riders[g_watched_slot];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(g_race.driver[g_watched_slot], DRIVER_LOCAL);
    menu_open(SCREEN_BIKE_SETUP);
    int before = b->assists;
    go(19); // Automatic Shifting
    press(K_RIGHT);
    EXPECT_NE(b->assists & BIKE_AUTO_SHIFT, before & BIKE_AUTO_SHIFT);
    go(18); // Stop Wheelies: No, Yes, Front Only
    g_opt_stop_wheelies.index = 1;
    press(K_RIGHT);
    EXPECT_EQ(b->assists & (BIKE_STOP_FRONT_WHEELIES | BIKE_STOP_REAR_WHEELIES),
              BIKE_STOP_FRONT_WHEELIES);
}

TEST_F(Menu, SeriesEventOnRabbitHillIsRecordedAtItsEnd)
{
    int trophy = trophy_from_scratch();
    ASSERT_GE(trophy, 0);
    SeriesRecord *s = &g_series_list[trophy];

    // Points Series, its row, Enter Next Event.
    keys({K_DOWN, K_DOWN, K_ENTER});
    ASSERT_EQ(g_menu_screen, SCREEN_SERIES_LIST);
    press(K_DOWN);
    EXPECT_EQ(g_menu_item, 2) << "the hidden Prev Page is passed over";
    for (int i = 0; i < trophy; i++)
        press(K_DOWN);
    press(K_ENTER);
    ASSERT_EQ(g_menu_screen, SCREEN_SERIES);
    EXPECT_EQ(g_series_selected, trophy);
    keys({K_DOWN, K_ENTER});
    EXPECT_EQ(g_menu_screen, SCREEN_NONE);
    EXPECT_EQ(g_series_entered, trophy);
    EXPECT_EQ(g_series_event_entered, 0);
    EXPECT_STREQ(g_track_dir, "rabbithill");
    EXPECT_EQ(g_race.laps, s->events[0].laps);

    // The race run to its end: every rider crosses every gate of its laps,
    // the player third, the robots in slot order around it.
    int gates = g_gates.first_lap_count + (g_race.laps - 1) * g_gates.normal_lap_count;
    ASSERT_GT(gates, 0);
    int order[RACE_SLOTS], n = 0, player = -1;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (g_race.riders[slot]) {
            if (g_race.driver[slot] == DRIVER_LOCAL)
                player = slot;
            else
                order[n++] = slot;
        }
    ASSERT_EQ(n, s->robot_count);
    ASSERT_GE(player, 0);
    memmove(order + 3, order + 2, sizeof(int) * (size_t)(n - 2));
    order[2] = player;
    n++;
    for (int g = 0; g < gates; g++)
        for (int i = 0; i < n; i++) {
            race_set_tick(g_race.start_tick + 640 * (g + 1) + i);
            race_cross(g_race.riders[order[i]], g);
        }
    ASSERT_TRUE(g_race_results_final);
    EXPECT_EQ(g_series_entered, -1);
    EXPECT_EQ(s->completed, 1);
    // The standings line: each participant's place + 1, the player last.
    std::string expect;
    for (int p = 0; p <= s->robot_count; p++) {
        int place = 0;
        for (int i = 0; i < n; i++) {
            const char *number = bike_get_number(g_race.riders[order[i]]);
            if (p == s->robot_count ? order[i] == player
                                    : std::to_string(s->robot_plates[p]) == number)
                place = i + 1;
        }
        expect += std::to_string(place) + " ";
    }
    EXPECT_EQ(tmp_read_file(dirs->home + "series/two_stroke_trophy.series_standings"),
              expect + "\n");
    EXPECT_EQ(s->events[0].positions[s->robot_count], 2);

    // The next event starts with the last finisher on the first slot;
    // practising it records nothing.
    menu_open(SCREEN_SERIES);
    go(2);
    press(K_ENTER);
    EXPECT_EQ(g_series_entered, -1);
    EXPECT_NE(g_race.riders[6], nullptr);

    // Reset Points empties the file.
    menu_open(SCREEN_SERIES);
    go(3);
    press(K_ENTER);
    EXPECT_EQ(s->completed, 0);
    EXPECT_EQ(tmp_read_file(dirs->home + "series/two_stroke_trophy.series_standings"), "");
}

TEST_F(Menu, SeriesEventLeftEarlyKeepsAPlayerWhoCutUnclassified)
{
    int trophy = trophy_from_scratch();
    ASSERT_GE(trophy, 0);
    SeriesRecord *s = &g_series_list[trophy];
    g_series_selected = trophy;
    menu_open(SCREEN_SERIES);
    go(1);
    press(K_ENTER);
    ASSERT_EQ(g_series_entered, trophy);
    // The player rides every lap alone but leaves out gate 1 each time,
    // far quicker than anyone rode that section: a cut.
    Bike *me = g_race.riders[g_watched_slot];
    ASSERT_NE(me, nullptr);
    int gates = g_gates.first_lap_count + (g_race.laps - 1) * g_gates.normal_lap_count;
    for (int g = 0; g < gates; g++) {
        if (g == 1)
            continue;
        race_set_tick(g_race.start_tick + 64 * (g + 1));
        race_cross(me, g);
    }
    ASSERT_FALSE(g_race_results_final) << "the robots have not finished";
    ASSERT_TRUE(race_rider_finished(me));
    ASSERT_GT(race_cut_penalty(me), 0);
    // Practising the next event closes the entered one with the live order.
    menu_open(SCREEN_SERIES);
    go(2);
    press(K_ENTER);
    EXPECT_EQ(s->completed, 1);
    int n = s->robot_count;
    EXPECT_EQ(s->events[0].positions[n], n) << "not classified";
    std::string line = tmp_read_file(dirs->home + "series/two_stroke_trophy.series_standings");
    std::string tail = " " + std::to_string(n + 1) + " \n";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    series_reset_points(trophy);
}

TEST_F(Menu, SeriesEntryMarkedOnlyWhenItsRaceStarts)
{
    series_load_all();
    ASSERT_GE(g_series_count, 1);
    SeriesRecord *s = &g_series_list[0];
    series_reset_points(0);
    // The event's track is gone from the list: no race, no entry.
    int track = s->events[0].track;
    s->events[0].track = g_track_count; // past the list
    g_series_selected = 0;
    menu_open(SCREEN_SERIES);
    go(1);
    press(K_ENTER);
    EXPECT_EQ(g_series_entered, -1);
    EXPECT_EQ(g_series_event_entered, -1);
    s->events[0].track = track;
    // With every event done, Enter Next Event starts nothing.
    s->completed = s->event_count;
    menu_open(SCREEN_SERIES);
    go(1);
    press(K_ENTER);
    EXPECT_EQ(g_series_entered, -1);
    series_reset_points(0);
}

} // namespace
