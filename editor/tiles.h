// The "Tilemap Edit" tool: painting the "Tile" material under the brush,
// with the neighbouring tiles' corners matched to it over the tile table.
#pragma once

struct Terrain;

// Material of corner bit c (8 low x low z, 4 high x low z, 2 low x high z,
// 1 high x high z) of a tile's transition code.
int editor_tile_corner(int code, int corner);
// Repaints the flagged corners of tile cell (x, z) with material m: the
// cell takes the first tile of the table whose four corners are those
// wanted; with none, or outside the map, it keeps its tile. 1 when changed.
int editor_tile_set_corners(Terrain *t, int x, int z, int m, int corners);
// The first tile of the table whose corner materials (in the order of the
// bits 8, 4, 2, 1) are the wanted four; -1 when none.
int editor_tile_match(const Terrain *t, const int want[4]);
// Cell (x, z) takes `tile` and its eight neighbours material m on the
// corners touching it; nothing outside the map or on frozen ground. 1 when
// any cell changed.
int editor_tile_paint_cell(Terrain *t, int x, int z, int tile, int m);
// One application of the brush at map point (px, pz) with radius R: the
// cells whose centres lie within R take material m (a tile of its corner
// record, drawn at random among equals) and their eight neighbours the
// corners touching them.
void editor_tile_paint(Terrain *t, float px, float pz, float radius, int m);
void editor_tile_drag();
