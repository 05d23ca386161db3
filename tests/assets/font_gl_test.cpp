// Text drawn with the data set's font under Xvfb and read back from the frame
// buffer, against the glyph cells of "font.png" decoded here on their own.
#include "assets/font.h"
#include "assets/glcaps.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/png_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int SIZE = 128;

struct Cell {
    int left, top, right, bottom;  // pixels of the font image
};

class FontDraw : public testing::Test {
protected:
    std::string png;  // the font image's bytes
    int fw = 0, fh = 0;
    std::string samples;

    void SetUp() override
    {
        if (!gl_test_window(SIZE, SIZE))
            GTEST_SKIP() << "no display";
        glcaps_probe();
        DataDirs dirs(VD_TEST_DATA_DIR);
        font_load_all();
        png = tmp_read_file(std::string(VD_TEST_DATA_DIR) + "/font.png");
        ASSERT_GT(png.size(), 24u);
        const unsigned char *ihdr = (const unsigned char *)png.data() + 16;
        fw = ihdr[0] << 24 | ihdr[1] << 16 | ihdr[2] << 8 | ihdr[3];
        fh = ihdr[4] << 24 | ihdr[5] << 16 | ihdr[6] << 8 | ihdr[7];
        samples = png_fixture_samples(png, 4, fw * 4);
        ASSERT_EQ(samples.size(), size_t(fw) * fh * 4);
    }

    Cell cell(unsigned char c) const
    {
        const float *g = g_font_text.glyphs[c];
        return {int(std::lround(g[0] * fw)), int(std::lround(g[1] * fh)),
                int(std::lround(g[2] * fw)), int(std::lround(g[3] * fh))};
    }
    // What white text over black shows for a font pixel: its alpha, with the
    // marker grid (column 0 and the marker colour) clear.
    int expected(int x, int y) const
    {
        const unsigned char *p = (const unsigned char *)samples.data() + (size_t(y) * fw + x) * 4;
        const unsigned char *m = (const unsigned char *)samples.data();
        bool marker = p[0] == m[0] && p[1] == m[1] && p[2] == m[2] && p[3] == m[3];
        return x == 0 || marker ? 0 : p[3];
    }
    // One unit is one line of the font in pixels, so texels land on pixels.
    void ortho(int line_pixels)
    {
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, double(SIZE) / line_pixels, 0, double(SIZE) / line_pixels, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Compares the frame buffer at (x0, y0) (bottom left) with a glyph cell.
    int mismatches(const Cell &c, int x0, int y0) const
    {
        int w = c.right - c.left, h = c.bottom - c.top, bad = 0;
        std::vector<unsigned char> px(size_t(w) * h * 3);
        gl_test_read_rgb(x0, y0, w, h, px.data());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int want = expected(c.left + x, c.bottom - 1 - y);
                int got = px[(size_t(y) * w + x) * 3];
                bad += std::abs(got - want) > 2;
            }
        return bad;
    }
};

TEST_F(FontDraw, FontsLoadFromTheDataSet)
{
    EXPECT_NE(g_font_text.texture, 0u);
    EXPECT_EQ(g_font_text.pixels, nullptr) << "the text font keeps only its texture";
    EXPECT_NE(g_font_numbers.pixels, nullptr);
    EXPECT_NE(g_font_numbers_condensed.pixels, nullptr);
    EXPECT_EQ(g_font_numbers.texture, 0u);
    for (int c = '!'; c <= '~'; c++)
        EXPECT_GT(g_font_text.advances[c], 0.1f) << char(c);
    EXPECT_FLOAT_EQ(g_font_text.advances[' '], g_font_text.advances['-']);
}

TEST_F(FontDraw, TextReadsBackAsItsGlyphCells)
{
    Cell h = cell('H'), k = cell('k');
    int line = h.bottom - h.top;
    ASSERT_EQ(k.bottom - k.top, line);
    ortho(line);
    // Two lines: "Hk" on top, "k" one unit lower.
    glTranslatef(0, 1, 0);
    font_draw_text_white("Hk\nk");
    int hw = h.right - h.left;
    EXPECT_EQ(mismatches(h, 0, line), 0);
    EXPECT_EQ(mismatches(k, hw, line), 0);
    EXPECT_EQ(mismatches(k, 0, 0), 0);
    // The glyph really has ink (the comparison is not of two blanks).
    int ink = 0;
    for (int y = h.top; y < h.bottom; y++)
        for (int x = h.left; x < h.right; x++)
            ink += expected(x, y) > 200;
    EXPECT_GT(ink, 20);
}

TEST_F(FontDraw, CentredTextSitsBetweenItsBounds)
{
    Cell h = cell('H');
    int line = h.bottom - h.top;
    ortho(line);
    float units = float(SIZE) / line;
    float width = font_text_width("H");
    // Centred in [0, units]: the cell starts at (units - width) / 2.
    font_draw_text_centred(1, 1, 1, 1, 0, units, "H");
    int x0 = int(std::lround((units - width) / 2 * line));
    EXPECT_EQ(mismatches(h, x0, 0), 0);
}

}  // namespace
