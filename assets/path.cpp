// Data folders, the confinement check for outside names, the data-set check.
#include "assets/path.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/file.h"
#include "assets/ripemd160.h"
#include "platform/log.h"

extern char **environ;

char *g_data_folders[PATH_FOLDER_MAX];
// -1 means the list is not built yet; 0 is a finished list in which no folder was found.
int g_data_folder_count = -1;
static int g_home_present; // folder 0 is the per-user folder

// RIPEMD-160 of the generated marker archive "zzzz.saf" (tools/mkdata).
const char PATH_MARKER_DIGEST[41] = "f419d6f6c1317d910bb3fbabf6ac914cff467988";

static const int MARKER_DIGEST_BYTES = 1048576;

// Works in place, since the write position never passes the read position. Comparing with the last
// character written, not the last read, turns "a///b" into "a/b".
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

// Adds no separator, so callers supply the "/" themselves. The result is allocated and the caller
// frees it; NULL comes back for a null part or failed allocation. Backslashes are converted before
// the collapse so that mixed runs shrink too.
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

// $XDG_DATA_HOME/Vendril/, or ~/.local/share/Vendril/. A relative
// XDG_DATA_HOME is ignored, as the desktop convention asks.
static char *find_home_folder(void)
{
    const char *xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return path_join(xdg, "/Vendril/");
    const char *home = getenv("HOME");
    if (home && home[0])
        return path_join(home, "/.local/share/Vendril/");
    return NULL;
}

// VD_HOME, or the folder holding the running program.
static char *find_program_folder(void)
{
    const char *vd_home = getenv("VD_HOME");
    if (vd_home && vd_home[0])
        return path_join(vd_home, "/");
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminating zero and cuts long paths silently, so a result that fills the
    // buffer counts as cut and is refused.
    if (n <= 0 || n >= (ssize_t)sizeof exe - 1)
        return NULL;
    exe[n] = 0;
    char *slash = strrchr(exe, '/');
    if (!slash)
        return NULL;
    // Ending the string after the last slash keeps that slash, which callers need to append file
    // names directly.
    slash[1] = 0;
    return path_join(exe, "");
}

// Runs once until path_reset. The per-user folder goes in first, so it takes precedence in
// searches; without one the program folder becomes entry 0, which is why g_home_present is kept
// separately.
static void build_folders(void)
{
    if (g_data_folder_count >= 0)
        return;
    g_data_folder_count = 0;
    char *home = find_home_folder();
    g_home_present = home != NULL;
    if (home)
        g_data_folders[g_data_folder_count++] = home;
    char *program = find_program_folder();
    if (program)
        g_data_folders[g_data_folder_count++] = program;
}

// The list keeps ownership of the string, which is valid only until path_reset.
const char *path_data_folder(int n)
{
    build_folders();
    return n >= 0 && n < g_data_folder_count ? g_data_folders[n] : NULL;
}

const char *path_home_folder(void)
{
    build_folders();
    return g_home_present ? g_data_folders[0] : NULL;
}

int path_name_is_safe(const char *name)
{
    // A plain name would open beside the working folder, wherever that is.
    if (!name || name[0] != '@')
        return 0;
    name++;
    size_t n = strlen(name);
    if (n == 0 || n > PATH_NAME_LIMIT || name[0] == '/' || strchr(name, '\\'))
        return 0;
    for (const char *p = name; *p;) {
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        // Only a whole ".." component is refused: "@a/../b" fails, while "@a..b" passes.
        if (len == 2 && p[0] == '.' && p[1] == '.')
            return 0;
        p += len;
        if (*p == '/')
            p++;
    }
    return 1;
}

// Skips the leading "@" when joining. The length is tested again because the folder adds to it.
// The caller frees the result.
char *path_in_folder(int n, const char *name)
{
    const char *folder = path_data_folder(n);
    if (!folder || !path_name_is_safe(name))
        return NULL;
    char *path = path_join(folder, name + 1);
    if (path && strlen(path) > PATH_NAME_LIMIT) {
        free(path);
        return NULL;
    }
    return path;
}

// The per-user folder holds the player's settings and logs: whichever caller
// makes it, only the player may read it.
void path_make_folders(const char *path)
{
    char buf[1024];
    size_t n = strlen(path);
    if (n >= sizeof buf)
        return;
    memcpy(buf, path, n + 1);
    const char *home = g_home_present ? g_data_folders[0] : NULL;
    size_t home_len = home ? strlen(home) - 1 : 0; // without its "/"
    // Makes only components followed by a slash, so "/a/b/c.txt" creates "/a" and "/a/b" but not
    // the file's own name. Starting at 1 skips the root.
    for (size_t i = 1; i < n; i++) {
        if (buf[i] != '/' || buf[i - 1] == '/')
            continue;
        buf[i] = 0;
        // The buffer ends at i here, so equal lengths plus the prefix match mean the whole path
        // equals the per-user folder. For "/a/Vendril/" that happens at i = 10.
        int is_home = home && i == home_len && !strncmp(buf, home, home_len);
        mkdir(buf, is_home ? 0700 : 0777);
        buf[i] = '/';
    }
}

static const char *make_home_folder(void)
{
    const char *home = path_home_folder();
    if (home)
        path_make_folders(home);
    return home;
}

// Returns the process id of the started opener, or 0 on failure; it does not wait for it.
int path_open_home_folder(void)
{
    const char *home = make_home_folder();
    struct stat st;
    if (!home || stat(home, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    // A private copy, because the trailing slash is cut off below and the list's own string must
    // keep it.
    char *folder = path_join(home, "");
    if (!folder)
        return 0;
    size_t n = strlen(folder);
    if (n > 1 && folder[n - 1] == '/')
        folder[n - 1] = 0;
    char program[] = "xdg-open";
    char *argv[] = {program, folder, NULL};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, NULL, NULL, argv, environ) != 0)
        pid = 0;
    free(folder);
    return (int)pid;
}

// 1 when the first mebibyte of the file digests to the built-in marker digest.
static int marker_matches(const char *path)
{
    FILE *f = file_open_regular(path, "rb");
    if (!f)
        return 0;
    Ripemd160State state;
    ripemd160_init(&state);
    unsigned char block[256];
    int total = 0;
    size_t n;
    while (total < MARKER_DIGEST_BYTES && (n = fread(block, 1, sizeof block, f)) > 0) {
        // Caps the digest at the first 1048576 bytes, which is 4096 full blocks; a shorter file is
        // digested as far as it goes.
        if (n > (size_t)(MARKER_DIGEST_BYTES - total))
            n = (size_t)(MARKER_DIGEST_BYTES - total);
        ripemd160_update(&state, block, n);
        total += (int)n;
    }
    fclose(f);
    ripemd160_final(&state);
    return ripemd160_equals_hex(PATH_MARKER_DIGEST, state.digest);
}

int path_check_data_set(void)
{
    // This call also builds the folder list, so it must come before the loop, which reads
    // g_data_folder_count directly and would see -1 otherwise.
    const char *home = make_home_folder();
    // The whole folder: a cut one would start the log in some other folder.
    if (home)
        kora_log("KORA_LOGFILE=%s%s", home, "lastlog.txt");
    for (int i = 0; i < g_data_folder_count; i++) {
        char path[1024];
        int n = snprintf(path, sizeof path, "%s%s", g_data_folders[i], "zzzz.saf");
        if (n > 0 && n < (int)sizeof path && marker_matches(path))
            return 1;
    }
    return 0;
}

// Unused entries are NULL, which free accepts. The count of -1 makes the next lookup read the
// environment again.
void path_reset(void)
{
    for (int i = 0; i < PATH_FOLDER_MAX; i++) {
        free(g_data_folders[i]);
        g_data_folders[i] = NULL;
    }
    g_data_folder_count = -1;
    g_home_present = 0;
    catalog_reset();
}
