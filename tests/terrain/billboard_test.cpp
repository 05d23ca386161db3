// Billboards: tints in names, the "billboards" file round trip, and which
// billboards saving leaves out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/file.h"
#include "assets/msg.h"
#include "terrain/billboard.h"
#include "terrain/track_files.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

// Each test starts on a new field of order 6 whose ground rises with the row, with freshly
// initialised billboards and "fix" as the track directory.
struct Billboards : ::testing::Test {
    DataDirs dirs;
    void SetUp() override
    {
        ASSERT_TRUE(terrain_fixture_field(g_terrain, 6, 2.0f, [](int, int r) { return r * 0.25f; }));
        billboard_init();
        g_track_dir = "fix";
    }
    // Terrain, billboards and g_track_dir are globals, so they are cleared here for the next test.
    void TearDown() override
    {
        billboard_free();
        terrain_free(g_terrain);
        g_track_dir = NULL;
    }
    const Billboard *at(int i) { return (const Billboard *)mem_array_at(&g_billboards, i); }
};

// The name is kept whatever it is; only an "@" name may open, and a name that
// is all tint names no file, so it draws no warning either.
TEST_F(Billboards, TintIsTakenOffTheName)
{
    // texture is the name expected once a tint has been cut off, and refused tells whether a
    // warning is due. "#ff80zz#" has both marks in place but is not hexadecimal, so it stays part
    // of the name and the tint stays white.
    const struct {
        const char *name;
        const char *texture;
        uint8_t tint[3];
        bool refused;
    } cases[] = {
        {"#ff8000#tree.png", "tree.png", {255, 128, 0}, true},
        {"#ff8000#@tree.png", "@tree.png", {255, 128, 0}, false},
        {"#ff80zz#tree.png", "#ff80zz#tree.png", {255, 255, 255}, true},
        {"#0a0B0c#@x", "@x", {10, 11, 12}, false},
        {"#ff8000#", "", {255, 128, 0}, false},        // all tint, no texture
        {"#FF8000#", "", {255, 128, 0}, false},
        {"#ff800#x", "#ff800#x", {255, 255, 255}, true}, // '#' not at position 7
        {"plain.png", "plain.png", {255, 255, 255}, true},
    };
    for (auto c : cases) {
        // Marks the current end of the messages, so that this case is compared with its own
        // messages alone.
        int from = g_msg_next;
        int i = billboard_add(10, 2, 30, 4, 1, c.name);
        const Billboard *b = at(i);
        EXPECT_STREQ(b->name, c.texture) << c.name;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(b->tint[k], c.tint[k]) << c.name << " " << k;
        EXPECT_EQ(b->tint[3], 255);
        // The height passed in, 2, counts from the ground at (10, 30).
        EXPECT_NEAR(b->pos[1], terrain_height(g_terrain, 10, 30) + 2, 1e-5);
        std::vector<std::string> said = terrain_fixture_msgs_since(from);
        // An accepted name must leave this list empty, so an unexpected message fails too. The
        // warning quotes the name without its tint.
        std::vector<std::string> want;
        if (c.refused)
            want.push_back(std::string("Warning: refusing file name '") + c.texture + "'");
        EXPECT_EQ(said, want) << c.name;
    }
    // The order array holds two entries per billboard, those with refused names included.
    EXPECT_EQ(g_billboard_order.count, 2 * g_billboards.count);
}

TEST_F(Billboards, FileRoundTripSkipsSpritesBeforeTheFileAndNamelessOnes)
{
    for (int i = 0; i < 3; i++)
        billboard_add(0, 0, 0, 1, 1, NULL); // roost sprites
    billboard_add(5, 0, 5, 6, 0.5f, "@flagger.png");
    // What was added up to here is not the file's: the three sprites, and the flagger even though
    // it has a texture.
    billboard_mark_file_start();
    // None of the textures exists (no GL here either): the names are kept.
    const std::string text = "[10.000000 0.000000 20.000000] 4.000000 1.300000 @bush.png\n"
                             "[30.000000 1.500000 40.000000] 7.000000 0.600000 #ff5030#@flag.seq\n";
    // The third line does not parse and ends the reading, so the well-formed line after it is not
    // taken and the count is 2.
    ASSERT_TRUE(dirs.put_data("fix/billboards", text + "[1 2 3] oops\n[4 5 6] 1 1 x.png\n"));
    DataStream *s = file_open("@fix/billboards", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(billboard_read(s), 2);
    file_close(s);
    billboard_add(50, 0, 50, 1, 1, NULL); // the editor's, without a texture
    EXPECT_EQ(billboard_save(), 1);
    // The text must match to the byte: six decimals, and the tint back in front of its name.
    EXPECT_EQ(tmp_read_file(dirs.home + "fix/billboards"), text);
}

TEST_F(Billboards, NamesLeavingTheDataFoldersAreRefusedButKept)
{
    // Three ways out of the folders: parent steps after "@", an absolute path behind a tint, and a
    // parent step after "!".
    ASSERT_TRUE(dirs.put_data("fix/billboards", "[1 0 1] 1 1 @../../etc/passwd\n"
                                                "[2 0 2] 1 1 #ff0000#/etc/passwd\n"
                                                "[3 0 3] 1 1 !../x.png\n"));
    int from = g_msg_next;
    DataStream *s = file_open("@fix/billboards", "rb");
    ASSERT_NE(s, nullptr);
    // A refused name does not cost the billboard its place: all three are read and counted.
    EXPECT_EQ(billboard_read(s), 3);
    file_close(s);
    std::vector<std::string> said = terrain_fixture_msgs_since(from);
    // Fatal on a mismatch, because the lines below index three messages.
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[0].find("refusing file name '@../../etc/passwd'"), std::string::npos);
    EXPECT_NE(said[1].find("refusing file name '/etc/passwd'"), std::string::npos);
    EXPECT_NE(said[2].find("refusing file name '!../x.png'"), std::string::npos);
    EXPECT_STREQ(at(1)->name, "/etc/passwd");
    EXPECT_EQ(at(1)->tint[0], 255);
    EXPECT_EQ(at(1)->tint[1], 0);
    EXPECT_STREQ(at(2)->name, "!../x.png");
}

TEST_F(Billboards, SaveWithoutTrackDirFailsAndKeepsTheOldFile)
{
    ASSERT_TRUE(dirs.put_home("fix/billboards", "old\n"));
    // SetUp has set the directory. Without one the save must fail before it touches the existing
    // file.
    g_track_dir = NULL;
    EXPECT_EQ(billboard_save(), 0);
    EXPECT_EQ(tmp_read_file(dirs.home + "fix/billboards"), "old\n");
}

} // namespace
