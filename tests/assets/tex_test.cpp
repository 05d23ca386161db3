// The texture manager on a real GL context (Mesa under Xvfb): sizes after
// reduction, wrapping, the caches and their generations.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/image.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "assets/texanim.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/gzip_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/tex_fixture.h"

// A binary PPM of w x h whose red channel is x and green y (mod 256).
static std::string ppm(int w, int h)
{
    std::string f = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            f += {char(x), char(y), char(0x40)};
    return f;
}

static bool is_pow2_side(int v)
{
    // v & (v - 1) clears the lowest set bit, so only a power of 2 leaves nothing: 128 & 127 is 0,
    // but 96 & 95 is 64. Zero would pass that test too, hence v > 0.
    return v > 0 && (v & (v - 1)) == 0;
}

static int level_size(unsigned id, int level, GLenum which)
{
    // GL leaves v alone when a query fails, so an error reads as 0 and not as a stray value.
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, which, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

static int tex_param(unsigned id, GLenum which)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

static std::vector<unsigned char> tex_rgba(unsigned id, int level, int w, int h)
{
    // GL writes the whole level whatever the buffer holds, so w and h must be the real size of
    // that level. Texel (x, y) then starts at byte (y * w + x) * 4.
    std::vector<unsigned char> out((size_t)w * h * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

using TexTest = GlTexTest;

TEST_F(TexTest, ReductionAndResamplingSizes)
{
    // A level is dropped only while both sides are above 128, at most `reduction` times. 1024 x
    // 256 becomes 512 x 128 and stops there, though a second step was allowed.
    const struct {
        int w, h, reduction;
        const char *name;
        int tw, th;
    } cases[] = {
        {512, 512, 2, "a.ppm", 128, 128},
        {256, 128, 2, "b.ppm", 256, 128},  // 128 is not above 128
        {1024, 256, 2, "c.ppm", 512, 128},
        {512, 512, 2, "!d.ppm", 512, 512}, // full detail
        {100, 60, 0, "e.ppm", 128, 64},    // resampled to powers of 2
        {300, 300, 1, "f.ppm", 256, 256},  // resampled to 512, then one level dropped
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Used as a number too: c.name + 1 steps over the '!', so the file is stored as "d.ppm"
        // while "!@d.ppm" is asked for.
        int full = c.name[0] == '!';
        dirs.put_data(c.name + full, ppm(c.w, c.h));
        g_model_texture_reduction = c.reduction;
        unsigned id = tex_load(((full ? "!@" : "@") + std::string(c.name + full)).c_str());
        ASSERT_NE(id, 0u);
        EXPECT_EQ(level_size(id, 0, GL_TEXTURE_WIDTH), c.tw);
        EXPECT_EQ(level_size(id, 0, GL_TEXTURE_HEIGHT), c.th);
    }
    // Holds because f.ppm is the last case; its warning is the newest line.
    EXPECT_EQ(msg_last_line(), "Warning: Non power of 2 texture '@f.ppm'");
    // Nearest-neighbour resampling of 100 x 60 to 128 x 64: texel x takes
    // source x * 100 / 128, texel y source y * 60 / 64.
    unsigned id = tex_load("@e.ppm");
    std::vector<unsigned char> px = tex_rgba(id, 0, 128, 64);
    // The last texel, (127, 63), must come from the last source pixel: 12700 / 128 is 99 and 3780
    // / 64 is 59, both rounded down.
    EXPECT_EQ(px[(63 * 128 + 127) * 4 + 0], 127 * 100 / 128);
    EXPECT_EQ(px[(63 * 128 + 127) * 4 + 1], 63 * 60 / 64);
    // A PPM carries no alpha; the texture must read back as opaque.
    EXPECT_EQ(px[(63 * 128 + 127) * 4 + 3], 255);
    // Every level down to 1 x 1 is there.
    EXPECT_EQ(level_size(id, 7, GL_TEXTURE_WIDTH), 1);
}

TEST_F(TexTest, DetailMarkAndCacheNames)
{
    dirs.put_data("big.ppm", ppm(256, 256));
    g_model_texture_reduction = 1;
    // The '!' asks for full detail, so the 256 x 256 image keeps its size although a reduction of
    // 1 would halve it.
    unsigned full = tex_load("!@big.ppm");
    ASSERT_NE(full, 0u);
    EXPECT_EQ(tex_load("@big.ppm"), full); // one entry; the first call decided
    EXPECT_EQ(level_size(full, 0, GL_TEXTURE_WIDTH), 256);
    ASSERT_NE(tex_name(full), nullptr);
    // The entry is stored without the '!', which is why both spellings share it.
    EXPECT_STREQ(tex_name(full), "@big.ppm");
    // A name that differs only in case finds the same entry, with a warning.
    EXPECT_EQ(tex_load("@BIG.ppm"), full);
    EXPECT_EQ(msg_last_line(), "Warning: case mismatch on '@BIG.ppm'");
    // An id the cache did not hand out has no name.
    EXPECT_EQ(tex_name(full + 1000), nullptr);
    EXPECT_EQ(tex_load("@missing.ppm"), 0u);
    // Not a known magic and not a PNG.
    dirs.put_data("junk.ppm", "P4 1 1\n");
    EXPECT_EQ(tex_load("@junk.ppm"), 0u);
}

TEST_F(TexTest, WrappingFollowsTheName)
{
    const struct {
        const char *name;
        int s, t;
    } cases[] = {
        {"@a-repeat.ppm", GL_REPEAT, GL_REPEAT},
        {"@a-hrepeat.ppm", GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"@a-vrepeat.ppm", GL_CLAMP_TO_EDGE, GL_REPEAT},
        {"@a.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    };
    for (auto &c : cases) {
        // c.name + 1 skips the '@', which stands for the data folder and is not part of the file's
        // name.
        dirs.put_data(c.name + 1, ppm(4, 4));
        unsigned id = tex_load(c.name);
        ASSERT_NE(id, 0u) << c.name;
        EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_S), c.s) << c.name;
        EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_T), c.t) << c.name;
        // The filter does not depend on the name.
        EXPECT_EQ(tex_param(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    }
}

TEST_F(TexTest, GenerationsSurviveAndPurge)
{
    for (const char *n : {"start.ppm", "one.ppm", "kept.ppm", "img.ppm"})
        dirs.put_data(n, ppm(8, 8));
    unsigned start = tex_load("@start.ppm"); // before the first set-up: permanent
    const int64_t per_texture = g_tex_bytes;
    // The whole mipmap chain counts, 8 x 8 down to 1 x 1: 85 texels of 3 bytes, 255 in all.
    EXPECT_EQ(per_texture, (64 + 16 + 4 + 1) * 3);

    g_tex_generation = 1; // set-up 1
    unsigned one = tex_load("@one.ppm");
    unsigned kept = tex_load("@kept.ppm");
    unsigned char *pixels;
    int w, h;
    ASSERT_TRUE(image_load("@img.ppm", &pixels, &w, &h));
    // Entries stamped with the current generation outlive a purge, so nothing loaded in set-up 1
    // goes yet.
    tex_purge();
    EXPECT_NE(tex_name(one), nullptr);

    g_tex_generation = 2; // set-up 2 uses "kept" and the permanent one again
    // Zeroed so that the sum shows only what set-up 2 adds.
    g_tex_bytes = 0;
    EXPECT_EQ(tex_load("@kept.ppm"), kept);
    EXPECT_EQ(tex_load("@start.ppm"), start);
    EXPECT_EQ(g_tex_bytes, per_texture); // only the re-stamped entry counts again
    // "one" and the image still carry generation 1 and go; "kept" was stamped again by its load
    // above.
    tex_purge();
    EXPECT_EQ(tex_name(one), nullptr);
    EXPECT_FALSE(glIsTexture(one));
    EXPECT_STREQ(tex_name(kept), "@kept.ppm");
    EXPECT_STREQ(tex_name(start), "@start.ppm");
    // Software images are purged by the same rule. The pointer serves only as a key here and must
    // not be read through any more.
    EXPECT_EQ(image_cache_name(pixels), nullptr);
    // A purged name loads afresh.
    EXPECT_NE(tex_load("@one.ppm"), 0u);
}

TEST_F(TexTest, SoftwareImagesAreRgbaAndReduced)
{
    dirs.put_data("g.ppm", ppm(256, 64));
    std::string z6 = "Z6 2 1\n";
    // The second pixel is stored as a difference from the first: 5, 6, 7 plus 1, 1, 1 must come
    // out as 6, 7, 8 below.
    z6 += std::string("\x05\x06\x07\x01\x01\x01", 6);
    dirs.put_data("s.z6", z6);
    g_model_texture_reduction = 1;
    unsigned char *a, *b;
    int w, h;
    ASSERT_TRUE(image_load("@g.ppm", &a, &w, &h));
    // Both sides are checked in one number, 256064.
    EXPECT_EQ(w * 1000 + h, 256 * 1000 + 64); // 64 is not above 128: no level dropped
    // The last pixel of the top row: red is x = 255, green is y = 0, and the alpha is added on
    // loading. Vectors of int make a failure print numbers.
    EXPECT_EQ(std::vector<int>(a + 4 * 255, a + 4 * 256), (std::vector<int>{255, 0, 0x40, 255}));
    ASSERT_TRUE(image_load("@g.ppm", &b, &w, &h));
    // The same pointer means the second call was answered from the cache.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(image_cache_name(a), "@g.ppm");
    ASSERT_TRUE(image_load("@s.z6", &a, &w, &h));
    EXPECT_EQ(std::vector<int>(a, a + 8), (std::vector<int>{5, 6, 7, 255, 6, 7, 8, 255}));
    EXPECT_FALSE(image_load("@none.ppm", &a, &w, &h));
}

TEST_F(TexTest, TextTexturesHaveAClearRing)
{
    // A one-glyph number font: an opaque 8 x 8 "1".
    static unsigned char glyph[(64 + 16 + 4 + 1) * 4];
    // 85 texels make the full chain of 8 x 8, 4 x 4, 2 x 2 and 1 x 1, all opaque, so any clear
    // texel found later was not copied from the glyph.
    for (int i = 0; i < 85; i++) {
        glyph[i * 4 + 0] = glyph[i * 4 + 1] = glyph[i * 4 + 2] = 255;
        glyph[i * 4 + 3] = 255;
    }
    Font saved = g_font_numbers;
    g_font_numbers.pixels = glyph;
    g_font_numbers.width = 8;
    g_font_numbers.height = 8;
    // The one glyph covers the whole font image.
    float rect[4] = {0, 0, 1, 1};
    memcpy(g_font_numbers.glyphs['1'], rect, sizeof rect);
    unsigned id = tex_create_text("1", 16, 16);
    // Put back before the first ASSERT, which would leave the function and keep the fake font for
    // later tests.
    g_font_numbers = saved;
    ASSERT_NE(id, 0u);
    // Levels of 16, 8 and 4 texels a side; at 4 the ring still leaves a 2 x 2 middle.
    for (int level = 0, n = 16; level < 3; level++, n /= 2) {
        std::vector<unsigned char> px = tex_rgba(id, level, n, n);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                if (x == 0 || y == 0 || x == n - 1 || y == n - 1) {
                    ASSERT_EQ(px[(y * n + x) * 4 + 3], 0) << level << " " << x << "," << y;
                }
            }
        // The middle must show the glyph, or a wholly clear texture would pass the ring check.
        EXPECT_GT(px[(n / 2 * n + n / 2) * 4 + 3], 0) << level;
    }
    glDeleteTextures(1, &id);
}

// A PNG is read on from the stream that gave its first token: plain or
// gzipped it loads; only a signature at the very start makes one.
TEST_F(TexTest, PngsLoadFromTheStreamThatReadTheirMagic)
{
    // 2 x 2 pixels of 8-bit RGB: each row is a filter byte of 0 and 6 colour bytes, 14 in all. The
    // length is given because the data holds zero bytes.
    const std::string png = png_fixture(2, 2, 8, 2, std::string("\0\x10\x20\x30\x40\x50\x60"
                                                                 "\0\x70\x80\x90\xa0\xb0\xc0",
                                                                 14));
    // The packed file is asked for without its ".gz". The failing ones have a space before the
    // signature, only 6 of its 8 bytes, or a wrong last byte (0x0b for 0x0a).
    const struct {
        const char *file, *asked;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"plain.png", "@plain.png", png, true},
        {"packed.png.gz", "@packed.png", fixture_gz_deflate(png), true},
        {"blank.png", "@blank.png", " " + png, false},
        {"short.png", "@short.png", png.substr(0, 6), false},
        {"bad.png", "@bad.png", "\x89PNG\r\n\x1a\x0b" + png.substr(8), false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(dirs.put_data(c.file, c.bytes));
        unsigned id = tex_load(c.asked);
        EXPECT_EQ(id != 0, c.loads) << c.file;
        if (id) {
            // Blue of the fourth pixel is the last byte of the image data, so the stream was read
            // to its end.
            EXPECT_EQ(tex_rgba(id, 0, 2, 2)[4 * 3 + 2], 0xc0) << c.file;
        }
        unsigned char *px;
        int w, h;
        // The software path must accept and refuse the same files as the texture path.
        EXPECT_EQ(image_load(c.asked, &px, &w, &h) != 0, c.loads) << c.file;
    }
}

// While misses are kept, a missing name is tried and reported ("--debug")
// once: a file that turns up meanwhile is not looked for until they end.
TEST_F(TexTest, MissesKeptForALoadAreTriedAndReportedOnce)
{
    g_verbose = 1;
    auto reports = [] {
        int n = 0;
        for (const char *line : g_msg_lines)
            n += strcmp(line, "Can't open texture \"@late.ppm\"") == 0;
        return n;
    };
    // Old lines are wiped so that the count starts from 0.
    memset(g_msg_lines, 0, sizeof g_msg_lines);
    EXPECT_EQ(tex_load("@late.ppm"), 0u);
    EXPECT_EQ(tex_load("@late.ppm"), 0u);
    EXPECT_EQ(reports(), 2); // not kept: each ask tries again

    tex_misses_begin();
    unsigned char *px;
    int w, h;
    EXPECT_EQ(tex_load("@late.ppm"), 0u);
    // The file exists from here on, yet the kept miss must still answer both loaders.
    ASSERT_TRUE(dirs.put_data("late.ppm", ppm(4, 4)));
    EXPECT_EQ(tex_load("@late.ppm"), 0u);
    EXPECT_FALSE(image_load("@late.ppm", &px, &w, &h));
    // The two from before plus one for the first miss kept; the later asks add none.
    EXPECT_EQ(reports(), 3);
    tex_misses_end();

    // With the misses dropped, the same name is looked for again and found, so no new report
    // appears.
    EXPECT_NE(tex_load("@late.ppm"), 0u);
    EXPECT_EQ(reports(), 3);
    g_verbose = 0;
}

TEST(TexHeadless, NothingIsMadeWithoutAContext)
{
    // Another test in this process may have left a context current, and then these calls would
    // really make textures.
    if (glcaps_have_context())
        GTEST_SKIP() << "a context is current in this process";
    DataDirs dirs;
    dirs.put_data("a.ppm", ppm(4, 4));
    // A complete RGB chain for 4 x 4, 21 texels, so that the missing context is the only reason
    // for tex_create to return 0.
    unsigned char chain[(16 + 4 + 1) * 3] = {};
    EXPECT_EQ(tex_load("@a.ppm"), 0u);
    EXPECT_EQ(tex_create(chain, 4, 4, 3, 0, 0), 0u);
    EXPECT_EQ(tex_create_text("12", 16, 16), 0u);
    // With no animation made, this and tex_shutdown below need only return.
    tex_anim_update(10);
    // Software images need no context.
    unsigned char *px;
    int w, h;
    EXPECT_TRUE(image_load("@a.ppm", &px, &w, &h));
    tex_shutdown();
}

TEST(TexDataSet, GeneratedImagesLoad)
{
    if (!gl_test_window(64, 64))
        GTEST_SKIP() << "no display";
    // Reads the generated data set and not files written by the test.
    DataDirs dirs(VD_TEST_DATA_DIR);
    for (const char *name : {"!@sky-n.ppm", "!@sky-e.ppm", "!@sky-s.ppm", "!@sky-w.ppm",
                             "!@sky-u.ppm", "!@sky-env.ppm", "!@banner.z6"}) {
        unsigned id = tex_load(name);
        ASSERT_NE(id, 0u) << name;
        EXPECT_TRUE(is_pow2_side(level_size(id, 0, GL_TEXTURE_WIDTH))) << name;
    }
    // The clod has transparent corners and an opaque middle.
    unsigned char *px;
    int w, h, ch;
    // Unlike an image_load result, these pixels belong to the caller, who releases them with
    // free().
    ASSERT_TRUE(image_read_png("@roost.png", &px, &w, &h, &ch));
    EXPECT_EQ(ch, 4);
    EXPECT_EQ(px[3], 0);
    // The alpha of the pixel in the middle; px[3] above is that of the first corner.
    EXPECT_EQ(px[((h / 2) * w + w / 2) * 4 + 3], 255);
    free(px);
    unsigned flag = tex_load("@flag.seq");
    ASSERT_NE(flag, 0u);
    // Loading a ".seq" also registers its animation.
    EXPECT_EQ(tex_anim_count(), 1);
    tex_shutdown();
}
