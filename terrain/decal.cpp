// The decal grid and the invalidation of the ground under a decal.
#include "terrain/decal.h"

#include <cmath>
#include <cstring>

#include "assets/mem.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Finds the decals near a piece of ground through a coarse grid whose cells list decal indices,
// and has the ground composed again where a decal enters or leaves. Adding and removing share one
// walk, which works out the cells from the decal's present fields. A decal therefore has to be
// removed before it is moved, turned or resized, and added again afterwards. The cell lists stay
// ascending because decal_query merges them in that order.
constexpr int GRID = TERRAIN_DECAL_GRID;

void decal_init(Terrain *t)
{
    mem_array_init(&t->decals, sizeof(Decal));
    mem_array_init(&t->decal_query_list, sizeof(int));
    mem_array_init(&t->decal_merge_list, sizeof(int));
    for (auto &row : t->decal_grid)
        for (GrowArray &cell : row)
            mem_array_init(&cell, sizeof(int));
}

static const Decal *decal_at(const Terrain *t, int i)
{
    return (const Decal *)mem_array_at(&t->decals, i);
}

// Half extents of the decal's axis-aligned bounding box.
static void decal_extent(const Decal *d, float *ex, float *ez)
{
    // Half the width and half the height, then turned. Size 10 and aspect 2 give 10 and 5; a
    // quarter turn (cos 0, sin 1) makes the extents 5 in x and 10 in z.
    float hu = d->aspect * d->size / 2.0f, hv = d->size / 2.0f;
    *ex = std::fabs(hu * d->cos_angle) + std::fabs(hv * d->sin_angle);
    *ez = std::fabs(hv * d->cos_angle) + std::fabs(hu * d->sin_angle);
}

// The grid column (or row) of a world coordinate, clamped to 0..7.
static int decal_cell(const Terrain *t, float p)
{
    float c = std::floor((float)GRID * p / t->size);
    // The negated test sends NaN to cell 0, and both limits are applied before the cast. On a
    // terrain of size 1024, p = 300 gives 8 x 300 / 1024 = 2.34, cell 2.
    return !(c >= 0.0f) ? 0 : c > (float)(GRID - 1) ? GRID - 1 : (int)c;
}

// A world coordinate as a vertex index, held a little outside the field.
static int vertex_index(const Terrain *t, float p)
{
    float v = std::trunc(p / t->cell_size);
    float lo = (float)-t->side, hi = (float)(2 * t->side);
    // The range reaches one field width beyond each side, so a box off the terrain keeps indices
    // outside it instead of being pulled onto the border. NaN becomes -side.
    return !(v > lo) ? -t->side : v > hi ? 2 * t->side : (int)v;
}

void decal_invalidate(Terrain *t, int i)
{
    const Decal *d = decal_at(t, i);
    if (!d)
        return;
    float ex, ez;
    decal_extent(d, &ex, &ez);
    ground_invalidate(t, vertex_index(t, d->x - ex), vertex_index(t, d->z - ez),
                      vertex_index(t, d->x + ex), vertex_index(t, d->z + ez));
}

struct CellRange {
    int c0, r0, c1, r1;
};

static CellRange decal_cells(const Terrain *t, const Decal *d)
{
    float ex, ez;
    decal_extent(d, &ex, &ez);
    return {decal_cell(t, d->x - ex), decal_cell(t, d->z - ez), decal_cell(t, d->x + ex),
            decal_cell(t, d->z + ez)};
}

// Inserts i after every entry not greater than it; a list that cannot grow
// stays without it.
static void cell_insert(GrowArray *cell, int i)
{
    if (!mem_array_push(cell, &i))
        return;
    // Fetched after the push, since growing the list may move its items.
    int *items = (int *)cell->items;
    int at = cell->count - 1;
    // The pushed copy only makes room; larger entries move up over it. Inserting 4 into 2, 5, 9
    // moves 9 and 5 and gives 2, 4, 5, 9.
    while (at > 0 && items[at - 1] > i) {
        items[at] = items[at - 1];
        at--;
    }
    items[at] = i;
}

static void cell_remove(GrowArray *cell, int i)
{
    const int *items = (const int *)cell->items;
    for (int k = 0; k < cell->count; k++)
        if (items[k] == i) {
            mem_array_erase(cell, k);
            return;
        }
}

// Invalidates decal i, then applies op to every cell its bounding box touches.
static void decal_grid_change(Terrain *t, int i, void (*op)(GrowArray *, int))
{
    const Decal *d = decal_at(t, i);
    if (!d)
        return;
    decal_invalidate(t, i);
    CellRange r = decal_cells(t, d);
    // The ranges are clamped, so a decal beyond the terrain is listed in border cells. Queries
    // clamp the same way and still find it.
    for (int z = r.r0; z <= r.r1; z++)
        for (int x = r.c0; x <= r.c1; x++)
            op(&t->decal_grid[z][x], i);
}

void decal_grid_add(Terrain *t, int i)
{
    decal_grid_change(t, i, cell_insert);
}

void decal_grid_remove(Terrain *t, int i)
{
    decal_grid_change(t, i, cell_remove);
}

void decal_grid_rebuild(Terrain *t)
{
    for (auto &row : t->decal_grid)
        for (GrowArray &cell : row)
            cell.count = 0;
    // In index order each insertion lands at the end of its cell, so nothing has to be moved.
    for (int i = 0; i < t->decals.count; i++)
        decal_grid_add(t, i);
}

// out = a merged with b, both ascending, equal entries once.
static void merge_lists(const GrowArray *a, const GrowArray *b, GrowArray *out)
{
    out->count = 0;
    const int *pa = (const int *)a->items, *pb = (const int *)b->items;
    int i = 0, j = 0;
    // Takes the smaller head each time, and on a tie advances both: 1, 4 and 2, 4 give 1, 2, 4. A
    // list out of order would let duplicates through.
    while (i < a->count || j < b->count) {
        int v;
        if (j >= b->count || (i < a->count && pa[i] < pb[j]))
            v = pa[i++];
        else if (i >= a->count || pb[j] < pa[i])
            v = pb[j++];
        else {
            v = pa[i++];
            j++;
        }
        mem_array_push(out, &v);
    }
}

const GrowArray *decal_query(Terrain *t, float x0, float z0, float x1, float z1)
{
    int c0 = decal_cell(t, x0), c1 = decal_cell(t, x1);
    int r0 = decal_cell(t, z0), r1 = decal_cell(t, z1);
    // Within one cell the cell's own list is returned without a copy, so it changes with the grid.
    if (c0 == c1 && r0 == r1)
        return &t->decal_grid[r0][c0];
    GrowArray *result = &t->decal_query_list, *other = &t->decal_merge_list;
    result->count = other->count = 0;
    for (int z = r0; z <= r1; z++)
        for (int x = c0; x <= c1; x++) {
            // merge_lists empties its output first, so the output cannot be one of the inputs. The
            // two lists swap roles after each cell, and the number of cells decides which one is
            // returned.
            merge_lists(result, &t->decal_grid[z][x], other);
            GrowArray *swap = result;
            result = other;
            other = swap;
        }
    return result;
}
