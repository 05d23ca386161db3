// Bitmap fonts on font images written out in the tests: the marker grid,
// text widths, and number plates rendered in software.
#include "assets/font.h"
#include "tests/support/datadirs.h"
#include "tests/support/png_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Px {
    unsigned char r, g, b, a;
};

const Px M = {255, 0, 255, 255};  // marker
const Px CLEAR = {255, 255, 255, 0};

// An RGBA PNG of the pixels, rows top-down.
std::string rgba_png(int w, int h, const std::vector<Px> &px)
{
    std::string lines;
    for (int y = 0; y < h; y++) {
        lines += '\0';
        lines.append((const char *)&px[size_t(y) * w], size_t(w) * 4);
    }
    return png_fixture(w, h, 8, 6, lines);
}

Px at(const Font &f, int x, int y)
{
    Px p;
    memcpy(&p, f.pixels + (size_t(y) * f.width + x) * 4, 4);
    return p;
}

bool same(Px a, Px b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

void release(Font *f)
{
    free(f->pixels);
    memset(f, 0, sizeof *f);
}

class FontImages : public testing::Test {
protected:
    DataDirs dirs;
    void TearDown() override
    {
        release(&g_font_numbers);
        release(&g_font_numbers_condensed);
    }
};

TEST_F(FontImages, MarkerGridGivesCellsBandsAndAdvances)
{
    // 40 x 20: the first band ends at y = 8 with cells ending at x = 10 and
    // 25; the second band has one cell ending at x = 16 and runs to the
    // bottom. A fourth character starts again at the top.
    const Px B = {10, 20, 30, 255}, G = {200, 100, 50, 128};
    std::vector<Px> px(40 * 20, B);
    auto put = [&](int x, int y, Px p) { px[size_t(y) * 40 + x] = p; };
    put(0, 0, M);
    put(10, 0, M);
    put(25, 0, M);
    put(0, 8, M);
    put(16, 8, M);
    put(3, 3, G);
    ASSERT_TRUE(dirs.put_data("grid.png", rgba_png(40, 20, px)));

    Font f = {};
    ASSERT_EQ(font_build_glyphs(&f, "@grid.png", "a-cd"), 1);
    ASSERT_EQ(f.width, 40);
    ASSERT_EQ(f.height, 20);
    const struct {
        unsigned char c;
        float rect[4];
        float advance;
    } cases[] = {
        {'a', {0, 0, 10 / 40.0f, 8 / 20.0f}, 10 / 8.0f},
        {'-', {10 / 40.0f, 0, 25 / 40.0f, 8 / 20.0f}, 15 / 8.0f},
        {'c', {0, 8 / 20.0f, 16 / 40.0f, 1}, 16 / 12.0f},
        {'d', {0, 0, 10 / 40.0f, 8 / 20.0f}, 10 / 8.0f},
        {' ', {0, 0, 0, 0}, 15 / 8.0f},  // a blank advances like "-"
        {'z', {0, 0, 0, 0}, 2 / 3.0f},   // not in the set
    };
    for (const auto &c : cases) {
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(f.glyphs[c.c][k], c.rect[k]) << c.c << " edge " << k;
        EXPECT_FLOAT_EQ(f.advances[c.c], c.advance) << c.c;
    }
    // Markers and column 0 become clear white; everything else stays.
    for (int y = 0; y < 20; y++)
        EXPECT_TRUE(same(at(f, 0, y), CLEAR)) << y;
    EXPECT_TRUE(same(at(f, 10, 0), CLEAR));
    EXPECT_TRUE(same(at(f, 25, 0), CLEAR));
    EXPECT_TRUE(same(at(f, 16, 8), CLEAR));
    EXPECT_TRUE(same(at(f, 5, 0), B));
    EXPECT_TRUE(same(at(f, 3, 3), G));
    // The smaller levels follow the base.
    const unsigned char *level1 = f.pixels + 40 * 20 * 4;
    EXPECT_EQ(level1[3], (0 + 255 + 0 + 255) / 4) << "column 0 cleared before the mips";
    release(&f);

    EXPECT_EQ(font_build_glyphs(&f, "@missing.png", "a"), 0);
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_FLOAT_EQ(f.advances['a'], 2 / 3.0f);
}

TEST(FontWidth, TabsLinesAndBlanks)
{
    Font saved = g_font_text;
    font_build_glyphs(&g_font_text, "@no-such-font.png", "");
    g_font_text.advances[' '] = 0.5f;
    g_font_text.advances['a'] = 0.2f;
    g_font_text.advances['b'] = 0.3f;
    const struct {
        const char *text;
        float width;
    } cases[] = {
        {"", 0},          {"ab", 0.5f},      {"a\t", 4.0f},  {"a\tb", 4.3f},
        {"\t\t", 8.0f},   {"ab\nb", 0.3f},   {"ab\r", 0},    {"a b", 1.0f},
        {"\x80", 2 / 3.0f}, {"ab\n", 0},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(font_text_width(c.text), c.width) << c.text;
    g_font_text = saved;
}

// A digits font of 10 cells 4 pixels wide and 6 high: opaque glyph colour,
// except the cell of "1", which is half transparent.
std::string digits_png(int cell, Px colour)
{
    int w = 10 * cell + 1, h = 6;
    std::vector<Px> px(size_t(w) * h, colour);
    for (int x = 4; x < 8; x++)
        for (int y = 0; y < h; y++)
            if (cell == 4)
                px[size_t(y) * w + x].a = 128;
    px[0] = M;
    for (int i = 1; i <= 10; i++)
        px[size_t(i) * cell] = M;
    return rgba_png(w, h, px);
}

struct Plate {
    int w, h;
    std::vector<Px> px;
    Plate(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, CLEAR) {}
    void render(const char *text) { font_render_text_rgba((unsigned char *)px.data(), w, h, 1, 1, 1, 1, text); }
    Px at(int x, int y) const { return px[size_t(y) * w + x]; }
};

TEST_F(FontImages, PlatesAreCentredBlendedAndClipped)
{
    const Px WHITE = {255, 255, 255, 255};
    ASSERT_TRUE(dirs.put_data("numbers.png", digits_png(4, WHITE)));
    ASSERT_EQ(font_build_glyphs(&g_font_numbers, "@numbers.png", "0123456789"), 1);

    // "12" is 8 x 6 pixels: centred on 16 x 8 it starts at (4, 1).
    Plate p(16, 8);
    p.render("12");
    const struct {
        int x, y;
        unsigned char alpha;
    } cases[] = {
        {3, 3, 0},    // left of the text
        {4, 1, 0},    // the cleared marker at the cell's corner
        {5, 3, 64},   // "1", half alpha: f x f
        {8, 1, 0},    // the next cell's marker
        {9, 3, 255},  // "2"
        {11, 6, 255},
        {12, 3, 0},   // right of the text
        {9, 7, 0},    // below it
    };
    for (const auto &c : cases) {
        EXPECT_EQ(p.at(c.x, c.y).a, c.alpha) << c.x << "," << c.y;
        EXPECT_EQ(p.at(c.x, c.y).r, 255);
    }

    // 6 wide: the text starts at x = -1, is cut at both sides, and "2" still
    // starts a whole glyph (4 pixels) after "1".
    Plate narrow(6, 8);
    narrow.render("12");
    EXPECT_EQ(narrow.at(0, 3).a, 64);
    EXPECT_EQ(narrow.at(2, 3).a, 64);
    EXPECT_EQ(narrow.at(3, 3).a, 255);
    EXPECT_EQ(narrow.at(5, 3).a, 255);
}

TEST_F(FontImages, WideNumbersSwitchToTheCondensedDigits)
{
    const Px WHITE = {255, 255, 255, 255}, RED = {255, 0, 0, 255};
    ASSERT_TRUE(dirs.put_data("numbers.png", digits_png(4, WHITE)));
    ASSERT_TRUE(dirs.put_data("condensed.png", digits_png(2, RED)));
    ASSERT_EQ(font_build_glyphs(&g_font_numbers, "@numbers.png", "0123456789"), 1);
    ASSERT_EQ(font_build_glyphs(&g_font_numbers_condensed, "@condensed.png", "0123456789"), 1);
    const struct {
        int plate_w;
        const char *text;
        unsigned char green;  // 255: regular white digits, 0: condensed red ones
    } cases[] = {
        {16, "22", 255},  // 8 pixels fit easily
        {8, "22", 255},   // 8 <= 8 x 9 / 8
        {7, "22", 0},     // 8 > 7 x 9 / 8 = 7
        {8, "2222", 0},
    };
    for (const auto &c : cases) {
        Plate p(c.plate_w, 8);
        p.render(c.text);
        EXPECT_EQ(p.at(c.plate_w / 2, 4).g, c.green) << c.plate_w << " " << c.text;
        EXPECT_EQ(p.at(c.plate_w / 2, 4).a, 255) << c.plate_w << " " << c.text;
    }
    // Without number fonts a plate stays blank.
    release(&g_font_numbers);
    Plate blank(8, 8);
    blank.render("2");
    EXPECT_EQ(blank.at(4, 4).a, 0);
}

}  // namespace
