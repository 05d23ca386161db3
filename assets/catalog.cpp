// The catalogue of loose files and ".saf" archive members.
#include "assets/catalog.h"

#include <cstddef>

int catalog_build(void) { return 1; }
void catalog_scan_folder(const char *folder, int folder_length, int priority)
{
    (void)folder; (void)folder_length; (void)priority;
}
int catalog_compare(const void *a, const void *b) { (void)a; (void)b; return 0; }
const char *const *catalog_names(void) { static const char *none[1] = {NULL}; return none; }
const CatalogEntry *catalog_find(const char *name, int *gzip) { (void)name; (void)gzip; return NULL; }
void catalog_reset(void) {}
