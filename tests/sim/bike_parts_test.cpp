// The part-model and skin naming rules, and part models loaded for skins from
// files on disk (no GL context needed to read a model).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets/model.h"
#include "assets/msg.h"
#include "sim/bike_parts.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

std::string take(char *s)
{
    std::string out = s ? s : "<none>";
    free(s);
    return out;
}

TEST(BikeSkinNames, VariantNamesFromTheSkinsFileName)
{
    const struct {
        const char *model, *skin, *want;
    } cases[] = {
        {"@crf250_frame.zm", "@crf250-red-team.png", "@crf250_frame-red.x"},
        {"@kx250f_frame.zm", "@kx250f-blue-x.png", "@kx250f_frame-blue.x"},
        {"@kx250f_frame.zm", "@skins/kx250f-blue-x.png", "@kx250f_frame-blue.x"}, // folder dropped
        {"@kx250f_frame.zm", "@my-skins/kx250f.png", "<none>"},  // the '-' of a folder counts not
        {"@v1.2/frame", "@x-y-z.png", "<none>"},               // '/' after the last '.'
        {"@v1.2/frame.zm", "@x-y-z.png", "@v1.2/frame-y.x"},
        {"@frame", "@x-y-z.png", "<none>"},                     // no extension
        {"@crf250_frame.zm", "@crf250-black.png", "<none>"},    // one '-'
        {"@crf250_frame.zm", "@crf250.png", "<none>"},
        {"@crf250_frame.zm", "@a--b.png", "@crf250_frame-.x"},  // an empty variant
        {"@rider_body.png", "@rider_body-vest-orange.png", "@rider_body-vest.x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(bike_skin_variant_name(c.model, c.skin, ".x")), c.want)
            << c.model << " " << c.skin;
    EXPECT_EQ(take(bike_skin_variant_name(nullptr, "@a-b-c.png", ".x")), "<none>");
}

TEST(BikeSkinNames, SuffixReplacement)
{
    EXPECT_EQ(take(bike_replace_suffix("@crf250.png", ".png", "_norm.png")), "@crf250_norm.png");
    EXPECT_EQ(take(bike_replace_suffix("@crf250.png", ".ppm", "_norm.png")), "<none>");
    EXPECT_EQ(take(bike_replace_suffix(".png", ".png", "x")), "x");
    EXPECT_EQ(take(bike_replace_suffix("png", ".png", "x")), "<none>");
}

TEST(BikeSkinNames, OnlyCataloguedAtNamesFromOutside)
{
    DataDirs dirs;
    ASSERT_TRUE(dirs.put_data("crf250-red.png", "x"));
    ASSERT_TRUE(dirs.put_data("skins/kx.png", "x"));
    const struct {
        const char *name;
        bool accepted;
    } cases[] = {
        {"@crf250-red.png", true},
        {"@skins/kx.png", true},
        {"@CRF250-RED.png", true},        // the catalogue ignores case
        {"crf250-red.png", false},        // not an "@" name
        {"@missing.png", false},
        {"@skins/../crf250-red.png", false},
        {"@..crf250-red.png", false},     // any ".." at all
        {"@/etc/passwd", false},
        {"@", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bike_skin_accept(c.name) != nullptr, c.accepted) << c.name;
    EXPECT_EQ(bike_skin_accept(nullptr), nullptr);
}

const char *const PART = "ZM1\n16 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";

TEST(BikePartModels, VariantsFolderAndWarnings)
{
    DataDirs dirs;
    ASSERT_TRUE(dirs.put_data("bike_frame.zm", PART));
    ASSERT_TRUE(dirs.put_data("bike_frame-red.zm", PART));
    ASSERT_TRUE(dirs.put_data("team/bike_frame-blue.zm", PART));

    // Without a skin, or with a skin naming no variant: the plain model.
    Model *plain = bike_load_part_model("@bike_frame.zm", nullptr, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->name, "@bike_frame.zm");
    EXPECT_EQ(bike_load_part_model("@bike_frame.zm", "@bike-red.png", 1), plain);
    // A variant beside the models, or in the skin's own folder.
    Model *red = bike_load_part_model("@bike_frame.zm", "@bike-red-x.png", 1);
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(red->name, "@bike_frame-red.zm");
    Model *blue = bike_load_part_model("@bike_frame.zm", "@team/bike-blue-x.png", 1);
    ASSERT_NE(blue, nullptr);
    EXPECT_STREQ(blue->name, "@team/bike_frame-blue.zm");

    // A missing variant is not replaced by the plain model; the warning says
    // what was tried, unless the part is one that may be missing.
    const struct {
        const char *model, *skin;
        int warn;
        std::vector<std::string> lines;
    } cases[] = {
        {"@bike_frame.zm", "@bike-green-x.png", 1, {"Warning: Can't load @bike_frame-green.zm"}},
        {"@bike_frame.zm", "@team/bike-green-x.png", 1,
         {"Warning: Can't load @bike_frame-green.zm or @team/bike_frame-green.zm"}},
        {"@bike_frame.zm", "@bike-green-x.png", 0, {}},
        {"@no_such.zm", nullptr, 1, {"Warning: Can't load @no_such.zm"}},
        {"@no_such.zm", "@bike.png", 0, {}},
    };
    for (const auto &c : cases) {
        int from = g_msg_next;
        EXPECT_EQ(bike_load_part_model(c.model, c.skin, c.warn), nullptr) << c.skin;
        EXPECT_EQ(terrain_fixture_msgs_since(from), c.lines) << c.skin;
    }
    EXPECT_EQ(bike_load_part_model(nullptr, "@bike-red-x.png", 1), nullptr);
}

} // namespace
