// Track files: the statement splitting "tileinfo" and "lighting" share, with
// their two ways of taking a stray carriage return.
#include <gtest/gtest.h>

#include <string>

#include "terrain/track_files.h"

namespace {

TEST(TrackFiles, SplitLineTakesKeywordAndArgument)
{
    const struct {
        const char *line;
        int cr_ends_line;
        const char *key; // NULL: a blank line
        const char *arg;
    } cases[] = {
        {"texture  @dirt.png\n", 1, "texture", "@dirt.png"},
        {"texture @dirt.png\n", 0, "texture", "@dirt.png"},
        {"\t roost  count=3 dig=1 \r\n", 1, "roost", "count=3 dig=1 "},
        {"\t sky_env  @sky.ppm \r\n", 0, "sky_env", "@sky.ppm "},
        {"addtile", 1, "addtile", ""},
        {"addtile\n", 0, "addtile", ""},
        {"key\r\n", 1, "key", ""},
        {"key\r\n", 0, "key", ""},
        {"", 1, nullptr, nullptr},
        {" \t\n", 0, nullptr, nullptr},
        {" \r\n", 1, nullptr, nullptr},
        {" \r\n", 0, nullptr, nullptr},
        // A stray CR: the end of the line for "tileinfo" ...
        {"\rkey arg\n", 1, "key", "arg"},
        {"key\rarg\n", 1, "key", ""},
        {"key a\rb\n", 1, "key", "a"},
        // ... but for "lighting" a blank line, a separator, or part of the
        // argument unless it comes last.
        {"\rkey arg\n", 0, nullptr, nullptr},
        {"key\r arg\n", 0, "key", "arg"},
        {"key a\rb\r\n", 0, "key", "a\rb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.line << "\" cr_ends_line " << c.cr_ends_line);
        std::string line = c.line;
        char *arg = nullptr;
        char *key = track_files_split_line(line.data(), &arg, c.cr_ends_line);
        if (!c.key) {
            EXPECT_EQ(key, nullptr);
            continue;
        }
        ASSERT_NE(key, nullptr);
        EXPECT_STREQ(key, c.key);
        EXPECT_STREQ(arg, c.arg);
    }
}

} // namespace
