// PNG reading and writing through libpng on data streams.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <png.h>

#include "assets/file.h"
#include "assets/image.h"
#include "assets/msg.h"
#include "assets/prefetch.h"
#include "assets/scan.h"
#include "platform/log.h"

// libpng's data callbacks on a DataStream (the io pointer).
static void png_read_cb(png_structp png, unsigned char *data, size_t n)
{
    auto *s = (DataStream *)png_get_io_ptr(png);
    if (n > (size_t)FILE_LIMIT_WHOLE || file_read(s, data, (int)n) != (int)n)
        png_error(png, "Read error");
}

static void png_write_cb(png_structp png, unsigned char *data, size_t n)
{
    auto *s = (DataStream *)png_get_io_ptr(png);
    if (n > (size_t)FILE_LIMIT_WHOLE || file_write(s, data, (int)n) != (int)n)
        png_error(png, "Write error");
}

static void png_flush_cb(png_structp png)
{
    auto *s = (DataStream *)png_get_io_ptr(png);
    if (!file_flush(s))
        png_error(png, "Write error");
}

// Everything a read or write holds, reachable from libpng's error pointer so
// that it is in memory, not in registers, when an error jumps back.
struct PngJob {
    const char *name;
    int quiet;          // nothing is logged or warned: a caller reads again to report
    DataStream *stream;
    png_structp png;
    png_infop info;
    png_infop end_info;
    unsigned char *pixels;
    png_bytep *rows;
};

static void png_error_fn(png_structp png, png_const_charp text)
{
    auto *job = (PngJob *)png_get_error_ptr(png);
    if (!job->quiet)
        kora_log("PNG error in '%.900s': %s\n", job->name, text);
    png_longjmp(png, 1);
}

static void png_warning_fn(png_structp, png_const_charp)
{
}

// libpng sizes a chunk's buffer by the length the chunk itself declares, and a
// length past its limit only draws a warning: a 100-byte file could ask for
// 2 GB. Nothing libpng keeps while reading an image comes near this, so a larger
// request fails and the read goes on as after any failed allocation.
constexpr png_alloc_size_t PNG_ALLOC_MAX = 8 << 20;

static png_voidp png_malloc_fn(png_structp, png_alloc_size_t n)
{
    return n <= PNG_ALLOC_MAX ? malloc(n) : nullptr;
}

static void png_free_fn(png_structp, png_voidp p)
{
    free(p);
}

// Checks the signature, of which `taken` bytes (head) were read already, and
// sets up a read of the rest of the stream; 0 on failure.
static int png_begin_read(PngJob *job, const char *name, DataStream *s,
                          const unsigned char *head, int taken, int quiet)
{
    memset(job, 0, sizeof *job);
    job->name = name;
    job->quiet = quiet;
    job->stream = s;
    unsigned char sig[8];
    if (taken < 0 || taken > 8)
        return 0;
    if (taken)
        memcpy(sig, head, (size_t)taken);
    if (file_read(s, sig + taken, 8 - taken) != 8 - taken || png_sig_cmp(sig, 0, 8) != 0)
        return 0;
    job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, job, png_error_fn, png_warning_fn,
                                        nullptr, png_malloc_fn, png_free_fn);
    if (!job->png)
        return 0;
    job->info = png_create_info_struct(job->png);
    job->end_info = png_create_info_struct(job->png);
    png_set_read_fn(job->png, job->stream, png_read_cb);
    png_set_sig_bytes(job->png, 8);
    return job->info && job->end_info;
}

// Releases the read; the stream is the caller's.
static void png_end_read(PngJob *job)
{
    if (job->png)
        png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr,
                                job->end_info ? &job->end_info : nullptr);
    free(job->rows);
    free(job->pixels);
    memset(job, 0, sizeof *job);
}

// Row pointers over a buffer of h rows of `pitch` bytes.
static png_bytep *png_row_pointers(unsigned char *base, int h, size_t pitch)
{
    auto *rows = (png_bytep *)malloc(sizeof(png_bytep) * h);
    if (rows)
        for (int y = 0; y < h; y++)
            rows[y] = base + (size_t)y * pitch;
    return rows;
}

static int png_text_has(png_structp png, png_infop info, const char *tag)
{
    png_textp text = nullptr;
    int n = 0;
    png_get_text(png, info, &text, &n);
    for (int i = 0; i < n; i++)
        if ((text[i].key && strstr(text[i].key, tag)) ||
            (text[i].text && strstr(text[i].text, tag)))
            return 1;
    return 0;
}

// Copies the levels of a custom-mip atlas (base on the top 2/3, level 1 below
// it at the left, level 2 to its right, further levels stacked under level 2)
// into a new chain. NULL when a level would lie outside the atlas.
static unsigned char *png_unpack_custom_mips(const unsigned char *atlas, int w, int h,
                                             int channels, int base_h)
{
    unsigned char *chain = image_alloc_chain(w, base_h, channels);
    if (!chain)
        return nullptr;
    unsigned char *out = chain;
    int lw = w, lh = base_h, x = 0, y = 0;
    for (int level = 0;; level++) {
        if (x + lw > w || y + lh > h) {
            free(chain);
            return nullptr;
        }
        for (int row = 0; row < lh; row++)
            memcpy(out + (size_t)row * lw * channels,
                   atlas + ((size_t)(y + row) * w + x) * channels, (size_t)lw * channels);
        out += (size_t)lw * lh * channels;
        if (lw == 1 && lh == 1)
            break;
        // Where the next level lies.
        if (level == 0) {
            y = base_h;
        } else if (level == 1) {
            x = lw;
        } else {
            y += lh;
        }
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return chain;
}

int image_read_png(const char *name, unsigned char **chain, int *w, int *h, int *channels)
{
    DataStream *s = file_open(name, "rb");
    if (!s)
        return 0;
    int ok = image_read_png_stream(s, name, nullptr, 0, chain, w, h, channels);
    file_close(s);
    return ok;
}

static int png_read_chain(DataStream *s, const char *name, const unsigned char *head, int taken,
                          int quiet, unsigned char **chain, int *w, int *h, int *channels)
{
    PngJob job;
    if (!png_begin_read(&job, name, s, head, taken, quiet)) {
        png_end_read(&job);
        return 0;
    }
    if (setjmp(png_jmpbuf(job.png))) {
        png_end_read(&job);
        return 0;
    }
    // The jump target must live in the reading function itself.
    png_read_info(job.png, job.info);
    png_uint_32 pw, ph;
    int depth, type;
    png_get_IHDR(job.png, job.info, &pw, &ph, &depth, &type, nullptr, nullptr, nullptr);
    int ch = (type & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (png_get_valid(job.png, job.info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(job.png);
        ch = 4;
    }
    job.pixels = quiet ? image_try_alloc_chain(pw, ph, ch) : image_alloc_chain(pw, ph, ch);
    if (!job.pixels)
        png_error(job.png, "Bad size");
    png_set_palette_to_rgb(job.png);
    png_set_expand_gray_1_2_4_to_8(job.png);
    png_set_strip_16(job.png);
    png_set_gray_to_rgb(job.png);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != (size_t)pw * ch)
        png_error(job.png, "Unexpected row size");
    job.rows = png_row_pointers(job.pixels, ph, (size_t)pw * ch);
    if (!job.rows)
        png_error(job.png, "Out of memory");
    png_read_image(job.png, job.rows);
    png_read_end(job.png, job.end_info);

    int flags = 0, custom = 0;
    for (png_infop info : {job.info, job.end_info}) {
        if (png_text_has(job.png, info, "[mip_max_alpha]"))
            flags |= MIP_MAX_ALPHA;
        if (png_text_has(job.png, info, "[mip_custom]"))
            custom = 1;
    }
    *w = pw;
    *h = ph;
    *channels = ch;
    unsigned char *levels = nullptr;
    if (custom) {
        int base_h = (int)ph * 2 / 3;
        if (base_h > 0 && base_h * 3 / 2 == (int)ph)
            levels = png_unpack_custom_mips(job.pixels, pw, ph, ch, base_h);
        if (levels) {
            *h = base_h;
        } else if (quiet) {
            png_end_read(&job);
            return 0;
        } else {
            msg_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
        }
    }
    if (!levels) {
        // Also the fallback of a bad atlas: the image as read, levels built.
        image_build_mips(job.pixels, pw, ph, ch, flags);
        levels = job.pixels;
        job.pixels = nullptr;
    }
    *chain = levels;
    png_end_read(&job);
    return 1;
}

int image_read_png_stream(DataStream *s, const char *name, const unsigned char *head, int taken,
                          unsigned char **chain, int *w, int *h, int *channels)
{
    return png_read_chain(s, name, head, taken, 0, chain, w, h, channels);
}

int image_read_png_quiet(DataStream *s, const char *name, unsigned char **chain, int *w, int *h,
                         int *channels)
{
    return png_read_chain(s, name, nullptr, 0, 1, chain, w, h, channels);
}

int image_read_rgba(const char *name, unsigned char **chain, int *w, int *h)
{
    int channels;
    if (image_read_png(name, chain, w, h, &channels)) {
        if (channels == 4)
            return 1;
        unsigned char *rgba = image_rgb_to_rgba(*chain, *w, *h);
        free(*chain);
        *chain = rgba;
        return rgba != nullptr;
    }
    DataStream *s = file_open(name, "rb");
    if (!s)
        return 0;
    char magic[16] = "";
    int ok = file_scanf(s, "%15s", magic) == 1 && image_read_predictive(magic, s, chain, w, h, 4);
    file_close(s);
    return ok;
}

// The jump target must live in the reading function itself, inside the
// opening and closing of the stream.
static int png_read_gray16_stream(DataStream *s, const char *name, int quiet, uint16_t **samples,
                                  int *w, int *h)
{
    PngJob job;
    if (!png_begin_read(&job, name, s, nullptr, 0, quiet)) {
        png_end_read(&job);
        return 0;
    }
    if (setjmp(png_jmpbuf(job.png))) {
        png_end_read(&job);
        return 0;
    }
    png_read_info(job.png, job.info);
    png_uint_32 pw = png_get_image_width(job.png, job.info);
    png_uint_32 ph = png_get_image_height(job.png, job.info);
    if (!image_chain_bytes(pw, ph, 2)) {
        if (!quiet)
            msg_printf("Bad image size %u x %u", (unsigned)pw, (unsigned)ph);
        png_error(job.png, "Bad size");
    }
    size_t pitch = (size_t)pw * 2;
    job.pixels = (unsigned char *)calloc(ph, pitch);
    if (!job.pixels)
        png_error(job.png, "Out of memory");
    png_set_palette_to_rgb(job.png);
    png_set_expand_gray_1_2_4_to_8(job.png);
    png_set_swap(job.png);
    png_set_strip_alpha(job.png);
    png_set_rgb_to_gray(job.png, PNG_ERROR_ACTION_NONE, -1, -1);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    int depth = png_get_bit_depth(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != (size_t)pw * (depth == 16 ? 2 : 1))
        png_error(job.png, "Unexpected row size");
    job.rows = png_row_pointers(job.pixels, ph, pitch);
    if (!job.rows)
        png_error(job.png, "Out of memory");
    png_read_image(job.png, job.rows);
    png_read_end(job.png, job.end_info);
    if (depth != 16) {
        // Widen 8-bit samples in place, from the end of each row: v -> v x 257.
        for (png_uint_32 y = 0; y < ph; y++) {
            unsigned char *row = job.rows[y];
            for (png_uint_32 x = pw; x-- > 0;) {
                unsigned char v = row[x];
                row[2 * x] = v;
                row[2 * x + 1] = v;
            }
        }
    }
    *samples = (uint16_t *)job.pixels;
    job.pixels = nullptr;
    *w = pw;
    *h = ph;
    png_end_read(&job);
    return 1;
}

int image_read_png_gray16(const char *name, uint16_t **samples, int *w, int *h)
{
    if (prefetch_take_gray16(name, samples, w, h))
        return 1;
    DataStream *s = file_open(name, "rb");
    if (!s)
        return 0;
    int ok = png_read_gray16_stream(s, name, 0, samples, w, h);
    file_close(s);
    return ok;
}

int image_read_png_gray16_quiet(DataStream *s, const char *name, uint16_t **samples, int *w,
                                int *h)
{
    return png_read_gray16_stream(s, name, 1, samples, w, h);
}

// Drops a write that went wrong: the old file stays, the temporary goes.
static int png_write_failed(PngJob *job)
{
    png_destroy_write_struct(&job->png, &job->info);
    file_discard(job->stream);
    free(job->rows);
    return 0;
}

// Writes h rows through a safe write: a temporary beside the target, renamed
// into place only when every byte and the close succeeded.
static int png_write(const char *name, int w, int h, int depth, int type, int swap,
                     png_bytep *rows)
{
    PngJob job;
    memset(&job, 0, sizeof job);
    job.name = name;
    job.rows = rows;
    job.stream = file_open_atomic(name, "wb");
    if (!job.stream) {
        free(rows);
        return 0;
    }
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, png_error_fn, png_warning_fn);
    if (job.png)
        job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info)
        return png_write_failed(&job);
    // setjmp may only stand alone in a condition.
    if (setjmp(png_jmpbuf(job.png)))
        return png_write_failed(&job);
    png_set_write_fn(job.png, job.stream, png_write_cb, png_flush_cb);
    png_set_compression_level(job.png, 6);
    png_set_IHDR(job.png, job.info, w, h, depth, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    if (swap)
        png_set_swap(job.png);
    png_write_image(job.png, job.rows);
    png_write_end(job.png, nullptr);
    png_destroy_write_struct(&job.png, &job.info);
    free(job.rows);
    int ok = file_close(job.stream);
    if (!ok)
        kora_log("Can't write '%.900s'\n", name);
    return ok;
}

int image_write_png_gray16(const char *name, const uint16_t *samples, int w, int h)
{
    if (!samples || !image_chain_bytes(w, h, 2))
        return 0;
    png_bytep *rows = png_row_pointers((unsigned char *)samples, h, (size_t)w * 2);
    return rows && png_write(name, w, h, 16, PNG_COLOR_TYPE_GRAY, 1, rows);
}

int image_write_png_rgb_flipped(const char *name, const unsigned char *pixels, int w, int h)
{
    if (!pixels || !image_chain_bytes(w, h, 3))
        return 0;
    png_bytep *rows = png_row_pointers((unsigned char *)pixels, h, (size_t)w * 3);
    if (!rows)
        return 0;
    // The buffer is bottom-up; the file is top-down.
    for (int y = 0; y < h / 2; y++) {
        png_bytep t = rows[y];
        rows[y] = rows[h - 1 - y];
        rows[h - 1 - y] = t;
    }
    return png_write(name, w, h, 8, PNG_COLOR_TYPE_RGB, 0, rows);
}

int image_write_png_rgba(const char *name, const unsigned char *pixels, int w, int h)
{
    if (!pixels || !image_chain_bytes(w, h, 4))
        return 0;
    png_bytep *rows = png_row_pointers((unsigned char *)pixels, h, (size_t)w * 4);
    return rows && png_write(name, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, rows);
}
