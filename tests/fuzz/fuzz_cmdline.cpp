// The command line: the input is cut into arguments at zero bytes and parsed
// over the defaults; every value the parse promises to bound stays bounded.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/camera.h"
#include "game/cmdline.h"
#include "tests/fuzz/fuzz_support.h"

static FILE *s_err;

static std::string args(std::initializer_list<const char *> list)
{
    std::string out;
    for (const char *a : list) {
        out += a;
        out += '\0';
    }
    return out;
}

static std::vector<std::string> seeds()
{
    return {
        args({"--nosound", "--lock-fps", "60", "--rotate-lineup=-41", "demo.dem"}),
        args({"--connect", "vendril:host:5000", "--password=secret", "--track", "rabbithill"}),
        args({"--chase-center", "0,2.5,0.5", "--fake-lag", "250", "--fake-loss=150", "--"}),
        args({"--depth", "99999999999", "--draw-fps=1", "--width", "800", "--height"}),
        args({"--", "-file", "--texture-detail", "x"}),
        args({"--erode=2", "--lod-scale", "1e-30", "--detail", "inf", "a", "b"}),
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds); // PATH is empty: "--open-home" starts nothing
    s_err = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each argument its own heap block, so reading past one is seen.
    std::vector<char *> argv = {strdup("vendril")};
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == 0) {
            if (i > start || i < size) {
                char *a = (char *)malloc(i - start + 1);
                memcpy(a, data + start, i - start);
                a[i - start] = 0;
                argv.push_back(a);
            }
            start = i + 1;
        }
    }
    int argc = (int)argv.size();
    argv.push_back(nullptr);
    cmdline_reset();
    int r = cmdline_parse(argc, argv.data(), s_err);
    if (r != CMDLINE_CONTINUE && r != 0 && r != 1)
        abort();
    if (g_rotate_lineup < 0 || g_rotate_lineup >= 40 || g_net_fake_loss < 0 ||
        g_net_fake_loss > 100 || !(g_net_fake_lag >= 0.0 && g_net_fake_lag <= 1.0))
        abort();
    for (float c : g_chase_center)
        if (!std::isfinite(c))
            abort();
    // The demo name is one of the arguments.
    if (g_cmdline_demo) {
        int found = 0;
        for (int i = 1; i < argc; i++)
            found |= argv[i] == g_cmdline_demo;
        if (!found)
            abort();
    }
    cmdline_reset(); // nothing keeps pointers into the freed arguments
    for (char *a : argv)
        free(a);
    return 0;
}
