// The stream scanner.
#include "assets/scan.h"

#include <cstdarg>

int file_scanf(DataStream *s, const char *format, ...) { (void)s; (void)format; return -1; }
int file_scan_int(DataStream *s, void *dest, int base, int width, int flags)
{
    (void)s; (void)dest; (void)base; (void)width; (void)flags;
    return -1;
}
