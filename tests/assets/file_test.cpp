// Data-file streams on real files: plain and gzip reading, numbered backups,
// the safe write, write failures, regular-file-only opens and renames.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/file.h"
#include "tests/support/datadirs.h"
#include "tests/support/env.h"
#include "tests/support/filesize_limit.h"
#include "tests/support/gzip_fixture.h"
#include "tests/support/stream_read.h"
#include "tests/support/tmpdir.h"

namespace {

// Builds test text whose damage shows. Stepping by 7, which shares no factor with 26, runs through
// the whole alphabet in 26 bytes, and i / 26 shifts the next run by one letter: index 0 gives 'a',
// 1 gives 'h', 26 gives 183 % 26 = 1, so 'b'. The text repeats after 676 bytes and holds no line
// feed, so a test that needs one has to put it in.
std::string pattern(int n)
{
    std::string p;
    for (int i = 0; i < n; i++)
        p += (char)('a' + (i * 7 + i / 26) % 26);
    return p;
}

// Counts the direct entries of dir without descending, and a subfolder counts as one. A leftover
// temporary beside the expected files therefore raises the number.
int count_files(const std::string &dir)
{
    int n = 0;
    for (auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        n++;
    }
    return n;
}

} // namespace

TEST(FileRead, PlainFileWinsOverItsGzTwin)
{
    // The four rows are every mix of the two files. The name asked for never carries ".gz", so the
    // second row shows that the suffix is tried when the plain file is absent.
    struct Case {
        bool plain, gz;
        const char *expect;
    } cases[] = {
        {true, false, "plain text"},
        {false, true, "inflated text"},
        {true, true, "plain text"},
        {false, false, "<no open>"},
    };
    for (const Case &c : cases) {
        // A fresh folder per row, or a file from an earlier row would decide a later one.
        TmpDir dir;
        if (c.plain)
            tmp_write_text(dir.at("f.txt"), "plain text");
        if (c.gz)
            tmp_write_text(dir.at("f.txt.gz"), fixture_gz_stored("inflated text"));
        EXPECT_EQ(stream_open_and_read(dir.at("f.txt")), c.expect) << c.plain << c.gz;
    }
}

TEST(FileRead, GzipReadsStraddleTheWindowAndMixWithGetcAndGets)
{
    TmpDir dir;
    std::string text = pattern(5000);
    // The one line feed in the text, so file_gets below has a single place to stop.
    text[1100] = '\n';
    tmp_write_text(dir.at("big.gz"), fixture_gz_deflate(text));
    DataStream *s = file_open(dir.at("big").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    std::string got(1000, '\0');
    ASSERT_EQ(file_read(s, &got[0], 1000), 1000);
    std::string rec(39, '\0');
    // 1000 + 39 = 1039 bytes are now taken. The next file_getc takes index 1039 and file_gets
    // takes 1040 to 1100, 61 bytes, which makes the 1101 checked below. Changing one of these
    // counts shifts the others.
    ASSERT_EQ(file_read(s, &rec[0], 39), 39); // crosses byte 1024
    got += rec;
    got += (char)file_getc(s);
    char line[200];
    ASSERT_NE(file_gets(s, line, sizeof line), nullptr);
    got += line; // through the line feed at 1100
    EXPECT_EQ(got.size(), 1101u);
    got += stream_read_all(s);
    EXPECT_EQ(got, text);
    // The position counts inflated bytes, not the bytes of the compressed file.
    EXPECT_EQ(s->position, 5000);
    EXPECT_EQ(file_getc(s), -1);
    EXPECT_EQ(file_seek(s, 0), 0); // gzip streams do not seek
    file_close(s);
}

// A gzip stream stops at its limit like any other, so its position count never
// passes 2147483647 however far the data inflate. The limit is made small here.
TEST(FileRead, GzipStreamStopsAtItsLimit)
{
    TmpDir dir;
    std::string text = pattern(5000);
    tmp_write_text(dir.at("big.gz"), fixture_gz_deflate(text));
    DataStream *s = file_open(dir.at("big").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->limit, FILE_LIMIT_WHOLE);
    // Set before the first read, so the 1500 counts from the start of the inflated data.
    s->limit = 1500;
    std::string got(2000, '\0');
    ASSERT_EQ(file_read(s, &got[0], 1000), 1000);
    // 500 bytes are left below the limit, so the read comes back short rather than failing, and
    // the reads after it act as at the end of a file.
    EXPECT_EQ(file_read(s, &got[1000], 1000), 500);
    EXPECT_EQ(file_getc(s), -1);
    EXPECT_EQ(file_read(s, &got[0], 10), 0);
    // Drops the 500 filler zeros that no read reached. The comparison starts at index 0, so it
    // also shows that the refused 10-byte read left the buffer alone.
    got.resize(1500);
    EXPECT_EQ(got, text.substr(0, 1500));
    EXPECT_EQ(s->position, 1500);
    file_close(s);
}

TEST(FileRead, TruncatedGzipEndsWithTheBytesBeforeTheCut)
{
    TmpDir dir;
    std::string text = pattern(40000);
    std::string gz = fixture_gz_deflate(text);
    // Half of the compressed bytes also loses the trailer with its checksum and length, so the
    // stream has to hand out data it cannot verify.
    tmp_write_text(dir.at("cut.gz"), gz.substr(0, gz.size() / 2));
    std::string got = stream_open_and_read(dir.at("cut"));
    // Both bounds come first because the prefix check below would also hold for an empty result or
    // for the whole text.
    ASSERT_GT(got.size(), 0u);
    ASSERT_LT(got.size(), text.size());
    EXPECT_EQ(got, text.substr(0, got.size()));
}

TEST(FileRead, GzipHeaderRules)
{
    GzHeaderFields named;
    named.name = "orig.txt";
    named.comment = "a comment";
    GzHeaderFields everything = named;
    everything.has_extra = true;
    everything.extra = "xyz";
    everything.header_check = true;
    // Bit 5 of the gzip flag byte, value 32, is reserved by the format, and a member that sets it
    // must not open.
    GzHeaderFields reserved;
    reserved.extra_flag_bits = 32;
    std::string body = "body";
    std::string good = fixture_gz_stored(body, everything);
    // The cuts follow the gzip layout: 10 fixed bytes, a 2-byte extra length, the 3 bytes "xyz",
    // then the name. So 15 bytes of the full header end just before the name, 12 end after the
    // extra length, and 14 bytes of the header without an extra field end inside the name, after
    // "orig". Changing the field texts above moves these places.
    struct Case {
        const char *what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"name and comment", fixture_gz_stored(body, named), true},
        {"extra field and header check", good, true},
        {"reserved flag", fixture_gz_stored(body, reserved), false},
        {"bad magic", "\x1f\x8c" + good.substr(2), false},
        {"not deflate", good.substr(0, 2) + "\x07" + good.substr(3), false},
        {"header only up to the name", good.substr(0, 15), false},
        {"extra length past the end", fixture_gz_header(everything).substr(0, 12) + "\xff\x7f", false},
        {"name without its zero", fixture_gz_header(named).substr(0, 14), false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        TmpDir dir;
        tmp_write_text(dir.at("m.gz"), c.bytes);
        DataStream *s = file_open(dir.at("m").c_str(), "rb");
        EXPECT_EQ(s != nullptr, c.opens) << c.what;
        if (s) {
            EXPECT_EQ(stream_read_all(s), body) << c.what;
            file_close(s);
        }
    }
}

TEST(FileWrite, TildeModeKeepsNumberedBackups)
{
    DataDirs d;
    std::string path = d.home + "tracks/t/statues";
    // The first save finds no old file. The second moves "one" to number 1 and the third moves
    // "two" to number 2, so higher numbers are newer.
    for (const char *text : {"one", "two", "three"}) {
        DataStream *s = file_open("@tracks/t/statues", "~w");
        ASSERT_NE(s, nullptr);
        file_puts(s, text);
        ASSERT_EQ(file_close(s), 1);
    }
    EXPECT_FALSE(tmp_file_exists(path + ".~3~")); // the first save had nothing to keep
    EXPECT_EQ(tmp_read_file(path + ".~1~"), "one");
    EXPECT_EQ(tmp_read_file(path + ".~2~"), "two");
    EXPECT_EQ(tmp_read_file(path), "three");
}

TEST(FileWrite, SafeWriteReplacesOnlyOnSuccess)
{
    DataDirs d;
    std::string path = d.home + "config";
    ASSERT_TRUE(d.put_home("config", "old settings"));

    DataStream *s = file_open_atomic("@config", "w");
    ASSERT_NE(s, nullptr);
    file_printf(s, "key=%d\n", 5);
    EXPECT_EQ(tmp_read_file(path), "old settings"); // not in place before the close
    EXPECT_EQ(file_close(s), 1);
    EXPECT_EQ(tmp_read_file(path), "key=5\n");

    s = file_open_atomic("@config", "w");
    ASSERT_NE(s, nullptr);
    file_puts(s, "half");
    // Ends the stream in place of file_close: the temporary goes and the target keeps its bytes.
    file_discard(s);
    EXPECT_EQ(tmp_read_file(path), "key=5\n");

    // The '~' combines with the safe write: the replaced file becomes a numbered backup, which is
    // the second of the two files counted below.
    s = file_open_atomic("@config", "~wb");
    ASSERT_NE(s, nullptr);
    file_puts(s, "key=6\n");
    EXPECT_EQ(file_close(s), 1);
    EXPECT_EQ(tmp_read_file(path), "key=6\n");
    EXPECT_EQ(tmp_read_file(path + ".~1~"), "key=5\n");
    EXPECT_EQ(count_files(d.home), 2); // no temporaries left behind
}

// The temporary of a save under way belongs to it: a second save of the same
// target is refused and a start leaves it alone; only a leftover goes. In the
// shipped data folder nothing is ever removed.
TEST(FileWrite, ASaveUnderWayKeepsItsTemporary)
{
    DataDirs d;
    const std::string temp = d.home + "tracks/x/statues" + FILE_TEMP_SUFFIX;
    DataStream *s = file_open_atomic("@tracks/x/statues", "w");
    ASSERT_NE(s, nullptr);
    file_puts(s, "new");
    EXPECT_EQ(file_open_atomic("@tracks/x/statues", "w"), nullptr);
    ASSERT_TRUE(d.put_home(std::string("left") + FILE_TEMP_SUFFIX, "leftover"));
    ASSERT_TRUE(d.put_data(std::string("shipped") + FILE_TEMP_SUFFIX, "not ours to remove"));
    // Together with the build below this plays a program start while s is still open. Forgetting
    // the paths makes the folders be scanned again, and that scan clears leftovers.
    path_reset();
    ASSERT_TRUE(catalog_build());
    EXPECT_TRUE(tmp_file_exists(temp));
    EXPECT_FALSE(tmp_file_exists(d.home + "left" + FILE_TEMP_SUFFIX));
    EXPECT_TRUE(tmp_file_exists(d.data + "shipped" + FILE_TEMP_SUFFIX));
    for (const char *const *n = catalog_names(); *n; n++)
        EXPECT_EQ(std::string(*n).find(FILE_TEMP_SUFFIX), std::string::npos) << *n;
    // The scan must not have disturbed the open save, which still has to reach its target.
    EXPECT_EQ(file_close(s), 1);
    EXPECT_EQ(tmp_read_file(d.home + "tracks/x/statues"), "new");
    EXPECT_FALSE(tmp_file_exists(temp));
}

TEST(FileWrite, FailedWritesAreReportedByClose)
{
    DataDirs d;
    ASSERT_TRUE(d.put_home("results.txt", "kept"));
    std::string big(1 << 16, 'x');
    {
        // 65536 bytes against a limit of 4096 make the write fail. The result of file_write is
        // ignored on purpose, since savers such as track_file_save rely on file_close to report
        // it.
        FileSizeLimit limit(4096);
        DataStream *s = file_open_atomic("@results.txt", "w");
        ASSERT_NE(s, nullptr);
        file_write(s, big.data(), (int)big.size());
        EXPECT_EQ(file_close(s), 0);

        // Opened without a temporary, so the failed write leaves plain.txt itself behind, and it
        // is counted below.
        s = file_open("@plain.txt", "w");
        ASSERT_NE(s, nullptr);
        file_write(s, big.data(), (int)big.size());
        EXPECT_EQ(file_close(s), 0);
    }
    EXPECT_EQ(tmp_read_file(d.home + "results.txt"), "kept");
    EXPECT_EQ(count_files(d.home), 2); // results.txt and plain.txt, no temporary
    // A stream opened for reading takes no writes.
    DataStream *r = file_open("@results.txt", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(file_putc(r, 'x'), 0);
    // The refused byte marks the stream as failed, so even closing a reader returns 0.
    EXPECT_EQ(file_close(r), 0);
}

TEST(FileWrite, AtNamesAreWrittenOnlyToThePerUserFolder)
{
    DataDirs d;
    DataStream *s = file_open("@demos/default.vddemo", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(file_close(s), 1);
    EXPECT_TRUE(tmp_file_exists(d.home + "demos/default.vddemo"));
    struct stat st;
    ASSERT_EQ(stat(d.home.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u); // the per-user folder is private
    EXPECT_FALSE(tmp_file_exists(d.data + "demos"));

    // Without a per-user folder, nothing falls through to the shipped data.
    ScopedEnv env;
    // Both variables have to go, since the per-user folder can be derived from either. The
    // path_reset after them drops the folder already worked out.
    env.set("XDG_DATA_HOME", nullptr);
    env.set("HOME", nullptr);
    path_reset();
    EXPECT_EQ(path_home_folder(), nullptr);
    EXPECT_EQ(file_open("@config", "w"), nullptr);
    EXPECT_EQ(file_open_atomic("@config", "w"), nullptr);
    EXPECT_FALSE(tmp_file_exists(d.data + "config"));
}

TEST(FileOpen, OnlyRegularFilesOpen)
{
    DataDirs d;
    ASSERT_TRUE(d.put_data("sub/file", "x"));
    ASSERT_EQ(mkfifo((d.data + "fifo").c_str(), 0600), 0);
    for (const char *name : {"@sub", "@fifo"}) {
        EXPECT_EQ(file_open(name, "rb"), nullptr) << name;
    }
    // A plain open of a FIFO waits for its other end, so if the check for regular files were lost,
    // this test could hang instead of failing.
    EXPECT_EQ(file_open((d.data + "fifo").c_str(), "wb"), nullptr);
    EXPECT_EQ(file_open(d.data.c_str(), "rb"), nullptr);
    EXPECT_EQ(stream_open_and_read("@sub/file"), "x");
}

TEST(FileRename, MovesButNeverReplaces)
{
    DataDirs d;
    ASSERT_TRUE(d.put_home("t/lastlap.vddemo", "last"));
    ASSERT_TRUE(d.put_home("t/fastlap.vddemo", "fast"));
    EXPECT_EQ(file_rename("@t/lastlap.vddemo", "@t/fastlap.vddemo"), 0);
    EXPECT_EQ(tmp_read_file(d.home + "t/fastlap.vddemo"), "fast");
    EXPECT_EQ(tmp_read_file(d.home + "t/lastlap.vddemo"), "last");

    // The name has to be free first: the same rename that was refused above now succeeds.
    ASSERT_EQ(file_remove("@t/fastlap.vddemo"), 1);
    EXPECT_EQ(file_rename("@t/lastlap.vddemo", "@t/fastlap.vddemo"), 1);
    EXPECT_EQ(tmp_read_file(d.home + "t/fastlap.vddemo"), "last");
    EXPECT_FALSE(tmp_file_exists(d.home + "t/lastlap.vddemo"));
    EXPECT_EQ(file_rename("@t/missing", "@t/other"), 0);

    // To the first free numbered backup name of another file.
    ASSERT_TRUE(d.put_home("t/map.~1~", "first"));
    ASSERT_TRUE(d.put_home("t/map.old", "older"));
    // Number 1 is taken, so the file becomes number 2. The map file itself does not exist and is
    // not needed. track_file_set_commit turns its ".old" copies into backups this way.
    EXPECT_EQ(file_rename_to_backup("@t/map.old", "@t/map"), 1);
    EXPECT_EQ(tmp_read_file(d.home + "t/map.~2~"), "older");
    EXPECT_EQ(tmp_read_file(d.home + "t/map.~1~"), "first");
    // The source was moved away by the first call, so a repeat returns 0.
    EXPECT_EQ(file_rename_to_backup("@t/map.old", "@t/map"), 0);
}
