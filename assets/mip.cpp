// Mip chains: sizes, allocation and the box filter that builds smaller levels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/image.h"
#include "assets/msg.h"

size_t image_chain_bytes(int64_t w, int64_t h, int channels)
{
    if (w <= 0 || h <= 0 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE || channels < 1 ||
        channels > 4)
        return 0;
    int64_t pixels = 1;
    while (w > 1 || h > 1) {
        pixels += w * h;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    int64_t bytes = pixels * channels;
    return bytes > IMAGE_MAX_BYTES ? 0 : (size_t)bytes;
}

unsigned char *image_try_alloc_chain(int64_t w, int64_t h, int channels)
{
    size_t bytes = image_chain_bytes(w, h, channels);
    // Zeroed, so a short file leaves black rather than stale heap bytes.
    return bytes ? (unsigned char *)calloc(1, bytes) : nullptr;
}

// The whole chain or its base level, zeroed; sizes are refused as for a chain.
static unsigned char *alloc_reported(int64_t w, int64_t h, int channels, int levels)
{
    if (!image_chain_bytes(w, h, channels)) {
        msg_printf("Bad image size %lld x %lld", (long long)w, (long long)h);
        return nullptr;
    }
    auto *p = levels ? image_try_alloc_chain(w, h, channels)
                     : (unsigned char *)calloc((size_t)(w * h), (size_t)channels);
    if (!p)
        msg_printf("Not enough memory for a %lld x %lld image", (long long)w, (long long)h);
    return p;
}

unsigned char *image_alloc_chain(int64_t w, int64_t h, int channels)
{
    return alloc_reported(w, h, channels, 1);
}

unsigned char *image_alloc_base(int64_t w, int64_t h, int channels)
{
    return alloc_reported(w, h, channels, 0);
}

unsigned char *image_chain_level(unsigned char *chain, int w, int h, int channels, int level,
                                 int *level_w, int *level_h)
{
    for (int i = 0; i < level && (w > 1 || h > 1); i++) {
        chain += (size_t)w * h * channels;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (level_w)
        *level_w = w;
    if (level_h)
        *level_h = h;
    return chain;
}

// Colour of a weighted pair or quad: alpha-weighted unless the weights are all
// zero or all full, where the plain mean is exact and cheaper.
static int mip_weighted(const int *c, const int *a, int n)
{
    int t = 0, plain = 0, weighted = 0;
    for (int i = 0; i < n; i++) {
        t += a[i];
        plain += c[i];
        weighted += c[i] * a[i];
    }
    if (t == 0 || t == 255 * n)
        return plain / n;
    return weighted / t;
}

static int mip_alpha(const int *a, int n, int flags)
{
    int sum = 0, top = 0;
    for (int i = 0; i < n; i++) {
        sum += a[i];
        top = a[i] > top ? a[i] : top;
    }
    return (flags & MIP_MAX_ALPHA) ? top : sum / n;
}

void image_mip_line_rgba(unsigned char *level, int length, int flags)
{
    unsigned char *dst = level + (size_t)length * 4;
    int n = length / 2 > 0 ? length / 2 : 1;
    if (length < 2)
        return;
    for (int i = 0; i < n; i++) {
        const unsigned char *p = level + (size_t)i * 8;
        int a[2] = {p[3], p[7]};
        for (int c = 0; c < 3; c++) {
            int v[2] = {p[c], p[4 + c]};
            dst[i * 4 + c] = (unsigned char)mip_weighted(v, a, 2);
        }
        dst[i * 4 + 3] = (unsigned char)mip_alpha(a, 2, flags);
    }
}

// Plain means of one pixel's channel over the given source pixels.
static void mip_plain(unsigned char *dst, const unsigned char *const *src, int n, int channels)
{
    for (int c = 0; c < channels; c++) {
        int sum = 0;
        for (int i = 0; i < n; i++)
            sum += src[i][c];
        dst[c] = (unsigned char)(sum / n);
    }
}

#if defined(__SSE2__)
// The first pixels of an RGB row of quads, eight at a time: the two rows'
// sums in 16-bit lanes, each added to the lane three further on (the same
// channel of the next pixel), quartered, and every other three kept. The
// number of pixels done.
static int mip_rgb_eights(const unsigned char *p, const unsigned char *q, unsigned char *out,
                          int dw)
{
    const __m128i zero = _mm_setzero_si128();
    alignas(16) uint16_t quads[48];
    int x = 0;
    for (; x + 8 <= dw; x += 8, p += 48, q += 48, out += 24) {
        __m128i sums[7];
        for (int k = 0; k < 3; k++) {
            __m128i a = _mm_loadu_si128((const __m128i *)(p + 16 * k));
            __m128i b = _mm_loadu_si128((const __m128i *)(q + 16 * k));
            sums[2 * k] = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            sums[2 * k + 1] = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        }
        sums[6] = zero;
        for (int k = 0; k < 6; k++) {
            __m128i next = _mm_or_si128(_mm_srli_si128(sums[k], 6), _mm_slli_si128(sums[k + 1], 10));
            _mm_store_si128((__m128i *)(quads + 8 * k),
                            _mm_srli_epi16(_mm_add_epi16(sums[k], next), 2));
        }
#pragma GCC unroll 24
        for (int k = 0; k < 24; k++)
            out[k] = (unsigned char)quads[2 * k - k % 3];
    }
    return x;
}
#endif

// A level of at least 2 x 2 halved, each pixel from its 2 x 2 block; the
// channel count is a constant so that the loops run straight (track loads
// make many chains).
template <int C>
static void mip_quads(const unsigned char *level, unsigned char *dst, int w, int h, int flags)
{
    int dw = w / 2, dh = h / 2;
    size_t row = (size_t)w * C;
    for (int y = 0; y < dh; y++) {
        const unsigned char *p = level + (size_t)(2 * y) * row, *q = p + row;
        unsigned char *out = dst + (size_t)y * dw * C;
        int x = 0;
#if defined(__SSE2__)
        if constexpr (C == 3) {
            x = mip_rgb_eights(p, q, out, dw);
            p += 6 * x;
            q += 6 * x;
            out += 3 * x;
        }
#endif
        for (; x < dw; x++, p += 2 * C, q += 2 * C, out += C) {
            if constexpr (C != 4) {
                for (int c = 0; c < C; c++)
                    out[c] = (unsigned char)((p[c] + p[C + c] + q[c] + q[C + c]) / 4);
            } else {
                int a[4] = {p[3], p[7], q[3], q[7]};
                for (int c = 0; c < 3; c++) {
                    int v[4] = {p[c], p[4 + c], q[c], q[4 + c]};
                    out[c] = (unsigned char)mip_weighted(v, a, 4);
                }
                out[3] = (unsigned char)mip_alpha(a, 4, flags);
            }
        }
    }
}

void image_next_mip(unsigned char *level, int w, int h, int channels, int flags)
{
    if (w <= 1 && h <= 1)
        return;
    if (channels == 4 && (w == 1 || h == 1)) {
        image_mip_line_rgba(level, w > h ? w : h, flags);
        return;
    }
    unsigned char *dst = level + (size_t)w * h * channels;
    if (w > 1 && h > 1) {
        switch (channels) {
        case 1: mip_quads<1>(level, dst, w, h, flags); return;
        case 2: mip_quads<2>(level, dst, w, h, flags); return;
        case 3: mip_quads<3>(level, dst, w, h, flags); return;
        case 4: mip_quads<4>(level, dst, w, h, flags); return;
        default: return; // no chain has other pixel sizes
        }
    }
    // A line: pairs along it.
    int n = (w > 1 ? w : h) / 2;
    for (int i = 0; i < n; i++) {
        const unsigned char *p = level + 2 * (size_t)i * channels;
        const unsigned char *src[2] = {p, p + channels};
        mip_plain(dst + (size_t)i * channels, src, 2, channels);
    }
}

void image_build_mips(unsigned char *chain, int w, int h, int channels, int flags)
{
    while (w > 1 || h > 1) {
        image_next_mip(chain, w, h, channels, flags);
        chain += (size_t)w * h * channels;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

void image_build_mips_rgb(unsigned char *chain, int w, int h)
{
    image_build_mips(chain, w, h, 3, 0);
}

void image_build_mips_rgba(unsigned char *chain, int w, int h)
{
    image_build_mips(chain, w, h, 4, 0);
}

unsigned char *image_rgb_to_rgba(const unsigned char *chain, int w, int h)
{
    size_t pixels = image_chain_bytes(w, h, 1);
    unsigned char *out = image_alloc_chain(w, h, 4);
    if (!out)
        return nullptr;
    for (size_t i = 0; i < pixels; i++) {
        memcpy(out + i * 4, chain + i * 3, 3);
        out[i * 4 + 3] = 255;
    }
    return out;
}
