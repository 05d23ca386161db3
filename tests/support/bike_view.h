// A small stand-in for the scene in drawing tests of bikes and roost: a
// camera looking at a point, the view's projection, light and environment
// matrix set up the way the scene sets them before it draws riders, the
// billboards drawn as the scene draws them (camera-facing, tinted, depth
// writes off), and read-back of what was drawn.
#pragma once
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/camera.h"
#include "assets/glcaps.h"
#include "assets/mem.h"
#include "assets/shader.h"
#include "terrain/billboard.h"
#include "tests/support/gl_window.h"

struct BikeTestView {
    int width = 160, height = 120;
    float half_width = 0.6f; // of the view at distance 1
    float eye[3] = {0, 0, 0};
    float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, back[3] = {0, 0, 1}; // view x, y, z

    // Looks from `from` at `at`, +y up.
    void look(const float from[3], const float at[3])
    {
        float f[3];
        for (int i = 0; i < 3; i++) {
            eye[i] = from[i];
            f[i] = at[i] - from[i];
        }
        normalize(f);
        for (int i = 0; i < 3; i++)
            back[i] = -f[i];
        right[0] = -f[2], right[1] = 0, right[2] = f[0];
        if (!normalize(right))
            right[0] = 1, right[1] = 0, right[2] = 0;
        up[0] = back[1] * right[2] - back[2] * right[1];
        up[1] = back[2] * right[0] - back[0] * right[2];
        up[2] = back[0] * right[1] - back[1] * right[0];
    }

    // Clears to the colour and sets the view up; the scene's state before
    // its riders: light 0 from the sun, depth test less-or-equal, no fog.
    void begin(float r = 0, float g = 0, float b = 0) const
    {
        glViewport(0, 0, width, height);
        glClearColor(r, g, b, 1);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        float n = 0.25f, hw = half_width * n, hh = hw * (float)height / (float)width;
        glFrustum(-hw, hw, -hh, hh, n, 5000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float sun[4] = {0.45f, 1.0f, 0.35f, 0}, white[4] = {0.8f, 0.8f, 0.8f, 1},
                    grey[4] = {0.4f, 0.4f, 0.4f, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
        glFogf(GL_FOG_DENSITY, 0);
        const GLfloat m[16] = {right[0], up[0], back[0], 0, right[1], up[1], back[1], 0,
                               right[2], up[2], back[2], 0, 0,        0,     0,       1};
        glLoadMatrixf(m);
        glTranslatef(-eye[0], -eye[1], -eye[2]);
        float rot[9];
        for (int i = 0; i < 3; i++) {
            rot[3 * i] = right[i];
            rot[3 * i + 1] = up[i];
            rot[3 * i + 2] = back[i];
        }
        for (int i = 0; i < 3; i++)
            g_camera.position[i] = eye[i];
        for (int i = 0; i < 9; i++)
            g_camera.rotation[i] = rot[i];
        if (g_gl_has_fragment_shader)
            shader_set_env_matrix(rot);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }

    // Every shown billboard (of the first `count`) as a camera-facing sprite,
    // as the scene draws them.
    void draw_billboards(int count = 1 << 30) const
    {
        float side[3] = {back[2], 0, -back[0]};
        if (!normalize(side))
            side[0] = 1;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        for (int i = 0; i < g_billboards.count && i < count; i++) {
            const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, i);
            if (!b->texture || !b->tint[3])
                continue;
            glBindTexture(GL_TEXTURE_2D, b->texture);
            glColor4ub(b->tint[0], b->tint[1], b->tint[2], b->tint[3]);
            float hw = b->width * b->size * 0.5f;
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(b->pos[0] - side[0] * hw, b->pos[1], b->pos[2] - side[2] * hw);
            glTexCoord2f(1, 1);
            glVertex3f(b->pos[0] + side[0] * hw, b->pos[1], b->pos[2] + side[2] * hw);
            glTexCoord2f(1, 0);
            glVertex3f(b->pos[0] + side[0] * hw, b->pos[1] + b->size, b->pos[2] + side[2] * hw);
            glTexCoord2f(0, 0);
            glVertex3f(b->pos[0] - side[0] * hw, b->pos[1] + b->size, b->pos[2] - side[2] * hw);
            glEnd();
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
    }

    // The pixel a world point falls on (x from the left, y from the bottom);
    // 0 when it lies behind the eye.
    int project(const float p[3], int *x, int *y) const
    {
        float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
        float z = -(d[0] * back[0] + d[1] * back[1] + d[2] * back[2]);
        if (z <= 0)
            return 0;
        float sx = (d[0] * right[0] + d[1] * right[1] + d[2] * right[2]) / z;
        float sy = (d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / z;
        float hh = half_width * (float)height / (float)width;
        *x = (int)std::floor((sx / half_width + 1) * 0.5f * (float)width);
        *y = (int)std::floor((sy / hh + 1) * 0.5f * (float)height);
        return 1;
    }

    // The frame drawn so far, RGB rows from the bottom.
    std::vector<unsigned char> read() const
    {
        std::vector<unsigned char> px((size_t)width * height * 3);
        gl_test_read_rgb(0, 0, width, height, px.data());
        return px;
    }

    static int normalize(float v[3])
    {
        float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(l > 0))
            return 0;
        for (int i = 0; i < 3; i++)
            v[i] /= l;
        return 1;
    }
};

// Pixels of an RGB frame (width w) in the box [x0, x1) x [y0, y1), clipped,
// with some channel above `level`.
inline int bike_view_count_lit(const std::vector<unsigned char> &px, int w, int h, int x0, int y0,
                               int x1, int y1, int level = 24)
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, w); x++) {
            const unsigned char *p = &px[((size_t)y * w + x) * 3];
            n += p[0] > level || p[1] > level || p[2] > level;
        }
    return n;
}
