// The software compositor: blend and shading values of both span forms, the
// SIMD forms against the integer forms on random spans, the rasteriser's
// coverage and texel mapping, decal level choice, and reads of one-texel-wide
// images and maps that stay inside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "assets/image.h"
#include "terrain/compose.h"
#include "terrain/simd.h"

namespace {

// Value of the bytes between rows; padding_whole looks for any that changed.
constexpr unsigned char PAD = 0xee;

// An RGB target with padding after every row, which nothing may touch.
struct Canvas {
    // stride is 3 * w + 5 bytes, 29 for w = 8, so code that steps from row to row by the pixel
    // width alone lands in the wrong place.
    int w, h, stride;
    std::vector<unsigned char> bytes;
    Canvas(int w_, int h_, unsigned char fill = 0) : w(w_), h(h_), stride(w_ * 3 + 5)
    {
        // Everything starts as PAD, then the first 3 * w bytes of each row take the fill, which
        // leaves the last 5 as padding.
        bytes.assign((size_t)stride * h, PAD);
        for (int y = 0; y < h; y++)
            for (int i = 0; i < w * 3; i++)
                bytes[(size_t)y * stride + i] = fill;
    }
    // The target points into bytes, so it is valid only while this canvas lives.
    ComposeTarget target() { return {bytes.data(), w, h, stride}; }
    unsigned char *at(int x, int y) { return &bytes[(size_t)y * stride + x * 3]; }
    bool padding_whole() const
    {
        for (int y = 0; y < h; y++)
            for (int i = w * 3; i < stride; i++)
                if (bytes[(size_t)y * stride + i] != PAD)
                    return false;
        return true;
    }
    // '#' where the pixel is not black, '.' elsewhere.
    std::vector<std::string> mask()
    {
        std::vector<std::string> rows;
        for (int y = 0; y < h; y++) {
            std::string r;
            for (int x = 0; x < w; x++)
                r += at(x, y)[0] || at(x, y)[1] || at(x, y)[2] ? '#' : '.';
            rows.push_back(r);
        }
        return rows;
    }
};

// Chooses the span forms the compositor uses for one scope.
struct SpanForm {
    // ground_raster_quad, compose_decal and compose_shade take no form as an argument, so the
    // choice goes through this global switch. The destructor selects the integer forms and does
    // not restore an earlier choice, so scopes must not be nested.
    explicit SpanForm(bool simd) { simd ? simd_detect() : simd_disable(); }
    ~SpanForm() { simd_disable(); }
};

using BlendSpan = void (*)(unsigned char *, int, const unsigned char *, int, int, int32_t, int32_t,
                           int32_t, int32_t);
using ShadeSpan = void (*)(unsigned char *, int, const unsigned char *, int, int32_t, int32_t,
                           int32_t);

// One implementation of the three span functions. The span tests call the pointers directly; the
// raster, decal and shade tests use only the flag, to set up a SpanForm, and the name.
struct Form {
    const char *name;
    BlendSpan nearest, bilinear;
    ShadeSpan shade;
    bool simd;
};
const Form FORMS[] = {
    {"integer", compose_blend_span_nearest, compose_blend_span_bilinear, compose_shade_span, false},
    {"simd", simd_blend_span_nearest, simd_blend_span_bilinear, simd_shade_span, true},
};

TEST(ComposeSpans, BlendAndShadeValues)
{
    struct Blend {
        unsigned char texel[4], pixel[3], out[3];
    };
    // The results follow (texel * alpha + pixel * (255 - alpha)) / 255: in the last row red is 255
    // * 64 / 255 = 64 and blue is 255 * 191 / 255 = 191.
    const Blend blends[] = {
        {{10, 20, 30, 255}, {200, 100, 50}, {10, 20, 30}},  // opaque overwrites
        {{10, 20, 30, 0}, {200, 100, 50}, {200, 100, 50}},  // alpha 0 leaves
        {{255, 255, 255, 128}, {0, 0, 0}, {128, 128, 128}}, // half over black
        {{255, 0, 0, 64}, {0, 0, 255}, {64, 0, 191}},
    };
    struct Shade {
        unsigned char shading, pixel, out, out_simd;
    };
    // The integer results follow pixel * shading / 128, cut off at 255: 200 * 64 / 128 = 100,
    // while 200 * 255 / 128 = 398 becomes 255.
    const Shade shades[] = {
        {128, 200, 200, 201}, // unchanged, within one in the SIMD form
        {64, 200, 100, 100},
        {255, 200, 255, 255}, // nearly doubles, clamped
        {255, 255, 255, 255}, // the largest product
        {0, 200, 0, 0},
    };
    for (const Form &f : FORMS) {
        SCOPED_TRACE(f.name);
        for (const Blend &b : blends)
            for (BlendSpan span : {f.nearest, f.bilinear}) {
                // A copy, since the span writes into it and the case is used again. Coordinates
                // are 16.16 fixed point, so 0x8000 below is 0.5.
                unsigned char px[3] = {b.pixel[0], b.pixel[1], b.pixel[2]};
                // A texel centre: the bilinear form takes that texel alone.
                span(px, 1, b.texel, 1, 1, 0x8000, 0x8000, 0, 0);
                for (int c = 0; c < 3; c++)
                    EXPECT_EQ(px[c], b.out[c]) << "alpha " << int(b.texel[3]) << " channel " << c;
            }
        for (const Shade &s : shades) {
            // Four vertices of equal shading: wherever the span samples between them the shading
            // is the same, so this tests the multiplication and not the interpolation.
            std::vector<unsigned char> map(2 * 2 * 3, s.shading);
            unsigned char px[6] = {s.pixel, s.pixel, s.pixel, s.pixel, s.pixel, s.pixel};
            f.shade(px, 2, map.data(), 2, 0, 0, 0x8000);
            // Where SIMD_FORMS is 0 the simd functions are held to the integer result.
            int want = f.simd && SIMD_FORMS ? s.out_simd : s.out;
            for (unsigned char c : px)
                EXPECT_EQ(c, want) << "shading " << int(s.shading) << " pixel " << int(s.pixel);
        }
    }
}

// The SIMD lanes scale each stage by 257 / 256 and sample with 16-bit rather
// than 8-bit fractions: nearest spans agree within one, the filtered spans on
// average within one and on random texels never by more than six.
TEST(ComposeSpans, SimdAgreesWithIntegerOnRandomSpans)
{
    // A fixed seed and plain remainders give the same spans on every run and with every standard
    // library, which the library's distributions would not.
    std::mt19937 rng(20240611);
    auto below = [&](int n) { return (int)(rng() % (unsigned)n); };
    auto byte = [&] { return (unsigned char)below(256); };
    // 1 is the degenerate side, and 3 and 5 keep the sampling from relying on powers of two.
    const int sides[] = {1, 2, 3, 5, 8, 16};
    struct Diff {
        int worst = 0;
        long total = 0, count = 0;
    } diff[3];
    for (int trial = 0; trial < 3000; trial++) {
        int w = sides[below(6)], h = sides[below(6)], count = 1 + below(40);
        std::vector<unsigned char> image((size_t)w * h * 4);
        // Colour and alpha are random at first; the second loop then sets about a third of the
        // alphas to 0 and another third to 255.
        for (size_t i = 0; i < image.size(); i++)
            image[i] = byte();
        // Many texels fully opaque or clear, as in real decals.
        for (size_t i = 3; i < image.size(); i += 4)
            image[i] = below(3) == 0 ? 0 : below(2) ? 255 : image[i];
        std::vector<unsigned char> dest((size_t)count * 3);
        for (unsigned char &c : dest)
            c = byte();
        // Starts reach from two image sizes before the origin to just under three after it: for w
        // = 16 from -32 to just under 48 texels. Steps lie between -2 and just under 2 texels per
        // pixel, so after at most 40 pixels a coordinate is still below 128 texels, well inside
        // the 16.16 range.
        int32_t u = (below(5 * w) - 2 * w) * 65536 + below(65536);
        int32_t v = (below(5 * h) - 2 * h) * 65536 + below(65536);
        int32_t du = below(4 * 65536) - 2 * 65536, dv = below(4 * 65536) - 2 * 65536;
        int side = sides[below(6)];
        std::vector<unsigned char> map((size_t)side * side * 3);
        for (unsigned char &c : map)
            c = byte();
        // From -1 to just under side + 1, while vertices run from 0 to side - 1, so spans also
        // sample outside the map at both ends.
        int32_t x = below((side + 2) * 65536) - 65536, z = below((side + 2) * 65536) - 65536;
        int32_t dx = below(2 * 65536);

        for (int kind = 0; kind < 3; kind++) {
            // Both forms start from the same destination pixels, since the result depends on them.
            std::vector<unsigned char> a = dest, b = dest;
            if (kind == 0) {
                compose_blend_span_nearest(a.data(), count, image.data(), w, h, u, v, du, dv);
                simd_blend_span_nearest(b.data(), count, image.data(), w, h, u, v, du, dv);
            } else if (kind == 1) {
                compose_blend_span_bilinear(a.data(), count, image.data(), w, h, u, v, du, dv);
                simd_blend_span_bilinear(b.data(), count, image.data(), w, h, u, v, du, dv);
            } else {
                compose_shade_span(a.data(), count, map.data(), side, x, z, dx);
                simd_shade_span(b.data(), count, map.data(), side, x, z, dx);
            }
            for (size_t i = 0; i < a.size(); i++) {
                int d = std::abs(a[i] - b[i]);
                diff[kind].worst = std::max(diff[kind].worst, d);
                diff[kind].total += d;
                diff[kind].count++;
            }
        }
    }
    const char *names[] = {"nearest", "bilinear", "shading"};
    const int worst[] = {1, 6, 6};
    for (int kind = 0; kind < 3; kind++) {
        EXPECT_LE(diff[kind].worst, worst[kind]) << names[kind];
        // The mean over all channel bytes is below one exactly when the total is below the count.
        EXPECT_LT(diff[kind].total, diff[kind].count) << names[kind];
    }
}

TEST(ComposeSpans, OneTexelWideImagesAndMapsReadOnlyThemselves)
{
    // Exact-size heap blocks: a read past either one is an ASan failure.
    std::vector<unsigned char> column(1 * 8 * 4), row(8 * 1 * 4);
    // The same eight texels form a 1 x 8 and an 8 x 1 image. Red rises and blue falls by 30 per
    // texel, so mixing in a neighbour would change the result.
    for (int i = 0; i < 8; i++) {
        unsigned char c[4] = {(unsigned char)(i * 30), 100, (unsigned char)(250 - i * 30), 255};
        std::copy(c, c + 4, &column[i * 4]);
        std::copy(c, c + 4, &row[i * 4]);
    }
    for (const Form &f : FORMS) {
        SCOPED_TRACE(f.name);
        // t moves across the direction in which the image is one texel wide, from 3 texels before
        // it to 11 after, in steps of about 0.19, so many different fractions come up. The other
        // coordinate, 0x38000, is 3.5, the centre of texel 3.
        for (int32_t t = -3 * 65536; t < 11 * 65536; t += 12345) {
            // Along the single texel the picture does not change.
            unsigned char a[3 * 4] = {}, b[3 * 4] = {};
            f.bilinear(a, 4, column.data(), 1, 8, t, 0x38000, 40000, 0);
            f.bilinear(b, 4, row.data(), 8, 1, 0x38000, t, 0, 40000);
            for (int k = 0; k < 4; k++)
                for (int c = 0; c < 3; c++) {
                    // Texel 3 is (90, 100, 160), expected unmixed at every t.
                    EXPECT_EQ(a[k * 3 + c], column[3 * 4 + c]);
                    EXPECT_EQ(b[k * 3 + c], row[3 * 4 + c]);
                }
        }
        // Maps of one vertex and of two, sampled past their far edge.
        std::vector<unsigned char> one(3, 64), two(2 * 2 * 3, 64);
        for (auto *map : {&one, &two}) {
            int side = map == &one ? 1 : 2;
            unsigned char px[3 * 6];
            std::fill(px, px + sizeof px, 200);
            // x runs from -1 to 4 in whole vertices and z is 3, beyond both maps, so the reads
            // have to be held to the edge. Shading 64 then halves 200 to 100.
            f.shade(px, 6, map->data(), side, -65536, 3 * 65536, 65536);
            for (unsigned char c : px)
                EXPECT_EQ(c, 100);
        }
    }
}

TEST(ComposeRaster, CoversPixelsWhoseCentresLieInsideAndClips)
{
    struct Case {
        const char *name;
        ComposePoint top, left, bottom, right;
        std::vector<std::string> mask;
    };
    const std::vector<std::string> none(6, "........");
    // The rectangle spans x 1.2 to 4.7 and so holds the centres 1.5 to 4.5, columns 1 to 4; y 0.9
    // to 3.2 holds rows 1 and 2. The diamond's edges pass exactly through pixel centres: on the
    // upper edges these stay out, on the lower ones they count, so of two quads sharing such an
    // edge just one paints the pixel.
    const Case cases[] = {
        {"rectangle", {1.2f, 0.9f}, {1.2f, 3.2f}, {4.7f, 3.2f}, {4.7f, 0.9f},
         {"........", ".####...", ".####...", "........", "........", "........"}},
        {"diamond", {4, 0}, {1, 3}, {4, 6}, {7, 3},
         {"........", "...##...", "..####..", ".######.", "..####..", "...##..."}},
        {"top below the last row", {2, 5.6f}, {1, 7}, {2, 9}, {3, 7}, none},
        {"left of column 0", {-3, 2.2f}, {-3, 4.6f}, {2.2f, 4.6f}, {2.2f, 2.2f},
         {"........", "........", "##......", "##......", "##......", "........"}},
        {"past the right and the bottom", {5.6f, 3.7f}, {5.6f, 30}, {20, 30}, {20, 3.7f},
         {"........", "........", "........", "........", "......##", "......##"}},
        // Corners far outside int range, as a damaged decal file may give.
        {"covering everything", {-1e20f, -1e20f}, {-1e20f, 1e20f}, {1e20f, 1e20f},
         {1e20f, -1e20f}, std::vector<std::string>(6, "########")},
        {"far to the right", {3e9f, 1}, {3e9f, 4}, {3.1e9f, 4}, {3.1e9f, 1}, none},
    };
    // Opaque white, so each covered pixel shows in the mask whichever texel is sampled.
    const unsigned char white[4] = {255, 255, 255, 255};
    for (const Form &f : FORMS) {
        SpanForm form(f.simd);
        for (const Case &c : cases) {
            // Both filters: a 1 x 1 image at any scale.
            for (float g : {0.25f, 2.0f}) {
                // A new black canvas for each pass, or pixels of the pass before would show in the
                // mask.
                Canvas canvas(8, 6);
                ground_raster_quad(canvas.target(), {white, 1, 1}, c.top, c.left, c.bottom, c.right,
                                   c.top, {g, 0}, {0, g});
                EXPECT_EQ(canvas.mask(), c.mask) << f.name << ": " << c.name << ", step " << g;
                EXPECT_TRUE(canvas.padding_whole()) << c.name;
            }
        }
    }
}

// A 4 x 4 image whose texel (s, t) has red 10 + 60 s and green 10 + 60 t.
std::vector<unsigned char> grid_image()
{
    std::vector<unsigned char> img(4 * 4 * 4);
    for (int t = 0; t < 4; t++)
        for (int s = 0; s < 4; s++) {
            unsigned char *p = &img[(t * 4 + s) * 4];
            p[0] = (unsigned char)(10 + 60 * s);
            p[1] = (unsigned char)(10 + 60 * t);
            // Blue is the same in each texel and not 0, so blue 0 on the black canvas means that
            // the pixel was not drawn.
            p[2] = 77;
            p[3] = 255;
        }
    return img;
}

TEST(ComposeDecal, LaysTexelsOnTurnedAndMirroredParallelograms)
{
    struct Case {
        const char *name;
        ComposePoint origin, axis_u, axis_v;
        int (*s)(int c, int r), (*t)(int c, int r); // texel of pixel (c, r)
    };
    // origin is where the image's first corner lies, axis_u its width and axis_v its height on the
    // canvas. In the quarter turn u runs down and v to the left, so pixel (5, 1) shows texel (0,
    // 0) and pixel (2, 4) shows texel (3, 3).
    const Case cases[] = {
        {"upright", {2, 1}, {4, 0}, {0, 4}, [](int c, int) { return c - 2; },
         [](int, int r) { return r - 1; }},
        {"turned a quarter", {6, 1}, {0, 4}, {-4, 0}, [](int, int r) { return r - 1; },
         [](int c, int) { return 5 - c; }},
        {"mirrored", {6, 1}, {-4, 0}, {0, 4}, [](int c, int) { return 5 - c; },
         [](int, int r) { return r - 1; }},
    };
    std::vector<unsigned char> img = grid_image();
    for (const Form &f : FORMS) {
        SpanForm form(f.simd);
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + k.name);
            Canvas canvas(8, 6);
            int drawn =
                compose_decal(canvas.target(), img.data(), 4, 4, k.origin, k.axis_u, k.axis_v);
            ASSERT_EQ(drawn, 1);
            for (int r = 0; r < 6; r++)
                for (int c = 0; c < 8; c++) {
                    const unsigned char *p = canvas.at(c, r);
                    // All three placements cover columns 2 to 5 and rows 1 to 4. Outside them s or
                    // t would leave 0 to 3, so there is no texel to compare with.
                    if (c < 2 || c > 5 || r < 1 || r > 4) {
                        EXPECT_EQ(p[2], 0) << c << "," << r;
                        continue;
                    }
                    // Four texels lie on four pixels, so pixel centres meet texel centres and the
                    // values are exact in both forms.
                    EXPECT_EQ(p[0], 10 + 60 * k.s(c, r)) << c << "," << r;
                    EXPECT_EQ(p[1], 10 + 60 * k.t(c, r)) << c << "," << r;
                }
        }
    }
    // Both axes point the same way, so the parallelogram has no area: the call returns 0 and
    // paints nothing.
    Canvas canvas(8, 6);
    EXPECT_EQ(compose_decal(canvas.target(), img.data(), 4, 4, {1, 1}, {4, 0}, {8, 0}), 0);
    EXPECT_EQ(canvas.mask(), std::vector<std::string>(6, "........"));
}

TEST(ComposeDecal, ChoosesTheFirstLevelWithStepsBelowTwo)
{
    struct Case {
        int w, h;
        float size_u, size_v; // pixels the image covers
        int level;
    };
    // The step is texels per pixel and halves with each level, and both steps have to be below 2.
    // 16 on 9 is about 1.8 and stays at level 0; 16 on 8 is exactly 2 and moves to level 1. On 9 x
    // 4 the larger step decides: 4, 2, 1, so level 2.
    const Case cases[] = {
        {16, 16, 16, 16, 0}, {16, 16, 9, 9, 0},  {16, 16, 8, 8, 1},  {16, 16, 9, 4, 2},
        {16, 16, 2, 2, 3},   {16, 16, 1, 1, 4},  {16, 2, 2, 2, 1}, // stops at height 1
    };
    SpanForm form(false);
    for (const Case &k : cases) {
        // Every level a grey of its own: 10 + 40 x level.
        unsigned char *chain = image_alloc_chain(k.w, k.h, 4);
        ASSERT_NE(chain, nullptr);
        // Runs until the 1 x 1 level is filled: for 16 x 16 these are levels 0 to 4, with greys
        // from 10 to 170.
        for (int level = 0;; level++) {
            int lw, lh;
            unsigned char *p = image_chain_level(chain, k.w, k.h, 4, level, &lw, &lh);
            for (int i = 0; i < lw * lh; i++) {
                p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = (unsigned char)(10 + 40 * level);
                p[i * 4 + 3] = 255;
            }
            if (lw == 1 && lh == 1)
                break;
        }
        Canvas canvas(16, 16);
        compose_decal(canvas.target(), chain, k.w, k.h, {0, 0}, {k.size_u, 0}, {0, k.size_v});
        // Each level is one flat grey, so a single pixel tells which level was used.
        EXPECT_EQ(canvas.at(0, 0)[0], 10 + 40 * k.level)
            << k.w << " x " << k.h << " on " << k.size_u << " x " << k.size_v;
        free(chain);
    }
}

TEST(ComposeShade, ShadesEveryRowFromItsOwnVertexRow)
{
    // Vertex rows of shading 128, 255 and 0; one vertex per pixel.
    std::vector<unsigned char> map(3 * 3 * 3);
    for (int i = 0; i < 9; i++)
        std::fill(&map[i * 3], &map[i * 3 + 3], i < 3 ? 128 : i < 6 ? 255 : 0);
    for (const Form &f : FORMS) {
        SpanForm form(f.simd);
        Canvas canvas(3, 3, 100);
        // Sampling starts at vertex (0, 0), and 65536 is one whole vertex per pixel, so pixel row
        // y takes vertex row y without mixing in the next one.
        compose_shade(canvas.target(), map.data(), 3, 0, 0, 65536);
        for (int x = 0; x < 3; x++) {
            // 100 * 255 / 128 is 199 with the fraction dropped. Each row checks a different
            // channel, and the SIMD form may be off by one except at shading 0, where the product
            // is 0 in both.
            EXPECT_NEAR(canvas.at(x, 0)[0], 100, f.simd ? 1 : 0);
            EXPECT_NEAR(canvas.at(x, 1)[1], 199, f.simd ? 1 : 0);
            EXPECT_EQ(canvas.at(x, 2)[2], 0);
        }
        EXPECT_TRUE(canvas.padding_whole());
    }
}

}  // namespace
