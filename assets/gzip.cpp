// The gzip reader behind data-file streams: our own header parser, zlib's raw
// inflate into a small window.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <zlib.h>

#include "assets/file.h"

static const int GZ_INPUT_SIZE = 16384;
static const int GZ_WINDOW_SIZE = 1024;

struct FileGzip {
    int compressed_size;
    int compressed_used;
    int ended;
    z_stream z;
    unsigned char input[GZ_INPUT_SIZE];
    unsigned char window[GZ_WINDOW_SIZE];
    int fill; // inflated bytes in the window
    int read; // next unread byte of the window
};

enum { GZ_FLAG_HCRC = 2, GZ_FLAG_EXTRA = 4, GZ_FLAG_NAME = 8, GZ_FLAG_COMMENT = 16 };

// Offset of the deflate data behind the header in the first n bytes, -1 when
// the header is bad or does not lie whole in them.
static int parse_header(const unsigned char *b, int n)
{
    if (n < 10 || b[0] != 0x1f || b[1] != 0x8b || b[2] != 8 || b[3] >= 32)
        return -1;
    int flags = b[3];
    int p = 10;
    if (flags & GZ_FLAG_EXTRA) {
        if (p + 2 > n)
            return -1;
        int extra = b[p] | b[p + 1] << 8;
        p += 2;
        if (extra > n - p)
            return -1;
        p += extra;
    }
    for (int flag : {GZ_FLAG_NAME, GZ_FLAG_COMMENT}) {
        if (!(flags & flag))
            continue;
        while (p < n && b[p])
            p++;
        if (p >= n)
            return -1;
        p++;
    }
    if (flags & GZ_FLAG_HCRC) {
        if (p + 2 > n)
            return -1;
        p += 2;
    }
    return p;
}

int file_gz_open(DataStream *s)
{
    FileGzip *g = (FileGzip *)calloc(1, sizeof *g);
    if (!g)
        return 0;
    g->compressed_size = s->limit;
    s->limit = FILE_LIMIT_WHOLE;
    int want = g->compressed_size < GZ_INPUT_SIZE ? g->compressed_size : GZ_INPUT_SIZE;
    int have = (int)fread(g->input, 1, (size_t)want, s->file);
    g->compressed_used = have;
    int start = parse_header(g->input, have);
    if (start < 0) {
        free(g);
        return 0;
    }
    g->z.next_in = g->input + start;
    g->z.avail_in = (uInt)(have - start);
    if (inflateInit2(&g->z, -15) != Z_OK) {
        free(g);
        return 0;
    }
    s->gzip = 1;
    s->gz = g;
    return 1;
}

void file_gz_close(DataStream *s)
{
    if (!s->gz)
        return;
    inflateEnd(&s->gz->z);
    free(s->gz);
    s->gz = NULL;
}

// Inflates more into the window's free part; ends the stream at the end of the
// deflate data, on an error, or when the compressed bytes run out.
static void inflate_more(DataStream *s, FileGzip *g)
{
    if (g->z.avail_in == 0) {
        int want = g->compressed_size - g->compressed_used;
        if (want > GZ_INPUT_SIZE)
            want = GZ_INPUT_SIZE;
        int got = want > 0 ? (int)fread(g->input, 1, (size_t)want, s->file) : 0;
        if (got <= 0) {
            g->ended = 1;
            return;
        }
        g->compressed_used += got;
        g->z.next_in = g->input;
        g->z.avail_in = (uInt)got;
    }
    g->z.next_out = g->window + g->fill;
    g->z.avail_out = (uInt)(GZ_WINDOW_SIZE - g->fill);
    uInt in_before = g->z.avail_in, out_before = g->z.avail_out;
    int r;
    do
        r = inflate(&g->z, Z_NO_FLUSH);
    while (r == Z_OK && g->z.avail_out > 0 && g->z.avail_in > 0);
    g->fill = GZ_WINDOW_SIZE - (int)g->z.avail_out;
    if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR))
        g->ended = 1;
    else if (g->z.avail_in == in_before && g->z.avail_out == out_before && in_before > 0)
        g->ended = 1; // no progress: never spin
}

int file_gz_read(DataStream *s, void *buffer, int n)
{
    FileGzip *g = s->gz;
    unsigned char *out = (unsigned char *)buffer;
    int copied = 0;
    if (!g || n <= 0)
        return 0;
    for (;;) {
        int take = g->fill - g->read;
        if (take > n - copied)
            take = n - copied;
        memcpy(out + copied, g->window + g->read, (size_t)take);
        g->read += take;
        copied += take;
        if (copied == n || g->ended)
            return copied;
        if (g->fill == GZ_WINDOW_SIZE && g->read == g->fill)
            g->fill = g->read = 0;
        inflate_more(s, g);
    }
}
