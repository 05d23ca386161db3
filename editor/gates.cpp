// The "Timing Gate" tool.
#include "editor/gates.h"

#include <cmath>

#include "editor/editor.h"
#include "editor/objects.h"
#include "editor/view.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"

// A new gate without one to copy: 16 ft from its centre to its end.
constexpr float GATE_NEW_WIDTH = 16;
// An end handle closer than this to the centre gives no direction.
constexpr float GATE_MIN_WIDTH = 1.0f / 1024;

// The stored index is checked against the current count on each call, so -1 or an index past the
// end gives null and callers need only test the pointer.
static Checkpoint *selected_gate()
{
    int g = g_editor.selected_gate;
    return g >= 0 && g < g_gates.checkpoint_count ? &g_gates.checkpoints[g] : nullptr;
}

// The end handle: the centre plus the unit horizontal direction x width.
static void gate_end(const Checkpoint &c, float out[2])
{
    // dir need not have unit length, since editor_gate_drag stores the raw pointer offset in it.
    // With dir (3, 0, 4) and width 5 the unit direction is (0.6, 0.8) and the end lies at the
    // centre plus (3, 4). A zero direction falls back to +x.
    float len = std::hypot(c.dir[0], c.dir[2]);
    float ux = len > 0 ? c.dir[0] / len : 1, uz = len > 0 ? c.dir[2] / len : 0;
    out[0] = c.pos[0] + ux * c.width;
    out[1] = c.pos[2] + uz * c.width;
}

void editor_gate_press()
{
    EditorState &e = g_editor;
    float m[2];
    // Cleared before the pointer test, so a press off the map or on no handle leaves nothing
    // selected for editor_gate_drag to move.
    e.selected_gate = -1;
    e.drag_part = 0;
    if (!editor_mouse_map(m))
        return;
    float p = editor_pick_size();
    for (int g = 0; g < g_gates.checkpoint_count; g++) {
        const Checkpoint &c = g_gates.checkpoints[g];
        float end[2];
        gate_end(c, end);
        // The centre is tested before the end, so where the two handles overlap the press moves
        // the gate. Among overlapping gates the lowest index wins.
        int part = editor_pick_hit(c.pos[0], c.pos[2], m, p) ? 1
                   : editor_pick_hit(end[0], end[1], m, p) ? 2
                                                           : 0;
        if (part) {
            e.selected_gate = g;
            e.drag_part = part;
            return;
        }
    }
}

void editor_gate_drag()
{
    Checkpoint *c = selected_gate();
    float m[2];
    if (!c || g_editor.terrain->frozen || !editor_mouse_map(m))
        return;
    if (g_editor.drag_part == 1) {
        // A pointer that has not moved returns here, so holding the button still does not count as
        // an edit.
        if (c->pos[0] == m[0] && c->pos[1] == 0 && c->pos[2] == m[1])
            return;
        c->pos[0] = m[0];
        c->pos[1] = 0;
        c->pos[2] = m[1];
    } else if (g_editor.drag_part == 2) {
        float dx = m[0] - c->pos[0], dz = m[1] - c->pos[2], len = std::hypot(dx, dz);
        // An end dragged onto the centre has no direction: the gate keeps
        // its own, and a gate of no width is refused.
        if (!(len >= GATE_MIN_WIDTH) || (c->dir[0] == dx && c->dir[1] == 0 && c->dir[2] == dz))
            return;
        // The offset is kept unnormalised and its length becomes the width: an offset of (6, 8)
        // gives width 10, and gate_end then puts the handle exactly at the pointer.
        c->dir[0] = dx;
        c->dir[1] = 0;
        c->dir[2] = dz;
        c->width = len;
    } else {
        return;
    }
    editor_objects_changed();
}

int editor_gate_add(float x, float z)
{
    if (g_editor.terrain->frozen)
        return -1;
    Checkpoint c = {};
    const Checkpoint *from = selected_gate();
    if (from) {
        // Taken by value, so all other fields carry over and the new record no longer depends on
        // the checkpoint array that the insertion changes.
        c = *from;
    } else {
        c.dir[2] = 1;
        c.width = GATE_NEW_WIDTH;
    }
    c.pos[0] = x;
    c.pos[1] = 0;
    c.pos[2] = z;
    // With nothing selected this passes -1. A negative result leaves the selection as it was.
    int index = gates_add_checkpoint(&c, g_editor.selected_gate);
    if (index < 0) {
        editor_set_status("Can't add a gate");
        return -1;
    }
    g_editor.selected_gate = index;
    editor_objects_changed();
    return index;
}

int editor_gate_delete(float x, float z)
{
    if (g_editor.terrain->frozen)
        return 0;
    const float m[2] = {x, z};
    float p = editor_pick_size();
    for (int g = 0; g < g_gates.checkpoint_count; g++) {
        const Checkpoint &c = g_gates.checkpoints[g];
        if (!editor_pick_hit(c.pos[0], c.pos[2], m, p))
            continue;
        // A refusal ends the search, so a second gate under the same pointer is not tried instead.
        if (!gates_remove_checkpoint(g)) {
            editor_set_status("Can't delete a lap's last gate");
            return 0;
        }
        // The selection is an index, and removing an entry can make the same number mean another
        // gate.
        g_editor.selected_gate = editor_index_after_remove(g_editor.selected_gate, g);
        editor_objects_changed();
        return 1;
    }
    return 0;
}

int editor_gate_key(int code)
{
    float m[2];
    if (code != 'a' && code != 'x' && code != 127)
        return 0;
    if (editor_mouse_map(m)) {
        if (code == 'a')
            editor_gate_add(m[0], m[1]);
        else
            editor_gate_delete(m[0], m[1]);
    }
    // The key counts as used even when the pointer is off the map or the edit was refused.
    return 1;
}
