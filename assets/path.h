// Data folders: where "@" names live, the one confinement check for names from
// outside, the home folder and the start-up data-set check.
#pragma once

#include "assets/catalog.h"

constexpr int PATH_FOLDER_MAX = 2;   // per-user folder, then VD_HOME or the program's folder
constexpr int PATH_NAME_LIMIT = 511; // longest joined folder + name

// Each folder path ends in "/". Built on first use; count is -1 until then.
extern char *g_data_folders[PATH_FOLDER_MAX];
extern int g_data_folder_count;

// RIPEMD-160 of the marker archive "zzzz.saf", 40 lower-case hex digits.
extern const char PATH_MARKER_DIGEST[41];

// A new heap string (free()) of the two joined: backslashes become "/", runs of
// "/" collapse to one. NULL when either is NULL or memory runs out.
char *path_join(const char *first, const char *second);

// Collapses runs of "/" in place.
void path_collapse_slashes(char *text);

// Folder n of the list ("/"-terminated), NULL outside 0..count-1.
const char *path_data_folder(int n);

// The per-user folder ("/"-terminated), NULL when it could not be determined.
// Writes of "@" names go here and nowhere else.
const char *path_home_folder(void);

// The confinement check for every name that comes from outside (data files,
// demos, the network, the command line). The name must be an "@" name, so it
// resolves only inside the data folders; behind the "@" it must be non-empty,
// relative, without a backslash and without a ".." component, and short
// enough to join onto a data folder uncut. 1 when safe.
int path_name_is_safe(const char *name);

// Full path of an "@" name inside data folder n (free()), NULL when the name
// fails the confinement check, the folder is missing or the result would be
// longer than PATH_NAME_LIMIT.
char *path_in_folder(int n, const char *name);

// Makes every folder along a path (at each "/"); failures are ignored. The
// per-user folder, when made on the way, is private to the player (0700).
void path_make_folders(const char *path);

// Creates the per-user folder and shows it in the desktop's file browser
// (xdg-open, started without a shell); nothing when either is missing.
// Returns the started process's id, 0 when nothing was started.
int path_open_home_folder(void);

// Start-up check: creates the per-user folder, starts the log there and looks
// for the marker archive in each data folder. 1 when game data were found.
int path_check_data_set(void);

// Forgets the folder list and the catalogue so the next use builds them again
// from the environment (tests, and a changed VD_HOME).
void path_reset(void);
