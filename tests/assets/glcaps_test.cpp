// The GL capability probe: extension matching on its own, and the real probe
// under Xvfb with Mesa (flags, strings, entry points and the log line).
#include "assets/glcaps.h"
#include "tests/support/child.h"
#include "tests/support/gl_window.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(GlcapsExtension, MatchesWholeBlankSeparatedNamesOnly)
{
    const struct {
        const char *extensions;
        int found;
    } cases[] = {
        {"GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture GL_B", 1},
        {"GL_A GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture GL_B", 1},
        {"GL_ARB_multitexture_plus", 0},
        {"GL_ARB_multitexture_plus GL_B", 0},
        {"XGL_ARB_multitexture", 0},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", 1},  // a later whole hit counts
        {"GL_ARB_multitexturGL_ARB_multitexture", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(glcaps_has_extension(c.extensions, "GL_ARB_multitexture"), c.found)
            << (c.extensions ? c.extensions : "(none)");
}

TEST(GlcapsSettings, ClearTheShaderAndMipmapFlagsOnly)
{
    const struct {
        int shaders, mipmaps;
        int fragment, vertex, mipmap;
    } cases[] = {
        {1, 1, 1, 1, 1},
        {0, 1, 0, 0, 1},
        {1, 0, 1, 1, 0},
        {0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        g_gl_has_fragment_shader = g_gl_has_vertex_shader = g_gl_has_generate_mipmap = 1;
        g_gl_has_fbo = g_gl_has_multitexture = 1;
        glcaps_apply_settings(c.shaders, c.mipmaps);
        EXPECT_EQ(g_gl_has_fragment_shader, c.fragment);
        EXPECT_EQ(g_gl_has_vertex_shader, c.vertex);
        EXPECT_EQ(g_gl_has_generate_mipmap, c.mipmap);
        EXPECT_EQ(g_gl_has_fbo, 1);
        EXPECT_EQ(g_gl_has_multitexture, 1);
    }
}

TEST(GlcapsProbe, WithoutContextFindsNothing)
{
    if (glcaps_have_context())
        GTEST_SKIP() << "a context is current in this process";
    glcaps_probe();
    EXPECT_STREQ(g_gl_vendor, "NULL");
    EXPECT_STREQ(g_gl_extensions, "NULL");
    EXPECT_EQ(g_gl_has_multitexture, 0);
    EXPECT_EQ(g_gl_has_fragment_shader, 0);
    EXPECT_EQ(g_gl_has_fbo, 0);
    EXPECT_EQ(g_gl_texture_units, 1);
}

constexpr int NO_DISPLAY = 77;

// In a fresh process, so the log file is this test's: open a window, probe,
// and report through the exit status which expectation failed.
int probe_in_child(int, const char *)
{
    if (!gl_test_window(64, 64))
        return NO_DISPLAY;
    glcaps_probe();
    if (strcmp(g_gl_vendor, (const char *)glGetString(GL_VENDOR)) != 0 ||
        strcmp(g_gl_renderer, (const char *)glGetString(GL_RENDERER)) != 0 ||
        strcmp(g_gl_version, (const char *)glGetString(GL_VERSION)) != 0)
        return 1;
    // Mesa's software renderer offers all five extensions.
    if (!g_gl_has_multitexture || !g_gl_has_fragment_shader || !g_gl_has_vertex_shader ||
        !g_gl_has_fbo || !g_gl_has_generate_mipmap)
        return 2;
    if (g_gl_texture_units < 2)
        return 3;
    if (!pglActiveTextureARB || !pglUseProgramObjectARB || !pglGenFramebuffersEXT ||
        !pglGenerateMipmapEXT || !pglUniformMatrix3fvARB)
        return 4;
    return 0;
}

ChildMain probe_child("glcaps_probe", probe_in_child);

TEST(GlcapsProbe, UnderMesaSetsFlagsEntryPointsAndLogsTheUnits)
{
    TmpDir tmp;
    std::string log = tmp.at("probe.log");
    int status = child_run("glcaps_probe", 0, tmp.path, {{"KORA_LOGFILE", log.c_str()}});
    if (status == NO_DISPLAY)
        GTEST_SKIP() << "no display";
    ASSERT_EQ(status, 0);
    // The unit count the probe logged is the implementation's own.
    ASSERT_NE(gl_test_window(64, 64), nullptr);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    std::string text = tmp_read_file(log);
    std::string line = "] " + std::to_string(units) + " texture units\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

}  // namespace
