// The "Decals" tool.
#include "editor/decals.h"

#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "editor/objects.h"
#include "editor/view.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"

// Lays, moves, turns and deletes the terrain's decals from mouse and key input. A press stores in
// drag_part what it grabbed: 1 for a decal's position, 2 for its arrow tip, 0 when it went on to
// add a copy. The drag then moves, turns or chains according to that value. A new decal starts as
// a copy of the selected one and becomes the selection, so each link of a chain is measured from
// the link before. A decal is taken off the ground grid before its position or angle changes and
// put back afterwards.
constexpr float PI = 3.14159265358979323846f;
// Moves and turns smaller than this leave the decal where it is.
constexpr float DECAL_STILL = 0.001f;
// The radius of 'X'.
constexpr float DECAL_WIDE_DELETE = 50;

static Terrain *terrain()
{
    return g_editor.terrain;
}

static Decal *decal(int i)
{
    return (Decal *)mem_array_at(&terrain()->decals, i);
}

// Position, size and angle play no part, so a moved or turned copy is still of the same kind.
int editor_decal_same_kind(const Decal *a, const Decal *b)
{
    return a->pixels == b->pixels && a->texture == b->texture && a->name == b->name;
}

// "Hide different" keeps the decals of the selected one's kind.
static int shown(const Decal *d, const Decal *selected)
{
    return !selected || g_editor_widgets.hide_different.index != 1 ||
           editor_decal_same_kind(d, selected);
}

// A multiple of a decal's size, not a distance: callers multiply it by size, so spacing 1 on a
// decal of size 30 is a step of 30.
static float spacing()
{
    return (float)g_editor_widgets.decal_spacing.value;
}

// The decal's tail: its position less half a spacing of its length along
// its direction.
static void tail(const Decal &d, float out[2])
{
    float k = d.size * spacing() * 0.5f;
    out[0] = d.x - d.sin_angle * k;
    out[1] = d.z - d.cos_angle * k;
}

// atan2 of a direction, or `own` when it has no length.
static float angle_of(float dx, float dz, float own)
{
    // Angles run from +z toward +x, matching sin for x and cos for z elsewhere: (1, 0) gives a
    // quarter turn. Without the zero test, a pointer exactly on the decal would discard its
    // present angle.
    return dx == 0 && dz == 0 ? own : std::atan2(dx, dz);
}

// The sine and cosine are stored beside the angle and read by the tail and tip positions, so an
// angle must change through here to keep the three in step.
static void set_angle(Decal *d, float a)
{
    d->angle = a;
    d->sin_angle = std::sin(a);
    d->cos_angle = std::cos(a);
}

static float random_angle()
{
    // Runs from -PI at rand() 0 to PI at RAND_MAX; the division is done in double so it does not
    // truncate to an integer.
    return (float)((double)rand() / RAND_MAX * 2 * PI - PI);
}

int editor_decal_add(int beyond)
{
    Terrain *t = terrain();
    float m[2];
    const Decal *selected = editor_selected_decal();
    if (!selected || !editor_mouse_map(m))
        return -1;
    // Appending may move the list: the source copied first.
    Decal d = *selected;
    float step = spacing() * d.size;
    if (beyond) {
        float dx = m[0] - d.x, dz = m[1] - d.z, len = std::hypot(dx, dz);
        // The pointer on the decal: on along its own direction (it points
        // back to its predecessor).
        float ux = len > 0 ? dx / len : -d.sin_angle, uz = len > 0 ? dz / len : -d.cos_angle;
        // With the selected decal at (0, 0), the pointer at (30, 40) and a step of 10, the unit
        // vector is (0.6, 0.8) and the copy lands at (6, 8).
        d.x += ux * step;
        d.z += uz * step;
    } else {
        d.x = m[0];
        d.z = m[1];
    }
    switch (g_editor_widgets.orientation.index) {
    case ORIENT_RANDOM:
        set_angle(&d, random_angle());
        break;
    case ORIENT_FLOW:
        // From the pointer back to the source, so the new decal's direction faces the one it was
        // copied from.
        set_angle(&d, angle_of(selected->x - m[0], selected->z - m[1], selected->angle));
        break;
    case ORIENT_FLOW2: {
        float tp[2];
        tail(*selected, tp);
        set_angle(&d, angle_of(tp[0] - m[0], tp[1] - m[1], selected->angle));
        // Joins the copy to the source's tail instead of its centre. Beyond, the copy's front end
        // sits on that tail, replacing the step taken above: source at the origin, angle 0, size
        // 20, spacing 1 has its tail at z -10, and a pointer at z -40 puts the copy at z -20.
        // Otherwise the copy is shifted forward by half a length so that its own tail lies at the
        // pointer.
        float k = d.size * spacing() * 0.5f;
        if (beyond) {
            d.x = tp[0] - d.sin_angle * k;
            d.z = tp[1] - d.cos_angle * k;
        } else {
            d.x += d.sin_angle * k;
            d.z += d.cos_angle * k;
        }
        break;
    }
    case ORIENT_UPHILL: {
        float n[3];
        terrain_normal(t, d.x, d.z, n);
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The squared sine of the slope; dividing by the squared length means the normal need not
        // be a unit one. Below 1/1024, a slope of about 1.8 degrees, the ground counts as flat and
        // the direction is random.
        float h2 = len > 0 ? (n[0] * n[0] + n[2] * n[2]) / (len * len) : 0;
        set_angle(&d, h2 >= 1.0f / 1024 ? std::atan2(n[0], n[2]) : random_angle());
        break;
    }
    default: // "Copy"
        break;
    }
    // The selected pointer must not be read after this push, which may move the list.
    int pushed = mem_array_push(&t->decals, &d);
    g_editor.selected_decal = t->decals.count - 1;
    if (!pushed)
        return -1;
    decal_grid_add(t, g_editor.selected_decal);
    editor_objects_changed();
    return g_editor.selected_decal;
}

int editor_decal_delete(float radius)
{
    Terrain *t = terrain();
    float m[2];
    if (!t->decals.items || !editor_mouse_map(m))
        return 0;
    if (radius == 0)
        radius = editor_pick_size() * 0.5f;
    // The selected decal's kind, noted before any goes.
    const Decal *sel = editor_selected_decal();
    Decal kind = sel ? *sel : Decal{};
    const Decal *filter = sel ? &kind : nullptr;
    int deleted = 0;
    // The index advances only past a decal that stays. After an erase the next decal has moved
    // into slot i and must be tested there.
    for (int i = 0; i < t->decals.count;) {
        const Decal *d = decal(i);
        if (!shown(d, filter) || !(std::hypot(d->x - m[0], d->z - m[1]) < radius)) {
            i++;
            continue;
        }
        // Off the ground first, while its index still names it.
        decal_grid_remove(t, i);
        mem_array_erase(&t->decals, i);
        g_editor.selected_decal = editor_index_after_remove(g_editor.selected_decal, i);
        deleted++;
    }
    if (!deleted)
        return 0;
    // Negative means the selected decal was among those deleted. The last remaining decal of its
    // kind takes over, else the last of the list, so later adds still have a source; an empty list
    // leaves 0.
    if (g_editor.selected_decal < 0) {
        int pick = -1;
        for (int i = t->decals.count - 1; i >= 0 && pick < 0 && filter; i--)
            if (editor_decal_same_kind(decal(i), &kind))
                pick = i;
        g_editor.selected_decal = pick >= 0 ? pick : t->decals.count > 0 ? t->decals.count - 1 : 0;
    }
    // The erases shifted the indices of later decals, and the grid is addressed by index.
    decal_grid_rebuild(t);
    editor_objects_changed();
    return deleted;
}

void editor_decal_press()
{
    EditorState &e = g_editor;
    Terrain *t = terrain();
    float m[2];
    e.drag_part = 0;
    if (!t->decals.items || !editor_mouse_map(m))
        return;
    float p = editor_pick_size();
    const Decal *sel = editor_selected_decal();
    // Every shown decal's centre is tried before any arrow tip, so where they overlap a move wins
    // over a turn. Within a pass the lowest index wins.
    for (int part = 1; part <= 2; part++)
        for (int i = 0; i < t->decals.count; i++) {
            const Decal *d = decal(i);
            if (!shown(d, sel))
                continue;
            float h[2] = {d->x, d->z};
            if (part == 2) {
                // The tip lies four pick sizes from the centre, against the decal's direction: at
                // angle 0 and p = 2 it is 8 toward -z.
                h[0] -= d->sin_angle * 4 * p;
                h[1] -= d->cos_angle * 4 * p;
            }
            if (editor_pick_hit(h[0], h[1], m, p)) {
                e.selected_decal = i;
                e.drag_part = part;
                return;
            }
        }
    editor_decal_add(0);
}

void editor_decal_drag()
{
    Terrain *t = terrain();
    Decal *d = editor_selected_decal();
    float m[2];
    if (!d || !editor_mouse_map(m))
        return;
    int i = g_editor.selected_decal;
    if (g_editor.drag_part == 1) {
        if (!(std::fabs(d->x - m[0]) >= DECAL_STILL || std::fabs(d->z - m[1]) >= DECAL_STILL))
            return;
        decal_grid_remove(t, i);
        d->x = m[0];
        d->z = m[1];
        decal_grid_add(t, i);
        editor_objects_changed();
    } else if (g_editor.drag_part == 2) {
        // The tip is opposite the direction, so the angle is taken from the pointer to the decal;
        // this keeps the tip under the pointer.
        float a = angle_of(d->x - m[0], d->z - m[1], d->angle);
        if (!(std::fabs(a - d->angle) >= DECAL_STILL))
            return;
        decal_grid_remove(t, i);
        set_angle(d, a);
        decal_grid_add(t, i);
        editor_objects_changed();
    } else {
        float dist = std::hypot(d->x - m[0], d->z - m[1]);
        if (g_editor_widgets.orientation.index == ORIENT_FLOW2) {
            float tp[2];
            tail(*d, tp);
            // In this orientation the copies join at the tail, so the nearer of centre and tail
            // decides whether there is room for another.
            dist = std::fmin(dist, std::hypot(tp[0] - m[0], tp[1] - m[1]));
        }
        float step = spacing() * d->size;
        // A decal of no length would chain a copy every step.
        if (step > 0 && dist > step)
            editor_decal_add(1);
    }
}

int editor_decal_key(int code)
{
    switch (code) {
    case 'x':
    case 127:
        editor_decal_delete(0);
        return 1;
    case 'X':
        editor_decal_delete(DECAL_WIDE_DELETE);
        return 1;
    case 'd':
        editor_decal_add(1);
        return 1;
    }
    return 0;
}
