#include "platform/window.h"

#include <cstdarg>
#include <cstdio>

KoraWindow *g_window = nullptr;

void kora_gl_close_window(KoraWindow *window)
{
    (void)window;
}

void kora_message_box(const char *title, const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fprintf(stderr, "%s: %s", title, text);
}
