// Shared by the texture tests: the newest message line, and a test fixture
// with the GL test window current, a fresh data folder and empty texture
// caches of generation 0 around each test. Header only: it calls into
// vd_assets, which every user of it links.
#pragma once
#include <gtest/gtest.h>
#include <string>

#include "assets/msg.h"
#include "assets/tex.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"

inline std::string msg_last_line()
{
    return g_msg_lines[(g_msg_next + MSG_LINES - 1) % MSG_LINES];
}

class GlTexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gl_test_window(64, 64))
            GTEST_SKIP() << "no display";
        g_tex_generation = 0;
        g_tex_bytes = 0;
        saved_reduction_ = g_model_texture_reduction;
    }
    void TearDown() override
    {
        tex_shutdown();
        g_tex_generation = 0;
        g_model_texture_reduction = saved_reduction_;
    }
    DataDirs dirs;

private:
    int saved_reduction_ = 0;
};
