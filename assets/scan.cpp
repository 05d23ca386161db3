// The stream scanner: its own scanf dialect over a DataStream, reading byte by
// byte with the stream's one byte of look-ahead.
#include "assets/scan.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

// The next byte without consuming it (it waits in the pushed-back byte).
static int peek(DataStream *s)
{
    if (s->pushback < 0)
        s->pushback = file_getc(s);
    return s->pushback;
}

static void consume(DataStream *s)
{
    s->pushback = -1;
}

// Bytes consumed so far: the peeked byte is counted in the position already.
static int consumed(DataStream *s)
{
    return s->position - (s->pushback >= 0 ? 1 : 0);
}

static int is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static void skip_space(DataStream *s)
{
    while (is_space(peek(s)))
        consume(s);
}

static int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Reads inside a conversion's width; left is the bytes the width still allows,
// -1 for no limit. At 0 the next byte reads as the end of input.
static int next_within(DataStream *s, int left)
{
    return left != 0 ? peek(s) : -1;
}

static void take_within(DataStream *s, int *left)
{
    consume(s);
    if (*left > 0)
        (*left)--;
}

int file_scan_int(DataStream *s, void *dest, int base, int width, int flags)
{
    int left = width > 0 ? width : -1; // bytes the width still allows; -1 no limit
    int c = peek(s);
    if (c < 0)
        return -1;
    int negative = 0;
    if (c == '-' || c == '+') {
        negative = c == '-';
        take_within(s, &left);
    }
    int digits = 0;
    if (base == 0) {
        c = next_within(s, left);
        if (c >= '1' && c <= '9') {
            base = 10;
        } else if (c == '0') {
            take_within(s, &left);
            digits = 1;
            base = 8;
            c = next_within(s, left);
            if (c == 'x' || c == 'X') {
                take_within(s, &left);
                digits = 0;
                base = 16;
            }
        } else {
            return 0;
        }
    }
    unsigned value = 0;
    // The end of input (-1) is no digit in any base.
    for (int d; (d = digit_value(next_within(s, left))) < base;) {
        take_within(s, &left);
        value = value * (unsigned)base + (unsigned)d;
        digits++;
    }
    if (!digits)
        return 0;
    if (negative)
        value = 0u - value;
    if (!(flags & SCAN_SUPPRESS)) {
        if (flags & SCAN_SHORT)
            *(short *)dest = (short)value;
        else
            *(int *)dest = (int)value;
    }
    return 1;
}

// 10^(2^k) for k = 0..12.
static const long double POWERS_OF_TEN[] = {
    1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L,
    1e512L, 1e1024L, 1e2048L, 1e4096L,
};
static const int POWER_COUNT = (int)(sizeof POWERS_OF_TEN / sizeof POWERS_OF_TEN[0]);
static const int EXPONENT_LIMIT = 100000; // far past any finite value

// Reads a decimal number into *out; 0 when not even a digit or a point was
// read, or when the value is not finite (numbers read from data are finite).
static int scan_float(DataStream *s, int width, long double *out)
{
    int left = width > 0 ? width : -1;
    int negative = 0, c = next_within(s, left);
    if (c == '-' || c == '+') {
        negative = c == '-';
        take_within(s, &left);
    }
    long double mantissa = 0;
    int exponent = 0, seen = 0, point = 0;
    for (;;) {
        c = next_within(s, left);
        if (c >= '0' && c <= '9') {
            take_within(s, &left);
            mantissa = mantissa * 10 + (c - '0');
            if (point && exponent > -EXPONENT_LIMIT)
                exponent--;
            seen = 1;
        } else if (c == '.' && !point) {
            take_within(s, &left);
            point = seen = 1;
        } else {
            break;
        }
    }
    if (!seen)
        return 0;
    c = next_within(s, left);
    if (c == 'e' || c == 'E') {
        take_within(s, &left);
        int exp_negative = 0, e = 0;
        c = next_within(s, left);
        if (c == '-' || c == '+') {
            exp_negative = c == '-';
            take_within(s, &left);
        }
        while ((c = next_within(s, left)) >= '0' && c <= '9') {
            take_within(s, &left);
            if (e < EXPONENT_LIMIT)
                e = e * 10 + (c - '0');
        }
        exponent += exp_negative ? -e : e;
    }
    long double power = 1;
    int magnitude = exponent < 0 ? -exponent : exponent;
    for (int k = 0; magnitude && k < POWER_COUNT; k++, magnitude >>= 1)
        if (magnitude & 1)
            power *= POWERS_OF_TEN[k];
    if (magnitude)
        power = INFINITY;
    long double value = exponent < 0 ? mantissa / power : mantissa * power;
    if (!std::isfinite(value))
        return 0;
    *out = negative ? -value : value;
    return 1;
}

// Parses the set after "[" into member[]; returns the format position behind
// its closing "]", NULL when there is none.
static const char *parse_set(const char *f, unsigned char member[256])
{
    int negate = 0;
    if (*f == '^') {
        negate = 1;
        f++;
    }
    memset(member, 0, 256);
    const char *start = f;
    while (*f && (*f != ']' || f == start)) {
        unsigned char lo = (unsigned char)*f;
        if (f[1] == '-' && f[2] && f[2] != ']') {
            unsigned char hi = (unsigned char)f[2];
            for (int c = lo; c <= hi; c++)
                member[c] = 1;
            f += 3;
        } else {
            member[lo] = 1;
            f++;
        }
    }
    if (*f != ']')
        return NULL;
    if (negate)
        for (int c = 0; c < 256; c++)
            member[c] = !member[c];
    return f + 1;
}

int file_scanf(DataStream *s, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int assigned = 0;
    int start = consumed(s);
    const char *f = format;
    // End of input where a conversion starts: the count, or -1 when none.
#define END_OF_INPUT() do { va_end(ap); return assigned ? assigned : -1; } while (0)
#define FINISH(result) do { va_end(ap); return (result); } while (0)
    while (*f) {
        if (is_space((unsigned char)*f)) {
            skip_space(s);
            f++;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%')
                f++;
            if (peek(s) != (unsigned char)*f)
                FINISH(-1);
            consume(s);
            f++;
            continue;
        }
        f++;
        int width = 0, suppress = 0, is_short = 0, longs = 0;
        for (;; f++) {
            if (*f >= '0' && *f <= '9')
                width = width * 10 + (*f - '0');
            else if (*f == '*')
                suppress = 1;
            else if (*f == 'h')
                is_short = 1;
            else if (*f == 'l')
                longs++;
            else if (*f == 'L' || *f == 'q')
                longs = 2;
            else
                break;
        }
        char letter = *f;
        if (letter)
            f++;
        void *dest = NULL;
        if (!suppress && letter != 'n' && strchr("dioxXfsc[", letter) && letter)
            dest = va_arg(ap, void *);
        switch (letter) {
        case 'd': case 'i': case 'o': case 'x': case 'X': {
            skip_space(s);
            int base = letter == 'd' ? 10 : letter == 'i' ? 0 : letter == 'o' ? 8 : 16;
            int flags = (suppress ? SCAN_SUPPRESS : 0) | (is_short ? SCAN_SHORT : 0);
            int r = file_scan_int(s, dest, base, width, flags);
            if (r < 0)
                END_OF_INPUT();
            if (r == 0)
                FINISH(assigned);
            assigned += !suppress;
            break;
        }
        case 'f': {
            skip_space(s);
            if (peek(s) < 0)
                END_OF_INPUT();
            long double value;
            if (!scan_float(s, width, &value))
                FINISH(assigned);
            if (!suppress) {
                // Numbers read from data are finite in the type that keeps
                // them too: 1e39 fits a long double but not a float.
                if (longs == 1 ? !std::isfinite((double)value)
                               : longs == 0 && !std::isfinite((float)value))
                    FINISH(assigned);
                if (longs >= 2)
                    *(long double *)dest = value;
                else if (longs == 1)
                    *(double *)dest = (double)value;
                else
                    *(float *)dest = (float)value;
                assigned++;
            }
            break;
        }
        case 's': {
            skip_space(s);
            if (peek(s) < 0)
                END_OF_INPUT();
            char *out = (char *)dest;
            int n = 0, c;
            while ((width == 0 || n < width) && (c = peek(s)) >= 0 && !is_space(c)) {
                consume(s);
                if (out)
                    out[n] = (char)c;
                n++;
            }
            if (out)
                out[n] = 0;
            assigned += !suppress;
            break;
        }
        case 'c': {
            if (peek(s) < 0)
                END_OF_INPUT();
            char *out = (char *)dest;
            int want = width > 0 ? width : 1;
            for (int n = 0; n < want; n++) {
                int c = peek(s);
                if (c < 0)
                    FINISH(assigned);
                consume(s);
                if (out)
                    out[n] = (char)c;
            }
            assigned += !suppress;
            break;
        }
        case '[': {
            unsigned char member[256];
            const char *after = parse_set(f, member);
            if (!after)
                FINISH(assigned);
            f = after;
            if (peek(s) < 0)
                END_OF_INPUT();
            char *out = (char *)dest;
            int n = 0, c;
            while ((width == 0 || n < width) && (c = peek(s)) >= 0 && member[c]) {
                consume(s);
                if (out)
                    out[n] = (char)c;
                n++;
            }
            if (suppress)
                FINISH(assigned);
            if (n == 0)
                FINISH(assigned);
            out[n] = 0;
            assigned++;
            break;
        }
        case 'n': {
            if (!suppress) {
                int count = consumed(s) - start;
                if (is_short)
                    *va_arg(ap, short *) = (short)count;
                else
                    *va_arg(ap, int *) = count;
            }
            break;
        }
        default:
            FINISH(assigned);
        }
    }
#undef END_OF_INPUT
#undef FINISH
    va_end(ap);
    return assigned;
}
