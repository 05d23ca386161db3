// A bike's drawing resources under a GL context (Xvfb): part models, skins
// and their maps for the model's own skins, variant skins choosing variant
// models, the fallback to the model's skin set, the number plate texture
// and the map rules of the shader path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/glcaps.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_parts.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/png_fixture.h"

namespace {

// Builds bikes and checks which model and texture files ended up in them, mostly by comparing the
// names of the loaded resources with the expected ones. Bikes built through make are kept in a
// list that TearDown frees, so a test must not free them itself. A picture from put_skin has to be
// written before the bike that names it is made. Tests about warnings note g_msg_next first and
// then look only at the messages added since.
struct BikeParts : ::testing::Test {
    DataDirs dirs{VD_TEST_DATA_DIR};
    SimWorld world;
    std::vector<Bike *> bikes;

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the probe below runs only when there is a window.
        // TearDown still runs after a skip and finds the list empty.
        if (!gl_test_window(64, 64))
            GTEST_SKIP() << "no display";
        glcaps_probe();
        ASSERT_TRUE(world.ok);
    }
    void TearDown() override
    {
        // Members are destroyed only after TearDown, so the bikes go while the world and the data
        // folders still exist.
        for (Bike *b : bikes)
            bike_free(b);
    }
    Bike *make(const char *model, const char *bike_skin, const char *rider_skin = nullptr,
               const char *wheels_skin = nullptr)
    {
        // The order changes here: make takes the bike's skin first, bike_create takes the rider's
        // skin first and the bike's after it.
        bikes.push_back(bike_create(model, 0, "7", rider_skin, nullptr, bike_skin, wheels_skin));
        return bikes.back();
    }
    // A small picture for a skin the test puts in the per-user folder.
    void put_skin(const std::string &name)
    {
        std::string rows;
        // A PNG row is a filter byte, 0 for none, and then the pixels: 4 RGB pixels of 3 bytes
        // make 12, so 13 bytes a row and 52 in all. The counted constructor is needed because a
        // "\0" literal would give an empty string.
        for (int y = 0; y < 4; y++)
            rows += std::string(1, '\0') + std::string(12, '\x80');
        ASSERT_TRUE(dirs.put_home(name, png_fixture(4, 4, 8, 2, rows)));
    }
};

TEST_F(BikeParts, TheModelsOwnSkinsLoadEveryPartAndMap)
{
    Bike *b = make("crf250(2009)", nullptr);
    Model *models[] = {b->frame_model,      b->fork_upper_model,  b->fork_lower_model,
                       b->swingarm_model,   b->front_wheel_model, b->rear_wheel_model,
                       b->head_model,       b->rider_body_model,  b->rider_body_fp_model,
                       b->side_plates_model, b->front_plate_model, b->rider_plate_model};
    for (Model *m : models)
        EXPECT_NE(m, nullptr);
    EXPECT_STREQ(model_name(b->frame_model), "@crf250_frame.zm");
    const struct {
        const BikeSkin *skin;
        const char *name;
    } skins[] = {{&b->bike_skin, "@crf250.png"}, {&b->wheels_skin, "@wheels.png"},
                 {&b->rider_skin, "@rider_body.png"}, {&b->head_skin, "@rider_head.png"}};
    for (const auto &s : skins) {
        EXPECT_NE(s.skin->texture, 0u) << s.name;
        EXPECT_STREQ(tex_name(s.skin->texture), s.name);
        EXPECT_NE(s.skin->normal_map, 0u) << s.name;
        // With fragment shaders the specular map needs a third texture unit; without them the unit
        // count does not matter.
        if (!g_gl_has_fragment_shader || g_gl_texture_units >= 3) {
            EXPECT_NE(s.skin->specular_map, 0u) << s.name;
        }
    }
    EXPECT_EQ(std::string(tex_name(b->bike_skin.normal_map)), "@crf250_norm.png");
    EXPECT_STREQ(bike_get_bike_texture(b), "@crf250.png");
    EXPECT_STREQ(bike_get_wheel_texture(b), "@wheels.png");
    EXPECT_NE(b->plate_texture, 0u);

    // The plate is the bike's own: freeing the bike takes back its bytes.
    int64_t before = g_tex_bytes;
    // Made without the helper because it is freed inside the test; in the list it would be freed a
    // second time by TearDown. The first bike stays alive throughout, with its skins already
    // loaded when the byte count was taken.
    Bike *other = bike_create("crf250(2009)", 1, "12345678", nullptr, nullptr, nullptr, nullptr);
    EXPECT_GT(g_tex_bytes, before);
    // Eight digits were given and seven are kept.
    EXPECT_STREQ(other->number, "1234567");
    // Copied out now, since the bike's memory is gone after bike_free.
    unsigned plate = other->plate_texture;
    bike_free(other);
    EXPECT_EQ(g_tex_bytes, before);
    EXPECT_FALSE(glIsTexture(plate));
}

TEST_F(BikeParts, VariantSkinsChooseTheirModelsAndMaps)
{
    int from = g_msg_next;
    // With two '-' the text between them is the variant: "works" turns the frame into
    // "@yz250f_frame-works.zm". The normal map keeps the variant but drops the colour, giving
    // "@yz250f_se-works_norm.png".
    Bike *works = make("yz250f_se(2006)", "@yz250f_se-works-white.png", "@rider_body-vest-orange.png");
    EXPECT_STREQ(model_name(works->frame_model), "@yz250f_frame-works.zm");
    EXPECT_STREQ(model_name(works->swingarm_model), "@yz250f_swingarm-works.zm");
    EXPECT_STREQ(model_name(works->side_plates_model), "@yz250f_side_plates-works.zm");
    EXPECT_STREQ(tex_name(works->bike_skin.texture), "@yz250f_se-works-white.png");
    EXPECT_STREQ(tex_name(works->bike_skin.normal_map), "@yz250f_se-works_norm.png");
    EXPECT_STREQ(model_name(works->rider_body_model), "@rider_body-vest.zm");
    // The rider's plate follows the rider's skin, here "vest", and not the bike's "works".
    EXPECT_STREQ(model_name(works->rider_plate_model), "@rider_plate-vest.zm");
    EXPECT_STREQ(tex_name(works->rider_skin.normal_map), "@rider_body-vest_norm.png");
    // One '-': the skin's colours on the plain models, the model's maps.
    Bike *black = make("kx250f(2009)", "@kx250f-black.png", nullptr, "@wheels-gold.png");
    EXPECT_STREQ(model_name(black->frame_model), "@kx250f_frame.zm");
    EXPECT_STREQ(tex_name(black->bike_skin.texture), "@kx250f-black.png");
    EXPECT_STREQ(tex_name(black->bike_skin.normal_map), "@kx250f_norm.png");
    EXPECT_STREQ(tex_name(black->wheels_skin.texture), "@wheels-gold.png");
    EXPECT_STREQ(tex_name(black->wheels_skin.normal_map), "@wheels_norm.png");
    // The mark was set before the first bike, so this covers both.
    EXPECT_EQ(terrain_fixture_msgs_since(from), std::vector<std::string>{});
}

TEST_F(BikeParts, AVariantWithoutModelsFallsBackToTheModelsSkinSet)
{
    // Both pictures must exist, or the names would count as unknown skins and fall back without
    // the warnings expected below.
    put_skin("kx250f-blue-x.png");
    put_skin("wheels-disc-red.png");
    int from = g_msg_next;
    Bike *b = make("kx250f(2008)", "@kx250f-blue-x.png", nullptr, "@wheels-disc-red.png");
    std::vector<std::string> want;
    // The vectors are compared element by element, so this list also fixes the order in which the
    // parts are tried.
    for (const char *part : {"frame", "side_plates", "fork_upper", "front_plate", "fork_lower", "swingarm"})
        want.push_back(std::string("Warning: Can't load @kx250f_") + part + "-blue.zm");
    want.push_back("Warning: Can't load @front_wheel-disc.zm");
    want.push_back("Warning: Can't load @rear_wheel-disc.zm");
    EXPECT_EQ(terrain_fixture_msgs_since(from), want);
    EXPECT_STREQ(model_name(b->frame_model), "@kx250f_frame.zm");
    EXPECT_STREQ(model_name(b->swingarm_model), "@kx250f_swingarm.zm");
    // The texture goes back along with the models, although the picture asked for exists.
    EXPECT_STREQ(tex_name(b->bike_skin.texture), "@kx250f.png");
    EXPECT_STREQ(bike_get_bike_texture(b), "@kx250f.png");
    EXPECT_STREQ(model_name(b->front_wheel_model), "@front_wheel.zm");
    EXPECT_STREQ(tex_name(b->wheels_skin.texture), "@wheels.png");
    // A skin name the catalogue lacks is the model's own skin, silently.
    from = g_msg_next;
    Bike *c = make("kx250f(2008)", "@kx250f-none-x.png");
    EXPECT_STREQ(tex_name(c->bike_skin.texture), "@kx250f.png");
    EXPECT_EQ(g_msg_next, from);
}

TEST_F(BikeParts, MapsNeedTheTextureUnitsOfTheShaderPath)
{
    // The cases below overwrite these globals, so the real values are kept and put back for the
    // tests that follow.
    int shader = g_gl_has_fragment_shader, units = g_gl_texture_units;
    const struct {
        int shader, units;
        bool normal, specular;
    } cases[] = {{1, 1, false, false}, {1, 2, true, false}, {1, 3, true, true}, {0, 1, true, true}};
    // With a shader, 1 unit gives no map, 2 give the normal map and 3 give both; without one, a
    // single unit still gives both.
    for (const auto &c : cases) {
        g_gl_has_fragment_shader = c.shader;
        g_gl_texture_units = c.units;
        EXPECT_EQ(bike_load_normal_map("@crf250.png", "@crf250.png") != 0, c.normal) << c.units;
        EXPECT_EQ(bike_load_specular_map("@crf250.png", "@crf250.png") != 0, c.specular) << c.units;
    }
    g_gl_has_fragment_shader = shader;
    g_gl_texture_units = units;
    // The second name is tried after the skin's own companions.
    EXPECT_STREQ(tex_name(bike_load_normal_map("@crf250-black.png", "@crf250.png")), "@crf250_norm.png");
    // When neither name leads to a map the result is 0.
    EXPECT_EQ(bike_load_normal_map("@no.png", "@nothing.png"), 0u);
}

} // namespace
