// The terrain record and its geometric queries: height, normal, object
// orientation, and the deformation of the ground by roost.
#include "terrain/terrain.h"

#include <cmath>
#include <cstdint>

#include "assets/vec3.h"
#include "terrain/ground.h"

static Terrain s_terrain;
Terrain *g_terrain = &s_terrain;

int g_terrain_dither_tick;

void terrain_set_tick(int tick)
{
    g_terrain_dither_tick = tick;
}

void terrain_set_frozen(Terrain *t, int on)
{
    t->frozen = on ? 1 : 0;
}

static inline float vertex_height(const Terrain *t, int column, int row)
{
    int side = t->side;
    return t->heights[terrain_clamp_index(row, side) * side + terrain_clamp_index(column, side)];
}

// The triangle under a point: P1 shares P0's row, P2 its column.
struct Triangle {
    int c0, r0, c1, c2, r2;
    float u, v;
};

// Grid coordinate of a world coordinate, held a little outside the field so
// that a far or non-finite point reads the border like any outside point.
static inline float grid_coord(float p, float cell, int side)
{
    float g = p / cell;
    if (!(g >= -2.0f))
        return -2.0f;
    if (g > (float)(side + 1))
        return (float)(side + 1);
    return g;
}

static Triangle triangle_at(const Terrain *t, float x, float z)
{
    float gx = grid_coord(x, t->cell_size, t->side);
    float gz = grid_coord(z, t->cell_size, t->side);
    float fcx = std::floor(gx), fcz = std::floor(gz);
    int cx = (int)fcx, cz = (int)fcz;
    float fx = gx - fcx, fz = gz - fcz;
    Triangle tri;
    if ((cx ^ cz) & 1) {
        // The diagonal joins (cx+1, cz) and (cx, cz+1).
        if (fx + fz <= 1.0f)
            tri = {cx, cz, cx + 1, cx, cz + 1, fx, fz};
        else
            tri = {cx + 1, cz + 1, cx, cx + 1, cz, 1.0f - fx, 1.0f - fz};
    } else {
        // The diagonal joins (cx, cz) and (cx+1, cz+1).
        if (fz <= fx)
            tri = {cx + 1, cz, cx, cx + 1, cz + 1, 1.0f - fx, fz};
        else
            tri = {cx, cz + 1, cx + 1, cx, cz, fx, 1.0f - fz};
    }
    return tri;
}

float terrain_height(const Terrain *t, float x, float z)
{
    Triangle tri = triangle_at(t, x, z);
    float h0 = vertex_height(t, tri.c0, tri.r0);
    float h1 = vertex_height(t, tri.c1, tri.r0);
    float h2 = vertex_height(t, tri.c0, tri.r2);
    return h0 + tri.u * (h1 - h0) + tri.v * (h2 - h0);
}

void terrain_normal(const Terrain *t, float x, float z, float out[3])
{
    Triangle tri = triangle_at(t, x, z);
    float cell = t->cell_size;
    float h0 = vertex_height(t, tri.c0, tri.r0);
    float e1[3] = {(float)(tri.c1 - tri.c0) * cell, vertex_height(t, tri.c1, tri.r0) - h0, 0.0f};
    float e2[3] = {0.0f, vertex_height(t, tri.c0, tri.r2) - h0, (float)(tri.r2 - tri.r0) * cell};
    float n[3] = {
        e1[1] * e2[2] - e1[2] * e2[1],
        e1[2] * e2[0] - e1[0] * e2[2],
        e1[0] * e2[1] - e1[1] * e2[0],
    };
    float sign = n[1] < 0.0f ? -1.0f : 1.0f;
    out[0] = n[0] * sign;
    out[1] = n[1] * sign;
    out[2] = n[2] * sign;
}

static void identity(float out[9])
{
    for (int i = 0; i < 9; i++)
        out[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

void terrain_orient_object(float out[9], float x, float z, float heading)
{
    if (heading >= 3.25f) {
        identity(out);
        return;
    }
    float ax[3] = {std::cos(heading), 0.0f, -std::sin(heading)};
    float up[3] = {0.0f, 1.0f, 0.0f};
    int good = std::isfinite(ax[0]) && std::isfinite(ax[2]);
    if (good && heading > -6.283185307179586f) {
        const Terrain *t = g_terrain;
        float x1 = x + 1.0f, z1 = z + 1.0f;
        float h0 = terrain_height(t, x, z);
        float hx = terrain_height(t, x1, z);
        float hz = terrain_height(t, x, z1);
        float dx = x1 - x, dz = z1 - z;
        up[0] = -(hx - h0) * dz;
        up[1] = dx * dz;
        up[2] = -(hz - h0) * dx;
        good = vec3_normalize(up);
    }
    float az[3];
    vec3_cross(az, ax, up);
    good = good && vec3_normalize(az);
    vec3_cross(ax, up, az);
    good = good && vec3_normalize(up) && std::isfinite(ax[0] + ax[1] + ax[2]);
    // A NaN, or a place so far out that one foot is no step, has no ground
    // to stand on: the object stands upright and unturned.
    if (!good) {
        identity(out);
        return;
    }
    const float *cols[3] = {ax, up, az};
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            out[row * 3 + col] = cols[col][row];
}

void terrain_tint_vertex(Terrain *t, int column, int row, float factor, const int target[3])
{
    column = terrain_clamp_index(column, t->side);
    row = terrain_clamp_index(row, t->side);
    int light[3];
    ground_vertex_light(t, column, row, light);
    unsigned char *shade = t->shading + ((size_t)row * t->side + column) * 3;
    uint32_t seed = (uint32_t)g_terrain_dither_tick + (uint32_t)column + (uint32_t)row;
    uint32_t r = seed * 1103515245u + 12345u;
    float threshold = (float)((r >> 16) & 0xFFF) / 4095.0f;
    for (int c = 0; c < 3; c++) {
        int offset = (int)shade[c] - light[c];
        float delta = (float)(target[c] - offset) * factor;
        float f = std::floor(delta);
        int change = (int)f + (delta - f > threshold ? 1 : 0);
        int v = (int)shade[c] + change;
        shade[c] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

void terrain_deform(Terrain *t, float x, float z, float amount)
{
    if (amount == 0.0f || !std::isfinite(amount) || !std::isfinite(x) || !std::isfinite(z))
        return;
    int side = t->side;
    float gx = x / t->cell_size, gz = z / t->cell_size;
    // Beyond a few cells outside every touched vertex is a clamped border one.
    gx = std::fmax(-4.0f, std::fmin(gx, (float)(side + 3)));
    gz = std::fmax(-4.0f, std::fmin(gz, (float)(side + 3)));
    int cx = (int)std::floor(gx), cz = (int)std::floor(gz);

    float weight[4][4];
    float sum = 0.0f;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            float ddx = gx - (float)(cx - 1 + i), ddz = gz - (float)(cz - 1 + j);
            float d = std::sqrt(ddx * ddx + ddz * ddz);
            float w = 0.0f;
            if (d <= 2.0f) {
                float s = d / 2.0f;
                w = 1.0f - 3.0f * s * s + 2.0f * s * s * s;
            }
            weight[j][i] = w;
            sum += w;
        }
    if (!(sum > 0.0f))
        return;

    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            int column = cx - 1 + i, row = cz - 1 + j;
            float w = weight[j][i] / sum;
            // Each neighbour's tint, as an offset from its light, survives the relight.
            int offsets[3][3][3];
            for (int b = 0; b < 3; b++)
                for (int a = 0; a < 3; a++) {
                    int nc = terrain_clamp_index(column - 1 + a, side);
                    int nr = terrain_clamp_index(row - 1 + b, side);
                    int light[3];
                    ground_vertex_light(t, nc, nr, light);
                    const unsigned char *shade = t->shading + ((size_t)nr * side + nc) * 3;
                    for (int c = 0; c < 3; c++)
                        offsets[b][a][c] = (int)shade[c] - light[c];
                }
            float h = amount * w + vertex_height(t, column, row);
            if (column >= 0 && row >= 0 && column < side && row < side && !t->frozen) {
                t->modified = 1;
                if (h > t->max_height)
                    t->max_height = h;
                if (h < t->min_height)
                    t->min_height = h;
                t->heights[(size_t)row * side + column] = h;
            }
            for (int b = 0; b < 3; b++)
                for (int a = 0; a < 3; a++)
                    terrain_tint_vertex(t, column - 1 + a, row - 1 + b, 1.0f, offsets[b][a]);
            terrain_tint_vertex(t, column, row, w * 0.0625f, TERRAIN_RUT_TINT);
        }
    // The tinted vertices and their relit neighbours show through the
    // low-detail shading textures only once those are uploaded again.
    ground_mark_low_detail(t, cx - 2, cz - 2, cx + 3, cz + 3);
}
