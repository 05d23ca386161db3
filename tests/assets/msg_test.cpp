/*
 * Checks the ring of recent message lines and the log that receives the same messages. The ring
 * tests work on shared globals in this process, which the fixture resets first, so slots count
 * from 0. The log test sends its messages from a child process started with its own log file, then
 * reads that file back.
 */
#include "assets/msg.h"
#include "platform/log.h"
#include "tests/support/child.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class MsgRing : public testing::Test {
protected:
    void SetUp() override
    {
        msg_reset();
        g_game_time = 0;
    }
};

TEST_F(MsgRing, ThousandthLineWrapsToTheStart)
{
    for (int i = 0; i < MSG_LINES; i++)
        msg_add_line(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(g_msg_next, 0);
    EXPECT_STREQ(g_msg_lines[0], "line 0");
    EXPECT_STREQ(g_msg_lines[999], "line 999");
    // Only the oldest line is replaced; slot 1 keeps its text until the next message.
    msg_add_line("again");
    EXPECT_EQ(g_msg_next, 1);
    EXPECT_STREQ(g_msg_lines[0], "again");
    EXPECT_STREQ(g_msg_lines[1], "line 1");
}

TEST_F(MsgRing, LinesAreCutTo127Characters)
{
    const struct {
        std::string text;
        std::string stored;
    } cases[] = {
        {std::string(200, 'a'), std::string(127, 'a')},
        {std::string(127, 'b'), std::string(127, 'b')},
        {std::string(126, 'c') + "\n", std::string(126, 'c') + "\n"}, // the line feed fits
        {std::string(127, 'd') + "\n", std::string(127, 'd')},
        {"", ""},
    };
    // Fill the line first, so that a missing terminator shows.
    for (auto &c : cases) {
        memset(g_msg_lines[g_msg_next], 'z', MSG_LINE_SIZE);
        // Taken before the call, because msg_add_line moves g_msg_next on.
        int at = g_msg_next;
        msg_add_line(c.text.c_str());
        EXPECT_EQ(std::string(g_msg_lines[at]), c.stored) << c.text.size();
    }
}

TEST_F(MsgRing, AtMostFiveShowAndTheNewestSetsTheHideTime)
{
    g_game_time = 10.0;
    for (int i = 0; i < 3; i++)
        msg_add_line("x");
    EXPECT_EQ(g_msg_visible, 3);
    g_game_time = 11.5;
    for (int i = 0; i < 3; i++)
        msg_add_line("y");
    EXPECT_EQ(g_msg_visible, MSG_MAX_VISIBLE);
    // Counted from the latest line: 11.5 + 2 = 13.5, where the first three alone would give 12.
    EXPECT_DOUBLE_EQ(g_msg_hide_time, 13.5);
}

TEST_F(MsgRing, FormattedLine)
{
    msg_printf("bike info for '%.20s' not found using '%.20s' instead", "yz", "250f");
    EXPECT_STREQ(g_msg_lines[0], "bike info for 'yz' not found using '250f' instead");
    // A percent sign in an argument must come through unchanged, so the finished text may not be
    // used as a format again.
    msg_printf("%s", "100% sure");
    EXPECT_STREQ(g_msg_lines[1], "100% sure");
}

// Longer than the 127 characters a ring line keeps, so finding it whole in the log shows that the
// log is not fed from the cut copy.
static const std::string LONG_TEXT(200, 'q');

static int msg_log_child(int, const char *)
{
    msg_add_line(LONG_TEXT.c_str());
    msg_add_line("ends in a line feed\n");
    msg_add_line("100%s %d");
    return 0;
}

static ChildMain msg_log_child_main("msg_log", msg_log_child);

// Every message reaches the log whole, ending in one line feed.
TEST(MsgLog, MessagesAreLoggedWhole)
{
    TmpDir tmp;
    std::string log = tmp.at("log.txt");
    ASSERT_EQ(child_run("msg_log", 0, tmp.path, {{"KORA_LOGFILE", log.c_str()}}), 0);
    std::string text = tmp_read_file(log);
    // "] " ends the prefix of an entry and "[" opens the next, so a match proves both the full
    // text and a single line feed.
    EXPECT_NE(text.find("] " + LONG_TEXT + "\n["), std::string::npos);
    EXPECT_NE(text.find("] ends in a line feed\n["), std::string::npos);
    EXPECT_EQ(text.find("feed\n\n"), std::string::npos);
    const std::string last = "] 100%s %d\n";
    // Without this, a shorter log would make the unsigned subtraction below wrap.
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

} // namespace
