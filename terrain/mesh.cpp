// The terrain mesh: the resumable level-of-detail pass over the quadtree and
// the per-frame refinement and fan drawing.
#include "terrain/mesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/glcaps.h"
#include "assets/model.h"
#include "assets/task.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Fan directions around a node centre as (column, row) offsets in units of
// half the node: even ones are edge midpoints, odd ones corners.
static constexpr int DIRS[8][2] = {
    {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1},
};
// Per camera quadrant of a node: its children nearest first, and the
// direction that starts the sector of the first.
static constexpr int CHILD_ORDER[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
static constexpr int QUADRANT_BASE[4] = {0, 6, 2, 4};
// First direction and count of the one fan of a child mask that has one.
static constexpr int MASK_FAN[16][2] = {
    {0, 0}, {2, 7}, {0, 0}, {2, 5}, {0, 0}, {4, 5}, {0, 0}, {4, 3},
    {6, 7}, {0, 0}, {0, 5}, {2, 3}, {6, 5}, {6, 3}, {0, 3}, {0, 0},
};
constexpr int FAN_MAX = 10;
constexpr int LEVEL_MAX = TERRAIN_ORDER_MAX + 1;

static MeshFanSink s_sink;
static void *s_sink_user;
// The last bound ground texture and its level; level -1 forgets it.
static unsigned s_bound_texture;
static int s_bound_level;
static int s_arrays;
// Ring window origins of every level for this frame's camera cell.
static int s_origin_x[LEVEL_MAX], s_origin_z[LEVEL_MAX];
// The vertex-array buffers; the colours are not drawn by the fans.
static float s_positions[FAN_MAX][3];
static float s_texcoords[FAN_MAX][2];
static unsigned char s_colours[FAN_MAX][4];

void terrain_mesh_set_fan_sink(MeshFanSink sink, void *user)
{
    s_sink = sink;
    s_sink_user = user;
}

static inline int node_index(int level, int x, int z)
{
    return (((1 << (2 * level)) - 1) / 3) + (z << level) + x;
}

static inline int node_active(const Terrain *t, int level, int x, int z)
{
    int i = node_index(level, x, z);
    return t->node_active[i >> 3] >> (i & 7) & 1;
}

static inline void set_active(Terrain *t, int level, int x, int z)
{
    int i = node_index(level, x, z);
    t->node_active[i >> 3] |= (unsigned char)(1 << (i & 7));
}

static inline float vertex_height(const Terrain *t, int column, int row)
{
    return t->heights[(size_t)row * t->side + column];
}

// Half a node's side in vertices.
static inline int node_half(const Terrain *t, int level)
{
    return (t->side - 1) >> (level + 1);
}

// ---- Level-of-detail values ----

// One triangle of a node's error scan: corner A, its neighbour B along the
// row (column step sx) and D along the column (row step sz).
struct ScanTriangle {
    int column, row, sx, sz;
};

static ScanTriangle scan_triangle(const Terrain *t, int level, int x, int z, int phase)
{
    int w = 2 * node_half(t, level);
    int left = x * w, right = left + w, top = z * w, bottom = top + w;
    if (((x ^ z) & 1) == 0)
        return phase == 0 ? ScanTriangle{left, top, 1, 1} : ScanTriangle{right, bottom, -1, -1};
    return phase == 0 ? ScanTriangle{left, bottom, 1, -1} : ScanTriangle{right, top, -1, 1};
}

// The largest error of a triangle's rows first..last, or `top` when larger.
// Row i runs over n = w - i + 1 vertices; its plane is base_i + offset[k] at
// vertex k of the row, with base_i = ha + i dd / w. max keeps the running
// value on a tie or a NaN as the plain comparison does, so every lane order
// gives the same maximum.
struct RowScan {
    const float *heights; // vertex k of row i at heights[i * row_step + k + i * first_step]
    ptrdiff_t row_step, first_step;
    const float *offsets; // offset of vertex k of row i at offsets[k + i * first_step]
    float ha, dd, inv_w;
    int w;
};

// The scan of a node's triangle. A row's plane steps by j db / w from its
// base: a table by column in `offsets` (w + 1 of them), so that a row reads
// heights and offsets both left to right.
static RowScan row_scan(const Terrain *t, int level, int x, int z, int phase, float *offsets)
{
    int w = 2 * node_half(t, level);
    float inv_w = 1.0f / (float)w;
    ScanTriangle s = scan_triangle(t, level, x, z, phase);
    float ha = vertex_height(t, s.column, s.row);
    float db = vertex_height(t, s.column + s.sx * w, s.row) - ha;
    float dd = vertex_height(t, s.column, s.row + s.sz * w) - ha;
    // Column k from the node's left edge: k = j, or w - j right to left,
    // where row i's vertices are columns i .. w.
    for (int j = 0; j <= w; j++)
        offsets[s.sx > 0 ? j : w - j] = (float)j * db * inv_w;
    int left = s.sx > 0 ? s.column : s.column - w;
    return {t->heights + (size_t)s.row * t->side + left, (ptrdiff_t)s.sz * t->side,
            s.sx > 0 ? 0 : 1, offsets, ha, dd, inv_w, w};
}

static float scan_rows(const RowScan &r, int first, int last, float top)
{
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 m = _mm_set1_ps(top);
#endif
    for (int i = first; i <= last; i++) {
        // w is a power of two: times 1 / w is the same float as over w.
        float base = r.ha + (float)i * r.dd * r.inv_w;
        const float *h = r.heights + i * (r.row_step + r.first_step);
        const float *offset = r.offsets + i * r.first_step;
        int n = r.w - i + 1, k = 0;
#if defined(__SSE2__)
        __m128 b = _mm_set1_ps(base);
        for (; k + 4 <= n; k += 4) {
            __m128 plane = _mm_add_ps(b, _mm_loadu_ps(offset + k));
            __m128 e = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(h + k), plane), magnitude);
            m = _mm_max_ps(e, m);
        }
#endif
        for (; k < n; k++) {
            float e = std::fabs(h[k] - (base + offset[k]));
            if (e > top)
                top = e;
        }
    }
#if defined(__SSE2__)
    float lanes[4];
    _mm_storeu_ps(lanes, m);
    for (float v : lanes)
        if (v > top)
            top = v;
#endif
    return top;
}

// Scans the current node's two triangles from the saved phase and row; 0 when
// the budget ran out, the place kept for the next call. Each row costs the
// budget w - (i + 1) and the budget is checked after every row; when it
// cannot run out within the triangle the rows go in one scan.
static int lod_measure(Terrain *t)
{
    float offsets[(2 << TERRAIN_ORDER_MAX) + 1];
    int w = 2 * node_half(t, t->lod_level);
    for (; t->lod_phase < 2; t->lod_phase++, t->lod_row = 0) {
        RowScan r = row_scan(t, t->lod_level, t->lod_x, t->lod_z, t->lod_phase, offsets);
        t->lod_budget -= 10;
        int from = t->lod_row;
        // The budget is lowest after row w - 1: rows from..w - 1 cost
        // (w - 1 - from)(w - from) / 2 together, row w gives one back.
        int64_t rows = (int64_t)(w - 1 - from) * (w - from) / 2;
        int64_t peak = from < w ? rows : -1;
        if (from <= w && (int64_t)t->lod_budget - peak >= 0) {
            t->lod_max_error = scan_rows(r, from, w, t->lod_max_error);
            t->lod_budget -= (int)(rows - 1);
            t->lod_row = w + 1;
            continue;
        }
        while (t->lod_row <= w) {
            int i = t->lod_row;
            t->lod_max_error = scan_rows(r, i, i, t->lod_max_error);
            t->lod_row++;
            t->lod_budget -= w - (i + 1);
            if (t->lod_budget < 0)
                return 0;
        }
    }
    t->lod_phase = 0;
    return 1;
}

// The value of a measured node: its own distance term, at coarser levels
// raised to cover its children and reach the neighbours of its children, so
// that refined neighbours never differ by more than one level. reach is the
// field's size over 2^level, fine_reach over 2^(level + 1).
static void lod_store(Terrain *t, int level, int x, int z, float error, float reach,
                      float fine_reach)
{
    double k = error / t->detail + reach * 0.7071067811865476;
    double value = k * k;
    if (level < t->order) {
        static constexpr int AROUND[8][2] = {
            {0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0},
        };
        int fine = level + 1, count = 1 << fine, cx = 2 * x, cz = 2 * z;
        const float *next = t->lod_values_next;
        double around = 0.0;
        for (const auto &a : AROUND) {
            int nx = cx + a[0], nz = cz + a[1];
            if (nx >= 0 && nz >= 0 && nx < count && nz < count)
                around = std::max(around, (double)next[node_index(fine, nx, nz)]);
        }
        double r = std::sqrt(around) + fine_reach * 3.1622776985168457 * 0.50048828125;
        value = std::max(value, r * r);
        for (int c = 0; c < 4; c++)
            value = std::max(value, (double)next[node_index(fine, cx + (c & 1), cz + (c >> 1))]);
    }
    t->lod_values_next[node_index(level, x, z)] = (float)value;
}

// ---- The whole pass at once ----
//
// When the budget cannot run out, a pass from its start measures every node
// first, the rows of nodes of a level in chunks shared by a few threads (the
// nodes read only heights), then stores the values from the finest level up.
// The values and the budget left are those of the resumable pass.

// A level's rows of nodes go in this many chunks (fewer where it has fewer
// rows): each scans about an eighth of the field.
constexpr int LOD_CHUNKS_PER_LEVEL = 8;
constexpr unsigned LOD_THREADS_MAX = 4;
// Below this order a pass is too short to be worth the threads.
constexpr int LOD_THREADS_ORDER = 8;

// The budget a whole pass takes: per triangle 10, then its rows, of which
// row i costs w - (i + 1).
static int64_t lod_pass_cost(const Terrain *t)
{
    int64_t cost = 0;
    for (int level = 0; level <= t->order; level++) {
        int64_t w = 2 * node_half(t, level);
        cost += ((int64_t)1 << (2 * level)) * 2 * (9 + (w - 1) * w / 2);
    }
    return cost;
}

struct LodChunk {
    int level, z0, z1;
};

struct LodShare {
    Terrain *t;
    float *errors; // by node index
    std::vector<LodChunk> chunks;
    std::atomic<size_t> next{0};
};

static void lod_measure_chunk(LodShare &share, const LodChunk &c, float *offsets)
{
    const Terrain *t = share.t;
    int count = 1 << c.level, w = 2 * node_half(t, c.level);
    for (int z = c.z0; z < c.z1; z++)
        for (int x = 0; x < count; x++) {
            float error = 0.0f;
            for (int phase = 0; phase < 2; phase++)
                error = scan_rows(row_scan(t, c.level, x, z, phase, offsets), 0, w, error);
            share.errors[node_index(c.level, x, z)] = error;
        }
}

static void lod_measure_share(LodShare &share)
{
    std::vector<float> offsets((2 << TERRAIN_ORDER_MAX) + 1);
    for (size_t i; (i = share.next.fetch_add(1)) < share.chunks.size();)
        lod_measure_chunk(share, share.chunks[i], offsets.data());
}

// 1 when the pass was done whole; 0 leaves it to the resumable one.
static int lod_pass_whole(Terrain *t)
{
    int64_t left = (int64_t)t->lod_budget - lod_pass_cost(t);
    // The resumable pass checks its budget before a triangle's rows against
    // what they cost: the last check passes when one unit is left at the end.
    if (left < 1 || t->lod_level != t->order || t->lod_x || t->lod_z || t->lod_phase ||
        t->lod_row || t->lod_max_error != 0.0f)
        return 0;
    LodShare share;
    share.t = t;
    share.errors = (float *)malloc((size_t)terrain_node_count(t) * sizeof(float));
    if (!share.errors)
        return 0;
    // Coarse levels first, so the largest chunks are not left to the end.
    for (int level = 0; level <= t->order; level++) {
        int count = 1 << level, step = std::max(count / LOD_CHUNKS_PER_LEVEL, 1);
        for (int z = 0; z < count; z += step)
            share.chunks.push_back({level, z, std::min(z + step, count)});
    }
    unsigned helpers = 0;
    if (t->order >= LOD_THREADS_ORDER)
        helpers = std::clamp(std::thread::hardware_concurrency(), 1u, LOD_THREADS_MAX) - 1;
    {
        Task tasks[LOD_THREADS_MAX];
        for (unsigned i = 0; i < helpers; i++)
            tasks[i].start([&share] { lod_measure_share(share); });
        lod_measure_share(share);
    }
    for (int level = t->order; level >= 0; level--) {
        int count = 1 << level;
        float reach = std::ldexp(t->size, -level);
        float fine_reach = std::ldexp(t->size, -(level + 1));
        for (int z = 0; z < count; z++)
            for (int x = 0; x < count; x++)
                lod_store(t, level, x, z, share.errors[node_index(level, x, z)], reach,
                          fine_reach);
    }
    free(share.errors);
    t->lod_budget = (int)left;
    return 1;
}

int terrain_mesh_update_lod(Terrain *t, int budget)
{
    if (!t->lod_values || !t->lod_values_next)
        return 1;
    if (t->lod_done >= 0) {
        if (t->lod_done == t->lod_request)
            return 1;
        t->lod_done = -t->lod_request; // a request raised meanwhile waits for the next pass
    }
    t->lod_budget = budget;
    if (!lod_pass_whole(t))
        for (; t->lod_level >= 0; t->lod_level--, t->lod_z = 0) {
            int count = 1 << t->lod_level;
            float reach = std::ldexp(t->size, -t->lod_level);
            float fine_reach = std::ldexp(t->size, -(t->lod_level + 1));
            for (; t->lod_z < count; t->lod_z++, t->lod_x = 0)
                for (; t->lod_x < count; t->lod_x++) {
                    if (!lod_measure(t))
                        return 0;
                    lod_store(t, t->lod_level, t->lod_x, t->lod_z, t->lod_max_error, reach,
                              fine_reach);
                    t->lod_max_error = 0.0f;
                }
        }
    t->lod_level = t->order;
    t->lod_x = t->lod_z = t->lod_phase = t->lod_row = 0;
    t->lod_done = -t->lod_done;
    std::swap(t->lod_values, t->lod_values_next);
    return 1;
}

void terrain_refresh_step(Terrain *t)
{
    terrain_mesh_update_lod(t, TERRAIN_LOD_FRAME_BUDGET);
    ground_update_low_detail(t, 1);
}

void terrain_refresh_all(Terrain *t)
{
    terrain_mesh_update_lod(t, TERRAIN_LOD_UNLIMITED);
    ground_update_low_detail(t, 1);
    t->camera_cell_x = TERRAIN_CELL_UNSET;
}

// ---- Refinement ----

// The ring windows around the camera, forced open at every level, each grown
// by one node where it would end flush with the finer window inside it.
static void force_windows(Terrain *t)
{
    int n = t->order;
    int px0 = -1, pz0 = -1, px1 = -1, pz1 = -1;
    for (int level = n; level >= 1; level--) {
        int ox = s_origin_x[n - level], oz = s_origin_z[n - level], count = 1 << level;
        int x0 = std::max(2 * ox == px0 ? ox - 1 : ox, 0);
        int z0 = std::max(2 * oz == pz0 ? oz - 1 : oz, 0);
        int x1 = std::min(2 * (ox + 4) == px1 ? ox + 5 : ox + 4, count);
        int z1 = std::min(2 * (oz + 4) == pz1 ? oz + 5 : oz + 4, count);
        for (int z = z0; z < z1; z++)
            for (int x = x0; x < x1; x++)
                set_active(t, level, x, z);
        px0 = x0;
        px1 = x1;
        pz0 = z0;
        pz1 = z1;
    }
}

static void terrain_mesh_refine(Terrain *t, int level, int x, int z)
{
    int half = node_half(t, level);
    float dx = (float)((2 * x + 1) * half) * t->cell_size - t->camera_pos[0];
    float dz = (float)((2 * z + 1) * half) * t->cell_size - t->camera_pos[2];
    if (!(t->lod_values[node_index(level, x, z)] > dx * dx + dz * dz))
        return;
    set_active(t, level, x, z);
    if (level == t->order)
        return;
    for (int c = 0; c < 4; c++)
        terrain_mesh_refine(t, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
}

// ---- Drawing ----

// The finest valid ring texture holding the node, else its level-6 texture.
static int texture_level(const Terrain *t, int level, int x, int z)
{
    int n = t->order, cx = x << (n - level), cz = z << (n - level);
    for (int r = std::max(n - level, std::max(g_ground_texture_reduction, 0));
         r < GROUND_RING_LEVELS; r++) {
        int i = (cx >> r) - s_origin_x[r], j = (cz >> r) - s_origin_z[r];
        if (i >= 0 && i < 4 && j >= 0 && j < 4 && t->ring_valid[r][j][i])
            return r;
    }
    return GROUND_LEVEL6;
}

static void terrain_mesh_bind_texture(const Terrain *t, int level, int x, int z, int tl)
{
    int n = t->order, cx = x << (n - level), cz = z << (n - level);
    unsigned tex;
    if (tl < GROUND_LEVEL6)
        tex = t->ring_textures[tl][((cz >> tl) - s_origin_z[tl]) & 3]
                              [((cx >> tl) - s_origin_x[tl]) & 3];
    else
        tex = t->level6_textures[(cz >> GROUND_LEVEL6) * terrain_level6_side(t) +
                                 (cx >> GROUND_LEVEL6)];
    if (tex == s_bound_texture && tl == s_bound_level)
        return;
    s_bound_texture = tex;
    s_bound_level = tl;
    if (s_sink)
        return;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// The vertices of a fan around the node centre over `count` directions from
// `first`; an edge midpoint only where the neighbour across it is refined as
// far, or missing. Their number.
static int fan_vertices(Terrain *t, int level, int x, int z, int first, int count, int tl,
                        MeshFanVertex *v)
{
    int half = node_half(t, level), nodes = 1 << level;
    int centre_c = (2 * x + 1) * half, centre_r = (2 * z + 1) * half;
    int block = 2 << tl;
    int c0 = centre_c / block * block, r0 = centre_r / block * block;
    float cell = t->cell_size, scale = 1.0f / (float)block;
    int used = 0;
    auto emit = [&](int c, int r) {
        v[used++] = {{(float)c * cell, vertex_height(t, c, r), (float)r * cell},
                     {(float)(c - c0) * scale, (float)(r - r0) * scale}};
    };
    emit(centre_c, centre_r);
    for (int k = 0; k < count; k++) {
        int d = (first + k) & 7;
        if ((d & 1) == 0) {
            int nx = x + DIRS[d][0], nz = z + DIRS[d][1];
            if (nx >= 0 && nz >= 0 && nx < nodes && nz < nodes && !node_active(t, level, nx, nz))
                continue;
        }
        emit(centre_c + DIRS[d][0] * half, centre_r + DIRS[d][1] * half);
        t->ground_polygon_count++;
    }
    return used;
}

static void terrain_mesh_fan_array(Terrain *t, int level, int x, int z, int first, int count,
                                   int tl)
{
    MeshFanVertex v[FAN_MAX];
    int used = fan_vertices(t, level, x, z, first, count, tl, v);
    for (int i = 0; i < used; i++) {
        memcpy(s_positions[i], v[i].pos, sizeof v[i].pos);
        memcpy(s_texcoords[i], v[i].uv, sizeof v[i].uv);
    }
    glDrawArrays(GL_TRIANGLE_FAN, 0, used);
}

static void terrain_mesh_fan_immediate(Terrain *t, int level, int x, int z, int first, int count,
                                       int tl)
{
    MeshFanVertex v[FAN_MAX];
    int used = fan_vertices(t, level, x, z, first, count, tl, v);
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < used; i++) {
        glTexCoord2fv(v[i].uv);
        glVertex3fv(v[i].pos);
    }
    glEnd();
}

static void fan(Terrain *t, int level, int x, int z, int first, int count, int tl)
{
    if (s_sink) {
        MeshFanVertex v[FAN_MAX];
        int used = fan_vertices(t, level, x, z, first, count, tl, v);
        s_sink(s_sink_user, v, used, s_bound_level, s_bound_texture);
    } else if (s_arrays) {
        terrain_mesh_fan_array(t, level, x, z, first, count, tl);
    } else {
        terrain_mesh_fan_immediate(t, level, x, z, first, count, tl);
    }
}

static void terrain_mesh_draw_node(Terrain *t, int level, int x, int z);

// The node's own fans over the sectors of its inactive children, with the
// active children drawn between them in the order that keeps fans whole.
static void draw_by_mask(Terrain *t, int level, int x, int z, int mask, int q)
{
    const int *order = CHILD_ORDER[q];
    int base = QUADRANT_BASE[q], tl = texture_level(t, level, x, z);
    auto fan_at = [&](int s, int count) {
        // A child drawn before may have bound its own texture.
        terrain_mesh_bind_texture(t, level, x, z, tl);
        fan(t, level, x, z, (s + base) & 7, count, tl);
    };
    auto child = [&](int i) {
        int c = order[i];
        terrain_mesh_draw_node(t, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
    };
    auto child_if = [&](int i) {
        if (mask >> i & 1)
            child(i);
    };
    switch (mask) {
    case 2:
        fan_at(3, 4);
        child(1);
        fan_at(0, 4);
        break;
    case 4:
        fan_at(4, 4);
        child(2);
        fan_at(7, 4);
        break;
    case 6:
        fan_at(4, 3);
        child(1);
        child(2);
        fan_at(0, 3);
        break;
    case 9:
        child(3);
        fan_at(6, 3);
        fan_at(2, 3);
        child(0);
        break;
    default:
        if (mask & 8) {
            child(3);
            child_if(2);
            child_if(1);
            fan_at(MASK_FAN[mask][0], MASK_FAN[mask][1]);
            child_if(0);
        } else {
            fan_at(MASK_FAN[mask][0], MASK_FAN[mask][1]);
            child_if(2);
            child_if(1);
            child_if(0);
        }
    }
}

static void terrain_mesh_draw_node(Terrain *t, int level, int x, int z)
{
    int half = node_half(t, level), w = 2 * half;
    int oct = t->view_octant;
    const float *cam = t->camera_pos, *dir = t->camera_dir;
    float corner_x = (float)(oct & 1 ? (x + 1) * w : x * w) * t->cell_size;
    float corner_y = oct & 2 ? t->max_height : t->min_height;
    float corner_z = (float)(oct & 4 ? (z + 1) * w : z * w) * t->cell_size;
    float ahead =
        (corner_x - cam[0]) * dir[0] + (corner_y - cam[1]) * dir[1] + (corner_z - cam[2]) * dir[2];
    if (ahead < 0.0f)
        return;
    int mask = 0, q = 0;
    if (level < t->order) {
        int centre_c = (2 * x + 1) * half, centre_r = (2 * z + 1) * half;
        q = (centre_c <= t->camera_cell_x) | (centre_r <= t->camera_cell_z) << 1;
        for (int i = 0; i < 4; i++) {
            int c = CHILD_ORDER[q][i];
            if (node_active(t, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1)))
                mask |= 1 << i;
        }
    }
    if (mask == 0) {
        int tl = texture_level(t, level, x, z);
        terrain_mesh_bind_texture(t, level, x, z, tl);
        fan(t, level, x, z, 1, 9, tl);
    } else if (mask == 15) {
        for (int i = 3; i >= 0; i--) {
            int c = CHILD_ORDER[q][i];
            terrain_mesh_draw_node(t, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
        }
    } else {
        draw_by_mask(t, level, x, z, mask, q);
    }
}

void terrain_mesh_draw(Terrain *t)
{
    if (!t->lod_values || !t->node_active || (!s_sink && !glcaps_have_context()))
        return;
    int n = t->order;
    s_bound_texture = 0;
    s_bound_level = -1;
    s_arrays = !s_sink && !g_no_vertex_arrays;
    if (!s_sink) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        if (s_arrays) {
            glVertexPointer(3, GL_FLOAT, 0, s_positions);
            glTexCoordPointer(2, GL_FLOAT, 0, s_texcoords);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, s_colours);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    t->camera_cell_x = ground_camera_cell(t, t->camera_pos[0]);
    t->camera_cell_z = ground_camera_cell(t, t->camera_pos[2]);
    t->ground_polygon_count = 0;
    t->view_octant = (t->camera_dir[0] >= 0.0f) | (t->camera_dir[1] >= 0.0f) << 1 |
                     (t->camera_dir[2] >= 0.0f) << 2;
    for (int level = 0; level < n; level++)
        ground_ring_origin(t, level, t->camera_cell_x, t->camera_cell_z, &s_origin_x[level],
                           &s_origin_z[level]);

    // The coarsest levels are always open, so that every drawn fan lies
    // within one level-6 texture.
    int nodes = terrain_node_count(t);
    memset(t->node_active, 0, (size_t)(nodes + 7) / 8);
    int open = ((1 << (2 * (n - 5))) - 1) / 3 + 1;
    for (int i = 0; i < open; i++)
        t->node_active[i >> 3] |= (unsigned char)(1 << (i & 7));
    force_windows(t);
    terrain_mesh_refine(t, 0, 0, 0);
    terrain_mesh_draw_node(t, 0, 0, 0);

    if (!s_sink) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    t->frame_count = t->frame_count >= 2147483647 ? 1 : t->frame_count + 1;
}
