// The stream scanner: a scanf-style parser over a DataStream with its own rules.
// It peeks through the stream's pushed-back byte: the byte that ends a
// conversion or fails a match stays unread for the next read of any kind.
#pragma once

#include "assets/file.h"

// Conversions d i o x X (int; 16-bit with "h"), f (float; double with "l";
// long double with "L", "q" or "ll"), s, c, [set], n; "*" suppresses. Integers
// are 32 bits even with "l". Returns the number of assignments, or -1 when the
// input ended before the first conversion or a literal did not match.
int file_scanf(DataStream *s, const char *format, ...)
    __attribute__((format(scanf, 2, 3)));

constexpr int SCAN_SUPPRESS = 1; // read but do not store
constexpr int SCAN_SHORT = 2;    // destination is 16-bit

// One integer in the given base (0: by prefix, as the letter i), at most width
// bytes (0: no limit), stored through dest (int, or short with SCAN_SHORT).
// 1 converted, 0 no number, -1 end of input at its start.
int file_scan_int(DataStream *s, void *dest, int base, int width, int flags);
