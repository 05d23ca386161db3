// The system clock: milliseconds since the system started (monotonic, counting
// suspended time too), and sleeping by it.
#pragma once
#include <cstdint>

// Time since the system started, split into whole seconds and microseconds
// (a multiple of 1000: the clock counts milliseconds). Returns 1.
int kora_time_now(int *seconds, int *microseconds);
// The same clock as one 64-bit count of milliseconds.
int64_t kora_time_ms();
// Sleeps until that much time has passed; returns at once when the amount is
// not above zero.
void kora_time_sleep(int seconds, int microseconds);
