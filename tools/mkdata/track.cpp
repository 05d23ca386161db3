// The default track "rabbithill": a motocross loop of about a kilometre
// around a hill, with a start straight, a table-top, a double, berms, whoops
// and a rhythm section. The ground files are written by the game's own
// terrain_save, the shading by its own vertex lighting.
#include "tools/mkdata/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/image.h"
#include "terrain/ground.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "tools/mkdata/mkdata.h"

namespace {

constexpr int ORDER = 8;               // 513 x 513 vertices
constexpr float CELL = 2.0f;           // feet: a 1024 ft square
constexpr float FIELD = (2 << ORDER) * CELL;
constexpr float COURSE_LENGTH = 3300.0f;
constexpr float WIDTH = 24.0f;
// The start pad takes the 40 gates side by side; it funnels down to the
// course's width along the start straight.
constexpr float START_WIDTH = 140.0f;
constexpr float PAD_BEHIND = 24.0f;    // full width this far behind the gates
constexpr float PAD_AHEAD = 20.0f;     // and this far ahead of them
constexpr float SHOULDER = 18.0f;      // blend from the course edge to the land
constexpr int TILE_PIXELS = 128;
// The ground composition shows a tile from 1/16 to 15/16 of its side, so the
// pattern wraps over that middle part and the hidden border repeats it.
constexpr int TILE_BORDER = TILE_PIXELS / 16;
constexpr int TILE_SHOWN = TILE_PIXELS - 2 * TILE_BORDER;
constexpr double PI = 3.14159265358979323846;

struct Vec {
    double x, z;
};

// The loop's control points in driving order; A, B, C, D lie on one line, so
// the spline between B and C is straight: the start straight begins at B.
const Vec CONTROL[] = {
    {120, 1140}, {330, 1140}, {640, 1140}, {950, 1140}, // A B C D
    {1110, 1060}, {1140, 930}, {1040, 800},              // turn 1, turn 2
    {860, 800}, {640, 820},                               // table-top straight
    {470, 760}, {450, 620}, {600, 560},                   // hairpin
    {850, 560}, {1080, 520},                              // whoops
    {1150, 380}, {1060, 250},                             // sweeper
    {850, 200}, {600, 190}, {380, 170},                   // rhythm section
    {200, 230}, {150, 400},                               // far turn
    {250, 560}, {260, 760},                               // double
    {150, 920}, {100, 1060},                              // back to the start
};
constexpr int CONTROLS = sizeof CONTROL / sizeof CONTROL[0];
constexpr int START_CONTROL = 1; // B

Vec catmull_rom(const Vec &p0, const Vec &p1, const Vec &p2, const Vec &p3, double t)
{
    double t2 = t * t, t3 = t2 * t;
    auto f = [&](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                      (3 * b - a - 3 * c + d) * t3);
    };
    return {f(p0.x, p1.x, p2.x, p3.x), f(p0.z, p1.z, p2.z, p3.z)};
}

struct Course {
    std::vector<TrackPoint> points;   // 1 ft apart, closed
    std::vector<double> control_s;    // arc length at each control point from B
    std::vector<float> bed;           // smoothed land height along the course
    std::vector<float> profile;       // jumps, whoops and rhythm above the bed
    std::vector<float> bank;          // berm height at the outside edge, signed by side
    int start_first = 0, start_last = 0;
};

double smoothstep(double e0, double e1, double x)
{
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The land around the course: Rabbit Hill in the middle and gentle swells.
double land_height(double x, double z)
{
    double cx = x - 640.0 * FIELD / 1280.0, cz = z - 660.0 * FIELD / 1280.0;
    double hill = 38.0 * std::exp(-(cx * cx + cz * cz) / (2 * 150.0 * 150.0));
    double swell = 4.0 * std::sin(x / 83.0) * std::cos(z / 121.0) + 3.0 * std::sin((x + 2 * z) / 197.0);
    return 10.0 + hill + swell;
}

// Samples the spline densely, scales it to the course length and centres it
// on the field, then resamples every foot from control point B.
void build_line(Course &c)
{
    std::vector<Vec> dense;
    std::vector<int> dense_control; // index of the dense point at each control
    const int steps = 256;
    for (int i = 0; i < CONTROLS; i++) {
        int k = (START_CONTROL + i) % CONTROLS;
        const Vec &p0 = CONTROL[(k + CONTROLS - 1) % CONTROLS], &p1 = CONTROL[k];
        const Vec &p2 = CONTROL[(k + 1) % CONTROLS], &p3 = CONTROL[(k + 2) % CONTROLS];
        dense_control.push_back((int)dense.size());
        for (int s = 0; s < steps; s++)
            dense.push_back(catmull_rom(p0, p1, p2, p3, (double)s / steps));
    }
    dense.push_back(dense[0]);
    double length = 0;
    std::vector<double> at(dense.size(), 0.0);
    for (size_t i = 1; i < dense.size(); i++) {
        length += std::hypot(dense[i].x - dense[i - 1].x, dense[i].z - dense[i - 1].z);
        at[i] = length;
    }
    double lo_x = 1e9, hi_x = -1e9, lo_z = 1e9, hi_z = -1e9;
    for (const Vec &v : dense) {
        lo_x = std::min(lo_x, v.x), hi_x = std::max(hi_x, v.x);
        lo_z = std::min(lo_z, v.z), hi_z = std::max(hi_z, v.z);
    }
    double scale = COURSE_LENGTH / length;
    double mid_x = (lo_x + hi_x) / 2, mid_z = (lo_z + hi_z) / 2;
    auto place = [&](const Vec &v) {
        return Vec{FIELD / 2 + (v.x - mid_x) * scale, FIELD / 2 + (v.z - mid_z) * scale};
    };
    for (int i : dense_control)
        c.control_s.push_back(at[i] * scale);
    int n = (int)std::floor(COURSE_LENGTH);
    size_t j = 0;
    for (int i = 0; i < n; i++) {
        double s = i * (COURSE_LENGTH / n) / scale; // in the spline's own units
        while (j + 1 < at.size() && at[j + 1] < s)
            j++;
        double f = (s - at[j]) / std::max(1e-9, at[j + 1] - at[j]);
        Vec a = place(dense[j]), b = place(dense[j + 1]);
        c.points.push_back({(float)(a.x + (b.x - a.x) * f), (float)(a.z + (b.z - a.z) * f), WIDTH});
    }
    // The start straight runs from B to C. The pad around the gates widens
    // from the course behind it and eases back to the course's width by the
    // end of the straight.
    c.start_first = 0;
    c.start_last = (int)c.control_s[1];
    for (int i = 0; i < n; i++) {
        double s = i < n / 2 ? i : i - n; // arc length from the start line
        double pad = s < 0 ? smoothstep(-PAD_BEHIND - 40, -PAD_BEHIND, s)
                           : 1 - smoothstep(PAD_AHEAD, c.start_last + 60, s);
        c.points[i].width = (float)(WIDTH + (START_WIDTH - WIDTH) * pad);
    }
}

// Moving average over a closed loop, half-width r points.
std::vector<float> smooth_loop(const std::vector<float> &v, int r)
{
    int n = (int)v.size();
    std::vector<float> out(n);
    for (int i = 0; i < n; i++) {
        double sum = 0;
        for (int k = -r; k <= r; k++)
            sum += v[(i + k + n) % n];
        out[i] = (float)(sum / (2 * r + 1));
    }
    return out;
}

double bump(double s, double s0, double len, double height)
{
    if (s < s0 || s > s0 + len)
        return 0;
    return height * 0.5 * (1 - std::cos(2 * PI * (s - s0) / len));
}

// A jump face or landing: from 0 at a to h at b, eased at both ends.
double ramp(double s, double a, double b, double h)
{
    return h * smoothstep(a, b, s);
}

// The course's obstacles along the arc length.
void build_profile(Course &c)
{
    int n = (int)c.points.size();
    const std::vector<double> &cs = c.control_s;
    double table = (cs[7] + cs[8]) / 2;       // between H and I
    double whoops0 = cs[11] + 30, whoops1 = cs[13] - 20;
    double rhythm0 = cs[16] + 10;
    double dbl = (cs[21] + cs[22]) / 2;        // between V and W
    c.profile.assign(n, 0.0f);
    for (int i = 0; i < n; i++) {
        double s = i, h = 0;
        // Table-top: 7 ft high, a 45 ft deck.
        if (s > table - 60 && s < table + 70)
            h += ramp(s, table - 55, table - 25, 7.0) - ramp(s, table + 20, table + 55, 7.0);
        // Double: two 6 ft crests 34 ft apart. The first one's back is kept
        // under about 35 degrees so a rider who rolls the double does not
        // drop off a wall; the second one's back is the landing.
        for (double crest : {dbl - 17, dbl + 17}) {
            if (s > crest - 30 && s <= crest)
                h += 6.0 * std::pow(smoothstep(crest - 28, crest, s), 1.3);
            else if (s > crest && s < crest + 20)
                h += 6.0 * (1 - smoothstep(crest, crest + (crest < dbl ? 14 : 19), s));
        }
        // Whoops: 1.8 ft rollers every 14 ft.
        if (s > whoops0 && s < whoops1) {
            double taper = smoothstep(whoops0, whoops0 + 14, s) * (1 - smoothstep(whoops1 - 14, whoops1, s));
            h += taper * 1.8 * 0.5 * (1 - std::cos(2 * PI * (s - whoops0) / 14.0));
        }
        // Rhythm: six 3.5 ft humps, 38 ft apart.
        for (int k = 0; k < 6; k++)
            h += bump(s, rhythm0 + 38.0 * k, 38.0, 3.5);
        c.profile[i] = (float)h;
    }
}

// Berms: the outside edge of every tight turn is raised; bank > 0 when the
// turn's outside is on the left (positive lateral side).
void build_banks(Course &c)
{
    int n = (int)c.points.size();
    std::vector<float> bank(n, 0.0f);
    const int span = 12;
    for (int i = 0; i < n; i++) {
        const TrackPoint &a = c.points[(i - span + n) % n], &b = c.points[i], &d = c.points[(i + span) % n];
        double ux = b.x - a.x, uz = b.z - a.z, vx = d.x - b.x, vz = d.z - b.z;
        double turn = std::atan2(ux * vz - uz * vx, ux * vx + uz * vz); // signed
        double curvature = turn / span;
        double strength = smoothstep(1.0 / 260, 1.0 / 90, std::fabs(curvature));
        // Turning toward +lateral puts the outside at -lateral.
        bank[i] = (float)(curvature > 0 ? -5.5 * strength : 5.5 * strength);
    }
    c.bank = smooth_loop(bank, 25);
}

const Course &course()
{
    static Course c;
    if (c.points.empty()) {
        build_line(c);
        std::vector<float> land;
        for (const TrackPoint &p : c.points)
            land.push_back((float)land_height(p.x, p.z));
        c.bed = smooth_loop(smooth_loop(land, 60), 60);
        build_profile(c);
        build_banks(c);
    }
    return c;
}

// Nearest course point of a world position within `reach`, through a bucket grid.
struct Nearest {
    int index;
    double dist, lateral; // lateral > 0 left of the driving direction
};

struct Buckets {
    static constexpr double SIZE = 32.0;
    int side;
    std::vector<std::vector<int>> cells;
    explicit Buckets(const Course &c) : side((int)(FIELD / SIZE) + 1), cells((size_t)side * side)
    {
        for (int i = 0; i < (int)c.points.size(); i++) {
            int bx = std::clamp((int)(c.points[i].x / SIZE), 0, side - 1);
            int bz = std::clamp((int)(c.points[i].z / SIZE), 0, side - 1);
            cells[(size_t)bz * side + bx].push_back(i);
        }
    }
    Nearest find(const Course &c, double x, double z, double reach) const
    {
        Nearest best{-1, 1e30, 0};
        int r = (int)std::ceil(reach / SIZE);
        int bx = (int)(x / SIZE), bz = (int)(z / SIZE);
        for (int j = std::max(0, bz - r); j <= std::min(side - 1, bz + r); j++)
            for (int i = std::max(0, bx - r); i <= std::min(side - 1, bx + r); i++)
                for (int k : cells[(size_t)j * side + i]) {
                    double d = std::hypot(x - c.points[k].x, z - c.points[k].z);
                    if (d < best.dist)
                        best = {k, d, 0};
                }
        if (best.index >= 0) {
            int n = (int)c.points.size();
            const TrackPoint &p = c.points[best.index], &q = c.points[(best.index + 1) % n];
            double tx = q.x - p.x, tz = q.z - p.z;
            best.lateral = (tx * (z - p.z) - tz * (x - p.x)) / std::max(1e-9, std::hypot(tx, tz));
        }
        return best;
    }
};

// Height of the course surface at lateral offset `lat` from point i.
double course_height(const Course &c, int i, double lat)
{
    double hw = c.points[i].width / 2;
    double outward = c.bank[i] >= 0 ? lat : -lat;
    double berm = std::fabs(c.bank[i]) * smoothstep(-0.3 * hw, hw, outward);
    return c.bed[i] + c.profile[i] + berm;
}

void build_heights(Terrain *t, const Course &c, std::vector<float> &course_dist)
{
    Buckets buckets(c);
    int side = t->side;
    course_dist.assign((size_t)side * side, 1e30f);
    for (int r = 0; r < side; r++)
        for (int col = 0; col < side; col++) {
            double x = col * CELL, z = r * CELL;
            double land = land_height(x, z);
            Nearest near = buckets.find(c, x, z, START_WIDTH / 2 + SHOULDER + 4);
            double h = land;
            if (near.index >= 0) {
                double hw = c.points[near.index].width / 2;
                course_dist[(size_t)r * side + col] = (float)(near.dist - hw);
                double lat = std::clamp(near.lateral, -hw, hw);
                double surface = course_height(c, near.index, lat);
                double blend = smoothstep(hw, hw + SHOULDER, near.dist);
                h = surface + (land - surface) * blend;
            }
            t->heights[(size_t)r * side + col] = (float)h;
        }
}

// Tiles: 0 grass, 1 dirt, 1 + mask for the grass-to-dirt transitions, the
// mask bits 8, 4, 2, 1 for corners (low x, low z), (high x, low z),
// (low x, high z), (high x, high z) being dirt.
void build_tilemap(Terrain *t, const std::vector<float> &course_dist)
{
    int n = 1 << t->order, side = t->side;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            auto dirt = [&](int c, int r) { return course_dist[(size_t)r * side + c] <= 1.0f; };
            int mask = dirt(2 * i, 2 * j) << 3 | dirt(2 * i + 2, 2 * j) << 2 |
                       dirt(2 * i, 2 * j + 2) << 1 | dirt(2 * i + 2, 2 * j + 2);
            t->tilemap[(size_t)j * n + i] = (unsigned char)(mask == 0 ? 0 : mask == 15 ? 1 : 1 + mask);
        }
}

// Smooth value noise in 0..1 that wraps every `period` pixels.
double noise(int x, int y, int cell, int period, uint32_t seed)
{
    int cells = period / cell;
    double fx = (double)x / cell, fy = (double)y / cell;
    int x0 = (int)fx, y0 = (int)fy;
    double u = smoothstep(0, 1, fx - x0), v = smoothstep(0, 1, fy - y0);
    auto at = [&](int a, int b) {
        return (track_hash((uint32_t)(a % cells), (uint32_t)(b % cells), seed) & 0xFFFF) / 65535.0;
    };
    double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * u;
    double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * u;
    return top + (bottom - top) * v;
}

void grass_pixel(int x, int y, unsigned char out[3])
{
    double n = 0.6 * noise(x, y, 16, TILE_SHOWN, 1) + 0.4 * noise(x, y, 4, TILE_SHOWN, 2);
    double blade = (track_hash(x, y, 3) & 0xFF) / 255.0;
    double k = 0.75 + 0.35 * n + 0.12 * (blade - 0.5);
    out[0] = (unsigned char)std::clamp(62 * k, 0.0, 255.0);
    out[1] = (unsigned char)std::clamp(118 * k, 0.0, 255.0);
    out[2] = (unsigned char)std::clamp(40 * k, 0.0, 255.0);
}

void dirt_pixel(int x, int y, unsigned char out[3])
{
    double n = 0.55 * noise(x, y, 28, TILE_SHOWN, 4) + 0.45 * noise(x, y, 8, TILE_SHOWN, 5);
    double grit = (track_hash(x, y, 6) & 0xFF) / 255.0;
    double k = 0.78 + 0.3 * n + 0.1 * (grit - 0.5);
    if ((track_hash(x, y, 7) & 0x3FF) < 6) // a pebble
        k += 0.35;
    out[0] = (unsigned char)std::clamp(146 * k, 0.0, 255.0);
    out[1] = (unsigned char)std::clamp(108 * k, 0.0, 255.0);
    out[2] = (unsigned char)std::clamp(72 * k, 0.0, 255.0);
}

// A pixel's place in the shown part of a tile, wrapped into 0..TILE_SHOWN-1.
int shown_coord(int x)
{
    return ((x - TILE_BORDER) % TILE_SHOWN + TILE_SHOWN) % TILE_SHOWN;
}

// A tile image; mask as in build_tilemap (0 grass, 15 dirt). Image rows run
// from low z, columns from low x. The PNG writer takes bottom-up rows. The
// corner blend spans the shown part, so neighbouring tiles meet at its edges.
int write_tile(const std::string &path, int mask)
{
    const int s = TILE_PIXELS;
    std::vector<unsigned char> rgb((size_t)s * s * 3);
    double c00 = mask >> 3 & 1, c10 = mask >> 2 & 1, c01 = mask >> 1 & 1, c11 = mask & 1;
    for (int y = 0; y < s; y++)
        for (int x = 0; x < s; x++) {
            int px = shown_coord(x), py = shown_coord(y);
            double u = std::clamp((x - TILE_BORDER + 0.5) / TILE_SHOWN, 0.0, 1.0);
            double v = std::clamp((y - TILE_BORDER + 0.5) / TILE_SHOWN, 0.0, 1.0);
            double w = (c00 * (1 - u) + c10 * u) * (1 - v) + (c01 * (1 - u) + c11 * u) * v;
            double edge = w + 0.35 * (noise(px, py, 8, TILE_SHOWN, 8) - 0.5);
            unsigned char *p = &rgb[((size_t)(s - 1 - y) * s + x) * 3];
            if (edge > 0.5)
                dirt_pixel(px, py, p);
            else
                grass_pixel(px, py, p);
        }
    if (!image_write_png_rgb_flipped(path.c_str(), rgb.data(), s, s)) {
        fprintf(stderr, "mkdata: can't write %s\n", path.c_str());
        return 0;
    }
    return 1;
}

std::string tile_name(int mask)
{
    if (mask == 0)
        return "grass.png";
    if (mask == 15)
        return "dirt.png";
    char name[64];
    snprintf(name, sizeof name, "grass-dirt-%d%d%d%d.png", mask >> 3 & 1, mask >> 2 & 1, mask >> 1 & 1,
             mask & 1);
    return name;
}

// Tile order: grass, dirt, then the transitions by mask 1..14.
std::vector<int> tile_masks()
{
    std::vector<int> masks = {0, 15};
    for (int m = 1; m < 15; m++)
        masks.push_back(m);
    return masks;
}

std::string tileinfo_text()
{
    std::string text;
    for (int mask : tile_masks()) {
        text += "texture @rabbithill/" + tile_name(mask) + "\n";
        if (mask == 0)
            text += "friction 0.8 1\nroll_resist 7 20 1\n"
                    "roost count=4 dig=0.3 size=0.2 r=96 g=112 b=64\n";
        else
            text += "friction 1.0 1\nroll_resist 5 15 1\n"
                    "roost count=10 dig=1 r=150 g=116 b=82\n";
        text += "addtile\n";
    }
    return text;
}

// The sun's flare as a camera lens shows it: the glow and rays on the sun,
// then ghosts of the aperture in fading tints along the line from the sun
// through the view's centre and beyond, and a wide faint halo ring across
// from the sun. Placement [ across along ]: along 1 is the sun, 0 the centre.
const char SUN_FLARE[] = "flare_element [ 0 1 ] [ 0.95 0.9 0.8 ] 0.4 @flare-glow.png\n"
                         "flare_element [ 0 0.6 ] [ 0.15 0.24 0.12 ] 0.06 @flare-ghost.png\n"
                         "flare_element [ 0 0.3 ] [ 0.27 0.16 0.08 ] 0.1 @flare-ghost.png\n"
                         "flare_element [ 0 -0.15 ] [ 0.1 0.15 0.27 ] 0.04 @flare-ghost.png\n"
                         "flare_element [ 0 -0.4 ] [ 0.18 0.1 0.24 ] 0.16 @flare-ghost.png\n"
                         "flare_element [ 0 -0.7 ] [ 0.1 0.21 0.15 ] 0.08 @flare-ghost.png\n"
                         "flare_element [ 0 -1.05 ] [ 0.15 0.12 0.18 ] 0.32 @flare-ring.png\n"
                         "flare_element [ 0 -1.3 ] [ 0.21 0.15 0.09 ] 0.05 @flare-ghost.png\n";

std::string lighting_text()
{
    const double *v = MKDATA_SUN_VECTOR;
    char sun[64];
    snprintf(sun, sizeof sun, "[ %g %g %g ]", v[0], v[1], v[2]);
    return std::string("sun_vector ") + sun + "\n" +
           "sun_color [ 0.75 0.72 0.66 ]\n"
           "ambient [ 0.42 0.44 0.5 ]\n"
           "global_ambient [ 0.2 0.2 0.22 ]\n"
           "fog [ 0.72 0.8 0.9 ] 0.0004\n" +
           SUN_FLARE + "flare_vector " + sun + "\n";
}

int same_files(const std::string &dir, std::vector<std::string> &before)
{
    static const char *const names[] = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm",
                                        "tilemap"};
    std::vector<std::string> now;
    for (const char *n : names) {
        std::string path = dir + "/" + n, bytes;
        if (FILE *f = fopen(path.c_str(), "rb")) {
            char buf[65536];
            size_t got;
            while ((got = fread(buf, 1, sizeof buf, f)) > 0)
                bytes.append(buf, got);
            fclose(f);
        }
        now.push_back(bytes);
    }
    int same = now == before;
    before = now;
    return same;
}

} // namespace

uint32_t track_hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

const std::vector<TrackPoint> &track_centre_line()
{
    return course().points;
}

void track_start_straight(int *first, int *last)
{
    *first = course().start_first;
    *last = course().start_last;
}

int mkdata_write_track(const std::string &out)
{
    std::string dir = out + "/rabbithill";
    if (!mkdata_write_file(dir + "/desc", "Rabbit Hill\nA loop around the hill: table-top, double, "
                                          "whoops and a rhythm section.\n") ||
        !mkdata_write_file(dir + "/tileinfo", tileinfo_text()) ||
        !mkdata_write_file(dir + "/lighting", lighting_text()))
        return 0;
    for (int mask : tile_masks())
        if (!write_tile(dir + "/" + tile_name(mask), mask))
            return 0;

    Terrain *t = g_terrain;
    if (!terrain_create(t, ORDER, CELL, dir.c_str())) {
        fprintf(stderr, "mkdata: can't make the terrain\n");
        return 0;
    }
    const Course &c = course();
    std::vector<float> course_dist;
    build_heights(t, c, course_dist);
    build_tilemap(t, course_dist);
    lighting_load((dir + "/lighting").c_str());
    ground_relight(t, 0, 0, t->side - 1, t->side - 1);
    int ok = terrain_save(t);
    terrain_free(t);
    // Saving what was loaded must change nothing: go round until it does not
    // (the samples and the header's range settle after one trip).
    std::vector<std::string> files;
    same_files(dir, files);
    for (int round = 0; ok && round < 4; round++) {
        ok = terrain_load(t, dir.c_str(), TERRAIN_RENDER_COPY) && terrain_save(t);
        terrain_free(t);
        if (ok && same_files(dir, files))
            break;
        if (round == 3)
            ok = 0;
    }
    lighting_free();
    if (!ok)
        fprintf(stderr, "mkdata: can't write the terrain of %s\n", dir.c_str());
    return ok;
}
