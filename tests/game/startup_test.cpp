// Runs of the real program, each with its own per-user folder and data
// folder: how start-up ends without data, without tracks and on bad options,
// and a normal run that draws its window and shuts down as on Quit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "game/app.h"
#include "game/config.h"
#include "game/race_setup.h"
#include "game/track.h"
#include "platform/display.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/riderstate.h"
#include "sim/world.h"
#include "terrain/simd.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/game_run.h"
#include "tests/support/gl_window.h"
#include "tests/support/race_server.h"
#include "tests/support/x_window.h"

namespace {

// A pixel within 3 of a colour in each channel.
bool near_rgb(long pixel, int r, int g, int b)
{
    auto near = [](long v, int want) { return v >= want - 3 && v <= want + 3; };
    return pixel >= 0 && near(pixel >> 16 & 0xff, r) && near(pixel >> 8 & 0xff, g) &&
           near(pixel & 0xff, b);
}

// What the main menu's dimming (0.2 grey at half opacity) makes of a colour.
int dimmed(int c)
{
    return (int)(c * 0.5 + 0.2 * 255 * 0.5 + 0.5);
}

// The program's window once it shows the loading screen of a run without a
// track (black, the title picture's sky in the middle of the 200 x 150
// window) under the main menu after its first frame (logged: a new window
// can show an old one's pixels before it draws); 0 when it never does or the
// program ends first.
unsigned long wait_for_drawn_window(const Game &g, const std::string &log)
{
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(g.pid, nullptr, WNOHANG) != 0)
            return 0;
        if (unsigned long w = x_window_of_pid(g.pid)) {
            long sky = x_window_pixel(w, 70, 45);
            if (near_rgb(x_window_pixel(w, 20, 20), dimmed(0), dimmed(0), dimmed(0)) && sky > 0 &&
                (sky & 0xff) > (sky >> 16 & 0xff) &&
                tmp_read_file(log).find("GL_RENDERER: ") != std::string::npos)
                return w;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

void put_marker(const DataDirs &dirs)
{
    std::string marker = tmp_read_file(VD_TEST_DATA_DIR "/zzzz.saf");
    ASSERT_FALSE(marker.empty());
    ASSERT_TRUE(dirs.put_data("zzzz.saf", marker));
}

struct EndCase {
    const char *name;
    enum { NO_DATA, MARKER_ONLY, FULL } data;
    std::vector<std::string> args;
    int status;
    const char *stderr_text;
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class StartupEnd : public testing::TestWithParam<EndCase> {};

TEST_P(StartupEnd, EndsWithStatusAndMessage)
{
    const EndCase &c = GetParam();
    std::unique_ptr<DataDirs> dirs = c.data == EndCase::FULL
                                         ? std::make_unique<DataDirs>(VD_TEST_DATA_DIR)
                                         : std::make_unique<DataDirs>();
    if (c.data == EndCase::MARKER_ONLY)
        put_marker(*dirs);
    // A window may open before the end: keep it small and out of the way.
    ASSERT_TRUE(dirs->put_home("config", "video_mode=Windowed\nxres=64\nyres=48\n"));
    Game g = start_game(*dirs, c.args);
    EXPECT_EQ(wait_game(g), c.status);
    std::string err = tmp_read_file(g.err);
    EXPECT_NE(err.find(c.stderr_text), std::string::npos) << err;
    // An early end writes no settings over the player's.
    EXPECT_EQ(tmp_read_file(dirs->home + "config"), "video_mode=Windowed\nxres=64\nyres=48\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StartupEnd,
    testing::Values(
        EndCase{"NoGameData", EndCase::NO_DATA, {}, 0, "Can't find game data"},
        EndCase{"NoTracks", EndCase::MARKER_ONLY, {}, 1, "No tracks found"},
        EndCase{"BadOption", EndCase::FULL, {"--bogus"}, 1, "bad option '--bogus'"},
        EndCase{"AudioCaptureNotWritable",
                EndCase::FULL,
                {"--record-audio", "/nonexistent-folder/audio.raw"},
                1,
                "Can't open '/nonexistent-folder/audio.raw' for writing"}),
    [](const testing::TestParamInfo<EndCase> &info) { return info.param.name; });

// "--nommx" clears the flag start-up set from the processor, and says so;
// the option ahead of a bad one is handled before the program ends.
TEST(StartupRun, NoMmxLogsThatItIgnoresTheProcessorsMmx)
{
    DataDirs dirs(VD_TEST_DATA_DIR);
    ASSERT_TRUE(dirs.put_home("config", "video_mode=Windowed\nxres=64\nyres=48\n"));
    Game g = start_game(dirs, {"--nommx", "--bogus"});
    EXPECT_EQ(wait_game(g), 1);
    std::string log = tmp_read_file(dirs.home + "lastlog.txt");
    simd_detect();
    bool mmx = g_cpu_has_simd;
    simd_disable();
    EXPECT_EQ(log.find("] Ignoring MMX\n") != std::string::npos, mmx) << log;
    EXPECT_EQ(log.find("] This CPU does not have MMX!\n") != std::string::npos, !mmx) << log;
}

struct QuitCase {
    const char *name;
    int signal; // 0: the window's close request
};

void PrintTo(const QuitCase &c, std::ostream *os)
{
    *os << c.name;
}

class StartupRun : public testing::TestWithParam<QuitCase> {};

TEST_P(StartupRun, DrawsThenShutsDownLikeQuit)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the test display";
    DataDirs dirs(VD_TEST_DATA_DIR);
    ASSERT_TRUE(dirs.put_home("config", "video_mode=Windowed\nxres=200\nyres=150\n"));
    Game g = start_game(dirs, {"--nosound"});
    unsigned long window = wait_for_drawn_window(g, dirs.home + "lastlog.txt");
    ASSERT_NE(window, 0u) << tmp_read_file(g.err);
    int w = 0, h = 0;
    ASSERT_TRUE(x_window_size(window, &w, &h));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);

    if (GetParam().signal)
        kill(g.pid, GetParam().signal);
    else
        ASSERT_TRUE(gl_test_send_close(window));
    EXPECT_EQ(wait_game(g), 0) << tmp_read_file(g.err);

    std::string log = tmp_read_file(dirs.home + "lastlog.txt");
    std::string head = "] Logfile \"" + dirs.home + "lastlog.txt\" opened\n";
    ASSERT_NE(log.find('\n'), std::string::npos);
    EXPECT_NE(log.substr(0, log.find('\n') + 1).find(head), std::string::npos) << log;
    EXPECT_NE(log.find("] KORA 0.31\n"), std::string::npos);
    EXPECT_NE(log.find("GL_RENDERER: "), std::string::npos);

    // The whole settings store written back, with the window's size.
    std::string config = tmp_read_file(dirs.home + "config");
    EXPECT_NE(config.find("xres=200\n"), std::string::npos) << config;
    EXPECT_NE(config.find("video_mode=Windowed\n"), std::string::npos);
    EXPECT_NE(config.find("use_shader="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Quits, StartupRun,
                         testing::Values(QuitCase{"CloseRequest", 0},
                                         QuitCase{"Sigterm", SIGTERM},
                                         QuitCase{"Sigint", SIGINT}),
                         [](const testing::TestParamInfo<QuitCase> &info) {
                             return info.param.name;
                         });

TEST(StartupRace, StartTrackSetsUpItsRaceBeforeTheLoopAndFreesItAtShutdown)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the test display";
    DataDirs dirs(VD_TEST_DATA_DIR);
    ASSERT_TRUE(dirs.put_home("config", "video_mode=Windowed\nxres=200\nyres=150\n"));
    Game g = start_game(dirs, {"--nosound", "--track", "rabbithill"});
    // With the race set up, the frames show the race (the scene, not the
    // clear colour of a frame with nothing in it) under the main menu.
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    unsigned long window = 0;
    while (!window && std::chrono::steady_clock::now() < deadline &&
           waitpid(g.pid, nullptr, WNOHANG) == 0) {
        unsigned long w = x_window_of_pid(g.pid);
        long pixel = w ? x_window_pixel(w, 20, 20) : -1;
        if (pixel > 0 && pixel != 0x3299CC &&
            tmp_read_file(dirs.home + "lastlog.txt").find(" MB texture memory used\n") !=
                std::string::npos)
            window = w;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window, 0u) << tmp_read_file(g.err);
    kill(g.pid, SIGTERM);
    EXPECT_EQ(wait_game(g), 0) << tmp_read_file(g.err);

    // Set-up: the slots emptied, the track loaded, the bikes made; shutdown
    // frees them again before the track.
    std::string log = tmp_read_file(dirs.home + "lastlog.txt");
    size_t setup = log.find("] Deallocating bikes\n");
    size_t made = log.find(" MB texture memory used\n", setup);
    ASSERT_NE(setup, std::string::npos) << log;
    ASSERT_NE(made, std::string::npos) << log;
    size_t freed = log.find("] Deallocating bikes\n", made);
    size_t track_freed = log.find("] Deallocating track\n", made);
    ASSERT_NE(freed, std::string::npos) << log;
    EXPECT_LT(freed, track_freed);
}

TEST(StartupRace, DemoOnTheCommandLinePlaysOnItsTrack)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the test display";
    DataDirs dirs(VD_TEST_DATA_DIR);
    ASSERT_TRUE(dirs.put_home("config", "video_mode=Windowed\nxres=200\nyres=150\n"));
    // No "--track": the race comes from the demo, whose one rider stands
    // where the grid puts it (the file has no frames).
    const std::string demo = dirs.root.at("race.vddemo");
    const std::string header = "VD05 1 0 2 1500\nrabbithill\nkx125||||\n77\n";
    ASSERT_TRUE(tmp_write_file(demo, header.data(), header.size()));
    Game g = start_game(dirs, {"--nosound", demo});
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    std::string log;
    while (std::chrono::steady_clock::now() < deadline && waitpid(g.pid, nullptr, WNOHANG) == 0 &&
           (log = tmp_read_file(dirs.home + "lastlog.txt")).find(" MB texture memory used\n") ==
               std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(g.pid, SIGTERM);
    EXPECT_EQ(wait_game(g), 0) << tmp_read_file(g.err);
    log = tmp_read_file(dirs.home + "lastlog.txt");
    EXPECT_NE(log.find(" MB texture memory used\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("demo"), std::string::npos) << log;
}

// A quit signal while start-up scans a data folder holding a link to "/"
// ends the program at once, before any window, with nothing saved.
class StartupSignal : public testing::TestWithParam<QuitCase> {};

TEST_P(StartupSignal, EndsAStartInProgress)
{
    DataDirs dirs;
    put_marker(dirs);
    ASSERT_TRUE(std::filesystem::create_directories(dirs.data + "tracks/x"));
    ASSERT_EQ(symlink("/", (dirs.data + "tracks/x/root").c_str()), 0);
    const std::string config = "video_mode=Windowed\nxres=64\nyres=48\n";
    ASSERT_TRUE(dirs.put_home("config", config));
    Game g = start_game(dirs, {"--nosound"});
    // The log starts just before the scan.
    const std::string log = dirs.home + "lastlog.txt";
    while (!std::filesystem::exists(log) && waitpid(g.pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(g.pid, GetParam().signal);
    EXPECT_EQ(wait_game(g), 0) << tmp_read_file(g.err);
    EXPECT_EQ(tmp_read_file(g.err).find("No tracks found"), std::string::npos);
    EXPECT_NE(tmp_read_file(log).find("] Start-up interrupted\n"), std::string::npos)
        << tmp_read_file(log);
    EXPECT_EQ(tmp_read_file(dirs.home + "config"), config);
}

INSTANTIATE_TEST_SUITE_P(Quits, StartupSignal,
                         testing::Values(QuitCase{"Sigterm", SIGTERM}, QuitCase{"Sigint", SIGINT}),
                         [](const testing::TestParamInfo<QuitCase> &info) {
                             return info.param.name;
                         });

// ---- The lists start-up builds ----

TEST(StartupLists, TracksByLongNameIgnoringCase)
{
    DataDirs dirs;
    struct Track {
        const char *height_field;
        const char *desc; // NULL: no "desc" file
        size_t desc_size;
    } tracks[] = {
        {"zeta/terrain.hf", "alpha Track\r\nsecond line", 0},
        {"Alpha/terrain.hf", "ALPHA", 0},             // a prefix sorts first
        {"b/terrain.hf.gz", "Beta", 0},               // no line end
        {"c/terrain.hf", nullptr, 0},                 // the directory's name
        {"d/terrain.hf", "\nnot this", 0},            // an empty long name
        {"e/f/terrain.hf", "gamma\0hidden", 12},     // a NUL ends the line
        {"both/terrain.hf.gz", "Both", 0},
    };
    for (const Track &t : tracks) {
        ASSERT_TRUE(dirs.put_data(t.height_field, "x"));
        std::string dir(t.height_field, strrchr(t.height_field, '/'));
        if (t.desc) {
            size_t n = t.desc_size ? t.desc_size : strlen(t.desc);
            ASSERT_TRUE(dirs.put_data(dir + "/desc", std::string(t.desc, n)));
        }
    }
    // An edited copy in the per-user folder: the same track, listed once.
    ASSERT_TRUE(dirs.put_home("both/terrain.hf", "x"));
    // Not height fields of a track directory.
    ASSERT_TRUE(dirs.put_data("terrain.hf", "x"));
    ASSERT_TRUE(dirs.put_data("g/terrain.hfx", "x"));
    ASSERT_TRUE(dirs.put_data("h/terrain.hf.bak", "x"));

    ASSERT_EQ(track_list_build(), 7);
    const char *want[7][2] = {{"d", ""},         {"Alpha", "ALPHA"}, {"zeta", "alpha Track"},
                              {"b", "Beta"},     {"both", "Both"},   {"c", "c"},
                              {"e/f", "gamma"}};
    for (int i = 0; i < 7; i++) {
        EXPECT_STREQ(g_track_dirs[i], want[i][0]) << i;
        EXPECT_STREQ(g_track_names[i], want[i][1]) << i;
    }
}

TEST(StartupLists, DemosUnderTheDemoFolder)
{
    DataDirs dirs;
    for (const char *name : {"demos/default.vddemo", "demos/old/race.1.vddemo",
                             "demos/notes.txt", "other/demos/x.vddemo", "demos.vddemo"})
        ASSERT_TRUE(dirs.put_data(name, "x"));
    ASSERT_EQ(app_build_demo_list(), 2);
    EXPECT_STREQ(g_demo_paths[0], "demos/default.vddemo");
    EXPECT_STREQ(g_demo_names[0], "default");
    EXPECT_STREQ(g_demo_paths[1], "demos/old/race.1.vddemo");
    EXPECT_STREQ(g_demo_names[1], "race.1");
}

TEST(StartupLists, VideoModesOfTheFirstModesDepth)
{
    const DisplayMode modes[] = {
        {1280, 1024, 32}, {640, 480, 16}, {800, 600, 32}, {1024, 768, 24}, {0, 0, 0}};
    g_opt_video_mode.index = 9;
    app_build_video_modes(modes);
    ASSERT_EQ(g_opt_video_mode.count, 4);
    const char *texts[] = {"Default Fullscreen", "Windowed", "1280x1024", "800x600"};
    const VideoModeSize sizes[] = {{0, 0}, {0, 0}, {1280, 1024}, {800, 600}};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(g_opt_video_mode.choices[i], texts[i]) << i;
        EXPECT_EQ(g_video_mode_sizes[i].width, sizes[i].width) << i;
        EXPECT_EQ(g_video_mode_sizes[i].height, sizes[i].height) << i;
    }
    EXPECT_EQ(g_opt_video_mode.index, 0) << "a choice beyond the list falls back";

    app_build_video_modes(nullptr);
    EXPECT_EQ(g_opt_video_mode.count, 2);
}

// ---- Online ----

const std::string RACE_SERVER = VD_TEST_BIN_DIR "/tests/raceserver/raceserver";

// The first line of the file starting with `head`; empty until there is one.
std::string line_starting(const std::string &file, const std::string &head)
{
    std::string text = tmp_read_file(file);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return "";
        if (!text.compare(at, head.size(), head))
            return text.substr(at, end - at);
        at = end + 1;
    }
    return "";
}

std::string wait_for_line(const Game &g, const std::string &file, const std::string &head)
{
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline && waitpid(g.pid, nullptr, WNOHANG) == 0) {
        std::string line = line_starting(file, head);
        if (!line.empty())
            return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return line_starting(file, head);
}

// A value "name=..." of a report line.
std::string field(const std::string &line, const std::string &name)
{
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos)
        return "";
    at += name.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

TEST(StartupOnline, ConnectRacesTheServersRidersOnRabbitHillAndLeavesCleanly)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the test display";
    DataDirs dirs(VD_TEST_DATA_DIR);
    ASSERT_TRUE(dirs.put_home("config", "video_mode=Windowed\nxres=200\nyres=150\n"));

    // The server's riders ride back and forth across the middle of
    // "rabbithill": their states packed by the game's own code, with the
    // track's digest.
    config_reset_defaults();
    ASSERT_GT(track_list_build(), 0);
    ASSERT_TRUE(world_create());
    ASSERT_TRUE(track_set_dir("rabbithill"));
    ASSERT_TRUE(track_load());
    std::string script = "bot 1 kx125 21 Rabbit One\nbot 2 crf250 44 Rabbit Two\n";
    Bike *b = bike_create("kx125", 39, "1", nullptr, nullptr, nullptr, nullptr);
    float mid = g_terrain->size * 0.5f;
    for (int slot = 1; slot <= 2; slot++)
        for (int k = 0; k < 512; k++) {
            race_place_bike(b, mid + 0.5f * (k < 256 ? k : 511 - k), mid + 10 * slot, 0);
            uint8_t state[RIDERSTATE_SIZE];
            riderstate_pack(b, state);
            script += "state " + std::to_string(slot) + " " +
                      race_server_hex(state, sizeof state) + "\n";
        }
    ASSERT_TRUE(dirs.put_home("raceserver.script", script));

    // The server's clock starts far from zero, so a client that counted its
    // own ticks could not pass for one on the server's.
    const long first_tick = 1 << 20;
    Game server = start_game(dirs,
                             {"--track", "rabbithill", "--hash", race_server_hex(g_track_hash, 20),
                              "--first-tick", std::to_string(first_tick), "--start-tick",
                              std::to_string(first_tick + 13 * 128), "--script",
                              dirs.home + "raceserver.script", "--chat", "Welcome to Rabbit Hill",
                              "--until-empty", "--seconds", "300"},
                             RACE_SERVER, "server.");
    std::string port = wait_for_line(server, server.out, "port ");
    ASSERT_FALSE(port.empty()) << tmp_read_file(server.err);

    const std::string password = "e2e-hunter2";
    Game game = start_game(dirs, {"--nosound", "--connect", "127.0.0.1:" + port.substr(5),
                                  "--password", password});
    // The client is slot 0 ahead of the server's two; it races once its
    // states have come for two seconds.
    EXPECT_FALSE(wait_for_line(server, server.out, "racing 0").empty())
        << tmp_read_file(server.out) << tmp_read_file(game.err);
    const std::string log = dirs.home + "lastlog.txt";
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (tmp_read_file(log).find("] Welcome to Rabbit Hill") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(game.pid, SIGTERM);
    EXPECT_EQ(wait_game(game), 0) << tmp_read_file(game.err);
    std::string left = wait_for_line(server, server.out, "left 0 ");
    EXPECT_EQ(wait_game(server), 0) << tmp_read_file(server.err);

    std::string text = tmp_read_file(log);
    size_t at = 0;
    for (const char *line : {"] Contacting server\n", "] Sending client info\n",
                             "] Sending track acknowledgment\n", "] 3 laps\n",
                             "] Disconnecting\n"}) {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << text;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_NE(text.find("] Welcome to Rabbit Hill\n"), std::string::npos);
    EXPECT_EQ(text.find("sendto error"), std::string::npos) << text;
    // The password went out only as the client info's proof.
    for (const std::string &file : {log, dirs.home + "config", game.out, game.err})
        EXPECT_EQ(tmp_read_file(file).find(password), std::string::npos) << file;

    // It said goodbye; it took the server's clock, a state every fourth
    // tick; its last one is a rider standing on the track. How far behind
    // the server it ends is the machine's pace, not the game's: a starved
    // client loses what its frames take beyond the longest advance, and the
    // pull toward the server's clock is the stretch tested on its own.
    ASSERT_FALSE(left.empty()) << tmp_read_file(server.out);
    EXPECT_EQ(field(left, "disconnect"), "1") << left;
    long states = atol(field(left, "states").c_str());
    long state_tick = atol(field(left, "state_tick").c_str());
    long server_tick = atol(field(left, "server_tick").c_str());
    EXPECT_GT(states, 2 * 128 / 4) << left;
    EXPECT_EQ(state_tick % 4, 0) << left;
    EXPECT_GE(state_tick, first_tick) << left;
    EXPECT_LT(state_tick, server_tick + 128) << left;
    std::string state_hex = field(left, "state");
    ASSERT_EQ(state_hex.size(), 2u * RIDERSTATE_SIZE) << left;
    uint8_t state[RIDERSTATE_SIZE];
    ASSERT_TRUE(race_server_read_hex(state_hex, state, sizeof state));
    ASSERT_EQ(riderstate_unpack(b, state, RIDERSTATE_SIZE, RIDERSTATE_VERSION, 0), 1);
    const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
    EXPECT_GT(p[1], terrain_height(g_terrain, (float)p[0], (float)p[2]));

    bike_free(b);
    track_free();
    track_clear_current();
    world_destroy();
}

} // namespace
