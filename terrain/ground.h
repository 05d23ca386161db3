// The ground's look: per-vertex lighting, the low-detail shading textures,
// and the ground textures composed at run time from tiles, decals and
// shading: six rings of 4 x 4 textures around the camera (level 0 finest) and
// a grid of level-6 textures over the whole field.
#pragma once

struct Terrain;

constexpr int GROUND_RING_LEVELS = 6;
// The level of the textures that cover the whole field, and the tilemap
// cells a side of each.
constexpr int GROUND_LEVEL6 = 6;
constexpr int GROUND_LEVEL6_CELLS = 64;
// Vertices of one low-detail shading tile's core; each texture also holds 32
// vertices beyond it on every side.
constexpr int GROUND_LOW_DETAIL_CORE = 448;

// Lighting colour of one vertex (column and row clamped to the field), from
// g_lighting: trunc((sun_color x lit + ambient) x 127.5) per channel, 0..255.
void ground_vertex_light(const Terrain *t, int column, int row, int out[3]);
// Recomputes shading over the inclusive vertex rectangle (clamped to the
// field) and marks the low-detail textures over it dirty.
void ground_relight(Terrain *t, int x0, int z0, int x1, int z1);
// Marks dirty the low-detail textures whose texels show the vertex rectangle;
// with the software method, which reads the shading itself, the ground
// textures over it instead.
void ground_mark_low_detail(Terrain *t, int x0, int z0, int x1, int z1);

// The camera cell of a world coordinate: floor(p / cell), held to -side ..
// 2 side so that a far or non-finite camera still gives a usable index.
int ground_camera_cell(const Terrain *t, float p);
// Origin, in blocks of 2^level tilemap cells, of the 4 x 4 window of ring
// `level` around the camera cell (cell_x, cell_z); any level 0..order.
void ground_ring_origin(const Terrain *t, int level, int cell_x, int cell_z, int *ox, int *oz);
// Marks for composition again everything over the inclusive vertex
// rectangle: its level-6 textures dirty, its fresh ring entries stale.
void ground_invalidate(Terrain *t, int c0, int r0, int c1, int r1);

// 1 when the main window (if any) holds a texture_size square, so that a
// texture can be composed in the back buffer and copied.
int ground_copy_fits(int texture_size);
// Generates the framebuffer object of the FBO method and switches the record
// to it, saying so on the message line; 0 when there is none to have.
int ground_use_framebuffer(Terrain *t);

// Load-time GL pieces. count checkerboard placeholders of texture_size with
// squares of `square` pixels at brightness/255, filtered for the render
// method, into ids; all 0 without a context.
void ground_placeholder_textures(Terrain *t, int square, int brightness, unsigned *ids, int count);
// One of them.
unsigned ground_placeholder_texture(Terrain *t, int square, int brightness);
// Creates the T x T low-detail shading textures from shading (hardware methods).
void ground_create_low_detail(Terrain *t);
// 1 / the texel side of the low-detail textures in the last tile column or row.
float ground_low_detail_scale(const Terrain *t);

// Uploads up to count dirty low-detail textures (0 = all), round robin, and
// marks the ground textures over each for composition again.
void ground_update_low_detail(Terrain *t, int count);
// Per-frame upkeep before the mesh is drawn: renders the dirty level-6
// textures, moves the ring windows with the camera in t->camera_pos and
// composes at most one ring texture. Leaves its own viewport and projection
// and the depth test off.
void ground_update(Terrain *t);
// Composes the S x S tilemap cells from (x0, z0) into the target texture.
void ground_render_texture(Terrain *t, int x0, int z0, int S, unsigned target);
// Pieces per side a decal is drawn in with the ATI work-around on.
int ground_decal_pieces(float size);
