// Statues drawn under Xvfb with Mesa: a generated hay bale shows in the frame
// through the shader path and the fixed path, and the detail setting culls
// by distance only at 10 or less.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/camera.h"
#include "assets/file.h"
#include "assets/glcaps.h"
#include "assets/shader.h"
#include "assets/tex.h"
#include "terrain/statue.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/terrain_fixture.h"

namespace {

constexpr int SIZE = 128;
const float VIEWER[3] = {128, 2, 138};

struct StatueDraw : ::testing::Test {
    DataDirs dirs{VD_TEST_DATA_DIR};
    int has_shader = 0;
    void SetUp() override
    {
        if (!gl_test_window(SIZE, SIZE))
            GTEST_SKIP() << "no display";
        glcaps_probe();
        shader_init();
        has_shader = g_gl_has_fragment_shader;
        ASSERT_TRUE(terrain_fixture_field(g_terrain, 6, 2.0f, [](int, int) { return 0.0f; }));
        statue_init();
        memcpy(g_camera.position, VIEWER, sizeof VIEWER);
        // A bale 10 ft ahead of the viewer, which looks along -z.
        ASSERT_EQ(statue_add(128, 0, 128, 0, "@haybale.zm", "@haybale.ppm", "@haybale.shp"), 0);
        ASSERT_NE(((Statue *)mem_array_at(&g_statues, 0))->texture, 0u);
    }
    void TearDown() override
    {
        g_gl_has_fragment_shader = has_shader;
        g_statue_model_detail = 100;
        shader_use(SHADER_FIXED);
        statue_free();
        terrain_free(g_terrain);
    }
    int lit_pixels()
    {
        glViewport(0, 0, SIZE, SIZE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 200);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float light[4] = {0, 0.5f, 1, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        glFogf(GL_FOG_DENSITY, 0); // the scene's fog: none here (the shaders always apply it)
        glTranslatef(-VIEWER[0], -VIEWER[1], -VIEWER[2]);
        glEnable(GL_DEPTH_TEST);
        statue_draw_all(VIEWER);
        glDisable(GL_DEPTH_TEST);
        std::vector<unsigned char> px(SIZE * SIZE * 3);
        gl_test_read_rgb(0, 0, SIZE, SIZE, px.data());
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 3)
            n += px[i] > 16 || px[i + 1] > 16 || px[i + 2] > 16;
        return n;
    }
};

TEST_F(StatueDraw, VisibleWithShadersOnAndOff)
{
    if (has_shader) {
        int shaded = lit_pixels();
        EXPECT_GT(shaded, SIZE * SIZE / 50) << "shader path";
        EXPECT_EQ(g_shader_current, SHADER_FIXED);
    }
    g_gl_has_fragment_shader = 0;
    int fixed = lit_pixels();
    EXPECT_GT(fixed, SIZE * SIZE / 50) << "fixed path";
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
}

TEST_F(StatueDraw, DetailAtTenOrLessCullsByDistance)
{
    g_statue_model_detail = 0.5f; // 20 x 0.25 = 5 ft: the bale at 10 ft goes
    EXPECT_EQ(lit_pixels(), 0);
    g_statue_model_detail = 1.0f; // 20 ft
    EXPECT_GT(lit_pixels(), 0);
    g_statue_model_detail = 11.0f;
    EXPECT_GT(lit_pixels(), 0);
}

// Normal and specular maps: the texture's "_norm"/"_spec" variant, else the
// model's. A "statues" file's statues that share a texture and model share
// what was found; another model or texture finds its own.
TEST_F(StatueDraw, MapsComeFromTheTextureThenTheModel)
{
    if (!has_shader || g_gl_texture_units < 3)
        GTEST_SKIP() << "no maps without three texture units";
    const std::string map = tmp_read_file(std::string(VD_TEST_DATA_DIR) + "/haybale.ppm");
    for (const char *name : {"tree_norm.ppm", "haybale_spec.png", "startgate_norm.ppm"})
        ASSERT_TRUE(dirs.put_home(name, map));
    ASSERT_TRUE(dirs.put_home("statues", "[100 0 100] 0 @haybale.zm @tree.ppm null\n"
                                         "[101 0 100] 0 @haybale.zm @haybale.ppm null\n"
                                         "[102 0 100] 0 @haybale.zm @tree.ppm null\n"
                                         "[103 0 100] 0 @startgate.zm @tree.ppm null\n"
                                         "[104 0 100] 0 @startgate.zm @haybale.ppm null\n"
                                         "[105 0 100] 0 @haybale.zm @haybale.ppm null\n"));
    unsigned tree_norm = tex_load("@tree_norm.ppm"), haybale_spec = tex_load("@haybale_spec.png");
    unsigned gate_norm = tex_load("@startgate_norm.ppm");
    ASSERT_TRUE(tree_norm && haybale_spec && gate_norm);
    DataStream *f = file_open("@statues", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(statue_read(f), 6);
    file_close(f);
    const unsigned want[6][2] = {{tree_norm, haybale_spec}, {0, haybale_spec},
                                 {tree_norm, haybale_spec}, {tree_norm, 0},
                                 {gate_norm, haybale_spec}, {0, haybale_spec}};
    ASSERT_EQ(g_statues.count, 7);
    for (int i = 0; i < 6; i++) {
        const Statue *st = (const Statue *)mem_array_at(&g_statues, i + 1);
        EXPECT_EQ(st->normal_map, want[i][0]) << i;
        EXPECT_EQ(st->specular_map, want[i][1]) << i;
    }
}

} // namespace
