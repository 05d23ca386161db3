// The ground mesh without GL: fans recorded through the fan sink must tile the
// field without cracks for any camera, carry the texture bound for them, and
// the level-of-detail pass must end the same however it is cut up.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "terrain/ground.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

// Builds height fields 2 feet to a cell, runs the level-of-detail pass over them and checks the
// fans that drawing hands to a recording sink. A field must have a finished pass before it is
// drawn, since the pass fills the node values; the fixture does both in that order. The crack,
// texture and refinement cases read the recorded fans, while the pass cases compare node values
// and progress counters, partly against a plain scalar copy of the pass run in lockstep. The
// terrain is the global one, so each case frees it at the end.
constexpr float CELL = 2.0f;
const float DOWN[3] = {0.0f, -1.0f, 0.0f};

// The triangles are (0, k, k + 1), with v[0] the centre of the node. Nothing joins the last vertex
// to the second, so a closed rim has to repeat its first vertex.
struct Fan {
    std::vector<MeshFanVertex> v;
    int level;
    unsigned texture;
};

// user is the fans vector given to the sink in SetUp(). The vertices are copied, so they can be
// examined after the draw has returned.
void record(void *user, const MeshFanVertex *fan, int count, int level, unsigned texture)
{
    static_cast<std::vector<Fan> *>(user)->push_back({{fan, fan + count}, level, texture});
}

// Rolling ground with sharp single-vertex spikes, so that neighbouring nodes
// end up at different levels.
float bumpy(int c, int r)
{
    float h = 6.0f * std::sin(c * 0.11f) * std::cos(r * 0.07f) + 2.0f * std::sin(r * 0.31f);
    // 7 and 53 share no factor, so each row has a spike at every 53rd column: 0, 53, 106 and so on
    // in row 0.
    return (c * 7 + r * 13) % 53 == 0 ? h + 4.0f : h;
}

struct Mesh : ::testing::Test {
    Terrain *t = g_terrain;
    std::vector<Fan> fans;
    // Kept from before the test because the reduction is a global setting that outlives the
    // terrain; TearDown() puts it back.
    int reduction = g_ground_texture_reduction;
    void SetUp() override { terrain_mesh_set_fan_sink(record, &fans); }
    void TearDown() override
    {
        terrain_mesh_set_fan_sink(nullptr, nullptr);
        terrain_set_ground_texture_reduction(reduction);
        terrain_free(t);
    }
    // Order 7 makes 257 vertices a side, 256 cells or 512 feet. The height range is rebuilt from
    // the samples, then one unlimited pass completes the node values, so draw() can follow
    // directly. A failed ASSERT here leaves only this helper, not the calling test.
    template <class F> void field(int order, F h)
    {
        ASSERT_TRUE(terrain_fixture_field(t, order, CELL, h));
        t->min_height = t->max_height = t->heights[0];
        for (int i = 0; i < t->side * t->side; i++) {
            t->min_height = std::fmin(t->min_height, t->heights[i]);
            t->max_height = std::fmax(t->max_height, t->heights[i]);
        }
        ASSERT_EQ(terrain_mesh_update_lod(t, TERRAIN_LOD_UNLIMITED), 1);
    }
    void draw(float x, float y, float z, const float dir[3] = DOWN)
    {
        fans.clear();
        const float pos[3] = {x, y, z};
        memcpy(t->camera_pos, pos, sizeof pos);
        memcpy(t->camera_dir, dir, sizeof t->camera_dir);
        terrain_mesh_draw(t);
    }
    std::vector<float> values() const
    {
        return {t->lod_values, t->lod_values + terrain_node_count(t)};
    }
};

// Vertex indices of a recorded position.
std::pair<int, int> vertex_of(const MeshFanVertex &v)
{
    return {(int)std::lround(v.pos[0] / CELL), (int)std::lround(v.pos[2] / CELL)};
}

// 1 when one of the fan's triangles holds the point (x, z), edges included.
bool covers(const Fan &f, float x, float z)
{
    // Twice the signed area of a, b and the point, seen from above: its sign tells on which side
    // of the edge the point lies, and 0 means on it.
    auto side = [&](const MeshFanVertex &a, const MeshFanVertex &b) {
        return (b.pos[0] - a.pos[0]) * (z - a.pos[2]) - (b.pos[2] - a.pos[2]) * (x - a.pos[0]);
    };
    for (size_t k = 1; k + 1 < f.v.size(); k++) {
        float s0 = side(f.v[0], f.v[k]), s1 = side(f.v[k], f.v[k + 1]),
              s2 = side(f.v[k + 1], f.v[0]);
        // Either all signs up or all down, so the test works for both windings.
        if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
            return true;
    }
    return false;
}

// Half the side of the node a fan belongs to, in feet.
float fan_half(const Fan &f)
{
    float half = 0.0f;
    for (const MeshFanVertex &v : f.v)
        half = std::fmax(half, std::fabs(v.pos[0] - f.v[0].pos[0]));
    return half;
}

// "" when the fans cover the field once without cracks: every edge inside the
// field in exactly two triangles, every border edge in one, all turning the
// same way, and their areas summing to the field's.
std::string crack_report(const Terrain *t, const std::vector<Fan> &fans)
{
    // Each edge is packed as two 32-bit vertex indices. With the smaller one on top, the same edge
    // walked in opposite directions by two neighbours gives the same key.
    std::vector<uint64_t> edges; // two vertex indices, the smaller first
    long long area2 = 0;
    int last = t->side - 1, sign = 0;
    for (const Fan &f : fans)
        for (size_t k = 1; k + 1 < f.v.size(); k++) {
            auto a = vertex_of(f.v[0]), b = vertex_of(f.v[k]), c = vertex_of(f.v[k + 1]);
            for (const MeshFanVertex *m : {&f.v[0], &f.v[k], &f.v[k + 1]}) {
                auto [col, row] = vertex_of(*m);
                // Compared exactly: a fan may use only the stored samples, with no blending
                // between them.
                if (m->pos[1] != t->heights[row * t->side + col])
                    return "a vertex off the height field";
            }
            // Worked in whole cells, so the areas add up without rounding. The first triangle sets
            // the winding that the others must share.
            long long cross = (long long)(b.first - a.first) * (c.second - a.second) -
                              (long long)(b.second - a.second) * (c.first - a.first);
            int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
            if (s == 0 || (sign && s != sign))
                return "a degenerate or flipped triangle";
            sign = s;
            area2 += cross * s;
            for (auto e : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
                uint64_t p = (uint64_t)(e.first.second * t->side + e.first.first);
                uint64_t q = (uint64_t)(e.second.second * t->side + e.second.first);
                edges.push_back(p < q ? p << 32 | q : q << 32 | p);
            }
        }
    // Twice the area of the field; for order 7 that is 2 * 256 * 256 = 131072. Overlaps and holes
    // change the sum.
    if (area2 != 2LL * last * last)
        return "area " + std::to_string(area2 / 2.0) + " of " + std::to_string(last * last);
    std::sort(edges.begin(), edges.end());
    // After sorting, equal edges are neighbours, and j - i is how many triangles share this one.
    for (size_t i = 0, j; i < edges.size(); i = j) {
        for (j = i; j < edges.size() && edges[j] == edges[i]; j++) {
        }
        int pc = (int)(edges[i] >> 32) % t->side, pr = (int)(edges[i] >> 32) / t->side;
        int qc = (int)(edges[i] & 0xFFFFFFFF) % t->side,
            qr = (int)(edges[i] & 0xFFFFFFFF) / t->side;
        bool border =
            (pc == qc && (pc == 0 || pc == last)) || (pr == qr && (pr == 0 || pr == last));
        // This finds T-junctions: where one node draws an edge whole and its neighbour draws it as
        // two halves, the three edges turn up once each instead of twice.
        if (j - i != (border ? 1u : 2u))
            return "edge (" + std::to_string(pc) + "," + std::to_string(pr) + ")-(" +
                   std::to_string(qc) + "," + std::to_string(qr) + ") in " + std::to_string(j - i) +
                   " triangles";
    }
    return "";
}

TEST_F(Mesh, NoCracksForAnyCamera)
{
    field(7, bumpy);
    std::mt19937 rng(7);
    // Up to 150 feet outside the field and 10 below height 0, so cameras off the ground are
    // covered as well. The fixed seed repeats the same 60 places on every run.
    std::uniform_real_distribution<float> across(-150.0f, t->size + 150.0f), up(-10.0f, 300.0f);
    std::vector<std::array<float, 3>> cameras = {
        {NAN, NAN, NAN},
        {1e9f, 10.0f, -1e9f},
        {0.0f, 5.0f, 0.0f},
        {t->size, 5.0f, t->size},
    };
    for (int i = 0; i < 60; i++)
        cameras.push_back({across(rng), up(rng), across(rng)});
    for (int valid : {0, 1}) {
        // With every ring entry valid the fans also split along texture blocks.
        memset(t->ring_valid, 0, sizeof t->ring_valid);
        if (valid)
            for (auto &level : t->ring_valid)
                for (auto &row : level)
                    for (int &v : row)
                        v = 1;
        for (auto &c : cameras) {
            draw(c[0], c[1], c[2]);
            ASSERT_EQ(crack_report(t, fans), "")
                << "camera " << c[0] << " " << c[1] << " " << c[2] << ", rings valid " << valid;
            // The counter goes up by the vertices less one for each fan, not by the triangles,
            // which are one fewer.
            int emitted = 0;
            for (const Fan &f : fans)
                emitted += (int)f.v.size() - 1;
            EXPECT_EQ(t->ground_polygon_count, emitted);
        }
    }
}

// Every fan lies within the texture bound for it, with coordinates 0..1
// across that texture's block, whatever its children bound in between.
TEST_F(Mesh, FansCarryTheTextureOfTheirBlock)
{
    field(7, bumpy);
    int g = terrain_level6_side(t);
    for (int level = 0; level < GROUND_RING_LEVELS; level++)
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                // A different id for each slot, so a wrong binding shows which one was used: level
                // 2, row 1, column 3 is 1000 + 32 + 4 + 3 = 1039.
                t->ring_textures[level][j][i] = 1000 + level * 16 + j * 4 + i;
                t->ring_valid[level][j][i] = 1;
            }
    for (int k = 0; k < g * g; k++)
        t->level6_textures[k] = 5000 + k;
    struct Case {
        int reduction;
        float x, z;
    };
    for (Case c : {Case{0, 100.0f, 160.0f}, Case{2, 17.0f, 500.0f}, Case{0, -50.0f, 300.0f},
                   Case{6, 260.0f, 250.0f}}) {
        terrain_set_ground_texture_reduction(c.reduction);
        draw(c.x, 20.0f, c.z);
        ASSERT_FALSE(fans.empty());
        int finest_under_camera = -1;
        for (const Fan &f : fans) {
            SCOPED_TRACE(testing::Message() << "reduction " << c.reduction << " level " << f.level);
            ASSERT_GE(f.level, std::min(c.reduction, 6));
            // The cells across one texture: 2 at level 0, 128 at level 6.
            int block = 2 << f.level;
            auto [cc, cr] = vertex_of(f.v[0]);
            // The centre decides the block because it lies inside it; a rim vertex on the far edge
            // would round into the next one. At level 0 a centre at column 5 gives c0 = 4, and rim
            // columns 4 to 6 get u from 0 to 1.
            int c0 = cc / block * block, r0 = cr / block * block;
            for (const MeshFanVertex &v : f.v) {
                auto [col, row] = vertex_of(v);
                ASSERT_FLOAT_EQ(v.uv[0], (float)(col - c0) / block);
                ASSERT_FLOAT_EQ(v.uv[1], (float)(row - r0) / block);
                ASSERT_TRUE(v.uv[0] >= 0 && v.uv[0] <= 1 && v.uv[1] >= 0 && v.uv[1] <= 1);
            }
            unsigned want;
            if (f.level == GROUND_LEVEL6) {
                want = 5000 + (r0 >> 7) * g + (c0 >> 7);
            } else {
                int ox, oz;
                // The origin is the block held by slot 0, 0 of the 4 x 4 ring. At level 3 column
                // 48 is block 3, so with an origin of 2 its texture sits in slot 1.
                ground_ring_origin(t, f.level, t->camera_cell_x, t->camera_cell_z, &ox, &oz);
                int i = c0 / block - ox, j = r0 / block - oz;
                ASSERT_TRUE(i >= 0 && i < 4 && j >= 0 && j < 4);
                want = 1000 + f.level * 16 + j * 4 + i;
            }
            ASSERT_EQ(f.texture, want);
            if (covers(f, c.x, c.z))
                finest_under_camera = f.level;
        }
        // Inside the field the finest ring texture lies under the camera.
        if (c.x > 0) {
            EXPECT_EQ(finest_under_camera, std::min(c.reduction, 6));
        }
    }
}

TEST_F(Mesh, FlatGroundRefinesToTheFinestUnderTheCamera)
{
    // With no height error to measure, only the size of the nodes and the distance to the camera
    // are left to drive the splitting.
    field(7, [](int, int) { return 3.0f; });
    for (auto [x, z] :
         {std::pair{100.0f, 100.0f}, std::pair{3.0f, 510.0f}, std::pair{300.0f, 41.0f}}) {
        draw(x, 50.0f, z);
        ASSERT_EQ(crack_report(t, fans), "");
        int found = 0;
        for (const Fan &f : fans)
            if (covers(f, x, z)) {
                // A finest node is two cells wide, so its rim is one cell from the centre. The
                // point 100, 100 is a corner of four such nodes; edges count as covered, so all
                // fans meeting there must be finest.
                EXPECT_EQ(fan_half(f), CELL) << "fan under " << x << "," << z;
                found = 1;
            }
        EXPECT_TRUE(found);
    }
}

// Pulls the LOD pass through to its end with the given budget per call; the
// number of calls it took.
int finish_pass(Terrain *t, int budget)
{
    // Starts at 1 to count the call that ends the loop.
    int calls = 1;
    while (!terrain_mesh_update_lod(t, budget))
        calls++;
    return calls;
}

TEST_F(Mesh, BudgetedPassEndsAsTheUnbudgetedOne)
{
    field(7, bumpy);
    std::vector<float> whole = values();
    for (int budget : {1, 37, TERRAIN_LOD_FRAME_BUDGET}) {
        // field() has already finished a pass, so a new request is needed to make the next call do
        // any work.
        t->lod_request++;
        int calls = finish_pass(t, budget);
        EXPECT_GT(calls, 100) << budget;
        ASSERT_EQ(0, memcmp(whole.data(), t->lod_values, whole.size() * sizeof(float))) << budget;
        EXPECT_EQ(t->lod_done, t->lod_request);
    }
    // A spike makes its own value and its ancestors' larger.
    EXPECT_GT(whole[0], 0.0f);
}

// The pass as it was before the rows were scanned through a table of plane
// offsets four lanes at a time, kept to hold the new one to it: the same
// place, budget and partial error after every call, the same values at the
// end, bit for bit.
struct OldPass {
    // Borrowed from the terrain, not copied: the terrain must stay loaded while the pass runs.
    const float *heights;
    int side, order;
    float size, detail;
    // values holds the last finished pass, next the one under way. Parents read their children
    // from next, so the two must not be mixed.
    std::vector<float> values, next;
    // done is the request last served, or minus the request being served while a pass is under
    // way. level, x, z, phase and row are where the next call resumes.
    int done = 0, request = 1, budget = 0, level, x = 0, z = 0, phase = 0, row = 0;
    float max_error = 0.0f;

    explicit OldPass(const Terrain *t)
        : heights(t->heights), side(t->side), order(t->order), size(t->size), detail(t->detail),
          values(terrain_node_count(t)), next(terrain_node_count(t)), level(t->order)
    {
    }
    // Levels lie one after another, coarsest first, each row by row. Level 2 starts after 1 + 4 =
    // 5 nodes, so its node x = 1, z = 3 is 5 + 12 + 1 = 18.
    static int index(int level, int x, int z) { return (((1 << (2 * level)) - 1) / 3) + (z << level) + x; }
    float h(int c, int r) const { return heights[(size_t)r * side + c]; }
    // Finds the largest height difference between the samples and the two flat triangles of a
    // node, one triangle per phase. Returns 0 when the budget goes below zero, keeping phase, row
    // and max_error so the next call goes on from there.
    int measure()
    {
        int w = 2 * ((side - 1) >> (level + 1));
        for (; phase < 2; phase++, row = 0) {
            int left = x * w, right = left + w, top = z * w, bottom = top + w;
            int c0, r0, sx, sz;
            // The diagonal alternates like a chessboard. Where x and z are both even or both odd
            // the right angles are at top left and bottom right, otherwise at bottom left and top
            // right.
            if (((x ^ z) & 1) == 0)
                phase == 0 ? (c0 = left, r0 = top, sx = 1, sz = 1)
                           : (c0 = right, r0 = bottom, sx = -1, sz = -1);
            else
                phase == 0 ? (c0 = left, r0 = bottom, sx = 1, sz = -1)
                           : (c0 = right, r0 = top, sx = -1, sz = 1);
            float ha = h(c0, r0), db = h(c0 + sx * w, r0) - ha, dd = h(c0, r0 + sz * w) - ha;
            // Charged again when a triangle is resumed, since its corners are read anew. Small
            // budgets therefore spend more in total than one unlimited call.
            budget -= 10;
            while (row <= w) {
                int i = row, rr = r0 + sz * i;
                // Keep this order of float operations: the results are compared bit for bit, and
                // regrouping would change the rounding.
                float base = ha + (float)i * dd / (float)w;
                for (int j = 0; j <= w - i; j++) {
                    float plane = base + (float)j * db / (float)w;
                    float e = std::fabs(h(c0 + sx * j, rr) - plane);
                    if (e > max_error)
                        max_error = e;
                }
                // Advanced before the budget check, so even a budget of 1 completes a row per call
                // and the pass comes to an end.
                row++;
                // The last row, i = w, charges -1, that is, it gives one unit back. A finest
                // triangle with w = 2 charges 1, 0 and -1, so it costs just the 10 above.
                budget -= w - (i + 1);
                if (budget < 0)
                    return 0;
            }
        }
        phase = 0;
        return 1;
    }
    void store()
    {
        // The error over detail plus half the node's diagonal, stored squared. A flat 4-foot node
        // gives 2.83 squared, or 8.
        double k = max_error / detail + std::ldexp(size, -level) * 0.7071067811865476;
        double value = k * k;
        if (level < order) {
            // The eight finer nodes that share an edge with the block of four children, as offsets
            // from the first child. The pass runs from the finest level up, so their values are
            // already in next.
            static constexpr int AROUND[8][2] = {
                {0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0},
            };
            int fine = level + 1, count = 1 << fine, cx = 2 * x, cz = 2 * z;
            double around = 0.0;
            for (const auto &a : AROUND) {
                int nx = cx + a[0], nz = cz + a[1];
                if (nx >= 0 && nz >= 0 && nx < count && nz < count)
                    around = std::max(around, (double)next[index(fine, nx, nz)]);
            }
            // From this node's centre to the centre of such a neighbour is sqrt(0.5 * 0.5 + 1.5 *
            // 1.5) = 1.581 child sides, half of 3.162. The factor is slightly over one half, so a
            // circle of radius r encloses the neighbour's.
            double r = std::sqrt(around) + std::ldexp(size, -fine) * 3.1622776985168457 * 0.50048828125;
            value = std::max(value, r * r);
            for (int c = 0; c < 4; c++)
                value = std::max(value, (double)next[index(fine, cx + (c & 1), cz + (c >> 1))]);
        }
        next[index(level, x, z)] = (float)value;
        max_error = 0.0f;
    }
    int update(int b)
    {
        if (done >= 0) {
            if (done == request)
                return 1;
            // Fixes which request this pass serves. Requests raised while it runs leave request
            // ahead of done, which starts one more pass later.
            done = -request;
        }
        budget = b;
        // The loops have no starting values because they resume from the members; x and z return
        // to 0 only when a row or a level is finished.
        for (; level >= 0; level--, z = 0) {
            int count = 1 << level;
            for (; z < count; z++, x = 0)
                for (; x < count; x++) {
                    if (!measure())
                        return 0;
                    store();
                }
        }
        level = order;
        x = z = phase = row = 0;
        done = -done;
        // Swapped only once the root is stored, so values stays the old complete set until then.
        std::swap(values, next);
        return 1;
    }
};

TEST_F(Mesh, PassMatchesTheScalarOneOnRandomFields)
{
    struct Case {
        int order;
        float spread; // heights uniform in +-spread, rounded to steps of `step` (0: none)
        float step;
        int budget;
    };
    // Rounding to steps gives many equal heights and errors, and spread 0 gives a wholly flat
    // field. The cost of 196730 includes the unit returned by the last row; just before that row
    // the total stands at 196731, so a budget of 196730 dips to -1 and stops early.
    const Case cases[] = {
        {6, 10.0f, 0.0f, TERRAIN_LOD_UNLIMITED}, {7, 1e4f, 0.0f, TERRAIN_LOD_UNLIMITED},
        {6, 1e-3f, 0.0f, TERRAIN_LOD_UNLIMITED}, {7, 40.0f, 4.0f, TERRAIN_LOD_UNLIMITED},
        {6, 10.0f, 0.0f, 1},                    {6, 10.0f, 2.0f, 7},
        {7, 300.0f, 0.0f, TERRAIN_LOD_FRAME_BUDGET}, {6, 0.0f, 0.0f, 37},
        // A pass of order 6 costs 196730: one unit more is needed to end it
        // in a single call. Order 8 measures on several threads.
        {6, 10.0f, 0.0f, 196730}, {6, 10.0f, 0.0f, 196731}, {8, 50.0f, 0.0f, TERRAIN_LOD_UNLIMITED},
    };
    std::mt19937 rng(20251219);
    for (const Case &c : cases) {
        std::uniform_real_distribution<float> u(-c.spread, c.spread);
        field(c.order, [&](int, int) {
            float v = u(rng);
            return c.step > 0.0f ? std::round(v / c.step) * c.step : v;
        });
        t->lod_request++;
        OldPass old(t);
        // The same request number on both sides, since done is compared after each call, negative
        // while under way.
        old.request = t->lod_request;
        int calls = 0, finished;
        do {
            finished = terrain_mesh_update_lod(t, c.budget);
            ASSERT_EQ(finished, old.update(c.budget)) << c.order << " " << c.budget << " " << calls;
            // Checked after each call, not just at the end, so a difference shows at the first
            // call where the two part.
            ASSERT_EQ(std::vector<int>({t->lod_level, t->lod_x, t->lod_z, t->lod_phase, t->lod_row,
                                        t->lod_budget, t->lod_done}),
                      std::vector<int>({old.level, old.x, old.z, old.phase, old.row, old.budget,
                                        old.done}))
                << c.order << " " << c.budget << " call " << calls;
            ASSERT_EQ(t->lod_max_error, old.max_error) << calls;
            calls++;
        } while (!finished);
        ASSERT_EQ(0, memcmp(old.values.data(), t->lod_values, old.values.size() * sizeof(float)))
            << c.order << " " << c.spread << " " << c.budget;
        terrain_free(t);
    }
}

TEST_F(Mesh, APassRunsBehindTheLastCompleteValues)
{
    field(7, bumpy);
    std::vector<float> before = values();
    for (int i = 0; i < t->side * t->side; i++)
        t->heights[i] *= 3.0f;
    t->lod_request++;
    ASSERT_EQ(terrain_mesh_update_lod(t, 1000), 0);
    // Two more requests during the pass make exactly one pass after it.
    t->lod_request += 2;
    // The finest level alone costs 128 * 128 * 20 = 327680 units, so 51 calls of 1000 end well
    // within the pass and the old values must still be in place.
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(terrain_mesh_update_lod(t, 1000), 0);
        ASSERT_EQ(0, memcmp(before.data(), t->lod_values, before.size() * sizeof(float)));
    }
    finish_pass(t, 1000);
    std::vector<float> after = values();
    EXPECT_NE(after, before);
    EXPECT_EQ(terrain_mesh_update_lod(t, 1000), 0); // the one more pass
    finish_pass(t, 1000);
    // The heights did not change between the two passes, so the second must give the same values.
    EXPECT_EQ(values(), after);
    EXPECT_EQ(t->lod_done, t->lod_request);
    EXPECT_EQ(terrain_mesh_update_lod(t, 0), 1);
}

TEST_F(Mesh, LoadLeavesNoPassToRun)
{
    TmpDir tmp;
    TrackFixture f;
    ASSERT_TRUE(terrain_fixture_write(tmp.at("trk"), f));
    ASSERT_TRUE(terrain_load(t, tmp.at("trk").c_str(), TERRAIN_RENDER_COPY));
    EXPECT_EQ(t->lod_done, 1);
    EXPECT_EQ(t->lod_request, 1);
    std::vector<float> loaded = values();
    EXPECT_GT(loaded[0], 0.0f);
    // A budget of 0 returns 1 only when no request is waiting.
    EXPECT_EQ(terrain_mesh_update_lod(t, 0), 1);
    EXPECT_EQ(t->lod_level, t->order);
    EXPECT_EQ(values(), loaded);
    // The first stale mark after a load is not taken for "fresh".
    EXPECT_GT(t->frame_count, 0);
}

} // namespace
