// Ground textures composed under Xvfb with Mesa, by copy from the back buffer
// and through framebuffer objects: the pixel values of tiles times shading,
// decals on their axes, the rings following the camera one texture a frame,
// shading changes reaching the composition, and the default track drawn from
// low cameras without a crack.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "assets/glcaps.h"
#include "assets/msg.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "platform/window.h"
#include "terrain/ground.h"
#include "terrain/lighting.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/terrain_fixture.h"
#include "tests/terrain/ground_view.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;
const char *method_name(int m)
{
    return m == TERRAIN_RENDER_COPY ? "copy" : "framebuffer";
}

struct Rgb {
    int r, g, b;
};

std::string solid_ppm(Rgb c, int side = 16)
{
    std::vector<uint8_t> px;
    for (int i = 0; i < side * side; i++)
        px.insert(px.end(), {(uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b});
    return terrain_fixture_ppm(side, side, px);
}

using Sun = TerrainFixtureSun;

struct GroundGL : ::testing::Test {
    DataDirs dirs;
    Terrain *t = g_terrain;
    int texture_size = g_ground_texture_size, reduction = g_ground_texture_reduction;
    int vertex_arrays = g_no_vertex_arrays;
    KoraWindow *window = nullptr;
    TrackFixture f;
    int side = terrain_fixture_side(f);

    void SetUp() override
    {
        window = gl_test_window(WIDTH, HEIGHT);
        if (!window)
            GTEST_SKIP() << "no display";
        glcaps_probe();
        if (!g_gl_has_fbo)
            GTEST_SKIP() << "no framebuffer objects";
        terrain_set_ground_texture_reduction(0);
        // Tile 0 solid colour left of column 32, tile 1 mid grey right of it,
        // every vertex at shading 128 (the tiles' own colours).
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 64; c++)
                f.tilemap.push_back(c < 32 ? 0 : 1);
        f.tileinfo = "texture @trk/solid.ppm\naddtile\ntexture @trk/grey.ppm\naddtile\n";
        put("solid.ppm", solid_ppm({100, 150, 200}));
        put("grey.ppm", solid_ppm({128, 128, 128}));
        shading_kept(128);
    }
    void TearDown() override
    {
        terrain_free(t);
        tex_shutdown();
        terrain_set_ground_texture_size(texture_size);
        terrain_set_ground_texture_reduction(reduction);
        model_set_no_vertex_arrays(vertex_arrays);
        kora_window_set_main(nullptr);
    }
    void put(const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(dirs.put_data("trk/" + name, bytes));
    }
    void shading_kept(int v)
    {
        put("shadingx2.ppm",
            terrain_fixture_ppm(side, side, std::vector<uint8_t>((size_t)side * side * 3, v)));
    }
    int load(int method)
    {
        return terrain_fixture_write(dirs.data + "trk", f) && terrain_load(t, "@trk", method);
    }
    std::vector<uint8_t> read(unsigned id)
    {
        int n = t->texture_size;
        std::vector<uint8_t> px((size_t)n * n * 3);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }
    // Composes the block into a ring texture and reads it back.
    std::vector<uint8_t> compose(int x0, int z0, int S)
    {
        unsigned id = t->ring_textures[0][0][0];
        EXPECT_NE(id, 0u);
        ground_render_texture(t, x0, z0, S, id);
        return read(id);
    }
    Rgb at(const std::vector<uint8_t> &px, int x, int y)
    {
        const uint8_t *p = &px[((size_t)y * t->texture_size + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Channels differing most from the expected colour over the whole texture.
int worst(const std::vector<uint8_t> &px, Rgb want)
{
    int d = 0;
    for (size_t i = 0; i < px.size(); i += 3)
        d = std::max({d, std::abs(px[i] - want.r), std::abs(px[i + 1] - want.g),
                      std::abs(px[i + 2] - want.b)});
    return d;
}

TEST_F(GroundGL, MethodsAndPlaceholdersWithAContext)
{
    struct Case {
        int asked, has_fbo, got;
        const char *says;
    } cases[] = {
        {TERRAIN_RENDER_SOFTWARE, 1, TERRAIN_RENDER_COPY,
         "Terrain texture rendering with CopyTexSubImage"},
        {TERRAIN_RENDER_FBO, 0, TERRAIN_RENDER_COPY,
         "Terrain texture rendering with CopyTexSubImage"},
        {TERRAIN_RENDER_FBO, 1, TERRAIN_RENDER_FBO,
         "Terrain texture rendering with framebuffer objects"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        g_gl_has_fbo = c.has_fbo;
        int from = g_msg_next;
        int ok = load(c.asked);
        g_gl_has_fbo = 1;
        ASSERT_TRUE(ok);
        EXPECT_EQ(t->render_method, c.got);
        EXPECT_EQ(terrain_fixture_msgs_since(from), std::vector<std::string>{c.says});
        ASSERT_NE(t->low_detail_textures[0], 0u);
        // Checkerboards of 64 >> level pixels, dimmer for coarser levels; the
        // level-6 textures black.
        for (int level = 0; level < GROUND_RING_LEVELS; level++) {
            std::vector<uint8_t> px = read(t->ring_textures[level][3][3]);
            int square = 64 >> level, bright = (1530 - 255 * level) / 6;
            EXPECT_EQ(at(px, 0, 0).g, 0);
            EXPECT_EQ(at(px, square, 0).g, bright) << level;
            EXPECT_EQ(at(px, square, square).g, 0);
        }
        EXPECT_EQ(worst(read(t->level6_textures[0]), {0, 0, 0}), 0);
        terrain_free(t);
    }
}

TEST_F(GroundGL, TilesTimesTwiceTheShading)
{
    put("shadows.pgm", [&] {
        std::vector<uint8_t> light((size_t)side * side, 255);
        std::fill(light.begin() + 64 * side, light.end(), 0); // rows 64 on in full shadow
        return terrain_fixture_pgm(side, side, light);
    }());
    for (int method : {TERRAIN_RENDER_COPY, TERRAIN_RENDER_FBO}) {
        SCOPED_TRACE(method_name(method));
        ASSERT_TRUE(load(method));
        ASSERT_EQ(t->render_method, method);
        EXPECT_LE(worst(compose(4, 4, 1), {100, 150, 200}), 2);
        EXPECT_LE(worst(compose(0, 0, 16), {100, 150, 200}), 2);
        // Lit straight down the shading is 191, in full shadow 63; over mid
        // grey the composition shows those values.
        Sun sun;
        ground_relight(t, 0, 0, side - 1, side - 1);
        ground_update_low_detail(t, 0);
        EXPECT_LE(worst(compose(40, 10, 1), {191, 191, 191}), 2);
        EXPECT_LE(worst(compose(40, 50, 2), {63, 63, 63}), 2);
        terrain_free(t);
    }
}

TEST_F(GroundGL, DecalsLieOnTheirAxes)
{
    // Texture s below 0.5 red (t below 0.5) or green, s above it blue.
    std::vector<uint8_t> px;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            px.insert(px.end(), x >= 4  ? std::initializer_list<uint8_t>{0, 0, 255}
                                : y < 4 ? std::initializer_list<uint8_t>{255, 0, 0}
                                        : std::initializer_list<uint8_t>{0, 255, 0});
    put("decal.ppm", terrain_fixture_ppm(8, 8, px));
    put("decals", "[ 40 40 ] 0 8 1 @trk/decal.ppm\n[ 104 40 ] 1.5707964 8 1 @trk/decal.ppm\n");
    struct Case {
        int x0; // block of 8 x 8 cells from (x0, 8): world x0 * 4 .. + 32 ft
        float red[2], green[2], blue[2];
    } cases[] = {
        {8, {38, 38}, {38, 42}, {42, 40}},     // U along +x, V along +z
        {24, {102, 42}, {106, 42}, {104, 38}}, // turned a quarter: U along -z
    };
    for (int method : {TERRAIN_RENDER_COPY, TERRAIN_RENDER_FBO}) {
        ASSERT_TRUE(load(method));
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << method_name(method) << " block " << c.x0);
            t->compose_quad_count = 0;
            std::vector<uint8_t> tex = compose(c.x0, 8, 8);
            EXPECT_EQ(t->compose_quad_count, 64 + 1);
            // 4 pixels per foot from the block's corner.
            auto pixel = [&](const float w[2]) {
                return at(tex, (int)((w[0] - c.x0 * 4.0f) * 4), (int)((w[1] - 32.0f) * 4));
            };
            Rgb red = pixel(c.red), green = pixel(c.green), blue = pixel(c.blue);
            EXPECT_TRUE(red.r > 240 && red.g < 16 && red.b < 16)
                << red.r << " " << red.g << " " << red.b;
            EXPECT_TRUE(green.g > 240 && green.r < 16 && green.b < 16)
                << green.r << " " << green.g << " " << green.b;
            EXPECT_TRUE(blue.b > 240 && blue.r < 16 && blue.g < 16)
                << blue.r << " " << blue.g << " " << blue.b;
            const float away[2] = {c.x0 * 4.0f + 28, 60};
            Rgb ground = pixel(away);
            EXPECT_NEAR(ground.g, c.x0 < 32 ? 150 : 128, 2);
        }
        terrain_free(t);
    }
}

// Ring entries by the block they hold: level, block x, block z.
using Block = std::tuple<int, int, int>;
struct Entry {
    unsigned texture;
    int valid, stale;
};

std::map<Block, Entry> ring_blocks(const Terrain *t)
{
    std::map<Block, Entry> out;
    for (int level = 0; level < GROUND_RING_LEVELS; level++) {
        int ox, oz;
        ground_ring_origin(t, level, t->camera_cell_x, t->camera_cell_z, &ox, &oz);
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                out[{level, ox + i, oz + j}] = {t->ring_textures[level][j][i],
                                                t->ring_valid[level][j][i],
                                                t->ring_stale[level][j][i]};
    }
    return out;
}

TEST_F(GroundGL, RingsFollowTheCameraOneTextureAFrame)
{
    ASSERT_TRUE(load(TERRAIN_RENDER_COPY));
    std::vector<std::set<unsigned>> textures(GROUND_RING_LEVELS);
    for (int level = 0; level < GROUND_RING_LEVELS; level++)
        for (auto &row : t->ring_textures[level])
            textures[level].insert(std::begin(row), std::end(row));
    // A path over the field toward +x, -x, -z and +z, with jumps, a far and a
    // NaN camera among them, then a rest.
    std::vector<std::array<float, 2>> path;
    float x = 128, z = 128;
    for (auto [dx, dz, steps] :
         {std::tuple{3.0f, 0.0f, 30}, {-3.0f, 0.0f, 60}, {0.0f, -3.0f, 40}, {1.0f, 4.0f, 50}})
        for (int i = 0; i < steps; i++)
            path.push_back({x += dx, z += dz});
    path.insert(path.end(), {{10, 250}, {1e9f, -1e9f}, {NAN, NAN}, {250, 5}});
    for (int i = 0; i < 120; i++)
        path.push_back({60, 60});
    int frame = 0;
    bool first = true;
    for (auto [px, pz] : path) {
        SCOPED_TRACE(testing::Message() << "frame " << frame++ << " at " << px << "," << pz);
        std::map<Block, Entry> before = ring_blocks(t);
        t->camera_pos[0] = px;
        t->camera_pos[2] = pz;
        ground_update(t);
        std::map<Block, Entry> after = ring_blocks(t);
        int composed = 0;
        for (auto &[block, e] : after) {
            auto old = before.find(block);
            bool kept = old != before.end();
            if (kept && !first) { // the first update starts from an unset camera
                ASSERT_EQ(e.texture, old->second.texture) << "a texture left its block";
            }
            if (e.valid && (!kept || !old->second.valid || (old->second.stale && !e.stale)))
                composed++;
            auto [level, bx, bz] = block;
            int blocks = 64 >> level;
            ASSERT_FALSE(e.valid && (bx >= blocks || bz >= blocks)) << "a block beyond the field";
        }
        ASSERT_LE(composed, 1);
        first = false;
        for (int level = 0; level < GROUND_RING_LEVELS; level++) {
            std::set<unsigned> now;
            for (auto &row : t->ring_textures[level])
                now.insert(std::begin(row), std::end(row));
            ASSERT_EQ(now, textures[level]) << "level " << level;
        }
    }
    // At rest every entry over the field is composed.
    for (auto &[block, e] : ring_blocks(t)) {
        auto [level, bx, bz] = block;
        EXPECT_EQ(e.valid, bx < (64 >> level) && bz < (64 >> level))
            << level << " " << bx << " " << bz;
    }
    // One level-0 block along +x: one column of level 0 to compose again, the
    // others kept; the first of it is composed in the same frame.
    t->camera_pos[0] = 64;
    ground_update(t);
    int invalid = 0;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            if (!t->ring_valid[0][j][i]) {
                EXPECT_EQ(i, 3);
                invalid++;
            }
    EXPECT_EQ(invalid, 3);
    for (int level = 1; level < GROUND_RING_LEVELS - 1; level++)
        for (auto &row : t->ring_valid[level])
            for (int v : row)
                EXPECT_EQ(v, 1) << level;
    // Every ring level dropped: none is ever composed.
    terrain_free(t);
    ASSERT_TRUE(load(TERRAIN_RENDER_COPY));
    terrain_set_ground_texture_reduction(6);
    for (int i = 0; i < 20; i++) {
        t->camera_pos[0] = 20.0f + 10.0f * i;
        ground_update(t);
    }
    for (auto &level : t->ring_valid)
        for (auto &row : level)
            for (int v : row)
                EXPECT_EQ(v, 0);
}

TEST_F(GroundGL, CopyInASmallWindowMovesToFramebuffers)
{
    terrain_set_ground_texture_size(256); // more than the window's 240 rows
    kora_window_set_main(window);
    ASSERT_TRUE(load(TERRAIN_RENDER_COPY));
    ASSERT_EQ(t->texture_size, 256);
    int from = g_msg_next;
    t->camera_pos[0] = t->camera_pos[2] = 100;
    ground_update(t);
    EXPECT_EQ(t->render_method, TERRAIN_RENDER_FBO);
    EXPECT_NE(t->framebuffer, 0u);
    EXPECT_EQ(terrain_fixture_msgs_since(from),
              std::vector<std::string>{"Terrain texture rendering with framebuffer objects"});
    EXPECT_LE(worst(compose(4, 4, 2), {100, 150, 200}), 2);
}

TEST_F(GroundGL, RutsReachTheComposedGround)
{
    ASSERT_TRUE(load(TERRAIN_RENDER_COPY));
    Sun sun; // a rut darkens toward an offset from the light: start at the light
    ground_relight(t, 0, 0, side - 1, side - 1);
    ground_update_low_detail(t, 0);
    Rgb before = at(compose(4, 4, 1), 64, 64);
    // Block (4, 4) is vertices 8..10; its centre vertex (9, 9) stands at 18 ft.
    t->frozen = 1; // ruts without a change of slope
    memset(t->low_detail_dirty, 0, 1);
    for (int i = 0; i < 40; i++)
        terrain_deform(t, 18.0f, 18.0f, -0.05f);
    EXPECT_EQ(t->low_detail_dirty[0] & 1, 1);
    memset(t->ring_stale, 0, sizeof t->ring_stale);
    memset(t->level6_dirty, 0, 1);
    ground_update_low_detail(t, 1);
    EXPECT_EQ(t->low_detail_dirty[0] & 1, 0);
    EXPECT_EQ(t->level6_dirty[0], 1);
    EXPECT_EQ(t->ring_stale[0][0][0], t->frame_count);
    Rgb after = at(compose(4, 4, 1), 64, 64);
    EXPECT_NEAR(before.g, 150 * 191 / 128, 2);
    EXPECT_LT(after.g, before.g - 10);
    EXPECT_LT(after.r, before.r);
}

// The generated track from five low cameras: every pixel left at the clear
// colour must be one whose ray meets no ground inside the field.
TEST_F(GroundGL, DefaultTrackShowsNoCracks)
{
    DataDirs data(VD_TEST_DATA_DIR);
    lighting_load("@rabbithill/lighting");
    const float magenta[3] = {1, 0, 1};
    struct Camera {
        float x, z, look_x, look_z;
    } cameras[] = {
        {300, 300, 512, 512}, {760, 280, 400, 600}, {512, 512, 900, 530},
        {250, 800, 700, 500}, {800, 820, 300, 300},
    };
    for (int method : {TERRAIN_RENDER_COPY, TERRAIN_RENDER_FBO}) {
        ASSERT_TRUE(terrain_load(t, "@rabbithill", method));
        int shot = 0;
        for (const Camera &c : cameras) {
            model_set_no_vertex_arrays(shot++ & 1);
            SCOPED_TRACE(testing::Message()
                         << method_name(method) << " camera " << c.x << "," << c.z);
            GroundView view;
            float pos[3] = {c.x, terrain_height(t, c.x, c.z) + 5.0f, c.z};
            float dir[3] = {c.look_x - c.x, 0, c.look_z - c.z};
            dir[1] = -0.08f * std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
            view.look(pos, dir);
            std::vector<uint8_t> px((size_t)WIDTH * HEIGHT * 3);
            for (int frame = 0; frame < 3; frame++)
                view.frame(t, magenta);
            gl_test_read_rgb(0, 0, WIDTH, HEIGHT, px.data());
            int ground = 0, cracks = 0;
            for (int y = 0; y < HEIGHT; y++)
                for (int x = 0; x < WIDTH; x++) {
                    const uint8_t *p = &px[((size_t)y * WIDTH + x) * 3];
                    if (!(p[0] == 255 && p[1] == 0 && p[2] == 255)) {
                        ground++;
                        continue;
                    }
                    float r[3], q[3];
                    view.ray(x, y, r);
                    if (r[1] >= 0.0f)
                        continue; // at or above the horizon
                    float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
                    for (float d = 1.0f; d < 2000.0f; d += 1.0f) {
                        for (int i = 0; i < 3; i++)
                            q[i] = pos[i] + r[i] / len * d;
                        if (q[0] < 2 || q[2] < 2 || q[0] > t->size - 2 || q[2] > t->size - 2 ||
                            q[1] < t->min_height - 2.0f)
                            break;
                        // The mesh may lie lower than the field by its allowed error.
                        if (q[1] < terrain_height(t, q[0], q[2]) - 1.0f - 0.005f * d) {
                            cracks++;
                            break;
                        }
                    }
                }
            EXPECT_EQ(cracks, 0);
            EXPECT_GT(ground, WIDTH * HEIGHT / 3);
            EXPECT_GT(t->ground_polygon_count, 0);
        }
        terrain_free(t);
    }
    lighting_free();
}

} // namespace
