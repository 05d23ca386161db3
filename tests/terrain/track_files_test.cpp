// Track files: the statement splitting "tileinfo" and "lighting" share, with
// their two ways of taking a stray carriage return.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "assets/file.h"
#include "terrain/track_files.h"
#include "tests/support/child.h"
#include "tests/support/datadirs.h"

namespace {

const char *const SET_NAMES[] = {"a", "b", "c"};

// What save `round` writes into file `name`: big enough that a kill lands
// inside a save now and then.
std::string set_bytes(int round, const std::string &name)
{
    return std::string(round & 1 ? "two-" : "one-") + name + std::string(200000, 'x') + "end";
}

int save_set(int round)
{
    TrackFileSet set = {"@trk", 3, {SET_NAMES[0], SET_NAMES[1], SET_NAMES[2]}, {}, 0};
    if (track_file_set_open(&set) >= 0)
        return 0;
    for (int i = 0; i < 3; i++) {
        std::string bytes = set_bytes(round, SET_NAMES[i]);
        file_write(set.files[i], bytes.data(), (int)bytes.size());
    }
    const int order[] = {0, 1, 2};
    return track_file_set_commit(&set, order, 3) < 0;
}

// Saves the set over and over, saying when the first one is in place, until
// the test kills it.
int set_loop_child(int, const char *dir)
{
    setenv("KORA_LOGFILE", (std::string(dir) + "/loop_log.txt").c_str(), 1);
    if (!save_set(0) || !tmp_write_text(std::string(dir) + "/ready", "1"))
        return 1;
    for (int round = 1;; round++)
        save_set(round);
}
ChildMain set_loop_child_main("set_loop", set_loop_child);

TEST(TrackFileSet, ASaveKilledAnywhereLeavesEveryFileWhole)
{
    DataDirs dirs;
    const std::vector<ChildEnv> env = {{"XDG_DATA_HOME", getenv("XDG_DATA_HOME")},
                                       {"VD_HOME", getenv("VD_HOME")}};
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        // Killed somewhere in a save.
        ASSERT_TRUE(child_kill_when_ready("set_loop", dirs.root.path, env, 1000 + 731 * i))
            << "the child did not start or ended by itself";
        for (const char *name : SET_NAMES) {
            std::string bytes = tmp_read_file(dirs.home + "trk/" + name);
            EXPECT_TRUE(bytes == set_bytes(0, name) || bytes == set_bytes(1, name)) << name;
        }
    }
    // The next save puts everything in place and leaves no copy behind.
    path_reset();
    ASSERT_TRUE(save_set(1));
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dirs.home + "trk")) {
        std::string name = e.path().filename().string();
        files++;
        EXPECT_EQ(tmp_read_file(e.path().string()), set_bytes(1, name)) << name;
    }
    EXPECT_EQ(files, 3);
}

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
