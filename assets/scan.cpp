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

// One conversion as the format gives it: "%" [*] [width] [h|l|ll|L|q] letter.
struct Conversion {
    int width, suppress, is_short, longs;
    char letter; // 0 when the format ends after "%"
};

// What a conversion did. The scan goes on after STORED and MATCHED; it ends
// with the count after STOP, and with -1 instead of 0 after END.
enum Outcome { CONV_STORED, CONV_MATCHED, CONV_STOP, CONV_END };

// Reads the conversion after a "%"; returns the format position behind it.
static const char *parse_conversion(const char *f, Conversion *c)
{
    *c = Conversion{};
    for (;; f++) {
        if (*f >= '0' && *f <= '9')
            c->width = c->width * 10 + (*f - '0');
        else if (*f == '*')
            c->suppress = 1;
        else if (*f == 'h')
            c->is_short = 1;
        else if (*f == 'l')
            c->longs++;
        else if (*f == 'L' || *f == 'q')
            c->longs = 2;
        else
            break;
    }
    c->letter = *f;
    return *f ? f + 1 : f;
}

static Outcome stored(const Conversion &c)
{
    return c.suppress ? CONV_MATCHED : CONV_STORED;
}

static Outcome convert_int(DataStream *s, const Conversion &c, void *dest)
{
    skip_space(s);
    char l = c.letter;
    int base = l == 'd' ? 10 : l == 'i' ? 0 : l == 'o' ? 8 : 16;
    int flags = (c.suppress ? SCAN_SUPPRESS : 0) | (c.is_short ? SCAN_SHORT : 0);
    int r = file_scan_int(s, dest, base, c.width, flags);
    if (r < 0)
        return CONV_END;
    return r ? stored(c) : CONV_STOP;
}

static Outcome convert_float(DataStream *s, const Conversion &c, void *dest)
{
    skip_space(s);
    if (peek(s) < 0)
        return CONV_END;
    long double value;
    if (!scan_float(s, c.width, &value))
        return CONV_STOP;
    if (c.suppress)
        return CONV_MATCHED;
    // Numbers read from data are finite in the type that keeps them too:
    // 1e39 fits a long double but not a float.
    if (c.longs == 1 ? !std::isfinite((double)value)
                     : c.longs == 0 && !std::isfinite((float)value))
        return CONV_STOP;
    if (c.longs >= 2)
        *(long double *)dest = value;
    else if (c.longs == 1)
        *(double *)dest = (double)value;
    else
        *(float *)dest = (float)value;
    return CONV_STORED;
}

static Outcome convert_string(DataStream *s, const Conversion &c, char *out)
{
    skip_space(s);
    if (peek(s) < 0)
        return CONV_END;
    int n = 0, ch;
    while ((c.width == 0 || n < c.width) && (ch = peek(s)) >= 0 && !is_space(ch)) {
        consume(s);
        if (out)
            out[n] = (char)ch;
        n++;
    }
    if (out)
        out[n] = 0;
    return stored(c);
}

static Outcome convert_chars(DataStream *s, const Conversion &c, char *out)
{
    if (peek(s) < 0)
        return CONV_END;
    int want = c.width > 0 ? c.width : 1;
    for (int n = 0; n < want; n++) {
        int ch = peek(s);
        if (ch < 0)
            return CONV_STOP;
        consume(s);
        if (out)
            out[n] = (char)ch;
    }
    return stored(c);
}

static Outcome convert_set(DataStream *s, const Conversion &c, char *out, const char **f)
{
    unsigned char member[256];
    const char *after = parse_set(*f, member);
    if (!after)
        return CONV_STOP;
    *f = after;
    if (peek(s) < 0)
        return CONV_END;
    int n = 0, ch;
    while ((c.width == 0 || n < c.width) && (ch = peek(s)) >= 0 && member[ch]) {
        consume(s);
        if (out)
            out[n] = (char)ch;
        n++;
    }
    // A suppressed set ends the scan, whatever it matched.
    if (c.suppress || n == 0)
        return CONV_STOP;
    out[n] = 0;
    return CONV_STORED;
}

static Outcome convert_count(DataStream *s, const Conversion &c, void *dest, int start)
{
    if (!c.suppress) {
        int count = consumed(s) - start;
        if (c.is_short)
            *(short *)dest = (short)count;
        else
            *(int *)dest = count;
    }
    return CONV_MATCHED;
}

static Outcome convert(DataStream *s, const Conversion &c, void *dest, const char **f, int start)
{
    switch (c.letter) {
    case 'd': case 'i': case 'o': case 'x': case 'X':
        return convert_int(s, c, dest);
    case 'f':
        return convert_float(s, c, dest);
    case 's':
        return convert_string(s, c, (char *)dest);
    case 'c':
        return convert_chars(s, c, (char *)dest);
    case '[':
        return convert_set(s, c, (char *)dest, f);
    case 'n':
        return convert_count(s, c, dest, start);
    default:
        return CONV_STOP;
    }
}

static int scan_format(DataStream *s, const char *f, va_list ap)
{
    int assigned = 0;
    int start = consumed(s);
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
                return -1;
            consume(s);
            f++;
            continue;
        }
        Conversion c;
        f = parse_conversion(f + 1, &c);
        void *dest = NULL;
        if (!c.suppress && c.letter && strchr("dioxXfsc[n", c.letter))
            dest = va_arg(ap, void *);
        switch (convert(s, c, dest, &f, start)) {
        case CONV_STORED:
            assigned++;
            break;
        case CONV_MATCHED:
            break;
        case CONV_STOP:
            return assigned;
        case CONV_END:
            return assigned ? assigned : -1;
        }
    }
    return assigned;
}

int file_scanf(DataStream *s, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int result = scan_format(s, format, ap);
    va_end(ap);
    return result;
}
