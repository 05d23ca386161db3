// The menu screens drawn under Xvfb with the data set's font: the texts each
// screen puts on screen, read back through GL's feedback mode, the item
// rectangles drawing leaves for the pointer, and a few colours read back from
// the frame.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "game/app.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/menu.h"
#include "game/series.h"
#include "game/track.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_text.h"
#include "tests/support/gl_window.h"

namespace {

// The frame size feeds the expectations too: pixel() flips rows with H, and the status screen's
// sample points are worked out from W and H.
constexpr int W = 800, H = 600;

// Each test starts from default settings, both GL capabilities present, time zero and the first
// item selected, because the drawing code reads all of these from globals that an earlier test may
// have changed. A test then picks a screen and either collects its texts with texts_of() or draws
// it for real and samples it with pixel().
class MenuDraw : public testing::Test {
protected:
    // As a member this is constructed before SetUp() runs, so the data directories are in place
    // when the title picture is loaded there.
    DataDirs dirs{VD_TEST_DATA_DIR};

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp() at once, so without a window neither the texture load
        // below nor the test body makes a GL call.
        if (!gl_text_window(W, H, 0.2f, 0.6f, 0.8f))
            GTEST_SKIP() << "no display";
        // The texture sits in a global that outlives the fixture, so only the first test that gets
        // a window loads it.
        if (!g_tex_title)
            g_tex_title = tex_load("!@title.ppm");
        config_reset_defaults();
        g_gl_fbo_available = g_gl_shaders_available = 1;
        g_game_time = 0;
        g_menu_item = 0;
    }
    void TearDown() override { g_menu_screen = -1; }

    // Sets g_menu_screen directly instead of opening the screen, so g_menu_item and any chooser or
    // list state prepared by the test stay as they are. GL writes no pixels in feedback mode, so a
    // test that reads colours has to call menu_draw() itself. The drawing code still runs in full
    // and updates the item rectangles.
    std::vector<GlTextRun> texts_of(int screen)
    {
        g_menu_screen = screen;
        return gl_text_runs([] { menu_draw(); });
    }
    // The colour at a window pixel (x right, y down), drawn for real.
    void pixel(int x, int y, unsigned char out[3]) { gl_test_read_rgb(x, H - 1 - y, 1, 1, out); }
};

TEST_F(MenuDraw, EveryScreenShowsItsTexts)
{
    struct Case {
        int screen;
        std::vector<std::string> texts;
    } cases[] = {
        {SCREEN_MAIN,
         {"New Race", "Playback Race", "Points Series", "Quit", "Vendril 1.0",
          "Although this software depicts real objects and places, it is not",
          "endorsed by or affiliated with any of the subjects depicted."}},
        {SCREEN_NEW_RACE,
         {"New Race", "Back to Main Menu", "Start", "Track", "Rabbit Hill", "Record Demo", "No",
          "Robot Skill", "Novice", "Laps", "5.00", "Gate 1", "Gate 20", "Human", "Gate 40"}},
        {SCREEN_TIME_TRIAL,
         {"Time Trial", "Ghost Fade Distance", "10.00", "Backing Up Aborts Attempt", "Yes"}},
        {SCREEN_BIKE_SETUP,
         {"Bike Setup", "Suspension and Gearing", "Advanced Stability Setup", "crf250(2009)",
          "Dunrider", "999", "Riding Gear", "default", "Auto Clutch RPMs", "5000.00",
          "Max Dab Speed (MPH)", "Stop Wheelies", "Lean Indicator"}},
        {SCREEN_SUSPENSION,
         {"Suspension and Gearing", "Back to Bike Setup Menu", "Fork Spring Rate",
          "Countershaft Sprocket", "0.00", "Rider Mass Distribution", "0.33",
          // The crf250(2009)'s figures at the middle settings.
          "0.450 kg/mm", "12.70 mm", "101.60 mm", "13.00 teeth", "51.00 teeth"}},
        {SCREEN_STABILITY, {"Advanced Stability Setup", "Leveling", "Landing Damping Factor"}},
        {SCREEN_CONTROLS,
         {"Customize Controls", "Throttle", "x", "Sit/Dab", "right ctrl", "Screenshot", "s"}},
        {SCREEN_GRAPHICS,
         {"Graphics/Sound Setup", "Current Settings: Custom", "Use High Detail Settings",
          "Video Mode", "Switch To Selected Mode Now", "Field Of View", "110.00",
          "Some settings will not take effect until next restart", "Driver info:",
          g_gl_renderer}},
        {SCREEN_ADVANCED_GRAPHICS,
         {"Advanced Graphics Setup", "Back to Graphics/Sound Menu", "Terrain Rendering Method",
          "Hardware/Direct", "Available", "Enable Lens Flares"}},
        {SCREEN_MULTIPLAYER, {"Multiplayer", "Connect", "Request Restart", "Server", "localhost"}},
        {SCREEN_QUIT, {"Vendril", "Press any key to exit or ESC to keep playing"}},
    };
    // The track option must get its choices before New Race is drawn, since that screen is
    // expected to show the name "Rabbit Hill".
    ASSERT_GT(track_list_build(), 0);
    config_set_choice_list(&g_opt_track, g_track_names, g_track_count);
    for (const Case &c : cases) {
        // Each screen is drawn once and searched for all its texts. EXPECT rather than ASSERT lets
        // one run report every missing text on every screen.
        std::vector<GlTextRun> runs = texts_of(c.screen);
        for (const std::string &t : c.texts)
            EXPECT_NE(gl_text_find(runs, t), nullptr)
                << "screen " << c.screen << " lacks \"" << t << "\" in\n" << gl_text_dump(runs);
    }
}

TEST_F(MenuDraw, CapabilitiesBindingsAndFiguresAsTheyStand)
{
    g_gl_fbo_available = 0;
    g_gl_shaders_available = 0;
    std::vector<GlTextRun> runs = texts_of(SCREEN_ADVANCED_GRAPHICS);
    // Counted rather than searched for, because a search would only show that at least one row
    // says so. The count drops from 2 to 1 once the copy method is chosen, while the shader flag
    // stays 0.
    int missing = 0;
    for (const GlTextRun &r : runs)
        missing += r.text == "Not Available";
    EXPECT_EQ(missing, 2) << gl_text_dump(runs);
    ui_choice_set_by_name(&g_opt_render_texture, "Hardware/Copy");
    runs = texts_of(SCREEN_ADVANCED_GRAPHICS);
    missing = 0;
    for (const GlTextRun &r : runs)
        missing += r.text == "Not Available";
    EXPECT_EQ(missing, 1) << "the copy method needs no framebuffer objects";

    // A captured binding, an axis on its negative side, and none at all.
    config_parse_binding(&g_key_bindings[BIND_LEFT], "(-0.0625,-0.9375)joystick-x");
    // Both bindings name the same axis, so only the sign of the range tells them apart: 0.0625 to
    // 0.9375 reads as positive, the same figures negated as negative.
    config_parse_binding(&g_key_bindings[BIND_RIGHT], "(0.0625,0.9375)joystick-x");
    g_key_bindings[BIND_CLUTCH].key_name = nullptr;
    // Set only for this one drawing and cleared straight after it, since SetUp() does not reset
    // the pointer and later screens would otherwise still show a capture.
    g_binding_capture = &g_key_bindings[BIND_THROTTLE];
    runs = texts_of(SCREEN_CONTROLS);
    g_binding_capture = nullptr;
    for (const char *t : {"<<PRESS A KEY>>", "joystick-x (Negative)", "joystick-x (Positive)",
                          "None"})
        EXPECT_NE(gl_text_find(runs, t), nullptr) << t << " in\n" << gl_text_dump(runs);
    // The two joystick runs contain an "x" as well, so this check relies on gl_text_find not
    // matching inside a longer run.
    EXPECT_EQ(gl_text_find(runs, "x"), nullptr) << "the throttle's key is not shown while captured";

    // The countershaft sprocket's teeth follow the setting.
    ui_number_set(&g_opt_front_sprocket_adjustment, -2);
    runs = texts_of(SCREEN_SUSPENSION);
    EXPECT_NE(gl_text_find(runs, "11.00 teeth"), nullptr) << gl_text_dump(runs);

    menu_apply_preset(3);
    runs = texts_of(SCREEN_GRAPHICS);
    EXPECT_NE(gl_text_find(runs, "Current Settings: High Detail"), nullptr);
}

TEST_F(MenuDraw, ChooserPageShowsOnlyItsChoices)
{
    std::vector<std::string> names;
    for (int i = 0; i < 45; i++)
        names.push_back("Choice " + std::to_string(i));
    // The pointers are taken only after names is complete: a push_back that reallocates moves the
    // strings, and short ones keep their characters inside the object, so earlier c_str() results
    // would dangle.
    std::vector<const char *> texts;
    for (const std::string &n : names)
        texts.push_back(n.c_str());
    // The chooser is handed the address of this local, so it and the two vectors behind it must
    // live until the last drawing and hit test below.
    OptionChoice c = {"Many", texts.data(), 45, 0, UI_RECT_EMPTY};
    g_menu_screen = SCREEN_NEW_RACE;
    menu_chooser_open("Choose Track", &c);
    // Pages count from 0 and hold twenty rows, so page 2 starts at choice 40 and holds only 40 to
    // 44. Choice 39 is the last one on page 1.
    menu_chooser_set_page(2);
    std::vector<GlTextRun> runs = texts_of(SCREEN_CHOOSER);
    for (const char *t : {"Choose Track", "Cancel", "Prev Page", "Choice 40", "Choice 44",
                          "Next Page"})
        EXPECT_NE(gl_text_find(runs, t), nullptr) << t << " in\n" << gl_text_dump(runs);
    EXPECT_EQ(gl_text_find(runs, "Choice 39"), nullptr);
    // The five rows can be hit, the fifteen empty ones cannot.
    MenuHitList hits = menu_hit_list(SCREEN_CHOOSER);
    // Two other items come before the rows in the hit list, hence 2 + r. Comparing addresses shows
    // that the list points at the very rectangles that drawing updates; a left edge of -1 marks
    // one that cannot be hit.
    for (int r = 0; r < MENU_ROWS; r++) {
        const UiRect *rect = hits[2 + r];
        EXPECT_EQ(rect, &g_chooser_rows[r].rect);
        if (r < 5)
            EXPECT_LT(rect->left, rect->right) << r;
        else
            EXPECT_EQ(rect->left, -1) << r;
    }
}

TEST_F(MenuDraw, ListsHideWhatHasNoPage)
{
    // Fewer than 21 series: neither page button, and neither can be hit.
    series_free_all();
    std::vector<GlTextRun> runs = texts_of(SCREEN_SERIES_LIST);
    EXPECT_NE(gl_text_find(runs, "Points Series"), nullptr);
    EXPECT_EQ(gl_text_find(runs, "Prev Page"), nullptr) << gl_text_dump(runs);
    EXPECT_EQ(gl_text_find(runs, "Next Page"), nullptr);
    // Read only after the drawing above, which is what leaves the rectangles in their current
    // state.
    EXPECT_EQ(g_menu_buttons[BUTTON_SERIES_LIST_PREV].rect.left, -1);
    EXPECT_EQ(g_menu_buttons[BUTTON_SERIES_LIST_NEXT].rect.left, -1);

    // The Playback Race list shows the demos' display names.
    ASSERT_TRUE(dirs.put_home("demos/first lap.vddemo", "x"));
    ASSERT_TRUE(dirs.put_home("demos/sub/wheelie.vddemo", "x"));
    path_reset();
    app_build_demo_list();
    menu_playback_set_page(0);
    runs = texts_of(SCREEN_PLAYBACK);
    for (const char *t : {"Playback Race", "Playback Mode", "Playback Only", "first lap",
                          "wheelie"})
        EXPECT_NE(gl_text_find(runs, t), nullptr) << t << " in\n" << gl_text_dump(runs);
}

TEST_F(MenuDraw, ColoursReadBackFromTheFrame)
{
    // The green Start button over the dimmed view.
    g_menu_screen = SCREEN_NEW_RACE;
    // Drawn directly, not through texts_of(), because the samples below need real pixels as well
    // as fresh rectangles.
    menu_draw();
    const UiRect &start = g_menu_buttons[BUTTON_NEW_RACE_START].rect;
    // Without a real rectangle the sample point would mean nothing, so the test stops here.
    ASSERT_LT(start.left, start.right);
    unsigned char px[3];
    pixel(start.left + 3, (start.top + start.bottom) / 2, px);
    // The channels are promoted to int before 40 is added, so a bright channel cannot wrap past
    // 255. The margin asks for a clearly green colour without fixing an exact shade.
    EXPECT_GT(px[1], px[0] + 40) << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    EXPECT_GT(px[1], px[2] + 40);
    // The selected item (Back, item 0) is the light selected box.
    const UiRect &back = g_menu_buttons[BUTTON_NEW_RACE_BACK].rect;
    pixel(back.left + 3, (back.top + back.bottom) / 2, px);
    EXPECT_GT(px[0], 180);

    // The status screen: black over whatever was there, the title picture's
    // sky in its middle, the message in the top-left corner.
    glClearColor(1, 1, 1, 1);
    // White first, so that black read back afterwards must come from the status screen and not
    // from an already dark frame.
    glClear(GL_COLOR_BUFFER_BIT);
    menu_draw_loading("Loading track...");
    for (auto [x, y] : {std::pair{10, H / 2}, std::pair{0, 0}, std::pair{W - 1, H - 1}}) {
        pixel(x, y, px);
        // Channels are never negative, so a sum of 0 means that all three are 0.
        EXPECT_EQ(px[0] + px[1] + px[2], 0) << x << "," << y;
    }
    // The clear colour is GL state that stays set, so the white is taken back here. The pixels
    // already drawn do not change.
    glClearColor(0, 0, 0, 0);
    // With an 800 by 600 window this is (260, 160), ten pixels in and down from (250, 150).
    pixel(W / 2 - H / 4 + 10, H / 4 + 10, px);
    EXPECT_GT(px[2], px[0]) << "the title's sky";
    std::vector<GlTextRun> runs = gl_text_runs([] { menu_draw_loading("Loading track..."); });
    const GlTextRun *line = gl_text_find(runs, "Loading track...");
    ASSERT_NE(line, nullptr) << gl_text_dump(runs);
    EXPECT_LT(line->x0, 10);
    // The run's coordinates count up from the bottom, so a line at the top of the window has a y
    // close to H.
    EXPECT_GT(line->y1, H - 10);
    EXPECT_NE(gl_text_find(runs, "Vendril 1.0"), nullptr);
}

TEST_F(MenuDraw, StandingsScreenOfTheGeneratedChampionship)
{
    // Series events refer to their track by its index in the track list, so the list is built
    // before the series are loaded.
    ASSERT_GT(track_list_build(), 0);
    series_load_all();
    int championship = -1;
    // Looked up by title, so the test does not depend on the order in which series are loaded.
    for (int i = 0; i < g_series_count; i++)
        if (!strcmp(g_series_list[i].title, "Rabbit Hill Championship"))
            championship = i;
    ASSERT_GE(championship, 0);
    g_series_selected = championship;
    SeriesRecord &s = g_series_list[championship];
    ASSERT_EQ(s.robot_count, 9);

    std::vector<GlTextRun> runs = texts_of(SCREEN_SERIES);
    for (const char *t : {"Rabbit Hill Championship", "Back to Points Series List",
                          "Enter Next Event", "Practice Next Event", "Reset Points",
                          "Next Event: Round 1, Moto 1", "No.", "Total", "Rd 1", "Rd 3", "999",
                          "93", "-"})
        EXPECT_NE(gl_text_find(runs, t), nullptr) << t << " in\n" << gl_text_dump(runs);
    EXPECT_EQ(gl_text_find(runs, "Rd 4"), nullptr);

    // The first moto: the player wins it; the round shows the position.
    int moto[SERIES_PARTICIPANTS];
    // Places count from 0, with robots at indices 0 to 8 and the player after them at index 9.
    // Robot 0 gets place 1, which is second, and robot 8 gets place 9, which is last; the 0 below
    // makes the player the winner.
    for (int p = 0; p < 9; p++)
        moto[p] = p + 1;
    moto[9] = 0;
    ASSERT_TRUE(series_record_event(&s, moto));
    runs = texts_of(SCREEN_SERIES);
    // One moto does not complete the round, so a dash stands where its points will go and the
    // second position is still blank.
    EXPECT_NE(gl_text_find(runs, "- (1-)"), nullptr) << gl_text_dump(runs);
    EXPECT_NE(gl_text_find(runs, "Next Event: Round 1, Moto 2"), nullptr);
    // Both motos won: 50 round points, the moto positions beside them.
    ASSERT_TRUE(series_record_event(&s, moto));
    runs = texts_of(SCREEN_SERIES);
    EXPECT_NE(gl_text_find(runs, "50 (1-1)"), nullptr) << gl_text_dump(runs);
    EXPECT_NE(gl_text_find(runs, "50"), nullptr) << "the total";
    // Events 0 and 1 are already recorded. The player wins all the others too, so three rounds at
    // 50 points give the total of 150.
    for (int e = 2; e < s.event_count; e++)
        ASSERT_TRUE(series_record_event(&s, moto));
    runs = texts_of(SCREEN_SERIES);
    EXPECT_NE(gl_text_find(runs, "Rabbit Hill Championship Final Standings"), nullptr)
        << gl_text_dump(runs);
    EXPECT_NE(gl_text_find(runs, "150"), nullptr);
    // s refers into the list released here and must not be used afterwards.
    series_free_all();
}

} // namespace
