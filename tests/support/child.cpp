/*
 * Re-executes the running test binary, with three environment marks that choose one registered
 * body and carry its index and folder. child_start forks and execs; in the new process each
 * ChildMain constructor compares its name with the mark, and the matching one runs its body and
 * exits from inside the constructor. child_run and child_kill_when_ready build on child_start and
 * reap the process.
 */
#include "tests/support/child.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

static const char CHILD_NAME[] = "VD_TEST_CHILD";
static const char CHILD_INDEX[] = "VD_TEST_CHILD_INDEX";
static const char CHILD_DIR[] = "VD_TEST_CHILD_DIR";

ChildMain::ChildMain(const char *name, ChildBody body)
{
    const char *want = getenv(CHILD_NAME);
    if (!want || strcmp(want, name))
        return;
    const char *index = getenv(CHILD_INDEX);
    const char *dir = getenv(CHILD_DIR);
    // The child's own marks go before the body reads the environment.
    std::string dir_copy = dir ? dir : "";
    // Converted before the unsetenv calls, which may invalidate pointers from getenv.
    int i = index ? atoi(index) : 0;
    unsetenv(CHILD_NAME);
    unsetenv(CHILD_INDEX);
    unsetenv(CHILD_DIR);
    int rc = body(i, dir_copy.c_str());
    // _exit skips the stdio flush and static destructors, so buffered output would be lost without
    // this.
    fflush(nullptr);
    _exit(rc);
}

int child_start(const char *name, int index, const std::string &dir,
                const std::vector<ChildEnv> &env)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        for (const ChildEnv &e : env) {
            if (e.value)
                setenv(e.name.c_str(), e.value, 1);
            else
                unsetenv(e.name.c_str());
        }
        // Set after the caller's changes, so an entry in env cannot override the marks.
        setenv(CHILD_NAME, name, 1);
        setenv(CHILD_INDEX, std::to_string(index).c_str(), 1);
        setenv(CHILD_DIR, dir.c_str(), 1);
        execl("/proc/self/exe", "child", (char *)nullptr);
        _exit(127);
    }
    return (int)pid;
}

int child_run(const char *name, int index, const std::string &dir,
              const std::vector<ChildEnv> &env)
{
    pid_t pid = child_start(name, index, dir, env);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int child_kill_when_ready(const char *name, const std::string &dir,
                          const std::vector<ChildEnv> &env, unsigned delay_us)
{
    std::string ready = dir + "/ready";
    remove(ready.c_str());
    pid_t pid = child_start(name, 0, dir, env);
    if (pid <= 0)
        return 0;
    int status = 0;
    while (access(ready.c_str(), F_OK) != 0 && waitpid(pid, &status, WNOHANG) == 0)
        usleep(200);
    usleep(delay_us);
    kill(pid, SIGKILL);
    // If the polling loop already reaped the child, waitpid fails here and the result is 0.
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}
