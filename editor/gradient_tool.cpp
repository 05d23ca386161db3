// The "Gradient Placement" and "Gradient Edit" tools.
#include "editor/gradient_tool.h"

#include <cmath>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/view.h"

// Whether the map point (x, z) lies within half the pick size of m.
static int picked(const float m[2], float x, float z)
{
    float half = editor_pick_size() * 0.5f;
    return std::hypot(x - m[0], z - m[1]) <= half;
}

// A press of the gradient tools: nothing grabbed yet; the selected
// gradient and the pointer's map point, NULL when either is missing.
static Gradient *press_on_gradient(float m[2])
{
    g_editor.drag_part = 0;
    Gradient *g = editor_selected_gradient();
    return g && editor_mouse_map(m) ? g : nullptr;
}

// ---- Placement ----

void editor_placement_press()
{
    EditorState &e = g_editor;
    float m[2];
    Gradient *g = press_on_gradient(m);
    if (!g)
        return;
    if (picked(m, g->x0, g->z0)) {
        e.drag_part = 1;
        return;
    }
    if (picked(m, g->x1, g->z1)) {
        e.drag_part = 2;
        return;
    }
    for (int k = 0; k < e.gradients.count; k++) {
        const Gradient *other = (const Gradient *)mem_array_at(&e.gradients, k);
        if (picked(m, other->x0, other->z0) || picked(m, other->x1, other->z1)) {
            e.selected_gradient = k;
            e.selected_point = -1;
        }
    }
}

void editor_placement_drag()
{
    EditorState &e = g_editor;
    Gradient *g = editor_selected_gradient();
    float m[2];
    if (!g || e.drag_part == 0 || !editor_mouse_map(m))
        return;
    if (editor_gradient_is_flat(g)) {
        // Its profile is laid out again on release.
        if (e.drag_part == 1) {
            g->x0 = m[0];
            g->z0 = m[1];
        } else {
            g->x1 = m[0];
            g->z1 = m[1];
        }
        return;
    }
    if (e.drag_part == 1) {
        g->x1 += m[0] - g->x0;
        g->z1 += m[1] - g->z0;
        g->x0 = m[0];
        g->z0 = m[1];
        return;
    }
    // The end turns toward the pointer and keeps the profile's length; a
    // pointer on the start gives no direction.
    float dx = m[0] - g->x0, dz = m[1] - g->z0, d = std::hypot(dx, dz);
    const ProfilePoint *last = (const ProfilePoint *)mem_array_at(&g->points, g->points.count - 1);
    if (!(d > 0) || !last)
        return;
    g->x1 = g->x0 + dx / d * last->distance;
    g->z1 = g->z0 + dz / d * last->distance;
}

// ---- Profile editing ----

static void select_point(int k)
{
    g_editor.selected_point = k;
    g_editor_widgets.segment_type.index = editor_profile_type(k);
    g_editor.drag_part = 1;
}

void editor_profile_press()
{
    float m[2];
    Gradient *g = press_on_gradient(m);
    if (!g)
        return;
    int n = g->points.count;
    const ProfilePoint *p = (const ProfilePoint *)g->points.items;
    for (int k = 0; k < n; k++)
        if (picked(m, g->x0 + p[k].distance, g->z0 - p[k].height)) {
            select_point(k);
            return;
        }
    for (int k = 1; k < n; k++) {
        if (!(m[0] > g->x0 + p[k - 1].distance && m[0] < g->x0 + p[k].distance))
            continue;
        uint8_t type = editor_profile_type(k - 1);
        if (editor_profile_insert(g, k, m[0] - g->x0, g->z0 - m[1], type))
            select_point(k);
        return;
    }
}

static float snapped(float v, float step)
{
    return step > 0 ? std::floor(v / step + 0.5f) * step : v;
}

void editor_profile_drag()
{
    EditorState &e = g_editor;
    Gradient *g = editor_selected_gradient();
    ProfilePoint *point = editor_selected_profile_point();
    float m[2];
    if (!g || !point || e.drag_part != 1 || !editor_mouse_map(m))
        return;
    float step = (float)g_editor_widgets.granularity.value;
    float d = snapped(m[0] - g->x0, step), h = snapped(g->z0 - m[1], step);
    int k = e.selected_point, n = g->points.count;
    if (k == 0 || k == n - 1) {
        point->height = h;
        return;
    }
    const ProfilePoint *p = (const ProfilePoint *)g->points.items;
    if (d > p[k - 1].distance && d < p[k + 1].distance) {
        *point = {d, h};
        return;
    }
    // Dragged past a neighbour: the point goes.
    editor_profile_erase(g, k);
    e.drag_part = 0;
    e.selected_point = -1;
}
