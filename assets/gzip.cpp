// The gzip member reader behind data-file streams.
#include "assets/file.h"

int file_gz_open(DataStream *s) { (void)s; return 0; }
int file_gz_read(DataStream *s, void *buffer, int n) { (void)s; (void)buffer; (void)n; return 0; }
void file_gz_close(DataStream *s) { (void)s; }
