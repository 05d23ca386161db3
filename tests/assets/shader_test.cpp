// The shader programs: slot switching, the failure path, and under Xvfb the
// five programs compiled by Mesa and checked by what they draw.
#include "assets/glcaps.h"
#include "assets/shader.h"
#include "tests/support/child.h"
#include "tests/support/gl_window.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

TEST(ShaderUse, CountsOnlyRealSwitches)
{
    // The current slot and the count are globals that outlive a test, so both are set by hand
    // before the steps.
    g_shader_current = SHADER_FIXED;
    g_shader_switches = 0;
    // The steps run in order and build on each other. Choosing the current slot again adds no
    // switch, and 6 and -1, outside the slots, change neither the slot nor the count.
    const struct {
        int slot;
        int current, switches;
    } steps[] = {
        {SHADER_FIXED, 0, 0}, {SHADER_LIT, 1, 1}, {SHADER_LIT, 1, 1}, {6, 1, 1},
        {-1, 1, 1},           {SHADER_NORM_SPEC_LIT, 5, 2},          {SHADER_FIXED, 0, 3},
    };
    for (const auto &s : steps) {
        shader_use(s.slot);
        EXPECT_EQ(g_shader_current, s.current) << s.slot;
        EXPECT_EQ(g_shader_switches, s.switches) << s.slot;
    }
    // The environment matrix visits slots 2 and 4 and comes back to 0.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    g_shader_switches = 0;
    // From slot 0 the way is 2, 4, 0: three switches. Started from SHADER_ENV, the first stop is
    // already current and two are left. Either way it ends in SHADER_FIXED and not in the slot
    // used before, so a caller has to choose its program afterwards.
    shader_set_env_matrix(identity);
    EXPECT_EQ(g_shader_switches, 3);
    shader_use(SHADER_ENV);
    g_shader_switches = 0;
    shader_set_env_matrix(identity);
    EXPECT_EQ(g_shader_switches, 2);
    EXPECT_EQ(g_shader_current, SHADER_FIXED);
    EXPECT_EQ(shader_program(0), 0u);
    EXPECT_EQ(shader_program(6), 0u);
}

// An implementation whose shader objects cannot be made.
GLhandleARB APIENTRY no_shader_object(GLenum)
{
    // Zero is the handle that stands for no object, which is how GL reports that creation failed.
    return 0;
}

// Replaces the entry point that creates shader objects, so that shader_init fails at its first
// object. It must then clear both capability flags and every slot and go back to the fixed
// pipeline.
TEST(ShaderInit, FailureClearsTheShaderPath)
{
    auto saved = pglCreateShaderObjectARB;
    pglCreateShaderObjectARB = no_shader_object;
    g_gl_has_fragment_shader = g_gl_has_vertex_shader = 1;
    shader_use(SHADER_LIT);
    EXPECT_EQ(shader_init(), 0);
    // Put back before the checks, since the pointer is global and later tests create real shaders
    // through it. The second shader_init below therefore returns 0 because of the cleared flags,
    // not because of the replacement.
    pglCreateShaderObjectARB = saved;
    EXPECT_EQ(g_gl_has_fragment_shader, 0);
    EXPECT_EQ(g_gl_has_vertex_shader, 0);
    EXPECT_EQ(g_shader_current, SHADER_FIXED);
    for (int i = 0; i < SHADER_SLOTS; i++) {
        EXPECT_EQ(g_shader_programs[i], 0u);
        EXPECT_EQ(g_shader_vertex[i], 0u);
        EXPECT_EQ(g_shader_fragment[i], 0u);
    }
    // With the flags off nothing is even tried.
    EXPECT_EQ(shader_init(), 0);
}

// Differs from 0 to 3, the other results of the child, so a machine without a display is skipped
// and not counted as a failure.
constexpr int NO_DISPLAY = 77;

// The vertex shader is valid and the fragment shader uses an undeclared name, so just one of the
// two compiles fails.
const char GOOD_VERTEX[] = "void main() { gl_Position = ftransform(); }\n";
const char BAD_FRAGMENT[] = "void main() { gl_FragColor = undefined_thing; }\n";

// Runs in a child process and reports through its return value: 0 for success, 1 to 3 for the step
// that went wrong.
int broken_in_child(int, const char *)
{
    if (!gl_test_window(64, 64))
        return NO_DISPLAY;
    glcaps_probe();
    // Fills the slots with working programs first, so that finding them empty afterwards proves
    // that they were deleted.
    if (!shader_init())
        return 1;
    if (shader_compile_program(SHADER_LIT, GOOD_VERTEX, BAD_FRAGMENT, "broken"))
        return 2;
    for (int i = 0; i < SHADER_SLOTS; i++)
        if (g_shader_programs[i] || g_shader_vertex[i] || g_shader_fragment[i])
            return 3;  // a failed attempt deletes every slot's objects
    return 0;
}

// Registers the function under the name that the test below passes to child_run; the two strings
// have to agree.
ChildMain broken_child("shader_broken", broken_in_child);

TEST(ShaderCompile, FailedCompileIsLoggedAndDeletesEverySlot)
{
    TmpDir tmp;
    std::string log = tmp.at("shader.log");
    int status = child_run("shader_broken", 0, tmp.path, {{"KORA_LOGFILE", log.c_str()}});
    if (status == NO_DISPLAY)
        GTEST_SKIP() << "no display";
    ASSERT_EQ(status, 0);
    // Only the fragment shader may be reported: the vertex shader compiled, so a line about it
    // would be wrong.
    std::string text = tmp_read_file(log);
    EXPECT_NE(text.find("fragment shader status for broken:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("vertex shader status for broken"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Drawing with the programs

class ShaderDraw : public testing::Test {
protected:
    // The square spans -0.1 to 0.1 of a view from -1 to 1, about pixels 29 to 35 of 64, so the
    // pixel read at 32 lies well inside it.
    static constexpr int SIZE = 64;
    // Zero until SetUp has created them, which is how TearDown knows whether there is anything to
    // delete.
    GLuint textures[3] = {0, 0, 0};

    void SetUp() override
    {
        if (!gl_test_window(SIZE, SIZE))
            GTEST_SKIP() << "no display";
        // The probe has to come before shader_init, which gives up when the capability flags are
        // off; ShaderInit above leaves them off in this same process.
        glcaps_probe();
        ASSERT_EQ(shader_init(), 1);
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, 0.5, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glGenTextures(3, textures);
        // GL transforms a light position by the modelview matrix of the moment, so this follows
        // glLoadIdentity. The fourth component 0 makes it a direction. Light and material start
        // black, and each test turns on just the terms it measures.
        set_light({0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1});
        set_material({0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1);
        // GL's default for this global ambient light is 0.2, which would be added to the lit
        // results.
        float none[4] = {0, 0, 0, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glFogf(GL_FOG_DENSITY, 0);
    }
    void TearDown() override
    {
        // Also runs after a skipped SetUp, when there may be no textures and no multitexture entry
        // point; hence the checks below.
        shader_use(SHADER_FIXED);
        if (textures[0])
            glDeleteTextures(3, textures);
        if (pglActiveTextureARB)
            pglActiveTextureARB(GL_TEXTURE0_ARB);
    }

    // Wraps the array so that four values in braces can be passed by value; it carries positions
    // as well as colours.
    struct Rgba {
        float v[4];
    };
    static void set_light(Rgba position, Rgba ambient, Rgba diffuse, Rgba specular)
    {
        glLightfv(GL_LIGHT0, GL_POSITION, position.v);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient.v);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse.v);
        glLightfv(GL_LIGHT0, GL_SPECULAR, specular.v);
    }
    static void set_material(Rgba ambient, Rgba diffuse, Rgba specular, float shininess)
    {
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient.v);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse.v);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular.v);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
    }
    // An RGBA texture of w x h on a unit, nearest filtering, no mipmaps.
    void texture(int unit, int w, int h, const unsigned char *rgba)
    {
        pglActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
        // The default minifying filter wants mipmaps, and with level 0 alone the texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // Leaves unit 0 active, while the texture stays bound on its own unit.
        pglActiveTextureARB(GL_TEXTURE0_ARB);
    }
    void white_texture(int unit)
    {
        const unsigned char white[4] = {255, 255, 255, 255};
        texture(unit, 1, 1, white);
    }
    // A small square facing the viewer at z = -1, tangent along x.
    static void square()
    {
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        const float corners[4][2] = {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}};
        const float tangent[3] = {1, 0, 0};
        // glVertex3f emits the vertex with the attributes current at that moment, so it comes
        // last. The tangent travels as the coordinate of unit 1, and every corner has the same
        // texture coordinate, so the whole square samples one point.
        for (const auto &c : corners) {
            pglMultiTexCoord3fvARB(GL_TEXTURE1_ARB, tangent);
            glNormal3f(0, 0, 1);
            glTexCoord2f(0.5f, 0.5f);
            glVertex3f(c[0], c[1], -1);
        }
        glEnd();
    }
    static void centre(unsigned char out[3])
    {
        gl_test_read_rgb(SIZE / 2, SIZE / 2, 1, 1, out);
    }
};

TEST_F(ShaderDraw, AllFiveProgramsAreBuilt)
{
    // Starts at 1 because slot 0 is the fixed pipeline and has no program.
    for (int slot = 1; slot < SHADER_SLOTS; slot++) {
        EXPECT_NE(shader_program(slot), 0u) << slot;
        GLint linked = 0;
        pglGetObjectParameterivARB(shader_program(slot), GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_EQ(linked, 1) << slot;
    }
    EXPECT_EQ(g_shader_current, SHADER_FIXED);
}

TEST_F(ShaderDraw, LitProgramsLightFogAndReadTheNormalMap)
{
    const unsigned char flat_normal[4] = {128, 128, 255, 255};
    white_texture(0);
    texture(1, 1, 1, flat_normal);
    set_light({0, 0, 1, 0}, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 1});
    set_material({1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1);
    // With a white texture and material the sum is 0.25 + 0.5 = 0.75, and 0.75 x 255 = 191.25; the
    // tolerance of 2 absorbs rounding.
    const struct {
        int slot;
        float fog_density;
        int value;  // grey level at the centre
    } cases[] = {
        {SHADER_LIT, 0, 191},       // ambient 0.25 + diffuse 0.5 x (n . l = 1)
        {SHADER_NORM_LIT, 0, 191},  // a flat normal map changes nothing
        {SHADER_LIT, 1000, 0},      // thick black fog
    };
    for (const auto &c : cases) {
        glFogf(GL_FOG_DENSITY, c.fog_density);
        float black[4] = {0, 0, 0, 1};
        glFogfv(GL_FOG_COLOR, black);
        glClear(GL_COLOR_BUFFER_BIT);
        shader_use(c.slot);
        square();
        unsigned char px[3];
        centre(px);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(px[k], c.value, 2) << "slot " << c.slot << " fog " << c.fog_density;
    }
}

TEST_F(ShaderDraw, SpecularMapAlphaChoosesTheExponent)
{
    // Light from 45 degrees above: n . l = r . l = 0.707; only specular light.
    white_texture(0);
    const unsigned char flat_normal[4] = {128, 128, 255, 255};
    texture(1, 1, 1, flat_normal);
    // The cosine of 45 degrees, about 0.707, which also gives the direction (0, s, s) unit length.
    const float s = std::sqrt(0.5f);
    set_light({0, s, s, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 1});
    set_material({0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}, 100);
    const struct {
        unsigned char alpha;
        float exponent;
    } cases[] = {
        {0, 0.125f},    // 0 x 128 + 0.125
        {128, 64.376f}, // 128 / 255 x 128 + 0.125: next to nothing
        {255, 100},     // the top value means the material's own shininess
    };
    for (const auto &c : cases) {
        const unsigned char spec[4] = {255, 255, 255, c.alpha};
        texture(2, 1, 1, spec);
        pglActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, textures[2]);
        pglActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        pglActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glClear(GL_COLOR_BUFFER_BIT);
        shader_use(SHADER_NORM_SPEC_LIT);
        square();
        unsigned char px[3];
        centre(px);
        // The specular term is the cosine raised to the exponent: 0.707 to the power 0.125 is
        // about 0.958, or 244 of 255, while exponents of 64 and 100 leave practically black.
        float want = std::pow(s, c.exponent) * 255;
        EXPECT_NEAR(px[0], want, 3) << int(c.alpha);
    }
}

TEST_F(ShaderDraw, EnvironmentProgramsMapTheReflectionThroughTheMatrix)
{
    // An 8 x 8 map whose colour tells the column: columns 3 and 4 green (the
    // centre, where straight up lands), column 5 blue, the rest red.
    unsigned char map[8 * 8 * 4];
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            unsigned char *p = map + (y * 8 + x) * 4;
            p[0] = (x < 3 || x > 5) ? 255 : 0;
            p[1] = (x == 3 || x == 4) ? 255 : 0;
            p[2] = x == 5 ? 255 : 0;
            p[3] = 255;
        }
    texture(0, 8, 8, map);
    const unsigned char flat_normal[4] = {128, 128, 255, 255};
    texture(1, 1, 1, flat_normal);
    pglActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    // At the centre the view reflects straight back along eye +z; the matrix
    // turns that direction (its third column).
    const float s60 = std::sqrt(3.0f) / 2;
    // The matrices are written row by row, so eye +z becomes the third, sixth and ninth number.
    // The second case gives (0.866, 0.5, 0), which is 60 degrees from +y toward +x and lands in
    // the blue column 5.
    const struct {
        const char *what;
        float m[9];
        unsigned char rgb[3];
    } cases[] = {
        {"straight up", {1, 0, 0, 0, 0, 1, 0, -1, 0}, {0, 255, 0}},
        {"60 degrees from up toward +x", {0, -0.5f, s60, 0, s60, 0.5f, -1, 0, 0}, {0, 0, 255}},
        {"level toward -x", {0, 0, -1, 0, 1, 0, 1, 0, 0}, {255, 0, 0}},
    };
    for (int slot : {SHADER_ENV, SHADER_NORM_ENV})
        for (const auto &c : cases) {
            // Must come before shader_use, because setting the matrix ends with SHADER_FIXED
            // selected. Both programs have to give the same colours, as the normal map is flat.
            shader_set_env_matrix(c.m);
            glClear(GL_COLOR_BUFFER_BIT);
            shader_use(slot);
            square();
            unsigned char px[3];
            centre(px);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(px[k], c.rgb[k], 2) << c.what << " slot " << slot;
        }
}

}  // namespace
