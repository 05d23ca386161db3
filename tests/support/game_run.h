// Runs of the real program for tests: started with a test's data folders
// and its output in files of the test's folder, waited for with patience.
// Header only.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/datadirs.h"

inline const std::string GAME = VD_TEST_BIN_DIR "/game/vendril";
// Generous: a sanitised build on a busy machine starts slowly.
constexpr auto PATIENCE = std::chrono::seconds(120);

struct Game {
    pid_t pid = -1;
    std::string out, err;
};

// Starts a program (the game unless told) with the data folders'
// environment (DataDirs set it in this process) and its output going to
// files in the test's folder, named after `tag`.
inline Game start_game(const DataDirs &dirs, const std::vector<std::string> &args,
                       const std::string &program = GAME, const std::string &tag = "")
{
    Game g;
    g.out = dirs.root.at(tag + "stdout");
    g.err = dirs.root.at(tag + "stderr");
    setenv("KORA_OPTIONS", "[messagebox:no]", 1);
    unsetenv("KORA_LOGFILE");
    g.pid = fork();
    if (g.pid == 0) {
        int out = open(g.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(g.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv{(char *)program.c_str()};
        for (const std::string &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return g;
}

// The exit status; -1 when it died by a signal or had to be killed.
inline int wait_game(Game &g)
{
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    int status = 0;
    while (waitpid(g.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(g.pid, SIGKILL);
            waitpid(g.pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
