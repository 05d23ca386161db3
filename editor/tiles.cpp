// The "Tilemap Edit" tool.
#include "editor/tiles.h"

#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "editor/objects.h"
#include "editor/view.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Calls of editor_update between applications.
constexpr int TILE_PERIOD = 32;
constexpr int CORNERS[4] = {8, 4, 2, 1};

// The neighbours of a painted cell and their corners that touch it.
struct Neighbour {
    int dx, dz, corners;
};
constexpr Neighbour NEIGHBOURS[8] = {
    {-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
    {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8},
};

int editor_tile_corner(int code, int corner)
{
    return code & corner ? code >> 8 & 0xff : code >> 16 & 0xff;
}

// A tile's code, or -1 for a tile outside the table or one whose code names
// no pair of materials (its second material unknown).
static int tile_code(const Terrain *t, int tile)
{
    if (tile < 0 || tile >= t->tile_count || tile >= TERRAIN_TILE_MAX)
        return -1;
    int code = t->tile_transition[tile];
    return code < 0 ? -1 : code;
}

static int corners_match(int code, const int want[4])
{
    for (int k = 0; k < 4; k++)
        if (editor_tile_corner(code, CORNERS[k]) != want[k])
            return 0;
    return 1;
}

static int inside(const Terrain *t, int x, int z)
{
    int n = terrain_tilemap_side(t);
    return x >= 0 && z >= 0 && x < n && z < n;
}

static int set_tile(Terrain *t, int x, int z, int tile)
{
    if (!inside(t, x, z) || t->frozen)
        return 0;
    unsigned char &cell = t->tilemap[(size_t)z * terrain_tilemap_side(t) + x];
    if (cell == tile)
        return 0;
    cell = (unsigned char)tile;
    t->modified = 1;
    return 1;
}

int editor_tile_set_corners(Terrain *t, int x, int z, int m, int corners)
{
    int n = terrain_tilemap_side(t);
    int cx = terrain_clamp_index(x, n), cz = terrain_clamp_index(z, n);
    int code = tile_code(t, t->tilemap[(size_t)cz * n + cx]);
    if (code < 0)
        return 0;
    int want[4], same = 1;
    for (int k = 0; k < 4; k++) {
        want[k] = editor_tile_corner(code, CORNERS[k]);
        if (corners & CORNERS[k]) {
            same &= want[k] == m;
            want[k] = m;
        }
    }
    if (same)
        return 0;
    int tile = editor_tile_match(t, want);
    return tile >= 0 && inside(t, x, z) && set_tile(t, x, z, tile);
}

int editor_tile_match(const Terrain *t, const int want[4])
{
    for (int tile = 0; tile < t->tile_count && tile < TERRAIN_TILE_MAX; tile++) {
        int c = tile_code(t, tile);
        if (c >= 0 && corners_match(c, want))
            return tile;
    }
    return -1;
}

int editor_tile_paint_cell(Terrain *t, int x, int z, int tile, int m)
{
    int changed = set_tile(t, x, z, tile);
    for (const Neighbour &n : NEIGHBOURS)
        changed |= editor_tile_set_corners(t, x + n.dx, z + n.dz, m, n.corners);
    return changed;
}

// Tile m or, among the tiles of its very corner record, one at random.
static int pick_variant(const Terrain *t, int m)
{
    int code = tile_code(t, m), count = 0, chosen = m;
    for (int tile = 0; tile < t->tile_count && tile < TERRAIN_TILE_MAX; tile++)
        if (tile_code(t, tile) == code)
            count++;
    if (count < 2)
        return m;
    int k = rand() % count;
    for (int tile = 0; tile < t->tile_count && tile < TERRAIN_TILE_MAX; tile++)
        if (tile_code(t, tile) == code && k-- == 0)
            chosen = tile;
    return chosen;
}

void editor_tile_paint(Terrain *t, float px, float pz, float radius, int m)
{
    if (tile_code(t, m) < 0 || !(t->cell_size > 0))
        return;
    float cell = t->cell_size;
    int last = t->side - 2;
    auto lo = [&](float v) { return terrain_clamp_index((int)std::floor(v / cell), last + 1); };
    auto hi = [&](float v) { return terrain_clamp_index((int)std::ceil(v / cell), last + 1); };
    int i0 = lo(px - radius), i1 = hi(px + radius), j0 = lo(pz - radius), j1 = hi(pz + radius);
    int changed = 0;
    // Tile cell (x / 2, z / 2) has its centre at the odd grid point (x, z);
    // the last odd point, side - 2, is the last row's and column's.
    for (int z = j0 | 1; z <= j1; z += 2)
        for (int x = i0 | 1; x <= i1; x += 2) {
            if (std::hypot(x * cell - px, z * cell - pz) > radius)
                continue;
            changed |= editor_tile_paint_cell(t, x / 2, z / 2, pick_variant(t, m), m);
        }
    if (!changed)
        return;
    // The neighbours reach one tile (two grid points) past the box.
    ground_relight(t, i0 - 2, j0 - 2, i1 + 2, j1 + 2);
    ground_invalidate(t, i0 - 2, j0 - 2, i1 + 2, j1 + 2);
    editor_note_change();
}

void editor_tile_drag()
{
    float m[2], outer, inner;
    if (!editor_tool_due(TILE_PERIOD) || !editor_mouse_map(m))
        return;
    editor_brush_radii(&outer, &inner);
    editor_tile_paint(g_editor.terrain, m[0], m[1], outer,
                      (int)std::lround(g_editor_widgets.tile.value));
}
