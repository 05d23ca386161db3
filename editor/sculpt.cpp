// The height brushes and Snap.
#include "editor/sculpt.h"

#include <cmath>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/heights.h"
#include "editor/view.h"
#include "terrain/terrain.h"

// A grid coordinate (already floored or ceiled) as an index of 0..side-1;
// clamped while still a float, so far-off points convert safely.
static int grid_index(float v, int side)
{
    float top = (float)(side - 1);
    return !(v > 0) ? 0 : v > top ? side - 1 : (int)v;
}

static int is_gradient_paint(int mode)
{
    return mode >= EDITOR_GRADIENT_LINEAR_PAINT && mode <= EDITOR_GRADIENT_RADIAL_ADD;
}

// The smoothing kernel: radius K and the half width of each row offset.
struct Kernel {
    int K;
    int half[SMOOTH_KERNEL_MAX];
    int count; // samples of a full sum
};

static void kernel_make(Kernel &k, float strength)
{
    float s = strength < 1 ? 1 : strength > SMOOTH_KERNEL_MAX ? SMOOTH_KERNEL_MAX : strength;
    k.K = (int)std::lround(s);
    k.count = 0;
    for (int r = 0; r < k.K; r++) {
        k.half[r] = (int)std::lround(std::sqrt((double)(k.K * k.K - r * r)));
        k.count += (2 * k.half[r] + 1) * (r == 0 ? 1 : 2);
    }
}

// The running sum of the kernel around (i, j): whole, or slid on from the
// sum around (i - 1, j).
static double kernel_sum(const Terrain *t, const Kernel &k, int i, int j, double sum, int slide)
{
    if (!slide)
        sum = 0;
    for (int dy = 1 - k.K; dy < k.K; dy++) {
        int w = k.half[dy < 0 ? -dy : dy], row = j + dy;
        if (slide) {
            sum -= editor_working_height(t, i - w - 1, row);
            sum += editor_working_height(t, i + w, row);
            continue;
        }
        for (int dx = -w; dx <= w; dx++)
            sum += editor_working_height(t, i + dx, row);
    }
    return sum;
}

// Smudge: the mean of the ground along the segment from the point toward
// the anchor, Strength cells long. 0 when there is no sample.
static int smudge_mean(const Terrain *t, const BrushArgs &a, float x, float z, float *out)
{
    float ux = a.anchor_x - a.x, uz = a.anchor_z - a.z, len = std::hypot(ux, uz);
    if (!(len > 0))
        return 0;
    ux /= len;
    uz /= len;
    double sum = 0;
    int n = 0;
    float reach = a.strength * t->cell_size;
    for (;; n++) {
        float s = (float)n * t->cell_size * 0.5f;
        if (!(s < reach))
            break;
        sum += editor_level_height(t, t->order, x + s * ux, z + s * uz);
    }
    if (n == 0)
        return 0;
    *out = (float)(sum / n);
    return 1;
}

// 1 for d inside the inner radius, falling smoothly to 0 at the outer.
static float falloff(float d, float inner, float outer)
{
    if (d < inner)
        return 1;
    float t = (d - inner) / (outer - inner);
    return 2 * t * t * t - 3 * t * t + 1;
}

void editor_brush_apply(Terrain *t, const BrushArgs &a)
{
    float cell = t->cell_size, R = a.outer;
    int side = t->side;
    if (!(cell > 0) || !(R > 0))
        return;
    int i0 = grid_index(std::floor((a.x - R) / cell), side);
    int i1 = grid_index(std::ceil((a.x + R) / cell), side);
    int j0 = grid_index(std::floor((a.z - R) / cell), side);
    int j1 = grid_index(std::ceil((a.z + R) / cell), side);
    Kernel kernel;
    if (a.mode == EDITOR_SMOOTH)
        kernel_make(kernel, a.strength);
    float approach = a.strength < 0 ? 0 : a.strength > 1 ? 1 : a.strength;
    for (int j = j0; j <= j1; j++) {
        double sum = 0;
        int last = -2; // the last point of the row computed
        for (int i = i0; i <= i1; i++) {
            float x = (float)i * cell, z = (float)j * cell;
            float d = std::hypot(x - a.x, z - a.z);
            if (!(d < R))
                continue;
            float f = falloff(d, a.inner, R);
            float b = editor_working_height(t, i, j), T = b;
            switch (a.mode) {
            case EDITOR_RAISE:
                T = b + a.strength;
                break;
            case EDITOR_LOWER:
                T = b - a.strength;
                break;
            case EDITOR_SMOOTH:
                sum = kernel_sum(t, kernel, i, j, sum, last == i - 1);
                T = (float)(sum / kernel.count);
                break;
            case EDITOR_SMUDGE:
                if (!smudge_mean(t, a, x, z, &T))
                    continue;
                break;
            case EDITOR_GRADIENT_LINEAR_PAINT:
                T = editor_gradient_linear(x, z);
                break;
            case EDITOR_GRADIENT_LINEAR_ADD:
                T = b + editor_gradient_linear(x, z);
                break;
            case EDITOR_GRADIENT_RADIAL_PAINT:
                T = editor_gradient_radial(x, z);
                break;
            case EDITOR_GRADIENT_RADIAL_ADD:
                T = b + editor_gradient_radial(x, z);
                break;
            default:
                return;
            }
            last = i;
            float v = b + (T - b) * f;
            float c = t->heights[(size_t)j * side + i];
            // Within a stroke a point only moves further from its base.
            if (!(std::fabs(v - b) > std::fabs(c - b)))
                continue;
            if (is_gradient_paint(a.mode)) {
                float q = approach * (v - b);
                if ((q >= 0 && c + q < v) || (q < 0 && v < c + q))
                    v = c + q;
            }
            if (a.submode == SUBMODE_RAISE_ONLY && v < b)
                v = b;
            else if (a.submode == SUBMODE_LOWER_ONLY && v > b)
                v = b;
            editor_height_write(t, i, j, v);
        }
    }
    editor_heights_changed(t, i0, j0, i1, j1);
}

void editor_snap_apply(Terrain *t, float x, float z, float strength)
{
    float cell = t->cell_size;
    int side = t->side;
    if (!(cell > 0))
        return;
    // The first cell of at least Strength; no coarser than the whole field.
    int k = 0;
    for (float s = cell; s < strength && k <= t->order; s *= 2)
        k++;
    int step = 1 << k;
    int i0 = grid_index(grid_index(std::floor(x / cell), side) & ~(step - 1), side);
    int j0 = grid_index(grid_index(std::floor(z / cell), side) & ~(step - 1), side);
    int i1 = grid_index(i0 + step, side), j1 = grid_index(j0 + step, side);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            editor_height_write(t, i, j, editor_level_height_at(t, t->order - k, i, j));
    editor_heights_changed(t, i0 - 1, j0 - 1, i1 + 1, j1 + 1);
}

// ---- Tool hooks ----

void editor_smudge_press()
{
    float m[2];
    if (editor_mouse_map(m)) {
        g_editor.smudge_x = m[0];
        g_editor.smudge_z = m[1];
    }
}

void editor_brush_drag()
{
    EditorState &e = g_editor;
    float m[2];
    if (!editor_tool_due(32) || !editor_mouse_map(m) || !e.terrain)
        return;
    if (e.mode == EDITOR_SMUDGE) {
        // The anchor trails the pointer by 1 ft; a pointer at rest smudges
        // nothing.
        float dx = e.smudge_x - m[0], dz = e.smudge_z - m[1], d2 = dx * dx + dz * dz;
        if (!(d2 >= 1))
            return;
        float d = std::sqrt(d2);
        e.smudge_x = m[0] + dx / d;
        e.smudge_z = m[1] + dz / d;
    }
    const EditorWidgets &w = g_editor_widgets;
    BrushArgs a = {e.mode, m[0], m[1], 0, 0, (float)w.strength.value, w.submode.index,
                   e.smudge_x, e.smudge_z};
    editor_brush_radii(&a.outer, &a.inner);
    editor_brush_apply(e.terrain, a);
}

void editor_snap_drag()
{
    float m[2];
    if (!editor_tool_due(16) || !editor_mouse_map(m) || !g_editor.terrain)
        return;
    editor_snap_apply(g_editor.terrain, m[0], m[1], (float)g_editor_widgets.strength.value);
}
