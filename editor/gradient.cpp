// Gradients: records, commands, profile evaluation and gradient values.
#include "editor/gradient.h"

#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "editor/heights.h"
#include "terrain/terrain.h"

// ---- The selected profile ----

int editor_profile_count()
{
    // No selection reads as an empty profile, so the evaluation code below needs just the one test
    // on the count.
    Gradient *g = editor_selected_gradient();
    return g ? g->points.count : 0;
}

ProfilePoint *editor_profile_point(int k)
{
    Gradient *g = editor_selected_gradient();
    return g ? (ProfilePoint *)mem_array_at(&g->points, k) : nullptr;
}

uint8_t editor_profile_type(int k)
{
    Gradient *g = editor_selected_gradient();
    const uint8_t *type = g ? (const uint8_t *)mem_array_at(&g->types, k) : nullptr;
    return type ? *type : SEGMENT_LINE;
}

// Dereferences unchecked: k must lie in 0..count-1 of the selected gradient, which callers ensure
// from editor_profile_count.
static const ProfilePoint &point(int k)
{
    return *editor_profile_point(k);
}

// ---- Commands ----

static void profile_clear(Gradient *g)
{
    g->points.count = 0;
    g->types.count = 0;
}

// Keeps points and types the same length even when one push fails. The second push runs whatever
// the first returned, then both counts drop to the smaller: 5 points and 4 types become 4 and 4,
// and the result is 0.
int editor_profile_append(Gradient *g, float distance, float height, uint8_t type)
{
    ProfilePoint p = {distance, height};
    int ok = mem_array_push(&g->points, &p);
    ok = mem_array_push(&g->types, &type) && ok;
    int n = g->points.count < g->types.count ? g->points.count : g->types.count;
    g->points.count = g->types.count = n;
    return ok;
}

static float axis_length(const Gradient *g)
{
    return std::hypot(g->x1 - g->x0, g->z1 - g->z0);
}

// An axis shorter than this has no direction: no gradient.
constexpr float MIN_AXIS = 1e-6f;

// Guards the divisions by the axis length in the copy, the terrain sampling and the gradient
// values.
static int has_axis(const Gradient *g)
{
    return axis_length(g) >= MIN_AXIS;
}

// Appending first lets the arrays grow and fail in one place, before anything is shifted.
// Inserting at k = 1 into four entries makes n = 5, so three entries move up from 1..3 to 2..4; k
// equal to the old count moves none. The caller chooses k so that the distances still increase.
int editor_profile_insert(Gradient *g, int k, float distance, float height, uint8_t type)
{
    if (k < 0 || k > g->points.count || !editor_profile_append(g, distance, height, type))
        return 0;
    int n = g->points.count;
    ProfilePoint *p = (ProfilePoint *)g->points.items;
    uint8_t *t = (uint8_t *)g->types.items;
    memmove(p + k + 1, p + k, (size_t)(n - 1 - k) * sizeof *p);
    memmove(t + k + 1, t + k, (size_t)(n - 1 - k));
    p[k] = {distance, height};
    t[k] = type;
    return 1;
}

// Appends a gradient (its arrays made here) and selects it; NULL when the
// list cannot grow.
static Gradient *append_gradient(float x0, float z0, float x1, float z1)
{
    Gradient g = {x0, z0, x1, z1, {}, {}};
    mem_array_init(&g.points, sizeof(ProfilePoint));
    mem_array_init(&g.types, sizeof(uint8_t));
    // Once pushed, the list entry owns the two arrays and editor_gradients_clear frees them; if
    // the push fails they are released here.
    if (!mem_array_push(&g_editor.gradients, &g)) {
        mem_array_free(&g.points);
        mem_array_free(&g.types);
        return nullptr;
    }
    g_editor.selected_gradient = g_editor.gradients.count - 1;
    g_editor.selected_point = -1;
    return editor_selected_gradient();
}

void editor_new_gradient()
{
    float x = g_editor.view_x, z = g_editor.view_z;
    if (append_gradient(x, z, x + 50, z))
        editor_gradient_reset_profile();
}

void editor_gradient_reset_profile()
{
    Gradient *g = editor_selected_gradient();
    if (!g)
        return;
    profile_clear(g);
    // Two points of height 0, at distance 0 and at the axis length, are the blank profile that
    // editor_gradient_is_flat recognises.
    editor_profile_append(g, 0, 0, SEGMENT_LINE);
    editor_profile_append(g, axis_length(g), 0, SEGMENT_LINE);
    g_editor.selected_point = -1;
}

void editor_gradient_copy()
{
    const Gradient *src = editor_selected_gradient();
    if (!src)
        return;
    // The copied record still points at the source's own point and type arrays, so it is only read
    // and must not be freed.
    Gradient from = *src; // the list may move when it grows
    float ax = from.x1 - from.x0, az = from.z1 - from.z0, len = std::hypot(ax, az);
    // An axis of no length has no side: the copy goes 10 ft along x.
    float sx = 10, sz = 0;
    if (has_axis(&from)) {
        // The axis turned a quarter and scaled to 10 ft: an axis of (50, 0) shifts the copy by (0,
        // -10), so it lies beside the source.
        sx = az * 10 / len;
        sz = -ax * 10 / len;
    }
    Gradient *g = append_gradient(from.x0 + sx, from.z0 + sz, from.x1 + sx, from.z1 + sz);
    if (!g)
        return;
    for (int k = 0; k < from.points.count; k++) {
        const ProfilePoint *p = (const ProfilePoint *)mem_array_at(&from.points, k);
        const uint8_t *type = (const uint8_t *)mem_array_at(&from.types, k);
        if (!type || !editor_profile_append(g, p->distance, p->height, *type))
            break;
    }
}

// How far point b lies off the line through its neighbours a and c; b
// counts as off it when a and c share their distance.
static float off_line(const ProfilePoint &a, const ProfilePoint &b, const ProfilePoint &c)
{
    // For a at (0, 0), c at (10, 20) and b at (5, 12), the line has height 10 at b and the result
    // is 2. The infinite result keeps b from being dropped under any tolerance.
    float run = c.distance - a.distance;
    if (!(run > 0))
        return INFINITY;
    return std::fabs(b.height - (a.height + (b.distance - a.distance) * (c.height - a.height) / run));
}

// Erases from both arrays to keep them in step. The type of the segment leaving k goes too, so the
// segment from k - 1 now reaches the following point with its own type.
void editor_profile_erase(Gradient *g, int k)
{
    mem_array_erase(&g->points, k);
    mem_array_erase(&g->types, k);
}

void editor_gradient_from_terrain()
{
    Gradient *g = editor_selected_gradient();
    const Terrain *t = g_editor.terrain;
    float len = g ? axis_length(g) : 0;
    if (!g || !t || !has_axis(g))
        return;
    float ax = g->x1 - g->x0, az = g->z1 - g->z0;
    int full = t->order;
    profile_clear(g);
    for (int k = 0;; k++) {
        // Samples at multiples of the cell size strictly before the end, which is added once after
        // the loop: length 10 with cell size 4 gives 0, 4, 8 and then 10.
        float s = k * t->cell_size;
        if (!(s < len))
            break;
        float h = editor_level_height(t, full, g->x0 + ax * s / len, g->z0 + az * s / len);
        if (!editor_profile_append(g, s, h, SEGMENT_CURVE))
            break;
    }
    editor_profile_append(g, len, editor_level_height(t, full, g->x1, g->z1), SEGMENT_CURVE);
    // Points on the straight line between their neighbours go, and the
    // segment before them becomes a Line; then Curve points nearly on it.
    for (int k = g->points.count - 2; k >= 1; k--) {
        const ProfilePoint *p = (const ProfilePoint *)g->points.items;
        if (off_line(p[k - 1], p[k], p[k + 1]) <= 1.0f / 1024) {
            editor_profile_erase(g, k);
            ((uint8_t *)g->types.items)[k - 1] = SEGMENT_LINE;
        }
    }
    for (int k = g->points.count - 2; k >= 1; k--) {
        const ProfilePoint *p = (const ProfilePoint *)g->points.items;
        const uint8_t *type = (const uint8_t *)g->types.items;
        // The looser tolerance of 1/16 ft applies only between two Curves, so the Lines found by
        // the first pass keep their end points.
        if (type[k - 1] == SEGMENT_CURVE && type[k] == SEGMENT_CURVE &&
            off_line(p[k - 1], p[k], p[k + 1]) <= 0.0625f)
            editor_profile_erase(g, k);
    }
    g_editor.selected_point = -1;
}

int editor_gradient_is_flat(const Gradient *g)
{
    // An empty profile counts as flat, while three or more points do not, even with all heights at
    // 0.
    if (g->points.count > 2)
        return 0;
    for (int k = 0; k < g->points.count; k++)
        if (((const ProfilePoint *)g->points.items)[k].height != 0)
            return 0;
    return 1;
}

void editor_gradients_clear()
{
    GrowArray *list = &g_editor.gradients;
    // Each gradient's arrays must be freed before the count drops, because the list itself holds
    // only the records that point to them.
    for (int i = 0; i < list->count; i++) {
        Gradient *g = (Gradient *)mem_array_at(list, i);
        mem_array_free(&g->points);
        mem_array_free(&g->types);
    }
    list->count = 0;
    g_editor.selected_gradient = -1;
    g_editor.selected_point = -1;
}

// ---- Profiles ----

float editor_profile_segment_slope(int k)
{
    int n = editor_profile_count();
    if (n < 2)
        return 0;
    // Clamped to the existing segments: with four points, k = 7 reads segment 2, the last.
    k = k < 0 ? 0 : k > n - 2 ? n - 2 : k;
    float run = point(k + 1).distance - point(k).distance;
    return run > 0 ? (point(k + 1).height - point(k).height) / run : 0;
}

// The tangent at point k that the Hermite curve uses on both sides of it. With slopes 1 before and
// 3 after, two Curves give the mean 2, a Curve followed by a Line gives 3, and a Line before the
// point gives 1 whatever follows. End points take the slope of their only segment.
float editor_profile_slope(int k)
{
    int m = editor_profile_count() - 1;
    if (m < 1 || k < 1)
        return editor_profile_segment_slope(0);
    if (k >= m)
        return editor_profile_segment_slope(m - 1);
    // A Curve meets a Line with the Line's slope.
    if (editor_profile_type(k - 1) == SEGMENT_CURVE)
        return editor_profile_type(k) == SEGMENT_CURVE
                   ? (editor_profile_segment_slope(k - 1) + editor_profile_segment_slope(k)) * 0.5f
                   : editor_profile_segment_slope(k);
    return editor_profile_segment_slope(k - 1);
}

float editor_profile_hermite(int k, float t)
{
    int m = editor_profile_count() - 1;
    if (m < 0)
        return 0;
    if (k >= m || k < 0)
        return point(k < 0 ? 0 : m).height;
    float h0 = point(k).height, h1 = point(k + 1).height;
    float len = point(k + 1).distance - point(k).distance;
    // Slopes are height per foot, while t runs from 0 to 1 over the segment, so they are scaled by
    // its length.
    float m0 = editor_profile_slope(k) * len, m1 = editor_profile_slope(k + 1) * len;
    // The cubic gives h0 at t = 0 and h1 at t = 1, with the two tangents there. Heights 0 and 10
    // with zero slopes give -2.5 + 7.5 = 5 at t = 0.5.
    return (2 * h0 - 2 * h1 + m0 + m1) * t * t * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t +
           m0 * t + h0;
}

float editor_profile_eval(float d)
{
    int m = editor_profile_count() - 1;
    if (m < 0)
        return 0;
    if (d < point(0).distance)
        return point(0).height;
    for (int k = 0; k < m; k++) {
        const ProfilePoint &a = point(k), &b = point(k + 1);
        // The half-open range gives a shared point to the segment that starts there, and a segment
        // of zero length never matches, so run is positive below. On a Line from (0, 0) to (10,
        // 20), d = 2.5 gives 5.
        if (d >= a.distance && d < b.distance) {
            float run = b.distance - a.distance;
            if (editor_profile_type(k) == SEGMENT_CURVE)
                return editor_profile_hermite(k, (d - a.distance) / run);
            return a.height + (d - a.distance) * (b.height - a.height) / run;
        }
    }
    // At or beyond the last point its height is held, as the first height is before the start.
    return point(m).height;
}

// The slope on leaving point k, along the segment that starts there. Unlike editor_profile_slope,
// a Line reports its own slope even when the segment before it is also a Line.
float editor_profile_point_slope(int k)
{
    int m = editor_profile_count() - 1;
    if (m < 1 || k < 0)
        return 0;
    if (k >= m)
        return editor_profile_segment_slope(m - 1);
    return editor_profile_type(k) == SEGMENT_CURVE ? editor_profile_slope(k)
                                                   : editor_profile_segment_slope(k);
}

// ---- Gradient values ----

float editor_gradient_linear(float x, float z)
{
    const Gradient *g = editor_selected_gradient();
    if (!g || !g->points.count || !has_axis(g))
        return 0;
    float ax = g->x1 - g->x0, az = g->z1 - g->z0, len = std::hypot(ax, az);
    // Projects the point onto the axis, so moving sideways does not change the value. On an axis
    // from (0, 0) to (30, 40), the point (30, 40) gives 2500 / 50 = 50 ft. Negative distances get
    // the first point's height.
    return editor_profile_eval(((x - g->x0) * ax + (z - g->z0) * az) / len);
}

float editor_gradient_radial(float x, float z)
{
    const Gradient *g = editor_selected_gradient();
    if (!g || !g->points.count || !has_axis(g))
        return 0;
    float ax = g->x1 - g->x0, az = g->z1 - g->z0, len = std::hypot(ax, az);
    float vx = x - g->x0, vz = z - g->z0;
    // Behind the start the value runs straight back along the axis line.
    if (vx * ax + vz * az < 0) {
        // Removes the part of the offset along the axis and leaves the sideways distance. With an
        // axis from (0, 0) to (10, 0), the point (-5, 3) is evaluated at 3, while (5, 12) in front
        // keeps its full distance of 13. The two rules agree where the offset is square to the
        // axis, so there is no step.
        float along = (vx * ax + vz * az) / len;
        vx -= along * ax / len;
        vz -= along * az / len;
    }
    return editor_profile_eval(std::hypot(vx, vz));
}
