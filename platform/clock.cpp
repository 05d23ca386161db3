#include "platform/clock.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

int64_t kora_time_ms()
{
    timespec ts;
    // Boot time keeps counting across suspend, like the system's tick counter.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int kora_time_now(int *seconds, int *microseconds)
{
    int64_t ms = kora_time_ms();
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

void kora_time_sleep(int seconds, int microseconds)
{
    int64_t amount_us = (int64_t)seconds * 1000000 + microseconds;
    if (amount_us <= 0)
        return;
    int64_t end_us = kora_time_ms() * 1000 + amount_us;

    // Sleep one millisecond short of the amount, then yield up to the end, so
    // that a coarse sleep never overshoots by a whole tick.
    int64_t ms = amount_us / 1000;
    if (ms >= 2)
        ms -= 1;
    if (ms > 0) {
        timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    while (kora_time_ms() * 1000 < end_us)
        sched_yield();
}
