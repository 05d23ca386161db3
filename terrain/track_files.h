// Track files: the directory of the loaded track, the confinement check of
// the names track files give, their reading helpers, and the safe saves of
// one file or of a set of files written together.
#pragma once

struct DataStream;

// The directory of the loaded track (data-file name prefix, no trailing '/'),
// NULL when none. Track load sets it, only to an entry of the track list
// built at start-up; the savers of the track files write under "@" + it.
extern const char *g_track_dir;
void track_files_set_dir(const char *dir);

// The confinement check for an image, shape or sky name read from a track
// file, a leading '!' (full-size texture) skipped: 1 when it may be opened; a
// refused name is said on the message line.
int terrain_name_is_safe(const char *name);
// A texture named in a track file: 0 when the name is empty, refused or does
// not load.
unsigned track_load_texture(const char *name);
// 1 when all n numbers read from a track file are finite.
int track_all_finite(const float *v, int n);
// dir + "/" + name, malloc'd.
char *track_file_path(const char *dir, const char *name);
// Opens dir + "/" + name; a missing required file puts "Can't open '%.950s'"
// on the message line.
DataStream *track_open_file(const char *dir, const char *name, const char *mode, int required);

// Cuts a statement line in place into its keyword and its argument, blanks
// around both dropped; NULL for a blank line. With cr_ends_line a carriage
// return anywhere ends the line ("tileinfo"); without, a CR ends the keyword
// and only one just before the end leaves the argument ("lighting").
char *track_files_split_line(char *line, char **arg, int cr_ends_line);

// The savers' one way out: writes "@" + g_track_dir + "/" + name through a
// temporary renamed into place; "Can't open '<name>'\n" on the message line
// when it cannot be opened, "Can't write '<name>'\n" when a write fails (the
// old file then stays). 1 on success.
int track_file_save(const char *name, int (*write)(DataStream *));

// Files of one directory saved all or nothing: each is written to a
// temporary beside its target, and they go in place only once all were
// written.
constexpr int TRACK_FILE_SET_MAX = 20;
struct TrackFileSet {
    const char *dir;
    int count;
    const char *names[TRACK_FILE_SET_MAX];
    DataStream *files[TRACK_FILE_SET_MAX]; // NULL when not open
    int backup; // 1: each file replaced is kept as a numbered backup "name.~N~"
};
// Opens the temporaries in name order; a target taken by something other
// than a file (a folder) does not open. -1 when all opened; else the index
// of the one that did not, and none is left open.
int track_file_set_open(TrackFileSet *set);
// Puts every open temporary in place in the order of the n indices (those
// not open skipped). Each target is replaced in one step after a copy of its
// old bytes is kept beside it; when any step fails the old copies go back in
// place, so a failed save changes nothing, and a save cut short leaves every
// file whole. -1 when all are in place; else the index that failed, and
// every temporary is gone. With backup set the old files are kept as
// numbered backups once all are in place.
int track_file_set_commit(TrackFileSet *set, const int *order, int n);
// Drops every temporary of the set, its target untouched.
void track_file_set_discard(TrackFileSet *set);
