// The data set's pictures that nothing else makes: the sky box and its
// environment map, the lens flare sprites, the roost clod sprite, a
// predictive banner and an animated flag. All procedural, from a fixed hash, so every run gives the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/image.h"
#include "tools/mkdata/mkdata.h"

std::string mkdata_ppm_bytes(int w, int h, const std::vector<unsigned char> &rgb)
{
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    out.append((const char *)rgb.data(), rgb.size());
    return out;
}

int mkdata_write_png_rgba(const std::string &path, const unsigned char *rgba, int w, int h)
{
    if (image_write_png_rgba(path.c_str(), rgba, w, h))
        return 1;
    fprintf(stderr, "mkdata: can't write %s\n", path.c_str());
    return 0;
}

namespace {

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

double smooth(double lo, double hi, double v)
{
    double t = clamp01((v - lo) / (hi - lo));
    return t * t * (3 - 2 * t);
}

unsigned char byte(double v)
{
    return (unsigned char)std::lround(clamp01(v / 255.0) * 255.0);
}

double hash3(int x, int y, int z)
{
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)z * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffff) / double(0x1000000);
}

double noise3(double x, double y, double z)
{
    int ix = (int)std::floor(x), iy = (int)std::floor(y), iz = (int)std::floor(z);
    double fx = x - ix, fy = y - iy, fz = z - iz;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    fz = fz * fz * (3 - 2 * fz);
    double v[2][2][2];
    for (int a = 0; a < 2; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c < 2; c++)
                v[a][b][c] = hash3(ix + a, iy + b, iz + c);
    auto lerp = [](double p, double q, double t) { return p + (q - p) * t; };
    double x00 = lerp(v[0][0][0], v[1][0][0], fx), x10 = lerp(v[0][1][0], v[1][1][0], fx);
    double x01 = lerp(v[0][0][1], v[1][0][1], fx), x11 = lerp(v[0][1][1], v[1][1][1], fx);
    return lerp(lerp(x00, x10, fy), lerp(x01, x11, fy), fz);
}

double fbm(double x, double y, double z, int octaves)
{
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; i++) {
        sum += amp * noise3(x, y, z);
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        z *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

// The sky seen along a direction (y up); the sun stands where the default
// lighting's sun vector points, a disc near enough white that the lens flare
// test sees it.
Rgb sky_colour(double x, double y, double z)
{
    double len = std::sqrt(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    const Rgb zenith = {62, 112, 196}, horizon = {196, 212, 232};
    const Rgb haze = {178, 184, 176}, ground = {92, 98, 72};
    Rgb c;
    if (y >= 0) {
        c = mix(horizon, zenith, std::pow(y, 0.6));
        // Clouds on a plane above the eye, fading towards the horizon.
        double px = x / (y + 0.12) * 1.4, pz = z / (y + 0.12) * 1.4;
        double n = fbm(px + 17.0, pz - 5.0, 0.5, 5);
        double cover = smooth(0.52, 0.72, n) * smooth(0.0, 0.25, y);
        double shade = 0.82 + 0.18 * fbm(px * 2 + 3.0, pz * 2, 7.5, 3);
        c = mix(c, Rgb{248 * shade, 248 * shade, 252 * shade}, cover * 0.9);
    } else {
        c = mix(haze, ground, smooth(0.0, 0.35, -y));
    }
    const double *v = MKDATA_SUN_VECTOR;
    double s = 1 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double sun = (x * v[0] + y * v[1] + z * v[2]) * s;
    if (sun > 0) {
        double glow = std::pow(sun, 600) * 0.9 + std::pow(sun, 24) * 0.25;
        c = mix(c, Rgb{255, 244, 214}, clamp01(glow));
        // The disc: about 1.2 degrees across at full white, so it stays
        // white with the sky's top level dropped.
        double disc = smooth(std::cos(2.0 * M_PI / 180), std::cos(1.2 * M_PI / 180), sun);
        c = mix(c, Rgb{255, 253, 247}, disc);
    }
    return c;
}

// The directions of a sky face's texels: face coordinates a (left to right)
// and b (top to bottom, +1 at the top) as the sky box lays them out.
int write_sky_face(const std::string &path, int face, int size)
{
    std::vector<unsigned char> rgb;
    for (int row = 0; row < size; row++) {
        double b = 1 - 2 * (row + 0.5) / size;
        for (int col = 0; col < size; col++) {
            double a = 2 * (col + 0.5) / size - 1;
            double d[5][3] = {{a, b, -1}, {1, b, a}, {-a, b, 1}, {-1, b, -a}, {a, 1, -b}};
            Rgb c = sky_colour(d[face][0], d[face][1], d[face][2]);
            rgb.push_back(byte(c.r));
            rgb.push_back(byte(c.g));
            rgb.push_back(byte(c.b));
        }
    }
    return mkdata_write_file(path, mkdata_ppm_bytes(size, size, rgb));
}

// Polar environment map: the centre looks straight up, the rim straight down;
// texture (s, t) = 0.5 + normalize(r.xz) x acos(r.y) / (2 pi).
int write_sky_env(const std::string &path, int size)
{
    std::vector<unsigned char> rgb;
    for (int row = 0; row < size; row++) {
        for (int col = 0; col < size; col++) {
            double dx = (col + 0.5) / size - 0.5, dz = (row + 0.5) / size - 0.5;
            double rho = std::sqrt(dx * dx + dz * dz);
            double angle = std::fmin(rho, 0.5) * 2 * M_PI;
            double k = rho > 0 ? std::sin(angle) / rho : 0;
            Rgb c = sky_colour(dx * k, std::cos(angle), dz * k);
            rgb.push_back(byte(c.r));
            rgb.push_back(byte(c.g));
            rgb.push_back(byte(c.b));
        }
    }
    return mkdata_write_file(path, mkdata_ppm_bytes(size, size, rgb));
}

enum FlareSprite { FLARE_GLOW, FLARE_RING, FLARE_GHOST };

// A lens flare sprite: white, its shape in alpha (the flare adds source alpha
// times its colour), clear toward the rim since the quads clamp. The glow
// sits on the sun: a soft core with six rays and fainter streaks between. The
// ring is the thin halo a lens throws. The ghost is the image of the
// aperture: a soft hexagon, brighter at its rim as real ghosts are.
int write_flare_sprite(const std::string &path, FlareSprite kind)
{
    const int n = 128;
    std::vector<unsigned char> rgba(n * n * 4);
    for (int row = 0; row < n; row++)
        for (int col = 0; col < n; col++) {
            double x = 2 * (col + 0.5) / n - 1, y = 1 - 2 * (row + 0.5) / n;
            double r = std::sqrt(x * x + y * y);
            double a = 0;
            if (kind == FLARE_GLOW) {
                double angle = std::atan2(y, x);
                double rays = std::pow(std::fabs(std::cos(3 * angle)), 60) * 0.55;
                int streak = (int)std::floor((angle + M_PI) / (2 * M_PI) * 48);
                rays += (hash3(streak, 5, 11) > 0.6 ? 0.18 : 0) *
                        std::pow(std::fabs(std::cos(24 * angle)), 8);
                a = std::exp(-r * r * 30) + 0.35 * std::exp(-r * r * 6) +
                    rays * std::pow(clamp01(1 - r), 2);
            } else if (kind == FLARE_RING) {
                double d = (r - 0.78) / 0.07;
                a = 0.8 * std::exp(-d * d) + 0.08 * smooth(0.9, 0.5, r);
            } else {
                // Hexagon "radius": the largest reach along its three axes.
                double h = 0;
                for (int k = 0; k < 3; k++) {
                    double t = k * M_PI / 3;
                    h = std::fmax(h, std::fabs(x * std::cos(t) + y * std::sin(t)) / 0.8);
                }
                a = (0.45 + 0.4 * smooth(0.55, 0.95, h)) * (1 - smooth(0.93, 1.0, h));
            }
            a *= 1 - smooth(0.92, 1.0, r);
            unsigned char *p = &rgba[(size_t)(row * n + col) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = byte(a * 255);
        }
    return mkdata_write_png_rgba(path, rgba.data(), n, n);
}

// A lumpy clod of dirt with soft edges and a few crumbs around it.
int write_roost(const std::string &path)
{
    const int n = 64;
    std::vector<unsigned char> rgba(n * n * 4);
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n * 2 - 1, v = (y + 0.5) / n * 2 - 1;
            double r = std::sqrt(u * u + v * v), ang = std::atan2(v, u);
            double edge = 0.62 + 0.16 * (fbm(std::cos(ang) * 1.5 + 4, std::sin(ang) * 1.5, 2.0, 3) - 0.5) * 2;
            double body = 1 - smooth(edge - 0.12, edge, r);
            // Crumbs: small blobs on a coarse hash grid outside the body.
            double crumbs = smooth(0.86, 0.93, fbm(u * 6 + 40, v * 6, 9.0, 2)) * smooth(0.5, 0.8, r) *
                            (1 - smooth(0.85, 1.0, r));
            double alpha = std::fmax(body, crumbs);
            double grain = fbm(u * 9 + 1, v * 9 + 2, 3.0, 4);
            double light = 0.75 + 0.35 * clamp01(0.5 - (u + v) * 0.35) + 0.25 * (grain - 0.5);
            Rgb c = mix(Rgb{84, 58, 36}, Rgb{132, 96, 62}, grain);
            unsigned char *p = &rgba[(y * n + x) * 4];
            p[0] = byte(c.r * light);
            p[1] = byte(c.g * light);
            p[2] = byte(c.b * light);
            p[3] = byte(alpha * 255);
        }
    }
    return mkdata_write_png_rgba(path, rgba.data(), n, n);
}

// The predictive encoding: each byte is the channel minus its prediction from
// the decoded neighbours, modulo 256.
std::string predictive_bytes(const char *magic, int w, int h, int channels,
                             const std::vector<unsigned char> &px)
{
    std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    size_t row = (size_t)w * channels;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            for (int c = 0; c < channels; c++) {
                const unsigned char *p = &px[y * row + x * channels + c];
                int pred;
                if (x == 0 && y == 0)
                    pred = 0;
                else if (y == 0)
                    pred = p[-channels];
                else if (x == 0)
                    pred = p[-(ptrdiff_t)row];
                else {
                    pred = p[-(ptrdiff_t)row] + p[-channels] - p[-(ptrdiff_t)row - channels];
                    pred = pred < 0 ? 0 : pred > 255 ? 255 : pred;
                }
                out += (char)(unsigned char)(*p - pred);
            }
        }
    }
    return out;
}

// A course banner: red and white chevrons between dark borders.
int write_banner(const std::string &path)
{
    const int w = 128, h = 32;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            Rgb c;
            if (y < 3 || y >= h - 3) {
                c = {30, 30, 36};
            } else {
                int band = ((x + std::abs(y - h / 2)) / 8) & 1;
                c = band ? Rgb{212, 36, 30} : Rgb{240, 240, 236};
                double wear = 0.92 + 0.08 * fbm(x * 0.2, y * 0.2, 11.0, 3);
                c = {c.r * wear, c.g * wear, c.b * wear};
            }
            rgb.push_back(byte(c.r));
            rgb.push_back(byte(c.g));
            rgb.push_back(byte(c.b));
        }
    }
    return mkdata_write_file(path, predictive_bytes("Z6", w, h, 3, rgb));
}

// One frame of a checkered flag waving from its left edge.
std::vector<unsigned char> flag_frame(int w, int h, double phase)
{
    std::vector<unsigned char> rgba(w * h * 4, 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double reach = (double)x / w;
            double wave = std::sin(x * 0.22 - phase) * 3.0 * reach;
            double cy = y - wave; // cloth row under this texel
            double inset = 2.0 * reach;
            if (cy < inset || cy >= h - inset)
                continue;
            int check = ((x / 8) + (int)((cy - inset) / ((h - 2 * inset) / 4))) & 1;
            double slope = std::cos(x * 0.22 - phase) * reach;
            double light = 0.8 + 0.2 * slope;
            double v = check ? 235 * light : 28 * light + 8;
            unsigned char *p = &rgba[(y * w + x) * 4];
            p[0] = p[1] = p[2] = byte(v);
            p[3] = 255;
        }
    }
    return rgba;
}

int write_flag_animation(const std::string &path)
{
    const int w = 64, h = 32, frames = 8;
    std::string out = "ANIM1\n" + std::to_string(frames) + " " + std::to_string(frames) +
                      " 6 1\n";
    for (int i = 0; i < frames; i++)
        out += std::to_string(i) + (i + 1 < frames ? " " : "\n");
    for (int i = 0; i < frames; i++)
        out += predictive_bytes("Z7", w, h, 4, flag_frame(w, h, i * 2 * M_PI / frames));
    return mkdata_write_file(path, out);
}

} // namespace

int mkdata_write_images(const std::string &out)
{
    const char *faces[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    int ok = 1;
    for (int f = 0; f < 5; f++)
        ok = write_sky_face(out + "/" + faces[f], f, 256) && ok;
    ok = write_sky_env(out + "/sky-env.ppm", 256) && ok;
    ok = write_flare_sprite(out + "/flare-glow.png", FLARE_GLOW) && ok;
    ok = write_flare_sprite(out + "/flare-ring.png", FLARE_RING) && ok;
    ok = write_flare_sprite(out + "/flare-ghost.png", FLARE_GHOST) && ok;
    ok = write_roost(out + "/roost.png") && ok;
    ok = write_banner(out + "/banner.z6") && ok;
    ok = write_flag_animation(out + "/flag.seq") && ok;
    return ok;
}
