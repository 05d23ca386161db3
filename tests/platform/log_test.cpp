// The log is set up once per process, so every case runs in a child of its own.
#include "platform/clock.h"
#include "platform/log.h"
#include "tests/support/child.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>

namespace {

// Puts dir in place of each "{dir}". The search restarts at the front after a replacement, so dir
// must not itself contain "{dir}", or the loop would never end.
static std::string subst_dir(std::string text, const std::string &dir)
{
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, dir);
    return text;
}

// Reads a time-stamp prefix "[h:mm:ss.cc] " at p; its length, or 0 when none.
static size_t parse_prefix(const std::string &text, size_t p, int *seconds)
{
    // sscanf does not count %n in its result and stores it only once everything before it has
    // matched. With n starting at 0, a missing "]" is noticed even when all four numbers were
    // read.
    int h, m, s, c, n = 0;
    if (text[p] != '[' ||
        sscanf(text.c_str() + p, "[%d:%2d:%2d.%2d] %n", &h, &m, &s, &c, &n) != 4 || n == 0)
        return 0;
    std::string shown = text.substr(p, n);
    char expect[64];
    // sscanf is laxer than the log's format, so the numbers are printed again and compared.
    // "[1:2:3.04] " scans as 1, 2, 3, 4 but prints as "[1:02:03.04] " and is refused.
    snprintf(expect, sizeof expect, "[%d:%02d:%02d.%02d] ", h, m, s, c);
    // The range test is still needed: "[0:75:00.00] " survives the reprint unchanged.
    if (shown != expect || m > 59 || s > 59)
        return 0;
    *seconds = h * 3600 + m * 60 + s;
    return n;
}

// Each time-stamp prefix becomes "|"; the stamps must lie between t0 and t1.
static std::string strip_prefixes(const std::string &text, int t0, int t1)
{
    std::string out;
    // Tries a prefix at every position, not just at line starts, because an entry without a
    // newline leaves the next stamp in the middle of a line.
    for (size_t p = 0; p < text.size();) {
        int s;
        size_t n = parse_prefix(text, p, &s);
        if (n) {
            EXPECT_LE(t0, s);
            EXPECT_LE(s, t1);
            out += '|';
            p += n;
        } else {
            out += text[p++];
        }
    }
    return out;
}

// A control line goes through the ordinary log call. The result is always 0, so a case has to
// check the effect itself.
static int log_control(const std::string &path)
{
    kora_log("KORA_LOGFILE=%s", path.c_str());
    return 0;
}

static int log_hello()
{
    kora_log("hello %d\n", 7);
    return 0;
}

// Must stay above LOG_CASES, whose expected text copies it during static initialization.
static const std::string LONG_TEXT(20000, 'x');

// The parent uses everything but run, which is called in the child. A failed check there reaches
// the parent as a non-zero exit status.
struct LogCase {
    const char *name;
    const char *env;       // "KORA_LOGFILE"; NULL: unset
    const char *before;    // log.txt before the run; NULL: no file
    std::function<int(const std::string &dir)> run; // 0 when the child's checks hold
    const char *file;      // the file that must hold the log; NULL: no file at all
    std::string expect;    // its content, each prefix shown as "|"
};

// Two separate entries, hence two prefixes. "{dir}" stays in the text until the test knows its
// temporary directory.
static const char HEAD[] = "|Logfile \"{dir}/log.txt\" opened\n|KORA 0.31\n";

// Parent and child run the same program and build the same table, so an index is enough to name a
// case across the process boundary.
static const LogCase LOG_CASES[] = {
    {"append", ">>{dir}/log.txt", "old\n", [](auto &) { return log_hello(); },
     "log.txt", std::string("old\n") + HEAD + "|hello 7\n"},
    {"truncate_marked", ">{dir}/log.txt", "old\n", [](auto &) { return log_hello(); },
     "log.txt", std::string(HEAD) + "|hello 7\n"},
    {"truncate_plain", "{dir}/log.txt", "old\n", [](auto &) { return log_hello(); },
     "log.txt", std::string(HEAD) + "|hello 7\n"},
    {"variable_beats_control_line", "{dir}/log.txt", nullptr,
     [](auto &dir) {
         // The variable has already named the file, so this line must neither create other.txt nor
         // show up in the log.
         log_control(dir + "/other.txt");
         kora_log("next\n");
         return (int)std::filesystem::exists(dir + "/other.txt");
     },
     "log.txt", std::string(HEAD) + "|next\n"},
    {"control_line_percent_kept", nullptr, nullptr,
     [](auto &dir) {
         // The path is complete only after formatting: the directory, "/100%d%s%n " and
         // "lastlog.txt". Percent signs that arrive through an argument must remain plain
         // characters in both the file name and the head line.
         kora_log("KORA_LOGFILE=%s%s", (dir + "/100%d%s%n ").c_str(), "lastlog.txt");
         kora_log("after\n");
         return 0;
     },
     "100%d%s%n lastlog.txt",
     "|Logfile \"{dir}/100%d%s%n lastlog.txt\" opened\n|KORA 0.31\n|after\n"},
    {"control_line_appends", nullptr, "old\n",
     [](auto &dir) {
         log_control(">>" + dir + "/log.txt");
         return log_hello();
     },
     "log.txt", std::string("old\n") + HEAD + "|hello 7\n"},
    {"no_log_at_all", nullptr, nullptr,
     [](auto &dir) {
         // With no variable set, this first ordinary entry settles that there is no log.
         kora_log("hello\n");
         log_control(dir + "/log.txt"); // too late: the log was chosen already
         return g_kora_log_file != nullptr || !g_kora_log_started;
     },
     nullptr, ""},
    {"unopenable_path", "{dir}/missing/log.txt", nullptr,
     [](auto &) {
         log_hello();
         // The second call covers logging after the open has already failed.
         log_hello();
         return g_kora_log_file != nullptr;
     },
     nullptr, ""},
    {"one_prefix_per_call", "{dir}/log.txt", nullptr,
     [](auto &) {
         // A newline inside an entry gets no prefix of its own, while "rest" gets one although
         // "part" left the line open.
         kora_log("a\nb\n");
         kora_log("part");
         kora_log("rest\n");
         return 0;
     },
     "log.txt", std::string(HEAD) + "|a\nb\n|part|rest\n"},
    {"long_entry_whole", "{dir}/log.txt", nullptr,
     [](auto &) {
         kora_log("%s\n", LONG_TEXT.c_str());
         return 0;
     },
     "log.txt", std::string(HEAD) + "|" + LONG_TEXT + "\n"},
    {"errors", "{dir}/log.txt", nullptr,
     [](auto &) {
         // Static, so that the pointer comparison below is meaningful: the last error must be this
         // very string, not a copy.
         static const char text[] = "Can't create window!\n";
         if (strcmp(kora_last_error(), "Unknown"))
             return 1;
         // The text brings its own newline and the log adds another, which is why the expected
         // content ends in two.
         kora_error(text);
         return kora_last_error() != text ? 1 : 0;
     },
     "log.txt", std::string(HEAD) + "|Error: Can't create window!\n\n"},
};

// 99 tells a failed chdir apart from the 0 or 1 the cases return.
static int log_child(int index, const char *dir)
{
    // Relative stray files would land here.
    if (chdir(dir) != 0)
        return 99;
    return LOG_CASES[index].run(dir);
}

static ChildMain log_child_main("log", log_child);

class LogCaseTest : public testing::TestWithParam<int> {};

TEST_P(LogCaseTest, WritesTheExpectedFile)
{
    const LogCase &c = LOG_CASES[GetParam()];
    TmpDir tmp;
    if (c.before) {
        ASSERT_TRUE(tmp_write_text(tmp.at("log.txt"), c.before));
    }
    // Must live until child_run returns, because the variable's value is passed as a pointer into
    // it.
    std::string env = c.env ? subst_dir(c.env, tmp.path) : "";
    int t0, t1, u;
    // t0 and t1 bracket the child's whole life, so each stamp it writes has to fall between them.
    kora_time_now(&t0, &u);
    int rc = child_run("log", GetParam(), tmp.path,
                       {{"KORA_LOGFILE", c.env ? env.c_str() : nullptr}});
    kora_time_now(&t1, &u);
    // Not an ASSERT: the file is compared even after a bad status, which helps show what went
    // wrong.
    EXPECT_EQ(rc, 0);

    // For a case without a log, the directory must hold no stray file under any name.
    if (!c.file) {
        std::vector<std::string> left;
        for (auto &e : std::filesystem::directory_iterator(tmp.path))
            left.push_back(e.path().filename().string());
        if (c.before) {
            EXPECT_EQ(tmp_read_file(tmp.at("log.txt")), c.before);
        } else {
            EXPECT_TRUE(left.empty()) << left.front();
        }
        return;
    }
    std::string text = tmp_read_file(tmp.at(c.file));
    EXPECT_EQ(strip_prefixes(text, t0, t1), subst_dir(c.expect, tmp.path));
}

INSTANTIATE_TEST_SUITE_P(Log, LogCaseTest,
                         testing::Range(0, (int)(sizeof LOG_CASES / sizeof LOG_CASES[0])),
                         [](const auto &info) { return std::string(LOG_CASES[info.param].name); });

} // namespace
