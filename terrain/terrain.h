// The ground of the loaded track: the height field and everything derived
// from it, in one static record, with the geometric queries every other
// subsystem uses and the track's terrain files.
#pragma once
#include <cstdint>

#include "assets/mem.h"
#include "terrain/tile.h"

struct DataStream;

constexpr int TERRAIN_TILE_MAX = 256;
constexpr int TERRAIN_CELL_UNSET = -1000000;
constexpr int TERRAIN_RENDER_SOFTWARE = 1;
constexpr int TERRAIN_RENDER_COPY = 2;
constexpr int TERRAIN_RENDER_FBO = 3;
constexpr int TERRAIN_SOFT_BUFFER_SIZE = 4194304;
constexpr int TERRAIN_DECAL_GRID = 8;
// Orders a "terrain.hf" may give: the level-6 ground textures need at least
// 64 tilemap cells a side, and above 11 the tables pass a gigabyte.
constexpr int TERRAIN_ORDER_MIN = 6;
constexpr int TERRAIN_ORDER_MAX = 11;
// Offset from the computed light that a rut darkens a vertex toward.
constexpr int TERRAIN_RUT_TINT[3] = {-32, -64, -64};

// A ground decal. `name` is the image name as read, kept even when the image
// failed to load, so that saving writes the decal back.
struct Decal {
    unsigned char *pixels; // RGBA mip chain (software method), else NULL
    int32_t width, height;
    unsigned texture;      // hardware methods, else 0
    float x, z;
    float angle;
    float size;
    float aspect;
    float sin_angle, cos_angle;
    const char *name;      // interned
};

struct Terrain {
    float *heights;              // side x side, row-major by z
    float *lod_values;           // one per quadtree node
    float *lod_values_next;
    unsigned *low_detail_textures; // T x T; NULL with the software method
    unsigned char *shading;      // side x side x 3, half intensity (128 = full light)
    unsigned char *shadows;      // side x side, 0 none .. 255 full
    unsigned char *tilemap;      // N x N, rows by z, each below tile_count
    unsigned char *node_active;  // one bit per node
    unsigned char *low_detail_dirty; // T x T bits
    unsigned char *level6_dirty;     // G x G bits
    GrowArray decals;            // of Decal; items NULL when the track has no "decals"
    GrowArray decal_grid[TERRAIN_DECAL_GRID][TERRAIN_DECAL_GRID]; // of int, rows by z
    GrowArray decal_query_list, decal_merge_list;
    unsigned ring_textures[6][4][4];
    unsigned *level6_textures;   // G x G
    int ring_valid[6][4][4];
    int ring_stale[6][4][4];
    int32_t texture_size = 128;
    int32_t render_method;
    uint32_t framebuffer;
    float size;
    float cell_size;
    float tile_size;
    float camera_pos[3];
    float camera_dir[3];
    float detail;
    float max_height, min_height;
    float friction_coef[TERRAIN_TILE_MAX][8], friction_key[TERRAIN_TILE_MAX][8];
    float roll_coef[TERRAIN_TILE_MAX][8][2];
    float roll_key[TERRAIN_TILE_MAX][8];
    RoostType roost_types[TERRAIN_TILE_MAX][4];
    float low_detail_scale;
    int32_t order;
    int32_t side;
    int32_t camera_cell_x = TERRAIN_CELL_UNSET, camera_cell_z = TERRAIN_CELL_UNSET;
    unsigned tile_textures[TERRAIN_TILE_MAX];
    unsigned char *tile_pixels[TERRAIN_TILE_MAX];
    int32_t tile_width[TERRAIN_TILE_MAX], tile_height[TERRAIN_TILE_MAX];
    int32_t tile_transition[TERRAIN_TILE_MAX];
    int32_t tile_count;
    int32_t ground_polygon_count;
    int32_t compose_quad_count;
    int32_t view_octant;
    int32_t low_detail_count;
    int32_t lod_request;         // raised by 1 by the editor after it changes heights
    float lod_max_error;
    int32_t lod_done, lod_budget, lod_level, lod_x, lod_z, lod_phase, lod_row;
    unsigned char soft_buffer[TERRAIN_SOFT_BUFFER_SIZE];
    int32_t low_detail_next;
    int32_t frame_count;
    int32_t modified;
    int32_t frozen;
    // Ours beyond the shared layout: the directory the record was loaded from
    // (terrain_save writes back there) and each tile's image name as read.
    const char *dir;                         // interned; NULL when cleared
    const char *tile_names[TERRAIN_TILE_MAX]; // interned, "" when none
};

// The one terrain record.
extern Terrain *g_terrain;

// Derived from the settings and the command line at start-up; a default
// config's values until then.
extern float g_terrain_detail;         // geometric error scale of the mesh
extern int g_ground_texture_size;      // ground texture side in texels
extern int g_ground_texture_reduction; // ground texture levels dropped, 0..10
void terrain_set_detail(float detail);
void terrain_set_ground_texture_size(int texels);
void terrain_set_ground_texture_reduction(int levels);

// The race tick that seeds the dithered rounding of the rut darkening. The
// race code writes it every tick; terrain cannot read the race itself.
extern int g_terrain_dither_tick;
void terrain_set_tick(int tick);
// A frozen terrain keeps its heights (a network race: every client's ground
// stays the server's); the roost still relights and darkens it.
void terrain_set_frozen(Terrain *t, int on);

// A vertex (or tile) index held to 0..side-1.
inline int terrain_clamp_index(int i, int side) { return i < 0 ? 0 : i >= side ? side - 1 : i; }

// Sizes derived from the order n.
inline int terrain_tilemap_side(const Terrain *t) { return 1 << t->order; }
inline int terrain_node_count(const Terrain *t) { return (4 << (2 * t->order)) / 3; }
inline int terrain_level6_side(const Terrain *t) { return 1 << (t->order - 6); }

// Queries: read cell_size, side and heights only; points outside the field
// take the nearest border vertices.
float terrain_height(const Terrain *t, float x, float z);
// Upward normal of the triangle under (x, z); its y is cell_size squared.
void terrain_normal(const Terrain *t, float x, float z, float out[3]);
// Row-major orientation of an object on g_terrain's ground at (x, z) turned
// by heading about +y. heading >= 3.25: identity; heading <= -2 pi: upright.
void terrain_orient_object(float out[9], float x, float z, float heading);
// Raises (amount > 0) or lowers the ground around (x, z) by amount feet in all,
// spread over 16 vertices; relights them and darkens them as a rut. A frozen
// terrain keeps its heights but still shows the rut.
void terrain_deform(Terrain *t, float x, float z, float amount);
// Moves the shading of one vertex toward target, an offset from its light.
void terrain_tint_vertex(Terrain *t, int column, int row, float factor, const int target[3]);

// Track files. dir is a data-file name prefix ("@rabbithill") or a plain path.
// method: TERRAIN_RENDER_*. 1 on success; on failure the record is freed.
int terrain_load(Terrain *t, const char *dir, int method);
// Writes "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap"
// and, with a decal list, "decals" into the directory the record was loaded
// from or made for. Every file goes to a temporary first; they are put in
// place, the header last, only when all were written, and a file that cannot
// be put in place undoes the others, so a failed save changes nothing.
int terrain_save(Terrain *t);
// The pieces of terrain_save for a caller saving more files with them: the
// names in order, names[0] being "terrain.hf", which goes in place last (at
// most TERRAIN_SAVE_FILES); their count.
constexpr int TERRAIN_SAVE_FILES = 6;
int terrain_save_names(const Terrain *t, const char **names);
// Writes those files into open safe-write streams, parallel to the names,
// after recomputing the height range; -1 when all were written, else the
// index of the first that failed.
int terrain_write_files(Terrain *t, DataStream *const *files);
// Lowest and highest of the current heights (the record's own range may be
// stale after edits).
void terrain_height_range(const Terrain *t, float *min, float *max);
// The heights as a 16-bit grey PNG at a plain path: min maps to 0, max to
// 65535 (all 0 when max is not above min). 1 on success.
int terrain_write_height_png(const Terrain *t, const char *path, float min, float max);
void terrain_free(Terrain *t);
// A new flat record at height 0 for the editor and the generator: full light
// (shading 128), no shadow, tile 0 everywhere, no tiles and no decal list.
// 0 when the order or the cell size is out of range.
int terrain_create(Terrain *t, int order, float cell_size, const char *dir);
// An image named in a track file as the record's render method draws it: the
// RGBA mip chain (software method) or a texture; all zero when the name is
// empty, refused or does not load.
void track_load_image(const Terrain *t, const char *name, unsigned char **pixels, int32_t *width,
                      int32_t *height, unsigned *texture);
