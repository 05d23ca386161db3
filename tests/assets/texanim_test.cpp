// ".seq" texture animations on a real GL context: the frame shown per tick,
// the clock controls, bad files and the purge.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>

#include "assets/msg.h"
#include "assets/tex.h"
#include "assets/texanim.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"
#include "tests/support/tex_fixture.h"
#include "tests/support/png_fixture.h"

// A 1 x 1 "Z7" frame: the only pixel is stored as it is.
static std::string z7_pixel(int red)
{
    return "Z7 1 1\n" + std::string{char(red), 0, 0, char(255)};
}

static int shown_red(unsigned id)
{
    unsigned char px[4] = {};
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    return px[0];
}

using TexAnimTest = GlTexTest;

TEST_F(TexAnimTest, LoopingSequenceFollowsTheTick)
{
    // 4 steps 0 1 2 1, 3 frames (red 10, 20, 30), 8 ticks a step, looping.
    dirs.put_data("loop.seq", "ANIM1\n4 3 8 1\n0 1 2 1\n" + z7_pixel(10) + z7_pixel(20) +
                                  "\n" + z7_pixel(30));
    unsigned id = tex_load("@loop.seq");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(tex_anim_count(), 1);
    EXPECT_EQ(shown_red(id), 10);
    const int ticks[][2] = {{7, 10}, {8, 20}, {15, 20}, {16, 30}, {24, 20},
                            {31, 20}, {32, 10}, {-5, 10}, {40, 20}};
    for (auto &t : ticks) {
        tex_anim_update(t[0]);
        EXPECT_EQ(shown_red(id), t[1]) << "tick " << t[0];
    }
    // Stopped, the shown frame stays; started again, the clock counts from there.
    tex_anim_stop(id);
    tex_anim_update(16);
    EXPECT_EQ(shown_red(id), 20);
    tex_anim_start(id, 100);
    tex_anim_update(100);
    EXPECT_EQ(shown_red(id), 10);
    tex_anim_update(90); // before its start counts as its start
    EXPECT_EQ(shown_red(id), 10);
    tex_anim_update(117);
    EXPECT_EQ(shown_red(id), 30);
}

TEST_F(TexAnimTest, WithoutLoopTheLastStepStays)
{
    dirs.put_data("once.seq", "ANIM1 3 3 4 0 2 0 1 " + z7_pixel(10) + z7_pixel(20) + z7_pixel(30));
    unsigned id = tex_load("@once.seq");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(shown_red(id), 30); // step 0 shows frame 2
    tex_anim_update(4);
    EXPECT_EQ(shown_red(id), 10);
    tex_anim_update(1000);
    EXPECT_EQ(shown_red(id), 20);
}

TEST_F(TexAnimTest, PngFramesAndPurge)
{
    // RGBA PNG frames named relative to the data folders.
    for (int i = 0; i < 2; i++) {
        std::string row = std::string("\0", 1) + std::string{char(100 + i), 0, 0, char(255)};
        dirs.put_data("f" + std::to_string(i) + ".png", png_fixture(1, 1, 8, 6, row));
    }
    dirs.put_data("png.seq", "ANIM1\n2 2 1 1\n0 1\nPNG @f0.png\nPNG \t@f1.png  \r\n");
    g_tex_generation = 1;
    unsigned id = tex_load("@png.seq");
    ASSERT_NE(id, 0u);
    tex_anim_update(1);
    EXPECT_EQ(shown_red(id), 101);
    // Cached: a second load makes no second animation.
    EXPECT_EQ(tex_load("@png.seq"), id);
    EXPECT_EQ(tex_anim_count(), 1);
    // Not used in the next generation: texture and animation go.
    g_tex_generation = 2;
    tex_purge();
    EXPECT_EQ(tex_name(id), nullptr);
    EXPECT_EQ(tex_anim_count(), 0);
    tex_anim_update(2); // nothing left to touch
}

TEST_F(TexAnimTest, BadFilesAreAbandonedWithAMessage)
{
    dirs.put_data("rgb.png", png_fixture(1, 1, 8, 2, std::string("\0\x01\x02\x03", 4)));
    const struct {
        std::string text, message;
    } cases[] = {
        {"ANIM1\n2 2 0 1\n0 1\n" + z7_pixel(1) + z7_pixel(2), "Bad .seq header"},
        {"ANIM1\n0 1 8 1\n" + z7_pixel(1), "Bad .seq header"},
        {"ANIM1\n1 -1 8 1\n0\n", "Bad .seq header"},
        {"ANIM1\n1 2000000000 8 1\n0\n", "Bad .seq header"},
        {"ANIM1\n2000000000 1 8 1\n0\n", "Bad .seq header"},
        {"ANIM1\n1 2\n", "Bad .seq header"},
        {"ANIM1\n2 2 8 1\n0 5\n" + z7_pixel(1) + z7_pixel(2), "Bad frame index in .seq step 1"},
        {"ANIM1\n1 1 8 1\n-1\n" + z7_pixel(1), "Bad frame index in .seq step 0"},
        {"ANIM1\n1 2 8 1\n0\n" + z7_pixel(1) + "Z7 2 1\n" + std::string(8, '\0'),
         "Width/height mismatch reading .seq"},
        {"ANIM1\n1 2 8 1\n0\n" + z7_pixel(1) + "PNG @rgb.png\n", "Depth mismatch reading .seq"},
        {"ANIM1\n1 1 8 1\n0\nXX\n", "Error reading .seq frame 0"},
        {"ANIM1\n1 2 8 1\n0\n" + z7_pixel(1) + "Z7 0 0\n", "Error reading .seq frame 1"},
        {"ANIM1\n1 1 8 1\n0\nPNG   \n", "EOF while reading .seq"},
        {"ANIM1\n1 1 8 1\n0\nPNG", "EOF while reading .seq"},
        {"ANIM1\n1 1 8 1\n0\nPNG @nothere.png\n", "Can't read @nothere.png"},
        {"ANIM1\n1 1 8 1\n0\nPNG @../outside.png\n", "Warning: refusing file name '@../outside.png'"},
        {"ANIM1\n1 1 8 1\n0\nPNG /etc/hostname\n", "Warning: refusing file name '/etc/hostname'"},
        // A plain name would open beside the working folder.
        {"ANIM1\n1 1 8 1\n0\nPNG rgb.png\n", "Warning: refusing file name 'rgb.png'"},
    };
    for (auto &c : cases) {
        dirs.put_data("bad.seq", c.text);
        EXPECT_EQ(tex_load("@bad.seq"), 0u) << c.message;
        EXPECT_EQ(msg_last_line(), c.message);
        EXPECT_EQ(tex_anim_count(), 0);
    }
}
