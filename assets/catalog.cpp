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

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/path.h"
#include "assets/sort.h"

static GrowArray g_catalog;
static GrowArray g_catalog_strings; // every string the entries point into
static int g_catalog_built;
static const char **g_catalog_names;

static const int SCAN_DEPTH_MAX = 64;
static const int INDEX_LINE_MAX = 1024; // 1023 bytes and the zero

// The folders on the way down from a data folder: a link back to one of them
// would scan for ever.
struct ScanAncestors {
    dev_t dev[SCAN_DEPTH_MAX];
    ino_t ino[SCAN_DEPTH_MAX];
    int depth;
};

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

static void scan_dir(const char *dir, int folder_length, int priority, ScanAncestors *up)
{
    struct stat st;
    if (stat(dir, &st) != 0 || up->depth >= SCAN_DEPTH_MAX)
        return;
    for (int i = 0; i < up->depth; i++)
        if (up->dev[i] == st.st_dev && up->ino[i] == st.st_ino)
            return;
    DIR *d = opendir(dir);
    if (!d)
        return;
    up->dev[up->depth] = st.st_dev;
    up->ino[up->depth] = st.st_ino;
    up->depth++;
    size_t dir_len = strlen(dir);
    while (dir_len > 0 && dir[dir_len - 1] == '/')
        dir_len--;
    struct dirent *ent;
    while ((ent = readdir(d)) != NULL) {
        if (!strcmp(ent->d_name, ".") || !strcmp(ent->d_name, ".."))
            continue;
        char path[PATH_MAX];
        int n = snprintf(path, sizeof path, "%.*s/%s", (int)dir_len, dir, ent->d_name);
        if (n < 0 || n >= (int)sizeof path || n <= folder_length)
            continue;
        if (stat(path, &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            scan_dir(path, folder_length, priority, up);
        else if (S_ISREG(st.st_mode)) {
            // The relative name is the tail of the kept path.
            const char *kept = keep_string(path);
            add_entry(kept, kept ? kept + folder_length : NULL, 0, (long long)st.st_size,
                      priority);
        }
    }
    up->depth--;
    closedir(d);
}

void catalog_scan_folder(const char *folder, int folder_length, int priority)
{
    ScanAncestors up;
    up.depth = 0;
    scan_dir(folder, folder_length, priority, &up);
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
}
