// Collision shapes: ".shp" files read, cached by name and copied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "terrain/shape.h"
#include "tests/support/datadirs.h"

namespace {

// Parses small shape files written through DataDirs and checks the spheres read, the radius about
// the origin and which inputs yield null. A shape loaded by name is shared by later loads of that
// name, while an instance has its own spheres and points back to the shared shape through source.
// A test must write its file before the load that is to read it.
struct Shapes : ::testing::Test {
    DataDirs dirs;
};

TEST_F(Shapes, SpheresRadiusAndTheCache)
{
    // After the count come seven numbers a sphere: center x, y, z, radius, friction, spring,
    // damping. A line break is plain space, so the second sphere may span two lines.
    dirs.put_data("s/two.shp", "2\n"
                               "0 1 0   0.5 0.8 1000 20\n"
                               "3 0 4\n1 0.5 2000 30\n");
    Shape *s = shape_load("@s/two.shp");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(shape_get_name(s), "@s/two.shp");
    ASSERT_EQ(s->count, 2);
    EXPECT_EQ(s->source, nullptr);
    EXPECT_FLOAT_EQ(s->spheres[1].center[2], 4.0f);
    EXPECT_FLOAT_EQ(s->spheres[1].radius, 1.0f);
    EXPECT_FLOAT_EQ(s->spheres[0].friction, 0.8f);
    EXPECT_FLOAT_EQ(s->spheres[0].spring, 1000.0f);
    EXPECT_FLOAT_EQ(s->spheres[1].damping, 30.0f);
    // Sphere 0 reaches only 1 + 0.5 = 1.5 from the origin, so sphere 1 decides.
    EXPECT_FLOAT_EQ(shape_get_radius(s), 6.0f); // |(3,0,4)| + 1
    // Cached: the file is not read again.
    dirs.put_data("s/two.shp", "0\n");
    EXPECT_EQ(shape_load("@s/two.shp"), s);

    Shape *a = shape_instance("@s/two.shp");
    Shape *b = shape_instance("@s/two.shp");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->source, s);
    EXPECT_NE(a->spheres, s->spheres);
    // A write to one instance must show neither in the other nor in the cached shape.
    a->spheres[0].center[0] = 99.0f;
    EXPECT_FLOAT_EQ(b->spheres[0].center[0], 0.0f);
    EXPECT_FLOAT_EQ(s->spheres[0].center[0], 0.0f);
    EXPECT_STREQ(shape_get_name(a), "@s/two.shp");
    EXPECT_NE(shape_get_name(a), shape_get_name(s));
    free(a);
    free(b);
}

TEST_F(Shapes, EmptyShapeHasNoRadius)
{
    dirs.put_data("s/none.shp", "0\n");
    Shape *s = shape_load("@s/none.shp");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 0);
    EXPECT_EQ(shape_get_radius(s), 0.0f);
}

TEST_F(Shapes, BadFilesGiveNullAndAreNotCached)
{
    // The huge count has data for one sphere only, and 1e99 overflows a float.
    struct Case {
        const char *name, *text;
    } cases[] = {
        {"s/short.shp", "1\n0 0 0 1 1 1\n"},      // no damping
        {"s/negative.shp", "-1\n"},
        {"s/huge.shp", "2000000000\n0 0 0 1 1 1 1\n"},
        {"s/text.shp", "many\n"},
        {"s/nan.shp", "1\n0 0 0 1e99 1 1 1\n"},
    };
    for (const Case &c : cases) {
        dirs.put_data(c.name, c.text);
        std::string name = std::string("@") + c.name;
        EXPECT_EQ(shape_load(name.c_str()), nullptr) << c.name;
        EXPECT_EQ(shape_instance(name.c_str()), nullptr) << c.name;
    }
    EXPECT_EQ(shape_load("@s/missing.shp"), nullptr);
    EXPECT_EQ(shape_load("@../outside.shp"), nullptr);
    EXPECT_EQ(shape_load("/etc/hostname"), nullptr);
    // Mended later, the short file is read then.
    dirs.put_data("s/short.shp", "1\n0 0 0 1 1 1 1\n");
    Shape *s = shape_load("@s/short.shp");
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(shape_get_radius(s), 1.0f);
}

} // namespace
