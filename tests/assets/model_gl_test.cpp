// Models drawn under Xvfb with Mesa: the three drawing paths give the same
// picture, reflective parts go their own way, the counters and the level of
// detail follow what is drawn.
#include "assets/camera.h"
#include "assets/glcaps.h"
#include "assets/model.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int SIZE = 128;
const float ORIGIN[3] = {0, 0, 0};
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class ModelDraw : public testing::Test {
protected:
    // GL state, the camera and g_no_vertex_arrays outlive a single test, so each one starts from
    // the same values here. The frustum opens 90 degrees: at depth d the view reaches from -d to d
    // on both axes.
    void SetUp() override
    {
        if (!gl_test_window(SIZE, SIZE))
            GTEST_SKIP() << "no display";
        glcaps_probe();
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        g_no_vertex_arrays = 0;
        g_camera.position[0] = g_camera.position[1] = g_camera.position[2] = 0;
    }
    // SetUp does not reset lighting and depth test, so a test that enables them relies on this to
    // leave the next one unlit.
    void TearDown() override
    {
        g_no_vertex_arrays = 0;
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
    }
    static std::vector<unsigned char> frame()
    {
        std::vector<unsigned char> px(SIZE * SIZE * 3);
        gl_test_read_rgb(0, 0, SIZE, SIZE, px.data());
        return px;
    }
    // The background is cleared to black, so a pixel counts as drawn when any of its channels is
    // not zero.
    static int lit_pixels(const std::vector<unsigned char> &px)
    {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 3)
            n += px[i] || px[i + 1] || px[i + 2];
        return n;
    }
};

TEST_F(ModelDraw, DisplayListsArraysAndImmediateModeDrawTheSamePicture)
{
    DataDirs dirs(VD_TEST_DATA_DIR);
    Model *tree = model_load("@tree.zm");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->next, nullptr);
    for (Model *p = tree; p; p = p->next)
        ASSERT_NE(p->display_list, 0u) << "static parts are compiled with a context";

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The last component 0 makes it a directional light, so the translation below does not change
    // the shading.
    const float light[4] = {0.3f, 1, 0.5f, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glTranslatef(0, -8, -14);  // the whole tree in view, 14 ft away
    auto draw = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The counters add up over draws and are cleared to count one picture.
        g_model_vertices_drawn = g_model_triangles_drawn = 0;
        model_draw(tree, ORIGIN, ORIGIN, IDENTITY);
        return frame();
    };
    // The translation moved only the GL matrix. g_camera is still at the origin, so the
    // full-detail parts are drawn, and their counts are the ones summed below.
    std::vector<unsigned char> listed = draw();
    int vertices = tree->vertex_count + tree->next->vertex_count;
    int triangles = tree->triangle_count + tree->next->triangle_count;
    EXPECT_EQ(g_model_vertices_drawn, vertices);
    EXPECT_EQ(g_model_triangles_drawn, triangles);
    // Guards the comparisons below: three black pictures would be equal as well. The bound is 1638
    // of 16384 pixels.
    EXPECT_GT(lit_pixels(listed), SIZE * SIZE / 10) << "the tree fills part of the view";

    std::vector<unsigned> lists;
    // A part without a display list falls back to vertex arrays, and g_no_vertex_arrays then
    // forces immediate mode. The list names are saved in the order of the parts and put back by
    // the same walk.
    for (Model *p = tree; p; p = p->next) {
        lists.push_back(p->display_list);
        p->display_list = 0;
    }
    std::vector<unsigned char> arrays = draw();
    g_no_vertex_arrays = 1;
    std::vector<unsigned char> immediate = draw();
    EXPECT_EQ(g_model_vertices_drawn, vertices);
    size_t i = 0;
    for (Model *p = tree; p; p = p->next)
        p->display_list = lists[i++];
    // Compared inside EXPECT_TRUE so that a failure prints the message and not bytes from two
    // buffers of 49152.
    EXPECT_TRUE(arrays == listed) << "vertex arrays differ from the display lists";
    EXPECT_TRUE(immediate == listed) << "immediate mode differs from the display lists";
}

TEST_F(ModelDraw, FarAwayDrawsTheLowestDetailSibling)
{
    DataDirs dirs(VD_TEST_DATA_DIR);
    Model *tree = model_load("@tree.zm");
    ASSERT_NE(tree, nullptr);
    Model *lowest = tree;
    while (lowest->lod_next)
        lowest = lowest->lod_next;
    // Without a sibling both cases would expect the same model and prove nothing.
    ASSERT_NE(lowest, tree) << "the data set's tree has lower-detail siblings";
    const struct {
        float distance;
        const Model *drawn;
    } cases[] = {{10, tree}, {1000, lowest}};
    // Only g_camera moves. The vertex counter tells which level was submitted, so the picture is
    // not read.
    for (const auto &c : cases) {
        g_camera.position[2] = c.distance;
        g_model_vertices_drawn = 0;
        model_draw(tree, ORIGIN, ORIGIN, IDENTITY);
        int want = 0;
        for (const Model *p = c.drawn; p; p = p->next)
            want += p->vertex_count;
        EXPECT_EQ(g_model_vertices_drawn, want) << c.distance;
    }
}

TEST_F(ModelDraw, ReflectivePartsAreDrawnOnlyByTheReflectivePass)
{
    // Three squares side by side: normal, reflective, normal again.
    auto square = [](float x) {
        std::string s;
        for (const char *corner : {"-0.3 -0.3", "0.3 -0.3", "0.3 0.3", "-0.3 0.3"}) {
            float cx, cy;
            sscanf(corner, "%f %f", &cx, &cy);
            s += std::to_string(x + cx) + " " + std::to_string(cy) + " 0 0 0 1 0 0\n";
        }
        // Two triangles share the diagonal from corner 0 to corner 2, which gives the 4 vertices
        // and 2 triangles stated in each part's line.
        return s + "0 1 2\n0 2 3\n";
    };
    DataDirs dirs;
    dirs.put_data("three.zm", "ZM1\n16 0 1 1 1 4 2\n" + square(-0.8f) +
                                  "-1 0.8 1 0.5 0 4 2\n" + square(0) + "16 0 1 1 1 4 2\n" +
                                  square(0.8f));
    Model *m = model_read_file("@three.zm");
    ASSERT_NE(m, nullptr);
    glTranslatef(0, 0, -1.5f);
    glColor4f(1, 1, 1, 1);
    // At depth 1.5 the offset 0.8 lands 0.8 / 1.5 x 64 = 34 pixels from the centre. Each square
    // reaches about 13 pixels to either side, so the samples are well inside.
    const int y = SIZE / 2, xs[3] = {SIZE / 2 - 34, SIZE / 2, SIZE / 2 + 34};
    using Rgb = std::vector<std::vector<int>>;
    auto squares = [&](const std::vector<unsigned char> &px) {
        Rgb v;
        for (int x : xs) {
            const unsigned char *p = &px[(y * SIZE + x) * 3];
            v.push_back({p[0], p[1], p[2]});
        }
        return v;
    };

    glClear(GL_COLOR_BUFFER_BIT);
    g_model_vertices_drawn = 0;
    model_draw(m, ORIGIN, ORIGIN, IDENTITY);
    // Drawing ends at the reflective part: the normal square after it in the list stays black too,
    // and the counter shows 4 vertices, not 8.
    EXPECT_EQ(squares(frame()), (Rgb{{255, 255, 255}, {0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(g_model_vertices_drawn, 4);

    glClear(GL_COLOR_BUFFER_BIT);
    g_model_vertices_drawn = 0;
    // The model was moved 1.5 away from the viewer, so seen from the model the eye is at z = 1.5.
    const float eye[3] = {0, 0, 1.5f};
    // The middle part has 0.8 and the colour 1 0.5 0, hence 0.8 x 255 = 204, 0.8 x 0.5 x 255 = 102
    // and 0.
    model_draw_reflective(m, eye, ORIGIN, IDENTITY);
    // Its colour is the reflectivity times the specular colour.
    EXPECT_EQ(squares(frame()), (Rgb{{0, 0, 0}, {204, 102, 0}, {0, 0, 0}}));
    EXPECT_EQ(g_model_vertices_drawn, 4);
    model_free(m);
}

}  // namespace
