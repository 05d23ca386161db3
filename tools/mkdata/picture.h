// Small pictures drawn in code for the generator's textures and sprites.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkdata/mkdata.h"

// The PNG writer is handed these structs as raw bytes, so the four channels must stay in this
// order and nothing may be added.
struct Pixel {
    uint8_t r, g, b, a;
};

// Rows top-down.
struct Picture {
    int w, h;
    std::vector<Pixel> px;
    Picture(int w_, int h_, Pixel fill = {0, 0, 0, 0}) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
    // There is no bounds check here; rect and disc clip to the picture before calling it.
    Pixel &at(int x, int y) { return px[(size_t)y * w + x]; }
    // x1 and y1 are exclusive, and the colour replaces what was there, alpha included, without
    // blending.
    void rect(int x0, int y0, int x1, int y1, Pixel c)
    {
        for (int y = std::max(y0, 0); y < std::min(y1, h); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, w); x++)
                at(x, y) = c;
    }
    // A pixel is painted when its centre lies within r, so the edge is hard: disc(1, 1, 1) fills
    // exactly the four pixels around (1, 1).
    void disc(double cx, double cy, double r, Pixel c)
    {
        int y0 = std::max(0, (int)std::floor(cy - r)), y1 = std::min(h - 1, (int)std::ceil(cy + r));
        int x0 = std::max(0, (int)std::floor(cx - r)), x1 = std::min(w - 1, (int)std::ceil(cx + r));
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r)
                    at(x, y) = c;
    }
};

// The colour scaled by f, alpha kept.
inline Pixel shade(Pixel c, double f)
{
    // Clamped before the cast, which drops the fraction: 200 * 1.5 gives 255, 101 * 0.5 gives 50.
    auto k = [f](uint8_t v) { return (uint8_t)std::min(255.0, std::max(0.0, v * f)); };
    return {k(c.r), k(c.g), k(c.b), c.a};
}

inline int mkdata_write_picture_png(const std::string &path, const Picture &p)
{
    return mkdata_write_png_rgba(path, (const unsigned char *)p.px.data(), p.w, p.h);
}

inline int mkdata_write_picture_ppm(const std::string &path, const Picture &p)
{
    std::vector<unsigned char> rgb;
    rgb.reserve(p.px.size() * 3);
    for (const Pixel &c : p.px)
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    return mkdata_write_file(path, mkdata_ppm_bytes(p.w, p.h, rgb));
}
