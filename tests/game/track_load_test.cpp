// Track load and free on a track directory written in the test and on the
// generated "rabbithill": the fixed order of the objects, the flaggers, the
// statue grid, the track digest (checked against a RIPEMD-160 of our own over
// the files on disk) and a free that leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand, since no sanitizer header is included. The declaration and both calls sit
// under the same #if, so a build without the address sanitizer never refers to the symbol.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "assets/model.h"
#include "assets/msg.h"
#include "game/track.h"
#include "sim/lines.h"
#include "terrain/billboard.h"
#include "terrain/gates.h"
#include "terrain/shape.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// RIPEMD-160, written here from the algorithm's definition so that the game's
// own digest is checked against something independent.

struct Rmd {
    // Rotates left within 32 bits. n must stay between 1 and 31, because a shift by 32 is
    // undefined; the callers pass 10 or a table entry from 5 to 15.
    static uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
    static uint32_t f(int j, uint32_t x, uint32_t y, uint32_t z)
    {
        switch (j / 16) {
        case 0: return x ^ y ^ z;
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        case 3: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
        }
    }
    // Folds the 64 bytes at p into the five state words. Two separate lines of 80 steps start from
    // the same state and read the same sixteen words in different orders; their results are added
    // crosswise at the end.
    static void block(uint32_t h[5], const uint8_t *p)
    {
        // Which message word each step of the left line reads. Every row of 16 is a reordering of
        // 0 to 15, so each round uses each word once; step 16, the first of the second row, reads
        // x[7]. The table rr does the same for the right line, whose first step reads x[5].
        static const int r[80] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                  7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
                                  3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
                                  1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
                                  4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
        static const int rr[80] = {5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
                                   6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
                                   15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
                                   8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
                                   12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
        // Rotation counts for the left line, one per step, with ss holding those of the right
        // line.
        static const int s[80] = {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
                                  7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
                                  11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
                                  11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
                                  9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
        static const int ss[80] = {8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
                                   9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
                                   9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
                                   15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
                                   8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
        // One added constant per round of 16 steps. The left line adds nothing in its first round
        // and the right line nothing in its last.
        static const uint32_t k[5] = {0, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
        static const uint32_t kk[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0};
        uint32_t x[16];
        // Words are read low byte first, whatever the machine's byte order: the bytes 61 62 63 80
        // become 0x80636261. The cast on the fourth byte keeps a value of 0x80 or more from being
        // shifted into the sign bit of an int.
        for (int i = 0; i < 16; i++)
            x[i] = p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | (uint32_t)p[4 * i + 3] << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        uint32_t a2 = a, b2 = b, c2 = c, d2 = d, e2 = e;
        for (int j = 0; j < 80; j++) {
            uint32_t t = rol(a + f(j, b, c, d) + x[r[j]] + k[j / 16], s[j]) + e;
            // The order of these assignments matters: each variable takes its neighbour's old
            // value before that neighbour is overwritten, and b receives the new word last.
            // Additions wrap modulo 2^32, as unsigned arithmetic does.
            a = e, e = d, d = rol(c, 10), c = b, b = t;
            t = rol(a2 + f(79 - j, b2, c2, d2) + x[rr[j]] + kk[j / 16], ss[j]) + e2;
            a2 = e2, e2 = d2, d2 = rol(c2, 10), c2 = b2, b2 = t;
        }
        // The new first word waits in t because the old h[0] is still needed for h[4] below.
        // Likewise each h[i] is overwritten only after the line before has read it.
        uint32_t t = h[1] + c + d2;
        h[1] = h[2] + d + e2;
        h[2] = h[3] + e + a2;
        h[3] = h[4] + a + b2;
        h[4] = h[0] + b + c2;
        h[0] = t;
    }
    // Digest of a whole message held in memory, as 40 lowercase hex digits.
    static std::string hex(const std::string &m)
    {
        uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
        std::string p = m;
        // Padding is one 0x80 byte, zeros up to 56 past a multiple of 64, then eight length bytes.
        // "abc" grows 3 + 1 + 52 + 8 = 64, one block; a 56-byte message is already past the mark
        // after its 0x80 byte and runs on to 128, two blocks.
        p += '\x80';
        while (p.size() % 64 != 56)
            p += '\0';
        // The length is that of m in bits, not of the padded p, and is appended low byte first.
        uint64_t bits = (uint64_t)m.size() * 8;
        for (int i = 0; i < 8; i++)
            p += (char)(bits >> (8 * i));
        for (size_t i = 0; i < p.size(); i += 64)
            block(h, (const uint8_t *)p.data() + i);
        // Room for 40 digits and the terminator. Each snprintf writes two digits and a null that
        // the next one overwrites.
        char out[41];
        // State words are printed low byte first too, so a word 0x67452301 would read "01234567".
        for (int i = 0; i < 20; i++)
            snprintf(out + 2 * i, 3, "%02x", (h[i / 4] >> (8 * (i % 4))) & 0xff);
        return out;
    }
};

// Puts the game's 20 raw digest bytes in the same lowercase form as Rmd::hex, so the two can be
// compared as strings.
std::string hex(const uint8_t d[20])
{
    char out[41];
    for (int i = 0; i < 20; i++)
        snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

// Checks the checker before the track tests lean on it. The million letters fill exactly 15625
// blocks of 64 bytes, so there the padding takes a block of its own.
TEST(TrackDigest, TheTestsOwnRipemd160GivesTheKnownDigests)
{
    EXPECT_EQ(Rmd::hex(""), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
    EXPECT_EQ(Rmd::hex("abc"), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    EXPECT_EQ(Rmd::hex(std::string(1000000, 'a')), "52783243c1697bdbe16d37f97f68f08325dc1528");
}

// The digest's file list: the five ground files, "timing_gates", "statues",
// then each distinct shape file in statue order, all read from disk.
std::string expected_digest(const std::string &data, const std::string &dir,
                            const std::vector<std::string> &shapes)
{
    // The files' bytes run together with no names, lengths or separators between them, so the
    // order of reading is part of the result. The data path must end in a slash, as it is joined
    // to the names directly.
    std::string all;
    for (const char *n : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                          "timing_gates", "statues"})
        all += tmp_read_file(data + dir + "/" + n);
    // Shape names are relative to the data folder, not to the track's own folder.
    for (const std::string &s : shapes)
        all += tmp_read_file(data + s);
    return Rmd::hex(all);
}

// ---------------------------------------------------------------------------
// A fixture track

const char GATES[] = "startinggate:\n[40 0 40] 0\ncheckpoints:\n"
                     "10 [50 0 50] [1 0 0]\n10 [60 0 50] [1 0 0]\n10 [70 0 50] [1 0 0]\n"
                     "10 [80 0 50] [1 0 0]\n10 [90 0 50] [1 0 0]\n10 [100 0 50] [1 0 0]\n"
                     "10 [110 0 50] [1 0 0]\n10 [120 0 50] [1 0 0]\n10 [130 0 50] [1 0 0]\n"
                     "10 [140 0 50] [1 0 0]\n"
                     "firstlap: 1 2 3 4 5 6 7 8 9 0 normallap: 1 2 3 4 5 6 7 8 9 0\n";
// Three statues with shapes and one without. "rock.shp" is named twice, which lets the digest test
// see that a shared shape file is counted once.
const char STATUES[] = "[60 0 60] 0 null null @rock.shp\n"
                       "[200 0 200] 0 null null @post.shp\n"
                       "[70 0 60] 1 null null @rock.shp\n"
                       "[90 0 90] 0 null null null\n";
// The start flagger comes first, with its walk's end point and duration, then the finish flagger,
// then two flaggers that each list four checkpoints. The 99 and -5 are out of range on purpose;
// ObjectsComeInTheirFixedOrder checks what becomes of them.
const char FLAGGERS[] = "[10 0 10] [20 0 10] 6 0.5 2\n@a.png @b.png @c.png @d.png @e.png\n"
                        "[30 0 30] 6 0.5\n@f.png @g.png @h.png @i.png\n"
                        "[50 0 60] 6 0.5 99 -5 3 -1\n@n.png @w.png\n"
                        "[55 0 60] 6 0.5 0 1 2 3\n@n.png @w.png\n";

// Writes a complete small track into a test data folder and points the track globals at it. It
// does not load the track, so a test can first replace single files.
struct TrackLoad : ::testing::Test {
    DataDirs dirs;
    // The track globals point into these member arrays, so they are valid only while the fixture
    // lives; TearDown clears them for that reason.
    const char *list[1] = {"fix"};
    const char *names[1] = {"Fixture Hill"};
    // Only writes files and sets globals, which is why PlainNamesAreRefusedWhereverTheGameRuns can
    // call it again between cases to put the original files back.
    void SetUp() override
    {
        TrackFixture f;
        ASSERT_TRUE(terrain_fixture_write(dirs.data + "fix", f));
        ASSERT_TRUE(dirs.put_data("fix/timing_gates", GATES));
        ASSERT_TRUE(dirs.put_data("fix/statues", STATUES));
        ASSERT_TRUE(dirs.put_data("fix/billboards", "[5 0 5] 2 1 @bush.png\n[6 0 6] 2 1 @bush.png\n"));
        ASSERT_TRUE(dirs.put_data("fix/flaggers", FLAGGERS));
        ASSERT_TRUE(dirs.put_data("rock.shp", "1\n0 0 0 2 1 1000 10\n"));
        ASSERT_TRUE(dirs.put_data("post.shp", "1\n0 1 0 0.5 1 1000 10\n"));
        ASSERT_TRUE(dirs.put_data("startgate.shp", "1\n0 0 1 0.3 1 1000 10\n"));
        g_track_dirs = list;
        g_track_names = names;
        g_track_count = 1;
        g_track_dir = list[0];
    }
    // Runs after failed loads and after tests that have already freed the track, so track_free
    // must accept having nothing loaded.
    void TearDown() override
    {
        track_free();
        g_track_dir = NULL;
        g_track_dirs = g_track_names = NULL;
        g_track_count = 0;
    }
    // Reloads from disk so that files changed since the last load count. The folder is chosen
    // again before each load. EXPECT is used because gtest's ASSERT macros cannot return from a
    // function that has a result.
    std::string digest_now()
    {
        track_free();
        g_track_dir = list[0];
        EXPECT_EQ(track_load(), 1);
        return hex(g_track_hash);
    }
};

TEST_F(TrackLoad, ObjectsComeInTheirFixedOrder)
{
    ASSERT_EQ(track_load(), 1);
    EXPECT_STREQ(g_track_name, "Fixture Hill");
    EXPECT_EQ(g_gates.checkpoint_count, 10);
    EXPECT_EQ(g_gates.start_count, 1);
    // Start gate first, then the file's statues.
    EXPECT_EQ(g_first_file_statue, 1);
    // One statue for the single start gate plus the four lines of STATUES, the shapeless one
    // included.
    EXPECT_EQ(g_statues.count, 5);
    EXPECT_EQ(g_gates.start_statue[0], 0);
    // The robots' line library comes with the course: ten segments a lap.
    EXPECT_EQ(g_line_segments, 20);
    ASSERT_NE(g_line_library, nullptr);
    EXPECT_NE(g_lap_plans, nullptr);
    // Roost sprites 0..1999, hidden; the flaggers' from 2000; then the file's.
    for (int i = 0; i < BILLBOARD_ROOST_COUNT; i++) {
        // ASSERT rather than EXPECT here, so a broken range stops at its first bad sprite instead
        // of reporting up to 2000.
        const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, i);
        ASSERT_EQ(b->texture, 0u);
        ASSERT_EQ(b->name, nullptr);
    }
    // The numbers follow from the fixture: start flagger 2000, finish flagger 2001, the two
    // flaggers 2002 and 2003, so the file's billboards begin at 2004 and its two lines bring the
    // count to 2006.
    EXPECT_EQ(g_start_flagger.billboard, 2000);
    EXPECT_FLOAT_EQ(g_start_flagger.walk_duration, 2.0f);
    EXPECT_FLOAT_EQ(g_start_flagger.walk_end[0], 20.0f);
    EXPECT_EQ(g_finish_flagger.billboard, 2001);
    ASSERT_EQ(g_flaggers.count, 2);
    const Flagger *f = (const Flagger *)mem_array_at(&g_flaggers, 0);
    EXPECT_EQ(f->billboard, 2002);
    // The file said 99 -5 3 -1. With ten checkpoints, 99 is cut to the last index, 9; the negative
    // -5 becomes -1; 3 and -1 stay.
    const int watched[4] = {9, -1, 3, -1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(f->checkpoints[i], watched[i]) << i;
    EXPECT_EQ(g_first_file_billboard, 2004);
    EXPECT_EQ(g_billboards.count, 2006);
    EXPECT_EQ(g_billboard_order.count, 2 * 2006);
    // The grid holds the statues with shapes.
    int entries = 0;
    // The sum counts a statue once for each cell that holds it, so only a lower bound is checked:
    // the start gate and the three statues with shapes.
    for (auto &row : g_statue_grid)
        for (auto &cell : row)
            entries += cell.count;
    EXPECT_GE(entries, 4);
}

// The file ends after the start flagger. The load still succeeds, what was read is kept, a missing
// finish flagger is marked by billboard -1, and the file's billboards move down to 2001.
TEST_F(TrackLoad, FlaggersStopAtTheFirstItemThatDoesNotMatch)
{
    ASSERT_TRUE(dirs.put_data("fix/flaggers", "[10 0 10] [20 0 10] 6 0.5 1\n@a.png @b.png @c.png @d.png @e.png\n"));
    ASSERT_EQ(track_load(), 1);
    EXPECT_EQ(g_start_flagger.billboard, 2000);
    EXPECT_EQ(g_finish_flagger.billboard, -1);
    EXPECT_EQ(g_flaggers.count, 0);
    EXPECT_EQ(g_first_file_billboard, 2001);
}

// Durations of zero or below become one second, while 2.5 is kept as written. The expected value
// is picked by the text's first character, as "2.5" is the only one starting with 2.
TEST_F(TrackLoad, AStartFlaggerWalkOfNoTimeTakesASecond)
{
    for (const char *walk : {"0", "-3", "2.5"}) {
        ASSERT_TRUE(dirs.put_data("fix/flaggers", std::string("[10 0 10] [20 0 10] 6 0.5 ") +
                                                      walk + "\n@a.png @b.png @c.png @d.png @e.png\n"));
        track_free();
        g_track_dir = list[0];
        ASSERT_EQ(track_load(), 1);
        EXPECT_FLOAT_EQ(g_start_flagger.walk_duration, walk[0] == '2' ? 2.5f : 1.0f) << walk;
    }
}

// The shape list follows statue order: the start gate's statue precedes the file's, "rock.shp"
// appears once despite two statues, and the null shape adds nothing.
TEST_F(TrackLoad, DigestCoversExactlyTheListedFiles)
{
    ASSERT_EQ(track_load(), 1);
    std::string base = hex(g_track_hash);
    EXPECT_EQ(base, expected_digest(dirs.data, "fix", {"startgate.shp", "rock.shp", "post.shp"}));
    // Files outside the list change nothing.
    ASSERT_TRUE(dirs.put_data("fix/lighting", "sun 1 1 1\n"));
    ASSERT_TRUE(dirs.put_data("fix/billboards", "[9 0 9] 2 1 @other.png\n"));
    // An empty "flaggers" and, below, a "map.png" that is no picture must not stop the load
    // either, since digest_now expects it to succeed.
    ASSERT_TRUE(dirs.put_data("fix/flaggers", ""));
    ASSERT_TRUE(dirs.put_data("fix/decals", "[1 1] 0 1 1 @x.png\n"));
    ASSERT_TRUE(dirs.put_data("fix/map.png", "not a picture"));
    EXPECT_EQ(digest_now(), base);
    // A shape file and "tileinfo" are in it.
    ASSERT_TRUE(dirs.put_data("rock.shp", "1\n0 0 0 2.5 1 1000 10\n"));
    // Compared both with the old digest and with the expected one, so a digest that changed for
    // the wrong reason would also show.
    std::string shaped = digest_now();
    EXPECT_NE(shaped, base);
    EXPECT_EQ(shaped, expected_digest(dirs.data, "fix", {"startgate.shp", "rock.shp", "post.shp"}));
    // Only a newline is added, so the digest has to follow the file's raw bytes and not just the
    // values parsed from it.
    ASSERT_TRUE(dirs.put_data("fix/tileinfo", TrackFixture().tileinfo + "\n"));
    EXPECT_NE(digest_now(), shaped);
}

// A name without "@" would open beside the working folder: a track naming
// files so reads nothing from there, says so for each name, and digests the
// same wherever the game was started.
TEST_F(TrackLoad, PlainNamesAreRefusedWhereverTheGameRuns)
{
    // Each case replaces one track file and lists the names that must be refused. In
    // "#ff8000#tree.png" the warning gives the name without its colour prefix, and in the flaggers
    // line only the two names lacking "@" are reported.
    const struct {
        const char *file;
        std::string text;
        std::vector<std::string> refused;
    } cases[] = {
        {"statues", "[60 0 60] 0 rock.zm rock.ppm rock.shp\n", {"rock.zm", "rock.ppm", "rock.shp"}},
        {"billboards", "[5 0 5] 2 1 bush.png\n[6 0 6] 2 1 #ff8000#tree.png\n",
         {"bush.png", "tree.png"}},
        {"flaggers", "[10 0 10] [20 0 10] 6 0.5 2\na.png @b.png @c.png @d.png e.png\n",
         {"a.png", "e.png"}},
        {"tileinfo", "texture grass.png\naddtile\nroost texture=dirt.png\naddtile\n",
         {"grass.png", "dirt.png"}},
    };
    // Only the first folder holds a "rock.shp". Were the plain name opened from the working
    // folder, the two runs would read different bytes and their digests would differ.
    TmpDir here, elsewhere;
    ASSERT_TRUE(tmp_write_text(here.at("rock.shp"), "1\n0 0 0 2 1 1000 10\n"));
    // The working folder belongs to the whole process, so it is put back after each case, before
    // the temporary folders go away.
    const std::string cwd = std::filesystem::current_path();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(dirs.put_data(std::string("fix/") + c.file, c.text));
        std::string digests[2];
        for (int run = 0; run < 2; run++) {
            std::filesystem::current_path(run ? elsewhere.path : here.path);
            int from = g_msg_next;
            digests[run] = digest_now();
            std::vector<std::string> said = terrain_fixture_msgs_since(from);
            for (const std::string &name : c.refused) {
                std::string warning = "Warning: refusing file name '" + name + "'";
                EXPECT_NE(std::find(said.begin(), said.end(), warning), said.end()) << warning;
            }
            // The std::string makes this a comparison of text; two plain char pointers would be
            // compared by address.
            if (c.file == std::string("statues")) {
                const Statue *st = (const Statue *)mem_array_at(&g_statues, g_first_file_statue);
                ASSERT_NE(st, nullptr);
                // Must hold in the first run as well, where a readable "rock.shp" lies in the
                // working folder.
                EXPECT_EQ(st->shape, nullptr);
            }
        }
        std::filesystem::current_path(cwd);
        EXPECT_EQ(digests[0], digests[1]);
        SetUp(); // the fixture's own files again
    }
}

TEST_F(TrackLoad, OnlyListedTracksLoad)
{
    ASSERT_TRUE(dirs.put_data("other/terrain.hf", "bad"));
    // Set directly, without track_set_dir, so the refusal has to come from track_load. The folder
    // exists on disk but is not in the list, and the failure clears both the folder and the name.
    g_track_dir = "other";
    EXPECT_EQ(track_load(), 0);
    EXPECT_EQ(g_track_dir, nullptr);
    EXPECT_EQ(g_track_name, nullptr);
    EXPECT_EQ(g_statues.count, 0);
    EXPECT_EQ(track_set_dir("../fix"), 0);
    EXPECT_EQ(g_track_dir, nullptr);
    std::string copy = "fix"; // a text from outside naming a listed track
    EXPECT_EQ(track_set_dir(copy.c_str()), 1);
    // Compares pointers, not text: track_set_dir keeps the list's own string, so the choice does
    // not depend on how long the caller's copy lives.
    EXPECT_EQ(g_track_dir, list[0]);
}

// A terrain file that cannot be read ends the load before the other objects: not even the 2000
// roost sprites are there afterwards.
TEST_F(TrackLoad, TerrainFailureLoadsNothing)
{
    ASSERT_TRUE(dirs.put_data("fix/terrain.hf", "x"));
    EXPECT_EQ(track_load(), 0);
    EXPECT_EQ(g_track_dir, nullptr);
    EXPECT_EQ(g_billboards.count, 0);
    EXPECT_EQ(g_gates.start_count, 0);
}

TEST_F(TrackLoad, FreeEmptiesEveryList)
{
    ASSERT_EQ(track_load(), 1);
    track_free();
    EXPECT_EQ(g_statues.count, 0);
    EXPECT_EQ(g_statues.items, nullptr);
    EXPECT_EQ(g_billboards.items, nullptr);
    EXPECT_EQ(g_billboard_order.items, nullptr);
    EXPECT_EQ(g_flaggers.items, nullptr);
    EXPECT_EQ(g_gates.checkpoints, nullptr);
    EXPECT_EQ(g_gates.lap_gates, nullptr);
    EXPECT_EQ(g_gates.start_count, 0);
    EXPECT_EQ(g_line_library, nullptr);
    EXPECT_EQ(g_lap_plans, nullptr);
    for (auto &row : g_statue_grid)
        for (auto &cell : row)
            EXPECT_EQ(cell.items, nullptr);
    // The terrain object itself outlives the free and can still be read; its height data is gone.
    EXPECT_EQ(g_terrain->heights, nullptr);
    // Loading again after a free works the same and, once the run-long caches
    // (interned names, shapes) are filled, leaves the heap as it found it.
#if defined(__SANITIZE_ADDRESS__)
    size_t before = __sanitizer_get_current_allocated_bytes();
#endif
    g_track_dir = list[0];
    ASSERT_EQ(track_load(), 1);
    EXPECT_EQ(g_statues.count, 5);
    track_free();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), before);
#endif
}

// ---------------------------------------------------------------------------
// The generated track

TEST(GeneratedTrackLoad, RabbitHillLoadsWholeWithoutAWarningAndAStableDigest)
{
    // Uses the generated data folder instead of a written fixture. There is no TearDown here, so
    // the test frees the track and clears the globals itself.
    DataDirs dirs{VD_TEST_DATA_DIR};
    static const char *list[1] = {"rabbithill"};
    g_track_dirs = list;
    g_track_count = 1;
    g_track_dir = list[0];
    int first_message = g_msg_next;
    ASSERT_EQ(track_load(), 1);
    // The message lines form a ring, so the index wraps from MSG_LINES - 1 to 0. The loop tests
    // for != because the end index can be lower than the start.
    for (int i = first_message; i != g_msg_next; i = (i + 1) % MSG_LINES) {
        EXPECT_NE(strncmp(g_msg_lines[i], "Warning", 7), 0) << g_msg_lines[i];
        EXPECT_EQ(strstr(g_msg_lines[i], "Can't"), nullptr) << g_msg_lines[i];
    }
    // A gate for every slot of a full grid, side by side across the start
    // line on level ground, facing the course, none overlapping the next.
    EXPECT_EQ(g_gates.start_count, START_GATE_MAX);
    // ASSERT, because the first checkpoint is read right after as the start line.
    ASSERT_GT(g_gates.checkpoint_count, 20);
    const Checkpoint &line = g_gates.checkpoints[0];
    for (int g = 0; g < g_gates.start_count; g++) {
        const float *p = g_gates.start_pos[g];
        float h = g_gates.start_heading[g];
        // A heading h faces (-sin h, -cos h) in x and z, so 0 looks along -z. The dot product with
        // the line's direction is 1 when they agree; for a unit direction, 0.999 allows about 2.6
        // degrees.
        EXPECT_GT(-std::sin(h) * line.dir[0] - std::cos(h) * line.dir[2], 0.999f) << g;
        EXPECT_NEAR(terrain_height(g_terrain, p[0], p[2]), line.pos[1], 0.5f) << g;
        EXPECT_TRUE(p[0] > 30 && p[2] > 30 && p[0] < g_terrain->size - 30 &&
                    p[2] < g_terrain->size - 30) << g;
        if (g > 0) {
            const float *q = g_gates.start_pos[g - 1];
            float apart = std::hypot(p[0] - q[0], p[2] - q[2]);
            const Statue *s = (const Statue *)mem_array_at(&g_statues, g_gates.start_statue[g]);
            ASSERT_NE(s->model, nullptr);
            float lo = 0, hi = 0; // the gate's width across, from its model
            // A model is a linked list of parts, and every third float from 0 is a vertex's x.
            // Since lo and hi start at 0, the span includes the model's origin: x from -0.5 to 0.5
            // gives 1.
            for (const Model *m = s->model; m; m = m->next)
                for (int v = 0; v < m->vertex_count; v++)
                    lo = std::min(lo, m->positions[v * 3]), hi = std::max(hi, m->positions[v * 3]);
            // Wider apart than one gate is broad, so neighbours do not overlap, yet under 4 so
            // that they still stand in one row.
            EXPECT_GT(apart, hi - lo) << g;
            EXPECT_LT(apart, 4.0f) << g;
        }
    }
    EXPECT_GT(gates_line_segment_count(), 0);
    // Subtracting the first file index leaves out the start gates' statues; the next line leaves
    // out the roost and flagger sprites in the same way.
    EXPECT_GT(g_statues.count - g_first_file_statue, 50);
    EXPECT_GT(g_billboards.count - g_first_file_billboard, 20);
    EXPECT_GT(g_flaggers.count, 0);
    EXPECT_NE(g_start_flagger.billboard, -1);
    EXPECT_NE(g_finish_flagger.billboard, -1);
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)mem_array_at(&g_statues, i);
        EXPECT_NE(s->model, nullptr) << i;
        EXPECT_NE(s->shape, nullptr) << i;
    }
    // Taken before track_free, so the comparison further down does not depend on what the free
    // does to the hash.
    std::string got = hex(g_track_hash);
    track_free();
    g_track_dir = NULL;
    g_track_dirs = NULL;
    g_track_count = 0;

    // The same digest over a second generator run's files.
    TmpDir out;
    // The single quotes keep paths with spaces whole for the shell, and env -u removes
    // KORA_LOGFILE from the generator's environment. Its output is discarded, leaving the exit
    // status as the only sign of failure.
    std::string cmd = std::string("env -u KORA_LOGFILE '") + VD_TEST_BIN_DIR + "/tools/mkdata' '" +
                      out.path + "' > /dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // Matches only if the generator writes the same bytes on each run and the statues first use
    // the shapes in this order.
    EXPECT_EQ(got, expected_digest(out.path + "/", "rabbithill",
                                   {"startgate.shp", "banner.shp", "haybale.shp", "tree.shp"}));
}

} // namespace
