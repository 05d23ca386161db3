// Ground lighting: the per-vertex shading computed from the sun, the ambient
// light and the shadows. (The ground texture rings and their composition
// join this module with the ground drawing.)
#pragma once

struct Terrain;

// Lighting colour of one vertex (column and row clamped to the field), from
// g_lighting: trunc((sun_color x lit + ambient) x 127.5) per channel, 0..255.
void ground_vertex_light(const Terrain *t, int column, int row, int out[3]);
// Recomputes shading over the inclusive vertex rectangle (clamped to the
// field) and marks the low-detail textures over it dirty.
void ground_relight(Terrain *t, int x0, int z0, int x1, int z1);
// Marks dirty the low-detail textures whose tiles the vertex rectangle touches.
void ground_mark_low_detail(Terrain *t, int x0, int z0, int x1, int z1);
