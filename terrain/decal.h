// Ground decals: the 8 x 8 grid over the terrain that lists the decals
// touching each cell, and the marking of the ground textures under a decal
// for composition again whenever it enters or leaves the grid.
#pragma once

struct GrowArray;
struct Terrain;

// The empty decal list, the two query lists and the 64 grid cells.
void decal_init(Terrain *t);
// Marks the ground textures under decal i for composition again.
void decal_invalidate(Terrain *t, int i);
// Invalidates, then enters i in every cell its bounding box touches, keeping
// each cell's list ascending.
void decal_grid_add(Terrain *t, int i);
// Invalidates, then removes i from every cell its bounding box touches.
void decal_grid_remove(Terrain *t, int i);
// Empties all cells and adds every decal in index order.
void decal_grid_rebuild(Terrain *t);
// The decals of every cell the world rectangle touches, ascending and without
// duplicates: a list of int owned by the terrain, valid until the next query
// or grid change.
const GrowArray *decal_query(Terrain *t, float x0, float z0, float x1, float z1);
