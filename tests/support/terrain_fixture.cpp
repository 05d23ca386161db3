/*
 * Builds the bytes of a small track directory and writes its four files. terrain_fixture_write
 * replaces each empty vector of the fixture with a computed pattern, lets the formatters turn
 * samples and shading into file contents, and stores the tilemap and tile text as they are.
 * Vectors that are given must already have the size their order calls for.
 */
#include "tests/support/terrain_fixture.h"

#include <cstdio>

#include "tests/support/tmpdir.h"

std::string terrain_fixture_hf_inline(int order, float cell, float min, float max,
                                      const std::vector<uint16_t> &samples)
{
    char head[128];
    snprintf(head, sizeof head, "%d %f %f %f\n:", order, cell, min, max);
    std::string out = head;
    // Low byte first whatever the machine's own order: sample 258 becomes the bytes 2, 1.
    for (uint16_t s : samples) {
        out += (char)(s & 0xFF);
        out += (char)(s >> 8);
    }
    return out;
}

static std::string netpbm(const char *magic, int w, int h, const std::vector<uint8_t> &bytes)
{
    char head[64];
    snprintf(head, sizeof head, "%s\n%d %d\n255\n", magic, w, h);
    return std::string(head) + std::string(bytes.begin(), bytes.end());
}

std::string terrain_fixture_ppm(int w, int h, const std::vector<uint8_t> &rgb)
{
    return netpbm("P6", w, h, rgb);
}

std::string terrain_fixture_pgm(int w, int h, const std::vector<uint8_t> &grey)
{
    return netpbm("P5", w, h, grey);
}

int terrain_fixture_side(const TrackFixture &f)
{
    // Two vertex steps per tilemap cell plus the closing vertex: order 6 gives 128 + 1 = 129.
    return (2 << f.order) + 1;
}

int terrain_fixture_write(const std::string &dir, const TrackFixture &f)
{
    int side = terrain_fixture_side(f), n = 1 << f.order;
    std::vector<uint16_t> samples = f.samples;
    // Column 1, row 2 stores 258. The pattern is unique per vertex while both numbers stay below
    // 256, as they do at order 6.
    if (samples.empty())
        for (int r = 0; r < side; r++)
            for (int c = 0; c < side; c++)
                samples.push_back((uint16_t)(c * 256 + r));
    std::vector<uint8_t> shading = f.shading;
    if (shading.empty())
        shading.assign((size_t)side * side * 3, 200);
    std::vector<uint8_t> tilemap = f.tilemap;
    if (tilemap.empty())
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++)
                tilemap.push_back((uint8_t)((c + r) % 3));
    std::string hf = terrain_fixture_hf_inline(f.order, f.cell, f.min, f.max, samples);
    std::string ppm = terrain_fixture_ppm(side, side, shading);
    // The chain stops at the first failure and leaves the files already written.
    return tmp_write_file(dir + "/terrain.hf", hf.data(), hf.size()) &&
           tmp_write_file(dir + "/shading.ppm", ppm.data(), ppm.size()) &&
           tmp_write_file(dir + "/tilemap", tilemap.data(), tilemap.size()) &&
           tmp_write_text(dir + "/tileinfo", f.tileinfo);
}
