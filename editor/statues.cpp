// The "Statues" tool.
#include "editor/statues.h"

#include <cmath>

#include "editor/editor.h"
#include "editor/objects.h"
#include "editor/view.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"

// Picks, moves, turns, deletes and copies statues from g_first_file_statue on. A press stores an
// index and a part in g_editor, and later drags act on that pair until another press replaces it.
// Drags, deletion and copying do nothing while the terrain is frozen, and each change ends in
// editor_objects_changed.
constexpr float TWO_PI = 6.28318530717958647692f;

static Statue *statue(int i)
{
    return (Statue *)mem_array_at(&g_statues, i);
}

// The selection, when it is a file statue.
static Statue *selected()
{
    return g_editor.selected_statue >= g_first_file_statue ? editor_selected_statue() : nullptr;
}

// The rotation handle: 4 pick sizes from the position against the heading.
static void handle(const Statue *s, float p, float out[2])
{
    // With heading 0 and p = 5, a statue at (100, 100) has its handle at (100, 80).
    out[0] = s->pos[0] - std::sin(s->heading) * 4 * p;
    out[1] = s->pos[2] - std::cos(s->heading) * 4 * p;
}

void editor_statue_press()
{
    EditorState &e = g_editor;
    float m[2];
    e.drag_part = 0;
    // Cleared before the pointer is tested, so a press that hits nothing also drops the selection.
    e.selected_statue = -1;
    if (!editor_mouse_map(m))
        return;
    float p = editor_pick_size();
    // Positions of all statues are tried before any handle, so a position wins where the two
    // overlap; within a pass the lowest index wins.
    for (int part = 1; part <= 2; part++)
        for (int i = g_first_file_statue; i < g_statues.count; i++) {
            const Statue *s = statue(i);
            float h[2] = {s->pos[0], s->pos[2]};
            if (part == 2)
                handle(s, p, h);
            if (editor_pick_hit(h[0], h[1], m, p)) {
                e.selected_statue = i;
                e.drag_part = part;
                return;
            }
        }
}

// The heading that faces away from the pointer (dx, dz) from the statue;
// facing and upright statues keep their kind.
static float turned(float heading, float dx, float dz)
{
    if (heading >= STATUE_FACING_HEADING)
        return heading;
    // Inverse of handle(): an offset of (-10, 0) gives pi/2, whose handle lies toward -x.
    float a = std::atan2(-dx, -dz);
    // atan2 stays within -pi..pi, so two turns less gives -5pi..-3pi, still at or below -TWO_PI on
    // the next drag.
    return heading <= -TWO_PI ? a - 2 * TWO_PI : a;
}

void editor_statue_drag()
{
    Statue *s = selected();
    float m[2];
    if (!s || g_editor.terrain->frozen || !editor_mouse_map(m))
        return;
    if (g_editor.drag_part == 1) {
        // A pointer at rest returns here, before any change is announced.
        if (s->pos[0] == m[0] && s->pos[2] == m[1])
            return;
        s->pos[0] = m[0];
        s->pos[1] = 0;
        s->pos[2] = m[1];
        statue_reseat(s);
        statue_grid_rebuild();
    } else if (g_editor.drag_part == 2) {
        float dx = m[0] - s->pos[0], dz = m[1] - s->pos[2];
        // The pointer on the statue itself gives no direction.
        if (dx == 0 && dz == 0)
            return;
        float h = turned(s->heading, dx, dz);
        if (h == s->heading)
            return;
        s->heading = h;
        statue_reseat(s);
    } else {
        return;
    }
    editor_objects_changed();
}

void editor_statue_delete()
{
    float m[2];
    if (g_editor.terrain->frozen || !editor_mouse_map(m))
        return;
    float p = editor_pick_size();
    for (int i = g_first_file_statue; i < g_statues.count; i++) {
        const Statue *s = statue(i);
        if (!editor_pick_hit(s->pos[0], s->pos[2], m, p))
            continue;
        statue_remove(i);
        // The selection is an index into the list just shortened, so it is worked out again from
        // i.
        g_editor.selected_statue = editor_index_after_remove(g_editor.selected_statue, i);
        editor_objects_changed();
        return;
    }
}

int editor_statue_duplicate(float x, float z)
{
    const Statue *s = selected();
    if (!s || g_editor.terrain->frozen)
        return -1;
    // Adding may move the list: the source's fields first.
    const char *model, *texture, *shape;
    statue_names(s, &model, &texture, &shape);
    float height = s->height_offset, heading = s->heading;
    int before = g_statues.count;
    int i = statue_add(x, height, z, heading, model, texture, shape);
    // An unchanged count, not the returned index, tells that nothing was added.
    if (g_statues.count == before)
        return -1;
    statue_grid_rebuild();
    editor_objects_changed();
    return i;
}

int editor_statue_key(int code)
{
    float m[2];
    if (code == 'x' || code == 127) {
        editor_statue_delete();
        return 1;
    }
    if (code == 'd') {
        if (editor_mouse_map(m))
            editor_statue_duplicate(m[0], m[1]);
        return 1;
    }
    return 0;
}
