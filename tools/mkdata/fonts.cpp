// The three font images: "font.png" (the 94 characters "!".."~") and the two
// plate fonts "numbers.png" and "numbers-condensed.png", drawn from a bitmap
// font of our own. Each glyph is a small grid of dots; dots that touch are
// joined by round strokes, so scaled up the letters stay smooth.
//
// Layout the game reads: the top-left pixel's colour is the marker; markers in
// a band's top row end its cells, markers in column 0 end the bands.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkdata/mkdata.h"

double mkdata_segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double qx = ax + t * dx - px, qy = ay + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

namespace {

// Rows of a glyph, top down, separated by "|"; '#' is a dot. Rows 0..6 hold
// capitals and digits, row 6 is the base line, rows 7 and 8 the descenders.
// The glyph's width is the length of its first row.
struct GlyphBits {
    char c;
    const char *rows;
};

const GlyphBits GLYPHS[] = {
    {'!', "#|#|#|#|#|.|#"},
    {'"', "#.#|#.#"},
    {'#', ".#.#.|.#.#.|#####|.#.#.|#####|.#.#.|.#.#."},
    {'$', "..#..|.####|#.#..|.###.|..#.#|####.|..#.."},
    {'%', "##...|##..#|...#.|..#..|.#...|#..##|...##"},
    {'&', ".##..|#..#.|#.#..|.#...|#.#.#|#..#.|.##.#"},
    {'\'', "#|#"},
    {'(', "..#|.#.|#..|#..|#..|.#.|..#"},
    {')', "#..|.#.|..#|..#|..#|.#.|#.."},
    {'*', ".....|..#..|#.#.#|.###.|#.#.#|..#.."},
    {'+', ".....|..#..|..#..|#####|..#..|..#.."},
    {',', "..|..|..|..|..|.#|.#|#."},
    {'-', "....|....|....|####"},
    {'.', "..|..|..|..|..|##|##"},
    {'/', "....#|....#|...#.|..#..|.#...|#....|#...."},
    {'0', ".###.|#...#|#..##|#.#.#|##..#|#...#|.###."},
    {'1', "..#..|.##..|..#..|..#..|..#..|..#..|.###."},
    {'2', ".###.|#...#|....#|...#.|..#..|.#...|#####"},
    {'3', "#####|...#.|..#..|...#.|....#|#...#|.###."},
    {'4', "...#.|..##.|.#.#.|#..#.|#####|...#.|...#."},
    {'5', "#####|#....|####.|....#|....#|#...#|.###."},
    {'6', "..##.|.#...|#....|####.|#...#|#...#|.###."},
    {'7', "#####|....#|...#.|..#..|.#...|.#...|.#..."},
    {'8', ".###.|#...#|#...#|.###.|#...#|#...#|.###."},
    {'9', ".###.|#...#|#...#|.####|....#|...#.|.##.."},
    {':', "..|##|##|..|##|##"},
    {';', "..|##|##|..|##|##|.#|#."},
    {'<', "...#|..#.|.#..|#...|.#..|..#.|...#"},
    {'=', ".....|.....|#####|.....|#####"},
    {'>', "#...|.#..|..#.|...#|..#.|.#..|#..."},
    {'?', ".###.|#...#|....#|...#.|..#..|.....|..#.."},
    {'@', ".###.|#...#|#.###|#.#.#|#.###|#....|.####"},
    {'A', ".###.|#...#|#...#|#####|#...#|#...#|#...#"},
    {'B', "####.|#...#|#...#|####.|#...#|#...#|####."},
    {'C', ".###.|#...#|#....|#....|#....|#...#|.###."},
    {'D', "###..|#..#.|#...#|#...#|#...#|#..#.|###.."},
    {'E', "#####|#....|#....|####.|#....|#....|#####"},
    {'F', "#####|#....|#....|####.|#....|#....|#...."},
    {'G', ".###.|#...#|#....|#.###|#...#|#...#|.####"},
    {'H', "#...#|#...#|#...#|#####|#...#|#...#|#...#"},
    {'I', "###|.#.|.#.|.#.|.#.|.#.|###"},
    {'J', "..###|...#.|...#.|...#.|...#.|#..#.|.##.."},
    {'K', "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#"},
    {'L', "#....|#....|#....|#....|#....|#....|#####"},
    {'M', "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#"},
    {'N', "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#"},
    {'O', ".###.|#...#|#...#|#...#|#...#|#...#|.###."},
    {'P', "####.|#...#|#...#|####.|#....|#....|#...."},
    {'Q', ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#"},
    {'R', "####.|#...#|#...#|####.|#.#..|#..#.|#...#"},
    {'S', ".####|#....|#....|.###.|....#|....#|####."},
    {'T', "#####|..#..|..#..|..#..|..#..|..#..|..#.."},
    {'U', "#...#|#...#|#...#|#...#|#...#|#...#|.###."},
    {'V', "#...#|#...#|#...#|#...#|#...#|.#.#.|..#.."},
    {'W', "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#."},
    {'X', "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#"},
    {'Y', "#...#|#...#|.#.#.|..#..|..#..|..#..|..#.."},
    {'Z', "#####|....#|...#.|..#..|.#...|#....|#####"},
    {'[', "###|#..|#..|#..|#..|#..|###"},
    {'\\', "#....|#....|.#...|..#..|...#.|....#|....#"},
    {']', "###|..#|..#|..#|..#|..#|###"},
    {'^', "..#..|.#.#.|#...#"},
    {'_', ".....|.....|.....|.....|.....|.....|.....|#####"},
    {'`', "#.|.#"},
    {'a', ".....|.....|.###.|....#|.####|#...#|.####"},
    {'b', "#....|#....|#.##.|##..#|#...#|#...#|####."},
    {'c', ".....|.....|.###.|#....|#....|#...#|.###."},
    {'d', "....#|....#|.##.#|#..##|#...#|#...#|.####"},
    {'e', ".....|.....|.###.|#...#|#####|#....|.###."},
    {'f', "..##|.#..|.#..|####|.#..|.#..|.#.."},
    {'g', ".....|.....|.####|#...#|#...#|#...#|.####|....#|.###."},
    {'h', "#....|#....|#.##.|##..#|#...#|#...#|#...#"},
    {'i', ".#.|...|##.|.#.|.#.|.#.|###"},
    {'j', "...#|....|..##|...#|...#|...#|...#|#..#|.##."},
    {'k', "#...|#...|#..#|#.#.|##..|#.#.|#..#"},
    {'l', "##.|.#.|.#.|.#.|.#.|.#.|###"},
    {'m', ".....|.....|##.#.|#.#.#|#.#.#|#.#.#|#.#.#"},
    {'n', ".....|.....|#.##.|##..#|#...#|#...#|#...#"},
    {'o', ".....|.....|.###.|#...#|#...#|#...#|.###."},
    {'p', ".....|.....|####.|#...#|#...#|#...#|####.|#....|#...."},
    {'q', ".....|.....|.####|#...#|#...#|#...#|.####|....#|....#"},
    {'r', ".....|.....|#.##.|##..#|#....|#....|#...."},
    {'s', ".....|.....|.####|#....|.###.|....#|####."},
    {'t', ".#..|.#..|####|.#..|.#..|.#..|..##"},
    {'u', ".....|.....|#...#|#...#|#...#|#..##|.##.#"},
    {'v', ".....|.....|#...#|#...#|#...#|.#.#.|..#.."},
    {'w', ".....|.....|#...#|#...#|#.#.#|#.#.#|.#.#."},
    {'x', ".....|.....|#...#|.#.#.|..#..|.#.#.|#...#"},
    {'y', ".....|.....|#...#|#...#|#...#|#...#|.####|....#|.###."},
    {'z', ".....|.....|#####|...#.|..#..|.#...|#####"},
    {'{', "..##|.#..|.#..|#...|.#..|.#..|..##"},
    {'|', "#|#|#|#|#|#|#|#"},
    {'}', "##..|..#.|..#.|...#|..#.|..#.|##.."},
    {'~', ".....|.....|.##.#|#..#."},
};

constexpr int GLYPH_ROWS = 9;

const unsigned char MARKER[4] = {255, 0, 255, 255};
const unsigned char CLEAR[4] = {255, 255, 255, 0};

// A glyph's dots as a grid.
struct Dots {
    int w = 0;
    std::vector<std::string> rows;  // GLYPH_ROWS rows of w characters

    bool on(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < w && y < GLYPH_ROWS && rows[y][x] == '#';
    }
};

Dots dots_of(const char *text)
{
    Dots d;
    std::string s = text;
    size_t start = 0;
    while (start <= s.size()) {
        size_t bar = s.find('|', start);
        if (bar == std::string::npos)
            bar = s.size();
        d.rows.push_back(s.substr(start, bar - start));
        start = bar + 1;
    }
    d.w = (int)d.rows[0].size();
    d.rows.resize(GLYPH_ROWS, std::string());
    for (std::string &r : d.rows)
        r.resize(d.w, '.');
    return d;
}

const GlyphBits *glyph_bits(char c)
{
    for (const GlyphBits &g : GLYPHS)
        if (g.c == c)
            return &g;
    return nullptr;
}

// Whether a point (in dot units, dot (i, j) centred at (i + 0.5, j + 0.5)) is
// inked: within the stroke radius of a dot or of the stroke joining two
// neighbouring dots. Diagonal neighbours are joined only when no straight
// neighbour already joins them, so corners stay crisp.
bool inked(const Dots &d, double x, double y, double radius)
{
    int cx = (int)std::floor(x), cy = (int)std::floor(y);
    for (int j = cy - 1; j <= cy + 1; j++)
        for (int i = cx - 1; i <= cx + 1; i++) {
            if (!d.on(i, j))
                continue;
            double ax = i + 0.5, ay = j + 0.5;
            if (std::hypot(x - ax, y - ay) <= radius)
                return true;
            static const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
            for (const auto &s : steps) {
                int ni = i + s[0], nj = j + s[1];
                if (!d.on(ni, nj))
                    continue;
                bool diagonal = s[0] != 0 && s[1] != 0;
                if (diagonal && (d.on(ni, j) || d.on(i, nj)))
                    continue;
                if (mkdata_segment_distance(x, y, ax, ay, ni + 0.5, nj + 0.5) <= radius)
                    return true;
            }
        }
    return false;
}

struct FontStyle {
    double unit_w, unit_h;  // pixels per dot, across and down
    double radius;          // stroke radius in dots
    int gap;                // blank pixels after each glyph
    int pad_top, pad_bottom;  // blank pixels above row 0 and below the last row
    int rows;               // dot rows drawn (7 for digits, 9 with descenders)
};

constexpr int SUPERSAMPLE = 4;

struct Sheet {
    int w, h;
    std::vector<unsigned char> px;

    Sheet(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4)
    {
        for (size_t i = 0; i < px.size(); i += 4)
            memcpy(&px[i], CLEAR, 4);
    }
    void set(int x, int y, const unsigned char *c) { memcpy(&px[(size_t(y) * w + x) * 4], c, 4); }
};

int cell_width(const Dots &d, const FontStyle &s)
{
    return 1 + (int)std::lround(d.w * s.unit_w) + s.gap;
}

int band_height(const FontStyle &s)
{
    return s.pad_top + (int)std::lround(s.rows * s.unit_h) + s.pad_bottom;
}

// Draws a glyph with its cell's top-left corner at (left, top).
void draw_glyph(Sheet &sheet, const Dots &d, const FontStyle &s, int left, int top)
{
    int gw = (int)std::lround(d.w * s.unit_w), gh = (int)std::lround(s.rows * s.unit_h);
    int x0 = left + 1, y0 = top + s.pad_top;
    for (int y = 0; y < gh; y++)
        for (int x = 0; x < gw; x++) {
            int hits = 0;
            for (int sy = 0; sy < SUPERSAMPLE; sy++)
                for (int sx = 0; sx < SUPERSAMPLE; sx++) {
                    double fx = (x + (sx + 0.5) / SUPERSAMPLE) / s.unit_w;
                    double fy = (y + (sy + 0.5) / SUPERSAMPLE) / s.unit_h;
                    hits += inked(d, fx, fy, s.radius);
                }
            if (!hits)
                continue;
            unsigned char c[4] = {255, 255, 255,
                                  (unsigned char)((hits * 255 + SUPERSAMPLE * SUPERSAMPLE / 2) /
                                                  (SUPERSAMPLE * SUPERSAMPLE))};
            sheet.set(x0 + x, y0 + y, c);
        }
}

// Lays the characters out in bands across a sheet of the given width, with
// the marker grid, and writes it; the height is the next power of 2.
int write_font(const std::string &path, const char *chars, const FontStyle &style, int width)
{
    std::vector<Dots> glyphs;
    for (const char *c = chars; *c; c++) {
        const GlyphBits *g = glyph_bits(*c);
        if (!g) {
            fprintf(stderr, "mkdata: no glyph for '%c'\n", *c);
            return 0;
        }
        glyphs.push_back(dots_of(g->rows));
    }
    int bh = band_height(style);
    // Positions: a cell fits while its right marker stays inside the sheet.
    std::vector<std::pair<int, int>> at;
    int x = 0, y = 0;
    for (const Dots &d : glyphs) {
        int cw = cell_width(d, style);
        if (x + cw >= width) {
            x = 0;
            y += bh;
        }
        at.push_back({x, y});
        x += cw;
    }
    int used = y + bh;
    int height = 1;
    while (height < used + 1)
        height *= 2;
    Sheet sheet(width, height);
    sheet.set(0, 0, MARKER);
    for (size_t i = 0; i < glyphs.size(); i++) {
        int left = at[i].first, top = at[i].second;
        draw_glyph(sheet, glyphs[i], style, left, top);
        sheet.set(left + cell_width(glyphs[i], style), top, MARKER);  // right edge
        if (left == 0 && top > 0)
            sheet.set(0, top, MARKER);  // the band above ends here
    }
    if (used < height)
        sheet.set(0, used, MARKER);  // the last band ends too
    return mkdata_write_png_rgba(path, sheet.px.data(), width, height);
}

std::string text_charset()
{
    std::string s;
    for (int c = '!'; c <= '~'; c++)
        s += char(c);
    return s;
}

}  // namespace

int mkdata_write_fonts(const std::string &out)
{
    // Text: 3 pixels a dot, 33-pixel lines with room for descenders.
    const FontStyle text = {3, 3, 0.62, 2, 4, 2, 9};
    // Plates: digits about 72 pixels tall, so two fit a 128-pixel plate and
    // three need the condensed set.
    const FontStyle numbers = {9, 10, 0.7, 4, 6, 6, 7};
    const FontStyle condensed = {6, 10, 0.7, 3, 6, 6, 7};
    int ok = write_font(out + "/font.png", text_charset().c_str(), text, 512);
    ok = write_font(out + "/numbers.png", "0123456789", numbers, 512) && ok;
    ok = write_font(out + "/numbers-condensed.png", "0123456789", condensed, 512) && ok;
    return ok;
}
