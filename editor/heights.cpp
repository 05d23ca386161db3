// The editor's height queries and height writes.
#include "editor/heights.h"

#include <cmath>

#include "editor/editor.h"
#include "terrain/billboard.h"
#include "terrain/ground.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"

float editor_height_at(const Terrain *t, float x, float z)
{
    return terrain_height(t, x, z);
}

float editor_working_height(const Terrain *t, int i, int j)
{
    // Before the editor has its own copy the terrain's heights stand in.
    const float *h = g_editor.working && g_editor.terrain == t ? g_editor.working : t->heights;
    int side = t->side;
    return h[(size_t)terrain_clamp_index(j, side) * side + terrain_clamp_index(i, side)];
}

// Cell side of a level in grid points: 1 at the order, the whole field (2^(n+1)) at -1.
static int level_cell(const Terrain *t, int level)
{
    int shift = t->order - level;
    shift = shift < 0 ? 0 : shift > t->order + 1 ? t->order + 1 : shift;
    return 1 << shift;
}

// The triangle rule on a cell of side D with origin (e, g) and offsets (u, w)
// inside it: the diagonal alternates with the coarse cell's parity.
static float cell_value(const Terrain *t, int D, int e, int g, float u, float w)
{
    int cx = e, ox = e + D, cz = g, oz = g + D;
    if (((e & D) != 0) == ((g & D) != 0)) {
        cx = e + D;
        ox = e;
        u = D - u;
    }
    if (u + w > D) {
        u = D - u;
        w = D - w;
        int x = cx, z = cz;
        cx = ox;
        ox = x;
        cz = oz;
        oz = z;
    }
    float h0 = editor_working_height(t, cx, cz);
    float h1 = editor_working_height(t, ox, cz);
    float h2 = editor_working_height(t, cx, oz);
    return h0 + (h1 - h0) * u / (float)D + (h2 - h0) * w / (float)D;
}

// Rounds down to a multiple of D (a power of two), also below 0.
static int cell_origin(int i, int D)
{
    return i & ~(D - 1);
}

// Far outside the field every point reads the border: indices are kept
// where the cell arithmetic cannot overflow.
static int index_in_reach(int i, int side)
{
    int limit = 4 * side;
    return i < -limit ? -limit : i > limit ? limit : i;
}

float editor_level_height_at(const Terrain *t, int level, int i, int j)
{
    i = index_in_reach(i, t->side);
    j = index_in_reach(j, t->side);
    int D = level_cell(t, level);
    int e = cell_origin(i, D), g = cell_origin(j, D);
    return cell_value(t, D, e, g, (float)(i - e), (float)(j - g));
}

float editor_level_height(const Terrain *t, int level, float x, float z)
{
    int D = level_cell(t, level);
    float gi = x / t->cell_size, gj = z / t->cell_size;
    if (!std::isfinite(gi) || !std::isfinite(gj))
        return editor_working_height(t, 0, 0);
    // Far outside the field every point reads the border anyway.
    float limit = 4.0f * (float)t->side;
    gi = gi < -limit ? -limit : gi > limit ? limit : gi;
    gj = gj < -limit ? -limit : gj > limit ? limit : gj;
    int e = (int)std::floor(gi / (float)D) * D, g = (int)std::floor(gj / (float)D) * D;
    return cell_value(t, D, e, g, gi - (float)e, gj - (float)g);
}

int editor_height_write(Terrain *t, int i, int j, float v)
{
    int side = t->side;
    if (i < 0 || j < 0 || i >= side || j >= side || t->frozen || !std::isfinite(v))
        return 0;
    t->modified = 1;
    if (v > t->max_height)
        t->max_height = v;
    if (v < t->min_height)
        t->min_height = v;
    t->heights[(size_t)j * side + i] = v;
    return 1;
}

// Whether a map point's height reads a grid point of [i0, i1] x [j0, j1]:
// its triangle's corners lie within a cell of it, and an object's slope
// looks one foot further.
static int reads_box(const Terrain *t, const float pos[3], int i0, int j0, int i1, int j1)
{
    float reach = t->cell_size + 1;
    return pos[0] >= (float)i0 * t->cell_size - reach && pos[0] <= (float)i1 * t->cell_size + reach &&
           pos[2] >= (float)j0 * t->cell_size - reach && pos[2] <= (float)j1 * t->cell_size + reach;
}

void editor_reseat_objects(const Terrain *t, int i0, int j0, int i1, int j1)
{
    for (int k = 0; k < g_statues.count; k++) {
        Statue *s = (Statue *)mem_array_at(&g_statues, k);
        if (!reads_box(t, s->pos, i0, j0, i1, j1))
            continue;
        // A start gate keeps the tilt the race gave it; only its foot moves.
        if (k < g_first_file_statue)
            s->pos[1] = editor_height_at(t, s->pos[0], s->pos[2]) + s->height_offset;
        else
            statue_reseat(s);
    }
    // The roost sprites go where their particles are.
    for (int k = BILLBOARD_ROOST_COUNT; k < g_billboards.count; k++) {
        Billboard *b = (Billboard *)mem_array_at(&g_billboards, k);
        if (reads_box(t, b->pos, i0, j0, i1, j1))
            b->pos[1] = editor_height_at(t, b->pos[0], b->pos[2]) + b->height_offset;
    }
}

void editor_heights_changed(Terrain *t, int i0, int j0, int i1, int j1)
{
    g_editor.modified = 1;
    editor_set_status(EDITOR_UPDATE_NEEDED);
    ground_relight(t, i0, j0, i1, j1);
    editor_reseat_objects(t, i0, j0, i1, j1);
    t->lod_request++;
    editor_note_change();
}
