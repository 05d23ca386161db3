// The message box never blocks an unattended run: without a display, or with
// "[messagebox:no]", it only writes title and text to standard error.
#include "platform/window.h"
#include "tests/support/child.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

static int box_child(int, const char *dir)
{
    std::string err = std::string(dir) + "/stderr.txt";
    if (!freopen(err.c_str(), "w", stderr))
        return 2;
    std::string long_text(3000, 'x');
    kora_message_box("Problem starting Vendril", "Can't find game data\n");
    kora_message_box("Error", "%s", long_text.c_str());
    return 0;
}
static ChildMain box_child_main("message_box", box_child);

TEST(MessageBox, WritesToStandardErrorWithoutBlocking)
{
    struct Case {
        const char *display, *options;
    } cases[] = {
        {nullptr, nullptr},               // no display at all
        {":99999", "[messagebox:no]"},    // a display named, the box turned off
    };
    for (const Case &c : cases) {
        TmpDir tmp;
        int rc = child_run("message_box", 0, tmp.path,
                           {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", nullptr},
                            {"KORA_OPTIONS", c.options}});
        ASSERT_EQ(rc, 0);
        std::string err = tmp_read_file(tmp.at("stderr.txt"));
        EXPECT_EQ(err.rfind("Problem starting Vendril: Can't find game data\n", 0), 0u) << err;
        // At most 1023 characters of text.
        std::string second = "Error: " + std::string(1023, 'x') + "\n";
        EXPECT_NE(err.find(second), std::string::npos);
        EXPECT_EQ(err.find(std::string(1024, 'x')), std::string::npos);
    }
}
