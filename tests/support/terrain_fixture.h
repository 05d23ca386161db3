// Small terrains for tests: a record made in code, and the bytes of a track
// directory written out by hand, independent of the terrain writers.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <cstring>

#include "assets/msg.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"

// The message lines added since `from` (an earlier g_msg_next), oldest first.
inline std::vector<std::string> terrain_fixture_msgs_since(int from)
{
    std::vector<std::string> out;
    for (int i = from; i != g_msg_next; i = (i + 1) % MSG_LINES)
        out.push_back(g_msg_lines[i]);
    return out;
}

// For its lifetime the sun stands straight above, white, with ambient 0.5: a
// flat field lit so has shading 191 everywhere, 63 in full shadow.
struct TerrainFixtureSun {
    Lighting saved = g_lighting;
    TerrainFixtureSun()
    {
        const float up[3] = {0, 1, 0}, white[3] = {1, 1, 1}, half[3] = {0.5f, 0.5f, 0.5f};
        memcpy(g_lighting.sun_vector, up, sizeof up);
        memcpy(g_lighting.sun_color, white, sizeof white);
        memcpy(g_lighting.ambient, half, sizeof half);
    }
    ~TerrainFixtureSun() { g_lighting = saved; }
};

// Fills t through terrain_create with heights h(column, row); 1 on success.
// Header only, so the support library itself needs no terrain code.
template <class HeightFn>
inline int terrain_fixture_field(Terrain *t, int order, float cell, HeightFn h)
{
    if (!terrain_create(t, order, cell, "."))
        return 0;
    for (int r = 0; r < t->side; r++)
        for (int c = 0; c < t->side; c++)
            t->heights[r * t->side + c] = h(c, r);
    return 1;
}

// "terrain.hf" with the samples inline: "%d %f %f %f\n", ':' and 2-byte
// little-endian samples.
std::string terrain_fixture_hf_inline(int order, float cell, float min, float max,
                                      const std::vector<uint16_t> &samples);
// A ".shp" collision shape: spheres (x, y, z, radius), all with one friction,
// spring constant and damping.
inline std::string terrain_fixture_shp(const std::vector<std::array<float, 4>> &spheres,
                                       float friction, float spring, float damping)
{
    std::string s = std::to_string(spheres.size()) + "\n";
    for (const auto &p : spheres) {
        for (float v : p)
            s += std::to_string(v) + " ";
        s += std::to_string(friction) + " " + std::to_string(spring) + " " +
             std::to_string(damping) + "\n";
    }
    return s;
}
// A binary PPM ("P6") of w x h RGB pixels.
std::string terrain_fixture_ppm(int w, int h, const std::vector<uint8_t> &rgb);
// A binary PGM ("P5") of w x h grey pixels.
std::string terrain_fixture_pgm(int w, int h, const std::vector<uint8_t> &grey);

// A whole minimal track directory of order 6 (129 x 129 vertices, 64 x 64
// tilemap cells): inline samples, "shading.ppm", "tilemap", "tileinfo".
struct TrackFixture {
    int order = 6;
    float cell = 2.0f;
    float min = -1.0f, max = 3.0f;
    std::vector<uint16_t> samples; // side x side; empty: sample = column * 256 + row
    std::vector<uint8_t> shading;  // side x side x 3 as stored in "shading.ppm"; empty: 200
    std::vector<uint8_t> tilemap;  // written as is; empty: N x N of (column + row) % 3
    std::string tileinfo = "friction 0.9 1\naddtile\nfriction 0.7 1\naddtile\n"
                           "friction 0.5 1\naddtile\n";
};
int terrain_fixture_side(const TrackFixture &f);
// Writes the files into dir (made when missing); 1 on success.
int terrain_fixture_write(const std::string &dir, const TrackFixture &f);
