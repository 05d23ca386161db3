// The frame loop's pacing and input rules through a clock and an event queue
// the test controls; screenshots and video frames read from a real GL frame.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "assets/msg.h"
#include "editor/editor.h"
#include "game/app.h"
#include "game/capture.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/menu.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/tick.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/collide.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/race_server.h"

namespace {

// ---- A host the test drives ----

// The clock counts units of 2^-20 s: exact in a double, and every sleep
// moves it on.
constexpr double UNIT = 1.0 / (1 << 20);
int64_t s_now_units;
double s_slept;
EventQueue s_queue;

double fake_now()
{
    return s_now_units * UNIT;
}

void fake_sleep(double seconds)
{
    if (seconds > 0) {
        int64_t n = (int64_t)std::ceil(seconds / UNIT);
        s_now_units += n;
        s_slept += n * UNIT;
    }
}

void fake_pass(double seconds)
{
    s_now_units += std::llround(seconds / UNIT);
}

int fake_next_event(double until, int *code, int *pressed)
{
    if (until < 0)
        return kora_event_queue_pop(&s_queue, code, pressed);
    double s = std::floor(until);
    return kora_event_queue_pop_until(&s_queue, code, pressed, (int)s,
                                      (int)((until - s) * 1e6));
}

const FrameHost FAKE_HOST = {fake_now, fake_sleep, fake_next_event};

// Arbitrary distinct key codes for the bindings the tests press.
constexpr int KEY_LEFT = KEY_CODE_SCAN_BASE + 0x4B;
constexpr int KEY_RIGHT = KEY_CODE_SCAN_BASE + 0x4D;
constexpr int KEY_UP = KEY_CODE_SCAN_BASE + 0x48;
constexpr int KEY_DOWN = KEY_CODE_SCAN_BASE + 0x50;
constexpr int KEY_THROTTLE = KEY_CODE_SCAN_BASE + 0x2D;
constexpr int KEY_PAUSE = KEY_CODE_SCAN_BASE + 0x45;
constexpr int KEY_ESC = KEY_CODE_SCAN_BASE + 0x01;
constexpr int KEY_STEP = KEY_CODE_SCAN_BASE + 0x34;
constexpr int KEY_BACK_UP = KEY_CODE_SCAN_BASE + 0x30;
constexpr int KEY_PREV = KEY_CODE_SCAN_BASE + 0x49;
constexpr int KEY_NEXT = KEY_CODE_SCAN_BASE + 0x51;

class Frame : public testing::Test {
protected:
    FrameState f;

    void SetUp() override
    {
        config_reset_defaults();
        cmdline_reset();
        memcpy(g_controls, g_control_table, sizeof g_controls);
        g_key_bindings[BIND_LEFT].key_code = KEY_LEFT;
        g_key_bindings[BIND_RIGHT].key_code = KEY_RIGHT;
        g_key_bindings[BIND_UPSHIFT].key_code = KEY_UP;
        g_key_bindings[BIND_DOWNSHIFT].key_code = KEY_DOWN;
        g_key_bindings[BIND_THROTTLE].key_code = KEY_THROTTLE;
        g_key_bindings[BIND_PAUSE].key_code = KEY_PAUSE;
        g_key_bindings[BIND_STEP].key_code = KEY_STEP;
        g_key_bindings[BIND_BACK_UP].key_code = KEY_BACK_UP;
        g_key_bindings[BIND_PREV].key_code = KEY_PREV;
        g_key_bindings[BIND_NEXT].key_code = KEY_NEXT;
        g_menu_keys[MENU_KEY_ESC] = KEY_ESC;
        g_menu_screen = -1;
        g_quit = 0;
        s_queue = EventQueue{};
        s_now_units = (int64_t)1000 << 20;
        s_slept = 0;
        g_game_time = 0;
        memset(g_frame_hist, 0, sizeof g_frame_hist);
        g_frame_advance_min = 1.0;
        g_frame_advance_max = 0.0;
        frame_start(&f, &FAKE_HOST);
        // The steps run the simulation whenever a track is in view.
        ASSERT_TRUE(world_create());
        race_set_tick(0);
    }
    void TearDown() override
    {
        race_free_all_riders();
        world_destroy();
        g_track_dir = nullptr;
        g_menu_screen = -1;
        g_spy = 0;
        sim_set_time_trial(0);
        frame_watch_slot(0);
    }

    // A bike in a rider slot, the slot watched.
    Bike *rider(int slot, DriverKind driver, int watch = 1)
    {
        Bike *b = bike_create("crf250(2009)", slot, "1", nullptr, nullptr, nullptr, nullptr);
        race_set_rider(slot, b, driver);
        if (watch)
            frame_watch_slot(slot);
        return b;
    }

    void push(double at, int code, int pressed)
    {
        double s = std::floor(at);
        ASSERT_TRUE(kora_event_queue_push_at(&s_queue, code, pressed, (int)s,
                                             (int)std::lround((at - s) * 1e6)));
    }

    // One frame advance after `elapsed` seconds of wall time; the steps run.
    int frame(double elapsed)
    {
        fake_pass(elapsed);
        frame_advance(&f);
        int steps = 0;
        while (frame_step(&f))
            steps++;
        return steps;
    }
};

struct PaceCase {
    const char *name;
    float lock_fps;
    int warp;
    double elapsed;  // wall time since the last frame
    double advance;  // the game time it becomes
    int steps;
    double slept;
    int bucket;      // of the histogram, from the time before any sleep
};

void PrintTo(const PaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pacing : public Frame, public testing::WithParamInterface<PaceCase> {};

TEST_P(Pacing, AdvanceStepsAndSleep)
{
    const PaceCase &c = GetParam();
    g_lock_fps = c.lock_fps;
    g_warp = c.warp;
    double game_time = g_game_time;
    EXPECT_EQ(frame(c.elapsed), c.steps);
    // Exact but where a sleep ended on the clock's next microsecond.
    // Exact where the advance is set; else as measured on the test clock.
    double within = c.lock_fps > 0 || c.warp ? 0 : 2 * UNIT;
    EXPECT_NEAR(g_game_time - game_time, c.advance, within);
    EXPECT_NEAR(s_slept, c.slept, 2 * UNIT);
    EXPECT_NEAR(g_frame_advance_min, c.advance, within);
    EXPECT_NEAR(g_frame_advance_max, c.advance, within);
    for (int b = 0; b < FRAME_HIST_BUCKETS; b++)
        EXPECT_EQ(g_frame_hist[b], b == c.bucket) << "bucket " << b;
    // The simulation never lags its target by a step, nor runs ahead by one.
    EXPECT_GE(f.sim_time, f.target_time);
    EXPECT_LT(f.sim_time - f.target_time, SIM_STEP);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Pacing,
    testing::Values(
        PaceCase{"Normal", 0, 0, 0.05, 0.05, 7, 0, 3},
        PaceCase{"ShorterThanAStepSleeps", 0, 0, 0.002, SIM_STEP, 1, SIM_STEP - 0.002, 0},
        PaceCase{"StallIsBounded", 0, 0, 1.0, FRAME_ADVANCE_MAX, 16, 0, 7},
        PaceCase{"LockFpsWaitsForItsFrame", 30, 0, 0.01, 1.0 / 30, 5, 1.0 / 30 - 0.01, 1},
        PaceCase{"LockFpsIgnoresASlowFrame", 30, 0, 0.5, 1.0 / 30, 5, 0, 7},
        PaceCase{"WarpRunsAHundredSteps", 0, 1, 0.001, 100 * SIM_STEP, 100, 0, 0}),
    [](const testing::TestParamInfo<PaceCase> &info) { return info.param.name; });

TEST_F(Frame, StepsCarryOverBetweenFrames)
{
    int steps = 0;
    for (int i = 0; i < 10; i++)
        steps += frame(0.01);
    // 0.1 s is 12.8 steps: the thirteenth already covers the end.
    EXPECT_EQ(steps, 13);
    EXPECT_NEAR(g_frame_advance_min, 0.01, 2 * UNIT);
}

// Per step, the control vector's steering, shift and throttle.
struct StepControls {
    float steer, shift, throttle;
};

TEST_F(Frame, EachStepTakesTheEventsOfItsOwnMoment)
{
    // One frame of 0.05 s is 7 steps; step k's moment is 1000.05 - (0.05 - k/128).
    push(1000.010, KEY_LEFT, 1);     // between steps 1 and 2
    push(1000.030, KEY_LEFT, 0);     // step 4
    push(1000.033, KEY_RIGHT, 1);    // step 5
    push(1000.035, KEY_UP, 1);       // step 5, with Downshift held too
    push(1000.036, KEY_DOWN, 1);
    push(1000.041, KEY_RIGHT, 0);    // step 6
    push(1000.0411, KEY_UP, 0);
    push(1000.0412, KEY_DOWN, 0);
    push(1000.0900, KEY_THROTTLE, 1); // later than the frame: its last step
    fake_pass(0.05);
    frame_advance(&f);
    const StepControls want[7] = {{0, 0, 0},  {1, 0, 0}, {1, 0, 0}, {0, 0, 0},
                                  {-1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    for (int k = 0; k < 7; k++) {
        ASSERT_TRUE(frame_step(&f));
        EXPECT_EQ(f.controls[CTRL_STEER], want[k].steer) << "step " << k + 1;
        EXPECT_EQ(f.controls[CTRL_SHIFT], want[k].shift) << "step " << k + 1;
        EXPECT_EQ(f.controls[CTRL_THROTTLE], want[k].throttle) << "step " << k + 1;
    }
    EXPECT_FALSE(frame_step(&f));
}

TEST_F(Frame, LeftAndRightTogetherCancel)
{
    push(1000.001, KEY_LEFT, 1);
    push(1000.002, KEY_RIGHT, 1);
    frame(0.01);
    EXPECT_EQ(f.controls[CTRL_STEER], 0.0f);
    push(1000.011, KEY_RIGHT, 0);
    frame(0.01);
    EXPECT_EQ(f.controls[CTRL_STEER], 1.0f);
}

TEST_F(Frame, CloseRequestSetsTheQuitFlag)
{
    push(1000.001, KEY_CODE_CLOSE, 1);
    frame(0.01);
    EXPECT_TRUE(g_quit);
}

TEST_F(Frame, PauseTogglesOnlyWithATrackViewAndNoMenu)
{
    f.camera = CAMERA_NONE;
    push(1000.001, KEY_PAUSE, 1);
    push(1000.002, KEY_PAUSE, 0);
    frame(0.01);
    EXPECT_FALSE(f.paused) << "ignored without a track (CAMERA_NONE)";

    // A track in view (the menu's own camera check then keeps the view).
    g_track_dir = "track";
    f.camera = CAMERA_RIDER;
    push(1000.011, KEY_PAUSE, 1);
    frame(0.01);
    EXPECT_TRUE(f.paused);

    // An open menu takes the press; Esc closes it and goes on to the game keys.
    g_menu_screen = 0;
    push(1000.021, KEY_PAUSE, 1);
    frame(0.01);
    EXPECT_TRUE(f.paused);
    push(1000.031, KEY_ESC, 1);
    push(1000.032, KEY_PAUSE, 1);
    frame(0.01);
    EXPECT_EQ(g_menu_screen, -1);
    EXPECT_FALSE(f.paused);
    g_track_dir = nullptr;
}

TEST_F(Frame, OpenMenuFreezesOnlyTheOfflineRaceOfThePlayer)
{
    g_track_dir = "track";
    Bike *b = rider(0, DRIVER_LOCAL);
    g_menu_screen = 0;
    EXPECT_EQ(frame(0.0625), 8);
    EXPECT_EQ(g_race.tick, 0) << "nothing moves behind the menu";
    // A robot watched: the race goes on behind the menu.
    race_set_rider(0, b, DRIVER_ROBOT);
    frame(0.0625);
    EXPECT_EQ(g_race.tick, 8);
    g_menu_screen = -1;
    race_set_rider(0, b, DRIVER_LOCAL);
    frame(0.0625);
    EXPECT_EQ(g_race.tick, 16);
    // Paused, or without a track in view, the race stands.
    f.paused = 1;
    frame(0.0625);
    f.paused = 0;
    f.camera = CAMERA_NONE;
    frame(0.0625);
    EXPECT_EQ(g_race.tick, 16);
}

TEST_F(Frame, WatchedLocalBikeTakesTheControls)
{
    g_track_dir = "track";
    Bike *b = rider(0, DRIVER_LOCAL);
    push(1000.001, KEY_THROTTLE, 1);
    push(1000.001, KEY_LEFT, 1);
    push(1000.001, KEY_UP, 1);
    EXPECT_EQ(frame(0.01), 2);
    EXPECT_EQ(bike_get_throttle(b), 1.0f);
    EXPECT_EQ(b->steer, -1.0f) << "Reversed Steering is on by default";
    EXPECT_EQ(bike_get_gear(b), 1) << "one gear up for a held key";
    EXPECT_FLOAT_EQ(bike_get_clutch(b), (float)(2 * 4 * SIM_STEP)) << "engaging over 1/4 s";
    ui_choice_set_by_name(&g_opt_reverse_steering, "No");
    frame(0.01);
    EXPECT_EQ(b->steer, 1.0f);
    // Not the player's own rider: the bike keeps what it has.
    race_set_rider(0, b, DRIVER_ROBOT);
    push(1000.021, KEY_THROTTLE, 0);
    frame(0.01);
    EXPECT_EQ(bike_get_throttle(b), 1.0f);
}

TEST_F(Frame, BackingUpAbortsATimeTrialAttempt)
{
    g_track_dir = "track";
    rider(0, DRIVER_LOCAL);
    rider(1, DRIVER_REMOTE, 0); // the ghost
    push(1000.001, KEY_BACK_UP, 1);
    frame(0.01);
    EXPECT_NE(g_race.riders[1], nullptr) << "not in a time trial";
    sim_set_time_trial(1);
    frame(0.01);
    EXPECT_EQ(g_race.riders[1], nullptr);
    EXPECT_NE(g_race.riders[0], nullptr);
}

TEST_F(Frame, StepRunsOneTickOnlyWhilePaused)
{
    g_track_dir = "track";
    f.paused = 1;
    push(1000.001, KEY_STEP, 1);
    frame(0.01);
    EXPECT_EQ(g_race.tick, 1);
    f.paused = 0;
    push(1000.011, KEY_STEP, 1);
    EXPECT_EQ(frame(0.01), 1);
    EXPECT_EQ(g_race.tick, 2);
}

// Online (a socket open to a race server): no race before the server's
// clock, then one that never pauses, runs on behind a menu, ignores
// "--warp" and goes faster while behind the server.
TEST_F(Frame, OnlineTheRaceRunsOnAtTheServersPace)
{
    RaceServer server;
    RsConfig config;
    config.max_clients = 0; // it never lets the client in: online, no race
    ASSERT_NE(race_server_open(&server, config), 0);
    net_connect(("127.0.0.1:" + std::to_string(server.port)).c_str());
    g_track_dir = "track";
    rider(0, DRIVER_LOCAL);
    race_set_format(0, 3, 1000000);
    frame(0.01);
    ASSERT_NE(g_net_socket, -1);
    EXPECT_EQ(g_race.tick, 0) << "no server tick yet";

    // A second behind the server's clock before the start: four times as
    // many steps as the wall time holds.
    g_net_server_tick = 1 + 128;
    EXPECT_EQ(frame(0.0625), 32);
    EXPECT_EQ(g_race.tick, 32);

    // Pause, an open menu and "--warp" hold nothing back.
    g_warp = 1;
    f.paused = 1;
    g_menu_screen = 0;
    push(1000.1, KEY_PAUSE, 1);
    int steps = frame(0.0625);
    EXPECT_FALSE(f.paused);
    EXPECT_EQ(steps, 32);
    EXPECT_EQ(g_race.tick, 64);
    g_menu_screen = -1;
    push(1000.2, KEY_PAUSE, 1);
    frame(0.0625);
    EXPECT_FALSE(f.paused) << "Pause does nothing online";
    net_reset();
}

TEST_F(Frame, PreviousAndNextBikeWalkTheRaceOrder)
{
    g_track_dir = "track";
    for (int slot : {0, 2, 5})
        rider(slot, DRIVER_ROBOT, 0);
    race_update_standings(); // equal gates and ticks: by slot
    struct {
        int key, watched;
    } presses[] = {{KEY_NEXT, 5}, {KEY_NEXT, 5}, {KEY_PREV, 2}, {KEY_PREV, 0}, {KEY_PREV, 0}};
    frame_watch_slot(2);
    double at = 1000.001;
    for (const auto &p : presses) {
        push(at, p.key, 1);
        push(at + 0.001, p.key, 0);
        frame(0.01);
        at += 0.01;
        EXPECT_EQ(g_watched_slot, p.watched);
    }
    // A slot not in the order counts as after the last place.
    frame_watch_slot(9);
    push(at, KEY_PREV, 1);
    frame(0.01);
    at += 0.01;
    EXPECT_EQ(g_watched_slot, 5);
    // The player's own rider stays watched, unless spying.
    race_set_rider(5, g_race.riders[5], DRIVER_LOCAL);
    push(at, KEY_PREV, 1);
    frame(0.01);
    at += 0.01;
    EXPECT_EQ(g_watched_slot, 5);
    g_spy = 1;
    push(at, KEY_PREV, 1);
    frame(0.01);
    EXPECT_EQ(g_watched_slot, 2);
}

TEST_F(Frame, CameraFollowsTheWatchedRider)
{
    // No window: the corrections run, nothing is drawn. The editor view
    // needs a started editor.
    g_track_dir = "track";
    ASSERT_TRUE(terrain_create(g_terrain, 6, 2, "."));
    ASSERT_TRUE(editor_init(g_terrain));
    Bike *b = rider(0, DRIVER_LOCAL);
    struct {
        DriverKind driver;
        CameraMode before, after;
    } cases[] = {
        {DRIVER_LOCAL, CAMERA_TRACKSIDE, CAMERA_RIDER}, {DRIVER_LOCAL, CAMERA_CHASE, CAMERA_CHASE},
        {DRIVER_LOCAL, CAMERA_EDITOR, CAMERA_EDITOR},   {DRIVER_LOCAL, CAMERA_NONE, CAMERA_RIDER},
        {DRIVER_ROBOT, CAMERA_TRACKSIDE, CAMERA_TRACKSIDE},
    };
    for (const auto &c : cases) {
        race_set_rider(0, b, c.driver);
        f.camera = c.before;
        EXPECT_TRUE(frame_draw(&f));
        EXPECT_EQ(f.camera, c.after) << c.before;
    }
    frame_watch_slot(3); // nobody there
    f.camera = CAMERA_RIDER;
    frame_draw(&f);
    EXPECT_EQ(f.camera, CAMERA_TRACKSIDE);
    g_track_dir = nullptr;
    frame_draw(&f);
    EXPECT_EQ(f.camera, CAMERA_NONE);
    editor_free();
    terrain_free(g_terrain);
}

TEST_F(Frame, MessageLinesHideOldestFirstAfterTheirTime)
{
    msg_reset();
    msg_add_line("first");
    msg_add_line("second");
    ASSERT_EQ(g_msg_visible, 2);
    g_track_dir = "track";
    f.camera = CAMERA_RIDER;
    // Frames of 1/8 s keep the clock exact: a line goes at the first frame
    // past its time, 2 s after the newest line, then one every 5 s.
    std::vector<double> hidden_at;
    for (int i = 0; i < 80 && g_msg_visible > 0; i++) {
        int before = g_msg_visible;
        frame(0.125);
        frame_end_pass(&f);
        if (g_msg_visible < before)
            hidden_at.push_back(g_game_time);
    }
    EXPECT_EQ(hidden_at, (std::vector<double>{2.125, 7.25}));

    // Without a track view nothing expires.
    msg_add_line("third");
    f.camera = CAMERA_NONE;
    for (int i = 0; i < 40; i++) {
        frame(0.125);
        frame_end_pass(&f);
    }
    EXPECT_EQ(g_msg_visible, 1);
}

TEST_F(Frame, AudioCaptureTakesOneBlockPerRunningStep)
{
    g_audio = kora_audio_open_readback(nullptr, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES);
    ASSERT_NE(g_audio, nullptr);
    TmpDir dir;
    std::string path = dir.at("audio.raw");
    g_record_audio_file = fopen(path.c_str(), "wb");
    ASSERT_NE(g_record_audio_file, nullptr);
    g_track_dir = "track";
    struct {
        CameraMode camera;
        int paused;
        int blocks; // of the frame's 8 steps
    } frames[] = {
        {CAMERA_RIDER, 0, 8}, {CAMERA_RIDER, 1, 0}, {CAMERA_EDITOR, 0, 0},
        {CAMERA_NONE, 0, 0},  {CAMERA_CHASE, 0, 8},
    };
    size_t written = 0;
    for (const auto &c : frames) {
        f.camera = c.camera;
        f.paused = c.paused;
        EXPECT_EQ(frame(0.0625), 8);
        fflush(g_record_audio_file);
        written += (size_t)c.blocks * RECORD_AUDIO_FRAMES * 2;
        EXPECT_EQ(tmp_read_file(path).size(), written) << "camera " << c.camera;
    }
    fclose(g_record_audio_file);
    g_record_audio_file = nullptr;
    kora_audio_close(g_audio);
    g_track_dir = nullptr;
    // Nothing plays: every sample is the unsigned 8-bit silence.
    std::string bytes = tmp_read_file(path);
    EXPECT_EQ(bytes.find_first_not_of('\x80'), std::string::npos);
}

// Tab cycles the views; the editor's is there with "--editor" and a started
// editor, which has the first look at every event while it is shown, and
// leaving it rebuilds the edited ground.
TEST_F(Frame, TabGoesThroughTheEditorView)
{
    ASSERT_TRUE(terrain_create(g_terrain, 6, 2, "."));
    g_track_dir = "track";
    auto tab = [&](double at) {
        push(at, 9, 1);
        frame(0.01);
        return f.camera;
    };
    EXPECT_EQ(tab(1000.001), CAMERA_CHASE) << "no editor";
    f.camera = CAMERA_RIDER;
    g_editor_enabled = 1;
    EXPECT_EQ(tab(1000.011), CAMERA_CHASE) << "the editor was not started";
    ASSERT_TRUE(editor_init(g_terrain));
    const struct {
        CameraMode from, to;
    } cycle[] = {{CAMERA_RIDER, CAMERA_EDITOR}, {CAMERA_EDITOR, CAMERA_CHASE},
                 {CAMERA_CHASE, CAMERA_TRACKSIDE}, {CAMERA_TRACKSIDE, CAMERA_RIDER},
                 {CAMERA_NONE, CAMERA_NONE}};
    for (const auto &c : cycle)
        EXPECT_EQ(frame_tab_camera(c.from, 1), c.to) << c.from;
    f.camera = CAMERA_RIDER;
    EXPECT_EQ(tab(1000.021), CAMERA_EDITOR);
    // The editor takes its keys: '9' selects "Timing Gate".
    push(1000.0215, '9', 1);
    frame(0.01);
    EXPECT_EQ(g_editor.mode, EDITOR_TIMING_GATE);
    g_terrain->camera_cell_x = 5;
    EXPECT_EQ(tab(1000.031), CAMERA_CHASE);
    EXPECT_EQ(g_terrain->camera_cell_x, TERRAIN_CELL_UNSET) << "the ground rebuilt";
    // An editor view left without its editor is corrected away.
    f.camera = CAMERA_EDITOR;
    editor_free();
    frame_draw(&f);
    EXPECT_NE(f.camera, CAMERA_EDITOR);
    g_editor_enabled = 0;
    g_track_dir = nullptr;
    terrain_free(g_terrain);
}

// Leaving the editor lifts every bike clear of the ground it raised, by no
// more than a step of the lift.
TEST_F(Frame, LeavingTheEditorLiftsTheBikesClear)
{
    ASSERT_TRUE(terrain_create(g_terrain, 6, 2, "."));
    Bike *b = rider(0, DRIVER_LOCAL);
    race_place_bike(b, 128, 128, 0);
    dJointGroupEmpty(g_contact_group);
    ASSERT_FALSE(bike_collide_terrain(b));
    dJointGroupEmpty(g_contact_group);
    float before = (float)dBodyGetPosition(b->bodies[BODY_FRAME])[1];
    for (int i = 0; i < g_terrain->side * g_terrain->side; i++)
        g_terrain->heights[i] += 3;
    frame_leave_editor();
    float lifted = (float)dBodyGetPosition(b->bodies[BODY_FRAME])[1] - before;
    EXPECT_GE(lifted, 3 - 0.25f);
    EXPECT_LE(lifted, 3 + 0.25f);
    // It rests the lift's half step below where it first stood clear.
    bike_translate(b, 0, 0.125f, 0);
    EXPECT_FALSE(bike_collide_terrain(b));
    dJointGroupEmpty(g_contact_group);
    terrain_free(g_terrain);
}

TEST_F(Frame, CaptureTakesTheNextNamedKeyOrIsCancelled)
{
    KeyBinding *b = &g_key_bindings[BIND_THROTTLE];
    const int key_a = KEY_CODE_SCAN_BASE + 0x1E; // "A"
    g_binding_capture = b;
    // The character typed by the Enter that started the capture has no key
    // name: it is swallowed and the capture waits on.
    push(1000.0005, '\r', 1);
    frame(0.005);
    EXPECT_EQ(g_binding_capture, b);
    push(1000.006, key_a, 1);
    push(1000.007, key_a, 0);
    frame(0.01);
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_EQ(b->key_code, key_a);
    EXPECT_STREQ(b->key_name, "A");
    EXPECT_EQ(f.controls[CTRL_THROTTLE], 0.0f) << "the captured press drives nothing";

    g_binding_capture = b;
    push(1000.011, KEY_ESC, 1);
    frame(0.01);
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_EQ(b->key_code, key_a);
    EXPECT_EQ(g_menu_screen, -1);
}

TEST_F(Frame, EscOpensTheMainMenuAndQuitNeedsAPressOfItsOwn)
{
    constexpr int KEY_ENTER = KEY_CODE_SCAN_BASE + 0x1C;
    g_menu_keys[MENU_KEY_ENTER] = KEY_ENTER;
    g_menu_keys[MENU_KEY_UP] = KEY_UP;
    push(1000.001, KEY_ESC, 1);
    push(1000.002, KEY_ESC, 0);
    push(1000.003, 27, 1);
    frame(0.01);
    EXPECT_EQ(g_menu_screen, 0);
    // Quit, the last item, in the next frame (which clears the latch).
    g_menu_latch = 0;
    g_menu_item = 8;
    push(1000.011, KEY_ENTER, 1);
    push(1000.012, '\r', 1);
    push(1000.013, KEY_ENTER, 0);
    frame(0.01);
    EXPECT_EQ(g_menu_screen, SCREEN_QUIT);
    EXPECT_FALSE(g_quit) << "the Enter that chose Quit, and its character, do not quit";
    g_menu_latch = 0;
    push(1000.021, KEY_UP, 1);
    frame(0.01);
    EXPECT_TRUE(g_quit);
    g_menu_keys[MENU_KEY_ENTER] = g_menu_keys[MENU_KEY_UP] = -1;
}

TEST(FrameRules, AxisThroughItsRange)
{
    struct Case {
        float min, max;
        int raw;
        float value;
    } cases[] = {
        {0.0625f, 0.9375f, 2048, 0.0f},     {0.0625f, 0.9375f, -30000, 0.0f},
        {0.0625f, 0.9375f, 30720, 1.0f},    {0.0625f, 0.9375f, 32767, 1.0f},
        {0.0625f, 0.9375f, 16384, 0.5f},    {-0.0625f, -0.9375f, -30720, 1.0f},
        {-0.0625f, -0.9375f, 30720, 0.0f},  {-0.0625f, -0.9375f, -16384, 0.5f},
        {0.5f, 0.5f, 16383, 0.0f},          {0.5f, 0.5f, 16384, 1.0f},
    };
    for (const Case &c : cases) {
        KeyBinding b = {};
        b.range_min = c.min;
        b.range_max = c.max;
        EXPECT_FLOAT_EQ(frame_axis_value(&b, c.raw), c.value)
            << c.min << ".." << c.max << " at " << c.raw;
    }
}

TEST(FrameRules, BikeInputsFromTheControlVector)
{
    EXPECT_EQ(frame_shift_value(1), 1);
    EXPECT_EQ(frame_shift_value(-1), -1);
    EXPECT_EQ(frame_shift_value(0.5f), 0);
    EXPECT_EQ(frame_shift_value(0), 0) << "Upshift and Downshift together";

    // The clutch lever pulled in releases at once and engages over 1/4 s.
    EXPECT_FLOAT_EQ(frame_clutch_value(1.0f, 1.0f), 0.0f);
    float clutch = 0;
    int steps = 0;
    while (clutch < 1.0f && steps < 100) {
        clutch = frame_clutch_value(clutch, 0.0f);
        steps++;
    }
    EXPECT_EQ(steps, 32);
    EXPECT_FLOAT_EQ(frame_clutch_value(0.0f, 0.4375f), (float)(SIM_STEP * 4));

    // Sticky Sit/Dab flips on each press, not while held.
    FrameState f = {};
    const float dab[] = {0, 1, 1, 0, 0.6f, 0.4f};
    const float sticky[] = {0, 1, 1, 1, 0, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(frame_dab_value(&f, dab[i], 1), sticky[i]) << "step " << i;
    EXPECT_EQ(frame_dab_value(&f, 0.7f, 0), 0.7f);
}

TEST(FrameRules, LeaderLaps)
{
    struct Case {
        int gates, first, per_lap, laps;
    } cases[] = {
        {0, 3, 5, 0}, {2, 3, 5, 0}, {3, 3, 5, 1}, {7, 3, 5, 1},
        {8, 3, 5, 2}, {13, 3, 5, 3}, {9, 3, 0, 1}, {9, 3, -2, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frame_leader_laps(c.gates, c.first, c.per_lap), c.laps)
            << c.gates << " gates, " << c.first << " first, " << c.per_lap << " per lap";
}

TEST(FrameWorld, MadeAfterOdeStartsAndGoneAfter)
{
    ASSERT_TRUE(world_create());
    dVector3 g;
    dWorldGetGravity(g_world, g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], -32);
    EXPECT_EQ(g[2], 0);
    ASSERT_NE(g_contact_group, nullptr);
    dBodyID body = dBodyCreate(g_world);
    dWorldStep(g_world, SIM_STEP);
    dBodyDestroy(body);
    world_destroy();
    EXPECT_EQ(g_world, nullptr);
    EXPECT_EQ(g_contact_group, nullptr);
    // A second run after the shutdown starts ODE again.
    ASSERT_TRUE(world_create());
    world_destroy();
}

// ---- Pictures read from the frame ----

constexpr int W = 64, H = 48;

// Top half red, bottom half blue, so a flipped picture shows.
KoraWindow *draw_test_frame()
{
    KoraWindow *window = gl_test_window(W, H);
    if (!window)
        return nullptr;
    glViewport(0, 0, W, H);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, H / 2, W, H - H / 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, W, H / 2);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    return window;
}

TEST(FrameCapture, VideoFrameIsAPpmTopDown)
{
    if (!draw_test_frame())
        GTEST_SKIP() << "needs the test display";
    TmpDir dir;
    std::string path = dir.at("video.ppm");
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(capture_write_video_frame(out, W, H), 1);
    ASSERT_EQ(capture_write_video_frame(out, W, H), 1);
    EXPECT_EQ(capture_write_video_frame(out, 0, H), 0) << "no picture: skipped";
    fclose(out);
    std::string bytes = tmp_read_file(path);
    std::string header = "P6\n64 48\n255\n";
    size_t frame_bytes = header.size() + W * H * 3;
    ASSERT_EQ(bytes.size(), 2 * frame_bytes);
    for (int n = 0; n < 2; n++) {
        const std::string one = bytes.substr(n * frame_bytes, frame_bytes);
        EXPECT_EQ(one.substr(0, header.size()), header);
        const unsigned char *px = (const unsigned char *)one.data() + header.size();
        EXPECT_EQ(px[0], 255);                      // top left: red
        EXPECT_EQ(px[2], 0);
        const unsigned char *last = px + (W * H - 1) * 3;
        EXPECT_EQ(last[0], 0);                      // bottom right: blue
        EXPECT_EQ(last[2], 255);
    }

    // A write that fails is told apart from a skipped frame: the recording
    // stops on the one, not on the other.
    FILE *full = fopen("/dev/full", "wb");
    if (full) {
        EXPECT_EQ(capture_write_video_frame(full, W, H), -1);
        fclose(full);
    }
}

TEST(FrameCapture, ScreenshotNumberedAfterTheHighestAndUpright)
{
    if (!draw_test_frame())
        GTEST_SKIP() << "needs the test display";
    DataDirs dirs;
    ASSERT_TRUE(dirs.put_data("screenshot007.png", "x"));
    ASSERT_TRUE(dirs.put_data("screenshot2.txt", "x"));
    ASSERT_TRUE(dirs.put_data("screenshots/screenshot099.png", "x"));

    EXPECT_FALSE(capture_screenshot(W, H)) << "nothing asked for";
    capture_request_screenshot();
    ASSERT_TRUE(capture_screenshot(W, H));
    capture_request_screenshot();
    ASSERT_TRUE(capture_screenshot(W, H));
    EXPECT_FALSE(tmp_file_exists(dirs.home + "screenshot001.png"));
    EXPECT_STREQ(g_msg_lines[(g_msg_next + MSG_LINES - 1) % MSG_LINES],
                 "Saved \"screenshot009.png\"");

    for (const char *name : {"@screenshot008.png", "@screenshot009.png"}) {
        unsigned char *chain = nullptr;
        int w = 0, h = 0, channels = 0;
        ASSERT_TRUE(image_read_png(name, &chain, &w, &h, &channels)) << name;
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        ASSERT_EQ(channels, 3);
        EXPECT_EQ(chain[0], 255) << "top row red";
        EXPECT_EQ(chain[(W * H - 1) * 3 + 2], 255) << "bottom row blue";
        free(chain);
    }
}

} // namespace
