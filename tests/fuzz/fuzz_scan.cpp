// The stream scanner: the input is a data file read through file_scanf with
// the conversions the readers use, each format again and again to the end.
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/scan.h"
#include "tests/fuzz/fuzz_support.h"

// One scan of the format at the stream's place; its result.
typedef int (*ScanStep)(DataStream *s);

// Exact-size destinations: a conversion that writes past its width lands
// outside them, where the address sanitizer sees it.
static int scan_numbers(DataStream *s)
{
    int i;
    float f;
    double d;
    long double ld;
    short h;
    return file_scanf(s, "%d %f %lf %Lf %hd", &i, &f, &d, &ld, &h);
}

static int scan_bases(DataStream *s)
{
    int x, o, i;
    unsigned n = 0;
    int r = file_scanf(s, "%x %o %i%n", (unsigned *)&x, (unsigned *)&o, &i, (int *)&n);
    return r;
}

static int scan_words(DataStream *s)
{
    char *a = (char *)malloc(16), *b = (char *)malloc(4);
    int r = file_scanf(s, "%15s %3s", a, b);
    free(a);
    free(b);
    return r;
}

static int scan_sets(DataStream *s)
{
    char *hash = (char *)malloc(2), *word = (char *)malloc(9), *rest = (char *)malloc(33);
    int r = file_scanf(s, " %1[#]%*[^\n]", hash);
    if (r != 1)
        r = file_scanf(s, "%8[a-z_A-Z0-9-]%32[^\n]", word, rest);
    free(hash);
    free(word);
    free(rest);
    return r;
}

static int scan_chars(DataStream *s)
{
    char *c = (char *)malloc(3);
    int n = -1;
    int r = file_scanf(s, "%3c%n", c, &n);
    if (r == 1 && n != 3)
        abort(); // three bytes were taken
    free(c);
    return r;
}

// The record forms of the track files.
static int scan_records(DataStream *s)
{
    float v[7];
    char *a = (char *)malloc(1024), *b = (char *)malloc(1024), *c = (char *)malloc(1024);
    int r = file_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3],
                       a, b, c);
    if (r <= 0)
        r = file_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4],
                       &v[5], &v[6]);
    free(a);
    free(b);
    free(c);
    return r;
}

static int scan_header(DataStream *s)
{
    int version = 0, count = 0;
    float f[3];
    int r = file_scanf(s, "ZM%d", &version);
    if (r != 1)
        r = file_scanf(s, "%d %f %f %f ", &count, &f[0], &f[1], &f[2]);
    return r;
}

static int scan_suppressed(DataStream *s)
{
    int n = -1;
    int r = file_scanf(s, "%*d %*f %*s %*3c%n", &n);
    if (r > 0)
        abort(); // suppressed conversions assign nothing
    return n >= 0 ? 1 : r;
}

static const ScanStep STEPS[] = {
    scan_numbers, scan_bases, scan_words, scan_sets, scan_chars, scan_records, scan_header,
    scan_suppressed,
};
static const int MAX_RESULT[] = {5, 3, 2, 2, 1, 7, 4, 1};

static std::vector<std::string> seeds()
{
    return {
        "12 3.5 -2.25e3 1e300 -7\n0x1f 017 -0x10\n",
        "# comment\nword_1 rest of the line\nabc",
        "[1.5 2 -3] 0.25 @model.zm @texture.png null\n10 [1 2 3] [0 0 1]\n",
        "ZM2 3 bones\n6 1.0 -5 5\n",
        "1e4933 -1e-4933 .5 5. - + 99999999999999999999 0x 08 1e+ \t\v\f\r\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@input", data, size))
        return 0;
    for (size_t k = 0; k < sizeof STEPS / sizeof STEPS[0]; k++) {
        DataStream *s = fuzz_open("@input");
        // Each pass either stops or moves on: a byte is consumed per round at
        // least, so the loop ends within the input's length.
        for (size_t round = 0; round <= size + 1; round++) {
            int before = s->position - (s->pushback >= 0);
            int r = STEPS[k](s);
            if (r < -1 || r > MAX_RESULT[k])
                abort();
            int after = s->position - (s->pushback >= 0);
            if (after < before || after > (int)size)
                abort();
            if (r <= 0 || after == before)
                break;
        }
        file_close(s);
    }
    return 0;
}
