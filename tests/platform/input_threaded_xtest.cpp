// The same input cases with "[threaded:yes]": the message thread owns the
// window and pumps its events, the test's thread draws.
#include <cstdlib>

// Set before the options are first read (they are read once per process).
static const int s_threaded = setenv("KORA_OPTIONS", "[threaded:yes]", 1);

#include "tests/platform/input_xcases.h"

TEST_F(XInput, WindowHasAMessageThread)
{
    ASSERT_EQ(s_threaded, 0);
    EXPECT_TRUE(kora_window_flags(s_win) & KORA_WINDOW_THREADED);
}
