// The game window with its OpenGL context, display modes, message box.
#pragma once

struct KoraWindow;

// The window opened at start-up; NULL before and after.
extern KoraWindow *g_window;

void kora_gl_close_window(KoraWindow *window);
void kora_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
