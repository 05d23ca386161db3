// Keys, characters, mouse buttons, the close request, size changes and the
// mode switch, with the window handled on the game thread.
#include "tests/platform/input_xcases.h"

TEST_F(XInput, WindowHasNoMessageThread)
{
    EXPECT_FALSE(kora_window_flags(s_win) & KORA_WINDOW_THREADED);
}
