// The POV-Ray export: identifiers, the exported text on a small track, the
// ground from the current heights, failures, and a real render by POV-Ray.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "assets/file.h"
#include "assets/image.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "editor/pov.h"
#include "terrain/billboard.h"
#include "terrain/statue.h"
#include "terrain/track_files.h"
#include "tests/support/datadirs.h"
#include "tests/support/gzip_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/terrain_fixture.h"

namespace {

// A triangle facing +z; its uv v values are stored as 1 - v of the file.
const char TRIANGLE_PART[] = "32 0 1 1 1 3 1\n"
                             "0 0 0  0 0 1  0 0\n"
                             "1 0 0  0 0 1  1 0\n"
                             "0 1 0  0 0 1  0 1\n"
                             "0 1 2\n";
const char TRIANGLE_MESH[] = "mesh2 {\n"
                             "\tvertex_vectors {\n\t\t3\n"
                             "\t\t<0,0,0>,\n\t\t<1,0,0>,\n\t\t<0,1,0>\n\t}\n"
                             "\tnormal_vectors {\n\t\t3\n"
                             "\t\t<0,0,1>,\n\t\t<0,0,1>,\n\t\t<0,0,1>\n\t}\n"
                             "\tuv_vectors {\n\t\t3\n"
                             "\t\t<0,1>,\n\t\t<1,1>,\n\t\t<0,0>\n\t}\n"
                             "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
                             "}\n";
// A second triangle, lying flat.
const char FLAT_PART[] = "16 0 1 1 1 3 1\n"
                         "0 0 0  0 1 0  0 1\n"
                         "0 0 2  0 1 0  0 1\n"
                         "2 0 0  0 1 0  0 1\n"
                         "0 1 2\n";
const char FLAT_MESH[] = "mesh2 {\n"
                         "\tvertex_vectors {\n\t\t3\n"
                         "\t\t<0,0,0>,\n\t\t<0,0,2>,\n\t\t<2,0,0>\n\t}\n"
                         "\tnormal_vectors {\n\t\t3\n"
                         "\t\t<0,1,0>,\n\t\t<0,1,0>,\n\t\t<0,1,0>\n\t}\n"
                         "\tuv_vectors {\n\t\t3\n"
                         "\t\t<0,0>,\n\t\t<0,0>,\n\t\t<0,0>\n\t}\n"
                         "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
                         "}\n";

// A text as its characters with each number replaced by '#', and the numbers.
// A number starts where no identifier character stands before it, so the
// digits of "mesh2" or "Model_tree_2" stay text.
struct Skeleton {
    std::string text;
    std::vector<double> numbers;
};

Skeleton skeleton(const std::string &s)
{
    Skeleton k;
    for (size_t i = 0; i < s.size();) {
        char prev = i ? s[i - 1] : ' ';
        int word = isalnum((unsigned char)prev) || prev == '_';
        size_t digit = s[i] == '-' ? i + 1 : i;
        if (!word && digit < s.size() && isdigit((unsigned char)s[digit])) {
            char *end;
            k.numbers.push_back(strtod(s.c_str() + i, &end));
            i = end - s.c_str();
            k.text += '#';
        } else {
            k.text += s[i++];
        }
    }
    return k;
}

// The fixed text equal character for character, the numbers within 1e-4.
void expect_same_text(const std::string &got, const std::string &want)
{
    Skeleton g = skeleton(got), w = skeleton(want);
    ASSERT_EQ(g.text, w.text);
    ASSERT_EQ(g.numbers.size(), w.numbers.size());
    for (size_t i = 0; i < g.numbers.size(); i++)
        EXPECT_NEAR(g.numbers[i], w.numbers[i], 1e-4) << "number " << i;
}

// An RGB PNG of 2 x 2 pixels.
std::string small_png()
{
    std::string rows;
    for (int r = 0; r < 2; r++)
        rows += std::string(1, '\0') + "\x80\x40\x20\x20\x40\x80";
    return png_fixture(2, 2, 8, 2, rows);
}

// Numbers as the export writes them ("%f"), joined by ','.
std::string nums(std::initializer_list<float> values)
{
    std::string s;
    for (float v : values)
        s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

// The track objects as track load leaves them: the roost particles' sprites
// first, the track folder set. The terrain is the derived fixture's.
struct PovTrack : ::testing::Test {
    DataDirs dirs;
    int msg_from = 0;
    explicit PovTrack(const std::string &data_folder) : dirs(data_folder) {}
    void start_objects(const char *dir)
    {
        statue_init();
        billboard_init();
        track_files_set_dir(dir);
        g_model_generation = 1;
        for (int i = 0; i < BILLBOARD_ROOST_COUNT; i++)
            billboard_add(0, 0, 0, 1, 1, NULL);
        billboard_mark_file_start();
        msg_from = g_msg_next;
    }
    void TearDown() override
    {
        statue_free();
        billboard_free();
        terrain_free(g_terrain);
        track_files_set_dir(NULL);
        g_model_generation = 2;
        model_purge();
    }
};

// Renders scene.pov in dir small, display and output file off, with the data
// folder on POV-Ray's library path for the textures; the exit status, and the
// log when it is not 0.
int povray_render(const std::string &dir, const std::string &data, std::string *log)
{
    std::string cmd = "cd '" + dir + "' && povray +W64 +H48 -D -F +L'" + data +
                      "' scene.pov > render.log 2>&1";
    int status = std::system(cmd.c_str());
    *log = tmp_read_file(dir + "/render.log");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scene around the export: the given billboard macros, a camera above the
// track looking across it, a light, the three unions.
std::string scene_text(const std::string &macros, float size)
{
    return "#version 3.7;\n"
           "global_settings { assumed_gamma 1.0 }\n" +
           macros + "#include \"track.pov\"\n" +
           "camera { location <" + nums({size / 2, size / 2, -size / 6}) + "> look_at <" +
           nums({size / 2, 0, size / 2}) + "> }\n" +
           "light_source { <5000,10000,-5000> color rgb 1 }\n"
           "object { ground pigment { rgb <0.4,0.6,0.3> } }\n"
           "object { statues }\n"
           "object { billboards }\n";
}

struct PovExport : PovTrack {
    PovExport() : PovTrack(std::string()) {}
    void SetUp() override
    {
        // Order 6, cell 2: a 256 ft field rising along x and falling along z.
        ASSERT_TRUE(terrain_fixture_field(g_terrain, 6, 2.0f,
                                          [](int c, int r) { return 0.25f * c - 0.1f * r; }));
        start_objects("fix");
    }
    std::string exported() const { return tmp_read_file(dirs.home + "fix/track.pov"); }
    std::vector<std::string> messages() const { return terrain_fixture_msgs_since(msg_from); }
    const Statue *statue(int i) const { return (const Statue *)mem_array_at(&g_statues, i); }
    const Billboard *billboard(int i) const
    {
        return (const Billboard *)mem_array_at(&g_billboards, i);
    }
    // The statue's object block as the export writes it, texture line given.
    std::string object_text(int i, const char *ident, const std::string &texture_line) const
    {
        const Statue *s = statue(i);
        const float *m = s->rotation;
        return "\tobject {\n\t\t" + std::string(ident) + "\n" + texture_line + "\t\tmatrix <" +
               nums({m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}) + ",0,0,0>\n" +
               "\t\ttranslate <" + nums({s->pos[0], s->pos[1], s->pos[2]}) + ">\n\t}\n";
    }
    std::string billboard_text(int i, const char *macro) const
    {
        const Billboard *b = billboard(i);
        return "object {\n\t" + std::string(macro) + "()\n\ttranslate <" +
               nums({b->pos[0], b->pos[1], b->pos[2]}) + ">\n}\n";
    }
};

TEST_F(PovExport, IdentifiersOfNamesAndDeclaredModels)
{
    // Each name's identifier; model rows are statues' models, in this order,
    // and get prefixed identifiers made unique against earlier models and the
    // billboard macros. "box" and "union" are POV-Ray keywords.
    enum Use { NAME, MODEL, BILLBOARD };
    const struct {
        const char *name;
        const char *ident;
        Use use;
        const char *declared;
    } rows[] = {
        {"@models/tree.zm", "_tree", NAME, nullptr},
        {"3rocks.png", "_3rocks", NAME, nullptr},
        {"@tex/rock-2.final.ppm", "_rock_2_final", NAME, nullptr},
        {"@dir.v2/name", "_name", NAME, nullptr},
        {"plain", "plain", NAME, nullptr},
        {"@\xc3\xa9t\xc3\xa9.png", "__t__", NAME, nullptr},
        {"@.png", "_", NAME, nullptr},
        {"@Model_box.png", "Model_box", BILLBOARD, nullptr},
        {"@a/tree.zm", "_tree", MODEL, "Model__tree"},
        {"@b/tree.zm", "_tree", MODEL, "Model__tree_2"},
        {"@tree.zm", "tree", MODEL, "Model_tree"},
        {"@tree", "tree", MODEL, "Model_tree_2"},
        {"@tree_2.zm", "tree_2", MODEL, "Model_tree_2_2"},
        {"@box.zm", "box", MODEL, "Model_box_2"},
        {"@union.zm", "union", MODEL, "Model_union"},
        {"@models/3rocks.zm", "_3rocks", MODEL, "Model__3rocks"},
    };
    std::string path = dirs.root.at("idents");
    DataStream *s = file_open(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    for (const auto &r : rows) {
        pov_write_ident(s, r.name);
        file_putc(s, '\n');
    }
    ASSERT_EQ(file_close(s), 1);
    std::string want;
    for (const auto &r : rows)
        want += std::string(r.ident) + "\n";
    EXPECT_EQ(tmp_read_file(path), want);

    std::string objects;
    for (const auto &r : rows) {
        if (r.use == BILLBOARD)
            billboard_add(10, 0, 10, 1, 1, r.name);
        if (r.use != MODEL)
            continue;
        ASSERT_TRUE(dirs.put_data(r.name + 1, std::string("ZM1\n") + TRIANGLE_PART));
        int i = statue_add(20, 0, 20, 0, r.name, NULL, NULL);
        ASSERT_NE(statue(i)->model, nullptr) << r.name;
        objects += object_text(i, r.declared, "");
    }
    ASSERT_EQ(pov_export(), 1);
    std::string text = exported();
    std::string declarations;
    for (const auto &r : rows)
        if (r.use == MODEL)
            declarations += std::string("#declare ") + r.declared + " = " + TRIANGLE_MESH;
    std::string head = text.substr(0, text.find("#declare billboards"));
    expect_same_text(head, declarations + "#declare statues = union {\n" + objects + "}\n");
    EXPECT_NE(text.find("object {\n\tModel_box()\n"), std::string::npos);
}

TEST_F(PovExport, WritesTheSceneDeclarations)
{
    // "@multi.zm": two meshes with an empty part between them.
    dirs.put_data("multi.zm", std::string("ZM1\n") + TRIANGLE_PART + "32 0 1 1 1 0 0\n" + FLAT_PART);
    dirs.put_data("tri.zm", std::string("ZM1\n") + TRIANGLE_PART);
    dirs.put_data("empty.zm", "ZM1\n32 0 1 1 1 3 0\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n0 1 0 0 0 1 0 0\n");
    dirs.put_data("tex/rock.ppm", terrain_fixture_ppm(1, 1, {10, 20, 30}));
    dirs.put_data("a.png", small_png());
    dirs.put_data("banner.z6", "Z6\n2 2\n");
    dirs.put_data("packed.png.gz", fixture_gz_deflate(small_png())); // not one POV-Ray reads

    statue_add(5, 0, 5, 0, "@tri.zm", NULL, NULL); // a start gate: exported too
    statue_mark_file_start();
    statue_add(10, 0.5f, 20, 0.3f, "@multi.zm", "@tex/rock.ppm", "@none.shp");
    statue_add(30, 0, 40, -7, "@multi.zm", "@a.png", NULL);
    statue_add(50, 1, 60, 4, "@tri.zm", "@banner.z6", NULL);
    statue_add(60, 0, 60, 1, "@tri.zm", "@packed.png", NULL);
    statue_add(70, 0, 70, 0, NULL, "@a.png", NULL);        // no model
    statue_add(80, 0, 80, 0, "@missing.zm", "@a.png", NULL);
    statue_add(90, 0, 90, 0, "@empty.zm", "@a.png", NULL); // nothing to draw
    int first_bad = g_statues.count;
    for (const char *bad : {"@we\"ird.png", "@back\\slash.png", "@tab\there.png", "@hi\xe9.png"})
        statue_add(100, 0, 100, 0, "@tri.zm", bad, NULL);

    ((Billboard *)mem_array_at(&g_billboards, 7))->name = "@roost.png"; // a flying particle
    billboard_add(12, 2, 14, 6, 0.5f, "@flagger.png");
    billboard_add(40, 0, 50, 1, 1, NULL);                   // hidden
    billboard_add(60, 1.5f, 70, 3, 1.3f, "#ff8000#@bush.png");

    ASSERT_EQ(pov_export(), 1);
    float min = 0.25f * 0 - 0.1f * 128, max = 0.25f * 128;
    std::string png_line = "\t\ttexture { uv_mapping pigment { image_map { png \"a.png\"} } scale <1,-1,1> }\n";
    std::string want = std::string("#declare Model_tri = ") + TRIANGLE_MESH +
                       "#declare Model_multi = union {\n" + TRIANGLE_MESH + FLAT_MESH + "}\n" +
                       "#declare statues = union {\n" + object_text(0, "Model_tri", "") +
                       object_text(1, "Model_multi",
                                   "\t\ttexture { uv_mapping pigment { image_map { ppm "
                                   "\"tex/rock.ppm\"} } scale <1,-1,1> }\n") +
                       object_text(2, "Model_multi", png_line) + object_text(3, "Model_tri", "") +
                       object_text(4, "Model_tri", "");
    for (int i = first_bad; i < g_statues.count; i++)
        want += object_text(i, "Model_tri", "");
    want += "}\n#declare billboards = union {\n" + billboard_text(2000, "flagger") +
            billboard_text(2002, "bush") + "}\n" +
            "#declare ground = height_field {\n\tpng \"track_height.png\"\n"
            "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n" +
            "\tscale <" + nums({256, max - min, 256}) + ">\n\ttranslate <" + nums({0, min, 0}) +
            ">\n}\n";
    expect_same_text(exported(), want);

    // One line per texture left out, each name once, shown printable.
    std::vector<std::string> want_msgs = {
        "Texture '@banner.z6' left out of 'track.pov': not PNG or PPM",
        "Texture '@packed.png' left out of 'track.pov': not PNG or PPM",
        "Texture '@we\"ird.png' left out of 'track.pov': unusable name",
        "Texture '@back\\slash.png' left out of 'track.pov': unusable name",
        "Texture '@tab?here.png' left out of 'track.pov': unusable name",
        "Texture '@hi?.png' left out of 'track.pov': unusable name",
    };
    std::vector<std::string> got;
    for (const std::string &m : messages())
        if (m.rfind("Texture ", 0) == 0)
            got.push_back(m);
    EXPECT_EQ(got, want_msgs);
}

TEST_F(PovExport, GroundFollowsTheCurrentHeights)
{
    // Edited after load: the record's range is stale and nothing was saved.
    Terrain *t = g_terrain;
    t->min_height = 0;
    t->max_height = 1;
    t->heights[5 * t->side + 7] = -20.5f;
    t->heights[t->side * t->side - 1] = 40.25f;
    ASSERT_EQ(pov_export(), 1);
    std::string text = exported();
    // No statues: the file starts with the billboards.
    EXPECT_EQ(text.rfind("#declare billboards = union {\n}\n#declare ground = ", 0), 0u) << text;
    expect_same_text(text.substr(text.find("\tscale <256")),
                     "\tscale <256,60.75,256>\n\ttranslate <0,-20.5,0>\n}\n");
    EXPECT_EQ(t->min_height, 0.0f);
    EXPECT_EQ(t->max_height, 1.0f);

    uint16_t *samples;
    int w, h;
    ASSERT_TRUE(image_read_png_gray16((dirs.home + "fix/track_height.png").c_str(), &samples, &w, &h));
    ASSERT_EQ(w, t->side);
    ASSERT_EQ(h, t->side);
    int off = 0;
    for (int i = 0; i < w * h; i++)
        off += std::fabs(-20.5f + 60.75f * samples[i] / 65535.0f - t->heights[i]) > 60.75f / 65535.0f;
    EXPECT_EQ(off, 0);
    EXPECT_EQ(samples[5 * t->side + 7], 0);
    EXPECT_EQ(samples[t->side * t->side - 1], 65535);
    free(samples);
}

TEST_F(PovExport, FailureIsReportedAndKeepsTheOldExport)
{
    // The track folder is a file: nothing can be created.
    ASSERT_TRUE(dirs.put_home("fix", "not a folder"));
    EXPECT_EQ(pov_export(), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Can't open 'track.pov'\n"});
    std::filesystem::remove(dirs.home + "fix");

    // A folder where the height image goes cannot be opened for writing:
    // the old scene stays whole.
    ASSERT_TRUE(dirs.put_home("fix/track.pov", "old\n"));
    std::filesystem::create_directories(dirs.home + "fix/track_height.png/in");
    msg_from = g_msg_next;
    EXPECT_EQ(pov_export(), 0);
    EXPECT_EQ(exported(), "old\n");
    EXPECT_EQ(messages(), std::vector<std::string>{"Can't open 'track_height.png'\n"});
    int left = 0;
    for (const auto &e : std::filesystem::directory_iterator(dirs.home + "fix"))
        left += e.path().filename() != "track.pov" && e.path().filename() != "track_height.png";
    EXPECT_EQ(left, 0); // no temporaries
}

TEST_F(PovExport, PovRayRendersTheExport)
{
    // Hills, two textured statues of a closed model, a flagger.
    for (int r = 0; r < g_terrain->side; r++)
        for (int c = 0; c < g_terrain->side; c++)
            g_terrain->heights[r * g_terrain->side + c] = 8.0f * std::sin(c * 0.1f) * std::cos(r * 0.07f);
    dirs.put_data("box.zm", "ZM1\n32 0 1 1 1 4 4\n"
                            "0 0 0 0 -1 0 0 0\n4 0 0 1 0 0 1 0\n0 0 4 0 0 1 0 1\n0 4 0 0 1 0 1 1\n"
                            "0 2 1\n0 1 3\n0 3 2\n1 2 3\n");
    dirs.put_data("tex/rock.ppm", terrain_fixture_ppm(2, 1, {200, 90, 40, 40, 90, 200}));
    dirs.put_data("a.png", small_png());
    statue_add(100, 0, 100, 0.5f, "@box.zm", "@tex/rock.ppm", NULL);
    statue_add(140, 0, 120, -7, "@box.zm", "@a.png", NULL);
    billboard_add(120, 0, 110, 6, 0.5f, "@flagger.png");
    ASSERT_EQ(pov_export(), 1);

    const std::string dir = dirs.home + "fix";
    const char *macro = "#macro flagger() cylinder { 0, <0,6,0>, 0.5 pigment { rgb <1,0,0> } } #end\n";
    ASSERT_TRUE(tmp_write_text(dir + "/scene.pov", scene_text(macro, g_terrain->size)));
    std::string log;
    EXPECT_EQ(povray_render(dir, dirs.data, &log), 0) << log;
}

// The default track as the editor has it: its terrain, billboards and statues.
struct PovDefaultTrack : PovTrack {
    PovDefaultTrack() : PovTrack(VD_TEST_DATA_DIR) {}
    void SetUp() override
    {
        ASSERT_TRUE(terrain_load(g_terrain, "@rabbithill", TERRAIN_RENDER_SOFTWARE));
        start_objects("rabbithill");
        DataStream *s = file_open("@rabbithill/billboards", "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_GT(billboard_read(s), 0);
        file_close(s);
        s = file_open("@rabbithill/statues", "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_GT(statue_read(s), 0);
        file_close(s);
    }
};

TEST_F(PovDefaultTrack, PovRayRendersTheExport)
{
    ASSERT_EQ(pov_export(), 1);
    const std::string dir = dirs.home + "rabbithill";
    // A small object for every billboard macro the export calls.
    std::string text = tmp_read_file(dir + "/track.pov"), macros;
    std::set<std::string> seen;
    const std::string call = "\nobject {\n\t"; // statues' objects are indented
    for (size_t at = 0; (at = text.find(call, at)) != std::string::npos;) {
        at += call.size();
        size_t end = text.find("()", at);
        ASSERT_NE(end, std::string::npos);
        std::string name = text.substr(at, end - at);
        if (seen.insert(name).second)
            macros += "#macro " + name + "() sphere { <0,1,0>, 1 pigment { rgb <0,0.5,0> } } #end\n";
    }
    EXPECT_FALSE(seen.empty());
    ASSERT_TRUE(tmp_write_text(dir + "/scene.pov", scene_text(macros, g_terrain->size)));
    std::string log;
    EXPECT_EQ(povray_render(dir, dirs.data, &log), 0) << log;
}

} // namespace
