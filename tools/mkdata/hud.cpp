// The HUD's pictures and the loading screen's title: "tach.png" (the rev
// counter's dial), "shifter.png" (the gear digits), "pitboard.png" and
// "title.ppm". All painted from shapes with fixed 4 x 4 supersampling, so
// every run gives the same bytes.
//
// Layout the game reads:
// - tach.png: the dial fills the square, its top-left texel at the dial's
//   top-left. The needle turns clockwise through 270 degrees: 0 RPM points
//   135 degrees left of straight up, 16000 RPM 135 degrees right of it, and
//   its tip reaches 0.75 of the radius. The gear digit covers the middle
//   third (a square of half side 1/3), so the face stays plain there.
// - shifter.png: gear index g (0 = first) in column g mod 3, row g div 3
//   from the top, each cell a third of the image; the digit shown is g + 1.
// - pitboard.png: only rows 0.1875 .. 0.875 are drawn; the black text runs
//   from about 0.19 to 0.9 across and 0.25 to 0.73 down.
// - title.ppm: RGB, square (drawn as a square half the window high).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkdata/mkdata.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int SAMPLES = 4; // per side of a pixel

struct Colour {
    double r, g, b, a;
};

Colour blend(Colour a, Colour b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

double clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// A picture of straight (not premultiplied) colour, rows top-down; x and y in
// pixels, pixel (i, j) covering i..i+1 and j..j+1.
struct Canvas {
    int w, h;
    std::vector<Colour> px;
    Canvas(int w_, int h_, Colour fill) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
    Colour &at(int x, int y) { return px[(size_t)y * w + x]; }

    // Lays `c` over pixel (x, y) with the given share of its alpha.
    void over(int x, int y, Colour c, double cover)
    {
        Colour &d = at(x, y);
        double sa = c.a * cover, da = d.a * (1 - sa), a = sa + da;
        if (a <= 0)
            return;
        d = {(c.r * sa + d.r * da) / a, (c.g * sa + d.g * da) / a, (c.b * sa + d.b * da) / a, a};
    }

    // Paints the part of the box that `inside` (x, y) covers, sampled 4 x 4
    // per pixel, with the colour `colour` (x, y) of the pixel's centre.
    template <class Inside, class Paint>
    void paint(double x0, double y0, double x1, double y1, Inside inside, Paint colour)
    {
        int i0 = std::max(0, (int)std::floor(x0)), i1 = std::min(w - 1, (int)std::ceil(x1));
        int j0 = std::max(0, (int)std::floor(y0)), j1 = std::min(h - 1, (int)std::ceil(y1));
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++) {
                int hits = 0;
                for (int sy = 0; sy < SAMPLES; sy++)
                    for (int sx = 0; sx < SAMPLES; sx++)
                        hits += inside(i + (sx + 0.5) / SAMPLES, j + (sy + 0.5) / SAMPLES) ? 1 : 0;
                if (hits)
                    over(i, j, colour(i + 0.5, j + 0.5), hits / double(SAMPLES * SAMPLES));
            }
    }
    template <class Inside>
    void paint(double x0, double y0, double x1, double y1, Inside inside, Colour c)
    {
        paint(x0, y0, x1, y1, inside, [c](double, double) { return c; });
    }

    std::vector<unsigned char> bytes(int channels) const
    {
        std::vector<unsigned char> out;
        out.reserve(px.size() * channels);
        auto byte = [](double v) { return (unsigned char)std::lround(clamp01(v) * 255); };
        for (const Colour &c : px) {
            out.push_back(byte(c.r));
            out.push_back(byte(c.g));
            out.push_back(byte(c.b));
            if (channels == 4)
                out.push_back(byte(c.a));
        }
        return out;
    }
};

struct Segment {
    double ax, ay, bx, by;
};

// A round-capped stroke along each segment.
void paint_strokes(Canvas &c, const std::vector<Segment> &segs, double radius, Colour colour)
{
    if (segs.empty())
        return;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Segment &s : segs) {
        x0 = std::min({x0, s.ax, s.bx});
        x1 = std::max({x1, s.ax, s.bx});
        y0 = std::min({y0, s.ay, s.by});
        y1 = std::max({y1, s.ay, s.by});
    }
    auto inside = [&](double x, double y) {
        for (const Segment &s : segs)
            if (mkdata_segment_distance(x, y, s.ax, s.ay, s.bx, s.by) <= radius)
                return true;
        return false;
    };
    c.paint(x0 - radius, y0 - radius, x1 + radius, y1 + radius, inside, colour);
}

void paint_disc(Canvas &c, double cx, double cy, double r, Colour colour)
{
    paint_strokes(c, {{cx, cy, cx, cy}}, r, colour);
}

bool in_round_rect(double x, double y, double x0, double y0, double x1, double y1, double r)
{
    double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && std::hypot(x - cx, y - cy) <= r;
}

// Value noise on a hashed lattice, 0..1, and its sum over octaves.
double lattice(int x, int y, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 0x9e3779b1u + (uint32_t)y * 0x85ebca77u + seed * 0xc2b2ae3du;
    h = (h ^ (h >> 15)) * 0x2c1b3c6du;
    h = (h ^ (h >> 12)) * 0x297a2d39u;
    return ((h ^ (h >> 15)) & 0xffff) / 65535.0;
}

double value_noise(double x, double y, uint32_t seed)
{
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double top = lattice(ix, iy, seed) + (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed)) * fx;
    double bottom = lattice(ix, iy + 1, seed) +
                    (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed)) * fx;
    return top + (bottom - top) * fy;
}

double octaves(double x, double y, uint32_t seed, int count)
{
    double sum = 0, weight = 0, amp = 1;
    for (int i = 0; i < count; i++, amp *= 0.5, x *= 2, y *= 2) {
        sum += amp * value_noise(x, y, seed + i);
        weight += amp;
    }
    return sum / weight;
}

// --- Stroke lettering -------------------------------------------------------
// Bold blocky shapes in the spirit of a race number: each glyph is polylines
// on a grid 12 high (y down), "x,y x,y ...", polylines separated by ";".
struct StrokeGlyph {
    char c;
    int width;
    const char *lines;
};

const StrokeGlyph STROKE_GLYPHS[] = {
    {'0', 8, "0,2 2,0 6,0 8,2 8,10 6,12 2,12 0,10 0,2"},
    {'1', 4, "0,3 3,0 3,12"},
    {'2', 8, "0,2 2,0 6,0 8,2 8,4 0,12 8,12"},
    {'3', 8, "0,2 2,0 6,0 8,2 8,4 6,6 3,6;6,6 8,8 8,10 6,12 2,12 0,10"},
    {'4', 8, "6,12 6,0 0,8 8,8"},
    {'5', 8, "8,0 0,0 0,5 6,5 8,7 8,10 6,12 2,12 0,10"},
    {'6', 8, "7,0 2,0 0,2 0,10 2,12 6,12 8,10 8,7 6,5 0,5"},
    {'7', 8, "0,0 8,0 8,2 3,12"},
    {'8', 8, "2,0 6,0 8,2 8,4 6,6 2,6 0,4 0,2 2,0;2,6 6,6 8,8 8,10 6,12 2,12 0,10 0,8 2,6"},
    {'9', 8, "1,12 6,12 8,10 8,2 6,0 2,0 0,2 0,5 2,7 8,7"},
    {'D', 8, "0,0 0,12 5,12 8,9 8,3 5,0 0,0"},
    {'E', 8, "8,0 0,0 0,12 8,12;0,6 6,6"},
    {'I', 4, "0,0 4,0;2,0 2,12;0,12 4,12"},
    {'L', 7, "0,0 0,12 7,12"},
    {'M', 10, "0,12 0,0 5,7 10,0 10,12"},
    {'N', 8, "0,12 0,0 8,12 8,0"},
    {'P', 8, "0,12 0,0 6,0 8,2 8,4 6,6 0,6"},
    {'R', 8, "0,12 0,0 6,0 8,2 8,4 6,6 0,6;4,6 8,12"},
    {'V', 8, "0,0 4,12 8,0"},
    {'x', 5, "0,5 5,12;5,5 0,12"},
};

constexpr int GLYPH_HEIGHT = 12;

const StrokeGlyph *stroke_glyph(char c)
{
    for (const StrokeGlyph &g : STROKE_GLYPHS)
        if (g.c == c)
            return &g;
    return nullptr;
}

// How a text is set: pixels per grid step, grid steps between glyphs, the
// slant (x moved right per grid step up).
struct Lettering {
    double scale, gap, slant;
};

double text_width(const char *text, const Lettering &l)
{
    double w = 0;
    for (const char *p = text; *p; p++)
        w += stroke_glyph(*p)->width + (p[1] ? l.gap : 0);
    return (w + GLYPH_HEIGHT * l.slant) * l.scale;
}

// The segments of a text whose top-left corner is at (x, y).
std::vector<Segment> text_segments(const char *text, double x, double y, const Lettering &l)
{
    std::vector<Segment> segs;
    double pen = 0;
    for (const char *p = text; *p; p++) {
        const StrokeGlyph *g = stroke_glyph(*p);
        auto point = [&](int gx, int gy) {
            return std::make_pair(x + (pen + gx + (GLYPH_HEIGHT - gy) * l.slant) * l.scale,
                                  y + gy * l.scale);
        };
        const char *s = g->lines;
        bool have_last = false;
        std::pair<double, double> last;
        while (*s) {
            if (*s == ';') {
                have_last = false;
                s++;
                continue;
            }
            char *end;
            int gx = (int)strtol(s, &end, 10);
            int gy = (int)strtol(end + 1, &end, 10);
            s = end;
            while (*s == ' ')
                s++;
            auto pt = point(gx, gy);
            if (have_last)
                segs.push_back({last.first, last.second, pt.first, pt.second});
            else
                segs.push_back({pt.first, pt.second, pt.first, pt.second});
            last = pt;
            have_last = true;
        }
        pen += g->width + l.gap;
    }
    return segs;
}

// A text centred on (cx, cy) with its glyph height `height` in pixels.
std::vector<Segment> centred_text(const char *text, double cx, double cy, double height,
                                  double gap, double slant)
{
    Lettering l = {height / GLYPH_HEIGHT, gap, slant};
    return text_segments(text, cx - text_width(text, l) / 2, cy - height / 2, l);
}

int write_rgba_png(const std::string &path, const Canvas &c)
{
    std::vector<unsigned char> bytes = c.bytes(4);
    return mkdata_write_png_rgba(path, bytes.data(), c.w, c.h);
}

// --- Tachometer -------------------------------------------------------------

constexpr double TACH_MAX_RPM = 16000;
constexpr double TACH_SWEEP = 270; // degrees from 0 RPM to the maximum
constexpr double TACH_RED_RPM = 13000; // the rev limits of the bikes lie just below

// Clockwise from straight up, in radians, as the needle turns.
double tach_angle(double rpm)
{
    return (rpm / TACH_MAX_RPM * TACH_SWEEP - TACH_SWEEP / 2) * PI / 180;
}

int write_tach(const std::string &path)
{
    const int n = 256;
    const double half = n / 2.0;
    Canvas c(n, n, {0.1, 0.1, 0.1, 0});
    // Dial units: radius 1 fills the square, y up.
    auto dial_x = [&](double x) { return (x - half) / half; };
    auto dial_y = [&](double y) { return (half - y) / half; };
    auto to_px = [&](double angle, double r) {
        return std::make_pair(half + r * std::sin(angle) * half, half - r * std::cos(angle) * half);
    };
    auto radius_at = [&](double x, double y) { return std::hypot(dial_x(x), dial_y(y)); };

    // Bezel: brushed metal lit from the top left, a dark lip on each side.
    c.paint(0, 0, n, n, [&](double x, double y) { return radius_at(x, y) <= 0.99; },
            [&](double x, double y) {
                double lit = clamp01(0.5 + 0.5 * (dial_y(y) - dial_x(x)) * 0.7071);
                return blend(Colour{0.30, 0.31, 0.33, 1}, Colour{0.86, 0.87, 0.89, 1}, lit);
            });
    c.paint(0, 0, n, n, [&](double x, double y) { return radius_at(x, y) <= 0.915; },
            Colour{0.02, 0.02, 0.02, 1});
    // Face: near black, a little lighter toward the middle.
    c.paint(0, 0, n, n, [&](double x, double y) { return radius_at(x, y) <= 0.90; },
            [&](double x, double y) {
                return blend(Colour{0.13, 0.13, 0.15, 1}, Colour{0.05, 0.05, 0.06, 1},
                             clamp01(radius_at(x, y) / 0.9));
            });

    // Red zone band from TACH_RED_RPM to the end of the scale.
    double red0 = tach_angle(TACH_RED_RPM), red1 = tach_angle(TACH_MAX_RPM);
    c.paint(0, 0, n, n,
            [&](double x, double y) {
                double r = radius_at(x, y), a = std::atan2(dial_x(x), dial_y(y));
                return r >= 0.79 && r <= 0.87 && a >= red0 && a <= red1;
            },
            Colour{0.85, 0.08, 0.05, 1});

    // Ticks every 500 RPM, long ones every 1000 RPM reaching in to the
    // needle's tip.
    for (int rpm = 0; rpm <= (int)TACH_MAX_RPM; rpm += 500) {
        bool major = rpm % 1000 == 0;
        double a = tach_angle(rpm);
        auto p0 = to_px(a, major ? 0.73 : 0.80), p1 = to_px(a, 0.87);
        paint_strokes(c, {{p0.first, p0.second, p1.first, p1.second}}, major ? 1.5 : 0.9,
                      Colour{0.96, 0.96, 0.96, 1});
    }
    // Numbers in thousands every 2000 RPM.
    for (int k = 0; k <= (int)TACH_MAX_RPM / 1000; k += 2) {
        auto p = to_px(tach_angle(k * 1000.0), 0.585);
        std::string label = std::to_string(k);
        paint_strokes(c, centred_text(label.c_str(), p.first, p.second, 15, 2.5, 0), 1.25,
                      Colour{0.96, 0.96, 0.96, 1});
    }
    // The unit, in the gap below the middle where the needle never points.
    paint_strokes(c, centred_text("x1000", half, half + 0.60 * half, 9, 2, 0), 0.8,
                  Colour{0.7, 0.7, 0.72, 1});
    paint_strokes(c, centred_text("RPM", half, half + 0.75 * half, 10, 2.5, 0), 0.9,
                  Colour{0.7, 0.7, 0.72, 1});
    // Hub under the gear digit: a dark well ringed in grey.
    c.paint(0, 0, n, n, [&](double x, double y) { return radius_at(x, y) <= 0.345; },
            Colour{0.32, 0.33, 0.35, 1});
    c.paint(0, 0, n, n, [&](double x, double y) { return radius_at(x, y) <= 0.32; },
            Colour{0.03, 0.03, 0.04, 1});
    return write_rgba_png(path, c);
}

// --- Shifter ----------------------------------------------------------------

int write_shifter(const std::string &path)
{
    const int n = 256;
    const double cell = n / 3.0;
    Canvas c(n, n, {1, 1, 1, 0});
    for (int g = 0; g < 9; g++) {
        char digit[2] = {char('1' + g), 0};
        double cx = (g % 3 + 0.5) * cell, cy = (g / 3 + 0.5) * cell;
        std::vector<Segment> segs = centred_text(digit, cx, cy, cell * 0.6, 0, 0.12);
        paint_strokes(c, segs, 8.0, Colour{0.02, 0.02, 0.02, 0.9});
        paint_strokes(c, segs, 5.2, Colour{1.0, 0.80, 0.16, 1});
    }
    return write_rgba_png(path, c);
}

// --- Pit board --------------------------------------------------------------

int write_pitboard(const std::string &path)
{
    const int n = 256;
    Canvas c(n, n, {1, 1, 1, 0});
    // Shown rows are 48 .. 224 (0.1875 .. 0.875 of the height).
    const double top = 50, bottom = 222, left = 4, right = 252, rim = 6;
    c.paint(left, top, right, bottom,
            [&](double x, double y) { return in_round_rect(x, y, left, top, right, bottom, 12); },
            [&](double, double y) {
                return blend(Colour{0.34, 0.35, 0.37, 1}, Colour{0.16, 0.16, 0.18, 1},
                             (y - top) / (bottom - top));
            });
    const double fx0 = left + rim, fy0 = top + rim, fx1 = right - rim, fy1 = bottom - rim;
    c.paint(fx0, fy0, fx1, fy1,
            [&](double x, double y) { return in_round_rect(x, y, fx0, fy0, fx1, fy1, 7); },
            [&](double x, double y) {
                double grain = octaves(x / 40.0, y / 6.0, 11, 3);
                double v = 0.93 + 0.05 * grain;
                return Colour{v, v, v * 0.97, 1};
            });
    // A chequered strip down the left edge, clear of the text: a black
    // frame with every second square left white.
    const double sq = 13, sx0 = 15, sy0 = fy0 + 6;
    const int rows = (int)((fy1 - 5 - sy0) / sq);
    auto square = [](double x0, double y0, double x1, double y1) {
        return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    };
    c.paint(sx0 - 1, sy0 - 1, sx0 + 2 * sq + 1, sy0 + rows * sq + 1,
            square(sx0 - 1, sy0 - 1, sx0 + 2 * sq + 1, sy0 + rows * sq + 1),
            Colour{0.06, 0.06, 0.06, 1});
    for (int row = 0; row < rows; row++)
        for (int col = 0; col < 2; col++)
            if ((row + col) % 2) {
                double x0 = sx0 + col * sq, y0 = sy0 + row * sq;
                c.paint(x0, y0, x0 + sq, y0 + sq, square(x0, y0, x0 + sq, y0 + sq),
                        Colour{0.96, 0.96, 0.94, 1});
            }
    // Rivets in the rim near its corners.
    for (double x : {left + rim / 2, right - rim / 2})
        for (double y : {top + 22, bottom - 22})
            paint_disc(c, x, y, 2.2, Colour{0.75, 0.76, 0.78, 1});
    return write_rgba_png(path, c);
}

// --- Title ------------------------------------------------------------------

// Ground line (pixels from the top) of the foreground track at x: a
// take-off ramp with a rounded lip, the gap, and the landing's crest.
double track_top(double x, int n)
{
    double u = x / n;
    double y;
    if (u < 0.40) {
        double t = clamp01((u - 0.02) / 0.38);
        y = 0.80 - 0.17 * t * t;
    } else if (u < 0.50) {
        double t = (u - 0.40) / 0.10;
        y = 0.63 + 0.22 * (1 - std::cos(t * PI / 2)) * (0.3 + 0.7 * t);
    } else if (u < 0.70) {
        y = 0.85;
    } else {
        double t = clamp01((u - 0.70) / 0.30);
        y = 0.85 - 0.19 * std::sin(std::min(t * 2.2, 1.0) * PI / 2) + 0.08 * clamp01(t * 2.2 - 1);
    }
    return y * n;
}

void paint_title_background(Canvas &c)
{
    const int n = c.w;
    const double horizon = 0.70 * n;
    const double sun_x = 0.68 * n, sun_y = 0.47 * n, sun_r = 0.12 * n;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double t = clamp01(y / horizon);
            Colour sky = blend(Colour{0.13, 0.34, 0.72, 1}, Colour{0.93, 0.80, 0.58, 1}, t * t);
            // A low sun's glow.
            double d = std::hypot(x + 0.5 - sun_x, y + 0.5 - sun_y) / n;
            sky = blend(sky, Colour{1.0, 0.86, 0.52, 1}, clamp01(0.55 * std::exp(-d * 6.5)));
            // Streaks of cloud.
            double cloud = octaves(x / 90.0, y / 22.0, 3, 4);
            double amount = clamp01((cloud - 0.55) * 3) * clamp01(1 - y / (0.55 * n));
            c.at(x, y) = blend(sky, Colour{1, 0.97, 0.92, 1}, amount * 0.8);
        }
    paint_disc(c, sun_x, sun_y, sun_r, Colour{1.0, 0.95, 0.78, 1});
    // Hills: a far blue-green ridge and a nearer green one.
    for (int layer = 0; layer < 2; layer++) {
        Colour colour = layer == 0 ? Colour{0.42, 0.55, 0.55, 1} : Colour{0.26, 0.45, 0.22, 1};
        double base = layer == 0 ? 0.64 : 0.71, rise = layer == 0 ? 0.09 : 0.07;
        c.paint(0, 0.45 * n, n, n,
                [&](double x, double y) {
                    double ridge = (base - rise * octaves(x / (layer ? 110.0 : 160.0), layer, 21,
                                                          3)) * n;
                    return y >= ridge;
                },
                [&](double x, double y) {
                    double shade = 0.9 + 0.2 * octaves(x / 14.0, y / 14.0, 31 + layer, 2);
                    return Colour{colour.r * shade, colour.g * shade, colour.b * shade, 1};
                });
    }
    // The dirt of the jump: sunlit along its top, ruts and clods below.
    c.paint(0, 0.5 * n, n, n, [&](double x, double y) { return y >= track_top(x, n); },
            [&](double x, double y) {
                double depth = (y - track_top(x, n)) / n;
                double grain = octaves(x / 6.0, y / 6.0, 41, 3);
                double clods = octaves(x / 18.0, y / 14.0, 51, 2);
                double v = 0.78 + 0.3 * grain - 0.3 * clamp01((clods - 0.62) * 5) -
                           0.5 * clamp01(depth * 2.5);
                Colour dirt = {0.62 * v, 0.43 * v, 0.26 * v, 1};
                return blend(dirt, Colour{0.86, 0.66, 0.42, 1}, clamp01(1 - depth * 90) * 0.7);
            });
}

// A rider over the gap in silhouette against the sun, nose up.
void paint_title_rider(Canvas &c)
{
    const int n = c.w;
    const double cx = 0.655 * n, cy = 0.525 * n, u = 0.21 * n, tilt = -0.22;
    auto at = [&](double x, double y) {
        double s = std::sin(tilt), co = std::cos(tilt);
        return std::make_pair(cx + (x * co - y * s) * u, cy + (x * s + y * co) * u);
    };
    auto stroke = [&](std::vector<std::pair<double, double>> pts, double radius) {
        std::vector<Segment> segs;
        for (size_t i = 0; i + 1 < pts.size(); i++) {
            auto a = at(pts[i].first, pts[i].second), b = at(pts[i + 1].first, pts[i + 1].second);
            segs.push_back({a.first, a.second, b.first, b.second});
        }
        paint_strokes(c, segs, radius * u, Colour{0.10, 0.07, 0.06, 1});
    };
    // Wheels: tyres as rings of short strokes, hubs as dots.
    for (auto w : {std::make_pair(-0.52, 0.22), std::make_pair(0.56, 0.22)}) {
        std::vector<std::pair<double, double>> ring;
        for (int i = 0; i <= 48; i++)
            ring.push_back({w.first + 0.25 * std::cos(i * PI / 24), w.second + 0.25 * std::sin(i * PI / 24)});
        stroke(ring, 0.045);
        stroke({w, w}, 0.05);
    }
    stroke({{-0.52, 0.22}, {-0.08, 0.08}}, 0.04);                      // swingarm
    stroke({{0.56, 0.22}, {0.36, -0.32}}, 0.04);                       // fork
    stroke({{-0.10, -0.05}, {0.08, 0.10}, {0.22, -0.06}, {0.30, -0.20}}, 0.07); // engine, frame
    stroke({{-0.48, -0.14}, {0.00, -0.19}, {0.28, -0.24}}, 0.07);      // seat and tank
    stroke({{-0.46, -0.14}, {-0.80, -0.05}}, 0.03);                    // rear fender
    stroke({{0.42, -0.10}, {0.70, -0.06}}, 0.03);                      // front fender
    stroke({{0.30, -0.40}, {0.44, -0.38}}, 0.025);                     // handlebar
    stroke({{-0.14, -0.30}, {0.14, -0.22}, {0.00, -0.02}}, 0.075);     // leg to the peg
    stroke({{-0.14, -0.30}, {0.06, -0.62}}, 0.11);                     // back
    stroke({{0.08, -0.60}, {0.28, -0.52}, {0.38, -0.40}}, 0.05);       // arm
    stroke({{0.14, -0.78}, {0.14, -0.78}}, 0.115);                     // helmet
    stroke({{0.20, -0.76}, {0.32, -0.72}}, 0.05);                      // chin guard
}

void paint_title_word(Canvas &c)
{
    const int n = c.w;
    const char *word = "VENDRIL";
    Lettering l = {1, 4, 0.22};
    l.scale = 0.80 * n / text_width(word, l); // 80% of the width
    double height = GLYPH_HEIGHT * l.scale;
    double x = (n - text_width(word, l)) / 2, y = 0.22 * n - height / 2;
    double fill_r = 1.45 * l.scale, edge_r = fill_r + 0.014 * n;
    std::vector<Segment> segs = text_segments(word, x, y, l);
    std::vector<Segment> shadow = text_segments(word, x + 0.012 * n, y + 0.016 * n, l);
    paint_strokes(c, shadow, edge_r, Colour{0, 0, 0, 0.45});
    paint_strokes(c, segs, edge_r, Colour{0.09, 0.05, 0.03, 1});
    double y0 = y - fill_r, y1 = y + height + fill_r;
    c.paint(x - fill_r, y0, x + text_width(word, l) + fill_r, y1,
            [&](double px, double py) {
                for (const Segment &s : segs)
                    if (mkdata_segment_distance(px, py, s.ax, s.ay, s.bx, s.by) <= fill_r)
                        return true;
                return false;
            },
            [&](double, double py) {
                double t = clamp01((py - y0) / (y1 - y0));
                return t < 0.5 ? blend(Colour{1.0, 0.97, 0.62, 1}, Colour{1.0, 0.80, 0.18, 1}, t * 2)
                               : blend(Colour{1.0, 0.80, 0.18, 1}, Colour{0.90, 0.36, 0.04, 1},
                                       (t - 0.5) * 2);
            });
}

int write_title(const std::string &path)
{
    const int n = 512;
    Canvas c(n, n, {0, 0, 0, 1});
    paint_title_background(c);
    paint_title_rider(c);
    paint_title_word(c);
    return mkdata_write_file(path, mkdata_ppm_bytes(n, n, c.bytes(3)));
}

} // namespace

int mkdata_write_hud(const std::string &out)
{
    int ok = write_tach(out + "/tach.png");
    ok = write_shifter(out + "/shifter.png") && ok;
    ok = write_pitboard(out + "/pitboard.png") && ok;
    ok = write_title(out + "/title.ppm") && ok;
    return ok;
}
