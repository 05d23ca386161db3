// The console driven by its keys, on a race set up on the generated
// "rabbithill" with its demo being recorded: which lines are commands and
// what each does, the history, the chat rate limit, the demo name, the
// ".trackinfo" file against a digest of the track files on disk, the ring
// view's scroll, and the server's chat reaching the message line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "assets/file.h"
#include "assets/msg.h"
#include "assets/ripemd160.h"
#include "game/camera.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/console.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/frame.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/tick.h"
#include "game/track.h"
#include "sim/bike_controls.h"
#include "sim/engine_sound.h"
#include "sim/engine_synth.h"
#include "terrain/gates.h"
#include "tests/support/race_fixture.h"
#include "tests/support/race_server.h"

namespace {

// Scan-code-like codes for the menu keys, none of them a typed character.
constexpr int KEY_UP = 0x1001, KEY_DOWN = 0x1002, KEY_LEFT = 0x1003, KEY_RIGHT = 0x1004,
              KEY_ENTER = 0x1005, KEY_PAD_ENTER = 0x1006, KEY_PAGE_UP = 0x1007,
              KEY_PAGE_DOWN = 0x1008;

// The tests share one recorded race on one loaded track, opened once for the suite, while SetUp
// gives each of them fresh keys, history and message ring. What a test does to the race, the
// recording or the settings therefore carries over to the tests after it. This is why several
// tests put values back at their end, and why the order of the tests in the file matters.
struct Console : ::testing::Test {
    static DataDirs *dirs;

    static void SetUpTestSuite()
    {
        dirs = race_open_generated_data();
        // A robot in slot 0, recorded.
        int grid[RACE_SLOTS] = {GRID_ROBOT};
        ASSERT_EQ(race_setup(grid, 0, 1, 0, 1, 0), 1);
        ASSERT_NE(g_demo_record_file, nullptr);
    }
    static void TearDownTestSuite()
    {
        // The recording lives under dirs->home, so it is let go before dirs is handed back.
        demo_reset();
        race_close_generated_data(dirs);
    }
    void SetUp() override
    {
        const int keys[][2] = {{MENU_KEY_UP, KEY_UP},         {MENU_KEY_DOWN, KEY_DOWN},
                               {MENU_KEY_LEFT, KEY_LEFT},     {MENU_KEY_RIGHT, KEY_RIGHT},
                               {MENU_KEY_ENTER, KEY_ENTER},   {MENU_KEY_KEYPAD_ENTER, KEY_PAD_ENTER},
                               {MENU_KEY_PAGE_UP, KEY_PAGE_UP}, {MENU_KEY_PAGE_DOWN, KEY_PAGE_DOWN}};
        for (auto [which, code] : keys)
            g_menu_keys[which] = code;
        console_reset();
        msg_reset();
        // Slot 0 holds the robot, the one rider set up here, and /pipe and /camangle act only
        // while a slot with a bike is watched.
        frame_watch_slot(0);
    }
    void TearDown() override
    {
        // The key table is global and outlives the fixture. With -1 in each entry, no key code
        // these tests send can match a menu key afterwards.
        for (int &k : g_menu_keys)
            k = -1;
        frame_watch_slot(0);
    }

    static void type(const std::string &text)
    {
        // The cast keeps bytes above 0x7f from turning negative where char is signed. Typed codes
        // thus stay within 0 to 255, well clear of the menu codes from 0x1001 up.
        for (char c : text)
            console_handle_key((unsigned char)c);
    }
    // Types the line and presses enter (keypad enter when asked).
    static void enter(const std::string &line, bool keypad = false)
    {
        // The text is added to whatever the input already holds. A line that was refused stays
        // there, so callers clear the input first when the line before may not have run.
        type(line);
        console_handle_key(keypad ? KEY_PAD_ENTER : KEY_ENTER);
    }
    static std::string input() { return g_console_input.buffer; }
    // g_msg_next is the slot to be written next, so the newest line sits one before it. Adding
    // MSG_LINES first keeps the index from going negative when g_msg_next is 0: the result is then
    // the last slot of the ring.
    static std::string newest() { return g_msg_lines[(g_msg_next + MSG_LINES - 1) % MSG_LINES]; }
    // Joins the lines written since g_msg_next stood at first, each closed by a bar, so that
    // comparing the result checks the number of messages as well as their text. The walk stops at
    // g_msg_next, so exactly one full ring of new lines would read as none.
    static std::string said_since(int first)
    {
        std::string out;
        for (int i = first; i != g_msg_next; i = (i + 1) % MSG_LINES)
            out += std::string(g_msg_lines[i]) + "|";
        return out;
    }
    // Whether the line was run: it entered the history and left the input.
    static bool ran(const std::string &line)
    {
        // History entry 0 is the line being edited and entry 1 the last one entered. An index of 0
        // means the console is back on the edited line.
        return g_console_history[1] == line && input().empty() && g_console_history_index == 0;
    }
};
DataDirs *Console::dirs;

TEST_F(Console, CommandWordsTheirArgumentsAndRanges)
{
    // The fov and lookahead are what must hold after the row, whether or not the row changed them.
    struct Row {
        const char *line;
        const char *said; // nullptr: nothing is said and the line stays
        float fov;
        int lookahead;
    };
    // The rows build on each other and can't be reordered: "/fov -5" leaves 10, which the rows
    // below it expect. "/fovx 90" still sets the fov, while "/togglespy now" and "/renderstatsx"
    // aren't taken as commands, as those words must match the whole line. 1e9 is finite and is
    // held to 170, but 1e39 is beyond a float's range and is refused like inf.
    const Row rows[] = {
        {"/fov 30", "fov set", 30, 8},
        // A bare word reads nothing, not what an earlier line left behind it.
        {"/fov", "Usage: fov <degrees>", 30, 8},
        {"/fovx 90", "fov set", 90, 8},
        {"\\fov 45", "fov set", 45, 8},
        {"/fov 1e9", "fov set", 170, 8},
        {"/fov -5", "fov set", 10, 8},
        {"/fov nan", "Usage: fov <degrees>", 10, 8},
        {"/fov inf", "Usage: fov <degrees>", 10, 8},
        {"/fov 1e39", "Usage: fov <degrees>", 10, 8},
        {"/fov abc", "Usage: fov <degrees>", 10, 8},
        {"/bbopt 16", "Billboard optimization window is now 16", 10, 16},
        {"/bbopt", "Billboard optimization window is now 16", 10, 16},
        {"/bbopt x", "Billboard optimization window is now 16", 10, 16},
        {"/bbopt 999", "Billboard optimization window is now 64", 10, 64},
        {"/bbopt -3", "Billboard optimization window is now 0", 10, 0},
        {"/bbopt 99999999999", "Billboard optimization window is now 0", 10, 0},
        {"/togglespy now", nullptr, 10, 0},
        {"/renderstatsx", nullptr, 10, 0},
        {"/nosuch 1", nullptr, 10, 0},
        {"/", nullptr, 10, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        // A row that is no command leaves its text in the input, where the next row would be added
        // to it.
        ui_text_set(&g_console_input, "");
        int before = g_msg_next, count = g_console_history_count;
        enter(r.line);
        if (r.said) {
            EXPECT_EQ(said_since(before), std::string(r.said) + "|");
            EXPECT_TRUE(ran(r.line));
        } else {
            EXPECT_EQ(said_since(before), "");
            EXPECT_EQ(input(), r.line);
            EXPECT_EQ(g_console_history_count, count);
        }
        EXPECT_EQ(g_opt_fov.value, r.fov);
        EXPECT_EQ(g_billboard_optimize_lookahead, r.lookahead);
    }
    // Both settings outlive the test. The first row above already counts on a lookahead of 8.
    ui_number_set(&g_opt_fov, 110);
    config_set_billboard_lookahead(8);
}

TEST_F(Console, SwitchesAndTheFrameHistogram)
{
    ASSERT_EQ(g_spy, 0);
    enter("/togglespy");
    EXPECT_EQ(newest(), "Spy mode ON");
    EXPECT_EQ(g_spy, 1);
    enter("/togglespy", true);
    EXPECT_EQ(newest(), "Spy mode OFF");
    EXPECT_EQ(g_spy, 0);

    // This command says nothing, just as an unknown line does. What tells them apart is that the
    // line enters the history and leaves the input.
    g_render_stats = 0;
    int before = g_msg_next;
    enter("/renderstats");
    EXPECT_EQ(g_render_stats, 1);
    EXPECT_EQ(said_since(before), "");
    EXPECT_TRUE(ran("/renderstats"));
    cmdline_reset();

    // The buckets print in order under labels that halve from 128 down to 1. The counts above zero
    // all differ, so two swapped buckets would show in the text.
    const int counts[FRAME_HIST_BUCKETS] = {3, 0, 17, 1, 0, 0, 2, 9};
    memcpy(g_frame_hist, counts, sizeof counts);
    enter("/fpshist");
    EXPECT_EQ(newest(), "128=3 64=0 32=17 16=1 8=0 4=0 2=2 1=9 ");
    // Printing the histogram also empties it, so the next one counts from zero.
    for (int n : g_frame_hist)
        EXPECT_EQ(n, 0);
}

TEST_F(Console, PipeAndCameraNeedTheWatchedRidersBike)
{
    Bike *b = g_race.riders[0];
    ASSERT_NE(b, nullptr);
    // Points into the live synth of slot 0, so each comparison below sees what the command has
    // just changed.
    EngineSound *sound = &g_engine_synths[0].sound;

    // An empty slot watched: nothing at all happens.
    frame_watch_slot(RACE_SLOTS - 1);
    for (const char *line : {"/pipe", "/camangle 10 20"}) {
        ui_text_set(&g_console_input, "");
        int before = g_msg_next;
        enter(line);
        EXPECT_EQ(said_since(before), "") << line;
        EXPECT_EQ(input(), line);
    }
    // The count starts at 1 for the line being edited, so 1 here means that neither command was
    // entered.
    EXPECT_EQ(g_console_history_count, 1);
    ui_text_set(&g_console_input, "");
    frame_watch_slot(0);

    // The class's defaults, then values held to the pipe's ranges; values
    // that are not finite change nothing.
    EngineSound want = *sound;
    // The expected state is made on a copy by calling the engine's own function with no arguments,
    // which gives the defaults for this bike's class. Comparing the whole struct then also catches
    // a command that touches some other field.
    ASSERT_EQ(engine_sound_pipe_command(&want, bike_get_engine_class(b), ""), 1);
    enter("/pipe");
    EXPECT_EQ(newest(), "Pipe updated");
    EXPECT_EQ(memcmp(sound, &want, sizeof want), 0);
    // The command below must end up at these limits: 1000 and 2000 become ENGINE_PIPE_MAX, a gain
    // of 5 becomes 1, and the taps -4 and 99 become 0 and 15.
    ASSERT_EQ(engine_set_pipe(&want, ENGINE_PIPE_MAX, ENGINE_PIPE_MAX, 1, 0, 15), 1);
    enter("/pipe 1000 2000 5 -4 99");
    EXPECT_EQ(newest(), "Pipe updated");
    EXPECT_EQ(memcmp(sound, &want, sizeof want), 0);
    // One bad number refuses the whole line. The good 1 in "/pipe 1 inf" must not be applied on
    // its own, so the sound still equals the values set above.
    for (const char *line : {"/pipe nan", "/pipe 1 inf", "/pipe 1 0.5 -nan 0 15"}) {
        enter(line);
        EXPECT_EQ(newest(), "Usage: pipe <length> <second length> <gain> <first tap> <last tap>")
            << line;
        EXPECT_EQ(memcmp(sound, &want, sizeof want), 0) << line;
    }

    enter("/camangle 10 20");
    EXPECT_EQ(newest(), "Camera aimed");
    // Angles are typed in degrees and kept in radians; the factor is pi / 180.
    EXPECT_FLOAT_EQ(g_trackside_camera.yaw, 10 * 0.017453292f);
    EXPECT_FLOAT_EQ(g_trackside_camera.pitch, 20 * 0.017453292f);
    EXPECT_EQ(g_trackside_camera.yaw_rate, 0) << "it stops turning";
    // Both angles are required, unlike the numbers of /pipe, where a bare word is a valid command.
    for (const char *line : {"/camangle 10", "/camangle", "/camangle nan 5", "/camangle 5 inf"}) {
        ui_text_set(&g_console_input, "");
        enter(line);
        EXPECT_EQ(newest(), "Usage: camangle <yaw> <pitch>") << line;
    }
    struct Angles {
        const char *args;
        float yaw, pitch; // degrees
    };
    // Yaw wraps by whole turns while pitch is held to a quarter turn either way: 190 - 360 = -170,
    // -540 + 360 = -180 and 720.5 - 720 = 0.5, but 100 becomes 90 and -200 becomes -90. Leading
    // blanks and a tab between the numbers are accepted.
    for (Angles a : {Angles{"10 20", 10, 20}, Angles{"190 100", -170, 90},
                     Angles{"-540 -200", -180, -90}, Angles{" 720.5\t-45", 0.5f, -45}}) {
        float yaw = 99, pitch = 99;
        ASSERT_EQ(console_parse_angles(a.args, &yaw, &pitch), 1) << a.args;
        // -180 and 180 degrees are the same heading, and rounding may give either, so only the
        // size of the yaw is compared.
        EXPECT_NEAR(std::fabs(yaw), std::fabs(a.yaw * 0.017453292f), 1e-5) << a.args;
        EXPECT_NEAR(pitch, a.pitch * 0.017453292f, 1e-5) << a.args;
    }
}

TEST_F(Console, HistoryKeepsTheNewestLinesAndTheOneBeingEdited)
{
    for (int i = 0; i < 120; i++)
        enter("/bbopt " + std::to_string(i));
    EXPECT_EQ(g_console_history_count, CONSOLE_HISTORY);
    // Typed but not entered: it is held as history entry 0 and must come back once the browsing
    // ends.
    type("draft");
    console_handle_key(KEY_UP);
    EXPECT_EQ(input(), "/bbopt 119");
    EXPECT_EQ(g_console_input.cursor, 10);
    // 99 lines are kept: the oldest is the 22nd entered.
    for (int i = 0; i < 98; i++)
        console_handle_key(KEY_UP);
    EXPECT_EQ(input(), "/bbopt 21");
    // One press more than there are lines stays on the oldest and doesn't wrap round to the draft.
    console_handle_key(KEY_UP);
    EXPECT_EQ(input(), "/bbopt 21");
    // An older line edited keeps the edit when left.
    type("5");
    // Leaving the entry stores the edited text in its place, so coming back shows "/bbopt 21" with
    // the 5 added.
    console_handle_key(KEY_DOWN);
    console_handle_key(KEY_UP);
    EXPECT_EQ(input(), "/bbopt 215");
    // More presses than the 99 entries need, to show that going down stops at the draft.
    for (int i = 0; i < 120; i++)
        console_handle_key(KEY_DOWN);
    EXPECT_EQ(input(), "draft");
    EXPECT_EQ(g_console_history_index, 0);
    // Left and right move the cursor.
    console_handle_key(KEY_LEFT);
    type("X");
    EXPECT_EQ(input(), "drafXt");
    console_handle_key(KEY_RIGHT);
    // 8 is the backspace character. The cursor went past the t just before, so it is the t that
    // goes and not the X.
    console_handle_key(8);
    EXPECT_EQ(input(), "drafX");
    config_set_billboard_lookahead(8);
}

TEST_F(Console, ChatIsHeldToOneLineInTwoSeconds)
{
    // With no server the line is answered by a notice, yet it still counts as chat: it enters the
    // history and starts the two-second wait.
    ASSERT_EQ(g_net_socket, -1);
    enter("hello there");
    EXPECT_EQ(newest(), "Not connected to server");
    EXPECT_TRUE(ran("hello there"));
    // The clock stands at 0, 1 and then 2 seconds after the first line, so exactly two seconds is
    // still too soon. A refused line doesn't start the wait again, or the extra 0.01 further down
    // wouldn't be enough.
    for (double wait : {0.0, 1.0, 1.0}) {
        msg_advance_clock(wait);
        int before = g_msg_next;
        ui_text_set(&g_console_input, "");
        enter("again");
        EXPECT_EQ(said_since(before), "No one likes a spammer|") << wait;
        EXPECT_EQ(input(), "again");
        EXPECT_EQ(g_console_history[1], std::string("hello there"));
    }
    msg_advance_clock(0.01);
    // The refused line was left in the input, so enter alone sends it.
    console_handle_key(KEY_ENTER);
    EXPECT_EQ(newest(), "Not connected to server");
    EXPECT_TRUE(ran("again"));
    // An empty line is chat too.
    msg_advance_clock(2.5);
    enter("");
    EXPECT_EQ(newest(), "Not connected to server");
    EXPECT_EQ(g_console_history[1], std::string(""));
}

// This test stops the suite's one recording, so any test that needs it has to come earlier.
TEST_F(Console, DemoNamesArePlainFileNames)
{
    struct Row {
        const char *line;
        const char *said;
        const char *stored; // g_demo_new_name afterwards
    };
    const std::string longest(DEMO_NAME_CHARS, 'n');
    const std::string too_long = longest + "n";
    // Blanks before the name are skipped and the name ends at the next blank. The ".vddemo" suffix
    // is added only when it isn't there already. A refused name leaves the last good one in place,
    // which is why "Heat-2.b.vddemo" repeats, and the line still counts as run.
    const Row rows[] = {
        {"/namedemo    race_1", "Demo name updated", "race_1.vddemo"},
        {"/namedemo mine.vddemo trailing", "Demo name updated", "mine.vddemo"},
        {"/namedemo Heat-2.b", "Demo name updated", "Heat-2.b.vddemo"},
        {"/namedemo", "Bad demo name", "Heat-2.b.vddemo"},
        {"/namedemo    ", "Bad demo name", "Heat-2.b.vddemo"},
        {"/namedemo .hidden", "Bad demo name", "Heat-2.b.vddemo"},
        {"/namedemo ..", "Bad demo name", "Heat-2.b.vddemo"},
        {"/namedemo ../up", "Bad demo name", "Heat-2.b.vddemo"},
        {"/namedemo a/b", "Bad demo name", "Heat-2.b.vddemo"},
        {"/namedemo a\\b", "Bad demo name", "Heat-2.b.vddemo"},
        {"/namedemo star*", "Bad demo name", "Heat-2.b.vddemo"},
        {"/namedemo %s%n", "Bad demo name", "Heat-2.b.vddemo"},
    };
    for (const Row &r : rows) {
        ui_text_set(&g_console_input, "");
        enter(r.line);
        EXPECT_EQ(newest(), r.said) << r.line;
        EXPECT_TRUE(ran(r.line)) << r.line;
        EXPECT_STREQ(g_demo_new_name, r.stored) << r.line;
    }
    enter("/namedemo " + too_long);
    EXPECT_EQ(newest(), "Bad demo name");
    // The limit covers the name without its suffix: DEMO_NAME_CHARS letters pass and one more is
    // refused.
    enter("/namedemo " + longest);
    EXPECT_EQ(newest(), "Demo name updated");
    EXPECT_EQ(g_demo_new_name, longest + ".vddemo");
    // Sets the name that the file checks below look for on disk.
    enter("/namedemo race_1");

    // Only a race's recording takes a name.
    sim_set_time_trial(1);
    enter("/namedemo other");
    EXPECT_EQ(newest(), "Not currently recording a demo");
    sim_set_time_trial(0);
    EXPECT_STREQ(g_demo_new_name, "race_1.vddemo");

    // The recording takes the name when it stops.
    ASSERT_EQ(demo_record_stop(), 1);
    // rfind with position 0 can match only at the start, so this asks whether the file begins with
    // that text.
    EXPECT_EQ(tmp_read_file(dirs->home + "demos/race_1.vddemo").rfind("VD05 1 ", 0), 0u);
    // The recording must have moved to its new name, with no second file left under the default
    // one.
    EXPECT_FALSE(tmp_file_exists(dirs->home + "demos/default.vddemo"));
    enter("/namedemo later");
    EXPECT_EQ(newest(), "Not currently recording a demo");
    // Stopping also clears the stored name, and a name given afterwards is refused and not kept
    // for a later recording.
    EXPECT_STREQ(g_demo_new_name, "");
}

// Hashes the contents of the files one after another, with no names or lengths between them, so
// the order of the files is part of the result. The track's own files come first, then the shapes
// in the order given, which are read from the data directory itself. Returns lower-case hex.
std::string digest_of_files(const std::string &data, const std::string &dir,
                            std::initializer_list<const char *> shapes)
{
    Ripemd160State s;
    ripemd160_init(&s);
    auto add = [&](const std::string &path) {
        std::string bytes = tmp_read_file(path);
        ripemd160_update(&s, bytes.data(), bytes.size());
    };
    for (const char *n : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                          "timing_gates", "statues"})
        add(data + dir + "/" + n);
    for (const char *shape : shapes)
        add(data + shape);
    ripemd160_final(&s);
    // 20 digest bytes give 40 hex digits, plus the closing zero. Each snprintf writes two digits
    // and a zero that the next one overwrites.
    char hex[41];
    for (int i = 0; i < 20; i++)
        snprintf(hex + 2 * i, 3, "%02x", s.digest[i]);
    return hex;
}

TEST_F(Console, TrackInfoDescribesTheLoadedTrack)
{
    const std::string file = dirs->home + "rabbithill.trackinfo";
    // Without a track nothing is written or said; the line is still entered.
    ASSERT_STREQ(g_track_dir, "rabbithill");
    track_clear_current();
    enter("/savetrackinfo");
    EXPECT_TRUE(ran("/savetrackinfo"));
    // SetUp emptied the ring, so 0 means that no line at all was added.
    EXPECT_EQ(g_msg_next, 0);
    EXPECT_FALSE(tmp_file_exists(file));
    ASSERT_TRUE(track_set_dir("rabbithill"));

    enter("/savetrackinfo");
    EXPECT_EQ(newest(), "Track info saved to rabbithill.trackinfo");
    // The saved counts are compared with these same fields, so zeros on both sides would agree
    // even if no gates had been loaded.
    ASSERT_GT(g_gates.first_lap_count, 0);
    ASSERT_GT(g_gates.normal_lap_count, 0);
    std::string want = "dir=rabbithill\nlongname=Rabbit Hill\nfirstlap=" +
                       std::to_string(g_gates.first_lap_count) +
                       "\nnormallap=" + std::to_string(g_gates.normal_lap_count) + "\nhash=" +
                       digest_of_files(dirs->data, "rabbithill",
                                       {"startgate.shp", "banner.shp", "haybale.shp", "tree.shp"}) +
                       "\n";
    EXPECT_EQ(tmp_read_file(file), want);
    // No temporary file may be left beside the finished one.
    EXPECT_FALSE(tmp_file_exists(file + FILE_TEMP_SUFFIX));
}

TEST_F(Console, RingViewScrollsBackWithinTheRing)
{
    // These fill slots 0 to 2 and leave g_msg_next at 3, which the row sums below start from.
    for (const char *line : {"one", "two", "three"})
        msg_add_line(line);
    EXPECT_STREQ(g_msg_lines[console_view_line(CONSOLE_VIEW_LINES - 1)], "three");
    EXPECT_STREQ(g_msg_lines[console_view_line(CONSOLE_VIEW_LINES - 3)], "one");
    // The bottom row shows the newest line, so the top one is 50 lines before the next slot: 3 -
    // 50 = -47, which wraps to the end of the ring.
    EXPECT_EQ(console_view_line(0), MSG_LINES - 47);
    for (int i = 0; i < 1000; i++)
        console_handle_key(KEY_PAGE_UP);
    EXPECT_EQ(g_console_scroll, CONSOLE_SCROLL_MAX);
    // 3 + row - 950 - 50 is below -MSG_LINES + 3: still a line of the ring.
    for (int row = 0; row < CONSOLE_VIEW_LINES; row++) {
        // Scrolled right back, the top row works out at 3 - 950 - 50 = -997 and has to wrap to
        // slot 3, the one that will be overwritten next.
        int line = console_view_line(row);
        ASSERT_GE(line, 0) << row;
        ASSERT_LT(line, MSG_LINES) << row;
        EXPECT_EQ(line, 3 + row) << row;
    }
    console_handle_key(KEY_PAGE_DOWN);
    EXPECT_EQ(g_console_scroll, CONSOLE_SCROLL_MAX - 1);
    for (int i = 0; i < 1000; i++)
        console_handle_key(KEY_PAGE_DOWN);
    EXPECT_EQ(g_console_scroll, 0);
    EXPECT_TRUE(input().empty()) << "the paging keys type nothing";
}

TEST(ConsoleChat, ServerLinesLoseTheirControlCharacters)
{
    msg_reset();
    // The zero in the middle is part of the message. The length passed below is sizeof minus 1,
    // which drops only the closing zero, so the text after the inner one is still shown.
    const char text[] = "Al: a\nb\rc\x1b[2J\x7f\x9b%s%n\0tail\xe9";
    console_show_chat(text, (int)sizeof text - 1);
    EXPECT_EQ(g_msg_next, 1);
    // Each control byte turns into one question mark, including 0x7f, 0x9b and the inner zero.
    // 0xe9 lies above the control range and stays, and the percent signs are kept as plain text.
    EXPECT_STREQ(g_msg_lines[0], "Al: a?b?c?[2J??%s%n?tail\xe9");
    console_show_chat(nullptr, 0);
    EXPECT_STREQ(g_msg_lines[1], "");
}

// Last: it leaves the race a network race.
TEST_F(Console, ChatGoesToTheServerAndComesBackAsOneCleanLine)
{
    RaceServer server;
    RsConfig config;
    // The server gets the hash of the track already loaded here, so both ends name the same track.
    memcpy(config.track_hash, g_track_hash, sizeof config.track_hash);
    config.first_tick = 1000;
    ASSERT_NE(race_server_open(&server, config), 0);
    net_connect(("127.0.0.1:" + std::to_string(server.port)).c_str());
    // Steps server and client in turn on one thread until the condition holds. It gives up after
    // 1280 passes, so a condition that is never met fails the assert and doesn't hang the test.
    auto steps_until = [&](auto done) {
        for (int i = 0; i < 10 * 128 && !done(); i++) {
            race_server_poll(&server);
            race_server_tick(&server);
            net_tick();
            if (g_track_dir && g_net_socket >= 0 && g_net_server_tick > 0)
                sim_tick();
            // The chat limit runs on this clock too, so it has to move along with the simulation.
            msg_advance_clock(SIM_STEP);
        }
        return done();
    };
    ASSERT_TRUE(steps_until([] { return g_net_state == NET_STATE_RACING; }));
    const RsRider &me = server.riders[race_server_first_client(&server)];

    // The input holds 119 characters: two of the x's are not typed.
    const std::string line = "%s%n and a full line " + std::string(98, 'x');
    enter(line + "xx");
    EXPECT_TRUE(ran(line));
    ASSERT_TRUE(steps_until([&] { return me.chats.size() == 1; }));
    EXPECT_EQ(me.chats[0], line);

    const char chat[] = "Bo: hi\n\x1b[31mred %s\0end";
    // The string is built with an explicit length, as the zero inside the text would otherwise cut
    // it short.
    race_server_chat(&server, race_server_first_client(&server),
                     std::string(chat, sizeof chat - 1));
    // Other messages may arrive first, so it waits for the sender's name and then compares the
    // whole line.
    ASSERT_TRUE(steps_until([] { return strstr(newest().c_str(), "Bo:") != nullptr; }));
    EXPECT_EQ(newest(), "Bo: hi??[31mred %s?end");
    // Disconnects while the server object is still in scope.
    net_reset();
}

} // namespace
