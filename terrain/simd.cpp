// Processor detection and the SIMD spans of the software compositor. The
// spans work on one pixel's four 16-bit lanes at a time: bytes widened to
// value x 257 (a byte unpacked with itself), products as their high halves,
// saturating sums, results shifted down and packed with saturation. SSE2 has
// no MMX state to clear afterwards.
#include "terrain/simd.h"

#include <cstring>

#include "platform/log.h"
#include "terrain/compose.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Blends textured spans onto RGB pixels and multiplies pixels by a shading map, one pixel per loop
// turn. The blend spans step through texture coordinates, fetch one texel or filter four, and pass
// the result to blend_texel; the shading span filters four shading samples and scales the pixel
// already there. g_cpu_has_simd is the only shared state, and simd_disable has to follow
// simd_detect, which sets the flag afresh. Without SSE2 the same span names forward to the integer
// forms.
int g_cpu_has_simd;

void simd_detect()
{
    // Cleared first, so another processor family or a refused CPUID query leaves 0.
    g_cpu_has_simd = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d))
        g_cpu_has_simd = (d >> 23) & 1;
#endif
    if (!g_cpu_has_simd)
        kora_log("This CPU does not have MMX!\n");
}

void simd_disable()
{
    if (g_cpu_has_simd)
        kora_log("Ignoring MMX\n");
    g_cpu_has_simd = 0;
}

#if defined(__SSE2__)

// Three or four bytes, never reading past them.
static inline uint32_t load_bytes(const unsigned char *p, int n)
{
    // Starting from zero leaves the fourth byte 0 when n is 3, and memcpy copes with unaligned
    // pixel addresses.
    uint32_t x = 0;
    memcpy(&x, p, (size_t)n);
    return x;
}

static inline __m128i widen(uint32_t bytes)
{
    __m128i x = _mm_cvtsi32_si128((int)bytes);
    // Pairing a byte with itself gives value x 256 + value: 200 becomes 51400, and 255 becomes
    // 65535, the full lane range.
    return _mm_unpacklo_epi8(x, x);
}

// Lanes 0..3: the weights of the four samples, hi(fx' x fy') of the 16-bit
// fractions and their complements.
static inline __m128i bilinear_weights(uint32_t fx, uint32_t fy)
{
    __m128i a = _mm_setr_epi16((short)(0xffff - fx), (short)fx, (short)(0xffff - fx), (short)fx,
                               0, 0, 0, 0);
    __m128i b = _mm_setr_epi16((short)(0xffff - fy), (short)(0xffff - fy), (short)fy, (short)fy,
                               0, 0, 0, 0);
    // Lane 1 belongs to the second column, lane 2 to the second row. With fx = fy = 0x8000 the
    // weights are 16383, 16383, 16383 and 16384; truncation keeps their sum (65533) just under
    // 65536.
    return _mm_mulhi_epu16(a, b);
}

// Weighted sum of four widened samples, 16-bit lanes.
static inline __m128i bilinear_sum(__m128i wt, __m128i s0, __m128i s1, __m128i s2, __m128i s3)
{
    // Each weight is repeated over four lanes so that one multiplication scales all channels of
    // its sample. At zero fractions the first weight is 0xfffe, and a white sample gives 65533,
    // still 255 after the shift by 8.
    __m128i w0 = _mm_shufflelo_epi16(wt, _MM_SHUFFLE(0, 0, 0, 0));
    __m128i w1 = _mm_shufflelo_epi16(wt, _MM_SHUFFLE(1, 1, 1, 1));
    __m128i w2 = _mm_shufflelo_epi16(wt, _MM_SHUFFLE(2, 2, 2, 2));
    __m128i w3 = _mm_shufflelo_epi16(wt, _MM_SHUFFLE(3, 3, 3, 3));
    __m128i sum = _mm_adds_epu16(_mm_mulhi_epu16(s0, w0), _mm_mulhi_epu16(s1, w1));
    sum = _mm_adds_epu16(sum, _mm_mulhi_epu16(s2, w2));
    return _mm_adds_epu16(sum, _mm_mulhi_epu16(s3, w3));
}

static inline void store_rgb(unsigned char *d, __m128i lanes)
{
    uint32_t out = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes));
    // Writes three bytes only, because a fourth would overwrite the next pixel's first channel.
    memcpy(d, &out, 3);
}

// One RGBA texel over one RGB pixel.
static inline void blend_texel(unsigned char *d, uint32_t texel)
{
    uint32_t a = texel >> 24;
    if (a == 255) {
        memcpy(d, &texel, 3);
        return;
    }
    if (a == 0)
        return;
    __m128i t = widen(texel);
    __m128i alpha = _mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 3, 3, 3));
    __m128i rest = _mm_xor_si128(alpha, _mm_set1_epi16(-1)); // (255 - a) x 257
    // Texel 200 with alpha 128 over pixel 100: 51400 x 32896 >> 16 = 25800, 25700 x 32639 >> 16 =
    // 12799, and their sum 38599 >> 8 = 150.
    __m128i sum = _mm_adds_epu16(_mm_mulhi_epu16(t, alpha),
                                 _mm_mulhi_epu16(widen(load_bytes(d, 3)), rest));
    store_rgb(d, _mm_srli_epi16(sum, 8));
}

void simd_blend_span_nearest(unsigned char *dest, int count, const unsigned char *image, int w,
                             int h, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int k = 0; k < count; k++, dest += 3) {
        const unsigned char *t =
            image + ((size_t)compose_nearest(v, h) * w + compose_nearest(u, w)) * 4;
        blend_texel(dest, load_bytes(t, 4));
        u = compose_step(u, du);
        v = compose_step(v, dv);
    }
}

void simd_blend_span_bilinear(unsigned char *dest, int count, const unsigned char *image, int w,
                              int h, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int k = 0; k < count; k++, dest += 3) {
        // Subtracting half a texel makes the weights relative to texel centres; the 64-bit
        // subtraction cannot overflow even at the lowest u.
        ComposeTap x = compose_tap((int64_t)u - 0x8000, w);
        ComposeTap y = compose_tap((int64_t)v - 0x8000, h);
        const unsigned char *row0 = image + (size_t)y.first * w * 4;
        const unsigned char *row1 = image + (size_t)y.second * w * 4;
        __m128i sum = bilinear_sum(bilinear_weights(x.fraction, y.fraction),
                                   widen(load_bytes(row0 + x.first * 4, 4)),
                                   widen(load_bytes(row0 + x.second * 4, 4)),
                                   widen(load_bytes(row1 + x.first * 4, 4)),
                                   widen(load_bytes(row1 + x.second * 4, 4)));
        __m128i bytes = _mm_srli_epi16(sum, 8);
        // Alpha is filtered along with the colours, and the result is reduced to bytes before
        // blending, so blend_texel treats it like a stored texel.
        blend_texel(dest, (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes)));
        u = compose_step(u, du);
        v = compose_step(v, dv);
    }
}

void simd_shade_span(unsigned char *dest, int count, const unsigned char *shading, int side,
                     int32_t x, int32_t z, int32_t dx)
{
    // z is constant along the span, so both rows are chosen once.
    ComposeTap tz = compose_tap(z, side);
    const unsigned char *row0 = shading + (size_t)tz.first * side * 3;
    const unsigned char *row1 = shading + (size_t)tz.second * side * 3;
    for (int k = 0; k < count; k++, dest += 3) {
        // The position is computed from the span's start each time, in 64 bits so that k * dx
        // cannot overflow.
        ComposeTap tx = compose_tap((int64_t)x + (int64_t)k * dx, side);
        // A shading of 128 at zero fractions gives s = 32894; with pixel 200 that is 32894 x 51400
        // >> 16 = 25798, and >> 7 = 201. Brighter products, such as 401 for a shading of 255, are
        // packed to 255.
        __m128i s = bilinear_sum(bilinear_weights(tx.fraction, tz.fraction),
                                 widen(load_bytes(row0 + tx.first * 3, 3)),
                                 widen(load_bytes(row0 + tx.second * 3, 3)),
                                 widen(load_bytes(row1 + tx.first * 3, 3)),
                                 widen(load_bytes(row1 + tx.second * 3, 3)));
        // (S x pixel.257) >> 16 >> 7: pixel x shading x 2 / 256.
        store_rgb(dest, _mm_srli_epi16(_mm_mulhi_epu16(s, widen(load_bytes(dest, 3))), 7));
    }
}

#else

// The flag comes from CPUID, not from the build, so g_cpu_has_simd may be 1 while these integer
// forms run.
void simd_blend_span_nearest(unsigned char *dest, int count, const unsigned char *image, int w,
                             int h, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    compose_blend_span_nearest(dest, count, image, w, h, u, v, du, dv);
}

void simd_blend_span_bilinear(unsigned char *dest, int count, const unsigned char *image, int w,
                              int h, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    compose_blend_span_bilinear(dest, count, image, w, h, u, v, du, dv);
}

void simd_shade_span(unsigned char *dest, int count, const unsigned char *shading, int side,
                     int32_t x, int32_t z, int32_t dx)
{
    compose_shade_span(dest, count, shading, side, x, z, dx);
}

#endif
