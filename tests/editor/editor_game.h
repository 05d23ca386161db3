// The game itself on the test display, driven through the X server with
// xdotool: a windowed 800 x 512 game at a locked 30 frames a second on the
// editor's flat fixture track in the per-user folder, started with
// "--editor"; its log, its window and its pixels.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/editor/editor_fixture.h"
#include "tests/support/gl_window.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;

constexpr auto PATIENCE = 120s; // a sanitised build on a busy machine starts slowly

// ---- The game ----

const std::string GAME = VD_TEST_BIN_DIR "/game/vendril";

// Starts the program with the data folders' environment (DataDirs set it in
// this process); its standard output goes to `video` when given, its errors
// to `errors`.
pid_t start_game(bool record, const std::string &video, const std::string &errors)
{
    std::vector<std::string> args = {GAME,      "--nosound", "--debug",    "--track", "fix",
                                     "--editor", "--lock-fps", "30"};
    if (record)
        args.push_back("--record-video");
    // Everything the child needs is made before the fork: the video reader
    // runs on a thread of its own.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    const char *out_path = record ? video.c_str() : "/dev/null";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path, O_WRONLY);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0)
            _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int brightness(long rgb)
{
    return rgb < 0 ? -1 : (int)((rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff));
}

// A game run with its folders, its window and its log.
struct Game {
    DataDirs dirs{VD_TEST_DATA_DIR};
    std::string track; // the per-user track folder
    int pid = -1;
    unsigned long window = 0;

    Game()
    {
        track = dirs.home + "fix";
        TrackFixture f = editor_track_fixture();
        f.tileinfo = "texture @rabbithill/grass.png\naddtile\n";
        f.tilemap.assign((size_t)1 << (2 * f.order), 0);
        EXPECT_TRUE(terrain_fixture_write(track, f));
        EXPECT_TRUE(dirs.put_home("config", "video_mode=Windowed\nxres=800\nyres=512\n"));
    }
    ~Game()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string log() const { return tmp_read_file(dirs.home + "lastlog.txt"); }
    // What a failed step shows: the game's errors and the end of its log.
    std::string said() const
    {
        std::string l = log();
        return tmp_read_file(dirs.root.at("stderr")) + l.substr(l.size() > 3000 ? l.size() - 3000 : 0);
    }

    // Starts the game and waits for its window; false when none came.
    bool start(bool record)
    {
        setenv("KORA_OPTIONS", "[messagebox:no]", 1);
        unsetenv("KORA_LOGFILE");
        pid = start_game(record, dirs.root.at("video"), dirs.root.at("stderr"));
        if (!wait_until([&] { return (window = x_window_of_pid(pid)) != 0; }))
            return false;
        // Start-up opens the main menu; Esc closes it, back to the view.
        return send("key Escape");
    }
    // The exit status after the window's close request; -1 when it had to
    // be killed.
    int close_and_wait()
    {
        if (!gl_test_send_close(window))
            return -1;
        auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Sends xdotool commands to the window, giving it the focus first: the
    // display is this program's own, but has no window manager to give it.
    bool send(const std::string &commands) const
    {
        return x_window_send(window, commands.c_str());
    }
    bool point_at(int x, int y) const
    {
        return send("mousemove --window " + std::to_string(window) + " " + std::to_string(x) +
                    " " + std::to_string(y));
    }
    // Waits for the log to hold the text; false when the game ends first.
    bool wait_for_log(const std::string &text) const
    {
        return wait_until([&] { return log().find(text) != std::string::npos; });
    }
    template <class F> bool wait_until(F done) const
    {
        auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) != 0)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

// The current mode's button, "Raise", is drawn lit at the panel's top left
// (left of its text, at (10, 4)), and the panel shades the map below its
// widgets. The lit pixel alone is not enough: "--debug" writes the log over
// that corner before the view opens. `pixel` reads (x, y) as 0xRRGGBB.
template <class P> bool panel_shown(P pixel)
{
    int shade = brightness(pixel(80, 420)), map = brightness(pixel(400, 420));
    return brightness(pixel(10, 4)) > 3 * 170 && shade > 0 && shade * 10 < map * 6;
}

// The button of the mode in panel slot `slot` drawn lit.
template <class P> bool mode_lit(P pixel, int slot)
{
    return brightness(pixel(10, 4 + 12 * slot)) > 3 * 170;
}

bool have_display()
{
    return getenv("DISPLAY") && system("command -v xdotool >/dev/null") == 0;
}

} // namespace
