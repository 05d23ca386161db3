// Ground textures composed under Xvfb with Mesa, by copy from the back buffer,
// through framebuffer objects and in memory by the software method: the
// method a request and the window give, the pixel values of tiles times
// shading, the software method's texels, levels and uploaded mips, decals on
// their axes, the rings following the camera one texture a frame, shading
// changes reaching the composition, the default track drawn from low cameras
// without a crack, and the software ground looking like the framebuffer one.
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
#include "terrain/simd.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/terrain_fixture.h"
#include "tests/terrain/ground_view.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;
const char *method_name(int m)
{
    return m == TERRAIN_RENDER_COPY ? "copy" : m == TERRAIN_RENDER_FBO ? "framebuffer" : "software";
}
constexpr int METHODS[] = {TERRAIN_RENDER_SOFTWARE, TERRAIN_RENDER_COPY, TERRAIN_RENDER_FBO};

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
    const char *soft = "Terrain texture rendering with TexSubImage";
    const char *copy = "Terrain texture rendering with CopyTexSubImage";
    const char *fbo = "Terrain texture rendering with framebuffer objects";
    // A small window holds 320 x 240 pixels, less than a 256 texture: copying
    // from its back buffer would read past it.
    struct Case {
        int asked, has_fbo, small_window, got;
        const char *says;
    } cases[] = {
        {TERRAIN_RENDER_SOFTWARE, 1, 0, TERRAIN_RENDER_SOFTWARE, soft},
        {TERRAIN_RENDER_COPY, 1, 0, TERRAIN_RENDER_COPY, copy},
        {TERRAIN_RENDER_FBO, 0, 0, TERRAIN_RENDER_SOFTWARE, soft},
        {TERRAIN_RENDER_FBO, 1, 0, TERRAIN_RENDER_FBO, fbo},
        {TERRAIN_RENDER_COPY, 1, 1, TERRAIN_RENDER_FBO, fbo},
        {TERRAIN_RENDER_COPY, 0, 1, TERRAIN_RENDER_SOFTWARE, soft},
        {TERRAIN_RENDER_SOFTWARE, 1, 1, TERRAIN_RENDER_SOFTWARE, soft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "asked " << c.asked << " fbo " << c.has_fbo
                                        << " small window " << c.small_window);
        g_gl_has_fbo = c.has_fbo;
        terrain_set_ground_texture_size(c.small_window ? 256 : 128);
        kora_window_set_main(c.small_window ? window : nullptr);
        int from = g_msg_next;
        int ok = load(c.asked);
        g_gl_has_fbo = 1;
        kora_window_set_main(nullptr);
        ASSERT_TRUE(ok);
        EXPECT_EQ(t->render_method, c.got);
        EXPECT_EQ(t->texture_size, c.small_window ? 256 : 128);
        EXPECT_EQ(terrain_fixture_msgs_since(from), std::vector<std::string>{c.says});
        // Shading textures only for the hardware methods; the tiles as pixels
        // for the software method, as textures for the others.
        if (c.got == TERRAIN_RENDER_SOFTWARE) {
            EXPECT_EQ(t->low_detail_textures, nullptr);
            EXPECT_NE(t->tile_pixels[0], nullptr);
        } else {
            ASSERT_NE(t->low_detail_textures[0], 0u);
            EXPECT_NE(t->tile_textures[0], 0u);
        }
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
    for (int method : METHODS) {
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
    for (int method : METHODS) {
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

// The software method on a record made in code, whose tile 0 is a chain of
// the test's own: level 0 codes each texel's column and row (blue on the
// outer ring of texels), every smaller level is one solid colour.
TEST_F(GroundGL, SoftwareTexelsLevelsAndUploadedMips)
{
    simd_disable(); // shading 128 then leaves every pixel exactly as copied
    ASSERT_TRUE(terrain_create(t, 6, 2.0f, "."));
    ASSERT_EQ(t->render_method, TERRAIN_RENDER_SOFTWARE);
    unsigned id = ground_placeholder_texture(t, 16, 0);
    ASSERT_NE(id, 0u);
    const int T = t->texture_size;
    auto level_colour = [](int k) { return Rgb{50 * k, 255 - 50 * k, 128}; };
    auto chain_of = [&](int w, int h) {
        std::vector<uint8_t> chain;
        for (int k = 0, lw = w, lh = h;; k++) {
            for (int y = 0; y < lh; y++)
                for (int x = 0; x < lw; x++) {
                    bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                    Rgb c = k == 0 ? Rgb{16 * x, 16 * y, edge ? 255 : 0} : level_colour(k);
                    chain.insert(chain.end(), {(uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b, 255});
                }
            if (lw == 1 && lh == 1)
                break;
            lw = std::max(lw / 2, 1);
            lh = std::max(lh / 2, 1);
        }
        return chain;
    };
    auto use_tile = [&](std::vector<uint8_t> &chain, int w, int h) {
        t->tile_pixels[0] = chain.data();
        t->tile_width[0] = w;
        t->tile_height[0] = h;
    };
    auto read_level = [&](int level) {
        int n = T >> level;
        std::vector<uint8_t> px((size_t)n * n * 3);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    };

    // One cell over the whole texture: nearest texels of the inner 7/8, the
    // outer sixteenth on each side never shown.
    std::vector<uint8_t> square = chain_of(16, 16);
    use_tile(square, 16, 16);
    t->compose_quad_count = 0;
    ground_render_texture(t, 5, 9, 1, id);
    EXPECT_EQ(t->compose_quad_count, 1);
    std::vector<uint8_t> base = read_level(0);
    int wrong = 0;
    for (int y = 0; y < T; y++)
        for (int x = 0; x < T; x++) {
            auto texel = [&](int p) { return std::min((int)((p + 0.5) * 14.0 / T + 1.0), 15); };
            Rgb got = at(base, x, y), want = {16 * texel(x), 16 * texel(y), 0};
            wrong += got.r != want.r || got.g != want.g || got.b != want.b;
        }
    EXPECT_EQ(wrong, 0);
    // Each smaller level is the 2 x 2 box mean of the one above, rounded down.
    std::vector<uint8_t> above = base;
    for (int level = 1; (T >> level) >= 1; level++) {
        std::vector<uint8_t> got = read_level(level);
        int n = T >> level, bad = 0;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                for (int c = 0; c < 3; c++) {
                    auto p = [&](int dx, int dy) {
                        return above[((size_t)(2 * y + dy) * 2 * n + 2 * x + dx) * 3 + c];
                    };
                    int mean = (p(0, 0) + p(1, 0) + p(0, 1) + p(1, 1)) / 4;
                    bad += got[((size_t)y * n + x) * 3 + c] != mean;
                }
        EXPECT_EQ(bad, 0) << "level " << level;
        above = got;
    }

    // The level: halved while the texel steps per pixel, w x 7/8 over the
    // cell's pixels, are above 1 across and down.
    struct Case {
        int w, h, S, level;
    } cases[] = {
        {16, 16, 16, 1}, // 8 pixels a cell: 14/8, then 7/8
        {16, 16, 32, 2},
        {16, 16, 64, 3}, // 2 pixels: down to 2 x 2
        {16, 4, 64, 1},  // 8 x 2 steps 3.5 across but 7/8 down
        {4, 16, 64, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " S " << c.S);
        std::vector<uint8_t> chain = chain_of(c.w, c.h);
        use_tile(chain, c.w, c.h);
        ground_render_texture(t, 0, 0, c.S, id);
        EXPECT_EQ(worst(read_level(0), level_colour(c.level)), 0);
    }
    t->tile_pixels[0] = nullptr;
    glDeleteTextures(1, &id);
}

// The same view from above the default track's middle, its ground composed
// in memory and through framebuffer objects, once every ring is composed.
TEST_F(GroundGL, SoftwareGroundLooksLikeTheFramebufferGround)
{
    DataDirs data(VD_TEST_DATA_DIR);
    lighting_load("@rabbithill/lighting");
    terrain_set_ground_texture_size(256);
    simd_detect(); // as start-up does
    const float black[3] = {0, 0, 0};
    std::vector<uint8_t> shots[2];
    for (int k = 0; k < 2; k++) {
        int method = k == 0 ? TERRAIN_RENDER_SOFTWARE : TERRAIN_RENDER_FBO;
        SCOPED_TRACE(method_name(method));
        ASSERT_TRUE(terrain_load(t, "@rabbithill", method));
        ASSERT_EQ(t->render_method, method);
        ASSERT_EQ(t->texture_size, 256);
        GroundView view;
        float pos[3] = {t->size / 2 + 37, t->max_height + 400.0f, t->size / 2 - 21};
        float dir[3] = {0, -1, -1e-3f};
        view.look(pos, dir);
        for (int frame = 0; frame < 110; frame++)
            view.frame(t, black);
        for (auto &level : t->ring_valid)
            for (auto &row : level)
                for (int v : row)
                    ASSERT_EQ(v, 1);
        shots[k].resize((size_t)WIDTH * HEIGHT * 3);
        gl_test_read_rgb(0, 0, WIDTH, HEIGHT, shots[k].data());
        terrain_free(t);
    }
    simd_disable();
    lighting_free();
    double diff[3] = {0, 0, 0}, mean[3] = {0, 0, 0};
    for (size_t i = 0; i < shots[0].size(); i++) {
        diff[i % 3] += std::abs(shots[0][i] - shots[1][i]);
        mean[i % 3] += shots[1][i];
    }
    for (int c = 0; c < 3; c++) {
        diff[c] /= WIDTH * HEIGHT;
        mean[c] /= WIDTH * HEIGHT;
        EXPECT_LE(diff[c], 4.0) << "channel " << c;
    }
    EXPECT_GT(mean[0] + mean[1] + mean[2], 60.0); // ground seen, lit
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

TEST_F(GroundGL, CopyInAWindowThatShrankMovesToFramebuffers)
{
    terrain_set_ground_texture_size(256); // more than the window's 240 rows
    ASSERT_TRUE(load(TERRAIN_RENDER_COPY));
    ASSERT_EQ(t->texture_size, 256);
    kora_window_set_main(window);
    int from = g_msg_next;
    t->camera_pos[0] = t->camera_pos[2] = 100;
    ground_update(t);
    EXPECT_EQ(t->render_method, TERRAIN_RENDER_FBO);
    EXPECT_NE(t->framebuffer, 0u);
    EXPECT_EQ(terrain_fixture_msgs_since(from),
              std::vector<std::string>{"Terrain texture rendering with framebuffer objects"});
    EXPECT_LE(worst(compose(4, 4, 2), {100, 150, 200}), 2);
    // Without framebuffer objects the textures wait for a larger window.
    terrain_free(t);
    kora_window_set_main(nullptr);
    ASSERT_TRUE(load(TERRAIN_RENDER_COPY));
    g_gl_has_fbo = 0;
    kora_window_set_main(window);
    from = g_msg_next;
    ground_update(t);
    ground_update(t);
    g_gl_has_fbo = 1;
    EXPECT_EQ(t->render_method, TERRAIN_RENDER_COPY);
    EXPECT_EQ(terrain_fixture_msgs_since(from),
              std::vector<std::string>{"Window smaller than the 256x256 ground textures"});
    EXPECT_EQ(worst(read(t->level6_textures[0]), {0, 0, 0}), 0);
}

TEST_F(GroundGL, RutsReachTheComposedGround)
{
    // By copy the ruts go through the low-detail textures, which mark the
    // ground over them when uploaded; the software method reads the shading
    // itself, so a rut marks the ground at once.
    for (int method : {TERRAIN_RENDER_COPY, TERRAIN_RENDER_SOFTWARE}) {
        SCOPED_TRACE(method_name(method));
        ASSERT_TRUE(load(method));
        Sun sun; // a rut darkens toward an offset from the light: start at the light
        ground_relight(t, 0, 0, side - 1, side - 1);
        ground_update_low_detail(t, 0);
        Rgb before = at(compose(4, 4, 1), 64, 64);
        memset(t->ring_stale, 0, sizeof t->ring_stale);
        memset(t->level6_dirty, 0, 1);
        // Block (4, 4) is vertices 8..10; its centre vertex (9, 9) stands at 18 ft.
        t->frozen = 1; // ruts without a change of slope
        for (int i = 0; i < 40; i++)
            terrain_deform(t, 18.0f, 18.0f, -0.05f);
        if (method == TERRAIN_RENDER_COPY) {
            EXPECT_EQ(t->low_detail_dirty[0] & 1, 1);
            EXPECT_EQ(t->level6_dirty[0], 0);
            ground_update_low_detail(t, 1);
            EXPECT_EQ(t->low_detail_dirty[0] & 1, 0);
        }
        // Level-0 entry (3, 3) holds vertices 6..8, next to the rut; (0, 0)
        // holds 0..2, stale only by copy, where the whole shading tile is.
        EXPECT_EQ(t->level6_dirty[0], 1);
        EXPECT_EQ(t->ring_stale[0][3][3], t->frame_count);
        EXPECT_EQ(t->ring_stale[0][0][0], method == TERRAIN_RENDER_COPY ? t->frame_count : 0);
        Rgb after = at(compose(4, 4, 1), 64, 64);
        EXPECT_NEAR(before.g, 150 * 191 / 128, 2);
        EXPECT_LT(after.g, before.g - 10);
        EXPECT_LT(after.r, before.r);
        terrain_free(t);
    }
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
    for (int method : METHODS) {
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
