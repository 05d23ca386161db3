// The generated HUD and title pictures, read through the game's own loaders
// from the default data set, against the layout the HUD and the loading
// screen draw them with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/file.h"
#include "assets/image.h"
#include "assets/tex.h"
#include "tests/support/datadirs.h"
#include "tests/support/tmpdir.h"

namespace {

const std::string DATA = VD_TEST_DATA_DIR;
const char *const FILES[] = {"tach.png", "shifter.png", "pitboard.png", "title.ppm"};

bool is_pow2(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// A picture as the software image cache holds it: RGBA, base level first.
struct Loaded {
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    const unsigned char *at(int x, int y) const { return px + ((size_t)y * w + x) * 4; }
    // Texture coordinates, (0, 0) at the top-left texel.
    const unsigned char *at_uv(double u, double v) const
    {
        int x = std::clamp((int)(u * w), 0, w - 1), y = std::clamp((int)(v * h), 0, h - 1);
        return at(x, y);
    }
};

int luminance(const unsigned char *p)
{
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
}

struct HudData : ::testing::Test {
    DataDirs dirs{DATA};
    void TearDown() override { tex_shutdown(); }

    // Loaded by the names start-up uses.
    Loaded load(const char *file)
    {
        Loaded l;
        std::string name = std::string("!@") + file;
        EXPECT_TRUE(image_load(name.c_str(), &l.px, &l.w, &l.h)) << name;
        return l;
    }
};

TEST_F(HudData, EachLoadsSquareAndPowerOfTwoInItsFormat)
{
    for (const char *file : FILES) {
        Loaded l = load(file);
        ASSERT_NE(l.px, nullptr) << file;
        // Square: the dial and the title are drawn on squares, the shifter's
        // cells and the pit board's rows are fractions of both sides.
        EXPECT_EQ(l.w, l.h) << file;
        EXPECT_TRUE(is_pow2(l.w)) << file << " is " << l.w; // no resampling on upload
        EXPECT_GE(l.w, 256) << file;
    }
    // The three HUD textures are blended: they carry alpha.
    for (const char *file : {"@tach.png", "@shifter.png", "@pitboard.png"}) {
        unsigned char *chain = nullptr;
        int w = 0, h = 0, channels = 0;
        ASSERT_TRUE(image_read_png(file, &chain, &w, &h, &channels)) << file;
        EXPECT_EQ(channels, 4) << file;
        free(chain);
    }
    // The title is a PPM, as its name says.
    DataStream *s = file_open("@title.ppm", "rb");
    ASSERT_NE(s, nullptr);
    unsigned char *chain = nullptr;
    int w = 0, h = 0;
    EXPECT_TRUE(image_read_rgb_stream(s, &chain, &w, &h));
    file_close(s);
    EXPECT_EQ(w, h);
    free(chain);
}

// The needle turns (rpm x 0.000046875 - 0.375) x 360 degrees clockwise from
// straight up, its tip at 0.75 of the dial's radius.
double needle_angle(double rpm)
{
    return (rpm * 0.000046875 - 0.375) * 2 * M_PI;
}

// The brightest texel along the needle's line at rpm between two radii.
int brightest_on_line(const Loaded &l, double rpm, double r0, double r1)
{
    double a = needle_angle(rpm);
    int best = 0;
    for (double r = r0; r <= r1; r += 0.5 / l.w) {
        double x = r * std::sin(a), y = r * std::cos(a);
        best = std::max(best, luminance(l.at_uv((1 + x) / 2, (1 - y) / 2)));
    }
    return best;
}

TEST_F(HudData, TachDialIsMarkedWhereTheNeedlePoints)
{
    Loaded l = load("tach.png");
    ASSERT_NE(l.px, nullptr);
    // Outside the round dial the square is see-through; the dial is opaque.
    for (auto [u, v] : {std::pair{0.0, 0.0}, {0.999, 0.0}, {0.0, 0.999}, {0.999, 0.999}})
        EXPECT_EQ(l.at_uv(u, v)[3], 0) << u << "," << v;
    for (double r : {0.0, 0.5, 0.8, 0.95})
        for (double rpm : {0.0, 4000.0, 8000.0, 16000.0, 18000.0}) {
            double a = needle_angle(rpm);
            EXPECT_EQ(l.at_uv((1 + r * std::sin(a)) / 2, (1 - r * std::cos(a)) / 2)[3], 255)
                << r << " " << rpm;
        }
    // A mark at the needle's tip for every thousand RPM from 0 to 16000, the
    // ends included, and none just past either end.
    // The face where the needle never points: below the middle, left of the
    // lettering there.
    double below = needle_angle(-1200);
    int face = luminance(l.at_uv((1 + 0.81 * std::sin(below)) / 2, (1 - 0.81 * std::cos(below)) / 2));
    for (int rpm = 0; rpm <= 16000; rpm += 1000)
        EXPECT_GT(brightest_on_line(l, rpm, 0.76, 0.86), face + 120) << rpm << " RPM";
    for (double rpm : {-400.0, 16400.0})
        EXPECT_LT(brightest_on_line(l, rpm, 0.76, 0.86), face + 40) << rpm << " RPM";
    // Plain and dark under the gear digit (drawn on a square of half side 1/3
    // in the middle), so the digit reads.
    for (double y = -0.3; y <= 0.3; y += 0.02)
        for (double x = -0.3; x <= 0.3; x += 0.02)
            if (std::hypot(x, y) <= 0.3) {
                EXPECT_LT(luminance(l.at_uv((1 + x) / 2, (1 - y) / 2)), 60) << x << "," << y;
            }
}

TEST_F(HudData, ShifterHasNineSeparateDigitsInAThreeByThreeGrid)
{
    Loaded l = load("shifter.png");
    ASSERT_NE(l.px, nullptr);
    const int margin = 3; // texels kept clear at each cell edge against filtering
    std::vector<std::string> masks;
    std::vector<int> inks;
    for (int g = 0; g < 9; g++) {
        // The HUD's cell of gear index g: u = (g mod 3) / 3, v = (g div 3) / 3.
        int x0 = (int)std::ceil((g % 3) * l.w / 3.0), x1 = (int)((g % 3 + 1) * l.w / 3.0);
        int y0 = (int)std::ceil((g / 3) * l.h / 3.0), y1 = (int)((g / 3 + 1) * l.h / 3.0);
        int ink = 0, edge_ink = 0;
        std::string mask;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                int a = l.at(x, y)[3];
                ink += a > 200;
                bool edge = x < x0 + margin || x >= x1 - margin || y < y0 + margin || y >= y1 - margin;
                edge_ink += edge && a > 0;
                mask += a > 128 ? '#' : '.';
            }
        int cell = (x1 - x0) * (y1 - y0);
        EXPECT_GT(ink, cell / 20) << "gear index " << g;
        EXPECT_EQ(edge_ink, 0) << "gear index " << g;
        for (int k = 0; k < g; k++)
            EXPECT_NE(mask, masks[k]) << "gear indices " << k << " and " << g << " look alike";
        masks.push_back(mask);
        inks.push_back(ink);
    }
    // Gear index g shows g + 1: "1" and then "7" carry the least ink of the
    // digits, so they sit in the cells of indices 0 and 6.
    for (int g = 1; g < 9; g++)
        EXPECT_LT(inks[0], inks[g]) << "gear index " << g;
    for (int g = 1; g < 9; g++)
        if (g != 6) {
            EXPECT_LT(inks[6], inks[g]) << "gear index " << g;
        }
}

TEST_F(HudData, PitBoardIsLightAndOpaqueWhereTheTextGoes)
{
    Loaded l = load("pitboard.png");
    ASSERT_NE(l.px, nullptr);
    // Board units: the quad spans x 0..1 and y 0.8125 (texture row 0.1875)
    // down to 0.125 (row 0.875). The number's line starts at (0.37109375,
    // 0.6796875), one unit being 0.0703125; the lines below it are 1.25 units,
    // the lap time lines start 2 (of those) units further left.
    const double unit = 0.0703125, line = 1.25 * unit;
    const double top = 0.6796875 + unit, bottom = 0.6796875 - 2 * unit - 3 * line;
    const double left = 0.37109375 - 2 * line, right = 0.9;
    auto v_of = [](double y) { return 0.1875 + (0.8125 - y); };
    int dark = 0, clear = 0, samples = 0;
    for (double y = bottom; y <= top; y += 0.5 / l.h)
        for (double x = left; x <= right; x += 0.5 / l.w) {
            const unsigned char *p = l.at_uv(x, v_of(y));
            dark += luminance(p) < 180;
            clear += p[3] < 255;
            samples++;
        }
    EXPECT_GT(samples, 1000);
    EXPECT_EQ(dark, 0);
    EXPECT_EQ(clear, 0);
}

TEST(HudDataGenerator, TwoRunsGiveTheSameBytes)
{
    TmpDir out;
    std::string cmd = std::string("env -u KORA_LOGFILE '") + VD_TEST_BIN_DIR + "/tools/mkdata' '" +
                      out.path + "' >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    for (const char *file : FILES) {
        std::string fresh = tmp_read_file(out.at(file));
        EXPECT_FALSE(fresh.empty()) << file;
        EXPECT_EQ(fresh, tmp_read_file(DATA + "/" + file)) << file;
    }
}

} // namespace
