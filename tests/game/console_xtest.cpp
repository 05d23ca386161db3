// The console in the running game, typed into through the X server with
// xdotool: a windowed 800 x 512 game at a locked 30 frames a second on the
// generated data, no track loaded. The Chat key opens the console without
// its own character landing in the input; what is typed then is the line
// that runs, and Esc and the Chat key again give a fresh input.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/x_window.h"

using namespace std::chrono_literals;

namespace {

constexpr auto PATIENCE = 120s; // a sanitised build on a busy machine starts slowly

struct Game {
    DataDirs dirs{VD_TEST_DATA_DIR};
    pid_t pid = -1;
    unsigned long window = 0;

    Game() { EXPECT_TRUE(dirs.put_home("config", "video_mode=Windowed\nxres=800\nyres=512\n")); }
    ~Game()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string log() const { return tmp_read_file(dirs.home + "lastlog.txt"); }

    bool start()
    {
        setenv("KORA_OPTIONS", "[messagebox:no]", 1);
        unsetenv("KORA_LOGFILE");
        const char *argv[] = {VD_TEST_BIN_DIR "/game/vendril", "--nosound", "--lock-fps", "30",
                              nullptr};
        std::string errors = dirs.root.at("stderr");
        pid = fork();
        if (pid == 0) {
            int out = open("/dev/null", O_WRONLY);
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            execv(argv[0], (char **)argv);
            _exit(127);
        }
        return wait_until(PATIENCE, [&] { return (window = x_window_of_pid(pid)) != 0; });
    }
    int close_and_wait()
    {
        if (!gl_test_send_close(window))
            return -1;
        int status = 0;
        if (!wait_until(PATIENCE, [&] { return waitpid(pid, &status, WNOHANG) == pid; }))
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The display has no window manager: the window is given the focus.
    bool send(const std::string &commands) const
    {
        return x_window_send(window, commands.c_str());
    }
    // The console's input box is drawn in the selected item's light grey
    // across the bottom of the window.
    bool console_shown() const
    {
        long rgb = x_window_pixel(window, 400, 500);
        return rgb >= 0 && (rgb >> 16 & 0xff) > 150 && (rgb >> 8 & 0xff) > 150 && (rgb & 0xff) > 150;
    }
    // Presses the Chat key, which opens the console when no menu is open,
    // and waits for it to show.
    bool open_console() const
    {
        return send("key t") && wait_until(PATIENCE, [&] { return console_shown(); });
    }
    int count_in_log(const std::string &text) const
    {
        std::string l = log();
        int n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1))
            n++;
        return n;
    }
    template <class F> bool wait_until(std::chrono::seconds patience, F done) const
    {
        auto deadline = std::chrono::steady_clock::now() + patience;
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

bool have_display()
{
    return getenv("DISPLAY") && system("command -v xdotool >/dev/null") == 0;
}

TEST(ConsoleX, TheChatKeyOpensAnEmptyInputAndTypedLinesRun)
{
    if (!have_display())
        GTEST_SKIP() << "needs the test display and xdotool";
    Game g;
    ASSERT_TRUE(g.start()) << tmp_read_file(g.dirs.root.at("stderr"));
    // The game starts at its main menu, which takes the keys pressed over
    // it: Esc closes it first (the window takes events in order).
    ASSERT_TRUE(g.send("key Escape"));
    ASSERT_TRUE(g.open_console()) << g.log();
    // A "t" left behind by the Chat key would make the line chat, which
    // offline says "Not connected to server".
    ASSERT_TRUE(g.send("type --delay 20 /togglespy"));
    ASSERT_TRUE(g.send("key Return"));
    ASSERT_TRUE(g.wait_until(PATIENCE, [&] {
        return g.count_in_log("] Spy mode ON\n") + g.count_in_log("Not connected to server") > 0;
    }));
    ASSERT_EQ(g.count_in_log("] Spy mode ON\n"), 1) << g.log();

    // Closed and opened again: the input is empty once more, and the
    // history brings the line back.
    ASSERT_TRUE(g.send("key Escape"));
    ASSERT_TRUE(g.wait_until(PATIENCE, [&] { return !g.console_shown(); }));
    ASSERT_TRUE(g.open_console()) << g.log();
    ASSERT_TRUE(g.send("type --delay 20 /togglespy"));
    ASSERT_TRUE(g.send("key Return"));
    ASSERT_TRUE(g.wait_until(PATIENCE, [&] { return g.count_in_log("] Spy mode OFF\n") == 1; }))
        << g.log();
    ASSERT_TRUE(g.send("key Up key Return"));
    ASSERT_TRUE(g.wait_until(PATIENCE, [&] { return g.count_in_log("] Spy mode ON\n") == 2; }))
        << g.log();

    EXPECT_EQ(g.close_and_wait(), 0) << tmp_read_file(g.dirs.root.at("stderr"));
    EXPECT_EQ(g.count_in_log("Not connected to server"), 0) << g.log();
    EXPECT_EQ(g.count_in_log("No one likes a spammer"), 0) << g.log();
}

} // namespace
