// The ground mesh: a restricted quadtree over the height field, refined each
// frame by the camera's distance against stored level-of-detail values and
// drawn as triangle fans that leave out the edge midpoints a coarser
// neighbour lacks, so that no cracks appear.
#pragma once

struct Terrain;

// Budget of a pass that runs to the end at once.
constexpr int TERRAIN_LOD_UNLIMITED = 2147483647;
// LOD work per frame from terrain_refresh_step.
constexpr int TERRAIN_LOD_FRAME_BUDGET = 1000;

// Advances the level-of-detail pass by up to `budget` work units: 1 when the
// values are up to date (nothing to do, or the pass finished now), 0 when the
// budget ran out. The mesh draws from the last completed pass meanwhile.
int terrain_mesh_update_lod(Terrain *t, int budget);
// Per frame: a budgeted LOD step, then one low-detail texture upload.
void terrain_refresh_step(Terrain *t);
// The whole LOD pass at once, one low-detail upload, and every ring texture
// rebuilt by the next ground update (leaving the editor view).
void terrain_refresh_all(Terrain *t);
// Draws the ground for the camera in t->camera_pos and t->camera_dir, after
// ground_update in the same frame.
void terrain_mesh_draw(Terrain *t);

// Where the fans go in place of GL, for tests: the centre vertex first, then
// the boundary vertices in fan order, with the ground texture bound for it
// and its level (0..5 a ring texture, 6 a level-6 texture). NULL restores
// drawing.
struct MeshFanVertex {
    float pos[3];
    float uv[2];
};
using MeshFanSink = void (*)(void *user, const MeshFanVertex *fan, int count, int texture_level,
                             unsigned texture);
void terrain_mesh_set_fan_sink(MeshFanSink sink, void *user);
