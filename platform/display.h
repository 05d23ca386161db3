// Display modes: the list the system offers, and the fullscreen size picked
// for a request.
#pragma once

// One display mode; a list ends with an all-zero entry.
struct DisplayMode {
    int width, height, bits;
};

// A mode as the system reports it, refresh rate included.
struct DisplayModeInfo {
    int width, height, bits, refresh;
};

// The display modes, built on first use and kept for the run.
const DisplayMode *kora_display_modes();
// Builds a mode list from what the system reports: the registry (current) mode
// first, then each listed mode once per width, height and bits, only 8, 15,
// 16, 24 and 32 bits; ends with an all-zero entry. `out` has room for
// count + 2 entries. Returns the number of modes listed.
int kora_display_modes_from(const DisplayModeInfo *registry, const DisplayModeInfo *modes,
                            int count, DisplayMode *out);
// The fullscreen size for a request: the listed mode at least as large in both
// sides with the smallest overshoot (first wins a tie), else the desktop size;
// 0 x 0 asks for the desktop size.
void kora_display_pick_mode(const DisplayMode *modes, int desktop_width, int desktop_height,
                            int width, int height, int *out_width, int *out_height);
// The current display mode's size; 640 x 480 and 0 when it cannot be read.
int kora_desktop_size(int *width, int *height);
