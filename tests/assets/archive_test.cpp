// The catalogue and ".saf" archives on real folders: the override order, the
// index rules, gzip members, link loops, and the generated data set's archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "assets/file.h"
#include "assets/path.h"
#include "assets/ripemd160.h"
#include "tests/support/datadirs.h"
#include "tests/support/gzip_fixture.h"
#include "tests/support/stream_read.h"

namespace {

// An archive written out byte by byte: index lines, "-", the members.
std::string archive(const std::vector<std::pair<std::string, std::string>> &members)
{
    std::string index, data;
    for (auto &m : members) {
        index += std::to_string(m.second.size()) + " " + m.first + "\n";
        data += m.second;
    }
    return index + "-\n" + data;
}

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (const char *const *n = catalog_names(); *n; n++)
        out.push_back(*n);
    return out;
}

} // namespace

TEST(Catalog, OverrideOrder)
{
    const char *name = "tracks/x/desc";
    struct Case {
        bool home_loose, data_loose, archive_a, archive_b_in_home;
        const char *expect;
    } cases[] = {
        {true, true, true, true, "home loose"},
        {false, true, true, true, "data loose"},
        {false, false, true, true, "archive a"},
        {false, false, false, true, "archive b"},
    };
    for (const Case &c : cases) {
        DataDirs d;
        if (c.home_loose)
            d.put_home(name, "home loose");
        if (c.data_loose)
            d.put_data(name, "data loose");
        // a.saf sorts before b.saf although b.saf lies in the earlier folder.
        if (c.archive_a)
            d.put_data("a.saf", archive({{name, "archive a"}}));
        if (c.archive_b_in_home)
            d.put_home("b.saf", archive({{name, "archive b"}}));
        EXPECT_EQ(stream_open_and_read(std::string("@") + name), c.expect);
    }
}

TEST(Catalog, IndexRules)
{
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::pair<std::string, std::string>> expect; // name, content
    } cases[] = {
        {"slashes collapse", "12 tracks//x//desc\n-\nRabbit Hill\n", {{"tracks/x/desc", "Rabbit Hill\n"}}},
        {"members follow one another", "3 a\n2 b\n-\nabcde", {{"a", "abc"}, {"b", "de"}}},
        {"blanks and a sign, any separator", "  +3\tc\n-\nxyz", {{"c", "xyz"}}},
        {"nameless members keep their bytes", "3\n1 \n2 b\n-\nabcxde", {{"b", "de"}}},
        {"missing - line", "5 a\nhello", {{"a", "<no open>"}}},
        {"index cut inside a line", "5 a", {{"a", "<no open>"}}},
        {"not a number", "x a\n-\n", {{"a", "<no open>"}}},
        {"negative size", "3 a\n-4 b\n-\nabc", {{"a", "<no open>"}, {"b", "<no open>"}}},
        {"size past the archive", "3 a\n100 b\n-\nabcdef", {{"a", "<no open>"}, {"b", "<no open>"}}},
        {"size past 32 bits", "99999999999 a\n-\n", {{"a", "<no open>"}}},
        {"number overflow", "99999999999999999999999 a\n-\n", {{"a", "<no open>"}}},
    };
    for (const Case &c : cases) {
        DataDirs d;
        d.put_data("bad.saf", c.bytes);
        d.put_data("good.saf", archive({{"ok", "fine"}}));
        for (auto &e : c.expect)
            EXPECT_EQ(stream_open_and_read("@" + e.first), e.second) << c.what;
        EXPECT_EQ(stream_open_and_read("@ok"), "fine") << c.what; // other archives unaffected
    }
}

TEST(Catalog, MemberReadsStopAtItsSizeAndSeekWithinIt)
{
    DataDirs d;
    std::string hundred(100, 'm');
    hundred[0] = 'A';
    d.put_data("m.saf", archive({{"first", "zz"}, {"hundred", hundred}, {"after", "tail"}}));
    DataStream *s = file_open("@hundred", "rb");
    ASSERT_NE(s, nullptr);
    char buf[200];
    EXPECT_EQ(file_read(s, buf, sizeof buf), 100);
    EXPECT_EQ(std::string(buf, 100), hundred);
    EXPECT_EQ(file_getc(s), -1);
    EXPECT_EQ(file_seek(s, 100), 0);
    ASSERT_EQ(file_seek(s, 0), 1);
    EXPECT_EQ(file_getc(s), 'A');
    ASSERT_EQ(file_seek(s, 99), 1);
    EXPECT_EQ(file_gets(s, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "m");
    file_close(s);
}

TEST(Catalog, GzipMemberFoundWithoutItsSuffixIgnoringCase)
{
    DataDirs d;
    GzHeaderFields h;
    h.name = "B";
    h.comment = "member";
    std::string text = "inflated member text\n";
    d.put_data("g.saf", archive({{"x", "before"}, {"a/B.gz", fixture_gz_stored(text, h)},
                                 {"y", "after"}}));
    EXPECT_EQ(stream_open_and_read("@a/b"), text);
    EXPECT_EQ(stream_open_and_read("@A/B"), text);
    EXPECT_EQ(stream_open_and_read("@y"), "after");
}

TEST(Catalog, NamesListEachNameOnceInOrder)
{
    DataDirs d;
    d.put_home("tracks/x/desc", "1");
    d.put_data("tracks/x/desc", "2");
    d.put_data("demos/a.vddemo", "3");
    // A nameless member is not listed.
    d.put_data("p.saf", archive({{"tracks/x/desc", "4"}, {"", "?"}, {"bikes/b.zm", "5"}}));
    EXPECT_EQ(names(), (std::vector<std::string>{"bikes/b.zm", "demos/a.vddemo", "p.saf",
                                                 "tracks/x/desc"}));
}

// A list read now: files saved since the build are in it, ones removed are
// not, archive members stay, a save in progress is left alone; each name
// once, in catalogue order, the extra name too.
TEST(Catalog, ListNowReadsTheFoldersAfresh)
{
    DataDirs d;
    d.put_home("demos/b.vddemo", "1");
    d.put_data("demos/b.vddemo", "2");
    d.put_data("demos/gone.vddemo", "3");
    d.put_data("p.saf", archive({{"demos/a.vddemo", "4"}, {"demos/note.txt", "5"}}));
    ASSERT_TRUE(catalog_names()[0]);
    d.put_home("demos/new/c.vddemo", "6");
    std::string temp = d.home + "demos/d.vddemo" + FILE_TEMP_SUFFIX;
    d.put_home(std::string("demos/d.vddemo") + FILE_TEMP_SUFFIX, "7");
    std::filesystem::remove(d.data + "demos/gone.vddemo");
    d.put_data("other/e.vddemo", "8");
    auto list = [](const char *extra) {
        const char **l = catalog_list_now("demos/", ".vddemo", extra);
        std::vector<std::string> out;
        for (const char **n = l; *n; n++)
            out.push_back(*n);
        free(l);
        return out;
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(list(nullptr), (List{"demos/a.vddemo", "demos/b.vddemo", "demos/new/c.vddemo"}));
    EXPECT_TRUE(std::filesystem::exists(temp));
    EXPECT_EQ(list("demos/d.vddemo"),
              (List{"demos/a.vddemo", "demos/b.vddemo", "demos/d.vddemo", "demos/new/c.vddemo"}));
    EXPECT_EQ(list("demos/b.vddemo").size(), 3u);
    EXPECT_EQ(list("tracks/lastlap.vddemo").size(), 3u);
}

TEST(Catalog, ScanSurvivesLinkLoopsAndSkipsFifos)
{
    DataDirs d;
    d.put_data("sub/file", "x");
    ASSERT_EQ(symlink("..", (d.data + "sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (d.data + "self").c_str()), 0);
    ASSERT_EQ(mkfifo((d.data + "pipe").c_str(), 0600), 0);
    std::vector<std::string> got = names();
    EXPECT_NE(std::find(got.begin(), got.end(), "sub/file"), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), "pipe"), got.end());
    EXPECT_LT(got.size(), 10u);
    EXPECT_EQ(stream_open_and_read("@sub/file"), "x");
}

// A hostile track folder: a link to "/", and a chain of 18 folders each with
// two more links to the next (four times the paths every two levels), and a
// link that names a track a second time. Each real folder is read once, under
// its real name; the data beside them is all there.
TEST(Catalog, LinksToEverythingCostOneVisitPerFolder)
{
    DataDirs d;
    ASSERT_TRUE(d.put_data("tracks/x/desc", "x"));
    ASSERT_EQ(symlink("/", (d.data + "tracks/x/root").c_str()), 0);
    std::string chain = "tracks/deep";
    for (int level = 0; level < 18; level++) {
        ASSERT_TRUE(std::filesystem::create_directories(d.data + chain + "/n"));
        for (const char *link : {"a", "b"})
            ASSERT_EQ(symlink("n", (d.data + chain + "/" + link).c_str()), 0);
        chain += "/n";
    }
    ASSERT_TRUE(d.put_data(chain + "/end", "end"));
    ASSERT_EQ(symlink("tracks/x", (d.data + "alias").c_str()), 0);

    std::vector<std::string> got = names();
    auto has = [&](const std::string &name) {
        return std::find(got.begin(), got.end(), name) != got.end();
    };
    EXPECT_TRUE(has("tracks/x/desc"));
    EXPECT_TRUE(has(chain + "/end"));
    int deep = 0;
    for (const std::string &name : got) {
        EXPECT_FALSE(name.starts_with("alias/")) << name;
        deep += name.starts_with("tracks/deep/");
    }
    EXPECT_EQ(deep, 1);
    EXPECT_LE(got.size(), 65536u);
    EXPECT_EQ(stream_open_and_read("@" + chain + "/end"), "end");
}

// A quit signal ends a build at once with what it found so far.
TEST(Catalog, InterruptedBuildEndsWithWhatItHas)
{
    DataDirs d;
    ASSERT_TRUE(d.put_data("tracks/x/desc", "x"));
    catalog_interrupt();
    EXPECT_EQ(catalog_build(), 1);
    EXPECT_EQ(names(), std::vector<std::string>{});
    path_reset(); // forgets the interruption too
    std::vector<std::string> got = names();
    EXPECT_NE(std::find(got.begin(), got.end(), "tracks/x/desc"), got.end());
}

TEST(GeneratedData, MarkerDigestIsTheBuiltInOne)
{
    std::string marker = tmp_read_file(std::string(VD_TEST_DATA_DIR) + "/zzzz.saf");
    ASSERT_FALSE(marker.empty()) << "build the target vd_data first";
    Ripemd160State st;
    ripemd160_init(&st);
    ripemd160_update(&st, marker.data(), marker.size());
    ripemd160_final(&st);
    EXPECT_EQ(ripemd160_equals_hex(PATH_MARKER_DIGEST, st.digest), 1);

    // And the catalogue reads it as an archive.
    DataDirs d(VD_TEST_DATA_DIR);
    EXPECT_EQ(stream_open_and_read("@vendril.txt"), "Vendril default data set 1\n");
}

TEST(GeneratedData, GeneratorWritesTheSameBytesEveryRun)
{
    TmpDir a, b;
    std::string mkdata = std::string(VD_TEST_BIN_DIR) + "/tools/mkdata";
    ASSERT_EQ(system((mkdata + " " + a.at("set") + " >/dev/null").c_str()), 0);
    ASSERT_EQ(system((mkdata + " " + b.at("set") + " >/dev/null").c_str()), 0);
    ASSERT_EQ(system(("diff -r " + a.at("set") + " " + b.at("set")).c_str()), 0);
    // The build's set holds mkseeds' robot lines besides (tested with it).
    ASSERT_EQ(system(("diff -r -x 'lines_*' " + a.at("set") + " " + VD_TEST_DATA_DIR).c_str()), 0);
}
