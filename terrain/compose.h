// The software ground compositor: blends decal images into an RGB work
// buffer with a quad rasteriser and multiplies the buffer by the bilinearly
// sampled vertex shading. All per-pixel work is integer, texture and vertex
// coordinates are 16.16 fixed point (65536 = one texel or vertex). The SIMD
// spans of terrain/simd.h are used when g_cpu_has_simd is set; the integer
// forms here give the same picture within one unit per channel.
#pragma once
#include <cstdint>

// The destination: RGB bytes, row y starting at pixels + y x stride.
struct ComposeTarget {
    unsigned char *pixels;
    int width, height;
    int stride; // bytes, at least 3 x width
};

// One level of an RGBA mip chain (bytes r, g, b, a; rows top-down).
struct ComposeImage {
    const unsigned char *pixels;
    int width, height;
};

// A point in pixels (x right, y down).
struct ComposePoint {
    float x, y;
};

// Texels of a texture coordinate per pixel step.
struct ComposeGradient {
    float du, dv;
};

// Blends the image over the quad with corners top (least y), left and right
// (the middle corners) and bottom (greatest y). Texel (0, 0) lies at origin;
// gx and gy are the texel steps per pixel in x and in y. Covered are the rows
// whose centre lies between top and bottom and in each the columns whose
// centre lies between the left and right edges taken at y = row. Bilinear
// filtering when either gradient is shorter than a texel, else nearest. Corners and coordinates are held in
// range as floats before they become integers, so a quad from a damaged
// decal file clips like any other.
void ground_raster_quad(const ComposeTarget &dest, const ComposeImage &image, ComposePoint top,
                        ComposePoint left, ComposePoint bottom, ComposePoint right,
                        ComposePoint origin, ComposeGradient gx, ComposeGradient gy);

// Blends a decal: its image (RGBA mip chain of w x h at level 0) is laid on
// the parallelogram whose texel (0, 0) is at origin, (w, 0) at origin + axis_u
// and (0, h) at origin + axis_v, in pixels. The level is the first whose texel
// steps per pixel along both image axes are shorter than 2, or whose width or
// height is 1. 0 (nothing drawn) when the parallelogram has no area.
int compose_decal(const ComposeTarget &dest, unsigned char *chain, int w, int h,
                  ComposePoint origin, ComposePoint axis_u, ComposePoint axis_v);

// Multiplies the whole target by the shading map (side x side vertices of RGB,
// 128 = unchanged): pixel (px, py) samples vertex position
// (x + px x step, z + py x step), 16.16.
void compose_shade(const ComposeTarget &dest, const unsigned char *shading, int side, int32_t x,
                   int32_t z, int32_t step);

// ---- The integer spans (and what the SIMD spans share) ----

// Blends count RGB pixels from dest with texels sampled at (u, v) stepping by
// (du, dv), 16.16, coordinates held to the image. Alpha 255 copies, 0 leaves,
// else (texel x a + pixel x (255 - a)) / 255.
void compose_blend_span_nearest(unsigned char *dest, int count, const unsigned char *image, int w,
                                int h, int32_t u, int32_t v, int32_t du, int32_t dv);
// Bilinear with 8-bit fractions about texel centres; the blend as above.
void compose_blend_span_bilinear(unsigned char *dest, int count, const unsigned char *image,
                                 int w, int h, int32_t u, int32_t v, int32_t du, int32_t dv);
// Multiplies count RGB pixels by the shading sampled at (x + k dx, z), 16.16,
// with 8-bit fractions: min(255, pixel x shading x 2 / 256).
void compose_shade_span(unsigned char *dest, int count, const unsigned char *shading, int side,
                        int32_t x, int32_t z, int32_t dx);

// The two samples along one axis of n texels for a 16.16 position: held so
// that the integer part is at most n - 2 (0 for a single texel, which then
// serves both samples), with the 16-bit fraction toward the second.
struct ComposeTap {
    int first, second;
    uint32_t fraction;
};
inline ComposeTap compose_tap(int64_t c, int n)
{
    int64_t cap = (int64_t)(n - 1) * 65536 - 1;
    if (cap < 0)
        cap = 0;
    c = c < 0 ? 0 : c > cap ? cap : c;
    int i = (int)(c >> 16);
    return {i, i + 1 < n ? i + 1 : i, (uint32_t)(c & 0xffff)};
}
// The nearest texel of a 16.16 coordinate, held to 0 .. n - 1.
inline int compose_nearest(int32_t c, int n)
{
    int i = c < 0 ? 0 : c >> 16;
    return i < n ? i : n - 1;
}
// One 16.16 step; coordinates wrap rather than overflow.
inline int32_t compose_step(int32_t c, int32_t d)
{
    return (int32_t)((uint32_t)c + (uint32_t)d);
}
