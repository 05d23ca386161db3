// Ground lighting of the height field's vertices.
#include "terrain/ground.h"

#include <cmath>

#include "terrain/lighting.h"
#include "terrain/terrain.h"

// Neighbours in turning order; consecutive pairs make the eight triangles.
static constexpr int NEIGHBOURS[8][2] = {
    {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
};

void ground_vertex_light(const Terrain *t, int column, int row, int out[3])
{
    int side = t->side;
    float cell = t->cell_size;
    column = terrain_clamp_index(column, side);
    row = terrain_clamp_index(row, side);
    float h = t->heights[(size_t)row * side + column];
    float a[8][3];
    for (int k = 0; k < 8; k++) {
        int dc = NEIGHBOURS[k][0], dr = NEIGHBOURS[k][1];
        int nc = terrain_clamp_index(column + dc, side), nr = terrain_clamp_index(row + dr, side);
        a[k][0] = (float)dc * cell;
        a[k][1] = t->heights[(size_t)nr * side + nc] - h;
        a[k][2] = (float)dr * cell;
    }
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; k++) {
        const float *p = a[(k + 1) & 7], *q = a[k];
        float c[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
        float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (len > 0.0f)
            for (int i = 0; i < 3; i++)
                n[i] += c[i] / len;
    }
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0f)
        for (int i = 0; i < 3; i++)
            n[i] /= len;
    const Lighting &l = g_lighting;
    float d = l.sun_vector[0] * n[0] + l.sun_vector[1] * n[1] + l.sun_vector[2] * n[2];
    // A non-finite sun gives no direct light rather than a NaN colour.
    if (!(d > 0.0f))
        d = 0.0f;
    if (d > 1.0f)
        d = 1.0f;
    float shadow = t->shadows ? (float)t->shadows[(size_t)row * side + column] : 0.0f;
    float lit = d * (1.0f - shadow / 255.0f);
    for (int c = 0; c < 3; c++) {
        float v = (l.sun_color[c] * lit + l.ambient[c]) * 0.5f * 255.0f;
        out[c] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : (int)v;
    }
}

void ground_mark_low_detail(Terrain *t, int x0, int z0, int x1, int z1)
{
    int n = t->low_detail_count;
    if (!t->low_detail_dirty || n <= 0)
        return;
    int tx0 = terrain_clamp_index(x0 / 448, n), tx1 = terrain_clamp_index(x1 / 448, n);
    int tz0 = terrain_clamp_index(z0 / 448, n), tz1 = terrain_clamp_index(z1 / 448, n);
    for (int tz = tz0; tz <= tz1; tz++)
        for (int tx = tx0; tx <= tx1; tx++) {
            int bit = tz * n + tx;
            t->low_detail_dirty[bit >> 3] |= (unsigned char)(1 << (bit & 7));
        }
}

void ground_relight(Terrain *t, int x0, int z0, int x1, int z1)
{
    int side = t->side;
    x0 = terrain_clamp_index(x0, side);
    z0 = terrain_clamp_index(z0, side);
    x1 = terrain_clamp_index(x1, side);
    z1 = terrain_clamp_index(z1, side);
    for (int row = z0; row <= z1; row++)
        for (int column = x0; column <= x1; column++) {
            int light[3];
            ground_vertex_light(t, column, row, light);
            unsigned char *shade = t->shading + ((size_t)row * side + column) * 3;
            for (int c = 0; c < 3; c++)
                shade[c] = (unsigned char)light[c];
        }
    ground_mark_low_detail(t, x0, z0, x1, z1);
}
