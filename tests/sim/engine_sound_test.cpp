// Engine sound descriptions on disk: the ".braap" search order, the file's
// keys, sound tables with their sample files and every way a table can be
// malformed, the pipe taps and the built-in descriptions.
#include "sim/engine_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/datadirs.h"
#include "tests/support/pcm_fixture.h"
#include "tests/support/terrain_fixture.h"

namespace {


// Checks how an engine sound description is put together from the built-in values of a class and
// the files in the data folder. Most tests write small text and sample files through dirs, call
// engine_sound_describe or engine_sound_table, and compare the resulting struct and the logged
// messages with what the text should give. Tables stay in a global list under their names, so
// TearDown empties it; otherwise a "t.tab" of one test could be handed to the next. The pipe tests
// need no files and work on a local EngineSound.
class EngineSoundTest : public ::testing::Test {
protected:
    void TearDown() override { engine_sound_free_tables(); }
    DataDirs dirs;
};

// ---- Search order ----

struct SearchCase {
    const char *what;
    const char *name;
    const char *engine_class;
    std::vector<std::string> files; // each gets "minrpm 100 + its index"
    int found;                      // index of the file read, -1 none
};

// GoogleTest finds this overload through the argument's namespace and prints the case's
// description. Without it a failing case would show up as a dump of the struct's raw bytes.
void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << c.what;
}

// The files listed in a case all exist at once, so the expected index tells which one wins. For
// "@base-red-blue.png" the order is base-red-blue, base-red, base, then default250f. Cases
// expecting index 1 also hold a decoy at index 0 that must be passed over, such as "kits.braap",
// which only a cut inside the folder name would reach.
const SearchCase SEARCH_CASES[] = {
    {"the whole name first", "@base-red-blue.png", "250f",
     {"base-red-blue.braap", "base-red.braap", "base.braap", "default250f.braap"}, 0},
    {"then cut at the last dash", "@base-red-blue.png", "250f",
     {"base-red.braap", "base.braap", "default250f.braap"}, 0},
    {"then at the one before", "@base-red-blue.png", "250f",
     {"base.braap", "default250f.braap"}, 0},
    {"then the class's file", "@base-red-blue.png", "250f", {"default250f.braap"}, 0},
    {"the 125 class file", "@cr125.png", "125", {"default250f.braap", "default125.braap"}, 1},
    {"the 50 class file", "@cr125.png", "50", {"default125.braap", "default50.braap"}, 1},
    {"another class has no file", "@x.png", "500", {"default250f.braap"}, -1},
    {"no file at all keeps the built-in", "@x.png", "250f", {}, -1},
    {"a dash in a folder name is no cut", "@kits-new/base.png", "250f",
     {"kits.braap", "default250f.braap"}, 1},
    {"cuts stay in the file part", "@kits-new/base-red.png", "250f",
     {"kits-new/base.braap", "kits.braap"}, 0},
    {"a dot in a folder name is no extension", "@a.b/base-red", "250f",
     {"a.braap", "a.b/base-red.braap"}, 1},
    {"a name without extension gets one", "@base-red", "250f", {"base-red.braap"}, 0},
    {"no name goes straight to the class's file", nullptr, "125",
     {".braap", "default125.braap"}, 1},
    {"an unsafe name is not opened", "@../base.png", "250f",
     {"../base.braap", "default250f.braap"}, 1},
};

class EngineSoundSearch : public EngineSoundTest,
                          public ::testing::WithParamInterface<SearchCase> {};

TEST_P(EngineSoundSearch, ReadsTheFirstFileFound)
{
    const SearchCase &c = GetParam();
    // The number in each file identifies it afterwards: if the second file is the one read,
    // min_rpm comes out as 101. The built-in value is 1000, which none of these files uses.
    for (size_t i = 0; i < c.files.size(); i++)
        ASSERT_TRUE(dirs.put_data(c.files[i], "minrpm " + std::to_string(100 + i) + "\n"));
    EngineSound d;
    engine_sound_describe(&d, c.engine_class, c.name);
    EXPECT_EQ(d.min_rpm, c.found < 0 ? 1000.0f : 100.0f + c.found);
    const EngineSound *builtin = engine_sound_default(c.engine_class);
    EXPECT_EQ(d.table, builtin->table);
    // The comparison is byte for byte and includes the table pointer, so with no file found the
    // description must be the built-in one in every field, not just in min_rpm.
    if (c.found < 0)
        EXPECT_EQ(memcmp(&d, builtin, sizeof d), 0) << "the built-in description whole";
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineSoundSearch, ::testing::ValuesIn(SEARCH_CASES));

// ---- The file's keys ----

TEST_F(EngineSoundTest, MinRpmAloneKeepsTheClassTableAndSilencesThePipe)
{
    dirs.put_data("x.braap", "minrpm 1500\n");
    EngineSound d;
    engine_sound_describe(&d, "125", "@x.png");
    const EngineSound &b = g_engine_default_125;
    EXPECT_EQ(d.min_rpm, 1500.0f);
    EXPECT_EQ(d.table, b.table);
    EXPECT_EQ(d.low_torque, b.low_torque);
    EXPECT_EQ(d.high_torque, b.high_torque);
    EXPECT_EQ(d.firings, 1.0f);
    // The built-in 125 description has a gain of -0.75 / 16 in its taps, so zeros here show that
    // reading a file clears the pipe instead of inheriting it. A file that wants a pipe has to
    // name one.
    for (int t = 0; t < ENGINE_PIPE_TAPS; t++)
        EXPECT_EQ(d.tap_gain[t], 0.0f) << t;
}

TEST_F(EngineSoundTest, ReadsEveryKey)
{
    dirs.put_data("t.raw", pcm_fixture_bytes({0x4000, -0x8000}));
    dirs.put_data("sounds/t.tab", "SOUNDTABLE 1 1\n0\n0\n-1 1 t.raw\n");
    std::string scale = "scale";
    // Value i is 1 + i / 100, so a value that lands in the wrong slot is noticed: index 99 has to
    // hold 1.99.
    for (int i = 0; i < 101; i++)
        scale += " " + std::to_string(1 + i * 0.01);
    // The layout is uneven on purpose of coverage: indented lines, a trailing comment, a carriage
    // return, and spaces around the table name. The "biasx" line comes after "bias", so matching a
    // key by its first letters would replace the two bias values with a single 3.
    dirs.put_data("x.braap", "  # a comment line\n"
                             "\tminrpm 1500   # the rest is a comment\r\n"
                             "lowtorque -1\n"
                             "hightorque 4\n"
                             "bias 10 -10\n"
                             "biasx 3\n" // not the bias key
                             "pipe 3 1 -0.5 4 4\n"
                             "soundtable   sounds/t.tab  \n" +
                                 scale + "\n");
    EngineSound d;
    engine_sound_describe(&d, "250f", "@x.png");
    EXPECT_EQ(d.min_rpm, 1500.0f);
    EXPECT_EQ(d.low_torque, -1.0f);
    EXPECT_EQ(d.high_torque, 4.0f);
    ASSERT_EQ(d.bias_count, 2);
    EXPECT_EQ(d.bias[0], 10.0f);
    EXPECT_EQ(d.bias[1], -10.0f);
    ASSERT_EQ(d.scale_count, ENGINE_CYCLE_VALUES);
    EXPECT_FLOAT_EQ(d.scale[99], 1.99f);
    ASSERT_NE(d.table, nullptr);
    EXPECT_STREQ(d.table->name, "@sounds/t.tab");
    // The pipe line names tap 4 as both first and last, so that tap alone gets the whole gain of
    // -0.5 and the others stay at 0. Its 3 ft length becomes a delay of 231 samples, stored as
    // 0x8000 - 231.
    for (int t = 0; t < ENGINE_PIPE_TAPS; t++) {
        EXPECT_EQ(d.tap_gain[t], t == 4 ? -0.5f : 0.0f) << t;
        if (t == 4)
            EXPECT_EQ(d.tap_delay[t], 0x8000 - 231);
    }
}

TEST_F(EngineSoundTest, BadValuesAreSaidAndKept)
{
    struct Case {
        const char *what;
        const char *text;
        std::vector<std::string> messages;
        float min_rpm, low, high;
        int bias_count;
        float bias0;
        int scale_count;
    };
    // A single bad number is reported and the built-in value stays. A list ends silently at its
    // first value that is not finite, so "bias 5 nan 6" leaves one value, 5, while "scale inf"
    // leaves nothing to take and keeps the built-in scale. A lowtorque of 3 fails against the
    // built-in high torque of 2.5 and both limits go back to the built-in pair; with hightorque 9
    // beside it, the same 3 stands.
    const Case cases[] = {
        {"values that are not finite", "minrpm nan\nlowtorque inf\nbias 5 nan 6\nscale inf\n",
         {"Bad value in '@x.braap': minrpm nan", "Bad value in '@x.braap': lowtorque inf"},
         1000, -2.5f, 2.5f, 1, 5, 1},
        {"low torque at or above high torque", "lowtorque 3\n",
         {"Low torque not below high torque in '@x.braap'"}, 1000, -2.5f, 2.5f, 1, 0, 1},
        {"torques given in either order", "hightorque 9\nlowtorque 3\n", {}, 1000, 3, 9, 1, 0, 1},
        {"empty bias and scale lines", "bias\nscale   \n", {}, 1000, -2.5f, 2.5f, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round rewrites the same file name, so the description has to be read from disk on
        // every call; unlike a sound table it is not kept by name.
        dirs.put_data("x.braap", c.text);
        // Remembering the message position first limits the comparison to what this call logs,
        // leaving out messages of earlier rounds.
        int from = g_msg_next;
        EngineSound d;
        engine_sound_describe(&d, "250f", "@x.png");
        EXPECT_EQ(terrain_fixture_msgs_since(from), c.messages);
        EXPECT_EQ(d.min_rpm, c.min_rpm);
        EXPECT_EQ(d.low_torque, c.low);
        EXPECT_EQ(d.high_torque, c.high);
        EXPECT_EQ(d.bias_count, c.bias_count);
        EXPECT_EQ(d.bias[0], c.bias0);
        EXPECT_EQ(d.scale_count, c.scale_count);
        EXPECT_EQ(d.scale[0], 1.0f);
    }
}

TEST_F(EngineSoundTest, AnOverlongLineEndsThere)
{
    // The tail of a line past 1024 characters is no line of its own.
    dirs.put_data("x.braap", "lowtorque -3 #" + std::string(1100, 'x') + "\nminrpm 5\n" +
                                 std::string(1010, ' ') + "#" + std::string(20, ' ') +
                                 "minrpm 7\nhightorque 6\n");
    EngineSound d;
    engine_sound_describe(&d, "250f", "@x.png");
    EXPECT_EQ(d.low_torque, -3.0f);
    EXPECT_EQ(d.min_rpm, 5.0f);
    EXPECT_EQ(d.high_torque, 6.0f);
}

// ---- Sound tables ----

TEST_F(EngineSoundTest, ReadsATableAndSharesItsSampleFiles)
{
    dirs.put_data("s/a.raw", pcm_fixture_bytes({0x4000, -0x8000, 0x7fff, 0, 1, 2, 3, 4}));
    // An odd last byte is no sample.
    dirs.put_data("b.raw", pcm_fixture_bytes({100, 200, 300}) + "x");
    // After the header with rows and columns come the rpm keys, one per row, and the load keys,
    // one per column. The cells follow row by row: grain offsets ended by -1, then the period,
    // then the sample file. The first cell thus has offsets 3 and 5, period 4 and file s/a.raw. A
    // fractional period is cut, 2.9 to 2, and offsets are reduced modulo the period.
    dirs.put_data("t.tab", "SOUNDTABLE 2 2\n"
                           "2000 8000.5\n"
                           "0 1\n"
                           "3 5 -1 4 s/a.raw\n"
                           "-1 1 b.raw\n"
                           "-1 8 @s/a.raw\n"
                           "7 -1 2.9 b.raw\n");
    SoundTable *t = engine_sound_table("t.tab");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "@t.tab");
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->columns, 2);
    const SoundCell *c = t->cells;
    EXPECT_EQ(c[0].count, 8);
    EXPECT_EQ(c[0].period, 4);
    ASSERT_EQ(c[0].offset_count, 2);
    EXPECT_EQ(c[0].offsets[0], 3);
    EXPECT_EQ(c[0].offsets[1], 1); // 5 mod 4
    EXPECT_EQ(c[0].samples[0], 0.5f);
    EXPECT_EQ(c[0].samples[1], -1.0f);
    EXPECT_EQ(c[0].samples[2], 32767.0f / 32768);
    EXPECT_EQ(c[1].count, 3);
    EXPECT_EQ(c[1].offsets, nullptr);
    // Equal pointers mean that cells share one block of samples, with or without "@" in the file
    // name. The block therefore does not belong to a single cell and must be freed only once.
    EXPECT_EQ(c[2].samples, c[0].samples) << "one file, read once";
    EXPECT_EQ(c[3].samples, c[1].samples);
    EXPECT_EQ(c[3].period, 2);
    ASSERT_EQ(c[3].offset_count, 1);
    EXPECT_EQ(c[3].offsets[0], 1); // 7 mod 2
    float keys[4][2] = {{2000, 0}, {2000, 1}, {8000.5f, 0}, {8000.5f, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c[i].rpm_key, keys[i][0]);
        EXPECT_EQ(c[i].load_key, keys[i][1]);
    }
    // The table is kept by name and read once.
    std::filesystem::remove(dirs.data + "t.tab");
    EXPECT_EQ(engine_sound_table("@t.tab"), t);
    EXPECT_EQ(g_sound_tables, t);
}

struct TableCase {
    const char *what;
    const char *table_name;
    std::string table; // written as "t.tab" unless empty
    // Messages are compared in order: a bad cell first gives its own line with row and column,
    // then the line for the table as a whole.
    std::vector<std::string> messages;
};

void PrintTo(const TableCase &c, std::ostream *os)
{
    *os << c.what;
}

// One row and two columns with a valid first cell, so whatever is appended becomes cell (0, 1),
// the position named in the messages. It has to stay above TABLE_CASES, which is built from it at
// start-up in order of definition.
const std::string HEAD = "SOUNDTABLE 1 2\n0\n0 1\n-1 1 ok.raw\n";

// Some cases sit right at a limit: equal neighbouring keys are refused, so keys must rise
// strictly, and a period of 5 is one more than the four samples in ok.raw. The period 1e40 is too
// large for a float and so counts as not finite.
const TableCase TABLE_CASES[] = {
    {"no such table", "missing.tab", "", {"Error reading 'missing.tab'"}},
    {"an unsafe table name", "../t.tab", "", {"Error reading '../t.tab'"}},
    {"no header", "t.tab", "SOUNDTABL 1 1\n0\n0\n-1 1 ok.raw\n", {"Error reading 't.tab'"}},
    {"no rows", "t.tab", "SOUNDTABLE 0 1\n0\n-1 1 ok.raw\n", {"Error reading 't.tab'"}},
    {"65 columns", "t.tab", "SOUNDTABLE 1 65\n0\n", {"Error reading 't.tab'"}},
    {"a key that does not parse", "t.tab", "SOUNDTABLE 2 1\n0 x\n0\n", {"Error reading 't.tab'"}},
    {"keys not ascending", "t.tab", "SOUNDTABLE 1 2\n0\n1 1\n-1 1 ok.raw\n-1 1 ok.raw\n",
     {"Error reading 't.tab'"}},
    {"a cell cut short", "t.tab", HEAD + "-1\n",
     {"(0, 1) Bad remap entry", "Error reading 't.tab'"}},
    {"a period of 0", "t.tab", HEAD + "-1 0 ok.raw\n",
     {"(0, 1) Bad remap entry", "Error reading 't.tab'"}},
    {"a period longer than the samples", "t.tab", HEAD + "-1 5 ok.raw\n",
     {"(0, 1) Bad remap entry", "Error reading 't.tab'"}},
    {"a period that is not finite", "t.tab", HEAD + "-1 1e40 ok.raw\n",
     {"(0, 1) Bad remap entry", "Error reading 't.tab'"}},
    {"a negative grain offset", "t.tab", HEAD + "2 -3 -1 1 ok.raw\n",
     {"(0, 1) Bad remap entry", "Error reading 't.tab'"}},
    {"a missing sample file", "t.tab", HEAD + "-1 1 gone.raw\n",
     {"(0, 1) Error reading 'gone.raw'", "Error reading 't.tab'"}},
    {"an empty sample file", "t.tab", HEAD + "-1 1 empty.raw\n",
     {"(0, 1) Error reading 'empty.raw'", "Error reading 't.tab'"}},
    {"a sample file of one byte", "t.tab", HEAD + "-1 1 byte.raw\n",
     {"(0, 1) Error reading 'byte.raw'", "Error reading 't.tab'"}},
    {"a folder for a sample file", "t.tab", HEAD + "-1 1 folder.raw\n",
     {"(0, 1) Error reading 'folder.raw'", "Error reading 't.tab'"}},
    {"a sample file too long", "t.tab", HEAD + "-1 1 huge.raw\n",
     {"(0, 1) Error reading 'huge.raw'", "Error reading 't.tab'"}},
    {"an unsafe sample name", "t.tab", HEAD + "-1 1 ../ok.raw\n",
     {"(0, 1) Error reading '../ok.raw'", "Error reading 't.tab'"}},
};

class EngineSoundBadTable : public EngineSoundTest,
                            public ::testing::WithParamInterface<TableCase> {};

TEST_P(EngineSoundBadTable, IsSaidAndTheTableKept)
{
    const TableCase &c = GetParam();
    dirs.put_data("ok.raw", pcm_fixture_bytes({1, 2, 3, 4}));
    dirs.put_data("empty.raw", "");
    dirs.put_data("byte.raw", "x");
    std::filesystem::create_directories(dirs.data + "folder.raw");
    // One sample more than the longest file accepted, at two bytes a sample.
    // TheLongestSampleFileIsRead covers the limit itself.
    dirs.put_data("huge.raw", std::string((size_t)2 * (SAMPLE_FILE_MAX + 1), '\0'));
    // Cases with an empty text leave the table file unwritten, so the name in the description
    // leads nowhere.
    if (!c.table.empty())
        dirs.put_data("t.tab", c.table);
    dirs.put_data("x.braap", std::string("soundtable ") + c.table_name + "\n");
    int from = g_msg_next;
    EngineSound d;
    engine_sound_describe(&d, "125", "@x.png");
    EXPECT_EQ(terrain_fixture_msgs_since(from), c.messages);
    EXPECT_EQ(d.table, g_engine_default_125.table);
    // Tables read from disk carry an "@" name and the built-in ones do not. Finding none with "@"
    // shows that a table which failed part way was not left in the list, where a later request by
    // name would find it.
    for (SoundTable *t = g_sound_tables; t; t = t->next)
        EXPECT_NE(t->name[0], '@') << "only the built-in tables are kept: " << t->name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineSoundBadTable, ::testing::ValuesIn(TABLE_CASES));

TEST_F(EngineSoundTest, TheLongestSampleFileIsRead)
{
    // Exactly SAMPLE_FILE_MAX samples, so the limit is inclusive. With every byte 1, each sample
    // is 0x0101 = 257 in either byte order.
    dirs.put_data("long.raw", std::string((size_t)2 * SAMPLE_FILE_MAX, '\x01'));
    dirs.put_data("t.tab", "SOUNDTABLE 1 1\n0\n0\n-1 1 long.raw\n");
    SoundTable *t = engine_sound_table("t.tab");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cells[0].count, SAMPLE_FILE_MAX);
    EXPECT_EQ(t->cells[0].samples[SAMPLE_FILE_MAX - 1], 0x0101 / 32768.0f);
}

// ---- Pipe ----

struct Tap {
    float gain;
    int delay; // in samples, before it is stored as 0x8000 minus it
};

TEST(EnginePipe, SetsTheTapsItNames)
{
    struct Case {
        const char *what;
        float l1, l2, gain;
        int first, last;
        int result;
        std::map<int, Tap> taps; // the others keep what they had
    };
    const float g16 = -0.85f / 16;
    // Lengths turn into about 77.3 samples per foot, cut to whole samples: 3 ft gives 231 and the
    // 400 ft limit 30930, which still fits below 0x8000. The second length is how much shorter the
    // last tap is than the first. For the four-stroke pipe that is 71 samples, so the delay goes
    // from 386 at tap 0 to 315 at tap 15, with 349 at tap 8. The gain is first held to 1 and then
    // shared equally, so 3 over 16 taps gives 1/16 each.
    const Case cases[] = {
        {"one tap", 3, 1, -0.5f, 4, 4, 1, {{4, {-0.5f, 231}}}},
        {"the four-stroke pipe", 5, 0.9182071685791016f, -0.85f, 0, 15, 1,
         {{0, {g16, 386}}, {8, {g16, 349}}, {15, {g16, 315}}}},
        {"lengths held to 400 ft", 1000, 1e9f, 0.5f, 2, 2, 1, {{2, {0.5f, 30930}}}},
        {"a negative length is 0", -3, 1, 0.5f, 2, 2, 1, {{2, {0.5f, 0}}}},
        {"the gain held to 1, taps to 0..15", 1, 1, 3, -5, 99, 1,
         {{0, {1.0f / 16, 77}}, {15, {1.0f / 16, 0}}}},
        {"a last tap before the first", 2, 1, 0.4f, 9, 3, 1, {{9, {0.4f, 154}}}},
        {"a length that is not finite", NAN, 1, 0.5f, 0, 15, 0, {}},
        {"a gain that is not finite", 1, 1, INFINITY, 0, 15, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EngineSound d = {};
        // The 9 and 7 are values no case produces, so a tap that was left alone can be told from
        // one that was set.
        for (int t = 0; t < ENGINE_PIPE_TAPS; t++) {
            d.tap_gain[t] = 9;
            d.tap_delay[t] = 7;
        }
        EXPECT_EQ(engine_set_pipe(&d, c.l1, c.l2, c.gain, c.first, c.last), c.result);
        for (const auto &[t, tap] : c.taps) {
            EXPECT_FLOAT_EQ(d.tap_gain[t], tap.gain) << "tap " << t;
            EXPECT_EQ(d.tap_delay[t], 0x8000 - tap.delay) << "tap " << t;
        }
        // Cases over a range list only a few of the taps they set, so the check for untouched taps
        // would fail there. It runs only where one tap is set or the call is refused, when all of
        // them must keep their 9.
        if (c.taps.size() == 1 || !c.result)
            for (int t = 0; t < ENGINE_PIPE_TAPS; t++)
                if (!c.taps.count(t))
                    EXPECT_EQ(d.tap_gain[t], 9.0f) << "tap " << t;
    }
}

TEST(EnginePipe, TheConsoleTakesTheClassDefaults)
{
    struct Case {
        const char *engine_class;
        const char *args;
        int tap;
        Tap expect;
    };
    // Arguments left out fall back to the class's own pipe, one by one. "2.5" changes just the
    // first length (193 samples) and keeps the gain of -0.75 over 16 taps. "3 1 -0.5 4" starts at
    // tap 4 and runs to the default last tap 15, so the gain is split over 12 taps.
    const Case cases[] = {
        {"250f", "", 0, {-0.85f / 16, 386}},
        {"250f", nullptr, 15, {-0.85f / 16, 315}},
        {"125", "", 0, {-0.75f / 16, 135}},
        {"50", "2.5", 0, {-0.75f / 16, 193}},
        {"125", "3 1 -0.5 4 4", 4, {-0.5f, 231}},
        {"125", "3 1 -0.5 4", 4, {-0.5f / 12, 231}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.engine_class) + " '" + (c.args ? c.args : "NULL") + "'");
        EngineSound d = {};
        EXPECT_EQ(engine_sound_pipe_command(&d, c.engine_class, c.args), 1);
        EXPECT_FLOAT_EQ(d.tap_gain[c.tap], c.expect.gain);
        EXPECT_EQ(d.tap_delay[c.tap], 0x8000 - c.expect.delay);
    }
}

// ---- Built-in descriptions ----

TEST_F(EngineSoundTest, BuiltInDescriptions)
{
    // The globals are read directly below and the TearDown of an earlier test frees the tables, so
    // they have to be built first.
    engine_sound_builtins();
    struct Case {
        const EngineSound *d;
        const char *table;
        float firings, low, high;
        int first_delay;
        float first_gain;
    };
    const Case cases[] = {
        {&g_engine_default_four_stroke, "default_four_stroke", 0.5f, -2.5f, 2.5f, 386, -0.85f / 16},
        {&g_engine_default_125, "default_two_stroke", 1, -3.5f, 3.5f, 135, -0.75f / 16},
        {&g_engine_default_50, "default_two_stroke", 1, -3.5f, 1.5f, 135, -0.75f / 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        const EngineSound &d = *c.d;
        EXPECT_STREQ(d.table->name, c.table);
        EXPECT_EQ(d.firings, c.firings);
        EXPECT_EQ(d.low_torque, c.low);
        EXPECT_EQ(d.high_torque, c.high);
        EXPECT_EQ(d.min_rpm, 1000.0f);
        EXPECT_EQ(d.bias_count, 1);
        EXPECT_EQ(d.bias[0], 0.0f);
        EXPECT_EQ(d.scale_count, 1);
        EXPECT_EQ(d.scale[0], 1.0f);
        EXPECT_EQ(d.tap_delay[0], 0x8000 - c.first_delay);
        // Tap 15 is checked against the same gain as the first: the built-in pipes use all 16 taps
        // with equal shares.
        EXPECT_FLOAT_EQ(d.tap_gain[15], c.first_gain);
        const SoundTable *t = d.table;
        ASSERT_EQ(t->rows, 1);
        ASSERT_EQ(t->columns, 2);
        EXPECT_EQ(t->cells[0].rpm_key, 0.0f);
        EXPECT_EQ(t->cells[1].load_key, 1.0f);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(t->cells[i].count, 1024);
            EXPECT_EQ(t->cells[i].period, 1);
            EXPECT_EQ(t->cells[i].offset_count, 0);
        }
        // The load-0 column is the load-1 wave at a quarter of its height. The factor is a power
        // of two, so scaling adds no rounding of its own.
        for (int k = 0; k < 1024; k++)
            ASSERT_FLOAT_EQ(t->cells[0].samples[k], 0.25f * t->cells[1].samples[k]) << k;
    }
    const float *four = g_engine_default_four_stroke.table->cells[1].samples;
    const float *two = g_engine_default_125.table->cells[1].samples;
    EXPECT_NEAR(four[0], 0.000433f, 2e-6);   // (|sin 0.5246| - 0.5) / 2
    EXPECT_NEAR(four[1023], 0.000433f, 2e-6); // a cycle ends where it starts
    EXPECT_NEAR(four[128], 0.24865f, 1e-4);
    // The position x runs from 0 to 1 over the samples as k / 1023. At k = 64 it is 0.06256, where
    // the sine is almost 1 and 1 - 4x is 0.74976; dividing by 1024 would give 0.75 and miss the
    // tolerance.
    EXPECT_NEAR(two[64], 0.74976f, 1e-4);     // sin(8 pi x)(1 - 4x) at its crest
    // The factor 1 - 4x reaches zero at a quarter of the cycle. Sample 256 is just past it, at x =
    // 0.2502, and from there the wave is silent.
    EXPECT_EQ(two[256], 0.0f);
    EXPECT_EQ(two[1000], 0.0f);
    EXPECT_EQ(g_engine_default_125.table, g_engine_default_50.table);
}

} // namespace
