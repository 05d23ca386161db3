// Saving every track file the editor changes in one set, and the recovery
// copy of unsaved edits.
#include "editor/save.h"

#include <cstdio>
#include <cstring>

#include "assets/file.h"
#include "assets/msg.h"
#include "editor/edinfo.h"
#include "editor/editor.h"
#include "terrain/billboard.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

// The files a save writes besides the terrain's, each with its writer.
struct SavedFile {
    const char *name;
    int (*write)(DataStream *);
};
static const SavedFile BEFORE_TERRAIN[] = {
    {"billboards", billboard_write},
    {"timing_gates", gates_write},
};
static const SavedFile AFTER_TERRAIN[] = {
    {"statues", statue_write},
    {"edinfo", editor_write_edinfo_stream},
};
// The rest of a track, copied as it is into a recovery folder so that the
// folder loads as a track.
static const char *const COPIED[] = {"tileinfo", "texturelist", "lighting", "flaggers",
                                     "shadows.pgm", "map.png"};
constexpr int COPIED_COUNT = sizeof COPIED / sizeof COPIED[0];
constexpr char RECOVERY_FOLDER[] = "recovery";

// One set being written: the set, which index holds which writer, and the
// streams copied from.
struct Save {
    TrackFileSet set;
    const SavedFile *writers[TRACK_FILE_SET_MAX]; // NULL: terrain, copy or desc
    int terrain_first, terrain_count;
    DataStream *copies[TRACK_FILE_SET_MAX]; // sources of copied files, by index
    int desc;                               // index of the recovery's "desc", -1 none
    char dir[1024];
};

static void add_file(Save *s, const char *name, const SavedFile *writer)
{
    int i = s->set.count++;
    s->set.names[i] = name;
    s->writers[i] = writer;
}

// The names in writing order; the height header goes in place last.
static void plan(Save *s, const Terrain *t)
{
    for (const SavedFile &f : BEFORE_TERRAIN)
        add_file(s, f.name, &f);
    s->terrain_first = s->set.count;
    s->terrain_count = terrain_save_names(t, s->set.names + s->set.count);
    for (int k = 0; k < s->terrain_count; k++)
        s->writers[s->set.count++] = nullptr;
    for (const SavedFile &f : AFTER_TERRAIN)
        add_file(s, f.name, &f);
}

static DataStream *open_track_source(const char *name)
{
    char path[1024];
    if (snprintf(path, sizeof path, "@%s/%s", g_editor.dir, name) >= (int)sizeof path)
        return nullptr;
    return file_open(path, "rb");
}

static void plan_copies(Save *s)
{
    for (int k = 0; k < COPIED_COUNT; k++)
        if (DataStream *in = open_track_source(COPIED[k])) {
            s->copies[s->set.count] = in;
            add_file(s, COPIED[k], nullptr);
        }
    s->desc = s->set.count;
    add_file(s, "desc", nullptr);
}

static void close_copies(Save *s)
{
    for (DataStream *&in : s->copies) {
        file_close(in);
        in = nullptr;
    }
}

static int copy_stream(DataStream *in, DataStream *out)
{
    char block[16384];
    int n;
    while ((n = file_read(in, block, sizeof block)) > 0)
        if (file_write(out, block, n) != n)
            return 0;
    return 1;
}

// The recovered track's long name: the original's and a mark.
static int write_desc(DataStream *out)
{
    char name[256] = "";
    if (DataStream *in = open_track_source("desc")) {
        if (file_gets(in, name, sizeof name))
            name[strcspn(name, "\r\n")] = '\0';
        file_close(in);
    }
    return file_printf(out, "%s (recovered)\n", name[0] ? name : g_editor.dir) > 0;
}

// Writes every open file; the index of the first that failed, -1 when all
// were written.
static int write_all(Save *s, Terrain *t)
{
    DataStream **files = s->set.files;
    for (int i = 0; i < s->set.count; i++) {
        if (i == s->terrain_first) {
            int failed = terrain_write_files(t, files + i);
            if (failed >= 0)
                return i + failed;
            i += s->terrain_count - 1;
            continue;
        }
        int ok = s->writers[i] ? s->writers[i]->write(files[i])
                 : i == s->desc ? write_desc(files[i])
                                : copy_stream(s->copies[i], files[i]);
        if (!ok || !file_flush(files[i]) || files[i]->failed)
            return i;
    }
    return -1;
}

// Writes the planned set into s->dir. -1 when every file is in place; else
// the index of the file that failed, with *opening 1 when it could not be
// opened, and nothing changed.
static int run(Save *s, Terrain *t, int *opening)
{
    s->set.dir = s->dir;
    *opening = 1;
    int failed = track_file_set_open(&s->set);
    if (failed >= 0)
        return failed;
    *opening = 0;
    failed = write_all(s, t);
    if (failed >= 0) {
        track_file_set_discard(&s->set);
        return failed;
    }
    int order[TRACK_FILE_SET_MAX], n = 0;
    for (int i = 0; i < s->set.count; i++)
        if (i != s->terrain_first)
            order[n++] = i;
    order[n++] = s->terrain_first;
    return track_file_set_commit(&s->set, order, n);
}

// Plans a save of the editor's files into the track's folder, or into a
// folder of it; 0 when its name does not fit.
static int begin(Save *s, const char *folder)
{
    *s = Save{};
    s->desc = -1;
    int n = folder ? snprintf(s->dir, sizeof s->dir, "@%s/%s", g_editor.dir, folder)
                   : snprintf(s->dir, sizeof s->dir, "@%s", g_editor.dir);
    if (n <= 0 || n >= (int)sizeof s->dir)
        return 0;
    plan(s, g_editor.terrain);
    return 1;
}

static int can_save()
{
    return g_editor.active && g_editor.terrain && g_editor.dir;
}

int editor_save()
{
    if (!can_save())
        return 0;
    Save s;
    if (!begin(&s, nullptr)) {
        editor_status_printf("Can't open '%s'", "terrain.hf");
        return 0;
    }
    s.set.backup = !g_editor.saved_once;
    int opening;
    int failed = run(&s, g_editor.terrain, &opening);
    if (failed >= 0) {
        const char *what = opening ? "Can't open" : "Can't write";
        msg_printf("%s '%s'", what, s.set.names[failed]);
        editor_status_printf("%s '%s'", what, s.set.names[failed]);
        return 0;
    }
    g_editor.saved_once = 1;
    g_editor.unsaved = 0;
    editor_set_status(EDITOR_SAVED);
    return 1;
}

int editor_save_recovery()
{
    if (!can_save())
        return 0;
    Save s;
    if (!begin(&s, RECOVERY_FOLDER)) {
        msg_printf("Unsaved edits lost: no folder for them");
        return 0;
    }
    plan_copies(&s);
    int opening;
    int failed = run(&s, g_editor.terrain, &opening);
    close_copies(&s);
    if (failed >= 0) {
        msg_printf("Unsaved edits lost: can't %s '%s/%s/%s'", opening ? "open" : "write",
                   g_editor.dir, RECOVERY_FOLDER, s.set.names[failed]);
        return 0;
    }
    msg_printf("Unsaved edits kept in '%s/%s'", g_editor.dir, RECOVERY_FOLDER);
    return 1;
}
