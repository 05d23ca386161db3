// A window with a current OpenGL compatibility context for drawing tests
// (under Xvfb with Mesa's software renderer), and read-back of what was drawn.
#pragma once

struct KoraWindow;

// Opens the process's one test window on first use (later calls return the
// same window, whatever size they ask) with its context current on the
// calling thread, and keeps it until exit. NULL when no display is there.
KoraWindow *gl_test_window(int width, int height);
// Reads w x h RGB pixels at (x, y) (from the bottom left, OpenGL's way) of the
// buffer being drawn, so call it before the swap; rows bottom-up, 3 bytes a
// pixel, no padding.
void gl_test_read_rgb(int x, int y, int w, int h, unsigned char *out);

// Asks the window to close the way a window manager's close box does (the
// X message WM_DELETE_WINDOW); 1 when sent.
int gl_test_send_close(unsigned long x_window);
// Destroys the window from another connection, as a program other than its
// owner may; 1 when done.
int gl_test_destroy_window(unsigned long x_window);
