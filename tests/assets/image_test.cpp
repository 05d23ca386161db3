// Image readers and writers on files written byte by byte.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "assets/file.h"
#include "assets/image.h"
#include "assets/msg.h"
#include "assets/scan.h"
#include "tests/support/png_fixture.h"
#include "tests/support/tex_fixture.h"
#include "tests/support/tmpdir.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocation hooks: the largest block asked for while watching.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, size_t), void (*free_hook)(const volatile void *));
// Atomic because the hooks run in whichever thread allocates, while the test resets and reads the
// values from its own.
static std::atomic<size_t> s_largest_block;
static std::atomic<bool> s_watch_blocks;
// Once installed it runs inside each allocation, so it must not allocate anything itself; it only
// compares and stores a number.
static void watch_malloc(const volatile void *, size_t n)
{
    if (s_watch_blocks && n > s_largest_block)
        s_largest_block = n;
}
// The hooks are installed as a pair; frees have no bearing on the largest block, so this one does
// nothing.
static void watch_free(const volatile void *)
{
}
#endif

// Widens the bytes to int so that they compare with plain number lists and a failed check prints
// numbers, not characters.
static std::vector<int> px(const unsigned char *p, int n)
{
    return std::vector<int>(p, p + n);
}

// Reads a file through image_read_rgb_stream (PPM and predictive, 3 channels).
static int read_rgb(const std::string &path, unsigned char **chain, int *w, int *h)
{
    // The result is 0 both when the file does not open and when the reader refuses it. The stream
    // is closed either way once opened, and on success the caller owns the chain and releases it
    // with free().
    DataStream *s = file_open(path.c_str(), "rb");
    if (!s)
        return 0;
    int ok = image_read_rgb_stream(s, chain, w, h);
    file_close(s);
    return ok;
}

// The 2 x 2 predictive fixture. Decoded pixels:
//   (10, 200, 30)  (200, 20, 60)
//   (200, 30, 90)  (250, 7, 250)
// The last pixel's predictions are clamped: 200 + 200 - 10 -> 255 and
// 20 + 30 - 200 -> 0; blue predicts 60 + 90 - 30 = 120.
static const unsigned char Z_PIXELS[4][3] = {
    {10, 200, 30},   // stored as is
    {190, 76, 30},   // minus the left neighbour, mod 256
    {190, 86, 60},   // minus the upper neighbour
    {251, 7, 130},   // minus the clamped predictions
};

static std::string z_file(const char *magic, const unsigned char *alpha)
{
    // The comment lines sit after the magic and between width and height, so the header scan has
    // to skip them in both places. The newline after the second 2 ends the header and the pixel
    // bytes follow at once.
    std::string f = std::string(magic) + "\n# made by hand\n2\n#\n2\n";
    for (int i = 0; i < 4; i++) {
        f.append((const char *)Z_PIXELS[i], 3);
        // Alpha is interleaved: with it a pixel takes four bytes, without it three.
        if (alpha)
            f += (char)alpha[i];
    }
    return f;
}

TEST(ImagePredictive, DecodesWithClampedPredictions)
{
    TmpDir tmp;
    // Alpha 40, 50, 60, 70 stored as differences: 40, +10, +20, 70 - (60+50-40).
    const unsigned char alpha[4] = {40, 10, 20, 0};
    tmp_write_text(tmp.at("a.z6"), z_file("Z6", nullptr));
    tmp_write_text(tmp.at("a.z7"), z_file("Z7", alpha));
    const std::vector<int> rgb = {10, 200, 30, 200, 20, 60, 200, 30, 90, 250, 7, 250};
    struct Case {
        const char *file, *magic;
        int channels;
        std::vector<int> alpha;
        int level1_red;
    } cases[] = {
        // The 1 x 1 level: the plain mean of red is 660 / 4, weighted by
        // alpha (10 x 40 + 200 x 50 + 200 x 60 + 250 x 70) / 220.
        {"a.z6", "Z6", 3, {}, 165},
        {"a.z6", "Z6", 4, {255, 255, 255, 255}, 165}, // RGB read as RGBA is opaque
        {"a.z7", "Z7", 3, {}, 165},                   // stored alpha read and dropped
        {"a.z7", "Z7", 4, {40, 50, 60, 70}, 181},
    };
    // Each stored format is read with both channel counts, so the count asked for and the count in
    // the file differ in two of the four cases.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(c.channels));
        DataStream *s = file_open(tmp.at(c.file).c_str(), "rb");
        ASSERT_TRUE(s);
        char magic[16];
        // image_read_predictive expects the magic to be consumed already and takes it as an
        // argument, so the test scans it off the stream first.
        ASSERT_EQ(file_scanf(s, "%15s", magic), 1);
        unsigned char *chain = nullptr;
        int w = 0, h = 0;
        ASSERT_TRUE(image_read_predictive(magic, s, &chain, &w, &h, c.channels));
        file_close(s);
        // Packs both sizes into one number, 2 x 10 + 2 = 22, so that one check covers width and
        // height. The other tests use the same trick.
        ASSERT_EQ(w * 10 + h, 22);
        std::vector<int> got, got_alpha;
        for (int i = 0; i < 4; i++) {
            for (int k = 0; k < 3; k++)
                got.push_back(chain[i * c.channels + k]);
            // With three channels got_alpha stays empty, which is what those cases list.
            if (c.channels == 4)
                got_alpha.push_back(chain[i * 4 + 3]);
        }
        EXPECT_EQ(got, rgb);
        EXPECT_EQ(got_alpha, c.alpha);
        // Level 1 starts right behind the four base pixels, so this index is the red of its single
        // pixel.
        EXPECT_EQ(chain[4 * c.channels], c.level1_red);
        free(chain);
    }
}

TEST(ImagePredictive, FirstRowRepeatsItsLeftNeighbour)
{
    TmpDir tmp;
    std::string f = "Z6 4 1\n";
    // The first pixel is (10, 0, 0) and the other three are zero differences, so each copies the
    // pixel to its left. The first data byte, 0x0a, is also a newline: a reader that skipped all
    // white space after the header would swallow it and shift the pixels. The explicit lengths
    // keep the zero bytes in the strings.
    f += std::string("\x0a\0\0", 3) + std::string(9, '\0');
    tmp_write_file(tmp.at("row.z6"), f.data(), f.size());
    unsigned char *chain = nullptr;
    int w, h;
    ASSERT_TRUE(read_rgb(tmp.at("row.z6"), &chain, &w, &h));
    EXPECT_EQ(px(chain, 12), (std::vector<int>{10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0}));
    free(chain);
}

TEST(ImageNetpbm, ReadsPpmAndPgm)
{
    TmpDir tmp;
    std::string p6 = "P6\n# comment\n2 1\n# another\n255\n";
    p6 += std::string("\x01\x02\x03\xfa\xfb\xfc", 6);
    tmp_write_file(tmp.at("a.ppm"), p6.data(), p6.size());
    // Samples are scaled from the file's maximum of 15 to 255: 5 x 255 / 15 = 85 and 1 x 255 / 15
    // = 17. A comment line may also stand between samples.
    tmp_write_text(tmp.at("b.ppm"), "P3 2 1 15\n0 15 5\n# mid-way\n 15 0 1\n");
    std::string p5 = "P5 3 1 100 ";
    // With a maximum of 100 the middle sample 0x32 is 50, and 50 x 255 / 100 = 127.5 is cut to
    // 127.
    p5 += std::string("\x00\x32\x64", 3);
    tmp_write_file(tmp.at("c.pgm"), p5.data(), p5.size());
    tmp_write_text(tmp.at("d.pgm"), "P2\n1 2\n#x\n255\n7\n9\n");

    unsigned char *chain = nullptr;
    int w, h;
    ASSERT_TRUE(read_rgb(tmp.at("a.ppm"), &chain, &w, &h));
    EXPECT_EQ(w * 10 + h, 21);
    // Six bytes of base level and then the 1 x 1 level, the mean of the two pixels: (1 + 250) / 2
    // = 125 = 0x7d for red.
    EXPECT_EQ(px(chain, 9), (std::vector<int>{1, 2, 3, 0xfa, 0xfb, 0xfc, 0x7d, 0x7e, 0x7f}));
    free(chain);
    ASSERT_TRUE(read_rgb(tmp.at("b.ppm"), &chain, &w, &h));
    EXPECT_EQ(px(chain, 6), (std::vector<int>{0, 255, 85, 255, 0, 17}));
    free(chain);

    const struct {
        const char *file;
        int w, h;
        std::vector<int> grey;
    } pgms[] = {{"c.pgm", 3, 1, {0, 127, 255}}, {"d.pgm", 1, 2, {7, 9}}};
    for (auto &c : pgms) {
        DataStream *s = file_open(tmp.at(c.file).c_str(), "rb");
        ASSERT_TRUE(s);
        unsigned char *grey = nullptr;
        // The samples come back as one byte per pixel in a block that the test frees.
        ASSERT_TRUE(image_read_pgm(s, &grey, &w, &h)) << c.file;
        file_close(s);
        EXPECT_EQ(w * 10 + h, c.w * 10 + c.h);
        EXPECT_EQ(px(grey, w * h), c.grey) << c.file;
        free(grey);
    }
}

// Samples that are missing or do not read stay black, and reading stops there.
TEST(ImageNetpbm, ShortAsciiFileLeavesTheRestBlack)
{
    TmpDir tmp;
    tmp_write_text(tmp.at("short.ppm"), "P3 2 2 255\n10 20 30 40\n");
    // The x does not read as a number. The 15 behind it must not be picked up either, or a later
    // sample would come out as 255.
    tmp_write_text(tmp.at("short15.ppm"), "P3 2 1 15\n15 x 15\n");
    unsigned char *chain = nullptr;
    int w, h;
    ASSERT_TRUE(read_rgb(tmp.at("short.ppm"), &chain, &w, &h));
    // Four samples are present, so the second pixel has its red and nothing more; the missing ones
    // are not an error.
    EXPECT_EQ(px(chain, 12), (std::vector<int>{10, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0}));
    free(chain);
    ASSERT_TRUE(read_rgb(tmp.at("short15.ppm"), &chain, &w, &h));
    EXPECT_EQ(px(chain, 6), (std::vector<int>{255, 0, 0, 0, 0, 0}));
    free(chain);

    tmp_write_text(tmp.at("short.pgm"), "P2 3 1 255\n5\n");
    DataStream *s = file_open(tmp.at("short.pgm").c_str(), "rb");
    ASSERT_TRUE(s);
    unsigned char *grey = nullptr;
    ASSERT_TRUE(image_read_pgm(s, &grey, &w, &h));
    file_close(s);
    EXPECT_EQ(px(grey, 3), (std::vector<int>{5, 0, 0}));
    free(grey);
}

TEST(ImageNetpbm, RefusesBadHeaders)
{
    TmpDir tmp;
    // The sizes cover zero, negative, absent and far too large values; 100000 x 100000 is 10^10
    // pixels, more than 32 bits can count. The last two rows are a magic the reader does not take
    // and an empty file.
    const struct {
        const char *text;
        const char *error; // "" when only the return value tells
    } cases[] = {
        {"P6 2 2 0\n............", "Can't get PPM dimensions"}, // maximum 0
        {"P6 2\n", "Can't get PPM dimensions"},
        {"P3 -2 2 255\n", "Can't get PPM dimensions"},
        {"P6 0 2 255\n", ""},
        {"P6 100000 100000 255\n", ""},
        {"Z6 -1 3\n", ""},
        {"Z6 3\n", ""},
        {"Z7 20000 20000\n", ""},
        {"P4 1 1\n", ""},
        {"", ""},
    };
    for (auto &c : cases) {
        tmp_write_text(tmp.at("bad"), c.text);
        // Set to null on each turn, so the check below shows that a refused file leaves the
        // pointer alone and the caller has nothing to free.
        unsigned char *chain = nullptr;
        int w, h;
        EXPECT_FALSE(read_rgb(tmp.at("bad"), &chain, &w, &h)) << c.text;
        EXPECT_EQ(chain, nullptr);
        // An empty text skips the message check, since image_last_error is not compared for those
        // cases.
        if (*c.error) {
            EXPECT_STREQ(image_last_error(), c.error) << c.text;
        }
    }
    // The first row is a valid colour header given to the grey reader, which refuses it by its
    // magic; the other two fail on the numbers.
    const char *pgms[][2] = {{"P6 1 1 255\n", "Can't parse PGM header"},
                             {"P5 1 1 0\n", "Can't get PGM dimensions"},
                             {"P2 1\n", "Can't get PGM dimensions"}};
    for (auto &c : pgms) {
        tmp_write_text(tmp.at("bad.pgm"), c[0]);
        DataStream *s = file_open(tmp.at("bad.pgm").c_str(), "rb");
        unsigned char *grey = nullptr;
        int w, h;
        EXPECT_FALSE(image_read_pgm(s, &grey, &w, &h)) << c[0];
        EXPECT_STREQ(image_last_error(), c[1]);
        // The reader leaves the stream open when it fails, so closing it stays with the caller.
        file_close(s);
    }
}

TEST(ImagePng, TransparencyChunkGivesAlpha)
{
    TmpDir tmp;
    // RGB 2 x 1 with the key colour (1, 2, 3) transparent.
    std::string trns("\0\x01\0\x02\0\x03", 6);
    // The arguments after the size are bit depth and PNG colour type: 0 is grey, 2 RGB, 3 palette
    // and 6 RGBA. The key in tRNS has two bytes per channel, high byte first, even for an 8-bit
    // image.
    std::string png = png_fixture(2, 1, 8, 2, png_fixture_rows({{1, 2, 3, 9, 8, 7}}), {{"tRNS", trns}});
    tmp_write_file(tmp.at("k.png"), png.data(), png.size());
    // Palette of two colours, the first half transparent, 1 bit per pixel.
    std::string plte("\xff\0\0\0\0\xff", 6);
    // The row is a filter byte 0 and then 0x40, binary 01 and padding, so the pixels use palette
    // entries 0 and 1. tRNS has a single entry, 0x80 = 128, for colour 0; colour 1 has none and so
    // is opaque.
    std::string pal = png_fixture(2, 1, 1, 3, std::string("\0\x40", 2),
                                  {{"PLTE", plte}, {"tRNS", std::string("\x80", 1)}});
    tmp_write_file(tmp.at("p.png"), pal.data(), pal.size());
    // Grey 2 bits, no transparency: 3 channels of expanded grey.
    std::string grey = png_fixture(2, 1, 2, 0, std::string("\0\xc0", 2));
    // The data byte 0xc0 starts with the 2-bit samples 3 and 0, which expand to 255 and 0.
    tmp_write_file(tmp.at("g.png"), grey.data(), grey.size());

    const struct {
        const char *file;
        int channels;
        std::vector<int> pixels;
    } cases[] = {
        {"k.png", 4, {1, 2, 3, 0, 9, 8, 7, 255}},
        {"p.png", 4, {255, 0, 0, 128, 0, 0, 255, 255}},
        {"g.png", 3, {255, 255, 255, 0, 0, 0}},
    };
    for (auto &c : cases) {
        unsigned char *chain = nullptr;
        int w, h, ch;
        ASSERT_TRUE(image_read_png(tmp.at(c.file).c_str(), &chain, &w, &h, &ch)) << c.file;
        EXPECT_EQ(ch, c.channels);
        EXPECT_EQ(w * 10 + h, 21);
        // Only the base level is compared here, two pixels of ch bytes each.
        EXPECT_EQ(px(chain, 2 * ch), c.pixels) << c.file;
        free(chain);
    }
    // image_read_rgba widens RGB to opaque RGBA over the whole chain.
    unsigned char *chain;
    int w, h;
    ASSERT_TRUE(image_read_rgba(tmp.at("g.png").c_str(), &chain, &w, &h));
    // The last four bytes are the 1 x 1 level: (255 + 0) / 2 = 127, with its alpha filled in as
    // 255 too.
    EXPECT_EQ(px(chain, 12), (std::vector<int>{255, 255, 255, 255, 0, 0, 0, 255, 127, 127, 127, 255}));
    free(chain);
}

TEST(ImagePng, TextChunksSelectMaxAlphaAndCustomMips)
{
    TmpDir tmp;
    // RGBA 2 x 2 with one opaque pixel; the flag sits in a chunk after the image.
    std::string rows = std::string("\0", 1) + std::string("\xff\0\0\xff", 4) + std::string(4, '\0') +
                       std::string(9, '\0');
    // The length is given because a zero byte parts keyword and text: 7 + 1 + 15 = 23. Without it
    // the string would end after the keyword and the flag would be lost.
    std::string a = png_fixture(2, 2, 8, 6, rows, {}, {{"tEXt", std::string("Comment\0[mip_max_alpha]", 23)}});
    tmp_write_file(tmp.at("a.png"), a.data(), a.size());
    unsigned char *chain;
    int w, h, ch;
    ASSERT_TRUE(image_read_png(tmp.at("a.png").c_str(), &chain, &w, &h, &ch));
    // Level 1 begins after 4 x 4 = 16 bytes. Its alpha is the largest of the block, 255; a mean
    // would give 255 / 4 = 63.
    EXPECT_EQ(px(chain + 16, 4), (std::vector<int>{255, 0, 0, 255}));
    free(chain);

    // A 4 x 6 atlas: base 4 x 4 on top, level 1 (2 x 2) below it at the left,
    // level 2 (1 x 1) to the right of level 1. Each pixel's red tells its place.
    std::vector<std::vector<int>> atlas(6, std::vector<int>(12, 0));
    // Red numbers the atlas pixels row by row, so a value in the chain names the spot it was
    // copied from: 18 is row 4, column 2.
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 4; x++)
            atlas[y][x * 3] = y * 4 + x;
    std::string custom = png_fixture(4, 6, 8, 2, png_fixture_rows(atlas),
                                     {{"tEXt", std::string("Comment\0[mip_custom]", 20)}});
    tmp_write_file(tmp.at("c.png"), custom.data(), custom.size());
    ASSERT_TRUE(image_read_png(tmp.at("c.png").c_str(), &chain, &w, &h, &ch));
    // The height reported is that of the base, 4, and not the 6 rows of the file.
    EXPECT_EQ(w * 10 + h, 44);
    std::vector<int> reds;
    for (int i = 0; i < 16 + 4 + 1; i++)
        reds.push_back(chain[i * 3]);
    std::vector<int> want;
    for (int i = 0; i < 16; i++)
        want.push_back(i);
    // Level 1 takes columns 0 and 1 of rows 4 and 5, which are 16, 17, 20 and 21; level 2 is the
    // pixel to its right, 18.
    for (int v : {16, 17, 20, 21, 18})
        want.push_back(v);
    EXPECT_EQ(reds, want);
    free(chain);

    // 4 x 7 is not 3/2 of any base: warned, returned as read with its levels.
    atlas.push_back(std::vector<int>(12, 0));
    std::string bad = png_fixture(4, 7, 8, 2, png_fixture_rows(atlas),
                                  {{"tEXt", std::string("Comment\0[mip_custom]", 20)}});
    tmp_write_file(tmp.at("bad.png"), bad.data(), bad.size());
    ASSERT_TRUE(image_read_png(tmp.at("bad.png").c_str(), &chain, &w, &h, &ch));
    // The warning does not fail the read, and the size stays the full 4 x 7.
    EXPECT_EQ(w * 10 + h, 47);
    EXPECT_EQ(msg_last_line(), "Warning: Invalid height for custom MIP map in '" + tmp.at("bad.png") + "'");
    // Level 1 starts after all 28 pixels and is filtered from the image instead of copied: reds 0,
    // 1, 4 and 5 have the mean 2 in integer division.
    EXPECT_EQ(chain[4 * 7 * 3], (0 + 1 + 4 + 5) / 4);
    free(chain);

    // A flat atlas whose stacked levels would run off its bottom edge.
    std::vector<std::vector<int>> flat(3, std::vector<int>(16 * 3, 0));
    // Three rows fit the 3/2 rule for a 16 x 2 base, but that leaves one row for levels 8, 4, 2
    // and 1 pixels wide. The height check alone would let this atlas through.
    std::string f = png_fixture(16, 3, 8, 2, png_fixture_rows(flat),
                                {{"tEXt", std::string("Comment\0[mip_custom]", 20)}});
    tmp_write_file(tmp.at("flat.png"), f.data(), f.size());
    ASSERT_TRUE(image_read_png(tmp.at("flat.png").c_str(), &chain, &w, &h, &ch));
    // 16 x 10 + 3: as above, the image keeps the size it was read with.
    EXPECT_EQ(w * 10 + h, 163);
    EXPECT_EQ(msg_last_line(), "Warning: Invalid height for custom MIP map in '" + tmp.at("flat.png") + "'");
    free(chain);
}

TEST(ImagePng, Gray16ReadsAndWrites)
{
    TmpDir tmp;
    std::string g8 = png_fixture(2, 1, 8, 0, std::string("\0\x80\x01", 3));
    tmp_write_file(tmp.at("g8.png"), g8.data(), g8.size());
    // 16-bit grey is stored big-endian.
    std::string g16 = png_fixture(2, 1, 16, 0, std::string("\0\x12\x34\xab\xcd", 5));
    tmp_write_file(tmp.at("g16.png"), g16.data(), g16.size());
    // RGB goes through the default grey weights: pure grey stays itself.
    std::string rgb = png_fixture(1, 1, 8, 2, std::string("\0\x40\x40\x40", 4));
    tmp_write_file(tmp.at("rgb.png"), rgb.data(), rgb.size());
    const struct {
        const char *file;
        // An 8-bit sample fills both bytes, 0x80 becoming 0x8080, so that 255 maps to 65535.
        // 16-bit samples arrive in the machine's own byte order.
        std::vector<uint16_t> samples;
    } cases[] = {{"g8.png", {0x8080, 0x0101}}, {"g16.png", {0x1234, 0xabcd}}, {"rgb.png", {0x4040}}};
    for (auto &c : cases) {
        uint16_t *s = nullptr;
        int w, h;
        ASSERT_TRUE(image_read_png_gray16(tmp.at(c.file).c_str(), &s, &w, &h)) << c.file;
        EXPECT_EQ(std::vector<uint16_t>(s, s + w * h), c.samples) << c.file;
        free(s);
    }

    // Writing: the little-endian samples come out big-endian in the file.
    const uint16_t out[3] = {0x0102, 0xa0b0, 0xffff};
    ASSERT_TRUE(image_write_png_gray16(tmp.at("w.png").c_str(), out, 3, 1));
    // Looks at the bytes in the file before reading them back. A writer and a reader that both
    // left out the byte swap would still agree with each other in the round trip below.
    EXPECT_EQ(png_fixture_samples(tmp_read_file(tmp.at("w.png")), 2, 6),
              std::string("\x01\x02\xa0\xb0\xff\xff", 6));
    uint16_t *back = nullptr;
    int w, h;
    ASSERT_TRUE(image_read_png_gray16(tmp.at("w.png").c_str(), &back, &w, &h));
    EXPECT_EQ(std::vector<uint16_t>(back, back + 3), std::vector<uint16_t>(out, out + 3));
    free(back);
}

TEST(ImagePng, RgbWriteFlipsRowsAndReportsFailure)
{
    TmpDir tmp;
    // Bottom-up buffer: the first row in memory is the file's last.
    const unsigned char bottom_up[2 * 1 * 3 * 2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(image_write_png_rgb_flipped(tmp.at("s.png").c_str(), bottom_up, 2, 2));
    // The file starts with bytes 7 to 12, the second row in memory, and ends with 1 to 6.
    EXPECT_EQ(png_fixture_samples(tmp_read_file(tmp.at("s.png")), 3, 6),
              std::string("\x07\x08\x09\x0a\x0b\x0c\x01\x02\x03\x04\x05\x06", 12));

    // A path under a plain file cannot be opened.
    tmp_write_text(tmp.at("file"), "x");
    EXPECT_FALSE(image_write_png_rgb_flipped(tmp.at("file/s.png").c_str(), bottom_up, 2, 2));

    // A write that fails part-way (file size limit) fails and keeps the old file.
    std::vector<unsigned char> noise(64 * 64 * 3);
    // Noise hardly compresses, so the 12288 bytes stay well over the 4096-byte limit set below; a
    // flat image could shrink under it and be written. The fixed start value gives the same bytes
    // on every run.
    unsigned v = 1;
    for (auto &b : noise)
        b = (unsigned char)((v = v * 1103515245u + 12345u) >> 24);
    std::string before = tmp_read_file(tmp.at("s.png"));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the writer has to handle. It must be set before the limit takes
    // effect.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int ok = image_write_png_rgb_flipped(tmp.at("s.png").c_str(), noise.data(), 64, 64);
    // The limit holds for all files the process writes, so it is lifted before any check can
    // report something.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    // The earlier 2 x 2 picture must still be there byte for byte, not a partial new one.
    EXPECT_EQ(tmp_read_file(tmp.at("s.png")), before);
}

// A chunk whose declared length is near 2 GB in a 100-byte file (found by
// fuzzing): libpng would size a buffer by it; the read fails without asking
// for anything of that size.
TEST(ImagePng, HugeChunkLengthAsksForNoHugeBuffer)
{
    TmpDir tmp;
    // The header is a plain 2 x 3 image. The chunk length 0x7effffff is 2130706431, still below
    // the 2^31 - 1 that PNG allows, so the number itself is legal and only the size of the file
    // shows that it cannot be true.
    std::string file = std::string("\x89PNG\r\n\x1a\n", 8) +
                       png_chunk("IHDR", std::string("\0\0\0\2\0\0\0\3\x08\x04\0\0\0", 13)) +
                       std::string("\x7e\xff\xff\xff", 4) + "tEXt[mip_custom]" + std::string(1, '\0') +
                       "12 and far fewer bytes than the length says";
    tmp_write_file(tmp.at("big.png"), file.data(), file.size());
#if defined(__SANITIZE_ADDRESS__)
    // Static, so the hooks go in once per process even when the test is repeated.
    static const int hooked = __sanitizer_install_malloc_and_free_hooks(watch_malloc, watch_free);
    ASSERT_TRUE(hooked);
    s_largest_block = 0;
    // Switched on last, after the old maximum is cleared, and off again before the check, so that
    // only blocks requested by the two reads count.
    s_watch_blocks = true;
#endif
    unsigned char *chain = nullptr;
    uint16_t *grey = nullptr;
    int w, h, ch;
    EXPECT_FALSE(image_read_png(tmp.at("big.png").c_str(), &chain, &w, &h, &ch));
    EXPECT_FALSE(image_read_png_gray16(tmp.at("big.png").c_str(), &grey, &w, &h));
#if defined(__SANITIZE_ADDRESS__)
    s_watch_blocks = false;
    // The bound is 64 MiB, far above what a 2 x 3 image needs and far below the declared chunk
    // length.
    EXPECT_LT(s_largest_block.load(), (size_t)64 << 20);
#endif
}

TEST(ImagePng, RejectsBadFiles)
{
    TmpDir tmp;
    std::string good = png_fixture(2, 1, 8, 2, png_fixture_rows({{1, 2, 3, 4, 5, 6}}));
    // Thirty bytes are more than the 12 of the closing IEND chunk, so part of the image data is
    // gone as well.
    std::string cut = good.substr(0, good.size() - 30);
    // No rows are passed here or in the next line: both files declare a size and carry no pixels
    // for it.
    std::string huge = png_fixture(100000, 100000, 8, 2, std::string());
    std::string wide = png_fixture(20000, 1, 8, 2, std::string());
    const std::pair<const char *, std::string> cases[] = {
        {"not a png", "P6 1 1 255\n..."},
        {"truncated", cut},
        {"huge", huge},
        {"too wide", wide},
    };
    for (auto &c : cases) {
        tmp_write_file(tmp.at("bad.png"), c.second.data(), c.second.size());
        unsigned char *chain = nullptr;
        uint16_t *grey = nullptr;
        int w, h, ch;
        EXPECT_FALSE(image_read_png(tmp.at("bad.png").c_str(), &chain, &w, &h, &ch)) << c.first;
        EXPECT_FALSE(image_read_png_gray16(tmp.at("bad.png").c_str(), &grey, &w, &h)) << c.first;
        EXPECT_EQ(chain, nullptr);
    }
    unsigned char *chain;
    int w, h, ch;
    // Only the return value is checked for a file that does not exist.
    EXPECT_FALSE(image_read_png(tmp.at("missing.png").c_str(), &chain, &w, &h, &ch));
}
