// The display-mode list and the fullscreen mode choice, without a display.
#include "platform/display.h"

#include <gtest/gtest.h>
#include <vector>

TEST(DisplayModes, ChoosesSmallestModeThatHoldsTheRequest)
{
    // The empty entry ends the list; no count is passed.
    const DisplayMode modes[] = {{640, 480, 32}, {800, 600, 32}, {1024, 768, 32},
                                 {1024, 600, 16}, {600, 800, 32}, {}};
    struct Row {
        int w, h, want_w, want_h;
    } rows[] = {
        {800, 600, 800, 600},    {900, 700, 1024, 768}, {640, 480, 640, 480},
        {1025, 768, 1920, 1080}, {2000, 100, 1920, 1080}, // none holds it: the desktop
        {0, 0, 1920, 1080},      {800, 0, 1920, 1080},   // 0: the desktop
        {1000, 600, 1024, 600},  // 1024x600 overshoots less than 1024x768
        {600, 700, 600, 800},    // 800x600 is too low; 600x800 overshoots 100
    };
    for (const Row &r : rows) {
        // Starting at -1 exposes a result that was never written, as no row expects that value.
        int w = -1, h = -1;
        kora_display_pick_mode(modes, 1920, 1080, r.w, r.h, &w, &h);
        EXPECT_EQ(w, r.want_w) << r.w << "x" << r.h;
        EXPECT_EQ(h, r.want_h) << r.w << "x" << r.h;
    }
}

TEST(DisplayModes, FirstListedWinsATie)
{
    // Both sizes exceed 800x600 by the same sum: 224 + 100 and 100 + 224 make 324. The third entry
    // repeats the first size at another depth.
    const DisplayMode modes[] = {{1024, 700, 32}, {900, 824, 32}, {1024, 700, 16}, {}};
    int w, h;
    kora_display_pick_mode(modes, 1920, 1080, 800, 600, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 700);
}

TEST(DisplayModes, ListStartsWithRegistryModeAndListsEachModeOnce)
{
    // The refresh rate is not part of a listed mode, so the 75 Hz entry below counts as a repeat
    // of this one.
    const DisplayModeInfo registry = {1280, 1024, 32, 60};
    const DisplayModeInfo raw[] = {
        {1280, 1024, 32, 75}, // the registry mode again
        {800, 600, 32, 60},  {800, 600, 32, 75},  // two refresh rates
        {800, 600, 16, 60},  {640, 480, 4, 60},   // other depth; unusable depth
        {640, 480, 24, 60},
    };
    // Room for the six raw modes, the registry mode and the closing empty entry.
    std::vector<DisplayMode> out(6 + 2);
    int n = kora_display_modes_from(&registry, raw, 6, out.data());
    // Seven modes go in; the repeated registry mode, the second refresh rate and the 4-bit mode
    // drop out.
    ASSERT_EQ(n, 4);
    const DisplayMode want[] = {{1280, 1024, 32}, {800, 600, 32}, {800, 600, 16}, {640, 480, 24}, {}};
    // Runs to n inclusive to check the closing entry as well.
    for (int i = 0; i <= n; i++) {
        EXPECT_EQ(out[i].width, want[i].width) << i;
        EXPECT_EQ(out[i].height, want[i].height) << i;
        EXPECT_EQ(out[i].bits, want[i].bits) << i;
    }

    // A depth of 12 is listed as 32. The one raw mode then equals the corrected entry, so the
    // count stays at 1.
    const DisplayModeInfo odd_registry = {1280, 1024, 12, 60};
    n = kora_display_modes_from(&odd_registry, raw, 1, out.data());
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0].width, 1280);
    EXPECT_EQ(out[0].bits, 32);
    // out still held 800x600 here from the first call, so a 0 proves that the end mark was written
    // anew.
    EXPECT_EQ(out[1].width, 0);
}
