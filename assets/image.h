// Image readers and writers, all over one in-memory layout, the mip chain.
//
// A mip chain is one heap block (released with free) holding the base level
// and then every smaller level down to 1 x 1, rows top-down, 3 (RGB) or 4
// (RGBA) bytes per pixel. Level k+1 measures max(1, w/2) x max(1, h/2).
#pragma once
#include <cstddef>
#include <cstdint>

struct DataStream;

// Smaller levels take the largest alpha of the four, not the mean.
constexpr int MIP_MAX_ALPHA = 1;

// Largest side and chain size any reader accepts; sizes read from files are
// checked against these before anything is allocated.
constexpr int IMAGE_MAX_SIDE = 16384;
constexpr int64_t IMAGE_MAX_BYTES = int64_t(1) << 30;

// Bytes of a whole chain of w x h with the given channels; 0 when a side is
// not positive or the chain would pass the limits above.
size_t image_chain_bytes(int64_t w, int64_t h, int channels);
// A chain for w x h pixels, or NULL with a message when the size is refused
// or memory runs out. Zeroed.
unsigned char *image_alloc_chain(int64_t w, int64_t h, int channels);
// The same without a message.
unsigned char *image_try_alloc_chain(int64_t w, int64_t h, int channels);
// The base level alone (w x h pixels), refused and reported as a chain would be.
unsigned char *image_alloc_base(int64_t w, int64_t h, int channels);
// Pointer to level `level` of a chain (0 = base); sides are halved downward.
unsigned char *image_chain_level(unsigned char *chain, int w, int h, int channels, int level,
                                 int *level_w = nullptr, int *level_h = nullptr);

void image_next_mip(unsigned char *level, int w, int h, int channels, int flags);
void image_mip_line_rgba(unsigned char *level, int length, int flags);
// Fill every smaller level from the base.
void image_build_mips(unsigned char *chain, int w, int h, int channels, int flags);
void image_build_mips_rgb(unsigned char *chain, int w, int h);
void image_build_mips_rgba(unsigned char *chain, int w, int h);
// A new RGBA chain from an RGB one (alpha 255 on every level).
unsigned char *image_rgb_to_rgba(const unsigned char *chain, int w, int h);

// Readers: 1 on success with a new chain in *chain; 0 on failure.
int image_read_png(const char *name, unsigned char **chain, int *w, int *h, int *channels);
// The same from an open stream whose first `taken` bytes, `head`, were read
// already (0 to 8 of them: a start of the signature); the stream stays open.
int image_read_png_stream(DataStream *s, const char *name, const unsigned char *head, int taken,
                          unsigned char **chain, int *w, int *h, int *channels);
int image_read_rgba(const char *name, unsigned char **chain, int *w, int *h);
int image_read_rgb_stream(DataStream *s, unsigned char **chain, int *w, int *h);
// The same, the base level alone: w x h x 3 bytes, no smaller levels.
int image_read_rgb_base(DataStream *s, unsigned char **pixels, int *w, int *h);
int image_read_ppm(const char *magic, DataStream *s, unsigned char **chain, int *w, int *h);
int image_read_predictive(const char *magic, DataStream *s, unsigned char **chain, int *w,
                          int *h, int channels);
// A texture's Z7 (RGBA), Z6 or PPM (RGB) body after its magic; 0 for any
// other magic.
int image_read_texture_body(const char *magic, DataStream *s, unsigned char **chain, int *w,
                            int *h, int *channels);
// The same from the stream's start (magic first) saying nothing, as the
// quiet PNG readers below.
int image_read_texture_quiet(DataStream *s, unsigned char **chain, int *w, int *h, int *channels);
// Grey, one byte per pixel, no smaller levels.
int image_read_pgm(DataStream *s, unsigned char **pixels, int *w, int *h);
// Any PNG as 16-bit grey, samples little-endian in memory, no smaller levels.
int image_read_png_gray16(const char *name, uint16_t **samples, int *w, int *h);
// The PNG readers on a stream from its start (left open) that say nothing:
// 0 for anything the others would report, log or warn about, so that a
// caller can read the file again the usual way. For reads on other threads.
int image_read_png_quiet(DataStream *s, const char *name, unsigned char **chain, int *w, int *h,
                         int *channels);
int image_read_png_gray16_quiet(DataStream *s, const char *name, uint16_t **samples, int *w,
                                int *h);

// Writers: 1 on success; a failed write leaves any old file whole.
int image_write_png_gray16(const char *name, const uint16_t *samples, int w, int h);
// pixels: bottom-up RGB rows as read back from the frame buffer.
int image_write_png_rgb_flipped(const char *name, const unsigned char *pixels, int w, int h);
// Top-down 8-bit RGBA (the data-set generator's sprites and fonts).
int image_write_png_rgba(const char *name, const unsigned char *pixels, int w, int h);

// Text of the last PPM/PGM header failure ("" when none).
const char *image_last_error();
