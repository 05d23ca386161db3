// The texts a piece of drawing puts on screen, read back through OpenGL's
// feedback mode: every textured quad whose texture coordinates are a glyph
// cell of the text font is that character, at the window position GL put it.
// Header only: it reads the font of vd_assets and sets the frame size of the
// widget kit, which every user links.
#pragma once
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "game/widget/ui.h"
#include "tests/support/gl_window.h"

// The test window of w x h with its context current, the capabilities probed,
// the fonts of the current data folders loaded, the widget kit's frame size
// set and the frame cleared to the colour. False when there is no display.
inline bool gl_text_window(int w, int h, float r, float g, float b)
{
    if (!gl_test_window(w, h))
        return false;
    glcaps_probe();
    font_load_all();
    ui_set_screen_size(w, h);
    glViewport(0, 0, w, h);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

// One run of characters on a line, with no gap wider than a blank inside it.
struct GlTextRun {
    std::string text;
    float x0, y0, x1, y1; // window pixels, from the bottom left
    float colour[4];      // of its first character
};

// Draws with `draw` in feedback mode (nothing reaches the frame) and returns
// the runs of text it drew, top line first, left to right. Shadows (black at
// half alpha or less) are left out.
inline std::vector<GlTextRun> gl_text_runs(const std::function<void()> &draw)
{
    struct Glyph {
        char c;
        float x0, y0, x1, y1;
        float colour[4];
    };
    std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    int n = glRenderMode(GL_RENDER);
    std::vector<Glyph> glyphs;
    constexpr int VERTEX = 11; // x y z, r g b a, s t r q
    for (int i = 0; i < n;) {
        int token = (int)buffer[i++];
        int vertices = 0;
        if (token == GL_POLYGON_TOKEN) {
            vertices = (int)buffer[i++];
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i++;
            continue;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            vertices = 2;
        } else {
            vertices = 1;
        }
        const GLfloat *v = &buffer[i];
        i += vertices * VERTEX;
        if (token != GL_POLYGON_TOKEN || vertices < 3)
            continue;
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        float s0 = 1e30f, t0 = 1e30f, s1 = -1e30f, t1 = -1e30f;
        for (int k = 0; k < vertices; k++) {
            const GLfloat *p = v + k * VERTEX;
            x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
            y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
            s0 = std::min(s0, p[7]), s1 = std::max(s1, p[7]);
            t0 = std::min(t0, p[8]), t1 = std::max(t1, p[8]);
        }
        const GLfloat *colour = v + 3;
        if (colour[0] == 0 && colour[1] == 0 && colour[2] == 0 && colour[3] <= 0.5f)
            continue; // a shadow
        for (int c = '!'; c <= '~'; c++) {
            const float *g = g_font_text.glyphs[c];
            if (g[2] <= g[0] || g[3] <= g[1])
                continue;
            auto near = [](float a, float b) { return std::fabs(a - b) < 1e-5f; };
            if (near(s0, g[0]) && near(s1, g[2]) && near(t0, g[1]) && near(t1, g[3])) {
                // A quad may come back as two triangles: one glyph each place.
                bool seen = false;
                for (const Glyph &o : glyphs)
                    seen |= o.c == c && near(o.x0, x0) && near(o.y0, y0);
                if (!seen)
                    glyphs.push_back({(char)c, x0, y0, x1, y1,
                                      {colour[0], colour[1], colour[2], colour[3]}});
                break;
            }
        }
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph &a, const Glyph &b) {
        if (std::fabs(a.y0 - b.y0) > 0.5f)
            return a.y0 > b.y0;
        return a.x0 < b.x0;
    });
    // A gap of one blank is a blank; a wider one starts another run.
    float blank_advance = g_font_text.advances[(unsigned char)' '];
    std::vector<GlTextRun> runs;
    for (const Glyph &g : glyphs) {
        float blank = blank_advance * (g.y1 - g.y0);
        GlTextRun *last = runs.empty() ? nullptr : &runs.back();
        bool same_line = last && std::fabs(last->y0 - g.y0) <= 0.5f;
        float gap = same_line ? g.x0 - last->x1 : 0;
        if (same_line && gap < 1.5f * blank) {
            if (gap > 0.5f * blank)
                last->text += ' ';
            last->text += g.c;
            last->x1 = g.x1;
            continue;
        }
        runs.push_back({std::string(1, g.c), g.x0, g.y0, g.x1, g.y1,
                        {g.colour[0], g.colour[1], g.colour[2], g.colour[3]}});
    }
    return runs;
}

// The run with exactly this text, or NULL.
inline const GlTextRun *gl_text_find(const std::vector<GlTextRun> &runs, const std::string &text)
{
    for (const GlTextRun &r : runs)
        if (r.text == text)
            return &r;
    return nullptr;
}

// All the runs' texts, one a line, for failure messages.
inline std::string gl_text_dump(const std::vector<GlTextRun> &runs)
{
    std::string all;
    for (const GlTextRun &r : runs)
        all += r.text + "\n";
    return all;
}
