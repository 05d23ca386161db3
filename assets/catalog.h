// The catalogue: one sorted list of every loose file under the data folders and
// of every member of the ".saf" archives among them.
#pragma once

struct CatalogEntry {
    const char *container; // the loose file, or the archive holding the member
    const char *name;      // "/"-separated name under its data folder, or the member name
    long long offset;      // of the data inside the container; 0 for loose files
    long long size;
    int priority;          // loose: folder index; archive k: folder count + k
};

// Builds the catalogue once; 1 on success, 0 when the names list cannot be made.
int catalog_build(void);

// Adds every file below the folder; folder_length is the length of the data
// folder's own path (the prefix cut off the relative names). Each real folder
// is read once however many links lead to it, and one build reads at most a
// fixed number of entries in all (the log says when that cut it short).
void catalog_scan_folder(const char *folder, int folder_length, int priority);

// Ends a catalogue build in progress at its next entry, keeping what it found
// (a quit signal during start-up). Safe in a signal handler.
void catalog_interrupt(void);

// Name order, then priority: smaller first.
int catalog_compare(const void *a, const void *b);

// The distinct relative names in catalogue order, NULL-terminated.
const char *const *catalog_names(void);

// Room for a pick of catalog_names and its terminating NULL, not filled in;
// the caller frees it.
const char **catalog_alloc_name_list(void);

// The distinct names that begin with prefix and end with suffix as a
// catalogue built now would list them: loose files read afresh from the data
// folders (only below the prefix's folder, so a few folder reads), archive
// members as built, and extra (a file still being saved; NULL for none) when
// it matches. Catalogue order, interned, NULL-terminated; the caller frees
// the list. For lists that show files saved since start-up (demos).
const char **catalog_list_now(const char *prefix, const char *suffix, const char *extra);

// The first entry whose name equals the name (no "@"), ignoring case, or equals
// it followed by ".gz" (then *gzip is set to 1). NULL when none.
const CatalogEntry *catalog_find(const char *name, int *gzip);

// Forgets the catalogue and an interruption (see path_reset).
void catalog_reset(void);
