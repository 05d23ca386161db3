// Track files: the track directory, name confinement, reading helpers and the
// safe saves.
#include "terrain/track_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "assets/tex.h"

const char *g_track_dir;

void track_files_set_dir(const char *dir)
{
    g_track_dir = dir;
}

// ---------------------------------------------------------------------------
// Reading

int terrain_name_is_safe(const char *name)
{
    // The texture and image loaders drop a leading '!', so the rest is what
    // gets opened: "!/abs" or "!../x" must not pass as one odd first part.
    if (path_name_is_safe(name && name[0] == '!' ? name + 1 : name))
        return 1;
    msg_printf("Warning: refusing file name '%.900s'", name);
    return 0;
}

unsigned track_load_texture(const char *name)
{
    return name[0] && terrain_name_is_safe(name) ? tex_load(name) : 0;
}

int track_all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

char *track_file_path(const char *dir, const char *name)
{
    size_t n = strlen(dir) + strlen(name) + 2;
    char *path = (char *)mem_alloc(n);
    snprintf(path, n, "%s/%s", dir, name);
    return path;
}

DataStream *track_open_file(const char *dir, const char *name, const char *mode, int required)
{
    char *path = track_file_path(dir, name);
    DataStream *s = file_open(path, mode);
    if (!s && required)
        msg_printf("Can't open '%.950s'", path);
    free(path);
    return s;
}

char *track_files_split_line(char *line, char **arg, int cr_ends_line)
{
    char *p = line + strspn(line, cr_ends_line ? " \t\r\n" : " \t");
    if (!*p || *p == '\r' || *p == '\n')
        return NULL;
    char *key = p;
    p += strcspn(p, " \t\r\n");
    char *a = p;
    if (*p == ' ' || *p == '\t' || (*p && !cr_ends_line)) {
        *p = '\0';
        a = p + 1;
    }
    a += strspn(a, " \t");
    if (cr_ends_line) {
        a[strcspn(a, "\r\n")] = '\0';
    } else {
        a[strcspn(a, "\n")] = '\0';
        // A CR LF file's carriage return belongs to no name.
        size_t n = strlen(a);
        if (n && a[n - 1] == '\r')
            a[n - 1] = '\0';
    }
    *p = '\0';
    *arg = a;
    return key;
}

// ---------------------------------------------------------------------------
// Saving

int track_file_save(const char *name, int (*write)(DataStream *))
{
    DataStream *s = NULL;
    if (g_track_dir) {
        char path[1024];
        if (snprintf(path, sizeof path, "@%s/%s", g_track_dir, name) < (int)sizeof path)
            s = file_open_atomic(path, "wb");
    }
    if (!s) {
        msg_printf("Can't open '%s'\n", name);
        return 0;
    }
    if (!write(s)) {
        file_discard(s);
        msg_printf("Can't write '%s'\n", name);
        return 0;
    }
    if (!file_close(s)) {
        msg_printf("Can't write '%s'\n", name);
        return 0;
    }
    return 1;
}

void track_file_set_discard(TrackFileSet *set)
{
    for (int i = 0; i < set->count; i++) {
        file_discard(set->files[i]);
        set->files[i] = NULL;
    }
}

// 1 when something other than a regular file stands at the path: a folder
// there would only refuse the rename after every file was written.
static int taken_by_other(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

int track_file_set_open(TrackFileSet *set)
{
    for (int i = 0; i < set->count; i++) {
        char *path = track_file_path(set->dir, set->names[i]);
        set->files[i] = file_open_atomic(path, "wb");
        free(path);
        if (set->files[i] && taken_by_other(set->files[i]->commit_path)) {
            file_discard(set->files[i]);
            set->files[i] = NULL;
        }
        if (!set->files[i]) {
            track_file_set_discard(set);
            return i;
        }
    }
    return -1;
}

struct Committed {
    char *target; // the file put in place
    char *backup; // a copy of the old file until every file is in place
    int kept;     // 1 when there was an old file, now also at backup
};

static int file_present(const char *path)
{
    FILE *f = file_open_regular(path, "rb");
    if (f)
        fclose(f);
    return f != NULL;
}

// Each target is replaced in one step and its old bytes wait in a copy, so a
// save cut short at any point leaves every file whole, old or new.
int track_file_set_commit(TrackFileSet *set, const int *order, int n)
{
    DataStream **files = set->files;
    Committed done[TRACK_FILE_SET_MAX] = {};
    int count = 0, failed = -1;
    for (int k = 0; k < n && failed < 0; k++) {
        int i = order[k];
        if (i < 0 || i >= set->count || !files[i])
            continue;
        Committed &c = done[count];
        c.target = strdup(files[i]->commit_path);
        size_t size = strlen(c.target) + 5;
        c.backup = (char *)mem_alloc(size);
        snprintf(c.backup, size, "%s.old", c.target);
        file_remove(c.backup); // left by a save that was cut short
        int present = file_present(c.target);
        c.kept = present && file_keep_copy(c.target, c.backup);
        if (present && !c.kept) {
            failed = i;
        } else {
            int ok = file_close(files[i]);
            files[i] = NULL;
            if (!ok)
                failed = i;
        }
        if (failed < 0) {
            count++;
        } else {
            if (c.kept)
                file_remove(c.backup);
            free(c.target);
            free(c.backup);
        }
    }
    for (int k = count - 1; k >= 0; k--) {
        Committed &c = done[k];
        if (failed >= 0 && c.kept)
            file_replace(c.backup, c.target);
        else if (failed >= 0)
            file_remove(c.target);
        // A backup that cannot be named stays as the ".old" copy.
        else if (c.kept && set->backup)
            file_rename_to_backup(c.backup, c.target);
        else if (c.kept)
            file_remove(c.backup);
        free(c.target);
        free(c.backup);
    }
    if (failed >= 0)
        track_file_set_discard(set);
    return failed;
}
