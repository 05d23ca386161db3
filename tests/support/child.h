// Runs a piece of a test in a fresh process of the test program, for code with
// state set up once per process (the log, the options).
#pragma once
#include <string>
#include <vector>

struct ChildEnv {
    std::string name;
    const char *value; // NULL unsets the variable
};

// A child's work: case index and folder as given to child_run; the result is
// the child's exit status.
using ChildBody = int (*)(int index, const char *dir);

// Declared at namespace scope in a test file, after whatever the body reads.
// In a process started by child_run for this name, runs the body at once,
// before any test, and ends the process with its result.
struct ChildMain {
    ChildMain(const char *name, ChildBody body);
};

// Starts this test program afresh with the environment changes, running only
// the named body. Returns the child's exit status, or -1 when it died by a
// signal or could not start.
int child_run(const char *name, int index, const std::string &dir,
              const std::vector<ChildEnv> &env);

// Starts the child like child_run without waiting for it (for tests that
// signal or kill it): its process id, or -1 when it could not start.
int child_start(const char *name, int index, const std::string &dir,
                const std::vector<ChildEnv> &env);

// Starts the child like child_start, waits until it has written dir/ready
// (the mark that its work is under way), lets it run `delay_us` more and
// kills it outright. 1 when the kill ended it; 0 when it could not start or
// ended by itself first. The mark is removed before the start.
int child_kill_when_ready(const char *name, const std::string &dir,
                          const std::vector<ChildEnv> &env, unsigned delay_us);
