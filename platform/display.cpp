/*
 * Builds the list of display modes once and picks a fullscreen size from such a list.
 * kora_display_modes_from filters the host's modes by colour depth and drops duplicates, and
 * kora_display_modes keeps the result in a global for later calls. kora_display_pick_mode takes
 * its list as a parameter and walks it up to the all-zero entry, so it does not depend on that
 * global.
 */
#include "platform/display.h"

#include <cstdlib>
#include <mutex>

#include "platform/host/host_video.h"
#include "platform/log.h"

static DisplayMode *g_kora_display_modes;

static int mode_bits_listed(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The refresh rate is not compared: a registry mode of 1920x1080x32 followed by found modes
// 1920x1080x32@60, 1920x1080x32@144 and 1280x720x32@60 gives two entries.
int kora_display_modes_from(const DisplayModeInfo *registry, const DisplayModeInfo *modes,
                            int count, DisplayMode *out)
{
    int n = 0;
    if (registry) {
        const DisplayModeInfo &r = *registry;
        if (mode_bits_listed(r.bits)) {
            out[n++] = DisplayMode{r.width, r.height, r.bits};
            kora_log("Registry mode is %dx%dx%d@%dhz\n", r.width, r.height, r.bits, r.refresh);
        } else {
            kora_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", r.width, r.height, r.bits,
                     r.refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const DisplayModeInfo &m = modes[i];
        if (!mode_bits_listed(m.bits)) {
            kora_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits,
                     m.refresh);
            continue;
        }
        int seen = 0;
        for (int j = 0; j < n && !seen; j++)
            seen = out[j].width == m.width && out[j].height == m.height && out[j].bits == m.bits;
        if (seen)
            continue;
        out[n++] = DisplayMode{m.width, m.height, m.bits};
        kora_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.refresh);
    }
    out[n] = DisplayMode{};
    return n;
}

const DisplayMode *kora_display_modes()
{
    static std::once_flag once;
    // Threads that ask at the same time wait here until one of them has set the pointer.
    std::call_once(once, [] {
        int count = host_display_modes(nullptr, 0);
        if (count < 0)
            count = 0;
        // The extra raw entry keeps the size above zero when count is 0, as calloc may return null
        // for an empty request. The list needs two more: the registry mode and the end entry.
        DisplayModeInfo *raw = (DisplayModeInfo *)calloc((size_t)count + 1, sizeof *raw);
        DisplayMode *list = (DisplayMode *)calloc((size_t)count + 2, sizeof *list);
        if (!raw || !list) {
            free(raw);
            free(list);
            // Out of memory leaves an empty but terminated list for the rest of the run, since
            // call_once does not run the lambda again.
            static DisplayMode none[1] = {};
            g_kora_display_modes = none;
            return;
        }
        count = host_display_modes(raw, count);
        DisplayModeInfo registry;
        int have = host_display_current(&registry);
        kora_display_modes_from(have ? &registry : nullptr, raw, count, list);
        free(raw);
        g_kora_display_modes = list;
    });
    return g_kora_display_modes;
}

void kora_display_pick_mode(const DisplayMode *modes, int desktop_width, int desktop_height,
                            int width, int height, int *out_width, int *out_height)
{
    *out_width = desktop_width;
    *out_height = desktop_height;
    if (width == 0 || height == 0)
        return;
    int best_w = 1000000, best_h = 1000000;
    for (const DisplayMode *m = modes; m && m->width; m++) {
        if (m->width < width || m->height < height)
            continue;
        // The request is subtracted on both sides, so this compares width plus height. For
        // 800x600, 1024x768 overshoots by 392 and 1280x720 by 600, so 1024x768 wins. Depth plays
        // no part.
        if (m->width + m->height - width - height < best_w + best_h - width - height) {
            best_w = m->width;
            best_h = m->height;
        }
    }
    // An unchanged starting value means that no mode was large enough, and the desktop size set
    // above stays.
    if (best_w != 1000000) {
        *out_width = best_w;
        *out_height = best_h;
    }
}

int kora_desktop_size(int *width, int *height)
{
    DisplayModeInfo m;
    if (!host_display_current(&m)) {
        *width = 640;
        *height = 480;
        // The outputs are usable either way; 0 tells the caller that the size was not read from
        // the system.
        return 0;
    }
    *width = m.width;
    *height = m.height;
    return 1;
}
