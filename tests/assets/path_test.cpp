// Data folders from the environment, the confinement check and its refusals,
// the data-set check and the home folder's opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "assets/file.h"
#include "assets/path.h"
#include "platform/log.h"
#include "tests/support/child.h"
#include "tests/support/datadirs.h"
#include "tests/support/env.h"

namespace {

// Building a std::string from a null pointer is undefined, so null becomes a text that the case
// tables can name as an expected result.
std::string str(const char *p) { return p ? p : "<null>"; }

// Gives the folder of the running test with its final slash. readlink does not terminate its
// result, hence the spare byte and the explicit 0. If it fails, n is -1 and the text is empty;
// rfind then finds nothing, and npos + 1 wraps to 0, so the result is empty too.
std::string program_folder()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string s = exe;
    return s.substr(0, s.rfind('/') + 1);
}

// Environment changes for one scope; the folders are built afresh after.
struct Env : ScopedEnv {
    // The variables must be back before path_reset, or the folders could be built from the test's
    // values. Leaving this to the base class would be too late, as its destructor runs after this
    // body.
    ~Env()
    {
        restore();
        path_reset();
    }
};

} // namespace

TEST(Path, FoldersComeFromTheEnvironment)
{
    // NULL leaves a variable unset. A relative XDG_DATA_HOME is passed over in favour of HOME, and
    // without VD_HOME the program's own folder serves. With no per-user folder at all, the data
    // folder moves up to index 0 and index 1 is null.
    struct Case {
        const char *xdg, *home, *vd_home;
        std::string first, second;
    } cases[] = {
        {"/x/data", "/h", "/games/vd", "/x/data/Vendril/", "/games/vd/"},
        {NULL, "/h", "/games/vd//", "/h/.local/share/Vendril/", "/games/vd/"},
        {"relative", "/h", NULL, "/h/.local/share/Vendril/", program_folder()},
        {NULL, NULL, "/games/vd", "/games/vd/", "<null>"},
    };
    for (const Case &c : cases) {
        Env env;
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        env.set("VD_HOME", c.vd_home);
        // The folders are kept between calls, so they have to be built again after the variables
        // change.
        path_reset();
        EXPECT_EQ(str(path_data_folder(0)), c.first);
        EXPECT_EQ(str(path_data_folder(1)), c.second);
        EXPECT_EQ(path_data_folder(2), nullptr);
        EXPECT_EQ(path_data_folder(-1), nullptr);
        EXPECT_EQ(path_home_folder() != nullptr, c.home != nullptr);
    }
}

TEST(Path, JoinTurnsBackslashesAndCollapsesSlashes)
{
    // The parts are joined with a slash and runs of slashes then shrink to one. An empty first
    // part adds no slash: "" and "a//b" give "a/b", not the absolute "/a/b". A slash at the end is
    // kept.
    struct Case {
        const char *a, *b, *expect;
    } cases[] = {
        {"a//b/", "/c", "a/b/c"},
        {"C:\\games\\", "x\\\\y", "C:/games/x/y"},
        {"a//b/", "", "a/b/"},
        {"", "a//b", "a/b"},
    };
    for (const Case &c : cases) {
        char *j = path_join(c.a, c.b);
        EXPECT_EQ(str(j), c.expect);
        // The joined path is allocated for the caller, who frees it.
        free(j);
    }
    EXPECT_EQ(path_join(NULL, "x"), nullptr);
    EXPECT_EQ(path_join("x", NULL), nullptr);
}

TEST(Path, ConfinementRefusesNamesThatLeaveTheDataFolders)
{
    DataDirs d;
    d.put_data("tracks/x/desc", "inside");
    // Real files wait where ".." could lead from either data folder, so a failed open below means
    // that the name was refused and not that nothing was there.
    tmp_write_text(d.root.at("secret"), "outside");
    tmp_write_text(d.root.at("xdg/secret"), "outside");
    // Only a whole ".." component is refused; dots inside a longer name, as in "..b" and "c..",
    // are fine. "@tracks/.." is refused although it would not leave the data folder.
    struct Case {
        const char *name;
        int safe;
    } cases[] = {
        {"@tracks/x/desc", 1},
        {"tracks/x/desc", 0}, // would open beside the working folder
        {"desc", 0},
        {"@a/..b/c..", 1},
        {"@../secret", 0},
        {"@tracks/../../secret", 0},
        {"@tracks/..", 0},
        {"@/etc/passwd", 0},
        {"@tracks\\x\\desc", 0},
        {"@", 0},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(path_name_is_safe(c.name), c.safe) << c.name;
    EXPECT_EQ(path_name_is_safe(NULL), 0);
    for (const char *name : {"@../secret", "@../../secret", "@tracks/../../secret"}) {
        EXPECT_EQ(file_open(name, "rb"), nullptr) << name;
        EXPECT_EQ(file_open(name, "w"), nullptr) << name;
        // Both directions count: a rename could carry an outside file in, or put a data file over
        // an outside one.
        EXPECT_EQ(file_rename(name, "@stolen"), 0) << name;
        EXPECT_EQ(file_rename("@tracks/x/desc", name), 0) << name;
    }
    EXPECT_EQ(file_open("@tracks\\x\\desc", "rb"), nullptr);
    EXPECT_EQ(tmp_read_file(d.root.at("secret")), "outside");
    DataStream *s = file_open("@tracks/x/desc", "rb");
    EXPECT_NE(s, nullptr);
    file_close(s);
}

TEST(Path, NameTooLongToJoinFailsInsteadOfOpeningItsCutForm)
{
    DataDirs d;
    // Make the joined path exactly the limit, then one beyond it.
    std::string name;
    // Each turn adds 7 characters and leaves at least 4, so the last component ends up 4 to 10
    // letters long. Short components keep clear of the file system's own limit on a single name.
    while (d.data.size() + name.size() + 11 <= PATH_NAME_LIMIT)
        name += "folder/";
    name += std::string(PATH_NAME_LIMIT - d.data.size() - name.size(), 'f');
    ASSERT_EQ(d.data.size() + name.size(), (size_t)PATH_NAME_LIMIT);
    ASSERT_TRUE(d.put_data(name, "cut"));
    DataStream *s = file_open(("@" + name).c_str(), "rb");
    EXPECT_NE(s, nullptr); // at the limit it opens
    file_close(s);
    // One letter more, cut at the limit, would be exactly the file made above. Opening it would
    // therefore succeed if the name were cut instead of refused.
    EXPECT_EQ(file_open(("@" + name + "x").c_str(), "rb"), nullptr);
    EXPECT_EQ(file_open(("@" + name + "x").c_str(), "w"), nullptr);
}

TEST(Path, DataSetCheckFindsTheMarker)
{
    std::string marker = tmp_read_file(std::string(VD_TEST_DATA_DIR) + "/zzzz.saf");
    ASSERT_FALSE(marker.empty()) << "build the target vd_data first";
    std::string changed = marker;
    // Flips one bit of the last byte: same length, different content.
    changed.back() ^= 1;
    struct Case {
        const char *what;
        std::string home_marker, data_marker;
        int found;
    } cases[] = {
        {"no marker", "", "", 0},
        {"marker in the data folder", "", marker, 1},
        {"marker in the per-user folder", marker, "", 1},
        {"changed marker", changed, changed, 0},
        {"changed first, good second", changed, marker, 1},
    };
    for (const Case &c : cases) {
        DataDirs d;
        if (!c.home_marker.empty())
            d.put_home("zzzz.saf", c.home_marker);
        if (!c.data_marker.empty())
            d.put_data("zzzz.saf", c.data_marker);
        EXPECT_EQ(path_check_data_set(), c.found) << c.what;
        struct stat st;
        ASSERT_EQ(stat(d.home.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Where the case puts a marker in the per-user folder, that folder exists before the check
        // and its mode says nothing about it. Otherwise the check has made it, open to the owner
        // only.
        if (c.home_marker.empty()) {
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what; // made by the check
        }
    }
    // The marker counts only as a loose file, not as an archive member.
    DataDirs d;
    // An archive with one member: a line with its length and name, a "-" line, then the marker's
    // bytes.
    d.put_data("other.saf", std::to_string(marker.size()) + " zzzz.saf\n-\n" + marker);
    EXPECT_EQ(path_check_data_set(), 0);
}

// The log is set up once per process: the check runs in a child.
static int check_then_log(int, const char *)
{
    path_check_data_set();
    kora_log("after the check\n");
    return 0;
}

// The name is what child_run uses below to pick this function, so the two must match.
static ChildMain check_child_main("data_set_check", check_then_log);

// The check starts the log as "lastlog.txt" in the per-user folder, also when
// that folder's path is long, and "KORA_LOGFILE" overrides it.
TEST(Path, DataSetCheckStartsTheLogInThePerUserFolder)
{
    // The long case has a per-user folder of 1015 characters. The 11 of "lastlog.txt" bring the
    // log's path to 1026.
    struct Case {
        const char *what;
        size_t home_length; // 0: short
        bool variable;
    } cases[] = {
        {"short", 0, false},
        {"long", 1015, false},
        {"variable set", 0, true},
    };
    for (const Case &c : cases) {
        TmpDir root;
        std::string xdg = root.at("xdg");
        while (c.home_length && xdg.size() + 9 < c.home_length) { // 9: "/Vendril/"
            size_t left = c.home_length - 9 - xdg.size();
            // Adds components of at most 200 letters until the length fits exactly. With 500 left
            // it adds 201, 201 and 98. With 1 left, a slash alone would add no component, so the
            // last one grows by a letter instead.
            xdg += left == 1 ? "d" : "/" + std::string(std::min<size_t>(200, left - 1), 'd');
        }
        std::filesystem::create_directories(xdg);
        std::string home = xdg + "/Vendril/";
        if (c.home_length) {
            ASSERT_EQ(home.size(), c.home_length);
        }
        std::string own = root.at("own.log");
        // A null value keeps a KORA_LOGFILE set outside the test from reaching the child.
        ASSERT_EQ(child_run("data_set_check", 0, root.path,
                            {{"XDG_DATA_HOME", xdg.c_str()},
                             {"VD_HOME", root.at("data").c_str()},
                             {"KORA_LOGFILE", c.variable ? own.c_str() : nullptr}}),
                  0);
        std::vector<std::string> logs;
        for (auto &e : std::filesystem::recursive_directory_iterator(root.path))
            if (e.is_regular_file())
                logs.push_back(e.path().string());
        std::string want = c.variable ? own : home + "lastlog.txt";
        // The list holds every regular file under the root, so this also shows that no second log
        // was started elsewhere.
        EXPECT_EQ(logs, std::vector<std::string>{want}) << c.what;
        std::string text = tmp_read_file(want);
        EXPECT_NE(text.find("] after the check\n"), std::string::npos) << c.what;
        EXPECT_EQ(text.find("KORA_LOGFILE"), std::string::npos) << c.what; // swallowed
    }
}

TEST(Path, OpenHomeFolderRunsXdgOpenWithoutAShell)
{
    TmpDir bin;
    std::string out = bin.at("args");
    tmp_write_text(bin.at("xdg-open"),
                   "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out + "'\n");
    chmod(bin.at("xdg-open").c_str(), 0755);
    DataDirs d;
    // A per-user folder whose name a shell would take apart.
    std::string odd = d.root.at("x y;$(touch pwned)'");
    Env env;
    env.set("XDG_DATA_HOME", odd.c_str());
    // Only the folder with the script is searched, so a desktop's own xdg-open can't be started.
    // The script still runs, since it names /bin/sh in full.
    env.set("PATH", bin.path.c_str());
    path_reset();
    int pid = path_open_home_folder();
    ASSERT_GT(pid, 0);
    int status = 0;
    // The call returns while the program may still be running; its output is complete only once it
    // has ended.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(tmp_read_file(out), "1|" + odd + "/Vendril|");
    struct stat st;
    ASSERT_EQ(stat((odd + "/Vendril").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    env.set("PATH", d.root.path.c_str()); // no xdg-open there
    // With no program to start, the result is 0 and not a process number.
    EXPECT_EQ(path_open_home_folder(), 0);
}
