// The "Billboards" tool.
#include "editor/billboards.h"

#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "editor/objects.h"
#include "editor/view.h"
#include "terrain/billboard.h"

// The first billboard that may be picked: past the roost particles' pool.
static int first_pickable()
{
    // The lower of the two limits wins: with a pool of 64 and file billboards starting at 10,
    // picking starts at 10.
    int first = BILLBOARD_ROOST_COUNT < g_first_file_billboard ? BILLBOARD_ROOST_COUNT
                                                               : g_first_file_billboard;
    // Held to the list's length, so a list shorter than the limit gives an empty range and the
    // searches that start here run no steps.
    return first < g_billboards.count ? first : g_billboards.count;
}

static Billboard *billboard(int i)
{
    return (Billboard *)mem_array_at(&g_billboards, i);
}

// Once round the pickable billboards, starting after the selected one, for
// the first within the pick radius; -1 when none.
static int round_search(const float m[2])
{
    int first = first_pickable(), n = g_billboards.count - first;
    if (n <= 0)
        return -1;
    int start = g_editor.selected_billboard - first + 1;
    // No selection (-1) or one below the range starts at 0. A selection on the last one gives n,
    // which the modulo wraps: with first 4 and count 10, selecting 9 gives start 6 and i = 4 + 6 %
    // 6 = 4. The selected billboard is thus tried last, so repeated presses step through an
    // overlapping stack.
    start = start < 0 ? 0 : start > n ? n : start;
    float p = editor_pick_size();
    for (int k = 0; k < n; k++) {
        int i = first + (start + k) % n;
        const Billboard *b = billboard(i);
        if (editor_pick_hit(b->pos[0], b->pos[2], m, p))
            return i;
    }
    return -1;
}

int editor_billboard_copy(float x, float z)
{
    const Billboard *from = editor_selected_billboard();
    if (!from || g_editor.selected_billboard < first_pickable())
        return -1;
    const char *name = billboard_name(from);
    if (!name || !*name)
        return -1;
    // Adding may move the list: the source's fields first.
    float height = from->height_offset, size = from->size, width = from->width;
    uint8_t tint[3];
    memcpy(tint, from->tint, 3);
    int before = g_billboards.count;
    int i = billboard_add(x, height, z, size, width, name);
    // Success is read from the count, not from the returned index.
    if (g_billboards.count == before)
        return -1;
    memcpy(billboard(i)->tint, tint, 3);
    // Only the last placed index moves. The selection stays on the source, so a whole trail copies
    // the same billboard.
    g_editor.last_billboard = i;
    editor_objects_changed();
    return i;
}

void editor_billboard_press()
{
    float m[2];
    if (!editor_mouse_map(m))
        return;
    int hit = round_search(m);
    if (hit >= 0) {
        g_editor.selected_billboard = hit;
        ui_number_set(&g_editor_widgets.height, billboard(hit)->height_offset);
        // A press that picks clears the last placed billboard, so the drag that follows has no
        // trail to extend.
        g_editor.last_billboard = -1;
        return;
    }
    editor_billboard_copy(m[0], m[1]);
}

// 1 when a pickable billboard lies closer than r to the map point.
static int any_within(const float m[2], float r)
{
    for (int i = first_pickable(); i < g_billboards.count; i++) {
        const Billboard *b = billboard(i);
        if (std::hypot(b->pos[0] - m[0], b->pos[2] - m[1]) < r)
            return 1;
    }
    return 0;
}

void editor_billboard_drag()
{
    const Billboard *last = (const Billboard *)mem_array_at(&g_billboards, g_editor.last_billboard);
    float m[2];
    if (!editor_selected_billboard() || !last || !editor_mouse_map(m))
        return;
    // Spacing counts in billboard widths: spacing 2, width 0.5 and size 20 give r = 20.
    float r = (float)g_editor_widgets.billboard_spacing.value * last->width * last->size;
    // A spacing of nothing would place a copy every step.
    if (!(r > 0) || !std::isfinite(r))
        return;
    // Being far enough from the last copy is not enough: when the pointer doubles back, the second
    // test keeps copies from piling up on the earlier trail.
    if (std::hypot(last->pos[0] - m[0], last->pos[2] - m[1]) >= r && !any_within(m, r))
        editor_billboard_copy(m[0], m[1]);
}

int editor_billboard_delete(float x, float z)
{
    const float m[2] = {x, z};
    int hit = round_search(m);
    if (hit < g_first_file_billboard || !billboard_remove(hit))
        return 0;
    EditorState &e = g_editor;
    // Both stored indices must follow the removal, or they would name a different billboard.
    e.selected_billboard = editor_index_after_remove(e.selected_billboard, hit);
    e.last_billboard = editor_index_after_remove(e.last_billboard, hit);
    editor_objects_changed();
    return 1;
}

int editor_billboard_key(int code)
{
    float m[2];
    if (code != 'x' && code != 127)
        return 0;
    if (editor_mouse_map(m))
        editor_billboard_delete(m[0], m[1]);
    // The key counts as handled even when the pointer is off the map or nothing was deleted.
    return 1;
}
