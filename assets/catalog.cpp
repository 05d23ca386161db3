// The catalogue of loose files and ".saf" archive members.
#include "assets/catalog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/path.h"
#include "assets/sort.h"
#include "platform/log.h"

static GrowArray g_catalog;
static GrowArray g_catalog_strings; // every string the entries point into
static int g_catalog_built;
static const char **g_catalog_names;

static const int INDEX_LINE_MAX = 1024; // 1023 bytes and the zero
// Far more than any data set holds: a link to "/" stops here, not after
// walking the whole system.
static const int SCAN_ENTRY_MAX = 65536;

static volatile sig_atomic_t g_catalog_stop; // a quit signal came
static int g_scan_entries;                   // read by this build so far

static const char *keep_string(const char *text)
{
    char *copy = strdup(text);
    if (!copy)
        return NULL;
    if (!mem_array_push(&g_catalog_strings, &copy)) {
        free(copy);
        return NULL;
    }
    return copy;
}

static int add_entry(const char *container, const char *name, long long offset,
                     long long size, int priority)
{
    if (!container || !name)
        return 0;
    CatalogEntry e = {container, name, offset, size, priority};
    return mem_array_push(&g_catalog, &e);
}

int catalog_compare(const void *a, const void *b)
{
    const CatalogEntry *x = (const CatalogEntry *)a;
    const CatalogEntry *y = (const CatalogEntry *)b;
    int c = strcmp(x->name, y->name);
    if (c)
        return c;
    return (x->priority > y->priority) - (x->priority < y->priority);
}

void catalog_interrupt(void)
{
    g_catalog_stop = 1;
}

// Takes one more folder entry; 0 once the build must stop reading.
static int scan_take_entry(void)
{
    if (g_catalog_stop)
        return 0;
    if (g_scan_entries == SCAN_ENTRY_MAX) {
        kora_log("More than %d files and folders under the data folders: the rest is left out\n",
                 SCAN_ENTRY_MAX);
        g_scan_entries++;
    }
    if (g_scan_entries > SCAN_ENTRY_MAX)
        return 0;
    g_scan_entries++;
    return 1;
}

struct FolderEntry {
    std::string name;
    int link; // a symbolic link, as the folder lists it
};

// The entries of one folder in byte order, so that which of two names for one
// folder is kept, and what a cut scan keeps, never depends on the order the
// system lists them in.
static std::vector<FolderEntry> folder_entries(const std::string &dir)
{
    std::vector<FolderEntry> entries;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return entries;
    while (struct dirent *ent = readdir(d)) {
        if (!strcmp(ent->d_name, ".") || !strcmp(ent->d_name, ".."))
            continue;
        if (!scan_take_entry())
            break;
        int link = ent->d_type == DT_LNK;
        struct stat st;
        if (ent->d_type == DT_UNKNOWN)
            link = lstat((dir + "/" + ent->d_name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        entries.push_back({ent->d_name, link});
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry &x, const FolderEntry &y) { return x.name < y.name; });
    return entries;
}

struct ScanDir {
    std::string path;
    int via_link; // reached through a link on the way down
};

// Breadth first, each real folder (device and inode) once, so links that loop
// or fan out cost one visit per folder. Folders behind links come after the
// whole tree of real folders: a folder keeps its real name when it has one,
// and a link to somewhere huge cannot crowd out the data under the cut. A
// temporary left by a killed save is never listed; with sweep it is removed
// (the per-user folder's own tree, at the one build before any save runs).
template <typename Take>
static void walk_folder(const char *folder, int folder_length, int sweep, Take take)
{
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    std::set<std::pair<dev_t, ino_t>> seen = {{st.st_dev, st.st_ino}};
    std::deque<ScanDir> real = {{folder, 0}}, linked;
    while ((!real.empty() || !linked.empty()) && !g_catalog_stop) {
        int from_link_queue = real.empty();
        std::deque<ScanDir> &from = from_link_queue ? linked : real;
        ScanDir dir = std::move(from.front());
        from.pop_front();
        while (!dir.path.empty() && dir.path.back() == '/')
            dir.path.pop_back();
        // A folder behind a link counts as seen once reached, not when queued.
        if (from_link_queue &&
            (stat(dir.path.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second))
            continue;
        for (FolderEntry &e : folder_entries(dir.path)) {
            std::string path = dir.path + "/" + e.name;
            if ((int)path.size() <= folder_length || path.size() >= PATH_MAX ||
                stat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (e.link)
                    linked.push_back({std::move(path), 1});
                else if (seen.insert({st.st_dev, st.st_ino}).second)
                    real.push_back({std::move(path), dir.via_link});
            } else if (S_ISREG(st.st_mode)) {
                if (std::string_view(e.name).ends_with(FILE_TEMP_SUFFIX)) {
                    if (sweep && !dir.via_link)
                        file_remove_stale_temp(path.c_str());
                    continue;
                }
                take(path, (long long)st.st_size);
            }
        }
    }
}

void catalog_scan_folder(const char *folder, int folder_length, int priority)
{
    int sweep = priority == 0 && path_home_folder() != NULL;
    walk_folder(folder, folder_length, sweep, [&](const std::string &path, long long size) {
        // The relative name is the tail of the kept path.
        const char *kept = keep_string(path.c_str());
        add_entry(kept, kept ? kept + folder_length : NULL, 0, size, priority);
    });
}

// Reads one archive's index and adds its members; an index that does not end
// with its "-" line, or that names sizes the archive cannot hold, adds nothing.
static void read_archive(const CatalogEntry *archive, int priority)
{
    FILE *f = file_open_regular(archive->container, "rb");
    if (!f)
        return;
    int first = g_catalog.count;
    long long index_length = 0;
    int good = 0;
    char line[INDEX_LINE_MAX];
    while (fgets(line, sizeof line, f)) {
        size_t len = strlen(line);
        index_length += (long long)len;
        if (len == 0 || line[len - 1] != '\n')
            break;
        char *end;
        errno = 0;
        long long size = strtoll(line, &end, 10);
        if (end == line) {
            good = !strcmp(line, "-\n");
            break;
        }
        if (errno == ERANGE || size < 0 || size > INT_MAX)
            break;
        char *name = end + 1;
        name[strcspn(name, "\n")] = 0;
        path_collapse_slashes(name);
        // A member that cannot be stored would shift every later offset. A
        // member without a name still holds its bytes: it is kept until the
        // offsets are set.
        if (!add_entry(archive->container, keep_string(name), 0, size, priority))
            break;
    }
    fclose(f);
    long long offset = index_length;
    for (int i = first; good && i < g_catalog.count; i++) {
        CatalogEntry *e = (CatalogEntry *)mem_array_at(&g_catalog, i);
        e->offset = offset;
        offset += e->size;
        if (offset > archive->size)
            good = 0;
    }
    if (!good) {
        g_catalog.count = first;
        return;
    }
    // No name can find a nameless member: drop it now.
    int kept = first;
    for (int i = first; i < g_catalog.count; i++) {
        CatalogEntry *e = (CatalogEntry *)mem_array_at(&g_catalog, i);
        if (e->name[0])
            *(CatalogEntry *)mem_array_at(&g_catalog, kept++) = *e;
    }
    g_catalog.count = kept;
}

int catalog_build(void)
{
    if (g_catalog_built)
        return 1;
    mem_array_init(&g_catalog, sizeof(CatalogEntry));
    mem_array_init(&g_catalog_strings, sizeof(char *));
    g_scan_entries = 0;
    int folders = 0;
    while (path_data_folder(folders))
        folders++;
    for (int i = 0; i < folders; i++) {
        const char *folder = path_data_folder(i);
        catalog_scan_folder(folder, (int)strlen(folder), i);
    }
    sort_heap(g_catalog.items, (size_t)g_catalog.count, sizeof(CatalogEntry), catalog_compare);
    int loose = g_catalog.count;
    int k = folders;
    for (int i = 0; i < loose; i++) {
        CatalogEntry e = *(CatalogEntry *)mem_array_at(&g_catalog, i);
        size_t n = strlen(e.name);
        if (n > 4 && !strcmp(e.name + n - 4, ".saf"))
            read_archive(&e, k++);
    }
    sort_heap(g_catalog.items, (size_t)g_catalog.count, sizeof(CatalogEntry), catalog_compare);
    g_catalog_names = (const char **)malloc(sizeof(char *) * (size_t)(g_catalog.count + 1));
    if (!g_catalog_names) {
        catalog_reset(); // the next call starts again from nothing
        return 0;
    }
    int names = 0;
    for (int i = 0; i < g_catalog.count; i++) {
        const char *name = ((CatalogEntry *)mem_array_at(&g_catalog, i))->name;
        if (names == 0 || strcmp(g_catalog_names[names - 1], name))
            g_catalog_names[names++] = name;
    }
    g_catalog_names[names] = NULL;
    g_catalog_built = 1;
    return 1;
}

const char *const *catalog_names(void)
{
    static const char *none[1] = {NULL};
    catalog_build();
    return g_catalog_names ? g_catalog_names : none;
}

const char **catalog_alloc_name_list(void)
{
    const char *const *names = catalog_names();
    int n = 0;
    while (names[n])
        n++;
    return (const char **)mem_alloc((n + 1) * sizeof(char *));
}

const char **catalog_list_now(const char *prefix, const char *suffix, const char *extra)
{
    catalog_build();
    std::string_view want_start(prefix), want_end(suffix);
    auto wanted = [&](std::string_view name) {
        return name.starts_with(want_start) && name.ends_with(want_end);
    };
    std::vector<std::string> found;
    int folders = 0;
    while (path_data_folder(folders))
        folders++;
    // Archives do not change while the game runs: their members as built.
    for (int i = 0; i < g_catalog.count; i++) {
        const CatalogEntry *e = (const CatalogEntry *)mem_array_at(&g_catalog, i);
        if (e->priority >= folders && wanted(e->name))
            found.push_back(e->name);
    }
    // Loose files as they are now, read from the prefix's folder only. A save
    // may be running: its temporary stays.
    std::string sub(want_start.substr(0, want_start.rfind('/') + 1));
    int saved_entries = g_scan_entries;
    g_scan_entries = 0;
    for (int i = 0; i < folders; i++) {
        const char *folder = path_data_folder(i);
        int length = (int)strlen(folder);
        walk_folder((std::string(folder) + sub).c_str(), length, 0,
                    [&](const std::string &path, long long) {
                        if (wanted(std::string_view(path).substr((size_t)length)))
                            found.push_back(path.substr((size_t)length));
                    });
    }
    g_scan_entries = saved_entries;
    if (extra && wanted(extra))
        found.push_back(extra);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    const char **list = (const char **)mem_alloc((found.size() + 1) * sizeof(char *));
    for (size_t i = 0; i < found.size(); i++)
        list[i] = mem_intern(found[i].c_str());
    list[found.size()] = NULL;
    return list;
}

const CatalogEntry *catalog_find(const char *name, int *gzip)
{
    catalog_build();
    size_t n = strlen(name);
    for (int i = 0; i < g_catalog.count; i++) {
        const CatalogEntry *e = (const CatalogEntry *)mem_array_at(&g_catalog, i);
        if (!strcasecmp(e->name, name)) {
            *gzip = 0;
            return e;
        }
        if (strlen(e->name) == n + 3 && !strncasecmp(e->name, name, n) &&
            !strcasecmp(e->name + n, ".gz")) {
            *gzip = 1;
            return e;
        }
    }
    return NULL;
}

void catalog_reset(void)
{
    for (int i = 0; i < g_catalog_strings.count; i++)
        free(*(char **)mem_array_at(&g_catalog_strings, i));
    mem_array_free(&g_catalog_strings);
    mem_array_free(&g_catalog);
    free(g_catalog_names);
    g_catalog_names = NULL;
    g_catalog_built = 0;
    g_catalog_stop = 0;
}
