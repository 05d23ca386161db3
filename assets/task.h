// Work that runs beside its caller: on a thread of its own, or at once when no
// thread can be started. finish(), and the end of the Task's scope, wait for
// it. The work must touch nothing the caller uses meanwhile.
#pragma once
#include <system_error>
#include <thread>

struct Task {
    std::thread thread;

    template <class Work> void start(Work work)
    {
        try {
            thread = std::thread(work);
        } catch (const std::system_error &) {
            work();
        }
    }
    void finish()
    {
        if (thread.joinable())
            thread.join();
    }
    ~Task() { finish(); }
};
