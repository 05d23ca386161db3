// Looking at another process's window on the test display: found by the
// process id the window carries (_NET_WM_PID), and its pixels read back.
#pragma once

// The top-level window of that process, 0 when none is mapped yet.
unsigned long x_window_of_pid(int pid);
// The pixel at (x, y) from the window's top left as 0xRRGGBB; -1 when it
// cannot be read.
long x_window_pixel(unsigned long window, int x, int y);
// The window's size; 0 when it cannot be read.
int x_window_size(unsigned long window, int *width, int *height);
// Runs xdotool commands at the window, raising it and giving it the focus
// first (the test display has no window manager to do it); 1 when xdotool
// succeeded.
int x_window_send(unsigned long window, const char *commands);
