// Helpers of the object, tile and decal tools.
#include "editor/objects.h"

#include "editor/editor.h"
#include "terrain/terrain.h"

int editor_pick_hit(float x, float z, const float m[2], float pick)
{
    float dx = x - m[0], dz = z - m[1], r = pick * 0.5f;
    return dx * dx + dz * dz <= r * r;
}

void editor_objects_changed()
{
    g_editor.terrain->modified = 1;
    editor_note_change();
}

int editor_index_after_remove(int selected, int removed)
{
    if (selected == removed)
        return -1;
    // Removing 2 turns a selected 5 into 4 and leaves a selected 1 alone; with no selection, -1 is
    // below any valid index and stays -1.
    return selected > removed ? selected - 1 : selected;
}
