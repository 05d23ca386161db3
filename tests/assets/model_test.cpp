// ".zm" reading, level-of-detail choice, tangents, skinning, environment
// mapping and the cache, on small model files written out in the tests.
#include "assets/camera.h"
#include "assets/file.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "tests/support/datadirs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// g_msg_next is the slot the next line will take, so the newest line sits one before it. Adding
// MSG_LINES - 1 instead of subtracting 1 keeps the index from going negative: when g_msg_next is 0
// the result is MSG_LINES - 1, the end of the ring.
std::string last_message()
{
    return g_msg_lines[(g_msg_next + MSG_LINES - 1) % MSG_LINES];
}

// One triangle, textured, facing +z.
const char TRIANGLE_PART[] =
    "32 0 0.5 0.25 1 3 1\n"
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "0 1 0  0 0 1  0 1\n"
    "0 1 2\n";

// Each test gets its own DataDirs, but the model settings and the camera are globals of the
// process, so they have to be put back by hand after each test.
class ModelFiles : public testing::Test {
protected:
    DataDirs dirs;
    // The level-of-detail and cache tests change these globals. Left as they were, a bias of 100
    // or a generation of 2 would carry over into whichever test runs next in the same process.
    void TearDown() override
    {
        g_model_generation = 0;
        g_lod_bias = 0;
        g_lod_scale = 1;
        g_verbose = 0;
        g_camera.position[0] = g_camera.position[1] = g_camera.position[2] = 0;
    }
    // Every call overwrites the same m.zm and reads it through the "@" name with model_read_file,
    // so two calls in one test give separate models rather than a shared one. The caller owns the
    // returned chain and passes it to model_free once, on the first part.
    Model *read(const std::string &text)
    {
        dirs.put_data("m.zm", text);
        return model_read_file("@m.zm");
    }
};

TEST_F(ModelFiles, VersionOneReadsEveryPartInOrder)
{
    // A part header holds shininess, reflectivity, three specular colours, the vertex count and
    // the triangle count. The negative first number of the second part marks it as reflective, and
    // its 0.75 then lands in specular[3]. The first part has 32 and 0 there, and its specular[3]
    // is 1.
    Model *m = read(std::string("ZM1\n") + TRIANGLE_PART +
                    "-1 0.75 1 1 1 3 1\n"
                    "0 0 0 0 0 1 0.5 0.25\n"
                    "0 0 1 0 0 1 0 0\n"
                    "1 0 1 0 0 1 1 1\n"
                    "2 1 0\n");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(m->next->next, nullptr);
    EXPECT_STREQ(m->name, "@m.zm");
    EXPECT_STREQ(m->next->name, "@m.zm");
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->triangle_count, 1);
    EXPECT_EQ(m->bone_count, 0);
    EXPECT_EQ(m->weights, nullptr);
    EXPECT_FLOAT_EQ(m->specular[0], 0.5f);
    EXPECT_FLOAT_EQ(m->specular[1], 0.25f);
    EXPECT_FLOAT_EQ(m->specular[3], 1.0f);
    EXPECT_FLOAT_EQ(m->shininess, 32.0f);
    EXPECT_EQ(m->next->reflective, 1);
    EXPECT_FLOAT_EQ(m->next->specular[3], 0.75f);  // reflectivity
    EXPECT_EQ(m->reflective, 1);                   // the model has a reflective part
    EXPECT_FLOAT_EQ(m->next->texcoords[1], 0.75f); // v stored as 1 - v
    // Element 5 is the v of the third vertex, given as 1 in the file and so stored as 1 - 1 = 0.
    EXPECT_FLOAT_EQ(m->texcoords[5], 0.0f);
    EXPECT_EQ(m->next->triangles[0], 2);
    model_free(m);
}

TEST_F(ModelFiles, LegacyFormHasOneDefaultPart)
{
    // The old form has no "ZM" line and no part header, only the two counts, so material values
    // must come from defaults: shininess 32, full specular and no reflection.
    const std::string legacy = "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";
    // The second text starts with a blank and a line feed, which must not stop the reader from
    // recognising the form by its first number.
    for (const std::string &text : {legacy, " \n" + legacy}) {
        Model *m = read(text);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->next, nullptr);
        EXPECT_FLOAT_EQ(m->shininess, 32.0f);
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(m->specular[k], 1.0f);
        EXPECT_EQ(m->reflective, 0);
        model_free(m);
    }
    // A broken header is no legacy file, though what follows its 'Z' would be.
    EXPECT_EQ(read("Z" + legacy), nullptr);
}

TEST_F(ModelFiles, BoneWeightsAreNormalisedAndRestArraysCopied)
{
    // The 2 after "ZM2" is the bone count, and each vertex line therefore ends in two extra
    // numbers, one weight for each bone.
    Model *m = read("ZM2 2 rig\n"
                    "16 0 1 1 1 3 1\n"
                    "0 0 0 0 0 1 0 0 2 2\n"
                    "1 0 0 0 0 1 1 0 0 0\n"
                    "0 1 0 0 0 1 0 1 3 1\n"
                    "0 1 2\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->bone_count, 2);
    // Weights are divided by their sum: 2 and 2 give 0.5 each, 3 and 1 give 0.75 and 0.25. The
    // middle vertex has a sum of 0, which can't be divided by, and gets equal shares of 1 / 2
    // instead.
    const float want[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.25f};
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(m->weights[i], want[i]) << i;
    // With bones, each array holds two sets of three floats per vertex. The second set starts at 3
    // vertices * 3 = 9 and must equal the first right after reading.
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(m->positions[9 + i], m->positions[i]);
        EXPECT_EQ(m->normals[9 + i], m->normals[i]);
        EXPECT_EQ(m->tangents[9 + i], m->tangents[i]);
    }
    model_free(m);
}

TEST_F(ModelFiles, SkinningMovesByEachBoneAndWeight)
{
    // The three vertices share the position (1, 0, 0) and differ only in weights: bone 0 alone,
    // bone 1 alone, and both equally. Differences in the skinned positions therefore come from the
    // weights.
    Model *m = read("ZM2 2 rig\n"
                    "16 0 1 1 1 3 1\n"
                    "1 0 0 0 0 1 0 0 1 0\n"
                    "1 0 0 0 0 1 1 0 0 1\n"
                    "1 0 0 0 0 1 0 1 1 1\n"
                    "0 1 2\n");
    ASSERT_NE(m, nullptr);
    // Bone 0 turns a quarter about z (x -> y) and moves to (0, 0, 5); bone 1
    // stays put.
    const float rest[6] = {0, 0, 0, 0, 0, 0};
    const float current[6] = {0, 0, 5, 0, 0, 0};
    // Nine floats for each bone, where each group of three is the image of one axis. Bone 0 sends
    // x to (0, 1, 0) and y to (-1, 0, 0); bone 1 has the identity.
    const float rot[18] = {0, 1, 0, -1, 0, 0, 0, 0, 1,  1, 0, 0, 0, 1, 0, 0, 0, 1};
    model_skin_part(m, rest, current, rot, 2);
    // Bone 0 takes (1, 0, 0) to (0, 1, 0) and then adds its position, giving (0, 1, 5). Bone 1
    // leaves (1, 0, 0) as it is. The last vertex is the mean of the two, (0.5, 0.5, 2.5).
    const float want[9] = {0, 1, 5,  1, 0, 0,  0.5f, 0.5f, 2.5f};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m->positions[i], want[i], 1e-6) << i;
    // The normals point along z, the axis of the turn, so neither bone changes them. A value of 5
    // or more here would mean that the bone's position had been added to a direction.
    for (int v = 0; v < 3; v++)
        EXPECT_NEAR(m->normals[v * 3 + 2], 1.0f, 1e-6);
    // A different bone count leaves the part alone.
    model_skin_part(m, rest, rest, rot, 1);
    EXPECT_NEAR(m->positions[1], 1.0f, 1e-6);
    model_free(m);
}

TEST_F(ModelFiles, LaterUnreadablePartEndsTheChain)
{
    // The second part promises three vertices but the text stops inside the first. Running out of
    // text only drops that part and keeps those before it, unlike a bad triangle index, which
    // refuses the whole file in the test below.
    Model *m = read(std::string("ZM1\n") + TRIANGLE_PART + "32 0 1 1 1 3 1\n0 0 0 0 0 1\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->next, nullptr);
    model_free(m);
}

TEST_F(ModelFiles, BadFilesAreRefused)
{
    // The counts and indices sit at their edges. 2000000000 still fits an int, but three
    // coordinates for each vertex would make 6000000000, which does not. With 3 vertices the
    // highest valid index is 2, so 3 is just outside. 1e999 is beyond the range of float and
    // double alike.
    const struct {
        const char *text;
        const char *message;  // part of the message line, or "" for none
    } cases[] = {
        {"", ""},
        {"ZM3\n32 0 1 1 1 0 0\n", ""},
        {"ZM1\n32 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n", ""},
        {"ZM1\n32 0 1 1 1 -3 1\n", "vertex count"},
        {"ZM1\n32 0 1 1 1 3 -1\n", "triangle count"},
        {"ZM1\n32 0 1 1 1 2000000000 1\n", "vertex count"},
        {"ZM1\n32 0 1 1 1 1 2000000000\n", "triangle count"},
        {"ZM2 100000 x\n32 0 1 1 1 1 1\n", "bone count"},
        {"ZM2 -1 x\n32 0 1 1 1 1 1\n", "bone count"},
        // 1M vertices of 256 weights each: within each limit, too big together.
        {"ZM2 256 x\n32 0 1 1 1 1000000 1\n", "too big"},
        {"ZM1\n32 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 3\n",
         "triangle index"},
        {"ZM1\n32 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 -1 2\n",
         "triangle index"},
        // A bad index in a later part refuses the whole file.
        {"ZM1\n32 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n"
         "32 0 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 0 7\n",
         "triangle index"},
        {"2 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 2\n", "triangle index"},
        {"ZM1\n32 0 1 1 1 1 0\n0 1e999 0 0 0 1 0 0\n", ""},
    };
    for (const auto &c : cases) {
        // Pushes the message of the previous case out of last_message(), so that a refusal which
        // reports nothing can't pass on an old text.
        msg_add_line("-");
        EXPECT_EQ(read(c.text), nullptr) << c.text;
        std::string msg = last_message();
        if (c.message[0]) {
            EXPECT_NE(msg.find("@m.zm"), std::string::npos) << c.text << " -> " << msg;
            EXPECT_NE(msg.find(c.message), std::string::npos) << c.text << " -> " << msg;
        }
    }
}

TEST_F(ModelFiles, DegenerateTexturesStillGiveUnitTangents)
{
    // Same texture coordinate at every corner: a tangent along the longer edge
    // (p0 -> p2, length 2). The fourth vertex is in no triangle; the fifth
    // pair cancels out exactly.
    Model *m = read("ZM1\n16 0 1 1 1 4 1\n"
                    "0 0 0 0 0 1 0.5 0.5\n"
                    "1 0 0 0 0 1 0.5 0.5\n"
                    "0 2 0 0 0 1 0.5 0.5\n"
                    "5 5 5 1 0 0 0 0\n"
                    "0 1 2\n"
                    "16 0 1 1 1 3 1\n"
                    "0 0 0 0 0 0 0 0\n"
                    "0 0 0 0 0 0 0 0\n"
                    "0 0 0 0 0 0 0 0\n"
                    "0 1 2\n");
    ASSERT_NE(m, nullptr);
    // The edges from p0 are (1, 0, 0) and (0, 2, 0). The longer one, brought to unit length, gives
    // the expected (0, 1, 0).
    for (int v = 0; v < 3; v++) {
        EXPECT_NEAR(m->tangents[v * 3 + 0], 0.0f, 1e-6);
        EXPECT_NEAR(m->tangents[v * 3 + 1], 1.0f, 1e-6);
    }
    // Covers the odd vertices too: the one in no triangle and those with a zero normal. For a zero
    // normal the dot product is 0 whatever the tangent is, so there the length check does the
    // work. A tangent made by dividing by zero would be NaN, which fails EXPECT_NEAR.
    for (const Model *p = m; p; p = p->next)
        for (int v = 0; v < p->vertex_count; v++) {
            const float *t = p->tangents + v * 3, *n = p->normals + v * 3;
            float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            EXPECT_NEAR(len, 1.0f, 1e-5) << v;
            EXPECT_NEAR(t[0] * n[0] + t[1] * n[1] + t[2] * n[2], 0.0f, 1e-5) << v;
        }
    model_free(m);
}

// The expected x is the direction in which u grows, times the sign of the texture winding after v
// is stored as 1 - v. As given, u grows along +x and the winding is negative: -1. With v mirrored
// the winding turns positive: +1. With u mirrored, u grows along -x and the winding is positive:
// -1 again.
TEST_F(ModelFiles, TangentsTakeTheSideOfTheHandednessRule)
{
    // The same triangle with its texture as stored, mirrored in v and mirrored
    // in u: mirroring v turns the tangent round, mirroring u does not (the
    // handedness rule turns it back).
    const struct {
        const char *uvs[3];
        float x;
    } cases[] = {
        {{"0 0", "1 0", "0 1"}, -1},
        {{"0 1", "1 1", "0 0"}, 1},
        {{"1 0", "0 0", "1 1"}, -1},
    };
    for (const auto &c : cases) {
        std::string text = std::string("ZM1\n32 0 1 1 1 3 1\n") + "0 0 0 0 0 1 " + c.uvs[0] +
                           "\n1 0 0 0 0 1 " + c.uvs[1] + "\n0 1 0 0 0 1 " + c.uvs[2] +
                           "\n0 1 2\n";
        Model *m = read(text);
        ASSERT_NE(m, nullptr);
        for (int v = 0; v < 3; v++) {
            EXPECT_NEAR(m->tangents[v * 3], c.x, 1e-6) << c.uvs[0];
            EXPECT_NEAR(m->tangents[v * 3 + 1], 0.0f, 1e-6);
        }
        model_free(m);
    }
}

TEST_F(ModelFiles, EnvironmentMapIsFiniteForEveryDirection)
{
    // Normals and eye offsets that reflect straight up, straight down, along
    // +x and into nothing (zero normal at the eye).
    Model *m = read("ZM1\n-1 1 1 1 1 4 1\n"
                    "0 0 0  0 1 0  0 0\n"
                    "0 0 0  0 -1 0  0 0\n"
                    "0 0 0  1 0 0  0 0\n"
                    "0 0 0  0 0 0  0 0\n"
                    "0 1 2\n");
    ASSERT_NE(m, nullptr);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float position[3] = {0, 0, 0};
    // In these cases u leaves the centre 0.5 by the angle between the reflection and straight up,
    // as a fraction of a full turn: 0 gives 0.5, a quarter turn 0.75 and a half turn 1.0.
    const struct {
        float eye[3];
        int vertex;
        float u, v;
    } cases[] = {
        {{0, 1, 0}, 0, 0.5f, 0.5f},   // off the floor straight up: the centre
        {{0, -1, 0}, 1, 1.0f, 0.5f},  // off the ceiling straight down: the rim
        {{1, 0, 0}, 2, 0.75f, 0.5f},  // along +x, a quarter turn from up
        {{0, 0, 0}, 3, 0.5f, 0.5f},   // zero normal at the eye: no reflection at all
    };
    for (const auto &c : cases) {
        model_env_map_texcoords(m, c.eye, position, identity);
        // One call rewrites the coordinates of the whole part, 4 vertices * 2 floats, so vertices
        // whose normal does not suit this eye position are checked as well.
        for (int i = 0; i < 8; i++)
            EXPECT_TRUE(std::isfinite(m->texcoords[i])) << i;
        EXPECT_NEAR(m->texcoords[c.vertex * 2], c.u, 1e-6) << c.vertex;
        EXPECT_NEAR(m->texcoords[c.vertex * 2 + 1], c.v, 1e-6) << c.vertex;
    }
    model_free(m);
}

TEST_F(ModelFiles, PovMeshListsEveryArray)
{
    Model *m = read(std::string("ZM1\n") + TRIANGLE_PART);
    ASSERT_NE(m, nullptr);
    // A path without "@" is opened as it stands, so the output can go outside the data folder.
    std::string path = dirs.root.at("out.pov");
    DataStream *s = file_open(path.c_str(), "w");
    ASSERT_NE(s, nullptr);
    model_write_pov_mesh2(m, s);
    // The stream is closed, and its result checked, before the file is read back; otherwise
    // buffered text could still be missing. The expected v values are the stored ones: 0 in the
    // model file appears as 1.
    ASSERT_EQ(file_close(s), 1);
    EXPECT_EQ(tmp_read_file(path),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n"
              "\t\t<1.000000,0.000000,0.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
              "\tnormal_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
              "\tuv_vectors {\n\t\t3\n"
              "\t\t<0.000000,1.000000>,\n"
              "\t\t<1.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000>\n\t}\n"
              "\tface_indices {\n\t\t1\n"
              "\t\t<0,1,2>\n\t}\n"
              "}\n");
    model_free(m);
}

TEST_F(ModelFiles, LodSiblingsAreChosenByDistance)
{
    std::string part = std::string("ZM1\n") + TRIANGLE_PART;
    dirs.put_data("obj/tree.zm", part);
    // Written before lod1 on purpose of the check: the chain must follow the numbers in the names,
    // not the order in which the files were made or listed.
    dirs.put_data("obj/tree_lod3.zm", part);
    dirs.put_data("obj/tree_lod1.zm", part);
    dirs.put_data("obj/tree_lodx.zm", part);   // no number: not a sibling
    dirs.put_data("obj/treeline.zm", part);
    // These models are not freed here, unlike those from model_read_file, because later loads of
    // the same name are given the same pointer.
    Model *base = model_load("@obj/tree.zm");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(base->lod_next, nullptr);
    Model *near = base->lod_next, *far = near->lod_next;
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->lod_next, nullptr);
    // The switching distance is 2 to the power of the number in the name: lod1 gives 2 and lod3
    // gives 8.
    EXPECT_FLOAT_EQ(near->lod_distance, 2.0f);
    EXPECT_FLOAT_EQ(far->lod_distance, 8.0f);

    // The expected choices fit distance * scale + bias compared with lod_distance, where the last
    // sibling reached wins: 1.5 * 2 = 3 reaches 2, 9 * 0.5 = 4.5 reaches 2 but not 8, and 0 + 8 =
    // 8 just reaches 8, so equality is enough.
    const struct {
        float distance, bias, scale;
        Model *want;
    } cases[] = {
        {1.5f, 0, 1, base},
        {2.5f, 0, 1, near},
        {7.9f, 0, 1, near},
        {9.0f, 0, 1, far},
        {0.0f, 0, 1, base},
        {1.5f, 0, 2, near},     // a larger scale reaches lower detail sooner
        {9.0f, 0, 0.5f, near},
        {1.5f, 1, 1, near},     // the bias pulls every sibling closer
        {0.0f, 8, 1, far},      // bias at every distance: the lowest detail always
        {0.0f, 100, 1, far},
    };
    for (const auto &c : cases) {
        g_lod_bias = c.bias;
        g_lod_scale = c.scale;
        // Camera and object differ only in z, which makes their distance exactly c.distance. Both
        // are away from the origin, so measuring from the origin would show: the first case would
        // give about 10.9 and pick the far model.
        g_camera.position[0] = 10, g_camera.position[1] = 4, g_camera.position[2] = 0;
        const float at[3] = {10, 4, c.distance};
        EXPECT_EQ(model_choose_lod(base, at), c.want)
            << "distance " << c.distance << " bias " << c.bias << " scale " << c.scale;
    }
    // Without "@" there are no siblings.
    std::string plain = dirs.data + "obj/tree.zm";
    Model *direct = model_load(plain.c_str());
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->lod_next, nullptr);
}

TEST_F(ModelFiles, CacheHitsTakeTheCurrentGenerationAndPurgeDropsOldOnes)
{
    std::string part = std::string("ZM1\n") + TRIANGLE_PART;
    dirs.put_data("keep.zm", part);
    dirs.put_data("old.zm", part);
    dirs.put_data("start.zm", part);
    // The checks below read the cache's work from the message ring. TearDown switches this off
    // again.
    g_verbose = 1;
    g_model_generation = 0;
    Model *start = model_load("@start.zm");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->generation, 0);
    g_model_generation = 1;
    Model *keep = model_load("@keep.zm");
    Model *old = model_load("@old.zm");
    ASSERT_NE(keep, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_NE(keep, old);

    g_model_generation = 2;
    msg_add_line("-");
    // No file KEEP.zm is written, so the same pointer can only come from a cache lookup that
    // ignores case. The hit also moves the model from generation 1 to 2, which is what saves it
    // from the purge.
    EXPECT_EQ(model_load("@KEEP.zm"), keep);
    EXPECT_EQ(last_message(), "Warning: case mismatch on '@KEEP.zm'");
    EXPECT_EQ(keep->generation, 2);
    EXPECT_EQ(model_load("@start.zm"), start);  // a hit leaves generation 0 behind
    EXPECT_EQ(start->generation, 2);

    // At this point keep and start are at generation 2 and old is still at 1. The ring position is
    // noted so that the next check can show that the purge added exactly one line; the modulo
    // covers a wrap in between.
    int before = g_msg_next;
    model_purge();
    EXPECT_EQ(g_msg_next, (before + 1) % MSG_LINES);
    EXPECT_EQ(last_message(), "deleting model @old.zm");
    // The same pointer again shows that the purge left this model in the cache.
    EXPECT_EQ(model_load("@keep.zm"), keep);
    EXPECT_EQ(model_load("@missing.zm"), nullptr);
}

// Runs on the generated data set instead of files written here, and so stands outside the fixture
// and makes its own DataDirs over that folder.
TEST(ModelDataSet, GeneratedModelsReadWithOutwardFacingTriangles)
{
    DataDirs dirs(VD_TEST_DATA_DIR);
    for (const char *name : {"@startgate.zm", "@haybale.zm", "@tree.zm", "@tree_lod6.zm",
                             "@tree_lod8.zm", "@banner.zm"}) {
        Model *m = model_read_file(name);
        ASSERT_NE(m, nullptr) << name;
        for (const Model *p = m; p; p = p->next) {
            EXPECT_GT(p->triangle_count, 0) << name;
            // Starts above any height expected in the models, so that the first vertex replaces
            // it. y is the height, with the ground at 0.
            float low = 1e9f;
            for (int v = 0; v < p->vertex_count; v++)
                low = std::fmin(low, p->positions[v * 3 + 1]);
            EXPECT_GE(low, 0.0f) << name << ": nothing below the ground";
            // Counter-clockwise seen from outside: the face normal agrees with
            // the normals of its corners.
            for (int t = 0; t < p->triangle_count; t++) {
                const int *tri = p->triangles + t * 3;
                const float *a = p->positions + tri[0] * 3, *b = p->positions + tri[1] * 3,
                            *c = p->positions + tri[2] * 3;
                float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                // Cross product e1 x e2, which points to the side from which a, b, c run
                // counter-clockwise. For corners (0, 0, 0), (1, 0, 0), (0, 1, 0) it is (0, 0, 1).
                float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
                for (int k = 0; k < 3; k++) {
                    const float *vn = p->normals + tri[k] * 3;
                    // Strictly greater than 0, so a triangle without area fails too: its cross
                    // product is zero.
                    EXPECT_GT(n[0] * vn[0] + n[1] * vn[1] + n[2] * vn[2], 0.0f)
                        << name << " triangle " << t;
                }
            }
        }
        model_free(m);
    }
    // The start gate turns about its hinge: the x axis through the origin.
    Model *gate = model_read_file("@startgate.zm");
    ASSERT_NE(gate, nullptr);
    float zmin = 1e9f, zmax = -1e9f;
    for (int v = 0; v < gate->vertex_count; v++) {
        zmin = std::fmin(zmin, gate->positions[v * 3 + 2]);
        zmax = std::fmax(zmax, gate->positions[v * 3 + 2]);
    }
    // The gate starts at z = 0 and reaches out to one side only. Turning about the x axis
    // therefore swings it from its edge rather than spinning it about its middle.
    EXPECT_NEAR(zmin, 0.0f, 1e-6);
    EXPECT_GT(zmax, 1.0f);
    model_free(gate);
}

}  // namespace
