// The ground of the generated track loaded by the game with a GL context
// (under Xvfb): each "render_texture" choice, read as the config file gives
// it, composes the ground by its own method, and the composed ground shows.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/glcaps.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "game/config.h"
#include "game/track.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/terrain_fixture.h"

namespace {

// The mean of every byte of a texture's level 0.
double texture_mean(unsigned id, int size)
{
    std::vector<unsigned char> px((size_t)size * size * 3);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    double sum = 0;
    for (unsigned char b : px)
        sum += b;
    return sum / (double)px.size();
}

TEST(TrackGround, EachRenderingChoiceComposesTheGroundItsWay)
{
    if (!gl_test_window(320, 240))
        GTEST_SKIP() << "no display";
    glcaps_probe();
    if (!g_gl_has_fbo)
        GTEST_SKIP() << "no framebuffer objects";
    DataDirs dirs{VD_TEST_DATA_DIR};
    static const char *list[1] = {"rabbithill"};
    g_track_dirs = list;
    g_track_count = 1;
    struct Case {
        const char *line;
        int method;
        const char *says;
    } cases[] = {
        {"render_texture=Software", TERRAIN_RENDER_SOFTWARE,
         "Terrain texture rendering with TexSubImage"},
        {"render_texture=Hardware/Copy", TERRAIN_RENDER_COPY,
         "Terrain texture rendering with CopyTexSubImage"},
        {"render_texture=Hardware/Direct", TERRAIN_RENDER_FBO,
         "Terrain texture rendering with framebuffer objects"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        config_reset_defaults();
        config_apply_line(c.line);
        config_apply_line("ground_texture_dim=64x64");
        config_derive_runtime();
        g_track_dir = list[0];
        int from = g_msg_next;
        ASSERT_EQ(track_load(), 1);
        EXPECT_EQ(g_terrain->render_method, c.method);
        EXPECT_EQ(g_terrain->texture_size, 64);
        std::vector<std::string> said = terrain_fixture_msgs_since(from);
        EXPECT_NE(std::find(said.begin(), said.end(), c.says), said.end());
        // The level-6 textures start black; the first update composes them
        // from the grass and dirt tiles and the shading.
        unsigned id = g_terrain->level6_textures[0];
        EXPECT_EQ(texture_mean(id, 64), 0.0);
        g_terrain->camera_pos[0] = g_terrain->camera_pos[2] = 500;
        ground_update(g_terrain);
        EXPECT_GT(texture_mean(id, 64), 30.0);
        track_free();
    }
    config_reset_defaults();
    config_derive_runtime();
    tex_shutdown();
    g_track_dir = NULL;
    g_track_dirs = NULL;
    g_track_count = 0;
}

} // namespace
