// The software ground compositor: quad rasteriser, decal placement, the
// shading pass and the integer spans.
#include "terrain/compose.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "assets/image.h"
#include "terrain/simd.h"

// ---- Integer spans ----

static void blend_pixel(unsigned char *d, const unsigned char *t, unsigned a)
{
    // Both ends give what the division would, without doing it. In between, texel 200 over pixel
    // 100 at alpha 128 gives (25600 + 12700) / 255 = 150.
    if (a == 255) {
        memcpy(d, t, 3);
        return;
    }
    if (a == 0)
        return;
    for (int c = 0; c < 3; c++)
        d[c] = (unsigned char)((t[c] * a + d[c] * (255 - a)) / 255);
}

void compose_blend_span_nearest(unsigned char *dest, int count, const unsigned char *image, int w,
                                int h, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int k = 0; k < count; k++, dest += 3) {
        const unsigned char *t =
            image + ((size_t)compose_nearest(v, h) * w + compose_nearest(u, w)) * 4;
        blend_pixel(dest, t, t[3]);
        u = compose_step(u, du);
        v = compose_step(v, dv);
    }
}

void compose_blend_span_bilinear(unsigned char *dest, int count, const unsigned char *image,
                                 int w, int h, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int k = 0; k < count; k++, dest += 3) {
        // Lowered by half a texel: the samples are the texel centres around.
        ComposeTap x = compose_tap((int64_t)u - 0x8000, w);
        // In 64 bits, so that the subtraction cannot overflow at the lowest coordinates. The
        // centre of texel 1, 0x18000, becomes 0x10000: first sample 1 with fraction 0, so that
        // texel counts alone.
        ComposeTap y = compose_tap((int64_t)v - 0x8000, h);
        // With 8-bit fractions the four weights always add up to 256 x 256 = 65536, which the
        // shift by 16 below divides out again.
        uint32_t fx = x.fraction >> 8, fy = y.fraction >> 8;
        uint32_t wt[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
        const unsigned char *row0 = image + (size_t)y.first * w * 4;
        const unsigned char *row1 = image + (size_t)y.second * w * 4;
        const unsigned char *p[4] = {row0 + x.first * 4, row0 + x.second * 4,
                                     row1 + x.first * 4, row1 + x.second * 4};
        unsigned char t[4];
        for (int c = 0; c < 4; c++)
            t[c] = (unsigned char)((p[0][c] * wt[0] + p[1][c] * wt[1] + p[2][c] * wt[2] +
                                    p[3][c] * wt[3]) >> 16);
        blend_pixel(dest, t, t[3]);
        u = compose_step(u, du);
        v = compose_step(v, dv);
    }
}

void compose_shade_span(unsigned char *dest, int count, const unsigned char *shading, int side,
                        int32_t x, int32_t z, int32_t dx)
{
    // z is the same for the whole span, so the two vertex rows and their fraction are found once.
    ComposeTap tz = compose_tap(z, side);
    uint32_t fz = tz.fraction >> 8;
    const unsigned char *row0 = shading + (size_t)tz.first * side * 3;
    const unsigned char *row1 = shading + (size_t)tz.second * side * 3;
    for (int k = 0; k < count; k++, dest += 3) {
        // Worked out from k in 64 bits rather than by adding dx each time, so a long span is held
        // at the last vertex instead of wrapping to the first.
        ComposeTap tx = compose_tap((int64_t)x + (int64_t)k * dx, side);
        uint32_t fx = tx.fraction >> 8;
        uint32_t wt[4] = {(256 - fx) * (256 - fz), fx * (256 - fz), (256 - fx) * fz, fx * fz};
        const unsigned char *p[4] = {row0 + tx.first * 3, row0 + tx.second * 3,
                                     row1 + tx.first * 3, row1 + tx.second * 3};
        for (int c = 0; c < 3; c++) {
            // The sum carries the weights' 16 bits. The shift by 23 takes off these and 7 more, a
            // division by 128: pixel 100 under shading 192 becomes 150.
            uint32_t s = p[0][c] * wt[0] + p[1][c] * wt[1] + p[2][c] * wt[2] + p[3][c] * wt[3];
            // Up to 255 x 255 x 65536: past int, within 32 unsigned bits.
            uint32_t out = ((uint32_t)dest[c] * s) >> 23;
            // Shading above 128 brightens, up to 255 x 255 / 128 = 508, so the result has to be
            // capped before it is cut to a byte.
            dest[c] = (unsigned char)(out < 255 ? out : 255);
        }
    }
}

// ---- The rasteriser ----

// x held to lo .. hi; NaN gives lo.
static double hold(double x, double lo, double hi)
{
    return x > lo ? (x < hi ? x : hi) : lo;
}

// The first and the last of n pixels whose centre lies after / at or before
// c: first is n when none, last -1.
static int first_pixel(double c, int n)
{
    // c is held near the range before the floor, so huge or NaN corners still convert to int. For
    // c = 2.5 the centre of pixel 2 is not after c, so the result is 3.
    return (int)hold(std::floor(hold(c, -2.0, n + 2.0) - 0.5) + 1.0, 0.0, n);
}

static int last_pixel(double c, int n)
{
    // The same floor as first_pixel without the + 1, so last_pixel(c) + 1 == first_pixel(c). Two
    // quads that meet at c therefore neither share a pixel nor leave one out.
    return (int)hold(std::floor(hold(c, -2.0, n + 2.0) - 0.5), -1.0, n - 1);
}

static int32_t to_fixed(double t)
{
    // Held before the cast, because converting a double outside the range of int32_t is undefined.
    return (int32_t)hold(std::trunc(t * 65536.0), -2147483648.0, 2147483647.0);
}

// x of the edge a -> b at height y; an edge with no height steps by 0.
static double edge_x(ComposePoint a, ComposePoint b, double y)
{
    double dy = (double)b.y - a.y;
    double slope = dy == 0.0 ? 0.0 : ((double)b.x - a.x) / dy;
    return a.x + (y - a.y) * slope;
}

void ground_raster_quad(const ComposeTarget &dest, const ComposeImage &image, ComposePoint top,
                        ComposePoint left, ComposePoint bottom, ComposePoint right,
                        ComposePoint origin, ComposeGradient gx, ComposeGradient gy)
{
    int r0 = first_pixel(top.y, dest.height), r1 = last_pixel(bottom.y, dest.height);
    // Squared lengths, compared with 1 squared. The filter is chosen once for the whole quad, so
    // it cannot change between rows.
    bool bilinear = (double)gx.du * gx.du + (double)gx.dv * gx.dv < 1.0 ||
                    (double)gy.du * gy.du + (double)gy.dv * gy.dv < 1.0;
    int32_t du = to_fixed(gx.du), dv = to_fixed(gx.dv);
    for (int r = r0; r <= r1; r++) {
        double y = r;
        // The row's centre decides which edge applies, while the edge is evaluated at the row
        // number. With left.y = 10.2, row 9 still uses the upper edge and row 10 the lower one.
        double xl = r < left.y - 0.5 ? edge_x(top, left, y) : edge_x(left, bottom, y);
        double xr = r < right.y - 0.5 ? edge_x(top, right, y) : edge_x(right, bottom, y);
        // An empty span is skipped, which also guarantees the spans a count of at least 1 and a
        // start inside the row.
        int c0 = first_pixel(xl, dest.width), c1 = last_pixel(xr, dest.width);
        if (c1 < c0)
            continue;
        // The coordinates start afresh from the first pixel's centre in each row, so the rounding
        // of du and dv adds up over one row at most.
        double px = c0 + 0.5 - origin.x, py = r + 0.5 - origin.y;
        int32_t u = to_fixed(px * gx.du + py * gy.du);
        int32_t v = to_fixed(px * gx.dv + py * gy.dv);
        unsigned char *d = dest.pixels + (size_t)r * dest.stride + (size_t)c0 * 3;
        int n = c1 - c0 + 1;
        const unsigned char *src = image.pixels;
        int w = image.width, h = image.height;
        if (bilinear)
            (g_cpu_has_simd ? simd_blend_span_bilinear
                            : compose_blend_span_bilinear)(d, n, src, w, h, u, v, du, dv);
        else
            (g_cpu_has_simd ? simd_blend_span_nearest
                            : compose_blend_span_nearest)(d, n, src, w, h, u, v, du, dv);
    }
}

// ---- Decals ----

static ComposePoint add(ComposePoint a, ComposePoint b)
{
    return {a.x + b.x, a.y + b.y};
}

int compose_decal(const ComposeTarget &dest, unsigned char *chain, int w, int h,
                  ComposePoint origin, ComposePoint axis_u, ComposePoint axis_v)
{
    double det = (double)axis_u.x * axis_v.y - (double)axis_v.x * axis_u.y;
    // The determinant is the parallelogram's signed area and the divisor below. The negated
    // comparison rejects NaN as well as 0.
    if (!chain || w < 1 || h < 1 || !(std::fabs(det) > 0.0) || !std::isfinite(det))
        return 0;
    // Texel (s, t) of a level of lw x lh lies at origin + s / lw axis_u +
    // t / lh axis_v; the gradients are the inverse of that map.
    int level = 0, lw = w, lh = h;
    ComposeGradient gx, gy;
    for (;;) {
        // With axis_u = (100, 0), axis_v = (0, 50) and a 400 x 100 image, det is 5000 and the
        // steps are 4 and 2 texels. Level 1 gives 2 and 1, still not below 2; level 2, 100 x 25,
        // gives 1 and 0.5 and is taken. The limit 4.0 below is 2 squared.
        gx = {(float)(axis_v.y * lw / det), (float)(-axis_u.y * lh / det)};
        gy = {(float)(-axis_v.x * lw / det), (float)(axis_u.x * lh / det)};
        double step_u = (double)gx.du * gx.du + (double)gy.du * gy.du;
        double step_v = (double)gx.dv * gx.dv + (double)gy.dv * gy.dv;
        if ((step_u < 4.0 && step_v < 4.0) || lw == 1 || lh == 1)
            break;
        level++;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    ComposeImage image = {image_chain_level(chain, w, h, 4, level), lw, lh};

    // Opposite corners of a parallelogram mirror each other's y: the lowest
    // and the highest are opposite, and the middle two lie either side of
    // the diagonal between them.
    ComposePoint p[4] = {origin, add(origin, axis_u), add(add(origin, axis_u), axis_v),
                         add(origin, axis_v)};
    int top = 0;
    for (int i = 1; i < 4; i++)
        if (p[i].y < p[top].y)
            top = i;
    // The corners run around the outline, so two steps on from the top is the opposite corner, and
    // one and three steps are the middle ones.
    ComposePoint t = p[top], b = p[(top + 2) & 3], m = p[(top + 1) & 3], n = p[(top + 3) & 3];
    double side =
        ((double)b.x - t.x) * ((double)m.y - t.y) - ((double)b.y - t.y) * ((double)m.x - t.x);
    // The sign tells on which side of the diagonal m lies, with y downwards: t = (0, 0), b = (0,
    // 10), m = (-5, 5) gives 50, so m is the left corner. The rasteriser finds empty rows if the
    // two are swapped.
    if (side > 0.0)
        ground_raster_quad(dest, image, t, m, b, n, origin, gx, gy);
    else
        ground_raster_quad(dest, image, t, n, b, m, origin, gx, gy);
    return 1;
}

// ---- Shading ----

void compose_shade(const ComposeTarget &dest, const unsigned char *shading, int side, int32_t x,
                   int32_t z, int32_t step)
{
    for (int py = 0; py < dest.height; py++) {
        unsigned char *row = dest.pixels + (size_t)py * dest.stride;
        // Computed in double and held, since z + py x step can leave 32 bits on a tall target.
        int32_t zr = (int32_t)hold((double)z + (double)py * step, -2147483648.0, 2147483647.0);
        (g_cpu_has_simd ? simd_shade_span : compose_shade_span)(row, dest.width, shading, side, x,
                                                                 zr, step);
    }
}
