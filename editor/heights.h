// Height queries of the editor and its one way of writing heights: the
// terrain height under a map point, the working heights (the state of the
// last undo snapshot) seen on a coarser level of the grid, and the writes of
// a tool application with what must follow them.
#pragma once

struct Terrain;

// The terrain height at a map point (the triangle rule of terrain_height).
float editor_height_at(const Terrain *t, float x, float z);
// The working heights seen on the grid of level a: cells D = 2^(order - a)
// grid points a side (a from -1, the whole field in one cell, to the order,
// the grid itself), triangles with diagonals alternating by coarse cell.
// Indices outside the grid read the border.
float editor_level_height_at(const Terrain *t, int level, int i, int j);
// The same at a map point (fractional grid coordinates).
float editor_level_height(const Terrain *t, int level, float x, float z);
// The working height of grid point (i, j), clamped to the grid.
float editor_working_height(const Terrain *t, int i, int j);

// Writes one height of a tool application: only inside the grid and when
// the terrain is not frozen, widening its height range and setting its
// modified flag. 1 when written.
int editor_height_write(Terrain *t, int i, int j, float v);
// After an application over the grid points [i0, i1] x [j0, j1]: the
// editor's modified flag (the next snapshot keeps it), "Update needed!",
// the shading of the box relit, the objects on it reseated, the level of
// detail asked to update, the session unsaved.
void editor_heights_changed(Terrain *t, int i0, int j0, int i1, int j1);
// The statues and billboards (not the roost sprites) whose ground reads a
// grid point of [i0, i1] x [j0, j1] stand on the ground as it is now: a
// statue is reseated (a start gate only lifted or lowered, keeping its
// tilt), a billboard's height is its offset over the ground.
void editor_reseat_objects(const Terrain *t, int i0, int j0, int i1, int j1);
