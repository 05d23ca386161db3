// Tile materials: the "tileinfo" and "texturelist" parsers with their
// warnings, and the transition codes of image names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/file.h"
#include "assets/msg.h"
#include "terrain/terrain.h"
#include "terrain/tile.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

// Parses material text into the global terrain record without a track directory. SetUp clears the
// record and picks software rendering, so images are kept as pixels that the tests can look at. A
// test may call parse repeatedly: the tiles of the later text replace the earlier ones.
struct Tiles : ::testing::Test {
    DataDirs dirs;
    Terrain *t = g_terrain;
    void SetUp() override
    {
        terrain_free(t);
        t->render_method = TERRAIN_RENDER_SOFTWARE;
        // A 2 x 2 tile image in the data folder.
        dirs.put_data("tiles/grass.ppm", terrain_fixture_ppm(2, 2, std::vector<uint8_t>(12, 90)));
    }
    void TearDown() override { terrain_free(t); }
    // Parses the text as "tileinfo" (or "texturelist"); the warnings it gave.
    std::vector<std::string> parse(const std::string &text, bool texturelist = false)
    {
        // The text goes through a real data file because the parsers read from a stream; '@' makes
        // the name one in the data folders.
        dirs.put_data("t/in", text);
        DataStream *s = file_open("@t/in", "rb");
        EXPECT_NE(s, nullptr);
        // Taken after the file is opened, so that the result holds only lines logged by the
        // parser.
        int from = g_msg_next;
        if (texturelist)
            tileinfo_parse_texturelist(t, s);
        else
            tileinfo_parse(t, s);
        file_close(s);
        return terrain_fixture_msgs_since(from);
    }
};

TEST_F(Tiles, PointsAreClampedSortedAndDefaulted)
{
    // The statements gather points for the next "addtile", which uses them up: the second tile
    // gets the defaults. Leading blanks, tabs and a carriage return before the line end are
    // accepted.
    auto warnings = parse("  friction 0.5 2\n"
                          "friction -1 0\n"
                          "\tfriction 0.8 1\r\n"
                          "roll_resist 3 -4 0.5\n"
                          "roll_resist 1 2 0.25\n"
                          "\n"
                          "addtile\n"
                          "addtile\n");
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(t->tile_count, 2);
    // Ascending keys: (-1 -> 0, 0 -> 2^-20), (0.8, 1), (0.5, 2); the rest 1.0 at key 0.
    const float coef[8] = {0.0f, 0.8f, 0.5f, 1, 1, 1, 1, 1};
    // Points come as coefficient, then key. A key of 0 is raised to 2^-20 = 1 / 1048576, so a real
    // point keeps a key above 0 and differs from the unused entries, whose key is 0.
    const float key[8] = {1.0f / 1048576.0f, 1, 2, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(t->friction_coef[0][i], coef[i]) << i;
        EXPECT_FLOAT_EQ(t->friction_key[0][i], key[i]) << i;
    }
    // The last number of "roll_resist" is the key, so the line with 0.25 sorts before the earlier
    // one with 0.5. The coefficient -4 is held to 0, and the unused third point has the default 5.
    EXPECT_FLOAT_EQ(t->roll_key[0][0], 0.25f);
    EXPECT_FLOAT_EQ(t->roll_coef[0][0][0], 1.0f);
    EXPECT_FLOAT_EQ(t->roll_coef[0][1][0], 3.0f);
    EXPECT_FLOAT_EQ(t->roll_coef[0][1][1], 0.0f);
    EXPECT_FLOAT_EQ(t->roll_coef[0][2][0], 5.0f);
    // A tile without points: friction 1 and rolling (5, 15), key 1.
    EXPECT_FLOAT_EQ(t->friction_coef[1][0], 1.0f);
    EXPECT_FLOAT_EQ(t->friction_key[1][0], 1.0f);
    EXPECT_FLOAT_EQ(t->roll_coef[1][0][1], 15.0f);
    EXPECT_FLOAT_EQ(t->roll_key[1][0], 1.0f);
    // Type 0 marks an unused slot, though its other fields still hold defaults such as a count of
    // 10.
    EXPECT_EQ(t->roost_types[1][0].type, 0);
    EXPECT_FLOAT_EQ(t->roost_types[1][0].count, 10.0f);
    // An ordinary tile names itself on both sides: its index in bits 16 and up and again in bits 8
    // to 15, with no corner bits.
    EXPECT_EQ(t->tile_transition[1], 1 << 16 | 1 << 8);
}

TEST_F(Tiles, BadStatementsWarnAndAreSkipped)
{
    // One point more than the eight a tile can hold, with keys 1 to 9 to show which of them is
    // dropped.
    std::string nine;
    for (int i = 0; i < 9; i++)
        nine += "friction 0.5 " + std::to_string(i + 1) + "\n";
    struct Case {
        std::string text;
        std::vector<std::string> warnings;
    } cases[] = {
        {"bogus 1 2\naddtile\n", {"tileinfo warning: Unknown identifier 'bogus'\n"}},
        {nine + "addtile\n", {"tileinfo warning: too many friction points\n"}},
        {"friction 1\naddtile\n", {"tileinfo warning: bad friction parameters\n"}},
        {"friction nan 1\naddtile\n", {"tileinfo warning: bad friction parameters\n"}},
        {"roll_resist 1 2\naddtile\n", {"tileinfo warning: bad roll_resist parameters\n"}},
        {"roll_resist 1 2 inf\naddtile\n", {"tileinfo warning: bad roll_resist parameters\n"}},
        {"roost count=lots\naddtile\n", {"tileinfo warning: bad count\n"}},
        {"roost fade_a=inf\naddtile\n", {"tileinfo warning: bad fade_a\n"}},
        {"roost xyz=1\naddtile\n", {"tileinfo warning: unknown roost parameter 'xyz=1'\n"}},
        {"roost\nroost\nroost\nroost\nroost size=3\naddtile\n",
         {"tileinfo warning: too many roost types\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The whole list is compared, so a second warning from the same statement fails too. The
        // "addtile" after a bad statement must still add its tile.
        EXPECT_EQ(parse(c.text), c.warnings);
        EXPECT_EQ(t->tile_count, 1);
    }
    parse(nine + "addtile\n");
    // The first eight points are kept and the ninth is dropped; it does not overwrite the last
    // one.
    EXPECT_FLOAT_EQ(t->friction_key[0][7], 8.0f);
    parse("roost count=lots\naddtile\n");
    // The "roost" statement still takes its slot when one of its parameters is bad. The count ends
    // as 0, not as the 10 that an unused slot shows.
    EXPECT_EQ(t->roost_types[0][0].type, 1);
    EXPECT_FLOAT_EQ(t->roost_types[0][0].count, 0.0f);
    parse("roost\nroost\nroost\nroost\nroost size=3\naddtile\n");
    // The fifth statement's size=3 must not land in any of the four slots, which all keep the
    // default of 0.25.
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(t->roost_types[0][i].size, 0.25f);
}

TEST_F(Tiles, RoostParametersFillTheirSlot)
{
    parse("roost count=3 dig=0.5 splash=1 r=12.7 g=0 b=200 a=100 fade_a=-256 fade_r=384 "
          "slow_angle=1 randomize=2 texture=\"@no such/roost.png\" size=1.5\n"
          "roost splash=0\n"
          "addtile\n");
    const RoostType &r = t->roost_types[0][0];
    // "splash=1" makes the type 2 and "splash=0" leaves it at 1; the third slot, with no
    // statement, is 0.
    EXPECT_EQ(r.type, 2);
    EXPECT_FLOAT_EQ(r.count, 3.0f);
    EXPECT_FLOAT_EQ(r.dig, 0.5f);
    EXPECT_FLOAT_EQ(r.slow_angle, 1.0f);
    // Not given in the text, so this is the default, pi / 16.
    EXPECT_FLOAT_EQ(r.fast_angle, 0.19634954f);
    EXPECT_FLOAT_EQ(r.randomize, 2.0f);
    EXPECT_FLOAT_EQ(r.size, 1.5f); // the quoted blank did not end the words
    // Fractions are cut off, not rounded: 12.7 becomes 12.
    EXPECT_EQ(r.color[0], 12);
    EXPECT_EQ(r.color[1], 0);
    EXPECT_EQ(r.color[2], 200);
    EXPECT_EQ(r.color[3], 100);
    // Fades are stored divided by 128: -256 gives -2 and 384 gives 3. Index 3 is the alpha fade
    // and index 0 the red one.
    EXPECT_EQ(r.fade[3], -2);
    EXPECT_EQ(r.fade[0], 3);
    EXPECT_EQ(r.texture, 0u);
    EXPECT_EQ(t->roost_types[0][1].type, 1);
    EXPECT_EQ(t->roost_types[0][2].type, 0);
}

// A byte field takes the nearest value it can hold, never a wrapped one.
TEST_F(Tiles, RoostColoursAndFadesAreHeldToTheirByteRange)
{
    // The rows reach both limits and go beyond them. 16383 / 128 is 127.99 and is cut to 127,
    // while -16384 / 128 is exactly -128. Values such as 1e300 must be limited while still
    // floating point, since converting them to an integer first is undefined.
    const struct {
        const char *word;
        int color, fade; // r and fade_r as stored
    } cases[] = {
        {"r=300 fade_r=100000", 255, 127},   {"r=-5 fade_r=-100000", 0, -128},
        {"r=1e300 fade_r=1e300", 255, 127},  {"r=-1e300 fade_r=-1e300", 0, -128},
        {"r=255.9 fade_r=16383", 255, 127},  {"r=0.5 fade_r=-16384", 0, -128},
    };
    for (const auto &c : cases) {
        parse(std::string("roost ") + c.word + "\naddtile\n");
        EXPECT_EQ(t->roost_types[0][0].color[0], c.color) << c.word;
        EXPECT_EQ(t->roost_types[0][0].fade[0], c.fade) << c.word;
        terrain_free(t);
    }
}

TEST_F(Tiles, ImagesLoadAndNamesSurviveFailures)
{
    auto warnings = parse("texture @tiles/grass.ppm\naddtile\n"
                          "texture @tiles/missing.ppm\naddtile\n"
                          "texture /etc/hostname\naddtile\n"
                          "texture @tiles/grass.ppm\n"); // never added
    // The last "texture" has no "addtile" after it and so makes no tile.
    ASSERT_EQ(t->tile_count, 3);
    ASSERT_NE(t->tile_pixels[0], nullptr);
    EXPECT_EQ(t->tile_width[0], 2);
    EXPECT_EQ(t->tile_pixels[0][0], 90);
    EXPECT_EQ(t->tile_pixels[1], nullptr);
    EXPECT_EQ(t->tile_pixels[2], nullptr);
    // Only the part after the last slash is kept, and it is kept for missing and refused images
    // too, since the transition codes are worked out from these names.
    EXPECT_STREQ(t->tile_names[0], "grass.ppm");
    EXPECT_STREQ(t->tile_names[1], "missing.ppm");
    EXPECT_STREQ(t->tile_names[2], "hostname");
    // Only the refused name gives a message here; the missing image leaves its tile without pixels
    // and adds nothing to the list.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("/etc/hostname"), std::string::npos);
}

TEST_F(Tiles, AFileWithoutTilesStillGivesOneMaterial)
{
    parse("friction 0.3 1\n");
    EXPECT_EQ(t->tile_count, 1);
    // The 0.3 was waiting for an "addtile" that did not come, so the one material supplied has the
    // default friction.
    EXPECT_FLOAT_EQ(t->friction_coef[0][0], 1.0f);
    parse("");
    EXPECT_EQ(t->tile_count, 1);
    EXPECT_EQ(t->tile_transition[0], 0);
}

TEST_F(Tiles, TexturelistLinesAreTiles)
{
    // A line is three numbers and a name: friction, then the two rolling coefficients, all at key
    // 1. Blank lines make no tile, and a bare name gets the defaults.
    parse("0.8 4 12 tiles/grass.ppm\n"
          "   \n"
          "tiles/missing.ppm\n"
          "1 2 tiles/two.ppm\n",
          true);
    ASSERT_EQ(t->tile_count, 3);
    EXPECT_FLOAT_EQ(t->friction_coef[0][0], 0.8f);
    EXPECT_FLOAT_EQ(t->friction_key[0][0], 1.0f);
    EXPECT_FLOAT_EQ(t->roll_coef[0][0][0], 4.0f);
    EXPECT_FLOAT_EQ(t->roll_coef[0][0][1], 12.0f);
    EXPECT_FLOAT_EQ(t->roll_key[0][0], 1.0f);
    EXPECT_NE(t->tile_pixels[0], nullptr); // looked up as "@tiles/grass.ppm"
    EXPECT_EQ(t->roost_types[0][0].type, 1);
    EXPECT_EQ(t->roost_types[0][1].type, 0);
    EXPECT_FLOAT_EQ(t->friction_coef[1][0], 1.0f);
    EXPECT_FLOAT_EQ(t->roll_coef[1][0][1], 15.0f);
    // Two numbers are part of the name.
    EXPECT_STREQ(t->tile_names[2], "two.ppm");
    // With two numbers instead of three the whole line is taken as the name, so the leading 1 and
    // 2 set nothing.
    EXPECT_FLOAT_EQ(t->friction_coef[2][0], 1.0f);
}

TEST(TileTransition, CodesFromImageNames)
{
    // A tile's position in this list is its index in the codes, which are from << 16 | to << 8 |
    // corners. The four digits are read as binary: 1000 gives 8 and 0011 gives 3, while a digit
    // other than 0 or 1 gives 0 for all four. An unknown first name gives -1; a known first name
    // without a usable second one gives -256. "mu" does not match "mud", as names are compared
    // whole.
    const char *names[] = {"grass.png", "mud.png", "sand.png", "mud-alt1.png", "mud-sand-1000.png"};
    const int m = 1, s = 2;
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"mud-alt1.png", m << 16 | m << 8},
        {"mud-sand-1000.png", m << 16 | s << 8 | 8},
        {"mud-sand-0011.png", m << 16 | s << 8 | 3},
        {"grass-mud-0110.png", 0 << 16 | m << 8 | 6},
        {"mud-sand-10x1.png", m << 16 | s << 8},
        {"mud-rock-1000.png", -256},
        {"mud-sand.png", -256},
        {"rock-mud-1000.png", -1},
        {"mud.png", -1},
        {"mu-sand-1000.png", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tileinfo_transition_code(c.name, names, 5), c.code) << c.name;
}

TEST_F(Tiles, TransitionsComeFromTheKeptNames)
{
    // Only the grass image exists in the data folder, so the codes must come from names kept for
    // tiles without pixels. "rock" is no tile of this list, which makes the last code -256
    // whatever its digits say.
    parse("texture @tiles/grass.ppm\naddtile\n"
          "texture @tiles/dirt.ppm\naddtile\n"
          "texture @tiles/grass-dirt-0101.ppm\naddtile\n"
          "texture @tiles/dirt-rock-1111.ppm\naddtile\n");
    EXPECT_EQ(t->tile_transition[0], 0);
    EXPECT_EQ(t->tile_transition[1], 1 << 16 | 1 << 8);
    // From tile 0 to tile 1, with the digits 0101 read as 5.
    EXPECT_EQ(t->tile_transition[2], 0 << 16 | 1 << 8 | 5);
    EXPECT_EQ(t->tile_transition[3], -256);
}

} // namespace
