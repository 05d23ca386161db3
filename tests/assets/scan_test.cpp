// The stream scanner: one table of formats and inputs, run over a loose file
// and over an archive member followed by bytes that must stay out of reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "assets/scan.h"
#include "tests/support/datadirs.h"

namespace {

// One row of the table. The scan is a function because the number and types of the targets differ
// from format to format; it turns them into text so that both tests can compare every row in the
// same way.
struct ScanCase {
    const char *input;
    std::function<std::string(DataStream *)> scan; // runs file_scanf, shows what it stored
    const char *expect;                            // "return: values"
    int next;                                      // the next unread byte, -1 at the end
};

std::string show(int r) { return std::to_string(r) + ":"; }

// Scans one or two ints, as n says. Both start at 111, so a target that was not stored shows up in
// the text: "5" read with "%d %d" gives "1: 5 111".
std::string ints(DataStream *s, const char *format, int n)
{
    int v[2] = {111, 111};
    int r = n == 1 ? file_scanf(s, format, &v[0]) : file_scanf(s, format, &v[0], &v[1]);
    std::string out = show(r);
    for (int i = 0; i < n; i++)
        out += " " + std::to_string(v[i]);
    return out;
}

// Seventeen significant digits tell any two doubles apart, so 0.1 shows as 0.10000000000000001,
// while a value such as 150 stays short.
std::string number(double v)
{
    char b[64];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Two results differ from the C library's scanf. A literal that does not match returns -1 even
// after a value was stored ("4;5" with "%d,%d" stores 4), while a failed conversion returns the
// count so far ("4,x" gives 1). And "%x" takes no 0x prefix: "0x1F" gives 0 and leaves the x
// unread.
const ScanCase CASES[] = {
    {"  7\n-3 x", [](DataStream *s) { return ints(s, "%d %d", 2); }, "2: 7 -3", ' '},
    {"abc", [](DataStream *s) { return ints(s, "%d", 1); }, "0: 111", 'a'},
    {"5", [](DataStream *s) { return ints(s, "%d %d", 2); }, "1: 5 111", -1},
    {"", [](DataStream *s) { return ints(s, "%d %d", 2); }, "-1: 111 111", -1},
    {"   ", [](DataStream *s) { return ints(s, "%d", 1); }, "-1: 111", -1},
    {"12 34\n", [](DataStream *s) { return ints(s, "%d%d", 2); }, "2: 12 34", '\n'},
    {"XM3", [](DataStream *s) { return ints(s, "ZM%d", 1); }, "-1: 111", 'X'},
    {"ZM3", [](DataStream *s) { return ints(s, "ZM%d", 1); }, "1: 3", -1},
    {"4,x", [](DataStream *s) { return ints(s, "%d,%d", 2); }, "1: 4 111", 'x'},
    {"4;5", [](DataStream *s) { return ints(s, "%d,%d", 2); }, "-1: 4 111", ';'},
    {"0x1f 017", [](DataStream *s) { return ints(s, "%i %i", 2); }, "2: 31 15", -1},
    {"-0X10", [](DataStream *s) { return ints(s, "%i", 1); }, "1: -16", -1},
    {"0 9", [](DataStream *s) { return ints(s, "%i %i", 2); }, "2: 0 9", -1},
    {"0x1F", [](DataStream *s) { return ints(s, "%x", 1); }, "1: 0", 'x'},
    {"1f", [](DataStream *s) { return ints(s, "%x", 1); }, "1: 31", -1},
    {"-17 8", [](DataStream *s) { return ints(s, "%o %o", 2); }, "1: -15 111", '8'},
    {"12345", [](DataStream *s) { return ints(s, "%3d", 1); }, "1: 123", '4'},
    {"-12345", [](DataStream *s) { return ints(s, "%3d", 1); }, "1: -12", '3'},
    {"+", [](DataStream *s) { return ints(s, "%d", 1); }, "0: 111", -1},
    {"7 8", [](DataStream *s) { return ints(s, "%*d %d", 1); }, "1: 8", -1},
    {"70000 -2", [](DataStream *s) {
         // 70000 does not fit a short and keeps its low 16 bits: 70000 - 65536 = 4464.
         short a = 0, b = 0;
         int r = file_scanf(s, "%hd %hd", &a, &b);
         return show(r) + " " + std::to_string(a) + " " + std::to_string(b);
     }, "2: 4464 -2", -1},
    {"1.5e2 -.25 3. 7", [](DataStream *s) {
         float a = 0, b = 0, c = 0, d = 0;
         int r = file_scanf(s, "%f %f %f %f", &a, &b, &c, &d);
         return show(r) + " " + number(a) + " " + number(b) + " " + number(c) + " " + number(d);
     }, "4: 150 -0.25 3 7", -1},
    {"0.1 2.5E-3x", [](DataStream *s) {
         double a = 0, b = 0;
         int r = file_scanf(s, "%lf %lf", &a, &b);
         return show(r) + " " + number(a) + " " + number(b);
     }, "2: 0.10000000000000001 0.0025000000000000001", 'x'},
    {"1.2.3", [](DataStream *s) {
         long double a = 0;
         int r = file_scanf(s, "%Lf", &a);
         return show(r) + " " + number((double)a);
     }, "1: 1.2", '.'},
    {"12.75", [](DataStream *s) {
         // The width counts the point as well: "12." uses up the three characters and the 7 stays
         // unread.
         float a = 0;
         int r = file_scanf(s, "%3f", &a);
         return show(r) + " " + number(a);
     }, "1: 12", '7'},
    {"-x 1e99999 .", [](DataStream *s) {
         // The sign is consumed before the x stops the number, so the x is next, and the target
         // keeps its 9.
         float a = 9;
         int r = file_scanf(s, "%f", &a);
         return show(r) + " " + number(a);
     }, "0: 9", 'x'},
    {"1e99999 5", [](DataStream *s) {
         // A number out of range is consumed to its end but neither stored nor counted, so the
         // space after it is next.
         double a = 9;
         int r = file_scanf(s, "%lf", &a);
         return show(r) + " " + number(a);
     }, "0: 9", ' '},
    {"1e39 1e39 1e309 1e309 1e39 5", [](DataStream *s) {
         // Five scans in a row on one stream, each going on where the last one stopped, even after
         // a number that was too large. The targets start at 9 to show which were left alone. The
         // long double step needs a type with a wider range than double.
         float a = 9;
         double b = 9, c = 9;
         long double d = 9;
         int v = 0;
         std::string r = show(file_scanf(s, "%f", &a));   // too large for a float
         r += show(file_scanf(s, " %lf", &b));             // a double holds it
         r += show(file_scanf(s, " %lf", &c));             // too large for a double
         r += show(file_scanf(s, " %Lf", &d));             // a long double holds it
         r += show(file_scanf(s, " %*f %d", &v));          // skipped, not stored
         return r + " " + number(a) + " " + std::to_string(b > 0.99e39 && b < 1.01e39) + " " + number(c) + " " +
                std::to_string(d > 0.99e309L && d < 1.01e309L) + " " + std::to_string(v);
     }, "0:1:0:1:1: 9 1 9 1 5", -1},
    {"  abcdefghijklmnopqrstuvwxyz", [](DataStream *s) {
         char buf[32] = {};
         int r = file_scanf(s, "%15s", buf);
         return show(r) + " " + buf;
     }, "1: abcdefghijklmno", 'p'},
    {"ab cd", [](DataStream *s) {
         char buf[8] = {};
         int n = -5;
         int r = file_scanf(s, "%s%n", buf, &n);
         return show(r) + " " + buf + " " + std::to_string(n);
     }, "1: ab 2", ' '},
    {" xy", [](DataStream *s) {
         // "%2c" skips no white space and adds no terminator; the zeroed third byte ends the
         // string.
         char c[3] = {};
         int r = file_scanf(s, "%2c", c);
         return show(r) + " [" + c + "]";
     }, "1: [ x]", 'y'},
    {"# comment line\n5", [](DataStream *s) {
         char hash[2] = {};
         int r = file_scanf(s, " %1[#]%*[^\n]", hash);
         return show(r) + " " + hash;
     }, "1: #", '\n'},
    {"]a-]b", [](DataStream *s) {
         // A bracket right after the opening one belongs to the set, and a dash at the end stands
         // for itself, so the set is ], a and -.
         char buf[8] = {};
         int r = file_scanf(s, "%[]a-]", buf);
         return show(r) + " " + buf;
     }, "1: ]a-]", 'b'},
    {"m3k", [](DataStream *s) {
         char buf[8] = {};
         int r = file_scanf(s, "%[a-z]", buf);
         return show(r) + " " + buf;
     }, "1: m", '3'},
    {"3k", [](DataStream *s) {
         char buf[8] = "keep";
         int r = file_scanf(s, "%[a-z]", buf);
         return show(r) + " " + buf;
     }, "0: keep", '3'},
    {"ab1", [](DataStream *s) {
         // The suppressed set takes "ab" and the scan ends there: "%d" is not reached, v stays 0
         // and the 1 is still unread.
         int v = 0;
         int r = file_scanf(s, "%*[a-z]%d", &v);
         return show(r) + " " + std::to_string(v);
     }, "0: 0", '1'},
    {"7 8", [](DataStream *s) {
         // A conversion letter the scanner does not know ends the scan with the count so far. The
         // space before it has already been matched, so the 8 is next.
         const char *unknown_letter = "%d %y"; // not a literal: no format check
         int a = 0, b = 0;
         int r = file_scanf(s, unknown_letter, &a, &b);
         return show(r) + " " + std::to_string(a) + " " + std::to_string(b);
     }, "1: 7 0", '8'},
    {"7 8", [](DataStream *s) {
         int v = 0;
         char buf[4] = "no";
         const char *unclosed_set = "%d %[0-9";
         int r = file_scanf(s, unclosed_set, &v, buf);
         return show(r) + " " + std::to_string(v) + " " + buf;
     }, "1: 7 no", '8'},
};

// Reading one more byte after the scan shows exactly how much input it consumed, so a character
// looked at but not used must still be there.
std::string run_case(DataStream *s, const ScanCase &c)
{
    std::string got = c.scan(s);
    return got + " next=" + std::to_string(file_getc(s));
}

// The next byte is written as a number, as run_case does: the first row becomes "2: 7 -3 next=32",
// 32 being the space.
std::string expected(const ScanCase &c)
{
    return std::string(c.expect) + " next=" + std::to_string(c.next);
}

} // namespace

TEST(Scan, FormatTableOnALooseFile)
{
    DataDirs d;
    int i = 0;
    for (const ScanCase &c : CASES) {
        std::string name = "case" + std::to_string(i++);
        ASSERT_TRUE(d.put_data(name, c.input));
        DataStream *s = file_open(("@" + name).c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(run_case(s, c), expected(c)) << "input \"" << c.input << "\"";
        file_close(s);
    }
}

// Builds one archive of all inputs: an index line with length and name for each, a line with a
// dash, then the bytes back to back in the same order. A scan that ran past its member would go on
// into the next one: "-0X10" is followed by "0 9" and would give -256 instead of -16.
TEST(Scan, FormatTableOnArchiveMembersStopsAtTheMemberEnd)
{
    DataDirs d;
    std::string index, data;
    int i = 0;
    for (const ScanCase &c : CASES) {
        index += std::to_string(strlen(c.input)) + " case" + std::to_string(i++) + "\n";
        data += c.input;
    }
    // Digits and letters after the last member: reading past a member's end
    // would change the results of the cases at their ends.
    ASSERT_TRUE(d.put_data("cases.saf", index + "-\n" + data + "99zz"));
    // The names count from 0 again, in the order in which the index was written.
    i = 0;
    for (const ScanCase &c : CASES) {
        DataStream *s = file_open(("@case" + std::to_string(i++)).c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(run_case(s, c), expected(c)) << "input \"" << c.input << "\"";
        file_close(s);
    }
}

TEST(Scan, LookAheadIsSharedWithTheOtherReads)
{
    DataDirs d;
    ASSERT_TRUE(d.put_data("lines", "ct03 12\nname here\n3 4"));
    DataStream *s = file_open("@lines", "rb");
    ASSERT_NE(s, nullptr);
    int v = 0;
    char tag[8] = {};
    ASSERT_EQ(file_scanf(s, "%4s %d", tag, &v), 2);
    EXPECT_STREQ(tag, "ct03");
    char line[32];
    ASSERT_NE(file_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "\n"); // the line feed after the number was still unread
    ASSERT_NE(file_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "name here\n");
    int a = 0, b = 0;
    // Stops at the space after the 3, which the format below then skips to reach the 4: 3 * 10 + 4
    // = 34. With the input used up, the last call returns -1.
    EXPECT_EQ(file_scan_int(s, &a, 10, 0, 0), 1);
    EXPECT_EQ(file_scanf(s, " %d", &b), 1);
    EXPECT_EQ(a * 10 + b, 34);
    EXPECT_EQ(file_scan_int(s, &a, 10, 0, 0), -1);
    file_close(s);
}
