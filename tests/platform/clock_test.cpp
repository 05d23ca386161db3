#include "platform/clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <time.h>

namespace {

static int64_t boot_ms()
{
    timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The clock counts from the system's start, not the program's, in whole
// milliseconds, and its split agrees with the 64-bit count.
TEST(Clock, CountsMillisecondsSinceBoot)
{
    int64_t before = boot_ms();
    int s = -1, u = -1;
    ASSERT_EQ(kora_time_now(&s, &u), 1);
    int64_t ms = kora_time_ms();
    int64_t after = boot_ms();

    int64_t split = (int64_t)s * 1000 + u / 1000;
    EXPECT_LE(before, split);
    EXPECT_LE(split, ms);
    EXPECT_LE(ms, after);
    EXPECT_GE(u, 0);
    EXPECT_LT(u, 1000000);
    EXPECT_EQ(u % 1000, 0);
}

TEST(Clock, NeverGoesBack)
{
    int64_t last = kora_time_ms();
    for (int i = 0; i < 10000; i++) {
        int64_t now = kora_time_ms();
        ASSERT_LE(last, now);
        last = now;
    }
}

// A sleep whose end is not in the future returns at once. Taken as unsigned or
// by its size, each of these would sleep a second or (far) more.
TEST(Clock, SleepOfNothingOrLessReturns)
{
    const int amounts[][2] = {{0, 0}, {-1, 0}, {0, -1000000}, {0, -5000000}, {INT_MIN, 0},
                              {INT_MIN, INT_MIN}, {1, -1000000}, {-2, 999999}};
    int64_t start = boot_ms();
    for (auto &a : amounts)
        kora_time_sleep(a[0], a[1]);
    EXPECT_LT(boot_ms() - start, 1000);
}

// The sleep lasts at least the amount asked, for amounts below and above the
// two milliseconds that switch on the short-by-one sleep.
TEST(Clock, SleepLastsAtLeastTheAmount)
{
    const int amounts_us[] = {500, 1000, 2000, 3500, 20000, 1000000 + 1500};
    for (int us : amounts_us) {
        int64_t start = boot_ms();
        kora_time_sleep(us / 1000000, us % 1000000);
        EXPECT_GE((boot_ms() - start) * 1000, us - 1000) << us;
        EXPECT_GE(kora_time_ms() * 1000, start * 1000 + us) << us;
    }
}

} // namespace
