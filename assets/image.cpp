// PPM, PGM and the predictive "Z6"/"Z7" images, read from data streams.
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/image.h"
#include "assets/scan.h"

// Per thread: readers on worker threads keep their own.
static thread_local const char *s_last_error = "";

const char *image_last_error()
{
    return s_last_error;
}

// A decimal number after any "#" comment lines; -1 when none is there.
static int image_scan_number(DataStream *s)
{
    char hash[2];
    while (file_scanf(s, " %1[#]%*[^\n]", hash) == 1) {
    }
    int v = -1;
    if (file_scanf(s, "%d", &v) != 1)
        return -1;
    return v;
}

// Width, height and maximum of a PPM or PGM header; 0 with the error text
// when one is missing or out of range.
static int image_scan_netpbm_header(DataStream *s, int *w, int *h, int *maximum,
                                    const char *dims_error)
{
    *w = image_scan_number(s);
    *h = image_scan_number(s);
    *maximum = image_scan_number(s);
    // A maximum of 0 would divide by zero when the samples are scaled.
    if (*w < 0 || *h < 0 || *maximum <= 0 || *maximum > 65535) {
        s_last_error = dims_error;
        return 0;
    }
    return 1;
}

// Reads count samples, binary (one byte each) or ASCII, scaled to 0..255.
static void image_read_samples(DataStream *s, unsigned char *out, size_t count, int binary,
                               int maximum)
{
    if (binary) {
        file_getc(s); // the one separator after the maximum
        size_t done = 0;
        while (done < count) {
            int part = count - done > (1 << 30) ? (1 << 30) : (int)(count - done);
            int got = file_read(s, out + done, part);
            if (got <= 0)
                break;
            done += got;
        }
        if (maximum != 255)
            for (size_t i = 0; i < done; i++)
                out[i] = (unsigned char)(out[i] * 255 / maximum);
        return;
    }
    // Stops at the first missing sample: the rest stays black, as after a short
    // binary file, and a short file declaring a huge size ends at once.
    for (size_t i = 0; i < count; i++) {
        int64_t v = image_scan_number(s);
        if (v < 0)
            break;
        out[i] = (unsigned char)(maximum == 255 ? v : v * 255 / maximum);
    }
}

// The base level alone or the whole chain; quiet (a chain) reports nothing.
static unsigned char *alloc_pixels(int w, int h, int channels, int levels, int quiet)
{
    if (quiet)
        return image_try_alloc_chain(w, h, channels);
    return levels ? image_alloc_chain(w, h, channels) : image_alloc_base(w, h, channels);
}

static int ppm_read(const char *magic, DataStream *s, unsigned char **chain, int *w, int *h,
                    int levels, int quiet = 0)
{
    int binary = strcmp(magic, "P6") == 0;
    if (!binary && strcmp(magic, "P3") != 0) {
        s_last_error = "Can't parse PPM header";
        return 0;
    }
    int maximum;
    if (!image_scan_netpbm_header(s, w, h, &maximum, "Can't get PPM dimensions"))
        return 0;
    unsigned char *pixels = alloc_pixels(*w, *h, 3, levels, quiet);
    if (!pixels)
        return 0;
    image_read_samples(s, pixels, (size_t)*w * *h * 3, binary, maximum);
    if (levels)
        image_build_mips_rgb(pixels, *w, *h);
    *chain = pixels;
    return 1;
}

int image_read_ppm(const char *magic, DataStream *s, unsigned char **chain, int *w, int *h)
{
    return ppm_read(magic, s, chain, w, h, 1);
}

int image_read_pgm(DataStream *s, unsigned char **pixels, int *w, int *h)
{
    char magic[16] = "";
    if (file_scanf(s, "%15s", magic) != 1 ||
        (strcmp(magic, "P5") != 0 && strcmp(magic, "P2") != 0)) {
        s_last_error = "Can't parse PGM header";
        return 0;
    }
    int maximum;
    if (!image_scan_netpbm_header(s, w, h, &maximum, "Can't get PGM dimensions"))
        return 0;
    // Grey has no smaller levels: one byte per pixel.
    if (!image_chain_bytes(*w, *h, 1)) {
        s_last_error = "Can't get PGM dimensions";
        return 0;
    }
    auto *out = (unsigned char *)calloc((size_t)*w * *h, 1);
    if (!out)
        return 0;
    image_read_samples(s, out, (size_t)*w * *h, magic[1] == '5', maximum);
    *pixels = out;
    return 1;
}

// Prediction of a channel from its decoded neighbours.
static int image_predict(const unsigned char *p, int x, int y, size_t row, int channels)
{
    if (x == 0 && y == 0)
        return 0;
    if (y == 0)
        return p[-channels];
    if (x == 0)
        return p[-(ptrdiff_t)row];
    int v = p[-(ptrdiff_t)row] + p[-channels] - p[-(ptrdiff_t)row - channels];
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

static int predictive_read(const char *magic, DataStream *s, unsigned char **chain, int *w,
                           int *h, int channels, int levels, int quiet = 0)
{
    int stored = strcmp(magic, "Z7") == 0 ? 4 : strcmp(magic, "Z6") == 0 ? 3 : 0;
    if (!stored || (channels != 3 && channels != 4))
        return 0;
    *w = image_scan_number(s);
    *h = image_scan_number(s);
    file_getc(s);
    unsigned char *pixels = alloc_pixels(*w, *h, channels, levels, quiet);
    if (!pixels)
        return 0;
    size_t row = (size_t)*w * channels;
    // One file row at a time; a short file leaves zero differences.
    auto *line = (unsigned char *)malloc((size_t)*w * stored);
    if (!line) {
        free(pixels);
        return 0;
    }
    for (int y = 0; y < *h; y++) {
        memset(line, 0, (size_t)*w * stored);
        file_read(s, line, *w * stored);
        for (int x = 0; x < *w; x++) {
            unsigned char *p = pixels + y * row + (size_t)x * channels;
            const unsigned char *bytes = line + (size_t)x * stored;
            for (int c = 0; c < channels; c++) {
                if (c < stored)
                    p[c] = (unsigned char)(bytes[c] + image_predict(p + c, x, y, row, channels));
                else
                    p[c] = 255; // an RGB file read as RGBA is opaque
            }
        }
    }
    free(line);
    if (levels)
        image_build_mips(pixels, *w, *h, channels, 0);
    *chain = pixels;
    return 1;
}

int image_read_predictive(const char *magic, DataStream *s, unsigned char **chain, int *w,
                          int *h, int channels)
{
    return predictive_read(magic, s, chain, w, h, channels, 1);
}

static int texture_body_read(const char *magic, DataStream *s, unsigned char **chain, int *w,
                             int *h, int *channels, int quiet)
{
    if (strcmp(magic, "Z7") == 0 || strcmp(magic, "Z6") == 0) {
        *channels = magic[1] == '7' ? 4 : 3;
        return predictive_read(magic, s, chain, w, h, *channels, 1, quiet);
    }
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0) {
        *channels = 3;
        return ppm_read(magic, s, chain, w, h, 1, quiet);
    }
    return 0;
}

int image_read_texture_body(const char *magic, DataStream *s, unsigned char **chain, int *w,
                            int *h, int *channels)
{
    return texture_body_read(magic, s, chain, w, h, channels, 0);
}

int image_read_texture_quiet(DataStream *s, unsigned char **chain, int *w, int *h, int *channels)
{
    char magic[16] = "";
    return file_scanf(s, "%15s", magic) == 1 &&
           texture_body_read(magic, s, chain, w, h, channels, 1);
}

static int rgb_read(DataStream *s, unsigned char **chain, int *w, int *h, int levels)
{
    char magic[16] = "";
    if (file_scanf(s, "%15s", magic) != 1)
        return 0;
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0)
        return ppm_read(magic, s, chain, w, h, levels);
    if (strcmp(magic, "Z6") == 0 || strcmp(magic, "Z7") == 0)
        return predictive_read(magic, s, chain, w, h, 3, levels);
    return 0;
}

int image_read_rgb_stream(DataStream *s, unsigned char **chain, int *w, int *h)
{
    return rgb_read(s, chain, w, h, 1);
}

int image_read_rgb_base(DataStream *s, unsigned char **pixels, int *w, int *h)
{
    return rgb_read(s, pixels, w, h, 0);
}
