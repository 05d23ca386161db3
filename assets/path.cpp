// Data folders, the confinement check for outside names, the data-set check.
#include "assets/path.h"

#include <cstdlib>
#include <cstring>

char *g_data_folders[PATH_FOLDER_MAX];
int g_data_folder_count = -1;

const char PATH_MARKER_DIGEST[41] = "0000000000000000000000000000000000000000";

char *path_join(const char *first, const char *second)
{
    if (!first || !second)
        return NULL;
    size_t a = strlen(first), b = strlen(second);
    char *out = (char *)malloc(a + b + 1);
    if (!out)
        return NULL;
    memcpy(out, first, a);
    memcpy(out + a, second, b + 1);
    for (char *p = out; *p; p++)
        if (*p == '\\')
            *p = '/';
    path_collapse_slashes(out);
    return out;
}

void path_collapse_slashes(char *text)
{
    char *w = text;
    for (const char *r = text; *r; r++) {
        if (*r == '/' && w > text && w[-1] == '/')
            continue;
        *w++ = *r;
    }
    *w = 0;
}

const char *path_data_folder(int n) { (void)n; return NULL; }
const char *path_home_folder(void) { return NULL; }
int path_name_is_safe(const char *name) { (void)name; return 0; }
char *path_in_folder(int n, const char *name) { (void)n; (void)name; return NULL; }
void path_make_folders(const char *path) { (void)path; }
void path_open_home_folder(void) {}
int path_check_data_set(void) { return 0; }
void path_reset(void) {}
