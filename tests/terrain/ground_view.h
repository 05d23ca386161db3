// A small stand-in for the scene's ground drawing in tests: one frame of the
// ground seen from a camera, in the order the scene keeps (camera into the
// terrain, ground update, then the view's own viewport, projection and depth
// state, then the mesh).
#pragma once
#include <GL/gl.h>

#include <cmath>

#include "terrain/ground.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"

struct GroundView {
    int width = 320, height = 240;
    float half_width = 0.5f; // of the view at distance 1 (a 53 degree field across)
    float near_plane = 0.5f, far_plane = 5000.0f;
    float pos[3] = {0, 0, 0};
    float forward[3] = {0, 0, -1}, right[3] = {1, 0, 0}, up[3] = {0, 1, 0};

    float half_height() const { return half_width * (float)height / (float)width; }

    // Looks along dir (normalised here) with +y up.
    void look(const float p[3], const float dir[3])
    {
        float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (int i = 0; i < 3; i++) {
            pos[i] = p[i];
            forward[i] = dir[i] / len;
        }
        right[0] = -forward[2];
        right[1] = 0.0f;
        right[2] = forward[0];
        float r = std::sqrt(right[0] * right[0] + right[2] * right[2]);
        right[0] /= r;
        right[2] /= r;
        up[0] = right[1] * forward[2] - right[2] * forward[1];
        up[1] = right[2] * forward[0] - right[0] * forward[2];
        up[2] = right[0] * forward[1] - right[1] * forward[0];
    }

    // The world direction through the centre of pixel (px, py), rows from the bottom.
    void ray(int px, int py, float out[3]) const
    {
        float sx = (2.0f * ((float)px + 0.5f) / (float)width - 1.0f) * half_width;
        float sy = (2.0f * ((float)py + 0.5f) / (float)height - 1.0f) * half_height();
        for (int i = 0; i < 3; i++)
            out[i] = forward[i] + sx * right[i] + sy * up[i];
    }

    void frame(Terrain *t, const float clear[3]) const
    {
        for (int i = 0; i < 3; i++) {
            t->camera_pos[i] = pos[i];
            t->camera_dir[i] = forward[i];
        }
        ground_update(t);
        glViewport(0, 0, width, height);
        glClearColor(clear[0], clear[1], clear[2], 1.0f);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        float hw = half_width * near_plane, hh = half_height() * near_plane;
        glFrustum(-hw, hw, -hh, hh, near_plane, far_plane);
        glMatrixMode(GL_MODELVIEW);
        // Column by column: the view's axes as rows, then the translation.
        const float m[4][4] = {
            {right[0], up[0], -forward[0], 0.0f},
            {right[1], up[1], -forward[1], 0.0f},
            {right[2], up[2], -forward[2], 0.0f},
            {-(right[0] * pos[0] + right[1] * pos[1] + right[2] * pos[2]),
             -(up[0] * pos[0] + up[1] * pos[1] + up[2] * pos[2]),
             forward[0] * pos[0] + forward[1] * pos[1] + forward[2] * pos[2], 1.0f},
        };
        glLoadMatrixf(&m[0][0]);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        terrain_mesh_draw(t);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
    }
};
