// Terrain files: a hand-written track directory read back, byte-exact save
// round trips, the rejection of bad files, and saves that fail whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "assets/image.h"
#include "assets/msg.h"
#include "assets/prefetch.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"
#include "tests/support/gzip_fixture.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

// The log of this test program, chosen before anything is logged.
TmpDir s_log_dir;
// The static above is built first, because statics of one source file are constructed in the order
// of their definitions; this path depends on that directory existing.
const std::string s_log = s_log_dir.at("log.txt");
// Runs during static initialisation, before main. setenv gives 0 on success, and the test that
// reads the log back asserts that value first.
const int s_log_set = setenv("KORA_LOGFILE", s_log.c_str(), 1);

// The order matters: the round-trip test picks its expectations by index, so 0 is the header, 2
// the doubled shading, 3 the shading as kept and 4 the tile map.
constexpr const char *SAVED[] = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm",
                                 "tilemap"};

// 1 when one of the newest message lines holds the text.
int msg_seen(const std::string &text, int newest = 8)
{
    // g_msg_next is the slot after the newest line, so k = 1 is the newest. Adding MSG_LINES
    // before the modulo keeps the index from going negative: with g_msg_next at 0 and k = 1 it
    // gives MSG_LINES - 1.
    for (int k = 1; k <= newest; k++) {
        const char *line = g_msg_lines[(g_msg_next - k + MSG_LINES) % MSG_LINES];
        if (strstr(line, text.c_str()))
            return 1;
    }
    return 0;
}

// Works on the global terrain record, which TearDown frees so that the next test starts from a
// cleared one. The members depend on their order of declaration: dir needs tmp, and side is
// computed from f.
struct TerrainFiles : ::testing::Test {
    TmpDir tmp;
    std::string dir = tmp.at("track");
    Terrain *t = g_terrain;
    TrackFixture f;
    int side = terrain_fixture_side(f);
    void TearDown() override { terrain_free(t); }
    // Gives non-zero on success. It reads dir at the time of the call, so a test may point dir
    // elsewhere before loading.
    int load(int method = TERRAIN_RENDER_SOFTWARE) { return terrain_load(t, dir.c_str(), method); }
};

TEST_F(TerrainFiles, HandWrittenTrackLoads)
{
    f.shading.assign((size_t)side * side * 3, 201); // odd: the halving drops the low bit
    f.tilemap.assign(64 * 64, 1);
    f.tilemap[5] = 200;                          // past the last tile
    f.tilemap.resize(100);                       // short: the rest reads as tile 0
    // Expected from here on: values of 201 halved to 100, tile 200 held to the last of three tiles
    // (2), and zeros from entry 100 of the tile map onwards.
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    ASSERT_TRUE(load());
    EXPECT_TRUE(msg_seen("Terrain texture rendering with TexSubImage"));
    EXPECT_EQ(t->order, 6);
    // Order 6 gives 2^6 = 64 tiles along a side, two cells to a tile and one closing vertex: 2 *
    // 64 + 1 = 129. With cells of 2.0 the field is 128 * 2 = 256 wide, and a tile 256 / 64 = 4.
    EXPECT_EQ(t->side, 129);
    EXPECT_FLOAT_EQ(t->size, 256.0f);
    EXPECT_FLOAT_EQ(t->tile_size, 4.0f);
    EXPECT_FLOAT_EQ(t->min_height, -1.0f);
    EXPECT_FLOAT_EQ(t->max_height, 3.0f);
    EXPECT_EQ(t->lod_request, 1);
    EXPECT_EQ(t->lod_level, 6); // where the first LOD pass starts
    EXPECT_EQ(t->camera_cell_x, TERRAIN_CELL_UNSET);
    // sample = column * 256 + row
    EXPECT_FLOAT_EQ(t->heights[0], -1.0f);
    // Column 128 of row 0, so the sample is 128 * 256 = 32768, about half of the range of 4 above
    // the minimum of -1.
    EXPECT_NEAR(t->heights[128], -1.0f + 4.0f * 32768.0f / 65535.0f, 1e-5f);
    // Row 7, column 2: the sample is 2 * 256 + 7 = 519. Heights are stored by row, so mixing up
    // row and column would give 7 * 256 + 2 = 1794 instead.
    EXPECT_NEAR(t->heights[7 * 129 + 2], -1.0f + 4.0f * 519.0f / 65535.0f, 1e-5f);
    EXPECT_EQ(t->shading[0], 100);
    EXPECT_EQ(t->shading[side * side * 3 - 1], 100);
    EXPECT_EQ(t->tile_count, 3);
    EXPECT_FLOAT_EQ(t->friction_coef[1][0], 0.7f);
    EXPECT_EQ(t->tilemap[4], 1);
    EXPECT_EQ(t->tilemap[5], 2);
    EXPECT_EQ(t->tilemap[100], 0);
    EXPECT_EQ(t->shadows[77], 0);
    EXPECT_EQ(t->decals.items, nullptr);
}

TEST_F(TerrainFiles, ShortInlineSamplesReadAsTheMaximum)
{
    // Three whole samples are given for a field of 129 * 129. Whatever the file does not supply
    // has to read as 0xFF bytes, which makes a wholly missing sample 65535, the maximum.
    std::string hf = terrain_fixture_hf_inline(6, 2.0f, 0.0f, 10.0f, {0, 65535, 1});
    hf += '\x05'; // half a sample: the high byte is missing
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    ASSERT_TRUE(tmp_write_text(dir + "/terrain.hf", hf));
    ASSERT_TRUE(load());
    EXPECT_FLOAT_EQ(t->heights[0], 0.0f);
    EXPECT_FLOAT_EQ(t->heights[1], 10.0f);
    // The low byte comes first in the file: the lone 0x05 is joined by a missing high byte of
    // 0xFF, giving 0xFF05 = 65285, just under the maximum.
    EXPECT_NEAR(t->heights[3], 10.0f * 0xFF05 / 65535.0f, 1e-4f);
    EXPECT_FLOAT_EQ(t->heights[side * side - 1], 10.0f);
}

TEST_F(TerrainFiles, RenderMethodFallsBackWithoutFramebuffers)
{
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    // The load succeeds although the method asked for is not available; the record must then show
    // the method really in use, not the one requested.
    ASSERT_TRUE(load(TERRAIN_RENDER_FBO));
    EXPECT_EQ(t->render_method, TERRAIN_RENDER_SOFTWARE);
    EXPECT_TRUE(msg_seen("Terrain texture rendering with TexSubImage"));
    // The software method makes no low-detail textures, while the copy method below makes one for
    // this field.
    EXPECT_EQ(t->low_detail_textures, nullptr);
    terrain_free(t);
    ASSERT_TRUE(load(TERRAIN_RENDER_COPY));
    EXPECT_EQ(t->render_method, TERRAIN_RENDER_COPY);
    EXPECT_TRUE(msg_seen("Terrain texture rendering with CopyTexSubImage"));
    EXPECT_EQ(t->low_detail_count, 1);
    EXPECT_FLOAT_EQ(t->low_detail_scale, 1.0f / 256.0f);
}

TEST_F(TerrainFiles, ShadowsAreStoredInverted)
{
    // The image holds light and the record holds shadow, stored as 255 - light: 255 becomes 0, 0
    // becomes 255 and 55 becomes 200.
    std::vector<uint8_t> light((size_t)side * side, 255);
    light[3] = 0;
    light[4] = 55;
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    std::string pgm = terrain_fixture_pgm(side, side, light);
    ASSERT_TRUE(tmp_write_text(dir + "/shadows.pgm", pgm));
    ASSERT_TRUE(load());
    EXPECT_EQ(t->shadows[2], 0);
    EXPECT_EQ(t->shadows[3], 255);
    EXPECT_EQ(t->shadows[4], 200);
}

// Gives the bytes of the saved files in the order of SAVED, with the decals last, at index 5, when
// asked for. Two results can then be compared as a whole.
std::vector<std::string> read_saved(const std::string &dir, bool decals)
{
    std::vector<std::string> out;
    for (const char *name : SAVED)
        out.push_back(tmp_read_file(dir + "/" + name));
    if (decals)
        out.push_back(tmp_read_file(dir + "/decals"));
    return out;
}

TEST_F(TerrainFiles, SavingAndReloadingChangesNoByte)
{
    f.shading.assign((size_t)side * side * 3, 201);
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    // One decal whose image is missing: its record is kept and written back.
    ASSERT_TRUE(tmp_write_text(dir + "/decals", "[ 10 20 ] 0.5 8 2 @nowhere/mark.png\n"
                                                "[30 40] 0 4 1 @nowhere/other.png\n"));
    // This first load takes its samples and shading from the hand-written files; the save below
    // adds "terrain.png" and "shadingx2.ppm" for the second load.
    ASSERT_TRUE(load());
    // Copied out because the record's own array goes away with terrain_free before the comparison.
    std::vector<float> first(t->heights, t->heights + side * side);
    ASSERT_TRUE(terrain_save(t));
    std::vector<std::string> saved = read_saved(dir, true);
    // The range is that of the heights: the highest sample is 128 * 256 + 128.
    EXPECT_EQ(saved[0], "6 2.000000 -1.000000 1.007843\n");
    // The header takes 3 + 8 + 4 = 15 bytes, so the first colour byte is at index 15.
    EXPECT_EQ(saved[2].substr(0, 15), "P6\n129 129\n255\n");
    // The original 201 was halved to 100 on loading, and doubling gives 200: the low bit is lost
    // once, at the first load, and not again afterwards.
    EXPECT_EQ((unsigned char)saved[2][15], 200);   // doubled
    EXPECT_EQ((unsigned char)saved[3][15], 100);   // as kept
    EXPECT_EQ(saved[4].size(), 64u * 64u);
    // Both ways of spacing the brackets are accepted on input, but the records are written back in
    // one form with six decimals. That fixed form is what lets the second save repeat the first.
    EXPECT_EQ(saved[5], "[10.000000 20.000000] 0.500000 8.000000 2.000000 @nowhere/mark.png\n"
                        "[30.000000 40.000000] 0.000000 4.000000 1.000000 @nowhere/other.png\n");

    // Now from "terrain.png" and "shadingx2.ppm".
    terrain_free(t);
    ASSERT_TRUE(load());
    // The saved range is narrower than the original one, so heights are rounded to new sample
    // steps. One step of the original range, 4 / 65535, is the allowed difference.
    for (int i = 0; i < side * side; i++)
        ASSERT_NEAR(t->heights[i], first[i], 4.0f / 65535.0f) << i;
    // "shadingx2.ppm" already holds the kept values. Halving it as "shading.ppm" is halved would
    // give 50 here.
    EXPECT_EQ(t->shading[0], 100);
    ASSERT_EQ(t->decals.count, 2);
    ASSERT_TRUE(terrain_save(t));
    EXPECT_EQ(read_saved(dir, true), saved);
}

// A "terrain.png" of another size than the field: cut where larger, its last
// row and column repeated where smaller; each height is min + range x sample
// / 65535 in float, whichever of the conversion's paths made it, read here or
// from a decode queued ahead (as a track load does) and made beside the load.
TEST_F(TerrainFiles, HeightImageOfAnotherSizeIsCutOrRepeated)
{
    // These must agree with the header written below: the minimum is -3 and the maximum 67, so the
    // range is 70.
    const float min = -3.0f, range = 70.0f;
    const std::string png_path = dir + "/terrain.png";
    // The sizes are smaller both ways, larger both ways, and a single row of the right width that
    // has to fill all 129 rows.
    for (auto [w, h] : {std::pair{100, 90}, std::pair{140, 130}, std::pair{129, 1}})
        for (int ahead = 0; ahead < 2; ahead++) {
            ASSERT_TRUE(terrain_fixture_write(dir, f));
            ASSERT_TRUE(tmp_write_text(dir + "/terrain.hf", "6 2.0 -3.0 67.0\n"));
            std::vector<uint16_t> png((size_t)w * h);
            // The multipliers and the remainder term make neighbouring samples differ, so a
            // shifted or transposed read shows up. The cast wraps the largest sums: at column 139,
            // row 129 the plain sum is already above 65535.
            for (int r = 0; r < h; r++)
                for (int c = 0; c < w; c++)
                    png[(size_t)r * w + c] = (uint16_t)(c * 409 + r * 97 + (r * c) % 13);
            ASSERT_TRUE(image_write_png_gray16(png_path.c_str(), png.data(), w, h));
            if (ahead)
                prefetch_gray16(png_path.c_str());
            ASSERT_TRUE(load()) << w << "x" << h;
            // In the second round this shows that the load used the queued decode. In the first
            // round nothing had been queued.
            EXPECT_FALSE(prefetch_queued_gray16(png_path.c_str())); // taken by the load
            prefetch_end();
            for (int r = 0; r < side; r++)
                for (int c = 0; c < side; c++) {
                    // Holding both indices to the last row and column covers cutting and repeating
                    // alike. With a width of 100, column 128 reads column 99; with a width of 140
                    // it reads column 128, and the rest is not used.
                    uint16_t sample = png[(size_t)std::min(r, h - 1) * w + std::min(c, w - 1)];
                    // The comparison is exact, so the expression keeps to single floats and
                    // multiplies by the rounded inverse of 65535 instead of dividing. Either
                    // change could alter the last bit.
                    ASSERT_EQ(t->heights[r * side + c],
                              min + range * (float)sample * 1.5259022e-05f)
                        << w << "x" << h << " ahead " << ahead << " at " << c << "," << r;
                }
            terrain_free(t);
        }
}

// A "terrain.png" whose decode ahead fails is read again by the load, which
// reports it and ends with what it makes without the decode ahead.
TEST_F(TerrainFiles, HeightImageFailingAheadIsReadAgainAndReported)
{
    // Without the log path in place, searching the log below would prove nothing.
    ASSERT_EQ(s_log_set, 0);
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    ASSERT_TRUE(tmp_write_text(dir + "/terrain.hf", "6 2.0 -3.0 67.0\n"));
    const std::string png_path = dir + "/terrain.png";
    std::vector<uint16_t> png((size_t)side * side, 0x8000);
    ASSERT_TRUE(image_write_png_gray16(png_path.c_str(), png.data(), side, side));
    std::string bytes = tmp_read_file(png_path);
    // Ensures that the cut of 30 bytes below leaves part of the image and that the subtraction
    // cannot wrap.
    ASSERT_GT(bytes.size(), 40u);
    // Thirty bytes reach past the 12-byte end chunk of a PNG into what precedes it, so the file
    // still starts as a valid image and fails only later.
    ASSERT_TRUE(tmp_write_file(png_path, bytes.data(), bytes.size() - 30));
    std::vector<float> heights[2], lod[2];
    for (int ahead = 0; ahead < 2; ahead++) {
        // The log grows across rounds. Searching only from this offset keeps the second round from
        // being satisfied by the first round's message.
        size_t before = tmp_read_file(s_log).size();
        if (ahead)
            prefetch_gray16(png_path.c_str());
        // A damaged height image is reported but does not fail the load, so there are heights and
        // LOD values to compare between the two rounds.
        ASSERT_TRUE(load());
        prefetch_end();
        EXPECT_NE(tmp_read_file(s_log).substr(before).find("PNG error in '" + png_path + "'"),
                  std::string::npos)
            << ahead;
        heights[ahead].assign(t->heights, t->heights + side * side);
        lod[ahead].assign(t->lod_values, t->lod_values + terrain_node_count(t));
        terrain_free(t);
    }
    EXPECT_EQ(heights[1], heights[0]);
    EXPECT_EQ(lod[1], lod[0]);
}

TEST_F(TerrainFiles, FlatFieldSavesZeroSamplesAndReloadsAtItsHeight)
{
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    ASSERT_TRUE(load());
    // All heights equal means a range of 0, so a sample cannot be scaled by dividing by it. On
    // reloading, min + 0 * sample gives 7.5 whatever the samples are.
    for (int i = 0; i < side * side; i++)
        t->heights[i] = 7.5f;
    ASSERT_TRUE(terrain_save(t));
    EXPECT_EQ(tmp_read_file(dir + "/terrain.hf"), "6 2.000000 7.500000 7.500000\n");
    terrain_free(t);
    ASSERT_TRUE(load());
    EXPECT_FLOAT_EQ(t->heights[0], 7.5f);
    EXPECT_FLOAT_EQ(t->heights[side * side / 2], 7.5f);
}

TEST_F(TerrainFiles, BadFilesFailTheLoadAndLeaveTheRecordCleared)
{
    std::string ppm3 = terrain_fixture_ppm(3, 3, std::vector<uint8_t>(27, 1));
    // A case spoils one thing in a good track and names part of the message expected, since full
    // paths vary. The last two range cases overflow differently: 3e38 + 3e38 exceeds a float at
    // once, while 1e34 fits but times 65535 is about 6.6e38, above the limit of about 3.4e38.
    // Removing "tileinfo" gives a message about "texturelist", the file tried in its place.
    struct Case {
        const char *what;
        std::function<void(const std::string &)> spoil;
        std::string message;
    } cases[] = {
        {"no header file", [](const std::string &d) { remove((d + "/terrain.hf").c_str()); },
         "Can't open '"},
        {"text header", [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "abc"); },
         "Bad height field parameters"},
        {"three fields", [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "6 2 0"); },
         "Error reading heights"},
        {"order too large",
         [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "40 2 0 1\n"); },
         "Bad height field parameters"},
        {"order too small",
         [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "3 2 0 1\n"); },
         "Bad height field parameters"},
        {"negative order",
         [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "-1 2 0 1\n"); },
         "Bad height field parameters"},
        {"zero cell", [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "6 0 0 1\n"); },
         "Bad height field parameters"},
        {"negative cell",
         [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "6 -2 0 1\n"); },
         "Bad height field parameters"},
        {"infinite cell",
         [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "6 1e99 0 1\n"); },
         "Bad height field parameters"},
        {"infinite maximum",
         [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "6 2 0 1e99\n"); },
         "Bad height field parameters"},
        {"range beyond float",
         [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "6 2 -3e38 3e38\n"); },
         "Bad height field parameters"},
        {"range beyond float once scaled by a sample",
         [](const std::string &d) { tmp_write_text(d + "/terrain.hf", "6 2 -1e34 29\n"); },
         "Bad height field parameters"},
        {"no shading", [](const std::string &d) { remove((d + "/shading.ppm").c_str()); },
         "shading.ppm'"},
        {"shading of another size",
         [&](const std::string &d) { tmp_write_text(d + "/shading.ppm", ppm3); },
         "Bad shading dimensions (3x3)"},
        {"shading not an image",
         [](const std::string &d) { tmp_write_text(d + "/shadingx2.ppm", "hello"); },
         "Error reading shading"},
        {"no tile materials", [](const std::string &d) { remove((d + "/tileinfo").c_str()); },
         "texturelist'"},
        {"no tilemap", [](const std::string &d) { remove((d + "/tilemap").c_str()); },
         "tilemap'"},
        {"shadows not an image",
         [](const std::string &d) { tmp_write_text(d + "/shadows.pgm", "P5 x"); },
         "Error reading shadows"},
        {"shadows of another size",
         [](const std::string &d) {
             // A well-formed image of the wrong size, so it gets past the reader and must be
             // stopped by the comparison with the field's side.
             tmp_write_text(d + "/shadows.pgm", terrain_fixture_pgm(2, 2, {1, 2, 3, 4}));
         },
         "Bad shadow dimensions (2x2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(terrain_fixture_write(dir, f));
        // The fixture rewrites only its own files. These two optional ones would otherwise stay
        // from an earlier case and spoil the later ones: "shadingx2.ppm" is used in preference to
        // "shading.ppm".
        remove((dir + "/shadingx2.ppm").c_str());
        remove((dir + "/shadows.pgm").c_str());
        c.spoil(dir);
        EXPECT_FALSE(load());
        if (!c.message.empty()) {
            EXPECT_TRUE(msg_seen(c.message)) << c.message;
        }
        // Whatever the step that failed, nothing loaded before it may remain in the record.
        EXPECT_EQ(t->heights, nullptr);
        EXPECT_EQ(t->shading, nullptr);
        EXPECT_EQ(t->tile_count, 0);
        EXPECT_EQ(t->dir, nullptr);
    }
}

// A folder whose path makes dir + "/terrain.png" exactly `length` long.
std::string folder_of_length(const std::string &base, size_t length)
{
    std::string dir = base;
    // The suffix takes 12 characters, so a length of 1019 asks for a folder path of 1007.
    size_t want = length - strlen("/terrain.png");
    while (dir.size() < want) {
        // The 1 taken off is for the slash. Parts of at most 200 stay below the usual limit of 255
        // for one name. When a single character is left, part is 0 and a one-letter folder is
        // added, which overshoots by one.
        size_t part = std::min<size_t>(200, want - dir.size() - 1);
        dir += "/" + std::string(part ? part : 1, 'd');
    }
    return dir;
}

TEST_F(TerrainFiles, AFailedSaveChangesNoFile)
{
    // The image's own temporary, 7 bytes longer than ours, cannot be made, so
    // its write fails after the header was already written.
    dir = folder_of_length(tmp.path, 1019);
    // Catches a base path for which the wanted length cannot be hit exactly; the failure this test
    // relies on depends on the exact length.
    ASSERT_EQ(dir.size() + strlen("/terrain.png"), 1019u);
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    ASSERT_TRUE(load());
    std::string old_hf = tmp_read_file(dir + "/terrain.hf");
    std::string old_shading = tmp_read_file(dir + "/shading.ppm");
    // Both changes would alter the saved bytes, so a file replaced by the failed save could not
    // pass for the old one.
    t->heights[0] = 1000.0f;
    t->shading[0] = 7;
    EXPECT_FALSE(terrain_save(t));
    EXPECT_EQ(tmp_read_file(dir + "/terrain.hf"), old_hf);
    EXPECT_EQ(tmp_read_file(dir + "/shading.ppm"), old_shading);
    // Nothing new, not even a temporary, is left beside the old files.
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shading.ppm", "terrain.hf", "tileinfo", "tilemap"}));
}

TEST_F(TerrainFiles, DecalNamesLeavingTheDataFoldersAreRefusedButKept)
{
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    ASSERT_TRUE(tmp_write_text(dir + "/decals", "[ 1 2 ] 0 4 1 @../../etc/passwd\n"
                                                "[ 3 4 ] 0 4 1 /etc/passwd\n"));
    ASSERT_TRUE(load());
    EXPECT_TRUE(msg_seen("refusing file name '@../../etc/passwd'"));
    EXPECT_TRUE(msg_seen("refusing file name '/etc/passwd'"));
    // A refused name costs only the image: the record stays in the list with its name and no
    // pixels, so a later save can write it back.
    ASSERT_EQ(t->decals.count, 2);
    const Decal *d = (const Decal *)mem_array_at(&t->decals, 1);
    EXPECT_EQ(d->pixels, nullptr);
    EXPECT_STREQ(d->name, "/etc/passwd");
}

// The loaders drop a leading '!' before opening, so the check must see past it.
TEST(TrackNames, TheFullSizeMarkDoesNotHideAnEscape)
{
    struct Case {
        const char *name;
        int safe;
    };
    // The accepted names start with '@' once a leading '!' is dropped, and contain no step
    // upwards. A plain "a.png" is refused for want of the '@'.
    for (const Case &c : {Case{"!../x.png", 0}, Case{"!/etc/passwd", 0}, Case{"!@../x.png", 0},
                          Case{"!a/../../x.png", 0}, Case{"!", 0}, Case{"!@tiles/a.png", 1},
                          Case{"!a.png", 0}, Case{"a.png", 0}, Case{"@a.png", 1}}) {
        EXPECT_EQ(terrain_name_is_safe(c.name), c.safe) << c.name;
        if (!c.safe) {
            // Looks at the newest line only, so a refusal logged for an earlier name does not
            // count. The message quotes the name with its mark.
            EXPECT_TRUE(msg_seen(std::string("refusing file name '") + c.name + "'", 1)) << c.name;
        }
    }
}

TEST_F(TerrainFiles, GzippedHeaderWithInlineSamplesLoads)
{
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    std::vector<uint16_t> samples((size_t)side * side, 0);
    // Row 1, column 2: inline samples run row by row like the heights, so the same index is
    // checked after the load.
    samples[side + 2] = 65535;
    std::string hf = terrain_fixture_hf_inline(6, 2.0f, 1.0f, 5.0f, samples);
    // The plain header has to go, so that only the compressed one is there to be found.
    remove((dir + "/terrain.hf").c_str());
    ASSERT_TRUE(tmp_write_text(dir + "/terrain.hf.gz", fixture_gz_stored(hf)));
    ASSERT_TRUE(load());
    EXPECT_FLOAT_EQ(t->heights[0], 1.0f);
    EXPECT_FLOAT_EQ(t->heights[side + 2], 5.0f);
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> folder_bytes(const std::string &dir)
{
    // The map is keyed by name, so the order in which the directory is listed does not affect
    // comparisons. Folders get a fixed text because they have no bytes to read.
    std::map<std::string, std::string> out;
    for (auto &e : std::filesystem::directory_iterator(dir))
        out[e.path().filename().string()] =
            e.is_directory() ? "<folder>" : tmp_read_file(e.path().string());
    return out;
}

TEST_F(TerrainFiles, AFileThatCannotBePutInPlaceUndoesTheWholeSave)
{
    // A folder where a file's old copy would be moved aside makes that step
    // fail: first, in the middle and last of the order the files go in place.
    struct Case {
        const char *blocked;
        bool saved_before; // the directory already holds a save
    } cases[] = {
        {"terrain.png", true}, {"tilemap", true}, {"terrain.hf", true}, {"terrain.hf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocked);
        // Also removes the blocking folder and the saved files of the previous case, which writing
        // the fixture again would leave in place.
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(terrain_fixture_write(dir, f));
        ASSERT_TRUE(tmp_write_text(dir + "/decals", "[ 10 20 ] 0.5 8 2 @nowhere/mark.png\n"));
        ASSERT_TRUE(load());
        // With an earlier save, undoing means restoring old copies. Without one, files such as
        // "terrain.png" are new, and undoing has to delete them.
        if (c.saved_before) {
            ASSERT_TRUE(terrain_save(t));
        }
        std::filesystem::create_directory(dir + "/" + c.blocked + ".old");
        // Taken after the blocking folder is made, so that folder belongs to the state that must
        // survive.
        std::map<std::string, std::string> before = folder_bytes(dir);
        // Heights, shading, tile map and decals are all changed, so a new file left in place by
        // mistake would differ from the old bytes.
        t->heights[5] += 1.0f;
        t->shading[5] ^= 0x40;
        t->tilemap[5] ^= 1;
        Decal *d = (Decal *)mem_array_at(&t->decals, 0);
        d->x = 99.0f;
        EXPECT_FALSE(terrain_save(t));
        EXPECT_TRUE(msg_seen(std::string("Error writing '") + c.blocked + "'"));
        EXPECT_EQ(folder_bytes(dir), before);
        terrain_free(t);
    }
}

TEST_F(TerrainFiles, ASaveLeavesNoOldCopiesBehind)
{
    ASSERT_TRUE(terrain_fixture_write(dir, f));
    ASSERT_TRUE(load());
    ASSERT_TRUE(terrain_save(t));
    // A leftover under the name used for the old copy must neither stop the next save nor outlive
    // it.
    ASSERT_TRUE(tmp_write_text(dir + "/tilemap.old", "from a save cut short"));
    t->tilemap[0] = 2;
    ASSERT_TRUE(terrain_save(t));
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // There is no "decals" among the names: the track has none, and saving does not create an
    // empty file.
    EXPECT_EQ(names, (std::vector<std::string>{"shading.ppm", "shadingx2.ppm", "terrain.hf",
                                               "terrain.png", "tileinfo", "tilemap"}));
    EXPECT_EQ(tmp_read_file(dir + "/tilemap")[0], 2);
}

} // namespace
