// The OpenGL window under Xvfb: title, size, a working compatibility context,
// frames, extension entry points and the GL test helper other tests use.
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/window.h"
#include "tests/support/child.h"
#include "tests/support/gl_window.h"
#include "tests/support/tmpdir.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>

TEST(WindowGl, OpensWithTitleSizeAndCompatibilityContext)
{
    KoraWindow *w = gl_test_window(320, 240);
    ASSERT_NE(w, nullptr);
    // The other size is ignored and the first window comes back, so tests in this process share
    // one window and should all ask for 320 x 240.
    EXPECT_EQ(gl_test_window(64, 64), w) << "one window per process";
    EXPECT_STREQ(kora_window_title(w), "Vendril");
    EXPECT_NE(kora_window_hwnd(w), 0ul);
    EXPECT_TRUE(kora_window_flags(w) & KORA_WINDOW_GL);
    EXPECT_FALSE(kora_window_flags(w) & KORA_WINDOW_FULLSCREEN);

    KoraFrame *f = kora_gl_begin_frame(w);
    ASSERT_NE(f, nullptr);
    // A GL frame offers no pixel memory to write to, hence the null pointer here and the pitch of
    // 0 below.
    EXPECT_EQ(f->pixels, nullptr);
    EXPECT_EQ(f->width, 320);
    EXPECT_EQ(f->height, 240);
    EXPECT_EQ(f->pitch, 0);
    // Immediate mode needs a compatibility context.
    const char *version = (const char *)glGetString(GL_VERSION);
    ASSERT_NE(version, nullptr);
    // Contexts older than OpenGL 3.2 don't know this query and leave mask untouched. Starting from
    // 0 makes them pass, which is right because they have no core profile.
    GLint mask = 0;
    glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &mask);
    EXPECT_FALSE(mask & 1) << "core profile: " << version;
    EXPECT_EQ(kora_gl_end_frame(w), 1);
}

TEST(WindowGl, DrawsInImmediateModeAndReadsBack)
{
    KoraWindow *w = gl_test_window(320, 240);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(kora_gl_begin_frame(w), nullptr);
    glViewport(0, 0, 320, 240);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit equals one pixel with the origin at the bottom left, so the quad's corners can be
    // given in window pixels.
    glOrtho(0, 320, 0, 240, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3ub(255, 0, 0);
    // Red covers x from 0 to 160 and the rest keeps the blue of the clear. The samples at x = 10
    // and x = 300 lie well away from the edge between them.
    glBegin(GL_QUADS);
    glVertex2i(0, 0);
    glVertex2i(160, 0);
    glVertex2i(160, 240);
    glVertex2i(0, 240);
    glEnd();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    unsigned char left[3], right[3];
    // Read while the frame is still open, before kora_gl_end_frame finishes it.
    gl_test_read_rgb(10, 10, 1, 1, left);
    gl_test_read_rgb(300, 10, 1, 1, right);
    EXPECT_EQ(memcmp(left, "\xff\x00\x00", 3), 0);
    EXPECT_EQ(memcmp(right, "\x00\x00\xff", 3), 0);
    EXPECT_EQ(kora_gl_end_frame(w), 1);
}

TEST(WindowGl, FetchesEntryPointsByName)
{
    // Asks for the window itself so that the test also works when run alone.
    ASSERT_NE(gl_test_window(320, 240), nullptr);
    EXPECT_NE(kora_gl_get_proc_address("glActiveTextureARB"), nullptr);
    EXPECT_NE(kora_gl_get_proc_address("glGenFramebuffersEXT"), nullptr);
}

TEST(WindowGl, NoFrameWithoutWindow)
{
    EXPECT_EQ(kora_gl_begin_frame(nullptr), nullptr);
    EXPECT_EQ(kora_gl_end_frame(nullptr), 0);
}

// A window destroyed by someone else ends the program with status 1; our own
// destroy at close is normal, even when its notice is read afterwards.
// index 1: destroyed from outside; 0: closed normally.
static int destroy_child(int index, const char *)
{
    // Statuses 2, 3 and 4 mark failures of the child's own steps. Status 1 is left to the program
    // ending itself, which is what the parent looks for.
    KoraWindow *w = kora_gl_open_window("Vendril", 160, 120, 24, 0, 16, 0, 0);
    if (!w)
        return 2;
    // Becomes null once the window is closed, so the loop below never touches the old pointer.
    KoraWindow *pump = w;
    if (index == 1) {
        if (!gl_test_destroy_window(kora_window_hwnd(w)))
            return 3;
    } else {
        kora_gl_close_window(w);
        pump = nullptr;
    }
    // From outside, five seconds are the limit for the notice to arrive and end the program. After
    // a normal close the loop runs its full 300 ms, giving a late notice time to do harm.
    int64_t give_up = kora_time_ms() + (index == 1 ? 5000 : 300);
    while (kora_time_ms() < give_up) {
        int code, pressed;
        if (pump)
            kora_input_next_event(pump, &code, &pressed);
        else
            kora_window_pump_messages(nullptr);
        kora_time_sleep(0, 5000);
    }
    // Getting here with index 1 means the program outlived the destroyed window.
    return index == 1 ? 4 : 0;
}
static ChildMain destroy_child_main("destroy", destroy_child);

TEST(WindowGl, UnexpectedDestroyEndsTheProgram)
{
    // Each situation runs with and without "threaded". The message box is turned off so that the
    // error can't wait for a user.
    struct Case {
        int index;
        const char *options;
        int status;
    } cases[] = {
        {1, "[messagebox:no]", 1},
        {1, "[messagebox:no][threaded:yes]", 1},
        {0, "[messagebox:no]", 0},
        {0, "[messagebox:no][threaded:yes]", 0},
    };
    for (const Case &c : cases) {
        TmpDir tmp;
        std::string log = tmp.at("log.txt");
        int rc = child_run("destroy", c.index, tmp.path,
                           {{"KORA_LOGFILE", log.c_str()}, {"KORA_OPTIONS", c.options}});
        std::string text = tmp_read_file(log);
        EXPECT_EQ(rc, c.status) << c.options << "\n" << text;
        // The log line must be there exactly when the program was expected to fail, so an exit
        // with 1 for another reason does not pass.
        EXPECT_EQ(text.find("Unexpected destroy message!\n") != std::string::npos, c.status == 1)
            << c.options << "\n" << text;
    }
}
