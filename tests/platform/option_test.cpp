// The options text is read once per process, so each case runs in a child.
#include "platform/log.h"
#include "platform/option.h"
#include "tests/support/child.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A case usually picks a fallback that differs from the expected value, so that merely returning
// the default can't pass for reading the option.
struct Query {
    char kind; // 'b' boolean, 'i' integer
    std::string name;
    int fallback;
    int expect;
};

// The child repeats the first query at the end. In a case with complaints the first query must
// therefore be one that complains, and every complaint must end in a newline.
struct OptionCase {
    const char *name;
    std::string options; // "KORA_OPTIONS"
    std::vector<Query> queries;
    std::string unrecognized; // the log's complaints, in order
};

// NAME_70 and the table are built from this string, so the order of these definitions matters.
static const std::string NAME_60(60, 'n');
static const std::string NAME_70 = NAME_60 + "0123456789";

// A key that is absent gives the fallback silently; a key whose value can't be read gives it with
// a complaint, once per query. A missing "]" spoils a boolean, as in "[waveout:yes", while an
// integer may have trailing text: "-5x" reads as -5.
static const OptionCase OPTION_CASES[] = {
    {"bool_values", "[threaded:on][dsnd:off][waveout:no][dinput:yes]",
     {{'b', "threaded", 0, 1}, {'b', "dsnd", 1, 0}, {'b', "waveout", 1, 0},
      {'b', "dinput", 0, 1}, {'b', "dinputsticksonly", 1, 1}},
     ""},
    {"bool_unrecognized_gives_default", "[threaded:maybe][dsnd:yesno][waveout:yes",
     {{'b', "threaded", 0, 0}, {'b', "threaded", 1, 1}, {'b', "dsnd", 1, 1},
      {'b', "waveout", 0, 0}},
     "unrecognized setting for threaded\nunrecognized setting for threaded\n"
     "unrecognized setting for dsnd\nunrecognized setting for waveout\n"},
    {"int_values", "[sound-rate: 11025][sound-channels:+8][sound-mixahead:-5x]",
     {{'i', "sound-rate", 22050, 11025}, {'i', "sound-channels", 16, 8},
      {'i', "sound-mixahead", 125, -5}},
     ""},
    {"int_unrecognized_gives_default", "[sound-rate:abc][sound-channels:]",
     {{'i', "sound-rate", 22050, 22050}, {'i', "sound-channels", 16, 16}},
     "unrecognized setting for sound-rate\nunrecognized setting for sound-channels\n"},
    {"int_out_of_range_is_clamped", "[sound-rate:99999999999][sound-channels:-99999999999]",
     {{'i', "sound-rate", 22050, INT_MAX}, {'i', "sound-channels", 16, INT_MIN}},
     ""},
    {"key_found_anywhere_case_sensitive", "junk[Threaded:yes]x[threaded:yes]][dsnd:no]",
     {{'b', "threaded", 0, 1}, {'b', "Dsnd", 1, 1}, {'b', "dsnd", 1, 0},
      {'i', "sound-rate", 22050, 22050}},
     ""},
    {"first_occurrence_wins", "[sound-rate:8000][sound-rate:44100]",
     {{'i', "sound-rate", 22050, 8000}}, ""},
    {"long_name_cut_to_60", "[" + NAME_60 + ":yes]",
     {{'b', NAME_70, 0, 1}, {'b', NAME_60, 0, 1}}, ""},
    {"unset_gives_defaults", "",
     {{'b', "threaded", 0, 0}, {'i', "sound-rate", 22050, 22050}}, ""},
};

static int query(const Query &q)
{
    return q.kind == 'b' ? kora_opt_bool(q.name.c_str(), q.fallback)
                         : kora_opt_int(q.name.c_str(), q.fallback);
}

// Writes every answer to results.txt, then asks the first query again after
// changing the variable: the text was read once and is kept.
static int option_child(int index, const char *dir)
{
    // The same table exists in parent and child, so the index alone selects the case.
    const OptionCase &c = OPTION_CASES[index];
    FILE *f = fopen((std::string(dir) + "/results.txt").c_str(), "w");
    if (!f)
        return 1;
    for (const Query &q : c.queries)
        fprintf(f, "%d\n", query(q));
    // By now the queries have made the option code read its text. In int_values the repeated
    // sound-rate query must still answer 11025, not the 1 set here.
    setenv("KORA_OPTIONS", "[threaded:yes][sound-rate:1]", 1);
    fprintf(f, "%d\n", query(c.queries.front()));
    // Buffered output may fail to reach the file until it is closed, so the result of fclose
    // counts too.
    return fclose(f) != 0 ? 1 : 0;
}

static ChildMain option_child_main("options", option_child);

class OptionCaseTest : public testing::TestWithParam<int> {};

TEST_P(OptionCaseTest, GivesValuesAndComplaints)
{
    const OptionCase &c = OPTION_CASES[GetParam()];
    TmpDir tmp;
    std::string log = tmp.at("log.txt");
    // Empty options are passed as a null pointer, which leaves the variable unset. The log goes to
    // a file because that is where complaints appear.
    int rc = child_run("options", GetParam(), tmp.path,
                       {{"KORA_OPTIONS", c.options.empty() ? nullptr : c.options.c_str()},
                        {"KORA_LOGFILE", log.c_str()}});
    // Stops here on failure, since results.txt may then be absent or incomplete.
    ASSERT_EQ(rc, 0);

    std::string expect;
    for (const Query &q : c.queries)
        expect += std::to_string(q.expect) + "\n";
    // The last line of results.txt is the repeated first query, which must give its old answer.
    std::string first = std::to_string(c.queries.front().expect) + "\n";
    EXPECT_EQ(tmp_read_file(tmp.at("results.txt")), expect + first);

    // The complaints, without the head lines and time stamps.
    std::string text = tmp_read_file(log), complaints;
    // Starting at the word itself skips the time stamp before it. Each piece is cut after its
    // newline, so the pieces join into the same form as the table's text.
    for (size_t at = 0; (at = text.find("unrecognized", at)) != std::string::npos;) {
        size_t end = text.find('\n', at) + 1;
        complaints += text.substr(at, end - at);
        at = end;
    }
    // The query after the change repeats the first complaint, if any.
    std::string repeat = c.unrecognized.substr(0, c.unrecognized.find('\n') + 1);
    // bool_unrecognized_gives_default lists four complaints, so five are expected. Without
    // complaints, find gives npos, npos + 1 wraps to 0 and repeat is empty.
    EXPECT_EQ(complaints, c.unrecognized.empty() ? "" : c.unrecognized + repeat);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionCaseTest,
    testing::Range(0, (int)(sizeof OPTION_CASES / sizeof OPTION_CASES[0])),
    [](const auto &info) { return std::string(OPTION_CASES[info.param].name); });

} // namespace
